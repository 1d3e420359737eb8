// Random models built through the host, seeded and replayable, written with
// "sbmlwrite": the written text passes libSBML's consistency check (unit
// consistency aside, which random formulas cannot keep), every written
// rule, event assignment and rate written as it stands evaluates at random
// points to what the formula the model was given means, every species
// moves at those points as the engine means (support/LawMeaning.hpp), a
// formula libSBML refuses is left out with its element, and each species
// that nothing assigns starts with the amount the model gives it.  KELBOR_SBML_PROPERTY_SEED sets the first seed
// and KELBOR_SBML_PROPERTY_MODELS the number of models.
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "support/LawMeaning.hpp"
#include "support/RandomFormulas.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/StartMeaningModels.hpp"

namespace sbmltest {
namespace {

using randomformulas::Formula;
using randomformulas::FormulaMaker;
using randomformulas::Point;

// A model generated from one seed: what was given to each formula the
// write may hold, by where it is written.
struct Generated {
  OBInterface* model = nullptr;
  std::vector<std::string> names;
  std::map<std::string, Formula> rates;                     // by reaction name
  // The net stoichiometry of each species a reaction changes (other than
  // 0, neither boundary nor constant), by reaction name.
  std::map<std::string, std::map<std::string, int>> nets;
  // The units of each species and compartment, by name, and each species'
  // compartment.
  std::map<std::string, std::string> units;
  std::map<std::string, std::string> compartmentOf;
  std::map<std::string, Formula> rules;                     // by "kind variable"
  std::map<std::string, std::map<std::string, Formula>> events;  // by event name, then variable
  // Each species' start, by "c1.S1": its value, in moles (items for
  // molecules) per value (per litre of its compartment for a concentration
  // unit); 0 moles per value for a species without units.
  struct Start {
    double value;
    double moles;
    bool perLitre;
  };
  std::map<std::string, Start> starts;
  // The capacity of each compartment with units in litres, by name; one
  // without units is in the file's default volume units.
  std::map<std::string, double> litres;
};

// User units with multipliers, in the library while the test runs.
constexpr const char* kUserConcentration = "propertyConc";  // 2 mmole/liter
constexpr const char* kUserSubstance = "propertySubstance";  // 1e-3 mole

OBInterface* added(TestHost& h, OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
  return objectOf(h.call(on, method, args, 1).at(0));
}

// Runs a host call the engine may refuse for a random model; a refused
// part is left out of the model.
bool tried(const std::function<void()>& body) { return !TestHost::errorOf(body).has_value(); }

class ModelMaker {
 public:
  ModelMaker(TestHost& h, uint64_t seed) : h_(h), draws_(seed) {}

  Generated make() {
    Generated g;
    g.model = h_.construct("Model", {h_.str("m")});
    quantities(g);
    FormulaMaker formulas(draws_, g.names);
    reactions(g);
    rules(g);
    events(g, formulas);
    // Only the algebraic rule names z.
    if (algebraicParameter_) g.names.push_back("z");
    return g;
  }

 private:
  int pick(int n) { return draws_.pick(n); }

  void quantities(Generated& g) {
    static const char* const units[] = {"", "", "mole", "mole/liter", "molecule", kUserConcentration, kUserSubstance};
    for (int c = 1; c <= 1 + pick(2); ++c) {
      const std::string cname = "c" + std::to_string(c);
      OBInterface* compartment = added(h_, g.model, "addcompartment", {h_.str(cname.c_str())});
      double size = 1;  // in litres
      if (pick(2) == 0) {
        size = 0.25 + pick(8) * 0.5;
        h_.set(compartment, "Capacity", h_.num(size));
      }
      if (pick(4) == 0) {
        const bool milli = pick(2) == 0;
        h_.set(compartment, "CapacityUnits", h_.str(milli ? "milliliter" : "liter"));
        if (milli) size *= 1e-3;
        g.litres[cname] = size;
        g.units[cname] = milli ? "milliliter" : "liter";
      }
      if (pick(4) == 0) h_.set(compartment, "ConstantCapacity", h_.logical(false));
      g.names.push_back(cname);
      for (int s = 1; s <= 2 + pick(3); ++s) {
        const std::string sname = "S" + std::to_string(s);
        OBInterface* species = added(h_, compartment, "addspecies", {h_.str(sname.c_str())});
        const double value = pick(5) * 1.5;
        h_.set(species, "InitialAmount", h_.num(value));
        const char* u = units[pick(static_cast<int>(std::size(units)))];
        if (*u) h_.set(species, "InitialAmountUnits", h_.str(u));
        g.starts[cname + "." + sname] = startOf(value, u);
        g.units[cname + "." + sname] = u;
        g.compartmentOf[cname + "." + sname] = cname;
        if (pick(8) == 0) h_.set(species, "Notes", h_.str("Km < 5 uM & pH 7"));
        if (pick(6) == 0) {
          h_.set(species, "BoundaryCondition", h_.logical(true));
          fixed_.insert(cname + "." + sname);
        }
        if (pick(6) == 0) {
          h_.set(species, "ConstantAmount", h_.logical(true));
          fixed_.insert(cname + "." + sname);
        }
        species_.push_back(cname + "." + sname);
        g.names.push_back(cname + "." + sname);
      }
    }
    for (int k = 1; k <= 2 + pick(4); ++k) {
      const std::string pname = "k" + std::to_string(k);
      // Sometimes a value below the smallest normal double.
      const double value = pick(10) == 0 ? 5.7e-313 : 0.5 + pick(7);
      OBInterface* p = added(h_, g.model, "addparameter", {h_.str(pname.c_str()), h_.num(value)});
      if (pick(3) == 0) h_.set(p, "ConstantValue", h_.logical(false));
      g.names.push_back(pname);
    }
    // A rate constant per second, for laws in an amount per time.
    OBInterface* ku = added(h_, g.model, "addparameter", {h_.str("ku"), h_.num(0.5 + pick(4) * 0.5)});
    h_.set(ku, "ValueUnits", h_.str("1/second"));
    g.units["ku"] = "1/second";
    g.names.push_back("ku");
    g.names.push_back("time");
  }

  // A species' amount in a rate: the species, times its compartment for a
  // concentration (a species without units is one).
  std::pair<std::string, std::function<double(const Point&)>> amountTerm(const Generated& g, const std::string& s) {
    const std::string& u = g.units.at(s);
    if (!u.empty() && u != "mole/liter" && u != kUserConcentration) return {s, [s](const Point& p) { return p.at(s); }};
    const std::string c = g.compartmentOf.at(s);
    return {s + "*" + c, [s, c](const Point& p) { return p.at(s) * p.at(c); }};
  }

  // The rate of a law in an amount per time of the reactant's units: ku
  // times its amount, or sometimes plus ku times another species' amount.
  Formula rateInAnAmountPerTime(const Generated& g, const std::string& reactant) {
    // (Named apart, not bound as a pair: a lambda captures them.)
    const auto term = amountTerm(g, reactant);
    const std::function<double(const Point&)> value = term.second;
    Formula f{"ku*" + term.first, [value](const Point& p) { return p.at("ku") * value(p); }};
    if (pick(4) == 0) {
      const auto otherTerm = amountTerm(g, species_[static_cast<size_t>(pick(static_cast<int>(species_.size())))]);
      const std::function<double(const Point&)> otherValue = otherTerm.second;
      const auto first = f.value;
      f = {f.text + " + ku*" + otherTerm.first,
           [first, otherValue](const Point& p) { return first(p) + p.at("ku") * otherValue(p); }};
    }
    return f;
  }

  static Generated::Start startOf(double value, const std::string& units) {
    if (units.empty()) return {value, 0, false};
    if (units == "mole") return {value, 1, false};
    // Molecules are items, which libSBML's SI units keep as a kind of their own.
    if (units == "molecule") return {value, 1, false};
    if (units == kUserSubstance) return {value, 1e-3, false};
    if (units == kUserConcentration) return {value, 2e-3, true};
    return {value, 1, true};  // mole/liter
  }

  // A term of the equation; its stoichiometry goes into nets (with sign:
  // negative for a reactant).
  std::string term(int sign) {
    const std::string s = species_[static_cast<size_t>(pick(static_cast<int>(species_.size())))];
    const bool twice = pick(4) == 0;
    nets_[s] += sign * (twice ? 2 : 1);
    return twice ? "2 " + s : s;
  }

  std::string side(int sign) {
    const int n = pick(4);
    if (n == 0) return "null";
    std::string text = term(sign);
    if (n == 3) text += " + " + term(sign);
    return text;
  }

  void reactions(Generated& g) {
    FormulaMaker formulas(draws_, g.names, true);
    for (int r = 1; r <= 1 + pick(4); ++r) {
      const std::string rname = "R" + std::to_string(r);
      nets_.clear();
      std::string equation;
      Formula rate;
      if (pick(3) == 0) {
        // One reactant and one product, at a law in an amount per time.
        const std::string reactant = term(-1);
        equation = reactant + " -> " + term(1);
        rate = rateInAnAmountPerTime(g, reactant.substr(reactant.rfind(' ') + 1));
      } else {
        equation = side(-1) + " -> " + side(1);
        rate = formulas.expression(3);
      }
      OBInterface* reaction = nullptr;
      if (!tried([&] { reaction = added(h_, g.model, "addreaction", {h_.str(equation.c_str())}); })) continue;
      h_.set(reaction, "Name", h_.str(rname.c_str()));
      for (const auto& [s, net] : nets_) {
        if (net != 0 && !fixed_.count(s)) g.nets[rname][s] = net;
      }
      if (tried([&] { h_.set(reaction, "ReactionRate", h_.str(rate.text.c_str())); })) g.rates[rname] = rate;
    }
  }

  // Rules of every type on species, compartments and parameters with their
  // default flags (an algebraic rule on a parameter of its own); no right side names what an assignment-type rule
  // assigns, so that no rules form a loop.
  void rules(Generated& g) {
    static const char* const types[] = {"initialAssignment", "repeatedAssignment", "rate"};
    std::vector<std::string> targets = g.names;
    targets.pop_back();  // time
    std::vector<std::string> assigned;
    // An initial assignment is sometimes followed by a rate rule on its
    // variable.
    std::string rateNext;
    for (int i = 0; i < 1 + pick(4) || !rateNext.empty(); ++i) {
      const std::string variable =
          rateNext.empty() ? targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))] : rateNext;
      const std::string type = rateNext.empty() ? types[pick(3)] : "rate";
      rateNext = type == "initialAssignment" && pick(3) == 0 ? variable : "";
      std::vector<std::string> readable;
      for (const std::string& n : g.names) {
        if (n != variable && std::find(assigned.begin(), assigned.end(), n) == assigned.end()) readable.push_back(n);
      }
      FormulaMaker right(draws_, readable, true);
      Formula f = right.expression(3);
      // One rule of a type for each variable.
      if (g.rules.count(type + " " + variable)) continue;
      if (!tried([&] { added(h_, g.model, "addrule", {h_.str((variable + " = " + f.text).c_str()), h_.str(type.c_str())}); })) {
        continue;
      }
      if (type != "rate") assigned.push_back(variable);
      g.rules[type + " " + variable] = f;
    }
    if (pick(3) == 0) algebraic(g, assigned);
  }

  // An algebraic rule that determines a parameter z of its own.
  void algebraic(Generated& g, const std::vector<std::string>& assigned) {
    std::vector<std::string> readable;
    for (const std::string& n : g.names) {
      if (std::find(assigned.begin(), assigned.end(), n) == assigned.end()) readable.push_back(n);
    }
    FormulaMaker right(draws_, readable);
    const Formula f = right.expression(2);
    const std::string text = "z - (" + f.text + ")";
    const bool made = tried([&] {
      OBInterface* z = added(h_, g.model, "addparameter", {h_.str("z"), h_.num(1)});
      h_.set(z, "ConstantValue", h_.logical(false));
      added(h_, g.model, "addrule", {h_.str(text.c_str()), h_.str("algebraic")});
    });
    if (!made) return;
    g.rules["algebraic"] = {text, [f](const Point& p) { return p.at("z") - f.value(p); }};
    algebraicParameter_ = true;
  }

  void events(Generated& g, FormulaMaker& formulas) {
    std::vector<std::string> targets = g.names;
    targets.pop_back();  // time
    for (int e = 1; e <= pick(3); ++e) {
      const std::string ename = "E" + std::to_string(e);
      static const char* const values[] = {"k1", "time"};
      const std::string trigger = pick(6) == 0 ? values[pick(2)] : formulas.condition(2).text;
      // One or two assignments, to different variables.
      std::map<std::string, Formula> assignments;
      for (int a = 0; a < 1 + pick(2); ++a) {
        const std::string variable = targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))];
        assignments.emplace(variable, formulas.expression(2));
      }
      std::vector<std::string> texts;
      for (const auto& [variable, f] : assignments) texts.push_back(variable + " = " + f.text);
      if (!startmeaning::addEvent(h_, g.model, ename, trigger, texts)) continue;
      g.events[ename] = assignments;
    }
  }

  TestHost& h_;
  randomformulas::SeededDraws draws_;
  std::vector<std::string> species_;
  std::set<std::string> fixed_;
  std::map<std::string, int> nets_;
  bool algebraicParameter_ = false;
};

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The model's name of each id of the written document ("c1.S1" for a
// species, the name for the rest).
std::map<std::string, std::string> namesOfIds(const Model& model) {
  std::map<std::string, std::string> names;
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    names[model.getCompartment(i)->getId()] = model.getCompartment(i)->getName();
  }
  for (unsigned i = 0; i < model.getNumParameters(); ++i) {
    names[model.getParameter(i)->getId()] = model.getParameter(i)->getName();
  }
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) {
    const Species& s = *model.getSpecies(i);
    names[s.getId()] = names[s.getCompartment()] + "." + s.getName();
  }
  return names;
}

// The units the models use, by hand: each text's factor to SI (mole, cubic
// metre, second) and dimension; parameters have none.
lawmeaning::Units unitsOfText(const std::string& text) {
  const lawmeaning::Dims amount{1, 0, 0, 0};
  const lawmeaning::Dims concentration{1, -3, 0, 0};
  const lawmeaning::Dims volume{0, 3, 0, 0};
  static const std::map<std::string, lawmeaning::Units> table = {
      {"", {1, {}}},
      {"mole", {1, amount}},
      {"molecule", {1.0 / sbmlmeaning::kAvogadro, amount}},
      {kUserSubstance, {1e-3, amount}},
      {"mole/liter", {1e3, concentration}},
      // 2 millimole per litre.
      {kUserConcentration, {2, concentration}},
      {"liter", {1e-3, volume}},
      {"milliliter", {1e-6, volume}},
      {"1/second", {1, {0, 0, -1, 0}}},
  };
  return table.at(text);
}

// A species' amount: its units' factor and dimension, times its
// compartment's for a concentration (a species without units is one).
lawmeaning::Units amountOf(const Generated& g, const std::string& species) {
  lawmeaning::Units u = unitsOfText(g.units.at(species));
  if (!g.units.at(species).empty() && u.dims[lawmeaning::metre] >= 0) return u;
  const auto compartment = g.units.find(g.compartmentOf.at(species));
  const lawmeaning::Units size = unitsOfText(compartment == g.units.end() ? "" : compartment->second);
  u.factor *= size.factor;
  for (size_t b = 0; b < lawmeaning::kBases; ++b) u.dims[b] += size.dims[b];
  return u;
}

class SbmlWritePropertyTest : public SbmlHostTest {
 protected:
  // Process-wide storage (the user library, the unit manager) is grown by
  // a few models written before the health is taken.
  void SetUp() override {
    static const bool warmed = [] {
      TestHost warm;
      warm.start();
      addUnits(warm);
      OBInterface* rw = warm.construct("SBMLReadWrite");
      for (uint64_t seed = 1; seed <= 20; ++seed) {
        warm.call(rw, "sbmlwrite", {warm.handle(ModelMaker(warm, seed).make().model)}, 1);
        warm.call(getOBIRoot(), "reset");
      }
      warm.release(rw);
      for (const char* name : {kUserConcentration, kUserSubstance}) {
        warm.call(getOBIRoot(), "removefromlibrary", {warm.str("unit"), warm.str(name)});
      }
      return true;
    }();
    (void)warmed;
    SbmlHostTest::SetUp();
    addUnits(host());
  }
  void TearDown() override {
    removeUserUnits();
    SbmlHostTest::TearDown();
  }
  static void addUnits(TestHost& h) {
    for (const auto& [name, composition, multiplier] :
         {std::tuple{kUserConcentration, "mole/liter", 2e-3}, std::tuple{kUserSubstance, "mole", 1e-3}}) {
      OBInterface* unit = h.construct("Unit", {h.str(name), h.str(composition), h.num(multiplier)});
      h.call(getOBIRoot(), "addtolibrary", {h.handle(unit)}, 1);
    }
  }

  // Each written formula against the given one at random points (where the
  // formula's value is well-conditioned): factor times its value.
  void expectSameValues(const ASTNode* written, const Formula& given, const Model& model, const std::string& where,
                        std::mt19937_64& rng, const std::vector<std::string>& names, double factor = 1.0) {
    ASSERT_NE(written, nullptr) << where;
    const std::map<std::string, std::string> byId = namesOfIds(model);
    std::uniform_real_distribution<double> draw(0.5, 2.0);
    for (int i = 0; i < 3; ++i) {
      Point point;
      for (const std::string& n : names) point[n] = draw(rng);
      const sbmlmeaning::NameValue valueOf = [&](const std::string& id) {
        if (id == "time") return point.at("time");
        auto it = byId.find(id);
        if (it == byId.end()) throw sbmlmeaning::MathError("no name for " + id);
        return point.at(it->second);
      };
      const double expected = factor * given.value(point);
      // A point where the formula is ill-conditioned (cot of 3^62) is
      // skipped: a rounding of one ulp anywhere moves its value.
      Point near = point;
      for (auto& [n, v] : near) v *= 1 + 1e-13;
      if (!sbmlmeaning::sameValue(expected, factor * given.value(near))) continue;
      const double got = sbmlmeaning::evaluate(*written, valueOf, model);
      // The square root of -inf (a power that overflowed, times a negative
      // number) is NaN, while MathML's root is read as a power, inf.
      if (std::isnan(expected) && std::isinf(got)) continue;
      EXPECT_TRUE(sbmlmeaning::sameValue(expected, got))
          << where << ": " << given.text << " is " << expected << ", written " << got << " by " << mathText(written);
    }
  }

  void checkModel(uint64_t seed);
  void expectSameSpeeds(const Generated& g, const Model& model, std::mt19937_64& rng);
  void expectSameStartAmounts(const Generated& g, const Model& model);
};

// Each written species that no rule or event assigns (nor its
// compartment) starts with the amount the model gives it.
void SbmlWritePropertyTest::expectSameStartAmounts(const Generated& g, const Model& model) {
  std::set<std::string> assigned;
  for (const auto& [key, f] : g.rules) assigned.insert(key.substr(key.find(' ') + 1));
  for (const auto& [event, assignments] : g.events) {
    for (const auto& [variable, f] : assignments) assigned.insert(variable);
  }
  const std::map<std::string, std::string> byId = namesOfIds(model);
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) {
    const Species& s = *model.getSpecies(i);
    const std::string name = byId.at(s.getId());
    if (assigned.count(name) || assigned.count(byId.at(s.getCompartment()))) continue;
    const Generated::Start& start = g.starts.at(name);
    if (start.moles == 0) {
      // A value without units is the species' concentration in the file's
      // default units.
      EXPECT_TRUE(s.isSetInitialConcentration() && !s.isSetSubstanceUnits() &&
                  s.getInitialConcentration() == start.value)
          << name << ": " << const_cast<Species&>(s).toSBML();
      continue;
    }
    const Compartment& c = *model.getCompartment(s.getCompartment());
    const auto withUnits = g.litres.find(byId.at(c.getId()));
    const double litres = withUnits != g.litres.end() ? withUnits->second : sbmlmeaning::sizeInSI(model, c) * 1e3;
    const double expected = start.value * start.moles * (start.perLitre ? litres : 1);
    const std::optional<double> amount = sbmlmeaning::initialAmountInSI(model, s);
    ASSERT_TRUE(amount.has_value()) << name;
    EXPECT_TRUE(sbmlmeaning::sameValue(*amount, expected))
        << name << " starts with " << *amount << " written, " << expected << " in the model: "
        << const_cast<Species&>(s).toSBML() << "\nin "
        << const_cast<Compartment*>(model.getCompartment(s.getCompartment()))->toSBML() << "\nwith "
        << const_cast<ListOfUnitDefinitions*>(model.getListOfUnitDefinitions())->toSBML();
  }
}

void SbmlWritePropertyTest::checkModel(uint64_t seed) {
  Generated g = ModelMaker(host(), seed).make();
  host().clearLogs();
  const std::string text = writeText(g.model);
  // Each refused formula is left out with at most one warning.
  size_t refused = 0;
  for (const auto* formulas : {&g.rates, &g.rules}) {
    for (const auto& [where, f] : *formulas) refused += f.refused;
  }
  EXPECT_LE(warningCount("Kestrion:SBMLFormulaNotWritten"), refused) << text;
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  ASSERT_NE(document->getModel(), nullptr) << text;
  document->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
  for (const std::string& error : consistencyErrors(*document)) ADD_FAILURE() << error << "\n" << text;
  const Model& model = *document->getModel();
  const std::map<std::string, std::string> byId = namesOfIds(model);
  std::map<std::string, std::string> idsOfNames;
  for (const auto& [id, name] : byId) idsOfNames[name] = id;
  expectSameStartAmounts(g, model);
  std::mt19937_64 rng(seed);
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    if (!r.isSetKineticLaw()) continue;
    if (g.rates.at(r.getName()).refused) ADD_FAILURE() << "refused rate of " << r.getName() << " written\n" << text;
    // A law written as a factor times its rate (the write's choice of the
    // file's substance) is checked through its species' speeds alone.
    const KineticLaw& law = *r.getKineticLaw();
    if (law.isSetMetaId() && law.getMetaId().rfind("lawFactor", 0) == 0) continue;
    expectSameValues(law.getMath(), g.rates.at(r.getName()), model, "rate of " + r.getName(), rng, g.names);
  }
  expectSameSpeeds(g, model, rng);
  for (unsigned i = 0; i < model.getNumRules(); ++i) {
    const Rule& rule = *model.getRule(i);
    const bool initial = rule.getMetaId().find("initialAssignment") != std::string::npos;
    const std::string key = rule.isAlgebraic() ? "algebraic"
                            : (rule.isRate() ? "rate " : initial ? "initialAssignment " : "repeatedAssignment ") +
                                  byId.at(rule.getVariable());
    if (g.rules.at(key).refused) ADD_FAILURE() << "refused rule " << key << " written\n" << text;
    expectSameValues(rule.getMath(), g.rules.at(key), model, "rule " + key, rng, g.names);
  }
  for (unsigned i = 0; i < model.getNumEvents(); ++i) {
    const Event& event = *model.getEvent(i);
    for (unsigned k = 0; k < event.getNumEventAssignments(); ++k) {
      const EventAssignment& a = *event.getEventAssignment(k);
      const std::string variable = byId.at(a.getVariable());
      expectSameValues(a.getMath(), g.events.at(event.getName()).at(variable), model,
                       "event " + event.getName() + " assigning " + variable, rng, g.names);
    }
  }
}

// At random points of the state, each species the file changes moves as
// the engine means: each law's SI value over the factor of the species'
// amount where the law's units are that amount per time, else its number
// (lawmeaning::meaningOf), times the net stoichiometry; a law whose SI
// value no one factor gives is named by a warning, and moves its species
// by its number.  A species that a law of an ill-conditioned value, one
// left out, or one whose meaning the points cannot tell (a piecewise, min
// or max of an amount per time) changes is not compared.
void SbmlWritePropertyTest::expectSameSpeeds(const Generated& g, const Model& model, std::mt19937_64& rng) {
  const std::map<std::string, std::string> byId = namesOfIds(model);
  std::map<std::string, lawmeaning::Units> units;
  for (const auto& [name, text] : g.units) units[name] = unitsOfText(text);
  units["time"] = {1, {0, 0, 1, 0}};
  std::set<std::string> written;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    if (model.getReaction(i)->isSetKineticLaw()) written.insert(model.getReaction(i)->getName());
  }
  std::uniform_real_distribution<double> draw(0.5, 2.0);
  for (int n = 0; n < 3; ++n) {
    Point point;
    for (const std::string& name : g.names) point[name] = draw(rng);
    Point other = point;
    for (auto& [name, v] : other) v *= draw(rng);
    Point near = point;
    for (auto& [name, v] : near) v *= 1 + 1e-13;
    std::map<std::string, double> engine;
    // The largest change of each species' sum: where the changes cancel,
    // the sum's rounding is theirs.
    std::map<std::string, double> magnitude;
    std::set<std::string> skipped;
    for (const auto& [rname, nets] : g.nets) {
      const auto rate = g.rates.find(rname);
      const bool usable = rate != g.rates.end() && written.count(rname) &&
                          sbmlmeaning::sameValue(rate->second.value(point), rate->second.value(near));
      std::vector<lawmeaning::Dims> perTime;
      for (const auto& [s, net] : nets) {
        if (!usable) skipped.insert(s);
        lawmeaning::Dims d = amountOf(g, s).dims;
        d[lawmeaning::second] -= 1;
        perTime.push_back(d);
      }
      if (!usable) continue;
      const lawmeaning::Meaning law = lawmeaning::meaningOf(rate->second, {point, other}, units, perTime);
      if (law.kind == lawmeaning::Kind::unknown) {
        for (const auto& [s, net] : nets) skipped.insert(s);
        continue;
      }
      if (law.kind == lawmeaning::Kind::notCarried && n == 0) {
        const std::vector<std::string> warned = warningTexts("Kestrion:SBMLLawScaleNotCarried");
        EXPECT_TRUE(std::any_of(warned.begin(), warned.end(), [&](const std::string& text) {
          return text.find("reaction '" + rname + "'") != std::string::npos;
        })) << rname << " has no one SI factor, and no warning names it";
      }
      const double v = rate->second.value(point);
      for (const auto& [s, net] : nets) {
        const double change = net * (law.kind == lawmeaning::Kind::si ? law.scale * v / amountOf(g, s).factor : v);
        engine[s] += change;
        magnitude[s] = std::max(magnitude[s], std::fabs(change));
      }
    }
    // The file's: stoichiometry x each law's value at the point.
    std::map<std::string, double> file;
    const sbmlmeaning::NameValue valueOf = [&](const std::string& id) {
      if (id == "time") return point.at("time");
      auto it = byId.find(id);
      if (it == byId.end()) throw sbmlmeaning::MathError("no name for " + id);
      return point.at(it->second);
    };
    for (unsigned i = 0; i < model.getNumReactions(); ++i) {
      const Reaction& r = *model.getReaction(i);
      if (!r.isSetKineticLaw()) continue;
      const double v = sbmlmeaning::evaluate(*r.getKineticLaw()->getMath(), valueOf, model);
      // The net stoichiometry first: a species on both sides alike takes no
      // part.
      std::map<std::string, double> nets;
      for (const auto& [list, sign] : {std::pair{r.getListOfReactants(), -1.0}, std::pair{r.getListOfProducts(), 1.0}}) {
        for (unsigned k = 0; k < list->size(); ++k) {
          const auto& term = *static_cast<const SpeciesReference*>(list->get(k));
          const Species* s = model.getSpecies(term.getSpecies());
          if (s && !s->getBoundaryCondition()) nets[byId.at(s->getId())] += sign * *sbmlmeaning::stoichiometryOf(term, model);
        }
      }
      for (const auto& [s, net] : nets) {
        if (net != 0.0) file[s] += net * v;
      }
    }
    for (const auto& [s, speed] : engine) {
      if (skipped.count(s) || !file.count(s)) continue;
      EXPECT_TRUE(sbmlmeaning::sameValue(file.at(s), speed) ||
                  std::fabs(file.at(s) - speed) <= 1e-9 * magnitude.at(s))
          << s << " moves by " << file.at(s) << " in the file, by " << speed << " in the engine";
    }
  }
}

TEST_F(SbmlWritePropertyTest, RandomHostBuiltModelsAreWrittenValidAndMeaningTheSame) {
  const uint64_t first = fromEnvironment("KELBOR_SBML_PROPERTY_SEED", 1);
  const uint64_t count = fromEnvironment("KELBOR_SBML_PROPERTY_MODELS", 300);
  for (uint64_t seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("KELBOR_SBML_PROPERTY_SEED=" + std::to_string(seed) + " KELBOR_SBML_PROPERTY_MODELS=1");
    checkModel(seed);
    if (HasFailure()) break;
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
