// The plan of an SBML write: what each reaction, rule, event assignment and
// quantity becomes in the document, decided over the whole model first.
#include "sbml/SBMLExportPlan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <set>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "host/Host.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExpressionObject.hpp"
#include "sbml/SBMLMathValue.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

enum RuleType { algebraicType = 0, initialType = 1, repeatedType = 2, rateType = 3, assignmentType = 4 };

bool isInitial(int type) { return type == initialType || type == assignmentType; }

void warn(const char* id, Code code, const std::string& a, const std::string& b = {}) {
  hb_warning_id(hbGetWarningContext(), id, kstr::code(code), a.c_str(), b.c_str());
}

void ruleNotWritten(const std::string& text, const std::string& reason) {
  warn("Kestrion:SBMLRuleNotWritten", Code::KS_SBML_RULE_NOT_WRITTEN, text, reason);
}

// The names of the tree that no component answered to (resolved holds the
// components that did, by their ids or the ids of their global copies),
// each once, in the order met.
std::vector<std::string> unresolvedNames(const ASTNode& math, const SBMLExpressionObject::Resolved& resolved) {
  std::set<std::string> ids;
  const SBMLConversionContext& context = currentContext();
  for (const KelborComponent* component : resolved) {
    if (component->getID()) ids.insert(component->getID());
    // A kinetic law's parameter named outside its law goes by its global copy.
    if (const std::string* copy = context.findGlobalCopyId(component)) ids.insert(*copy);
  }
  std::vector<std::string> names;
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME && node->getName() && !ids.count(node->getName())) {
      if (std::find(names.begin(), names.end(), node->getName()) == names.end()) names.push_back(node->getName());
    }
    for (unsigned i = node->getNumChildren(); i > 0; --i) pending.push_back(node->getChild(i - 1));
  }
  return names;
}

// True when a name of the formula resolved to nothing: the warning names
// the first such name and where it stands.
bool namesUnresolved(const MathPtr& math, const SBMLExpressionObject::Resolved& resolved, const std::string& where) {
  if (!math) return false;
  const std::vector<std::string> names = unresolvedNames(*math, resolved);
  if (names.empty()) return false;
  warn("Kestrion:SBMLNameDoesNotResolve", Code::KS_SBML_NAME_DOES_NOT_RESOLVE, where, names.front());
  return true;
}

// True when the tree reads the time: directly, or through a delay.
bool readsTime(const ASTNode& math) {
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME_TIME || node->getType() == AST_FUNCTION_DELAY) return true;
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  return false;
}

std::string shortestText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string shownRule(const BRule& rule) { return rule.getName().empty() ? rule.getRule() : rule.getName(); }

std::string shownReaction(const BReaction& r) { return r.getName().empty() ? r.getReactionString() : r.getName(); }

}  // namespace

// A rule as the plan sees it before it decides what becomes of it.
struct ExportPlan::RuleDraft {
  BRule* rule;
  int type;
  std::string text;
  KelborComponent* variable = nullptr;
  MathPtr math;
  SBMLExpressionObject::Resolved names;
  std::optional<RuleKind> kept;
  bool initial = false;
};

struct ExportPlan::EventDraft {
  BEvent* event;
  MathPtr trigger;
  std::vector<std::pair<KelborComponent*, Assignment>> assignments;
};

ExportPlan::ExportPlan(Kelbor& model) : model_(model) {
  planReactions();
  planRules();
  decideDynamicRules(ruleDrafts_);
  planEvents();
  decideEventAssignments(eventDrafts_);
  decideInitialAssignments(ruleDrafts_);
  decideFlags();
  for (RuleDraft* draft : assignmentsFirstRead()) {
    const std::string id = draft->variable && draft->variable->getID() ? draft->variable->getID() : "";
    rules_.push_back({draft->rule, *draft->kept, id, std::move(draft->math), draft->initial});
  }
  ruleDrafts_.clear();
  for (size_t i = 0; i < reactions_.size(); ++i) places_.emplace(reactions_[i].reaction, i);
  for (size_t i = 0; i < rules_.size(); ++i) places_.emplace(rules_[i].rule, i);
  for (size_t i = 0; i < events_.size(); ++i) places_.emplace(events_[i].event, i);
}

template <class Planned>
static Planned* plannedAt(const std::unordered_map<const KelborComponent*, size_t>& places,
                       std::vector<Planned>& list, const KelborComponent& component) {
  auto it = places.find(&component);
  return it == places.end() ? nullptr : &list[it->second];
}

ExportPlan::Reaction* ExportPlan::find(const BReaction& reaction) { return plannedAt(places_, reactions_, reaction); }
ExportPlan::Rule* ExportPlan::find(const BRule& rule) { return plannedAt(places_, rules_, rule); }
ExportPlan::Event* ExportPlan::find(const BEvent& event) { return plannedAt(places_, events_, event); }

ExportPlan::~ExportPlan() = default;

// The rules kept, in the model's order except that an assignment rule comes
// before every assignment rule that reads its variable: level 2 version 1
// lets an assignment rule read no variable of a later one.  Rules that read
// each other in a loop keep their order.
std::vector<ExportPlan::RuleDraft*> ExportPlan::assignmentsFirstRead() {
  std::vector<RuleDraft*> kept;
  std::unordered_map<const KelborComponent*, size_t> assignedBy;
  for (RuleDraft& draft : ruleDrafts_) {
    if (!draft.kept) continue;
    if (draft.kept == RuleKind::assignment) assignedBy.emplace(draft.variable, kept.size());
    kept.push_back(&draft);
  }
  // An edge from each assignment rule to the assignment rules that read its
  // variable; waiting[i] counts the rules rule i waits for.
  std::vector<std::vector<size_t>> readers(kept.size());
  std::vector<size_t> waiting(kept.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->kept != RuleKind::assignment) continue;
    std::set<size_t> read;
    for (const KelborComponent* name : kept[i]->names) {
      auto it = assignedBy.find(name);
      if (it != assignedBy.end() && it->second != i) read.insert(it->second);
    }
    for (size_t j : read) readers[j].push_back(i);
    waiting[i] = read.size();
  }
  // The first ready rule each time; when a loop leaves none ready, the
  // first not yet placed.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (waiting[i] == 0) ready.push(i);
  }
  std::vector<RuleDraft*> ordered;
  std::vector<bool> placed(kept.size(), false);
  size_t unplaced = 0;
  while (ordered.size() < kept.size()) {
    while (!ready.empty() && placed[ready.top()]) ready.pop();
    if (ready.empty()) {
      while (placed[unplaced]) ++unplaced;
      ready.push(unplaced);
    }
    const size_t next = ready.top();
    ready.pop();
    placed[next] = true;
    ordered.push_back(kept[next]);
    for (size_t reader : readers[next]) {
      if (--waiting[reader] == 0 && !placed[reader]) ready.push(reader);
    }
  }
  return ordered;
}

void ExportPlan::planReactions() {
  for (BReaction* r : *model_.getReactions()) {
    if (!r->getActive()) continue;
    const std::string shown = shownReaction(*r);
    const std::string rateText = r->getReactionRate();
    SBMLExpressionObject::Resolved names;
    MathPtr rate;
    if (rateText.empty()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:KineticLawFormulaNotSaved",
                    kstr::code(Code::KS_KINETIC_LAW_FORMULA_NOT_SAVED), shownName(*r).c_str());
    } else {
      // A rate that cannot be written comes back null with its one warning.
      rate.reset(
          SBMLExpressionObject::mathFromRate(rateText, &model_, r, "reaction '" + shownName(*r) + "'", &names));
    }
    if (namesUnresolved(rate, names, "rate of reaction '" + shown + "'")) rate.reset();
    std::vector<const BSpecies*> rateSpecies;
    for (const KelborComponent* name : names) {
      if (const auto* species = dynamic_cast<const BSpecies*>(name)) rateSpecies.push_back(species);
    }
    Reaction planned{r, {}, std::move(rate)};
    SBMLReaction::planReferences(*r, rateSpecies, planned.references);
    bool changes = false;
    for (const SBMLReaction::Reference& reference : planned.references) {
      if (reference.kind == SBMLReaction::Reference::Kind::modifier) continue;
      changes = true;
      const BSpecies* s = reference.component;
      if (s && !s->getBoundaryCondition() && !s->getConstantValue()) reacting_.insert(s);
    }
    if (!changes) {
      warn("Kestrion:SBMLReactionNotWritten", Code::KS_SBML_REACTION_NOT_WRITTEN, shown,
           "it has no reactant and no product, and level 2 version 1 requires one");
      continue;
    }
    reactions_.push_back(std::move(planned));
  }
}

void ExportPlan::planRules() {
  for (BRule* rule : *model_.getRules()) {
    if (!rule->getActive()) continue;
    const std::string shown = shownRule(*rule);
    {
      // The verification stacks what is wrong; the rule is then not written.
      const StackedMessageScope scope(true);
      rule->verifyRuleSyntax(false);
      if (scope.hasErrors()) {
        warn("Kestrion:InvalidRule", Code::KS_INVALID_RULE, shown);
        continue;
      }
    }
    RuleDraft draft;
    draft.rule = rule;
    draft.type = *rule->getRuleType();
    draft.text = rule->getRule();
    if (STDStringHelpers::isAllWhitespace(draft.text)) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:UnableToWriteEmptyRule",
                    kstr::code(Code::KS_UNABLE_TO_WRITE_EMPTY_RULE));
      continue;
    }
    const std::string where = "rule '" + shown + "'";
    if (draft.type == algebraicType) {
      // A formula that cannot be written comes back null with its one warning.
      draft.math.reset(SBMLExpressionObject::mathFromFormula(draft.text, &model_, rule, where, &draft.names));
      if (!draft.math) continue;
      if (namesUnresolved(draft.math, draft.names, where)) continue;
      for (const KelborComponent* name : draft.names) {
        const auto* quantity = dynamic_cast<const QuantityComponent*>(name);
        if (quantity && !quantity->getConstantValue()) algebraic_.insert(name);
      }
      draft.kept = RuleKind::algebraic;
      ruleDrafts_.push_back(std::move(draft));
      continue;
    }
    std::string left;
    std::string right;
    STDStringHelpers::splitExpressionOnEqual(draft.text, left, right);
    STDStringHelpers::trimWhitespace(left);
    if (left.empty() || STDStringHelpers::isAllWhitespace(right)) {
      if (draft.type == rateType) {
        warn("Kestrion:UnableToWriteRateRule", Code::KS_UNABLE_TO_WRITE_RATE_RULE, draft.text);
      } else {
        warn("Kestrion:UnableToWriteAssignmentRule", Code::KS_UNABLE_TO_WRITE_ASSIGNMENT_RULE, draft.text);
      }
      continue;
    }
    draft.math.reset(SBMLExpressionObject::mathFromFormula(rule->getRuleString(), &model_, rule, where, &draft.names));
    if (!draft.math) continue;
    draft.variable = model_.resolveSymbol(left, rule);
    if (!draft.variable || !draft.variable->getID() || !*draft.variable->getID() ||
        !dynamic_cast<QuantityComponent*>(draft.variable)) {
      ruleNotWritten(draft.text, "its variable '" + left + "' names no species, compartment or parameter");
      continue;
    }
    if (namesUnresolved(draft.math, draft.names, where)) continue;
    ruleDrafts_.push_back(std::move(draft));
  }
}

void ExportPlan::keepRule(RuleDraft& draft, RuleKind kind, bool initial) {
  draft.kept = kind;
  draft.initial = initial;
  const char* what = kind == RuleKind::rate ? "a rate rule" : "an assignment rule";
  if (assigned_.try_emplace(draft.variable, std::string(what) + " of the file assigns it").second) {
    assignedOrder_.push_back(draft.variable);
  }
}

// Rate rules and repeated assignments: one rule per variable.  A species
// that reactions change can be the variable of neither in level 2 version
// 1: it is written as a boundary species, whose value only the rule
// changes.
void ExportPlan::decideDynamicRules(std::vector<RuleDraft>& drafts) {
  for (RuleDraft& draft : drafts) {
    if (draft.type != repeatedType && draft.type != rateType) continue;
    if (!dynamicRuleVariables_.insert(draft.variable).second) {
      ruleNotWritten(draft.text, "another rule already assigns '" + formulaNameOf(*draft.variable) +
                                     "', and SBML allows one rule per variable");
      continue;
    }
    keepRule(draft, draft.type == rateType ? RuleKind::rate : RuleKind::assignment, false);
    if (!reacting_.count(draft.variable) || !boundary_.insert(draft.variable).second) continue;
    warn("Kestrion:SBMLSpeciesWrittenAsBoundary", Code::KS_SBML_SPECIES_WRITTEN_AS_BOUNDARY,
         draft.variable->getName(),
         draft.type == rateType
             ? "its rate rule '" + draft.text +
                   "' changes it, which level 2 version 1 allows only for a species no reaction changes; the "
                   "reactions' part of its change is left out"
             : "its repeated assignment '" + draft.text +
                   "' gives its value at all times, which level 2 version 1 allows only for a species no "
                   "reaction changes");
  }
}

namespace {

// Runs an event check; false, with the warning naming the first message it
// stacked, when it found a fault.  An event function that assigns a
// constant is no fault of the file: what it assigns is written as not
// constant.
template <class Check>
bool eventVerifies(Check check, const char* warningId, Code code) {
  const StackedMessageScope scope(true);
  check();
  const std::vector<StackedMessage>& entries = kstr_stacked_entries();
  const auto fault = std::find_if(entries.end() - static_cast<std::ptrdiff_t>(scope.count()), entries.end(),
                                  [](const StackedMessage& m) { return m.id != "Kestrion:EventFcnBadLHSToken"; });
  if (fault == entries.end()) return true;
  hb_warning_id(hbGetWarningContext(), warningId, kstr::code(code), fault->text.c_str());
  return false;
}

void unableToCreateEvent(const BEvent& event) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:KS_UNABLE_TO_CREATE_EVENT",
                kstr::code(Code::KS_UNABLE_TO_CREATE_EVENT), event.getErrString().c_str());
}

}  // namespace

void ExportPlan::planEvents() {
  for (BEvent* event : *model_.getEvents()) {
    if (!event->getActive()) continue;
    if (!eventVerifies([event] { event->verifyTriggerCondition(true); }, "Kestrion:KS_EVENT_FAILED_TO_VERIFY_TRIGGER",
                       Code::KS_EVENT_FAILED_TO_VERIFY_TRIGGER) ||
        !eventVerifies([event] { event->verifyTriggerFunction(true); }, "Kestrion:KS_EVENT_FAILED_TO_VERIFY_EVENTFCN",
                       Code::KS_EVENT_FAILED_TO_VERIFY_EVENTFCN)) {
      continue;
    }
    const std::string where = "event '" + shownName(*event) + "'";
    EventDraft draft{event, MathPtr(SBMLExpressionObject::mathFromFormula(event->getTrigger(), &model_, event, where)),
                     {}};
    if (!draft.trigger) {
      unableToCreateEvent(*event);
      continue;
    }
    // Level 2 version 1 takes a trigger only as a condition.
    if (!draft.trigger->returnsBoolean(nullptr)) {
      warn("Kestrion:SBMLEventNotWritten", Code::KS_SBML_EVENT_NOT_WRITTEN, event->getErrString(),
           "its trigger '" + event->getTrigger() + "' is a value, not a condition");
      continue;
    }
    bool complete = true;
    for (uint64_t i = 0; i < event->getNumTriggerFunctions() && complete; ++i) {
      BEvent::Map left;
      event->fillFromEventFcnLHSToken2KLCMapAt(i, left);
      MathPtr math(SBMLExpressionObject::mathFromFormula(event->getEventFcnRHSExprAt(i), &model_, event, where));
      auto* variable = left.empty() ? nullptr : const_cast<KelborComponent*>(left.begin()->second);
      complete = math && variable && variable->getID() && dynamic_cast<QuantityComponent*>(variable);
      if (complete) {
        draft.assignments.emplace_back(variable,
                                       Assignment{variable->getID(), std::move(math), event->getTriggerFunctionAt(i)});
      }
    }
    if (!complete) {
      unableToCreateEvent(*event);
      continue;
    }
    eventDrafts_.push_back(std::move(draft));
  }
}

// An event may not assign what an assignment rule gives its value at all
// times, nor one variable twice.
void ExportPlan::decideEventAssignments(std::vector<EventDraft>& drafts) {
  for (EventDraft& draft : drafts) {
    BEvent& event = *draft.event;
    Event planned{&event, std::move(draft.trigger), {}};
    std::set<const KelborComponent*> assigned;
    for (auto& entry : draft.assignments) {
      // Named apart from the pair: clang cannot capture a structured binding.
      KelborComponent* const variable = entry.first;
      auto& assignment = entry.second;
      const auto leftOut = [&](const std::string& reason) {
        hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLEventAssignmentNotWritten",
                      kstr::code(Code::KS_SBML_EVENT_ASSIGNMENT_NOT_WRITTEN), assignment.text.c_str(),
                      shownName(event).c_str(), reason.c_str());
      };
      const std::string name = formulaNameOf(*variable);
      const auto rule = std::find_if(ruleDrafts_.begin(), ruleDrafts_.end(), [variable](const RuleDraft& d) {
        return d.kept == RuleKind::assignment && d.variable == variable;
      });
      if (rule != ruleDrafts_.end()) {
        leftOut("an assignment rule gives '" + name + "' its value at all times");
        continue;
      }
      if (!assigned.insert(variable).second) {
        leftOut("the event assigns '" + name + "' already, and SBML allows one assignment per variable");
        continue;
      }
      eventVariables_.insert(variable);
      if (assigned_.try_emplace(variable, "an event of the file assigns it").second) assignedOrder_.push_back(variable);
      planned.assignments.push_back(std::move(assignment));
    }
    // An event needs an assignment.
    if (planned.assignments.empty()) {
      unableToCreateEvent(event);
      continue;
    }
    events_.push_back(std::move(planned));
  }
  drafts.clear();
}

bool ExportPlan::changesOverTime(const KelborComponent* component) const {
  return reacting_.count(component) || dynamicRuleVariables_.count(component) || eventVariables_.count(component) ||
         algebraic_.count(component);
}

// An initial assignment is written as the reader's marked assignment rule
// only where that means the same to every reader: nothing else changes its
// variable and its right side names only what nothing changes over time.
// Otherwise the file gets its value at the start as the variable's initial
// value.
void ExportPlan::decideInitialAssignments(std::vector<RuleDraft>& drafts) {
  std::map<const KelborComponent*, int> initials;
  for (const RuleDraft& draft : drafts) {
    if (isInitial(draft.type)) ++initials[draft.variable];
  }
  std::vector<RuleDraft*> asValues;
  for (RuleDraft& draft : drafts) {
    if (!isInitial(draft.type)) continue;
    std::string reason;
    const std::string variable = formulaNameOf(*draft.variable);
    if (changesOverTime(draft.variable)) {
      reason = "'" + variable + "' changes over time, while an assignment rule would hold it at all times";
    } else if (initials[draft.variable] > 1) {
      reason = "another initial assignment also assigns '" + variable + "'";
    } else if (readsTime(*draft.math)) {
      reason = "its right side reads the time";
    } else {
      for (const KelborComponent* name : draft.names) {
        if (!changesOverTime(name)) continue;
        reason = "its right side names '" + formulaNameOf(*name) + "', which changes over time";
        break;
      }
    }
    if (reason.empty()) {
      keepRule(draft, RuleKind::assignment, true);
    } else {
      draft.text += "\n" + reason;
      asValues.push_back(&draft);
    }
  }
  writeStartValues(asValues);
}

// The values at the start: each quantity's initial value, then the
// assignment rules and the initial assignments written as values, in turns
// until none changes (one turn for each rule at most).
void ExportPlan::writeStartValues(std::vector<RuleDraft*>& asValues) {
  if (asValues.empty()) return;
  std::unordered_map<std::string, double> values;
  const auto enter = [&values](const QuantityComponent& q) {
    if (q.getID() && *q.getID()) values.emplace(q.getID(), q.getInitialValue());
  };
  for (const BCompartment* c : *model_.getCompartments()) {
    enter(*c);
    for (const BSpecies* s : c->getSpecies()) enter(*s);
  }
  for (const BParameter* p : *model_.getParameters()) enter(*p);
  std::vector<RuleDraft*> evaluated = asValues;
  for (RuleDraft& draft : ruleDrafts_) {
    if (draft.kept == RuleKind::assignment) evaluated.push_back(&draft);
  }
  const StartValueOf valueOf = [&values](const std::string& id) -> std::optional<double> {
    auto it = values.find(id);
    return it == values.end() ? std::nullopt : std::optional<double>(it->second);
  };
  std::map<const RuleDraft*, std::optional<double>> results;
  for (size_t turn = 0; turn <= evaluated.size(); ++turn) {
    bool changed = false;
    for (RuleDraft* draft : evaluated) {
      const std::optional<double> value = startValueOf(*draft->math, valueOf);
      std::optional<double>& last = results[draft];
      changed = changed || last.has_value() != value.has_value() ||
                (value && !(*value == *last || (std::isnan(*value) && std::isnan(*last))));
      last = value;
      if (value) values[draft->variable->getID()] = *value;
    }
    if (!changed) break;
  }
  for (RuleDraft* draft : asValues) {
    const size_t cut = draft->text.find('\n');
    const std::string text = draft->text.substr(0, cut);
    const std::string reason = draft->text.substr(cut + 1);
    const std::optional<double> value = results[draft];
    if (!value) {
      ruleNotWritten(text, "it cannot be written as a rule that means the same (" + reason +
                               "), and its value at the start cannot be evaluated");
      continue;
    }
    startValues_[draft->variable] = *value;
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLInitialAssignmentAsValue",
                  kstr::code(Code::KS_SBML_INITIAL_ASSIGNMENT_AS_VALUE), text.c_str(), reason.c_str(),
                  shortestText(*value).c_str(), formulaNameOf(*draft->variable).c_str());
  }
}

// Whatever a written rule or event assigns is not constant in the file; a
// species that reactions change while the model keeps its amount constant
// is written as a boundary species.
void ExportPlan::decideFlags() {
  for (const KelborComponent* component : assignedOrder_) {
    const auto* quantity = dynamic_cast<const QuantityComponent*>(component);
    if (!quantity || !quantity->getConstantValue()) continue;
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLConstantFlagChanged",
                  kstr::code(Code::KS_SBML_CONSTANT_FLAG_CHANGED), component->getType(), component->getName().c_str(),
                  assigned_.at(component).c_str());
  }
  for (const Reaction& planned : reactions_) {
    for (const SBMLReaction::Reference& reference : planned.references) {
      if (reference.kind == SBMLReaction::Reference::Kind::modifier || !reference.component) continue;
      const BSpecies& s = *reference.component;
      if (!s.getConstantValue() || s.getBoundaryCondition() || !boundary_.insert(&s).second) continue;
      warn("Kestrion:SBMLSpeciesWrittenAsBoundary", Code::KS_SBML_SPECIES_WRITTEN_AS_BOUNDARY, s.getName(),
           "its amount is constant (ConstantAmount is true) while the reaction '" + shownReaction(*planned.reaction) +
               "' names it as a reactant or product, which level 2 version 1 allows only for a boundary species");
    }
  }
}

bool ExportPlan::constantOf(const QuantityComponent& quantity) const {
  return quantity.getConstantValue() && !assigned_.count(&quantity);
}

bool ExportPlan::boundaryOf(const BSpecies& species) const {
  return species.getBoundaryCondition() || boundary_.count(&species);
}

std::optional<double> ExportPlan::initialValueOf(const QuantityComponent& quantity) const {
  if (auto it = startValues_.find(&quantity); it != startValues_.end()) return it->second;
  if (!quantity.isInitialValueGiven()) return std::nullopt;
  return quantity.getInitialValue();
}

bool plannedConstant(const QuantityComponent& quantity) {
  const ExportPlan* plan = currentContext().getExportPlan();
  return plan ? plan->constantOf(quantity) : quantity.getConstantValue();
}

bool plannedBoundary(const BSpecies& species) {
  const ExportPlan* plan = currentContext().getExportPlan();
  return plan ? plan->boundaryOf(species) : species.getBoundaryCondition();
}

std::optional<double> plannedInitialValue(const QuantityComponent& quantity) {
  if (const ExportPlan* plan = currentContext().getExportPlan()) return plan->initialValueOf(quantity);
  if (!quantity.isInitialValueGiven()) return std::nullopt;
  return quantity.getInitialValue();
}

}  // namespace kstr::sbml
