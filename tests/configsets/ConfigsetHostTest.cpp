// The "Configset" host class as a user meets it: the default set of a new
// model with its option objects and defaults, the displays, copyobj into
// another model, delete, the option handle properties and the
// compile-needed aggregation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ConfigsetFixture.hpp"
#include "configsets/KStrCompileConfigSet.hpp"
#include "configsets/KStrConfigurationSet.hpp"
#include "configsets/OptionClasses.hpp"

namespace {

using kstr::configsets::solverOptionsBehind;

// Eight option classes, matching the eight children of a new default set; the loops below look
// each one up by this name.
const char* const kOptionClasses[] = {"CompileOptions",   "RuntimeOptions",          "KStrDistributed",
                                      "SensitivityAnalysisOptions", "SSASolverOptions", "ExplicitTauSolverOptions",
                                      "ImplicitTauSolverOptions",   "ODESolverOptions"};

TEST_F(ConfigsetTest, NewModelHasAnActiveDefaultSetWithEveryOptionObject) {
  OBInterface* m = model("m");
  OBInterface* set = defaultSet(m);
  // A new model's only set is the default one, so it is the active set.
  EXPECT_TRUE(flag(set, "Active"));
  EXPECT_EQ(text(set, "Name"), "default");
  EXPECT_EQ(text(set, "SolverType"), "sundials");
  EXPECT_EQ(text(set, "StopTimeType"), "simulationTime");
  EXPECT_EQ(text(set, "TimeUnits"), "second");
  EXPECT_EQ(text(set, "Type"), "configset");
  EXPECT_EQ(number(set, "StartTime"), 0.0);
  EXPECT_EQ(number(set, "StopTime"), 10.0);
  // A fresh set starts marked as needing a compile.
  EXPECT_TRUE(flag(set, "CompileNeeded"));
  ASSERT_EQ(set->getNumChildren(), 8u);
  for (const char* cls : kOptionClasses) EXPECT_NE(optionsOf(set, cls), nullptr) << cls;

  // The CompileOptions property hands back the same object as the child of that class, not a copy.
  OBInterface* compile = objectOf(host().get(set, "CompileOptions"));
  EXPECT_EQ(compile, optionsOf(set, "CompileOptions"));
  EXPECT_TRUE(flag(compile, "DimensionalAnalysis"));
  EXPECT_FALSE(flag(compile, "UnitConversion"));
  EXPECT_EQ(text(compile, "DefaultSpeciesDimension"), "concentration");
  EXPECT_EQ(objectOf(host().get(set, "RuntimeOptions")), optionsOf(set, "RuntimeOptions"));
  EXPECT_EQ(objectOf(host().get(set, "SensitivityAnalysisOptions")), optionsOf(set, "SensitivityAnalysisOptions"));
  // AllSolverOptions lists the four solver option objects in a fixed order: SSA, explicit tau,
  // implicit tau, ODE.
  EXPECT_EQ(handlesOf(host().get(set, "AllSolverOptions")),
            (std::vector<OBInterface*>{optionsOf(set, "SSASolverOptions"), optionsOf(set, "ExplicitTauSolverOptions"),
                                       optionsOf(set, "ImplicitTauSolverOptions"), optionsOf(set, "ODESolverOptions")}));

  OBInterface* ode = optionsOf(set, "ODESolverOptions");
  // With the default solver type sundials, SolverOptions resolves to the ODE options.
  EXPECT_EQ(objectOf(host().get(set, "SolverOptions")), ode);
  EXPECT_EQ(number(ode, "RelativeTolerance"), 1e-3);
  EXPECT_EQ(number(ode, "AbsoluteTolerance"), 1e-6);
  // InitialStep and Refine are compared with their stored defaults as they stand.
  EXPECT_EQ(number(ode, "InitialStep"), -1.0);
  EXPECT_EQ(number(ode, "Refine"), -1.0);
  EXPECT_EQ(number(ode, "MaxOrder"), 5.0);
  // Options with no value read back as empty arrays, not zero.
  EXPECT_TRUE(qxIsEmpty(host().get(ode, "MaxStep")));
  EXPECT_TRUE(qxIsEmpty(host().get(ode, "TSpan")));
  EXPECT_TRUE(qxIsEmpty(host().get(ode, "NonNegative")));
  EXPECT_FALSE(flag(ode, "SensitivityAnalysis"));
  for (const char* onOff : {"BDF", "NormControl", "Stats"}) EXPECT_EQ(text(ode, onOff), "on") << onOff;
  EXPECT_EQ(text(ode, "Name"), "odesolver");
  EXPECT_EQ(text(ode, "Type"), "solveroptions");

  OBInterface* itl = optionsOf(set, "ImplicitTauSolverOptions");
  EXPECT_EQ(number(itl, "ErrorTolerance"), 0.03);
  EXPECT_EQ(number(itl, "AbsoluteTolerance"), 1e-6);
  EXPECT_EQ(number(itl, "MaxIterations"), 25.0);
  EXPECT_EQ(number(itl, "LogDecimation"), 1.0);
  EXPECT_TRUE(qxIsEmpty(host().get(itl, "RandomState")));
  EXPECT_EQ(number(optionsOf(set, "ExplicitTauSolverOptions"), "ErrorTolerance"), 0.03);
  OBInterface* distributed = optionsOf(set, "KStrDistributed");
  EXPECT_EQ(number(distributed, "NumberOfRuns"), 1.0);
  EXPECT_FALSE(flag(distributed, "UseLocalMachineOnly"));
  EXPECT_EQ(text(distributed, "Type"), "distributedoptions");
  OBInterface* sensitivity = optionsOf(set, "SensitivityAnalysisOptions");
  EXPECT_EQ(text(sensitivity, "Normalization"), "None");
  // A new set has no sensitivity inputs, so the handle list is empty.
  EXPECT_TRUE(handlesOf(host().get(sensitivity, "SpeciesInputFactors")).empty());
}

TEST_F(ConfigsetTest, SolverOptionsFollowTheSolverType) {
  OBInterface* set = defaultSet(model("m"));
  struct Case {
    const char* type;
    const char* options;
  };
  // Three ODE solver types share one ODE options object; each stochastic type has its own options.
  const Case cases[] = {{"ssa", "SSASolverOptions"}, {"expltau", "ExplicitTauSolverOptions"},
                        {"impltau", "ImplicitTauSolverOptions"}, {"tolbrin", "ODESolverOptions"},
                        {"sembrot", "ODESolverOptions"}, {"sundials", "ODESolverOptions"}};
  for (const Case& c : cases) {
    host().set(set, "SolverType", host().str(c.type));
    // The host property and the C++ configuration set must agree on the current solver options
    // after each change of type.
    EXPECT_EQ(objectOf(host().get(set, "SolverOptions")), optionsOf(set, c.options)) << c.type;
    EXPECT_EQ(configSetOf(set)->getSolverOptions(), solverOptionsBehind(optionsOf(set, c.options))) << c.type;
  }
}

TEST_F(ConfigsetTest, DisplaysFollowTheirLayouts) {
  OBInterface* m = model("m");
  OBInterface* set = defaultSet(m);
  // The set display lists the main fields, then a block per option group, with numbers formatted
  // by kind: tolerances in exponent form with a trailing space, StopTime with six decimals, flags
  // as true or false, counts as integers.
  const std::string setText = "\n   Configuration Settings - default (active)\n" + sp(5) + "SolverType:" + sp(18) +
                              "sundials\n" + sp(5) + "StopTime:" + sp(20) + "10.000000\n" + sp(5) + "TimeUnits:" +
                              sp(19) + "second\n" +
                              "\n   SolverOptions:\n" + sp(5) + "AbsoluteTolerance:" + sp(11) + "1.000000e-06 \n" +
                              sp(5) + "RelativeTolerance:" + sp(11) + "1.000000e-03 \n" + sp(5) +
                              "SensitivityAnalysis:" + sp(9) + "false\n" + "\n   RuntimeOptions:\n" + sp(5) +
                              "StatesToLog:" + sp(17) + "all\n" + "\n   CompileOptions:\n" + sp(5) +
                              "UnitConversion:" + sp(14) + "false\n" + sp(5) + "DimensionalAnalysis:" + sp(9) +
                              "true\n" + "\n   SensitivityAnalysisOptions:\n" + sp(5) + "InputFactors:" + sp(16) +
                              "0\n" + sp(5) + "Outputs:" + sp(21) + "0\n" + "\n";
  EXPECT_EQ(displayed(set), setText);

  // An infinite stop time is printed as "Inf" in place of the fixed-decimal form.
  host().set(set, "StopTime", host().num(std::numeric_limits<double>::infinity()));
  EXPECT_NE(displayed(set).find(sp(5) + "StopTime:" + sp(20) + "Inf\n"), std::string::npos);

  OBInterface* fast = addSet(m, "fast");
  host().set(fast, "SolverType", host().str("impltau"));
  host().clearLogs();
  // Displaying an array of sets prints a table with one row per set, giving index, active flag,
  // solver type and name, in place of each full display.
  host().call("display", {host().handles({defaultSet(m), fast})});
  EXPECT_EQ(host().printed(), "\n   Kestrion Configuration Set Array\n\n   Index:" + sp(6) + "Active:" + sp(6) +
                                  "SolverType:" + sp(7) + "Name:\n   1" + sp(11) + "true" + sp(9) + "sundials" +
                                  sp(10) + "default\n   2" + sp(11) + "false" + sp(8) + "impltau" + sp(11) +
                                  "fast\n\n");
  // With impltau as the solver type, the SolverOptions block shows the implicit tau fields in
  // their own order.
  EXPECT_NE(displayed(fast).find("\n   SolverOptions:\n" + sp(5) + "ErrorTolerance:" + sp(14) + "3.000000e-02 \n" +
                                 sp(5) + "LogDecimation:" + sp(15) + "1\n" + sp(5) + "AbsoluteTolerance:" + sp(11) +
                                 "1.000000e-06 \n" + sp(5) + "MaxIterations:" + sp(15) + "25\n"),
            std::string::npos);
}

TEST_F(ConfigsetTest, OptionObjectDisplaysFollowTheirLayouts) {
  OBInterface* set = defaultSet(model("m"));
  struct Case {
    const char* cls;
    std::string text;
  };
  const Case cases[] = {
      {"CompileOptions", "\n   Kestrion Compile Settings:\n\n" + sp(5) + "UnitConversion:" + sp(7) + "false\n" + sp(5) +
                             "DimensionalAnalysis:" + sp(2) + "true\n\n"},
      {"RuntimeOptions", "\n   Kestrion Runtime Settings:\n\n" + sp(5) + "StatesToLog:" + sp(10) + "all\n\n"},
      {"KStrDistributed", "\n   Distributed Settings:\n\n" + sp(5) + "NumberOfRuns:" + sp(10) + "1\n" + sp(5) +
                              "UseLocalMachineOnly:" + sp(3) + "false\n\n"},
      {"SensitivityAnalysisOptions", "\n   Kestrion Sensitivity Analysis Settings:\n\n" + sp(5) + "Normalization:" +
                                         sp(15) + "None\n" + sp(5) + "ParameterInputFactors:" + sp(7) + "0\n" +
                                         sp(5) + "SpeciesInputFactors:" + sp(9) + "0\n" + sp(5) + "SpeciesOutputs:" +
                                         sp(14) + "0\n\n"},
      {"SSASolverOptions", "\n   Kestrion Solver Settings: (ssa)\n\n" + sp(5) + "LogDecimation:" + sp(8) + "1\n" +
                               sp(5) + "RandomState:" + sp(10) + "[]\n\n"},
      {"ExplicitTauSolverOptions", "\n   Kestrion Solver Settings: (expltau)\n\n" + sp(5) + "ErrorTolerance:" + sp(7) +
                                       "3.000000e-02 \n" + sp(5) + "LogDecimation:" + sp(8) + "1\n" + sp(5) +
                                       "RandomState:" + sp(10) + "[]\n\n"},
      {"ImplicitTauSolverOptions", "\n   Kestrion Solver Settings: (impltau)\n\n" + sp(5) + "ErrorTolerance:" + sp(7) +
                                       "3.000000e-02 \n" + sp(5) + "LogDecimation:" + sp(8) + "1\n" + sp(5) +
                                       "AbsoluteTolerance:" + sp(4) + "1.000000e-06 \n" + sp(5) + "MaxIterations:" +
                                       sp(8) + "25\n" + sp(5) + "RandomState:" + sp(10) + "[]\n\n"},
      {"ODESolverOptions", "\n   Kestrion Solver Settings: (ode)\n\n" + sp(5) + "AbsoluteTolerance:" + sp(4) +
                               "1.000000e-06 \n" + sp(5) + "RelativeTolerance:" + sp(4) + "1.000000e-03 \n" + sp(5) +
                               "SensitivityAnalysis:" + sp(2) + "false\n\n"},
  };
  // Each option class has its own heading and fields; the solver classes name their solver type in
  // parentheses.
  for (const Case& c : cases) EXPECT_EQ(displayed(optionsOf(set, c.cls)), c.text) << c.cls;
  // An empty RandomState prints as "[]"; once a number is set it prints as that number.
  host().set(optionsOf(set, "SSASolverOptions"), "RandomState", host().num(7));
  EXPECT_NE(displayed(optionsOf(set, "SSASolverOptions")).find("RandomState:" + sp(10) + "7\n"), std::string::npos);
  // A vector of option objects prints nothing.
  host().clearLogs();
  host().call("display", {host().handles({optionsOf(set, "ODESolverOptions"), optionsOf(set, "SSASolverOptions")})});
  // Only single option objects have a display; an array of them prints nothing at all.
  EXPECT_EQ(host().printed(), "");
}

TEST_F(ConfigsetTest, CopyobjGivesAFreeNameAndCarriesEveryOptionButTheStatesToLog) {
  OBInterface* source = model("source");
  OBInterface* target = model("target");
  OBInterface* cs = addSet(source, "cs");
  // The target already holds a set named cs, so copies cannot keep the source name.
  addSet(target, "cs");
  OBInterface* species = add(source, "addspecies", {host().str("s")});
  host().set(cs, "SolverType", host().str("expltau"));
  host().set(cs, "StopTime", host().num(42));
  host().set(cs, "Notes", host().str("fast runs"));
  host().set(optionsOf(cs, "CompileOptions"), "UnitConversion", host().logical(true));
  host().set(optionsOf(cs, "ExplicitTauSolverOptions"), "ErrorTolerance", host().num(0.05));
  host().set(optionsOf(cs, "ODESolverOptions"), "MaxStep", host().num(0.25));
  host().set(optionsOf(cs, "SSASolverOptions"), "RandomState", host().num(11));
  host().set(optionsOf(cs, "KStrDistributed"), "NumberOfRuns", host().num(4));
  host().set(optionsOf(cs, "KStrDistributed"), "UseLocalMachineOnly", host().logical(true));
  host().set(optionsOf(cs, "SensitivityAnalysisOptions"), "Normalization", host().str("Full"));
  host().set(optionsOf(cs, "RuntimeOptions"), "StatesToLog", host().handles({species}));
  // The source is made active to show that activity is not copied.
  configSetOf(cs)->setActive(true);

  // Each copyobj call adds the copy below the target model and files it there under a free name:
  // cs_1, then cs_2.
  OBInterface* first = add(cs, "copyobj", {host().handle(target)});
  OBInterface* second = add(cs, "copyobj", {host().handle(target)});
  EXPECT_EQ(text(first, "Name"), "cs_1");
  EXPECT_EQ(text(second, "Name"), "cs_2");
  EXPECT_EQ(first->getUp(), target);
  EXPECT_EQ(kelbor(target)->getConfigSet("cs_1"), configSetOf(first));
  // A copy is never active, even when its source is.
  EXPECT_FALSE(flag(first, "Active"));
  EXPECT_EQ(text(first, "SolverType"), "expltau");
  EXPECT_EQ(number(first, "StopTime"), 42.0);
  EXPECT_EQ(text(first, "Notes"), "fast runs");
  EXPECT_TRUE(flag(optionsOf(first, "CompileOptions"), "UnitConversion"));
  EXPECT_EQ(number(optionsOf(first, "ExplicitTauSolverOptions"), "ErrorTolerance"), 0.05);
  EXPECT_EQ(number(optionsOf(first, "ODESolverOptions"), "MaxStep"), 0.25);
  EXPECT_EQ(number(optionsOf(first, "SSASolverOptions"), "RandomState"), 11.0);
  EXPECT_EQ(number(optionsOf(first, "KStrDistributed"), "NumberOfRuns"), 4.0);
  EXPECT_TRUE(flag(optionsOf(first, "KStrDistributed"), "UseLocalMachineOnly"));
  EXPECT_EQ(text(optionsOf(first, "SensitivityAnalysisOptions"), "Normalization"), "Full");
  // The StatesToLog handles are not carried into the copy; StatesToLogSet is false there and the
  // display falls back to "all".
  EXPECT_FALSE(flag(optionsOf(first, "RuntimeOptions"), "StatesToLogSet"));
  EXPECT_NE(displayed(optionsOf(first, "RuntimeOptions")).find("StatesToLog:" + sp(10) + "all"), std::string::npos);
}

// Each copy takes the first suffix no set of the model bears, also once
// names were freed by a removal, a rename or a deletion.
TEST_F(ConfigsetTest, CopyobjTakesTheFirstFreeSuffixAfterNamesAreFreed) {
  OBInterface* m = model("m");
  OBInterface* cs = addSet(m, "cs");
  auto copyName = [&] { return text(add(cs, "copyobj", {host().handle(m)}), "Name"); };
  // Traced: cs_1, cs_2, cs_3; removing cs_2 frees it for the next copy; renaming cs_1 frees cs_1;
  // deleting cs_3 while adding cs_4 gives cs_3 and then cs_5, since cs_4 is taken.
  EXPECT_EQ(copyName(), "cs_1");
  EXPECT_EQ(copyName(), "cs_2");
  EXPECT_EQ(copyName(), "cs_3");
  host().call(m, "removeconfigset", {host().str("cs_2")});
  EXPECT_EQ(copyName(), "cs_2");
  host().set(kelbor(m)->getConfigSet("cs_1")->getOBI(), "Name", host().str("renamed"));
  EXPECT_EQ(copyName(), "cs_1");
  host().call(kelbor(m)->getConfigSet("cs_3")->getOBI(), "delete");
  addSet(m, "cs_4");
  EXPECT_EQ(copyName(), "cs_3");
  EXPECT_EQ(copyName(), "cs_5");
  // A set named like a copy of another stem frees nothing of this one.
  addSet(m, "cs_x_1");
  host().call(m, "removeconfigset", {host().str("cs_x_1")});
  // Removing cs_x_1 freed nothing of the cs stem, so the next copy is cs_6.
  EXPECT_EQ(copyName(), "cs_6");
  std::vector<std::string> names;
  kelbor(m)->getConfigSetNames(&names);
  // The names keep the order in which the sets were filed; a rename keeps its place.
  EXPECT_EQ(names, (std::vector<std::string>{"default", "cs", "renamed", "cs_2", "cs_1", "cs_4", "cs_3", "cs_5",
                                             "cs_6"}));
}

TEST_F(ConfigsetTest, CopyobjRefusesABadTarget) {
  OBInterface* m = model("m");
  OBInterface* sub = model("sub");
  // Once given a parent model, sub is no longer a top-level model, so it is refused as a copy
  // target.
  host().set(sub, "Parent", host().handle(m), true);
  OBInterface* set = defaultSet(m);
  // The live-instance count is taken before the failing calls to prove that no refused copy leaves
  // an object behind.
  const size_t instances = OBInterface::liveCount();
  // With no target argument the message asks for a second argument.
  expectHostError([&] { host().call(set, "copyobj", {}, 1); }, "Kestrion:COPYOBJ_INVALIDARG",
                  "Invalid syntax for copyobj with configuration sets. A second argument of type Kestrion model is "
                  "expected.");
  // Both a sub-model and a configuration set give the second message.
  for (OBInterface* target : {sub, set}) {
    expectHostError([&] { host().call(set, "copyobj", {host().handle(target)}, 1); }, "Kestrion:COPYOBJ_INVALIDARG",
                    "Invalid syntax for copyobj with configuration sets. The second argument must be a Kestrion "
                    "model object.");
  }
  EXPECT_EQ(OBInterface::liveCount(), instances);
}

TEST_F(ConfigsetTest, DeleteDestroysSetsButNeverTheDefault) {
  OBInterface* m = model("m");
  OBInterface* a = addSet(m, "a");
  OBInterface* b = addSet(m, "b");
  // Making a the active set means its deletion must hand activity back to the default set.
  host().call(m, "setactiveconfigset", {host().str("a")}, 1);
  host().clearLogs();
  host().call(a, "delete");
  EXPECT_FALSE(a->isValid());
  // Deleting the active set warns once and makes the default set active.
  EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:ActiveCSNowDefault"});
  EXPECT_EQ(kelbor(m)->getActiveConfigSetName(), "default");
  EXPECT_TRUE(flag(defaultSet(m), "Active"));
  OBInterface* c = addSet(m, "c");
  // The array is deleted in order: b goes first, the default set then raises an error, and c after
  // it is left untouched.
  expectHostError([&] { host().call("delete", {host().handles({b, defaultSet(m), c})}); },
                  "Kestrion:CannotDeleteDefaultConfigSet", "The default configuration set cannot be deleted.");
  EXPECT_EQ(kelbor(m)->getConfigSet("b"), nullptr);
  EXPECT_NE(kelbor(m)->getConfigSet("c"), nullptr);
  EXPECT_NE(kelbor(m)->getConfigSet("default"), nullptr);
  // A single default set is refused with the same id.
  expectHostError([&] { host().call(defaultSet(m), "delete"); }, "Kestrion:CannotDeleteDefaultConfigSet");
}

TEST_F(ConfigsetTest, OptionObjectsRefuseDeleteAndCopyobj) {
  OBInterface* set = defaultSet(model("m"));
  struct Case {
    const char* cls;
    const char* deleteId;
    const char* deleteText;
    const char* copyId;
    const char* copyText;
  };
  // Each option kind has its own delete and copy ids; SSA and ODE options share the solver ids.
  const Case cases[] = {
      {"CompileOptions", "Kestrion:CompileOptionsCannotDelete", "The Compile options object cannot be deleted.",
       "Kestrion:CompileOptionsCannotCopy", "The Compile options object cannot be copied."},
      {"RuntimeOptions", "Kestrion:RuntimeOptionsCannotDelete", "The Runtime options object cannot be deleted.",
       "Kestrion:RuntimeOptionsCannotCopy", "The Runtime options object cannot be copied."},
      {"SensitivityAnalysisOptions", "Kestrion:SensitivityOptionsCannotDelete",
       "The Sensitivity options object cannot be deleted.", "Kestrion:SensitivityOptionsCannotCopy",
       "The Sensitivity options object cannot be copied."},
      {"SSASolverOptions", "Kestrion:SolverOptionsCannotDelete", "The Solver options object cannot be deleted.",
       "Kestrion:SolverOptionsCannotCopy", "The Solver options object cannot be copied."},
      {"ODESolverOptions", "Kestrion:SolverOptionsCannotDelete", "The Solver options object cannot be deleted.",
       "Kestrion:SolverOptionsCannotCopy", "The Solver options object cannot be copied."},
  };
  const size_t instances = OBInterface::liveCount();
  for (const Case& c : cases) {
    OBInterface* options = optionsOf(set, c.cls);
    expectHostError([&] { host().call(options, "delete"); }, c.deleteId, c.deleteText);
    expectHostError([&] { host().call(options, "copyobj", {host().handle(set)}, 1); }, c.copyId, c.copyText);
    // Destroying an option object directly is refused; it goes away only with its set.
    EXPECT_FALSE(host().destroy(options)) << c.cls;  // only with its set
  }
  // No refused call above may create or leak an instance.
  EXPECT_EQ(OBInterface::liveCount(), instances);
  // The distributed options class offers display as its only method.
  EXPECT_EQ(getDistributedOBClass()->getMethods().size(), 1u);  // "display" only
}

TEST_F(ConfigsetTest, OptionHandlePropertiesTakeOnlyTheirOwnKind) {
  OBInterface* m = model("m");
  OBInterface* set = defaultSet(m);
  OBInterface* other = addSet(m, "other");
  // A compile options object made outside any set, used below as a value that is allowed.
  OBInterface* loose = host().construct("CompileOptions");
  const struct {
    const char* property;
    qxArray* value;
  } refused[] = {
      {"CompileOptions", host().handle(optionsOf(set, "RuntimeOptions"))},
      {"CompileOptions", host().handle(optionsOf(other, "CompileOptions"))},
      {"RuntimeOptions", host().handle(m)},
      {"SensitivityAnalysisOptions", host().handle(optionsOf(set, "CompileOptions"))},
      {"AllSolverOptions", host().handles({optionsOf(set, "SSASolverOptions"), optionsOf(set, "CompileOptions")})},
      {"AllSolverOptions", host().handles({optionsOf(other, "SSASolverOptions")})},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.property);
    // The value is read before each refused set, so the check below proves that a refusal leaves
    // the property exactly as it was.
    qxArray* before = host().get(set, r.property, true);
    expectHostError([&] { host().set(set, r.property, r.value, true); }, "Kestrion:InvalidConfigsetOptions");
    EXPECT_TRUE(qxIsIdentical(host().get(set, r.property, true), before));
  }
  // A loose compile options object is taken and placed below the set.
  host().set(set, "CompileOptions", host().handle(loose), true);
  // An accepted loose object is reparented below the set and becomes the compile options of the
  // C++ set.
  EXPECT_EQ(loose->getUp(), set);
  EXPECT_EQ(configSetOf(set)->getCompileOptions(), static_cast<KStrCompileConfigSet*>(loose->getComponentObject()));
  // AllSolverOptions without an SSA object leaves no SSA options filed.
  host().set(set, "AllSolverOptions", host().handles({optionsOf(set, "ODESolverOptions")}), true);
  host().set(set, "SolverType", host().str("ssa"));
  // With solver type ssa and no SSA options, both the C++ set and the property yield null.
  EXPECT_EQ(configSetOf(set)->getSolverOptions(), nullptr);
  EXPECT_EQ(objectOf(host().get(set, "SolverOptions")), nullptr);
  // An empty value makes fresh sensitivity options; the old ones leave.
  OBInterface* oldSensitivity = optionsOf(set, "SensitivityAnalysisOptions");
  // An empty matrix as the value makes the set build new sensitivity options; the old object is
  // replaced.
  host().set(set, "SensitivityAnalysisOptions", host().own(qxCreateDoubleMatrix(0, 0, qxREAL)), true);
  OBInterface* fresh = objectOf(host().get(set, "SensitivityAnalysisOptions"));
  EXPECT_NE(fresh, oldSensitivity);
  EXPECT_EQ(fresh->getUp(), set);
}

TEST_F(ConfigsetTest, CompileNeededAsksOnlyTheRelevantOptions) {
  OBInterface* set = defaultSet(model("m"));
  KStrConfigurationSet* cs = configurationSetOf(set);
  // Clearing the set's mark leaves the solver option objects' own marks as they were.
  cs->setCompileNeeded(false);
  EXPECT_FALSE(cs->getCompileNeeded());
  for (const char* cls : kOptionClasses) {
    // solverOptionsBehind yields null for non-solver classes, so only the four solver classes are
    // checked.
    KStrSolverConfigSetApi* solver = solverOptionsBehind(optionsOf(set, cls));
    if (solver) {
      // After the clear, every solver except ODE still holds its own mark, yet the set reports
      // false, because only the current solver, here ODE, is asked.
      EXPECT_EQ(solver->getCompileNeeded(), cls != std::string("ODESolverOptions")) << cls;
    }
  }
  // Setting DimensionalAnalysis to the value it already holds still marks a compile as needed.
  host().set(optionsOf(set, "CompileOptions"), "DimensionalAnalysis", host().logical(true));
  EXPECT_TRUE(cs->getCompileNeeded());
  EXPECT_TRUE(flag(set, "CompileNeeded"));
  // Setting CompileNeeded to false through the property clears the aggregate again.
  host().set(set, "CompileNeeded", host().logical(false), true);
  EXPECT_FALSE(cs->getCompileNeeded());
  // A changed option of a solver that is not current does not count.
  host().set(optionsOf(set, "SSASolverOptions"), "LogDecimation", host().num(3));
  // The SSA options are not current, so their change does not count.
  EXPECT_FALSE(cs->getCompileNeeded());
  host().set(set, "SolverType", host().str("ssa"));
  // Once ssa is current, the SSA options' pending mark makes a compile needed.
  EXPECT_TRUE(cs->getCompileNeeded());
}

}  // namespace

namespace {

TEST_F(ConfigsetTest, ARestoredSetStartsWithSensitivityAndDistributedOptions) {
  // A set created bare through the class, as a restore does, starts with just sensitivity and
  // distributed options and no solver options.
  OBInterface* restored = getConfigsetOBClass()->createInstance(OBDatabaseClient::getInternalClient(), 0, nullptr,
                                                                nullptr, 0);
  // The host array keeps the instance alive, so the creation reference can be released.
  host().own(obkHandleArray(restored));
  restored->releaseReference();
  EXPECT_EQ(restored->getNumChildren(), 2u);
  EXPECT_NE(optionsOf(restored, "SensitivityAnalysisOptions"), nullptr);
  EXPECT_NE(optionsOf(restored, "KStrDistributed"), nullptr);
  EXPECT_EQ(configSetOf(restored)->getSolverOptions(), nullptr);
  // The restore fills the other options through the properties.
  OBInterface* compile = host().construct("CompileOptions");
  OBInterface* ode = host().construct("ODESolverOptions");
  // The restore path fills compile and solver options through the hidden-access property sets.
  host().set(restored, "CompileOptions", host().handle(compile), true);
  host().set(restored, "AllSolverOptions", host().handles({ode}), true);
  EXPECT_EQ(compile->getUp(), restored);
  EXPECT_EQ(objectOf(host().get(restored, "SolverOptions")), ode);
  // The saved distributed options take the place of the ones made bare,
  // which leave the set.
  OBInterface* made = optionsOf(restored, "KStrDistributed");
  // The bare distributed options are kept alive here so their parent can still be read after they
  // are replaced.
  host().own(obkHandleArray(made));  // kept alive to be looked at after it leaves
  OBInterface* saved = host().construct("KStrDistributed");
  host().set(saved, "NumberOfRuns", host().num(9));
  // Setting DistributedOptions swaps in the saved object: it becomes the child and the C++ set's
  // distributed options, and the old one is left without a parent.
  host().set(restored, "DistributedOptions", host().handle(saved), true);
  EXPECT_EQ(saved->getUp(), restored);
  EXPECT_EQ(made->getUp(), nullptr);
  EXPECT_EQ(objectOf(host().get(restored, "DistributedOptions")), saved);
  EXPECT_EQ(optionsOf(restored, "KStrDistributed"), saved);
  EXPECT_EQ(static_cast<const void*>(configSetOf(restored)->getDistributedOptions()),
            static_cast<const void*>(saved->getComponentObject()));
  // Options of another kind are refused and change nothing.
  expectHostError([&] { host().set(restored, "DistributedOptions", host().handle(compile), true); },
                  "Kestrion:InvalidConfigsetOptions");
  EXPECT_EQ(objectOf(host().get(restored, "DistributedOptions")), saved);
  // Hidden from the user, who cannot set it.
  EXPECT_FALSE(getConfigsetOBClass()->getProperty("DistributedOptions")->isVisible());
  // Without the trailing true argument the property is set as a user would set it and access is
  // denied.
  expectHostError([&] { host().set(restored, "DistributedOptions", host().handle(saved)); },
                  "obk:PropertyAccessDenied");
}

// TimeUnits is the model's one time unit: set on any of its sets (or given
// to addconfigset), every set of the model shows it and the model compiles
// again; a text that names no unit of time is refused and changes nothing;
// another model keeps its own.
TEST_F(ConfigsetTest, TimeUnitsIsOneUnitOfTheModelSetOnAnyOfItsSets) {
  OBInterface* m = model("m");
  OBInterface* other = model("other");
  OBInterface* fast = addSet(m, "fast");
  // Checks that both sets of m show the unit and the model holds it, while the other model stays
  // at "second".
  const auto expectAll = [&](const char* units) {
    for (OBInterface* set : {defaultSet(m), fast}) EXPECT_EQ(text(set, "TimeUnits"), units) << text(set, "Name");
    EXPECT_EQ(kelbor(m)->getTimeUnits(), units);
    EXPECT_EQ(text(defaultSet(other), "TimeUnits"), "second");
  };
  // Clears the compile marks on the model and both sets before each row, so each row checks only
  // its own effect.
  const auto clearMarks = [&] {
    kelbor(m)->setCompileNeeded(false);
    for (OBInterface* set : {defaultSet(m), fast}) configurationSetOf(set)->setCompileNeeded(false);
  };
  struct Row {
    const char* label;
    OBInterface* set;
    const char* units;
    // A null refusal means the unit is accepted; otherwise it holds the expected error id.
    const char* refusal;  // null when the unit is taken
  };
  const Row rows[] = {
      {"minutes on the set that is not active", fast, "minute", nullptr},
      {"hours on the active set", defaultSet(m), "hour", nullptr},
      {"a prefixed unit of time", fast, "kilosecond", nullptr},
      {"an amount unit", fast, "mole", "Kestrion:InvalidTimeUnits"},
      {"a rate", defaultSet(m), "1/second", "Kestrion:InvalidTimeUnits"},
      {"a text that names no unit", fast, "fortnightish", "Kestrion:InvalidTimeUnits"},
      {"nothing", fast, "", "Kestrion:InvalidTimeUnits"},
      {"milliseconds", defaultSet(m), "millisecond", nullptr},
  };
  // Tracks the unit last accepted; refused rows must leave it unchanged.
  std::string now = "second";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    clearMarks();
    if (row.refusal) {
      expectHostError([&] { host().set(row.set, "TimeUnits", host().str(row.units)); }, row.refusal);
      // A refused unit leaves the compile marks clear.
      EXPECT_FALSE(kelbor(m)->getCompileNeeded());
      EXPECT_FALSE(configurationSetOf(fast)->getCompileNeeded());
    } else {
      host().set(row.set, "TimeUnits", host().str(row.units));
      now = row.units;
      EXPECT_TRUE(kelbor(m)->getCompileNeeded());
      // An accepted unit marks the model and every one of its sets as needing a compile, whichever
      // set received it.
      for (OBInterface* set : {defaultSet(m), fast}) EXPECT_TRUE(configurationSetOf(set)->getCompileNeeded());
    }
    expectAll(now.c_str());
  }
  // addconfigset starts a set in the model's unit; one given TimeUnits
  // gives the model that unit; one given a unit that is no time is refused
  // and leaves no set.
  EXPECT_EQ(text(addSet(m, "later"), "TimeUnits"), "millisecond");
  add(m, "addconfigset", {host().str("hourly"), host().str("TimeUnits"), host().str("hour")});
  expectAll("hour");
  // A unit that is not a time gives a bad property-value pair error, and no set named bad is
  // created.
  expectHostError([&] { add(m, "addconfigset", {host().str("bad"), host().str("TimeUnits"), host().str("mole")}); },
                  "Kestrion:KSTR_INVALID_PVPAIR");
  EXPECT_EQ(kelbor(m)->getConfigSet("bad"), nullptr);
  expectAll("hour");
  // A sub-model counts in its top-level model's unit, and keeps it when it
  // becomes a model of its own; a copy of the model keeps it too.
  OBInterface* inner = add(m, "addmodel", {host().str("inner")});
  // A sub-model reads its top-level model's unit, hour.
  EXPECT_EQ(kelbor(inner)->getTimeUnits(), "hour");
  // After moving under the root the former sub-model keeps hour in its own default set.
  host().set(inner, "Parent", host().handle(getOBIRoot()), true);
  EXPECT_EQ(text(defaultSet(inner), "TimeUnits"), "hour");
  // copyobj without a target returns the copy, which keeps hour.
  OBInterface* copy = objectOf(host().call(m, "copyobj", {}, 1).at(0));
  EXPECT_EQ(text(defaultSet(copy), "TimeUnits"), "hour");
  expectAll("hour");
}

TEST_F(ConfigsetTest, DeletingAModelTakesItsSetsWithoutWarnings) {
  OBInterface* m = model("m");
  // Setting the default set active again before adding a and making a active means the delete
  // below removes a non-default active set.
  host().call(m, "setactiveconfigset", {host().str("default")}, 1);
  addSet(m, "a");
  host().call(m, "setactiveconfigset", {host().str("a")}, 1);
  host().clearLogs();
  host().call(m, "delete");
  // Deleting the whole model takes its sets without the warning that deleting an active set alone
  // would give.
  EXPECT_TRUE(host().warnings().empty());
}

}  // namespace
