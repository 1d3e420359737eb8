// "getODEUnitMultipliers" as a user's script calls it: the compile order
// joined, and one multiplier per component from its declared units.
#include <ks_utils/Units.hpp>
#include <ks_utils/UnitRepresentationApi.hpp>

#include "MatrixCallsHostFixture.hpp"

namespace ctest {
namespace {

using Names = std::vector<std::string>;

// A user unit registered with the unit manager for the test's duration.
class UserUnit {
 public:
  // Ownership of the new unit passes to the manager only when registerUnit succeeds; on refusal
  // the test deletes the unit itself and records a failure, so a name clash shows up as a failed
  // test rather than a leak.
  UserUnit(const char* name, const char* composition, double multiplier) : name_(name) {
    OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
    OVUnits::UnitRepresentationApi* unit = units->newUnit();
    unit->setName(name);
    unit->setComposition(composition);
    unit->setMultiplier(multiplier);
    if (!units->registerUnit(unit)) {
      delete unit;
      ADD_FAILURE() << "unit " << name << " not registered";
    }
  }
  // Unregisters by name when the object leaves scope, so no later test sees the unit; the third
  // test relies on this to make a stored unit text stop parsing.
  ~UserUnit() { getUnitManagerApiFcn()->unregisterUnit(name_); }

 private:
  std::string name_;
};

class UnitMultipliers : public MatrixCallsHost {
 protected:
  // Compartments cell (millilitre) and bare; species and parameters with
  // the units of the table.
  OBInterface* unitModel() {
    OBInterface* m = model("units");
    OBInterface* cell = call1(m, "addcompartment", {host().str("cell")});
    host().set(cell, "CapacityUnits", host().str("millilitre"));
    call1(m, "addcompartment", {host().str("bare")});
    struct Row {
      const char* name;
      const char* units;
    };
    // An empty units text skips the set call, so "free" keeps whatever the species starts with and
    // is expected to get a multiplier of 1.
    for (const Row& row : {Row{"mm", "millimole"}, Row{"mc", "molecule"}, Row{"free", ""}}) {
      OBInterface* s = call1(cell, "addspecies", {host().str(row.name)});
      if (*row.units) host().set(s, "InitialAmountUnits", host().str(row.units));
    }
    // kon uses the user unit mM and scaled uses uM2, so both depend on the UserUnit objects the
    // test creates before calling unitModel.
    for (const Row& row : {Row{"kon", "1/(mM*minute)"}, Row{"scaled", "uM2"}, Row{"plain", ""}}) {
      OBInterface* p = call1(m, "addparameter", {host().str(row.name)});
      if (*row.units) host().set(p, "ValueUnits", host().str(row.units));
    }
    return m;
  }
};

TEST_F(UnitMultipliers, OnePerComponentInCompileOrder) {
  const UserUnit mM("mM", "millimole/litre", 1.0);
  const UserUnit uM2("uM2", "micromole/litre", 2.0);
  OBInterface* m = unitModel();
  // Two outputs are asked for: the component names in compile order and an 8-by-1 column of
  // multipliers in the same order.
  std::vector<qxArray*> outs = matrixCall("getODEUnitMultipliers", {host().handle(m)}, 2);
  ASSERT_EQ(outs.size(), 2u);
  // Species come first, then parameters, then compartments, each group in the order it was added.
  EXPECT_EQ(namesOf(outs[0]), (Names{"mm", "mc", "free", "kon", "scaled", "plain", "cell", "bare"}));
  ASSERT_EQ(qxGetM(outs[1]), 8u);
  ASSERT_EQ(qxGetN(outs[1]), 1u);
  // Traced: millimole gives 1e-3; molecule divides by 6.02214076e23; 1/(mM*minute) with mM as
  // millimole/litre at multiplier 1 gives 1/60; uM2 as micromole/litre times 2 gives 2e-3;
  // millilitre gives 1e-6; the unitless entries give 1.
  const std::vector<double> expected = {1e-3, 1.0 / 6.02214076e23, 1.0, 1.0 / 60.0,
                                        2e-3, 1.0, 1e-6, 1.0};
  const std::vector<double> actual = numbersOf(outs[1]);
  // The index is streamed with each failure, so a mismatch names the component position.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(actual[i], expected[i]) << i;
}

TEST_F(UnitMultipliers, UnitsWithAnOffsetCannotBeScaled) {
  OBInterface* m = model("temperature");
  call1(m, "addcompartment", {host().str("cell")});
  OBInterface* t = call1(m, "addparameter", {host().str("T")});
  // Kelvin is the temperature base; Celsius is kelvin with an offset.
  host().set(t, "ValueUnits", host().str("Celsius"));
  // The error names both the component and the base unit it could not be scaled to.
  expectHostError([&] { matrixCall("getODEUnitMultipliers", {host().handle(m)}, 2); },
                  "Kestrion:KSUNIT_CANNOT_CONVERT_COMPONENT",
                  "Unable to convert the units of 'T' to 'kelvin'.");
}

// Units that no longer parse (the user unit was taken out of the unit
// manager) name their component.
TEST_F(UnitMultipliers, UnitsThatNoLongerParseNameTheirComponent) {
  OBInterface* m = model("gone");
  call1(m, "addcompartment", {host().str("cell")});
  OBInterface* t = call1(m, "addparameter", {host().str("T")});
  {
    // While this block runs the unit is registered, so setting the text succeeds; once it closes
    // the unit is gone and the stored text '1/goneunit' fails to parse at the call below.
    const UserUnit gone("goneunit", "second", 2.0);
    host().set(t, "ValueUnits", host().str("1/goneunit"));
  }
  expectHostError([&] { matrixCall("getODEUnitMultipliers", {host().handle(m)}, 2); },
                  "Kestrion:KSUNIT_CANNOT_PARSE_UNITS", "Unable to parse the units '1/goneunit' of 'T'.");
}

TEST_F(UnitMultipliers, AModelWithoutUnitsAndAHandleWithoutModel) {
  OBInterface* m = enzymeModel();
  // The enzyme model declares no units, so all eight multipliers are 1.
  std::vector<qxArray*> outs = matrixCall("getODEUnitMultipliers", {host().handle(m)}, 2);
  EXPECT_EQ(namesOf(outs[0]), (Names{"E", "S", "ES", "P", "kf", "kr", "kcat", "cell"}));
  EXPECT_EQ(numbersOf(outs[1]), std::vector<double>(8, 1.0));
  // A species handle is not a model; the call answers with two empty outputs instead of raising an
  // error.
  outs = matrixCall("getODEUnitMultipliers", {host().handle(named(m, "E"))}, 2);
  EXPECT_TRUE(qxIsEmpty(outs[0]));
  EXPECT_TRUE(qxIsEmpty(outs[1]));
}

}  // namespace
}  // namespace ctest
