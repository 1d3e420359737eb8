// A whole model saved and restored the way the host object system does it
// (through the saved properties of every object and their set operations):
// the restored model is the model that was saved, by everything the user
// sees of it.
#include "ModelHostFixture.hpp"

#include <cstring>
#include <functional>
#include <string>

#include "support/RestoredModel.hpp"

namespace {

using kstr::testing::compareRestoredModel;
using kstr::testing::describe;

class ModelSaveRestoreTest : public ModelHostTest {
 protected:
  void SetUp() override {
    ModelHostTest::SetUp();
    fillLawCaches();
  }

 public:
  // The rows build their models through these.
  using ModelHostTest::add;
  using ModelHostTest::host;
  using ModelHostTest::model;

  OBInterface* readText(const std::string& text) {
    OBInterface* service = host().construct("SBMLReadWrite");
    OBInterface* m = objectOf(
        host().call(service, "sbmlread", {host().str(text.c_str()), host().cell({host().str("stream")})}, 1).at(0));
    host().release(service);
    return m;
  }

  OBInterface* setNamed(OBInterface* m, const char* name) {
    return objectOf(host().call(m, "getconfigset", {host().str(name)}, 1).at(0));
  }

  // A model the host builds with every kind of part: nested compartments,
  // species with units, a mass-action law with a law parameter and a
  // written rate, a rule of every type, an event, a variant, a schedule and
  // a repeat dose, a second set with another StopTime made active, and its
  // time unit the minute.
  OBInterface* hostBuiltModel() {
    OBInterface* m = model("built");
    OBInterface* cell = add(m, "addcompartment", {host().str("cell"), host().num(2)});
    host().set(cell, "CapacityUnits", host().str("liter"));
    // The sub-compartment comes before the compartment's species: the host
    // tree's order between the two is no saved fact (the restore puts the
    // species first), and the write must not depend on it.
    OBInterface* nucleus = add(cell, "addcompartment", {host().str("nucleus"), host().num(0.5)});
    OBInterface* a = add(cell, "addspecies", {host().str("A"), host().num(5)});
    host().set(a, "InitialAmountUnits", host().str("millimole/liter"));
    OBInterface* b = add(nucleus, "addspecies", {host().str("B"), host().num(1)});
    host().set(b, "InitialAmountUnits", host().str("molecule"));
    add(cell, "addspecies", {host().str("C")});
    OBInterface* k = add(m, "addparameter", {host().str("k"), host().num(0.5)});
    host().set(k, "ValueUnits", host().str("1/second"));
    host().set(k, "Notes", host().str("a rate constant"));
    host().set(a, "Tag", host().str("substrate"));
    host().set(m, "Annotation", host().str("built"));
    // An annotation the user gives with its own tags keeps them.
    host().set(k, "Annotation", host().str("<annotation><mine xmlns=\"http://example.org/mine\"/></annotation>"));
    host().set(m, "UserData", host().nums({1, 2, 3}));
    add(m, "addparameter", {host().str("x"), host().num(1), host().str("ConstantValue"), host().logical(false)});
    add(m, "addparameter", {host().str("y"), host().num(2), host().str("ConstantValue"), host().logical(false)});
    add(m, "addparameter", {host().str("z"), host().num(3), host().str("ConstantValue"), host().logical(false)});
    add(m, "addparameter", {host().str("w"), host().num(4), host().str("ConstantValue"), host().logical(false)});
    OBInterface* r1 = add(m, "addreaction", {host().str("cell.A -> nucleus.B"), host().str("Name"), host().str("r1")});
    OBInterface* law = add(r1, "addkineticlaw", {host().str("MassAction")});
    add(law, "addparameter", {host().str("kf"), host().num(0.25)});
    host().set(law, "ParameterVariableNames", host().str("kf"));
    OBInterface* r2 = add(m, "addreaction", {host().str("nucleus.B -> cell.C"), host().str("Name"), host().str("r2")});
    host().set(r2, "ReactionRate", host().str("k*nucleus.B"));
    add(m, "addrule", {host().str("x = k*2"), host().str("initialAssignment")});
    add(m, "addrule", {host().str("y = x + k"), host().str("repeatedAssignment")});
    add(m, "addrule", {host().str("z - y - 1"), host().str("algebraic")});
    add(m, "addrule", {host().str("w = -0.1*w"), host().str("rate")});
    add(m, "addevent", {host().str("time > 5"), host().str("cell.C = 100")});
    OBInterface* v = add(m, "addvariant", {host().str("v1")});
    host().set(v, "Content", host().cell({host().cell({host().str("species"), host().str("cell.A"),
                                                       host().str("InitialAmount"), host().num(3)}),
                                          host().cell({host().str("parameter"), host().str("k"),
                                                       host().str("Value"), host().num(2)})}));
    OBInterface* schedule = add(m, "adddose", {host().str("d1"), host().str("schedule")});
    host().set(schedule, "TargetName", host().str("cell.A"));
    host().set(schedule, "Amount", host().nums({1, 2}));
    host().set(schedule, "Time", host().nums({0, 8}));
    host().set(schedule, "GroupIndex", host().num(3));
    OBInterface* repeat = add(m, "adddose", {host().str("d2"), host().str("repeat")});
    host().set(repeat, "TargetName", host().str("cell.C"));
    host().set(repeat, "Amount", host().num(4));
    host().set(repeat, "Interval", host().num(2));
    host().set(repeat, "RepeatCount", host().num(3));
    OBInterface* defaults = setNamed(m, "default");
    host().set(defaults, "SolverType", host().str("ssa"));
    host().set(child(defaults, "SSASolverOptions"), "RandomState", host().num(12345));
    host().set(child(defaults, "KStrDistributed"), "NumberOfRuns", host().num(9));
    OBInterface* fast = add(m, "addconfigset", {host().str("fast")});
    host().set(fast, "StopTime", host().num(42));
    host().set(fast, "Notes", host().str("quick runs"));
    host().set(child(fast, "ODESolverOptions"), "AbsoluteTolerance", host().num(1e-9));
    host().set(child(fast, "CompileOptions"), "DimensionalAnalysis", host().logical(false));
    host().set(child(fast, "RuntimeOptions"), "StatesToLog", host().handles({a, b}));
    host().set(child(fast, "SensitivityAnalysisOptions"), "SpeciesInputFactors", host().handles({a}));
    host().call(m, "setactiveconfigset", {host().str("fast")}, 1);
    host().set(fast, "TimeUnits", host().str("minute"));
    host().clearLogs();
    return m;
  }

  // The same model after renames, a deleted component and a set copied in
  // from another model.
  OBInterface* editedModel() {
    OBInterface* m = hostBuiltModel();
    OBInterface* other = model("other");
    OBInterface* slow = add(other, "addconfigset", {host().str("slow")});
    host().set(slow, "StopTime", host().num(600));
    add(slow, "copyobj", {host().handle(m)});
    host().destroy(other);
    OBInterface* b = componentNamed(m, "Species", "B");
    host().call(b, "rename", {host().str("B2")});
    host().call(componentNamed(m, "Parameters", "k"), "rename", {host().str("kk")});
    host().call(componentNamed(m, "Compartments", "nucleus"), "rename", {host().str("core")});
    host().destroy(componentNamed(m, "Rules", "w = -0.1*w"));
    host().clearLogs();
    return m;
  }

  // The first object a model property lists whose Name (or, for rules, Rule)
  // is the text.
  OBInterface* componentNamed(OBInterface* m, const char* property, const char* name) {
    for (OBInterface* object : handlesOf(host().get(m, property))) {
      const char* field = std::strcmp(property, "Rules") == 0 ? "Rule" : "Name";
      if (host().getString(object, field) == name) return object;
    }
    ADD_FAILURE() << "no " << property << " " << name;
    return nullptr;
  }

 public:
  static OBInterface* child(OBInterface* parent, const char* className) {
    for (OBInterface* c : parent->getChildren()) {
      if (std::strcmp(c->getClass()->getName(), className) == 0) return c;
    }
    return nullptr;
  }
};

// A file in minutes whose substance is the item, with a local and a global
// rate constant.
const char kFileInMinutesAndItems[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\"><model id=\"timed\">"
    "<listOfUnitDefinitions>"
    "<unitDefinition id=\"time\"><listOfUnits><unit kind=\"second\" multiplier=\"60\"/></listOfUnits>"
    "</unitDefinition>"
    "<unitDefinition id=\"substance\"><listOfUnits><unit kind=\"item\"/></listOfUnits></unitDefinition>"
    "</listOfUnitDefinitions>"
    "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments>"
    "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"10\"/>"
    "<species id=\"B\" compartment=\"c\" initialAmount=\"4\"/></listOfSpecies>"
    "<listOfParameters><parameter id=\"k\" value=\"0.5\"/></listOfParameters>"
    "<listOfReactions>"
    "<reaction id=\"r1\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
    "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><kineticLaw>"
    "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k</ci><ci>A</ci></apply></math>"
    "</kineticLaw></reaction>"
    "<reaction id=\"r2\" reversible=\"false\"><listOfReactants><speciesReference species=\"B\"/></listOfReactants>"
    "<kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>kb</ci><ci>B</ci></apply>"
    "</math><listOfParameters><parameter id=\"kb\" value=\"0.25\"/></listOfParameters></kineticLaw></reaction>"
    "</listOfReactions></model></sbml>\n";

struct SaveRestoreRow {
  const char* what;
  std::function<OBInterface*(ModelSaveRestoreTest&)> build;
  // What the built model must be in, so that the row tests what it says.
  const char* timeUnits;
  const char* rateSubstance;
};

TEST_F(ModelSaveRestoreTest, ARestoredModelIsTheModelThatWasSaved) {
  const SaveRestoreRow rows[] = {
      // A read states no substance its rates count in; a model saved by a
      // version whose read stated one keeps it through its hidden property.
      {"a file read in minutes, its substance in items, stating its rate substance as earlier reads did",
       [](ModelSaveRestoreTest& t) {
         OBInterface* m = t.readText(kFileInMinutesAndItems);
         kelbor(m)->setRateSubstanceUnits("item");
         return m;
       },
       "minute", "item"},
      {"a host-built model with every kind of part, in minutes",
       [](ModelSaveRestoreTest& t) { return t.hostBuiltModel(); }, "minute", ""},
      {"the host-built model after renames, a delete and a set copied in",
       [](ModelSaveRestoreTest& t) { return t.editedModel(); }, "minute", ""},
      {"a model whose unnamed reactions were reordered",
       [](ModelSaveRestoreTest& t) {
         OBInterface* m = t.model("reordered");
         t.add(m, "addcompartment", {t.host().str("c")});
         t.add(m, "addspecies", {t.host().str("A"), t.host().num(2)});
         t.add(m, "addspecies", {t.host().str("B"), t.host().num(1)});
         OBInterface* first = t.add(m, "addreaction", {t.host().str("A -> B")});
         OBInterface* law = t.add(first, "addkineticlaw", {t.host().str("MassAction")});
         t.add(law, "addparameter", {t.host().str("kf"), t.host().num(0.5)});
         t.host().set(law, "ParameterVariableNames", t.host().str("kf"));
         OBInterface* second = t.add(m, "addreaction", {t.host().str("B -> A"), t.host().str("ReactionRate"),
                                                        t.host().str("2*B")});
         t.host().call(m, "reorder", {t.host().handles({second, first})});
         t.host().clearLogs();
         return m;
       },
       "second", ""},
      {"a model in hours with a sub-model of its own",
       [](ModelSaveRestoreTest& t) {
         OBInterface* m = t.model("outer");
         t.add(m, "addcompartment", {t.host().str("c")});
         t.add(m, "addspecies", {t.host().str("A"), t.host().num(2)});
         OBInterface* sub = t.add(m, "addmodel", {t.host().str("inner")});
         t.add(sub, "addcompartment", {t.host().str("d")});
         t.add(sub, "addspecies", {t.host().str("X"), t.host().num(7)});
         t.add(sub, "addparameter", {t.host().str("ks"), t.host().num(4)});
         t.add(sub, "addreaction", {t.host().str("X -> null"), t.host().str("ReactionRate"), t.host().str("ks*X")});
         t.host().set(t.setNamed(m, "default"), "TimeUnits", t.host().str("hour"));
         t.host().clearLogs();
         return m;
       },
       "hour", ""},
  };
  for (const SaveRestoreRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* saved = row.build(*this);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(kelbor(saved)->getTimeUnits(), row.timeUnits);
    ASSERT_EQ(kelbor(saved)->getRateSubstanceUnits(), row.rateSubstance);
    OBInterface* restored = host().saveAndRestore(saved);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, saved);
    EXPECT_EQ(kelbor(restored)->getTimeUnits(), row.timeUnits);
    EXPECT_EQ(kelbor(restored)->getRateSubstanceUnits(), row.rateSubstance);
    const auto breaches = compareRestoredModel(host(), saved, restored);
    EXPECT_TRUE(breaches.empty()) << describe(breaches);
    host().destroy(restored);
    // A second round trip, through the check the edit driver runs.
    EXPECT_TRUE(kstr::testing::checkSaveAndRestore(host(), saved).empty());
    host().destroy(saved);
  }
}

// A sub-model saved on its own comes back as a model of its own that
// counts in the unit it counted in below its parent, as its copy does: the
// same written file, rates in the same unit.
TEST_F(ModelSaveRestoreTest, ASubModelSavedOnItsOwnKeepsTheTimeUnitItCountsIn) {
  OBInterface* m = model("outer");
  OBInterface* sub = add(m, "addmodel", {host().str("inner")});
  add(sub, "addcompartment", {host().str("d")});
  add(sub, "addspecies", {host().str("X"), host().num(7)});
  OBInterface* ks = add(sub, "addparameter", {host().str("ks"), host().num(4)});
  host().set(ks, "ValueUnits", host().str("1/minute"));
  add(sub, "addreaction", {host().str("X -> null"), host().str("ReactionRate"), host().str("ks*X")});
  host().set(setNamed(m, "default"), "TimeUnits", host().str("minute"));
  host().clearLogs();
  ASSERT_EQ(kelbor(sub)->getTimeUnits(), "minute");
  const auto written = [this](OBInterface* model) {
    OBInterface* service = host().construct("SBMLReadWrite");
    const std::string text = textOf(host().call(service, "sbmlwrite", {host().handle(model)}, 1).at(0));
    host().release(service);
    return kstr::testing::idsByDefinitionOrder(text);
  };
  const std::string before = written(sub);
  ASSERT_NE(before.find("<unit kind=\"second\" exponent=\"1\" scale=\"0\" multiplier=\"60\"/>"), std::string::npos)
      << before;
  OBInterface* restored = host().saveAndRestore(sub);
  OBInterface* copy = add(sub, "copyobj", {});
  for (OBInterface* alone : {restored, copy}) {
    SCOPED_TRACE(alone == copy ? "copied" : "restored");
    EXPECT_EQ(host().get(alone, "Parent") ? objectOf(host().get(alone, "Parent")) : nullptr, getOBIRoot());
    EXPECT_EQ(kelbor(alone)->getTimeUnits(), "minute");
    EXPECT_EQ(written(alone), before);
  }
  // The sub-model itself still counts in its parent's unit.
  EXPECT_EQ(kelbor(sub)->getTimeUnits(), "minute");
}

}  // namespace

namespace {

using kstr::testing::compareRestoredModel;

// One change made to a restored model after its restore, and the part of
// the comparison that must name it.
struct ChangeRow {
  const char* what;
  std::function<void(ModelSaveRestoreTest&, OBInterface*)> change;
  const char* named;
};

// The comparison is no rubber stamp: each change a restore could get wrong,
// made by hand to the restored copy, is found and named.
TEST_F(ModelSaveRestoreTest, TheComparisonNamesWhatARestoreGotWrong) {
  using T = ModelSaveRestoreTest;
  const ChangeRow rows[] = {
      {"another StopTime", [](T& t, OBInterface* m) { t.host().set(t.setNamed(m, "fast"), "StopTime", t.host().num(7)); },
       "configuration set 1 'fast' StopTime"},
      {"another solver tolerance",
       [](T& t, OBInterface* m) {
         t.host().set(T::child(t.setNamed(m, "default"), "ODESolverOptions"), "AbsoluteTolerance", t.host().num(1e-3));
       },
       "ODESolverOptions 'odesolver' AbsoluteTolerance"},
      {"other distributed runs",
       [](T& t, OBInterface* m) {
         t.host().set(T::child(t.setNamed(m, "default"), "KStrDistributed"), "NumberOfRuns", t.host().num(2));
       },
       "KStrDistributed '' NumberOfRuns"},
      {"other states to log",
       [](T& t, OBInterface* m) {
         t.host().set(T::child(t.setNamed(m, "fast"), "RuntimeOptions"), "StatesToLog",
                      t.host().handles({t.componentNamed(m, "Species", "C")}));
       },
       "configuration set 1 'fast' RuntimeOptions.StatesToLog"},
      {"another active set",
       [](T& t, OBInterface* m) { t.host().call(m, "setactiveconfigset", {t.host().str("default")}, 1); },
       "active set"},
      {"another time unit", [](T& t, OBInterface* m) { t.host().set(t.setNamed(m, "fast"), "TimeUnits", t.host().str("hour")); },
       "time unit"},
      {"another rate substance",
       [](T& t, OBInterface* m) { t.host().set(m, "RateSubstanceUnits", t.host().str("mole"), true); }, "rate substance"},
      {"a species renamed",
       [](T& t, OBInterface* m) { t.host().call(t.componentNamed(m, "Species", "C"), "rename", {t.host().str("D")}); },
       "sbmlwrite text"},
      {"a rule's text",
       [](T& t, OBInterface* m) { t.host().set(t.componentNamed(m, "Rules", "y = x + k"), "Rule", t.host().str("y = x")); },
       "sbmlwrite text"},
      {"another dose amount",
       [](T& t, OBInterface* m) {
         t.host().set(objectOf(t.host().call(m, "getdose", {t.host().str("d2")}, 1).at(0)), "Amount", t.host().num(9));
       },
       "RepeatDose 'd2' Amount"},
      {"another variant content",
       [](T& t, OBInterface* m) {
         t.host().set(objectOf(t.host().call(m, "getvariant", {t.host().str("v1")}, 1).at(0)), "Content",
                      t.host().cell({t.host().cell({t.host().str("parameter"), t.host().str("k"), t.host().str("Value"),
                                                    t.host().num(5)})}));
       },
       "variant 0 'v1' display"},
      {"a compartment's capacity",
       [](T& t, OBInterface* m) { t.host().set(t.componentNamed(m, "Compartments", "nucleus"), "Capacity", t.host().num(3)); },
       "Compartment 'nucleus'"},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* saved = hostBuiltModel();
    OBInterface* restored = host().saveAndRestore(saved);
    ASSERT_TRUE(compareRestoredModel(host(), saved, restored).empty());
    row.change(*this, restored);
    std::string owners;
    for (const auto& breach : compareRestoredModel(host(), saved, restored)) owners += breach.owner + "\n";
    EXPECT_NE(owners.find(row.named), std::string::npos) << owners;
    host().destroy(restored);
    host().destroy(saved);
    host().clearLogs();
  }
}

}  // namespace

namespace {

// Two writes name the same things when their ids differ only in spelling:
// each id stands for its place in the order the text defines them, in
// every attribute that names one and in every formula.
TEST(IdsByDefinitionOrderTest, IdsCountByWhereTheTextDefinesThem) {
  using kstr::testing::idsByDefinitionOrder;
  const std::string a =
      "<compartment id=\"c1\"/><species id=\"S_1\" compartment=\"c1\"/>"
      "<assignmentRule variable=\"S_1\"><ci> S_1 </ci><ci>time</ci></assignmentRule>";
  const std::string b =
      "<compartment id=\"room\"/><species id=\"x9\" compartment=\"room\"/>"
      "<assignmentRule variable=\"x9\"><ci> x9 </ci><ci>time</ci></assignmentRule>";
  EXPECT_EQ(idsByDefinitionOrder(a),
            "<compartment id=\"#1\"/><species id=\"#2\" compartment=\"#1\"/>"
            "<assignmentRule variable=\"#2\"><ci> #2 </ci><ci>time</ci></assignmentRule>");
  EXPECT_EQ(idsByDefinitionOrder(a), idsByDefinitionOrder(b));
  // The same ids defined in the other order, or a reference to another
  // thing, read differently.
  const std::string swapped =
      "<species id=\"S_1\" compartment=\"c1\"/><compartment id=\"c1\"/>"
      "<assignmentRule variable=\"S_1\"><ci> S_1 </ci><ci>time</ci></assignmentRule>";
  const std::string otherTarget =
      "<compartment id=\"c1\"/><species id=\"S_1\" compartment=\"c1\"/>"
      "<assignmentRule variable=\"c1\"><ci> S_1 </ci><ci>time</ci></assignmentRule>";
  EXPECT_NE(idsByDefinitionOrder(swapped), idsByDefinitionOrder(a));
  EXPECT_NE(idsByDefinitionOrder(otherTarget), idsByDefinitionOrder(a));
  // Names are not ids: a name that spells an id stays as written.
  EXPECT_EQ(idsByDefinitionOrder("<species id=\"A\" name=\"A\"/>"), "<species id=\"#1\" name=\"A\"/>");
  // A kinetic law's local parameters are its own: two laws' "k" are two
  // ids, as two differently spelled ones are, and each law's formula
  // names its own, before the text defines it.
  const auto laws = [](const char* first, const char* second) {
    return std::string("<parameter id=\"k\"/><kineticLaw><ci> ") + first + " </ci><parameter id=\"" + first +
           "\"/></kineticLaw><kineticLaw><ci> " + second + " </ci><parameter id=\"" + second +
           "\"/></kineticLaw><ci> k </ci>";
  };
  EXPECT_EQ(idsByDefinitionOrder(laws("k", "k")),
            "<parameter id=\"#1\"/><kineticLaw><ci> #2 </ci><parameter id=\"#2\"/></kineticLaw><kineticLaw>"
            "<ci> #3 </ci><parameter id=\"#3\"/></kineticLaw><ci> #1 </ci>");
  EXPECT_EQ(idsByDefinitionOrder(laws("k", "k")), idsByDefinitionOrder(laws("a", "b")));
  // A metaid the write makes from an id counts that id by its place; any
  // other metaid stays as written.
  EXPECT_EQ(idsByDefinitionOrder("<parameter id=\"S_1\"/><assignmentRule metaid=\"repeatedAssignment_S_1\"/>"
                                 "<species metaid=\"meta_S_1_2\"/><event metaid=\"own_S_1\"/>"),
            "<parameter id=\"#1\"/><assignmentRule metaid=\"repeatedAssignment_#1\"/>"
            "<species metaid=\"meta_#1_2\"/><event metaid=\"own_S_1\"/>");
}

}  // namespace
