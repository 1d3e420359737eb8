// Units and unit prefixes as a user makes them: construction, the user
// library, use as component units, the guards of built-in entries and the
// refusals of bad definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <ks_utils/Units.hpp>

#include "KineticsHostFixture.hpp"
#include "core/UnitTexts.hpp"
#include "kinetics/UnitUsers.hpp"
#include "kinetics/BUnitPrefixWrapper.hpp"
#include "kinetics/BUnitWrapper.hpp"

namespace ktest {
namespace {

using Strings = std::vector<std::string>;

class UnitHostTest : public KineticsHostTest {
 protected:
  void addToLibrary(OBInterface* object) { host().call(getOBIRoot(), "addtolibrary", {host().handle(object)}, 1); }
  void removeUnit(const char* name) {
    host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str(name)});
  }
  void removePrefix(const char* name) {
    host().call(getOBIRoot(), "removefromlibrary", {host().str("unitprefix"), host().str(name)});
  }

  struct PrefixRow {
    const char* name;
    double exponent;
  };
  struct UnitRow {
    const char* name;
    const char* composition;
    double multiplier;
  };
  // User prefixes and units of the rows, in the user library, in order.
  std::vector<OBInterface*> addPrefixes(const std::vector<PrefixRow>& rows) {
    std::vector<OBInterface*> made;
    for (const PrefixRow& row : rows) {
      made.push_back(host().construct("UnitPrefix", {host().str(row.name), host().num(row.exponent)}));
      addToLibrary(made.back());
    }
    return made;
  }
  // An act that sets the object's Name.
  std::function<void()> renameTo(OBInterface* object, const char* name) {
    return [this, object, name] { host().set(object, "Name", host().str(name)); };
  }
  // An act that is refused with the error (its text: "" when only the
  // identifier is checked).
  struct RefusalCase {
    const char* label;
    std::function<void()> act;
    const char* id;
    const char* text;
  };
  std::vector<OBInterface*> addUnits(const std::vector<UnitRow>& rows) {
    std::vector<OBInterface*> made;
    for (const UnitRow& row : rows) {
      made.push_back(
          host().construct("Unit", {host().str(row.name), host().str(row.composition), host().num(row.multiplier)}));
      addToLibrary(made.back());
    }
    return made;
  }
};

TEST_F(UnitHostTest, UserUnitsServeComponentsAndConversions) {
  OBInterface* mM = host().construct("Unit", {host().str("mM"), host().str("millimole/litre")});
  OBInterface* myconc = host().construct("Unit", {host().str("myconc"), host().str("mM"), host().num(2)});
  OBInterface* vessel = host().construct("Unit", {host().str("vessel"), host().str("litre"), host().num(0.5),
                                                  host().str("Notes"), host().str("half a litre")});
  EXPECT_EQ(host().getString(vessel, "Notes"), "half a litre");
  EXPECT_EQ(qxGetScalar(host().get(myconc, "Multiplier")), 2.0);
  EXPECT_EQ(qxGetScalar(host().get(myconc, "conversionfactor")), 2.0);
  for (OBInterface* unit : {mM, myconc, vessel}) addToLibrary(unit);
  EXPECT_EQ(library(1)->getUnits().size(), 3u);
  EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("myconc", "mole/litre").convert(1.0), 2e-3, 1e-18);

  OBInterface* m = model();
  OBInterface* cell = call1(m, "addcompartment", {host().str("cell")});
  host().set(cell, "CapacityUnits", host().str("vessel"));
  OBInterface* s = call1(m, "addspecies", {host().str("S")});
  host().set(s, "InitialAmountUnits", host().str("myconc"));
  EXPECT_EQ(host().getString(cell, "CapacityUnits"), "vessel");
  EXPECT_EQ(host().getString(s, "InitialAmountUnits"), "myconc");

  // A changed multiplier shows in the next conversion.
  host().set(myconc, "Multiplier", host().num(4));
  EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("myconc", "mole/litre").convert(1.0), 4e-3, 1e-18);
  // A library unit cannot be deleted; removed from the library it can.
  EXPECT_FALSE(host().destroy(myconc));
  EXPECT_EQ(warningIds().back(), "Kestrion:UnitInUserLibraryCannotBeRemoved");
  // Nor can it leave the library while a component uses it.
  expectHostError([&] { removeUnit("myconc"); }, "Kestrion:UnitInUse",
                  "The unit 'myconc' cannot be removed or renamed because the species 'S' uses it.");
  host().call(m, "delete");
  removeUnit("myconc");
  EXPECT_FALSE(getUnitManagerApiFcn()->isKnown("myconc"));
  // The wrapper keeps a copy of its definition.
  EXPECT_EQ(host().getString(myconc, "Composition"), "mM");
  EXPECT_TRUE(host().destroy(myconc));
  removeUnit("vessel");
  removeUnit("mM");
  EXPECT_TRUE(library(1)->getUnits().empty());
}

TEST_F(UnitHostTest, BuiltinUnitsAndPrefixesCannotChange) {
  OBInterface* mole = library(0)->findUnit("mole")->getOBI();
  OBInterface* kilo = library(0)->findUnitPrefix("kilo")->getOBI();
  ASSERT_NE(mole, nullptr);
  ASSERT_NE(kilo, nullptr);
  EXPECT_EQ(mole->getUp(), getOBIRoot());
  const std::vector<std::pair<OBInterface*, const char*>> guarded = {
      {mole, "Composition"}, {mole, "Multiplier"}, {mole, "Offset"}, {mole, "conversionfactor"},
      {mole, "conversionoffset"}, {mole, "Name"}, {mole, "Notes"}, {kilo, "Exponent"}, {kilo, "Name"}};
  for (const auto& [object, property] : guarded) {
    SCOPED_TRACE(property);
    const std::string name = property;
    const bool text = name == "Composition" || name == "Name" || name == "Notes";
    // The aliases are the engine's own (flagged like AnnotationFull).
    const bool internal = name.rfind("conversion", 0) == 0;
    expectHostError([&, object = object, property = property] {
      host().set(object, property, text ? host().str("gram") : host().num(2), internal);
    }, "Kestrion:CannotChangeBuiltinLibraryComponent", "Changing builtin library components is not allowed");
  }
  EXPECT_EQ(host().getString(mole, "Composition"), "mole");
  EXPECT_EQ(qxGetScalar(host().get(kilo, "Exponent")), 3.0);
  EXPECT_FALSE(host().destroy(mole));
  EXPECT_FALSE(host().destroy(kilo));
  removeUnit("mole");
  removePrefix("kilo");
  EXPECT_EQ(warningIds(), (Strings{"Kestrion:UnitInUserLibraryCannotBeRemoved",
                                   "Kestrion:UnitPrefixInUserLibraryCannotBeRemoved",
                                   "Kestrion:UnitDoesNotExistInUser", "Kestrion:UnitPrefixDoesNotExistInUser"}));
  EXPECT_TRUE(getUnitManagerApiFcn()->isBuiltIn("mole"));
}

// A unit registered under a name that already names a unit of the same
// meaning (by factor and dimension, whatever its text) is that unit:
// nothing changes and nothing is said.  The same name with another meaning
// is refused.
TEST_F(UnitHostTest, RegisteringANameThatMeansTheSameChangesNothing) {
  const std::vector<OBInterface*> mine = addUnits({{"myconc", "millimole/litre", 1}});
  struct Row {
    const char* name;
    const char* composition;
    double multiplier;
  };
  const Row rows[] = {
      {"hour", "second", 3600},        {"hour", "minute", 60},         {"millimole", "mole", 1e-3},
      {"kilometer", "meter", 1000},    {"myconc", "mole/meter^3", 1},  {"myconc", "micromole/millilitre", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " as " + row.composition);
    host().clearLogs();
    addToLibrary(host().construct("Unit", {host().str(row.name), host().str(row.composition), host().num(row.multiplier)}));
    EXPECT_EQ(warningIds(), Strings{});
    EXPECT_EQ(library(1)->getUnits().size(), 1u);
    EXPECT_EQ(library(1)->findUnit("myconc")->getOBI(), mine[0]);
  }
  expectHostError(
      [&] { addToLibrary(host().construct("Unit", {host().str("hour"), host().str("second"), host().num(60)})); },
      "Kestrion:UNIT_CANNOTADDBUILTIN_TOUSER");
  expectHostError(
      [&] { addToLibrary(host().construct("Unit", {host().str("millimole"), host().str("mole"), host().num(1e-6)})); },
      "Kestrion:UnitNameIsPrefixedUnit");
  removeUnit("myconc");
}

TEST_F(UnitHostTest, BadDefinitionsAreRefusedAndAttachNothing) {
  struct Case {
    const char* label;
    std::vector<qxArray*> args;
    const char* id;
  };
  const std::vector<Case> cases = {
      {"double slash", {host().str("u1"), host().str("mole//litre")}, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"power of a name", {host().str("u2"), host().str("mole^x")}, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"number in the text", {host().str("u3"), host().str("2 mole")}, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"unknown unit", {host().str("u4"), host().str("furlong")}, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"prefix on kilogram", {host().str("u5"), host().str("millikilogram")}, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"built-in name", {host().str("mole"), host().str("gram")}, "Kestrion:UNIT_CANNOTADDBUILTIN_TOUSER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OBInterface* unit = host().construct("Unit", {c.args[0], c.args[1]});
    expectHostError([&] { addToLibrary(unit); }, c.id);
    EXPECT_TRUE(library(1)->getUnits().empty());
    EXPECT_EQ(unit->getUp(), nullptr);
  }
  expectHostError([&] { addToLibrary(host().construct("UnitPrefix", {host().str("kilo"), host().num(4)})); },
                  "Kestrion:UNITPREFIX_CANNOTADDBUILTIN_TOUSER",
                  "The unit prefix 'kilo' is a built-in unit prefix and cannot be added to the user-defined library.");
  EXPECT_TRUE(library(1)->getUnitPrefixes().empty());
  // Values that would corrupt every conversion are refused where they are set.
  OBInterface* unit = host().construct("Unit", {host().str("u6"), host().str("mole")});
  expectHostError([&] { host().set(unit, "Multiplier", host().num(0)); }, "Kestrion:UnitsCannotHaveZeroMultiplier");
  expectHostError([&] { host().set(unit, "Offset", host().num(std::numeric_limits<double>::infinity())); },
                  "Kestrion:UNITOFFSET_NOT_NUMERIC", "Invalid OFFSET. OFFSET must be a real number.");
  expectHostError([&] { host().set(unit, "conversionfactor", host().num(std::nan("")), true); },
                  "Kestrion:UNITMULTIPLIER_NOT_NUMERIC", "Invalid MULTIPLIER. MULTIPLIER must be a real number.");
  OBInterface* prefix = host().construct("UnitPrefix", {host().str("p1"), host().num(2)});
  expectHostError([&] { host().set(prefix, "Exponent", host().num(1e12)); }, "Kestrion:UNITPREFIXEXPONENT_NOT_NUMERIC",
                  "Invalid EXPONENT. EXPONENT must be a real number.");
  EXPECT_EQ(qxGetScalar(host().get(unit, "Multiplier")), 1.0);
  EXPECT_EQ(qxGetScalar(host().get(prefix, "Exponent")), 2.0);
}

// Names a user unit or prefix may not take (among them names that would
// give a text that already means something a second meaning), removals or
// renames that would leave other user units or the units of components
// without a meaning, and definitions that would put a unit or the user
// units built on it out of range or into another dimension: each is
// refused with its own error, and the units, the prefixes and what they
// convert to stay.
TEST_F(UnitHostTest, UnitNamesAndUsesThatAreRefused) {
  const std::vector<OBInterface*> prefixes = addPrefixes({{"myp", 2}, {"m", 0}, {"pq", 3}});
  OBInterface* myp = prefixes[0];
  const std::vector<OBInterface*> units = addUnits({{"base1", "mole/litre", 1},
                                                    {"base2", "mole/litre", 1},
                                                    {"free1", "mole", 1},
                                                    {"d1", "base1/second", 1},
                                                    {"d2", "microbase2", 1},
                                                    {"d3", "mypmole", 1},
                                                    {"ilometer", "meter", 3},
                                                    {"vol1", "litre", 1},
                                                    {"tinya", "mole", 1e-200},
                                                    {"tinyc", "tinya", 1e-100}});
  OBInterface* base1 = units[0];
  OBInterface* base2 = units[1];
  OBInterface* free1 = units[2];
  OBInterface* vol1 = units[7];
  OBInterface* tinya = units[8];
  OBInterface* m = model();
  OBInterface* cell = call1(m, "addcompartment", {host().str("cell")});
  host().set(cell, "CapacityUnits", host().str("vol1"));
  OBInterface* s = call1(cell, "addspecies", {host().str("S")});
  host().set(s, "InitialAmountUnits", host().str("d2"));
  OBInterface* p = call1(m, "addparameter", {host().str("P")});
  host().set(p, "ValueUnits", host().str("pqfree1"));
  // Adding a new unit (a prefix with a number as second argument).
  const auto add = [&](const char* name, const char* composition) {
    return [&, name, composition] { addToLibrary(host().construct("Unit", {host().str(name), host().str(composition)})); };
  };
  const auto addPrefix = [&](const char* name) {
    return [&, name] { addToLibrary(host().construct("UnitPrefix", {host().str(name), host().num(3)})); };
  };
  const auto rename = [&](OBInterface* object, const char* name) { return renameTo(object, name); };
  const std::vector<RefusalCase> cases = {
      {"built-in prefix on a built-in unit", [&] {
         addToLibrary(host().construct("Unit", {host().str("millimole"), host().str("mole"), host().num(5)}));
       },
       "Kestrion:UnitNameIsPrefixedUnit",
       "The unit name 'millimole' already means the prefix 'milli' on the unit 'mole' and cannot name a unit of "
       "its own."},
      {"user prefix on a built-in unit", add("myplitre", "litre"),
       "Kestrion:UnitNameIsPrefixedUnit", ""},
      {"built-in prefix on a user unit", add("kilobase1", "mole"),
       "Kestrion:UnitNameIsPrefixedUnit", ""},
      {"renamed to a prefixed name", rename(free1, "nanomole"), "Kestrion:UnitNameIsPrefixedUnit", ""},
      {"removing a unit another uses", [&] { removeUnit("base1"); }, "Kestrion:UnitInUse",
       "The unit 'base1' cannot be removed or renamed because the user-defined unit 'd1' uses it."},
      {"removing a unit another uses with a prefix", [&] { removeUnit("base2"); }, "Kestrion:UnitInUse",
       "The unit 'base2' cannot be removed or renamed because the user-defined unit 'd2' uses it."},
      {"removing a used unit by handle",
       [&] { host().call(getOBIRoot(), "removefromlibrary", {host().handle(base1)}); }, "Kestrion:UnitInUse", ""},
      {"renaming a unit another uses", rename(base1, "base1x"), "Kestrion:UnitInUse", ""},
      {"renaming a unit used with a prefix", rename(base2, "base2x"), "Kestrion:UnitInUse", ""},
      {"removing a used prefix", [&] { removePrefix("myp"); }, "Kestrion:UnitPrefixInUse",
       "The unit prefix 'myp' cannot be removed or renamed because the user-defined unit 'd3' uses it."},
      {"renaming a used prefix", rename(myp, "myq"), "Kestrion:UnitPrefixInUse", ""},
      {"empty unit name", add("", "mole"), "Kestrion:KSUNIT_INVALID_NAME",
       "Invalid unit name ''."},
      {"unit name with a blank", add("my unit", "mole"), "Kestrion:KSUNIT_INVALID_NAME",
       "Invalid unit name 'my unit'."},
      {"unit name with a leading digit", add("2mole", "mole"),
       "Kestrion:KSUNIT_INVALID_NAME", ""},
      {"empty prefix name", addPrefix(""), "Kestrion:KSUNIT_INVALID_NAME",
       "Invalid unit prefix name ''."},
      {"prefix name with a sign", addPrefix("p-q"),
       "Kestrion:KSUNIT_INVALID_NAME", ""},
      {"library unit renamed to an empty name", rename(free1, ""), "Kestrion:KSUNIT_INVALID_NAME", ""},
      // Units and prefixes that components use.
      {"removing a unit a species uses", [&] { removeUnit("d2"); }, "Kestrion:UnitInUse",
       "The unit 'd2' cannot be removed or renamed because the species 'S' uses it."},
      {"renaming a unit a compartment uses", rename(vol1, "vol2"), "Kestrion:UnitInUse",
       "The unit 'vol1' cannot be removed or renamed because the compartment 'cell' uses it."},
      {"renaming a unit a parameter uses with a prefix", rename(free1, "free2"), "Kestrion:UnitInUse",
       "The unit 'free1' cannot be removed or renamed because the parameter 'P' uses it."},
      {"removing a prefix a parameter uses", [&] { removePrefix("pq"); }, "Kestrion:UnitPrefixInUse",
       "The unit prefix 'pq' cannot be removed or renamed because the parameter 'P' uses it."},
      {"renaming a prefix a parameter uses", rename(prefixes[2], "pr"), "Kestrion:UnitPrefixInUse", ""},
      // Names that would give a text that means something already a second
      // meaning.
      {"unit taking over a built-in prefixed name", add("illimole", "mole"), "Kestrion:UnitNameHasSecondMeaning",
       "The unit name 'illimole' cannot be used: with the prefix 'm' it gives 'millimole', which already has a "
       "meaning."},
      {"unit renamed to take over a prefixed name", rename(free1, "illiliter"), "Kestrion:UnitNameHasSecondMeaning",
       ""},
      {"prefix taking over a built-in prefixed name", addPrefix("k"), "Kestrion:UnitPrefixNameHasSecondMeaning",
       "The unit prefix name 'k' cannot be used: on the unit 'ilometer' it gives 'kilometer', which already has a "
       "meaning."},
      {"prefix renamed to take over a prefixed name", rename(prefixes[2], "k"),
       "Kestrion:UnitPrefixNameHasSecondMeaning", ""},
      // Factors beyond the range of a number, through other user units.
      {"unit whose factor underflows",
       [&] {
         addToLibrary(host().construct("Unit", {host().str("tinyb"), host().str("tinya"), host().num(1e-200)}));
       },
       "Kestrion:UnitOutOfRange",
       "The unit 'tinyb' cannot be defined as 'tinya': its factor over the base units would lie outside the range "
       "of a number."},
      {"multiplier that puts a dependent out of range", [&] { host().set(tinya, "Multiplier", host().num(1e-250)); },
       "Kestrion:UnitDependentOutOfRange",
       "The unit 'tinya' cannot be changed: the user-defined unit 'tinyc' that uses it would lie outside the range "
       "of a number."},
      {"composition that changes a dependent's dimension",
       [&] { host().set(tinya, "Composition", host().str("second")); }, "Kestrion:UnitDependentChangesDimension",
       "The unit 'tinya' cannot be changed: the user-defined unit 'tinyc' that uses it would change its "
       "dimension."},
      {"replacement that changes a dependent's dimension",
       [&] {
         addToLibrary(host().construct("Unit", {host().str("tinya"), host().str("second"), host().num(1e-200)}));
       },
       "Kestrion:UnitDependentChangesDimension", ""},
  };
  OVUnits::UnitManagerApi* manager = getUnitManagerApiFcn();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    expectHostError(c.act, c.id, c.text);
    EXPECT_EQ(library(1)->getUnits().size(), 10u);
    EXPECT_EQ(library(1)->getUnitPrefixes().size(), 3u);
    EXPECT_EQ(host().getString(base1, "Name"), "base1");
    EXPECT_EQ(host().getString(base2, "Name"), "base2");
    EXPECT_EQ(host().getString(free1, "Name"), "free1");
    EXPECT_EQ(host().getString(myp, "Name"), "myp");
    EXPECT_NEAR(manager->getConverter("millimole/liter", "mole/liter").convert(1.0), 1e-3, 1e-18);
    EXPECT_NEAR(manager->getConverter("d1", "mole/(litre*second)").convert(1.0), 1.0, 1e-15);
    EXPECT_NEAR(manager->getConverter("d2", "mole/litre").convert(1.0), 1e-6, 1e-21);
    EXPECT_NEAR(manager->getConverter("d3", "mole").convert(1.0), 100.0, 1e-12);
    EXPECT_EQ(host().getString(s, "InitialAmountUnits"), "d2");
    EXPECT_EQ(host().getString(vol1, "Name"), "vol1");
    EXPECT_EQ(host().getString(prefixes[2], "Name"), "pq");
    EXPECT_EQ(qxGetScalar(host().get(tinya, "Multiplier")), 1e-200);
    EXPECT_EQ(host().getString(tinya, "Composition"), "mole");
    EXPECT_NEAR(manager->getConverter("kilometer", "meter").convert(1.0), 1000.0, 1e-12);
    EXPECT_NEAR(manager->getConverter("pqfree1", "mole").convert(1.0), 1000.0, 1e-12);
    EXPECT_NEAR(manager->getConverter("tinyc", "mole").convert(1.0), 1e-300, 1e-312);
    EXPECT_FALSE(manager->isKnown("tinyb"));
  }
  // Once nothing uses them, they may be renamed (the library finds them
  // under their new names) and they go.
  host().call(m, "delete");
  host().set(free1, "Name", host().str("freeone"));
  host().set(prefixes[2], "Name", host().str("pr"));
  EXPECT_EQ(library(1)->findUnit("freeone")->getOBI(), free1);
  EXPECT_EQ(library(1)->findUnit("free1"), nullptr);
  EXPECT_EQ(library(1)->findUnitPrefix("pr")->getOBI(), prefixes[2]);
  for (const char* name : {"d1", "d2", "d3", "base1", "base2", "freeone", "ilometer", "vol1", "tinyc", "tinya"}) {
    removeUnit(name);
  }
  for (const char* name : {"myp", "m", "pr"}) removePrefix(name);
  EXPECT_TRUE(library(1)->getUnits().empty());
  EXPECT_TRUE(library(1)->getUnitPrefixes().empty());
}

// A unit or prefix is in use wherever a model tree holds its name: in a
// sub-model's species, a dose's AmountUnits, TimeUnits or RateUnits, a
// species' ChargeUnits, or through a prefix.  Removing, renaming or
// re-dimensioning it is refused, naming the holder; a prefix Exponent that
// would leave a user unit or a holder's units out of range is refused; one
// that leaves them in range stands, with a warning, and the models whose
// units it changes compile again.
TEST_F(UnitHostTest, UnitsUsedAnywhereInAModelTreeAreGuarded) {
  const std::vector<OBInterface*> prefixes = addPrefixes({{"qq", 2}, {"qr", 2}, {"qs", 2}});
  const std::vector<OBInterface*> units = addUnits({{"subu", "mole", 3},
                                                    {"doseamt", "mole", 2},
                                                    {"dosetime", "second", 60},
                                                    {"doserate", "mole/second", 5},
                                                    {"chargeu", "coulomb", 1},
                                                    {"hugeu", "qqmole", 1e300},
                                                    {"huge2", "mole", 1e300},
                                                    {"modeltime", "second", 90}});
  OBInterface* top = model("top");
  OBInterface* inner = call1(top, "addmodel", {host().str("inner")});
  OBInterface* innerCell = call1(inner, "addcompartment", {host().str("innercell")});
  OBInterface* s = call1(innerCell, "addspecies", {host().str("S")});
  host().set(s, "InitialAmountUnits", host().str("subu"));
  OBInterface* t = call1(innerCell, "addspecies", {host().str("T")});
  host().set(t, "InitialAmountUnits", host().str("qsmole"));
  OBInterface* other = model("other");
  OBInterface* c = call1(other, "addcompartment", {host().str("c")});
  OBInterface* charged = call1(c, "addspecies", {host().str("Q")});
  host().set(charged, "ChargeUnits", host().str("chargeu"));
  OBInterface* p = call1(other, "addparameter", {host().str("P")});
  host().set(p, "ValueUnits", host().str("qrhuge2"));
  OBInterface* dose = call1(other, "adddose", {host().str("d1"), host().str("schedule")});
  host().set(dose, "AmountUnits", host().str("doseamt"));
  host().set(dose, "TimeUnits", host().str("dosetime"));
  host().set(dose, "RateUnits", host().str("doserate"));
  host().set(objectOf(host().call(other, "getconfigset", {host().str("default")}, 1).at(0)), "TimeUnits",
             host().str("modeltime"));
  const auto rename = [&](OBInterface* object, const char* name) { return renameTo(object, name); };
  const std::vector<RefusalCase> cases = {
      {"removing a unit only a sub-model's species uses", [&] { removeUnit("subu"); }, "Kestrion:UnitInUse",
       "The unit 'subu' cannot be removed or renamed because the species 'S' uses it."},
      {"renaming a unit only a sub-model's species uses", rename(units[0], "subu2"), "Kestrion:UnitInUse", ""},
      {"giving a unit a sub-model uses another dimension", [&] { host().set(units[0], "Composition", host().str("litre")); },
       "Kestrion:UnitInUse",
       "The unit 'subu' cannot change from 3 mole to 0.003 metre^3, another dimension: the species 'S' uses it."},
      {"removing a unit a dose's AmountUnits uses", [&] { removeUnit("doseamt"); }, "Kestrion:UnitInUse",
       "The unit 'doseamt' cannot be removed or renamed because the scheduledose 'd1' uses it."},
      {"removing a unit a dose's TimeUnits uses", [&] { removeUnit("dosetime"); }, "Kestrion:UnitInUse", ""},
      {"renaming a unit a dose's RateUnits uses", rename(units[3], "doserate2"), "Kestrion:UnitInUse", ""},
      {"removing a unit a species' ChargeUnits uses", [&] { removeUnit("chargeu"); }, "Kestrion:UnitInUse",
       "The unit 'chargeu' cannot be removed or renamed because the species 'Q' uses it."},
      {"removing a unit that is a model's time unit", [&] { removeUnit("modeltime"); }, "Kestrion:UnitInUse",
       "The unit 'modeltime' cannot be removed or renamed because the model 'other' uses it."},
      {"giving a model's time unit another dimension",
       [&] { host().set(units[7], "Composition", host().str("mole")); }, "Kestrion:UnitInUse", ""},
      {"removing a prefix a sub-model's species uses", [&] { removePrefix("qs"); }, "Kestrion:UnitPrefixInUse",
       "The unit prefix 'qs' cannot be removed or renamed because the species 'T' uses it."},
      {"a prefix Exponent that puts a user unit out of range",
       [&] { host().set(prefixes[0], "Exponent", host().num(9)); }, "Kestrion:UnitDependentOutOfRange",
       "The unit prefix 'qq' cannot be changed: the user-defined unit 'hugeu' that uses it would lie outside\n"
       " the range of a number."},
      {"a prefix Exponent that puts a parameter's units out of range",
       [&] { host().set(prefixes[1], "Exponent", host().num(9)); }, "Kestrion:UnitPrefixInUse",
       "The unit prefix 'qr' cannot take the exponent 9: the units 'qrhuge2' of the parameter 'P' would lie "
       "outside\n the range of a number."},
      {"a new prefix of that name that puts a parameter's units out of range",
       [&] { addToLibrary(host().construct("UnitPrefix", {host().str("qr"), host().num(9)})); },
       "Kestrion:UnitPrefixInUse",
       "The unit prefix 'qr' cannot take the exponent 9: the units 'qrhuge2' of the parameter 'P' would lie "
       "outside\n the range of a number."},
      {"a new prefix of that name that puts a user unit out of range",
       [&] { addToLibrary(host().construct("UnitPrefix", {host().str("qq"), host().num(9)})); },
       "Kestrion:UnitDependentOutOfRange", ""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    expectHostError(c.act, c.id, c.text);
    EXPECT_EQ(library(1)->getUnits().size(), 8u);
    EXPECT_EQ(library(1)->getUnitPrefixes().size(), 3u);
    for (OBInterface* prefix : prefixes) EXPECT_EQ(qxGetScalar(host().get(prefix, "Exponent")), 2.0);
    EXPECT_EQ(host().getString(units[0], "Name"), "subu");
    EXPECT_EQ(host().getString(units[0], "Composition"), "mole");
    EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("hugeu", "mole").convert(1.0), 1e302, 1e290);
  }
  // A prefix Exponent that leaves every unit in range stands: the
  // sub-model's species keeps its number in the changed unit, and the
  // sub-model and the model above it compile again; a model that does not
  // use the prefix need not.
  kelbor(top)->setCompileNeeded(false);
  kelbor(inner)->setCompileNeeded(false);
  kelbor(other)->setCompileNeeded(false);
  host().clearLogs();
  host().set(prefixes[2], "Exponent", host().num(3));
  EXPECT_EQ(warningIds(), Strings{"Kestrion:UnitPrefixChangedInUse"});
  EXPECT_TRUE(kelbor(inner)->getCompileNeeded());
  EXPECT_TRUE(kelbor(top)->getCompileNeeded());
  EXPECT_FALSE(kelbor(other)->getCompileNeeded());
  EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("qsmole", "mole").convert(1.0), 1000.0, 1e-9);
  // A new prefix registered under that name changes the same unit: the
  // same warning, the same models compile again.
  kelbor(top)->setCompileNeeded(false);
  kelbor(inner)->setCompileNeeded(false);
  host().clearLogs();
  addToLibrary(host().construct("UnitPrefix", {host().str("qs"), host().num(7)}));
  EXPECT_EQ(warningIds(), Strings{"Kestrion:UnitPrefixChangedInUse"});
  EXPECT_TRUE(kelbor(inner)->getCompileNeeded());
  EXPECT_TRUE(kelbor(top)->getCompileNeeded());
  EXPECT_FALSE(kelbor(other)->getCompileNeeded());
  EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("qsmole", "mole").convert(1.0), 1e7, 1e-3);
  EXPECT_EQ(library(1)->getUnitPrefixes().size(), 3u);
  host().call(top, "delete");
  host().call(other, "delete");
  for (const char* name : {"subu", "doseamt", "dosetime", "doserate", "chargeu", "hugeu", "huge2", "modeltime"}) {
    removeUnit(name);
  }
  for (const char* name : {"qq", "qr", "qs"}) removePrefix(name);
  EXPECT_TRUE(library(1)->getUnits().empty());
}

// A refused prefix Exponent leaves no trace: the exponent, every unit's
// meaning, the models' compile marks, the warnings and the desktop's
// property notices are as they were; a value that
// stands changes the meaning of the texts that use the prefix, warns once
// and marks for compiling the models that use it, and only those (none
// when no component uses it).  A new prefix registered under a used
// prefix's name gives that name another exponent, and is decided the same
// way: refused with the library unchanged, or standing in the old one's
// place with the same warning and marks.
TEST_F(UnitHostTest, ARefusedPrefixExponentLeavesNoTrace) {
  std::vector<OBInterface*> prefixes = addPrefixes({{"pa", 2}, {"pb", 2}, {"pd", 2}, {"pf", 2}});
  addUnits({{"bigu", "pamole", 1e300}, {"huge2", "mole", 1e300}, {"tiny", "mole", 1e-300}});
  OBInterface* m = model("m");
  OBInterface* c = call1(m, "addcompartment", {host().str("c")});
  OBInterface* s = call1(c, "addspecies", {host().str("S")});
  host().set(s, "InitialAmountUnits", host().str("pbhuge2"));
  OBInterface* p = call1(m, "addparameter", {host().str("P")});
  host().set(p, "ValueUnits", host().str("pdtiny"));
  OBInterface* q = call1(m, "addparameter", {host().str("Q")});
  host().set(q, "ValueUnits", host().str("pfmole"));
  OBInterface* unrelated = model("unrelated");
  // The meanings in mole of the texts in use, worked out by hand.
  const auto moles = [](const char* text) { return getUnitManagerApiFcn()->getConverter(text, "mole").convert(1.0); };
  const auto expectMeanings = [&](double pa, double pb, double pd, double pf) {
    EXPECT_NEAR(moles("bigu"), pa * 1e300, pa * 1e288);
    EXPECT_NEAR(moles("pbhuge2"), pb * 1e300, pb * 1e288);
    EXPECT_NEAR(moles("pdtiny"), pd * 1e-300, pd * 1e-312);
    EXPECT_NEAR(moles("pfmole"), pf, pf * 1e-12);
  };
  const char* const names[] = {"pa", "pb", "pd", "pf"};
  enum How { byExponent, byRegistration };
  struct Row {
    const char* label;
    How how;
    size_t prefix;
    double exponent;
    const char* id;  // the refusal, or null when the value stands
  };
  const Row rows[] = {
      {"an exponent that puts a user unit out of range", byExponent, 0, 9, "Kestrion:UnitDependentOutOfRange"},
      {"an exponent that puts a species' units out of range", byExponent, 1, 9, "Kestrion:UnitPrefixInUse"},
      {"an exponent that takes a parameter's units to zero", byExponent, 2, -30, "Kestrion:UnitPrefixInUse"},
      {"an exponent that is no number", byExponent, 3, std::nan(""), "Kestrion:UNITPREFIXEXPONENT_NOT_NUMERIC"},
      {"an exponent beyond 308", byExponent, 3, 309, "Kestrion:UNITPREFIXEXPONENT_NOT_NUMERIC"},
      {"the same exponent after rounding", byExponent, 3, 2.4, nullptr},
      {"an exponent that keeps every unit in range", byExponent, 3, 3, nullptr},
      {"an exponent that a user unit takes in range", byExponent, 0, -3, nullptr},
      {"a prefix of the name that puts a user unit out of range", byRegistration, 0, 9,
       "Kestrion:UnitDependentOutOfRange"},
      {"a prefix of the name that puts a species' units out of range", byRegistration, 1, 9,
       "Kestrion:UnitPrefixInUse"},
      {"a prefix of the name that takes a parameter's units to zero", byRegistration, 2, -30,
       "Kestrion:UnitPrefixInUse"},
      {"a prefix of the name with another exponent, every unit in range", byRegistration, 3, 7, nullptr},
      {"a prefix of the name that a user unit takes in range", byRegistration, 0, -2, nullptr},
      {"a prefix of the name with the same exponent", byRegistration, 3, 7, nullptr},
  };
  double factors[4] = {100, 100, 100, 100};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    kelbor(m)->setCompileNeeded(false);
    kelbor(unrelated)->setCompileNeeded(false);
    host().clearLogs();
    const double before = factors[row.prefix];
    OBInterface* fresh = nullptr;
    const auto act = [&] {
      if (row.how == byExponent) {
        host().set(prefixes[row.prefix], "Exponent", host().num(row.exponent));
        return;
      }
      fresh = host().construct("UnitPrefix", {host().str(names[row.prefix]), host().num(row.exponent)});
      addToLibrary(fresh);
    };
    if (row.id) {
      expectHostError(act, row.id, "");
      EXPECT_EQ(warningIds(), Strings{});
      EXPECT_TRUE(host().postSetEvents().empty());
      EXPECT_FALSE(kelbor(m)->getCompileNeeded());
      // The library holds the prefix it held, the unit manager the same
      // object under the name.
      EXPECT_EQ(library(1)->getUnitPrefixes().size(), 4u);
      EXPECT_EQ(library(1)->findUnitPrefix(names[row.prefix]), componentOf(prefixes[row.prefix]));
      EXPECT_EQ(getUnitManagerApiFcn()->getPrefixService()->getPrefix(names[row.prefix]),
                static_cast<BUnitPrefixWrapper*>(componentOf(prefixes[row.prefix]))->getPrefixObject());
    } else {
      act();
      if (fresh && library(1)->findUnitPrefix(names[row.prefix]) == componentOf(fresh)) prefixes[row.prefix] = fresh;
      factors[row.prefix] = std::pow(10.0, std::round(row.exponent));
      // No component uses bigu, the only user of pa.
      const bool changed = factors[row.prefix] != before && row.prefix != 0;
      EXPECT_EQ(warningIds(), changed ? Strings{"Kestrion:UnitPrefixChangedInUse"} : Strings{});
      EXPECT_EQ(kelbor(m)->getCompileNeeded(), changed);
    }
    EXPECT_FALSE(kelbor(unrelated)->getCompileNeeded());
    for (size_t i = 0; i < prefixes.size(); ++i) {
      EXPECT_EQ(qxGetScalar(host().get(prefixes[i], "Exponent")), std::log10(factors[i])) << i;
    }
    expectMeanings(factors[0], factors[1], factors[2], factors[3]);
  }
  host().call(m, "delete");
  host().call(unrelated, "delete");
  for (const char* name : {"bigu", "huge2", "tiny"}) removeUnit(name);
  for (const char* name : names) removePrefix(name);
}

TEST_F(UnitHostTest, ConstructorArgumentErrors) {
  struct Case {
    const char* label;
    const char* className;
    std::vector<qxArray*> args;
    const char* id;
  };
  const std::vector<Case> cases = {
      {"unit name", "Unit", {host().num(1)}, "Kestrion:UnitNameNotString"},
      {"composition", "Unit", {host().str("a"), host().num(1)}, "Kestrion:UnitCompositionNotString"},
      {"text multiplier", "Unit", {host().str("a"), host().str("mole"), host().str("Notes")},
       "Kestrion:UnitMultiplierNotNumeric"},
      {"two multipliers", "Unit", {host().str("a"), host().str("mole"), host().nums({1, 2})},
       "Kestrion:UnitMultiplierBadSize"},
      {"zero multiplier", "Unit", {host().str("a"), host().str("mole"), host().num(0)},
       "Kestrion:UnitsCannotHaveZeroMultiplier"},
      {"text offset", "Unit", {host().str("a"), host().str("mole"), host().num(1), host().cell({})},
       "Kestrion:UnitOffsetNotNumeric"},
      {"prefix name", "UnitPrefix", {host().num(1)}, "Kestrion:UnitPrefixNameNotString"},
      {"text exponent", "UnitPrefix", {host().str("p"), host().str("x")}, "Kestrion:UnitPrefixExponentNotNumeric"},
      {"two exponents", "UnitPrefix", {host().str("p"), host().nums({1, 2})}, "Kestrion:UnitPrefixExponentBadSize"},
      {"bad pair", "Unit", {host().str("a"), host().str("mole"), host().str("Bogus"), host().num(1)},
       "Kestrion:KSTR_INVALID_PVPAIR"},
  };
  const size_t instances = OBInterface::liveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto error = TestHost::errorOf([&] { obkConstruct(c.className, static_cast<int>(c.args.size()), c.args.data()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->id, c.id);
    EXPECT_EQ(OBInterface::liveCount(), instances);
  }
}

TEST_F(UnitHostTest, DisplayTables) {
  OBInterface* unit = host().construct("Unit", {host().str("averyveryverylongunitname"), host().str("mole")});
  host().clearLogs();
  host().call(unit, "display", {});
  EXPECT_EQ(host().printed(),
            "\n   Kestrion Unit Array\n\n"
            "   Index:  Library:            Name:                    Composition:        Multiplier:         Offset:\n"
            "   1       NotInLibrary        averyveryverylongunit... mole                1                   0\n\n");
  OBInterface* prefix = library(0)->findUnitPrefix("milli")->getOBI();
  host().clearLogs();
  host().call(prefix, "display", {});
  EXPECT_EQ(host().printed(),
            "\n   Kestrion Unit Prefix Array\n\n"
            "   Index:  Library:            Name:                    Exponent:\n"
            "   1       BuiltIn             milli                    -3\n\n");
}

// A model counts its time in a unit of time: a change that would leave its
// time unit none (an Offset, another dimension), on the unit itself or on a
// unit it is made of, is refused and leaves the unit as it was; a change of
// size stands.  A unit no model counts its time in takes an Offset.
TEST_F(UnitHostTest, TheModelsTimeUnitStaysAUnitOfTime) {
  const std::vector<OBInterface*> units =
      addUnits({{"basetime", "second", 1800}, {"halfhr", "basetime", 1}, {"freeu", "kelvin", 1}});
  OBInterface* m = model("timed");
  host().set(objectOf(host().call(m, "getconfigset", {host().str("default")}, 1).at(0)), "TimeUnits",
             host().str("halfhr"));
  OBInterface* other = model("other");
  host().set(objectOf(host().call(other, "getconfigset", {host().str("default")}, 1).at(0)), "TimeUnits",
             host().str("basetime"));
  const std::vector<RefusalCase> cases = {
      {"an Offset on the model's time unit", [&] { host().set(units[1], "Offset", host().num(5)); },
       "Kestrion:UnitInUse",
       // An Offset of 5 halfhr is 9000 seconds.
       "The unit 'halfhr' cannot come to mean 1800 second + 9000: the time unit 'halfhr' of model 'timed' names it, "
       "and would then be no\n unit of time."},
      {"an Offset on a unit the time unit is made of", [&] { host().set(units[0], "Offset", host().num(5)); },
       "Kestrion:UnitInUse", ""},
      {"another dimension for a unit the time unit is made of",
       [&] { host().set(units[0], "Composition", host().str("mole")); }, "Kestrion:UnitInUse",
       "The unit 'basetime' cannot come to mean 1800 mole: the time unit 'halfhr' of model 'timed' names it, and "
       "would then be no\n unit of time."},
      {"a new unit of that name with an Offset",
       [&] {
         addToLibrary(host().construct("Unit", {host().str("halfhr"), host().str("second"), host().num(1800),
                                                host().num(5)}));
       },
       "Kestrion:UnitInUse", ""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    expectHostError(c.act, c.id, c.text);
    for (OBInterface* unit : units) EXPECT_EQ(qxGetScalar(host().get(unit, "Offset")), 0.0);
    EXPECT_EQ(host().getString(units[0], "Composition"), "second");
    EXPECT_EQ(kelbor(m)->getTimeUnits(), "halfhr");
    // 1 halfhr is 1800 seconds.
    EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("halfhr", "second").convert(1.0), 1800.0, 1e-9);
  }
  // A change of size keeps a unit of time: 1 halfhr is then 900 seconds.
  host().set(units[0], "Multiplier", host().num(900));
  EXPECT_NEAR(getUnitManagerApiFcn()->getConverter("halfhr", "second").convert(1.0), 900.0, 1e-9);
  // A unit that is no model's time unit takes an Offset: 1 freeu is then 6 kelvin.
  host().set(units[2], "Offset", host().num(5));
  EXPECT_EQ(qxGetScalar(host().get(units[2], "Offset")), 5.0);
  host().call(m, "delete");
  host().call(other, "delete");
  // With no model counting its time in it, the unit takes an Offset.
  host().set(units[1], "Offset", host().num(5));
  EXPECT_EQ(qxGetScalar(host().get(units[1], "Offset")), 5.0);
  for (const char* name : {"halfhr", "basetime", "freeu"}) removeUnit(name);
  EXPECT_TRUE(library(1)->getUnits().empty());
}

// The record of unit texts that the guards read first holds the texts of
// the holders alive now: a species' units and charge units, a parameter's,
// a dose's three, the model's time unit, each leaves the record when its
// holder is deleted or takes another text.
TEST_F(UnitHostTest, TheGuardsRecordForgetsTextsNoHolderHas) {
  const std::vector<std::string> texts = {"recu1/litre", "recu2", "recu3", "recu4", "recu1/recu3", "recu6"};
  addUnits({{"recu1", "mole", 2},
            {"recu2", "coulomb", 1},
            {"recu3", "second", 3},
            {"recu4", "mole", 4},
            {"recu6", "second", 6}});
  OBInterface* m = model("recorded");
  OBInterface* c = call1(m, "addcompartment", {host().str("c")});
  OBInterface* s = call1(c, "addspecies", {host().str("S")});
  host().set(s, "InitialAmountUnits", host().str(texts[0].c_str()));
  host().set(s, "ChargeUnits", host().str(texts[1].c_str()));
  OBInterface* p = call1(m, "addparameter", {host().str("P")});
  host().set(p, "ValueUnits", host().str(texts[2].c_str()));
  OBInterface* dose = call1(m, "adddose", {host().str("d1"), host().str("schedule")});
  host().set(dose, "AmountUnits", host().str(texts[3].c_str()));
  host().set(dose, "TimeUnits", host().str(texts[2].c_str()));
  host().set(dose, "RateUnits", host().str("recu4/recu3"));
  host().set(objectOf(host().call(m, "getconfigset", {host().str("default")}, 1).at(0)), "TimeUnits",
             host().str(texts[5].c_str()));
  for (const std::string& text : {texts[0], texts[1], texts[2], texts[3], texts[5]}) {
    EXPECT_GE(kstr::units::unitTextHolders(text), 1u) << text;
  }
  EXPECT_FALSE(kstr::units::firstUnitTextNotRecorded());
  // A text set anew lets the old one go.
  host().set(dose, "RateUnits", host().str(texts[4].c_str()));
  EXPECT_FALSE(kstr::units::firstUnitTextNotRecorded());
  EXPECT_EQ(kstr::units::unitTextHolders("recu4/recu3"), 0u);
  EXPECT_GE(kstr::units::unitTextHolders(texts[4]), 1u);
  host().call(m, "delete");
  host().call(getOBIRoot(), "reset");
  for (const std::string& text : texts) EXPECT_EQ(kstr::units::unitTextHolders(text), 0u) << text;
  const std::string none = "recu";
  EXPECT_FALSE(kstr::units::anyUnitText(
      [&](const std::string& text) { return text.compare(0, none.size(), none) == 0; }));
  for (const char* name : {"recu1", "recu2", "recu3", "recu4", "recu6"}) removeUnit(name);
}

}  // namespace
}  // namespace ktest
