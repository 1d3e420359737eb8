// Unit texts: grammar, quantity-type codes, descriptions, conversion,
// expansion and the concentration splitter, against the built-in units.
#include "ks_utils/Units.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KsTestMessages.hpp"
#include "obk/Exception.hpp"

namespace {

using OVUnits::UnitManagerApi;

// SetUp runs before every test in this fixture, so each test starts after
// kstest::registerTestMessages has been called; the tests below compare exception identifiers and
// message texts.
class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { kstest::registerTestMessages(); }
  // Dereferences whatever getUnitManagerApiFcn returns without a null check, so each test needs
  // that call to yield a live manager.
  UnitManagerApi& units() { return *getUnitManagerApiFcn(); }
};

// One unit text and the code getUnitType is expected to return for it.
struct TypeCase {
  const char* text;
  uint32_t code;
};

TEST_F(UnitsTest, UnitTextToTypeCode) {
  // Different spellings of the same dimensions must give one code: "liter" and "meter^3" share a
  // code, as do "mole/liter", "mole/meter^3", "mole*liter^-1" and "  mole / liter  ". Spaces,
  // redundant parentheses and negative exponents are therefore normalised away. "1/(1/mole)" must
  // come back to the code of "mole", and "meter^0" to the code of "dimensionless".
  const TypeCase cases[] = {
      {"mole", 0},
      {"molecule", 0},
      {"item", 0},
      {"millimole", 0},
      {"gram", 1},
      {"kilogram", 1},
      {"microgram", 1},
      {"meter", 2},
      {"metre", 2},
      {"centimeter", 2},
      {"second", 3},
      {"minute", 3},
      {"hour", 3},
      {"day", 3},
      {"meter^2", 7},
      {"meter*meter", 7},
      {"liter", 8},
      {"litre", 8},
      {"milliliter", 8},
      {"meter^3", 8},
      {"mole/liter", 14},
      {"millimole/liter", 14},
      {"molecule/liter", 14},
      {"mole/meter^3", 14},
      {"gram/liter", 15},
      {"mole/meter^2", 32},
      {"gram/meter^2", 33},
      {"mole/meter", 34},
      {"gram/meter", 35},
      {"gram/second", 27},
      {"mole/second", 30},
      {"mole/minute", 30},
      {"molecule/second", 30},
      {"1/second", 101},
      {"liter/(mole*second)", 101},
      {"mole^2", 101},
      {"kelvin", 101},
      {"Celsius", 101},
      {"ampere", 101},
      {"candela", 101},
      {"dimensionless", 100},
      {"mole/mole", 100},
      {"1", 100},
      {"meter^0", 100},
      {"  mole / liter  ", 14},
      {"(mole)/(liter)", 14},
      {"mole*liter^-1", 14},
      {"mole*liter^(-1)", 14},
      {"mole/liter/second", 101},
      {"(gram*mole)/second^2", 101},
      {"1/(1/mole)", 0},
      {"((meter))^2", 7},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The try keeps the loop going when a text throws; ADD_FAILURE then records the identifier and
    // message for that text alone.
    try {
      EXPECT_EQ(units().getUnitType(c.text), c.code);
      // checkUnitText must accept every text that getUnitType could classify.
      EXPECT_NO_THROW(units().checkUnitText(c.text));
    } catch (const ErrorIdException& e) {
      ADD_FAILURE() << e.getIdentifier() << ": " << e.getMessage();
    }
  }
}

TEST_F(UnitsTest, BadTextsThrowTheParseError) {
  // Each of these must fail with the same identifier, with the text quoted back verbatim. These
  // include empty and blank texts, dangling operators or parentheses, non-integer exponents
  // ("mole^1.5"), numeric factors other than 1 ("2/second"), juxtaposed names, unknown roots under
  // a known prefix ("kilofoo") and an oversized exponent.
  const char* bad[] = {"foo",       "mole/",      "(mole",    "mole^x",
                       "",          "   ",        "mole)",    "mole^",
                       "mole^1.5",  "*mole",      "mole**liter", "2/second",
                       "10/second", "mole liter", "kilofoo",  "millikilo",
                       "mole^(2",   "mole^-",     "1mole",    "mole/+liter",
                       "mole^999"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      units().getUnitType(text);
      // Reached only when getUnitType returned without throwing, which is itself the failure.
      ADD_FAILURE() << "accepted";
    } catch (const ErrorIdException& e) {
      EXPECT_EQ(e.getIdentifier(), "Kestrion:KSUNIT_CANNOT_PARSE_UNITS");
      // For text "mole/" the expected message is "Unable to parse the units 'mole/'.", built from
      // the loop variable.
      EXPECT_EQ(e.getMessage(), std::string("Unable to parse the units '") + text + "'.");
    }
    EXPECT_THROW(units().checkUnitText(text), ErrorIdException);
  }
}

TEST_F(UnitsTest, CompositionCheckAcceptsEmpty) {
  // checkComposition accepts an empty text, while checkUnitText rejects it (below); non-empty
  // compositions are still parsed, so "mole/" throws here too.
  EXPECT_NO_THROW(units().checkComposition(""));
  EXPECT_NO_THROW(units().checkComposition("mole/liter"));
  EXPECT_THROW(units().checkComposition("mole/"), ErrorIdException);
  EXPECT_THROW(units().checkUnitText(""), ErrorIdException);
}

// Converting value from the unit from to the unit to must give expected.
struct ConversionCase {
  const char* from;
  const char* to;
  double value;
  double expected;
};

TEST_F(UnitsTest, ConvertersScaleAndShift) {
  // Offsets are applied as well as factors. "Celsius" to "millikelvin" with 1.0 goes 1 + 273.15 =
  // 274.15 kelvin, then divides by 1e-3 to give 274150.
  const ConversionCase cases[] = {
      {"kilogram", "gram", 1.0, 1000.0},
      {"millimole/liter", "mole/liter", 1.0, 1e-3},
      {"liter", "meter^3", 1.0, 1e-3},
      {"milliliter", "liter", 250.0, 0.25},
      {"hour", "second", 1.0, 3600.0},
      {"day", "minute", 1.0, 1440.0},
      {"1/minute", "1/second", 60.0, 1.0},
      {"molecule", "mole", 6.02214076e23, 1.0},
      {"kelvin", "Celsius", 273.15, 0.0},
      {"Celsius", "kelvin", 100.0, 373.15},
      {"millikelvin", "kelvin", 1000.0, 1.0},
      {"Celsius", "millikelvin", 1.0, 274150.0},
      {"kilometer", "meter", 2.0, 2000.0},
      {"metre", "meter", 3.0, 3.0},
      {"dekameter", "meter", 1.0, 10.0},
      // Equal offsets cancel before the small factor divides.
      {"femtoCelsius", "femtoCelsius", 1.0, 1.0},
      {"femtoCelsius", "picoCelsius", 1000.0, 1.0},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // The tolerance is relative above magnitude 1 and absolute below it: 1e-12 for 1e-3, but about
    // 2.7e-7 for 274150.
    EXPECT_NEAR(units().getConverter(c.from, c.to).convert(c.value), c.expected,
                1e-12 * std::max(1.0, std::abs(c.expected)));
  }
}

// The SI units that SBML names as unit kinds, each checked against another
// unit by the relation that defines it: same dimensions, factor 1.
TEST_F(UnitsTest, SbmlUnitKindsKeepTheirSiRelations) {
  // Each pair must have identical dimension exponents and convert 1.0 to 1.0, so every named unit
  // is exactly its defining relation.
  const std::pair<const char*, const char*> relations[] = {
      {"becquerel", "1/second"},          {"coulomb", "ampere*second"},
      {"farad", "coulomb/volt"},          {"gray", "joule/kilogram"},
      {"henry", "weber/ampere"},          {"hertz", "1/second"},
      {"joule", "newton*metre"},          {"katal", "mole/second"},
      {"lumen", "candela*steradian"},     {"lux", "lumen/metre^2"},
      {"newton", "kilogram*metre/second^2"}, {"ohm", "volt/ampere"},
      {"pascal", "newton/metre^2"},       {"radian", "metre/metre"},
      {"siemens", "1/ohm"},               {"sievert", "joule/kilogram"},
      {"steradian", "metre^2/metre^2"},   {"tesla", "weber/metre^2"},
      {"volt", "watt/ampere"},            {"watt", "joule/second"},
      {"weber", "volt*second"},
  };
  for (const auto& [unit, relation] : relations) {
    SCOPED_TRACE(unit);
    EXPECT_TRUE(units().isBuiltIn(unit));
    EXPECT_EQ(units().describeUnit(unit).exponents, units().describeUnit(relation).exponents);
    EXPECT_NEAR(units().getConverter(unit, relation).convert(1.0), 1.0, 1e-12);
  }
  // They take prefixes like any other unit.
  EXPECT_NEAR(units().getConverter("millivolt", "volt").convert(1.0), 1e-3, 1e-18);
  // One Avogadro constant for items and molecules.
  EXPECT_EQ(units().getConverter("item", "molecule").convert(1.0), 1.0);
  // A value near 6e23 is compared within four ULPs rather than exactly, unlike the
  // item-to-molecule factor of exactly 1 above.
  EXPECT_DOUBLE_EQ(units().getConverter("mole", "item").convert(1.0), 6.02214076e23);
}

TEST_F(UnitsTest, ConverterRefusesDifferentDimensions) {
  // Mismatched dimensions must raise the conversion identifier, not the parse one.
  try {
    units().getConverter("mole", "gram");
    ADD_FAILURE() << "converted";
  } catch (const ErrorIdException& e) {
    EXPECT_EQ(e.getIdentifier(), "Kestrion:KSUNIT_CANNOT_CONVERT");
  }
  // An unknown unit only has to throw some ErrorIdException; its identifier is not checked here.
  EXPECT_THROW(units().getConverter("mole", "nothing"), ErrorIdException);
}

TEST_F(UnitsTest, DescriptionCategories) {
  // Each single base unit gets its own category in the order gram, mole, metre, minute (second),
  // kelvin, ampere, candela, numbered 0 to 6. liter, mole/liter and dimensionless all get 7. The
  // factor is relative to the base: kilogram 1000 over gram, liter 1e-3 of metre^3, mole/liter
  // 1/1e-3 = 1e3.
  const struct {
    const char* text;
    int category;
    double factor;
  } cases[] = {
      {"gram", 0, 1.0},      {"kilogram", 0, 1000.0}, {"mole", 1, 1.0},
      {"metre", 2, 1.0},     {"minute", 3, 60.0},     {"kelvin", 4, 1.0},
      {"ampere", 5, 1.0},    {"candela", 6, 1.0},     {"liter", 7, 1e-3},
      {"mole/liter", 7, 1e3}, {"dimensionless", 7, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const OVUnits::UnitDescription d = units().describeUnit(c.text);
    EXPECT_EQ(d.category, c.category);
    EXPECT_DOUBLE_EQ(d.factor, c.factor);
  }
  EXPECT_DOUBLE_EQ(units().describeUnit("kelvin").offset, 0.0);
  EXPECT_DOUBLE_EQ(units().describeUnit("millikelvin").factor, 1e-3);
  EXPECT_DOUBLE_EQ(units().describeUnit("Celsius").offset, 273.15);
  EXPECT_EQ(units().describeUnit("Celsius").category, 4);
  // Celsius carries the 273.15 offset, but once raised to a power the offset is dropped to 0.
  EXPECT_DOUBLE_EQ(units().describeUnit("Celsius^2").offset, 0.0);
}

TEST_F(UnitsTest, ExpansionUsesBaseNamesInDimensionOrder) {
  // liter expands to metre^-3 with factor 1e-3, and it sits in the denominator, so the multiplier
  // is 1/1e-3 = 1e3. Terms come out in dimension order (gram, mole, metre, second) under base
  // names, whatever the text's order. Dimensions with exponent 0 are omitted, hence exactly four
  // terms.
  const OVUnits::BaseUnitExpansion e =
      units().expandToBaseUnits("(gram*mole)/(liter*second^2)");
  ASSERT_EQ(e.terms.size(), 4u);
  const char* names[] = {"gram", "mole", "metre", "second"};
  const int exponents[] = {1, 1, -3, -2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.terms[i].name, names[i]);
    EXPECT_EQ(e.terms[i].exponent, exponents[i]);
  }
  EXPECT_DOUBLE_EQ(e.multiplier, 1e3);
  EXPECT_DOUBLE_EQ(e.offset, 0.0);
  EXPECT_TRUE(units().expandToBaseUnits("dimensionless").terms.empty());
}

TEST_F(UnitsTest, BaseUnitNamesAreSetOnce) {
  // Before any set, index 2 already names "metre". Indices outside 0 to 6, such as 7 or -1, give
  // an empty name.
  OVUnits::BaseUnitNamingServiceApi* naming = units().getBaseUnitNamingService();
  EXPECT_EQ(naming->getBaseUnitName(2), "metre");
  EXPECT_EQ(naming->getBaseUnitName(7), "");
  EXPECT_EQ(naming->getBaseUnitName(-1), "");
  // A list of the wrong length is refused. The full seven names are then accepted only once; a
  // second set returns false even with the same names.
  EXPECT_FALSE(naming->setBaseUnitNames({"gram"}));
  const std::vector<std::string> names = {"gram",    "mole",   "metre",  "second",
                                          "kelvin", "ampere", "candela"};
  EXPECT_TRUE(naming->setBaseUnitNames(names));
  EXPECT_FALSE(naming->setBaseUnitNames(names));
  for (int d = 0; d < 7; ++d) EXPECT_EQ(naming->getBaseUnitName(d), names[d]);
}

TEST_F(UnitsTest, ConcentrationSplitter) {
  // The denominator is not checked to be a volume: "mole/(liter*second)" splits. Outer parentheses
  // are stripped from both parts, as in "(gram*mole)/liter" giving "gram*mole".
  const struct {
    const char* text;
    bool ok;
    const char* substance;
    const char* volume;
  } cases[] = {
      {"mole/liter", true, "mole", "liter"},
      {"millimole / liter", true, "millimole", "liter"},
      {"(mole)/(milliliter)", true, "mole", "milliliter"},
      {"(gram*mole)/liter", true, "gram*mole", "liter"},
      {"mole", false, "-", "-"},
      {"mole/", false, "-", "-"},
      {"liter", false, "-", "-"},
      // (mole/liter)*second is no substance over a volume.
      {"mole/liter*second", false, "-", "-"},
      {"mole/(liter*second)", true, "mole", "liter*second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The "-" sentinels show that a failed split leaves both outputs untouched.
    std::string substance = "-", volume = "-";
    EXPECT_EQ(units().splitConcentrationUnits(c.text, substance, volume), c.ok);
    EXPECT_EQ(substance, c.substance);
    EXPECT_EQ(volume, c.volume);
  }
}

TEST_F(UnitsTest, IndicesAndDimensionExponents) {
  // A text's index is stable across calls and maps back to the same text.
  const int molar = units().getUnitIndex("mole/liter");
  const int amount = units().getUnitIndex("mole");
  ASSERT_GE(molar, 0);
  ASSERT_GE(amount, 0);
  EXPECT_NE(molar, amount);
  EXPECT_EQ(units().getUnitIndex("mole/liter"), molar);
  EXPECT_EQ(units().getUnitText(molar), "mole/liter");
  // Unparseable texts give -1, and indices outside the table give an empty text.
  EXPECT_EQ(units().getUnitIndex("nonsense"), -1);
  EXPECT_EQ(units().getUnitText(-1), "");
  EXPECT_EQ(units().getUnitText(1000000), "");
  OVUnits::UnitDimensionServiceApi* dims = units().getDimensionService();
  EXPECT_EQ(dims->getExponent(molar, OVUnits::kMetre), -3);
  EXPECT_EQ(dims->getExponent(molar, OVUnits::kMole), 1);
  EXPECT_EQ(dims->getExponent(amount, OVUnits::kMetre), 0);
  // getExponent answers 0 for dimension 7, which lies beyond the seven base dimensions, and for
  // the unit index -5.
  EXPECT_EQ(dims->getExponent(molar, 7), 0);
  EXPECT_EQ(dims->getExponent(-5, 0), 0);
  EXPECT_EQ(dims->classifyBaseUnits({"second"}), 0);
  EXPECT_EQ(dims->classifyBaseUnits({"metre", "second"}), 0);
}

TEST_F(UnitsTest, BuiltInListsAndObjects) {
  // Every list is non-empty, and their concatenation must match expected exactly, order included.
  const auto lists = units().getUnitNameLists();
  std::vector<std::string> all;
  for (const auto& list : lists) {
    EXPECT_FALSE(list.empty());
    all.insert(all.end(), list.begin(), list.end());
  }
  const std::vector<std::string> expected = {
      "gram",   "kilogram", "mole", "molecule", "item",    "liter",
      "litre",  "meter",    "metre", "second",  "minute",  "hour",
      "day",    "kelvin",   "Celsius", "ampere", "candela", "dimensionless",
      "becquerel", "coulomb", "farad", "gray", "henry", "hertz", "joule",
      "katal", "lumen", "lux", "newton", "ohm", "pascal", "radian",
      "siemens", "sievert", "steradian", "tesla", "volt", "watt", "weber"};
  EXPECT_EQ(all, expected);
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    OVUnits::UnitRepresentationApi* unit = units().getUnit(name);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getName(), name);
    EXPECT_TRUE(units().isBuiltIn(name));
    EXPECT_TRUE(units().isKnown(name));
    EXPECT_TRUE(units().isRegistered(name));
    EXPECT_TRUE(units().ownsObject(unit));
    // Built-in units cannot be unregistered; the call reports false.
    EXPECT_FALSE(units().unregisterUnit(name));
  }
  // litre is stored as a composition of meter^3 with multiplier 1e-3 rather than as its own base.
  EXPECT_EQ(units().getUnit("litre")->getComposition(), "meter^3");
  EXPECT_DOUBLE_EQ(units().getUnit("litre")->getMultiplier(), 1e-3);
  EXPECT_EQ(units().getUnit("nothing"), nullptr);
  // Prefixed names parse as texts (see the type test) but are not unit objects, so getUnit returns
  // null.
  EXPECT_EQ(units().getUnit("millimole"), nullptr);
}

TEST_F(UnitsTest, BuiltInObjectsRefuseChanges) {
  OVUnits::UnitRepresentationApi* gram = units().getUnit("gram");
  // Every setter on a built-in must throw the same identifier and message.
  const std::function<void()> changes[] = {
      [&] { gram->setName("g"); },       [&] { gram->setComposition("mole"); },
      [&] { gram->setMultiplier(2.0); }, [&] { gram->setOffset(1.0); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "changed";
    } catch (const ErrorIdException& e) {
      EXPECT_EQ(e.getIdentifier(), "Kestrion:CannotChangeBuiltinLibraryComponent");
      EXPECT_EQ(e.getMessage(), "Changing builtin library components is not allowed");
    }
  }
  // After the refused changes, the object and its type code are unchanged.
  EXPECT_EQ(gram->getName(), "gram");
  EXPECT_DOUBLE_EQ(gram->getMultiplier(), 1.0);
  EXPECT_EQ(units().getUnitType("gram"), 1u);
}

TEST_F(UnitsTest, PrefixedNamesSplit) {
  OVUnits::UnitPrefixServiceApi* prefixes = units().getPrefixService();
  // splitPrefixedName succeeds only when a known prefix is followed by a known unit. "kilogram" is
  // registered as a unit of its own, so it is not split; "millifoo" has an unknown rest; "milli"
  // leaves nothing. hasRegisteredPrefix must give the same answer.
  const struct {
    const char* name;
    bool split;
    const char* rest;
    const char* prefix;
  } cases[] = {
      {"millimole", true, "mole", "milli"},
      {"microliter", true, "liter", "micro"},
      {"kilometre", true, "metre", "kilo"},
      {"kilogram", false, "-", "-"},  // a unit of its own
      {"mole", false, "-", "-"},
      {"millifoo", false, "-", "-"},
      {"milli", false, "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rest = "-", prefix = "-";
    EXPECT_EQ(prefixes->splitPrefixedName(c.name, rest, prefix), c.split);
    EXPECT_EQ(units().hasRegisteredPrefix(c.name), c.split);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(prefix, c.prefix);
  }
}

TEST_F(UnitsTest, BuiltInPrefixes) {
  OVUnits::UnitPrefixServiceApi* prefixes = units().getPrefixService();
  // There may be more than 20 names, but the first 20 must be the built-ins in ascending exponent
  // order.
  const std::vector<std::string> names = prefixes->getPrefixNames();
  ASSERT_GE(names.size(), 20u);
  const struct {
    const char* name;
    int exponent;
  } expected[] = {{"yocto", -24}, {"zepto", -21}, {"atto", -18}, {"femto", -15},
                  {"pico", -12},  {"nano", -9},   {"micro", -6}, {"milli", -3},
                  {"centi", -2},  {"deci", -1},   {"deka", 1},   {"hecto", 2},
                  {"kilo", 3},    {"mega", 6},    {"giga", 9},   {"tera", 12},
                  {"peta", 15},   {"exa", 18},    {"zetta", 21}, {"yotta", 24}};
  for (size_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(names[i], expected[i].name);
    OVUnits::UnitPrefixApi* p = prefixes->getPrefix(expected[i].name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getExponent(), expected[i].exponent);
    EXPECT_TRUE(prefixes->isBuiltIn(expected[i].name));
    EXPECT_TRUE(prefixes->isRegistered(expected[i].name));
    EXPECT_TRUE(prefixes->ownsObject(p));
    EXPECT_FALSE(prefixes->unregisterPrefix(expected[i].name));
    // Built-in prefixes refuse both a new exponent and a new name.
    EXPECT_THROW(p->setExponent(0.0), ErrorIdException);
    EXPECT_THROW(p->setName("zz"), ErrorIdException);
  }
  // 1e-3 and 0.001 are the same double, so both must find milli.
  EXPECT_EQ(prefixes->findPrefixForFactor(1e-3)->getName(), "milli");
  EXPECT_EQ(prefixes->findPrefixForFactor(0.001)->getName(), "milli");
  EXPECT_EQ(prefixes->findPrefixForFactor(1e6)->getName(), "mega");
  EXPECT_EQ(prefixes->findPrefixForFactor(10.0)->getName(), "deka");
  // Only exact powers of ten that some prefix carries are found. No prefix has exponent 5, 2e3 is
  // not a power of ten, and zero or negative factors give null.
  EXPECT_EQ(prefixes->findPrefixForFactor(1e5), nullptr);
  EXPECT_EQ(prefixes->findPrefixForFactor(2e3), nullptr);
  EXPECT_EQ(prefixes->findPrefixForFactor(0.0), nullptr);
  EXPECT_EQ(prefixes->findPrefixForFactor(-1e3), nullptr);
  EXPECT_EQ(prefixes->getPrefix("nothing"), nullptr);
}

}  // namespace
