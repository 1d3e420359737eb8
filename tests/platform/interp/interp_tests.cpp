// The interpreter stand-in: trapping, the last error, callbacks, the
// fallback to class methods and the built-in host functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "hb/hb_test.hpp"
#include "interp/interp.hpp"
#include "interp/interp_test.hpp"
#include "obk/obk.hpp"

namespace {

// A tiny object model: "Node" (species, reactions, laws) and "Model".
struct Node {
  std::string name;
  std::string type;
  Vector reactants;  // references held by the node
  Vector products;
  const std::string& getName() const { return name; }
  void setName(const std::string& v) { name = v; }
  const std::string& getType() const { return type; }
  // Releases one reference for each element of both vectors, which balances the reference
  // World::hold takes before adding. Without it, a held species would outlive the tree and
  // TearDown's live-object count would differ.
  ~Node() {
    for (Vector* v : {&reactants, &products})
      for (OBInterface* o : v->elements()) o->releaseReference();
  }
};

// Exposes one Vector member of Node as a "handle vector" property. getValue returns the address of
// that member inside the Node the instance wraps, so readers reach the node's own vector.
class VectorPIT : public OBPropInfoTemplate {
 public:
  // member_ is a pointer to member, so one class serves both Reactants and Products.
  VectorPIT(const char* name, Vector Node::*member) : member_(member) {
    setName(name);
    setDataType("handle vector");
  }
  void* getValue(OBDatabaseClient*, OBInterface* inst) override {
    return &(static_cast<Node*>(inst->getComponentObject())->*member_);
  }

 private:
  Vector Node::*member_;
};

// A property whose getter always fails.
class FailingPIT : public OBPropInfoTemplate {
 public:
  // Every read of "Checked" throws node:GetterFailed. The kstrselect tests use it to show that a
  // getter's error reaches the caller instead of counting as a non-match.
  FailingPIT() {
    setName("Checked");
    setDataType("string");
  }
  void* getValue(OBDatabaseClient*, OBInterface*) override {
    throw ErrorIdException("node:GetterFailed", "The getter failed.");
  }
};

// Declared ahead because the addnode lambda in NodeOBC calls it before its definition.
OBInterface* makeNode(OBClass* cls, const std::string& name, const std::string& type,
                      OBInterface* parent);

// Each NodeOBC registers the same properties and the addnode method under the name it is given. So
// "Node" and "Model" differ only in their class name.
class NodeOBC : public OBClass {
 public:
  explicit NodeOBC(const char* name) {
    setName(name);
    using SP = obk_t::OBKFactoryPropInfo<Node, const std::string&, const std::string&>;
    addProperty(new SP(&Node::getName, &Node::setName, "Name", "", 0x1ff));
    // Type has no setter. The set test expects a write to it to succeed without any effect.
    addProperty(new SP(&Node::getType, nullptr, "Type", "", 0x1ff));
    addProperty(new VectorPIT("Reactants", &Node::reactants));
    addProperty(new VectorPIT("Products", &Node::products));
    addProperty(new FailingPIT());
    // addnode takes a parent handle and a name and returns one handle. It makes a "species" child
    // of class InterpApp.Node below that parent.
    auto* add = new obk_t::OBKMethodFactory<Node>("addnode");
    add->bind(new OBMethodSignature({"handle", "string"}, {"handle"}),
              [](Node*, int& nOut, void* outs[], int, void* const ins[]) {
                auto* parent = static_cast<OBInterface*>(ins[0]);
                OBInterface* child = makeNode(OBApplicationManager::findClass("InterpApp.Node"),
                                              static_cast<const char*>(ins[1]), "species", parent);
                child->releaseReference();  // the tree holds it; the output is lent
                outs[0] = child;
                // nOut is always 1, whatever count the caller asked for. A call asking for 0
                // outputs still gets one.
                nOut = 1;
              });
    addMethod(add);
  }
  // Each instance wraps a new Node. destroyInstance deletes it, which runs ~Node and drops the
  // references the node holds.
  OBInterface* createInstance(OBDatabaseClient*, int, void* const[], OBInterface*, int) override {
    return new OBInterface(new Node, this);
  }
  void destroyInstance(OBInterface* inst) override {
    delete static_cast<Node*>(inst->getComponentObject());
  }
};

// The InterpApp application and both classes are built once, on the first call, through the
// function-local static. Later calls only look the class up. SetUp calls this before taking its
// baselines, so the one-time registration happens outside the measured window.
OBClass* nodeClass(const char* name) {
  static OBApplication* app = [] {
    auto* a = new OBApplication("InterpApp", true);
    OBApplicationManager::addApplication(a);
    a->addLocalClass(new NodeOBC("Node"));
    a->addLocalClass(new NodeOBC("Model"));
    return a;
  }();
  return app->findClass(name);
}

// Sets name and type on the Node directly rather than through the properties. If a parent is
// given, it attaches the new instance below it. The caller gets a reference and must release it,
// as every test and World do.
OBInterface* makeNode(OBClass* cls, const std::string& name, const std::string& type,
                      OBInterface* parent) {
  OBInterface* o = cls->createInstance(OBDatabaseClient::getInternalClient());
  auto* n = static_cast<Node*>(o->getComponentObject());
  n->name = name;
  n->type = type;
  if (parent) o->addBelow(parent);
  return o;
}

// Lets unique_ptr free qxArrays with qxDestroyArray, so arrays returned by calls are freed at
// scope exit and the live-array count in TearDown matches.
struct ArrDel {
  void operator()(qxArray* a) const { qxDestroyArray(a); }
};
using Arr = std::unique_ptr<qxArray, ArrDel>;
Arr str(const char* s) { return Arr(qxCreateString(s)); }
Arr handle(OBInterface* o) { return Arr(obkHandleArray(o)); }

// Reads the handles in index order. The tests compare this order directly with their expected
// vectors, so kstrselect's result order matters.
std::vector<OBInterface*> handlesOf(const qxArray* a) {
  std::vector<OBInterface*> out;
  for (size_t i = 0; i < qxGetNumberOfElements(a); ++i)
    out.push_back(static_cast<OBInterface*>(qxGetHandle(a, i)));
  return out;
}

std::string lastErrorId() {
  const char* id = nullptr;
  const char* msg = nullptr;
  qxGetLastErrIdAndMsg(&id, &msg);
  return id;
}

// Records the live counts of OBInterface objects, qx arrays and hb blocks after a reset. TearDown
// resets again and expects the same counts, so every test must release each node and array it
// makes.
class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interpTestReset();
    nodeClass("Node");
    live_ = OBInterface::liveCount();
    arrays_ = qxLiveArrayCount();
    blocks_ = hbTestLiveBlocks();
  }
  void TearDown() override {
    interpTestReset();
    EXPECT_EQ(OBInterface::liveCount(), live_);
    EXPECT_EQ(qxLiveArrayCount(), arrays_);
    EXPECT_EQ(hbTestLiveBlocks(), blocks_);
  }
  // Calls with borrowed arrays; returns the outputs as owned arrays.
  std::vector<Arr> call(const char* name, std::vector<qxArray*> ins, int nlhs = 1) {
    // Keeps at least one slot even when nlhs is 0, because the callee may still write plhs[0]
    // (addnode does).
    std::vector<qxArray*> outs(static_cast<size_t>(std::max(nlhs, 1)), nullptr);
    inCallFcn(nlhs, outs.data(), static_cast<int>(ins.size()), ins.data(), name);
    std::vector<Arr> owned;
    // Every slot is taken into ownership, including null ones, so outputs the test ignores are
    // still freed.
    for (qxArray* o : outs) owned.emplace_back(o);
    return owned;
  }
  // Returns the identifier of the IUserException the call throws, or an empty string when it
  // succeeds, in which case any output is destroyed. On failure it also checks that no output was
  // left in out[0].
  std::string callError(const char* name, std::vector<qxArray*> ins) {
    qxArray* out[2] = {nullptr, nullptr};
    try {
      inCallFcn(1, out, static_cast<int>(ins.size()), ins.data(), name);
    } catch (const IUserException& e) {
      EXPECT_EQ(out[0], nullptr);
      return e.getIdentifier();
    }
    qxDestroyArray(out[0]);
    return "";
  }
  size_t live_ = 0, arrays_ = 0, blocks_ = 0;
};

// With trap true, a failure returns 1 and sets the last error. With trap false it throws and sets
// it too. The reset on the next comment's line clears the last error first, so the check after the
// catch proves the throwing path set it again.
TEST_F(InterpTest, TrapReturnsOneAndThrowSetsTheLastError) {
  qxArray* out[1] = {nullptr};
  EXPECT_EQ(inCallFcnWithTrap(0, out, 0, nullptr, "nosuch", true), 1);
  EXPECT_EQ(lastErrorId(), "interp:UndefinedFunction");
  // Clears the last error so that the later check can only pass if the throwing call sets it
  // again.
  qxSetLastErrIdAndMsg("", "");
  try {
    inCallFcnWithTrap(0, out, 0, nullptr, "nosuch", false);
    ADD_FAILURE() << "no exception";
  } catch (const ErrorIdException& e) {  // an IUserException is an ErrorIdException
    EXPECT_EQ(e.getIdentifier(), "interp:UndefinedFunction");
    EXPECT_EQ(e.getMessage(), "Undefined function 'nosuch'.");
    EXPECT_NE(dynamic_cast<const IUserException*>(&e), nullptr);
  }
  EXPECT_EQ(lastErrorId(), "interp:UndefinedFunction");
  // Both calls are logged, and the second is marked failed.
  ASSERT_EQ(interpCallLog().size(), 2u);
  EXPECT_TRUE(interpCallLog()[1].failed);
}

// An ErrorIdException from a callback, or a qxErrMsgIdAndTxt call, reaches the caller with its own
// identifier. Any other exception becomes interp:CallFailed.
TEST_F(InterpTest, RegisteredCallbacks) {
  interpRegisterFunction("twice", [](int, qxArray* plhs[], int, qxArray* prhs[]) {
    plhs[0] = qxCreateDoubleScalar(2 * qxGetScalar(prhs[0]));
  });
  interpRegisterFunction("raises", [](int, qxArray*[], int, qxArray*[]) {
    throw ErrorIdException("My:Own", "mine");
  });
  interpRegisterFunction("hosterr", [](int, qxArray*[], int, qxArray*[]) {
    qxErrMsgIdAndTxt("Host:Err", "code %d", 5);
  });
  interpRegisterFunction("leaky", [](int, qxArray* plhs[], int, qxArray*[]) {
    // callError expects out[0] to be null after the failure, and TearDown checks the array count.
    // So this early output must not be handed back or leaked.
    plhs[0] = qxCreateDoubleScalar(1);  // made, then the call fails
    throw std::runtime_error("late");
  });
  Arr x(qxCreateDoubleScalar(21));
  auto outs = call("twice", {x.get()});
  EXPECT_EQ(qxGetScalar(outs[0].get()), 42.0);
  EXPECT_EQ(callError("raises", {}), "My:Own");
  EXPECT_EQ(callError("hosterr", {}), "Host:Err");
  EXPECT_EQ(callError("leaky", {}), "interp:CallFailed");
  EXPECT_TRUE(interpUnregisterFunction("twice"));
  // The name is already gone, so a second unregister reports false.
  EXPECT_FALSE(interpUnregisterFunction("twice"));
  EXPECT_EQ(callError("twice", {x.get()}), "interp:UndefinedFunction");
  ASSERT_GE(interpCallLog().size(), 1u);
  // Arguments are logged as text: the scalar 21 appears as "21".
  EXPECT_EQ(interpCallLog()[0].args, std::vector<std::string>{"21"});
}

// With logging off, calls are only counted: one success plus one failure gives calls 2 and failed
// 1. Turning logging on records the next call without changing those counts. The reset zeroes the
// counters, and the call after it is logged even though logging was switched off just before the
// reset.
TEST_F(InterpTest, CallsOutsideTheLogAreCountedAndResetLogsAgain) {
  interpRegisterFunction("twice", [](int, qxArray* plhs[], int, qxArray* prhs[]) {
    plhs[0] = qxCreateDoubleScalar(2 * qxGetScalar(prhs[0]));
  });
  Arr x(qxCreateDoubleScalar(21));
  interpTestSetCallLogging(false);
  EXPECT_EQ(qxGetScalar(call("twice", {x.get()})[0].get()), 42.0);
  EXPECT_EQ(callError("nosuch", {}), "interp:UndefinedFunction");
  EXPECT_TRUE(interpCallLog().empty());
  EXPECT_EQ(interpUnloggedCalls().calls, 2);
  EXPECT_EQ(interpUnloggedCalls().failed, 1);

  interpTestSetCallLogging(true);
  call("twice", {x.get()});
  ASSERT_EQ(interpCallLog().size(), 1u);
  EXPECT_EQ(interpCallLog()[0].args, std::vector<std::string>{"21"});
  EXPECT_EQ(interpUnloggedCalls().calls, 2);

  interpTestSetCallLogging(false);
  interpTestReset();
  EXPECT_EQ(interpUnloggedCalls().calls, 0);
  EXPECT_EQ(callError("nosuch", {}), "interp:UndefinedFunction");
  EXPECT_EQ(interpCallLog().size(), 1u);
}

// "addnode" is not a registered function, so the call falls back to the method of the first
// argument's class. Here that is the Model m, which gets child s1.
TEST_F(InterpTest, UnregisteredNameCallsTheClassMethod) {
  OBInterface* m = makeNode(nodeClass("Model"), "m", "ksmodel", nullptr);
  Arr h = handle(m);
  Arr name = str("s1");
  qxArray* out[1] = {nullptr};
  qxArray* ins[] = {h.get(), name.get()};
  ASSERT_EQ(inCallFcn(0, out, 2, ins, "addnode"), 0);  // 0 asked, read as 1
  ASSERT_NE(out[0], nullptr);
  OBInterface* s = obkHandleOf(out[0]);
  EXPECT_EQ(s->getUp(), m);
  EXPECT_EQ(static_cast<Node*>(s->getComponentObject())->name, "s1");
  qxDestroyArray(out[0]);
  // A handle argument is logged as its class, "<handle InterpApp.Model>".
  EXPECT_EQ(interpCallLog().back().args,
            (std::vector<std::string>{"<handle InterpApp.Model>", "s1"}));
  // An unknown name on a handle gives obk:UndefinedMethod. A known method with too few inputs
  // gives obk:NoMatchingSignature.
  EXPECT_EQ(callError("nomethod", {h.get()}), "obk:UndefinedMethod");
  EXPECT_EQ(callError("addnode", {h.get()}), "obk:NoMatchingSignature");
  m->releaseReference();
}

// root -> m1 -> (s1, s2, k1 (kineticlaw "k"), r1 (s1 -> s2), r2 (s2 -> ), m2 -> (s3, k2 ("k")))
struct World {
  OBInterface* root = makeNode(nodeClass("Node"), "root", "root", nullptr);
  OBInterface* m1 = makeNode(nodeClass("Model"), "m1", "ksmodel", root);
  OBInterface* s1 = makeNode(nodeClass("Node"), "s1", "species", m1);
  OBInterface* s2 = makeNode(nodeClass("Node"), "s2", "species", m1);
  OBInterface* k1 = makeNode(nodeClass("Node"), "k", "kineticlaw", m1);
  OBInterface* r1 = makeNode(nodeClass("Node"), "r1", "reaction", m1);
  OBInterface* r2 = makeNode(nodeClass("Node"), "r2", "reaction", m1);
  OBInterface* m2 = makeNode(nodeClass("Model"), "m2", "ksmodel", m1);
  OBInterface* s3 = makeNode(nodeClass("Node"), "s3", "species", m2);
  OBInterface* k2 = makeNode(nodeClass("Node"), "k", "kineticlaw", m2);
  World() {
    hold(r1, &Node::reactants, s1);
    hold(r1, &Node::products, s2);
    hold(r2, &Node::reactants, s2);
    for (OBInterface* o : {m1, s1, s2, k1, r1, r2, m2, s3, k2}) o->releaseReference();
    interpSetRootInstance(root);
  }
  // Takes a reference before storing it, so the reaction's vector owns one. ~Node releases it when
  // the reaction is destroyed.
  static void hold(OBInterface* r, Vector Node::*v, OBInterface* s) {
    s->getReference();
    (static_cast<Node*>(r->getComponentObject())->*v).addElement(s);
  }
  ~World() {
    // The root is cleared before the tree is destroyed, so the interpreter is not left pointing at
    // destroyed nodes.
    interpSetRootInstance(nullptr);
    root->destroy(OBDatabaseClient::getInternalClient());
    root->releaseReference();
  }
};

// args and expected take the World, so each case names nodes of the World built in the test.
struct SelectCase {
  const char* label;
  std::function<std::vector<Arr>(World&)> args;
  std::function<std::vector<OBInterface*>(World&)> expected;
};

// Moves each owned array into the vector in argument order with a fold expression, because
// unique_ptr cannot be copied out of an initializer list.
template <class... A>
std::vector<Arr> args(A... a) {
  std::vector<Arr> v;
  (v.push_back(std::move(a)), ...);
  return v;
}

// Form (a) is a handle followed by where/property/contains/handle clauses joined by "or". Keywords
// and property names ignore case ("WHERE reactants"), but a property name must match in full
// ("Reactant" finds nothing). Form (b) is property/value pairs searched from the root instance,
// and values must match exactly ("KineticLaw" finds nothing). Form (c) searches below a handle
// without entering sub-models. From root only m1 matches "ksmodel", since m2 sits inside m1.
// Results come in creation order, so k1 comes before k2.
TEST_F(InterpTest, KstrselectForms) {
  World w;
  const SelectCase cases[] = {
      {"(a) reactant or product",
       [](World& w) {
         return args(handle(w.m1), str("where"), str("Reactants"), str("contains"), handle(w.s2),
                     str("or"), str("where"), str("Products"), str("contains"), handle(w.s2));
       },
       [](World& w) { return std::vector<OBInterface*>{w.r1, w.r2}; }},
      {"(a) one clause",
       [](World& w) {
         return args(handle(w.m1), str("WHERE"), str("reactants"), str("contains"), handle(w.s1));
       },
       [](World& w) { return std::vector<OBInterface*>{w.r1}; }},
      {"(a) misspelt property finds nothing",
       [](World& w) {
         return args(handle(w.m1), str("where"), str("Reactant"), str("contains"), handle(w.s2));
       },
       [](World&) { return std::vector<OBInterface*>{}; }},
      {"(b) everything under the root",
       [](World&) { return args(str("Type"), str("kineticlaw"), str("name"), str("k")); },
       [](World& w) { return std::vector<OBInterface*>{w.k1, w.k2}; }},
      {"(b) exact texts",
       [](World&) { return args(str("Type"), str("KineticLaw")); },
       [](World&) { return std::vector<OBInterface*>{}; }},
      {"(c) not entering sub-models",
       [](World& w) { return args(handle(w.m1), str("type"), str("species")); },
       [](World& w) { return std::vector<OBInterface*>{w.s1, w.s2}; }},
      {"(c) a model below is itself a candidate",
       [](World& w) { return args(handle(w.root), str("Type"), str("ksmodel")); },
       [](World& w) { return std::vector<OBInterface*>{w.m1}; }},
      {"(c) inside the sub-model",
       [](World& w) { return args(handle(w.m2), str("Type"), str("species")); },
       [](World& w) { return std::vector<OBInterface*>{w.s3}; }},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Arr> in = c.args(w);
    std::vector<qxArray*> ins;
    for (Arr& a : in) ins.push_back(a.get());
    auto outs = call("kstrselect", ins, 1);
    std::vector<OBInterface*> expected = c.expected(w);
    EXPECT_EQ(handlesOf(outs[0].get()), expected);
    // The result must have one column when anything matches and zero columns when nothing does.
    EXPECT_EQ(qxGetN(outs[0].get()), expected.empty() ? 0u : 1u);
  }
  Arr where = str("where");
  Arr h = handle(w.m1);
  // A handle followed only by "where", or a property name with no value, gives
  // kstrselect:InvalidArguments.
  EXPECT_EQ(callError("kstrselect", {h.get(), where.get()}), "kstrselect:InvalidArguments");
  Arr n = str("Name");
  EXPECT_EQ(callError("kstrselect", {n.get()}), "kstrselect:InvalidArguments");
}

// Only a missing property makes an object a non-match: a getter's error
// reaches the caller of every query form.
TEST_F(InterpTest, KstrselectPassesGetterErrorsThrough) {
  // The getter's error comes through from the where form, the root-less form and the handle form
  // alike. A property that does not exist only yields an empty result.
  World w;
  Arr h = handle(w.m1);
  Arr where = str("where");
  Arr checked = str("Checked");
  Arr contains = str("contains");
  Arr s1 = handle(w.s1);
  EXPECT_EQ(callError("kstrselect", {h.get(), where.get(), checked.get(), contains.get(), s1.get()}),
            "node:GetterFailed");
  Arr value = str("x");
  EXPECT_EQ(callError("kstrselect", {checked.get(), value.get()}), "node:GetterFailed");
  EXPECT_EQ(callError("kstrselect", {h.get(), checked.get(), value.get()}), "node:GetterFailed");
  Arr missing = str("NoSuchProperty");
  auto outs = call("kstrselect", {h.get(), missing.get(), value.get()});
  EXPECT_TRUE(qxIsEmpty(outs[0].get()));
}

// With no root instance set, the root-less form returns an empty result rather than an error.
TEST_F(InterpTest, KstrselectWithoutRootIsEmpty) {
  Arr t = str("Type");
  Arr v = str("species");
  auto outs = call("kstrselect", {t.get(), v.get()});
  EXPECT_TRUE(qxIsEmpty(outs[0].get()));
}

// Writing goes through the class's properties. An unknown property gives obk:InvalidProperty, and
// a property with no setter is accepted and left unchanged.
TEST_F(InterpTest, SetGoesThroughTheBuiltInSet) {
  OBInterface* s = makeNode(nodeClass("Node"), "s", "species", nullptr);
  Arr h = handle(s);
  Arr p = str("Name");
  Arr v = str("renamed");
  call("set", {h.get(), p.get(), v.get()}, 0);
  EXPECT_EQ(static_cast<Node*>(s->getComponentObject())->name, "renamed");
  Arr bad = str("Nope");
  EXPECT_EQ(callError("set", {h.get(), bad.get(), v.get()}), "obk:InvalidProperty");
  Arr type = str("Type");
  EXPECT_EQ(callError("set", {h.get(), type.get(), v.get()}), "");  // no setter: ignored
  s->releaseReference();
}

TEST_F(InterpTest, TempnameAndRemoval) {
  // The expected prefix is TMPDIR, or /tmp when TMPDIR is unset or empty, followed by "/kstr_",
  // the process id and "_".
  std::string prefix = std::string(std::getenv("TMPDIR") && *std::getenv("TMPDIR")
                                       ? std::getenv("TMPDIR")
                                       : "/tmp") +
                       "/kstr_" + std::to_string(getpid()) + "_";
  auto a = call("tempname", {});
  auto b = call("tempname", {});
  std::string pa = qxArrayToStdString(a[0].get());
  std::string pb = qxArrayToStdString(b[0].get());
  EXPECT_EQ(pa.rfind(prefix, 0), 0u) << pa;
  EXPECT_NE(pa, pb);
  EXPECT_FALSE(std::filesystem::exists(pb));  // named, not made
  // Only the most recent name is remembered, so kstrremovetempdir below acts on pb.
  EXPECT_EQ(interpLastTempName(), pb);
  // The nested directory shows that the removal deletes the contents as well.
  std::filesystem::create_directories(pb + "/inner");
  Arr cmd = str("kstrremovetempdir");
  call("kstrgate", {cmd.get()}, 0);
  EXPECT_FALSE(std::filesystem::exists(pb));
  EXPECT_EQ(interpRemovedTempDirCount(), 1);
  call("kstrgate", {cmd.get()}, 0);  // nothing left: no error
  EXPECT_EQ(interpRemovedTempDirCount(), 1);
  // Once tempname is set to fail, the trapped call returns 1, records interp:TempnameFailed and
  // leaves no output.
  interpTestSetTempnameFails(true);
  qxArray* out[1] = {nullptr};
  EXPECT_EQ(inCallFcnWithTrap(1, out, 0, nullptr, "tempname", true), 1);
  EXPECT_EQ(lastErrorId(), "interp:TempnameFailed");
  EXPECT_EQ(out[0], nullptr);
}

TEST_F(InterpTest, KstrgateCommands) {
  Arr update = str("privateupdatelibrary");
  Arr kl = str("kineticlaw");
  Arr unit = str("unit");
  // Each privateupdatelibrary call is counted per library name: two for kineticlaw, one for unit.
  call("kstrgate", {update.get(), kl.get()}, 0);
  call("kstrgate", {update.get(), kl.get()}, 0);
  call("kstrgate", {update.get(), unit.get()}, 0);
  EXPECT_EQ(interpUpdateLibraryCounts(), (std::map<std::string, int>{{"kineticlaw", 2}, {"unit", 1}}));
  interpTestSetUpdateLibraryFails(true);
  qxArray* none[1] = {nullptr};
  qxArray* ins[] = {update.get(), unit.get()};
  EXPECT_EQ(inCallFcnWithTrap(0, none, 2, ins, "kstrgate", true), 1);
  EXPECT_EQ(lastErrorId(), "kstrgate:UpdateLibraryFailed");

  Arr check = str("privatecheckxmlformatting");
  // An entry is valid when it is well formed after any wrapping. Plain text, several roots,
  // comments, processing instructions, CDATA and undeclared prefixes pass. Unbalanced or crossed
  // tags, a bare "<", an undeclared entity, a DOCTYPE and empty text are rejected.
  const std::pair<const char*, bool> xml[] = {
      {"<notes><p>fine</p></notes>", true},
      {"plain text", true},
      {"<a/><b x='1'>two roots</b>", true},
      {"<notes><p>broken</notes>", false},
      {"<a>", false},
      {"a < b", false},
      {"", false},  // no content at all, as the library's helper answers
      {"<x:p>a prefix nothing declares</x:p>", true},
      {"<!-- a comment alone -->", true},
      {"<?pi a processing instruction?>", true},
      {"<![CDATA[a < b]]>", true},
      {" ", true},
      {"&amp;", true},
      {"&undeclared;", false},
      {"<a><b></a></b>", false},
      {"<!DOCTYPE a>", false},
  };
  for (const auto& [text, ok] : xml) {
    SCOPED_TRACE(text);
    Arr t = str(text);
    EXPECT_EQ(callError("kstrgate", {check.get(), t.get()}), ok ? "" : "kstrgate:InvalidXML");
  }

  Arr backup = str("privatebackupandremoveunit");
  Arr name = str("myunit");
  Arr yes(qxCreateDoubleScalar(1));
  Arr no(qxCreateDoubleScalar(0));
  // With no unit remover set, no name counts as a user unit.
  EXPECT_EQ(callError("kstrgate", {backup.get(), name.get(), yes.get()}), "kstrgate:NotAUserUnit");
  std::vector<std::string> removed;
  // The remover records every name it is asked about and accepts only "myunit". Any other name
  // gives kstrgate:NotAUserUnit.
  interpSetUnitRemover([&](const std::string& n) {
    removed.push_back(n);
    return n == "myunit";
  });
  // With the flag at 1, the command returns a backup path containing "/userunits_backup_". With 0,
  // it returns an empty string, and the remover is still called in both cases.
  auto out = call("kstrgate", {backup.get(), name.get(), yes.get()});
  std::string path = qxArrayToStdString(out[0].get());
  EXPECT_NE(path.find("/userunits_backup_"), std::string::npos) << path;
  auto plain = call("kstrgate", {backup.get(), name.get(), no.get()});
  EXPECT_EQ(qxArrayToStdString(plain[0].get()), "");
  EXPECT_EQ(removed, (std::vector<std::string>{"myunit", "myunit"}));
  Arr other = str("gram");
  EXPECT_EQ(callError("kstrgate", {backup.get(), other.get(), no.get()}), "kstrgate:NotAUserUnit");
  Arr unknown = str("nosuchcommand");
  EXPECT_EQ(callError("kstrgate", {unknown.get()}), "kstrgate:UnknownCommand");
}

}  // namespace
