// A rule, an event or a dose that names a kinetic-law parameter by its
// qualified name ("R1.kf", or "UnnamedReaction_1.kf" while the reaction has
// no name) through the edits that move such a name: the reaction takes a
// Name, the reactions are reordered, a reaction is deleted, the parameter
// is renamed, another reaction takes the name.  After each, the text, what
// "verify" says and the value the written SBML file gives the rule or the
// event follow the same parameter (or all say it is gone), or the edit is
// refused with a clear error.
#include <sbml/SBMLTypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"

#include "variants_doses/Dose.hpp"

namespace sbmltest {
namespace {

enum class Owner { rule, event, dose };
const char* const kOwnerNames[] = {"rule", "event", "dose"};

// Reactions 1 (kf = 1) and 2 (kf = 7), both "A -> null" with the rate
// kf*A, named R1 and R2 or unnamed; a model parameter k2; and the owner
// naming reaction 1's kf.
struct World {
  OBInterface* model = nullptr;
  OBInterface* first = nullptr;
  OBInterface* second = nullptr;
  OBInterface* owner = nullptr;
};

class LawParameterReferenceTest;

struct Step {
  const char* label;
  std::function<void(LawParameterReferenceTest&, World&)> edit;
  // The owner's text after the edit with the reactions named and unnamed.
  const char* namedText;
  const char* unnamedText;
  // The error of a refused edit (the text then stays as it was).
  const char* namedRefusal;
  const char* unnamedRefusal;
  // Whether the text still denotes reaction 1's kf (else it denotes
  // nothing: verify names it and the write leaves it out).
  bool namedKept;
  bool unnamedKept;
};

class LawParameterReferenceTest : public SbmlHostTest {
 public:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }

  OBInterface* reaction(OBInterface* m, double kf, const char* name) {
    OBInterface* r = add(m, "addreaction", {host().str("A -> null")});
    OBInterface* law = add(r, "addkineticlaw", {host().str("Unknown")});
    add(law, "addparameter", {host().str("kf"), host().num(kf)});
    host().set(r, "ReactionRate", host().str("kf*A"));
    if (name) host().set(r, "Name", host().str(name));
    return r;
  }

  World build(Owner owner, bool named) {
    TestHost& h = host();
    World w;
    w.model = h.construct("Model", {h.str("m")});
    add(add(w.model, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A"), h.num(1)});
    w.first = reaction(w.model, 1, named ? "R1" : nullptr);
    w.second = reaction(w.model, 7, named ? "R2" : nullptr);
    h.set(add(w.model, "addparameter", {h.str("k2"), h.num(0)}), "ConstantValue", h.logical(false));
    OBInterface* kf = lawParameterOf(w.first);
    h.set(kf, "ConstantValue", h.logical(true));
    const std::string name = named ? "R1.kf" : "UnnamedReaction_1.kf";
    const std::string assignment = "k2 = " + name;
    switch (owner) {
      case Owner::rule:
        w.owner = add(w.model, "addrule", {h.str(assignment.c_str()), h.str("repeatedAssignment")});
        break;
      case Owner::event:
        w.owner = add(w.model, "addevent", {h.str("time > 1"), h.str(assignment.c_str())});
        break;
      case Owner::dose:
        w.owner = add(w.model, "adddose", {h.str("d")});
        h.set(w.owner, "TargetName", h.str("A"));
        h.set(w.owner, "Amount", h.num(1));
        h.set(w.owner, "DurationParameterName", h.str(name.c_str()));
        break;
    }
    return w;
  }

  OBInterface* lawParameterOf(OBInterface* reaction) {
    OBInterface* law = objectOf(host().get(reaction, "KineticLaw"));
    return handlesOf(host().get(law, "Parameters")).at(0);
  }

  std::string textOf(Owner owner, OBInterface* o) {
    switch (owner) {
      case Owner::rule: return host().getString(o, "Rule");
      case Owner::event: return qxArrayToStdString(qxGetCell(host().get(o, "EventFcns"), 0));
      case Owner::dose: return host().getString(o, "DurationParameterName");
    }
    return "";
  }

  // "" when verify passes, else its error's identifier: the model's for a
  // rule or an event, the dose's own for a dose.
  std::string verifyOf(Owner owner, const World& w) {
    if (owner == Owner::dose) {
      // A dose's verify stacks its faults and answers whether it passed.
      kstr_stacked_clear();
      const auto* dose = dynamic_cast<const Dose*>(componentOf(w.owner));
      const bool passed = dose->verify(nullptr);
      const std::string id = passed                             ? ""
                             : kstr_stacked_entries().empty() ? "failed"
                                                              : kstr_stacked_entries().front().id;
      kstr_stacked_clear();
      return id;
    }
    std::optional<HostCallError> error = TestHost::errorOf([&] { host().call(w.model, "verify"); });
    kstr_stacked_clear();
    return error ? error->id : "";
  }

  // The value the written file gives k2 by the rule or the event, or
  // nothing when the file holds no such assignment.
  std::optional<double> writtenValue(Owner owner, const World& w) {
    const std::string text = writeText(w.model);
    std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const Model* file = document->getModel();
    if (!file) return std::nullopt;
    // The file names components by their identifiers, k2 by its name.
    std::string k2;
    for (unsigned i = 0; i < file->getNumParameters(); ++i) {
      if (file->getParameter(i)->getName() == "k2") k2 = file->getParameter(i)->getId();
    }
    const ASTNode* math = nullptr;
    if (owner == Owner::rule) {
      if (const Rule* rule = file->getRule(k2)) math = rule->getMath();
    } else {
      for (unsigned i = 0; i < file->getNumEvents(); ++i) {
        const Event* event = file->getEvent(i);
        for (unsigned j = 0; j < event->getNumEventAssignments(); ++j) {
          if (event->getEventAssignment(j)->getVariable() == k2) math = event->getEventAssignment(j)->getMath();
        }
      }
    }
    if (!math) return std::nullopt;
    return sbmlmeaning::evaluate(
        *math,
        [file](const std::string& id) {
          const Parameter* p = file->getParameter(id);
          if (!p) throw sbmlmeaning::MathError("no parameter " + id);
          return p->getValue();
        },
        *file);
  }

  // What the dose's duration parameter resolves to, by its value (0: none).
  double doseParameterValue(const World& w) {
    std::vector<qxArray*> out =
        host().call(w.owner, "resolvedurationparameter", {host().handle(w.model)}, 1);
    OBInterface* found = out.empty() ? nullptr : objectOf(out[0]);
    return found ? qxGetScalar(host().get(found, "Value")) : 0;
  }
};

// Reverses the model's reactions.
void reverseReactions(LawParameterReferenceTest& t, World& w) {
  std::vector<OBInterface*> reactions = t.handlesOf(t.host().get(w.model, "Reactions"));
  std::reverse(reactions.begin(), reactions.end());
  qxArray* order = qxCreateHandleArray(reactions.size(), 1);
  for (size_t i = 0; i < reactions.size(); ++i) qxSetHandle(order, i, reactions[i]);
  t.host().call(w.model, "reorder", {t.host().own(order)});
}

TEST_F(LawParameterReferenceTest, TextVerifyAndTheWrittenFileFollowTheSameParameter) {
  using T = LawParameterReferenceTest;
  const std::vector<Step> steps = {
      {"the reaction takes a Name", [](T& t, World& w) { t.host().set(w.first, "Name", t.host().str("R9")); },
       "k2 = R9.kf", "k2 = R9.kf", nullptr, nullptr, true, true},
      {"the reactions are reordered", [](T& t, World& w) { reverseReactions(t, w); }, "k2 = R1.kf",
       "k2 = UnnamedReaction_2.kf", nullptr, nullptr, true, true},
      {"the reaction is deleted",
       [](T& t, World& w) {
         if (!t.host().destroy(w.first)) throw std::runtime_error("refused");
       },
       "k2 = R1.kf", "k2 = UnnamedReaction_1.kf", nullptr, "refused", false, true},
      {"the parameter is renamed",
       [](T& t, World& w) { t.host().call(t.lawParameterOf(w.first), "rename", {t.host().str("kf1")}); },
       "k2 = R1.kf1", "k2 = UnnamedReaction_1.kf1", nullptr, nullptr, true, true},
      {"another reaction takes the name",
       [](T& t, World& w) {
         t.host().set(w.first, "Name", t.host().str("R9"));
         if (t.host().getString(w.second, "Name") == "R2") {
           t.host().set(w.second, "Name", t.host().str("R1"));
         } else {
           reverseReactions(t, w);
         }
       },
       "k2 = R9.kf", "k2 = R9.kf", nullptr, nullptr, true, true},
  };
  for (Owner owner : {Owner::rule, Owner::event, Owner::dose}) {
    for (bool named : {true, false}) {
      for (const Step& step : steps) {
        SCOPED_TRACE(std::string(kOwnerNames[static_cast<int>(owner)]) + (named ? ", named: " : ", unnamed: ") +
                     step.label);
        World w = build(owner, named);
        const std::string before = textOf(owner, w.owner);
        EXPECT_EQ(verifyOf(owner, w), "");
        const char* refusal = named ? step.namedRefusal : step.unnamedRefusal;
        std::optional<HostCallError> error;
        try {
          error = TestHost::errorOf([&] { step.edit(*this, w); });
        } catch (const std::runtime_error& refused) {
          error = HostCallError{"refused", refused.what()};
        }
        if (refusal) {
          ASSERT_TRUE(error.has_value());
          EXPECT_EQ(error->id, refusal);
        } else {
          ASSERT_FALSE(error.has_value()) << error->id << ": " << error->message;
        }
        // A dose holds the name alone.
        const std::string text = named ? step.namedText : step.unnamedText;
        EXPECT_EQ(textOf(owner, w.owner), refusal ? before : owner == Owner::dose ? text.substr(5) : text);
        const bool kept = refusal || (named ? step.namedKept : step.unnamedKept);
        if (owner == Owner::dose) {
          EXPECT_EQ(doseParameterValue(w), kept ? 1 : 0);
          EXPECT_EQ(verifyOf(owner, w), kept ? "" : "Kestrion:DOSE_VERIFY_INVALID_DURATIONPARAMETERNAME");
        } else {
          EXPECT_EQ(verifyOf(owner, w),
                    kept ? "" : owner == Owner::rule ? "Kestrion:RuleObjectDoesNotResolve"
                                                     : "Kestrion:EventObjectDoesNotResolve");
          const std::optional<double> written = writtenValue(owner, w);
          if (kept) {
            EXPECT_EQ(written.value_or(-1), 1) << writeText(w.model);
          } else {
            EXPECT_FALSE(written.has_value());
          }
        }
        host().call(w.model, "delete");
      }
    }
  }
}

}  // namespace
}  // namespace sbmltest
