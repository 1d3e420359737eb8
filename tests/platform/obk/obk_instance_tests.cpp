// References, the object tree and destroy.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "obk_test_support.hpp"

using namespace obktest;

namespace {

// Every destroy and copy in these tests goes through the internal client returned here.
OBDatabaseClient* internal() { return OBDatabaseClient::getInternalClient(); }

class InstanceTest : public ObkTest {};

// r -> (c1 -> g1), c2
struct Tree {
  // Each member starts with one reference, held by the test. The constructor's addBelow calls add
  // the tree's own reference to c1, c2 and g1.
  OBInterface* r = newThing("r");
  OBInterface* c1 = newThing("c1");
  OBInterface* c2 = newThing("c2");
  OBInterface* g1 = newThing("g1");
  Tree() {
    c1->addBelow(r);
    c2->addBelow(r);
    g1->addBelow(c1);
  }
  // Drops the test's reference to each node, leaf first. After a destroy these are the last
  // references, so the instances are freed here.
  void releaseAll() {
    for (OBInterface* o : {g1, c2, c1, r}) o->releaseReference();
  }
};

TEST_F(InstanceTest, DestroyRunsChildrenFirstWithParentLinks) {
  Tree t;
  // Destroy of the root handles children before parents. Each log entry shows the parent the node
  // still had when it was destroyed, so "g1<c1" comes before "c1<r", and the root logs nothing
  // after "<".
  ASSERT_TRUE(t.r->destroy(internal()));
  EXPECT_EQ(destroyLog(), (std::vector<std::string>{"g1<c1", "c1<r", "c2<r", "r<"}));
  for (OBInterface* o : {t.r, t.c1, t.c2, t.g1}) {
    EXPECT_EQ(o->getState(), OBInterface::Destroyed);
    EXPECT_TRUE(o->isBeingDestroyed());
    // Once destroyed, a node is unlinked from its parent and its component, and the tree's
    // reference is gone, which leaves the count at 1.
    EXPECT_EQ(o->getUp(), nullptr);
    EXPECT_EQ(o->getComponentObject(), nullptr);
    EXPECT_EQ(o->getReferenceCount(), 1);  // only the test's own
  }
  EXPECT_EQ(t.r->getNumChildren(), 0u);
  // Destroy on an instance already destroyed still reports success but adds nothing to the log.
  EXPECT_TRUE(t.r->destroy(internal()));  // a second destroy does nothing
  EXPECT_EQ(destroyLog().size(), 4u);
  t.releaseAll();
}

// Runs body on a thread whose stack holds a few hundred frames: a walk
// of the tree that recursed per level would overflow it.
void onSmallStack(const std::function<void()>& body) {
  // ASSERT_ in this void function returns from it on failure, so a failed step skips both the
  // thread and the join.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 << 10 is 262144 bytes, a 256 KiB stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{256} << 10), 0);
  pthread_t thread;
  // A captureless lambda converts to the plain function pointer pthread_create needs; it casts the
  // void* back to the std::function and calls it.
  auto run = [](void* job) -> void* {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
  };
  // pthread_create takes a non-const void*, hence the const_cast. The body is only called, and it
  // outlives the thread because the join below waits for it.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  // The attributes are only read at creation, so they can be released before the join.
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A chain of instances each below the one before, 200,000 deep, with a
// second child beside each link: destroyed by destroy and by the last
// reference, children first in insertion order, on a small stack.
TEST_F(InstanceTest, DeepTreesAreDestroyedInOrderOnASmallStack) {
  constexpr int kDepth = 200000;
  for (const bool byLastReference : {false, true}) {
    SCOPED_TRACE(byLastReference ? "last reference" : "destroy");
    destroyLog().clear();
    // Taken before the build, so the check at the end shows every instance of the chain freed.
    const size_t live = OBInterface::liveCount();
    OBInterface* top = newThing("0");
    OBInterface* at = top;
    for (int i = 1; i < kDepth; ++i) {
      OBInterface* next = newThing(std::to_string(i));
      next->addBelow(at);
      // After addBelow the tree holds its own reference. Releasing the test's leaves the tree as
      // sole owner of every node but top.
      next->releaseReference();
      OBInterface* beside = newThing("b" + std::to_string(i));
      beside->addBelow(at);
      beside->releaseReference();
      at = next;
    }
    // Both branches run on the small stack, so any per-level recursion in destroy or in the final
    // release would overflow it.
    onSmallStack([&] {
      if (byLastReference) {
        top->releaseReference();
        return;
      }
      EXPECT_TRUE(top->destroy(internal()));
      top->releaseReference();
    });
    // 200,000 links plus 199,999 side children gives 399,999 entries.
    ASSERT_EQ(destroyLog().size(), 2u * kDepth - 1);
    // The deepest link first, then each link's second child after the
    // link, its parent after both.
    EXPECT_EQ(destroyLog()[0], std::to_string(kDepth - 1) + "<" + std::to_string(kDepth - 2));
    EXPECT_EQ(destroyLog()[1], "b" + std::to_string(kDepth - 1) + "<" + std::to_string(kDepth - 2));
    EXPECT_EQ(destroyLog()[2], std::to_string(kDepth - 2) + "<" + std::to_string(kDepth - 3));
    // The top has no parent, so its entry ends at "<". It is logged last because every other node
    // lies below it.
    EXPECT_EQ(destroyLog().back(), "0<");
    EXPECT_EQ(OBInterface::liveCount(), live);
  }
}

TEST_F(InstanceTest, RefusingGuardChangesNothing) {
  Tree t;
  // With the root's guard refusing, destroy returns false before touching any node: the log stays
  // empty, every node is still Created and the links are intact.
  thingOf(t.r)->locked = true;
  EXPECT_FALSE(t.r->destroy(internal()));
  EXPECT_TRUE(destroyLog().empty());
  for (OBInterface* o : {t.r, t.c1, t.c2, t.g1}) EXPECT_EQ(o->getState(), OBInterface::Created);
  EXPECT_EQ(t.g1->getUp(), t.c1);
  // Unlocking lets the same tree be destroyed, so releaseAll then frees it.
  thingOf(t.r)->locked = false;
  ASSERT_TRUE(t.r->destroy(internal()));
  t.releaseAll();
}

TEST_F(InstanceTest, ChildGuardIsOverriddenAndRecorded) {
  Tree t;
  // A child's refusal does not hold while an ancestor is destroyed. c2 ends Destroyed, and one
  // diagnostic naming its class is recorded.
  thingOf(t.c2)->locked = true;
  ASSERT_TRUE(t.r->destroy(internal()));
  EXPECT_EQ(t.c2->getState(), OBInterface::Destroyed);
  ASSERT_EQ(obkDestroyDiagnostics().size(), 1u);
  EXPECT_NE(obkDestroyDiagnostics()[0].find("TestApp.Thing"), std::string::npos);
  // Cleared so the diagnostics list is empty again for any later check.
  obkClearDestroyDiagnostics();
  t.releaseAll();
}

TEST_F(InstanceTest, LastReferenceDestroysAndFrees) {
  size_t live = OBInterface::liveCount();
  OBInterface* x = newThing("x");
  // x starts with one reference. Releasing it destroys x, logged with no parent, and frees it, so
  // the live count drops back.
  EXPECT_EQ(OBInterface::liveCount(), live + 1);
  x->releaseReference();
  EXPECT_EQ(destroyLog(), std::vector<std::string>{"x<"});
  EXPECT_EQ(OBInterface::liveCount(), live);
}

TEST_F(InstanceTest, TreeKeepsChildrenAliveUntilTheParentGoes) {
  OBInterface* p = newThing("p");
  OBInterface* c = newThing("c");
  c->addBelow(p);
  // One reference is the test's and one is the tree's.
  EXPECT_EQ(c->getReferenceCount(), 2);
  c->releaseReference();  // the tree still holds it
  EXPECT_TRUE(destroyLog().empty());
  EXPECT_EQ(c->getUp(), p);
  p->releaseReference();  // auto-destroy of p takes c along, children first
  EXPECT_EQ(destroyLog(), (std::vector<std::string>{"c<p", "p<"}));
}

TEST_F(InstanceTest, DetachedChildWithoutReferencesIsDestroyed) {
  OBInterface* p = newThing("p");
  OBInterface* c = newThing("c");
  c->addBelow(p);
  c->releaseReference();
  // Detaching drops the tree's reference; it was the only one left, so c is destroyed at once and
  // p has no children.
  c->addBelow(nullptr);  // drops the tree's reference, the last one
  EXPECT_EQ(destroyLog(), std::vector<std::string>{"c<"});
  EXPECT_EQ(p->getNumChildren(), 0u);
  p->releaseReference();
}

TEST_F(InstanceTest, StaleHandleRaisesInvalidObject) {
  OBInterface* x = newThing("x");
  // The handle array takes its own reference to x, which keeps x allocated after the test releases
  // its own.
  Arr h = handles({x});
  ASSERT_TRUE(x->destroy(internal()));
  x->releaseReference();  // the array keeps the destroyed instance allocated
  // Each access through the stale instance raises obk:InvalidObject.
  expectError([&] { obkGetProperty(x, "Name"); }, "obk:InvalidObject");
  Arr v = str("n");
  expectError([&] { obkSetProperty(x, "Name", v.get()); }, "obk:InvalidObject");
  expectError([&] { x->addBelow(nullptr); }, "obk:InvalidObject");
  expectError([&] { x->copy(internal()); }, "obk:InvalidObject");
  // The handle type still recognises the array by its shape; only converting it back to an
  // instance checks the object, and that fails.
  EXPECT_EQ(OBTypeRepository::getType("handle")->matches(h.get()), true);
  expectError([&] { OBTypeRepository::getType("handle")->fromHost(h.get()); },
              "obk:InvalidObject");
}

TEST_F(InstanceTest, AddBelowAppendsMovesAndRefusesCycles) {
  OBInterface* p = newThing("p");
  OBInterface* q = newThing("q");
  OBInterface* kids[] = {newThing("k1"), newThing("k2"), newThing("k3")};
  // Each kid is appended after the previous one, giving k1, k2, k3.
  for (OBInterface* k : kids) k->addBelow(p);
  kids[0]->addBelow(p);  // same parent: moves to the end
  EXPECT_EQ(p->getChildren(), (std::vector<OBInterface*>{kids[1], kids[2], kids[0]}));
  // Moving within the same parent keeps a single tree reference: the test's plus the tree's is 2.
  EXPECT_EQ(kids[0]->getReferenceCount(), 2);
  kids[1]->addBelow(q);  // another parent: detached first
  EXPECT_EQ(p->getChildren(), (std::vector<OBInterface*>{kids[2], kids[0]}));
  EXPECT_EQ(q->getFirstChild(), kids[1]);
  EXPECT_EQ(kids[1]->getReferenceCount(), 2);
  // After k2 leaves, k3 and k1 are direct neighbours through the right and left links.
  EXPECT_EQ(kids[2]->getRight(), kids[0]);
  EXPECT_EQ(kids[0]->getLeft(), kids[2]);
  // q now sits under k3, which is under p, so placing p under k3 would make p its own ancestor.
  q->addBelow(kids[2]);
  expectError([&] { p->addBelow(kids[2]); }, "obk:InvalidParent");
  expectError([&] { p->addBelow(p); }, "obk:InvalidParent");
  for (OBInterface* k : kids) k->releaseReference();
  q->releaseReference();
  p->releaseReference();
  // p, q and the three kids make five entries. The kids and q are still held by the tree, so
  // releasing p last takes all of them with it.
  EXPECT_EQ(destroyLog().size(), 5u);
}

TEST_F(InstanceTest, ExternalReferencesAndStates) {
  OBInterface* x = newThing("x");
  // An external reference also counts in the total, which gives 2 with the test's own.
  x->getExternalReference();
  EXPECT_EQ(x->getReferenceCount(), 2);
  EXPECT_EQ(x->getExternalReferenceCount(), 1);
  x->releaseExternalReference();
  x->releaseExternalReference();  // none outstanding: ignored, and counted as a misuse
  ASSERT_EQ(obkDestroyDiagnostics().size(), 1u);
  EXPECT_NE(obkDestroyDiagnostics()[0].find("external reference released without one held"),
            std::string::npos);
  obkClearDestroyDiagnostics();
  EXPECT_EQ(x->getReferenceCount(), 1);
  EXPECT_EQ(x->getState(), OBInterface::Created);
  // activate moves the instance from Created to Active; an active instance is not being destroyed.
  x->activate();
  EXPECT_EQ(x->getState(), OBInterface::Active);
  EXPECT_FALSE(x->isBeingDestroyed());
  x->releaseReference();
}

TEST_F(InstanceTest, HandleArraysHoldReferences) {
  OBInterface* x = newThing("x");
  {
    // Each element of the array holds its own reference, so two slots of x add 2 to the test's 1.
    Arr h = handles({x, x});
    EXPECT_EQ(x->getReferenceCount(), 3);
    EXPECT_STREQ(qxGetClassName(h.get()), "TestApp.Thing");
    // The duplicate takes two more references, making 5. Leaving the scope frees both arrays and
    // brings the count back to 1.
    Arr dup(qxDuplicateArray(h.get()));
    EXPECT_EQ(x->getReferenceCount(), 5);
  }
  EXPECT_EQ(x->getReferenceCount(), 1);
  x->releaseReference();
}

TEST_F(InstanceTest, ConstructionThroughTheHost) {
  Arr name = str("Name");
  Arr value = str("made");
  qxArray* ins[] = {name.get(), value.get()};
  // The arguments after the class name are name/value pairs; here Name is set to "made".
  OBInterface* x = obkConstruct("TestApp.Thing", 2, ins);
  EXPECT_EQ(thingOf(x)->name, "made");
  EXPECT_EQ(x->getReferenceCount(), 1);
  x->releaseReference();
  OBInterface* bare = obkConstruct("Thing", 0, nullptr);  // bare name
  EXPECT_EQ(thingOf(bare)->name, "");
  bare->releaseReference();
  Arr bad = str("Nope");
  qxArray* badIns[] = {bad.get(), value.get()};
  // An unknown property name in the pairs surfaces as the class's own error id, not an obk one.
  expectError([&] { obkConstruct("Thing", 2, badIns); }, "Test:BadPV");
  expectError([&] { obkConstruct("Abstract", 0, nullptr); }, "obk:CannotConstruct");
  // Called directly, createObject on an abstract class returns nullptr, where obkConstruct raises
  // obk:CannotConstruct.
  EXPECT_EQ(abstractClass()->createObject(internal(), nullptr, 0, nullptr), nullptr);
  expectError([&] { obkConstruct("NoSuchClass", 0, nullptr); }, "obk:UndefinedClass");
  qxArray* two[] = {name.get(), value.get()};
  // Two arguments match no constructor of the config class.
  expectError([&] { configClass()->createObject(internal(), nullptr, 2, two); },
              "obk:NoMatchingConstructor");
}

}  // namespace
