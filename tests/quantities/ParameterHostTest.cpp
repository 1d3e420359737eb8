// The host class "Parameter" as the user meets it: the class table, the
// creation entry with its refusals, every property, the host fully
// qualified name through models, reactions and kinetic laws, the parameter
// table and the delete guard of mass-action kinetic laws.
#include <cmath>
#include <limits>

#include "QuantityHostFixture.hpp"
#include "support/ClassTable.hpp"
#include "expressions/SymbolTable.hpp"

namespace {

using qtest::behind;
using qtest::LinkedReaction;
using qtest::NamedKineticLaw;

// Infinite values are accepted as Value and are printed by the display table as "inf" or "-inf".
constexpr double kInf = std::numeric_limits<double>::infinity();
// A NaN compares unequal to everything, including itself, so checks on it use std::isnan rather
// than EXPECT_EQ.
const double kNaN = std::nan("");

// Inherits the host helpers used below, such as host, newModel, expectHostError and text, from
// qtest::QuantityHostTest, and adds no state of its own.
class ParameterHostTest : public qtest::QuantityHostTest {};

TEST_F(ParameterHostTest, ClassTableAsTheUserSeesIt) {
  OBClass* cls = getParameterOBClass();
  // Each entry gives a property name, its type and a flag. The properties refused as read-only in
  // PropertiesValidateMarkAndKeepOldValues (Type, Parent, ID, FullyQualifiedName,
  // DisplayQualifiedName) all carry false here.
  expectPropertyTable(cls, {{"Annotation", "string", true},         {"AnnotationFull", "string", false},
                           {"ConstantValue", "bool", true},        {"ID", "string", false},
                           {"FullIdPathToTopModel", "string", false}, {"FullyQualifiedName", "string", false},
                           {"Name", "string", true},               {"Notes", "string", true},
                           {"Parent", "handle", false},            {"Tag", "string", true},
                           {"Type", "string", false},              {"UserData", "PELLAM array", true},
                           {"Value", "double", true},              {"ValueUnits", "string", true},
                           {"PartiallyQualifiedName", "string", false}, {"DisplayQualifiedName", "string", false},
                           {"InUseCount", "long", false},
                           {"InitialValueUnset", "bool", false},
                           {"MetaId", "string", false}});
  EXPECT_STREQ(cls->getProperty("ConstantValue")->getDescription(),
               "Property to indicate if the value of a parameter can change during\n   a simulation. "
               "Enter either true (value is constant) or false (value can \n   change).\n \n   The "
               "value of the parameter can change during a simulation by specifying\n   a rule that "
               "changes the Value property of the parameter object.");
  EXPECT_STREQ(cls->getProperty("Value")->getDescription(),
               "Value is the value of the parameter object. The parameter \n   object defines an "
               "assignment that can be used by the model object \n   and/or the kinetic law object.");
  // rfind with start position 0 can only match at the front, so this is a starts-with check that
  // pins just the opening sentence of the ValueUnits description.
  EXPECT_EQ(std::string(cls->getProperty("ValueUnits")->getDescription())
                .rfind("Indicates the unit definition of the parameter object Value property.", 0),
            0u);
  EXPECT_STREQ(cls->getProperty("FullIdPathToTopModel")->getDescription(),
               "Get a underscore delimeted path to top model.");
  // FullyQualifiedName is expected to carry an empty description.
  EXPECT_STREQ(cls->getProperty("FullyQualifiedName")->getDescription(), "");
  // The common UserData text, as compartments and species carry it.
  EXPECT_STREQ(cls->getProperty("UserData")->getDescription(),
               getCompartmentOBClass()->getProperty("UserData")->getDescription());
  EXPECT_STREQ(cls->getProperty("UserData")->getDescription(),
               "Property to specify data that you want to associate with\n   a Kestrion object. "
               "The object does not use this data directly,\n   but you can access it using the "
               "function get or dot notation.");
  // The methods are compared as an ordered vector, so their order in the class table matters as
  // well as the set.
  const std::vector<std::string> methods = methodNamesOf(cls);
  std::vector<std::string> want{"display", "help", "copyobj", "copy", "privategetusages", "rename",
                                "privateisvalidunit"};
  // copyobj is optional. When the class table lacks it, it is erased from the expected list;
  // begin() + 2 is its index in want.
  if (!cls->getMethod("copyobj")) want.erase(want.begin() + 2);
  EXPECT_EQ(methods, want);
}

TEST_F(ParameterHostTest, CreationEntryReadsNameValueAndPairs) {
  TestHost& h = host();
  // With no arguments the parameter gets an empty Name and a Value of 1.0.
  OBInterface* bare = h.construct("Kestrion.Parameter");
  EXPECT_EQ(text(bare, "Name"), "");
  EXPECT_EQ(number(bare, "Value"), 1.0);
  // The name is trimmed, so " k " becomes "k", and a numeric second argument becomes Value.
  OBInterface* k = h.construct("Kestrion.Parameter", {h.str(" k "), h.num(3)});
  EXPECT_EQ(text(k, "Name"), "k");
  EXPECT_EQ(number(k, "Value"), 3.0);
  EXPECT_EQ(text(k, "Type"), "parameter");
  OBInterface* k2 = h.construct("Kestrion.Parameter",
                                {h.str("k2"), h.num(-4), h.str("ValueUnits"), h.str("1/second")});
  EXPECT_EQ(number(k2, "Value"), -4.0);
  EXPECT_EQ(text(k2, "ValueUnits"), "1/second");
  // A string in second position starts the property/value pairs here, so Value keeps its default
  // of 1.0.
  OBInterface* k3 = h.construct("Kestrion.Parameter", {h.str("k3"), h.str("ValueUnits"), h.str("mole")});
  EXPECT_EQ(number(k3, "Value"), 1.0);
  EXPECT_EQ(text(k3, "ValueUnits"), "mole");
  // NaN is a legal Value, and "null" is a legal name.
  OBInterface* nan = h.construct("Kestrion.Parameter", {h.str("null"), h.num(kNaN)});
  EXPECT_TRUE(std::isnan(number(nan, "Value")));
  EXPECT_EQ(text(nan, "Name"), "null");  // parameters may be called null
}

TEST_F(ParameterHostTest, CreationEntryRefusalsLeaveNothingBehind) {
  using Case = ConstructRefusal;
  TestHost& h = host();
  // This prefix is prepended to the message of the dangling-property case.
  const std::string pv = "An error occurred while configuring the PV pairs.\n";
  // Each case pairs the constructor arguments with the expected error identifier and message text.
  // Several messages are left empty. A numeric name is refused even when a value follows it. A
  // name made only of whitespace or equal to "time" is refused, and the " time " case shows
  // trimming happens before that check. A bad unit, a property with no value, or Parent given at
  // construction each fail as a PV-pair error.
  const Case cases[] = {
      {{h.num(1)}, "Kestrion:KSTRPARAMETER_INVALIDNAME", "Invalid syntax. NAME must be a string."},
      {{h.num(1), h.nums({1, 2})}, "Kestrion:KSTRPARAMETER_INVALIDNAME", ""},
      {{h.str("k"), h.nums({1, 2})}, "Kestrion:KSTRPARAMETER_INVALIDVALUE",
       "Invalid syntax. VALUE must be a 1-by-1 double."},
      {{h.str("k"), h.str("3")}, "Kestrion:KSTRPARAMETER_INVALIDVALUE", ""},
      {{h.str("  ")}, "Kestrion:KSTRPARAMETER_INVALIDNAME",
       "Invalid Name. Name cannot be 'time', an empty string or contain only whitespace."},
      {{h.str(" time ")}, "Kestrion:InvalidComponentName", ""},
      {{h.str("k]")}, "Kestrion:NameCannotContainBrackets", ""},
      {{h.str("k"), h.str("ValueUnits"), h.str("foo")}, "Kestrion:KSTR_INVALID_PVPAIR", ""},
      {{h.str("k"), h.num(1), h.str("Value")}, "Kestrion:KSTR_INVALID_PVPAIR",
       pv + "A property was passed in with no corresponding value."},
      {{h.str("k"), h.str("Parent"), h.num(1)}, "Kestrion:KSTR_INVALID_PVPAIR", ""},
  };
  expectConstructRefusals("Kestrion.Parameter", cases);
}

TEST_F(ParameterHostTest, PropertiesValidateMarkAndKeepOldValues) {
  OBInterface* model = newModel();
  OBInterface* k = newParameter(model, "k", 2);
  newParameter(model, "kb");
  auto* m = behind<Kelbor>(model);
  TestHost& h = host();
  // The compile flag is cleared before each assignment, so every Value, whether NaN, infinite,
  // negative or zero, is checked on its own for not marking the model. The loop ends on 0.0.
  for (double value : {kNaN, kInf, -kInf, -3.0, 0.0}) {
    m->setCompileNeeded(false);
    h.set(k, "Value", h.num(value));
    EXPECT_FALSE(m->getCompileNeeded());
  }
  EXPECT_EQ(number(k, "Value"), 0.0);
  // Unlike Value, changing ConstantValue marks the model as needing a compile.
  h.set(k, "ConstantValue", h.logical(false));
  EXPECT_TRUE(m->getCompileNeeded());
  EXPECT_FALSE(*qxGetLogicals(h.get(k, "ConstantValue")));
  m->setCompileNeeded(false);
  // Units are trimmed and mark the model. The unparsable unit that follows raises an error and
  // leaves the earlier units in place.
  h.set(k, "ValueUnits", h.str(" liter/(mole*second) "));
  EXPECT_TRUE(m->getCompileNeeded());
  EXPECT_EQ(text(k, "ValueUnits"), "liter/(mole*second)");
  expectHostError([&] { h.set(k, "ValueUnits", h.str("foo")); }, "Kestrion:KSUNIT_CANNOT_PARSE_UNITS");
  EXPECT_EQ(text(k, "ValueUnits"), "liter/(mole*second)");

  // Renaming to its own name, once trimmed, is not counted as a duplicate.
  h.set(k, "Name", h.str(" k "));  // its own name again
  // " kb\t" trims to "kb", which clashes with the sibling parameter.
  expectHostError([&] { h.set(k, "Name", h.str(" kb\t")); }, "Kestrion:PARAMETER_DUPLICATENAME",
                  "NAME is being used by another Kestrion parameter object. Specify a different NAME. "
                  "\nType 'help Kestrion.Model.addparameter' for more information.");
  expectHostError([&] { h.set(k, "Name", h.str("  ")); }, "Kestrion:KSTRPARAMETER_INVALIDNAME");
  expectHostError([&] { h.set(k, "Name", h.str("time")); }, "Kestrion:InvalidComponentName");
  // None of the three refused renames changed the name.
  EXPECT_EQ(text(k, "Name"), "k");
  // A rename updates the model's name registry: the new name is registered and the old one is
  // freed.
  h.set(k, "Name", h.str("kf"));
  EXPECT_TRUE(m->isComponentNameInUse("kf", kstr::parameter));
  EXPECT_FALSE(m->isComponentNameInUse("k", kstr::parameter));
  // Each of these read-only properties refuses assignment with PropertyAccessDenied, whatever
  // value is given.
  for (const char* readOnly : {"Type", "Parent", "ID", "FullyQualifiedName", "DisplayQualifiedName"}) {
    expectHostError([&] { h.set(k, readOnly, h.str("x")); }, "obk:PropertyAccessDenied");
  }
}

TEST_F(ParameterHostTest, HostFullyQualifiedNameThroughReactionsAndLaws) {
  OBInterface* model = newModel("m1");
  OBInterface* k = newParameter(model, "k");
  // A name containing a space is bracketed in the fully and partially qualified names but not in
  // the display name.
  OBInterface* spaced = newParameter(model, "my k");
  EXPECT_EQ(text(k, "FullyQualifiedName"), "m1.k");
  EXPECT_EQ(text(spaced, "FullyQualifiedName"), "m1.[my k]");
  EXPECT_EQ(text(spaced, "DisplayQualifiedName"), "my k");
  EXPECT_EQ(host().getString(spaced, "PartiallyQualifiedName", true), "[my k]");

  OBInterface* r = newReaction(model, "R1");
  OBInterface* law = newKineticLaw(r, "MassAction");
  // A parameter built on its own and then attached to a kinetic law is qualified through the law's
  // reaction. The full name is model.reaction.name, and the partial name drops the model.
  OBInterface* kf = host().construct("Kestrion.Parameter", {host().str("kf")});
  attachToKineticLaw(kf, law);
  EXPECT_EQ(text(kf, "FullyQualifiedName"), "m1.R1.kf");
  EXPECT_EQ(host().getString(kf, "PartiallyQualifiedName", true), "R1.kf");
  // A reaction without a name and outside any model stands as
  // "UnnamedReaction".
  OBInterface* loose = newReaction(nullptr, "");
  OBInterface* looseLaw = newKineticLaw(loose, "Other");
  OBInterface* kl = host().construct("Kestrion.Parameter", {host().str("kl")});
  attachToKineticLaw(kl, looseLaw);
  EXPECT_EQ(text(kl, "FullyQualifiedName"), "UnnamedReaction.kl");
  // FullIdPathToTopModel joins the IDs model-first with an underscore: model "m9" and parameter
  // "p1" give "m9_p1".
  behind<BParameter>(k)->setID("p1");
  behind<Kelbor>(model)->setID("m9");
  EXPECT_EQ(text(k, "FullIdPathToTopModel"), "m9_p1");
}

TEST_F(ParameterHostTest, DeleteGuardOfMassActionLaws) {
  OBInterface* model = newModel();
  auto* m = behind<Kelbor>(model);
  OBInterface* r1 = newReaction(model, "R1");
  OBInterface* r2 = newReaction(model, "R2");
  OBInterface* massAction = newKineticLaw(r1, "MassAction");
  OBInterface* other = newKineticLaw(r2, "Henri-Michaelis-Menten");
  OBInterface* kf = host().construct("Kestrion.Parameter", {host().str("kf")});
  attachToKineticLaw(kf, massAction);
  OBInterface* km = host().construct("Kestrion.Parameter", {host().str("km")});
  attachToKineticLaw(km, other);
  OBInterface* k = newParameter(model, "k");

  // Destroying a parameter held by a MassAction law is refused. Destroy returns false, exactly one
  // DELETE_PARAMETER_BEING_USED warning is raised, and the law still lists the parameter.
  EXPECT_FALSE(host().destroy(kf));
  ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_PARAMETER_BEING_USED"});
  EXPECT_EQ(hbTestWarnings()[0].text,
            "Warning: OBJ was not deleted. OBJ is being used by a kinetic law object.");
  EXPECT_EQ(behind<NamedKineticLaw>(massAction)->getParameters()->size(), 1u);

  // Warnings are cleared so that the later emptiness checks see only what follows.
  hbTestClearWarnings();
  // A parameter on a non-mass-action law can be destroyed and is removed from both of the law's
  // parameter lists.
  EXPECT_TRUE(host().destroy(km));
  EXPECT_TRUE(behind<NamedKineticLaw>(other)->getParameters()->empty());
  EXPECT_EQ(static_cast<Vector*>(behind<NamedKineticLaw>(other)->getOBIParameters())->size(), 0);
  // The component is captured before destruction so the symbol table can afterwards be checked for
  // no longer holding it. The pointer is only compared, never dereferenced.
  const KelborComponent* gone = componentOf(k);
  // A model-level parameter leaves the parameter count, the OBI list and the symbol table when
  // destroyed.
  EXPECT_TRUE(host().destroy(k));
  EXPECT_EQ(m->getNumParameters(), 0u);
  EXPECT_EQ(m->getOBIParameters()->size(), 0);
  EXPECT_FALSE(m->getSymbolTable()->containsComponent(gone));
  EXPECT_TRUE(warningIds().empty());

  // The whole model goes, mass-action parameter included, without a word.
  EXPECT_TRUE(host().destroy(model));
  EXPECT_TRUE(warningIds().empty());
  // Destroying the whole model also produces no destroy diagnostics.
  EXPECT_TRUE(obkDestroyDiagnostics().empty());
}

TEST_F(ParameterHostTest, RemovalFromTheParentRunsOnce) {
  OBInterface* model = newModel();
  OBInterface* k = newParameter(model, "k");
  auto* m = behind<Kelbor>(model);
  // Removal detaches the parameter from the model, drops its external reference count to 0 and
  // clears its parent.
  removeParameterFromParent(k);
  EXPECT_EQ(m->getNumParameters(), 0u);
  EXPECT_EQ(k->getExternalReferenceCount(), 0);
  EXPECT_EQ(behind<BParameter>(k)->getOBIParent(), nullptr);
  // A second removal and a null argument are both accepted and change nothing.
  removeParameterFromParent(k);  // nothing left to do
  EXPECT_EQ(m->getNumParameters(), 0u);
  removeParameterFromParent(nullptr);
}

TEST_F(ParameterHostTest, DisplaysTheParameterTable) {
  TestHost& h = host();
  OBInterface* a = h.construct("Kestrion.Parameter", {h.str("k1"), h.num(0.5), h.str("ValueUnits"), h.str("1/second")});
  OBInterface* b = h.construct("Kestrion.Parameter", {h.str("k2"), h.num(kNaN)});
  OBInterface* c = h.construct("Kestrion.Parameter", {h.str("k3"), h.num(-kInf)});
  const std::string longName(120, 'p');
  OBInterface* d = h.construct("Kestrion.Parameter", {h.str(longName.c_str()), h.num(kInf)});
  // gap builds the padding between columns.
  const auto gap = [](size_t n) { return std::string(n, ' '); };
  hbTestClearPrinted();
  h.call(a, "display");
  // In a single-row table each column has a fixed width. Index is 10 wide ("Index:" plus 4, "1"
  // plus 9), Name is 9 wide ("Name:" plus 4, "k1" plus 7) and Value is 10 wide ("Value:" plus 4,
  // "0.5" plus 7).
  EXPECT_EQ(hbTestPrinted(), "\n   Kestrion Parameter Array\n\n"
                             "   Index:    Name:" + gap(4) + "Value:" + gap(4) + "ValueUnits:\n"
                             "   1" + gap(9) + "k1" + gap(7) + "0.5" + gap(7) + "1/second\n\n");
  hbTestClearPrinted();
  // display is called here as a function on an array of handles, so the rows are indexed 1 to 4 in
  // array order.
  h.call("display", {h.handles({a, b, c, d})});
  // Names over the column limit are cut to their first 97 characters plus "...", which makes 100
  // characters.
  const std::string cut = longName.substr(0, 97) + "...";
  // NaN prints as "NaN" and the infinities as "inf" and "-inf". Rows without units end right after
  // the padded Value column.
  EXPECT_EQ(hbTestPrinted(), "\n   Kestrion Parameter Array\n\n"
                             "   Index:    Name:" + gap(99) + "Value:" + gap(4) + "ValueUnits:\n"
                             "   1" + gap(9) + "k1" + gap(100) + "0.5" + gap(7) + "1/second\n"
                             "   2" + gap(9) + "k2" + gap(100) + "NaN" + gap(7) + "\n"
                             "   3" + gap(9) + "k3" + gap(100) + "-inf" + gap(6) + "\n"
                             "   4" + gap(9) + cut + gap(4) + "inf" + gap(7) + "\n\n");
}

TEST_F(ParameterHostTest, UnitTestAndCopyRefusal) {
  // The static unit check takes a cell of strings and returns one logical per entry, in input
  // order.
  qxArray* answers = host().callStatic("Kestrion.Parameter", "privateisvalidunit",
                                       {host().cell({host().str("foo"), host().str(""),
                                                     host().str("liter/(mole*second)")})}).at(0);
  ASSERT_EQ(qxGetN(answers), 3u);
  EXPECT_FALSE(qxGetLogicals(answers)[0]);
  // An empty unit string is accepted as valid.
  EXPECT_TRUE(qxGetLogicals(answers)[1]);
  EXPECT_TRUE(qxGetLogicals(answers)[2]);
  OBInterface* k = host().construct("Kestrion.Parameter", {host().str("k")});
  // copy appears in the method list, yet calling it raises KS_COPY_INVALID_METHOD.
  expectHostError([&] { host().call(k, "copy"); }, "Kestrion:KS_COPY_INVALID_METHOD");
}

}  // namespace
