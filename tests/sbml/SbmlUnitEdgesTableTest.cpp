// Units at their edges, as a table: a species whose units the read could
// not take still reads its value as an amount or a concentration over its
// compartment's size; a volume of several terms is read as a volume; an id
// that no definition covers and that is no unit of SBML gives no units,
// never the library's unit of its name; the rules and events that name a
// reaction whose law's units are carried as a factor are warned of with
// that factor; the model's time unit takes no Offset, and is written.  Every expected value is worked out here by hand in SI units
// (mole, cubic metre, second).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "SbmlHostFixture.hpp"
#include "SbmlSiValue.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/Kelbor.hpp"

namespace sbmltest {
namespace {

std::string unitDefinition(const std::string& id, const std::string& units) {
  return "<unitDefinition id=\"" + id + "\"><listOfUnits>" + units + "</listOfUnits></unitDefinition>";
}

std::string definitions(const std::string& inside) {
  return "<listOfUnitDefinitions>" + inside + "</listOfUnitDefinitions>";
}

struct EdgeRow {
  const char* what;
  std::string file;
  const char* type;  // of the component checked, the first of its type
  double si;
  const char* dimension;
  const char* warning;  // a warning the read must give once ("" for none)
};

using SbmlUnitEdgesTableTest = SbmlUserUnitTest;

const std::string kCompartmentOfTwo = "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments>";

TEST_F(SbmlUnitEdgesTableTest, UnitsAtTheirEdgesKeepWhatTheFileMeans) {
  const EdgeRow rows[] = {
      // The model reads a species without units as a concentration: an
      // amount of 3 in a size of 2 is 1.5 of it.
      {"a refused substance leaves an amount that is read over the size",
       l2v1(definitions(unitDefinition("substance", "<unit kind=\"mole\" multiplier=\"0\"/>")) + kCompartmentOfTwo +
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"3\"/></listOfSpecies>"),
       "species", 1.5, "", "Kestrion:SBMLUnitNotRead"},
      {"a refused own substance unit leaves an amount that is read over the size",
       l2v1(definitions(unitDefinition("mmol", "<unit kind=\"mole\" multiplier=\"0\"/>")) + kCompartmentOfTwo +
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"3\" substanceUnits=\"mmol\"/>"
            "</listOfSpecies>"),
       "species", 1.5, "", "Kestrion:SBMLUnitNotRead"},
      {"a refused substance leaves a concentration as it stands",
       l2v1(definitions(unitDefinition("substance", "<unit kind=\"mole\" multiplier=\"0\"/>")) + kCompartmentOfTwo +
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialConcentration=\"3\"/></listOfSpecies>"),
       "species", 3, "", "Kestrion:SBMLUnitNotRead"},
      // 3 mole per (decimetre^2 * decimetre) is 3 mole per litre, 3000 per
      // cubic metre.
      {"a volume of two terms is a volume",
       l2v1(definitions(unitDefinition("volume", "<unit kind=\"metre\" scale=\"-1\" exponent=\"2\"/>"
                                                 "<unit kind=\"metre\" scale=\"-1\"/>")) +
            "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialConcentration=\"3\"/></listOfSpecies>"),
       "species", 3000, "mole^1 metre^-3 ", ""},
      // 2 (decimetre^2 * decimetre) is 2 litres, 2e-3 cubic metre.
      {"a compartment in a volume of two terms",
       l2v1(definitions(unitDefinition("volume", "<unit kind=\"metre\" scale=\"-1\" exponent=\"2\"/>"
                                                 "<unit kind=\"metre\" scale=\"-1\"/>")) +
            kCompartmentOfTwo),
       "compartment", 2e-3, "metre^3 ", ""},
      // An amount of 6 in 2 (decimetre^2 * decimetre) is 3 mole per litre.
      {"an amount over a volume of two terms",
       l2v1(definitions(unitDefinition("volume", "<unit kind=\"metre\" scale=\"-1\" exponent=\"2\"/>"
                                                 "<unit kind=\"metre\" scale=\"-1\"/>")) +
            kCompartmentOfTwo +
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"6\"/></listOfSpecies>"),
       "species", 3000, "mole^1 metre^-3 ", ""},
      // "minute" names a unit of the engine, but the file never says so.
      {"an id no definition covers is no unit",
       l2v1("<listOfParameters><parameter id=\"p\" value=\"4\" units=\"minute\"/></listOfParameters>"), "parameter",
       4, "", "Kestrion:SBMLUnitNotDefined"},
      {"a species in an id no definition covers is read over the size",
       l2v1(kCompartmentOfTwo + "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"3\" "
                                "substanceUnits=\"millimole\"/></listOfSpecies>"),
       "species", 1.5, "", "Kestrion:SBMLUnitNotDefined"},
      // A unit kind needs no definition: 4 second, 4 litre (4e-3 cubic metre).
      {"a unit kind stands for itself",
       l2v1("<listOfParameters><parameter id=\"p\" value=\"4\" units=\"second\"/></listOfParameters>"), "parameter",
       4, "second^1 ", ""},
      {"a level 1 unit kind stands for itself",
       l1v2("<listOfCompartments><compartment name=\"c\" volume=\"4\" units=\"liter\"/></listOfCompartments>"),
       "compartment", 4e-3, "metre^3 ", ""},
  };
  for (const EdgeRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.file, {"skipcc"});
    for (const char* warning : {"Kestrion:SBMLUnitNotRead", "Kestrion:SBMLUnitNotDefined"}) {
      EXPECT_EQ(warningCount(warning), std::string(row.warning) == warning ? 1u : 0u) << warning;
    }
    const Value value = engineValue(children(m, row.type).at(0));
    EXPECT_TRUE(near(value.si, row.si)) << value.si << " for " << row.si;
    EXPECT_EQ(value.dimension, row.dimension);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A law of k = 2 in its own units, the reaction r named by a rule of x
// and by the trigger of event e when named is set.
std::string lawInOwnUnits(const std::string& lawAttributes, bool named) {
  const std::string formulas =
      named ? "<listOfRules><assignmentRule variable=\"x\">" + math("<ci>r</ci>") +
                  "</assignmentRule></listOfRules><listOfEvents><event id=\"e\"><trigger>" +
                  math("<apply><gt/><ci>r</ci><cn>1</cn></apply>") +
                  "</trigger><listOfEventAssignments><eventAssignment variable=\"k\">" + math("<cn>0</cn>") +
                  "</eventAssignment></listOfEventAssignments></event></listOfEvents>"
            : std::string();
  return l2v1(definitions(unitDefinition("min", "<unit kind=\"second\" multiplier=\"60\"/>") +
                          unitDefinition("mmol", "<unit kind=\"mole\" scale=\"-3\"/>")) +
              "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
              "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"5\"/></listOfSpecies>"
              "<listOfParameters><parameter id=\"k\" value=\"2\" constant=\"false\"/>"
              "<parameter id=\"x\" value=\"0\" constant=\"false\"/></listOfParameters>"
              "<listOfReactions><reaction id=\"r\" reversible=\"false\"><listOfReactants><speciesReference "
              "species=\"A\"/></listOfReactants><kineticLaw " +
              lawAttributes + ">" + math("<ci>k</ci>") + "</kineticLaw></reaction></listOfReactions>" + formulas);
}

// The number that follows "read as " in the warning's text.
double factorIn(const std::string& text) {
  const std::string mark = "is read as ";
  const size_t at = text.find(mark);
  return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + mark.size()));
}

// Where a law's own units are carried as a factor on its rate, the rules
// and events that name the reaction are warned of, with the factor by
// which the rate they read differs from the value the file gives them.
TEST_F(SbmlUnitEdgesTableTest, FormulasReadingALawCarriedAsAFactorAreNamed) {
  struct Row {
    const char* what;
    std::string file;
    // The factor by hand: the law's unit over the model's (mole per
    // second); 0 when no warning is due.
    double factor;
  };
  const Row rows[] = {
      // 2 per minute is 2/60 per second.
      {"a law per minute", lawInOwnUnits("timeUnits=\"min\"", true), 1.0 / 60},
      // 2 millimole per minute is 2e-3/60 mole per second.
      {"a law in millimole per minute", lawInOwnUnits("substanceUnits=\"mmol\" timeUnits=\"min\"", true),
       1e-3 / 60},
      {"a law in the model's own units", lawInOwnUnits("timeUnits=\"second\"", true), 0},
      {"no formula names the reaction", lawInOwnUnits("timeUnits=\"min\"", false), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    readText(row.file, {"skipcc"});
    const std::vector<std::string> texts = warningTexts("Kestrion:SBMLLawFactorSeenByFormulas");
    if (row.factor == 0) {
      EXPECT_TRUE(texts.empty()) << (texts.empty() ? "" : texts.front());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      const std::string& text = texts.front();
      EXPECT_NE(text.find("reaction 'r'"), std::string::npos) << text;
      EXPECT_NE(text.find("the rule of 'x'"), std::string::npos) << text;
      EXPECT_NE(text.find("event 'e'"), std::string::npos) << text;
      EXPECT_TRUE(near(factorIn(text), row.factor)) << text;
    }
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A file's time of 90 seconds becomes the model's time unit; an Offset on
// that unit is refused, so the model still counts its time in a unit of
// time and the write states it: libSBML's own conversion of the written
// "time" gives 90 seconds.
TEST_F(SbmlUnitEdgesTableTest, TheTimeUnitOfAFileTakesNoOffset) {
  OBInterface* m = readText(l2v1(definitions(unitDefinition("time", "<unit kind=\"second\" multiplier=\"90\"/>")) +
                                 "<listOfParameters><parameter id=\"p\" value=\"1\"/></listOfParameters>"),
                            {"skipcc"});
  const std::string time = kelbor(m)->getTimeUnits();
  BUnitWrapper* unit = userLibrary()->findUnit(time);
  ASSERT_NE(unit, nullptr) << time;
  try {
    unit->setOffset(5);
    ADD_FAILURE() << "an Offset on the time unit '" << time << "' stood";
  } catch (const ErrorIdException& e) {
    EXPECT_EQ(e.getIdentifier(), "Kestrion:UnitInUse");
  }
  EXPECT_EQ(unit->getOffset(), 0.0);
  host().clearLogs();
  const std::string written = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLRateUnitsNotWritten"), 0u);
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
  const UnitDefinition* stated = document->getModel()->getUnitDefinition("time");
  ASSERT_NE(stated, nullptr) << written;
  const std::unique_ptr<UnitDefinition> si(UnitDefinition::convertToSI(stated));
  ASSERT_EQ(si->getNumUnits(), 1u);
  const Unit* second = si->getUnit(0);
  EXPECT_EQ(second->getKind(), UNIT_KIND_SECOND);
  EXPECT_EQ(second->getExponent(), 1);
  EXPECT_TRUE(near(second->getMultiplier() * std::pow(10.0, second->getScale()), 90.0)) << written;
  host().call(getOBIRoot(), "reset");
  removeUserUnits();
}

}  // namespace
}  // namespace sbmltest
