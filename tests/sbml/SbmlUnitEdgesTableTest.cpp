// Units at their edges, as a table: a species whose units the read could
// not take still reads its value as an amount or a concentration over its
// compartment's size; a volume of several terms is read as a volume; an id
// that no definition covers and that is no unit of SBML gives no units,
// never the library's unit of its name; a law that states its own units
// moves its species by its number, and the rules and events that name its
// reaction read the value the file gives them; the model's time unit takes
// no Offset, and is written.
// Every expected value is worked out here by hand in SI units (mole, cubic
// metre, second).
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "SbmlHostFixture.hpp"
#include "SbmlSiValue.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/Kelbor.hpp"
#include "support/SbmlMeaning.hpp"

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
// and by the trigger of event e.
std::string lawInOwnUnits(const std::string& lawAttributes) {
  const std::string formulas =
      "<listOfRules><assignmentRule variable=\"x\">" + math("<ci>r</ci>") +
      "</assignmentRule></listOfRules><listOfEvents><event id=\"e\"><trigger>" +
      math("<apply><gt/><ci>r</ci><cn>1</cn></apply>") +
      "</trigger><listOfEventAssignments><eventAssignment variable=\"k\">" + math("<cn>0</cn>") +
      "</eventAssignment></listOfEventAssignments></event></listOfEvents>";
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

// A law that states its own units means what SBML makes of it: its number,
// k = 2, changes A by 2 per the model's time, whatever units it states (the
// read says where they are not what the number moves A in); the rules and
// events that name the reaction read that number.  The model read is
// written again, and libSBML's own evaluation of that file at the start
// moves A so, gives the rule of x the law's number and the trigger r > 1
// its truth.
TEST_F(SbmlUnitEdgesTableTest, ALawInItsOwnUnitsMovesItsSpeciesByItsNumberAndFormulasReadIt) {
  struct Row {
    const char* what;
    std::string file;
    size_t warned;
  };
  const Row rows[] = {
      {"a law per minute", lawInOwnUnits("timeUnits=\"min\""), 1},
      {"a law in millimole per minute", lawInOwnUnits("substanceUnits=\"mmol\" timeUnits=\"min\""), 1},
      {"a law in the model's own units", lawInOwnUnits("timeUnits=\"second\""), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.file, {"skipcc"});
    EXPECT_EQ(warningCount("Kestrion:SBMLLawUnitsNotRead"), row.warned);
    const std::string text = writeText(m);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const Model& model = *document->getModel();
    const sbmlmeaning::StartState start(model);
    ASSERT_EQ(model.getNumRules(), 1u) << text;
    EXPECT_TRUE(near(start.evaluateIn(*model.getRule(0)->getMath(), nullptr), 2.0)) << text;
    ASSERT_EQ(model.getNumEvents(), 1u) << text;
    EXPECT_EQ(start.evaluateIn(*model.getEvent(0)->getTrigger()->getMath(), nullptr), 1.0) << text;
    const KineticLaw& law = *model.getReaction(0)->getKineticLaw();
    EXPECT_FALSE(law.isSetSubstanceUnits() || law.isSetTimeUnits()) << text;
    const std::map<std::string, double> speeds = sbmlmeaning::speciesSpeeds(model, start);
    ASSERT_EQ(speeds.size(), 1u) << text;
    EXPECT_TRUE(near(speeds.begin()->second, -2.0)) << text;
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
