// The engine's own files read back: what the model was, names and values,
// is what the model read is.
#include <sbml/SBMLTypes.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "SbmlHostFixture.hpp"
#include "core/QuantityComponent.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"

namespace sbmltest {
namespace {

class SbmlWriteRoundTripTest : public SbmlHostTest {
 protected:
  void TearDown() override {
    removeUserUnits();
    SbmlHostTest::TearDown();
  }

 public:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }
  // Name -> (value, units) of each quantity of the kind (the model's own,
  // not a kinetic law's).
  std::map<std::string, std::pair<double, std::string>> quantities(OBInterface* model, const char* type) {
    std::map<std::string, std::pair<double, std::string>> found;
    for (OBInterface* h : children(model, type)) {
      const auto* q = dynamic_cast<const kstr::QuantityComponent*>(componentOf(h));
      if (dynamic_cast<const BKineticLaw*>(q->getParent())) continue;
      found[q->getName()] = {q->getInitialValue(), q->getUnits()};
    }
    return found;
  }

  // A model parameter kf = 100 and R1's kinetic-law parameter kf = 0.5,
  // which a rule names from outside the law.
  OBInterface* twoOfOneName() {
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    host().set(add(c, "addspecies", {host().str("A")}), "InitialAmount", host().num(3));
    add(m, "addparameter", {host().str("kf"), host().num(100)});
    host().set(add(m, "addparameter", {host().str("y")}), "ConstantValue", host().logical(false));
    OBInterface* r1 = add(m, "addreaction", {host().str("c.A -> null")});
    host().set(r1, "Name", host().str("R1"));
    OBInterface* law = add(r1, "addkineticlaw", {host().str("MassAction")});
    add(law, "addparameter", {host().str("kf"), host().num(0.5)});
    host().set(law, "ParameterVariableNames", host().cell({host().str("kf")}));
    add(m, "addrule", {host().str("y = R1.kf * 2 + kf"), host().str("repeatedAssignment")});
    return m;
  }
};

// A model parameter kf and a kinetic law's own kf that a rule names from
// outside the law (R1.kf): the law's kf is written also as a global
// parameter, under a name of its own (R1_kf), so that the model read back
// still calls the model's parameter kf, and the rule means what it meant.
TEST_F(SbmlWriteRoundTripTest, ALawParameterAndAModelParameterOfOneNameKeepTheirNames) {
  // The kinetic laws' shared storage is grown once before the health is
  // taken.
  readText(writeText(twoOfOneName()));
  host().call(getOBIRoot(), "reset");
  restartHost();
  OBInterface* m = twoOfOneName();
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLLocalParameterMadeGlobal"), 1u);
  OBInterface* back = readText(text);
  host().call(back, "verify");
  const auto parameters = quantities(back, "parameter");
  ASSERT_EQ(parameters.count("kf"), 1u) << text;
  EXPECT_EQ(parameters.at("kf").first, 100.0);
  ASSERT_EQ(parameters.count("R1_kf"), 1u) << text;
  EXPECT_EQ(parameters.at("R1_kf").first, 0.5);
  EXPECT_EQ(host().getString(children(back, "rule").at(0), "Rule"), "y = R1_kf * 2 + kf");
  // The rate's kf is still the law's own.
  const auto* backLaw = dynamic_cast<const BReaction*>(componentOf(children(back, "reaction").at(0)))->getKineticLawApi();
  ASSERT_NE(backLaw, nullptr);
  EXPECT_EQ((*backLaw->getParameters())[0]->getInitialValue(), 0.5);
}

// Written without unit definitions, species keep the numbers the formulas
// read: units that are an SBML kind are named by it (mole per litre,
// molecules as items), other units are left out with a warning, never the
// value.
TEST_F(SbmlWriteRoundTripTest, SpeciesWrittenWithoutUnitDefinitionsKeepTheirValues) {
  OBInterface* m = host().construct("Model", {host().str("m")});
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  host().set(c, "Capacity", host().num(2));
  const std::pair<const char*, std::pair<double, const char*>> species[] = {
      {"A", {10, "micromole/liter"}}, {"B", {5, "mole/liter"}}, {"C", {3, "molecule"}}, {"D", {7, "mole"}}};
  for (const auto& [name, value] : species) {
    OBInterface* s = add(c, "addspecies", {host().str(name)});
    host().set(s, "InitialAmount", host().num(value.first));
    host().set(s, "InitialAmountUnits", host().str(value.second));
  }
  const std::string path = tempPath("without-definitions.xml");
  host().clearLogs();
  host().call(service(), "sbmlwrite", {host().handle(m), host().str(path.c_str()), host().logical(true)});
  EXPECT_EQ(warningCount("Kestrion:SBMLUnitsNotWritten"), 1u);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  EXPECT_EQ(d->getModel()->getNumUnitDefinitions(), 0u) << text;
  const Model& written = *d->getModel();
  std::map<std::string, std::string> states;
  for (unsigned i = 0; i < written.getNumSpecies(); ++i) {
    const Species& s = *written.getSpecies(i);
    const double value = s.getHasOnlySubstanceUnits() ? s.getInitialAmount() : s.getInitialConcentration();
    states[s.getName()] = std::to_string(value) + " " + s.getSubstanceUnits() + "/" + s.getSpatialSizeUnits();
  }
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"A", "10.000000 /"},
                                                        {"B", "5.000000 mole/litre"},
                                                        {"C", "3.000000 item/"},
                                                        {"D", "7.000000 mole/"}}))
      << text;
  const auto back = quantities(readText(text), "species");
  EXPECT_EQ(back.at("A").first, 10.0);
  EXPECT_EQ(back.at("B"), (std::pair<double, std::string>{5.0, "mole/litre"}));
  EXPECT_EQ(back.at("C"), (std::pair<double, std::string>{3.0, "item"}));
  EXPECT_EQ(back.at("D"), (std::pair<double, std::string>{7.0, "mole"}));
}

// An assignment rule keeps its type through the engine's own files read
// and written again, whatever its variable is called: a variable whose id
// holds the words "initialAssignment" or "repeatedAssignment" does not
// turn one kind into the other.
TEST_F(SbmlWriteRoundTripTest, AssignmentRulesKeepTheirTypeWhateverTheirVariableIsCalled) {
  struct Row {
    const char* variable;
    const char* type;
  };
  const Row rows[] = {
      {"initialAssignment_x", "repeatedAssignment"}, {"x_initialAssignment", "repeatedAssignment"},
      {"initialAssignment", "repeatedAssignment"},   {"repeatedAssignment_y", "initialAssignment"},
      {"initialAssignment_z", "initialAssignment"},  {"plain", "repeatedAssignment"},
  };
  TestHost& h = host();
  OBInterface* m = h.construct("Model", {h.str("m")});
  add(m, "addparameter", {h.str("k"), h.num(2)});
  for (const Row& row : rows) {
    h.set(add(m, "addparameter", {h.str(row.variable), h.num(0)}), "ConstantValue", h.logical(false));
    add(m, "addrule", {h.str((std::string(row.variable) + " = 3*k").c_str()), h.str(row.type)});
  }
  // The variable -> type of each rule of the model.
  const auto typesOf = [&](OBInterface* model) {
    std::map<std::string, std::string> types;
    for (OBInterface* rule : children(model, "rule")) {
      const std::string text = h.getString(rule, "Rule");
      types[text.substr(0, text.find(' '))] = h.getString(rule, "RuleType");
    }
    return types;
  };
  std::map<std::string, std::string> expected;
  for (const Row& row : rows) expected[row.variable] = row.type;
  EXPECT_EQ(typesOf(m), expected);
  OBInterface* once = readText(writeText(m));
  EXPECT_EQ(typesOf(once), expected);
  OBInterface* twice = readText(writeText(once));
  EXPECT_EQ(typesOf(twice), expected);
  for (OBInterface* model : {m, once, twice}) h.call(model, "delete");
}

}  // namespace
}  // namespace sbmltest
