// A unit is its factor and dimension, never its name: a unit definition
// whose id already names a unit (built-in, prefixed, a user unit that a
// loaded model or a sub-model uses, the engine's own marked ids) is read
// as that unit only where the two mean the same, and a unit that anything
// uses keeps its meaning on every path (a read, a failed read, "set" of
// its Composition or Multiplier, "addtolibrary").  Every expected value is
// worked out here in SI units by hand, and each read row's is checked
// again against libSBML's own conversion of the file's units to SI.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Units.hpp>

#include "SbmlHostFixture.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/QuantityComponent.hpp"
#include "kinetics/BLibrary.hpp"
#include "model/Kelbor.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

using Dimension = std::map<std::string, int>;

// A value in SI units: its number and the exponents of the SI base units
// (kilogram, mole, metre, second ...), dimensionless ones left out.
struct SI {
  double value = 0;
  Dimension dimension;
};

std::string describe(const SI& si) {
  std::string text = std::to_string(si.value);
  for (const auto& [kind, exponent] : si.dimension) text += " " + kind + "^" + std::to_string(exponent);
  return text;
}

void expectSameSI(const SI& observed, const SI& expected) {
  EXPECT_NEAR(observed.value, expected.value, 1e-9 * std::fabs(expected.value))
      << describe(observed) << " against " << describe(expected);
  EXPECT_EQ(observed.dimension, expected.dimension) << describe(observed) << " against " << describe(expected);
}

// One <unit> element.
std::string unitOf(const char* kind, int exponent = 1, int scale = 0, double multiplier = 1) {
  return std::string("<unit kind=\"") + kind + "\" exponent=\"" + std::to_string(exponent) + "\" scale=\"" +
         std::to_string(scale) + "\" multiplier=\"" + std::to_string(multiplier) + "\"/>";
}

// A file with one unit definition and a parameter p of that value in it.
std::string fileWith(const std::string& id, const std::string& units, double value, const std::string& name = "") {
  return l2v1("<listOfUnitDefinitions><unitDefinition id=\"" + id + "\"" +
              (name.empty() ? "" : " name=\"" + name + "\"") + "><listOfUnits>" + units +
              "</listOfUnits></unitDefinition></listOfUnitDefinitions><listOfParameters><parameter id=\"p\" value=\"" +
              std::to_string(value) + "\" units=\"" + id + "\"/></listOfParameters>",
              "id=\"file\" name=\"a file\"");
}

// libSBML's own reading of p of the file, in SI units.
SI libsbmlSI(const std::string& text) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Parameter& p = *document->getModel()->getParameter("p");
  const sbmlmeaning::SIUnit unit = sbmlmeaning::siUnitOf(p.getDerivedUnitDefinition());
  return SI{p.getValue() * unit.factor, unit.dimension};
}

class SbmlUnitMeaningTest : public SbmlUserUnitTest {
 protected:
  static kstr::QuantityComponent& quantity(OBInterface* handle) {
    return *dynamic_cast<kstr::QuantityComponent*>(componentOf(handle));
  }

  // A quantity's value in SI units, as the engine's units of it mean it.
  static SI engineSI(OBInterface* handle) {
    const kstr::QuantityComponent& q = quantity(handle);
    const OVUnits::UnitDescription d = getUnitManagerApiFcn()->describeUnit(q.getUnits());
    static const char* const kKinds[] = {"kilogram", "mole", "metre", "second", "kelvin", "ampere", "candela"};
    SI si{q.getInitialValue() * d.factor, {}};
    for (int k = 0; k < OVUnits::kNumBaseDimensions; ++k) {
      if (d.exponents[k] == 0) continue;
      si.dimension[kKinds[k]] = d.exponents[k];
      // The unit manager's mass is the gram.
      if (k == OVUnits::kGram) si.value *= std::pow(1e-3, d.exponents[k]);
    }
    return si;
  }

  OBInterface* add(OBInterface* owner, const char* method, const char* name) {
    return objectOf(host().call(owner, method, {host().str(name)}, 1).at(0));
  }
  OBInterface* quantityIn(OBInterface* owner, const char* method, const char* name, double value,
                          const char* valueProperty, const char* units, const char* unitsProperty) {
    OBInterface* made = add(owner, method, name);
    host().set(made, valueProperty, host().num(value));
    host().set(made, unitsProperty, host().str(units));
    return made;
  }
};

struct Row {
  const char* what;
  std::function<void()> act;
  // The error the act raises ("": none).
  const char* error;
  // The warnings it gives, in order.
  std::vector<std::string> warnings;
  // The value the row is about after the act, and what it must be in SI
  // units (none: a row that only refuses).
  std::function<OBInterface*()> observed;
  std::optional<SI> expected;
  // How many moles one unit_0 is after the act (the loaded model's values
  // are counted in it), and whether the loaded model needs compiling again.
  double unit0 = 1e-3;
  bool recompile = false;
  // Puts back what an accepted host change changed.
  std::function<void()> undo = nullptr;
};

TEST_F(SbmlUnitMeaningTest, AUnitDefinitionWhoseIdAlreadyNamesAUnit) {
  // The loaded models: model A uses the user units unit_0 (a millimole) and
  // myconc (a millimole per litre); model B's sub-model uses subu (3 mole).
  OBInterface* unit0 = addUserUnit("unit_0", "millimole", 1);
  addUserUnit("myconc", "millimole/litre", 1);
  OBInterface* subu = addUserUnit("subu", "mole", 3);
  OBInterface* a = host().construct("Model", {host().str("A")});
  OBInterface* cell = add(a, "addcompartment", "cell");
  OBInterface* speciesA = quantityIn(cell, "addspecies", "A", 2, "InitialAmount", "unit_0", "InitialAmountUnits");
  OBInterface* kA = quantityIn(a, "addparameter", "kA", 5, "Value", "unit_0", "ValueUnits");
  OBInterface* speciesC = quantityIn(cell, "addspecies", "C", 2, "InitialAmount", "myconc", "InitialAmountUnits");
  OBInterface* b = host().construct("Model", {host().str("B")});
  OBInterface* inner = add(b, "addmodel", "inner");
  OBInterface* innerCell = add(inner, "addcompartment", "innercell");
  OBInterface* speciesS = quantityIn(innerCell, "addspecies", "S", 4, "InitialAmount", "subu", "InitialAmountUnits");

  OBInterface* read = nullptr;
  const auto p = [&] { return children(read, "parameter").at(0); };
  const auto readRow = [&](const char* what, const std::string& id, const std::string& units, double value,
                           SI expected, std::vector<std::string> warnings, const std::string& name = "") {
    const std::string text = fileWith(id, units, value, name);
    // The row's own SI value is libSBML's reading of the file too.
    expectSameSI(libsbmlSI(text), expected);
    return Row{what, [&, text] { read = readText(text, {"skipcc"}); }, "", std::move(warnings), p, expected};
  };
  const std::string other = "Kestrion:SBMLUnitIdNamesOtherUnit";
  const std::string changed = "Kestrion:UnitChangedInUse";
  const Dimension mole{{"mole", 1}};
  const Dimension second{{"second", 1}};
  const Dimension volume{{"metre", 3}};
  const Dimension concentration{{"mole", 1}, {"metre", -3}};
  const auto set = [&](OBInterface* unit, const char* property, qxArray* value) {
    return [&, unit, property, value] { host().set(unit, property, value); };
  };
  const auto register_ = [&](const char* name, const char* composition, double multiplier) {
    return [&, name, composition, multiplier] { addUserUnit(name, composition, multiplier); };
  };
  std::vector<Row> rows = {
      readRow("built-in name, another meaning: day as an hour", "day", unitOf("second", 1, 0, 3600), 2,
              {7200, second}, {other}),
      readRow("built-in name, another meaning: molecule as a mole", "molecule", unitOf("mole"), 2, {2, mole},
              {other}),
      readRow("built-in name, another meaning: hour as a minute", "hour", unitOf("second", 1, 0, 60), 1, {60, second},
              {other}),
      readRow("built-in name, another meaning: hour as 3600 x 10^-3 second", "hour", unitOf("second", 1, -3, 3600), 1,
              {3.6, second}, {other}),
      readRow("built-in name, same meaning: hour as 3.6 x 10^3 second", "hour", unitOf("second", 1, 3, 3.6), 2,
              {7200, second}, {}),
      readRow("prefixed built-in, same meaning: millimole as a millimole", "millimole", unitOf("mole", 1, -3), 4,
              {4e-3, mole}, {}),
      readRow("prefixed built-in, another meaning: millimole as a micromole", "millimole", unitOf("mole", 1, -6), 4,
              {4e-6, mole}, {other}),
      readRow("prefixed built-in, another meaning: microlitre as a millilitre", "microlitre", unitOf("litre", 1, -3), 2,
              {2e-6, volume}, {other}),
      readRow("prefixed built-in, same meaning: microlitre as a microlitre", "microlitre", unitOf("litre", 1, -6), 2,
              {2e-9, volume}, {}),
      readRow("prefixed built-in, another meaning: millisecond as 60 seconds", "millisecond",
              unitOf("second", 1, 0, 60), 1, {60, second}, {other}),
      readRow("a user unit a loaded model uses, another meaning: unit_0 per second", "unit_0", unitOf("second", -1), 3,
              {3, {{"second", -1}}}, {other}),
      readRow("a user unit a loaded model uses, same meaning: unit_0 as a millimole", "unit_0", unitOf("mole", 1, -3),
              3, {3e-3, mole}, {}),
      readRow("a unit only a sub-model uses, another meaning: subu as a litre", "subu", unitOf("litre"), 1,
              {1e-3, volume}, {other}),
      readRow("the engine's own id of a user unit, another meaning: myconc as micromole per litre",
              "OVUSERUNIT_myconc", unitOf("mole", 1, -6) + unitOf("litre", -1), 1, {1e-3, concentration}, {other},
              "myconc"),
      readRow("the engine's own id of a user unit, same meaning: myconc as millimole per litre", "OVUSERUNIT_myconc",
              unitOf("mole", 1, -3) + unitOf("litre", -1), 1, {1, concentration}, {}, "myconc"),
      readRow("the engine's own id of a built-in unit, another meaning: liter as a millilitre",
              "OVBUILTINUNIT_liter", unitOf("litre", 1, -3), 1, {1e-6, volume}, {other}, "liter"),
      readRow("the engine's own id of a derived unit, another meaning: mole/liter times two",
              "OVDERIVEDUNIT_mole__liter", unitOf("mole", 1, 0, 2) + unitOf("litre", -1), 1, {2000, concentration},
              {other}, "mole/liter"),
      readRow("a percent: 50 percent is 0.5", "percent", unitOf("dimensionless", 1, 0, 0.01), 50, {0.5, {}}, {}),
      readRow("parts per million", "ppm", unitOf("dimensionless", 1, -6), 3, {3e-6, {}}, {}),
      {"a read that fails after giving unit_0 another meaning",
       [&] {
         readText(l2v1("<listOfUnitDefinitions><unitDefinition id=\"unit_0\"><listOfUnits>" + unitOf("second", -1) +
                       "</listOfUnits></unitDefinition></listOfUnitDefinitions><listOfCompartments><compartment "
                       "id=\"c\"/></listOfCompartments><listOfSpecies><species id=\"X\" compartment=\"c\" "
                       "initialAmount=\"-1\" substanceUnits=\"unit_0\"/></listOfSpecies>"),
                  {"skipcc"});
       },
       "Kestrion:SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML", {other}, nullptr, std::nullopt},
      // The host paths: a used unit keeps its dimension; a new factor
      // stands, with the warning, and the users' models compile again.
      {"Composition of a used unit into another dimension", set(unit0, "Composition", host().str("gram")),
       "Kestrion:UnitInUse", {}, nullptr, std::nullopt},
      {"Composition of a unit only a sub-model uses into another dimension",
       set(subu, "Composition", host().str("second")), "Kestrion:UnitInUse", {}, nullptr, std::nullopt},
      {"Multiplier of a used unit", set(unit0, "Multiplier", host().num(2)), "", {changed}, nullptr, std::nullopt,
       2e-3, true, [&] { host().set(unit0, "Multiplier", host().num(1)); }},
      {"Composition of a used unit, same dimension", set(unit0, "Composition", host().str("micromole")), "",
       {changed}, nullptr, std::nullopt, 1e-6, true,
       [&] { host().set(unit0, "Composition", host().str("millimole")); }},
      {"addtolibrary of a unit of the used name and another dimension", register_("unit_0", "second", 1),
       "Kestrion:UnitInUse", {}, nullptr, std::nullopt},
      {"addtolibrary of a unit of the used name and another factor", register_("unit_0", "millimole", 3), "",
       {changed}, nullptr, std::nullopt, 3e-3, true, [&] { addUserUnit("unit_0", "millimole", 1); }},
      {"addtolibrary of a unit of the used name and the same meaning", register_("unit_0", "mole", 1e-3), "", {},
       nullptr, std::nullopt},
  };
  BLibrary* library = BQuorvixRoot::getInstance()->getLibrary(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t unitsBefore = library->getUnits().size();
    kelbor(a)->setCompileNeeded(false);
    kelbor(b)->setCompileNeeded(false);
    read = nullptr;
    host().clearLogs();
    if (*row.error) {
      expectError(row.act, row.error);
      // Nothing of a refused operation stays: a failed read leaves the
      // library as it was.
      EXPECT_EQ(library->getUnits().size(), unitsBefore);
    } else {
      row.act();
    }
    EXPECT_EQ(warningIds(), row.warnings);
    if (row.expected) expectSameSI(engineSI(row.observed()), *row.expected);
    // The loaded models mean what they meant (or, after a host change of
    // unit_0's factor, keep their numbers in the changed unit), and
    // compile again exactly when their units changed.
    expectSameSI(engineSI(speciesA), {2 * row.unit0, mole});
    expectSameSI(engineSI(kA), {5 * row.unit0, mole});
    expectSameSI(engineSI(speciesC), {2, concentration});
    expectSameSI(engineSI(speciesS), {12, mole});
    EXPECT_EQ(kelbor(a)->getCompileNeeded(), row.recompile);
    EXPECT_FALSE(kelbor(b)->getCompileNeeded());
    if (row.undo) row.undo();
    if (read) host().call(read, "delete");
  }
  host().call(a, "delete");
  host().call(b, "delete");
}

// The time unit a file states its values in: the new model is simulated on
// that axis, its active configuration set's TimeUnits being the unit the
// file's "time" means (a built-in unit of that meaning where there is one).
TEST_F(SbmlUnitMeaningTest, TheFilesTimeUnitIsTheSimulationsTimeUnit) {
  const auto levelTwo = [](const std::string& units) {
    return l2v1((units.empty() ? "" : "<listOfUnitDefinitions><unitDefinition id=\"time\"><listOfUnits>" + units +
                                          "</listOfUnits></unitDefinition></listOfUnitDefinitions>") +
                "<listOfParameters><parameter id=\"k\" value=\"0.5\"/></listOfParameters>");
  };
  const std::string levelOne =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" "
      "version=\"2\"><model name=\"m\"><listOfUnitDefinitions><unitDefinition name=\"time\"><listOfUnits>"
      "<unit kind=\"second\" scale=\"3\"/></listOfUnits></unitDefinition></listOfUnitDefinitions><listOfCompartments><compartment name=\"c\"/>"
      "</listOfCompartments><listOfParameters><parameter name=\"k\" value=\"0.5\"/></listOfParameters></model>"
      "</sbml>";
  struct TimeRow {
    const char* what;
    std::string text;
    const char* timeUnits;
    // Seconds in one of it, worked out by hand.
    double seconds;
  };
  const TimeRow rows[] = {
      {"no time unit", levelTwo(""), "second", 1},
      {"time as the second", levelTwo(unitOf("second")), "second", 1},
      {"time in minutes", levelTwo(unitOf("second", 1, 0, 60)), "minute", 60},
      {"time in hours, as 3.6 x 10^3 second", levelTwo(unitOf("second", 1, 3, 3.6)), "hour", 3600},
      {"time in days", levelTwo(unitOf("second", 1, 0, 86400)), "day", 86400},
      {"time in milliseconds", levelTwo(unitOf("second", 1, -3)), "millisecond", 1e-3},
      {"time in units of 90 seconds", levelTwo(unitOf("second", 1, 0, 90)), "sbml_time_1", 90},
      {"level 1 time in kiloseconds (level 1 units have no multiplier)", levelOne, "kilosecond", 1000},
  };
  for (const TimeRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* m = readText(row.text, {"skipcc"});
    OBInterface* set = objectOf(host().call(m, "getconfigset", {host().str("active")}, 1).at(0));
    const std::string units = host().getString(set, "TimeUnits");
    EXPECT_EQ(units, row.timeUnits);
    EXPECT_NEAR(getUnitManagerApiFcn()->describeUnit(units).factor, row.seconds, 1e-12 * row.seconds);
    // Written back, the file's time unit means the same number of seconds,
    // as libSBML's own conversion to SI reads it (no definition: seconds).
    std::unique_ptr<SBMLDocument> written(readSBMLFromString(writeText(m).c_str()));
    const UnitDefinition* time = written->getModel()->getUnitDefinition("time");
    double writtenSeconds = 1;
    if (time) {
      std::unique_ptr<UnitDefinition> si(UnitDefinition::convertToSI(time));
      ASSERT_EQ(si->getNumUnits(), 1u);
      const Unit* second = si->getUnit(0);
      EXPECT_EQ(second->getKind(), UNIT_KIND_SECOND);
      EXPECT_EQ(second->getExponent(), 1);
      writtenSeconds = second->getMultiplier() * std::pow(10.0, second->getScale());
    }
    EXPECT_NEAR(writtenSeconds, row.seconds, 1e-12 * row.seconds);
    host().call(m, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
