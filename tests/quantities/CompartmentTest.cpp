// The compartment component: capacity, units, names, display and the delete
// guard.  The tree operations are in CompartmentTreeTest.cpp.
#include <gtest/gtest.h>

#include "support/Expect.hpp"
#include "LinkedReaction.hpp"

#include <cmath>
#include <functional>
#include <hb/hb.hpp>
#include <hb/hb_test.hpp>
#include <ks_utils/Errors.hpp>
#include <limits>
#include <memory>
#include <obk/Exception.hpp>
#include <string>

#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"

namespace {

// Both values are among the capacity cases that setInitialValue must refuse.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// These message texts are compared word for word against the catalog that SetUp registers, so
// rewording a catalog entry fails these tests.
const char kInvalidCapacityText[] =
    "Capacity must be a 1-by-1 double and cannot be negative, inf or NaN.";
const char kInvalidUnitsText[] =
    "Invalid CapacityUnits. Valid unit types are length, area, and volume.";
const char kReservedText[] =
    "Invalid Kestrion name. Name cannot be empty, 'null', 'time' or contain the strings '->', "
    "'<->', '[', or ']'.";
const char kDuplicateText[] =
    "Compartment NAME is being used by another Kestrion model component object. Specify a "
    "different NAME.";


// SetUp registers the message catalog so error identifiers resolve to text, turns echo off so that
// printed output and warnings are only captured, and clears both captures. TearDown turns echo
// back on for later suites.
class CompartmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hb_mem_add_primary_message_table(hbGetMemoryContext(), &kstr::getMessageCatalog());
    hbTestSetEcho(false);
    hbTestClearPrinted();
    hbTestClearWarnings();
  }
  void TearDown() override { hbTestSetEcho(true); }
};

// A default-built compartment has capacity 1, no units, a constant capacity, three dimensions, no
// owner and no members. It already holds two distinct handle vectors.
TEST_F(CompartmentTest, Defaults) {
  CompartmentPtr c(new BCompartment());
  EXPECT_STREQ(c->getType(), "compartment");
  EXPECT_EQ(c->getEnumType(), kstr::compartment);
  EXPECT_EQ(c->getInitialValue(), 1.0);
  EXPECT_EQ(c->getUnits(), "");
  EXPECT_TRUE(c->getConstantValue());
  EXPECT_FALSE(c->getBoundaryCondition());
  EXPECT_EQ(c->getSpatialDimensions(), 3u);
  EXPECT_EQ(c->getOwner(), nullptr);
  EXPECT_EQ(c->getNumSpecies(), 0u);
  EXPECT_EQ(c->getNumCompartments(), 0u);
  EXPECT_NE(c->getOBISpecies(), nullptr);
  EXPECT_NE(c->getOBICompartments(), nullptr);
  EXPECT_NE(c->getOBISpecies(), c->getOBICompartments());
}

// One row of the capacity table: the value passed to setInitialValue, and whether it is accepted.
struct CapacityCase {
  double value;
  bool valid;
};

// Zero and negative zero pass, because negative zero does not compare below zero. 1e300 is finite
// and passes. -1e-300 is tiny but negative, so it is refused, as are both infinities and NaN.
TEST_F(CompartmentTest, CapacityMustBeFiniteAndNotNegative) {
  const CapacityCase cases[] = {{0.0, true},   {-0.0, true},   {2.5, true},
                                {1e300, true}, {-1.0, false},  {-1e-300, false},
                                {kInf, false}, {-kInf, false}, {kNaN, false}};
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.value);
    CompartmentPtr compartment = makeCompartment("cell");
    // Every case starts from capacity 7, so a refused value can be seen to leave the old capacity
    // in place.
    compartment->setInitialValue(7.0);
    if (c.valid) {
      EXPECT_NO_THROW(compartment->setInitialValue(c.value));
      EXPECT_EQ(compartment->getInitialValue(), c.value);
    } else {
      expectError([&] { compartment->setInitialValue(c.value); },
                  "Kestrion:COMPARTMENT_INVALID_CAPACITY", kInvalidCapacityText);
      EXPECT_EQ(compartment->getInitialValue(), 7.0);
    }
  }
}

// One row of the units table. stored is null for a refused unit. dimensions is read only for
// accepted rows, and errorId only for refused rows.
struct UnitsCase {
  const char* units;
  const char* stored;   // null: refused
  size_t dimensions;    // for accepted units
  const char* errorId;  // for refused units
};

// Accepted units are stored trimmed, so "  milliliter " becomes "milliliter". They set the
// dimensions by kind: a volume gives 3, a length 1 and an area 2. Units that parse but are not a
// length, area or volume get the compartment-units error. Text that does not parse at all gets the
// parse error.
TEST_F(CompartmentTest, CapacityUnitsSetTheSpatialDimensions) {
  const UnitsCase cases[] = {
      {"liter", "liter", 3, nullptr},
      {"  milliliter ", "milliliter", 3, nullptr},
      {"meter^3", "meter^3", 3, nullptr},
      {"meter", "meter", 1, nullptr},
      {"centimeter", "centimeter", 1, nullptr},
      {"meter^2", "meter^2", 2, nullptr},
      {"((meter))^2", "((meter))^2", 2, nullptr},
      {"mole", nullptr, 0, "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"},
      {"second", nullptr, 0, "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"},
      {"mole/liter", nullptr, 0, "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"},
      {"dimensionless", nullptr, 0, "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"},
      {"1/second", nullptr, 0, "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"},
      {"foo", nullptr, 0, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
      {"meter^", nullptr, 0, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS"},
  };
  for (const UnitsCase& c : cases) {
    SCOPED_TRACE(c.units);
    CompartmentPtr compartment = makeCompartment("cell");
    // Every case starts from "meter^2", with two dimensions, so a refusal can be seen to keep both
    // the old units and the old dimension count.
    compartment->setUnits("meter^2");
    if (c.stored) {
      EXPECT_NO_THROW(BCompartment::verifyUnitsStatic(c.units));
      compartment->setUnits(c.units);
      EXPECT_EQ(compartment->getUnits(), c.stored);
      EXPECT_EQ(compartment->getSpatialDimensions(), c.dimensions);
    } else {
      // The static check and the setter must refuse a unit with the same identifier. Only the
      // compartment-units refusal also has its message text compared.
      expectError([&] { BCompartment::verifyUnitsStatic(c.units); }, c.errorId);
      expectError([&] { compartment->setUnits(c.units); }, c.errorId,
                  std::string(c.errorId) == "Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS"
                      ? kInvalidUnitsText
                      : "");
      EXPECT_EQ(compartment->getUnits(), "meter^2");
      EXPECT_EQ(compartment->getSpatialDimensions(), 2u);
    }
  }
}

// Blank text clears the units and sets the dimensions back to 3. Unlike a real unit, it does not
// set the model's compile flag.
TEST_F(CompartmentTest, BlankUnitsAreStoredEmptyWithoutMarkingTheModel) {
  Kelbor model;
  CompartmentPtr c = makeCompartment("cell");
  model.addCompartment(c.get());
  c->setUnits("meter");
  // Clearing the flag set by the setUnits above lets the next assertions see only what the blank
  // units did.
  model.setCompileNeeded(false);
  c->setUnits(" \t ");
  EXPECT_EQ(c->getUnits(), "");
  EXPECT_EQ(c->getSpatialDimensions(), 3u);
  EXPECT_FALSE(model.getCompileNeeded());
  EXPECT_NO_THROW(BCompartment::verifyUnitsStatic("   "));
  c->setUnits("liter");  // a real unit does mark the model
  EXPECT_TRUE(model.getCompileNeeded());
  model.removeCompartment(c.get());
}

// One row of the name table: the name, and the error it must raise, or null if it is accepted.
struct NameCase {
  const char* name;
  const char* errorId;  // null: accepted
};

// With no model, only the name itself is judged. Case matters: "Null" passes and "null" does not.
// Blanks inside a name and dots are allowed. Each kind of refusal has its own identifier, and only
// the reserved-name refusal also has its text compared.
TEST_F(CompartmentTest, NameChecksWithoutModel) {
  const NameCase cases[] = {
      {"cell", nullptr},
      {"Null", nullptr},
      {"my cell", nullptr},
      {"a.b", nullptr},
      {"", "Kestrion:INVALIDNAME_RESERVED"},
      {"null", "Kestrion:INVALIDNAME_RESERVED"},
      {"a->b", "Kestrion:INVALIDNAME_RESERVED"},
      {"a<->b", "Kestrion:INVALIDNAME_RESERVED"},
      {"time", "Kestrion:InvalidComponentName"},
      {"a[1]", "Kestrion:NameCannotContainBrackets"},
      {" \t\n", "Kestrion:NameCannotContainOnlyWhitespace"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.errorId) {
      EXPECT_NO_THROW(BCompartment::errorForInvalidNameStatic(c.name, nullptr));
    } else if (std::string(c.errorId) == "Kestrion:INVALIDNAME_RESERVED") {
      expectError([&] { BCompartment::errorForInvalidNameStatic(c.name, nullptr); }, c.errorId,
                  kReservedText);
    } else {
      expectError([&] { BCompartment::errorForInvalidNameStatic(c.name, nullptr); }, c.errorId);
    }
  }
}

// Uniqueness spans the model's whole tree. "inner" sits below "cell", yet its name is still taken
// at model level.
TEST_F(CompartmentTest, NamesAreUniqueAmongAllCompartmentsOfTheModel) {
  Kelbor model;
  CompartmentPtr cell = makeCompartment("cell");
  CompartmentPtr inner = makeCompartment("inner");
  model.addCompartment(cell.get());
  cell->addCompartment(inner.get());

  for (const char* taken : {"cell", "inner"}) {
    SCOPED_TRACE(taken);
    expectError([&] { BCompartment::errorForInvalidNameStatic(taken, &model); },
                "Kestrion:KS_COMPARTMENT_DUPLICATE_NAME", kDuplicateText);
  }
  EXPECT_NO_THROW(BCompartment::errorForInvalidNameStatic("other", &model));
  // The compartment's own current name counts as taken.
  expectError([&] { inner->errorForInvalidName("inner", &model); },
              "Kestrion:KS_COMPARTMENT_DUPLICATE_NAME");
  // Only a model is searched.
  EXPECT_NO_THROW(BCompartment::errorForInvalidNameStatic("inner", cell.get()));
  cell->removeCompartment(inner.get());
  model.removeCompartment(cell.get());
}

// rename trims the new name. The model's symbol table then answers the new name and drops the old
// one, so "cell" is free to use again.
TEST_F(CompartmentTest, RenameInsideTheModelFollowsTheSymbolTable) {
  Kelbor model;
  CompartmentPtr cell = makeCompartment("cell");
  model.addCompartment(cell.get());
  cell->rename("  nucleus ");
  EXPECT_EQ(cell->getName(), "nucleus");
  EXPECT_TRUE(model.isComponentNameInUse("nucleus", kstr::compartment));
  EXPECT_FALSE(model.isComponentNameInUse("cell", kstr::compartment));
  EXPECT_NO_THROW(BCompartment::errorForInvalidNameStatic("cell", &model));
  model.removeCompartment(cell.get());
}

// Owner shows the owner's name and ConstantCapacity follows setConstantValue. The owner itself,
// with no owner of its own, prints an empty Owner field, a count of one compartment and the
// default constant capacity of true.
TEST_F(CompartmentTest, DisplayOfOneCompartment) {
  CompartmentPtr owner = makeCompartment("outer");
  CompartmentPtr c = makeCompartment("cell");
  owner->addCompartment(c.get());
  c->setInitialValue(2.5);
  c->setUnits("liter");
  c->setConstantValue(false);
  hbTestClearPrinted();
  c->display();
  EXPECT_EQ(hbTestPrinted(),
            "\n"
            "   Kestrion Compartment - cell \n\n"
            "   Compartment Components:\n"
            "     Capacity:          2.5\n"
            "     CapacityUnits:     liter\n"
            "     Compartments:      0\n"
            "     ConstantCapacity:  false\n"
            "     Owner:             outer\n"
            "     Species:           0\n"
            "\n");
  hbTestClearPrinted();
  owner->display();
  EXPECT_NE(hbTestPrinted().find("     Compartments:      1\n"), std::string::npos);
  EXPECT_NE(hbTestPrinted().find("     Owner:             \n"), std::string::npos);
  EXPECT_NE(hbTestPrinted().find("     ConstantCapacity:  true\n"), std::string::npos);
}

// Each column is the wider of its header and its longest entry, plus four blanks. "nucleus" has 7
// characters and beats "Name:" with 5, so name cells are 11 wide. "Capacity:" has 9 characters and
// beats "0.125", so capacity cells are 13 wide.
TEST_F(CompartmentTest, ArrayDisplay) {
  CompartmentPtr a = makeCompartment("cell");
  CompartmentPtr b = makeCompartment("nucleus");
  a->setUnits("liter");
  b->setInitialValue(0.125);
  BCompartment::CompartmentList list{a.get(), b.get()};
  hbTestClearPrinted();
  BCompartment::display(&list);
  // Name width 7, capacity width 9.
  EXPECT_EQ(hbTestPrinted(),
            "\n"
            "   Kestrion Compartment Array\n\n"
            "   Index:    Name:      Capacity:    CapacityUnits:\n"
            "   1         cell       1            liter\n"
            "   2         nucleus    0.125        \n"
            "\n");

  hbTestClearPrinted();
  // With no rows, the name column falls back to the width of "Name:", which is 5 plus 4, giving 9.
  BCompartment::CompartmentList empty;
  BCompartment::display(&empty);
  EXPECT_EQ(hbTestPrinted(),
            "\n"
            "   Kestrion Compartment Array\n\n"
            "   Index:    Name:    Capacity:    CapacityUnits:\n"
            "\n");
}

TEST_F(CompartmentTest, ArrayDisplayCutsLongNamesAndLongRuns) {
  // The 120-character name is shown as its first 97 characters followed by "...", 100 characters
  // in all, and no run of 98 x's remains.
  CompartmentPtr a = makeCompartment(std::string(120, 'x'));
  CompartmentPtr b = makeCompartment("c");
  BCompartment::CompartmentList list{a.get(), b.get()};
  hbTestClearPrinted();
  BCompartment::display(&list);
  const std::string printed = hbTestPrinted();
  const std::string cut = std::string(97, 'x') + "...";
  EXPECT_NE(printed.find("   1         " + cut + "    1" + std::string(12, ' ') + "\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find(std::string(98, 'x')), std::string::npos);
  // The header gap after "Name:" and the gap after "c" stop at 46 blanks.
  EXPECT_NE(printed.find("Name:" + std::string(46, ' ') + "Capacity:"), std::string::npos);
  EXPECT_NE(printed.find("   2         c" + std::string(46, ' ') + "1"), std::string::npos);
  // No run of 47 blanks appears anywhere, so the 46-blank cap holds for every gap in the table.
  EXPECT_EQ(printed.find(std::string(47, ' ')), std::string::npos);
}

// Copy construction and assignment share the original's state: the same owner, the same species
// list and the same handle vectors, not duplicates of them.
TEST_F(CompartmentTest, CopySharesMembersAndHandleVectors) {
  CompartmentPtr owner = makeCompartment("outer");
  CompartmentPtr c = makeCompartment("cell");
  owner->addCompartment(c.get());
  c->setInitialValue(3.0);
  c->setUnits("meter");
  BSpecies s;
  s.setName("s");
  c->addSpecies(&s);

  auto* copy = new BCompartment(*c);
  EXPECT_EQ(copy->getName(), "cell");
  EXPECT_EQ(copy->getInitialValue(), 3.0);
  EXPECT_EQ(copy->getUnits(), "meter");
  EXPECT_EQ(copy->getSpatialDimensions(), 1u);
  EXPECT_EQ(copy->getOwner(), owner.get());
  EXPECT_EQ(copy->getSpecies(), c->getSpecies());
  EXPECT_EQ(copy->getNamedSpecies("s"), &s);
  EXPECT_EQ(copy->getOBISpecies(), c->getOBISpecies());
  EXPECT_EQ(copy->getOBICompartments(), c->getOBICompartments());
  delete copy;  // the vectors belong to the original

  BCompartment assigned;
  // The vectors built by the default constructor are released first; after the assignment, the
  // object holds c's vectors instead.
  assigned.releaseHandleVectors();
  assigned = *c;
  EXPECT_EQ(assigned.getUnits(), "meter");
  EXPECT_EQ(assigned.getOBISpecies(), c->getOBISpecies());
  // The stack species and the child compartment are unlinked before they leave scope.
  c->deleteSpecies(&s);
  owner->removeCompartment(c.get());
}

// --- the delete guard ----------------------------------------------------------------

TEST_F(CompartmentTest, DeleteGuard) {
  // The guard refuses destruction only inside a model, for one of two reasons, each with its own
  // warning: the compartment holds a child compartment, or one of its species is used by a
  // reaction.
  CompartmentPtr free = makeCompartment("free");
  CompartmentPtr freeSub = makeCompartment("freeSub");
  free->addCompartment(freeSub.get());
  EXPECT_TRUE(free->isOKToDestroy());  // outside a model always
  free->removeCompartment(freeSub.get());

  Kelbor model;
  CompartmentPtr cell = makeCompartment("cell");
  CompartmentPtr inner = makeCompartment("inner");
  model.addCompartment(cell.get());
  cell->addCompartment(inner.get());
  BSpecies a;
  a.setName("A");
  BSpecies b;
  b.setName("B");
  inner->addSpecies(&a);
  inner->addSpecies(&b);
  qtest::LinkedReaction reaction;
  // Registered once in the model: entering it starts the reaction's
  // registrations afresh.
  model.addReaction(&reaction);
  // Making B a product after the reaction has joined the model is what later makes inner's check
  // fail.
  reaction.addProduct(&b);

  hbTestClearWarnings();
  // cell holds inner, so it is refused with exactly one warning, the child-compartment one.
  EXPECT_FALSE(cell->isOKToDestroy());
  ASSERT_EQ(hbTestWarnings().size(), 1u);
  EXPECT_EQ(hbTestWarnings()[0].id, "Kestrion:KS_DELETE_COMPARTMENT");
  EXPECT_EQ(hbTestWarnings()[0].text,
            "Warning: The compartment was not deleted. It contains at least one compartment.\n"
            " The child compartment can be deleted with DELETE.");

  hbTestClearWarnings();
  // inner has no child, so the species check decides its case.
  EXPECT_FALSE(inner->isOKToDestroy());  // B is a product
  ASSERT_EQ(hbTestWarnings().size(), 1u);
  EXPECT_EQ(hbTestWarnings()[0].id, "Kestrion:KS_DELETE_COMPARTMENT_SPECIES_BEING_USED");
  EXPECT_EQ(hbTestWarnings()[0].text,
            "Warning: The compartment was not deleted. At least one of the species it\n"
            " contains is being used by a reaction.\n"
            " The species can be removed from the reaction using RMREACTANT or RMPRODUCT.");

  // Swapping B as a product for A as a reactant shows that reactants are checked as well as
  // products.
  reaction.clearProducts();
  reaction.addReactant(&a);
  EXPECT_FALSE(inner->isOKToDestroy());  // A is a reactant
  reaction.clearReactants();
  hbTestClearWarnings();
  // Once no reaction uses A or B, inner may be destroyed, and the check raises no warning.
  EXPECT_TRUE(inner->isOKToDestroy());
  EXPECT_TRUE(hbTestWarnings().empty());

  // Teardown runs in the reverse order of setup: the reaction, then the species, then the
  // compartments.
  model.removeReaction(&reaction);
  inner->removeSpecies(&a);
  inner->removeSpecies(&b);
  cell->removeCompartment(inner.get());
  model.removeCompartment(cell.get());
}

}  // namespace
