// What each token of a model's texts denotes through a change of name, read
// position by position: a species renamed onto a name that other species
// hold keeps every reference of every kind, and a change of name that is
// refused leaves no trace (no warning, no notice to the host, no desktop
// event, no mark for recompilation or collision, the model as it was).
#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpi/jpi_test.hpp>

#include "ModelHostFixture.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/MathExpression.hpp"
#include "expressions/NameHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"
#include "support/ModelInvariant.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/Variant.hpp"

namespace {

class TokenMeaningTest : public ModelHostTest {
 public:
  using ModelHostTest::add;
  using ModelHostTest::model;
  using EngineHostTest::handlesOf;
  using EngineHostTest::expectHostError;
  using EngineHostTest::warningIds;

  // A reaction of the equation with the rate.
  OBInterface* reaction(OBInterface* m, const char* equation, const char* rate) {
    OBInterface* r = add(m, "addreaction", {host().str(equation)});
    if (rate) host().set(r, "ReactionRate", host().str(rate));
    return r;
  }
  OBInterface* parameter(OBInterface* m, const char* name) {
    OBInterface* p = add(m, "addparameter", {host().str(name), host().num(1)});
    host().set(p, "ConstantValue", host().logical(false));
    return p;
  }
};

// --- a species renamed onto a name other species hold ---------------------------------------

// Every kind of text that names species X of compartment c0: the rate of
// its own reaction, another reaction's rate, a rule, an event's trigger and
// function, a dose's target, a variant's entry, a kinetic law's species
// variable (and the rate it composes), and a rule naming X both bare and
// qualified.  Each row reads one reference after the rename.
struct References {
  OBInterface* model;
  OBInterface* ownRate;
  OBInterface* otherRate;
  OBInterface* law;
  OBInterface* rule;
  OBInterface* both;
  OBInterface* event;
  OBInterface* dose;
  OBInterface* variant;
};

References referencesOfX(TokenMeaningTest& t, OBInterface* m) {
  TestHost& h = t.host();
  References refs{};
  refs.model = m;
  for (const char* name : {"zz", "z1", "z2", "z3", "Vm", "Km"}) t.parameter(m, name);
  refs.ownRate = t.reaction(m, "c0.X -> null", "zz*X");
  refs.otherRate = t.reaction(m, "null -> c0.P", "2*X");
  refs.law = t.add(m, "addreaction", {h.str("c0.X -> c0.P")});
  OBInterface* law = t.add(refs.law, "addkineticlaw", {h.str("Henri-Michaelis-Menten")});
  h.set(law, "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
  h.set(law, "SpeciesVariableNames", h.cell({h.str("X")}));
  refs.rule = t.add(m, "addrule", {h.str("z1 = 2*X"), h.str("repeatedAssignment")});
  refs.both = t.add(m, "addrule", {h.str("z2 = c0.X + X"), h.str("repeatedAssignment")});
  refs.event = t.add(m, "addevent", {h.str("X > 1"), h.str("z3 = X")});
  refs.dose = t.add(m, "adddose", {h.str("d")});
  h.set(refs.dose, "TargetName", h.str("X"));
  refs.variant = t.add(m, "addvariant", {h.str("v")});
  h.set(refs.variant, "Content",
        h.cell({h.cell({h.str("species"), h.str("X"), h.str("InitialAmount"), h.num(3)})}));
  return refs;
}

// One reference kind: its text after the rename (with the species' name
// written as B) and whether it still denotes X.
struct ReferenceRow {
  const char* kind;
  std::function<std::string(TokenMeaningTest&, const References&)> text;
  const char* expected;  // "B" stands for the name the rename writes
  std::function<bool(TokenMeaningTest&, const References&, const KelborComponent* X)> denotesX;
};

// Whether every token of the owner's expression that holds the species'
// name (bare or qualified) is bound to X.
bool boundToX(const kstr::Expression* e, const KelborComponent* X) {
  kstr::Expression::ConstComponentMap map;
  e->getSymbolComponentMap(map);
  bool any = false;
  for (const auto& [token, component] : map) {
    if (token.find("ATP") == std::string::npos && token.find('X') == std::string::npos) continue;
    if (component != X) return false;
    any = true;
  }
  return any;
}

template <class T>
T* componentAs(OBInterface* o) {
  return dynamic_cast<T*>(componentOf(o));
}

std::string replaced(std::string text, const std::string& name) {
  for (size_t at = text.find('B'); at != std::string::npos; at = text.find('B', at + name.size())) {
    text.replace(at, 1, name);
  }
  return text;
}

const std::vector<ReferenceRow>& referenceRows() {
  using T = TokenMeaningTest;
  using R = References;
  using K = const KelborComponent*;
  static const std::vector<ReferenceRow> rows = {
      {"its own rate", [](T& t, const R& r) { return t.host().getString(r.ownRate, "ReactionRate"); }, "zz*B",
       [](T&, const R& r, K X) { return boundToX(componentAs<BReaction>(r.ownRate)->getReactionRateExpression().get(), X); }},
      {"another reaction's rate", [](T& t, const R& r) { return t.host().getString(r.otherRate, "ReactionRate"); },
       "2*B",
       [](T&, const R& r, K X) {
         return boundToX(componentAs<BReaction>(r.otherRate)->getReactionRateExpression().get(), X);
       }},
      {"a kinetic law's species variable",
       [](T&, const R& r) { return componentAs<BReaction>(r.law)->getKineticLaw()->getSpeciesVariableNames().at(0); },
       "B",
       [](T&, const R& r, K X) {
         const BKineticLaw* law = componentAs<BReaction>(r.law)->getKineticLaw();
         return law->variableDenotes(law->getSpeciesVariableNames().at(0), true) == X;
       }},
      {"the rate that law composes", [](T& t, const R& r) { return t.host().getString(r.law, "ReactionRate"); },
       "Vm*B/(Km + B)",
       [](T&, const R& r, K X) { return boundToX(componentAs<BReaction>(r.law)->getReactionRateExpression().get(), X); }},
      {"a rule", [](T& t, const R& r) { return t.host().getString(r.rule, "Rule"); }, "z1 = 2*B",
       [](T&, const R& r, K X) { return boundToX(componentAs<BRule>(r.rule)->getRuleExpression().get(), X); }},
      {"a rule naming it qualified and bare", [](T& t, const R& r) { return t.host().getString(r.both, "Rule"); },
       "z2 = c0.ATP + B",
       [](T&, const R& r, K X) { return boundToX(componentAs<BRule>(r.both)->getRuleExpression().get(), X); }},
      {"an event's trigger", [](T& t, const R& r) { return t.host().getString(r.event, "Trigger"); }, "B > 1",
       [](T&, const R& r, K X) { return boundToX(componentAs<BEvent>(r.event)->getTriggerExpression().get(), X); }},
      {"an event's function",
       [](T&, const R& r) { return componentAs<BEvent>(r.event)->getEventFcnExpressions().at(0)->getExpressionString(); },
       "z3 = B",
       [](T&, const R& r, K X) { return boundToX(componentAs<BEvent>(r.event)->getEventFcnExpressions().at(0).get(), X); }},
      {"a dose's target", [](T& t, const R& r) { return t.host().getString(r.dose, "TargetName"); }, "B",
       [](T&, const R& r, K X) { return componentAs<Dose>(r.dose)->resolveTarget(nullptr) == X; }},
      {"a variant's entry",
       [](T& t, const R& r) {
         return qxArrayToStdString(qxGetCell(qxGetCell(t.host().get(r.variant, "Content"), 0), 1));
       },
       "B",
       [](T& t, const R& r, K X) {
         // The commit sets the amount of what the entry names.
         t.host().call(r.variant, "commit", {t.host().handle(r.model)});
         return qxGetScalar(t.host().get(X->getOBI(), "InitialAmount")) == 3;
       }},
  };
  return rows;
}

TEST_F(TokenMeaningTest, ASpeciesRenamedOntoANameOtherSpeciesHoldKeepsEveryReference) {
  warmUpLaws([&] {
    OBInterface* m = model("warm-up");
    add(add(m, "addcompartment", {host().str("c0")}), "addspecies", {host().str("X")});
    referencesOfX(*this, m);
  });
  for (int holders = 0; holders <= 3; ++holders) {
    SCOPED_TRACE(std::to_string(holders) + " other species hold the name");
    OBInterface* m = model("m");
    OBInterface* X = add(add(m, "addcompartment", {host().str("c0")}), "addspecies", {host().str("X"), host().num(1)});
    for (int i = 1; i <= holders; ++i) {
      const std::string c = "c" + std::to_string(i);
      add(add(m, "addcompartment", {host().str(c.c_str())}), "addspecies", {host().str("ATP")});
    }
    const References refs = referencesOfX(*this, m);
    host().call(X, "rename", {host().str("ATP")});
    // With no other holder the bare name denotes X; with one or more, only
    // the qualified name does.
    const std::string name = holders == 0 ? "ATP" : "c0.ATP";
    for (const ReferenceRow& row : referenceRows()) {
      SCOPED_TRACE(row.kind);
      EXPECT_EQ(row.text(*this, refs), replaced(row.expected, name));
      EXPECT_TRUE(row.denotesX(*this, refs, componentOf(X)));
    }
    EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty())
        << kstr::testing::describe(kstr::testing::checkModelInvariant(*kelbor(m)));
    host().call(m, "delete");
  }
}

// --- a refused change of name leaves no trace -------------------------------------------------

struct RefusedCase {
  const char* label;
  // Builds the model and answers the component whose name changes.
  std::function<OBInterface*(TokenMeaningTest&, OBInterface* m)> build;
  const char* newName;
  // The message, the same for "rename" and "Name" (null: the row has no
  // "rename", as a reaction's Name is its rename).
  const char* message;
  bool byRename;
};

// The Java objects the engine made since the mark (the bridge's records:
// events, their arguments and texts), by class, with their arguments as
// they read, a host handle read as the component it is ("parameter 'k'"),
// so that two models' lists compare.  The handles must all be alive.
std::vector<std::string> desktopObjectsSince(size_t mark) {
  std::vector<std::string> made;
  const auto named = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
      size_t end = i;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end - i < 8) {
        out += text[i++];
        continue;
      }
      const auto* handle = reinterpret_cast<const OBInterface*>(std::stoull(text.substr(i, end - i)));
      const KelborComponent* component = componentOf(handle);
      out += component ? std::string(component->getType()) + " '" + kstr::qualifiedNameOf(component) + "'"
                       : "a handle";
      i = end;
    }
    return out;
  };
  const std::deque<jpiRecord>& records = jpiTestRecords();
  for (size_t i = mark; i < records.size(); ++i) {
    const jpiRecord& r = records[i];
    if (r.kind == jpiRecord::Kind::Class) continue;
    std::string text = r.kind == jpiRecord::Kind::String ? "String '" + r.text + "'" : r.className;
    for (const jpiArg& arg : r.args) text += " | " + arg.text;
    made.push_back(named(text));
  }
  return made;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

// The change-of-name cases with the host's Java machine running and every
// desktop event switched on, so that what the desktop hears shows.
class RefusedChangeOfNameTest : public TokenMeaningTest {
 protected:
  void SetUp() override {
    java_ = true;
    TokenMeaningTest::SetUp();
    jpiTestSetListenersRegistered(true);
  }
  void TearDown() override {
    jpiTestSetListenersRegistered(false);
    TokenMeaningTest::TearDown();
  }
};

TEST_F(RefusedChangeOfNameTest, ARefusedChangeOfNameLeavesNoTrace) {
  using T = TokenMeaningTest;
  const std::vector<RefusedCase> cases = {
      {"species onto a parameter's name",
       [](T& t, OBInterface* m) {
         OBInterface* A = t.add(t.add(m, "addcompartment", {t.host().str("cell")}), "addspecies", {t.host().str("A")});
         t.parameter(m, "k");
         t.host().set(t.reaction(m, "A -> null", "k*A"), "Name", t.host().str("r1"));
         return A;
       },
       "k",
       "The species 'A' cannot be renamed to 'k': in the expression 'k*A' of reaction 'r1', 'k' would then denote "
       "another component.",
       true},
      {"parameter onto a species' name under a mass-action law",
       [](T& t, OBInterface* m) {
         TestHost& h = t.host();
         t.add(t.add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
         OBInterface* kf = t.parameter(m, "kf");
         OBInterface* r1 = t.reaction(m, "A -> null", nullptr);
         h.set(r1, "Name", h.str("r1"));
         OBInterface* law = t.add(r1, "addkineticlaw", {h.str("MassAction")});
         h.call(law, "setparameter", {h.str("Forward Rate Parameter"), h.str("kf")});
         return kf;
       },
       "A",
       "The parameter 'kf' cannot be renamed to 'A': in the kinetic-law variable 'kf' of reaction 'r1', 'kf' would "
       "then denote another component.",
       true},
      {"species onto a parameter's name beside an event of many functions",
       [](T& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cell = t.add(m, "addcompartment", {h.str("cell")});
         OBInterface* A = t.add(cell, "addspecies", {h.str("A")});
         for (const char* name : {"B", "C", "D"}) t.add(cell, "addspecies", {h.str(name)});
         t.parameter(m, "k");
         // Two functions the rename writes again, one it reads, two it
         // leaves alone; the one it refuses comes last.
         OBInterface* e = t.add(m, "addevent",
                                {h.str("A > 1"), h.cell({h.str("A = 1"), h.str("B = k"), h.str("C = 2*A"),
                                                         h.str("D = B + C"), h.str("B = A + k")})});
         h.set(e, "Name", h.str("e1"));
         return A;
       },
       "k",
       "The species 'A' cannot be renamed to 'k': in the expression 'B = k' of event 'e1', 'k' would then denote "
       "another component.",
       true},
      {"compartment onto a parameter's name",
       [](T& t, OBInterface* m) {
         OBInterface* cell = t.add(m, "addcompartment", {t.host().str("cell")});
         t.add(cell, "addspecies", {t.host().str("A")});
         t.parameter(m, "k");
         t.parameter(m, "x");
         t.add(m, "addrule", {t.host().str("x = 2*k + A"), t.host().str("repeatedAssignment")});
         return cell;
       },
       "k",
       "The compartment 'cell' cannot be renamed to 'k': in the expression 'x = 2*k + A' of rule 'x = 2*k + A', 'k' "
       "would then denote another component.",
       true},
      {"reaction onto a compartment holding its law parameter's name",
       [](T& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* cc = t.add(m, "addcompartment", {h.str("cc")});
         t.add(cc, "addspecies", {h.str("kf")});
         t.add(cc, "addspecies", {h.str("A")});
         OBInterface* r1 = t.reaction(m, "A -> null", "kf*A");
         t.add(t.add(r1, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf")});
         h.set(r1, "Name", h.str("r1"));
         h.set(t.reaction(m, "A -> null", "2*r1.kf"), "Name", h.str("r2"));
         // A variant entry naming a parameter cc.kf names nothing, and names
         // nothing again once the Name is refused.
         OBInterface* v = t.add(m, "addvariant", {h.str("v")});
         h.set(v, "Content", h.cell({h.cell({h.str("parameter"), h.str("cc.kf"), h.str("Value"), h.num(3)})}));
         return r1;
       },
       "cc",
       "The reaction 'r1' cannot be renamed to 'cc': in the expression '2*r1.kf' of reaction 'r2', 'r1.kf' would "
       "then denote another component.",
       false},
  };
  warmUpLaws([&] {
    for (const RefusedCase& c : cases) c.build(*this, model("warm-up"));
  });
  // A model of the case with every desktop event switched on, and the
  // accepted change of the component's name to "fresh", with what the
  // desktop heard of it.
  const auto build = [this](const RefusedCase& c, OBInterface*& m) {
    m = model("m");
    for (const char* events : {"SendReactionExpressionEvents", "SendRuleExpressionEvents",
                               "SendEventExpressionEvents", "SendInUseCountEvents"}) {
      host().set(m, events, host().logical(true));
    }
    return c.build(*this, m);
  };
  const auto changeName = [this](OBInterface* target, const char* name, bool byName) {
    if (byName) {
      host().set(target, "Name", host().str(name));
    } else {
      host().call(target, "rename", {host().str(name)});
    }
  };
  const auto acceptedChange = [&](OBInterface* target, bool byName) {
    const size_t mark = jpiTestRecords().size();
    changeName(target, "fresh", byName);
    return desktopObjectsSince(mark);
  };
  for (const RefusedCase& c : cases) {
    for (const bool byName : {false, true}) {
      if (!byName && !c.byRename) continue;
      SCOPED_TRACE(std::string(c.label) + (byName ? ", by Name" : ", by rename"));
      OBInterface* m = nullptr;
      OBInterface* target = build(c, m);
      Kelbor& k = *kelbor(m);
      k.setCompileNeeded(false);
      const kstr::testing::ModelDump before = kstr::testing::dumpModel(k);
      host().clearLogs();
      const size_t mark = jpiTestRecords().size();
      expectHostError([&] { changeName(target, c.newName, byName); }, "Kestrion:RenameChangesMeaning", c.message);
      EXPECT_EQ(warningIds(), std::vector<std::string>{});
      EXPECT_EQ(host().postSetEvents().size(), 0u);
      EXPECT_FALSE(k.getCompileNeeded());
      EXPECT_EQ(kstr::testing::describe(kstr::testing::compareDumps(before, kstr::testing::dumpModel(k))), "");
      // The desktop heard nothing: no event, no expression state, no count.
      EXPECT_EQ(desktopObjectsSince(mark), std::vector<std::string>{});
      // An accepted change afterwards tells the desktop what the same change
      // tells it on a model that never saw the refused one.
      const std::vector<std::string> accepted = acceptedChange(target, byName);
      host().call(m, "delete");
      const std::vector<std::string> direct = acceptedChange(build(c, m), byName);
      host().call(m, "delete");
      EXPECT_TRUE(anyContains(accepted, "ExpressionDirtyEvent"));
      // The users are told in an order that follows where they stand in
      // memory: the events are compared as a multiset, one line each.
      const auto lines = [](std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        std::string all;
        for (const std::string& text : texts) all += text + "\n";
        return all;
      };
      EXPECT_EQ(lines(accepted), lines(direct));
    }
  }
}

// --- a copy of a model denotes what the original denotes ---------------------------------------

// Every reference of a dump by its label: its text and, per token, what the
// token denotes (by its kind and qualified name, or "nothing"), so that the
// references of two models compare.
std::map<std::string, std::string> readable(const kstr::testing::ModelDump& dump) {
  std::map<std::string, std::string> out;
  for (const auto& [key, reference] : dump.references) {
    std::string line = "'" + reference.text + "':";
    for (const auto& [token, denoted] : reference.tokens) {
      auto found = denoted ? dump.components.find(denoted) : dump.components.end();
      line += " " + token + " -> " + (found != dump.components.end() ? found->second : "nothing");
    }
    out[reference.label] = line;
  }
  return out;
}

TEST_F(TokenMeaningTest, ACopyOfAModelDenotesWhatTheOriginalDenotes) {
  warmUpLaws([&] {
    OBInterface* m = model("warm-up");
    add(add(m, "addcompartment", {host().str("c1")}), "addspecies", {host().str("A")});
    add(reaction(m, "A -> null", nullptr), "addkineticlaw", {host().str("MassAction")});
    host().call(m, "copyobj", {}, 1);
  });
  OBInterface* m = model("m");
  TestHost& h = host();
  // k names two species: every text naming it bare denotes nothing.
  OBInterface* c1 = add(m, "addcompartment", {h.str("c1")});
  OBInterface* c2 = add(m, "addcompartment", {h.str("c2")});
  for (OBInterface* c : {c1, c2}) {
    add(c, "addspecies", {h.str("k")});
    add(c, "addspecies", {h.str("A")});
  }
  parameter(m, "zz");
  parameter(m, "kf");
  add(m, "addrule", {h.str("zz = 2*k"), h.str("repeatedAssignment")});
  add(m, "addevent", {h.str("k > 1"), h.str("zz = c1.k")});
  OBInterface* dose = add(m, "adddose", {h.str("d")});
  h.set(dose, "TargetName", h.str("k"));
  OBInterface* variant = add(m, "addvariant", {h.str("v")});
  h.set(variant, "Content", h.cell({h.cell({h.str("species"), h.str("k"), h.str("InitialAmount"), h.num(3)})}));
  // A rate naming its own law parameter while a model parameter holds the
  // name, and an equation writing a species twice.
  OBInterface* r1 = reaction(m, "c1.A + c1.A -> c2.A", "kf*c1.A");
  add(add(r1, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf")});
  h.set(r1, "Name", h.str("r1"));
  add(m, "addrule", {h.str("zz = r1.kf + r1"), h.str("repeatedAssignment")});
  host().clearLogs();
  OBInterface* copy = objectOf(host().call(m, "copyobj", {}, 1).at(0));
  // Nothing was taken over: the copy only restates what the original holds,
  // and says nothing "addevent" would not (the event's delay units are
  // those every event starts with).
  EXPECT_EQ(warningIds(), std::vector<std::string>{});
  EXPECT_EQ(readable(kstr::testing::dumpModel(*kelbor(copy))), readable(kstr::testing::dumpModel(*kelbor(m))));
  EXPECT_EQ(host().getString(handlesOf(host().get(copy, "Reactions")).at(0), "Reaction"), "c1.A + c1.A -> c2.A");
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(copy)).empty());
  host().call(copy, "delete");
  host().call(m, "delete");
}

// --- a default name that would move onto another component's name ------------------------------

// A compartment named like the first unnamed reaction holds a species kf:
// the name "UnnamedReaction_1.kf" denotes that species.  A text naming the
// second reaction's kf by its default name would, once the first reaction
// goes or the two trade places, be rewritten to that name and denote the
// species: the deletion and the reordering are refused, naming the text.
TEST_F(TokenMeaningTest, ADefaultNameThatWouldMoveOntoAnotherComponentsNameIsRefused) {
  TestHost& h = host();
  OBInterface* m = model("m");
  add(add(m, "addcompartment", {h.str("UnnamedReaction_1")}), "addspecies", {h.str("kf")});
  add(add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A")});
  std::vector<OBInterface*> unnamed;
  for (int i = 0; i < 2; ++i) {
    OBInterface* r = reaction(m, "cell.A -> null", "kf*cell.A");
    add(add(r, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf")});
    unnamed.push_back(r);
  }
  OBInterface* r3 = reaction(m, "cell.A -> null", "UnnamedReaction_2.kf*cell.A");
  h.set(r3, "Name", h.str("r3"));
  OBInterface* v = add(m, "addvariant", {h.str("v")});
  h.set(v, "Content",
        h.cell({h.cell({h.str("parameter"), h.str("UnnamedReaction_2.kf"), h.str("Value"), h.num(3)})}));
  const kstr::testing::ModelDump before = kstr::testing::dumpModel(*kelbor(m));
  const std::string taken =
      "the default name 'UnnamedReaction_2.kf' would become 'UnnamedReaction_1.kf', which species "
      "'UnnamedReaction_1.kf' answers, in the expression 'UnnamedReaction_2.kf*cell.A' of reaction 'r3', variant 'v'";
  host().clearLogs();
  EXPECT_FALSE(h.destroy(unnamed[0]));
  ASSERT_EQ(warningIds(), std::vector<std::string>{"Kestrion:DELETE_REACTION_DEFAULT_NAME_TAKEN"});
  EXPECT_EQ(host().warnings()[0].text, "Warning: The reaction was not deleted: " + taken +
                                           ".\n Give that reaction a Name first: those texts then follow it.");
  qxArray* order = qxCreateHandleArray(3, 1);
  qxSetHandle(order, 0, unnamed[1]);
  qxSetHandle(order, 1, unnamed[0]);
  qxSetHandle(order, 2, r3);
  expectHostError([&] { h.call(m, "reorder", {h.own(order)}); }, "Kestrion:ReorderMovesDefaultName",
                  "The reactions were not reordered: " + taken +
                      ". Give that reaction a Name first: those texts then follow it.");
  EXPECT_EQ(kstr::testing::describe(kstr::testing::compareDumps(before, kstr::testing::dumpModel(*kelbor(m)))), "");
  // Named, the reaction takes its texts with it, and the first can go.
  h.set(unnamed[1], "Name", h.str("r2"));
  EXPECT_EQ(h.getString(r3, "ReactionRate"), "r2.kf*cell.A");
  EXPECT_TRUE(h.destroy(unnamed[0]));
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty());
  h.call(m, "delete");
}

// A kinetic-law parameter renamed onto a name two species hold: its rate
// writes the parameter qualified, which keeps what the token denotes.
// A bare name two species hold denotes nothing; once one of them is
// renamed away, it denotes the other.  A rate's token and a kinetic law's
// species variable are read by the one comparison, so the rename goes
// through for both alike, and each denotes the remaining holder.
TEST_F(TokenMeaningTest, ANameARenameFreesReadsTheSameInARateAndInALawVariable) {
  struct Built {
    OBInterface *a1, *a2, *rate, *lawReaction;
  };
  const auto build = [this](OBInterface* m) {
    TestHost& h = host();
    Built b{};
    b.a1 = add(add(m, "addcompartment", {h.str("c1")}), "addspecies", {h.str("A")});
    b.a2 = add(add(m, "addcompartment", {h.str("c2")}), "addspecies", {h.str("A")});
    for (const char* name : {"Vm", "Km", "k"}) parameter(m, name);
    b.rate = reaction(m, "null -> c1.P", "k*A");
    b.lawReaction = add(m, "addreaction", {h.str("null -> c1.P")});
    OBInterface* law = add(b.lawReaction, "addkineticlaw", {h.str("Henri-Michaelis-Menten")});
    h.set(law, "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
    h.set(law, "SpeciesVariableNames", h.cell({h.str("A")}));
    return b;
  };
  warmUpLaws([&] { build(model("warm-up")); });
  OBInterface* m = model("m");
  const Built b = build(m);
  const auto denoted = [](OBInterface* r) {
    return dynamic_cast<BReaction*>(componentOf(r))->getReactionRateExpression()->getResolvedComponent("A");
  };
  ASSERT_EQ(denoted(b.rate), nullptr);
  ASSERT_EQ(denoted(b.lawReaction), nullptr);
  host().call(b.a2, "rename", {host().str("B")});
  EXPECT_EQ(host().getString(b.rate, "ReactionRate"), "k*A");
  EXPECT_EQ(denoted(b.rate), componentOf(b.a1));
  EXPECT_EQ(denoted(b.lawReaction), componentOf(b.a1));
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty())
      << kstr::testing::describe(kstr::testing::checkModelInvariant(*kelbor(m)));
  host().call(m, "delete");
}

TEST_F(TokenMeaningTest, ALawParameterRenamedOntoANameTwoSpeciesHoldIsWrittenQualified) {
  TestHost& h = host();
  OBInterface* m = model("m");
  for (const char* c : {"c1", "c2"}) {
    OBInterface* compartment = add(m, "addcompartment", {h.str(c)});
    add(compartment, "addspecies", {h.str("X")});
    add(compartment, "addspecies", {h.str("Y")});
  }
  OBInterface* r1 = reaction(m, "c1.X -> null", "kf*c1.X");
  OBInterface* kf = add(add(r1, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf")});
  h.set(r1, "Name", h.str("r1"));
  h.call(kf, "rename", {h.str("Y")});
  EXPECT_EQ(h.getString(r1, "ReactionRate"), "r1.Y*c1.X");
  EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty());
  h.call(m, "delete");
}

}  // namespace
