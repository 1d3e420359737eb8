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
#include <fstream>
#include <iterator>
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

// What each kinetic law of the document gives, by its reaction's name (its
// id when it has none).
template <class What>
std::map<std::string, double> perLaw(const std::string& text, What what) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model& model = *document->getModel();
  std::map<std::string, double> values;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    const KineticLaw* law = r.getKineticLaw();
    if (!law || !law->getMath()) continue;
    values[r.isSetName() ? r.getName() : r.getId()] = what(model, *law);
  }
  return values;
}

// The substance a law counts its extent in, in SI: its own
// substanceUnits, else the file's "substance".
double lawSubstanceInSI(const Model& model, const KineticLaw& law) {
  return siFactorOf(model, law.isSetSubstanceUnits() ? law.getSubstanceUnits() : "substance");
}

// The rate of every reaction of the document at the start, in mole per
// second: the law's value (its math over the parameters' values) times its
// substance over its time.
std::map<std::string, double> ratesInSI(const std::string& text) {
  return perLaw(text, [](const Model& model, const KineticLaw& law) {
    const auto value = [&](const std::string& name) {
      if (const Parameter* local = law.getParameter(name)) return local->getValue();
      if (const Parameter* global = model.getParameter(name)) return global->getValue();
      throw sbmlmeaning::MathError("no value for " + name);
    };
    const std::string time = law.isSetTimeUnits() ? law.getTimeUnits() : "time";
    return sbmlmeaning::evaluate(*law.getMath(), value, model) * lawSubstanceInSI(model, law) / siFactorOf(model, time);
  });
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
      // The unnamed reaction goes by its default name, with the file's id.
      EXPECT_NE(notCarried[0].find("reaction 'UnnamedReaction_1 (id r)'"), std::string::npos) << notCarried[0];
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


// --- the substance of a host-built model's laws ---------------------------------------


struct BuiltSpecies {
  const char* name;
  const char* units;  // "" for none
};
struct BuiltReaction {
  const char* name;
  const char* equation;
};

class SbmlLawSubstanceTest : public SbmlRateUnitsTest {
 protected:
  void addSpecies(OBInterface* compartment, const BuiltSpecies& species) {
    OBInterface* s = objectOf(host().call(compartment, "addspecies", {host().str(species.name)}, 1).at(0));
    if (*species.units) host().set(s, "InitialAmountUnits", host().str(species.units));
  }

  // A host-built model: compartment c, the species, parameter k = 2 and
  // each reaction with rate k.
  OBInterface* build(const std::vector<BuiltSpecies>& species, const std::vector<BuiltReaction>& reactions) {
    OBInterface* m = host().construct("Model", {host().str("built")});
    OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("c")}, 1).at(0));
    for (const BuiltSpecies& s : species) addSpecies(c, s);
    host().call(m, "addparameter", {host().str("k"), host().num(2)}, 1);
    for (const BuiltReaction& r : reactions) {
      OBInterface* made = objectOf(host().call(m, "addreaction", {host().str(r.equation)}, 1).at(0));
      host().set(made, "Name", host().str(r.name));
      host().set(made, "ReactionRate", host().str("k"));
    }
    return m;
  }
};

TEST_F(SbmlLawSubstanceTest, EachWrittenLawCountsInTheSubstanceOfTheSpeciesItChanges) {
  const double molecule = 1.0 / OVUnits::kAvogadroConstant;
  const double millimole = 1e-3;
  const double mole = 1.0;
  struct Row {
    const char* what;
    std::vector<BuiltSpecies> species;
    std::vector<BuiltReaction> reactions;
    // The substance each law's rate (k = 2 per second) must count in, in
    // SI; the reaction the warning names is not listed.
    std::map<std::string, double> expected;
    const char* warned;
  };
  const BuiltReaction ab{"r", "c.A -> c.B"};
  const Row rows[] = {
      {"A, B in molecule", {{"A", "molecule"}, {"B", "molecule"}}, {ab}, {{"r", molecule}}, nullptr},
      {"A, B in molecule beside a free species without units",
       {{"A", "molecule"}, {"B", "molecule"}, {"C", ""}}, {ab}, {{"r", molecule}}, nullptr},
      {"A, B in molecule beside a free species in mole",
       {{"A", "molecule"}, {"B", "molecule"}, {"C", "mole"}}, {ab}, {{"r", molecule}}, nullptr},
      {"A, B in millimole beside a free species in mole",
       {{"A", "millimole"}, {"B", "millimole"}, {"C", "mole"}}, {ab}, {{"r", millimole}}, nullptr},
      {"laws whose species count in molecule, millimole and mole",
       {{"A", "molecule"}, {"B", "molecule"}, {"D", "millimole"}, {"E", "millimole"}, {"F", "mole"}},
       {ab, {"s", "c.D -> c.E"}, {"t", "c.F -> null"}},
       {{"r", molecule}, {"s", millimole}, {"t", mole}},
       nullptr},
      {"a reaction between species in two units",
       {{"A", "molecule"}, {"B", "mole"}, {"D", "millimole"}, {"E", "millimole"}},
       {ab, {"s", "c.D -> c.E"}},
       {{"s", millimole}},
       "r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* built = build(row.species, row.reactions);
    const std::string first = writeText(built);
    const std::vector<std::string> warned = warningTexts("Kestrion:SBMLLawSubstanceDisagrees");
    if (row.warned) {
      ASSERT_EQ(warned.size(), 1u);
      for (const char* part : {"'r'", "'molecule'", "'mole'"}) {
        EXPECT_NE(warned[0].find(part), std::string::npos) << part << " in " << warned[0];
      }
    } else {
      EXPECT_TRUE(warned.empty()) << warned.front();
    }
    const std::map<std::string, double> written = ratesInSI(first);
    ASSERT_EQ(written.size(), row.reactions.size()) << first;
    for (const auto& [reaction, substance] : row.expected) {
      ASSERT_TRUE(written.count(reaction)) << reaction << "\n" << first;
      EXPECT_TRUE(sbmlmeaning::sameValue(written.at(reaction), 2 * substance))
          << reaction << ": " << written.at(reaction) << " for " << 2 * substance << "\n" << first;
    }

    // Read back, and both models edited alike (a free species in mole):
    // a species no reaction names leaves every law of the built model as
    // it was, and both files mean the same rates.
    OBInterface* back = readText(first, {"skipcc"});
    for (OBInterface* m : {built, back}) {
      const std::vector<OBInterface*> compartments = children(m, "compartment");
      ASSERT_EQ(compartments.size(), 1u);
      addSpecies(compartments[0], {"Free", "mole"});
    }
    const std::string edited = writeText(built);
    const std::string editedBack = writeText(back);
    const std::map<std::string, double> rates = ratesInSI(edited);
    for (const auto& [reaction, rate] : written) {
      EXPECT_TRUE(sbmlmeaning::sameValue(rates.at(reaction), rate))
          << reaction << ": " << rates.at(reaction) << " for " << rate << "\n" << edited;
    }
    const std::map<std::string, double> ratesBack = ratesInSI(editedBack);
    ASSERT_EQ(rates.size(), ratesBack.size()) << editedBack;
    for (const auto& [reaction, rate] : rates) {
      ASSERT_TRUE(ratesBack.count(reaction)) << reaction << "\n" << editedBack;
      EXPECT_TRUE(sbmlmeaning::sameValue(ratesBack.at(reaction), rate))
          << reaction << ": " << ratesBack.at(reaction) << " for " << rate << "\n" << edited << "\n" << editedBack;
    }
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}


// Laws that count in different substances are written in the file's
// substance, each as its factor times its rate: no law states a substance
// of its own (level 2 version 2 and later have no such attribute, and
// libSBML's unit check takes every law in the file's substance), and
// libSBML's whole check, units included, finds no error.  A write without
// unit definitions does the same: a law in molecule (items, a kind the
// species name) counts in mole by its factor; species in a substance no
// kind names are written without units, with their warning, and their law
// counts in the file's substance as they do.
TEST_F(SbmlLawSubstanceTest, LawsThatDifferAreWrittenInTheFilesSubstanceByTheirFactors) {
  OBInterface* built =
      build({{"A", "molecule"}, {"B", "molecule"}, {"D", "millimole"}, {"E", "millimole"}, {"F", "mole"}},
            {{"r", "c.A -> c.B"}, {"s", "c.D -> c.E"}, {"t", "c.F -> null"}});
  const auto expectNoOwnSubstance = [](const std::string& text) {
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    ASSERT_NE(document->getModel(), nullptr) << text;
    document->checkConsistency();
    EXPECT_EQ(document->getNumErrors(LIBSBML_SEV_ERROR) + document->getNumErrors(LIBSBML_SEV_FATAL), 0u) << text;
    for (unsigned i = 0; i < document->getModel()->getNumReactions(); ++i) {
      const KineticLaw* law = document->getModel()->getReaction(i)->getKineticLaw();
      EXPECT_FALSE(law->isSetSubstanceUnits() || law->isSetTimeUnits()) << text;
    }
  };
  const auto expectRates = [](const std::string& text, const std::map<std::string, double>& expected) {
    const std::map<std::string, double> rates = ratesInSI(text);
    ASSERT_EQ(rates.size(), expected.size()) << text;
    for (const auto& [reaction, rate] : expected) {
      EXPECT_TRUE(sbmlmeaning::sameValue(rates.at(reaction), rate)) << reaction << ": " << rates.at(reaction);
    }
  };
  const double molecule = 1.0 / OVUnits::kAvogadroConstant;
  const std::string text = writeText(built);
  expectNoOwnSubstance(text);
  expectRates(text, {{"r", 2 * molecule}, {"s", 2e-3}, {"t", 2.0}});

  host().clearLogs();
  const std::string path = tempPath("laws-without-definitions.xml");
  host().call(service(), "sbmlwrite", {host().handle(built), host().str(path.c_str()), host().logical(true)});
  std::ifstream in(path, std::ios::binary);
  const std::string bare((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  expectNoOwnSubstance(bare);
  // D and E are numbers of the file's mole, and so is their rate.
  expectRates(bare, {{"r", 2 * molecule}, {"s", 2.0}, {"t", 2.0}});
  size_t speciesWarned = 0;
  for (const std::string& warned : warningTexts("Kestrion:SBMLUnitsNotWritten")) {
    if (warned.find("'millimole'") != std::string::npos && warned.find("species") != std::string::npos) ++speciesWarned;
  }
  EXPECT_EQ(speciesWarned, 2u);
  EXPECT_TRUE(warningTexts("Kestrion:SBMLLawSubstanceDisagrees").empty());
  EXPECT_TRUE(warningTexts("Kestrion:SBMLRateUnitsNotWritten").empty());
}

}  // namespace
}  // namespace sbmltest
