// Level 1 files read whole, as a user reads them: compartment-volume rules
// become rules on their compartment, an initial amount of NaN is a value
// left to a rule, names stay the identifiers they are in level 1 (also
// those libSBML's formula parse knows as constants); and terms
// of negative or zero stoichiometry, which level 1 and 2 files may both
// hold, keep the reaction's net stoichiometry.
#include <sbml/SBMLTypes.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ks_utils/Units.hpp>

#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

const std::string kCompartmentAndParameter =
    "<listOfCompartments><compartment name=\"c\" volume=\"2\"/></listOfCompartments>"
    "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
    "<listOfParameters><parameter name=\"k\" value=\"3\"/></listOfParameters>";

class SbmlLevelOneTest : public SbmlUserUnitTest {
 protected:
  // The written document of the model.
  std::unique_ptr<SBMLDocument> written(OBInterface* model) {
    return std::unique_ptr<SBMLDocument>(readSBMLFromString(writeText(model).c_str()));
  }

  // What the written document means against the file, without differences.
  void expectSameMeaning(const std::string& text, const SBMLDocument& back) {
    const std::unique_ptr<SBMLDocument> original(readSBMLFromString(text.c_str()));
    const sbmlmeaning::Comparison comparison = sbmlmeaning::compareMeaning(*original->getModel(), *back.getModel());
    for (const std::string& difference : comparison.differences) ADD_FAILURE() << difference;
  }
};

// A level 1 file's unit definitions are read by their meaning, its own
// substance, volume and time as the others, so that the values stated in
// them keep their meaning.
TEST_F(SbmlLevelOneTest, UnitDefinitionsAreReadByTheirMeaning) {
  const std::string text = l1v2(
      "<listOfUnitDefinitions>"
      "<unitDefinition name=\"substance\"><listOfUnits><unit kind=\"mole\" scale=\"-3\"/></listOfUnits>"
      "</unitDefinition><unitDefinition name=\"volume\"><listOfUnits><unit kind=\"litre\" scale=\"-3\"/>"
      "</listOfUnits></unitDefinition><unitDefinition name=\"time\"><listOfUnits><unit kind=\"second\"/>"
      "</listOfUnits></unitDefinition><unitDefinition name=\"blink\"><listOfUnits>"
      "<unit kind=\"second\" scale=\"-3\"/></listOfUnits></unitDefinition></listOfUnitDefinitions>" +
      kCompartmentAndParameter);
  OBInterface* m = readText(text, {"skipcc"});
  EXPECT_EQ(warningCount("Kestrion:SBMLLevelOneUnits"), 0u);
  EXPECT_EQ(host().getString(children(m, "species").at(0), "InitialAmountUnits"), "millimole/millilitre");
  EXPECT_EQ(host().getString(children(m, "compartment").at(0), "CapacityUnits"), "millilitre");
  // Level 1 units have no multiplier: a millisecond by its scale.
  EXPECT_NEAR(getUnitManagerApiFcn()->describeUnit("blink").factor, 1e-3, 1e-18);
  expectSameMeaning(text, *written(m));
}

// A compartment-volume rule, of either type, is the rule of its compartment.
TEST_F(SbmlLevelOneTest, CompartmentVolumeRulesAreRulesOnTheirCompartment) {
  struct Row {
    const char* type;
    bool rate;
  };
  for (const Row& row : {Row{"scalar", false}, Row{"rate", true}}) {
    SCOPED_TRACE(row.type);
    host().clearLogs();
    const std::string text = l1v2(kCompartmentAndParameter +
                                  "<listOfRules><compartmentVolumeRule compartment=\"c\" type=\"" + row.type +
                                  "\" formula=\"2 * k\"/></listOfRules>");
    OBInterface* m = readText(text, {"skipcc"});
    EXPECT_EQ(warningCount("Kestrion:EmptyRuleVariable"), 0u);
    const std::vector<OBInterface*> rules = children(m, "rule");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(host().getString(rules[0], "Rule"), "unnamed = 2 * k");
    EXPECT_EQ(host().getString(rules[0], "RuleType"), row.rate ? "rate" : "repeatedAssignment");
    const std::unique_ptr<SBMLDocument> back = written(m);
    ASSERT_EQ(back->getModel()->getNumRules(), 1u);
    const Rule* rule = back->getModel()->getRule(0u);
    EXPECT_EQ(rule->getVariable(), "c");
    EXPECT_EQ(rule->isRate(), row.rate);
    EXPECT_FALSE(back->getModel()->getCompartment("c")->getConstant());
    expectSameMeaning(text, *back);
    host().call(getOBIRoot(), "reset");
  }
}

// An initial amount of NaN is a value the file leaves unset: read as not
// given, with a warning only when no rule assigns the species.
TEST_F(SbmlLevelOneTest, InitialAmountNotANumberIsUnset) {
  struct Row {
    const char* what;
    std::string rules;
    size_t warnings;
  };
  const Row rows[] = {
      {"assigned by a rule",
       "<listOfRules><speciesConcentrationRule species=\"B\" formula=\"k / 2\"/></listOfRules>", 0},
      {"assigned by nothing", "", 1},
      {"changed by a rate rule only",
       "<listOfRules><speciesConcentrationRule species=\"B\" type=\"rate\" formula=\"k\"/></listOfRules>", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string text = l1v2(
        "<listOfCompartments><compartment name=\"c\" volume=\"2\"/></listOfCompartments>"
        "<listOfSpecies><species name=\"B\" compartment=\"c\" initialAmount=\"NaN\"/></listOfSpecies>"
        "<listOfParameters><parameter name=\"k\" value=\"3\"/></listOfParameters>" + row.rules);
    OBInterface* m = readText(text, {"skipcc"});
    EXPECT_EQ(warningCount("Kestrion:SBMLSpeciesValueUnset"), row.warnings);
    auto* b = dynamic_cast<BSpecies*>(componentOf(children(m, "species").at(0)));
    EXPECT_FALSE(b->isInitialValueGiven());
    const std::unique_ptr<SBMLDocument> back = written(m);
    const Species* s = back->getModel()->getSpecies("B");
    EXPECT_FALSE(s->isSetInitialAmount() || s->isSetInitialConcentration());
    expectSameMeaning(text, *back);
    host().call(getOBIRoot(), "reset");
  }
}

// In level 1 the name is the identifier: a name the engine replaces keeps
// the component's identifier, and the written file still names it so.
TEST_F(SbmlLevelOneTest, ReplacedNamesKeepTheIdentifier) {
  const std::string text = l1v2(
      "<listOfCompartments><compartment name=\"c\" volume=\"2\"/></listOfCompartments>"
      "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter name=\"time\" value=\"3\"/></listOfParameters>"
      "<listOfReactions><reaction name=\"r\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<kineticLaw formula=\"time * A\"/></reaction></listOfReactions>");
  OBInterface* m = readText(text, {"skipcc"});
  EXPECT_EQ(warningCount("Kestrion:SBMLNameReplaced"), 1u);
  EXPECT_EQ(names(m, "parameter"), std::vector<std::string>{"time_parameter"});
  const std::unique_ptr<SBMLDocument> back = written(m);
  ASSERT_NE(back->getModel()->getParameter("time"), nullptr);
  EXPECT_EQ(back->getModel()->getParameter("time")->getValue(), 3.0);
  EXPECT_EQ(back->getModel()->getNumParameters(), 1u);
  EXPECT_EQ(host().getString(children(m, "reaction").at(0), "ReactionRate"), "time_parameter * A");
  expectSameMeaning(text, *back);
}

// A term of negative stoichiometry is read on the other side with the
// opposite sign and a term of zero stoichiometry is left out, each with a
// warning; the net stoichiometry is the file's.
TEST_F(SbmlLevelOneTest, NegativeAndZeroStoichiometryKeepTheNet) {
  const std::string reactions =
      "<listOfReactions><reaction id=\"r\" reversible=\"false\"><listOfReactants>"
      "<speciesReference species=\"A\" stoichiometry=\"-1\"/><speciesReference species=\"B\" stoichiometry=\"0\"/>"
      "<speciesReference species=\"C\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"D\" stoichiometry=\"-2.5\"/></listOfProducts>"
      "<kineticLaw>" + math("<ci>k</ci>") + "</kineticLaw></reaction></listOfReactions>";
  const std::string text = l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>"
      "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/>"
      "<species id=\"B\" compartment=\"c\" initialAmount=\"1\"/>"
      "<species id=\"C\" compartment=\"c\" initialAmount=\"1\"/>"
      "<species id=\"D\" compartment=\"c\" initialAmount=\"1\"/>"
      "</listOfSpecies><listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>" + reactions);
  OBInterface* m = readText(text, {"skipcc"});
  EXPECT_EQ(warningCount("Kestrion:SBMLStoichiometryMoved"), 2u);
  EXPECT_EQ(warningCount("Kestrion:SBMLStoichiometryZero"), 1u);
  EXPECT_EQ(host().getString(children(m, "reaction").at(0), "Reaction"), "C + 2.5 D -> A");
  const std::unique_ptr<SBMLDocument> original(readSBMLFromString(text.c_str()));
  const std::unique_ptr<SBMLDocument> back = written(m);
  const auto id = [](const std::string& species) { return species; };
  EXPECT_EQ(libsbmlNets(*back->getModel(), id), libsbmlNets(*original->getModel(), id));
  expectSameMeaning(text, *back);
}

// Level 1 has no constants: a level 1 formula that names a component named
// like one of the constants libSBML's formula parse knows (inf, INF, nan,
// NaN, exponentiale, pi, true, false) names that component, wherever the
// component is declared (a local parameter too), and the read says
// nothing; a name that no component holds stays the constant.
TEST_F(SbmlLevelOneTest, ComponentsNamedLikeConstantsAreTheComponents) {
  struct Row {
    const char* name;
    std::string global;  // a global parameter's name, or empty
    std::string local;   // a local parameter's name, or empty
    std::string formula;
    const char* rate;    // the rate read
    const char* bound;   // the parameter the rate's first name binds, or null
  };
  const Row rows[] = {
      {"global inf", "inf", "", "inf*A", "inf * A", "inf"},
      {"global INF", "INF", "", "INF*A + INF", "INF * A + INF", "INF"},
      {"global Inf", "Inf", "", "Inf*A", "Inf * A", "Inf"},
      {"global NaN", "NaN", "", "NaN*A", "NaN * A", "NaN"},
      {"local nan, declared after the formula", "", "nan", "nan*A", "nan * A", "nan"},
      {"global exponentiale", "exponentiale", "", "exponentiale*A", "exponentiale * A", "exponentiale"},
      {"global pi", "pi", "", "pi*A", "pi * A", "pi"},
      {"global true", "true", "", "true*A", "true * A", "true"},
      {"global false and the constant nan beside it", "false", "", "false*A + nan", "false * A + (0 / 0)", "false"},
      {"inf meaning the constant", "", "", "inf*A", "1e999 * A", nullptr},
      {"exponentiale meaning the constant", "", "", "exponentiale*A", "2.718281828459045 * A", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host().clearLogs();
    const std::string global =
        row.global.empty() ? std::string() : "<parameter name=\"" + row.global + "\" value=\"2\"/>";
    const std::string local = row.local.empty() ? std::string()
                                                : "<listOfParameters><parameter name=\"" + row.local +
                                                      "\" value=\"2\"/></listOfParameters>";
    const std::string text = l1v2(
        "<listOfCompartments><compartment name=\"c\" volume=\"2\"/></listOfCompartments>"
        "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
        "<listOfParameters><parameter name=\"k\" value=\"3\"/>" + global + "</listOfParameters>"
        "<listOfReactions><reaction name=\"r\" reversible=\"false\"><listOfReactants>"
        "<speciesReference species=\"A\"/></listOfReactants><kineticLaw formula=\"" + row.formula + "\">" +
        local + "</kineticLaw></reaction></listOfReactions>");
    OBInterface* m = readText(text, {"skipcc"});
    EXPECT_EQ(warningIds(), std::vector<std::string>{});
    OBInterface* r = children(m, "reaction").at(0);
    EXPECT_EQ(host().getString(r, "ReactionRate"), row.rate);
    // What the rate's names resolve to: the species A, and the parameter
    // of the row when there is one.
    auto* reaction = dynamic_cast<BReaction*>(componentOf(r));
    std::set<std::string> tokens;
    reaction->getReactionRateTokens(tokens, false);
    std::set<std::string> parameters;
    for (const std::string& token : tokens) {
      const KelborComponent* c = kelbor(m)->resolveSymbol(token, reaction);
      ASSERT_NE(c, nullptr) << token;
      if (std::string(c->getType()) == "parameter") parameters.insert(c->getName());
    }
    EXPECT_EQ(parameters, row.bound ? std::set<std::string>{row.bound} : std::set<std::string>{});
    host().call(m, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
