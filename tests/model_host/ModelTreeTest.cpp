// Deleting models, reordering their components, displaying them, copying
// them and the shared help and copy methods on "Model".
#include "ModelHostFixture.hpp"

#include <functional>

#include "model/ModelOBC.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"

namespace {

using ModelTreeTest = ModelHostTest;

// --- delete ---------------------------------------------------------------------------------

TEST_F(ModelTreeTest, DeleteDestroysTheModelAndItsComponents) {
  OBInterface* m = model("m");
  add(m, "addspecies", {host().str("A")});
  add(m, "addparameter", {host().str("k")});
  add(m, "addreaction", {host().str("A -> B")});
  // Deleting one model frees its species, parameter and reaction with it: the handle turns invalid
  // and the root holds no model after this call.
  host().call(m, "delete");
  EXPECT_FALSE(m->isValid());
  EXPECT_TRUE(BQuorvixRoot::getInstance()->getModels().empty());
  // The handle object itself is still readable as a pointer, and any property read through it is
  // refused with obk:InvalidObject.
  expectHostError([&] { host().get(m, "Name"); }, "obk:InvalidObject");
}

// Repeated handles and sub-models listed after their parents are already
// destroyed when their turn comes: nothing is notified or freed twice.
TEST_F(ModelTreeTest, DeleteOfAVectorSkipsWhatIsAlreadyGone) {
  OBInterface* top = model("top");
  OBInterface* sub = add(top, "addmodel", {host().str("sub")});
  OBInterface* other = model("other");
  add(sub, "addparameter", {host().str("k")});
  // An empty input list deletes only the model called on and its sub-model; the unrelated
  // top-level model "other" stays valid.
  host().call(top, "delete", {});
  EXPECT_FALSE(sub->isValid());
  EXPECT_TRUE(other->isValid());
  OBInterface* again = model("again");
  OBInterface* nested = add(again, "addmodel", {host().str("nested")});
  // The vector names "again" twice, and "nested" right after its parent "again", so both a
  // duplicate and an already-destroyed child reach the delete loop.
  std::vector<qxArray*> ins{host().handles({again, nested, again, other})};
  qxArray* outs[1] = {nullptr};
  // Calls the entry point directly, asking for zero outputs and passing one input, which is the
  // four-handle array.
  obkCallMethod("delete", 0, outs, 1, ins.data());
  for (OBInterface* gone : {again, nested, other}) EXPECT_FALSE(gone->isValid());
  EXPECT_TRUE(BQuorvixRoot::getInstance()->getModels().empty());
  // An empty diagnostics list is the evidence that no object in the vector was torn down twice.
  EXPECT_TRUE(obkDestroyDiagnostics().empty());
}

// --- reorder --------------------------------------------------------------------------------

TEST_F(ModelTreeTest, ReorderParametersReactionsSubModelsAndCompartments) {
  OBInterface* m = model("m");
  OBInterface* k1 = add(m, "addparameter", {host().str("k1")});
  OBInterface* k2 = add(m, "addparameter", {host().str("k2")});
  OBInterface* r1 = add(m, "addreaction", {host().str("A -> B"), host().str("Name"), host().str("r1")});
  OBInterface* r2 = add(m, "addreaction", {host().str("B -> A"), host().str("Name"), host().str("r2")});
  OBInterface* s1 = add(m, "addmodel", {host().str("s1")});
  OBInterface* s2 = add(m, "addmodel", {host().str("s2")});
  OBInterface* c2 = add(m, "addcompartment", {host().str("c2")});
  // The reaction A -> B placed its species in a compartment named "unnamed", which the model
  // already held before c2 was added, so c1 is first and c2 second in the list.
  OBInterface* c1 = kelbor(m)->getNamedCompartment("unnamed")->getOBI();
  kelbor(m)->setCompileNeeded(false);
  host().call(m, "reorder", {host().handles({k2, k1})});
  EXPECT_EQ(handlesOf(host().get(m, "Parameters")), (std::vector<OBInterface*>{k2, k1}));
  EXPECT_EQ(kelbor(m)->getParameterAt(0)->getOBI(), k2);
  EXPECT_TRUE(kelbor(m)->getCompileNeeded());
  host().call(m, "reorder", {host().handles({r2, r1})});
  EXPECT_EQ(handlesOf(host().get(m, "Reactions")), (std::vector<OBInterface*>{r2, r1}));
  EXPECT_EQ(kelbor(m)->getReactionAt(0)->getOBI(), r2);
  host().call(m, "reorder", {host().handles({s2, s1})});
  EXPECT_EQ(handlesOf(host().get(m, "Models")), (std::vector<OBInterface*>{s2, s1}));
  host().call(m, "reorder", {host().handles({c2, c1})});
  EXPECT_EQ(handlesOf(host().get(m, "Compartments")), (std::vector<OBInterface*>{c2, c1}));
  // The references the vectors hold are unchanged.
  EXPECT_EQ(k1->getExternalReferenceCount(), 1);
  // Reordering swaps positions only; it adds no new holder of s2, so the count stays at one.
  EXPECT_EQ(s2->getExternalReferenceCount(), 1);
}

TEST_F(ModelTreeTest, ReorderRefusals) {
  OBInterface* m = model("m");
  OBInterface* k1 = add(m, "addparameter", {host().str("k1")});
  OBInterface* k2 = add(m, "addparameter", {host().str("k2")});
  OBInterface* a = add(m, "addspecies", {host().str("A")});
  OBInterface* v = add(m, "addvariant", {host().str("v")});
  // A null text means the check below is given an empty string instead of a message.
  struct Case {
    const char* label;
    qxArray* order;
    const char* id;
    const char* text;
  };
  // Parameters can only be reordered as a complete set with each member named once: {k2} leaves k1
  // out and {k2, k2} names k2 twice, so both are refused.
  const Case cases[] = {
      {"empty", host().handles({}), "Kestrion:AmbiguousOrInvalidReorder",
       "When reordering, there must be one or more Kestrion components."},
      {"species", host().handles({a}), "Kestrion:ModelSpeciesReorderNotAllowed",
       "Reordering species on a model is not allowed, instead reorder species on compartments"},
      {"variants", host().handles({v}), "Kestrion:InvalidReorderTarget", "Invalid object type for reorder."},
      {"one missing", host().handles({k2}), "Kestrion:InvalidReorderCall", nullptr},
      {"a repeat", host().handles({k2, k2}), "Kestrion:InvalidReorderCall", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectHostError([&] { host().call(m, "reorder", {c.order}); }, c.id, c.text ? c.text : "");
    // After every refused call the parameters must still be in their original order k1, k2, so a
    // failed reorder changes nothing.
    EXPECT_EQ(handlesOf(host().get(m, "Parameters")), (std::vector<OBInterface*>{k1, k2}));
  }
}

// --- display and diagnostics -------------------------------------------------------------------

TEST_F(ModelTreeTest, DisplayOfOneModel) {
  OBInterface* m = model("m");
  add(m, "addspecies", {host().str("A")});
  add(m, "addparameter", {host().str("k")});
  add(m, "addreaction", {host().str("A -> B")});
  host().clearLogs();
  // Species counts 2 because the reaction A -> B adds B beside A, and Compartments counts the
  // single default compartment that holds both.
  host().call(m, "display");
  EXPECT_EQ(host().printed(),
            "\n   Kestrion Model - m \n\n   Model Components:\n"
            "     Compartments:      1\n"
            "     Events:            0\n"
            "     Parameters:        1\n"
            "     Reactions:         1\n"
            "     Rules:             0\n"
            "     Species:           2\n\n");
}

TEST_F(ModelTreeTest, DisplayOfAVectorOfModels) {
  std::vector<OBInterface*> models;
  for (int i = 1; i <= 10; ++i) models.push_back(model(("m" + std::to_string(i)).c_str()));
  // Builds a 10-by-1 handle array by hand so that display receives all ten models as one input.
  qxArray* all = qxCreateHandleArray(models.size(), 1);
  for (size_t i = 0; i < models.size(); ++i) qxSetHandle(all, i, models[i]);
  host().own(all);
  host().clearLogs();
  host().call("display", {all});
  std::string expected = "\n   Kestrion Model Array\n\n   Index:    Name:\n";
  for (int i = 1; i <= 10; ++i) {
    // Pads each index to a fixed column: indices 1 to 9 get nine spaces and 10 gets eight. For
    // example, i = 3 gives "   3" plus nine spaces plus "m3".
    expected += "   " + std::to_string(i) + std::string(i < 10 ? 9 : 8, ' ') + "m" + std::to_string(i) + "\n";
  }
  expected += "\n";
  EXPECT_EQ(host().printed(), expected);
}

TEST_F(ModelTreeTest, DiagnosticPrints) {
  OBInterface* m = model("m");
  add(m, "addspecies", {host().str("A")});
  add(m, "addreaction", {host().str("A -> B")});
  host().clearLogs();
  testing::internal::CaptureStdout();
  host().call(m, "printSymbolTable");
  host().call(m, "debugExpressionsAndListeners");
  // Part of this output goes to stdout and part to the host's print log, so both are captured and
  // joined before searching.
  const std::string printed = testing::internal::GetCapturedStdout() + host().printed();
  EXPECT_NE(printed.find("SymbolTable Contents"), std::string::npos) << printed;
  EXPECT_NE(printed.find("unnamed.A"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Expression: A -> B."), std::string::npos) << printed;
}

// The listing names the species of nested compartments in the order of the
// model's species indices (a compartment's sub-compartments before its own).
TEST_F(ModelTreeTest, ListenerListingFollowsTheSpeciesIndices) {
  OBInterface* m = model("m");
  OBInterface* c1 = add(m, "addcompartment", {host().str("c1")});
  add(c1, "addspecies", {host().str("A")});
  OBInterface* c2 = add(c1, "addcompartment", {host().str("c2")});
  add(c2, "addspecies", {host().str("B")});
  add(c2, "addspecies", {host().str("C")});
  add(add(m, "addcompartment", {host().str("c3")}), "addspecies", {host().str("D")});
  host().clearLogs();
  testing::internal::CaptureStdout();
  host().call(m, "debugExpressionsAndListeners");
  const std::string printed = testing::internal::GetCapturedStdout() + host().printed();
  const size_t from = printed.find("==SPECIES==");
  const size_t to = printed.find("==PARAMETERS==");
  ASSERT_NE(from, std::string::npos) << printed;
  ASSERT_NE(to, std::string::npos) << printed;
  std::vector<std::string> listed;
  // The loop walks each "Name: " between the species and parameters markers. A failed find returns
  // npos, which is greater than `to`, so the loop ends.
  for (size_t at = printed.find("Name: ", from); at < to; at = printed.find("Name: ", at + 1)) {
    // The offset 6 skips the text "Name: ", and the name runs up to the next comma; for example,
    // "Name: B, ..." yields "B".
    listed.push_back(printed.substr(at + 6, printed.find(',', at) - at - 6));
  }
  const auto* kelbor = static_cast<const Kelbor*>(componentOf(m));
  std::vector<std::string> indexed;
  for (uint32_t i = 0; i < kelbor->getNumSpeciesInTree(); ++i) {
    indexed.push_back(kelbor->getSpeciesInTreeAt(i)->getName());
  }
  // B and C sit in c2, which is nested in c1, so they come before c1's own A; D in the later
  // compartment c3 comes last.
  EXPECT_EQ(indexed, (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(listed, indexed);
}

TEST_F(ModelTreeTest, HelpAndCopy) {
  OBInterface* m = model("m");
  // "notes" is accepted as a property name and raises no warning, while "Bogus" below raises
  // exactly one.
  host().call(m, "help", {host().str("notes")});
  EXPECT_TRUE(host().warnings().empty());
  host().call(m, "help", {host().str("Bogus")});
  EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:HELP_INVALID_PROPERTY"});
  // A plain copy is refused outright; copying is only possible through copyobj.
  expectHostError([&] { host().call(m, "copy"); }, "Kestrion:KS_COPY_INVALID_METHOD",
                  "Invalid method. Use the copyobj method instead.");
}

// --- copyobj ---------------------------------------------------------------------------------

TEST_F(ModelTreeTest, CopyobjToTheRootCopiesTheModel) {
  // This overload of model() takes the name followed by property/value pairs, here setting Notes
  // to "n".
  OBInterface* m = model({host().str("m"), host().str("Notes"), host().str("n")});
  add(m, "addreaction", {host().str("A -> B"), host().str("Name"), host().str("r1")});
  add(m, "addreaction", {host().str("B -> C"), host().str("Name"), host().str("r2")});
  // Adding "fast" without a true flag leaves it inactive, so the copy's active set must still be
  // "default".
  add(m, "addconfigset", {host().str("fast")});
  OBInterface* copy = add(m, "copyobj", {host().handle(getOBIRoot())});
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, m);
  EXPECT_EQ(copy->getUp(), getOBIRoot());
  EXPECT_EQ(nameOf(copy), "m");
  EXPECT_EQ(host().getString(copy, "Notes"), "n");
  // The copy is appended after the source in the root's model list.
  EXPECT_EQ(handlesOf(host().get(getOBIRoot(), "Models")), (std::vector<OBInterface*>{m, copy}));
  std::vector<std::string> names;
  for (OBInterface* r : handlesOf(host().get(copy, "Reactions"))) {
    names.push_back(nameOf(r) + ": " + host().getString(r, "Reaction"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"r1: A -> B", "r2: B -> C"}));
  ASSERT_NE(kelbor(copy)->getActiveConfigSet(), nullptr);
  EXPECT_EQ(kelbor(copy)->getActiveConfigSetName(), "default");
  EXPECT_TRUE(kelbor(copy)->getActiveConfigSet()->getActive());
  // The copy holds its own config set object, not the source's.
  EXPECT_NE(kelbor(copy)->getActiveConfigSet(), kelbor(m)->getActiveConfigSet());
}

// The copy's active set is the source's active set; a copy of a copy
// keeps it too.
TEST_F(ModelTreeTest, CopyobjKeepsTheActiveSetByName) {
  OBInterface* m = model("m");
  // The trailing true makes "fast" the active set of m.
  add(m, "addconfigset", {host().str("fast"), host().logical(true)});
  OBInterface* copy = add(m, "copyobj", {host().handle(getOBIRoot())});
  EXPECT_EQ(kelbor(copy)->getActiveConfigSetName(), "fast");
  EXPECT_TRUE(kelbor(copy)->getActiveConfigSet()->getActive());
  EXPECT_NE(kelbor(copy)->getActiveConfigSet(), kelbor(m)->getActiveConfigSet());
  // The final 1 requests one output. Switching the copy back to "default" before copying it shows
  // that the second copy follows its source's active set, not the original's.
  host().call(copy, "setactiveconfigset", {host().str("default")}, 1);
  OBInterface* second = add(copy, "copyobj", {host().handle(getOBIRoot())});
  EXPECT_EQ(kelbor(second)->getActiveConfigSetName(), "default");
  EXPECT_FALSE(kelbor(second)->getConfigSet("fast")->getActive());
  // With no target argument, copyobj places the copy at the root.
  OBInterface* third = add(m, "copyobj", {});
  EXPECT_EQ(third->getUp(), getOBIRoot());
  EXPECT_EQ(kelbor(third)->getActiveConfigSetName(), "fast");
  // m, copy, second and third make four top-level models.
  EXPECT_EQ(BQuorvixRoot::getInstance()->getModels().size(), 4u);
}

// Configuration sets belong to top-level models, however a model changes
// its parent: a model that becomes top-level gets an active "default" set
// when it has none, a model that becomes a sub-model loses its sets (a set
// the user still holds stays, detached and inactive).
TEST_F(ModelTreeTest, EveryMoveKeepsSetsOnTopLevelModelsOnly) {
  // Each move is paired with the state it should produce: topLevel marks moves that end with the
  // model at the root.
  struct Move {
    const char* what;
    std::function<void(ModelTreeTest&, OBInterface* moved, OBInterface* other)> move;
    bool topLevel;
  };
  const Move moves[] = {
      {"Parent set to a model",
       [](ModelTreeTest& t, OBInterface* moved, OBInterface* other) {
         t.host().set(moved, "Parent", t.host().handle(other), true);
       },
       false},
      {"Models restored on a model",
       [](ModelTreeTest& t, OBInterface* moved, OBInterface* other) {
         t.host().set(other, "Models", t.host().handles({moved}), true);
       },
       false},
      {"Parent set to the root",
       [](ModelTreeTest& t, OBInterface* moved, OBInterface*) {
         t.host().set(moved, "Parent", t.host().handle(getOBIRoot()), true);
       },
       true},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    OBInterface* other = model("other");
    OBInterface* moved = nullptr;
    OBInterface* fast = nullptr;
    // A top-level move starts from a sub-model, which has no sets. A move into a model starts from
    // a top-level model with an active "fast" set, so the set's removal can be observed.
    if (move.topLevel) {
      moved = add(other, "addmodel", {host().str("moved")});
      ASSERT_TRUE(kelbor(moved)->getConfigSets().empty());
    } else {
      moved = model("moved");
      fast = add(moved, "addconfigset", {host().str("fast"), host().logical(true)});
    }
    move.move(*this, moved, other);
    Kelbor* m = kelbor(moved);
    if (move.topLevel) {
      EXPECT_EQ(moved->getUp(), getOBIRoot());
      ASSERT_EQ(m->getConfigSets().size(), 1u);
      EXPECT_EQ(m->getActiveConfigSetName(), "default");
      // Asking for the "active" set returns its handle as the single output.
      OBInterface* defaults = objectOf(host().call(moved, "getconfigset", {host().str("active")}, 1).at(0));
      ASSERT_NE(defaults, nullptr);
      EXPECT_EQ(defaults->getUp(), moved);
      EXPECT_TRUE(*qxGetLogicals(host().get(defaults, "Active")));
    } else {
      EXPECT_EQ(moved->getUp(), other);
      EXPECT_TRUE(m->getConfigSets().empty());
      EXPECT_EQ(m->getActiveConfigSet(), nullptr);
      // No children remain, so the sets are gone from the model's object tree as well as from its
      // list.
      EXPECT_EQ(moved->getNumChildren(), 0u);
      // The test still holds the handle to "fast", so the set survives with no parent and no
      // model.
      EXPECT_TRUE(fast->isValid());
      EXPECT_EQ(fast->getUp(), nullptr);
      EXPECT_EQ(configSetOf(fast)->getModel(), nullptr);
      EXPECT_FALSE(*qxGetLogicals(host().get(fast, "Active")));
      // Back at the root, the model starts again from a fresh default set.
      host().set(moved, "Parent", host().handle(getOBIRoot()), true);
      ASSERT_EQ(m->getConfigSets().size(), 1u);
      EXPECT_EQ(m->getConfigSets()[0]->getName(), "default");
      EXPECT_TRUE(m->getActiveConfigSet()->getActive());
    }
    // Resetting the root clears all models, so the next iteration can create "other" and "moved"
    // again from scratch.
    host().call(getOBIRoot(), "reset");
  }
}

TEST_F(ModelTreeTest, CopyobjOnlyToTheRoot) {
  OBInterface* m = model("m");
  OBInterface* other = model("other");
  // The live object count taken before the refused call must be unchanged afterwards, so a copy to
  // a model leaves no partly built objects.
  const size_t instances = OBInterface::liveCount();
  expectHostError([&] { host().call(m, "copyobj", {host().handle(other)}, 1); }, "Kestrion:COPYOBJ_INVALIDARG");
  EXPECT_EQ(OBInterface::liveCount(), instances);
  // Only m and other remain at the root.
  EXPECT_EQ(BQuorvixRoot::getInstance()->getModels().size(), 2u);
}

}  // namespace
