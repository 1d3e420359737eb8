// Units through a read and a write, as a table: the units a file defines
// are read by their meaning at every level (level 1 definitions such as a
// "millimole" that is a micromole, percent and ppm with their factors); a
// definition the read cannot read gives the components naming it no units
// (their values read as numbers), never the unit of its name; a default
// unit of another quantity is not read; a user concentration unit with a
// multiplier is written so that an engine without it reads the file back
// in the same unit names and values; and a write without unit definitions
// warns of every unit it drops.  Every expected value is worked out here
// in SI units by hand.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Units.hpp>

#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"
#include "SbmlSiValue.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/QuantityComponent.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/Kelbor.hpp"

namespace sbmltest {
namespace {

std::string definition(const char* attribute, const std::string& id, const std::string& units) {
  return std::string("<unitDefinition ") + attribute + "=\"" + id + "\"><listOfUnits>" + units +
         "</listOfUnits></unitDefinition>";
}

struct ReadRow {
  const char* what;
  std::string file;
  const char* type;  // of the component checked, the first of its type
  double si;
  const char* dimension;
  // A warning the read must give ("" for none), and the units the
  // component must have when they are checked by name.
  const char* warning;
  const char* units = nullptr;
};

class SbmlUnitsTableTest : public SbmlUserUnitTest {
 protected:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }
};

TEST_F(SbmlUnitsTableTest, UnitsAFileDefinesAreReadByMeaning) {
  const std::string amount = "<listOfCompartments><compartment name=\"c\" volume=\"1\"/></listOfCompartments>"
                             "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"3\" "
                             "units=\"millimole\"/></listOfSpecies>";
  const ReadRow rows[] = {
      {"(a) a level 1 millimole that is a micromole",
       l1v2("<listOfUnitDefinitions>" + definition("name", "millimole", "<unit kind=\"mole\" scale=\"-6\"/>") +
            "</listOfUnitDefinitions>" + amount),
       // A level 1 species is a concentration: 3 micromole in 1 litre.
       "species", 3e-6 / 1e-3, "mole^1 metre^-3 ", ""},
      {"(a) a level 1 microlitre that is a millilitre",
       l1v2("<listOfUnitDefinitions>" + definition("name", "microlitre", "<unit kind=\"litre\" scale=\"-3\"/>") +
            "</listOfUnitDefinitions><listOfCompartments><compartment name=\"c\" volume=\"2\" units=\"microlitre\"/>"
            "</listOfCompartments>"),
       "compartment", 2e-6, "metre^3 ", ""},
      {"(a) a level 1 millisecond that is ten seconds",
       l1v2("<listOfUnitDefinitions>" + definition("name", "millisecond", "<unit kind=\"second\" scale=\"1\"/>") +
            "</listOfUnitDefinitions><listOfParameters><parameter name=\"p\" value=\"4\" units=\"millisecond\"/>"
            "</listOfParameters>"),
       "parameter", 40, "second^1 ", ""},
      {"(c) a level 1 percent keeps its factor",
       l1v2("<listOfUnitDefinitions>" + definition("name", "percent", "<unit kind=\"dimensionless\" scale=\"-2\"/>") +
            "</listOfUnitDefinitions><listOfParameters><parameter name=\"p\" value=\"5\" units=\"percent\"/>"
            "</listOfParameters>"),
       "parameter", 0.05, "", ""},
      {"(c) a level 1 ppm keeps its factor",
       l1v2("<listOfUnitDefinitions>" + definition("name", "ppm", "<unit kind=\"dimensionless\" scale=\"-6\"/>") +
            "</listOfUnitDefinitions><listOfParameters><parameter name=\"p\" value=\"5\" units=\"ppm\"/>"
            "</listOfParameters>"),
       "parameter", 5e-6, "", ""},
      // The read refuses a zero multiplier: the parameter is a number, not
      // the engine's millimole.
      {"(b) a level 2 definition the read refuses",
       l2v1("<listOfUnitDefinitions>" + definition("id", "millimole", "<unit kind=\"mole\" multiplier=\"0\"/>") +
            "</listOfUnitDefinitions><listOfParameters><parameter id=\"p\" value=\"3\" units=\"millimole\"/>"
            "</listOfParameters>"),
       "parameter", 3, "", "Kestrion:SBMLUnitNotRead", ""},
      {"(b) a level 2 default unit the read refuses",
       l2v1("<listOfUnitDefinitions>" + definition("id", "substance", "<unit kind=\"mole\" multiplier=\"0\"/>") +
            "</listOfUnitDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"3\" hasOnlySubstanceUnits=\"true\"/>"
            "</listOfSpecies>"),
       "species", 3, "", "Kestrion:SBMLUnitNotRead", ""},
      {"(d) a volume of litre per metre",
       l2v1("<listOfUnitDefinitions>" +
            definition("id", "volume", "<unit kind=\"litre\"/><unit kind=\"metre\" exponent=\"-1\"/>") +
            "</listOfUnitDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
            "<listOfSpecies><species id=\"A\" compartment=\"c\" initialConcentration=\"3\"/></listOfSpecies>"),
       "species", 3, "", "Kestrion:SBMLDefaultUnitOtherQuantity", ""},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.file, {"skipcc"});
    if (*row.warning) {
      EXPECT_EQ(warningCount(row.warning), 1u);
    }
    EXPECT_EQ(warningCount("Kestrion:SBMLLevelOneUnits"), 0u);
    OBInterface* component = children(m, row.type).at(0);
    if (row.units) {
      EXPECT_EQ(dynamic_cast<kstr::QuantityComponent*>(componentOf(component))->getUnits(), row.units);
    }
    const Value value = engineValue(component);
    EXPECT_TRUE(near(value.si, row.si)) << value.si << " for " << row.si;
    EXPECT_EQ(value.dimension, row.dimension);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A user concentration unit with a multiplier (nM, mole/liter x 1e-9) is
// written so that an engine that has none of the user's units reads the
// file back with the same unit names and values: in the same process
// after the unit is gone, and in a new host.
TEST_F(SbmlUnitsTableTest, TheEnginesOwnFilesCarryTheirUserUnits) {
  const auto build = [this](const char* unit, double multiplier) {
    addUserUnit(unit, "mole/liter", multiplier);
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    OBInterface* a = add(c, "addspecies", {host().str("A")});
    host().set(a, "InitialAmount", host().num(3));
    host().set(a, "InitialAmountUnits", host().str(unit));
    return m;
  };
  // 3 nM is 3e-9 mole per litre, 3e-6 mole per cubic metre.
  const std::string text = writeText(build("nM", 1e-9));
  // The same process, the unit still there.
  OBInterface* same = readText(text);
  EXPECT_EQ(host().getString(children(same, "species").at(0), "InitialAmountUnits"), "nM");
  host().call(getOBIRoot(), "reset");
  removeUserUnits();
  ASSERT_FALSE(getUnitManagerApiFcn()->isRegistered("nM"));
  restartHost();
  host().clearLogs();
  OBInterface* fresh = readText(text);
  EXPECT_EQ(warningCount("Kestrion:SBMLUnitNameNotUsable"), 0u);
  OBInterface* a = children(fresh, "species").at(0);
  EXPECT_EQ(host().getString(a, "InitialAmountUnits"), "nM") << text;
  const Value value = engineValue(a);
  EXPECT_TRUE(near(value.si, 3e-6)) << value.si << "\n" << text;
  EXPECT_EQ(value.dimension, "mole^1 metre^-3 ");
  host().call(getOBIRoot(), "reset");
  removeUserUnits();

  // A prefixed user unit: 3 millimyconc of myconc = 2 mole/liter is 6e-3
  // mole per litre, 6 mole per cubic metre.
  addUserUnit("myconc", "mole/liter", 2);
  OBInterface* m = host().construct("Model", {host().str("m")});
  OBInterface* s = add(add(m, "addcompartment", {host().str("c")}), "addspecies", {host().str("A")});
  host().set(s, "InitialAmount", host().num(3));
  host().set(s, "InitialAmountUnits", host().str("millimyconc"));
  const std::string prefixed = writeText(m);
  host().call(getOBIRoot(), "reset");
  removeUserUnits();
  restartHost();
  OBInterface* back = children(readText(prefixed), "species").at(0);
  EXPECT_EQ(host().getString(back, "InitialAmountUnits"), "millimyconc") << prefixed;
  EXPECT_TRUE(near(engineValue(back).si, 6)) << engineValue(back).si << "\n" << prefixed;
}

// Every user unit a model names comes back under the user's name through
// the engine's own file, with its value in SI units worked out by hand: a
// plain concentration unit of a species, a compartment's unit, a
// parameter's, and the model's time unit whether or not a built-in unit
// means the same; in the same process (where the read adds no user unit,
// the units it names being there) and in a new host without them.
TEST_F(SbmlUnitsTableTest, UserUnitsComeBackUnderTheirNames) {
  enum class Role { species, compartment, parameter, time };
  struct NameRow {
    const char* what;
    Role role;
    const char* name;
    const char* composition;
    double multiplier;
    double value;      // of the component in the unit (none for the time)
    double si;         // the value in SI units (for the time, the unit's factor)
    const char* dimension;
  };
  const NameRow rows[] = {
      // 3 millimole per litre: 3 mole per cubic metre.
      {"a plain concentration unit", Role::species, "mM", "millimole/liter", 1, 3, 3, "mole^1 metre^-3 "},
      // 1.5 of 2 litres: 3e-3 cubic metre.
      {"a compartment's unit", Role::compartment, "myvol", "liter", 2, 1.5, 3e-3, "metre^3 "},
      // 2 per hour: 2/3600 per second.
      {"a parameter's unit", Role::parameter, "perhr", "1/hour", 1, 2, 2.0 / 3600, "second^-1 "},
      // A minute and two weeks, in seconds.
      {"a time unit a built-in one means", Role::time, "mymin", "minute", 1, 0, 60, ""},
      {"a time unit no built-in one means", Role::time, "fortnight", "second", 14 * 24 * 3600, 0, 14 * 24 * 3600, ""},
  };
  const auto userUnits = [] {
    std::vector<std::string> names;
    for (const BUnitWrapper* u : userLibrary()->getUnits()) names.push_back(u->getName());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto expectBack = [this](OBInterface* model, const NameRow& row, const std::string& text) {
    if (row.role == Role::time) {
      const std::string time = kelborFromHandle(model)->getActiveConfigSet()->getTimeUnits();
      EXPECT_EQ(time, row.name) << text;
      EXPECT_TRUE(near(getUnitManagerApiFcn()->describeUnit(time).factor, row.si));
      return;
    }
    const char* type = row.role == Role::species ? "species" : row.role == Role::compartment ? "compartment" : "parameter";
    OBInterface* component = children(model, type).at(0);
    EXPECT_EQ(dynamic_cast<kstr::QuantityComponent*>(componentOf(component))->getUnits(), row.name) << text;
    const Value value = engineValue(component);
    EXPECT_TRUE(near(value.si, row.si)) << value.si << " for " << row.si << "\n" << text;
    EXPECT_EQ(value.dimension, row.dimension);
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.what);
    addUserUnit(row.name, row.composition, row.multiplier);
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    OBInterface* a = add(c, "addspecies", {host().str("A")});
    switch (row.role) {
      case Role::species:
        host().set(a, "InitialAmount", host().num(row.value));
        host().set(a, "InitialAmountUnits", host().str(row.name));
        break;
      case Role::compartment:
        host().set(c, "Capacity", host().num(row.value));
        host().set(c, "CapacityUnits", host().str(row.name));
        break;
      case Role::parameter: {
        OBInterface* k = add(m, "addparameter", {host().str("k")});
        host().set(k, "Value", host().num(row.value));
        host().set(k, "ValueUnits", host().str(row.name));
        break;
      }
      case Role::time:
        kelborFromHandle(m)->getActiveConfigSet()->setTimeUnits(row.name);
        break;
    }
    const std::string text = writeText(m);
    const std::vector<std::string> before = userUnits();
    expectBack(readText(text), row, text);
    EXPECT_EQ(userUnits(), before) << text;
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
    ASSERT_FALSE(getUnitManagerApiFcn()->isRegistered(row.name));
    restartHost();
    host().clearLogs();
    expectBack(readText(text), row, text);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A write without unit definitions names the units SBML's own kinds state
// (a parameter in liter is in litre) and warns of every unit it drops: a
// compartment in millilitre, a parameter in 1/minute and the model's time
// unit, each with what it then means.  Every number is the model's: the
// law of a number (3) is written as it stands, and its species, in item
// (a kind), moves by 3 items per second in the file as in the model.
TEST_F(SbmlUnitsTableTest, AWriteWithoutUnitDefinitionsWarnsOfEveryUnitItDrops) {
  OBInterface* m = readText(l2v1("<listOfUnitDefinitions>" +
                                 definition("id", "substance", "<unit kind=\"item\"/>") +
                                 "</listOfUnitDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/>"
                                 "</listOfCompartments><listOfSpecies><species id=\"A\" compartment=\"c\" "
                                 "initialAmount=\"1\" hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"
                                 "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference "
                                 "species=\"A\"/></listOfReactants><kineticLaw>" + math("<cn>3</cn>") +
                                 "</kineticLaw></reaction></listOfReactions>"));
  OBInterface* c = children(m, "compartment").at(0);
  host().set(c, "CapacityUnits", host().str("milliliter"));
  OBInterface* k = add(m, "addparameter", {host().str("k"), host().num(2)});
  host().set(k, "ValueUnits", host().str("1/minute"));
  OBInterface* v = add(m, "addparameter", {host().str("v"), host().num(2)});
  host().set(v, "ValueUnits", host().str("liter"));
  kelborFromHandle(m)->getActiveConfigSet()->setTimeUnits("minute");
  host().clearLogs();
  const std::string path = tempPath("without-definitions.xml");
  host().call(service(), "sbmlwrite", {host().handle(m), host().str(path.c_str()), host().logical(true)});
  const std::vector<std::string> dropped = warningTexts("Kestrion:SBMLUnitsNotWritten");
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_NE(dropped[0].find("'milliliter' of compartment"), std::string::npos) << dropped[0];
  EXPECT_NE(dropped[1].find("'1/minute' of parameter 'k'"), std::string::npos) << dropped[1];
  // The file's rates are per second: 60 times the model's per minute.  The
  // warning blames the request for no definitions, which level 2 version 1
  // would have taken.
  const std::vector<std::string> rates = warningTexts("Kestrion:SBMLRateUnitsNotWritten");
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_NE(rates[0].find("'minute'"), std::string::npos) << rates[0];
  EXPECT_NE(rates[0].find("mean 60 times"), std::string::npos) << rates[0];
  EXPECT_NE(rates[0].find("the write was asked\n to make no unit definitions"), std::string::npos) << rates[0];
  EXPECT_EQ(rates[0].find("level 2 version 1"), std::string::npos) << rates[0];
  const std::unique_ptr<SBMLDocument> d(readSBML(path.c_str()));
  EXPECT_EQ(d->getModel()->getNumUnitDefinitions(), 0u);
  // The law's number as the model holds it: libSBML's value of its math,
  // and the species' rate of change it gives.
  const KineticLaw* law = d->getModel()->getReaction(0)->getKineticLaw();
  ASSERT_NE(law, nullptr);
  EXPECT_FALSE(law->isSetSubstanceUnits());
  EXPECT_TRUE(near(SBMLTransforms::evaluateASTNode(law->getMath(), d->getModel()), 3))
      << SBMLTransforms::evaluateASTNode(law->getMath(), d->getModel());
  EXPECT_EQ(sbmlmeaning::speciesSpeeds(*d->getModel()), (std::map<std::string, double>{{"A", -3}}));
  std::map<std::string, std::string> unitsByName;
  for (unsigned i = 0; i < d->getModel()->getNumParameters(); ++i) {
    unitsByName[d->getModel()->getParameter(i)->getName()] = d->getModel()->getParameter(i)->getUnits();
  }
  EXPECT_EQ(unitsByName["v"], "litre");
  EXPECT_EQ(unitsByName["k"], "");
}

}  // namespace
}  // namespace sbmltest

