// Species and compartments read as SBML means them and written back with
// the same meaning: amounts against concentrations (hasOnlySubstanceUnits,
// spatialSizeUnits, the compartment's units and SBML's default units, a
// value given in the other form), redefined default units, compartments of
// 2 and 0 dimensions or without size, values that are not set, and this
// tool's own files, which keep their unitless species.
#include <sbml/SBMLTypes.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "sbml/SBMLReadWriteService.hpp"
#include "sbml/SBMLSpecies.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

struct SpeciesRow {
  const char* what;
  std::string lists;  // the model's lists; the species to check has id "S"
  std::string units;  // the species' units in the model
  double value;       // and its initial value
  bool valueGiven;
  // A warning the read gives, or none.
  const char* warning;
  // What the written document loses by design (the comparison's losses).
  size_t losses;
  bool banner = false;
};

std::string compartments(const std::string& attributes, const std::string& units = "") {
  return "<listOfUnitDefinitions>" + units + "</listOfUnitDefinitions><listOfCompartments><compartment id=\"c\" " +
         attributes + "/></listOfCompartments>";
}

std::string species(const std::string& attributes) {
  return "<listOfSpecies><species id=\"S\" compartment=\"c\" " + attributes + "/></listOfSpecies>";
}

// An assignment rule of the variable (the lists put together keep SBML's
// order: documentOf moves the rules before the reactions).
std::string rules(const std::string& variable, const std::string& mathml) {
  return "<listOfRules><assignmentRule variable=\"" + variable + "\">" + math(mathml) +
         "</assignmentRule></listOfRules>";
}

// A rate that names the species, so that its symbol's meaning counts.
const std::string kRate =
    "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"S\"/></listOfReactants>"
    "<kineticLaw>" + math("<apply><times/><ci>k</ci><ci>S</ci></apply>") + "</kineticLaw></reaction></listOfReactions>";

const std::string kNanomole =
    "<unitDefinition id=\"substance\"><listOfUnits><unit kind=\"mole\" scale=\"-9\"/></listOfUnits></unitDefinition>";
const std::string kMillilitre =
    "<unitDefinition id=\"volume\"><listOfUnits><unit kind=\"litre\" scale=\"-3\"/></listOfUnits></unitDefinition>";

const SpeciesRow kRows[] = {
    {"concentration without spatialSizeUnits", compartments("size=\"2\"") +
         species("initialConcentration=\"3\" substanceUnits=\"mole\""), "mole/liter", 3, true, nullptr, 0},
    {"concentration over the compartment's units", compartments("size=\"2\" units=\"litre\"") +
         species("initialConcentration=\"3\" substanceUnits=\"mole\""), "mole/litre", 3, true, nullptr, 0},
    {"amount with spatialSizeUnits", compartments("size=\"2\"") +
         species("initialAmount=\"3\" substanceUnits=\"mole\" spatialSizeUnits=\"litre\""), "mole/litre", 1.5,
     true, nullptr, 0},
    {"no units, not only substance", compartments("size=\"1e-15\"") + species("initialConcentration=\"4.98E-6\""),
     "mole/liter", 4.98e-6, true, nullptr, 0},
    {"no units, amount given, not only substance", compartments("size=\"4\"") + species("initialAmount=\"2\""),
     "mole/liter", 0.5, true, nullptr, 0},
    {"no units, only substance", compartments("size=\"2\"") +
         species("initialAmount=\"2\" hasOnlySubstanceUnits=\"true\""), "mole", 2, true, nullptr, 0},
    {"concentration given, only substance", compartments("size=\"2\"") +
         species("initialConcentration=\"3\" hasOnlySubstanceUnits=\"true\""), "mole", 6, true, nullptr, 0},
    {"redefined substance and volume", compartments("size=\"2\"", kNanomole + kMillilitre) +
         species("initialConcentration=\"3\""), "nanomole/millilitre", 3, true, nullptr, 0},
    {"2-dimensional compartment", compartments("size=\"2\" spatialDimensions=\"2\"") +
         species("initialAmount=\"3\""), "mole/meter^2", 1.5, true, nullptr, 0},
    {"0-dimensional compartment", compartments("spatialDimensions=\"0\"") + species("initialAmount=\"3\""), "mole",
     3, true, nullptr, 0},
    // Without a size at the start the amount the file states is read as
    // the amount it is; its symbol's form is lost (the losses: the species
    // and the rate that reads it).
    {"compartment without size", compartments("") + species("initialAmount=\"3\" substanceUnits=\"mole\""),
     "mole", 3, true, "Kestrion:SBMLSpeciesValueNotConverted", 2},
    {"concentration in a compartment without size", compartments("") +
         species("initialConcentration=\"3\" substanceUnits=\"mole\" hasOnlySubstanceUnits=\"true\""),
     "mole/liter", 3, true, "Kestrion:SBMLSpeciesValueNotConverted", 2},
    // 0 is 0 in either form: read in the form of the units, no warning.
    {"amount 0 in a compartment without size", compartments("") +
         species("initialAmount=\"0\" substanceUnits=\"mole\""), "mole/liter", 0, true, nullptr, 0},
    // The rule that sets the size holds at the start and wins over the
    // size attribute: 3 mol in a size of 2.
    {"compartment sized by a rule of a number", compartments("size=\"5\" constant=\"false\"") +
         species("initialAmount=\"3\"") + rules("c", "<cn> 2 </cn>"), "mole/liter", 1.5, true, nullptr, 0},
    {"compartment sized by a rule of parameters", compartments("size=\"5\" constant=\"false\"") +
         species("initialAmount=\"3\"") + rules("c", "<apply><times/><ci> k </ci><cn> 4 </cn></apply>"),
     "mole/liter", 1.5, true, nullptr, 0},
    {"compartment without size sized by a rule", compartments("constant=\"false\"") +
         species("initialAmount=\"3\"") + rules("c", "<cn> 2 </cn>"), "mole/liter", 1.5, true, nullptr, 0},
    {"compartment sized by a rule through another's rule",
     compartments("size=\"5\" constant=\"false\"") +
         species("initialConcentration=\"3\" hasOnlySubstanceUnits=\"true\"") +
         "<listOfParameters><parameter id=\"p\" constant=\"false\"/></listOfParameters>" +
         rules("c", "<apply><times/><ci> p </ci><cn> 2 </cn></apply>") + rules("p", "<cn> 0.25 </cn>"),
     "mole", 1.5, true, nullptr, 0},
    {"no initial value", compartments("") + species("substanceUnits=\"mole\""), "mole/liter", 0, false, nullptr, 0},
    {"this tool's file, unitless", compartments("size=\"2\"") + species("initialConcentration=\"3\""), "", 3, true,
     nullptr, 0, true},
    {"this tool's file, concentration", compartments("size=\"2\"") +
         species("initialConcentration=\"3\" substanceUnits=\"mole\" spatialSizeUnits=\"litre\""), "mole/litre", 3,
     true, nullptr, 0, true},
};

// The lists in SBML's order: unit definitions, compartments, species,
// parameters, rules, reactions (the rows' rules, joined into one list).
std::string orderedLists(const std::string& lists) {
  std::string rest = lists;
  std::string ruleList;
  for (size_t at; (at = rest.find("<listOfRules>")) != std::string::npos;) {
    const size_t end = rest.find("</listOfRules>", at);
    ruleList += rest.substr(at + 13, end - at - 13);
    rest.erase(at, end + 14 - at);
  }
  std::string parameters = "<parameter id=\"k\" value=\"0.5\"/>";
  if (const size_t at = rest.find("<listOfParameters>"); at != std::string::npos) {
    const size_t end = rest.find("</listOfParameters>", at);
    parameters += rest.substr(at + 18, end - at - 18);
    rest.erase(at, end + 19 - at);
  }
  std::string text = rest + "<listOfParameters>" + parameters + "</listOfParameters>";
  if (!ruleList.empty()) text += "<listOfRules>" + ruleList + "</listOfRules>";
  return text + kRate;
}

std::string documentOf(const SpeciesRow& row) {
  std::string text = l2v1(orderedLists(row.lists));
  if (row.banner) {
    const std::string at = "<model ";
    text.insert(text.find(at), std::string(SBMLReadWriteService::banner()) + "3.0.0\n</annotation>\n");
  }
  return text;
}

TEST_F(SbmlHostTest, SpeciesReadWithTheirSbmlMeaningAndWrittenBackSo) {
  for (const SpeciesRow& row : kRows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string text = documentOf(row);
    OBInterface* m = readText(text);
    const std::vector<OBInterface*> found = children(m, "species");
    ASSERT_EQ(found.size(), 1u);
    auto* s = dynamic_cast<BSpecies*>(componentOf(found[0]));
    EXPECT_EQ(s->getUnits(), row.units);
    EXPECT_DOUBLE_EQ(s->getInitialValue(), row.value);
    EXPECT_EQ(s->isInitialValueGiven(), row.valueGiven);
    EXPECT_EQ(warningCount("Kestrion:SBMLSpeciesValueNotConverted"), row.warning ? 1u : 0u);

    const std::string written = writeText(m);
    const std::unique_ptr<SBMLDocument> original(readSBMLFromString(text.c_str()));
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(written.c_str()));
    const sbmlmeaning::Comparison comparison = sbmlmeaning::compareMeaning(*original->getModel(), *back->getModel());
    for (const std::string& difference : comparison.differences) ADD_FAILURE() << difference << "\n" << written;
    EXPECT_EQ(comparison.losses.size(), row.losses) << written;
    EXPECT_EQ(back->getModel()->getSpecies("S")->isSetInitialAmount() ||
                  back->getModel()->getSpecies("S")->isSetInitialConcentration(),
              row.valueGiven)
        << written;

    // Read again, the written document gives the same species.
    OBInterface* again = readText(written);
    auto* s2 = dynamic_cast<BSpecies*>(componentOf(children(again, "species").at(0)));
    EXPECT_EQ(s2->getUnits(), row.units);
    EXPECT_DOUBLE_EQ(s2->getInitialValue(), row.value);
    host().call(getOBIRoot(), "reset");
  }
}

// Compartments keep what the file gives and leave unset what it leaves
// unset: no size, 0 or 2 dimensions, units by default in a file of another
// tool and none in this tool's own.
TEST_F(SbmlHostTest, CompartmentsKeepSizeDimensionsAndDefaultUnits) {
  struct Row {
    const char* what;
    std::string attributes;
    bool banner;
    std::string units;
    size_t dimensions;
    bool sizeWritten;
  };
  const Row rows[] = {
      {"3 dimensions, no units", "size=\"2\"", false, "liter", 3, true},
      {"2 dimensions, no units", "size=\"2\" spatialDimensions=\"2\"", false, "meter^2", 2, true},
      {"1 dimension, no units", "size=\"2\" spatialDimensions=\"1\"", false, "meter", 1, true},
      {"0 dimensions", "spatialDimensions=\"0\"", false, "", 0, false},
      {"no size", "", false, "liter", 3, false},
      {"this tool's, no units", "size=\"2\"", true, "", 3, true},
      {"this tool's, 0 dimensions", "spatialDimensions=\"0\"", true, "", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SpeciesRow document{row.what, compartments(row.attributes) + species("initialAmount=\"1\""), "", 0, true,
                        nullptr, 0, row.banner};
    OBInterface* m = readText(documentOf(document));
    auto* c = dynamic_cast<BCompartment*>(componentOf(children(m, "compartment").at(0)));
    EXPECT_EQ(c->getUnits(), row.units);
    EXPECT_EQ(c->getSpatialDimensions(), row.dimensions);
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(m).c_str()));
    const Compartment* written = back->getModel()->getCompartment("c");
    EXPECT_EQ(written->getSpatialDimensions(), row.dimensions);
    EXPECT_EQ(written->isSetSize(), row.sizeWritten);
    if (row.sizeWritten) {
      EXPECT_EQ(written->getSize(), 2.0);
    }
    EXPECT_EQ(written->isSetUnits(), !row.units.empty());
    host().call(getOBIRoot(), "reset");
  }
}

// A value its compartment's size cannot turn into the form of the species'
// units (an amount over a size of 0, a result beyond the range of a number
// or too small for one) is read as the file gives it, in units of the form
// it is given in, with a warning: the read goes on, and the species' amount
// is what the file says, and stays so on a round trip.  A concentration in
// a compartment of size 0 is an amount of 0.
TEST_F(SbmlHostTest, SpeciesValuesTheSizeCannotTurnAreReadAsGiven) {
  struct Row {
    const char* what;
    std::string compartment;  // the compartment's attributes
    std::string species;      // the species' attributes
    std::string units;        // the species' units in the model
    double value;             // and its initial value
    bool warned;              // with "Kestrion:SBMLSpeciesValueAsGiven"
  };
  const Row rows[] = {
      {"an amount over a size of 0", "size=\"0\"", "initialAmount=\"5\"", "mole", 5, true},
      {"an amount of items over a size of 0", "size=\"0\"", "initialAmount=\"7\" substanceUnits=\"item\"", "item",
       7, true},
      {"a concentration times a size of 0", "size=\"0\"",
       "initialConcentration=\"3\" hasOnlySubstanceUnits=\"true\"", "mole", 0, false},
      {"1e308 times a size of 10", "size=\"10\"", "initialConcentration=\"1e308\" hasOnlySubstanceUnits=\"true\"",
       "mole/liter", 1e308, true},
      {"1e300 over a size of 1e-10", "size=\"1e-10\"", "initialAmount=\"1e300\"", "mole", 1e300, true},
      {"1e-300 over a size of 1e30", "size=\"1e30\"", "initialAmount=\"1e-300\"", "mole", 1e-300, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string text = l2v1(compartments(row.compartment) + species(row.species));
    OBInterface* m = readText(text);
    auto* s = dynamic_cast<BSpecies*>(componentOf(children(m, "species").at(0)));
    EXPECT_EQ(s->getUnits(), row.units);
    EXPECT_EQ(s->getInitialValue(), row.value);
    EXPECT_EQ(warningCount("Kestrion:SBMLSpeciesValueAsGiven"), row.warned ? 1u : 0u);
    // Written and read again, the species keeps its value and units.
    const std::string written = writeText(m);
    OBInterface* again = readText(written);
    auto* s2 = dynamic_cast<BSpecies*>(componentOf(children(again, "species").at(0)));
    EXPECT_EQ(s2->getUnits(), row.units) << written;
    EXPECT_EQ(s2->getInitialValue(), row.value) << written;
    // The amount the written file gives is the one the read file gives.
    const std::unique_ptr<SBMLDocument> original(readSBMLFromString(text.c_str()));
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(written.c_str()));
    const Species& before = *original->getModel()->getSpecies("S");
    const Species& after = *back->getModel()->getSpecies("S");
    const double size = original->getModel()->getCompartment("c")->getSize();
    const double amountBefore = before.isSetInitialAmount() ? before.getInitialAmount()
                                                            : before.getInitialConcentration() * size;
    const double amountAfter = after.isSetInitialAmount() ? after.getInitialAmount()
                                                          : after.getInitialConcentration() * size;
    EXPECT_EQ(amountAfter, amountBefore) << written;
    host().call(getOBIRoot(), "reset");
  }
}

// Reads of a species S of 3 mol in a compartment c sized one way or another.
class SbmlSizeAtStartTest : public SbmlHostTest {
 protected:
  // S in the model read has the units and the value, and the warning that
  // it keeps the value as given names it (its formulas read its amount)
  // exactly when warned.  Other species warn of their own.
  void expectSpeciesS(OBInterface* model, const std::string& units, double value, bool warned) {
    BSpecies* s = nullptr;
    for (OBInterface* found : children(model, "species")) {
      if (componentOf(found)->getName() == "S") s = dynamic_cast<BSpecies*>(componentOf(found));
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getUnits(), units);
    EXPECT_DOUBLE_EQ(s->getInitialValue(), value);
    size_t aboutS = 0;
    for (const std::string& said : warningTexts("Kestrion:SBMLSpeciesValueNotConverted")) {
      if (said.find("of species 'S'") == std::string::npos) continue;
      ++aboutS;
      EXPECT_NE(said.find("the formulas that name 'S' read its amount"), std::string::npos) << said;
    }
    EXPECT_EQ(aboutS, warned ? 1u : 0u);
  }
};

// What gives a compartment its size at t=0, and so the concentration 3 mol
// of a species come to: the assignment rule of the compartment wins over
// its size attribute where the file's numbers give its value then (numbers,
// time 0, parameters, species and other compartments through their own
// rules); so does the root of an algebraic rule linear in the size that no
// other rule of the compartment overrides; otherwise the size attribute;
// where neither gives a number, the amount is read as the amount it is, in
// mole, with a warning.
TEST_F(SbmlSizeAtStartTest, TheSizeAtTheStartTurnsAnAmountIntoAConcentration) {
  struct Row {
    const char* what;
    std::string compartments;  // the compartments' attributes ("c" holds the species)
    std::string parameters;
    std::string rules;
    std::string units;  // the species' units and value
    double value;
    bool warned;  // "Kestrion:SBMLSpeciesValueNotConverted"
  };
  const auto rule = [](const std::string& variable, const std::string& mathml) {
    return "<assignmentRule variable=\"" + variable + "\">" + math(mathml) + "</assignmentRule>";
  };
  const auto algebraic = [](const std::string& mathml) { return "<algebraicRule>" + math(mathml) + "</algebraicRule>"; };
  const std::string d = "<compartment id=\"d\" size=\"8\" constant=\"false\"/>";
  const Row rows[] = {
      {"the size attribute", "size=\"2\"", "", "", "mole/liter", 1.5, false},
      {"a rule of a number over the size attribute", "size=\"5\" constant=\"false\"", "", rule("c", "<cn>2</cn>"),
       "mole/liter", 1.5, false},
      {"a rule reading the time", "size=\"5\" constant=\"false\"", "",
       rule("c", "<apply><plus/><csymbol encoding=\"text\" "
                 "definitionURL=\"http://www.sbml.org/sbml/symbols/time\"> t </csymbol><cn>2</cn></apply>"),
       "mole/liter", 1.5, false},
      {"a rule reading another compartment's rule", "size=\"5\" constant=\"false\"", "",
       rule("c", "<apply><divide/><ci>d</ci><cn>2</cn></apply>") + rule("d", "<cn>4</cn>"), "mole/liter", 1.5,
       false},
      {"a rule reading a parameter without value", "size=\"5\" constant=\"false\"",
       "<parameter id=\"p\" constant=\"false\"/>", rule("c", "<ci>p</ci>"), "mole", 3, true},
      // T: 8 mol in d of size 8, a concentration of 1 at t=0.
      {"a rule reading a species", "size=\"5\" constant=\"false\"", "",
       rule("c", "<apply><times/><ci>T</ci><cn>2</cn></apply>"), "mole/liter", 1.5, false},
      {"a rule reading a species without value", "size=\"5\" constant=\"false\"", "",
       rule("c", "<apply><times/><ci>U</ci><cn>2</cn></apply>"), "mole", 3, true},
      {"a rule reading a species of its own compartment", "size=\"5\" constant=\"false\"", "",
       rule("c", "<apply><times/><ci>S</ci><cn>2</cn></apply>"), "mole", 3, true},
      {"an algebraic rule linear in the size", "constant=\"false\"", "",
       algebraic("<apply><minus/><apply><times/><cn>3</cn><ci>c</ci></apply><cn>6</cn></apply>"), "mole/liter",
       1.5, false},
      {"an algebraic rule over the size attribute", "size=\"5\" constant=\"false\"",
       "<parameter id=\"q\" value=\"8\"/>",
       algebraic("<apply><minus/><ci>c</ci><apply><divide/><ci>q</ci><cn>4</cn></apply></apply>"), "mole/liter",
       1.5, false},
      // The rule may fix d instead: it fixes neither, and the size stays.
      {"an algebraic rule over the size attribute and another size that may vary", "size=\"5\" constant=\"false\"",
       "", algebraic("<apply><minus/><ci>c</ci><apply><divide/><ci>d</ci><cn>4</cn></apply></apply>"),
       "mole/liter", 0.6, false},
      {"an algebraic rule not linear in the size", "constant=\"false\"", "",
       algebraic("<apply><minus/><apply><times/><ci>c</ci><ci>c</ci></apply><cn>4</cn></apply>"), "mole", 3, true},
      {"an algebraic rule not linear, over the size attribute", "size=\"5\" constant=\"false\"", "",
       algebraic("<apply><minus/><apply><times/><ci>c</ci><ci>c</ci></apply><cn>4</cn></apply>"), "mole/liter",
       0.6, false},
      {"an algebraic rule reading a parameter without value", "constant=\"false\"",
       "<parameter id=\"p\" constant=\"false\"/>", algebraic("<apply><minus/><ci>c</ci><ci>p</ci></apply>"),
       "mole", 3, true},
      {"an algebraic rule of a compartment a rate rule sets", "size=\"5\" constant=\"false\"", "",
       algebraic("<apply><minus/><ci>c</ci><cn>2</cn></apply>") +
           "<rateRule variable=\"c\">" + math("<cn>1</cn>") + "</rateRule>",
       "mole/liter", 0.6, false},
      {"rules reading each other", "size=\"5\" constant=\"false\"", "",
       rule("c", "<ci>d</ci>") + rule("d", "<ci>c</ci>"), "mole", 3, true},
      {"a rule of a negative size", "size=\"5\" constant=\"false\"", "", rule("c", "<cn>-2</cn>"), "mole", 3, true},
      {"no size and no rule", "", "", "", "mole", 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string text = l2v1(
        "<listOfCompartments><compartment id=\"c\" " + row.compartments + "/>" + d + "</listOfCompartments>"
        "<listOfSpecies><species id=\"S\" compartment=\"c\" initialAmount=\"3\" substanceUnits=\"mole\"/>"
        "<species id=\"T\" compartment=\"d\" initialAmount=\"8\"/><species id=\"U\" compartment=\"d\"/>"
        "</listOfSpecies>" +
        (row.parameters.empty() ? "" : "<listOfParameters>" + row.parameters + "</listOfParameters>") +
        (row.rules.empty() ? "" : "<listOfRules>" + row.rules + "</listOfRules>"));
    expectSpeciesS(readText(text), row.units, row.value, row.warned);
    host().call(getOBIRoot(), "reset");
  }
}

// The same sizes at level 1 as at level 2: a volume rule reading a species
// reads its start value from the file, an algebraic rule gives its root,
// which the compartment shows as its capacity while its size stays one the
// file left open (the write leaves it to the rule again), and a compartment whose
// algebraic rule gives no size at t=0 has none (never the default volume
// of 1, which it does not take as its size); the warning says the species'
// formulas read its amount.  A level 1 compartment without volume or rule
// has the default volume.
TEST_F(SbmlSizeAtStartTest, BothLevelsTakeTheSizeTheFileFixesAtTheStart) {
  struct Row {
    const char* what;
    std::string level2;  // compartment c's attributes, then its rules
    std::string rules2;
    std::string level1;
    std::string rules1;
    std::string units;  // the species' units and value
    double value;
    bool warned;     // "Kestrion:SBMLSpeciesValueNotConverted"
    bool sizeGiven;   // c's initial value is given by the file
    double capacity;  // what c shows as its capacity (0: nothing to check)
  };
  const std::string twiceT = "<apply><times/><ci>T</ci><cn>2</cn></apply>";
  const std::string square = "<apply><minus/><apply><times/><ci>c</ci><ci>c</ci></apply><cn>4</cn></apply>";
  const Row rows[] = {
      {"a size rule reading a species", "size=\"5\" constant=\"false\"",
       "<assignmentRule variable=\"c\">" + math(twiceT) + "</assignmentRule>", "volume=\"5\"",
       "<compartmentVolumeRule compartment=\"c\" formula=\"T * 2\"/>", "mole/liter", 1.5, false, true, 5},
      {"an algebraic rule", "constant=\"false\"",
       "<algebraicRule>" + math("<apply><plus/><ci>c</ci><cn>-2</cn></apply>") + "</algebraicRule>", "",
       "<algebraicRule formula=\"c + -2\"/>", "mole/liter", 1.5, false, false, 2},
      {"an algebraic rule without root", "constant=\"false\"", "<algebraicRule>" + math(square) + "</algebraicRule>",
       "", "<algebraicRule formula=\"c * c - 4\"/>", "mole", 3, true, false, 0},
      {"no volume and no rule", "size=\"1\"", "", "", "", "mole/liter", 3, false, true, 1},
  };
  for (const Row& row : rows) {
    for (const int level : {2, 1}) {
      SCOPED_TRACE(std::string(row.what) + " at level " + std::to_string(level));
      host().clearLogs();
      // T: 8 mol in d of size 8, a concentration of 1 at t=0.
      const std::string text =
          level == 2
              ? l2v1("<listOfCompartments><compartment id=\"c\" " + row.level2 +
                     "/><compartment id=\"d\" size=\"8\"/></listOfCompartments><listOfSpecies>"
                     "<species id=\"S\" compartment=\"c\" initialAmount=\"3\" substanceUnits=\"mole\"/>"
                     "<species id=\"T\" compartment=\"d\" initialAmount=\"8\" substanceUnits=\"mole\"/>"
                     "</listOfSpecies>" +
                     (row.rules2.empty() ? "" : "<listOfRules>" + row.rules2 + "</listOfRules>"))
              : l1v2("<listOfCompartments><compartment name=\"c\" " + row.level1 +
                     "/><compartment name=\"d\" volume=\"8\"/></listOfCompartments><listOfSpecies>"
                     "<species name=\"S\" compartment=\"c\" initialAmount=\"3\" units=\"mole\"/>"
                     "<species name=\"T\" compartment=\"d\" initialAmount=\"8\" units=\"mole\"/>"
                     "</listOfSpecies>" +
                     (row.rules1.empty() ? "" : "<listOfRules>" + row.rules1 + "</listOfRules>"));
      OBInterface* m = readText(text);
      expectSpeciesS(m, row.units, row.value, row.warned);
      const auto* c = dynamic_cast<BCompartment*>(componentOf(children(m, "compartment").at(0)));
      ASSERT_TRUE(c && c->getName() == "c");
      EXPECT_EQ(c->isInitialValueGiven(), row.sizeGiven);
      if (row.capacity != 0) {
        EXPECT_EQ(qxGetScalar(host().get(children(m, "compartment").at(0), "Capacity")), row.capacity);
      }
      host().call(getOBIRoot(), "reset");
    }
  }
}

// A parameter without value is written without one; a species without an
// initial value is too.
TEST_F(SbmlHostTest, ValuesThatAreNotSetStayUnset) {
  const std::string text = l2v1(compartments("size=\"3\"") + species("") +
                                "<listOfParameters><parameter id=\"p\"/><parameter id=\"q\" value=\"0\"/>"
                                "</listOfParameters>");
  OBInterface* m = readText(text);
  const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(m).c_str()));
  const Model& written = *back->getModel();
  EXPECT_FALSE(written.getParameter("p")->isSetValue());
  EXPECT_TRUE(written.getParameter("q")->isSetValue());
  EXPECT_FALSE(written.getSpecies("S")->isSetInitialAmount());
  EXPECT_FALSE(written.getSpecies("S")->isSetInitialConcentration());
  EXPECT_EQ(written.getCompartment("c")->getSize(), 3.0);
  // A value set later through the host is written.
  host().set(children(m, "parameter").at(0), "Value", host().num(4));
  const std::unique_ptr<SBMLDocument> again(readSBMLFromString(writeText(m).c_str()));
  EXPECT_EQ(again->getModel()->getParameter("p")->getValue(), 4.0);
}

}  // namespace
}  // namespace sbmltest

namespace sbmltest {
namespace {

// An attribute libSBML refuses (an identifier that is no SBML identifier)
// is left out with a warning naming it, never silently.  The host offers no
// way to set an identifier, so the test gives the components theirs
// through the engine.
TEST_F(SbmlHostTest, RefusedAttributesWarn) {
  OBInterface* m = host().construct("Model", {host().str("m")});
  OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("cell")}, 1).at(0));
  OBInterface* p = objectOf(host().call(m, "addparameter", {host().str("k")}, 1).at(0));
  componentOf(c)->setID("1 bad");
  componentOf(p)->setID("2 bad");
  host().clearLogs();
  writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLAttributeNotWritten"), 2u);
  bool named = false;
  for (const auto& warning : host().warnings()) named = named || warning.text.find("'1 bad'") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace sbmltest

namespace sbmltest {
namespace {

using kstr::sbml::SpeciesValueForm;

// The one decision of what a species' initial value becomes, from the form
// the file gives it in, the form its units want and its compartment's size
// at t=0 (none: not known).
TEST(SpeciesStartValue, TheFormGivenTheFormWantedAndTheSizeAtTheStartDecide) {
  constexpr SpeciesValueForm amount = SpeciesValueForm::amount;
  constexpr SpeciesValueForm concentration = SpeciesValueForm::concentration;
  struct Row {
    const char* what;
    SpeciesValueForm given;
    double value;
    SpeciesValueForm wanted;
    std::optional<double> size;
    const char* spatial;
    // What it becomes.
    double becomes;
    SpeciesValueForm form;
    const char* units;
    bool kept;  // in the form given, with a reason
  };
  const Row rows[] = {
      {"amount wanted as an amount", amount, 3, amount, std::nullopt, "liter", 3, amount, "mole", false},
      {"concentration wanted as one", concentration, 3, concentration, std::nullopt, "liter", 3, concentration,
       "mole/liter", false},
      {"amount over a size of 2", amount, 3, concentration, 2.0, "liter", 1.5, concentration, "mole/liter", false},
      {"concentration times a size of 2", concentration, 3, amount, 2.0, "liter", 6, amount, "mole", false},
      {"amount, size not known", amount, 3, concentration, std::nullopt, "liter", 3, amount, "mole", true},
      {"concentration, size not known", concentration, 3, amount, std::nullopt, "liter", 3, concentration,
       "mole/liter", true},
      {"amount 0, size not known", amount, 0, concentration, std::nullopt, "liter", 0, concentration, "mole/liter",
       false},
      {"concentration 0, size not known", concentration, 0, amount, std::nullopt, "liter", 0, amount, "mole", false},
      {"amount over a size of 0", amount, 5, concentration, 0.0, "liter", 5, amount, "mole", true},
      {"concentration times a size of 0", concentration, 3, amount, 0.0, "liter", 0, amount, "mole", false},
      {"beyond the range of a number", amount, 1e300, concentration, 1e-10, "liter", 1e300, amount, "mole", true},
      {"too small for a number", amount, 1e-300, concentration, 1e30, "liter", 1e-300, amount, "mole", true},
      {"concentration without spatial units, size not known", concentration, 3, amount, std::nullopt, "", 3,
       concentration, "", true},
      {"millilitre spatial units", amount, 3, concentration, 2000.0, "milliliter", 0.0015, concentration,
       "mole/milliliter", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const kstr::sbml::SpeciesStartValue got =
        kstr::sbml::decideSpeciesStartValue(row.given, row.value, row.wanted, row.size, "mole", row.spatial);
    EXPECT_DOUBLE_EQ(got.value, row.becomes);
    EXPECT_EQ(got.form, row.form);
    EXPECT_EQ(got.units, row.units);
    EXPECT_EQ(got.keptBecause != nullptr, row.kept);
  }
  // No substance units: no units in either form.
  const kstr::sbml::SpeciesStartValue unitless =
      kstr::sbml::decideSpeciesStartValue(amount, 3, concentration, 2.0, "", "liter");
  EXPECT_EQ(unitless.units, "");
  EXPECT_DOUBLE_EQ(unitless.value, 1.5);
}

}  // namespace
}  // namespace sbmltest
