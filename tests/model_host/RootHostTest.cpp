// The host class "Root": its instance, properties and methods, the library
// methods over real laws, units and prefixes, and the end of the root.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ModelHostFixture.hpp"
#include "core/Application.hpp"
#include "kinetics/BAbstractKineticLaw.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitPrefixWrapper.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/RootOBC.hpp"
#include "support/TestThing.hpp"
#include <interp/interp_test.hpp>

namespace {

// Fixture for the root tests; its helpers reach the single root instance and the library at index
// 1, which the tests below fill and empty as the user-defined library, while index 0 is the one
// exposed as BuiltinLibrary.
class RootHostTest : public ModelHostTest {
 protected:
  OBInterface* root() { return getOBIRoot(); }
  // Index 1 is the library that addtolibrary fills and removefromlibrary empties in the tests
  // below; laws such as MassAction are looked up in index 0 instead.
  BLibrary* userLibrary() { return BQuorvixRoot::getInstance()->getLibrary(1); }

  // A user law made as a user would: name, expression and variables.
  OBInterface* newLaw(const char* name) {
    // The expression k*S uses one parameter k and one species S, which the two set calls below
    // declare.
    OBInterface* law = host().construct("AbstractKineticLaw", {host().str(name), host().str("k*S")});
    host().set(law, "ParameterVariables", host().str("k"));
    host().set(law, "SpeciesVariables", host().str("S"));
    return law;
  }
};

// Constructing "Root" never makes a second instance: each construct hands back the existing one
// and only adds a reference.
TEST_F(RootHostTest, ClassAndOneInstance) {
  OBClass* cls = getRootOBClass();
  EXPECT_EQ(cls, getRootOBClass());
  EXPECT_STREQ(cls->getFullName(), "Kestrion.Root");
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(root()->getClass(), cls);
  EXPECT_EQ(componentOf(root()), BQuorvixRoot::getInstance());
  EXPECT_EQ(BQuorvixRoot::getInstance()->getOBI(), root());
  // The count is read before the two constructs, so with n references beforehand it must be
  // exactly n+2 afterwards.
  const int references = root()->getReferenceCount();
  EXPECT_EQ(host().construct("Root"), root());
  EXPECT_EQ(host().construct("Root"), root());
  EXPECT_EQ(root()->getReferenceCount(), references + 2);
  EXPECT_EQ(objectOf(host().callStatic("Root", "getroot", {})[0]), root());
  // Methods are compared by index, so a new, removed or reordered method on the class fails this
  // test.
  const char* methods[] = {"getroot", "display", "reset", "delete", "addtolibrary", "removefromlibrary",
                           "help", "copy", "copyobj"};
  ASSERT_EQ(cls->getMethods().size(), std::size(methods));
  for (size_t i = 0; i < std::size(methods); ++i) EXPECT_STREQ(cls->getMethods()[i]->getName(), methods[i]);
  // getroot is callable without an instance, as the callStatic call above relies on; reset needs
  // the root itself.
  EXPECT_TRUE(cls->getMethod("getroot")->isStatic());
  EXPECT_FALSE(cls->getMethod("reset")->isStatic());
}

TEST_F(RootHostTest, PropertiesAndHelpTexts) {
  // One expected property: its name, data type name, visibility and help text; a null help skips
  // the description check, as for Models.
  struct Row {
    const char* name;
    const char* type;
    bool visible;
    const char* help;
  };
  const Row rows[] = {
      {"BuiltInKineticLaws", "handle vector", true, "An array of the built-in abstract kinetic laws."},
      {"BuiltInUnitPrefixes", "handle vector", false, "An array of the built-in unit prefixes."},
      {"BuiltInUnits", "handle vector", false, "An array of the built-in units."},
      {"Models", "handle vector", true, nullptr},
      {"Tempdir", "string", false, "The name of the temporary directory used by Kestrion."},
      {"Type", "string", true, "Indicate a Kestrion object type."},
      {"UserDefinedKineticLaws", "handle vector", true, "An array of the user-defined abstract kinetic laws."},
      {"UserDefinedUnitPrefixes", "handle vector", false, "An array of the user-defined unit prefixes available."},
      {"UserDefinedUnits", "handle vector", false, "An array of the built-in units."},
      {"BuiltinLibrary", "handle", true,
       "The Kestrion library for builtin units, unit prefixes\nand abstract kinetic laws objects."},
      {"UserDefinedLibrary", "handle", true,
       "The Kestrion library for user-defined units, unit prefixes\nand abstract kinetic laws objects."},
  };
  const auto& props = getRootOBClass()->getProperties();
  ASSERT_EQ(props.size(), std::size(rows));
  // Properties are compared by position, so the table must follow the class's declaration order;
  // none of them allows external set access.
  for (size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(props[i]->getName(), rows[i].name);
    EXPECT_STREQ(props[i]->getDataType(nullptr)->getName(), rows[i].type);
    EXPECT_EQ(props[i]->isVisible(), rows[i].visible);
    EXPECT_FALSE(props[i]->isExternalSetAccess());
    if (rows[i].help) {
      EXPECT_STREQ(props[i]->getDescription(), rows[i].help);
    }
  }
  // Type reads as the fixed tag "kstrroot", and Tempdir mirrors the root component's temporary
  // directory.
  EXPECT_EQ(host().getString(root(), "Type"), "kstrroot");
  EXPECT_EQ(host().getString(root(), "Tempdir"), BQuorvixRoot::getInstance()->getTempDir());
  // Both libraries have host instances of "Library".
  OBInterface* builtinLibrary = objectOf(host().get(root(), "BuiltinLibrary"));
  EXPECT_EQ(builtinLibrary, BQuorvixRoot::getInstance()->getLibrary(0)->getOBI());
  EXPECT_STREQ(objectOf(host().get(root(), "UserDefinedLibrary"))->getClass()->getName(), "Library");
}

// Models lists models in creation order; reset invalidates every model and empties the list, and a
// second reset on an empty root must not fail.
TEST_F(RootHostTest, ModelsLikeTheRootsList) {
  EXPECT_TRUE(qxIsEmpty(host().get(root(), "Models")));
  OBInterface* a = model("a");
  OBInterface* b = model("b");
  EXPECT_EQ(handlesOf(host().get(root(), "Models")), (std::vector<OBInterface*>{a, b}));
  host().call(root(), "reset");
  EXPECT_FALSE(a->isValid());
  EXPECT_FALSE(b->isValid());
  EXPECT_TRUE(qxIsEmpty(host().get(root(), "Models")));
  host().call(root(), "reset");  // nothing to do
}

TEST_F(RootHostTest, DeprecatedLibraryViews) {
  // Each pair maps an old flat property on the root to the word that names its replacement, so
  // BuiltInUnits must point to get(kstrroot, 'BuiltinLibrary').
  const std::pair<const char*, const char*> views[] = {
      {"BuiltInKineticLaws", "Builtin"},     {"BuiltInUnitPrefixes", "Builtin"},
      {"BuiltInUnits", "Builtin"},           {"UserDefinedKineticLaws", "UserDefined"},
      {"UserDefinedUnitPrefixes", "UserDefined"}, {"UserDefinedUnits", "UserDefined"},
  };
  const BLibrary* builtin = BQuorvixRoot::getInstance()->getLibrary(0);
  // The built-in views must match the built-in library's list sizes; the user views are expected
  // empty because this test adds nothing to the user library.
  const std::map<std::string, size_t> expected = {
      {"BuiltInKineticLaws", builtin->getAbstractKineticLaws().size()},
      {"BuiltInUnitPrefixes", builtin->getUnitPrefixes().size()},
      {"BuiltInUnits", builtin->getUnits().size()},
      {"UserDefinedKineticLaws", 0}, {"UserDefinedUnitPrefixes", 0}, {"UserDefinedUnits", 0}};
  for (const auto& [name, word] : views) {
    SCOPED_TRACE(name);
    // The init-capture copies the binding into the lambda, since a structured binding cannot be
    // captured directly before C++20.
    expectHostError([&, name = name] { host().get(root(), name); }, "Kestrion:RootLibraryPropertyDeprecated",
                    std::string("The ") + name + " property on the root object is deprecated. It now exists on the "
                        "root's " + word + " library (get(kstrroot, '" + word + "Library')).");
    // The engine's own client reads the library's list.
    EXPECT_EQ(qxGetNumberOfElements(host().get(root(), name, true)), expected.at(name));
  }
}

// The root rejects delete and a copyobj call without arguments with their own error ids, and stays
// valid after both.
TEST_F(RootHostTest, TheRootCannotBeDeletedByItsMethod) {
  expectHostError([&] { host().call(root(), "delete"); }, "Kestrion:KSTRROOT_DELETE",
                  "The Kestrion root object cannot be deleted. USE KSTRRESET to delete the models contained by "
                  "the root.");
  expectHostError([&] { host().call(root(), "copyobj", {}, 1); }, "Kestrion:COPYOBJ_INVALIDARG");
  EXPECT_TRUE(root()->isValid());
  // Clearing the logs first means the search only sees what display prints; the model count is 0
  // because this test makes no models.
  host().clearLogs();
  host().call(root(), "display");
  EXPECT_NE(host().printed().find("   Kestrion Root Contains:\n\n    Models:                           0\n"),
            std::string::npos);
}

// An empty handle gets its own error id, while both a Kestrion species and an instance of an
// unrelated class get InvalidLibraryComponent; no failed call leaves anything in the user library.
TEST_F(RootHostTest, AddToLibraryChecksTheObject) {
  OBInterface* m = model("m");
  OBInterface* species = add(m, "addspecies", {host().str("A")});
  foreignClass();
  OBInterface* foreign = host().construct("Other.Foreign");
  expectHostError([&] { host().call(root(), "addtolibrary", {host().handle(nullptr)}, 1); },
                  "Kestrion:ROOT_ADDTOLIBRARY_EMPTY_OBJ",
                  "Invalid syntax. The object being added to the library must be a Kestrion abstract kinetic law object.");
  const char* invalid = "Only Unit, Unit Prefix and Abstract Kinetic Law objects can be added to a library.";
  expectHostError([&] { host().call(root(), "addtolibrary", {host().handle(species)}, 1); },
                  "Kestrion:InvalidLibraryComponent", invalid);
  expectHostError([&] { host().call(root(), "addtolibrary", {host().handle(foreign)}, 1); },
                  "Kestrion:InvalidLibraryComponent", invalid);
  EXPECT_TRUE(userLibrary()->getAbstractKineticLaws().empty());
  EXPECT_TRUE(userLibrary()->getUnits().empty());
}

// Laws, units and prefixes enter the user library below the root and leave
// it again, each change asking the host to rewrite the library file.
TEST_F(RootHostTest, AddToAndRemoveFromTheUserLibrary) {
  OBInterface* law = newLaw("MyLaw");
  OBInterface* unit = host().construct("Unit", {host().str("myunit"), host().str("mole"), host().num(2)});
  OBInterface* prefix = host().construct("UnitPrefix", {host().str("myprefix"), host().num(4)});
  // Clearing the interpreter's call log lets interpUpdateLibraryCounts count only the library
  // updates made by the add calls below.
  interpClearCallLog();
  for (OBInterface* object : {law, unit, prefix}) {
    // A successful addtolibrary returns one empty output and makes the root the object's parent.
    std::vector<qxArray*> result = host().call(root(), "addtolibrary", {host().handle(object)}, 1);
    EXPECT_TRUE(qxIsEmpty(result[0]));
    EXPECT_EQ(object->getUp(), root());
  }
  EXPECT_EQ(userLibrary()->findAbstractKineticLaw("MyLaw")->getOBI(), law);
  EXPECT_EQ(userLibrary()->findUnit("myunit")->getOBI(), unit);
  EXPECT_EQ(userLibrary()->findUnitPrefix("myprefix")->getOBI(), prefix);
  // At least one update request for kineticlaw is required; EXPECT_GE lets further requests pass.
  EXPECT_GE(interpUpdateLibraryCounts().at("kineticlaw"), 1);
  host().call(root(), "removefromlibrary", {host().handle(law)});
  // removefromlibrary also takes a type word and a name, and the type matches without regard to
  // case, as "unit" and "UNITPREFIX" both work.
  host().call(root(), "removefromlibrary", {host().str("unit"), host().str("myunit")});
  host().call(root(), "removefromlibrary", {host().str("UNITPREFIX"), host().str("myprefix")});
  EXPECT_TRUE(userLibrary()->getAbstractKineticLaws().empty());
  EXPECT_TRUE(userLibrary()->getUnits().empty());
  EXPECT_TRUE(userLibrary()->getUnitPrefixes().empty());
  // Removal detaches each object from the root again, and a clean run raises no warning.
  for (OBInterface* object : {law, unit, prefix}) EXPECT_EQ(object->getUp(), nullptr);
  EXPECT_TRUE(host().warnings().empty());
  // The user library's lists keep the storage they grew.
  checkLeaks_ = false;
}

// A null handle, a component that is not a law, unit or prefix, an empty or unknown type word and
// an empty name are errors; a valid type with a name absent from the user library only warns, even
// for names like mole and kilo.
TEST_F(RootHostTest, RemoveFromLibraryArgumentChecks) {
  OBInterface* m = model("m");
  OBInterface* species = add(m, "addspecies", {host().str("A")});
  const char* badType = "Invalid TYPE. Valid TYPEs are 'kineticlaw', 'unit' or 'unitprefix'.";
  expectHostError([&] { host().call(root(), "removefromlibrary", {host().handle(nullptr)}); },
                  "Kestrion:ROOT_REMOVEFROMLIBRARY_EMPTY_OBJ");
  expectHostError([&] { host().call(root(), "removefromlibrary", {host().handle(species)}); },
                  "Kestrion:RemoveFromLibraryInvalidArg",
                  "Abstract Kinetic Laws, Units and Unit Prefixes are the only components that can be removed "
                  "from libraries.");
  expectHostError([&] { host().call(root(), "removefromlibrary", {host().str(""), host().str("x")}); },
                  "Kestrion:InvalidRemoveFromLibraryArguments", badType);
  expectHostError([&] { host().call(root(), "removefromlibrary", {host().str("unit"), host().str("")}); },
                  "Kestrion:InvalidRemoveFromLibraryArguments", "Name cannot be empty. A valid name must be specified.");
  expectHostError([&] { host().call(root(), "removefromlibrary", {host().str("species"), host().str("x")}); },
                  "Kestrion:InvalidRemoveFromLibraryArguments", badType);
  host().call(root(), "removefromlibrary", {host().str("KineticLaw"), host().str("none")});
  host().call(root(), "removefromlibrary", {host().str("UNIT"), host().str("mole")});
  host().call(root(), "removefromlibrary", {host().str("unitprefix"), host().str("kilo")});
  // One warning per lookup that found nothing, in call order, each id naming the kind that was
  // missing.
  EXPECT_EQ(warningIds(), (std::vector<std::string>{"Kestrion:AKLDoesNotExistInUser", "Kestrion:UnitDoesNotExistInUser",
                                                    "Kestrion:UnitPrefixDoesNotExistInUser"}));
  EXPECT_EQ(host().warnings()[1].text, "Warning: This unit does not exist in the user-defined library.");
}

// Removing a law is refused with a warning, not an error, when it is built-in, when it is not the
// object held in the user library, or while a kinetic law still uses it.
TEST_F(RootHostTest, RemovingAbstractKineticLaws) {
  OBInterface* builtin = BQuorvixRoot::getInstance()->getLibrary(0)->findAbstractKineticLaw("MassAction")->getOBI();
  OBInterface* mine = newLaw("Mine");
  // Same name as mine but never added, so removing this handle reports that the law does not exist
  // in the user library even though a law named Mine does.
  OBInterface* stranger = newLaw("Mine");
  host().call(root(), "addtolibrary", {host().handle(mine)}, 1);
  // A reaction's kinetic law uses "Mine".
  OBInterface* m = model("m");
  OBInterface* r = add(m, "addreaction", {host().str("S -> P")});
  // The kinetic law refers to Mine by name, which keeps Mine in use until kl is destroyed.
  OBInterface* kl = add(r, "addkineticlaw", {host().str("Mine")});
  host().clearLogs();
  host().call(root(), "removefromlibrary", {host().handle(builtin)});
  host().call(root(), "removefromlibrary", {host().handle(stranger)});
  host().call(root(), "removefromlibrary", {host().handle(mine)});
  EXPECT_EQ(warningIds(), (std::vector<std::string>{"Kestrion:AKLInBuiltInCannotBeRemoved",
                                                    "Kestrion:AKLDoesNotExistInUser", "Kestrion:AKLInUse"}));
  EXPECT_EQ(host().warnings()[0].text, "Warning: The kinetic law named 'MassAction' is built-in and cannot be deleted.");
  // The in-use warning carries a command the user can run to find the kinetic laws that use the
  // law.
  EXPECT_NE(host().warnings()[2].text.find("klusedby = kstrselect('Type','kineticlaw','KineticLawName','Mine')"),
            std::string::npos);
  // The refused removal left the law in the user library.
  EXPECT_EQ(userLibrary()->findAbstractKineticLaw("Mine")->getOBI(), mine);
  EXPECT_TRUE(host().destroy(kl));
  // With its only user destroyed, removal by type and name succeeds and detaches the law from the
  // root.
  host().call(root(), "removefromlibrary", {host().str("kineticlaw"), host().str("Mine")});
  EXPECT_EQ(userLibrary()->findAbstractKineticLaw("Mine"), nullptr);
  EXPECT_EQ(mine->getUp(), nullptr);
  // The user library's list keeps the storage it grew.
  checkLeaks_ = false;
}

// The root's destroy hook deletes the root and forgets it, with its models.
// The root goes for the rest of the process, so the destroy runs in a
// child process: the tests after this one keep theirs.
TEST_F(RootHostTest, DestroyingTheRootInstanceForgetsTheRoot) {
  checkLeaks_ = false;
  // Returns an empty string when every check passes, or the first failed check's description,
  // which the child writes to stderr for EXPECT_EXIT to match.
  const auto destroyAndCheck = [this]() -> std::string {
    OBInterface* m = model("m");
    OBInterface* rootInstance = root();
    // A library handle the user still holds outlives the root's libraries
    // without reaching them.
    OBInterface* library = objectOf(host().get(rootInstance, "BuiltinLibrary"));
    if (!library) return "no library handle";
    // After the destroy, the held library handle must no longer reach a component, the model must
    // be invalid, both root lookups must return null and creating a new root instance must fail.
    host().destroy(rootInstance);
    if (library->getComponentObject() != nullptr) return "the library handle still reaches its library";
    if (m->isValid()) return "the model outlived the root";
    if (getOBIRoot() != nullptr) return "the root instance is still known";
    if (BQuorvixRoot::getInstanceIfAny() != nullptr) return "the root is still known";
    if (getRootOBClass()->createInstance(OBDatabaseClient::getInternalClient()) != nullptr) {
      return "a new root instance was made";
    }
    // The destroy must also leave no diagnostics behind.
    if (!obkDestroyDiagnostics().empty()) return "the destroy left diagnostics";
    return "";
  };
  // EXPECT_EXIT runs the block in a child process; success means exit code 0 and a stderr of
  // exactly "root destroyed and forgotten", which the regex anchors at both ends, while a failure
  // writes its reason and exits with 1. std::_Exit skips atexit handlers and static destructors,
  // so nothing in the child runs after the checks.
  EXPECT_EXIT(
      {
        const std::string failed = destroyAndCheck();
        std::fprintf(stderr, "%s", failed.empty() ? "root destroyed and forgotten" : failed.c_str());
        std::_Exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^root destroyed and forgotten$");
}

}  // namespace
