// A compartment that joins a model with everything below it (its species
// and nested compartments), by each way a user's script or the host has:
// "Owner", a compartment's "Compartments", an "addcompartment"
// 'Compartments' pair, copyobj, and a restore's top-level compartments.
// Each arrival is set against the model built one component at a time in
// the tree's order (the restore against the restore of that model), in a
// model whose rate, rule and event name what the arrival makes ambiguous:
// the same texts (and the one written by hand for the rate), every name
// bound, verify silent, the same kinetic laws, rules and events in the SBML
// write, and a take-over warning exactly where a text changes what it
// denotes (a restore says none).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>
#include <sbml/SBMLTypes.h>

#include "ModelHostFixture.hpp"
#include "support/ModelInvariant.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/WrittenBinding.hpp"

namespace {

using kstr::testing::describe;

// A compartment with its species and the compartments below it.
struct Tree {
  std::string name;
  std::vector<std::string> species;
  std::vector<Tree> inner;
};

struct ArrivalRow {
  const char* label;
  std::vector<std::string> held;  // the species of c1 (besides Z, which R1 and R2 consume)
  std::string formula;            // what R1's rate, the rule and the event name, before the arrival
  Tree arriving;
  std::string arrived;  // the formula once the tree is in, written by hand
  bool takesOver;       // a name of the formula comes to denote another component
};

const std::vector<ArrivalRow>& arrivalRows() {
  static const std::vector<ArrivalRow> rows = {
      {"two names held once each", {"A", "B"}, "k*A*B", {"c2", {"A", "B"}, {}}, "k*c1.A*c1.B", false},
      {"three names held once each",
       {"A", "B", "C"},
       "k*A*B*C",
       {"c2", {"C", "A"}, {{"c3", {"B"}, {}}}},
       "k*c1.A*c1.B*c1.C",
       false},
      // The species takes the name from the parameter.  Restored, the
      // event (which comes back before the compartments, after the
      // parameters) names the species as saved.
      {"a parameter named like a species arriving once",
       {"A"},
       "k*A",
       {"c2", {"A", "k"}, {}},
       "k*c1.A",
       true},
      // The first species of the name takes it from the parameter, and is
      // named qualified once the second comes.
      {"a parameter named like a species arriving twice",
       {"A"},
       "k*A",
       {"c2", {"A", "k"}, {{"c3", {"k"}, {}}}},
       "c2.k*c1.A",
       true},
      // The first of the name to arrive binds the waiting name, and is
      // named qualified once the second comes.
      {"a waiting name brought twice", {"A"}, "k*A*D", {"c2", {"D", "A"}, {{"c3", {"D"}, {}}}}, "k*c1.A*c2.D", false},
      {"one shared name", {"A"}, "k*A", {"c2", {"A"}, {}}, "k*c1.A", false},
  };
  return rows;
}

enum class Way { owner, compartments, addcompartmentPair, copy, restore };

const char* wayName(Way way) {
  switch (way) {
    case Way::owner:
      return "Owner";
    case Way::compartments:
      return "a compartment's Compartments";
    case Way::addcompartmentPair:
      return "an addcompartment 'Compartments' pair";
    case Way::copy:
      return "copyobj";
    case Way::restore:
      return "a restore's top-level compartments";
  }
  return "";
}

// The texts of a model by owner and slot.
using Texts = std::map<std::string, std::string>;

class CompartmentArrivalTest : public ModelHostTest {
 protected:
  struct Built {
    OBInterface* model;
    OBInterface* c1;
  };

  // c1 holding the row's species and Z; parameters k, kf, x and y; R1
  // (Z -> null) with the formula as its rate, R2 (Z -> null) with a
  // mass-action law over kf; the rule y = formula; the event
  // formula > 1 -> x = formula.
  Built base(const ArrivalRow& row, const char* name) {
    TestHost& h = host();
    OBInterface* m = model(name);
    OBInterface* c1 = add(m, "addcompartment", {h.str("c1")});
    for (const std::string& s : row.held) add(c1, "addspecies", {h.str(s.c_str())});
    add(c1, "addspecies", {h.str("Z")});
    add(m, "addparameter", {h.str("k"), h.num(2.0)});
    add(m, "addparameter", {h.str("kf"), h.num(3.0)});
    for (const char* variable : {"x", "y"}) {
      h.set(add(m, "addparameter", {h.str(variable)}), "ConstantValue", h.logical(false));
    }
    OBInterface* r1 = add(m, "addreaction", {h.str("c1.Z -> null")});
    h.set(r1, "Name", h.str("R1"));
    h.set(r1, "ReactionRate", h.str(row.formula.c_str()));
    OBInterface* r2 = add(m, "addreaction", {h.str("c1.Z -> null")});
    h.set(r2, "Name", h.str("R2"));
    h.set(add(r2, "addkineticlaw", {h.str("MassAction")}), "ParameterVariableNames", h.str("kf"));
    add(m, "addrule", {h.str(("y = " + row.formula).c_str())});
    add(m, "addevent", {h.str((row.formula + " > 1").c_str()), h.str(("x = " + row.formula).c_str())});
    return {m, c1};
  }

  // The tree as a compartment of no model.
  OBInterface* freeTree(const Tree& tree) {
    OBInterface* c = host().construct("Kestrion.Compartment", {host().str(tree.name.c_str())});
    fill(c, tree);
    return c;
  }

  void fill(OBInterface* c, const Tree& tree) {
    for (const std::string& s : tree.species) add(c, "addspecies", {host().str(s.c_str())});
    for (const Tree& inner : tree.inner) fill(add(c, "addcompartment", {host().str(inner.name.c_str())}), inner);
  }

  // The arrival's components added one at a time below the owner, in the
  // tree's order: a compartment, its species, then the compartments below it.
  void oneAtATime(OBInterface* owner, const Tree& tree) {
    fill(add(owner, "addcompartment", {host().str(tree.name.c_str())}), tree);
  }

  // The model the tree joins by the way, and the warnings the arrival gave.
  OBInterface* arrive(const ArrivalRow& row, Way way, std::vector<std::string>& warnings) {
    TestHost& h = host();
    const Built b = base(row, wayName(way));
    OBInterface* tree = freeTree(row.arriving);
    h.clearLogs();
    switch (way) {
      case Way::owner:
        h.set(tree, "Owner", h.handle(b.c1));
        break;
      case Way::compartments:
        h.set(b.c1, "Compartments", h.handles({tree}));
        break;
      case Way::addcompartmentPair:
        add(b.c1, "addcompartment", {h.str("wrap"), h.str("Compartments"), h.handles({tree})});
        break;
      case Way::copy:
        h.call(tree, "copyobj", {h.handle(b.c1)}, 1);
        break;
      case Way::restore:
        break;
    }
    warnings = warningIds();
    return b.model;
  }

  // The model saved and restored, and the warnings the restore gave.
  OBInterface* restored(OBInterface* saved, std::vector<std::string>& warnings) {
    host().clearLogs();
    OBInterface* restored = host().saveAndRestore(saved);
    warnings = warningIds();
    return restored;
  }

  // The same model built one component at a time (below "wrap" where the
  // way makes that compartment), and the warnings the components gave.
  OBInterface* builtOneAtATime(const ArrivalRow& row, Way way, std::vector<std::string>& warnings) {
    const Built b = base(row, "one at a time");
    OBInterface* owner = b.c1;
    if (way == Way::addcompartmentPair) owner = add(b.c1, "addcompartment", {host().str("wrap")});
    host().clearLogs();
    oneAtATime(owner, row.arriving);
    warnings = warningIds();
    return b.model;
  }

  std::vector<std::string> warningIds() {
    std::vector<std::string> ids;
    for (const hbRecordedWarning& w : host().warnings()) ids.push_back(w.id);
    return ids;
  }

  Texts texts(OBInterface* m) {
    TestHost& h = host();
    Texts out;
    for (OBInterface* r : handlesOf(h.get(m, "Reactions"))) {
      out["reaction " + nameOf(r)] = h.getString(r, "Reaction");
      out["rate " + nameOf(r)] = h.getString(r, "ReactionRate");
    }
    for (OBInterface* rule : handlesOf(h.get(m, "Rules"))) out["rule"] += h.getString(rule, "Rule") + ";";
    for (OBInterface* event : handlesOf(h.get(m, "Events"))) {
      out["trigger"] += h.getString(event, "Trigger") + ";";
      for (const std::string& f : stringsOf(h.get(event, "EventFcns"))) out["event functions"] += f + ";";
    }
    return out;
  }

  static std::vector<std::string> stringsOf(const qxArray* array) {
    std::vector<std::string> out;
    if (!array) return out;
    if (!qxIsCell(array)) {
      out.push_back(textOf(array));
      return out;
    }
    for (size_t i = 0; i < qxGetNumberOfElements(array); ++i) out.push_back(textOf(qxGetCell(array, i)));
    return out;
  }

  // The written kinetic laws, rules and events, each formula with the ids
  // read back by libSBML replaced by names that do not depend on how the
  // file numbers them: "compartment.species", a parameter's name.
  std::map<std::string, std::string> writtenFormulas(OBInterface* m) {
    OBInterface* service = host().construct("SBMLReadWrite");
    const std::string text = textOf(host().call(service, "sbmlwrite", {host().handle(m)}, 1).at(0));
    host().release(service);
    std::map<std::string, std::string> out;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const Model* file = document ? document->getModel() : nullptr;
    EXPECT_NE(file, nullptr) << text;
    if (!file) return out;
    std::map<std::string, std::string> names = sbmlmeaning::namesByLayout(*file);
    const auto formula = [&names](const ASTNode* math) {
      if (!math) return std::string("(none)");
      std::unique_ptr<ASTNode> named(math->deepCopy());
      renameNames(named.get(), names);
      char* written = SBML_formulaToL3String(named.get());
      std::string result = written ? written : "";
      free(written);
      return result;
    };
    for (unsigned i = 0; i < file->getNumReactions(); ++i) {
      const Reaction* r = file->getReaction(i);
      const KineticLaw* law = r->getKineticLaw();
      out["law " + (r->isSetName() ? r->getName() : r->getId())] = formula(law ? law->getMath() : nullptr);
    }
    for (unsigned i = 0; i < file->getNumRules(); ++i) {
      const Rule* rule = file->getRule(i);
      out["rule " + names[rule->getVariable()]] = formula(rule->getMath());
    }
    for (unsigned i = 0; i < file->getNumEvents(); ++i) {
      const Event* event = file->getEvent(i);
      const std::string label = "event " + std::to_string(i);
      out[label + " trigger"] = formula(event->getTrigger() ? event->getTrigger()->getMath() : nullptr);
      for (unsigned a = 0; a < event->getNumEventAssignments(); ++a) {
        const EventAssignment* assignment = event->getEventAssignment(a);
        out[label + " " + names[assignment->getVariable()]] = formula(assignment->getMath());
      }
    }
    return out;
  }

  // Every name node of the tree renamed by the map, in one pass.
  static void renameNames(ASTNode* node, const std::map<std::string, std::string>& names) {
    if (node->isName() && node->getName()) {
      auto found = names.find(node->getName());
      if (found != names.end()) node->setName(found->second.c_str());
    }
    for (unsigned i = 0; i < node->getNumChildren(); ++i) renameNames(node->getChild(i), names);
  }

  // Verify raises nothing and warns nothing.
  void expectVerifySilent(OBInterface* m) {
    host().clearLogs();
    const std::optional<HostCallError> error = TestHost::errorOf([&] { host().call(m, "verify"); });
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    EXPECT_EQ(warningIds(), std::vector<std::string>());
  }
};

// Every way of arriving times every row, against the model built one
// component at a time (a restore: that model, saved and restored).
TEST_F(CompartmentArrivalTest, ASubtreeArrivesAsItsComponentsAddedOneAtATime) {
  warmUpLaws([&] {
    std::vector<std::string> ignored;
    builtOneAtATime(arrivalRows().front(), Way::owner, ignored);
  });
  for (const ArrivalRow& row : arrivalRows()) {
    for (Way way : {Way::owner, Way::compartments, Way::addcompartmentPair, Way::copy, Way::restore}) {
      SCOPED_TRACE(std::string(row.label) + ", by " + wayName(way));
      std::vector<std::string> expectedWarnings;
      std::vector<std::string> warnings;
      OBInterface* reference = builtOneAtATime(row, way, expectedWarnings);
      OBInterface* arrived = way == Way::restore ? restored(reference, warnings) : arrive(row, way, warnings);
      const Texts texts = this->texts(arrived);
      EXPECT_EQ(texts.at("rate R1"), row.arrived);
      EXPECT_EQ(texts, this->texts(reference));
      for (OBInterface* m : {arrived, reference}) {
        expectVerifySilent(m);
        EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty())
            << describe(kstr::testing::checkModelInvariant(*kelbor(m)));
        EXPECT_TRUE(kstr::testing::checkWriteFollowsBinding(host(), m).empty())
            << describe(kstr::testing::checkWriteFollowsBinding(host(), m));
      }
      // Both laws, the rule and the event (with its one assignment) are
      // written, alike.
      const std::map<std::string, std::string> written = writtenFormulas(arrived);
      EXPECT_EQ(written.size(), 5u);
      EXPECT_EQ(written, writtenFormulas(reference));
      // A take-over is said where a name comes to denote another
      // component, as the components one at a time say it; a restore
      // changes no meaning and says nothing.
      const std::vector<std::string> takeOver = {"Kestrion:ComponentTakesOverName"};
      EXPECT_EQ(expectedWarnings, row.takesOver ? takeOver : std::vector<std::string>());
      EXPECT_EQ(warnings, way == Way::restore ? std::vector<std::string>() : expectedWarnings);
      host().call(arrived, "delete");
      host().call(reference, "delete");
    }
  }
}

// A restore gives the texts back as they were saved, also where that is
// not what an arrival leaves: an event and a rule naming bare a name two
// species hold (bound to nothing) beside a parameter of the name (which the
// event, restored before the compartments, names until they come), and a
// name one species holds beside a parameter of it.  Nothing is said.
TEST_F(CompartmentArrivalTest, ARestoreGivesTextsBackAsSaved) {
  TestHost& h = host();
  OBInterface* m = model("saved");
  OBInterface* c1 = add(m, "addcompartment", {h.str("c1")});
  OBInterface* c2 = add(m, "addcompartment", {h.str("c2")});
  for (const char* s : {"k", "A"}) add(c1, "addspecies", {h.str(s)});
  add(c2, "addspecies", {h.str("k")});
  for (const char* p : {"k", "A", "x", "y"}) h.set(add(m, "addparameter", {h.str(p)}), "ConstantValue", h.logical(false));
  add(m, "addevent", {h.str("k*A > 1"), h.str("x = k*A")});
  add(m, "addrule", {h.str("y = k*A")});
  const Texts saved = texts(m);
  EXPECT_EQ(saved.at("trigger"), "k*A > 1;");
  h.clearLogs();
  OBInterface* back = h.saveAndRestore(m);
  EXPECT_EQ(warningIds(), std::vector<std::string>());
  EXPECT_EQ(texts(back), saved);
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(back)).empty())
      << describe(kstr::testing::checkModelInvariant(*kelbor(back)));
  const auto dumped = [](OBInterface* model) {
    std::map<std::string, std::string> denoted;
    for (const auto& [key, reference] : kstr::testing::dumpModel(*kelbor(model)).references) {
      for (const auto& [token, component] : reference.tokens) {
        denoted[reference.label + " " + token] = component ? component->getType() + std::string(" ") + component->getName() : "";
      }
    }
    return denoted;
  };
  EXPECT_EQ(dumped(back), dumped(m));
  host().call(back, "delete");
  host().call(m, "delete");
}

}  // namespace
