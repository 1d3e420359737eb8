// What the tokens of a model's texts are bound to as a user edits the model:
// every owner (rate, rule, event) listens to exactly the components its
// tokens are bound to and waits for exactly its unbound names, so deleting
// an owner or a component afterwards leaves nothing behind that reaches
// freed memory; a sub-model that moves leaves no logged state behind.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModelHostFixture.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/MathExpression.hpp"
#include "expressions/ReactionExpression.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"

namespace {

class NameBindingTest : public ModelHostTest {
 public:
  using ModelHostTest::add;
  using ModelHostTest::model;
  using ModelHostTest::nameOf;
  OBInterface* law(OBInterface* reaction, const char* parameter) {
    OBInterface* kl = add(reaction, "addkineticlaw", {host().str("Unknown")});
    return add(kl, "addparameter", {host().str(parameter), host().num(1)});
  }
  OBInterface* reaction(OBInterface* m, const char* equation, const char* parameter) {
    OBInterface* r = add(m, "addreaction", {host().str(equation)});
    if (parameter) law(r, parameter);
    return r;
  }
  OBInterface* lawParameter(OBInterface* r) {
    return handlesOf(host().get(objectOf(host().get(r, "KineticLaw")), "Parameters")).at(0);
  }
  void rate(OBInterface* r, const char* text) { host().set(r, "ReactionRate", host().str(text)); }
  std::string rateOf(OBInterface* r) { return host().getString(r, "ReactionRate"); }

  // Every component of the model counts as listeners exactly the owners
  // whose tokens are bound to it.
  void expectListenersAreUsers(OBInterface* m) {
    Kelbor* model = kelbor(m);
    std::map<const KelborComponent*, std::set<const ExpressionBasedComponent*>> users;
    auto use = [&users](const ExpressionBasedComponent* owner, const auto& e) {
      if (!e) return;
      kstr::Expression::ConstComponentMap map;
      e->getSymbolComponentMap(map);
      for (const auto& [token, component] : map) {
        if (component) users[component].insert(owner);
      }
    };
    std::vector<const KelborComponent*> components;
    for (BReaction* r : *model->getReactions()) {
      use(r, r->getReactionExpression());
      use(r, r->getReactionRateExpression());
      if (const BKineticLaw* kl = r->getKineticLaw()) {
        for (const BParameter* p : *kl->getParameters()) components.push_back(p);
      }
    }
    for (BRule* rule : *model->getRules()) use(rule, rule->getRuleExpression());
    for (BEvent* event : *model->getEvents()) {
      use(event, event->getTriggerExpression());
      for (const auto& f : event->getEventFcnExpressions()) use(event, f);
    }
    std::unique_ptr<kstrVector<BSpecies*>> species(model->getAllSpeciesInTree());
    std::unique_ptr<kstrVector<BCompartment*>> compartments(model->getAllCompartmentsInTree());
    components.insert(components.end(), species->begin(), species->end());
    components.insert(components.end(), compartments->begin(), compartments->end());
    for (const BParameter* p : *model->getParameters()) components.push_back(p);
    for (const KelborComponent* c : components) {
      const std::set<const ExpressionBasedComponent*> listeners(c->getListeners().begin(), c->getListeners().end());
      EXPECT_EQ(listeners, users[c]) << c->getType() << " " << c->getName();
    }
  }
};

// --- the crash table ---------------------------------------------------------------------

struct CrashCase {
  const char* label;
  // The user's script; it checks what it reads on the way.
  std::function<void(NameBindingTest&, OBInterface* m)> script;
};

TEST_F(NameBindingTest, EditsThatOnceReachedFreedMemoryLeaveNothingBehind) {
  const std::vector<CrashCase> cases = {
      {"a rule's token taken over by a species, the rule deleted, the compartment renamed",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* c = t.add(m, "addcompartment", {h.str("c")});
         t.add(c, "addspecies", {h.str("A")});
         OBInterface* kc = t.add(m, "addcompartment", {h.str("k")});
         t.add(m, "addparameter", {h.str("k")});
         t.add(m, "addparameter", {h.str("x")});
         OBInterface* ru = t.add(m, "addrule", {h.str("x = 2*k"), h.str("repeatedAssignment")});
         EXPECT_EQ(componentOf(kc)->getInUseCount(), 1u);
         t.add(c, "addspecies", {h.str("k")});
         // The rule's k denotes the species now: the compartment lost its user.
         EXPECT_EQ(componentOf(kc)->getInUseCount(), 0u);
         t.expectListenersAreUsers(m);
         EXPECT_TRUE(h.destroy(ru));
         h.call(kc, "rename", {h.str("kk")});
         EXPECT_EQ(t.nameOf(kc), "kk");
       }},
      {"a rate's law parameter taken over by a species, the reaction deleted, the parameter's name reused",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* c = t.add(m, "addcompartment", {h.str("c")});
         t.add(c, "addspecies", {h.str("A")});
         OBInterface* r = t.reaction(m, "A -> null", "k");
         OBInterface* k = t.lawParameter(r);
         t.rate(r, "k*A");
         t.add(c, "addspecies", {h.str("k")});
         EXPECT_EQ(componentOf(k)->getInUseCount(), 0u);
         t.expectListenersAreUsers(m);
         EXPECT_TRUE(h.destroy(r));
         t.add(m, "addparameter", {h.str("k")});
         t.expectListenersAreUsers(m);
       }},
      {"a waiting default name made valid by a delete, the name's species renamed, the reaction deleted",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* c = t.add(m, "addcompartment", {h.str("c")});
         OBInterface* A = t.add(c, "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "q");
         t.reaction(m, "A -> null", "q");
         OBInterface* r3 = t.reaction(m, "A -> null", "k");
         OBInterface* r4 = t.reaction(m, "A -> null", nullptr);
         t.rate(r4, "UnnamedReaction_2.k*A");
         EXPECT_TRUE(h.destroy(r1));
         // The name denotes r3's k now, and r4 hears it.
         EXPECT_EQ(componentOf(t.lawParameter(r3))->getInUseCount(), 1u);
         t.expectListenersAreUsers(m);
         h.call(A, "rename", {h.str("A2")});
         EXPECT_EQ(t.rateOf(r4), "UnnamedReaction_2.k*A2");
         EXPECT_TRUE(h.destroy(r4));
         t.add(m, "addparameter", {h.str("k")});
         t.add(m, "addparameter", {h.str("UnnamedReaction_2")});
         t.expectListenersAreUsers(m);
       }},
      {"two default-named references in one text, reordered, the reaction deleted, a parameter renamed",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* c = t.add(m, "addcompartment", {h.str("c")});
         t.add(c, "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "p");
         OBInterface* r2 = t.reaction(m, "A -> null", "q");
         t.rate(r1, "UnnamedReaction_1.p*UnnamedReaction_2.q*A");
         h.call(m, "reorder", {h.handles({r2, r1})});
         EXPECT_EQ(t.rateOf(r1), "UnnamedReaction_2.p*UnnamedReaction_1.q*A");
         t.expectListenersAreUsers(m);
         OBInterface* q = t.lawParameter(r2);
         EXPECT_TRUE(h.destroy(r1));
         h.call(q, "rename", {h.str("q2")});
         EXPECT_EQ(t.nameOf(q), "q2");
         t.expectListenersAreUsers(m);
       }},
      {"two default-named references in one text, the first reaction deleted",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* c = t.add(m, "addcompartment", {h.str("c")});
         t.add(c, "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "w");
         OBInterface* r2 = t.reaction(m, "A -> null", "x");
         OBInterface* r3 = t.reaction(m, "A -> null", "y");
         t.rate(r3, "UnnamedReaction_2.x*UnnamedReaction_3.y*A");
         EXPECT_TRUE(h.destroy(r1));
         EXPECT_EQ(t.rateOf(r3), "UnnamedReaction_1.x*UnnamedReaction_2.y*A");
         t.expectListenersAreUsers(m);
         EXPECT_TRUE(h.destroy(r3));
         h.call(t.lawParameter(r2), "rename", {h.str("x2")});
         t.expectListenersAreUsers(m);
       }},
      {"a sub-model moved to another model, then its logged species deleted",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* sub = t.add(m, "addmodel", {h.str("sub")});
         OBInterface* c = t.add(sub, "addcompartment", {h.str("c")});
         OBInterface* S = t.add(c, "addspecies", {h.str("S")});
         OBInterface* own = t.add(m, "addparameter", {h.str("p")});
         OBInterface* runtime =
             objectOf(h.get(objectOf(h.call(m, "getconfigset", {h.str("active")}, 1)[0]), "RuntimeOptions"));
         // As the engine's own restore paths set it: the sub-model's species too.
         h.set(runtime, "StatesToLog", h.handles({S, own}), true);
         ASSERT_EQ(handlesOf(h.get(runtime, "StatesToLog")), (std::vector<OBInterface*>{S, own}));
         OBInterface* other = t.model("other");
         h.set(sub, "Parent", h.handle(other), true);
         // The moved model's states are no longer the first model's.
         EXPECT_EQ(handlesOf(h.get(runtime, "StatesToLog")), std::vector<OBInterface*>{own});
         EXPECT_TRUE(h.destroy(S));
         EXPECT_EQ(handlesOf(h.get(runtime, "StatesToLog")), std::vector<OBInterface*>{own});
         h.call(other, "delete");
       }},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      OBInterface* m = model("m");
      c.script(*this, m);
      host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
