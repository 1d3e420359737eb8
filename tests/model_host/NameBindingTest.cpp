// What the tokens of a model's texts are bound to as a user edits the model:
// every owner (rate, rule, event) listens to exactly the components its
// tokens are bound to and waits for exactly its unbound names, so deleting
// an owner or a component afterwards leaves nothing behind that reaches
// freed memory; a sub-model that moves leaves no logged state behind.
#include <algorithm>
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
#include "support/ModelInvariant.hpp"

namespace {

class NameBindingTest : public ModelHostTest {
 public:
  using ModelHostTest::add;
  using ModelHostTest::model;
  using ModelHostTest::nameOf;
  using EngineHostTest::handlesOf;
  using EngineHostTest::expectHostError;
  using ModelHostTest::warmUpLaws;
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
  // A reaction of the equation with a law of the template whose variables
  // are the cells given (none: unset).
  OBInterface* reactionWithLaw(OBInterface* m, const char* equation, const char* abstractName,
                               qxArray* parameters, qxArray* species = nullptr) {
    OBInterface* r = add(m, "addreaction", {host().str(equation)});
    OBInterface* kl = add(r, "addkineticlaw", {host().str(abstractName)});
    if (parameters) host().set(kl, "ParameterVariableNames", parameters);
    if (species) host().set(kl, "SpeciesVariableNames", species);
    return r;
  }
  // Gives the component a new name by its "Name" property or by "rename".
  void changeName(OBInterface* component, const char* name, bool byName) {
    if (byName) {
      host().set(component, "Name", host().str(name));
    } else {
      host().call(component, "rename", {host().str(name)});
    }
  }
  std::string rateOf(OBInterface* r) { return host().getString(r, "ReactionRate"); }

  // Every rate and rule text, by its place.
  std::map<std::string, std::string> textsOf(OBInterface* m) {
    std::map<std::string, std::string> out;
    Kelbor* model = kelbor(m);
    for (uint32_t i = 0; i < model->getNumReactions(); ++i) {
      out["rate " + std::to_string(i)] = model->getReactionAt(static_cast<int>(i))->getReactionRate();
    }
    for (uint32_t i = 0; i < model->getNumRules(); ++i) {
      out["rule " + std::to_string(i)] = model->getRuleAt(static_cast<int>(i))->getRule();
    }
    return out;
  }
  // The InUseCount of every species, compartment and parameter, by its
  // qualified name.
  std::map<std::string, uint64_t> inUseCounts(OBInterface* m) {
    std::map<std::string, uint64_t> out;
    for (const KelborComponent* c : componentsOf(m)) {
      std::string qualified;
      c->getPQN(qualified);
      out[c->getType() + std::string(" ") + qualified] = c->getInUseCount();
    }
    return out;
  }
  std::vector<const KelborComponent*> componentsOf(OBInterface* m) {
    Kelbor* model = kelbor(m);
    std::vector<const KelborComponent*> components;
    for (BReaction* r : *model->getReactions()) {
      if (const BKineticLaw* kl = r->getKineticLaw()) {
        for (const BParameter* p : *kl->getParameters()) components.push_back(p);
      }
    }
    std::unique_ptr<kstrVector<BSpecies*>> species(model->getAllSpeciesInTree());
    std::unique_ptr<kstrVector<BCompartment*>> compartments(model->getAllCompartmentsInTree());
    components.insert(components.end(), species->begin(), species->end());
    components.insert(components.end(), compartments->begin(), compartments->end());
    for (const BParameter* p : *model->getParameters()) components.push_back(p);
    return components;
  }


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
    for (BReaction* r : *model->getReactions()) {
      use(r, r->getReactionExpression());
      use(r, r->getReactionRateExpression());
    }
    for (BRule* rule : *model->getRules()) use(rule, rule->getRuleExpression());
    for (BEvent* event : *model->getEvents()) {
      use(event, event->getTriggerExpression());
      for (const auto& f : event->getEventFcnExpressions()) use(event, f);
    }
    for (const KelborComponent* c : componentsOf(m)) {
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

// Runs each script on a model of its own, then checks that every
// component is listened to by exactly its users.
void runScripts(NameBindingTest& t, const std::vector<CrashCase>& cases) {
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      OBInterface* m = t.model("m");
      c.script(t, m);
      t.expectListenersAreUsers(m);
      t.host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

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
  runScripts(*this, cases);
}

// --- the name-change table: "rename" and the "Name" property ------------------------------

struct NameChangeCase {
  const char* label;
  // Builds the model and answers the component whose name changes.
  std::function<OBInterface*(NameBindingTest&, OBInterface* m)> setup;
  const char* newName;
  bool refusedByRename;  // a reaction has no "rename": its Name is its rename
  bool refusedByName;
  // The Name leaves texts as they are, but a kinetic law's variables follow
  // its parameter, and the rate the law composes with them.
  bool lawRateFollowsName = false;
};

// The common model: compartment cell {A}, parameters k and x, the rule
// "x = 2*k + A" and a reaction A -> null with the rate k*A.
OBInterface* commonWorld(NameBindingTest& t, OBInterface* m, OBInterface** cell = nullptr) {
  TestHost& h = t.host();
  OBInterface* c = t.add(m, "addcompartment", {h.str("cell")});
  if (cell) *cell = c;
  OBInterface* A = t.add(c, "addspecies", {h.str("A")});
  t.add(m, "addparameter", {h.str("k")});
  t.add(m, "addparameter", {h.str("x")});
  t.add(m, "addrule", {h.str("x = 2*k + A"), h.str("repeatedAssignment")});
  t.rate(t.reaction(m, "A -> null", nullptr), "k*A");
  return A;
}

// Compartment cc {kf}, reaction r1 (named) with the law parameter kf, and a
// rate naming it r1.kf.
OBInterface* qualifiedLawParameterWorld(NameBindingTest& t, OBInterface* m, OBInterface** r1) {
  TestHost& h = t.host();
  OBInterface* cc = t.add(m, "addcompartment", {h.str("cc")});
  t.add(cc, "addspecies", {h.str("kf")});
  OBInterface* A = t.add(cc, "addspecies", {h.str("A")});
  *r1 = t.reaction(m, "A -> null", "kf");
  h.set(*r1, "Name", h.str("r1"));
  t.rate(t.reaction(m, "A -> null", nullptr), "2*r1.kf");
  return A == nullptr ? nullptr : cc;
}

TEST_F(NameBindingTest, EveryNameChangeKeepsWhatTheTextsDenote) {
  const std::vector<NameChangeCase> cases = {
      {"species onto a model parameter's name", [](NameBindingTest& t, OBInterface* m) { return commonWorld(t, m); },
       "k", true, true},
      {"compartment onto a model parameter's name",
       [](NameBindingTest& t, OBInterface* m) {
         OBInterface* cell = nullptr;
         commonWorld(t, m, &cell);
         return cell;
       },
       "x", true, true},
      // The rename would write k as cell; the Name leaves k written, waiting.
      {"model parameter onto a compartment's name",
       [](NameBindingTest& t, OBInterface* m) {
         commonWorld(t, m);
         return t.handlesOf(t.host().get(m, "Parameters")).at(0);
       },
       "cell", true, false},
      {"species onto a mass-action law's parameter",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* A = t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
         OBInterface* law = t.add(t.reaction(m, "A -> null", nullptr), "addkineticlaw", {h.str("MassAction")});
         t.add(m, "addparameter", {h.str("kf")});
         h.call(law, "setparameter", {h.str("Forward Rate Parameter"), h.str("kf")});
         return A;
       },
       "kf", true, true},
      {"enzyme law parameter onto its species' name",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("S")});
         OBInterface* law =
             t.add(t.reaction(m, "S -> null", nullptr), "addkineticlaw", {h.str("Henri-Michaelis-Menten")});
         t.add(law, "addparameter", {h.str("Vm")});
         OBInterface* Km = t.add(law, "addparameter", {h.str("Km")});
         h.set(law, "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
         h.set(law, "SpeciesVariableNames", h.cell({h.str("S")}));
         return Km;
       },
       // Both write the law's variable qualified (UnnamedReaction_1.S): bare,
       // the law's rate would name the species twice.
       "S", false, false, true},
      {"compartment onto a reaction's name",
       [](NameBindingTest& t, OBInterface* m) {
         OBInterface* r1 = nullptr;
         return qualifiedLawParameterWorld(t, m, &r1);
       },
       "r1", true, true},
      {"reaction onto a compartment's name",
       [](NameBindingTest& t, OBInterface* m) {
         OBInterface* r1 = nullptr;
         qualifiedLawParameterWorld(t, m, &r1);
         return r1;
       },
       "cc", true, true},
      {"species to a free name", [](NameBindingTest& t, OBInterface* m) { return commonWorld(t, m); }, "B", false,
       false},
  };
  warmUpLaws([&] {
    for (const NameChangeCase& c : cases) {
      if (std::string(c.label).find(" law") != std::string::npos) c.setup(*this, model("warm-up"));
    }
  });
  for (const NameChangeCase& c : cases) {
    for (const bool byName : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (byName ? ", by Name" : ", by rename"));
      try {
        OBInterface* m = model("m");
        OBInterface* target = c.setup(*this, m);
        const bool reaction = componentOf(target)->getEnumType() == kstr::reaction;
        if (reaction && !byName) {
          host().call(m, "delete");
          continue;
        }
        const std::string oldName = nameOf(target);
        const std::map<std::string, std::string> before = textsOf(m);
        const std::map<std::string, uint64_t> counts = inUseCounts(m);
        auto change = [&] { changeName(target, c.newName, byName || reaction); };
        if (byName ? c.refusedByName : c.refusedByRename) {
          expectHostError(change, "Kestrion:RenameChangesMeaning");
          EXPECT_EQ(nameOf(target), oldName);
          EXPECT_EQ(textsOf(m), before);
          EXPECT_EQ(inUseCounts(m), counts);
        } else {
          change();
          EXPECT_EQ(nameOf(target), c.newName);
          // The Name leaves the texts as they are; the rename rewrites them.
          EXPECT_EQ(textsOf(m) == before, byName && !c.lawRateFollowsName);
        }
        expectListenersAreUsers(m);
        host().call(m, "delete");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// A law's variable follows its parameter's new name while the law composes
// no rate; where a species would take the bare name in the reaction's scope
// it is written qualified, so the rate composed later binds the parameter.
TEST_F(NameBindingTest, ALawVariableFollowsItsParameterQualifiedWhereASpeciesTakesTheName) {
  auto build = [this](OBInterface* m) {
    TestHost& h = host();
    add(add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("S")});
    OBInterface* law = add(add(m, "addreaction", {h.str("S -> null")}), "addkineticlaw",
                           {h.str("Henri-Michaelis-Menten")});
    add(law, "addparameter", {h.str("Vm")});
    add(law, "addparameter", {h.str("Km")});
    h.set(law, "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
    return law;
  };
  warmUpLaws([&] { build(model("warm-up")); });
  for (const bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by Name" : "by rename");
    try {
      OBInterface* m = model("m");
      OBInterface* law = build(m);
      OBInterface* Vm = handlesOf(host().get(law, "Parameters")).at(0);
      changeName(Vm, "S", byName);
      const auto& variables = static_cast<const BKineticLaw*>(componentOf(law))->getParameterVariableNames();
      EXPECT_EQ(std::vector<std::string>(variables.begin(), variables.end()),
                (std::vector<std::string>{"UnnamedReaction_1.S", "Km"}));
      host().set(law, "SpeciesVariableNames", host().cell({host().str("S")}));
      OBInterface* reaction = handlesOf(host().get(m, "Reactions")).at(0);
      EXPECT_EQ(rateOf(reaction), "UnnamedReaction_1.S*S/(Km + S)");
      EXPECT_EQ(componentOf(Vm)->getInUseCount(), 1u);
      expectListenersAreUsers(m);
      host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A law's variable is the text its token in the composed rate takes, and
// denotes what that token denotes: in the reaction's scope a species comes
// before every parameter, so a species that takes a parameter variable's
// name takes the variable with the rate, and the two never part.
TEST_F(NameBindingTest, ALawVariableDenotesWhatItsTokenInTheRateDenotes) {
  auto variablesOf = [](NameBindingTest& t, OBInterface* r) {
    const auto* law = static_cast<const BKineticLaw*>(componentOf(objectOf(t.host().get(r, "KineticLaw"))));
    std::vector<std::string> out(law->getParameterVariableNames().begin(), law->getParameterVariableNames().end());
    out.insert(out.end(), law->getSpeciesVariableNames().begin(), law->getSpeciesVariableNames().end());
    return out;
  };
  const std::vector<CrashCase> cases = {
      {"a species that took a mass-action variable's name is renamed: the variable moves with the rate",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         t.add(cell, "addspecies", {h.str("A")});
         OBInterface* kf = t.add(m, "addparameter", {h.str("kf")});
         OBInterface* r = t.reactionWithLaw(m, "A -> null", "MassAction", h.cell({h.str("kf")}));
         OBInterface* shadow = t.add(cell, "addspecies", {h.str("kf")});
         ASSERT_EQ(t.rateOf(r), "kf*A");
         ASSERT_EQ(componentOf(shadow)->getInUseCount(), 1u);
         h.call(shadow, "rename", {h.str("kq")});
         EXPECT_EQ(t.rateOf(r), "kq*A");
         EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{"kq", "A"}));
         // A second compartment composes the rate again from the variable:
         // it still denotes the species, and the parameter stays unused.
         t.add(m, "addcompartment", {h.str("c2")});
         EXPECT_EQ(t.rateOf(r), "kq*cell.A");
         EXPECT_EQ(componentOf(shadow)->getInUseCount(), 1u);
         EXPECT_EQ(componentOf(kf)->getInUseCount(), 0u);
       }},
      // The species shadows the parameter in the rate, and the law warns
      // that renaming the parameter makes the rate use it: it does.
      {"a parameter whose variable a species shadows is renamed: the variable and the rate take the parameter",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         t.add(cell, "addspecies", {h.str("S")});
         OBInterface* Vm = t.add(m, "addparameter", {h.str("Vm")});
         t.add(m, "addparameter", {h.str("Km")});
         OBInterface* r = t.reactionWithLaw(m, "S -> null", "Henri-Michaelis-Menten", h.cell({h.str("Vm"), h.str("Km")}),
                                            h.cell({h.str("S")}));
         h.clearLogs();
         OBInterface* shadow = t.add(cell, "addspecies", {h.str("Vm")});
         ASSERT_EQ(t.rateOf(r), "Vm*S/(Km + S)");
         ASSERT_EQ(componentOf(shadow)->getInUseCount(), 1u);
         const std::vector<std::string> warned = t.warningIds();
         EXPECT_NE(std::find(warned.begin(), warned.end(), "Kestrion:SpeciesShadowingParameterName"), warned.end());
         for (const bool byName : {false, true}) {
           SCOPED_TRACE(byName ? "by Name" : "by rename");
           const char* next = byName ? "Vmax2" : "Vmax";
           t.changeName(Vm, next, byName);
           EXPECT_EQ(t.nameOf(Vm), next);
           EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{next, "Km", "S"}));
           EXPECT_EQ(t.rateOf(r), std::string(next) + "*S/(Km + S)");
           EXPECT_EQ(componentOf(shadow)->getInUseCount(), 0u);
           EXPECT_EQ(componentOf(Vm)->getInUseCount(), 1u);
         }
       }},
      {"a law's own parameter that a species shadows: its own name again moves nothing, a new name takes the rate",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         t.add(cell, "addspecies", {h.str("A")});
         OBInterface* r = t.reactionWithLaw(m, "A -> null", "MassAction", nullptr);
         OBInterface* kf = t.add(objectOf(h.get(r, "KineticLaw")), "addparameter", {h.str("kf")});
         OBInterface* shadow = t.add(cell, "addspecies", {h.str("kf")});
         h.set(objectOf(h.get(r, "KineticLaw")), "ParameterVariableNames", h.cell({h.str("kf")}));
         ASSERT_EQ(t.rateOf(r), "kf*A");
         ASSERT_EQ(componentOf(shadow)->getInUseCount(), 1u);
         h.set(kf, "Name", h.str("kf"));
         EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{"kf", "A"}));
         EXPECT_EQ(t.rateOf(r), "kf*A");
         EXPECT_EQ(componentOf(shadow)->getInUseCount(), 1u);
         h.set(kf, "Name", h.str("kq"));
         EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{"kq", "A"}));
         EXPECT_EQ(t.rateOf(r), "kq*A");
         EXPECT_EQ(componentOf(shadow)->getInUseCount(), 0u);
         EXPECT_EQ(componentOf(kf)->getInUseCount(), 1u);
       }},
      {"a species renamed onto the name of a compartment that a law's variable denotes is refused",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         OBInterface* A = t.add(cell, "addspecies", {h.str("A")});
         t.add(m, "addcompartment", {h.str("q")});
         OBInterface* r = t.reactionWithLaw(m, "cell.A -> null", "Henri-Michaelis-Menten", nullptr, h.cell({h.str("q")}));
         for (const bool byName : {false, true}) {
           SCOPED_TRACE(byName ? "by Name" : "by rename");
           t.expectHostError([&] { t.changeName(A, "q", byName); }, "Kestrion:RenameChangesMeaning");
           EXPECT_EQ(t.nameOf(A), "A");
           EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{"", "", "q"}));
         }
       }},
      {"a law parameter named onto a species that even its qualified name would denote is refused",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         // The compartment holds the reaction's default name: the species
         // takes both S and UnnamedReaction_1.S in the reaction's scope.
         t.add(t.add(m, "addcompartment", {h.str("UnnamedReaction_1")}), "addspecies", {h.str("S")});
         OBInterface* r = t.reactionWithLaw(m, "S -> null", "Henri-Michaelis-Menten", nullptr);
         OBInterface* Vm = t.add(objectOf(h.get(r, "KineticLaw")), "addparameter", {h.str("Vm")});
         h.set(objectOf(h.get(r, "KineticLaw")), "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
         for (const bool byName : {false, true}) {
           SCOPED_TRACE(byName ? "by Name" : "by rename");
           t.expectHostError([&] { t.changeName(Vm, "S", byName); }, "Kestrion:RenameChangesMeaning");
           EXPECT_EQ(t.nameOf(Vm), "Vm");
           EXPECT_EQ(variablesOf(t, r), (std::vector<std::string>{"Vm", "Km", ""}));
         }
       }},
      {"a law that composes no rate names another reaction's parameter by its default name",
       [&variablesOf](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "kf");
         OBInterface* r2 = t.reaction(m, "A -> null", "kf");
         OBInterface* r3 = t.reactionWithLaw(m, "A -> null", "Henri-Michaelis-Menten",
                                             h.cell({h.str("UnnamedReaction_2.kf"), h.str("Km")}));
         const auto* law = static_cast<const BKineticLaw*>(componentOf(objectOf(h.get(r3, "KineticLaw"))));
         const KelborComponent* kf2 = componentOf(t.lawParameter(r2));
         ASSERT_EQ(law->variableDenotes("UnnamedReaction_2.kf", false), kf2);
         // Removed, r2 would hand its default name to r3 and the variable
         // would denote r3's parameter.
         h.clearLogs();
         EXPECT_FALSE(h.destroy(r2));
         EXPECT_EQ(t.warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_PARAMETER_BEING_USED"});
         // A reaction ahead removed, the variable follows r2's new default name.
         ASSERT_TRUE(h.destroy(r1));
         EXPECT_EQ(variablesOf(t, r3), (std::vector<std::string>{"UnnamedReaction_1.kf", "Km", ""}));
         EXPECT_EQ(law->variableDenotes("UnnamedReaction_1.kf", false), kf2);
       }},
      {"a species that took a law parameter's name is deleted: the rate's token denotes the parameter again",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         t.add(cell, "addspecies", {h.str("A")});
         OBInterface* r = t.reaction(m, "A -> null", "kf");
         t.rate(r, "kf*A");
         OBInterface* shadow = t.add(cell, "addspecies", {h.str("kf")});
         ASSERT_EQ(componentOf(t.lawParameter(r))->getInUseCount(), 0u);
         ASSERT_TRUE(h.destroy(shadow));
         EXPECT_EQ(t.rateOf(r), "kf*A");
         EXPECT_EQ(componentOf(t.lawParameter(r))->getInUseCount(), 1u);
       }},
  };
  warmUpLaws([this, &cases] { cases.front().script(*this, model("warm-up")); cases[1].script(*this, model("warm-up 2")); });
  runScripts(*this, cases);
}

// --- the default-name table: deletes and reorders of unnamed reactions --------------------

struct DefaultNameCase {
  const char* label;
  // Three unnamed reactions A -> null: r1 and r2 with the law parameter kf,
  // r3 with the law parameter y; the rates are the row's.
  const char* rates[3];
  const char* variantName;  // a variant entry naming a law parameter, or null
  std::function<void(NameBindingTest&, std::vector<OBInterface*>&, OBInterface* m)> change;
  const char* refusal;      // the warning of a refused delete, or null
  const char* after[3];     // the rates after the change ("" for a deleted reaction)
  std::vector<int> inUse;   // InUseCount of each law parameter after, by reaction
  const char* refusalNames = nullptr;  // what the refusal's text names the texts' owners, or null
};

void deleteFirst(NameBindingTest& t, std::vector<OBInterface*>& r, OBInterface*) {
  if (t.host().destroy(r[0])) r[0] = nullptr;
}

TEST_F(NameBindingTest, DefaultNamesThatMoveKeepWhatTheTextsDenote) {
  const std::vector<DefaultNameCase> cases = {
      // Two names trading places are rewritten in one pass.
      {"reorder two reactions named in one text",
       {"UnnamedReaction_1.kf*UnnamedReaction_2.kf*A", "A", "A"}, nullptr,
       [](NameBindingTest& t, std::vector<OBInterface*>& r, OBInterface* m) {
         t.host().call(m, "reorder", {t.host().handles({r[1], r[0], r[2]})});
       },
       nullptr, {"UnnamedReaction_2.kf*UnnamedReaction_1.kf*A", "A", "A"}, {1, 1, 0}},
      {"delete ahead of two reactions named in one text",
       {"A", "A", "UnnamedReaction_2.kf*UnnamedReaction_3.y*A"}, nullptr, deleteFirst, nullptr,
       {"", "A", "UnnamedReaction_1.kf*UnnamedReaction_2.y*A"}, {-1, 1, 1}},
      // Deleting r1 would hand UnnamedReaction_1 to r2: refused, naming the
      // texts, while another text names r1's parameter by it.
      {"delete a reaction whose parameter a rate names by default name",
       {"A", "A", "UnnamedReaction_1.kf*A"}, nullptr, deleteFirst,
       "Kestrion:DELETE_REACTION_PARAMETER_BEING_USED", {"A", "A", "UnnamedReaction_1.kf*A"}, {1, 0, 0},
       // A reaction by its default name, not by its rate.
       "reaction 'UnnamedReaction_3'"},
      {"delete a reaction whose parameter a variant names by default name", {"A", "A", "A"},
       "UnnamedReaction_1.kf", deleteFirst, "Kestrion:DELETE_REACTION_PARAMETER_BEING_USED", {"A", "A", "A"},
       {0, 0, 0}},
      // Brackets a default name does not need: the text follows the shift
      // all the same, and stays as written where nothing moves.
      {"delete ahead of a reaction named with brackets", {"A", "A", "[UnnamedReaction_2].kf*A"}, nullptr,
       deleteFirst, nullptr, {"", "A", "UnnamedReaction_1.kf*A"}, {-1, 1, 0}},
      {"a reorder that leaves a reaction named with brackets in place", {"A", "A", "[UnnamedReaction_2].kf*A"},
       nullptr,
       [](NameBindingTest& t, std::vector<OBInterface*>& r, OBInterface* m) {
         t.host().call(m, "reorder", {t.host().handles({r[2], r[1], r[0]})});
       },
       nullptr, {"A", "A", "[UnnamedReaction_2].kf*A"}, {0, 1, 0}},
      // A name that denoted nothing denotes what it names after the shift,
      // and its owner hears it.
      {"a waiting default name made valid by a delete", {"A", "A", "UnnamedReaction_2.y*A"}, nullptr, deleteFirst,
       nullptr, {"", "A", "UnnamedReaction_2.y*A"}, {-1, 0, 1}},
      {"a waiting default name made valid by a reorder", {"A", "A", "UnnamedReaction_1.y*A"}, nullptr,
       [](NameBindingTest& t, std::vector<OBInterface*>& r, OBInterface* m) {
         t.host().call(m, "reorder", {t.host().handles({r[2], r[0], r[1]})});
       },
       nullptr, {"A", "A", "UnnamedReaction_1.y*A"}, {0, 0, 1}},
  };
  for (const DefaultNameCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      OBInterface* m = model("m");
      OBInterface* species = add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
      std::vector<OBInterface*> r;
      const char* parameters[3] = {"kf", "kf", "y"};
      for (int i = 0; i < 3; ++i) r.push_back(reaction(m, "A -> null", parameters[i]));
      std::vector<OBInterface*> lawParameters;
      for (int i = 0; i < 3; ++i) lawParameters.push_back(lawParameter(r[i]));
      for (int i = 0; i < 3; ++i) rate(r[i], c.rates[i]);
      if (c.variantName) {
        OBInterface* v = add(m, "addvariant", {host().str("v")});
        host().set(v, "Content",
                   host().cell({host().cell({host().str("parameter"), host().str(c.variantName), host().str("Value"),
                                             host().num(4)})}));
      }
      host().clearLogs();
      c.change(*this, r, m);
      if (c.refusal) {
        EXPECT_EQ(warningIds(), std::vector<std::string>{c.refusal});
        if (c.refusalNames && !host().warnings().empty()) {
          EXPECT_NE(host().warnings()[0].text.find(c.refusalNames), std::string::npos) << host().warnings()[0].text;
        }
        ASSERT_TRUE(r[0]);
      }
      for (int i = 0; i < 3; ++i) {
        if (!r[i]) continue;
        EXPECT_EQ(rateOf(r[i]), c.after[i]) << "rate of r" << i + 1;
        EXPECT_EQ(componentOf(lawParameters[i])->getInUseCount(), static_cast<uint64_t>(c.inUse[i]))
            << "users of r" << i + 1 << "'s parameter";
      }
      // Every rate names A: the tokens a shift does not rewrite keep their binding.
      for (int i = 0; i < 3; ++i) {
        if (!r[i]) continue;
        const auto* owner = static_cast<const BReaction*>(componentOf(r[i]));
        EXPECT_EQ(owner->getFormulaExpressions().at(0)->getResolvedComponent("A"), componentOf(species))
            << "A in the rate of r" << i + 1;
      }
      expectListenersAreUsers(m);
      host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Variant entries and dose durations naming the third unnamed reaction's
// law parameter through its default name, with brackets it does not need,
// follow a delete or a reorder ahead of it as a rule of the same text does,
// stay as written when it does not move, and keep the reaction itself from
// being deleted (the delete guard sees them).
TEST_F(NameBindingTest, VariantsAndDosesNamingByDefaultNameInAnyBracketFormFollowIt) {
  enum class Change { deleteFirst, reorderThirdFirst, reorderOthers, deleteThird };
  struct Case {
    const char* form;
    bool dose;  // the reference is a dose's duration, else a variant entry
    Change change;
    const char* after;  // the reference's text after
  };
  std::vector<Case> cases;
  for (const char* form : {"UnnamedReaction_3.[kf]", "[UnnamedReaction_3].kf", "[UnnamedReaction_3].[kf]"}) {
    for (bool dose : {false, true}) {
      cases.push_back({form, dose, Change::deleteFirst, "UnnamedReaction_2.kf"});
      cases.push_back({form, dose, Change::reorderThirdFirst, "UnnamedReaction_1.kf"});
      cases.push_back({form, dose, Change::reorderOthers, form});
      cases.push_back({form, dose, Change::deleteThird, form});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + (c.dose ? " in a dose" : " in a variant") + ", change " +
                 std::to_string(static_cast<int>(c.change)));
    OBInterface* m = model("m");
    add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
    add(m, "addparameter", {host().str("x")});
    std::vector<OBInterface*> r;
    for (int i = 0; i < 3; ++i) {
      r.push_back(reaction(m, "A -> null", "kf"));
      host().set(lawParameter(r[i]), "Value", host().num(10.0 * (i + 1)));
    }
    const KelborComponent* kf3 = componentOf(lawParameter(r[2]));
    // The rule of the same text: it follows today, and is the comparison.
    OBInterface* rule = add(m, "addrule", {host().str((std::string("x = ") + c.form).c_str()),
                                           host().str("repeatedAssignment")});
    OBInterface* holder = nullptr;
    if (c.dose) {
      holder = add(m, "adddose", {host().str("d")});
      host().set(holder, "DurationParameterName", host().str(c.form));
    } else {
      holder = add(m, "addvariant", {host().str("v")});
      host().set(holder, "Content", host().cell({host().cell(
                                        {host().str("parameter"), host().str(c.form), host().str("Value"), host().num(4)})}));
    }
    auto reference = [&] {
      if (c.dose) return host().getString(holder, "DurationParameterName");
      qxArray* content = host().get(holder, "Content");
      return qxArrayToStdString(qxGetCell(qxGetCell(content, 0), 1));
    };
    ASSERT_EQ(kelbor(m)->getPartiallyQualifiedComponent(reference(), kstr::parameter), kf3);
    host().clearLogs();
    switch (c.change) {
      case Change::deleteFirst:
        EXPECT_TRUE(host().destroy(r[0]));
        break;
      case Change::reorderThirdFirst:
        host().call(m, "reorder", {host().handles({r[2], r[0], r[1]})});
        break;
      case Change::reorderOthers:
        host().call(m, "reorder", {host().handles({r[1], r[0], r[2]})});
        break;
      case Change::deleteThird:
        EXPECT_FALSE(host().destroy(r[2]));
        EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_PARAMETER_BEING_USED"});
        break;
    }
    EXPECT_EQ(reference(), c.after);
    const KelborComponent* denoted = kelbor(m)->getPartiallyQualifiedComponent(reference(), kstr::parameter);
    EXPECT_EQ(denoted, kf3);
    EXPECT_EQ(denoted ? static_cast<const BParameter*>(denoted)->getInitialValue() : 0.0, 30.0);
    // The rule's text names the same parameter.
    const auto* ruleComponent = static_cast<const BRule*>(componentOf(rule));
    EXPECT_TRUE(ruleComponent->isComponentUsedInRule(kf3)) << ruleComponent->getRule();
    host().call(m, "delete");
  }
}

// The record of default names in use holds what texts name now: a dose
// naming a law parameter by default name is followed and guarded without
// any rate naming it, and a rate that has stopped naming it leaves nothing
// to guard.
TEST_F(NameBindingTest, DefaultNamesInUseAreThoseTextsNameNow) {
  struct Case {
    const char* label;
    const char* firstRate;  // r3's rate before its final one
    const char* rate;       // r3's rate when r1 is deleted
    const char* duration;   // the dose's duration parameter name, or null
    bool shadow;            // a species UnnamedReaction_2.y answers the moved name
    bool deleted;
    const char* durationAfter;
  };
  const std::vector<Case> cases = {
      {"a dose alone follows", "A", "A", "UnnamedReaction_3.y", false, true, "UnnamedReaction_2.y"},
      {"a dose alone is guarded", "A", "A", "UnnamedReaction_3.y", true, false, "UnnamedReaction_3.y"},
      {"a rate that stopped naming guards nothing", "UnnamedReaction_3.y*A", "A", nullptr, true, true, nullptr},
      {"a rate naming it is guarded", "A", "UnnamedReaction_3.y*A", nullptr, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OBInterface* m = model("m");
    add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
    std::vector<OBInterface*> r;
    for (const char* parameter : {"kf", "kf", "y"}) r.push_back(reaction(m, "A -> null", parameter));
    rate(r[2], c.firstRate);
    rate(r[2], c.rate);
    OBInterface* dose = nullptr;
    if (c.duration) {
      dose = add(m, "adddose", {host().str("d")});
      host().set(dose, "DurationParameterName", host().str(c.duration));
    }
    if (c.shadow) add(add(m, "addcompartment", {host().str("UnnamedReaction_2")}), "addspecies", {host().str("y")});
    host().clearLogs();
    EXPECT_EQ(host().destroy(r[0]), c.deleted);
    EXPECT_EQ(warningIds(), c.deleted ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Kestrion:DELETE_REACTION_DEFAULT_NAME_TAKEN"});
    if (dose) {
      EXPECT_EQ(host().getString(dose, "DurationParameterName"), c.durationAfter);
    }
    EXPECT_EQ(rateOf(r[2]), c.rate);
    expectListenersAreUsers(m);
    host().call(m, "delete");
  }
}

// Every refusal that names the texts using a default name names each the
// same way, whichever refuses: deleting the unnamed reaction the text
// names (its name would pass to the next reaction), and deleting or
// reordering a reaction ahead of it when the moved name is another
// component's.
TEST_F(NameBindingTest, RefusalsForDefaultNamesNameEveryTextTheSameWay) {
  struct Case {
    const char* kind;
    std::function<void(NameBindingTest&, OBInterface* m, OBInterface* r3)> name;  // names UnnamedReaction_2.kf
    const char* text;  // how each refusal names the text
  };
  const std::vector<Case> cases = {
      {"a rate", [](NameBindingTest& t, OBInterface*, OBInterface* r3) { t.rate(r3, "UnnamedReaction_2.kf*cell.A"); },
       "the expression 'UnnamedReaction_2.kf*cell.A' of reaction 'UnnamedReaction_3'"},
      {"a rule",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         t.add(m, "addparameter", {t.host().str("x")});
         t.add(m, "addrule", {t.host().str("x = UnnamedReaction_2.kf"), t.host().str("repeatedAssignment")});
       },
       "the expression 'x = UnnamedReaction_2.kf' of rule 'x = UnnamedReaction_2.kf'"},
      {"a kinetic-law variable",
       [](NameBindingTest& t, OBInterface*, OBInterface* r3) {
         OBInterface* kl = t.add(r3, "addkineticlaw", {t.host().str("Henri-Michaelis-Menten")});
         t.host().set(kl, "ParameterVariableNames", t.host().cell({t.host().str("UnnamedReaction_2.kf"), t.host().str("Km")}));
       },
       "the kinetic-law variable 'UnnamedReaction_2.kf' of reaction 'UnnamedReaction_3'"},
      {"a variant entry",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         OBInterface* v = t.add(m, "addvariant", {t.host().str("v")});
         t.host().set(v, "Content", t.host().cell({t.host().cell({t.host().str("parameter"), t.host().str("UnnamedReaction_2.kf"),
                                                                  t.host().str("Value"), t.host().num(3)})}));
       },
       "variant 'v'"},
      {"a dose duration",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         OBInterface* d = t.add(m, "adddose", {t.host().str("d")});
         t.host().set(d, "DurationParameterName", t.host().str("UnnamedReaction_2.kf"));
       },
       "dose 'd'"},
  };
  // The law template is loaded once for the process.
  warmUpLaws([&] { cases[2].name(*this, model("warm-up"), add(model("warm-up 2"), "addreaction", {host().str("a -> b")})); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    OBInterface* m = model("m");
    add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
    std::vector<OBInterface*> r;
    for (int i = 0; i < 2; ++i) r.push_back(reaction(m, "cell.A -> null", "kf"));
    r.push_back(add(m, "addreaction", {host().str("cell.A -> null")}));
    c.name(*this, m, r[2]);
    host().clearLogs();
    // The name would pass to the third reaction.
    EXPECT_FALSE(host().destroy(r[1]));
    ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_PARAMETER_BEING_USED"});
    EXPECT_EQ(host().warnings()[0].text,
              std::string("Warning: The reaction was not deleted. It or its kinetic-law parameters are named by its "
                          "default name\n 'UnnamedReaction_2' in: ") +
                  c.text + ".\n Give the reaction a Name first: those texts then follow it and name no other reaction's parameter.");
    // The name would move onto a species' name.
    add(add(m, "addcompartment", {host().str("UnnamedReaction_1")}), "addspecies", {host().str("kf")});
    const std::string taken = std::string("the default name 'UnnamedReaction_2.kf' would become 'UnnamedReaction_1.kf', "
                                          "which species 'UnnamedReaction_1.kf' answers, in ") + c.text;
    host().clearLogs();
    EXPECT_FALSE(host().destroy(r[0]));
    ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_DEFAULT_NAME_TAKEN"});
    EXPECT_EQ(host().warnings()[0].text,
              "Warning: The reaction was not deleted: " + taken + ".\n Give that reaction a Name first: those texts then follow it.");
    expectHostError([&] { host().call(m, "reorder", {host().handles({r[1], r[0], r[2]})}); },
                    "Kestrion:ReorderMovesDefaultName",
                    "The reactions were not reordered: " + taken + ". Give that reaction a Name first: those texts then follow it.");
    EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty());
    host().call(m, "delete");
  }
}

// Deleting a named reaction ahead of two unnamed ones whose parameters rules
// name by default name: refused while one moved name is taken, naming only
// the texts of that name; accepted once it is free, each rule following its
// reaction; and a reaction behind them all goes with every text as it was.
TEST_F(NameBindingTest, ADeleteNamesOnlyTheTextsWhoseNameIsTaken) {
  OBInterface* m = model("m");
  add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
  OBInterface* front = reaction(m, "cell.A -> null", nullptr);
  host().set(front, "Name", host().str("front"));
  reaction(m, "cell.A -> null", "kf");
  reaction(m, "cell.A -> null", "kf");
  OBInterface* back = reaction(m, "cell.A -> null", nullptr);
  host().set(back, "Name", host().str("back"));
  add(m, "addparameter", {host().str("x")});
  add(m, "addparameter", {host().str("y")});
  OBInterface* x = add(m, "addrule", {host().str("x = UnnamedReaction_2.kf"), host().str("repeatedAssignment")});
  OBInterface* y = add(m, "addrule", {host().str("y = UnnamedReaction_3.kf"), host().str("repeatedAssignment")});
  OBInterface* blocking = add(m, "addcompartment", {host().str("UnnamedReaction_1")});
  add(blocking, "addspecies", {host().str("kf")});
  host().clearLogs();
  EXPECT_FALSE(host().destroy(front));
  ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_DEFAULT_NAME_TAKEN"});
  EXPECT_EQ(host().warnings()[0].text,
            "Warning: The reaction was not deleted: the default name 'UnnamedReaction_2.kf' would become "
            "'UnnamedReaction_1.kf', which species 'UnnamedReaction_1.kf' answers, in the expression "
            "'x = UnnamedReaction_2.kf' of rule 'x = UnnamedReaction_2.kf'.\n Give that reaction a Name first: "
            "those texts then follow it.");
  EXPECT_EQ(host().getString(x, "Rule"), "x = UnnamedReaction_2.kf");
  EXPECT_EQ(host().getString(y, "Rule"), "y = UnnamedReaction_3.kf");
  EXPECT_TRUE(host().destroy(blocking));
  host().clearLogs();
  EXPECT_TRUE(host().destroy(back));
  EXPECT_TRUE(warningIds().empty());
  EXPECT_EQ(host().getString(x, "Rule"), "x = UnnamedReaction_2.kf");
  EXPECT_EQ(host().getString(y, "Rule"), "y = UnnamedReaction_3.kf");
  EXPECT_TRUE(host().destroy(front));
  EXPECT_TRUE(warningIds().empty());
  EXPECT_EQ(host().getString(x, "Rule"), "x = UnnamedReaction_1.kf");
  EXPECT_EQ(host().getString(y, "Rule"), "y = UnnamedReaction_2.kf");
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty());
  host().call(m, "delete");
}

// Deleting each reaction of a model shaped as a file read whose reactions
// have ids and no names: six unnamed reactions with a "k" each; a rule
// taking the flux of the second, a rule naming the fourth's "k", a variant
// entry and an event function naming the fifth's, the third's rate naming
// it too, and the sixth's law variable naming the second's "k".  A reaction
// that a text names by its default name stays; deleting one behind which
// none is named moves nothing; deleting one ahead, each text naming a
// reaction behind it follows to the name one lower, every other stays, and
// each changed text is told once.
TEST_F(NameBindingTest, DeletingAnUnnamedReactionMovesOnlyTheTextsBehindIt) {
  struct Case {
    int deleted;  // 1-based
    bool refused;
    // The flux rule, the "k" rule, the variant entry, the event function,
    // the third's rate and the sixth's first variable, after.
    std::vector<std::string> texts;
  };
  const std::vector<std::string> before = {"f = UnnamedReaction_2", "y = UnnamedReaction_4.k", "UnnamedReaction_5.k",
                                           "z = UnnamedReaction_5.k", "UnnamedReaction_5.k",  "UnnamedReaction_2.k"};
  const std::vector<Case> cases = {
      {1, false,
       {"f = UnnamedReaction_1", "y = UnnamedReaction_3.k", "UnnamedReaction_4.k", "z = UnnamedReaction_4.k",
        "UnnamedReaction_4.k", "UnnamedReaction_1.k"}},
      {2, true, before},
      {3, false,
       {"f = UnnamedReaction_2", "y = UnnamedReaction_3.k", "UnnamedReaction_4.k", "z = UnnamedReaction_4.k", "",
        "UnnamedReaction_2.k"}},
      {4, true, before},
      {5, true, before},
      {6, false, {before.begin(), before.end() - 1}},
  };
  const auto lawOf = [this](OBInterface* r) {
    return static_cast<const BKineticLaw*>(componentOf(objectOf(host().get(r, "KineticLaw"))));
  };
  // The law template is loaded once for the process.
  warmUpLaws([&] {
    reactionWithLaw(model("warm-up"), "a -> null", "Henri-Michaelis-Menten",
                    host().cell({host().str("UnnamedReaction_2.k"), host().str("Km")}));
  });
  for (const Case& c : cases) {
    SCOPED_TRACE("deleting reaction " + std::to_string(c.deleted));
    OBInterface* m = model("m");
    add(add(m, "addcompartment", {host().str("c")}), "addspecies", {host().str("A")});
    std::vector<OBInterface*> r;
    for (int i = 0; i < 5; ++i) r.push_back(reaction(m, "c.A -> null", "k"));
    r.push_back(reactionWithLaw(m, "c.A -> null", "Henri-Michaelis-Menten",
                                host().cell({host().str("UnnamedReaction_2.k"), host().str("Km")})));
    for (const char* name : {"f", "y", "z"}) add(m, "addparameter", {host().str(name)});
    OBInterface* flux = add(m, "addrule", {host().str("f = UnnamedReaction_2"), host().str("repeatedAssignment")});
    OBInterface* k4 = add(m, "addrule", {host().str("y = UnnamedReaction_4.k"), host().str("repeatedAssignment")});
    OBInterface* v = add(m, "addvariant", {host().str("v")});
    host().set(v, "Content", host().cell({host().cell({host().str("parameter"), host().str("UnnamedReaction_5.k"),
                                                       host().str("Value"), host().num(3)})}));
    OBInterface* event = add(m, "addevent", {host().str("time > 1"), host().str("z = UnnamedReaction_5.k")});
    rate(r[2], "UnnamedReaction_5.k");
    // The texts of the reactions left (the third's rate and the sixth's
    // variable go with their reactions).
    const auto texts = [&](bool deleted) {
      std::vector<std::string> out = {host().getString(flux, "Rule"), host().getString(k4, "Rule"),
                                      qxArrayToStdString(qxGetCell(qxGetCell(host().get(v, "Content"), 0), 1)),
                                      qxArrayToStdString(qxGetCell(host().get(event, "EventFcns"), 0))};
      if (!deleted || c.deleted != 3) out.push_back(rateOf(r[2]));
      if (!deleted || c.deleted != 6) out.push_back(lawOf(r[5])->getParameterVariableNames().at(0));
      return out;
    };
    std::vector<std::string> expected = c.texts;
    if (c.deleted == 3) expected.erase(expected.begin() + 4);
    EXPECT_EQ(texts(false), before);
    host().clearLogs();
    const bool deleted = host().destroy(r[static_cast<size_t>(c.deleted - 1)]);
    EXPECT_EQ(deleted, !c.refused);
    EXPECT_EQ(warningIds(), c.refused ? std::vector<std::string>{"Kestrion:DELETE_REACTION_PARAMETER_BEING_USED"}
                                      : std::vector<std::string>{});
    EXPECT_EQ(texts(deleted), expected);
    // Each text that changed is told once, the others not at all.
    std::map<std::pair<OBInterface*, std::string>, int> told;
    for (const OBEventRecord& e : host().postSetEvents()) ++told[{e.source, e.propName}];
    const auto changed = [&](size_t i) { return static_cast<int>(expected[i] != before[i]); };
    EXPECT_EQ((told[{flux, "Rule"}]), changed(0));
    EXPECT_EQ((told[{k4, "Rule"}]), changed(1));
    EXPECT_EQ((told[{v, "Content"}]), changed(2));
    EXPECT_EQ((told[{event, "EventFcns"}]), changed(3));
    expectListenersAreUsers(m);
    const auto breaches = kstr::testing::checkModelInvariant(*kelbor(m));
    EXPECT_TRUE(breaches.empty()) << kstr::testing::describe(breaches);
    host().call(m, "delete");
  }
}

// A compartment whose species are terms of a mass-action reaction, renamed
// by "rename" or by "Name": each reaction naming its species is written
// again and told once ("Reaction" once, whatever its number of terms in the
// compartment), its rate composed from the new names; a refused rename
// leaves the texts and tells nothing.
TEST_F(NameBindingTest, CompartmentRenameTellsEachReactionOnce) {
  struct Case {
    const char* label;
    const char* newName;
    bool byName;
    const char* refusal;
    const char* equation;  // the long reaction's, after
    const char* rate;
  };
  const std::vector<Case> cases = {
      {"rename", "inner", false, nullptr, "inner.A + inner.B + c2.C -> inner.D", "kf*inner.A*inner.B*c2.C"},
      {"Name", "inner", true, nullptr, "inner.A + inner.B + c2.C -> inner.D", "kf*inner.A*inner.B*c2.C"},
      {"refused rename", "q", false, "Kestrion:RenameChangesMeaning", "cell.A + cell.B + c2.C -> cell.D",
       "kf*cell.A*cell.B*c2.C"},
  };
  auto run = [this](const Case& c) {
    SCOPED_TRACE(c.label);
    OBInterface* m = model("m");
    OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
    OBInterface* c2 = add(m, "addcompartment", {host().str("c2")});
    for (const char* name : {"A", "B", "D"}) add(cell, "addspecies", {host().str(name)});
    add(c2, "addspecies", {host().str("C")});
    add(m, "addparameter", {host().str("q")});
    add(m, "addparameter", {host().str("y")});
    add(m, "addrule", {host().str("y = 2*q"), host().str("repeatedAssignment")});
    OBInterface* longReaction = add(m, "addreaction", {host().str("cell.A + cell.B + c2.C -> cell.D")});
    OBInterface* law = add(longReaction, "addkineticlaw", {host().str("MassAction")});
    add(law, "addparameter", {host().str("kf")});
    host().call(law, "setparameter", {host().str("Forward Rate Parameter"), host().str("kf")});
    OBInterface* shortReaction = add(m, "addreaction", {host().str("cell.A -> null")});
    OBInterface* elsewhere = add(m, "addreaction", {host().str("c2.C -> null")});
    ASSERT_EQ(rateOf(longReaction), "kf*cell.A*cell.B*c2.C");
    host().clearLogs();
    auto change = [&] {
      if (c.byName) {
        host().set(cell, "Name", host().str(c.newName));
      } else {
        host().call(cell, "rename", {host().str(c.newName)});
      }
    };
    if (c.refusal) {
      expectHostError(change, c.refusal);
    } else {
      change();
    }
    EXPECT_EQ(host().getString(longReaction, "Reaction"), c.equation);
    EXPECT_EQ(rateOf(longReaction), c.rate);
    std::map<OBInterface*, int> told;
    for (const OBEventRecord& e : host().postSetEvents()) {
      if (e.propName == "Reaction") ++told[e.source];
    }
    const int once = c.refusal ? 0 : 1;
    EXPECT_EQ(told[longReaction], once);
    EXPECT_EQ(told[shortReaction], once);
    EXPECT_EQ(told[elsewhere], 0);
    expectListenersAreUsers(m);
    host().call(m, "delete");
  };
  // The first law and rename fill the host's caches for good.
  warmUpLaws([&] { run(cases.front()); });
  for (const Case& c : cases) run(c);
}

// A compartment renamed beside a rule and an event that name many of its
// species, some by the bare name and some qualified: every qualified token
// follows the new name, the bare ones stay, and each text is told once
// ("Rule", "Trigger", "EventFcns"), in the state it ends in; a refused
// rename leaves the texts and tells nothing.
TEST_F(NameBindingTest, CompartmentRenameTellsEachRuleAndEventOnce) {
  constexpr int kSpecies = 40;
  // The sum S0 + cell.S1 + S2 + ... with every odd term qualified by the
  // compartment's name.
  const auto sum = [](const std::string& compartment) {
    std::string text;
    for (int i = 0; i < kSpecies; ++i) {
      text += (i ? " + " : "") + (i % 2 ? compartment + "." : std::string()) + "S" + std::to_string(i);
    }
    return text;
  };
  struct Case {
    const char* label;
    const char* newName;
    const char* refusal;
    const char* after;  // the compartment the texts name afterwards
  };
  const std::vector<Case> cases = {
      {"rename", "inner", nullptr, "inner"},
      {"refused rename", "q", "Kestrion:RenameChangesMeaning", "cell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OBInterface* m = model("m");
    OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
    for (int i = 0; i < kSpecies; ++i) add(cell, "addspecies", {host().str(("S" + std::to_string(i)).c_str())});
    add(m, "addparameter", {host().str("q")});
    add(m, "addparameter", {host().str("y")});
    add(m, "addparameter", {host().str("z")});
    add(m, "addrule", {host().str("z = 2*q"), host().str("repeatedAssignment")});
    OBInterface* rule = add(m, "addrule", {host().str(("y = " + sum("cell")).c_str()), host().str("repeatedAssignment")});
    OBInterface* event = add(m, "addevent", {host().str("cell.S1 > S2"), host().str(("y = " + sum("cell")).c_str())});
    host().clearLogs();
    const auto change = [&] { host().call(cell, "rename", {host().str(c.newName)}); };
    if (c.refusal) {
      expectHostError(change, c.refusal);
    } else {
      change();
    }
    EXPECT_EQ(host().getString(rule, "Rule"), "y = " + sum(c.after));
    EXPECT_EQ(qxArrayToStdString(qxGetCell(host().get(event, "EventFcns"), 0)), "y = " + sum(c.after));
    EXPECT_EQ(host().getString(event, "Trigger"), std::string(c.after) + ".S1 > S2");
    std::map<std::string, int> told;
    for (const OBEventRecord& e : host().postSetEvents()) {
      if (e.source == rule || e.source == event) ++told[e.propName];
    }
    const int once = c.refusal ? 0 : 1;
    EXPECT_EQ(told["Rule"], once);
    EXPECT_EQ(told["Trigger"], once);
    EXPECT_EQ(told["EventFcns"], once);
    expectListenersAreUsers(m);
    EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty());
    host().call(m, "delete");
  }
}

// An event of one assignment per species of a compartment (every odd one
// qualified, "S0 = 0", "cell.S1 = 1", ..., and one naming two species),
// beside an event naming none of them, through the changes an event reads
// only the assignments of: the compartment renamed (the qualified ones
// follow), named by "Name" and back (texts stay, the qualified ones wait
// and bind again), a species of an odd name arriving elsewhere (its bare
// name, now ambiguous, is qualified where it stood bare), a species
// deleted and added again (its assignments wait and bind again), and the
// model saved and restored.  After each, the texts are the expected ones,
// the event is told once or not at all, the other event is not told, and
// every binding is a fresh resolution, listeners being the users.
TEST_F(NameBindingTest, AnEventOfManyAssignmentsFollowsEachChangeOnce) {
  constexpr int kSpecies = 12;
  const auto name = [](int i) { return "S" + std::to_string(i); };
  // The assignments, with the compartment the odd ones are qualified by
  // and the ones given written as given.
  const auto assignments = [&](const std::string& compartment, const std::map<int, std::string>& written) {
    std::vector<std::string> texts;
    for (int i = 0; i < kSpecies; ++i) {
      const std::string variable = written.count(i) ? written.at(i) : (i % 2 ? compartment + "." : "") + name(i);
      texts.push_back(variable + " = " + std::to_string(i));
    }
    texts.push_back("q = " + (written.count(-1) ? written.at(-1) : "S0 + " + compartment + ".S1"));
    return texts;
  };
  const auto functionsOf = [&](OBInterface* event) {
    std::vector<std::string> texts;
    const qxArray* cell = host().get(event, "EventFcns");
    for (size_t i = 0; i < qxGetNumberOfElements(cell); ++i) texts.push_back(qxArrayToStdString(qxGetCell(cell, i)));
    return texts;
  };
  OBInterface* m = model("m");
  OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
  std::vector<OBInterface*> species;
  for (int i = 0; i < kSpecies; ++i) species.push_back(add(cell, "addspecies", {host().str(name(i).c_str())}));
  add(m, "addparameter", {host().str("q")});
  std::vector<qxArray*> texts;
  for (const std::string& text : assignments("cell", {})) texts.push_back(host().str(text.c_str()));
  qxArray* functions = host().own(qxCreateCellMatrix(1, texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) qxSetCell(functions, i, qxDuplicateArray(texts[i]));
  OBInterface* event = add(m, "addevent", {host().str("time > 1"), functions});
  OBInterface* other = add(m, "addevent", {host().str("time > 2"), host().str("q = 2")});
  ASSERT_EQ(functionsOf(event), assignments("cell", {}));
  // Runs the change and checks the texts and the notices after it.
  const auto step = [&](const char* label, const std::function<void()>& change,
                        const std::vector<std::string>& expected, int told) {
    SCOPED_TRACE(label);
    host().clearLogs();
    change();
    EXPECT_EQ(functionsOf(event), expected);
    std::map<OBInterface*, int> notices;
    for (const OBEventRecord& e : host().postSetEvents()) {
      if (e.propName == "EventFcns") ++notices[e.source];
    }
    EXPECT_EQ(notices[event], told);
    EXPECT_EQ(notices[other], 0);
    EXPECT_EQ(host().getString(event, "Trigger"), "time > 1");
    expectListenersAreUsers(m);
    const auto breaches = kstr::testing::checkModelInvariant(*kelbor(m));
    EXPECT_TRUE(breaches.empty()) << kstr::testing::describe(breaches);
  };
  step("rename", [&] { host().call(cell, "rename", {host().str("inner")}); }, assignments("inner", {}), 1);
  step("Name", [&] { host().set(cell, "Name", host().str("cell")); }, assignments("inner", {}), 1);
  step("Name back", [&] { host().set(cell, "Name", host().str("inner")); }, assignments("inner", {}), 1);
  // Only where S4 stood bare is it written qualified; "q = S0 + ..." keeps S0.
  OBInterface* elsewhere = add(m, "addcompartment", {host().str("elsewhere")});
  step("a second S4", [&] { add(elsewhere, "addspecies", {host().str("S4")}); },
       assignments("inner", {{4, "inner.S4"}}), 1);
  step("S7 deleted", [&] { EXPECT_TRUE(host().destroy(species[7])); }, assignments("inner", {{4, "inner.S4"}}), 0);
  step("S7 again", [&] { add(cell, "addspecies", {host().str("S7")}); }, assignments("inner", {{4, "inner.S4"}}), 1);
  OBInterface* restored = host().saveAndRestore(m);
  const std::vector<OBInterface*> events = handlesOf(host().get(restored, "Events"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(functionsOf(events[0]), assignments("inner", {{4, "inner.S4"}}));
  expectListenersAreUsers(restored);
  const auto breaches = kstr::testing::checkModelInvariant(*kelbor(restored));
  EXPECT_TRUE(breaches.empty()) << kstr::testing::describe(breaches);
  host().call(restored, "delete");
  host().call(m, "delete");
}

// --- the add table: a component taking over a name bound tokens hold ----------------------

struct AddCase {
  const char* label;
  // Adds to the model (compartment cell {A}, parameter k, r1 with the law
  // parameter kf and the rate kf*k*A, the rule A = 2*k).
  std::function<void(NameBindingTest&, OBInterface* m, OBInterface* cell)> add;
  std::vector<std::string> warned;  // the texts the warning names; empty: no warning
  const char* rate;                 // r1's rate after
};

TEST_F(NameBindingTest, AnAddThatChangesWhatTokensDenoteSaysSoOnce) {
  const std::vector<AddCase> cases = {
      {"a compartment under the parameter's name",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) { t.add(m, "addcompartment", {t.host().str("k")}); },
       // A second compartment qualifies the equation's terms.
       {"the expression 'kf*k*A' of reaction 'UnnamedReaction_1'", "the expression 'A = 2*k' of rule 'A = 2*k'"},
       "kf*k*A"},
      {"a species under the parameter's name",
       [](NameBindingTest& t, OBInterface*, OBInterface* cell) { t.add(cell, "addspecies", {t.host().str("k")}); },
       {"the expression 'kf*k*A' of reaction 'UnnamedReaction_1'", "the expression 'A = 2*k' of rule 'A = 2*k'"},
       "kf*k*A"},
      {"a species under the law parameter's name",
       [](NameBindingTest& t, OBInterface*, OBInterface* cell) { t.add(cell, "addspecies", {t.host().str("kf")}); },
       {"the expression 'kf*k*A' of reaction 'UnnamedReaction_1'"}, "kf*k*A"},
      // A second species A is told apart by the qualified name written in.
      {"a second species of a bound species' name",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         t.add(t.add(m, "addcompartment", {t.host().str("c2")}), "addspecies", {t.host().str("A")});
       },
       {}, "kf*k*cell.A"},
      {"a name nothing holds",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) { t.add(m, "addparameter", {t.host().str("q")}); }, {},
       "kf*k*A"},
      // What one action adds is judged as a whole: a copy's own rate is new
      // to the model, and a state between its parts is no state of it.
      {"a copy of the reaction into its own model",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         OBInterface* r1 = t.handlesOf(t.host().get(m, "Reactions")).at(0);
         t.add(r1, "copyobj", {t.host().handle(m)});
       },
       {}, "kf*k*A"},
      {"a copy of a reaction with a local k, beside the model's k",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         OBInterface* other = t.model("other");
         t.add(t.add(other, "addcompartment", {t.host().str("cell")}), "addspecies", {t.host().str("A")});
         OBInterface* r = t.reaction(other, "A -> null", "k");
         t.rate(r, "k*A");
         t.host().set(r, "Name", t.host().str("rk"));
         t.add(r, "copyobj", {t.host().handle(m)});
         t.host().call(other, "delete");
       },
       {}, "kf*k*A"},
      {"a copy of a compartment holding a species of its own name, under the parameter's name",
       [](NameBindingTest& t, OBInterface* m, OBInterface*) {
         OBInterface* other = t.model("other");
         OBInterface* k = t.add(other, "addcompartment", {t.host().str("k")});
         t.add(k, "addspecies", {t.host().str("k")});
         t.add(k, "copyobj", {t.host().handle(m)});
         t.host().call(other, "delete");
       },
       // The species takes the name over; the compartment never holds it
       // in the texts.
       {"Adding the species 'k'", "the expression 'kf*k*A' of reaction 'UnnamedReaction_1'",
        "the expression 'A = 2*k' of rule 'A = 2*k'"},
       "kf*k*A"},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      OBInterface* m = model("m");
      OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
      add(cell, "addspecies", {host().str("A")});
      add(m, "addparameter", {host().str("k")});
      OBInterface* r1 = reaction(m, "A -> null", "kf");
      rate(r1, "kf*k*A");
      add(m, "addrule", {host().str("A = 2*k"), host().str("repeatedAssignment")});
      host().clearLogs();
      c.add(*this, m, cell);
      if (c.warned.empty()) {
        EXPECT_TRUE(warningIds().empty()) << (host().warnings().empty() ? "" : host().warnings()[0].text);
      } else {
        ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:ComponentTakesOverName"})
            << (host().warnings().empty() ? "" : host().warnings()[0].text);
        for (const std::string& text : c.warned) {
          EXPECT_NE(host().warnings()[0].text.find(text), std::string::npos) << text << "\n" << host().warnings()[0].text;
        }
      }
      EXPECT_EQ(rateOf(r1), c.rate);
      expectListenersAreUsers(m);
      host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A rule's text longer than a message takes is quoted once, cut, and the
// rule named beside it in few words, never by its whole text again.
TEST_F(NameBindingTest, AnAddBesideALongRuleQuotesItsTextOnceCut) {
  std::string text = "A = 2*k";
  for (int i = 0; i < 60; ++i) text += " + k";
  OBInterface* m = model("m");
  OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
  add(cell, "addspecies", {host().str("A")});
  add(m, "addparameter", {host().str("k")});
  add(m, "addrule", {host().str(text.c_str()), host().str("repeatedAssignment")});
  host().clearLogs();
  add(cell, "addspecies", {host().str("k")});
  ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:ComponentTakesOverName"});
  const std::string& warned = host().warnings()[0].text;
  const std::string named = "the expression '" + text.substr(0, 200) + "...' of the repeatedAssignment rule of 'A'";
  EXPECT_NE(warned.find(named), std::string::npos) << warned;
  EXPECT_EQ(warned.find(text), std::string::npos) << warned;
  host().call(m, "delete");
}

// --- tokens of one owner: both forms of a name, texts that do not parse, scope ------------

TEST_F(NameBindingTest, EachTokenOfAnOwnerKeepsItsOwnBinding) {
  const std::vector<CrashCase> cases = {
      {"a law parameter named bare and qualified, its bare name taken by a species",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         t.add(cell, "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "k");
         h.set(r1, "Name", h.str("r1"));
         t.rate(r1, "r1.k + k*A");
         t.add(cell, "addspecies", {h.str("k")});
         // r1.k still denotes the parameter, and r1 still hears it.
         EXPECT_EQ(componentOf(t.lawParameter(r1))->getInUseCount(), 1u);
         EXPECT_EQ(t.rateOf(r1), "r1.k + k*A");
       }},
      {"a rule that does not parse keeps its tokens through the meaning check",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* A = t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
         OBInterface* k1 = t.add(m, "addparameter", {h.str("k1")});
         t.add(m, "addrule", {h.str("k1 = = 2"), h.str("repeatedAssignment")});
         ASSERT_EQ(componentOf(k1)->getInUseCount(), 1u);
         t.expectHostError([&] { h.call(A, "rename", {h.str("k1")}); }, "Kestrion:RenameChangesMeaning");
         EXPECT_EQ(t.nameOf(A), "A");
         EXPECT_EQ(componentOf(k1)->getInUseCount(), 1u);
       }},
      // A rate that does not parse holds no tokens; an event function
      // without an assignment and a rule whose right side does not parse
      // hold the tokens of the part that parses.
      {"texts that do not parse follow a rename and are qualified when their bare name becomes ambiguous",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* A = t.add(t.add(m, "addcompartment", {h.str("c1")}), "addspecies", {h.str("A")});
         t.add(m, "addparameter", {h.str("k")});
         OBInterface* event = t.add(m, "addevent", {h.str("k > 1"), h.str("k*A")});
         OBInterface* rule = t.add(m, "addrule", {h.str("A = 2*k +"), h.str("repeatedAssignment")});
         auto fcnOf = [&h, event] { return qxArrayToStdString(qxGetCell(h.get(event, "EventFcns"), 0)); };
         ASSERT_EQ(componentOf(A)->getInUseCount(), 2u);
         h.call(A, "rename", {h.str("B")});
         EXPECT_EQ(fcnOf(), "k*B");
         EXPECT_EQ(h.getString(rule, "Rule"), "B = 2*k +");
         t.add(t.add(m, "addcompartment", {h.str("c2")}), "addspecies", {h.str("B")});
         EXPECT_EQ(fcnOf(), "k*c1.B");
         EXPECT_EQ(h.getString(rule, "Rule"), "c1.B = 2*k +");
         EXPECT_EQ(componentOf(A)->getInUseCount(), 2u);
       }},
      {"a law parameter renamed onto a model parameter's name stays bare in its own rate",
       [](NameBindingTest& t, OBInterface* m) {
         TestHost& h = t.host();
         t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
         t.add(m, "addparameter", {h.str("k")});
         OBInterface* r1 = t.reaction(m, "A -> null", "kq");
         t.rate(r1, "kq*A");
         h.call(t.lawParameter(r1), "rename", {h.str("k")});
         EXPECT_EQ(t.rateOf(r1), "k*A");
         EXPECT_EQ(componentOf(t.lawParameter(r1))->getInUseCount(), 1u);
       }},
  };
  runScripts(*this, cases);
}

// --- variants and doses: qualified as the expressions are ---------------------------------

TEST_F(NameBindingTest, VariantEntriesAndDoseTargetsAreQualifiedWhenTheirBareNameBecomesAmbiguous) {
  struct Case {
    const char* label;
    std::function<void(NameBindingTest&, OBInterface* c2, OBInterface* A)> change;
    // How the entry and the target write the name (a name is one
    // reference with or without the brackets it does not need).
    const char* written = "B";
  };
  const std::vector<Case> cases = {
      {"another species renamed onto the name",
       [](NameBindingTest& t, OBInterface*, OBInterface* A) { t.host().call(A, "rename", {t.host().str("B")}); }},
      {"another species added under the name",
       [](NameBindingTest& t, OBInterface* c2, OBInterface*) { t.add(c2, "addspecies", {t.host().str("B")}); }},
      {"another species added under the name written in brackets",
       [](NameBindingTest& t, OBInterface* c2, OBInterface*) { t.add(c2, "addspecies", {t.host().str("B")}); },
       "[B]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      OBInterface* m = model("m");
      OBInterface* B = add(add(m, "addcompartment", {host().str("c1")}), "addspecies", {host().str("B")});
      OBInterface* c2 = add(m, "addcompartment", {host().str("c2")});
      OBInterface* A = add(c2, "addspecies", {host().str("A")});
      OBInterface* rule = add(m, "addrule", {host().str("B = 2"), host().str("initialAssignment")});
      OBInterface* v = add(m, "addvariant", {host().str("v")});
      host().set(v, "Content",
                 host().cell({host().cell(
                     {host().str("species"), host().str(c.written), host().str("InitialAmount"), host().num(3)})}));
      OBInterface* dose = add(m, "adddose", {host().str("d")});
      host().set(dose, "TargetName", host().str(c.written));
      c.change(*this, c2, A);
      EXPECT_EQ(host().getString(rule, "Rule"), "c1.B = 2");
      EXPECT_EQ(host().getString(dose, "TargetName"), "c1.B");
      host().call(v, "commit", {host().handle(m)});
      EXPECT_EQ(qxGetScalar(host().get(B, "InitialAmount")), 3);
      host().call(m, "delete");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A species taking over the local "k" of many reactions is said once: the
// warning names the first three texts (in the order of the texts) and
// counts the others.
TEST_F(NameBindingTest, TakingOverTheNameOfManyReactionsNamesTheFirstFew) {
  for (const int reactions : {3, 5}) {
    SCOPED_TRACE(reactions);
    OBInterface* m = model("m");
    OBInterface* work = add(m, "addcompartment", {host().str("work")});
    for (int i = 0; i < reactions; ++i) {
      const std::string index = std::to_string(i);
      OBInterface* r = add(m, "addreaction", {host().str(("work.a" + index + " -> work.b" + index).c_str())});
      host().set(r, "Name", host().str(("r" + index).c_str()));
      law(r, "k");
      rate(r, ("k*work.a" + index).c_str());
    }
    host().clearLogs();
    add(work, "addspecies", {host().str("k")});
    const auto& warnings = host().warnings();
    const auto takenOver = std::find_if(warnings.begin(), warnings.end(), [](const hbRecordedWarning& w) {
      return w.id == "Kestrion:ComponentTakesOverName";
    });
    ASSERT_NE(takenOver, warnings.end());
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const hbRecordedWarning& w) { return w.id == "Kestrion:ComponentTakesOverName"; }),
              1);
    for (int i = 0; i < reactions; ++i) {
      const std::string text = "the expression 'k*work.a" + std::to_string(i) + "' of reaction 'r" + std::to_string(i) + "'";
      EXPECT_EQ(takenOver->text.find(text) != std::string::npos, i < 3) << text << "\n" << takenOver->text;
    }
    EXPECT_EQ(takenOver->text.find("and 2 more") != std::string::npos, reactions == 5) << takenOver->text;
    host().call(m, "delete");
  }
}

}  // namespace
