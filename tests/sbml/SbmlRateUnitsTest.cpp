// The units of the kinetic laws through a read and a write: every species
// of the written file moves at the start as the read file moves it (SBML
// changes a species' amount by stoichiometry x the law's number, whatever
// units the file, the species or the law itself state); where a law states
// units that are not what its number moves its species in, the warning
// names the reaction and says so.  A host-built model's file moves every
// species as the engine means.  The speeds are libSBML's own evaluation of
// each file (sbmlmeaning::speciesSpeeds): nothing here reads a file the
// way the engine does.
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

// Each species' rate of change at the start by libSBML alone, by id (the
// engine's file keeps the file's ids).
std::map<std::string, double> speedsOf(const std::string& text) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  return sbmlmeaning::speciesSpeeds(*document->getModel());
}

void expectSameSpeeds(const std::string& original, const std::string& written) {
  const std::map<std::string, double> a = speedsOf(original);
  const std::map<std::string, double> b = speedsOf(written);
  ASSERT_EQ(a.size(), b.size()) << written;
  for (const auto& [id, speed] : a) {
    ASSERT_TRUE(b.count(id)) << id << "\n" << written;
    EXPECT_TRUE(sbmlmeaning::sameValue(b.at(id), speed)) << id << ": " << b.at(id) << " for " << speed << "\n"
                                                          << written;
  }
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
  // A law's stated units the read warns of, naming the reaction and this
  // text: "" for none.
  std::string warned;
};

class SbmlRateUnitsTest : public SbmlUserUnitTest {};

TEST_F(SbmlRateUnitsTest, WrittenFilesMoveEverySpeciesAsTheFileRead) {
  const ExtentRow rows[] = {
      {"(a) substance is item while a species states mole",
       extentFile(unitDefinition("substance", "<unit kind=\"item\"/>"), "substanceUnits=\"mole\"", ""), ""},
      {"(a) substance is millimole while one species states mole",
       extentFile(unitDefinition("substance", kMillimole), "substanceUnits=\"mole\"", ""), ""},
      {"(b) substance left mole while every species states item",
       extentFile("", "substanceUnits=\"item\"", "substanceUnits=\"item\""), ""},
      {"(c) a law in millimole per minute",
       extentFile(unitDefinition("mmol", kMillimole) + unitDefinition("min", kMinute), "", "",
                  "substanceUnits=\"mmol\" timeUnits=\"min\""),
       "mmol per min"},
      {"(c) a law in item per millisecond, the file's substance in millimole",
       extentFile(unitDefinition("substance", kMillimole) + unitDefinition("ms", "<unit kind=\"second\" scale=\"-3\"/>"),
                  "", "", "substanceUnits=\"item\" timeUnits=\"ms\""),
       "item per ms"},
      {"(c) a law in minutes, the file's time in hours",
       extentFile(unitDefinition("time", "<unit kind=\"second\" multiplier=\"3600\"/>") + unitDefinition("min", kMinute),
                  "", "", "timeUnits=\"min\""),
       "substance per min"},
      {"(c) a law in the species' own substance per the file's second",
       extentFile(unitDefinition("mmol", kMillimole), "substanceUnits=\"mmol\"", "substanceUnits=\"mmol\"",
                  "substanceUnits=\"mmol\" timeUnits=\"second\""),
       ""},
      // Level 1 units have no multiplier: a kilosecond.
      {"(c) a level 1 law in millimole per kilosecond",
       extentFileLevelOne(
           "<unitDefinition name=\"mmol\"><listOfUnits>" + std::string(kMillimole) +
               "</listOfUnits></unitDefinition><unitDefinition name=\"ks\"><listOfUnits>"
               "<unit kind=\"second\" scale=\"3\"/></listOfUnits></unitDefinition>",
           "substanceUnits=\"mmol\" timeUnits=\"ks\""),
       "mmol per ks"},
      // A unit the read refuses (a zero multiplier) is not read either.
      {"(c) a law in a unit the read cannot read",
       extentFile(unitDefinition("broken", "<unit kind=\"mole\" multiplier=\"0\"/>"), "", "",
                  "substanceUnits=\"broken\""),
       "broken per time"},
  };
  for (const ExtentRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.file, {"skipcc"});
    const std::vector<std::string> notRead = warningTexts("Kestrion:SBMLLawUnitsNotRead");
    const std::string written = writeText(m);
    // A level 1 file's species are compared through libSBML's own level 2
    // form of it.
    const std::unique_ptr<SBMLDocument> original(readSBMLFromString(row.file.c_str()));
    const std::unique_ptr<SBMLDocument> levelTwo = sbmlmeaning::atLevelTwo(*original);
    ASSERT_NE(levelTwo, nullptr);
    expectSameSpeeds(writeSBMLToStdString(levelTwo.get()), written);
    if (row.warned.empty()) {
      EXPECT_TRUE(notRead.empty()) << notRead.front();
    } else {
      ASSERT_EQ(notRead.size(), 1u);
      // An unnamed reaction goes by its default name, with the file's id.
      const bool levelOne = row.file.find("level1") != std::string::npos;
      EXPECT_NE(notRead[0].find(levelOne ? "reaction 'r'" : "reaction 'UnnamedReaction_1 (id r)'"), std::string::npos)
          << notRead[0];
      EXPECT_NE(notRead[0].find(row.warned), std::string::npos) << notRead[0];
    }
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A model read states no substance its rates count in: the engine's unit
// conversion gives each law its meaning, and a model read and edited is
// written as a model built by the host.  A model that states one (a model
// saved so, restored through its hidden property) still restores, and is
// written by the same meaning.
TEST_F(SbmlRateUnitsTest, AModelReadStatesNoRateSubstance) {
  const std::string file = extentFile(unitDefinition("substance", "<unit kind=\"item\"/>"), "substanceUnits=\"mole\"", "");
  OBInterface* m = readText(file, {"skipcc"});
  EXPECT_EQ(kelborFromHandle(m)->getRateSubstanceUnits(), "");
  const std::string written = writeText(m);
  kelborFromHandle(m)->setRateSubstanceUnits("item");
  EXPECT_EQ(kelborFromHandle(m)->getRateSubstanceUnits(), "item");
  EXPECT_EQ(writeText(m), written);
  expectSameSpeeds(file, written);
  host().call(getOBIRoot(), "reset");
  removeUserUnits();
}

// --- the substance of a host-built model's laws ---------------------------------------


struct BuiltSpecies {
  const char* name;
  const char* units;  // "" for none
  double value = 2;
};
struct BuiltReaction {
  const char* name;
  const char* equation;
  const char* rate = "k";
};

class SbmlLawSubstanceTest : public SbmlRateUnitsTest {
 protected:
  void addSpecies(OBInterface* compartment, const BuiltSpecies& species) {
    OBInterface* s = objectOf(host().call(compartment, "addspecies", {host().str(species.name)}, 1).at(0));
    host().set(s, "InitialAmount", host().num(species.value));
    if (*species.units) host().set(s, "InitialAmountUnits", host().str(species.units));
  }

  // A host-built model: compartment c, the species, parameter k = 2 (in
  // kUnits) and each reaction.
  OBInterface* build(const std::vector<BuiltSpecies>& species, const std::vector<BuiltReaction>& reactions,
                     const char* kUnits = "") {
    OBInterface* m = host().construct("Model", {host().str("built")});
    OBInterface* c = objectOf(host().call(m, "addcompartment", {host().str("c")}, 1).at(0));
    for (const BuiltSpecies& s : species) addSpecies(c, s);
    OBInterface* k = objectOf(host().call(m, "addparameter", {host().str("k"), host().num(2)}, 1).at(0));
    if (*kUnits) host().set(k, "ValueUnits", host().str(kUnits));
    for (const BuiltReaction& r : reactions) {
      OBInterface* made = objectOf(host().call(m, "addreaction", {host().str(r.equation)}, 1).at(0));
      host().set(made, "Name", host().str(r.name));
      host().set(made, "ReactionRate", host().str(r.rate));
    }
    return m;
  }

  // Each species' rate of change in the file by libSBML alone, by name.
  static std::map<std::string, double> speedsByName(const std::string& text) {
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const Model& model = *document->getModel();
    std::map<std::string, double> byName;
    for (const auto& [id, speed] : sbmlmeaning::speciesSpeeds(model)) byName[model.getSpecies(id)->getName()] = speed;
    return byName;
  }
  static void expectSpeeds(const std::string& text, const std::map<std::string, double>& expected) {
    const std::map<std::string, double> speeds = speedsByName(text);
    ASSERT_EQ(speeds.size(), expected.size()) << text;
    for (const auto& [name, speed] : expected) {
      ASSERT_TRUE(speeds.count(name)) << name << "\n" << text;
      EXPECT_TRUE(sbmlmeaning::sameValue(speeds.at(name), speed)) << name << ": " << speeds.at(name) << " for "
                                                                  << speed << "\n" << text;
    }
  }
};

// A rate constant without units (k = 2) makes a law whose units are no
// amount per time: the engine means its number, in the units of the species
// it changes, whatever they are, and the file writes it so, with the
// model's stoichiometry and no warning.  Read back, and both models edited
// alike (a free species in mole), both files move every species alike.
TEST_F(SbmlLawSubstanceTest, ALawOfARateConstantWithoutUnitsMovesItsSpeciesByItsNumber) {
  struct Row {
    const char* what;
    std::vector<BuiltSpecies> species;
    std::vector<BuiltReaction> reactions;
    std::map<std::string, double> speeds;
  };
  const BuiltReaction ab{"r", "c.A -> c.B"};
  const Row rows[] = {
      {"A, B in molecule", {{"A", "molecule"}, {"B", "molecule"}}, {ab}, {{"A", -2}, {"B", 2}}},
      {"A, B in molecule beside a free species without units",
       {{"A", "molecule"}, {"B", "molecule"}, {"C", ""}}, {ab}, {{"A", -2}, {"B", 2}, {"C", 0}}},
      {"laws whose species count in molecule, millimole and mole",
       {{"A", "molecule"}, {"B", "molecule"}, {"D", "millimole"}, {"E", "millimole"}, {"F", "mole"}},
       {ab, {"s", "c.D -> c.E"}, {"t", "c.F -> null"}},
       {{"A", -2}, {"B", 2}, {"D", -2}, {"E", 2}, {"F", -2}}},
      {"a reaction between species in two units",
       {{"A", "molecule"}, {"B", "mole"}, {"D", "millimole"}, {"E", "millimole"}},
       {ab, {"s", "c.D -> c.E"}},
       {{"A", -2}, {"B", 2}, {"D", -2}, {"E", 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* built = build(row.species, row.reactions);
    const std::string first = writeText(built);
    EXPECT_EQ(warningCount("Kestrion:SBMLLawScaleNotCarried"), 0u);
    expectSpeeds(first, row.speeds);
    OBInterface* back = readText(first, {"skipcc"});
    for (OBInterface* m : {built, back}) {
      const std::vector<OBInterface*> compartments = children(m, "compartment");
      ASSERT_EQ(compartments.size(), 1u);
      addSpecies(compartments[0], {"Free", "mole"});
    }
    std::map<std::string, double> edited = row.speeds;
    edited["Free"] = 0;
    expectSpeeds(writeText(built), edited);
    expectSpeeds(writeText(back), edited);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// Laws in an amount per time (k = 2 per second times a species) that
// change species in different substances: the file counts them in the
// substance most of those species count in (molecule), the others each as
// its factor times its rate with their stoichiometry converted, so that
// every species moves by 2 x its own amount per second.  No law states a
// substance of its own (level 2 version 2 and later have no such attribute,
// and libSBML's unit check takes every law in the file's substance), and
// libSBML's whole check, units included, finds no error.  A write without
// unit definitions writes every law's number as the model holds it, and
// the stoichiometry carries the rest; species in a substance no kind names
// are written without units, with their warning.
TEST_F(SbmlLawSubstanceTest, LawsThatDifferAreWrittenInTheFilesSubstanceByTheirFactors) {
  OBInterface* built = build({{"A", "molecule", 3}, {"B", "molecule", 0}, {"G", "molecule", 5}, {"D", "millimole", 4},
                              {"E", "millimole", 0}, {"F", "mole", 6}},
                             {{"r", "c.A -> c.B", "k*c.A"}, {"s", "c.D -> c.E", "k*c.D"}, {"t", "c.F -> null", "k*c.F"}},
                             "1/second");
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
  const std::map<std::string, double> speeds = {{"A", -6}, {"B", 6}, {"G", 0}, {"D", -8}, {"E", 8}, {"F", -12}};
  const std::string text = writeText(built);
  expectNoOwnSubstance(text);
  expectSpeeds(text, speeds);
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const UnitDefinition* substance = document->getModel()->getUnitDefinition("substance");
  ASSERT_NE(substance, nullptr) << text;
  EXPECT_EQ(substance->getName(), "molecule");

  host().clearLogs();
  const std::string path = tempPath("laws-without-definitions.xml");
  host().call(service(), "sbmlwrite", {host().handle(built), host().str(path.c_str()), host().logical(true)});
  std::ifstream in(path, std::ios::binary);
  const std::string bare((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  expectNoOwnSubstance(bare);
  expectSpeeds(bare, speeds);
  size_t speciesWarned = 0;
  for (const std::string& warned : warningTexts("Kestrion:SBMLUnitsNotWritten")) {
    if (warned.find("'millimole'") != std::string::npos && warned.find("species") != std::string::npos) ++speciesWarned;
  }
  EXPECT_EQ(speciesWarned, 2u);
  EXPECT_TRUE(warningTexts("Kestrion:SBMLRateUnitsNotWritten").empty());
}

}  // namespace
}  // namespace sbmltest
