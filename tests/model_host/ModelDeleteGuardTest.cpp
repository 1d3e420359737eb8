// The delete guards of species and parameters in full models, as a user
// deletes: each refuses (with its warning) exactly where the host's own query
// ("kstrselect" for reactions holding the species, "find" for mass-action
// laws listing the parameter) finds a user, whatever else uses the component.
#include <functional>

#include <interp/interp.hpp>

#include "ModelHostFixture.hpp"
#include "core/TreeWiring.hpp"

namespace {

// Fixture for the delete-guard cases; it re-exports the base fixture's builders so the case
// lambdas, which get the fixture by reference, can call them.
class ModelDeleteGuardTest : public ModelHostTest {
 public:
  // The cases below build their uses through these.
  using ModelHostTest::add;
  using ModelHostTest::host;
  using ModelHostTest::model;

  // "kstrselect", mass-action laws, rules, events, variants, doses and sub-models fill process-wide caches
  // on first use; fill them before the leak check's starting point.
  void SetUp() override {
    ModelHostTest::SetUp();
    // The warm-up model uses each kind of component the cases below use once, so their first-use
    // growth happens before the block count is taken.
    OBInterface* m = model("warm-up");
    OBInterface* a = add(add(m, "addcompartment", {host().str("c")}), "addspecies", {host().str("A")});
    reactionsHolding(m, a);
    add(m, "addparameter", {host().str("kf")});
    massAction(reaction(m, "A -> B"), "kf");
    add(m, "addrule", {host().str("A = 2")});
    add(m, "addevent", {host().str("A > 1"), host().str("A = 1")});
    host().call(add(m, "addvariant", {host().str("v")}), "addcontent",
                {host().cell({host().str("species"), host().str("A"), host().str("InitialAmount"), host().num(2)})});
    host().set(add(m, "adddose", {host().str("d")}), "TargetName", host().str("c.A"));
    add(m, "addmodel", {host().str("sub")});
    // Deleting the warm-up model drops its objects, and clearing the logs keeps its warnings out
    // of the first case's check.
    host().destroy(m);
    host().clearLogs();
    // The caches are memory blocks; the warm-up's own host values are given
    // back with the host at the end as usual.
    startHealth_.hbBlocks = TestHost::health().hbBlocks;
  }

  // The number of reactions of the model holding the species as a reactant
  // or a product, as the host's "kstrselect" counts them.
  size_t reactionsHolding(OBInterface* m, OBInterface* species) {
    // Ten arguments, in order: the model handle, then "where Reactants contains A or where
    // Products contains A". The count passed to inCallFcn must match this array's size.
    qxArray* args[10] = {host().handle(m),       host().str("where"), host().str("Reactants"),
                         host().str("contains"), host().handle(species), host().str("or"),
                         host().str("where"),    host().str("Products"), host().str("contains"),
                         host().handle(species)};
    // Starts as null so that, if kstrselect yields no output, the count below is 0.
    qxArray* result[1] = {nullptr};
    inCallFcn(1, result, 10, args, "kstrselect");
    // Each element of the result is one matching reaction. A reaction holding the species on both
    // sides is one element, not two.
    const size_t count = result[0] ? qxGetNumberOfElements(result[0]) : 0;
    qxDestroyArray(result[0]);
    return count;
  }

  OBInterface* reaction(OBInterface* m, const char* equation) { return add(m, "addreaction", {host().str(equation)}); }

  // Adds a MassAction law to reaction r and binds its forward rate to a parameter by name only, so
  // which parameter the name resolves to is decided by the host.
  OBInterface* massAction(OBInterface* r, const char* forward) {
    OBInterface* law = add(r, "addkineticlaw", {host().str("MassAction")});
    host().call(law, "setparameter", {host().str("Forward Rate Parameter"), host().str(forward)});
    return law;
  }
};

// One row of a table-driven test: a label for the failure trace, the builder of the uses, and the
// expected verdict.
struct Case {
  const char* what;
  // Builds the uses of the component A (species in compartment c, or the
  // model parameter k) in model m.
  std::function<void(ModelDeleteGuardTest&, OBInterface* m)> uses;
  // True when both the host's query must find a user and the delete must fail with the matching
  // warning.
  bool refused;
};

TEST_F(ModelDeleteGuardTest, SpeciesIsRefusedOnlyWhileAReactionHoldsIt) {
  const Case cases[] = {
      {"unused", [](ModelDeleteGuardTest&, OBInterface*) {}, false},
      {"reactant", [](ModelDeleteGuardTest& t, OBInterface* m) { t.reaction(m, "A -> B"); }, true},
      {"product", [](ModelDeleteGuardTest& t, OBInterface* m) { t.reaction(m, "B -> 2 A"); }, true},
      {"both sides", [](ModelDeleteGuardTest& t, OBInterface* m) { t.reaction(m, "A + B -> A + C"); }, true},
      {"in a rate only",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         // A appears only in the rate expression, not among reactants or products, so kstrselect
         // finds nothing and the guard lets A go.
         t.add(m, "addreaction", {t.host().str("B -> C"), t.host().str("ReactionRate"), t.host().str("2*A*B")});
       },
       false},
      {"in a mass-action law's reaction of other species",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addparameter", {t.host().str("kf")});
         // The law's reaction holds only B and C; binding kf does not tie A to it.
         t.massAction(t.reaction(m, "B -> C"), "kf");
       },
       false},
      {"in a rule", [](ModelDeleteGuardTest& t, OBInterface* m) { t.add(m, "addrule", {t.host().str("B = 2*A")}); },
       false},
      {"in an event",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addevent", {t.host().str("A > 1"), t.host().str("B = A")});
       },
       false},
      {"in a variant",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* v = t.add(m, "addvariant", {t.host().str("v")});
         t.host().call(v, "addcontent",
                       {t.host().cell({t.host().str("species"), t.host().str("A"), t.host().str("InitialAmount"),
                                       t.host().num(2)})});
       },
       false},
      {"as a dose target",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* d = t.add(m, "adddose", {t.host().str("d")});
         // The dose names A by its qualified name, yet a dose target is not among the uses the
         // species guard checks.
         t.host().set(d, "TargetName", t.host().str("c.A"));
       },
       false},
      {"by a reaction that was deleted",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* r = t.reaction(m, "A -> B");
         // Once the reaction is deleted it no longer holds A, so the later delete of A succeeds.
         EXPECT_TRUE(t.host().destroy(r));
       },
       false},
      {"by a reaction in a model with a sub-model",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addmodel", {t.host().str("sub")});
         t.reaction(m, "A -> B");
       },
       true},
      {"unused in a model with a sub-model",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* sub = t.add(m, "addmodel", {t.host().str("sub")});
         // The reaction belongs to the sub-model, not to m, so m's query finds none and the test
         // expects A to be deletable.
         t.reaction(sub, "A -> B");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a fresh model m with compartment c holding A and B, so no case sees
    // another's uses.
    OBInterface* m = model("m");
    OBInterface* compartment = add(m, "addcompartment", {host().str("c")});
    OBInterface* a = add(compartment, "addspecies", {host().str("A")});
    add(compartment, "addspecies", {host().str("B")});
    c.uses(*this, m);
    // Drops warnings raised while building the uses; only the delete's own warning is compared
    // below.
    host().clearLogs();
    // Cross-checks that the host's query and the guard agree case by case.
    EXPECT_EQ(reactionsHolding(m, a) != 0, c.refused);
    // destroy returns false when the guard refuses, so its negation must equal the expected
    // refusal.
    EXPECT_EQ(!host().destroy(a), c.refused);
    EXPECT_EQ(warningIds(), c.refused ? std::vector<std::string>{"Kestrion:DELETE_SPECIES_BEING_USED"}
                                      : std::vector<std::string>{});
    host().clearLogs();
    // Deleting the whole model must always succeed, even when A is still held, and it leaves
    // nothing behind for the leak check.
    EXPECT_TRUE(host().destroy(m));
  }
}

TEST_F(ModelDeleteGuardTest, ParameterIsRefusedOnlyWhileAMassActionLawListsIt) {
  const Case cases[] = {
      {"unused", [](ModelDeleteGuardTest&, OBInterface*) {}, false},
      {"forward rate of a mass-action law",
       [](ModelDeleteGuardTest& t, OBInterface* m) { t.massAction(t.reaction(m, "A -> B"), "k"); }, true},
      {"reverse rate of a mass-action law",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addparameter", {t.host().str("kf")});
         OBInterface* law = t.massAction(t.reaction(m, "A <-> B"), "kf");
         // Binding the reverse rate counts as a use just as the forward rate does.
         t.host().call(law, "setparameter", {t.host().str("Reverse Rate Parameter"), t.host().str("k")});
       },
       true},
      {"named with its model's name, which the law does not resolve",
       [](ModelDeleteGuardTest& t, OBInterface* m) { t.massAction(t.reaction(m, "A -> B"), "m.k"); }, false},
      {"in a rate only",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addreaction", {t.host().str("A -> B"), t.host().str("ReactionRate"), t.host().str("k*A")});
       },
       false},
      {"in an enzyme law",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         // Henri-Michaelis-Menten is not a mass-action law, so its Vm binding does not keep k.
         OBInterface* law = t.add(t.reaction(m, "A -> B"), "addkineticlaw", {t.host().str("Henri-Michaelis-Menten")});
         t.host().call(law, "setparameter", {t.host().str("Vm"), t.host().str("k")});
       },
       false},
      {"in a rule", [](ModelDeleteGuardTest& t, OBInterface* m) { t.add(m, "addrule", {t.host().str("B = k*A")}); },
       false},
      {"bound first, then the law bound to another parameter",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         t.add(m, "addparameter", {t.host().str("k2")});
         OBInterface* law = t.massAction(t.reaction(m, "A -> B"), "k");
         // Rebinding the forward rate to k2 releases k; only the current binding counts.
         t.host().call(law, "setparameter", {t.host().str("Forward Rate Parameter"), t.host().str("k2")});
       },
       false},
      {"by a reaction that was deleted",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* r = t.reaction(m, "A -> B");
         t.massAction(r, "k");
         EXPECT_TRUE(t.host().destroy(r));
       },
       false},
      {"by a law whose own parameter holds the name",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* law = t.add(t.reaction(m, "A -> B"), "addkineticlaw", {t.host().str("MassAction")});
         // The law's own k shadows the model's k, so the forward rate binding on the next line
         // resolves to the law's parameter.
         OBInterface* own = t.add(law, "addparameter", {t.host().str("k")});
         t.host().call(law, "setparameter", {t.host().str("Forward Rate Parameter"), t.host().str("k")});
         t.host().clearLogs();
         // Deleting the law's own k is refused. The model's k stays unused, which the loop then
         // confirms.
         EXPECT_FALSE(t.host().destroy(own));  // the law's own k is the one in use
         EXPECT_EQ(t.warningIds(), std::vector<std::string>{"Kestrion:DELETE_PARAMETER_BEING_USED"});
       },
       false},
      {"by a law that gained a parameter of its own under the name",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* law = t.massAction(t.reaction(m, "A -> B"), "k");
         // A parameter of the law added after the binding takes the name over, leaving the model's
         // k unused.
         t.add(law, "addparameter", {t.host().str("k")});
       },
       false},
      {"by a law whose own parameter of the name took another name",
       [](ModelDeleteGuardTest& t, OBInterface* m) {
         OBInterface* law = t.add(t.reaction(m, "A <-> B"), "addkineticlaw", {t.host().str("MassAction")});
         OBInterface* own = t.add(law, "addparameter", {t.host().str("k")});
         t.host().call(law, "setparameter", {t.host().str("Forward Rate Parameter"), t.host().str("k")});
         // After the rename the law has no k of its own, so the reverse binding on the next line
         // resolves to the model's k and the delete is refused.
         t.host().call(own, "rename", {t.host().str("q")});
         t.host().call(law, "setparameter", {t.host().str("Reverse Rate Parameter"), t.host().str("k")});
       },
       true},
      {"by a law of another model",
       [](ModelDeleteGuardTest& t, OBInterface*) {
         // A second model with its own k and law; the guard looks only within m, so m's k stays
         // free.
         OBInterface* other = t.model("other");
         t.add(other, "addparameter", {t.host().str("k")});
         t.massAction(t.reaction(other, "A -> B"), "k");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBInterface* m = model("m");
    add(m, "addcompartment", {host().str("c")});
    // k is a model-level parameter, the component each case's uses refer to by the name "k".
    OBInterface* k = add(m, "addparameter", {host().str("k")});
    c.uses(*this, m);
    host().clearLogs();
    // Two host queries on the model-level k must both match the expected verdict, as must the
    // guard below.
    EXPECT_EQ(isParameterInMassActionKineticLaw(k, m), c.refused);
    EXPECT_EQ(isParameterUsedByMassActionLaw(k, m), c.refused);
    EXPECT_EQ(!host().destroy(k), c.refused);
    EXPECT_EQ(warningIds(), c.refused ? std::vector<std::string>{"Kestrion:DELETE_PARAMETER_BEING_USED"}
                                      : std::vector<std::string>{});
    host().clearLogs();
    EXPECT_TRUE(host().destroy(m));
  }
}

}  // namespace
