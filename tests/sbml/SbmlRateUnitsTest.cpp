// The units of the kinetic laws through a read and a write: every law of
// the written file means, in SI units, the rate the read file's law means
// (its value at the start times its substance over its time: the file's
// "substance" and "time", or the law's own substanceUnits and timeUnits),
// whatever units the species state; where a law's own units cannot be
// carried, the warning names the reaction and says so.  The SI factors are
// libSBML's own conversion of each file's units (an item counted as 1/N_A
// mole), the values libSBML's math evaluated: nothing here reads a file
// the way the engine does.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Units.hpp>

#include "SbmlHostFixture.hpp"
#include "model/Kelbor.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

// The SI factor of a unit reference of the model (a definition, a kind, or
// a default unit the model leaves SBML's), an item as 1/N_A mole.
double siFactorOf(const Model& model, const std::string& reference) {
  std::unique_ptr<UnitDefinition> made;
  const UnitDefinition* definition = model.getUnitDefinition(reference);
  if (!definition) {
    const std::map<std::string, std::string> defaults = {{"substance", "mole"}, {"time", "second"}};
    const auto found = defaults.find(reference);
    made = std::make_unique<UnitDefinition>(2, 1);
    Unit* unit = made->createUnit();
    unit->setKind(UnitKind_forName(found == defaults.end() ? reference.c_str() : found->second.c_str()));
    unit->setExponent(1);
    unit->setScale(0);
    unit->setMultiplier(1);
    definition = made.get();
  }
  const sbmlmeaning::SIUnit si = sbmlmeaning::siUnitOf(definition);
  const auto items = si.dimension.find("item");
  return si.factor * (items == si.dimension.end() ? 1.0 : std::pow(1.0 / OVUnits::kAvogadroConstant, items->second));
}

// The rate of every reaction of the document at the start, in mole per
// second: the law's value (its math over the parameters' values) times its
// substance over its time.
std::map<std::string, double> ratesInSI(const std::string& text) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model& model = *document->getModel();
  std::map<std::string, double> rates;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    const KineticLaw* law = r.getKineticLaw();
    if (!law || !law->getMath()) continue;
    const auto value = [&](const std::string& name) {
      if (const Parameter* local = law->getParameter(name)) return local->getValue();
      if (const Parameter* global = model.getParameter(name)) return global->getValue();
      throw sbmlmeaning::MathError("no value for " + name);
    };
    const std::string substance = law->isSetSubstanceUnits() ? law->getSubstanceUnits() : "substance";
    const std::string time = law->isSetTimeUnits() ? law->getTimeUnits() : "time";
    rates[r.getId()] = sbmlmeaning::evaluate(*law->getMath(), value, model) * siFactorOf(model, substance) /
                       siFactorOf(model, time);
  }
  return rates;
}

std::string unitDefinition(const std::string& id, const std::string& units) {
  return "<unitDefinition id=\"" + id + "\"><listOfUnits>" + units + "</listOfUnits></unitDefinition>";
}

// A level 2 version 1 file: the unit definitions, species A and B in c
// (with the attributes given), parameter k = 2, and reaction r, A -> B,
// whose law is k, with the law's own attributes.
std::string extentFile(const std::string& definitions, const std::string& speciesA, const std::string& speciesB,
                       const std::string& lawAttributes = "") {
  return l2v1((definitions.empty() ? "" : "<listOfUnitDefinitions>" + definitions + "</listOfUnitDefinitions>") +
              "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
              "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"5\" hasOnlySubstanceUnits=\"true\" " +
              speciesA + "/><species id=\"B\" compartment=\"c\" initialAmount=\"0\" hasOnlySubstanceUnits=\"true\" " +
              speciesB + "/></listOfSpecies>"
              "<listOfParameters><parameter id=\"k\" value=\"2\"/></listOfParameters>"
              "<listOfReactions><reaction id=\"r\" reversible=\"false\"><listOfReactants><speciesReference "
                     "species=\"A\"/></listOfReactants><listOfProducts><speciesReference species=\"B\"/></listOfProducts>"
              "<kineticLaw " + lawAttributes + ">" + math("<ci>k</ci>") + "</kineticLaw></reaction></listOfReactions>");
}

// The same in level 1 version 2 (names for ids).
std::string extentFileLevelOne(const std::string& definitions, const std::string& lawAttributes) {
  return l1v2("<listOfUnitDefinitions>" + definitions +
              "</listOfUnitDefinitions>"
              "<listOfCompartments><compartment name=\"c\" volume=\"1\"/></listOfCompartments>"
                "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"5\"/>"
                "<species name=\"B\" compartment=\"c\" initialAmount=\"0\"/></listOfSpecies>"
                "<listOfParameters><parameter name=\"k\" value=\"2\"/></listOfParameters>"
                "<listOfReactions><reaction name=\"r\" reversible=\"false\"><listOfReactants><speciesReference "
                "species=\"A\"/></listOfReactants><listOfProducts><speciesReference species=\"B\"/></listOfProducts>"
                "<kineticLaw formula=\"k\" " + lawAttributes + "/></reaction></listOfReactions>");
}

const char* const kMillimole = "<unit kind=\"mole\" scale=\"-3\"/>";
const char* const kMinute = "<unit kind=\"second\" multiplier=\"60\"/>";

struct ExtentRow {
  const char* what;
  std::string file;
  // The rate of r in mole per second the file means.
  double expectedSI;
  // A warning the read must give that names the reaction and this text
  // (the written rate then differs): "" for none.
  std::string warned;
};

class SbmlRateUnitsTest : public SbmlUserUnitTest {};

TEST_F(SbmlRateUnitsTest, WrittenRatesMeanInSIWhatTheFileMeans) {
  const double n = OVUnits::kAvogadroConstant;
  const ExtentRow rows[] = {
      {"(a) substance is item while a species states mole",
       extentFile(unitDefinition("substance", "<unit kind=\"item\"/>"), "substanceUnits=\"mole\"", ""), 2.0 / n,
       ""},
      {"(a) substance is millimole while one species states mole",
       extentFile(unitDefinition("substance", kMillimole), "substanceUnits=\"mole\"", ""), 2e-3, ""},
      {"(b) substance left mole while every species states item",
       extentFile("", "substanceUnits=\"item\"", "substanceUnits=\"item\""), 2.0, ""},
      {"(c) a law in millimole per minute",
       extentFile(unitDefinition("mmol", kMillimole) + unitDefinition("min", kMinute), "", "",
                  "substanceUnits=\"mmol\" timeUnits=\"min\""),
       2e-3 / 60, ""},
      {"(c) a law in item per millisecond, the file's substance in millimole",
       extentFile(unitDefinition("substance", kMillimole) + unitDefinition("ms", "<unit kind=\"second\" scale=\"-3\"/>"),
                  "", "", "substanceUnits=\"item\" timeUnits=\"ms\""),
       2.0 / n / 1e-3, ""},
      {"(c) a law in minutes, the file's time in hours",
       extentFile(unitDefinition("time", "<unit kind=\"second\" multiplier=\"3600\"/>") + unitDefinition("min", kMinute),
                  "", "", "timeUnits=\"min\""),
       2.0 / 60, ""},
      // Level 1 units have no multiplier: a kilosecond.
      {"(c) a level 1 law in millimole per kilosecond",
       extentFileLevelOne(
           "<unitDefinition name=\"mmol\"><listOfUnits>" + std::string(kMillimole) +
               "</listOfUnits></unitDefinition><unitDefinition name=\"ks\"><listOfUnits>"
               "<unit kind=\"second\" scale=\"3\"/></listOfUnits></unitDefinition>",
           "substanceUnits=\"mmol\" timeUnits=\"ks\""),
       2e-3 / 1e3, ""},
      // A unit the read refuses (a zero multiplier) carries no factor.
      {"(c) a law in a unit the read cannot read",
       extentFile(unitDefinition("broken", "<unit kind=\"mole\" multiplier=\"0\"/>"), "", "",
                  "substanceUnits=\"broken\""),
       0.0, "no factor"},
  };
  for (const ExtentRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.file, {"skipcc"});
    const std::vector<std::string> notCarried = warningTexts("Kestrion:SBMLLawUnitsNotCarried");
    const std::string written = writeText(m);
    const std::map<std::string, double> read = ratesInSI(row.file);
    const std::map<std::string, double> back = ratesInSI(written);
    ASSERT_EQ(back.size(), 1u) << written;
    if (row.warned.empty()) {
      EXPECT_TRUE(notCarried.empty()) << notCarried.front();
      EXPECT_TRUE(sbmlmeaning::sameValue(read.begin()->second, row.expectedSI))
          << read.begin()->second << " for " << row.expectedSI;
      EXPECT_TRUE(sbmlmeaning::sameValue(back.begin()->second, row.expectedSI))
          << back.begin()->second << " for " << row.expectedSI << "\n" << written;
    } else {
      ASSERT_EQ(notCarried.size(), 1u);
      EXPECT_NE(notCarried[0].find("'r'"), std::string::npos) << notCarried[0];
      EXPECT_NE(notCarried[0].find(row.warned), std::string::npos) << notCarried[0];
    }
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A model that states the substance its rates count in keeps it through a
// copy, and a host-built model that states none counts its rates in the
// amount its species agree on.
TEST_F(SbmlRateUnitsTest, TheRateSubstanceIsTheModelsOwnFact) {
  const std::string file = extentFile(unitDefinition("substance", "<unit kind=\"item\"/>"), "substanceUnits=\"mole\"", "");
  OBInterface* m = readText(file, {"skipcc"});
  EXPECT_EQ(kelborFromHandle(m)->getRateSubstanceUnits(), "item");
  OBInterface* copy = objectOf(host().call(m, "copyobj", {host().handle(getOBIRoot())}, 1).at(0));
  EXPECT_EQ(kelborFromHandle(copy)->getRateSubstanceUnits(), "item");
  const double n = OVUnits::kAvogadroConstant;
  EXPECT_TRUE(sbmlmeaning::sameValue(ratesInSI(writeText(copy)).begin()->second, 2.0 / n));
  host().call(getOBIRoot(), "reset");

  // A substance of two moles is a user unit the model's rates use: it
  // cannot leave the library while the model is loaded.
  OBInterface* twice =
      readText(extentFile(unitDefinition("substance", "<unit kind=\"mole\" multiplier=\"2\"/>"), "", ""), {"skipcc"});
  const std::string unit = kelborFromHandle(twice)->getRateSubstanceUnits();
  EXPECT_EQ(unit.rfind("sbml_substance_", 0), 0u) << unit;
  expectError([&] { host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str(unit.c_str())}); },
              "Kestrion:UnitInUse");
  EXPECT_TRUE(sbmlmeaning::sameValue(ratesInSI(writeText(twice)).begin()->second, 4.0));
  host().call(getOBIRoot(), "reset");

  OBInterface* built = host().construct("Model", {host().str("built")});
  OBInterface* c = objectOf(host().call(built, "addcompartment", {host().str("c")}, 1).at(0));
  for (const char* name : {"A", "B"}) {
    OBInterface* s = objectOf(host().call(c, "addspecies", {host().str(name)}, 1).at(0));
    host().set(s, "InitialAmountUnits", host().str("molecule"));
  }
  OBInterface* r = objectOf(host().call(built, "addreaction", {host().str("c.A -> c.B")}, 1).at(0));
  objectOf(host().call(built, "addparameter", {host().str("k"), host().num(2)}, 1).at(0));
  host().set(r, "ReactionRate", host().str("k"));
  EXPECT_EQ(kelborFromHandle(built)->getRateSubstanceUnits(), "");
  EXPECT_TRUE(sbmlmeaning::sameValue(ratesInSI(writeText(built)).begin()->second, 2.0 / n));
}

}  // namespace
}  // namespace sbmltest
