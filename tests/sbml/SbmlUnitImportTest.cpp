// Reading SBML unit definitions as a user would: definitions that need a
// new user unit, redefinitions of user units (with the library file backed
// up once per read), redefinitions of the SBML default units, and the
// definitions that are skipped with a warning or end the read; and units
// written and read back, which must come back meaning the same.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <interp/interp.hpp>
#include <sbml/SBMLTypes.h>
#include <interp/interp_test.hpp>
#include <ks_utils/Units.hpp>

#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "core/QuantityComponent.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

// One <unit> element.
std::string unit(const char* kind, int exponent = 1, int scale = 0, double multiplier = 1, double offset = 0) {
  return std::string("<unit kind=\"") + kind + "\" exponent=\"" + std::to_string(exponent) + "\" scale=\"" +
         std::to_string(scale) + "\" multiplier=\"" + std::to_string(multiplier) + "\" offset=\"" +
         std::to_string(offset) + "\"/>";
}

std::string definition(const std::string& id, const std::string& units, const std::string& name = "") {
  return "<unitDefinition id=\"" + id + "\"" + (name.empty() ? "" : " name=\"" + name + "\"") +
         "><listOfUnits>" + units + "</listOfUnits></unitDefinition>";
}

// A model with the definitions and one parameter p using the unit id.
std::string modelWith(const std::string& definitions, const std::string& parameterUnits,
                      const std::string& modelAttributes = "id=\"m\" name=\"units model\"") {
  return l2v1("<listOfUnitDefinitions>" + definitions + "</listOfUnitDefinitions>"
              "<listOfParameters><parameter id=\"p\" value=\"1\" units=\"" + parameterUnits +
              "\"/></listOfParameters>",
              modelAttributes);
}

class SbmlUnitImportTest : public SbmlUserUnitTest {
 protected:
  // The unit of the first parameter of the model.
  std::string parameterUnits(OBInterface* model) {
    return dynamic_cast<kstr::QuantityComponent*>(componentOf(children(model, "parameter").at(0)))->getUnits();
  }

};

struct NewUnitCase {
  const char* label;
  std::string units;
  const char* composition;
  double multiplier;
};

// Definitions that the existing units cannot express become user units that
// the component then carries.
TEST_F(SbmlUnitImportTest, DefinitionsBecomeUserUnits) {
  const NewUnitCase cases[] = {
      {"quotient", unit("mole") + unit("litre", -1), "mole/litre", 1},
      {"prefixed scale", unit("mole", 1, -3) + unit("litre", -1), "millimole/litre", 1},
      {"scale without prefix", unit("mole", 1, -4), "mole", 1e-4},
      {"several over a power", unit("gram") + unit("mole") + unit("second", -2), "(gram*mole)/second^2", 1},
      {"denominator only", unit("second", -1, 0, 60), "1/second", 1.0 / 60},
      {"two in the denominator", unit("mole") + unit("litre", -1) + unit("second", -1), "mole/(litre*second)", 1},
      {"dimensionless factor", unit("second") + unit("dimensionless", 1, 0, 3600), "second", 3600},
  };
  for (const NewUnitCase& c : cases) {
    SCOPED_TRACE(c.label);
    host().clearLogs();
    OBInterface* m = readText(modelWith(definition("myunit", c.units), "myunit"), {"skipcc"});
    EXPECT_EQ(parameterUnits(m), "myunit");
    const BUnitWrapper* made = userLibrary()->findUnit("myunit");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getComposition(), c.composition);
    EXPECT_NEAR(made->getMultiplier(), c.multiplier, 1e-12 * c.multiplier);
    EXPECT_EQ(warningCount("Kestrion:UnableToSetUnits"), 0u);
    host().call(m, "delete");
    host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str("myunit")});
  }
}

// A file that gives user units of the library other meanings never
// replaces them: each keeps its meaning, the file's meaning takes a fresh
// name (one warning each, naming both meanings and the new name), and the
// host is never asked to back the library up or remove a unit.  An
// identical definition changes nothing and warns nothing.
TEST_F(SbmlUnitImportTest, UserUnitsOfTheLibraryAreNeverReplaced) {
  addUserUnit("myu", "mole", 2);
  addUserUnit("myv", "litre", 2);
  addUserUnit("same", "second", 5);
  host().clearLogs();
  interpClearCallLog();
  const std::string definitions = definition("myu", unit("mole", 1, 0, 3)) + definition("myv", unit("litre", 1, 0, 4)) +
                                  definition("same", unit("second", 1, 0, 5));
  OBInterface* m = readText(modelWith(definitions, "myu"), {"skipcc"});
  EXPECT_EQ(parameterUnits(m), "sbml_myu_1");
  EXPECT_DOUBLE_EQ(userLibrary()->findUnit("myu")->getMultiplier(), 2);
  EXPECT_DOUBLE_EQ(userLibrary()->findUnit("myv")->getMultiplier(), 2);
  EXPECT_DOUBLE_EQ(userLibrary()->findUnit("sbml_myu_1")->getMultiplier(), 3);
  EXPECT_DOUBLE_EQ(userLibrary()->findUnit("sbml_myv_1")->getMultiplier(), 4);
  EXPECT_EQ(userLibrary()->findUnit("sbml_same_1"), nullptr);
  std::vector<std::string> texts;
  for (const hbRecordedWarning& w : host().warnings()) {
    if (w.id == "Kestrion:SBMLUnitIdNamesOtherUnit") texts.push_back(w.text);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("'myu' of the file means 3 mole, but 'myu' already names a unit that means 2 mole"),
            std::string::npos)
      << texts[0];
  EXPECT_NE(texts[0].find("'sbml_myu_1'"), std::string::npos) << texts[0];
  for (const InterpCallRecord& call : interpCallLog()) {
    EXPECT_FALSE(call.name == "kstrgate" && call.args.at(0) == "privatebackupandremoveunit") << call.args.at(1);
  }
}

// The SBML default units: a plain redefinition maps onto the composition,
// a scaled one becomes sbml_<id>_<n> with notes naming the model, and a
// second read of the same definition reuses that unit.
TEST_F(SbmlUnitImportTest, DefaultUnitRedefinitions) {
  OBInterface* plain = readText(modelWith(definition("substance", unit("mole")), "substance"), {"skipcc"});
  EXPECT_EQ(parameterUnits(plain), "mole");
  EXPECT_TRUE(userLibrary()->getUnits().empty());

  // A scale that names a unit is that unit (mole times 1000 is kilomole).
  OBInterface* kilo = readText(modelWith(definition("substance", unit("mole", 1, 0, 1000)), "substance"), {"skipcc"});
  EXPECT_EQ(parameterUnits(kilo), "kilomole");
  EXPECT_TRUE(userLibrary()->getUnits().empty());

  const std::string scaled = definition("substance", unit("mole", 1, 0, 2.5));
  OBInterface* first = readText(modelWith(scaled, "substance"), {"skipcc"});
  EXPECT_EQ(parameterUnits(first), "sbml_substance_1");
  const BUnitWrapper* made = userLibrary()->findUnit("sbml_substance_1");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getComposition(), "mole");
  EXPECT_DOUBLE_EQ(made->getMultiplier(), 2.5);
  EXPECT_STREQ(made->getNotes(),
               "This unit was created when an imported SBML file redefined the default units for a physical "
               "quantity. This models name was 'units model'.");
  OBInterface* again = readText(modelWith(scaled, "substance", "id=\"other\""), {"skipcc"});
  EXPECT_EQ(parameterUnits(again), "sbml_substance_1");
  EXPECT_EQ(userLibrary()->getUnits().size(), 1u);

  // A different scale takes the next free name; the notes name the model's
  // id when it has no name.
  OBInterface* other =
      readText(modelWith(definition("substance", unit("mole", 1, 0, 7)), "substance", "id=\"nameless\""), {"skipcc"});
  EXPECT_EQ(parameterUnits(other), "sbml_substance_2");
  EXPECT_NE(std::string(userLibrary()->findUnit("sbml_substance_2")->getNotes()).find("This models id was 'nameless'."),
            std::string::npos);
}

struct SkippedCase {
  const char* label;
  std::string definitions;
  const char* warning;
};

// Faulty definitions register nothing and warn; the parameter that uses one
// cannot take its units and says so; the read goes on.
TEST_F(SbmlUnitImportTest, FaultyDefinitionsAreSkippedWithAWarning) {
  const SkippedCase cases[] = {
      {"zero multiplier", definition("u", unit("mole", 1, 0, 0)), "Kestrion:UnitsCannotHaveZeroMultiplier"},
      {"zero multiplier in the second unit", definition("u", unit("mole") + unit("litre", -1, 0, 0)),
       "Kestrion:UnitsCannotHaveZeroMultiplier"},
      {"offset on a compound unit", definition("u", unit("kelvin", 1, 0, 1, 10) + unit("second", -1)),
       "Kestrion:UnitsOffsetMultipleUnits"},
      {"exponent of the lowest int", definition("u", "<unit kind=\"second\" exponent=\"-2147483648\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"exponent beyond a hundred", definition("u", unit("second", 101)), "Kestrion:UnitDefinitionOutOfRange"},
      {"a built-in unit's name with the lowest int exponent",
       definition("hour", "<unit kind=\"second\" exponent=\"-2147483648\"/>"), "Kestrion:UnitDefinitionOutOfRange"},
      {"scale of the lowest int", definition("u", "<unit kind=\"mole\" scale=\"-2147483648\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"multiplier that overflows", definition("u", "<unit kind=\"mole\" exponent=\"2\" multiplier=\"1e300\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"multiplier that underflows", definition("u", "<unit kind=\"mole\" exponent=\"2\" multiplier=\"1e-300\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"scale that overflows", definition("u", "<unit kind=\"mole\" exponent=\"-3\" scale=\"-200\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"composition and multiplier that overflow together",
       definition("u", "<unit kind=\"metre\" exponent=\"100\" scale=\"3\"/>"
                       "<unit kind=\"dimensionless\" multiplier=\"1e10\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
      {"redefined substance that overflows", definition("substance", "<unit kind=\"mole\" exponent=\"3\" "
                                                                     "multiplier=\"1e200\"/>"),
       "Kestrion:UnitDefinitionOutOfRange"},
  };
  for (const SkippedCase& c : cases) {
    SCOPED_TRACE(c.label);
    host().clearLogs();
    OBInterface* m = readText(modelWith(c.definitions, "u"), {"skipcc"});
    EXPECT_EQ(warningCount(c.warning), 1u);
    EXPECT_TRUE(userLibrary()->getUnits().empty());
    EXPECT_EQ(children(m, "parameter").size(), 1u);
  }
}

// An id no unit name can hold (libSBML reads a malformed id too), named by
// a name no unit can take either, gives a user unit of its own, its
// characters that no unit name holds standing as '_'; the read ends.
TEST_F(SbmlUnitImportTest, AnIdNoUnitNameCanHoldGivesAUnitOfItsOwn) {
  struct Case {
    const char* id;
    const char* name;
    const char* made;
  };
  for (const Case& c : {Case{"}L", "", "sbml__L_1"}, Case{"}L", "9 per", "sbml__L_1"},
                        Case{"m\xc3\xa9l", "", "sbml_m__l_1"}}) {
    SCOPED_TRACE(c.id);
    host().clearLogs();
    OBInterface* m = readText(modelWith(definition(c.id, unit("second", 1, 0, 7), c.name), c.id), {"skipcc"});
    EXPECT_EQ(parameterUnits(m), c.made);
    const BUnitWrapper* made = userLibrary()->findUnit(c.made);
    ASSERT_NE(made, nullptr);
    EXPECT_DOUBLE_EQ(made->getMultiplier(), 7);
    EXPECT_EQ(warningCount("Kestrion:SBMLUnitNameNotUsable"), 1u);
    host().call(m, "delete");
  }
}

// A definition that restates a registered unit (one unit whose multiplier is
// how many of its kind make the registered unit) maps onto that unit
// silently; one that gives a registered user unit another size keeps the
// file's size under a fresh name, and the user unit keeps its own.
TEST_F(SbmlUnitImportTest, DefinitionsRestatingRegisteredUnits) {
  addUserUnit("myhr", "second", 3600);
  // The parameter names the file's id; its units are what the id is read
  // as.
  struct Case {
    const char* label;
    const char* id;
    std::string definitions;
    const char* unitsOfP;
    double secondsInMyhr;
    size_t warnings;
  };
  const Case cases[] = {
      {"built-in hour", "hour", definition("hour", unit("second", 1, 0, 3600)), "hour", 3600, 0},
      {"built-in day", "day", definition("day", unit("second", 1, 0, 86400)), "day", 3600, 0},
      {"user unit as it stands", "myhr", definition("myhr", unit("second", 1, 0, 3600)), "myhr", 3600, 0},
      {"user unit made a 3600th of a second", "myhr",
       definition("myhr", "<unit kind=\"second\" multiplier=\"2.777777777777778e-4\"/>"), "sbml_myhr_1", 3600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host().clearLogs();
    OBInterface* m = readText(modelWith(c.definitions, c.id), {"skipcc"});
    EXPECT_EQ(parameterUnits(m), c.unitsOfP);
    std::string given;
    for (const hbRecordedWarning& w : host().warnings()) given += w.id + " ";
    EXPECT_EQ(host().warnings().size(), c.warnings) << given;
    EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("myhr", "second").convert(1.0), c.secondsInMyhr,
                1e-9 * c.secondsInMyhr);
    EXPECT_EQ(userLibrary()->getUnits().size(), c.warnings == 0 ? 1u : 2u);
  }
}

// A model of one compartment and one species X, with its unit definitions.
std::string speciesModel(const std::string& definitions, const std::string& compartment,
                         const std::string& species) {
  return l2v1("<listOfUnitDefinitions>" + definitions + "</listOfUnitDefinitions><listOfCompartments>"
              "<compartment id=\"cell\" " + compartment + "/></listOfCompartments><listOfSpecies>"
              "<species id=\"X\" compartment=\"cell\" " + species + "/></listOfSpecies>");
}

// A file that states a value in units of another scale than the ones the
// read assumes.  The expected values are in SI units, worked out here by
// hand: a species' initial amount (mol) and concentration (mol per cubic or
// square metre), or a parameter's value and the SI dimension of its units.
struct ScaleRow {
  const char* what;
  std::string document;
  // A user unit (name, seconds) in the library before the read, or none.
  const char* userUnit;
  double userUnitSeconds;
  // "X": the species; else the id of the parameter.
  const char* element;
  double expected;
  double expectedConcentration;
  std::map<std::string, int> dimension;
};

TEST_F(SbmlUnitImportTest, ValuesInUnitsOfOtherScalesKeepTheirSiValue) {
  const std::string femtolitre = definition("volume", unit("litre", 1, -15));
  const std::string millilitre = definition("mL", unit("litre", 1, -3));
  const std::string squareMicrometre = definition("um2", unit("metre", 2, -6));
  const ScaleRow rows[] = {
      {"amount over litres in a compartment of femtolitres",
       speciesModel(femtolitre, "size=\"1\"",
                    "initialAmount=\"1e-20\" substanceUnits=\"mole\" spatialSizeUnits=\"litre\""),
       nullptr, 0, "X", 1e-20, 1e-20 / (1 * 1e-15 * 1e-3), {}},
      {"amount over millilitres in a compartment of litres",
       speciesModel(millilitre, "size=\"1.5\"", "initialAmount=\"3\" substanceUnits=\"mole\" spatialSizeUnits=\"mL\""),
       nullptr, 0, "X", 3, 3 / (1.5 * 1e-3), {}},
      {"amount over litres in a compartment of millilitres",
       speciesModel(millilitre, "size=\"2\" units=\"mL\"",
                    "initialAmount=\"3\" substanceUnits=\"mole\" spatialSizeUnits=\"litre\""),
       nullptr, 0, "X", 3, 3 / (2 * 1e-6), {}},
      {"amount over area on a membrane of square micrometres",
       speciesModel(squareMicrometre, "spatialDimensions=\"2\" size=\"4\" units=\"um2\"",
                    "initialAmount=\"8\" substanceUnits=\"mole\" spatialSizeUnits=\"area\""),
       nullptr, 0, "X", 8, 8 / (4 * 1e-12), {}},
      {"amount in dimensionless substance units (refused)",
       speciesModel("", "size=\"2\"", "initialAmount=\"5\" substanceUnits=\"dimensionless\""), nullptr, 0, "X", 5,
       5 / (2 * 1e-3), {}},
      {"concentration in undefined substance units (refused)",
       speciesModel("", "size=\"2\"", "initialConcentration=\"12\" substanceUnits=\"nosuchunit\""), nullptr, 0, "X",
       12 * 2, 12 * 2 / (2 * 1e-3), {}},
      {"level 1 redefinitions of substance as millimole and volume as millilitre",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" "
       "version=\"2\"><model name=\"m\"><listOfUnitDefinitions>"
       "<unitDefinition name=\"substance\"><listOfUnits><unit kind=\"mole\" scale=\"-3\"/></listOfUnits>"
       "</unitDefinition><unitDefinition name=\"volume\"><listOfUnits><unit kind=\"litre\" scale=\"-3\"/>"
       "</listOfUnits></unitDefinition></listOfUnitDefinitions><listOfCompartments><compartment name=\"cell\" "
       "volume=\"2\"/><compartment name=\"other\"/></listOfCompartments><listOfSpecies><species name=\"X\" "
       "compartment=\"cell\" initialAmount=\"5\"/></listOfSpecies></model></sbml>",
       nullptr, 0, "X", 5 * 1e-3, 5 * 1e-3 / (2 * 1e-6), {}},
      {"gram written as kilogram with scale -3",
       modelWith(definition("g3", unit("kilogram", 1, -3)), "g3"), nullptr, 0, "p", 1 * 1e-3, 0, {{"kilogram", 1}}},
      {"milligram written as kilogram with scale -6",
       modelWith(definition("mg6", unit("kilogram", 1, -6)), "mg6"), nullptr, 0, "p", 1 * 1e-6, 0,
       {{"kilogram", 1}}},
      {"hour written as 3.6 second times 10^3",
       modelWith(definition("hour", unit("second", 1, 3, 3.6)), "hour"), nullptr, 0, "p", 3600, 0, {{"second", 1}}},
      {"a user unit of 3600 s that the file defines as 3600 times 10^-3 s",
       modelWith(definition("myhr", unit("second", 1, -3, 3600)), "myhr"), "myhr", 3600, "p", 3.6, 0,
       {{"second", 1}}},
  };
  for (const ScaleRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.userUnit) addUserUnit(row.userUnit, "second", row.userUnitSeconds);
    host().clearLogs();
    OBInterface* m = readText(row.document, {"skipcc"});
    EXPECT_EQ(warningCount("Kestrion:UnableToRegisterUnitBuiltinClash"), 0u);
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(m).c_str()));
    const Model& written = *back->getModel();
    if (std::string(row.element) == "X") {
      const std::optional<double> amount = sbmlmeaning::initialAmountInSI(written, *written.getSpecies("X"));
      ASSERT_TRUE(amount.has_value());
      EXPECT_NEAR(*amount, row.expected, 1e-9 * row.expected);
      const std::optional<double> concentration =
          sbmlmeaning::concentrationInSI(written, *written.getSpecies("X"), *amount);
      ASSERT_TRUE(concentration.has_value());
      EXPECT_NEAR(*concentration, row.expectedConcentration, 1e-9 * row.expectedConcentration);
    } else {
      const Parameter& p = *written.getParameter(row.element);
      const sbmlmeaning::SIUnit si = sbmlmeaning::siUnitOf(p.getDerivedUnitDefinition());
      EXPECT_NEAR(p.getValue() * si.factor, row.expected, 1e-9 * row.expected);
      EXPECT_EQ(si.dimension, row.dimension);
    }
    host().call(getOBIRoot(), "reset");
    std::vector<std::string> made;
    for (const BUnitWrapper* u : userLibrary()->getUnits()) made.push_back(u->getName());
    for (const std::string& name : made) {
      host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str(name.c_str())});
    }
  }
}

// A unit kind that libSBML cannot name ends the read and leaves no model;
// the definitions read before it are taken out of the library again.
TEST_F(SbmlUnitImportTest, UnknownUnitKindEndsTheRead) {
  const std::string definitions = definition("good", unit("mole", 2)) + definition("bad", unit("furlong"));
  expectError([&] { readText(modelWith(definitions, "bad"), {"skipcc"}); }, "Kestrion:InvalidUnitKindInSBMLFile");
  EXPECT_EQ(modelCount(), 0u);
  EXPECT_EQ(userLibrary()->findUnit("good"), nullptr);
  EXPECT_FALSE(getUnitManagerApiFcn()->isKnown("good"));
}

// A registered unit outside the library (one the unit manager holds) is
// no more replaced than a library unit: the file's meaning takes a fresh
// name.
TEST_F(SbmlUnitImportTest, RegisteredUnitOutsideTheLibraryKeepsItsMeaning) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  OVUnits::UnitRepresentationApi* loose = units->newUnit();
  loose->setName("loose");
  loose->setComposition("mole");
  ASSERT_TRUE(units->registerUnit(loose));
  OBInterface* m = readText(modelWith(definition("loose", unit("mole", 1, 0, 7)), "loose"), {"skipcc"});
  EXPECT_EQ(parameterUnits(m), "sbml_loose_1");
  EXPECT_DOUBLE_EQ(units->getUnit("loose")->getMultiplier(), 1);
  host().call(getOBIRoot(), "reset");
  EXPECT_TRUE(units->unregisterUnit("loose"));
}

// A user unit written with a model comes back as a user unit when the
// library no longer has it, and maps onto the library's unit when it has.
TEST_F(SbmlUnitImportTest, WrittenUserUnitReadsBack) {
  addUserUnit("myrate", "1/second", 2);
  OBInterface* m = host().construct("Model", {host().str("rates")});
  OBInterface* k = objectOf(host().call(m, "addparameter", {host().str("k")}, 1).at(0));
  host().set(k, "ValueUnits", host().str("myrate"));
  const std::string text = writeText(m);
  host().call(m, "delete");
  EXPECT_NE(text.find("OVUSERUNIT_myrate"), std::string::npos) << text;

  OBInterface* present = readText(text, {"skipcc"});
  EXPECT_EQ(parameterUnits(present), "myrate");
  EXPECT_EQ(userLibrary()->getUnits().size(), 1u);

  host().call(present, "delete");
  host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str("myrate")});
  OBInterface* back = readText(text, {"skipcc"});
  EXPECT_EQ(parameterUnits(back), "myrate");
  const BUnitWrapper* made = userLibrary()->findUnit("myrate");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getComposition(), "1/second");
  EXPECT_DOUBLE_EQ(made->getMultiplier(), 2);
  EXPECT_EQ(warningCount("Kestrion:UnableToSetUnits"), 0u);
}

// A prefix on a concentration unit goes onto the written substance units,
// so the written units keep its factor; the user unit under the prefix
// itself is written as a definition that reads back under its name.
TEST_F(SbmlUnitImportTest, PrefixedConcentrationIsWrittenWithAPrefixedSubstance) {
  addUserUnit("molar", "mole/liter", 1);
  OBInterface* m = host().construct("Model", {host().str("conc")});
  OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("c")}, 1).at(0));
  for (const char* name : {"A", "B"}) {
    OBInterface* s = objectOf(host().call(c, "addspecies", {host().str(name)}, 1).at(0));
    host().set(s, "InitialAmount", host().num(2));
    host().set(s, "InitialAmountUnits", host().str(name[0] == 'A' ? "millimolar" : "molar"));
  }
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:UnitNoLongerExists"), 0u) << text;
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Species* a = document->getModel()->getSpecies(0);
  EXPECT_FALSE(a->getHasOnlySubstanceUnits());
  EXPECT_DOUBLE_EQ(a->getInitialConcentration(), 2);
  EXPECT_EQ(a->getSubstanceUnits(), "OVBUILTINPREFIX_milli_OVBUILTINUNIT_mole");
  // Per the litre its compartment's size is in by default: no spatialSizeUnits.
  EXPECT_FALSE(a->isSetSpatialSizeUnits());
  // The user's own molar is written as itself times the litre, which
  // libSBML's SI conversion finds to be one mole.
  const UnitDefinition* substance =
      document->getModel()->getUnitDefinition(document->getModel()->getSpecies(1)->getSubstanceUnits());
  ASSERT_NE(substance, nullptr) << text;
  const std::unique_ptr<UnitDefinition> si(UnitDefinition::convertToSI(substance));
  ASSERT_EQ(si->getNumUnits(), 1u) << text;
  EXPECT_EQ(si->getUnit(0)->getKind(), UNIT_KIND_MOLE);
  EXPECT_EQ(si->getUnit(0)->getExponent(), 1);
  EXPECT_NEAR(si->getUnit(0)->getMultiplier() * std::pow(10.0, si->getUnit(0)->getScale()), 1.0, 1e-12);
  EXPECT_FALSE(document->getModel()->getSpecies(1)->isSetSpatialSizeUnits());
  OBInterface* back = readText(text, {"skipcc"});
  std::vector<std::string> units;
  for (OBInterface* h : children(back, "species")) {
    units.push_back(dynamic_cast<kstr::QuantityComponent*>(componentOf(h))->getUnits());
  }
  EXPECT_EQ(units, (std::vector<std::string>{"millimole/liter", "molar"}));
  host().call(m, "delete");
}

// SBML level 2 unit kinds beyond the base units and litre.
const char* const kSbmlKinds[] = {"becquerel", "coulomb", "farad",   "gray",    "henry",  "hertz",    "joule",
                                  "katal",     "lumen",   "lux",     "newton",  "ohm",    "pascal",   "radian",
                                  "siemens",   "sievert", "steradian", "tesla", "volt",   "watt",     "weber"};

// Units compared as SI factor and dimension, and written definitions
// checked with libSBML.
class SbmlUnitRoundTripTest : public SbmlUnitImportTest {
 protected:
  static std::string unitsOf(OBInterface* component) {
    return dynamic_cast<kstr::QuantityComponent*>(componentOf(component))->getUnits();
  }

  // The units of every parameter of the model, by name.
  std::vector<std::pair<std::string, std::string>> unitsOfParameters(OBInterface* model) {
    std::vector<std::pair<std::string, std::string>> units;
    for (OBInterface* p : children(model, "parameter")) units.emplace_back(componentOf(p)->getName(), unitsOf(p));
    return units;
  }

  // Both texts mean the same unit: the same dimension and SI factor.
  static void expectSameUnit(const std::string& before, const std::string& after) {
    SCOPED_TRACE(before + " -> " + after);
    ASSERT_FALSE(after.empty());
    OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
    const OVUnits::UnitDescription a = units->describeUnit(before);
    const OVUnits::UnitDescription b = units->describeUnit(after);
    EXPECT_EQ(a.exponents, b.exponents);
    EXPECT_NEAR(b.factor, a.factor, 1e-12 * a.factor);
  }

  // Every unit definition of the written text has an identifier that SBML
  // accepts, and no unit was dropped on the way.
  void expectValidDefinitions(const std::string& text) {
    EXPECT_EQ(warningCount("Kestrion:UnitNoLongerExists"), 0u) << text;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    ASSERT_NE(document->getModel(), nullptr);
    const ListOfUnitDefinitions* definitions = document->getModel()->getListOfUnitDefinitions();
    for (unsigned i = 0; i < definitions->size(); ++i) {
      const UnitDefinition* d = definitions->get(i);
      SCOPED_TRACE(d->getName());
      EXPECT_TRUE(d->isSetId());
      EXPECT_TRUE(SyntaxChecker::isValidSBMLSId(d->getId())) << d->getId();
    }
    EXPECT_EQ(document->getNumErrors(LIBSBML_SEV_ERROR) + document->getNumErrors(LIBSBML_SEV_FATAL), 0u) << text;
  }
};

// Parameters and a compartment in unit texts the unit manager accepts as a
// user types them: the written file holds a valid definition for each, the
// engine reads its own file back with the consistency check, and every unit
// means what it meant.
TEST_F(SbmlUnitRoundTripTest, UnitTextsComeBackWithTheirMeaning) {
  const std::vector<std::string> texts = {
      "second^-1",         "meter^-1",           "mole / second",   "mole/second", "1/(mole*second)",
      "millimole/liter",   "farad/meter^2",      "volt*ampere^-1",  "katal",       "nanomole / (litre * minute)",
      "meter ^ (-2)",      "(gram*mole)/second^2",
      // Two meanings whose identifiers would read alike.
      "mole/(litre*second)", "mole/litre*second",
      // A third spelling of one text: its identifier takes the next number.
      "mole /second"};
  OBInterface* m = host().construct("Model", {host().str("units")});
  OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("c")}, 1).at(0));
  host().set(c, "CapacityUnits", host().str("meter ^ 3"));
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "p" + std::to_string(i);
    OBInterface* p = objectOf(host().call(m, "addparameter", {host().str(name.c_str())}, 1).at(0));
    host().set(p, "ValueUnits", host().str(texts[i].c_str()));
  }
  host().clearLogs();
  const std::string text = writeText(m);
  expectValidDefinitions(text);
  // The three spellings of mole per second, each defined under its own id.
  for (const char* id : {"\"OVDERIVEDUNIT_mole__second\"", "\"OVDERIVEDUNIT_mole__second_2\"",
                         "\"OVDERIVEDUNIT_mole__second_3\""}) {
    EXPECT_NE(text.find(std::string("<unitDefinition id=") + id), std::string::npos) << id;
  }
  OBInterface* back = readText(text);
  const auto units = unitsOfParameters(back);
  ASSERT_EQ(units.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(units[i].first, "p" + std::to_string(i));
    expectSameUnit(texts[i], units[i].second);
  }
  expectSameUnit("meter ^ 3", unitsOf(children(back, "compartment").at(0)));
  host().call(m, "delete");
}

// A species in a concentration unit that carries a multiplier (two mole
// per litre) keeps the number every formula reads: it is written as it
// stands, per litre of a substance unit of two moles (the unit times a
// litre), and reads back in a unit of the same meaning.
TEST_F(SbmlUnitRoundTripTest, ConcentrationsThatDoNotSplitKeepTheirNumber) {
  addUserUnit("twomolar", "mole/litre", 2);
  OBInterface* m = host().construct("Model", {host().str("conc")});
  OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("c")}, 1).at(0));
  OBInterface* s = objectOf(host().call(c, "addspecies", {host().str("A")}, 1).at(0));
  host().set(s, "InitialAmount", host().num(3));
  host().set(s, "InitialAmountUnits", host().str("twomolar"));
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLUnitsNotWritten"), 0u) << text;
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Species* a = document->getModel()->getSpecies(0);
  const UnitDefinition* substance = document->getModel()->getUnitDefinition(a->getSubstanceUnits());
  ASSERT_NE(substance, nullptr) << text;
  ASSERT_EQ(substance->getNumUnits(), 1u) << text;
  EXPECT_EQ(substance->getUnit(0)->getKind(), UNIT_KIND_MOLE);
  EXPECT_EQ(substance->getUnit(0)->getMultiplier(), 2.0);
  EXPECT_FALSE(a->isSetSpatialSizeUnits()) << text;
  EXPECT_EQ(a->getInitialConcentration(), 3) << text;
  OBInterface* back = readText(text);
  OBInterface* read = children(back, "species").at(0);
  EXPECT_EQ(dynamic_cast<kstr::QuantityComponent*>(componentOf(read))->getInitialValue(), 3);
  expectSameUnit("twomolar", unitsOf(read));
  host().call(m, "delete");
}

// SBML's own unit kinds: a file whose parameters use each of them keeps
// them on read, with no warning, writes them back as themselves, and a
// definition built on one of them (a membrane capacitance, farad per square
// metre) becomes a user unit of the right SI factor and dimension.
TEST_F(SbmlUnitRoundTripTest, SbmlUnitKindsAreKept) {
  std::string parameters;
  for (const char* kind : kSbmlKinds) {
    parameters += std::string("<parameter id=\"p_") + kind + "\" value=\"1\" units=\"" + kind + "\"/>";
  }
  parameters += "<parameter id=\"cm\" value=\"0.01\" units=\"F_per_m2\"/>";
  const std::string text = l2v1(
      "<listOfUnitDefinitions><unitDefinition id=\"F_per_m2\"><listOfUnits><unit kind=\"farad\"/>"
      "<unit kind=\"metre\" exponent=\"-2\"/></listOfUnits></unitDefinition></listOfUnitDefinitions>"
      "<listOfParameters>" + parameters + "</listOfParameters>");
  host().clearLogs();
  OBInterface* m = readText(text);
  for (const char* id : {"Kestrion:UnableToSetUnits", "Kestrion:UnitCompositionParseError"}) {
    EXPECT_EQ(warningCount(id), 0u) << id;
  }
  const auto units = unitsOfParameters(m);
  ASSERT_EQ(units.size(), std::size(kSbmlKinds) + 1);
  for (size_t i = 0; i < std::size(kSbmlKinds); ++i) EXPECT_EQ(units[i].second, kSbmlKinds[i]);
  EXPECT_EQ(units.back().second, "F_per_m2");
  expectSameUnit("(ampere^2*second^4)/(kilogram*meter^4)", units.back().second);

  const std::string written = writeText(m);
  expectValidDefinitions(written);
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
  for (size_t i = 0; i < std::size(kSbmlKinds); ++i) {
    EXPECT_EQ(document->getModel()->getParameter(static_cast<unsigned>(i))->getUnits(), kSbmlKinds[i]);
  }
  OBInterface* back = readText(written);
  const auto again = unitsOfParameters(back);
  ASSERT_EQ(again.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) expectSameUnit(units[i].second, again[i].second);
}

// Temperatures: kelvin is the base, so a quantity in kelvin or millikelvin
// scales like any other in the ODE multipliers; Celsius and a user's
// Fahrenheit over it carry an offset and are refused there.  Written, each
// states its temperature as kind kelvin, with the SI factor and offset
// libSBML reads from the definition, and reads back meaning the same.
struct TemperatureCase {
  const char* units;
  double factor;  // kelvin per unit
  double offset;  // kelvin at the unit's zero
  bool scales;    // the ODE multipliers take it
};

TEST_F(SbmlUnitRoundTripTest, TemperatureIsKelvinWithOffsetUnitsOverIt) {
  OBInterface* fahrenheit = host().construct(
      "Unit", {host().str("Fahrenheit"), host().str("Celsius"), host().num(5.0 / 9), host().num(-160.0 / 9)});
  host().call(getOBIRoot(), "addtolibrary", {host().handle(fahrenheit)}, 1);
  host().release(fahrenheit);
  const TemperatureCase cases[] = {
      {"kelvin", 1, 0, true},
      {"millikelvin", 1e-3, 0, true},
      {"Celsius", 1, 273.15, false},
      {"Fahrenheit", 5.0 / 9, 273.15 - 160.0 / 9, false},
  };
  for (const TemperatureCase& c : cases) {
    SCOPED_TRACE(c.units);
    OBInterface* m = host().construct("Model", {host().str("temperature")});
    OBInterface* t = objectOf(host().call(m, "addparameter", {host().str("T")}, 1).at(0));
    host().set(t, "ValueUnits", host().str(c.units));
    OBInterface* calls = host().construct("matrixCallObj");
    if (c.scales) {
      const qxArray* multipliers = host().call(calls, "getODEUnitMultipliers", {host().handle(m)}, 2).at(1);
      ASSERT_EQ(qxGetNumberOfElements(multipliers), 1u);
      EXPECT_DOUBLE_EQ(qxGetPr(multipliers)[0], c.factor);
    } else {
      const HostCallError error = expectError(
          [&] { host().call(calls, "getODEUnitMultipliers", {host().handle(m)}, 2); },
          "Kestrion:KSUNIT_CANNOT_CONVERT_COMPONENT");
      EXPECT_EQ(error.message, "Unable to convert the units of 'T' to 'kelvin'.");
    }
    host().release(calls);

    host().clearLogs();
    const std::string text = writeText(m);
    expectValidDefinitions(text);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const std::string id = document->getModel()->getParameter(0)->getUnits();
    double factor = 1;
    double offset = 0;
    if (const UnitDefinition* definition = document->getModel()->getUnitDefinition(id)) {
      for (unsigned i = 0; i < definition->getNumUnits(); ++i) {
        const Unit* u = definition->getUnit(i);
        factor *= std::pow(u->getMultiplier() * std::pow(10.0, u->getScale()), u->getExponent());
        offset += u->getOffset();
        if (u->getKind() == UNIT_KIND_DIMENSIONLESS) continue;
        EXPECT_EQ(u->getKind(), UNIT_KIND_KELVIN) << text;
        EXPECT_EQ(u->getExponent(), 1) << text;
      }
    } else {
      EXPECT_EQ(UnitKind_forName(id.c_str()), UNIT_KIND_KELVIN) << text;
    }
    EXPECT_NEAR(factor, c.factor, 1e-12 * c.factor) << text;
    EXPECT_NEAR(offset, c.offset, 1e-12) << text;

    OBInterface* back = readText(text, {"skipcc"});
    const OVUnits::UnitDescription read =
        getUnitManagerApiFcn()->describeUnit(unitsOf(children(back, "parameter").at(0)));
    EXPECT_NEAR(read.factor, c.factor, 1e-12 * c.factor);
    EXPECT_NEAR(read.offset, c.offset, 1e-12);
    EXPECT_EQ(read.exponents, getUnitManagerApiFcn()->describeUnit("kelvin").exponents);
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
