// The parameter component: names, duplicates among the parameters of one
// model or kinetic law, values, units and qualified names.
#include <gtest/gtest.h>

#include "support/Expect.hpp"
#include "LinkedReaction.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <hb/hb.hpp>
#include <limits>
#include <memory>
#include <obk/Exception.hpp>
#include <string>
#include <vector>

#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char kInvalidNameText[] =
    "Invalid Name. Name cannot be 'time', an empty string or contain only whitespace.";
const char kDuplicateText[] =
    "NAME is being used by another Kestrion parameter object. Specify a different NAME. \n"
    "Type 'help Kestrion.Model.addparameter' for more information.";


// Builds a named parameter with no parent, owned by the returned unique_ptr; each test removes
// such a parameter from its model or law before the owning pointer is destroyed, because those
// containers are only handed raw pointers.
std::unique_ptr<BParameter> makeParameter(const std::string& name) {
  auto p = std::make_unique<BParameter>();
  p->setName(name);
  return p;
}

class ParameterTest : public ::testing::Test {
 protected:
  // Registers the message catalog as the primary message table before each test, ahead of any call
  // that can raise one of its errors, since several tests compare full message texts and not only
  // ids.
  void SetUp() override {
    hb_mem_add_primary_message_table(hbGetMemoryContext(), &kstr::getMessageCatalog());
  }
};

// A default-constructed parameter starts with initial value 1.0, is constant and is not a boundary
// condition, has empty units and an empty default name, and both its type string and its enum name
// it a parameter.
TEST_F(ParameterTest, Defaults) {
  BParameter p;
  EXPECT_STREQ(p.getType(), "parameter");
  EXPECT_EQ(p.getEnumType(), kstr::parameter);
  EXPECT_EQ(p.getInitialValue(), 1.0);
  EXPECT_EQ(p.getUnits(), "");
  EXPECT_TRUE(p.getConstantValue());
  EXPECT_FALSE(p.getBoundaryCondition());
  EXPECT_EQ(p.getDefaultName(), "");
}

// With a null parent, only the name rules apply and no duplicate search is done; "null", "a->b"
// and "my k" are accepted here, whereas the species entry in SpeciesHostTest refuses such names.
TEST_F(ParameterTest, NameChecks) {
  const struct {
    const char* name;
    const char* errorId;  // null: accepted
  } cases[] = {
      {"k", nullptr},
      {"null", nullptr},
      {"a->b", nullptr},
      {"my k", nullptr},
      {"", "Kestrion:KSTRPARAMETER_INVALIDNAME"},
      // The common check runs first and answers for blank names.
      {" \t", "Kestrion:NameCannotContainOnlyWhitespace"},
      {"time", "Kestrion:InvalidComponentName"},
      {"k[1]", "Kestrion:NameCannotContainBrackets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = [&] { BParameter::errorForInvalidNameStatic(c.name, nullptr); };
    // Only the parameter-specific id is checked against its full text; the ids from the common
    // name check are matched by id alone.
    if (!c.errorId) {
      EXPECT_NO_THROW(check());
    } else if (std::string(c.errorId) == "Kestrion:KSTRPARAMETER_INVALIDNAME") {
      expectError(check, c.errorId, kInvalidNameText);
    } else {
      expectError(check, c.errorId);
    }
  }
}

TEST_F(ParameterTest, DuplicatesAmongTheModelsParameters) {
  Kelbor model;
  auto k1 = makeParameter("k1");
  auto k2 = makeParameter("my k");
  // The model keeps raw pointers, so k1 and k2 stay owned here and are removed at the end of the
  // test before they are destroyed.
  model.addParameter(k1.get());
  model.addParameter(k2.get());

  for (const char* taken : {"k1", "my k"}) {
    SCOPED_TRACE(taken);
    expectError([&] { BParameter::errorForInvalidNameStatic(taken, &model); },
                "Kestrion:PARAMETER_DUPLICATENAME", kDuplicateText);
  }
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("k3", &model));
  // "K1" is accepted beside "k1", so the duplicate search is case-sensitive.
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("K1", &model));
  // The parameter's own current name is no duplicate; another's is.
  EXPECT_NO_THROW(k1->errorForInvalidName("k1", &model));
  expectError([&] { k2->errorForInvalidName("k1", &model); }, "Kestrion:PARAMETER_DUPLICATENAME");
  // " k1 " collides with "k1", so rename trims the name before the duplicate check, and the
  // refused rename leaves the old name "my k" in place.
  expectError([&] { k2->rename(" k1 "); }, "Kestrion:PARAMETER_DUPLICATENAME");
  EXPECT_EQ(k2->getName(), "my k");
  // After the rename, "k1" is free and "renamed" is taken, so the search follows renames made
  // after the parameter was added.
  k1->rename("renamed");
  EXPECT_NO_THROW(k2->errorForInvalidName("k1", &model));
  expectError([&] { BParameter::errorForInvalidNameStatic("renamed", &model); },
              "Kestrion:PARAMETER_DUPLICATENAME");
  // Removing a parameter from the model frees its name at once.
  model.removeParameter(k1.get());
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("renamed", &model));
  model.removeParameter(k2.get());
}

TEST_F(ParameterTest, KineticLawAndModelParametersHaveSeparateNames) {
  Kelbor model;
  BKineticLaw law;
  auto kf = makeParameter("kf");
  auto other = makeParameter("kr");
  law.addParameter(kf.get());
  law.addParameter(other.get());

  // The law's own parameters are searched just as the model's are, with the same id and text.
  expectError([&] { BParameter::errorForInvalidNameStatic("kf", &law); },
              "Kestrion:PARAMETER_DUPLICATENAME", kDuplicateText);
  EXPECT_NO_THROW(kf->errorForInvalidName("kf", &law));
  expectError([&] { other->errorForInvalidName("kf", &law); }, "Kestrion:PARAMETER_DUPLICATENAME");
  // The model does not see names held by a law's parameters.
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("kf", &model));

  auto modelKf = makeParameter("kf");
  model.addParameter(modelKf.get());
  // The model, holding only "kf", does not reserve "kr", even though the law holds "kr".
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("kr", &model));
  BKineticLaw emptyLaw;
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("kf", &emptyLaw));
  // A parent of any other kind is not searched.
  BCompartment compartment;
  EXPECT_NO_THROW(BParameter::errorForInvalidNameStatic("kf", &compartment));
  // The compartment's handle vectors are released before it goes out of scope; QualifiedNames does
  // the same for its compartments.
  compartment.releaseHandleVectors();
  model.removeParameter(modelKf.get());
  law.removeParameter(kf.get());
  law.removeParameter(other.get());
}

// A law's list answers as the parameters stand after every removal, in
// their order, whatever the order of the removals (those from the front
// are put off until the list is read): its size, each position, the names
// in use, a copy of the law and a parameter added back, which comes last.
TEST_F(ParameterTest, KineticLawParametersKeepTheirOrderThroughRemovals) {
  struct Step {
    int remove;    // index among p0 ... p5; -1 adds p0 back
    bool readNow;  // read the list after this step
  };
  // Two cases need care: in "removed twice", removing p0 and p1 a second time must change nothing,
  // and in "front, added back", p0 goes back on at the end, so p2, p3, p4, p5, p0 remain.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"front first", {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {5, true}}},
      {"last first", {{5, true}, {4, true}, {3, false}, {2, true}}},
      {"middle, then front", {{3, false}, {0, false}, {1, true}, {4, false}}},
      {"front, read, front", {{0, true}, {1, true}, {2, false}}},
      {"removed twice", {{0, false}, {0, false}, {1, false}, {1, true}}},
      {"front, added back", {{0, false}, {1, false}, {-1, false}, {2, true}}},
  };
  // Each case starts from a fresh law holding p0 to p5 in this order, with expected as its mirror.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BKineticLaw law;
    std::vector<std::unique_ptr<BParameter>> parameters;
    std::vector<BParameter*> expected;
    for (int i = 0; i < 6; ++i) {
      parameters.push_back(makeParameter("p" + std::to_string(i)));
      law.addParameter(parameters.back().get());
      expected.push_back(parameters.back().get());
    }
    // An ASSERT_EQ inside this lambda only returns from the lambda, so when the size differs, the
    // position and name checks that follow are skipped, but the case goes on.
    auto check = [&] {
      ASSERT_EQ(law.getNumParameters(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(law.getParameterAt(i), expected[i]) << i;
      EXPECT_EQ(std::vector<BParameter*>(law.getParameters()->begin(), law.getParameters()->end()), expected);
      for (const auto& parameter : parameters) {
        // A parameter that has been removed must have its name reported as unused and its lookup
        // return null, even when pending front removals have not yet been applied.
        const bool held = std::find(expected.begin(), expected.end(), parameter.get()) != expected.end();
        EXPECT_EQ(law.isParameterNameInUse(parameter->getName()), held) << parameter->getName();
        EXPECT_EQ(law.anyParameterUsingName(parameter->getName()), held ? parameter.get() : nullptr);
      }
      EXPECT_TRUE(law.isParameterIndexSound());
    };
    for (const Step& step : c.steps) {
      if (step.remove < 0) {
        law.addParameter(parameters[0].get());
        expected.push_back(parameters[0].get());
      } else {
        BParameter* removed = parameters[static_cast<size_t>(step.remove)].get();
        law.removeParameter(removed);
        // Erase-remove drops the pointer from expected and does nothing when it is already gone,
        // which mirrors the second removal in the "removed twice" case.
        expected.erase(std::remove(expected.begin(), expected.end(), removed), expected.end());
      }
      // When readNow is false, the removals accumulate unread, so each case mixes reads between
      // removals with reads after a run of them.
      if (step.readNow) check();
    }
    // A copy made while removals from the front are put off holds the
    // parameters that stand, in their order.
    const BKineticLaw copy(law);
    EXPECT_EQ(std::vector<BParameter*>(copy.getParameters()->begin(), copy.getParameters()->end()), expected);
    // Reading the original after the copy shows that making the copy left its list as it was.
    check();
    // Whatever remains is removed in list order; for "last first", that is p0 and p1, and the
    // count must then be 0.
    for (BParameter* parameter : expected) law.removeParameter(parameter);
    EXPECT_EQ(law.getNumParameters(), 0u);
  }
}

// Any double is taken as an initial value, including zero, negatives and both infinities; NaN is
// checked with std::isnan because NaN never compares equal to itself.
TEST_F(ParameterTest, EveryValueIsValid) {
  for (double value : {0.0, -1.0, 1e300, kInf, -kInf}) {
    BParameter p;
    p.setInitialValue(value);
    EXPECT_EQ(p.getInitialValue(), value);
  }
  BParameter p;
  p.setInitialValue(kNaN);
  EXPECT_TRUE(std::isnan(p.getInitialValue()));
}

TEST_F(ParameterTest, UnitsAreCheckedByTheUnitManager) {
  const struct {
    const char* units;
    const char* stored;  // null: refused, the old units stay
  } cases[] = {{"1/second", "1/second"},
               {" liter/(mole*second) ", "liter/(mole*second)"},
               {"mole", "mole"},
               {"dimensionless", "dimensionless"},
               {"  ", ""},
               {"", ""},
               {"foo", nullptr},
               {"mole/", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    // Each case gets a fresh model and parameter, with units first set to "second" and the compile
    // flag cleared, so the flag shows what this one setUnits call did.
    Kelbor model;
    BParameter p;
    p.setName("k");
    model.addParameter(&p);
    p.setUnits("second");
    model.setCompileNeeded(false);
    // An accepted value is stored trimmed: " liter/(mole*second) " becomes "liter/(mole*second)",
    // and "  " becomes "". Even a blank value marks the model as needing a compile.
    if (c.stored) {
      EXPECT_NO_THROW(BParameter::verifyUnitsStatic(c.units));
      p.setUnits(c.units);
      EXPECT_EQ(p.getUnits(), c.stored);
      EXPECT_TRUE(model.getCompileNeeded());
    } else {
      // The static check and the setter refuse with the same id, and the refusal leaves both the
      // old units and the compile flag untouched.
      expectError([&] { BParameter::verifyUnitsStatic(c.units); },
                  "Kestrion:KSUNIT_CANNOT_PARSE_UNITS");
      expectError([&] { p.setUnits(c.units); }, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS");
      EXPECT_EQ(p.getUnits(), "second");
      EXPECT_FALSE(model.getCompileNeeded());
    }
    // p is declared after the model and so is destroyed first; removing it here keeps the model
    // from holding a dangling pointer during that window.
    model.removeParameter(&p);
  }
}

TEST_F(ParameterTest, QualifiedNames) {
  Kelbor model;
  // Several compartments do not qualify a parameter's name.
  BCompartment a;
  a.setName("A");
  BCompartment b;
  b.setName("B");
  model.addCompartment(&a);
  model.addCompartment(&b);
  auto k = makeParameter("k");
  auto spaced = makeParameter("my k");
  model.addParameter(k.get());
  model.addParameter(spaced.get());

  std::string out = "left over";  // cleared first
  k->getPQN(out);
  EXPECT_EQ(out, "k");
  spaced->getPQN(out);
  // A name containing a space is bracketed in the partially qualified form but shown bare in the
  // display form.
  EXPECT_EQ(out, "[my k]");
  out = "left over";
  spaced->getDQN(out);
  EXPECT_EQ(out, "my k");

  // A kinetic-law parameter is qualified by its reaction.
  qtest::LinkedReaction reaction;
  reaction.setName("r1");
  BKineticLaw law;
  // The reaction's law is linked by assigning the field directly, before the reaction is added to
  // the model; the law's parameter then takes the reaction's name as its prefix in both forms.
  reaction.law = &law;
  model.addReaction(&reaction);
  auto kf = makeParameter("kf");
  law.addParameter(kf.get());
  kf->getPQN(out);
  EXPECT_EQ(out, "r1.kf");
  kf->getDQN(out);
  EXPECT_EQ(out, "r1.kf");
  // The id path joins four ids with underscores (model, reaction, law and parameter), whereas a
  // species in a compartment has three.
  EXPECT_EQ(
      std::string(kf->getIdWithFullPathToTopModel()),
      std::string(model.getID()) + "_" + reaction.getID() + "_" + law.getID() + "_" + kf->getID());

  // Teardown undoes the setup from the innermost link outward and finally releases the
  // compartments' handle vectors.
  law.removeParameter(kf.get());
  model.removeReaction(&reaction);
  model.removeParameter(k.get());
  model.removeParameter(spaced.get());
  model.removeCompartment(&a);
  model.removeCompartment(&b);
  a.releaseHandleVectors();
  b.releaseHandleVectors();
}

TEST_F(ParameterTest, CopyAndAssignment) {
  // Every property on source is set away from its default (value -2.5 instead of 1.0, not
  // constant, boundary condition on), so a member that was not copied would show up as a default.
  BParameter source;
  source.setName("k");
  source.setInitialValue(-2.5);
  source.setUnits("1/second");
  source.setConstantValue(false);
  source.setBoundaryCondition(true);
  BParameter copy(source);
  BParameter assigned;
  assigned = source;
  for (const BParameter* p : {&copy, &assigned}) {
    EXPECT_EQ(p->getName(), "k");
    EXPECT_EQ(p->getInitialValue(), -2.5);
    EXPECT_EQ(p->getUnits(), "1/second");
    EXPECT_FALSE(p->getConstantValue());
    EXPECT_TRUE(p->getBoundaryCondition());
  }
}

}  // namespace
