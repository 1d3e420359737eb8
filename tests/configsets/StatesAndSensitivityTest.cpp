// The lists of a configuration set that hold components: the states to log
// of the runtime options and the input factors and outputs of the
// sensitivity options, with their checks, their model context, and the
// removal of a deleted species or parameter from every set of its model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigsetFixture.hpp"
#include "configsets/KStrRuntimeConfigSet.hpp"
#include "configsets/KStrSensitivityAnalysisConfigSet.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"

namespace {

// Fixture for the lists that hold components. It builds model m with species s1 and s2, a constant
// parameter k and a non-constant parameter v. It keeps handles to m's default set and to that
// set's runtime and sensitivity options, which every test here reads and writes.
class StatesTest : public ConfigsetTest {
 protected:
  // The base SetUp runs first, because model() and the other helpers below depend on what it
  // prepares.
  void SetUp() override {
    ConfigsetTest::SetUp();
    m_ = model("m");
    s1_ = add(m_, "addspecies", {host().str("s1")});
    s2_ = add(m_, "addspecies", {host().str("s2")});
    k_ = add(m_, "addparameter", {host().str("k")});
    v_ = add(m_, "addparameter", {host().str("v")});
    // Making v non-constant is what puts it among the states logged by default, while k, left
    // constant, is not logged (see the default test below).
    host().set(v_, "ConstantValue", host().logical(false));
    set_ = defaultSet(m_);
    runtime_ = optionsOf(set_, "RuntimeOptions");
    sensitivity_ = optionsOf(set_, "SensitivityAnalysisOptions");
    // Logs are cleared last, so a test sees only the warnings its own steps raise and not those
    // from building the model.
    host().clearLogs();
  }
  std::vector<OBInterface*> states() { return handlesOf(host().get(runtime_, "StatesToLog")); }
  // Reads the value shown after "StatesToLog:" and ten spaces in the options' display. The value
  // starts 22 characters after the match (12 for the label, 10 for the spaces) and runs to the end
  // of that line, so "StatesToLog:          2\n" gives "2".
  std::string statesText() {
    const std::string shown = displayed(runtime_);
    const size_t at = shown.find("StatesToLog:" + sp(10));
    return shown.substr(at + 22, shown.find('\n', at) - at - 22);
  }
  // Gives the engine-side object behind the runtime options handle. The static_cast relies on
  // RuntimeOptions always wrapping a KStrRuntimeConfigSet.
  const KStrRuntimeConfigSet& runtime() {
    return *static_cast<const KStrRuntimeConfigSet*>(runtime_->getComponentObject());
  }
  // getStatesToLog returns a pair of list pointers, and either may be null; the default has a null
  // first list. The helper joins the first list and then the second into one vector, so tests can
  // compare against a plain order.
  std::vector<const KelborComponent*> loggedComponents() {
    auto lists = runtime().getStatesToLog();
    std::vector<const KelborComponent*> out;
    if (lists.first) out.insert(out.end(), lists.first->begin(), lists.first->end());
    if (lists.second) out.insert(out.end(), lists.second->begin(), lists.second->end());
    return out;
  }

  OBInterface* m_ = nullptr;
  OBInterface *s1_ = nullptr, *s2_ = nullptr, *k_ = nullptr, *v_ = nullptr;
  OBInterface* set_ = nullptr;
  OBInterface* runtime_ = nullptr;
  OBInterface* sensitivity_ = nullptr;
};

// The default logs all species and only the non-constant parameters, shows "all", leaves
// StatesToLogSet false and gives the engine no chosen list.
TEST_F(StatesTest, DefaultLogsEverySpeciesAndTheVaryingParameters) {
  EXPECT_EQ(states(), (std::vector<OBInterface*>{s1_, s2_, v_}));
  EXPECT_EQ(statesText(), "all");
  EXPECT_FALSE(flag(runtime_, "StatesToLogSet"));
  EXPECT_EQ(runtime().getStatesToLog().first, nullptr);
}

TEST_F(StatesTest, WritingChoosesStatesOnceEachInOrder) {
  // The repeated s1 is stored once, at its first place, so three handles leave two states.
  host().set(runtime_, "StatesToLog", host().handles({s1_, s1_, k_}));
  EXPECT_EQ(states(), (std::vector<OBInterface*>{s1_, k_}));
  EXPECT_EQ(statesText(), "2");
  EXPECT_TRUE(flag(runtime_, "StatesToLogSet"));
  EXPECT_EQ(loggedComponents(), (std::vector<const KelborComponent*>{componentOf(s1_), componentOf(k_)}));
  // An index is a position in the chosen list: k is second, so it gets 1. s2, which was not
  // chosen, gets 2, the count of chosen states.
  EXPECT_EQ(runtime().getStateIndex(componentOf(k_)), 1u);
  EXPECT_EQ(runtime().getStateIndex(componentOf(s2_)), 2u);

  // An empty 0x0 matrix chooses no states at all (shown as "0"); it does not return to logging
  // every state.
  host().set(runtime_, "StatesToLog", host().own(qxCreateDoubleMatrix(0, 0, qxREAL)));
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(statesText(), "0");

  // The set method takes the property name in any case, and the string "ALL" in any case brings
  // back the default list.
  host().call(runtime_, "set", {host().str("statestolog"), host().str("ALL")});
  EXPECT_EQ(states(), (std::vector<OBInterface*>{s1_, s2_, v_}));
  EXPECT_EQ(statesText(), "all");
  host().set(runtime_, "StatesToLog", host().handles({s2_}));
  // Clearing StatesToLogSet through the engine's own access turns the display back to "all", even
  // though s2 was just chosen.
  host().set(runtime_, "StatesToLogSet", host().logical(false), true);
  EXPECT_EQ(statesText(), "all");
}

TEST_F(StatesTest, BadStatesAreRefusedAndOtherModelsStatesSkipped) {
  host().set(runtime_, "StatesToLog", host().handles({s2_}));
  // s1's Parent stands here as an object that is neither a species nor a parameter.
  OBInterface* compartment = objectOf(host().get(s1_, "Parent"));
  for (qxArray* bad : {host().handles({s1_, compartment}), host().handles({set_})}) {
    expectHostError([&] { host().set(runtime_, "StatesToLog", bad); }, "Kestrion:IllegalStatesToLogSet",
                    "Bad input for StatesToLog property. Valid inputs are species and parameter objects or the "
                    "string 'All' for logging all states.");
    // A refused list is refused whole: s1 from the mixed list is not kept, and the earlier choice
    // of s2 stays.
    EXPECT_EQ(states(), std::vector<OBInterface*>{s2_});
  }
  expectHostError([&] { host().call(runtime_, "set", {host().str("StatesToLog"), host().str("none")}); },
                  "Kestrion:IllegalStatesToLogSet");
  expectHostError([&] { host().call(runtime_, "set", {host().str("Bogus"), host().num(1)}); }, "Kestrion:IllegalSet",
                  "There is no 'Bogus' property in the 'RuntimeOptions' class.");

  OBInterface* other = model("other");
  OBInterface* foreign = add(other, "addspecies", {host().str("x")});
  host().clearLogs();
  // A species of another model is skipped and s1 is kept. The foreign species given twice raises
  // two warnings, one for each time it appears.
  host().set(runtime_, "StatesToLog", host().handles({foreign, s1_, foreign}));
  EXPECT_EQ(states(), std::vector<OBInterface*>{s1_});
  ASSERT_EQ(warningIds(), (std::vector<std::string>(2, "Kestrion:OutOfContextStateToLog")));
  EXPECT_EQ(host().warnings()[0].text,
            "Warning: You are trying to add a species named 'x' that does not exist\n in this model's hierarchy. "
            "Any entry in the StatesToLog property must exist\n in the model that holds this particular "
            "configuration set.\n This state will not be added.");
  // The engine's own setting takes it.
  host().set(runtime_, "StatesToLog", host().handles({foreign}), true);
  // The engine-side set keeps a component of another model without any check.
  EXPECT_EQ(states(), std::vector<OBInterface*>{foreign});
}

// Each sensitivity list accepts only its own kind of component. Like StatesToLog, the lists drop
// duplicates and skip components from outside the model.
TEST_F(StatesTest, SensitivityListsCheckTheirElements) {
  expectHostError([&] { host().set(sensitivity_, "SpeciesInputFactors", host().handles({s1_, k_})); },
                  "Kestrion:InvalidSensInputOutput",
                  "All elements of the SpeciesInputFactors property must be Kestrion species objects.");
  expectHostError([&] { host().set(sensitivity_, "ParameterInputFactors", host().handles({s1_})); },
                  "Kestrion:InvalidSensInputOutput",
                  "All elements of the ParameterInputFactors property must be Kestrion parameter objects.");
  // The repeated s1 is dropped, so the stored list is {s1, s2}. The set's display then shows 3 on
  // its InputFactors line, matching the two species and k together.
  host().set(sensitivity_, "SpeciesInputFactors", host().handles({s1_, s2_, s1_}));
  host().set(sensitivity_, "ParameterInputFactors", host().handles({k_}));
  host().set(sensitivity_, "SpeciesOutputs", host().handles({s2_}));
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesInputFactors")), (std::vector<OBInterface*>{s1_, s2_}));
  EXPECT_NE(displayed(set_).find("InputFactors:" + sp(16) + "3\n"), std::string::npos);

  OBInterface* foreign = add(model("other"), "addspecies", {host().str("x")});
  host().clearLogs();
  // The out-of-context warning names the property the species was meant for; the species of this
  // model in the same list is still kept.
  host().set(sensitivity_, "SpeciesOutputs", host().handles({foreign, s1_}));
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesOutputs")), std::vector<OBInterface*>{s1_});
  ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:OutOfContextSensInputOutput"});
  EXPECT_EQ(host().warnings()[0].text,
            "Warning: You are trying to add a species named 'x' that does not exist\n in this model's hierarchy to "
            "the SpeciesOutputs property. All elements of this property\n must exist in the model that holds this "
            "configuration set.\n The species will not be added.");
  // An empty matrix clears the list.
  host().set(sensitivity_, "SpeciesOutputs", host().own(qxCreateDoubleMatrix(0, 0, qxREAL)));
  EXPECT_TRUE(handlesOf(host().get(sensitivity_, "SpeciesOutputs")).empty());

  // Options below no set of a model drop every element.
  OBInterface* loose = host().construct("SensitivityAnalysisOptions");
  // These options are not under any set of a model, so no component is in context. The one element
  // given is dropped, with its one warning.
  host().clearLogs();
  host().set(loose, "SpeciesInputFactors", host().handles({s1_}));
  EXPECT_TRUE(handlesOf(host().get(loose, "SpeciesInputFactors")).empty());
  EXPECT_EQ(warningIds().size(), 1u);
}

TEST_F(StatesTest, DeletedComponentsLeaveEverySetOfTheirModel) {
  OBInterface* fast = addSet(m_, "fast");
  OBInterface* fastRuntime = optionsOf(fast, "RuntimeOptions");
  for (OBInterface* runtime : {runtime_, fastRuntime}) {
    host().set(runtime, "StatesToLog", host().handles({s1_, s2_, k_, v_}));
  }
  host().set(sensitivity_, "SpeciesInputFactors", host().handles({s1_, s2_}));
  host().set(sensitivity_, "ParameterInputFactors", host().handles({k_, v_}));
  host().set(optionsOf(fast, "SensitivityAnalysisOptions"), "SpeciesOutputs", host().handles({s2_, s1_}));
  // The compile flag is cleared first, so the check after the deletions shows whether removing
  // states set it again.
  configurationSetOf(set_)->setCompileNeeded(false);

  // Deleting s1 and k removes them from every list of every set in m: both runtime lists, and the
  // sensitivity lists of both sets.
  ASSERT_TRUE(host().destroy(s1_));
  ASSERT_TRUE(host().destroy(k_));
  EXPECT_FALSE(configurationSetOf(set_)->getCompileNeeded());  // removing a state needs no compile by itself
  for (OBInterface* runtime : {runtime_, fastRuntime}) {
    EXPECT_EQ(handlesOf(host().get(runtime, "StatesToLog")), (std::vector<OBInterface*>{s2_, v_}));
  }
  EXPECT_EQ(loggedComponents(), (std::vector<const KelborComponent*>{componentOf(s2_), componentOf(v_)}));
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesInputFactors")), std::vector<OBInterface*>{s2_});
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "ParameterInputFactors")), std::vector<OBInterface*>{v_});
  EXPECT_EQ(handlesOf(host().get(optionsOf(fast, "SensitivityAnalysisOptions"), "SpeciesOutputs")),
            std::vector<OBInterface*>{s2_});
  // The display count follows the removal: four chosen states minus two deleted ones gives 2.
  EXPECT_NE(displayed(runtime_).find("StatesToLog:" + sp(10) + "2\n"), std::string::npos);
}

// A set that still names a species is found by the delete after other
// lists let it go (a list replaced, a set's copy removed), and one that no
// longer names it keeps its other states.
TEST_F(StatesTest, DeleteFindsTheSetsThatStillNameTheComponent) {
  OBInterface* fast = addSet(m_, "fast");
  OBInterface* fastRuntime = optionsOf(fast, "RuntimeOptions");
  host().set(runtime_, "StatesToLog", host().handles({s1_, s2_}));
  host().set(fastRuntime, "StatesToLog", host().handles({s1_, v_}));
  host().set(sensitivity_, "SpeciesInputFactors", host().handles({s1_}));
  // The copy of fast also names s1 and belongs to m until it is removed on the next line. So the
  // delete must not depend on sets that once named s1.
  OBInterface* copy = add(fast, "copyobj", {host().handle(m_)});
  host().call(m_, "removeconfigset", {host().handle(copy)});
  // After these two replacements only fast's runtime list still names s1, and the delete must
  // still find that set.
  host().set(sensitivity_, "SpeciesInputFactors", host().handles({s2_}));
  host().set(runtime_, "StatesToLog", host().handles({s2_}));

  ASSERT_TRUE(host().destroy(s1_));
  EXPECT_EQ(handlesOf(host().get(fastRuntime, "StatesToLog")), std::vector<OBInterface*>{v_});
  EXPECT_EQ(states(), std::vector<OBInterface*>{s2_});
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesInputFactors")), std::vector<OBInterface*>{s2_});
}

TEST_F(StatesTest, RemovedSetForgetsItsStates) {
  OBInterface* fast = addSet(m_, "fast");
  OBInterface* runtime = optionsOf(fast, "RuntimeOptions");
  host().set(runtime, "StatesToLog", host().handles({s1_, k_}));
  // Removing a set from its model clears its chosen states, because they are components of the
  // model it leaves. getUp becomes null.
  host().call(m_, "removeconfigset", {host().handle(fast)});
  EXPECT_EQ(fast->getUp(), nullptr);
  EXPECT_TRUE(handlesOf(host().get(runtime, "StatesToLog")).empty());
}

// A set that logs every state keeps doing so once removed: only a choice
// of states (components of the model it leaves) is forgotten.
TEST_F(StatesTest, RemovedSetThatLogsEveryStateKeepsLoggingAll) {
  OBInterface* fast = addSet(m_, "fast");
  OBInterface* runtime = optionsOf(fast, "RuntimeOptions");
  // A set can also be removed by its name string. One that logs every state stays at "all", with
  // StatesToLogSet still false.
  host().call(m_, "removeconfigset", {host().str("fast")});
  EXPECT_EQ(fast->getUp(), nullptr);
  EXPECT_FALSE(flag(runtime, "StatesToLogSet"));
  EXPECT_NE(displayed(runtime).find("StatesToLog:" + sp(10) + "all\n"), std::string::npos);
}

// Species and parameters of sub-models (at any depth) are states of the
// top-level model: destroying one takes it out of the top model's sets.
TEST_F(StatesTest, DeletedSubModelComponentsLeaveTheTopModelsSets) {
  // sub sits inside m and inner sits inside sub, so x and p are one level down and y and q are two
  // levels down.
  OBInterface* sub = add(m_, "addmodel", {host().str("sub")});
  OBInterface* inner = add(sub, "addmodel", {host().str("inner")});
  OBInterface* x = add(sub, "addspecies", {host().str("x")});
  OBInterface* p = add(sub, "addparameter", {host().str("p")});
  OBInterface* y = add(inner, "addspecies", {host().str("y")});
  OBInterface* q = add(inner, "addparameter", {host().str("q")});
  // Filled by the system itself, as a restore does.
  host().set(runtime_, "StatesToLog", host().handles({s1_, x, p, y, q}), true);
  host().set(sensitivity_, "SpeciesInputFactors", host().handles({s1_, x, y}), true);
  host().set(sensitivity_, "ParameterInputFactors", host().handles({k_, p, q}), true);
  host().set(sensitivity_, "SpeciesOutputs", host().handles({y, x, s1_}), true);
  // The list keeps the order given, across depths.
  ASSERT_EQ(states(), (std::vector<OBInterface*>{s1_, x, p, y, q}));
  // Each destroy of a sub-model component reaches the top model's options. Only s1 and k, which
  // belong to m itself, are left.
  for (OBInterface* gone : {x, p, y, q}) ASSERT_TRUE(host().destroy(gone));
  EXPECT_EQ(states(), std::vector<OBInterface*>{s1_});
  EXPECT_EQ(loggedComponents(), std::vector<const KelborComponent*>{componentOf(s1_)});
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesInputFactors")), std::vector<OBInterface*>{s1_});
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "ParameterInputFactors")), std::vector<OBInterface*>{k_});
  EXPECT_EQ(handlesOf(host().get(sensitivity_, "SpeciesOutputs")), std::vector<OBInterface*>{s1_});
}

}  // namespace
