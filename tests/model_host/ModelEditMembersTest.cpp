// The random-edit driver's registry-drawn step: its members are every
// property the host language may set and every method signature of the
// edited classes; its bytes call the member with arguments drawn from the
// model; its script replays what it ran.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <obk/obk.hpp>

#include "ModelEditFixture.hpp"
#include "model/BQuorvixRoot.hpp"
#include "support/ModelEditMembers.hpp"
#include "support/ModelEditObjects.hpp"

using namespace kstr::testing;

namespace {

using ModelEditMembersTest = ModelEditTest;

#define CELL_A_SCRIPT "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\n"

const char* const kClasses[] = {"Model",           "Compartment",      "Species",
                                "Parameter",       "Reaction",         "KineticLaw",
                                "Rule",            "Event",            "Variant",
                                "ScheduleDose",    "RepeatDose",       "Configset",
                                "CompileOptions",  "RuntimeOptions",   "SensitivityAnalysisOptions",
                                "KStrDistributed", "ODESolverOptions", "SSASolverOptions",
                                "ExplicitTauSolverOptions", "ImplicitTauSolverOptions"};

bool isLabel(const std::string& label) {
  const auto& labels = memberLabels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Every property the host language may set is a step by its name, and every
// method signature by its name and argument types (those that act outside
// the model aside).
TEST_F(ModelEditMembersTest, EveryMemberTheHostLanguageMayUseIsAStep) {
  const std::set<std::string> aside = {"register", "printSymbolTable", "debugExpressionsAndListeners"};
  size_t seen = 0;
  for (const char* name : kClasses) {
    OBClass* cls = obkRequireClass(name);
    for (OBPropInfo* prop : cls->getProperties()) {
      if (!prop->canSet(OBDatabaseClient::getExternalClient())) continue;
      EXPECT_TRUE(isLabel(prop->getName())) << name << "." << prop->getName();
      ++seen;
    }
    for (const OBMethodInfo* method : cls->getMethods()) {
      for (const OBMethodSignature* sig : method->getMethodSignatures()) {
        // "(handle, string...) -> bool" without the object and the outputs.
        std::string types = sig->toString();
        types = types.substr(1, types.find(')') - 1);
        if (!method->isStatic()) types = types.find(", ") == std::string::npos ? "" : types.substr(types.find(", ") + 2);
        const std::string label = std::string(method->getName()) + "(" + types + ")";
        EXPECT_EQ(isLabel(label), !aside.count(method->getName())) << name << "." << label;
        ++seen;
      }
    }
  }
  EXPECT_GT(seen, 100u);
  // The labels of the model's component classes come first, in order, so
  // that the seeds' bytes keep naming them.
  const auto& labels = memberLabels();
  const auto firstOfTheSets = std::find(labels.begin(), labels.end(), "AbsoluteTolerance");
  ASSERT_NE(firstOfTheSets, labels.end());
  EXPECT_TRUE(std::is_sorted(labels.begin(), firstOfTheSets));
  EXPECT_EQ(std::find(labels.begin(), firstOfTheSets, "SolverType"), firstOfTheSets);
  // The member byte names each label.
  EXPECT_LE(labels.size(), 256u);
  // Members a user sets every day, and none the host language may only read;
  // a method whose last argument repeats also takes it three times (a
  // name and a property/value pair).
  for (const char* label : {"Owner", "Compartments", "Species", "Capacity", "InitialAmount", "ConstantValue", "Active",
                            "RuleType", "Stoichiometry", "addconfigset(string, bool)", "rename(string)", "delete()",
                            "SolverType", "StatesToLog", "AbsoluteTolerance", "NumberOfRuns",
                            "addcompartment(PELLAM array, PELLAM array, PELLAM array)"}) {
    EXPECT_TRUE(isLabel(label)) << label;
  }
  for (const char* label : {"Parent", "Type", "InUseCount", "Events", "TriggerDelay"}) {
    EXPECT_FALSE(isLabel(label)) << label;
  }
}

// A model "m" with compartments cell and c1 (c1 holding A), a parameter k
// and an unnamed reaction, laid out by the driver's kinds for the step's
// arguments.
class MemberWorld {
 public:
  explicit MemberWorld(TestHost& host) : host_(host) {
    model_ = host.construct("Model", {host.str("m")});
    cell_ = objectOf(host.call(model_, "addcompartment", {host.str("cell")}, 1).at(0));
    c1_ = objectOf(host.call(model_, "addcompartment", {host.str("c1")}, 1).at(0));
    a_ = objectOf(host.call(c1_, "addspecies", {host.str("A")}, 1).at(0));
    k_ = objectOf(host.call(model_, "addparameter", {host.str("k")}, 1).at(0));
    reaction_ = objectOf(host.call(model_, "addreaction", {host.str("c1.A -> null")}, 1).at(0));
    own_.assign(kinds_.size(), {});
    own_[0] = {model_};
    own_[1] = {cell_, c1_};
    own_[2] = {a_};
    own_[3] = {k_};
    own_[5] = {reaction_};
  }
  ~MemberWorld() { host_.call(model_, "delete", {}); }

  // Runs the script words of one step (after its target) on the target.
  void run(OBInterface* target, const std::vector<std::string>& words) {
    uint8_t m = 0, first = 0;
    const std::string extra = encodeMemberWords(words, kinds_, m, first);
    const MemberSources sources{own_, [this]() -> const ObjectsByKind& { return own_; }, kinds_,
                                [this]() -> const std::vector<OBInterface*>& { return loose_.get(); },
                                [this] { return configurationSetsOf(model_); }};
    MemberStep step;
    ASSERT_TRUE(decodeMemberStep(target, m, reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), first,
                                 sources, step));
    EXPECT_EQ(step.label, words[0]);
    EXPECT_EQ(step.extraGroups * 4, extra.size());
    runMemberStep(host_, target, step);
  }

  TestHost& host_;
  const std::vector<std::string> kinds_ = {"model", "compartment", "species", "parameter", "lawparameter", "reaction",
                                           "kineticlaw", "rule", "event", "variant", "dose"};
  ObjectsByKind own_;
  OBInterface *model_, *cell_, *c1_, *a_, *k_, *reaction_;
  // Destroyed after the model (those still in no model).
  LooseObjects loose_{host_};
};

// The objects below a compartment's "Species" or "Compartments", by name.
OBInterface* named(TestHost& host, OBInterface* compartment, const char* list, const std::string& name) {
  qxArray* all = host.get(compartment, list);
  for (size_t i = 0; all && i < qxGetNumberOfElements(all); ++i) {
    auto* object = static_cast<OBInterface*>(qxGetHandle(all, i));
    if (host.getString(object, "Name") == name) return object;
  }
  return nullptr;
}

// Each step calls its member through the host with the arguments it
// names: read back through the host, the values are the ones written.
TEST_F(ModelEditMembersTest, StepsCallTheirMemberWithTheArgumentsTheyName) {
  MemberWorld w(host());
  w.run(w.a_, {"InitialAmount", "0.5"});
  EXPECT_DOUBLE_EQ(qxGetScalar(host().get(w.a_, "InitialAmount")), 0.5);
  w.run(w.cell_, {"Capacity", "100"});
  EXPECT_DOUBLE_EQ(qxGetScalar(host().get(w.cell_, "Capacity")), 100);
  w.run(w.reaction_, {"Reversible", "true"});
  EXPECT_TRUE(qxGetLogicals(host().get(w.reaction_, "Reversible"))[0]);
  // A text by the name and by the qualified name of an object.
  w.run(w.k_, {"Notes", "name:compartment#1"});
  EXPECT_EQ(host().getString(w.k_, "Notes"), "c1");
  w.run(w.k_, {"Tag", "qname:species#0"});
  EXPECT_EQ(host().getString(w.k_, "Tag"), "c1.A");
  w.run(w.k_, {"ValueUnits", "mole/second"});
  EXPECT_EQ(host().getString(w.k_, "ValueUnits"), "mole/second");
  // A handle: c1 goes inside cell.
  w.run(w.c1_, {"Owner", "compartment#0"});
  EXPECT_EQ(objectOf(host().get(w.c1_, "Owner")), w.cell_);
  // A method of two arguments, the second from the bytes after the step.
  w.run(w.model_, {"addconfigset(string, bool)", "q", "false"});
  EXPECT_NE(objectOf(host().call(w.model_, "getconfigset", {host().str("q")}, 1).at(0)), nullptr);
  // A step that makes a whole model at the root (a copy of the model)
  // deletes it again.
  const size_t models = BQuorvixRoot::getInstance()->getModels().size();
  w.run(w.model_, {"copyobj()"});
  EXPECT_EQ(BQuorvixRoot::getInstance()->getModels().size(), models);
}

// Handles and host values reach the objects of no model the run makes and
// the model's configuration sets: a compartment of no model arrives by an
// "addcompartment" pair, a species of no model by "Species", a species is
// made with an amount by a pair, the sets and their options are set.
TEST_F(ModelEditMembersTest, StepsReachObjectsOfNoModelAndConfigurationSets) {
  MemberWorld w(host());
  const std::vector<OBInterface*>& loose = w.loose_.get();
  w.run(w.model_, {"addcompartment(PELLAM array, PELLAM array, PELLAM array)", "lung", "Compartments",
                   "loose:compartment#0"});
  EXPECT_EQ(host().getString(objectOf(host().get(loose[0], "Owner")), "Name"), "lung");
  w.run(w.cell_, {"Species", "loose:species#2"});
  EXPECT_EQ(loose[3]->getUp(), w.cell_);
  w.run(w.c1_, {"addspecies(PELLAM array, PELLAM array, PELLAM array)", "S", "InitialAmount", "2"});
  ASSERT_NE(named(host(), w.c1_, "Species", "S"), nullptr);
  EXPECT_DOUBLE_EQ(qxGetScalar(host().get(named(host(), w.c1_, "Species", "S"), "InitialAmount")), 2);
  // A value of an enumerated type, a set as a handle, an option object.
  w.run(w.model_, {"addconfigset(string)", "q"});
  const std::vector<OBInterface*> sets = configurationSetsOf(w.model_);
  ASSERT_EQ(sets.size(), 2u);
  w.run(sets[1], {"SolverType", "ssa"});
  EXPECT_EQ(host().getString(sets[1], "SolverType"), "ssa");
  w.run(w.model_, {"setactiveconfigset(handle)", "config:Configset#1"});
  EXPECT_EQ(kelbor(w.model_)->getActiveConfigSetName(), "q");
  const ObjectsByKind options = configurationObjectsOf(w.model_);
  ASSERT_EQ(options.size(), configurationClasses().size());
  ASSERT_EQ(options[2].size(), 2u);
  EXPECT_STREQ(options[2][1]->getClass()->getName(), "RuntimeOptions");
  w.run(options[2][1], {"StatesToLog", "species#0"});
  const qxArray* logged = host().get(options[2][1], "StatesToLog");
  ASSERT_EQ(qxGetNumberOfElements(logged), 1u);
  EXPECT_EQ(qxGetHandle(logged, 0), w.a_);
}

// A run's script, encoded again, runs the same steps: every registry-drawn
// step (its member and its arguments) is written as it ran.
TEST_F(ModelEditMembersTest, ScriptsOfRegistryDrawnStepsReplayTheSameSteps) {
  const std::string start = encodeModelEdits(
      "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\naddparameter - \"k\"\n"
      "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\naddparameter kineticlaw#0 \"kf\"\n"
      "setvariables kineticlaw#0 \"kf\" \"kf\"\naddvariant - \"q\"\nadddose - \"p\"\naddcompartment - \"c1\"\n"
      "addmodel - \"y\"\n");
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  size_t memberSteps = 0;
  // The first pass grows what the process keeps once it has grown (tables
  // of the members it calls); the second must leave everything as it was.
  const auto pass = [&] {
  for (int input = 0; input < 40; ++input) {
    std::string bytes = start;
    for (int step = 0; step < 12; ++step) {
      bytes.push_back(static_cast<char>(32 + 64 * (next() % 4)));  // the registry-drawn step
      bytes.push_back(static_cast<char>(next() % 22));
      bytes.push_back(static_cast<char>(next()));
      bytes.push_back(static_cast<char>(next()));
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const ModelEditOutcome first = runModelEdits(host(), data, bytes.size(), switchesOnForTestRun());
    const std::string again = encodeModelEdits(first.script);
    const ModelEditOutcome second =
        runModelEdits(host(), reinterpret_cast<const uint8_t*>(again.data()), again.size(), switchesOnForTestRun());
    EXPECT_EQ(second.script, first.script);
    EXPECT_EQ(second.failed, first.failed);
    memberSteps += static_cast<size_t>(std::count(first.script.begin(), first.script.end(), '\n')) - 11;
    host().clearLogs();
  }
  };
  pass();
  startHealth_.hbBlocks = TestHost::health().hbBlocks;
  state = 12345;
  memberSteps = 0;
  pass();
  EXPECT_GT(memberSteps, 100u);
}

// A step whose argument names the second model's object makes that model;
// the run deletes it at its end, as it deletes its own.
TEST_F(ModelEditMembersTest, TheSecondModelGoesWithTheRun) {
  const std::string bytes = encodeModelEdits(
      "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\n"
      "member compartment#0 \"Owner\" other:compartment#0\n"
      "member species#0 \"Notes\" qname:other:species#0\n");
  const ModelEditOutcome outcome = runModelEdits(host(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {});
  EXPECT_FALSE(outcome.failed) << describe(outcome.breaches) << outcome.script;
  EXPECT_EQ(outcome.steps, 4u);
  EXPECT_NE(outcome.script.find("# \"cell.A\""), std::string::npos) << outcome.script;
  EXPECT_TRUE(BQuorvixRoot::getInstance()->getModels().empty());
}

// The save-and-restore step runs every kRoundTripEvery steps, and the steps
// after it edit the restored model; what it finds fails the run there.  A
// copy of the model stands in for the restored one here.
TEST_F(ModelEditMembersTest, TheRestoredModelTakesTheSavedOnesPlace) {
  std::string script = CELL_A_SCRIPT;
  for (int i = 0; i < 60; ++i) script += "member species#0 \"InitialAmount\" " + std::to_string(i % 3) + "\n";
  const std::string bytes = encodeModelEdits(script);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<OBInterface*> given, restored;
  const RoundTrip copy = [&](TestHost& h, OBInterface* model, std::vector<InvariantBreach>& breaches) {
    given.push_back(model);
    OBInterface* made = objectOf(h.call(model, "copyobj", {}, 1).at(0));
    for (const InvariantBreach& b : compareCopy(*kelbor(model), *kelbor(made))) breaches.push_back(b);
    restored.push_back(made);
    return made;
  };
  const ModelEditOutcome outcome = runModelEdits(host(), data, bytes.size(), {}, {}, copy);
  EXPECT_FALSE(outcome.failed) << describe(outcome.breaches);
  ASSERT_EQ(given.size(), outcome.steps / kRoundTripEvery);
  for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(given[i], restored[i - 1]);
  EXPECT_TRUE(BQuorvixRoot::getInstance()->getModels().empty());
  // A difference it reports fails the run at the step it follows.
  const RoundTrip differs = [&](TestHost& h, OBInterface* model, std::vector<InvariantBreach>& breaches) {
    breaches.push_back({"restored model differs", "model display", "", "saved", "restored"});
    return objectOf(h.call(model, "copyobj", {}, 1).at(0));
  };
  const ModelEditOutcome failed = runModelEdits(host(), data, bytes.size(), {}, {}, differs);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.failedStep + 1, kRoundTripEvery);
  EXPECT_NE(failed.failedOperation.find("(save and restore)"), std::string::npos) << failed.failedOperation;
  EXPECT_TRUE(BQuorvixRoot::getInstance()->getModels().empty());
}

TEST_F(ModelEditMembersTest, ScriptsNamingUnknownMembersOrArgumentsAreRefused) {
  for (const char* script : {"member - \"frobnicate()\"", "member compartment#0 \"Owner\" widget#1",
                             "member species#0 \"InitialAmount\" 7", "member species#0 \"InitialAmount\"",
                             "member species#0 \"Notes\" \"not a pool text\"", "member - \"Parent\" -"}) {
    EXPECT_THROW(encodeModelEdits(script), std::invalid_argument) << script;
  }
}

}  // namespace
