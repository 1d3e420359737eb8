// The Model methods that add components, with their argument checks:
// addcompartment, addspecies (forwarded to the model's only compartment),
// addparameter, addrule, addevent, addreaction and addmodel.
#include <limits>

#include "ModelHostFixture.hpp"
#include "reactions/BRule.hpp"
#include "core/Application.hpp"
#include "model/ModelOBC.hpp"
#include "quantities/BCompartment.hpp"

namespace {

// Fixture for the Model add methods; it adds two helpers over ModelHostTest: one calls a Model
// method with any first argument, and one expects a refusal with a given id and message.
class ModelAddTest : public ModelHostTest {
 protected:
  // Calls a Model method with any first argument, as the host dispatch
  // does once it found the method.  Returns the error, if any.
  std::optional<HostCallError> invokeModelMethod(const char* method, std::vector<qxArray*> ins) {
    // The method is looked up on the Model class itself, so the first input need not be a model;
    // the tests pass a compartment handle this way to reach each method's own first-argument
    // check.
    OBMethodInfo* info = getModelOBClass()->getMethod(method);
    return TestHost::errorOf([&] {
      qxArray* outs[1] = {nullptr};
      // obkInvokeMethod returns how many outputs it filled, and each one is handed to host().own;
      // if the call raises, the lambda stops here and errorOf returns the error.
      int n = obkInvokeMethod(info, 1, outs, static_cast<int>(ins.size()), ins.data());
      for (int i = 0; i < n; ++i) host().own(outs[i]);
    });
  }

  // A null text is passed on to expectHostError as an empty string; the callers pass null where
  // only the error id matters to them.
  void expectRefused(OBInterface* m, const char* method, std::initializer_list<qxArray*> args, const char* id,
                     const char* text) {
    // Names the method in any failure, since one test runs many refusals in a row.
    SCOPED_TRACE(method);
    // One output is asked for, as when a script assigns the result.
    expectHostError([&] { host().call(m, method, args, 1); }, id, text ? text : "");
  }
};

// --- addcompartment ---------------------------------------------------------------------

TEST_F(ModelAddTest, AddCompartmentWiresTheCompartmentBelowTheModel) {
  OBInterface* m = model("m");
  // The name has blanks around it and a second argument of 2; the expectations below show the name
  // is stored trimmed as "c1".
  OBInterface* c = add(m, "addcompartment", {host().str("  c1 "), host().num(2)});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(nameOf(c), "c1");
  // The compartment is wired to the model both ways: the handle's up link and the component's
  // parent.
  EXPECT_EQ(c->getUp(), m);
  EXPECT_EQ(componentOf(c)->getOBIParent(), m);
  EXPECT_EQ(handlesOf(host().get(m, "Compartments")), std::vector<OBInterface*>{c});
  // The engine's lookup by name returns the same handle that the call returned.
  EXPECT_EQ(kelbor(m)->getNamedCompartment("c1")->getOBI(), c);
  // The call's own reference is given back: the tree and the vector hold it.
  EXPECT_EQ(c->getExternalReferenceCount(), 1);
}

TEST_F(ModelAddTest, AddCompartmentRefusals) {
  OBInterface* m = model("m");
  OBInterface* c1 = add(m, "addcompartment", {host().str("c1")});
  // "inner" is nested inside c1, so the duplicate check below is tried against a name that is not
  // at the top level.
  add(c1, "addcompartment", {host().str("inner")});
  // Live handle count after the setup; each refusal below must leave it unchanged, which is
  // checked at the end.
  const size_t instances = OBInterface::liveCount();
  expectRefused(m, "addcompartment", {}, "Kestrion:MODEL_ADDCOMPARTMENT_TOO_FEW_ARGS",
                "Not enough input arguments. Type 'help Kestrion.Model.addcompartment' for more information.");
  expectRefused(m, "addcompartment", {host().num(1)}, "Kestrion:COMPARTMENT_INVALID_NAME",
                "Invalid syntax. Name must be a string.");
  // "null" and "time" are refused with different ids: one is a reserved name and the other an
  // invalid component name.
  expectRefused(m, "addcompartment", {host().str("null")}, "Kestrion:INVALIDNAME_RESERVED", nullptr);
  expectRefused(m, "addcompartment", {host().str("time")}, "Kestrion:InvalidComponentName", nullptr);
  // A top-level name and a nested name are both refused with the same duplicate id.
  for (const char* taken : {"c1", "inner"}) {
    expectRefused(m, "addcompartment", {host().str(taken)}, "Kestrion:COMPARTMENT_DUPLICATE_NAME",
                  "Compartment NAME is being used by another Kestrion model component object. Specify a "
                  "different NAME.");
  }
  // A compartment as the first argument reaches the compartment-level first-argument check.
  auto error = invokeModelMethod("addcompartment", {host().handle(c1), host().str("x")});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->id, "Kestrion:COMPARTMENT_ADDCOMPARTMENT_INVALID_FIRST_ARG");
  EXPECT_EQ(error->message,
            "Invalid syntax. First argument must be a model or a compartment. Type 'help "
            "Kestrion.Model.addcompartment' for more information.");
  // A failing pair is the compartment's own refusal; nothing is left.
  expectRefused(m, "addcompartment", {host().str("c2"), host().str("Bogus"), host().num(1)},
                "Kestrion:KSTR_INVALID_PVPAIR", nullptr);
  // Only c1 and inner remain, so the failing property pair left no compartment "c2" behind.
  EXPECT_EQ(OBInterface::liveCount(), instances);
  EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 2u);
}

// --- addspecies ----------------------------------------------------------------------------

TEST_F(ModelAddTest, AddSpeciesGoesToTheOnlyCompartmentMadeWhenMissing) {
  OBInterface* m = model("m");
  OBInterface* a = add(m, "addspecies", {host().str("A"), host().num(5)});
  ASSERT_NE(a, nullptr);
  // A model with no compartment gets one named "unnamed" on its first addspecies, and the species
  // is placed in it.
  BCompartment* unnamed = kelbor(m)->getNamedCompartment("unnamed");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(a->getUp(), unnamed->getOBI());
  // The second species reuses that compartment, so the tree still holds one compartment.
  OBInterface* b = add(m, "addspecies", {host().str("B")});
  EXPECT_EQ(b->getUp(), unnamed->getOBI());
  EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
  EXPECT_EQ(handlesOf(host().get(m, "Species")), (std::vector<OBInterface*>{a, b}));
  // A second compartment anywhere in the tree makes the model's method refuse.
  add(unnamed->getOBI(), "addcompartment", {host().str("nested")});
  // The refusal counts compartments in the whole tree: the only top-level compartment is still
  // "unnamed", yet the nested one makes two.
  expectRefused(m, "addspecies", {host().str("C")}, "Kestrion:MODEL_ADDSPECIES_MULTIPLE_COMPARTMENTS",
                "The model contains more than one compartment. In this situation a species must be added "
                "to a compartment. Type 'help Kestrion.Compartment.addspecies' for more information.");
}

TEST_F(ModelAddTest, AddSpeciesWithTwoTopLevelCompartmentsIsRefused) {
  OBInterface* m = model("m");
  add(m, "addcompartment", {host().str("c1")});
  add(m, "addcompartment", {host().str("c2")});
  // Two top-level compartments are refused the same way as the nested case.
  expectRefused(m, "addspecies", {host().str("A")}, "Kestrion:MODEL_ADDSPECIES_MULTIPLE_COMPARTMENTS", nullptr);
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 0u);
}

TEST_F(ModelAddTest, AddSpeciesArgumentChecks) {
  OBInterface* m = model("m");
  // These checks run before any compartment exists; their ids and help text are those of
  // Kestrion.Compartment.addspecies.
  expectRefused(m, "addspecies", {}, "Kestrion:ADDSPECIES_TOOFEWARGS",
                "Not enough input arguments. Type 'help Kestrion.Compartment.addspecies' for more information.");
  expectRefused(m, "addspecies", {host().num(1)}, "Kestrion:ADDSPECIES_INVALIDNAME",
                "Invalid syntax. NAME must be a string.");
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  // A compartment handle as the Model method's first argument is refused, and no species is made.
  auto error = invokeModelMethod("addspecies", {host().handle(c), host().str("A")});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->id, "Kestrion:ADDSPECIES_INVALID_FIRSTARG");
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 0u);
}

// A species the compartment refuses leaves a model without compartments as
// it was: the compartment made for it goes too, and a later species gets
// one afresh.
TEST_F(ModelAddTest, AddSpeciesRefusedLeavesNoCompartmentBehind) {
  OBInterface* m = model("m");
  OBInterface* k = add(m, "addparameter", {host().str("k")});
  // The rule names "unnamed", the name an auto-made compartment takes; its text is compared after
  // each refusal, so a compartment made and dropped again must leave the rule's text unchanged.
  OBInterface* rule = add(m, "addrule", {host().str("k = 2*unnamed")});
  const std::string ruleBefore = host().getString(rule, "Rule");
  // An empty name and a name of blanks are both refused as invalid names.
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"Kestrion:ADDSPECIES_INVALIDNAME", [&] { host().call(m, "addspecies", {host().str("")}, 1); }},
      {"Kestrion:ADDSPECIES_INVALIDNAME", [&] { host().call(m, "addspecies", {host().str("   ")}, 1); }},
  };
  for (const auto& [id, call] : refused) {
    SCOPED_TRACE(id);
    expectHostError(call, id);
    // No compartment remains in the tree or in the model's Compartments property after the
    // refusal.
    EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 0u);
    EXPECT_TRUE(handlesOf(host().get(m, "Compartments")).empty());
    EXPECT_EQ(host().getString(rule, "Rule"), ruleBefore);
  }
  // A species property the species refuses.
  auto error = TestHost::errorOf([&] { host().call(m, "addspecies", {host().str("A"), host().str("NoSuchProperty"), host().num(1)}, 1); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 0u);
  // A later valid species gets a fresh "unnamed" compartment, so the tree holds exactly one again.
  OBInterface* a = add(m, "addspecies", {host().str("A")});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
  EXPECT_EQ(nameOf(a->getUp()), "unnamed");
  (void)k;
}

// The forwarded call runs with its own argument list: the caller's arguments
// and the compartment's references are as before, whether it succeeds or
// raises.
TEST_F(ModelAddTest, AddSpeciesForwardingLeavesTheCallersArgumentsAlone) {
  OBInterface* m = model("m");
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  // The method is invoked directly with raw void* inputs, so the test can look at the caller's
  // input slots after the call.
  OBMethodInfo* method = getModelOBClass()->getMethod("addspecies");
  void* outs[1] = {nullptr};
  qxArray* name = host().str("A");
  void* ins[2] = {m, name};
  // Reference count of the only compartment before the forwarded call; it must be the same after a
  // success and after a raise.
  const int references = c->getReferenceCount();
  int nOut = 1;
  method->invoke(method->getMethodSignatures()[0], nOut, outs, 2, ins);
  // The caller's slots still hold the model and the same name array, so the forward did not
  // rewrite the caller's list.
  EXPECT_EQ(ins[0], m);
  EXPECT_EQ(ins[1], name);
  EXPECT_EQ(static_cast<OBInterface*>(outs[0])->getUp(), c);
  EXPECT_EQ(c->getReferenceCount(), references);
  // The same call again: "A" is now taken in c, so it raises ADDSPECIES_DUPLICATENAME, and the
  // inputs and c's count are checked again on that error path.
  auto error = TestHost::errorOf([&] { method->invoke(method->getMethodSignatures()[0], nOut, outs, 2, ins); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->id, "Kestrion:ADDSPECIES_DUPLICATENAME");
  EXPECT_EQ(ins[0], m);
  EXPECT_EQ(ins[1], name);
  EXPECT_EQ(c->getReferenceCount(), references);
}

// --- addparameter --------------------------------------------------------------------------

TEST_F(ModelAddTest, AddParameterAndItsRefusals) {
  OBInterface* m = model("m");
  // The name is trimmed to "k1", and the parameter hangs directly below the model.
  OBInterface* k = add(m, "addparameter", {host().str(" k1 "), host().num(3)});
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(nameOf(k), "k1");
  EXPECT_EQ(k->getUp(), m);
  EXPECT_EQ(handlesOf(host().get(m, "Parameters")), std::vector<OBInterface*>{k});
  EXPECT_EQ(kelbor(m)->getNumParameters(), 1u);
  // The shared message for the four bad names in the loop below.
  const char* invalidName = "Invalid Name. Name cannot be empty, contain brackets, or be 'time'.";
  expectRefused(m, "addparameter", {}, "Kestrion:ADDPARAMETER_TOOFEWARGS",
                "Not enough input arguments. Type 'help Kestrion.Model.addparameter' for more information.");
  expectRefused(m, "addparameter", {host().num(1)}, "Kestrion:ADDPARAMETER_INVALIDNAME",
                "Invalid syntax. NAME must be a string.");
  // Empty, blank, "time" and a bracketed name all get the same id and message.
  for (const char* bad : {"", "  ", "time", "a[1]"}) {
    expectRefused(m, "addparameter", {host().str(bad)}, "Kestrion:ADDPARAMETER_INVALIDNAME", invalidName);
  }
  // "k1" matches the stored, trimmed name, so it is refused as a duplicate.
  expectRefused(m, "addparameter", {host().str("k1")}, "Kestrion:ADDPARAMETER_DUPLICATENAME",
                "NAME is being used by another Kestrion parameter object. Specify a different NAME. \n"
                "Type 'help Kestrion.Model.addparameter' for more information.");
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  // A compartment as the first argument is refused with a message naming model or kinetic law
  // objects.
  auto error = invokeModelMethod("addparameter", {host().handle(c), host().str("k2")});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->id, "Kestrion:ADDPARAMETER_INVALIDMOBJ");
  EXPECT_EQ(error->message, "Invalid syntax. MOBJ must be a Kestrion model or kinetic law object.");
  // None of the refusals added a parameter; the count is still the one from the first call.
  EXPECT_EQ(kelbor(m)->getNumParameters(), 1u);
}

// --- addrule / addevent ----------------------------------------------------------------------

TEST_F(ModelAddTest, RulesAndEventsRefuseBadCallsAndLeaveNothing) {
  OBInterface* m = model("m");
  // A numeric rule is refused by the rule's own check (a KSTRRULE id), not an ADDRULE id.
  expectRefused(m, "addrule", {host().num(1)}, "Kestrion:KSTRRULE_INVALID_FIRSTARG",
                "Invalid RULE. RULE must be a string.");
  // An event with a trigger and no event functions is refused.
  expectRefused(m, "addevent", {host().str("time > 1")}, "Kestrion:KSTREVENT_INVALIDSYNTAX_NO_EVENTFCNS",
                "Invalid syntax. EVENTFCNS must be specified.");
  expectRefused(m, "addrule", {}, "Kestrion:ADDRULE_TOOFEWARGS",
                "Not enough input arguments. Type 'help Kestrion.Model.addrule' for more information.");
  expectRefused(m, "addevent", {}, "Kestrion:ADDEVENT_TOOFEWARGS",
                "Not enough input arguments. Type 'help Kestrion.Model.addevent' for more information.");
  OBInterface* c = add(m, "addcompartment", {host().str("c")});
  // A compartment as the first argument gets the same message from both methods, each under its
  // own id.
  for (const auto& [method, id] : {std::pair{"addrule", "Kestrion:ADDRULE_INVALID_FIRSTARG"},
                                   std::pair{"addevent", "Kestrion:ADDEVENT_INVALID_FIRSTARG"}}) {
    auto error = invokeModelMethod(method, {host().handle(c), host().str("x")});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->id, id);
    EXPECT_EQ(error->message, "Invalid syntax. MOBJ must be a Kestrion model object.");
  }
  // No refusal left a rule or an event on the model.
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Rules")));
  EXPECT_TRUE(qxIsEmpty(host().get(m, "Events")));
}

TEST_F(ModelAddTest, AddRuleMakesAndWiresTheRule) {
  OBInterface* m = model("m");
  OBInterface* r = add(m, "addrule", {host().str("x = 1")});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getUp(), m);
  EXPECT_EQ(handlesOf(host().get(m, "Rules")), std::vector<OBInterface*>{r});
  EXPECT_EQ(kelbor(m)->getNumRules(), 1u);
  // A refused rule leaves the count at one.
  expectRefused(m, "addrule", {host().num(1)}, "Kestrion:KSTRRULE_INVALID_FIRSTARG",
                "Invalid RULE. RULE must be a string.");
  EXPECT_EQ(kelbor(m)->getNumRules(), 1u);
  // The restore of "Rules" wires saved rules the same way.
  OBInterface* saved = host().construct("Rule", {host().str("y = 2")});
  host().set(m, "Rules", host().handles({saved}), true);
  // The saved rule is appended after the existing one and is wired below the model like an added
  // rule.
  EXPECT_EQ(handlesOf(host().get(m, "Rules")), (std::vector<OBInterface*>{r, saved}));
  EXPECT_EQ(saved->getUp(), m);
  // After reorder with the handles swapped, the engine's first rule is the saved one.
  host().call(m, "reorder", {host().handles({saved, r})});
  EXPECT_EQ(kelbor(m)->getRuleAt(0)->getOBI(), saved);
  host().call(m, "delete");
}

// --- addreaction -------------------------------------------------------------------------------

TEST_F(ModelAddTest, AddReactionFromAnEquation) {
  OBInterface* m = model("m");
  // The equation names species that do not exist yet; they are made, three in all, although no
  // compartment was added.
  OBInterface* r = add(m, "addreaction", {host().str("A + B -> C")});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getUp(), m);
  EXPECT_EQ(handlesOf(host().get(m, "Reactions")), std::vector<OBInterface*>{r});
  EXPECT_EQ(host().getString(r, "Reaction"), "A + B -> C");
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 3u);
  // A Name pair after the equation sets the reaction's name.
  OBInterface* named = add(m, "addreaction", {host().str("C -> A"), host().str("Name"), host().str("back")});
  EXPECT_EQ(nameOf(named), "back");
}

TEST_F(ModelAddTest, AddReactionFromListsWithAndWithoutStoichiometry) {
  OBInterface* m = model("m");
  // Reactants A and B with stoichiometries 1 and 2 and product C with 3 give "A + 2 B -> 3 C": a
  // stoichiometry of 1 is written without a number.
  OBInterface* r = add(m, "addreaction", {host().cell({host().str("A"), host().str("B")}), host().nums({1, 2}),
                                         host().str("C"), host().num(3)});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(host().getString(r, "Reaction"), "A + 2 B -> 3 C");
  // Two strings with no stoichiometry are read as one reactant and one product.
  OBInterface* plain = add(m, "addreaction", {host().str("C"), host().str("D")});
  EXPECT_EQ(host().getString(plain, "Reaction"), "C -> D");
  EXPECT_EQ(handlesOf(host().get(m, "Reactions")), (std::vector<OBInterface*>{r, plain}));
}

TEST_F(ModelAddTest, AddReactionRefusalsLeaveNoReactionBehind) {
  OBInterface* m = model("m");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    std::vector<qxArray*> args;
    const char* id;
  };
  // Each case lists the arguments after the model and the id it must raise; zero is refused with
  // the same id as an infinite reactant stoichiometry, and "reactant count" gives two reactants
  // but one stoichiometry.
  const Case cases[] = {
      {"too few", {}, "Kestrion:ADDREACTION_TOOFEWARGS"},
      {"a number", {host().num(1)}, "Kestrion:ADDREACTION_MOREINFO"},
      {"stoichiometric form without products", {host().str("A"), host().num(1), host().str("B")},
       "Kestrion:ADDREACTION_MOREINFO"},
      {"infinite reactant stoichiometry", {host().str("A"), host().num(inf), host().str("B"), host().num(1)},
       "Kestrion:ADDREACTION_INVALIDRSTOICH"},
      {"infinite product stoichiometry",
       {host().cell({host().str("A"), host().str("B")}), host().nums({1, 1}), host().str("C"), host().nums({inf})},
       "Kestrion:ADDREACTION_INVALIDPSTOICH"},
      {"zero stoichiometry", {host().str("A"), host().num(0), host().str("B"), host().num(1)},
       "Kestrion:ADDREACTION_INVALIDRSTOICH"},
      {"reactant count", {host().cell({host().str("A"), host().str("B")}), host().num(1), host().str("C"),
                          host().num(1)},
       "Kestrion:ADDREACTION_SIZEMISMATCH_REACTANTS"},
      {"product count", {host().str("A"), host().num(1), host().str("C"), host().nums({1, 2})},
       "Kestrion:ADDREACTION_SIZEMISMATCH_PRODUCTS"},
      {"empty reactants", {host().cell({}), host().str("C")}, "Kestrion:ADDREACTION_INVALIDREACTANTS"},
      {"bad products", {host().str("A"), host().num(1), host().num(2), host().num(1)},
       "Kestrion:ADDREACTION_INVALIDPRODUCTS"},
      {"failing pair", {host().str("A -> B"), host().str("Bogus"), host().num(1)}, "Kestrion:KSTR_INVALID_PVPAIR"},
  };
  const size_t instances = OBInterface::liveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The model handle is put first, because the cases list only the arguments that follow it.
    std::vector<qxArray*> ins{host().handle(m)};
    ins.insert(ins.end(), c.args.begin(), c.args.end());
    auto error = TestHost::errorOf([&] {
      qxArray* outs[1] = {nullptr};
      obkCallMethod("addreaction", 1, outs, static_cast<int>(ins.size()), ins.data());
      host().own(outs[0]);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->id, c.id);
    // Both the host's Reactions property and the engine's count are checked, so a reaction half
    // made would show in either.
    EXPECT_TRUE(qxIsEmpty(host().get(m, "Reactions")));
    EXPECT_EQ(kelbor(m)->getNumReactions(), 0u);
  }
  // No handle made during any refused call is still alive.
  EXPECT_EQ(OBInterface::liveCount(), instances);
}

// --- addmodel ------------------------------------------------------------------------------------

TEST_F(ModelAddTest, AddModelMakesASubModelAndAlwaysWarns) {
  OBInterface* m = model("m");
  // The name is trimmed to "sub", and the Notes pair is applied to the new model.
  OBInterface* sub = add(m, "addmodel", {host().str(" sub "), host().str("Notes"), host().str("n")});
  ASSERT_NE(sub, nullptr);
  // The deprecation warning is raised even though the call succeeds.
  EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:AddModelDeprecated"});
  EXPECT_EQ(host().warnings()[0].text,
            "Warning: ADDMODEL is deprecated and will be removed in a future release.\n"
            " Sub-models will not be supported in future releases.");
  EXPECT_EQ(nameOf(sub), "sub");
  EXPECT_EQ(host().getString(sub, "Notes"), "n");
  EXPECT_EQ(objectOf(host().get(sub, "Parent")), m);
  EXPECT_EQ(handlesOf(host().get(m, "Models")), std::vector<OBInterface*>{sub});
  // The root still lists only m; the sub-model sits under m.
  EXPECT_EQ(handlesOf(host().get(getOBIRoot(), "Models")), std::vector<OBInterface*>{m});
  // Configuration sets belong to the top-level model only.
  EXPECT_TRUE(kelbor(sub)->getConfigSets().empty());
  for (OBInterface* child : sub->getChildren()) {
    EXPECT_STRNE(child->getClass()->getName(), "Configset");
  }
  expectHostError([&] { host().call(sub, "getconfigset", {host().str("default")}, 1); },
                  "Kestrion:ConfigSetOnlyOnTopModel");
  // The top-level model keeps its one configuration set.
  EXPECT_EQ(kelbor(m)->getConfigSets().size(), 1u);
}

TEST_F(ModelAddTest, AddModelRefusalsWarnFirstAndLeaveNothing) {
  OBInterface* m = model("m");
  OBInterface* other = model("other");
  // Makes the name "taken" that the duplicate case runs into.
  add(m, "addmodel", {host().str("taken")});
  struct Case {
    const char* label;
    std::vector<qxArray*> args;
    const char* id;
    const char* text;
  };
  // These cases carry the whole argument list, model included, because "too few" and "two models"
  // vary the first argument itself.
  const Case cases[] = {
      {"too few", {host().handle(m)}, "Kestrion:ADDMODEL_TOOFEWARGS",
       "Not enough input arguments. Type 'help Kestrion.Model.addmodel' for more information."},
      {"two models", {host().handles({m, other}), host().str("x")}, "Kestrion:ADDMODEL_INVALID_FIRSTARG",
       "Invalid syntax. MOBJ must be a 1-by-1 Kestrion model object."},
      {"name not text", {host().handle(m), host().num(1)}, "Kestrion:ADDMODEL_INVALIDNAME",
       "Invalid syntax. NAME must be a string."},
      {"blank name", {host().handle(m), host().str("  ")}, "Kestrion:ADDMODEL_INVALIDNAME",
       "Invalid Name. Name cannot be an empty string or contain only whitespace."},
      {"taken name", {host().handle(m), host().str("taken")}, "Kestrion:ADDMODEL_DUPLICATENAME",
       "NAME is being used by another Kestrion model object. Specify a different NAME. \n"
       "Type 'help Kestrion.Model.addmodel' for more information."},
      {"failing pair", {host().handle(m), host().str("fresh"), host().str("Bogus"), host().num(1)},
       "Kestrion:KSTR_INVALID_PVPAIR",
       "An error occurred while configuring the PV pairs.\nThere is no 'Bogus' property in the 'Model' class."},
  };
  const size_t instances = OBInterface::liveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Logs are cleared for each case so that warningIds sees only this call's warnings.
    host().clearLogs();
    auto error = TestHost::errorOf([&] {
      qxArray* outs[1] = {nullptr};
      obkCallMethod("addmodel", 1, outs, static_cast<int>(c.args.size()), c.args.data());
      host().own(outs[0]);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->id, c.id);
    EXPECT_EQ(error->message, c.text);
    // Exactly one deprecation warning is raised even though the call is refused.
    EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:AddModelDeprecated"});
    // m keeps only its "taken" sub-model, the root holds m and other, and no handle is left alive.
    EXPECT_EQ(handlesOf(host().get(m, "Models")).size(), 1u);
    EXPECT_EQ(BQuorvixRoot::getInstance()->getModels().size(), 2u);
    EXPECT_EQ(OBInterface::liveCount(), instances);
  }
}

}  // namespace
