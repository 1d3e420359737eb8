// What each token of a model's texts denotes through a change of name, read
// position by position: a species renamed onto a name that other species
// hold keeps every reference of every kind, and a change of name that is
// refused leaves no trace (no warning, no notice to the host, no mark for
// recompilation, the model as it was).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ModelHostFixture.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/MathExpression.hpp"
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

}  // namespace
