// The write's meaning at the start: for random host-built models
// (support/StartMeaningModels.hpp), every kinetic law, rule and event
// assignment the written file holds, and every species', compartment's and
// parameter's symbol, evaluated with libSBML alone at the file's own
// initial state, equals the engine's value at the model's initial numbers,
// and every formula the file leaves out is named by a warning
// (support/SbmlStartMeaning.hpp).  KELBOR_SBML_START_SEED sets the first
// seed and KELBOR_SBML_START_MODELS the number of models.
#include <sbml/SBMLTypes.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "support/StartMeaningModels.hpp"

namespace sbmltest {
namespace {

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class SbmlWriteStartMeaningTest : public SbmlHostTest {
 protected:
  // Process-wide storage (the user library, the unit manager, libSBML's
  // tables) is grown by a few models written before the health is taken.
  void SetUp() override {
    static const bool warmed = [] {
      TestHost warm;
      warm.start();
      startmeaning::addUnits(warm);
      OBInterface* rw = warm.construct("SBMLReadWrite");
      const std::string file = tempPath("start-meaning-warm.xml");
      for (uint64_t seed = 1; seed <= 20; ++seed) {
        randomformulas::SeededDraws draws(seed);
        std::vector<sbmlmeaning::Warning> warnings;
        startmeaning::writeModel(warm, rw, startmeaning::buildModel(warm, draws), file, warnings);
        warm.call(getOBIRoot(), "reset");
      }
      warm.release(rw);
      startmeaning::removeUnits(warm);
      return true;
    }();
    (void)warmed;
    SbmlHostTest::SetUp();
    startmeaning::addUnits(host());
  }
  void TearDown() override {
    removeUserUnits();
    SbmlHostTest::TearDown();
  }
};

TEST_F(SbmlWriteStartMeaningTest, RandomHostBuiltModelsMeanAtTheStartWhatTheEngineMeans) {
  const uint64_t first = fromEnvironment("KELBOR_SBML_START_SEED", 1);
  const uint64_t count = fromEnvironment("KELBOR_SBML_START_MODELS", 300);
  const std::string file = tempPath("start-meaning.xml");
  for (uint64_t seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("KELBOR_SBML_START_SEED=" + std::to_string(seed) + " KELBOR_SBML_START_MODELS=1");
    randomformulas::SeededDraws draws(seed);
    const startmeaning::BuiltModel built = startmeaning::buildModel(host(), draws);
    std::vector<sbmlmeaning::Warning> warnings;
    const std::string text = startmeaning::writeModel(host(), service(), built, file, warnings);
    const std::vector<std::string> faults = sbmlmeaning::startMeaningFaults(text, built.start, warnings);
    if (!faults.empty()) {
      std::string written;
      for (const auto& [id, warning] : warnings) written += id + ": " + warning + "\n";
      ADD_FAILURE() << "model:\n" << built.summary << "the write's warnings:\n" << written;
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    if (HasFailure()) break;
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

// A model built through the host for a row, with what the engine means at
// its start, by the components' names.
class FixedModel {
 public:
  FixedModel(TestHost& h) : h_(h), model_(h.construct("Model", {h.str("m")})) {}

  OBInterface* model() const { return model_; }
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(h_.call(on, method, args, 1).at(0));
  }
  FixedModel& compartment(const char* name, double size) {
    OBInterface* c = add(model_, "addcompartment", {h_.str(name)});
    h_.set(c, "Capacity", h_.num(size));
    objects_[name] = c;
    compartment_ = c;
    return *this;
  }
  // A compartment inside the named one.
  FixedModel& compartmentIn(const char* owner, const char* name, double size) {
    OBInterface* c = add(objects_.at(owner), "addcompartment", {h_.str(name)});
    h_.set(c, "Capacity", h_.num(size));
    objects_[name] = c;
    compartment_ = c;
    return *this;
  }
  // Species made next go into the named compartment.
  FixedModel& in(const char* compartment) {
    compartment_ = objects_.at(compartment);
    return *this;
  }
  // A species of the last compartment made, with its value (the number every
  // formula reads) and units.
  FixedModel& species(const char* name, double value, const char* units = "") {
    OBInterface* s = add(compartment_, "addspecies", {h_.str(name)});
    h_.set(s, "InitialAmount", h_.num(value));
    if (*units) h_.set(s, "InitialAmountUnits", h_.str(units));
    objects_[name] = s;
    return *this;
  }
  FixedModel& parameter(const char* name, double value, const char* units = "", bool constant = true) {
    OBInterface* p = add(model_, "addparameter", {h_.str(name), h_.num(value)});
    if (*units) h_.set(p, "ValueUnits", h_.str(units));
    if (!constant) h_.set(p, "ConstantValue", h_.logical(false));
    objects_[name] = p;
    return *this;
  }
  FixedModel& reaction(const char* name, const char* equation, const char* rate) {
    OBInterface* r = add(model_, "addreaction", {h_.str(equation)});
    h_.set(r, "Name", h_.str(name));
    if (*rate) h_.set(r, "ReactionRate", h_.str(rate));
    objects_[name] = r;
    return *this;
  }
  // A mass-action law on the reaction, of its own parameter.
  FixedModel& massAction(const char* reaction, const char* parameter, double value) {
    OBInterface* law = add(objects_.at(reaction), "addkineticlaw", {h_.str("MassAction")});
    add(law, "addparameter", {h_.str(parameter), h_.num(value)});
    h_.set(law, "ParameterVariableNames", h_.cell({h_.str(parameter)}));
    return *this;
  }
  FixedModel& rule(const char* text, const char* type) {
    add(model_, "addrule", {h_.str(text), h_.str(type)});
    return *this;
  }
  // What the engine means at the start: a quantity's value, or a formula's
  // ("rate R1", "assignment y", ... with names for ids).
  FixedModel& means(const std::string& what, double value) {
    meanings_.emplace_back(what, value);
    return *this;
  }

  sbmlmeaning::EngineStart start() const {
    sbmlmeaning::EngineStart engine;
    engine.someFormulas = true;
    const auto id = [this](const std::string& name) { return componentOf(objects_.at(name))->getID(); };
    for (const auto& [what, value] : meanings_) {
      const size_t blank = what.find(' ');
      if (blank == std::string::npos) {
        engine.quantities[id(what)] = {value, true};
        continue;
      }
      sbmlmeaning::EngineStart::Formula formula;
      formula.value = {value, true};
      engine.formulas[what.substr(0, blank + 1) + id(what.substr(blank + 1))] = formula;
    }
    return engine;
  }

 private:
  TestHost& h_;
  OBInterface* model_;
  OBInterface* compartment_ = nullptr;
  std::map<std::string, OBInterface*> objects_;
  std::vector<std::pair<std::string, double>> meanings_;
};

// Models of the faults the check above was built to catch, each with what
// the engine means at its start computed by hand: written with and without
// unit definitions, every value, rate and rule must mean the same at the
// start, none left out.
TEST_F(SbmlWriteStartMeaningTest, FixedModelsMeanAtTheStartWhatTheEngineMeans) {
  struct Row {
    const char* what;
    std::function<void(FixedModel&)> build;
  };
  const Row rows[] = {
      // The number in a unit with a multiplier is what the formulas read.
      {"species in user concentration units with multipliers",
       [](FixedModel& m) {
         m.compartment("c", 0.5)
             .species("D", 5, "oracleNanoMolar")
             .species("A", 2, "oracleMilliMolar")
             .parameter("Km", 5, "oracleNanoMolar")
             .parameter("Vm", 1)
             .parameter("y", 0, "", false)
             .reaction("R1", "c.D -> null", "Vm*c.D/(Km + c.D)")
             .rule("y = c.A", "repeatedAssignment")
             .means("D", 5)
             .means("A", 2)
             .means("rate R1", 0.5)
             .means("assignment y", 2);
       }},
      {"species of micromole per litre, mole per litre and molecules",
       [](FixedModel& m) {
         m.compartment("c", 2)
             .species("A", 10, "micromole/liter")
             .species("B", 5, "mole/liter")
             .species("C", 3, "molecule")
             .reaction("R1", "c.A + c.B -> c.C", "c.A*c.B*c.C")
             .means("A", 10)
             .means("B", 5)
             .means("C", 3)
             .means("rate R1", 150);
       }},
      {"a rule naming a reaction",
       [](FixedModel& m) {
         m.compartment("c", 1)
             .species("A", 4)
             .parameter("k", 0.5)
             .parameter("y", 0, "", false)
             .reaction("R1", "c.A -> null", "k*c.A")
             .rule("y = R1/2", "repeatedAssignment")
             .means("assignment y", 1);
       }},
      {"an initial assignment calling max on a reacting species",
       [](FixedModel& m) {
         m.compartment("c", 1)
             .species("A", 1)
             .parameter("k", 2)
             .parameter("k2", 5)
             .reaction("R1", "c.A -> null", "k*c.A")
             .rule("c.A = max(k, k2)", "initialAssignment")
             .means("A", 5)
             .means("rate R1", 10);
       }},
      // The copy of the law's kf takes a name of its own: the model's kf
      // keeps its name and value.
      {"a law parameter named outside its law beside a model parameter of its name",
       [](FixedModel& m) {
         m.compartment("c", 1)
             .species("A", 3)
             .parameter("kf", 100)
             .parameter("y", 0, "", false)
             .reaction("R1", "c.A -> null", "")
             .massAction("R1", "kf", 0.5)
             .rule("y = R1.kf * 2 + kf", "repeatedAssignment")
             .means("kf", 100)
             .means("rate R1", 1.5)
             .means("assignment y", 101);
       }},
      // Species and sizes of nested compartments are start values too: an
      // initial assignment on a reacting species is written as its value.
      {"an initial assignment reading a nested compartment and a species in it",
       [](FixedModel& m) {
         m.compartment("cell", 2)
             .species("A", 1)
             .compartmentIn("cell", "nuc", 0.5)
             .species("X", 7)
             .parameter("k", 0.5)
             .reaction("R1", "cell.A -> null", "k*cell.A")
             .rule("cell.A = 2*nuc.X + nuc", "initialAssignment")
             .means("A", 14.5)
             .means("X", 7)
             .means("nuc", 0.5)
             .means("rate R1", 7.25);
       }},
      {"an initial assignment reading a species three compartments deep",
       [](FixedModel& m) {
         m.compartment("cell", 2)
             .species("A", 1)
             .compartmentIn("cell", "nuc", 0.5)
             .compartmentIn("nuc", "chromo", 0.25)
             .species("Y", 3)
             .in("nuc")
             .species("X", 7)
             .parameter("k", 2)
             .reaction("R1", "cell.A -> nuc.X", "k*cell.A")
             .rule("cell.A = chromo.Y*chromo + nuc.X/nuc", "initialAssignment")
             .means("A", 14.75)
             .means("Y", 3)
             .means("chromo", 0.25)
             .means("rate R1", 29.5);
       }},
  };
  const std::string file = tempPath("start-meaning-fixed.xml");
  for (const Row& row : rows) {
    for (const bool withoutUnitDefinitions : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (withoutUnitDefinitions ? ", without unit definitions" : ""));
      FixedModel fixed(host());
      row.build(fixed);
      startmeaning::BuiltModel built;
      built.model = fixed.model();
      built.start = fixed.start();
      built.start.verified = !TestHost::errorOf([&] { host().call(fixed.model(), "verify"); }).has_value();
      EXPECT_TRUE(built.start.verified);
      built.withoutUnitDefinitions = withoutUnitDefinitions;
      std::vector<sbmlmeaning::Warning> warnings;
      const std::string text = startmeaning::writeModel(host(), service(), built, file, warnings);
      for (const std::string& fault : sbmlmeaning::startMeaningFaults(text, built.start, warnings)) {
        ADD_FAILURE() << fault;
      }
      host().call(getOBIRoot(), "reset");
    }
  }
}


}  // namespace
}  // namespace sbmltest
