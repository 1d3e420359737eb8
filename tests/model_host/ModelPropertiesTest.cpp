// What the properties of "Model" do when read and written: the flags and
// switches, the identity values, the Parent moves, and the restore-only
// setters of the handle vectors with their checks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ModelHostFixture.hpp"
#include "model/ModelGlue.hpp"
#include "support/ModelInvariant.hpp"
#include "model/ModelOBC.hpp"
#include "model/SimulatorInterfaces.hpp"
#include "quantities/BCompartment.hpp"

namespace {

using ModelPropertiesTest = ModelHostTest;

// Shorthand for the engine's internal client, passed wherever a test calls the object system
// directly (property sets, setValue, createInstance) instead of going through the host.
OBDatabaseClient* internal() { return OBDatabaseClient::getInternalClient(); }

// Sets a native value through the object system as the engine's client.
void setNative(OBInterface* object, const char* property, void* value) {
  // The value goes in as a raw pointer, so its type must be the native one the property's setter
  // expects, as with the Vector values the species and reaction restores below pass.
  object->set(object->getProperty(property), value, internal());
}

// Only true can be written through the host: a write of false is refused with an error and leaves
// the engine's flag where it was.
TEST_F(ModelPropertiesTest, CompileNeededCanOnlyBeSetToTrue) {
  OBInterface* m = model("m");
  // Cleared first so that the write of true has a visible effect on the getter.
  kelbor(m)->setCompileNeeded(false);
  host().set(m, "CompileNeeded", host().logical(true));
  EXPECT_TRUE(kelbor(m)->getCompileNeeded());
  // The read comes back as a logical value, not as a number.
  EXPECT_TRUE(qxIsLogical(host().get(m, "CompileNeeded")));
  // Cleared again: the write of false must raise the error even when the flag already holds false,
  // and leave it false.
  kelbor(m)->setCompileNeeded(false);
  expectHostError([&] { host().set(m, "CompileNeeded", host().logical(false)); },
                  "Kestrion:InvalidCompileNeededValue", "CompileNeeded can only be set to true.");
  EXPECT_FALSE(kelbor(m)->getCompileNeeded());
}

// Each of the three expression-event switches is write-only: a set reaches the model's per-kind
// flag, while both forms of read are denied.
TEST_F(ModelPropertiesTest, ExpressionEventSwitchesAreWrittenButNeverRead) {
  OBInterface* m = model("m");
  // Each property name is paired with the bcomptype kind that getSendExpressionEvents is keyed on.
  const std::pair<const char*, kstr::bcomptype> switches[] = {
      {"SendRuleExpressionEvents", kstr::rule},
      {"SendReactionExpressionEvents", kstr::reaction},
      {"SendEventExpressionEvents", kstr::event},
  };
  for (const auto& [name, kind] : switches) {
    host().set(m, name, host().logical(true));
    EXPECT_TRUE(kelbor(m)->getSendExpressionEvents(kind)) << name;
    // The name is captured by copy under a new name because a C++17 lambda cannot capture a
    // structured binding directly.
    expectHostError([&, name = name] { host().get(m, name); }, "obk:PropertyAccessDenied");
    // The second form of read, with the extra flag, is denied as well.
    expectHostError([&, name = name] { host().get(m, name, true); }, "obk:PropertyAccessDenied");
  }
  // Without the desktop there is nobody to send in-use counts to.
  host().set(m, "SendInUseCountEvents", host().logical(true));
  // The write of true is accepted, but both the getter and the read stay false.
  EXPECT_FALSE(kelbor(m)->getSendInUseEvents());
  EXPECT_FALSE(*qxGetLogicals(host().get(m, "SendInUseCountEvents")));
}

// Both generated-code properties read as empty on a fresh model and cannot be written by either
// route: the flagged host set or a direct setValue as the engine's client.
TEST_F(ModelPropertiesTest, GeneratedEventCodeIsReadOnly) {
  OBInterface* m = model("m");
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Generator_EventTrigger")));
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Generator_EventFunction")));
  for (const char* name : {"Generator_EventTrigger", "Generator_EventFunction"}) {
    // The flagged set, which the restore tests below use to reach restore-only setters, is denied
    // here too.
    expectHostError([&] { host().set(m, name, host().num(1), true); }, "obk:PropertyAccessDenied");
    OBPropInfo* prop = m->getProperty(name);
    // A direct setValue gets past the host's access check to the property itself, which reports
    // that it has no setter at all.
    expectHostError([&] { prop->setValue(internal(), m, host().num(1)); }, "Kestrion:NoSetMethod",
                    "No set method is available for this property.");
  }
}

// A flagged set of UUID stores valid text, ignores empty text and refuses malformed text; in each
// of the last two cases the value held stays as it was.
TEST_F(ModelPropertiesTest, UuidReadsAndRestores) {
  OBInterface* m = model("m");
  const std::string fresh = host().getString(m, "UUID");
  // 36 is the length of a UUID in its standard text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(fresh.size(), 36u);
  const char* text = "0123abcd-0000-4000-8000-00000000beef";
  host().set(m, "UUID", host().str(text), true);
  EXPECT_EQ(host().getString(m, "UUID"), text);
  // Empty text is not an error; the UUID held before it stays.
  host().set(m, "UUID", host().str(""), true);
  EXPECT_EQ(host().getString(m, "UUID"), text);
  expectHostError([&] { host().set(m, "UUID", host().str("not a uuid"), true); }, "Kestrion:InvalidUUID");
  EXPECT_EQ(host().getString(m, "UUID"), text);
  // Without the trailing true the set takes the host's public path, which denies writes to UUID.
  expectHostError([&] { host().set(m, "UUID", host().str(text)); }, "obk:PropertyAccessDenied");
}

// Run in a process of its own by the test below: prints the UUID of a fresh
// model and the ID of a fresh compartment, the identity values that two
// sessions must never share.
TEST_F(ModelPropertiesTest, DISABLED_PrintsTheIdentityOfAFreshModel) {
  // Runs only when a child process asks for it by name. The printed line is one marker followed by
  // the UUID and the compartment ID, separated by a space.
  OBInterface* m = model("m");
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  // identityFromANewProcess finds this line by its "fresh identity: " prefix.
  std::printf("fresh identity: %s %s\n", host().getString(m, "UUID").c_str(),
              host().getString(c, "ID").c_str());
  // When stdout writes into a pipe it is fully buffered, so the line is flushed at once to be sure
  // it reaches the parent.
  std::fflush(stdout);
}

// The identity line printed by the test above, run in a new process of this
// executable; empty when it could not be run.
std::string identityFromANewProcess() {
  // The buffer is zeroed and readlink gets one byte less than its size, because readlink does not
  // append a terminating NUL.
  char self[4096] = {};
  // On Linux, /proc/self/exe links to the running executable, so the child runs this same test
  // binary.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // On failure an empty string is returned, so the caller's size assertions fail with their own
  // message.
  if (length <= 0) return {};
  // The path is single-quoted so that spaces survive the shell. The flags run only the disabled
  // printing test, and stderr is discarded so that only stdout comes through the pipe.
  const std::string command = std::string("'") + self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=ModelPropertiesTest."
                              "DISABLED_PrintsTheIdentityOfAFreshModel 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string found;
  char line[1024];
  const std::string marker = "fresh identity: ";
  // Every line of the child's output is scanned, and only the ones starting with the marker are
  // kept. The remainder keeps its newline: "fresh identity: U I\n" gives "U I\n", where U is the
  // 36-character UUID.
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string text(line);
    if (text.compare(0, marker.size(), marker) == 0) found = text.substr(marker.size());
  }
  // pclose waits for the child to end before the text is returned.
  pclose(pipe);
  return found;
}

// Two separate child processes each make a fresh model and compartment; their identity values must
// differ from each other and from this process's own.
TEST_F(ModelPropertiesTest, TwoProcessesGiveTheirModelsDifferentIdentities) {
  const std::string first = identityFromANewProcess();
  const std::string second = identityFromANewProcess();
  // More than 36 characters means the line held the UUID plus at least the separator; an empty
  // result from a failed run stops the test here.
  ASSERT_GT(first.size(), 36u) << "the child process printed no identity";
  ASSERT_GT(second.size(), 36u) << "the child process printed no identity";
  // The first 36 characters are the UUID. Below, substr(37) skips the space and compares the
  // compartment IDs, each still carrying its newline.
  const std::string firstUuid = first.substr(0, 36);
  const std::string secondUuid = second.substr(0, 36);
  EXPECT_NE(firstUuid, secondUuid);
  EXPECT_NE(first.substr(37), second.substr(37));
  // Neither is this process's own first model's.
  EXPECT_NE(host().getString(model("m"), "UUID"), firstUuid);
}

// An id belongs to one component of a model at a time: a component given
// an id another component of its scope holds (the engine's own set, as a
// restore or a read makes it) takes a fresh one and the holder keeps it;
// once the holder leaves, the id is free.  The model's id is in the
// model's scope; each kinetic law's parameters are a scope of their own.
TEST_F(ModelPropertiesTest, AnIdBelongsToOneComponentOfTheModelAtATime) {
  // Filled first so that the kinetic laws made below do not show up in the leak check as memory
  // this test left behind.
  fillLawCaches();
  TestHost& h = host();
  OBInterface* m = model("ids");
  OBInterface* c = add(m, "addcompartment", {h.str("c")});
  OBInterface* a = add(c, "addspecies", {h.str("a")});
  OBInterface* b = add(c, "addspecies", {h.str("b")});
  add(c, "addspecies", {h.str("r")});
  OBInterface* k = add(m, "addparameter", {h.str("k")});
  // The two laws each get a parameter named kf, so that the scope of each law's parameters can be
  // compared with the model's scope.
  OBInterface* laws[2];
  for (OBInterface*& law : laws) {
    // Each reaction consumes species r of compartment c.
    law = add(add(m, "addreaction", {h.str("c.r -> null")}), "addkineticlaw", {h.str("MassAction")});
  }
  OBInterface* kf1 = add(laws[0], "addparameter", {h.str("kf")});
  OBInterface* kf2 = add(laws[1], "addparameter", {h.str("kf")});
  // One step of the table: before runs first, then ID is set on component through the flagged set,
  // and kept says whether the given id must stick.
  struct Step {
    const char* what;
    std::function<void()> before;
    OBInterface* component;
    const char* id;
    bool kept;
  };
  // The steps run in order and build on each other. Step 1 gives the model "m", so the parameter
  // in step 4 clashes with it. Step 2 gives a "s", so b clashes with it in step 3. Step 5 destroys
  // a, which frees "s" for b. Step 8 keeps "m" for kf1 because a law's parameters are a scope
  // apart from the model.
  const Step steps[] = {
      {"the model's own id", [] {}, m, "m", true},
      {"a free id", [] {}, a, "s", true},
      {"the id of another species", [] {}, b, "s", false},
      {"the model's id, given to a parameter", [] {}, k, "m", false},
      {"the id of a species that left the model", [&] { ASSERT_TRUE(h.destroy(a)); }, b, "s", true},
      {"a law parameter's id in its own law", [] {}, kf1, "kf", true},
      {"the same id in another law", [] {}, kf2, "kf", true},
      {"a model parameter's id in a law", [] {}, kf1, "m", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A fatal ASSERT inside the before lambda returns from the lambda only, not from the test.
    step.before();
    // The flagged set is the engine's own path; on a clash it gives the component a different id
    // instead of raising an error.
    h.set(step.component, "ID", h.str(step.id), true);
    const std::string held = h.getString(step.component, "ID");
    if (step.kept) {
      EXPECT_EQ(held, step.id);
    } else {
      EXPECT_NE(held, step.id);
      // A refused id is replaced by a non-empty one, never left blank.
      EXPECT_FALSE(held.empty());
    }
    // After every step the whole model must still pass the invariant check; describe lists any
    // breaches in the failure message.
    const auto breaches = kstr::testing::checkModelInvariant(*kelbor(m));
    EXPECT_TRUE(breaches.empty()) << kstr::testing::describe(breaches);
  }
}

// An empty subclass, so that a real object of the ODESimulationDataApi interface exists to be
// wrapped in an array.
class SimulationData : public ODESimulationDataApi {};

// A value not of the ODESimulationData class is refused both before and after a good one is set,
// and a refusal leaves the pointer already held in place.
TEST_F(ModelPropertiesTest, OdeSimulationDataMustBeOfItsClassAndIsKept) {
  OBInterface* m = model("m");
  expectHostError([&] { host().set(m, "ODESimulationData", host().num(2)); },
                  "Kestrion:InvalidODESimulationData", "The property value must be an ODESimulationData object.");
  EXPECT_EQ(kelbor(m)->getODESimulationData(), nullptr);
  // Static, so the object lives until the program ends, after both the model and the array holding
  // its address.
  static SimulationData data;
  // The array is tagged with the class name the setter checks, and it carries the address of data.
  qxArray* value = qxCreateObjectArray("ODESimData.ODESimulationData", &data, nullptr);
  host().own(value);
  host().set(m, "ODESimulationData", value);
  EXPECT_EQ(kelbor(m)->getODESimulationDataApi(), &data);
  ASSERT_NE(kelbor(m)->getODESimulationData(), nullptr);
  // The model keeps its own array, a different pointer from value, yet reading the property back
  // gives an identical array.
  EXPECT_NE(kelbor(m)->getODESimulationData(), value);  // a copy is kept
  EXPECT_TRUE(qxIsIdentical(host().get(m, "ODESimulationData"), value));
  expectHostError([&] { host().set(m, "ODESimulationData", host().str("x")); },
                  "Kestrion:InvalidODESimulationData");
  // The refused string left the earlier object in place.
  EXPECT_EQ(kelbor(m)->getODESimulationDataApi(), &data);
}

// Names are trimmed, must not be blank, and must differ only from those of sibling models under
// the same parent.
TEST_F(ModelPropertiesTest, NameIsTrimmedAndUniqueAmongSiblings) {
  OBInterface* top = model("top");
  OBInterface* a = model("a");
  OBInterface* b = model("b");
  // The flagged Parent sets place a and b under top, which makes them siblings.
  host().set(a, "Parent", host().handle(top), true);
  host().set(b, "Parent", host().handle(top), true);
  host().set(a, "Name", host().str("  a2  "));
  EXPECT_EQ(nameOf(a), "a2");
  expectHostError([&] { host().set(a, "Name", host().str("   ")); }, "Kestrion:KSTRMODEL_INVALIDNAME",
                  "Invalid Name. Name cannot be an empty string or contain only whitespace.");
  // "b" is held by a's sibling, so the rename is refused and a keeps "a2".
  expectHostError([&] { host().set(a, "Name", host().str("b")); }, "Kestrion:MODEL_DUPLICATENAME",
                  "NAME is being used by another Kestrion model object. Specify a different NAME. \n"
                  "Type 'help Kestrion.Model.addmodel' for more information.");
  EXPECT_EQ(nameOf(a), "a2");
  // Writing a model's own current name is not a clash, since only the names of other siblings
  // count.
  host().set(a, "Name", host().str("a2"));  // its own name again
  // Top-level models may share a name.
  host().set(top, "Name", host().str("a2"));
  EXPECT_EQ(nameOf(top), "a2");
}

// A flagged Parent set moves the model in both trees, the object tree (getUp) and the engine's
// parent link, and updates the Models lists and the qualified name on each side.
TEST_F(ModelPropertiesTest, ParentMovesBetweenModelsAndTheRoot) {
  OBInterface* top = model("top");
  OBInterface* m = model("m");
  host().set(m, "Parent", host().handle(top), true);
  EXPECT_EQ(m->getUp(), top);
  EXPECT_EQ(objectOf(host().get(m, "Parent")), top);
  // top is now the only model the root lists; m left the root's list when it moved.
  EXPECT_EQ(handlesOf(host().get(getOBIRoot(), "Models")), std::vector<OBInterface*>{top});
  EXPECT_EQ(handlesOf(host().get(top, "Models")), std::vector<OBInterface*>{m});
  EXPECT_EQ(kelbor(m)->getParent(), kelbor(top));
  // The qualified name joins each ancestor's "kstrmodel:"-prefixed name with dots, from the top
  // model down to m.
  EXPECT_EQ(host().getString(m, "FullyQualifiedName"), "kstrmodel:top.kstrmodel:m");
  // Back to the root: the model's parent component becomes the root.
  host().set(m, "Parent", host().handle(getOBIRoot()), true);
  EXPECT_EQ(m->getUp(), getOBIRoot());
  // On the engine side the parent is the BQuorvixRoot singleton, the counterpart of getOBIRoot.
  EXPECT_EQ(kelbor(m)->getParent(), BQuorvixRoot::getInstance());
  EXPECT_EQ(host().getString(m, "FullyQualifiedName"), "kstrmodel:m");
  // When m returns to the root it is listed after top.
  EXPECT_EQ(handlesOf(host().get(getOBIRoot(), "Models")), (std::vector<OBInterface*>{top, m}));
  EXPECT_TRUE(qxIsEmpty(host().get(top, "Models")));
  // The model keeps its own model data through the moves.
  EXPECT_EQ(kelbor(m)->getModelGlobalData()->model, kelbor(m));
}

// Each refused new parent raises its own error and leaves m under top, with top's and other's
// Models lists unchanged.
TEST_F(ModelPropertiesTest, RefusedParentsChangeNothing) {
  OBInterface* top = model("top");
  OBInterface* m = model("m");
  OBInterface* sub = model("sub");
  OBInterface* other = model("other");
  // clash shares m's name and is placed under other, so moving m to other would put two models
  // with the same name side by side.
  OBInterface* clash = model("m");
  host().set(m, "Parent", host().handle(top), true);
  // sub under m gives the case of a descendant named as the parent.
  host().set(sub, "Parent", host().handle(m), true);
  host().set(clash, "Parent", host().handle(other), true);
  OBInterface* compartment = add(top, "addcompartment", {host().str("c")});
  struct Case {
    const char* label;
    OBInterface* newParent;
    const char* id;
    const char* text;
  };
  // A null text stands for a case whose message is not compared; it is passed on as an empty
  // string.
  const Case cases[] = {
      {"itself", m, "Kestrion:PARENT_INVALIDOBJ",
       "Invalid Parent. The Parent cannot be the object itself or one of its sub-models."},
      {"its sub-model", sub, "Kestrion:PARENT_INVALIDOBJ", nullptr},
      {"a compartment", compartment, "Kestrion:PARENT_INVALIDTYPE", "Parent must be a Kestrion model object."},
      {"nothing", nullptr, "Kestrion:MODEL_PARENT_INVALIDTYPE",
       "Parent must be the Kestrion root object or a Kestrion model object."},
      {"a model holding its name", other, "Kestrion:MODEL_DUPLICATENAME",
       "The Parent property cannot be configured. Parent already has a Kestrion model with the same name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectHostError([&] { host().set(m, "Parent", host().handle(c.newParent), true); }, c.id,
                    c.text ? c.text : "");
    EXPECT_EQ(m->getUp(), top);
    EXPECT_EQ(handlesOf(host().get(top, "Models")), std::vector<OBInterface*>{m});
    EXPECT_EQ(handlesOf(host().get(other, "Models")), std::vector<OBInterface*>{clash});
  }
  // Without the flag, the Parent set is denied before any of these checks is reached.
  expectHostError([&] { host().set(m, "Parent", host().handle(top)); }, "obk:PropertyAccessDenied");
}

// A sub-model has no configuration sets, variants or events of its own; Doses still reads as a
// handle array. The top model holds one set, the default made at creation.
TEST_F(ModelPropertiesTest, VectorsOfASubModel) {
  OBInterface* top = model("top");
  OBInterface* sub = model("sub");
  host().set(sub, "Parent", host().handle(top), true);
  EXPECT_TRUE(qxIsEmpty(host().get(sub, "ConfigSets")));
  EXPECT_TRUE(qxIsEmpty(host().get(sub, "Variants")));
  EXPECT_TRUE(qxIsHandleArray(host().get(sub, "Doses")));
  EXPECT_TRUE(qxIsEmpty(host().get(sub, "Events")));
  EXPECT_EQ(handlesOf(host().get(top, "ConfigSets")).size(), 1u);
  // The path joins the flagged ID reads of the top model and the sub-model with an underscore.
  EXPECT_EQ(host().getString(sub, "FullIdPathToTopModel"),
            host().getString(top, "ID", true) + "_" + host().getString(sub, "ID", true));
}

// A compartment added directly to the model counts as top-level as well, and it appears in both
// lists.
TEST_F(ModelPropertiesTest, ComponentVectorsFollowTheAddMethods) {
  OBInterface* m = model("m");
  OBInterface* c1 = add(m, "addcompartment", {host().str("c1")});
  OBInterface* p = add(m, "addparameter", {host().str("k")});
  OBInterface* s = add(m, "addspecies", {host().str("A")});
  EXPECT_EQ(handlesOf(host().get(m, "Compartments")), std::vector<OBInterface*>{c1});
  EXPECT_EQ(handlesOf(host().get(m, "TopLevelCompartments")), std::vector<OBInterface*>{c1});
  EXPECT_EQ(handlesOf(host().get(m, "Parameters")), std::vector<OBInterface*>{p});
  EXPECT_EQ(handlesOf(host().get(m, "Species")), std::vector<OBInterface*>{s});
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Reactions")));
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Rules")));
}

// --- the restore-only setters ------------------------------------------------------------

TEST_F(ModelPropertiesTest, SpeciesRestoreMakesTheUnnamedCompartment) {
  OBInterface* m = model("m");
  // Even an empty species restore creates the compartment "unnamed" and turns on the
  // species-loading state.
  Vector empty;
  setNative(m, "Species", &empty);
  EXPECT_NE(kelbor(m)->getNamedCompartment("unnamed"), nullptr);
  EXPECT_TRUE(kelbor(m)->getLoadingSpeciesIntoModel());
  // A species made outside any model is placed by the flagged restore. Afterwards the tree holds
  // one compartment, so the restore added no compartment beyond "unnamed".
  OBInterface* loose = host().construct("Species", {host().str("S1")});
  host().set(m, "Species", host().handles({loose}), true);
  EXPECT_EQ(handlesOf(host().get(m, "Species")), std::vector<OBInterface*>{loose});
  EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
  // The reactions' restore ends the species loading, also with no reaction.
  Vector none;
  // Only the reactions' restore turns species loading off, and it does so even when the vector it
  // restores is empty.
  setNative(m, "Reactions", &none);
  EXPECT_FALSE(kelbor(m)->getLoadingSpeciesIntoModel());
}

// Three reactions share the name "r". The restore keeps the first name and renames the later ones
// in list order with _1 and _2, logging one warning for each rename.
TEST_F(ModelPropertiesTest, ReactionRestoreRenamesDuplicates) {
  OBInterface* m = model("m");
  OBInterface* r1 = host().construct("Reaction");
  OBInterface* r2 = host().construct("Reaction");
  OBInterface* r3 = host().construct("Reaction");
  // The names are set on the components directly, before any model holds them, so no uniqueness
  // check runs here.
  componentOf(r1)->setName("r");
  componentOf(r2)->setName("r");
  componentOf(r3)->setName("r");
  host().set(m, "Reactions", host().handles({r1, r2, r3}), true);
  EXPECT_EQ(nameOf(r1), "r");
  EXPECT_EQ(nameOf(r2), "r_1");
  EXPECT_EQ(nameOf(r3), "r_2");
  EXPECT_EQ(handlesOf(host().get(m, "Reactions")), (std::vector<OBInterface*>{r1, r2, r3}));
  // Two warnings: one for r_1 and one for r_2; the first "r" keeps its name.
  ASSERT_EQ(host().warnings().size(), 2u);
  EXPECT_EQ(host().warnings()[0].id, "Kestrion:DuplicateReactionNameRename");
  EXPECT_EQ(host().warnings()[0].text,
            "Duplicate reaction names are not allowed. Reaction 'r' will be renamed to 'r_1'.");
}

TEST_F(ModelPropertiesTest, ConfigSetsRestoreReplacesTheDefaultMadeAtCreation) {
  OBInterface* m = model("m");
  // The set named "default" that the model makes at creation; the restore must replace it.
  OBInterface* automatic = kelbor(m)->getConfigSet("default")->getOBI();
  // Both sets are made through the engine's client, as a restore makes them; each is wrapped in a
  // handle array handed to the host before its creation reference is released.
  OBInterface* savedDefault = getConfigsetOBClass()->createInstance(internal());
  OBInterface* saved = getConfigsetOBClass()->createInstance(internal());
  host().own(obkHandleArray(savedDefault));
  host().own(obkHandleArray(saved));
  savedDefault->releaseReference();
  saved->releaseReference();
  componentOf(savedDefault)->setName("default");
  componentOf(saved)->setName("fast");
  // Only "fast" is marked active, so the restore makes it the model's active set.
  configSetOf(saved)->setActive(true);
  // A snapshot of the live-object count, so that the restore's deletions can be counted.
  const size_t instances = OBInterface::liveCount();
  host().set(m, "ConfigSets", host().handles({savedDefault, saved}), true);
  EXPECT_EQ(kelbor(m)->getConfigSet("default"), configSetOf(savedDefault));
  EXPECT_EQ(kelbor(m)->getActiveConfigSetName(), "fast");
  // The automatic set and its eight option objects are gone.
  EXPECT_EQ(OBInterface::liveCount(), instances - 9);
  EXPECT_EQ(handlesOf(host().get(m, "ConfigSets")), (std::vector<OBInterface*>{savedDefault, saved}));
  // The saved default took the first place, so the automatic set is no longer listed.
  EXPECT_NE(handlesOf(host().get(m, "ConfigSets"))[0], automatic);
  // A second set named "default" now clashes.
  OBInterface* again = getConfigsetOBClass()->createInstance(internal());
  host().own(obkHandleArray(again));
  again->releaseReference();
  componentOf(again)->setName("default");
  // The new "default" clashes with savedDefault, which is now attached to the model.
  expectHostError([&] { host().set(m, "ConfigSets", host().handles({again}), true); },
                  "Kestrion:ConfigSetNameClash");
}

// The model's time unit and the substance its rates count in are saved
// facts of the model: hidden, read by the host's save, set only by the
// engine's client; a sub-model counts in its top-level model's time unit
// and gives none of its own.
TEST_F(ModelPropertiesTest, TimeUnitsAndRateSubstanceAreSavedFactsOfTheModel) {
  // Both unit properties are serialize-access and hidden. Only the flagged set of the engine's
  // client writes them, and a sub-model reads its top-level model's time unit.
  OBInterface* m = model("m");
  OBInterface* sub = model("sub");
  host().set(sub, "Parent", host().handle(m), true);
  for (const char* name : {"TimeUnits", "RateSubstanceUnits"}) {
    SCOPED_TRACE(name);
    // The property info is taken from the Model class itself, not from an instance.
    const OBPropInfo* prop = getModelOBClass()->getProperty(name);
    ASSERT_NE(prop, nullptr);
    EXPECT_TRUE(prop->isSerializeAccess());
    EXPECT_FALSE(prop->isVisible());
    expectHostError([&, name = name] { host().set(m, name, host().str("minute")); }, "obk:PropertyAccessDenied");
  }
  // The defaults are "second" for time and an empty rate substance unit.
  EXPECT_EQ(host().getString(m, "TimeUnits"), "second");
  EXPECT_TRUE(qxIsEmpty(host().get(m, "RateSubstanceUnits")));
  // A sub-model counts in its top-level model's unit, and saves that.
  EXPECT_EQ(host().getString(sub, "TimeUnits"), "second");

  host().set(m, "TimeUnits", host().str("minute"), true);
  host().set(m, "RateSubstanceUnits", host().str("item"), true);
  EXPECT_EQ(kelbor(m)->getTimeUnits(), "minute");
  // The sub-model follows the change made on its top-level model.
  EXPECT_EQ(kelbor(sub)->getTimeUnits(), "minute");
  EXPECT_EQ(host().getString(sub, "TimeUnits"), "minute");
  // The top model's "default" configuration set also reports the new time unit.
  EXPECT_EQ(host().getString(objectOf(host().call(m, "getconfigset", {host().str("default")}, 1).at(0)), "TimeUnits"),
            "minute");
  EXPECT_EQ(kelbor(m)->getRateSubstanceUnits(), "item");
  EXPECT_EQ(host().getString(m, "RateSubstanceUnits"), "item");
  // A text that names no unit of time changes nothing.
  expectHostError([&] { host().set(m, "TimeUnits", host().str("mole"), true); }, "Kestrion:InvalidTimeUnits");
  EXPECT_EQ(kelbor(m)->getTimeUnits(), "minute");
}

// Sets made bare, as the host makes them for a restore, with a name and an
// Active flag each.
struct BareSet {
  // The text given to the set's SerializableName.
  const char* name;
  // The value given to the set's Active flag.
  bool active;
};

// After a restore of "ConfigSets" the model's active set is the last one
// saved as active (else "default"), and no other attached set says Active.
TEST_F(ModelPropertiesTest, ConfigSetsRestoreLeavesOnlyTheActiveSetActive) {
  // Each case lists the saved sets in order and gives the set that must end up active. Two sets
  // saved as active give the later one, "b". With none saved as active the result falls back to
  // "default", which is the default made at creation when none was saved.
  struct Case {
    const char* what;
    std::vector<BareSet> saved;
    const char* active;
  };
  const Case cases[] = {
      {"two sets saved as active", {{"a", true}, {"b", true}}, "b"},
      {"a saved default and a set saved as active", {{"default", true}, {"a", true}}, "a"},
      {"one set saved as active beside the default made at creation", {{"a", true}}, "a"},
      {"no set saved as active", {{"a", false}, {"b", false}}, "default"},
      {"only a saved default, active", {{"default", true}}, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a fresh model, destroyed at the end, so sets from one case do not carry into
    // the next.
    OBInterface* m = model("m");
    // An N-by-1 handle array, one slot per saved set.
    qxArray* value = qxCreateHandleArray(c.saved.size(), 1);
    host().own(value);
    for (size_t i = 0; i < c.saved.size(); ++i) {
      OBInterface* set = getConfigsetOBClass()->createInstance(internal());
      // Name and Active are set through the flagged path, as a restore would set them.
      host().set(set, "SerializableName", host().str(c.saved[i].name), true);
      host().set(set, "Active", host().logical(c.saved[i].active), true);
      qxSetHandle(value, i, set);
      // The creation reference is released only after the set has been placed in the array.
      set->releaseReference();
    }
    host().set(m, "ConfigSets", value, true);
    EXPECT_EQ(kelbor(m)->getActiveConfigSetName(), c.active);
    // With no argument, getconfigset returns every set; the set named as active must be the only
    // one whose Active flag is true.
    for (OBInterface* set : handlesOf(host().call(m, "getconfigset", {}, 1).at(0))) {
      const std::string name = host().getString(set, "Name");
      EXPECT_EQ(*qxGetLogicals(host().get(set, "Active")), name == c.active) << name;
    }
    host().destroy(m);
  }
}

// A sub-model has no configuration sets: their restore onto one is refused
// and leaves the sub-model and the sets as they were.
TEST_F(ModelPropertiesTest, ConfigSetsRestoreOntoASubModelIsRefused) {
  // The refusal leaves the set detached from any model and still marked Active, as it was before
  // the call.
  OBInterface* m = model("m");
  OBInterface* sub = model("sub");
  host().set(sub, "Parent", host().handle(m), true);
  OBInterface* set = getConfigsetOBClass()->createInstance(internal());
  host().own(obkHandleArray(set));
  set->releaseReference();
  host().set(set, "SerializableName", host().str("fast"), true);
  host().set(set, "Active", host().logical(true), true);
  expectHostError([&] { host().set(sub, "ConfigSets", host().handles({set}), true); },
                  "Kestrion:ConfigSetOnlyOnTopModel", "A configuration set can only exist on a top-level model.");
  EXPECT_TRUE(kelbor(sub)->getConfigSets().empty());
  EXPECT_EQ(kelbor(sub)->getActiveConfigSet(), nullptr);
  EXPECT_EQ(set->getUp(), nullptr);
  EXPECT_EQ(configSetOf(set)->getModel(), nullptr);
  EXPECT_TRUE(*qxGetLogicals(host().get(set, "Active")));
}

// Each case restores a member that does not fit: a model as its own sub-model, the parent as a
// sub-model's child, a compartment where another kind belongs, a parameter of another model, a
// compartment into a model that does not hold it, or an existing compartment as a new top-level
// one.
TEST_F(ModelPropertiesTest, RestoreSettersRefuseForeignOrMisplacedMembers) {
  OBInterface* m = model("m");
  OBInterface* other = model("other");
  OBInterface* sub = model("sub");
  host().set(sub, "Parent", host().handle(m), true);
  OBInterface* compartment = add(m, "addcompartment", {host().str("c")});
  OBInterface* foreignParameter = add(other, "addparameter", {host().str("k")});
  struct Case {
    const char* property;
    OBInterface* owner;
    std::vector<OBInterface*> members;
  };
  const Case cases[] = {
      {"Models", m, {m}},
      {"Models", sub, {m}},
      {"Events", m, {compartment}},
      {"Rules", m, {compartment}},
      {"Reactions", m, {compartment}},
      {"Parameters", m, {foreignParameter}},
      {"Parameters", m, {compartment}},
      {"Variants", m, {compartment}},
      {"Doses", m, {compartment}},
      {"ConfigSets", m, {compartment}},
      {"Compartments", other, {compartment}},
      {"TopLevelCompartments", m, {compartment}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // An N-by-1 handle array of the case's members.
    qxArray* value = qxCreateHandleArray(c.members.size(), 1);
    for (size_t i = 0; i < c.members.size(); ++i) qxSetHandle(value, i, c.members[i]);
    host().own(value);
    // errorOf captures the host error so its id and message can be checked; the message must quote
    // the property's name in single quotes.
    auto error = TestHost::errorOf([&] { host().set(c.owner, c.property, value, true); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->id, "Kestrion:InvalidPropertyValue");
    EXPECT_NE(error->message.find(std::string("'") + c.property + "'"), std::string::npos) << error->message;
  }
  // After all the refusals, the lists of the owners involved are as they were before.
  EXPECT_EQ(handlesOf(host().get(m, "Models")), std::vector<OBInterface*>{sub});
  EXPECT_EQ(handlesOf(host().get(other, "Parameters")), std::vector<OBInterface*>{foreignParameter});
  EXPECT_EQ(handlesOf(host().get(m, "Compartments")), std::vector<OBInterface*>{compartment});
}

// The models restored into m leave the root's list and take m as their parent in both trees.
TEST_F(ModelPropertiesTest, ModelsRestoreTakesModelsFromTheRoot) {
  OBInterface* m = model("m");
  OBInterface* a = model("a");
  OBInterface* b = model("b");
  host().set(m, "Models", host().handles({a, b}), true);
  EXPECT_EQ(handlesOf(host().get(m, "Models")), (std::vector<OBInterface*>{a, b}));
  EXPECT_EQ(handlesOf(host().get(getOBIRoot(), "Models")), std::vector<OBInterface*>{m});
  EXPECT_EQ(a->getUp(), m);
  EXPECT_EQ(kelbor(b)->getParent(), kelbor(m));
}

}  // namespace

namespace {

// A minimal compiled-model object whose two event-code getters return null, enough to be cached.
class CompiledModel : public CModelApi {
 public:
  qxArray_tag* getQxEventTriggerCode() const override { return nullptr; }
  qxArray_tag* getQxEventFunctionCode() const override { return nullptr; }
};

// A compiled model handed over with no configuration set is not cached and leaves compilation
// needed; with the active set it is cached and the compile flag is cleared.
TEST_F(ModelPropertiesTest, ACompiledModelWithoutASetIsNotCached) {
  OBInterface* m = model("m");
  kstrVector<const Dose*> doses;
  kelbor(m)->setCachedCModel(boost::shared_ptr<CModelApi>(new CompiledModel()), nullptr, doses);
  EXPECT_FALSE(kelbor(m)->getCachedCModel());
  EXPECT_TRUE(kelbor(m)->getCompileNeeded());
  kelbor(m)->setCachedCModel(boost::shared_ptr<CModelApi>(new CompiledModel()), kelbor(m)->getActiveConfigSet(), doses);
  EXPECT_TRUE(kelbor(m)->getCachedCModel());
  EXPECT_FALSE(kelbor(m)->getCompileNeeded());
}

// The compartments of a saved model come back through two properties: the
// whole tree's vector and the top-level list.
TEST_F(ModelPropertiesTest, CompartmentsRestore) {
  // The compartment is put below the model in the object tree before both restores name it.
  OBInterface* m = model("m");
  OBInterface* c = host().construct("Compartment", {host().str("c")});
  c->addBelow(m);
  host().set(m, "Compartments", host().handles({c}), true);
  host().set(m, "TopLevelCompartments", host().handles({c}), true);
  EXPECT_EQ(handlesOf(host().get(m, "Compartments")), std::vector<OBInterface*>{c});
  EXPECT_EQ(handlesOf(host().get(m, "TopLevelCompartments")), std::vector<OBInterface*>{c});
  EXPECT_EQ(componentOf(c)->getOBIParent(), m);
  EXPECT_EQ(kelbor(m)->getNamedCompartment("c")->getOBI(), c);
  // One external reference to the compartment remains after both restores.
  EXPECT_EQ(c->getExternalReferenceCount(), 1);
  // A second restore of the same top-level compartment is refused.
  expectHostError([&] { host().set(m, "TopLevelCompartments", host().handles({c}), true); },
                  "Kestrion:InvalidPropertyValue");
  // The refused second restore did not add the compartment to the model's list again.
  EXPECT_EQ(kelbor(m)->getCompartments()->size(), 1u);
}

// The search returns null for a null model. Below a model with a reaction but no kinetic law it
// returns an array, empty rather than null.
TEST_F(ModelPropertiesTest, MassActionLawsAreFoundBelowAModel) {
  OBInterface* m = model("m");
  add(m, "addreaction", {host().str("A -> B")});
  EXPECT_EQ(kstr::model::findByTypeMassAction(nullptr), nullptr);
  // The returned array is handed to host().own.
  qxArray* found = host().own(kstr::model::findByTypeMassAction(m));
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(qxIsEmpty(found));
}

}  // namespace
