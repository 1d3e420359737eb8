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

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlStartMeaning.hpp"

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


// --- a kinetic law's parameter as the variable of a rule or an event ---------------------

// The variables of the table: a kinetic law's own parameter by its
// qualified name, through the default name, and through a rename of its
// reaction; a model parameter (which the rows compare with); and a left
// side that names the model parameter without being a name.
enum class Variable { qualified, defaultName, renamed, modelParameter, notAName };

struct VariableRow {
  const char* label;
  Variable variable;
  const char* owner;  // a rule type, or "event"
};

// Compartment cell {A = 1}, parameters kbase = 6 and k2 = 0 (not constant),
// the reaction "A -> null" with the rate kf*A of its law's kf = 0.5, and
// the rule setKf or the event knockout "<variable> = kbase".
class LawParameterVariableTest : public SbmlHostTest {
 public:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }
};

TEST_F(LawParameterVariableTest, VerifyRefusesItAndTheWrittenFileHoldsNoSuchAssignment) {
  std::vector<VariableRow> rows;
  const std::pair<Variable, const char*> variables[] = {{Variable::qualified, "R1.kf"},
                                                        {Variable::defaultName, "UnnamedReaction_1.kf"},
                                                        {Variable::renamed, "R0.kf renamed R1.kf"},
                                                        {Variable::modelParameter, "k2"},
                                                        {Variable::notAName, "-k2"}};
  for (const char* owner : {"initialAssignment", "repeatedAssignment", "rate", "event"}) {
    for (const auto& [variable, label] : variables) rows.push_back({label, variable, owner});
  }
  TestHost& h = host();
  for (const VariableRow& row : rows) {
    SCOPED_TRACE(std::string(row.owner) + ": " + row.label);
    const bool event = std::string(row.owner) == "event";
    OBInterface* m = h.construct("Model", {h.str("m")});
    OBInterface* a = add(add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A"), h.num(1)});
    OBInterface* kbase = add(m, "addparameter", {h.str("kbase"), h.num(6)});
    OBInterface* k2 = add(m, "addparameter", {h.str("k2"), h.num(0)});
    h.set(k2, "ConstantValue", h.logical(false));
    OBInterface* r = add(m, "addreaction", {h.str("A -> null")});
    add(add(r, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf"), h.num(0.5)});
    h.set(r, "ReactionRate", h.str("kf*A"));
    const char* left = nullptr;
    switch (row.variable) {
      case Variable::qualified: h.set(r, "Name", h.str("R1")); left = "R1.kf"; break;
      case Variable::defaultName: left = "UnnamedReaction_1.kf"; break;
      case Variable::renamed: h.set(r, "Name", h.str("R0")); left = "R0.kf"; break;
      case Variable::modelParameter: h.set(r, "Name", h.str("R1")); left = "k2"; break;
      case Variable::notAName: h.set(r, "Name", h.str("R1")); left = "-k2"; break;
    }
    const std::string text = std::string(left) + " = kbase";
    OBInterface* owner = event ? add(m, "addevent", {h.str("time > 1"), h.str(text.c_str())})
                               : add(m, "addrule", {h.str(text.c_str()), h.str(row.owner)});
    h.set(owner, "Name", h.str(event ? "knockout" : "setKf"));
    if (row.variable == Variable::renamed) {
      h.set(r, "Name", h.str("R1"));
      const std::string now = event ? qxArrayToStdString(qxGetCell(h.get(owner, "EventFcns"), 0))
                                    : h.getString(owner, "Rule");
      EXPECT_EQ(now, "R1.kf = kbase");
    }
    // Verify: a model parameter is a variable; the law's own parameter and
    // a left side that is not a name are not, and the error names the owner.
    kstr_stacked_clear();
    const std::optional<HostCallError> verdict = TestHost::errorOf([&] { h.call(m, "verify"); });
    kstr_stacked_clear();
    const bool verifies = row.variable == Variable::modelParameter;
    if (verifies) {
      EXPECT_FALSE(verdict.has_value()) << verdict->id << ": " << verdict->message;
    } else if (verdict) {
      EXPECT_EQ(verdict->id, event ? "Kestrion:EventFcnBadLHSToken" : "Kestrion:AssignmentRateRuleBadLHSToken");
      EXPECT_NE(verdict->message.find(event ? "event 'knockout'" : "rule 'setKf'"), std::string::npos)
          << verdict->message;
    } else {
      ADD_FAILURE() << "verify passed";
    }
    // The write: never an assignment of the law's parameter or through a
    // left side that is not a name; libSBML finds no error in the file.
    h.clearLogs();
    const std::string written = writeText(m);
    std::vector<sbmlmeaning::Warning> warnings;
    for (const auto& w : h.warnings()) warnings.emplace_back(w.id, w.text);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
    ASSERT_NE(document->getModel(), nullptr) << written;
    document->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
    EXPECT_EQ(consistencyErrors(*document), std::vector<std::string>{}) << written;
    const Model& file = *document->getModel();
    size_t assignments = file.getNumRules();
    for (unsigned i = 0; i < file.getNumEvents(); ++i) assignments += file.getEvent(i)->getNumEventAssignments();
    if (!verifies) {
      EXPECT_EQ(assignments, 0u) << written;
      // Left out with a warning that names it.
      const bool lawParameter = row.variable != Variable::notAName;
      std::string told;
      for (const auto& [id, text] : warnings) {
        if (id == (event ? "Kestrion:SBMLEventAssignmentNotWritten" : "Kestrion:SBMLRuleNotWritten")) told += text;
      }
      const std::string reaction = row.variable == Variable::defaultName ? "UnnamedReaction_1" : "R1";
      EXPECT_NE(told.find(lawParameter ? "is a parameter of the kinetic law of reaction '" + reaction + "'"
                                       : std::string("names no species, compartment or parameter")),
                std::string::npos)
          << told;
      if (event) {
        // The event itself is named with the reason it is left out.
        std::string eventTold;
        for (const auto& [id, text] : warnings) {
          if (id == "Kestrion:SBMLEventNotWritten") eventTold += text;
        }
        EXPECT_NE(eventTold.find("The event 'knockout' is not written to SBML: none of its event functions can be "
                                 "written"),
                  std::string::npos)
            << eventTold;
      }
    }
    // The file means at the start what the engine means: the rate 0.5 of
    // the law's own kf, kbase 6, and what the owner gives k2.
    sbmlmeaning::EngineStart start;
    start.someFormulas = true;
    const auto id = [&h](OBInterface* c) { return h.getString(c, "ID"); };
    start.quantities[id(a)] = {1, true};
    start.quantities[id(kbase)] = {6, true};
    start.formulas["rate " + id(r)].value = {0.5, true};
    if (verifies) {
      const std::string type = row.owner;
      // An initial assignment or a repeated one gives k2 its value at the
      // start; a rate rule and an event leave it 0 then.
      const bool atStart = type == "initialAssignment" || type == "repeatedAssignment";
      start.quantities[id(k2)] = {atStart ? 6.0 : 0.0, true};
      const std::string key = type == "repeatedAssignment" ? "assignment " + id(k2)
                              : type == "rate"             ? "raterule " + id(k2)
                              : event                      ? "event " + id(owner) + " " + id(k2)
                                                           : "";
      if (!key.empty()) start.formulas[key].value = {6, true};
      EXPECT_EQ(assignments, 1u) << written;
    }
    for (const std::string& fault : sbmlmeaning::startMeaningFaults(written, start, warnings)) ADD_FAILURE() << fault;
    h.call(m, "delete");
  }
}

// An algebraic rule determines one of the values it names that is not
// constant: a kinetic law's own parameter that is not constant is refused
// by verify as the variable of the other rule types is, and the write
// leaves the rule out naming it; a constant one is only read.
TEST_F(LawParameterVariableTest, AlgebraicRuleOverALawsOwnParameter) {
  struct Row {
    const char* label;
    const char* text;
    bool kfConstant;
    bool verifies;
  };
  const Row rows[] = {
      {"the law's kf, not constant", "R1.kf - kbase", false, false},
      {"the law's kf, not constant, through the default name", "UnnamedReaction_1.kf - kbase", false, false},
      {"the law's kf, constant, beside a model parameter", "k2 + R1.kf - kbase", true, true},
      {"a model parameter alone", "k2 - kbase", false, true},
  };
  TestHost& h = host();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    OBInterface* m = h.construct("Model", {h.str("m")});
    add(add(m, "addcompartment", {h.str("cell")}), "addspecies", {h.str("A"), h.num(1)});
    add(m, "addparameter", {h.str("kbase"), h.num(6)});
    OBInterface* k2 = add(m, "addparameter", {h.str("k2"), h.num(0)});
    h.set(k2, "ConstantValue", h.logical(false));
    OBInterface* r = add(m, "addreaction", {h.str("A -> null")});
    OBInterface* kf = add(add(r, "addkineticlaw", {h.str("Unknown")}), "addparameter", {h.str("kf"), h.num(0.5)});
    h.set(kf, "ConstantValue", h.logical(row.kfConstant));
    h.set(r, "ReactionRate", h.str("kf*A"));
    if (std::string(row.text).find("R1.") != std::string::npos) h.set(r, "Name", h.str("R1"));
    OBInterface* rule = add(m, "addrule", {h.str(row.text), h.str("algebraic")});
    h.set(rule, "Name", h.str("constraint"));
    kstr_stacked_clear();
    const std::optional<HostCallError> verdict = TestHost::errorOf([&] { h.call(m, "verify"); });
    kstr_stacked_clear();
    if (row.verifies) {
      EXPECT_FALSE(verdict.has_value()) << verdict->id << ": " << verdict->message;
    } else if (verdict) {
      EXPECT_EQ(verdict->id, "Kestrion:AlgebraicRuleDeterminesLawParameter");
      const std::string named = std::string(row.text).substr(0, std::string(row.text).find(' '));
      EXPECT_NE(verdict->message.find("The algebraic rule 'constraint' names '" + named + "'"), std::string::npos)
          << verdict->message;
    } else {
      ADD_FAILURE() << "verify passed";
    }
    h.clearLogs();
    const std::string written = writeText(m);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
    ASSERT_NE(document->getModel(), nullptr) << written;
    document->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
    EXPECT_EQ(consistencyErrors(*document), std::vector<std::string>{}) << written;
    EXPECT_EQ(document->getModel()->getNumRules(), row.verifies ? 1u : 0u) << written;
    bool warned = false;
    for (const auto& w : h.warnings()) {
      warned |= w.id == "Kestrion:SBMLRuleNotWritten" && w.text.find("a kinetic law's own parameter") != std::string::npos;
    }
    EXPECT_EQ(warned, !row.verifies);
    h.call(m, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
