// The plan of an SBML write: what each reaction, rule, event assignment and
// quantity becomes in the document, decided over the whole model first.
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLLawScale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Units.hpp>

#include "configsets/KStrConfigurationSetApi.hpp"
#include "host/Host.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/UnitMeaning.hpp"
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
#include "sbml/SBMLMathValue.hpp"
#include "sbml/SBMLMathWalk.hpp"
#include "sbml/SBMLUnitKinds.hpp"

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

void formulaNotWritten(const std::string& text, const std::string& where, const std::string& reason) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFormulaNotWritten", kstr::code(Code::KS_SBML_FORMULA_NOT_WRITTEN),
                text.c_str(), where.c_str(), reason.c_str());
}

std::string shortestText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// True when the tree reads the time: directly, or through a delay.
bool readsTimeIn(const ASTNode& math) {
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME_TIME || node->getType() == AST_FUNCTION_DELAY) return true;
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  return false;
}

std::string shownRule(const BRule& rule) { return rule.getName().empty() ? rule.getRule() : rule.getName(); }

// The reaction whose kinetic law holds the component, when it is a
// kinetic law's parameter.
const BReaction* lawReactionOf(const KelborComponent& component) {
  const auto* law = dynamic_cast<const BKineticLaw*>(component.getParent());
  return law ? dynamic_cast<const BReaction*>(law->getParent()) : nullptr;
}

// Why the left side of an assignment, which denotes the component (null:
// nothing), assigns nothing the file can hold.
std::string variableFault(const KelborComponent* denoted, const std::string& left) {
  if (const BReaction* reaction = denoted ? lawReactionOf(*denoted) : nullptr) {
    return "its variable '" + left + "' is a parameter of the kinetic law of reaction '" + shownName(*reaction) +
           "', which only that kinetic law reads";
  }
  return "its variable '" + left + "' names no species, compartment or parameter";
}

// The kinetic-law parameters the names denote that the owner names outside
// their own reaction (each once).
std::vector<const KelborComponent*> copiesIn(const SBMLExpressionObject::WrittenNames& names,
                                             const ExpressionBasedComponent& owner) {
  std::vector<const KelborComponent*> copies;
  for (const KelborComponent* component : names.components) {
    const BReaction* reaction = lawReactionOf(*component);
    if (!reaction || static_cast<const ExpressionBasedComponent*>(reaction) == &owner) continue;
    if (std::find(copies.begin(), copies.end(), component) == copies.end()) copies.push_back(component);
  }
  return copies;
}

// An SBML id made of the text: each character an id cannot hold becomes
// "_", and one that cannot start an id gets "_" before it.
std::string idText(const std::string& text) {
  std::string id;
  for (char c : text) id += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "_" + id;
  return id;
}

// The places of the nodes that lie on a loop of the graph (a node that
// reads itself, or nodes that read each other round), by Tarjan's walk
// without recursion; reads[i] are the nodes node i reads.
std::vector<bool> onLoops(const std::vector<std::vector<size_t>>& reads) {
  const size_t n = reads.size();
  std::vector<bool> looped(n, false);
  std::vector<size_t> index(n, SIZE_MAX);
  std::vector<size_t> low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<size_t> stack;
  size_t next = 0;
  struct Frame {
    size_t node;
    size_t edge;
  };
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != SIZE_MAX) continue;
    std::vector<Frame> frames{{root, 0}};
    index[root] = low[root] = next++;
    stack.push_back(root);
    onStack[root] = true;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const size_t v = frame.node;
      if (frame.edge < reads[v].size()) {
        const size_t w = reads[v][frame.edge++];
        if (w == v) looped[v] = true;
        if (index[w] == SIZE_MAX) {
          index[w] = low[w] = next++;
          stack.push_back(w);
          onStack[w] = true;
          frames.push_back({w, 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<size_t> component;
        size_t w = SIZE_MAX;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          component.push_back(w);
        } while (w != v);
        if (component.size() > 1) {
          for (size_t member : component) looped[member] = true;
        }
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
    }
  }
  return looped;
}

}  // namespace

// A rule as the plan sees it before it decides what becomes of it.
struct ExportPlan::RuleDraft {
  BRule* rule;
  int type;
  std::string text;
  std::string where;
  // How the warnings of functions the rule calls name it
  // (BRule::describeInFewWords).
  std::string label;
  const KelborComponent* variable = nullptr;
  MathPtr math;
  WrittenNames names;
  std::optional<RuleKind> kept;
  bool initial = false;
  // Left out (with its warning) after it was drafted.
  bool leftOut = false;
  // Why an initial assignment is written as its value at the start.
  std::string reason;
};

struct ExportPlan::EventDraft {
  struct Function {
    const KelborComponent* variable;
    Assignment assignment;
    std::vector<const KelborComponent*> copies;
  };
  BEvent* event;
  MathPtr trigger;
  std::vector<const KelborComponent*> triggerCopies;
  std::vector<Function> assignments;
};

ExportPlan::ExportPlan(Kelbor& model) : model_(model) {
  planReactions();
  decideLawForms();
  planRules();
  decideDynamicRules(ruleDrafts_);
  planEvents();
  decideEventAssignments(eventDrafts_);
  decideInitialAssignments(ruleDrafts_);
  decideFlags();
  std::vector<RuleDraft*> kept;
  for (RuleDraft& draft : ruleDrafts_) {
    if (draft.kept && !draft.leftOut) kept.push_back(&draft);
  }
  decideGlobalCopies();
  for (RuleDraft* draft : assignmentsFirstRead(kept)) {
    SBMLExpressionObject::warnWithoutForm(draft->names, draft->label, draft->text);
    if (*draft->kept == RuleKind::assignment) assignedByRule_.insert(draft->variable);
    const std::string id = draft->variable && draft->variable->getID() ? draft->variable->getID() : "";
    rules_.push_back({draft->rule, *draft->kept, id, std::move(draft->math), draft->initial});
  }
  ruleDrafts_.clear();
  for (size_t i = 0; i < rules_.size(); ++i) places_.emplace(rules_[i].rule, i);
  for (size_t i = 0; i < events_.size(); ++i) places_.emplace(events_[i].event, i);
  decideSizes();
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

// --- names ------------------------------------------------------------------------------

MathPtr ExportPlan::mathOf(const std::string& text, const ExpressionBasedComponent& owner, const std::string& where,
                           WrittenNames& names, const MParseTree* parsed) {
  const SBMLExpressionObject::WrittenIdOf idOf = [this, &owner](const KelborComponent& component) {
    return idInFormulaOf(component, owner);
  };
  return MathPtr(SBMLExpressionObject::mathFromFormula(text, &owner, where, idOf, &names, parsed));
}

const char* ExportPlan::idInFormulaOf(const KelborComponent& component, const ExpressionBasedComponent& owner) {
  const BReaction* reaction = lawReactionOf(component);
  if (!reaction || static_cast<const ExpressionBasedComponent*>(reaction) == &owner) return component.getID();
  auto found = copyIds_.find(&component);
  if (found != copyIds_.end()) return found->second.c_str();
  if (takenIds_.empty()) {
    // Every id and name of the model and its components, which a copy
    // must neither take nor hide when the file is read again.
    const auto note = [this](const KelborComponent* c) {
      if (c->getID()) takenIds_.insert(c->getID());
      takenIds_.insert(c->getName());
    };
    note(&model_);
    for (const QuantityComponent* q : quantities()) note(q);
    for (const BEvent* e : *model_.getEvents()) note(e);
    for (const BReaction* r : *model_.getReactions()) {
      note(r);
      if (const BKineticLaw* law = r->getKineticLawApi()) {
        for (const BParameter* p : *law->getParameters()) note(p);
      }
    }
  }
  const std::string base = idText(shownName(*reaction) + "_" + component.getName());
  std::string id = base;
  for (unsigned n = 2; takenIds_.count(id); ++n) id = base + "_" + std::to_string(n);
  takenIds_.insert(id);
  return copyIds_.emplace(&component, id).first->second.c_str();
}

const std::vector<const QuantityComponent*>& ExportPlan::quantities() {
  if (quantitiesWalked_) return quantities_;
  const std::unique_ptr<kstrVector<BCompartment*>> compartments(model_.getAllCompartmentsInTree());
  const std::unique_ptr<kstrVector<BSpecies*>> species(model_.getAllSpeciesInTree());
  quantities_.reserve(compartments->size() + species->size() + model_.getParameters()->size());
  quantities_.insert(quantities_.end(), compartments->begin(), compartments->end());
  quantities_.insert(quantities_.end(), species->begin(), species->end());
  quantities_.insert(quantities_.end(), model_.getParameters()->begin(), model_.getParameters()->end());
  quantitiesWalked_ = true;
  return quantities_;
}

bool ExportPlan::writtenWithRate(const BReaction& reaction) const {
  auto it = places_.find(&reaction);
  return it != places_.end() && reactions_[it->second].rate != nullptr;
}

std::string ExportPlan::faultOfNames(const WrittenNames& names) const {
  for (const KelborComponent* component : names.components) {
    const auto* reaction = dynamic_cast<const BReaction*>(component);
    if (reaction && !writtenWithRate(*reaction)) {
      return "it names the reaction '" + shownName(*reaction) + "', which is not written with a rate";
    }
  }
  return std::string();
}

// --- reactions ----------------------------------------------------------------------------

void ExportPlan::planReactions() {
  for (BReaction* r : *model_.getReactions()) {
    if (!r->getActive()) continue;
    const std::string shown = shownName(*r);
    const std::string rateText = r->getReactionRate();
    WrittenNames names;
    MathPtr rate;
    if (rateText.empty()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:KineticLawFormulaNotSaved",
                    kstr::code(Code::KS_KINETIC_LAW_FORMULA_NOT_SAVED), shown.c_str());
    } else {
      // A rate that cannot be written comes back null with its one warning.
      const boost::shared_ptr<const MParseTree> parsed = r->getReactionRateParseTree();
      rate = mathOf(rateText, *r, "reaction '" + shown + "'", names, parsed.get());
    }
    if (rate && !names.unresolved.empty()) {
      warn("Kestrion:SBMLNameDoesNotResolve", Code::KS_SBML_NAME_DOES_NOT_RESOLVE, "rate of reaction '" + shown + "'",
           names.unresolved.front());
      rate.reset();
    }
    std::vector<const BSpecies*> rateSpecies;
    for (const KelborComponent* name : names.components) {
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
      // Its rate still gives the start value of an initial assignment
      // that names it.
      if (planned.rate) unwrittenRates_.emplace(r, std::make_pair(std::move(planned.rate), std::move(names)));
      continue;
    }
    places_.emplace(r, reactions_.size());
    reactions_.push_back(std::move(planned));
    rateNames_.push_back(std::move(names));
  }
  leaveOutRatesNamingReactionsNotWritten();
  for (size_t i = 0; i < reactions_.size(); ++i) {
    if (reactions_[i].rate) {
      SBMLExpressionObject::warnWithoutForm(rateNames_[i], "reaction '" + shownName(*reactions_[i].reaction) + "'");
    }
  }
}

// A rate names another reaction's rate: that reaction must be written with
// it.  Leaving one rate out may leave out another, in turns.
void ExportPlan::leaveOutRatesNamingReactionsNotWritten() {
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < reactions_.size(); ++i) {
      Reaction& planned = reactions_[i];
      if (!planned.rate) continue;
      const std::string reason = faultOfNames(rateNames_[i]);
      if (reason.empty()) continue;
      formulaNotWritten(planned.reaction->getReactionRate(), "reaction '" + shownName(*planned.reaction) + "'",
                        reason);
      planned.rate.reset();
      changed = true;
    }
  }
}

// --- rules ----------------------------------------------------------------------------------

void ExportPlan::planRules() {
  for (BRule* rule : *model_.getRules()) {
    if (rule->getActive()) planRule(rule);
  }
}

void ExportPlan::planRule(BRule* rule) {
  const std::string shown = shownRule(*rule);
  {
    // The verification stacks what is wrong; the rule is then not written.
    const StackedMessageScope scope(true);
    rule->verifyRuleSyntax(false);
    if (scope.hasErrors()) {
      warn("Kestrion:InvalidRule", Code::KS_INVALID_RULE, shown);
      return;
    }
  }
  RuleDraft draft;
  draft.rule = rule;
  draft.type = *rule->getRuleType();
  draft.text = rule->getRule();
  draft.where = "rule '" + shown + "'";
  if (STDStringHelpers::isAllWhitespace(draft.text)) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnableToWriteEmptyRule",
                  kstr::code(Code::KS_UNABLE_TO_WRITE_EMPTY_RULE));
    return;
  }
  std::string left;
  if (draft.type != algebraicType) {
    std::string right;
    STDStringHelpers::splitExpressionOnEqual(draft.text, left, right);
    STDStringHelpers::trimWhitespace(left);
    if (left.empty() || STDStringHelpers::isAllWhitespace(right)) {
      if (draft.type == rateType) {
        warn("Kestrion:UnableToWriteRateRule", Code::KS_UNABLE_TO_WRITE_RATE_RULE, draft.text);
      } else {
        warn("Kestrion:UnableToWriteAssignmentRule", Code::KS_UNABLE_TO_WRITE_ASSIGNMENT_RULE, draft.text);
      }
      return;
    }
  }
  draft.label = rule->describeInFewWords();
  // A formula that cannot be written comes back null with its one warning.
  draft.math = mathOf(rule->getRuleString(), *rule, draft.where, draft.names);
  if (!draft.math) return;
  if (draft.type != algebraicType) {
    draft.variable = rule->getAssignedVariable();
    if (!draft.variable || !draft.variable->getID() || !*draft.variable->getID()) {
      ruleNotWritten(draft.text, variableFault(rule->denotes(left), left));
      return;
    }
  } else if (const std::string parameter = rule->lawParameterDetermined(); !parameter.empty()) {
    ruleNotWritten(draft.text, "it would determine '" + parameter +
                                   "', a kinetic law's own parameter that is not constant, which only that kinetic "
                                   "law reads");
    return;
  }
  if (!draft.names.unresolved.empty()) {
    warn("Kestrion:SBMLNameDoesNotResolve", Code::KS_SBML_NAME_DOES_NOT_RESOLVE, draft.where,
         draft.names.unresolved.front());
    return;
  }
  readRatesAsTheModel(draft.math, draft.names);
  // An initial assignment that names a reaction is written as its value at
  // the start, which the reaction's rate gives whether or not it is written.
  if (const std::string reason = faultOfNames(draft.names); !reason.empty() && !isInitial(draft.type)) {
    ruleNotWritten(draft.text, reason);
    return;
  }
  if (draft.type == algebraicType) {
    for (const KelborComponent* name : draft.names.components) {
      const auto* quantity = dynamic_cast<const QuantityComponent*>(name);
      if (quantity && !quantity->getConstantValue()) algebraic_.insert(name);
    }
    draft.kept = RuleKind::algebraic;
  }
  ruleDrafts_.push_back(std::move(draft));
}

void ExportPlan::keepRule(RuleDraft& draft, RuleKind kind, bool initial) {
  draft.kept = kind;
  draft.initial = initial;
  const char* what = kind == RuleKind::rate ? "a rate rule" : "an assignment rule";
  if (assigned_.try_emplace(draft.variable, std::string(what) + " of the file assigns it").second) {
    assignedOrder_.push_back(draft.variable);
  }
}

// Assignment rules that read each other's variables in a loop, or one its
// own, have no meaning SBML can hold (level 2 version 1 refuses them): each
// is left out with a warning.
void ExportPlan::leaveOutLoops(std::vector<RuleDraft*>& rules, const std::string& kind) {
  std::unordered_map<const KelborComponent*, size_t> assignedBy;
  for (size_t i = 0; i < rules.size(); ++i) assignedBy.emplace(rules[i]->variable, i);
  std::vector<std::vector<size_t>> reads(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    for (const KelborComponent* name : rules[i]->names.components) {
      auto it = assignedBy.find(name);
      if (it != assignedBy.end()) reads[i].push_back(it->second);
    }
  }
  const std::vector<bool> looped = onLoops(reads);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!looped[i]) continue;
    rules[i]->leftOut = true;
    const std::string variable = formulaNameOf(*rules[i]->variable);
    const bool self = std::find(reads[i].begin(), reads[i].end(), i) != reads[i].end();
    ruleNotWritten(rules[i]->text,
                   self ? "its right side reads its own variable '" + variable + "', which " + kind +
                              " cannot give in terms of itself"
                        : "it reads '" + variable + "' back through other " + kind +
                              "s that read each other's variables in a loop, which has no meaning in SBML");
  }
  rules.erase(std::remove_if(rules.begin(), rules.end(), [](const RuleDraft* r) { return r->leftOut; }), rules.end());
}

// Rate rules and repeated assignments: one rule per variable, and no
// repeated assignments that read themselves.  A species that reactions
// change can be the variable of neither in level 2 version 1: it is
// written as a boundary species, whose value only the rule changes.
void ExportPlan::decideDynamicRules(std::vector<RuleDraft>& drafts) {
  std::vector<RuleDraft*> dynamic;
  std::vector<RuleDraft*> repeated;
  for (RuleDraft& draft : drafts) {
    if (draft.type != repeatedType && draft.type != rateType) continue;
    if (!dynamicRuleVariables_.insert(draft.variable).second) {
      ruleNotWritten(draft.text, "another rule already assigns '" + formulaNameOf(*draft.variable) +
                                     "', and SBML allows one rule per variable");
      continue;
    }
    dynamic.push_back(&draft);
    if (draft.type == repeatedType) repeated.push_back(&draft);
  }
  leaveOutLoops(repeated, "a repeated assignment");
  for (RuleDraft* draft : dynamic) {
    if (draft->leftOut) {
      dynamicRuleVariables_.erase(draft->variable);
      continue;
    }
    keepRule(*draft, draft->type == rateType ? RuleKind::rate : RuleKind::assignment, false);
    if (!reacting_.count(draft->variable) || !boundary_.insert(draft->variable).second) continue;
    warn("Kestrion:SBMLSpeciesWrittenAsBoundary", Code::KS_SBML_SPECIES_WRITTEN_AS_BOUNDARY,
         draft->variable->getName(),
         draft->type == rateType
             ? "its rate rule '" + draft->text +
                   "' changes it, which level 2 version 1 allows only for a species no reaction changes; the "
                   "reactions' part of its change is left out"
             : "its repeated assignment '" + draft->text +
                   "' gives its value at all times, which level 2 version 1 allows only for a species no "
                   "reaction changes");
  }
}

// The kept rules in the model's order, except that an assignment rule comes
// before every assignment rule that reads its variable: level 2 version 1
// lets an assignment rule read no variable of a later one.  (No rules read
// each other in a loop: those were left out.)
std::vector<ExportPlan::RuleDraft*> ExportPlan::assignmentsFirstRead(std::vector<RuleDraft*> kept) {
  std::unordered_map<const KelborComponent*, size_t> assignedBy;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->kept == RuleKind::assignment) assignedBy.emplace(kept[i]->variable, i);
  }
  // An edge from each assignment rule to the assignment rules that read its
  // variable; waiting[i] counts the rules rule i waits for.
  std::vector<std::vector<size_t>> readers(kept.size());
  std::vector<size_t> waiting(kept.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->kept != RuleKind::assignment) continue;
    std::set<size_t> read;
    for (const KelborComponent* name : kept[i]->names.components) {
      auto it = assignedBy.find(name);
      if (it != assignedBy.end() && it->second != i) read.insert(it->second);
    }
    for (size_t j : read) readers[j].push_back(i);
    waiting[i] = read.size();
  }
  // The first ready rule each time; should a loop leave none ready, the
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

// --- events ---------------------------------------------------------------------------------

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

// The event is left out of the file, for the reason given.
void eventNotWritten(const BEvent& event, const std::string& reason) {
  warn("Kestrion:SBMLEventNotWritten", Code::KS_SBML_EVENT_NOT_WRITTEN, shownName(event), reason);
}

void eventAssignmentNotWritten(const ExportPlan::Assignment& assignment, const BEvent& event,
                               const std::string& reason);

}  // namespace

void ExportPlan::planEvents() {
  for (BEvent* event : *model_.getEvents()) {
    if (event->getActive()) planEvent(event);
  }
}

void ExportPlan::planEvent(BEvent* event) {
  if (!eventVerifies([event] { event->verifyTriggerCondition(true); }, "Kestrion:KS_EVENT_FAILED_TO_VERIFY_TRIGGER",
                     Code::KS_EVENT_FAILED_TO_VERIFY_TRIGGER) ||
      !eventVerifies([event] { event->verifyTriggerFunction(true); }, "Kestrion:KS_EVENT_FAILED_TO_VERIFY_EVENTFCN",
                     Code::KS_EVENT_FAILED_TO_VERIFY_EVENTFCN)) {
    return;
  }
  const std::string shown = shownName(*event);
  const std::string where = "event '" + shown + "'";
  WrittenNames triggerNames;
  EventDraft draft{event, mathOf(event->getTrigger(), *event, where, triggerNames), {}, {}};
  if (!draft.trigger) {
    eventNotWritten(*event, "its trigger '" + event->getTrigger() + "' cannot be written as SBML math");
    return;
  }
  if (!triggerNames.unresolved.empty()) {
    warn("Kestrion:SBMLNameDoesNotResolve", Code::KS_SBML_NAME_DOES_NOT_RESOLVE, "trigger of " + where,
         triggerNames.unresolved.front());
    return;
  }
  if (const std::string reason = faultOfNames(triggerNames); !reason.empty()) {
    eventNotWritten(*event, "its trigger '" + event->getTrigger() + "' " + reason.substr(3));
    return;
  }
  readRatesAsTheModel(draft.trigger, triggerNames);
  // Level 2 version 1 takes a trigger only as a condition: a value
  // triggers the event where it is not 0, as the engine reads it.
  if (!draft.trigger->returnsBoolean(nullptr)) {
    auto condition = std::make_unique<ASTNode>(AST_RELATIONAL_NEQ);
    condition->addChild(draft.trigger.release());
    condition->addChild(new ASTNode(AST_INTEGER));
    draft.trigger.reset(condition.release());
  }
  SBMLExpressionObject::warnWithoutForm(triggerNames, where);
  draft.triggerCopies = copiesIn(triggerNames, *event);
  for (uint64_t i = 0; i < event->getNumTriggerFunctions(); ++i) {
    WrittenNames names;
    const std::string text = event->getTriggerFunctionAt(i);
    MathPtr math = mathOf(event->getEventFcnRHSExprAt(i), *event, where, names);
    const KelborComponent* variable = event->getEventFcnVariableAt(i);
    const bool assigns = variable && variable->getID() && *variable->getID();
    Assignment assignment{assigns ? variable->getID() : "", std::move(math), text};
    std::string reason;
    if (!assigns) {
      std::string left = event->getEventFcnLHSExprAt(i);
      STDStringHelpers::trimWhitespace(left);
      reason = variableFault(event->findComponentApiObject(left), left);
    } else if (!assignment.math) {
      reason = "its formula cannot be written as SBML math";
    } else if (!names.unresolved.empty()) {
      reason = "it names '" + names.unresolved.front() + "', which is no component of the model";
    } else {
      reason = faultOfNames(names);
    }
    if (!reason.empty()) {
      eventAssignmentNotWritten(assignment, *event, reason);
      continue;
    }
    readRatesAsTheModel(assignment.math, names);
    SBMLExpressionObject::warnWithoutForm(names, where);
    draft.assignments.push_back({variable, std::move(assignment), copiesIn(names, *event)});
  }
  eventDrafts_.push_back(std::move(draft));
}

namespace {

void eventAssignmentNotWritten(const ExportPlan::Assignment& assignment, const BEvent& event,
                               const std::string& reason) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLEventAssignmentNotWritten",
                kstr::code(Code::KS_SBML_EVENT_ASSIGNMENT_NOT_WRITTEN), assignment.text.c_str(),
                shownName(event).c_str(), reason.c_str());
}

}  // namespace

// An event may not assign what an assignment rule gives its value at all
// times, nor one variable twice.
void ExportPlan::decideEventAssignments(std::vector<EventDraft>& drafts) {
  std::unordered_set<const KelborComponent*> ruled;
  for (const RuleDraft& d : ruleDrafts_) {
    if (d.kept == RuleKind::assignment && !d.leftOut) ruled.insert(d.variable);
  }
  for (EventDraft& draft : drafts) {
    BEvent& event = *draft.event;
    Event planned{&event, std::move(draft.trigger), {}};
    std::vector<const KelborComponent*> copies = draft.triggerCopies;
    std::set<const KelborComponent*> assigned;
    for (EventDraft::Function& function : draft.assignments) {
      const KelborComponent* const variable = function.variable;
      const std::string name = formulaNameOf(*variable);
      if (ruled.count(variable)) {
        eventAssignmentNotWritten(function.assignment, event,
                                  "an assignment rule gives '" + name + "' its value at all times");
        continue;
      }
      if (!assigned.insert(variable).second) {
        eventAssignmentNotWritten(function.assignment, event,
                                  "the event assigns '" + name + "' already, and SBML allows one assignment per "
                                  "variable");
        continue;
      }
      eventVariables_.insert(variable);
      if (assigned_.try_emplace(variable, "an event of the file assigns it").second) assignedOrder_.push_back(variable);
      planned.assignments.push_back(std::move(function.assignment));
      copies.insert(copies.end(), function.copies.begin(), function.copies.end());
    }
    // An event needs an assignment.
    if (planned.assignments.empty()) {
      eventNotWritten(event, "none of its event functions can be written, and an SBML event needs one");
      continue;
    }
    events_.push_back(std::move(planned));
    eventCopies_.push_back(std::move(copies));
  }
  drafts.clear();
}

// --- initial assignments and start values -------------------------------------------------

bool ExportPlan::changesOverTime(const KelborComponent* component) const {
  return reacting_.count(component) || dynamicRuleVariables_.count(component) || eventVariables_.count(component) ||
         algebraic_.count(component);
}

// An initial assignment is written as the reader's marked assignment rule
// only where that means the same to every reader: nothing else changes its
// variable and its right side names only what nothing changes over time
// (nor its own variable).  Otherwise the file gets its value at the start
// as the variable's initial value.
void ExportPlan::decideInitialAssignments(std::vector<RuleDraft>& drafts) {
  std::map<const KelborComponent*, int> initials;
  for (const RuleDraft& draft : drafts) {
    if (isInitial(draft.type)) ++initials[draft.variable];
  }
  std::vector<RuleDraft*> asValues;
  std::vector<RuleDraft*> asRules;
  for (RuleDraft& draft : drafts) {
    if (!isInitial(draft.type)) continue;
    std::string& reason = draft.reason;
    const std::string variable = formulaNameOf(*draft.variable);
    if (changesOverTime(draft.variable)) {
      reason = "'" + variable + "' changes over time, while an assignment rule would hold it at all times";
    } else if (initials[draft.variable] > 1) {
      reason = "another initial assignment also assigns '" + variable + "'";
    } else if (readsTimeIn(*draft.math)) {
      reason = "its right side reads the time";
    } else {
      for (const KelborComponent* name : draft.names.components) {
        if (name == draft.variable) {
          reason = "its right side reads '" + variable + "' itself";
        } else if (changesOverTime(name) || dynamic_cast<const BReaction*>(name)) {
          reason = "its right side names '" + formulaNameOf(*name) + "', which changes over time";
        }
        if (!reason.empty()) break;
      }
    }
    (reason.empty() ? asRules : asValues).push_back(&draft);
  }
  leaveOutLoops(asRules, "an initial assignment written as an assignment rule");
  for (RuleDraft* draft : asRules) keepRule(*draft, RuleKind::assignment, true);
  writeStartValues(asValues);
}

// The rules in an order in which each comes after the rules of the
// variables it reads, also through the rates of the reactions it names
// (Kahn's: each rule and what it reads are visited once); rules that read
// each other in a loop are left out of it.
std::vector<ExportPlan::RuleDraft*> ExportPlan::evaluationOrder(const std::vector<RuleDraft*>& rules) const {
  std::unordered_map<const KelborComponent*, size_t> assignedBy;
  for (size_t i = 0; i < rules.size(); ++i) assignedBy.emplace(rules[i]->variable, i);
  std::vector<std::vector<size_t>> readers(rules.size());
  std::vector<size_t> waiting(rules.size(), 0);
  for (size_t i = 0; i < rules.size(); ++i) {
    std::set<size_t> read;
    std::vector<const KelborComponent*> pending(rules[i]->names.components.begin(), rules[i]->names.components.end());
    std::set<const KelborComponent*> seen;
    while (!pending.empty()) {
      const KelborComponent* name = pending.back();
      pending.pop_back();
      if (!seen.insert(name).second) continue;
      if (auto it = assignedBy.find(name); it != assignedBy.end() && it->second != i) read.insert(it->second);
      if (const WrittenNames* rateNames = rateNamesOf(name)) {
        pending.insert(pending.end(), rateNames->components.begin(), rateNames->components.end());
      }
    }
    for (size_t j : read) readers[j].push_back(i);
    waiting[i] = read.size();
  }
  std::vector<size_t> ready;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  std::vector<RuleDraft*> ordered;
  while (!ready.empty()) {
    const size_t next = ready.back();
    ready.pop_back();
    ordered.push_back(rules[next]);
    for (size_t reader : readers[next]) {
      if (--waiting[reader] == 0) ready.push_back(reader);
    }
  }
  return ordered;
}

// What the names of the rate of the component denote, when it is a reaction
// whose rate can be written (written or not); null otherwise.
const SBMLExpressionObject::WrittenNames* ExportPlan::rateNamesOf(const KelborComponent* component) const {
  const auto* reaction = dynamic_cast<const BReaction*>(component);
  if (!reaction) return nullptr;
  if (auto place = places_.find(reaction); place != places_.end() && place->second < rateNames_.size()) {
    return &rateNames_[place->second];
  }
  auto unwritten = unwrittenRates_.find(reaction);
  return unwritten == unwrittenRates_.end() ? nullptr : &unwritten->second.second;
}

// The values at the start: each quantity's initial value, then the
// assignment rules and the initial assignments written as values, each
// once, in the order of what they read (a chain in any order costs one
// evaluation a rule).  A name of a reaction is its rate's value then; a
// global copy's, its kinetic-law parameter's value.
void ExportPlan::writeStartValues(std::vector<RuleDraft*>& asValues) {
  if (asValues.empty()) return;
  std::unordered_map<std::string, double> values;
  const auto enter = [&values](const QuantityComponent& q) {
    if (q.getID() && *q.getID()) values.emplace(q.getID(), q.getInitialValue());
  };
  for (const QuantityComponent* q : quantities()) enter(*q);
  for (const auto& [local, id] : copyIds_) {
    values.emplace(id, static_cast<const BParameter*>(local)->getInitialValue());
  }
  // The rate of each reaction by its id: of those written, and of those
  // left out with a rate that can be written.
  struct Rate {
    const BReaction* reaction;
    const ASTNode* math;
  };
  std::unordered_map<std::string, Rate> rates;
  for (const Reaction& planned : reactions_) {
    if (planned.rate && planned.reaction->getID()) {
      rates.emplace(planned.reaction->getID(), Rate{planned.reaction, planned.rate.get()});
    }
  }
  for (const auto& [reaction, rate] : unwrittenRates_) {
    if (reaction->getID()) rates.emplace(reaction->getID(), Rate{reaction, rate.first.get()});
  }
  std::vector<RuleDraft*> evaluated = asValues;
  for (RuleDraft& draft : ruleDrafts_) {
    if (draft.kept == RuleKind::assignment && !draft.leftOut) evaluated.push_back(&draft);
  }
  unsigned depth = 0;
  StartValueOf valueOf;
  valueOf = [&](const std::string& id) -> std::optional<double> {
    if (auto it = values.find(id); it != values.end()) return it->second;
    auto rate = rates.find(id);
    if (rate == rates.end() || depth > 64) return std::nullopt;
    // The rate's own kinetic-law parameters first.
    std::unordered_map<std::string, double> locals;
    if (const BKineticLaw* law = rate->second.reaction->getKineticLawApi()) {
      for (const BParameter* p : *law->getParameters()) {
        if (p->getID()) locals.emplace(p->getID(), p->getInitialValue());
      }
    }
    const StartValueOf inLaw = [&](const std::string& name) -> std::optional<double> {
      if (auto it = locals.find(name); it != locals.end()) return it->second;
      return valueOf(name);
    };
    ++depth;
    const std::optional<double> value = startValueOf(*rate->second.math, inLaw);
    --depth;
    return value;
  };
  std::map<const RuleDraft*, std::optional<double>> results;
  for (RuleDraft* draft : evaluationOrder(evaluated)) {
    const std::optional<double> value = startValueOf(*draft->math, valueOf);
    results[draft] = value;
    if (value) values[draft->variable->getID()] = *value;
  }
  for (RuleDraft* draft : asValues) {
    const auto result = results.find(draft);
    if (result == results.end() || !result->second) {
      ruleNotWritten(draft->text, "it cannot be written as a rule that means the same (" + draft->reason +
                                      "), and its value at the start cannot be evaluated");
      continue;
    }
    const double value = *result->second;
    startValues_[draft->variable] = value;
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLInitialAssignmentAsValue",
                  kstr::code(Code::KS_SBML_INITIAL_ASSIGNMENT_AS_VALUE), draft->text.c_str(), draft->reason.c_str(),
                  shortestText(value).c_str(), formulaNameOf(*draft->variable).c_str());
    // The read refuses a species or compartment whose value is negative or
    // infinite, as setting that value is refused: such a file does not
    // read back.
    const kstr::bcomptype kind = draft->variable->getEnumType();
    if ((kind == kstr::species || kind == kstr::compartment) && (value < 0.0 || std::isinf(value))) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLStartNotReadBack", kstr::code(Code::KS_SBML_START_NOT_READ_BACK),
                    draft->text.c_str(), draft->variable->getType(), draft->variable->getName().c_str(),
                    shortestText(value).c_str(), draft->variable->getType());
    }
  }
}

// --- flags and copies -----------------------------------------------------------------------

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
           "its amount is constant (ConstantAmount is true) while the reaction '" + shownName(*planned.reaction) +
               "' names it as a reactant or product, which level 2 version 1 allows only for a boundary species");
    }
  }
}

// The size the file gives each compartment.  A capacity a rule gave is
// left to that rule while a written rule gives the size at t=0, and is the
// compartment's own once none does (the rule deleted, inactive, not
// written, or assigning another variable; the compartment copied, moved or
// restored where no rule names it).  A compartment of no dimensions has no
// size in SBML: a size it would have is left out, with a warning.
void ExportPlan::decideSizes() {
  for (const QuantityComponent* quantity : quantities()) {
    const auto* c = dynamic_cast<const BCompartment*>(quantity);
    if (!c) continue;
    std::optional<double> size;
    if (auto it = startValues_.find(c); it != startValues_.end()) {
      size = it->second;
    } else if (c->isInitialValueGiven() ||
               (c->isCapacityFromRule() && !algebraic_.count(c) && !assignedByRule_.count(c))) {
      size = c->getInitialValue();
    }
    if (size && c->getSpatialDimensions() == 0) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLCapacityNotWritten",
                    kstr::code(Code::KS_SBML_CAPACITY_NOT_WRITTEN), c->getName().c_str(), shortestText(*size).c_str());
      size.reset();
    }
    sizes_.emplace(c, size);
  }
}

// The global copies the written formulas name, in the order of the file:
// rates, rules, events.  A formula left out makes none.
void ExportPlan::decideGlobalCopies() {
  // No formula names a kinetic law's parameter outside its law.
  if (copyIds_.empty()) return;
  std::vector<const KelborComponent*> used;
  const auto add = [&used](const std::vector<const KelborComponent*>& copies) {
    for (const KelborComponent* copy : copies) {
      if (std::find(used.begin(), used.end(), copy) == used.end()) used.push_back(copy);
    }
  };
  for (size_t i = 0; i < reactions_.size(); ++i) {
    if (reactions_[i].rate) add(copiesIn(rateNames_[i], *reactions_[i].reaction));
  }
  for (const RuleDraft& draft : ruleDrafts_) {
    if (draft.kept && !draft.leftOut) add(copiesIn(draft.names, *draft.rule));
  }
  for (const std::vector<const KelborComponent*>& copies : eventCopies_) add(copies);
  for (const KelborComponent* copy : used) {
    const auto* parameter = static_cast<const BParameter*>(copy);
    const std::string& id = copyIds_.at(copy);
    globalCopies_.push_back({parameter, id});
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLocalParameterMadeGlobal",
                  kstr::code(Code::KS_SBML_LOCAL_PARAMETER_MADE_GLOBAL), copy->getName().c_str(),
                  shownName(*lawReactionOf(*copy)).c_str(), id.c_str());
  }
}

// --- species ---------------------------------------------------------------------------------

namespace {

// Splits concentration units into a substance and a volume part.  A
// registered prefix on a concentration unit ("millimolar" over a unit
// molar of mole/liter) is stripped and put on the substance part
// ("millimole" per "liter"), so that the written units keep the prefix's
// factor; false when that cannot be written so.
bool splitConcentration(const std::string& text, std::string& substance, std::string& volume) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  if (units->splitConcentrationUnits(text, substance, volume)) return true;
  std::string rest;
  std::string prefix;
  if (!units->hasRegisteredPrefix(text) || !units->getPrefixService()->splitPrefixedName(text, rest, prefix) ||
      !units->isRegistered(rest)) {
    return false;
  }
  std::string restSubstance;
  std::string restVolume;
  if (!units->splitConcentrationUnits(rest, restSubstance, restVolume)) return false;
  const std::string prefixed = prefix + restSubstance;
  if (restSubstance.find_first_of("/()*^ ") != std::string::npos || !units->hasRegisteredPrefix(prefixed)) return false;
  substance = prefixed;
  volume = restVolume;
  return true;
}

// What the spatial size of a species' compartment must measure, by its
// dimensions; none for a compartment of none.
std::optional<UnitRole> spatialRoleOf(const BSpecies& s) {
  const BCompartment* c = s.getCompartment();
  switch (c ? c->getSpatialDimensions() : 3) {
    case 1: return UnitRole::length;
    case 2: return UnitRole::area;
    case 3: return UnitRole::volume;
    default: return std::nullopt;
  }
}

}  // namespace

ExportPlan::SpeciesForm ExportPlan::unitsFormOf(const BSpecies& s, bool& unstated) const {
  SpeciesForm form;
  unstated = false;
  const std::string& text = s.getUnits();
  const std::optional<UnitRole> role = spatialRoleOf(s);
  // A compartment of no dimensions holds amounts only.
  form.concentration = role && countsAsConcentration(s);
  if (text.empty()) return form;
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  std::string substance = text;
  std::string spatial;
  // A concentration is stated per its compartment's own size unit (its
  // units, else the file's default of its dimensions): a species stating
  // another spatialSizeUnits is refused by libSBML's strict conversion to
  // later levels, and its non-strict one drops the attribute, which changes
  // the species' amount where the unit is another.  Units that split into a
  // substance per a unit of that meaning are written so; any other (a
  // user's own concentration unit, which the read then gives back by its
  // name, or a volume other than the compartment's) as itself times the
  // compartment's unit.
  const BCompartment* compartment = s.getCompartment();
  const std::string own = compartment && !compartment->getUnits().empty() ? compartment->getUnits()
                          : !role                                        ? std::string()
                          : *role == UnitRole::volume                    ? std::string("liter")
                          : *role == UnitRole::area                      ? std::string("meter^2")
                                                                         : std::string("meter");
  const bool userUnit = units->isRegistered(text) && !units->isBuiltIn(text);
  if (form.concentration) {
    const bool split = !userUnit && splitConcentration(text, substance, spatial);
    const std::optional<double> same = split ? kstr::units::factorBetween(spatial, own) : std::nullopt;
    if (!same || !kstr::units::isSameMeaningFactor(*same)) {
      spatial = own;
      substance = "(" + text + ")*" + own;
    }
  }
  // Without unit definitions only SBML's own kinds can be named.
  const bool asKind = currentContext().getWithoutUnitDefinitions();
  const bool stated = statesRole(substance, UnitRole::substance, asKind) &&
                      (!form.concentration || statesRole(spatial, *role, asKind));
  form.substance = substance;
  if (form.concentration) form.spatial = spatial;
  unstated = !stated;
  return form;
}

ExportPlan::SpeciesForm ExportPlan::speciesFormOf(const BSpecies& s) const {
  bool unstated = false;
  SpeciesForm form = unitsFormOf(s, unstated);
  form.value = initialValueOf(s);
  if (!unstated) return form;
  form.substance.clear();
  form.spatial.clear();
  const std::string reason = currentContext().getWithoutUnitDefinitions()
                                 ? "the write makes no unit definitions, and they are no SBML unit kind; the "
                                   "initial value is written as it stands, without them"
                                 : "SBML level 2 version 1 states species in amounts of mole or item, or in "
                                   "those per a unit of the compartment's size; the initial value is written as "
                                   "it stands, without them";
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitsNotWritten", kstr::code(Code::KS_SBML_UNITS_NOT_WRITTEN),
                "units", s.getUnits().c_str(), "species", s.getName().c_str(), reason.c_str());
  return form;
}

// --- the plan's answers ---------------------------------------------------------------------

bool ExportPlan::constantOf(const QuantityComponent& quantity) const {
  return quantity.getConstantValue() && !assigned_.count(&quantity);
}

bool ExportPlan::boundaryOf(const BSpecies& species) const {
  return species.getBoundaryCondition() || boundary_.count(&species);
}

std::optional<double> ExportPlan::initialValueOf(const QuantityComponent& quantity) const {
  if (auto it = sizes_.find(&quantity); it != sizes_.end()) return it->second;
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
  const auto* c = dynamic_cast<const BCompartment*>(&quantity);
  if (!quantity.isInitialValueGiven() || (c && c->getSpatialDimensions() == 0)) return std::nullopt;
  return quantity.getInitialValue();
}

}  // namespace kstr::sbml
