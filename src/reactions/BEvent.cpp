// The event component: trigger and event functions with their accessors,
// the delay, verification, listening and the propagation of model changes.
#include "reactions/BEvent.hpp"

#include <map>
#include <optional>
#include <ostream>
#include <utility>

#include <ks_utils/Errors.hpp>

#include "core/QuantityComponent.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/ExpressionIndex.hpp"
#include "expressions/MathExpression.hpp"
#include "expressions/NameHelpers.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/ExpressionRename.hpp"
#include "core/ListPosition.hpp"

namespace {

using kstr::MessageCode;

// Defers name-change notifications while an edit runs and restores the
// previous setting when it ends, also when the edit raises.
class DeferredEdit {
 public:
  // deferNotification(true) returns the previous setting, which is kept so it can be restored.
  explicit DeferredEdit(ExpressionBasedComponent& owner)
      : owner_(owner), previous_(owner.deferNotification(true)) {}
  ~DeferredEdit() {
    // Restores the setting unless close already did it, so an edit that raises still ends the
    // deferral.
    if (!closed_) owner_.deferNotification(previous_);
  }
  DeferredEdit(const DeferredEdit&) = delete;
  DeferredEdit& operator=(const DeferredEdit&) = delete;
  // Ends the deferral now; queued notifications run.
  void close() {
    closed_ = true;
    owner_.deferNotification(previous_);
  }

 private:
  ExpressionBasedComponent& owner_;
  bool previous_;
  bool closed_ = false;
};

}  // namespace

// A new event has an empty trigger, no functions and an empty function index.
BEvent::BEvent() : trigger_(new kstr::MathExpression("")), fcnIndex_(new kstr::ExpressionIndex) {}

BEvent::BEvent(const BEvent& other) = default;
BEvent& BEvent::operator=(const BEvent& other) = default;
BEvent::~BEvent() = default;

// --- names and parent --------------------------------------------------------------------

std::string BEvent::getDefaultName() const {
  // Only an event whose parent is a model has a default name; any other event gets an empty
  // string.
  KelborComponent* parent = getParent();
  if (!parent || parent->getEnumType() != kstr::kstrmodel) return std::string();
  const kstrVector<BEvent*>& events = *static_cast<Kelbor*>(parent)->getEvents();
  // The position hint speeds up the search. A position past the end means the event is not in the
  // model's list, and an empty name is returned.
  const size_t position = kstr::positionInList(events, this, positionHint_);
  if (position >= events.size()) return std::string();
  return defaultNameAt(position);
}

// Positions count from zero and names from one: position 0 gives UnnamedEvent_1.
std::string BEvent::defaultNameAt(size_t position) { return "UnnamedEvent_" + std::to_string(position + 1); }

void BEvent::setParent(KelborComponent* parent) {
  // Stop listening in the scope being left before the parent changes.
  detachListenerSupport();
  KelborComponent::setParent(parent);
  detachListenerSupport();
  // Tokens are resolved in every expression before any listener is attached for any of them, and
  // the updates are sent both before and after this rebinding.
  sendJavaUpdateEvents();
  const std::vector<ExpressionPtr> expressions = allExpressions();
  for (const ExpressionPtr& expression : expressions) resolveTokensInExpressionAndListen(expression);
  for (const ExpressionPtr& expression : expressions) attachListenersForExpression(expression);
  sendJavaUpdateEvents();
  // A new parent changes what the tokens bind to, so the model needs recompiling.
  setModelCompileNeeded();
}

// --- trigger -----------------------------------------------------------------------------

std::string BEvent::getTrigger() const { return trigger_->getExpressionString(); }

BEvent::TreePtr BEvent::getTriggerParseTree() const { return trigger_->getParseTree(); }

void BEvent::getTriggerTokens(std::set<std::string>& out) const {
  trigger_->fillSetWithTokens(out, false);
}

void BEvent::fillFromTriggerToken2KLCMap(Map& out) const { trigger_->getSymbolComponentMap(out); }

bool BEvent::isComponentUsedInTrigger(const KelborComponent* component) const {
  return trigger_->isComponentUsed(component);
}

// Decided only by whether the trigger holds the token time.
bool BEvent::getIsTrigCondTimeDependent() const { return trigger_->containsToken("time"); }

void BEvent::setTriggerCondition(const char* text) {
  // A null text counts as empty. The replacement is built before the deferral and before anything
  // is detached.
  TriggerPtr replacement(new kstr::MathExpression(text ? text : ""));
  DeferredEdit edit(*this);
  // An event with no functions is given the placeholder function, so the function list is not
  // empty from here on.
  if (eventFcns_.empty()) setEmptyExpressionToIndicateError();
  // Listening is released before the old trigger is replaced, then attached again for the new
  // trigger and every function.
  detachListenerSupport();
  sendJavaUpdateEvents();
  trigger_ = replacement;
  resolveTokensInExpression(trigger_);
  attachListenersForAllExpressions();
  // The deferral ends before the last update is sent, so queued notifications run first.
  edit.close();
  sendJavaUpdateEvents();
  setModelCompileNeeded();
}

// --- event functions -----------------------------------------------------------------------

const kstr::AssignmentExpression* BEvent::eventFcnAt(uint64_t index) const {
  // An out-of-range index gives null, so each accessor below returns an empty string, an empty
  // tree or no tokens for it.
  return index < eventFcns_.size() ? eventFcns_[index].get() : nullptr;
}

std::string BEvent::getTriggerFunctionAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->getExpressionString() : std::string();
}

std::string BEvent::getEventFcnLHSExprAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->getLHSExpressionString() : std::string();
}

std::string BEvent::getEventFcnRHSExprAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->getRHSExpressionString() : std::string();
}

BEvent::TreePtr BEvent::getEventFcnLHSParseTreeAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->getLHSParseTree() : TreePtr();
}

BEvent::TreePtr BEvent::getEventFcnRHSParseTreeAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->getRHSParseTree() : TreePtr();
}

void BEvent::getEventFcnLHSTokensAt(uint64_t index, std::set<std::string>& out) const {
  if (const kstr::AssignmentExpression* fcn = eventFcnAt(index)) fcn->fillSetWithLHSTokens(out);
}

void BEvent::getEventFcnRHSTokensAt(uint64_t index, std::set<std::string>& out) const {
  if (const kstr::AssignmentExpression* fcn = eventFcnAt(index)) fcn->fillSetWithRHSTokens(out);
}

void BEvent::fillFromEventFcnLHSToken2KLCMapAt(uint64_t index, Map& out) const {
  if (const kstr::AssignmentExpression* fcn = eventFcnAt(index)) fcn->fillLHSSymbolComponentMap(out);
}

void BEvent::fillFromEventFcnRHSToken2KLCMapAt(uint64_t index, Map& out) const {
  if (const kstr::AssignmentExpression* fcn = eventFcnAt(index)) fcn->fillRHSSymbolComponentMap(out);
}

const KelborComponent* BEvent::getEventFcnVariableAt(uint64_t index) const {
  const kstr::AssignmentExpression* fcn = eventFcnAt(index);
  return fcn ? fcn->assignedVariable() : nullptr;
}

// True as soon as any single function uses the component.
bool BEvent::isComponentUsedInEventFcns(const KelborComponent* component) const {
  for (const EventFcnPtr& fcn : eventFcns_) {
    if (fcn->isComponentUsed(component)) return true;
  }
  return false;
}

void BEvent::setTriggerFunctions(const kstrVector<std::string>* texts) {
  // A null list leaves the functions as they are; an empty list ends with only the placeholder.
  if (!texts) return;
  std::vector<EventFcnPtr> replacement;
  replacement.reserve(texts->size());
  // All new expressions and their index are built before the deferral starts and before the old
  // functions are touched.
  for (const std::string& text : *texts) replacement.emplace_back(new kstr::AssignmentExpression(text));
  // The new functions come with an index of their own (the old ones keep
  // theirs while anything holds them).
  boost::shared_ptr<kstr::ExpressionIndex> index(new kstr::ExpressionIndex);
  // Each function is entered in the new index at its own place, so place i of the index matches
  // eventFcns_[i].
  for (size_t i = 0; i < replacement.size(); ++i) replacement[i]->indexIn(index, i);
  DeferredEdit edit(*this);
  detachListenerSupport();
  sendJavaUpdateEvents();
  // The index and the list are swapped together, so the lookups always find places in the matching
  // list.
  fcnIndex_.swap(index);
  eventFcns_.swap(replacement);
  for (const EventFcnPtr& fcn : eventFcns_) resolveTokensInExpression(fcn);
  if (eventFcns_.empty()) setEmptyExpressionToIndicateError();
  attachListenersForAllExpressions();
  edit.close();
  sendJavaUpdateEvents();
  setModelCompileNeeded();
}

void BEvent::setEmptyExpressionToIndicateError() {
  EventFcnPtr placeholder(new kstr::AssignmentExpression(""));
  // The placeholder is indexed at the place it takes, the current size, so the index stays in step
  // with the list.
  placeholder->indexIn(fcnIndex_, eventFcns_.size());
  eventFcns_.push_back(placeholder);
}

std::vector<BEvent::EventFcnPtr> BEvent::fcnsAbout(const std::set<const KelborComponent*>& components,
                                                  const std::set<std::string>& names) const {
  std::vector<EventFcnPtr> fcns;
  // Places outside the list are skipped.
  for (size_t place : fcnIndex_->placesAbout(components, names)) {
    if (place < eventFcns_.size()) fcns.push_back(eventFcns_[place]);
  }
  return fcns;
}

std::vector<ExpressionBasedComponent::ExpressionPtr> BEvent::getBoundExpressionsAbout(
    const std::set<const KelborComponent*>& components, const std::set<std::string>& names) const {
  // The trigger is always included, whether or not it concerns the change; only the functions are
  // filtered.
  std::vector<ExpressionPtr> expressions{trigger_};
  for (const EventFcnPtr& fcn : fcnsAbout(components, names)) expressions.push_back(fcn);
  return expressions;
}

ExpressionBasedComponent::ExpressionPtr BEvent::firstExpressionHolding(const std::string& token) const {
  // The trigger is checked first; after that comes the function at the first place the index lists
  // for the token.
  if (trigger_->containsToken(token)) return trigger_;
  const std::optional<size_t> place = fcnIndex_->firstPlaceOf(token);
  return place && *place < eventFcns_.size() ? eventFcns_[*place] : nullptr;
}

// Rebuilds an index from the live functions and compares it with the kept one; they differ only if
// the two have drifted apart.
bool BEvent::isFcnIndexSound() const {
  kstr::ExpressionIndex fresh;
  for (size_t i = 0; i < eventFcns_.size(); ++i) eventFcns_[i]->enterTokensInto(fresh, i);
  return fresh == *fcnIndex_;
}

// --- formulas a change concerns ---------------------------------------------------------------

namespace {

// What saveExpressionsAt keeps: the text and the collision tokens of each
// formula at the places (the trigger at place 0), by place.
struct SavedEventFormulas : SavedExpressions {
  // Place 0 is the trigger, and place k is the function at index k - 1. The marks are the
  // collision tokens.
  struct Formula {
    size_t place;
    std::string text;
    kstr::Expression::TokenSet marks;
  };
  std::vector<Formula> formulas;
};

// Adds the tokens of the expression and the components they are bound to.
void noteTokens(const kstr::Expression& expression, std::set<const KelborComponent*>& components,
                std::set<std::string>& names) {
  kstr::Expression::ComponentMap map;
  expression.getSymbolComponentMap(map);
  for (const auto& [token, bound] : map) {
    names.insert(token);
    // A token with no binding adds only its name.
    if (bound) components.insert(bound);
  }
}

}  // namespace

std::vector<size_t> BEvent::meaningPlacesAbout(const std::set<const KelborComponent*>& components,
                                               const std::set<std::string>& names) const {
  // Asked about as many as it holds functions: every place, for what the
  // lookups would cost.
  if (components.size() + names.size() >= eventFcns_.size()) return everyMeaningPlace();
  // The trigger place 0 is always included, and function places shift by one. With 5 functions and
  // one name found only in the function at index 2, the result is {0, 3}.
  std::vector<size_t> places{0};
  for (size_t place : fcnIndex_->placesAbout(components, names)) {
    if (place < eventFcns_.size()) places.push_back(place + 1);
  }
  return places;
}

std::vector<ExpressionBasedComponent::ExpressionPtr> BEvent::meaningFormulasAt(const std::vector<size_t>& places) const {
  std::vector<ExpressionPtr> formulas;
  formulas.reserve(places.size());
  for (size_t place : places) {
    if (place == 0) {
      formulas.push_back(trigger_);
    } else {
      // A place beyond the functions gives null. With 2 functions, place 3 is null.
      formulas.push_back(place <= eventFcns_.size() ? eventFcns_[place - 1] : nullptr);
    }
  }
  return formulas;
}

boost::shared_ptr<SavedExpressions> BEvent::saveExpressionsAt(const std::vector<size_t>& places) const {
  boost::shared_ptr<SavedEventFormulas> saved(new SavedEventFormulas);
  const std::vector<ExpressionPtr> formulas = meaningFormulasAt(places);
  for (size_t i = 0; i < places.size(); ++i) {
    // Places that have no formula are not saved, so the saved list can be shorter than the places
    // asked for.
    if (formulas[i]) {
      saved->formulas.push_back({places[i], formulas[i]->getExpressionString(), formulas[i]->getCollisionTokens()});
    }
  }
  return saved;
}

void BEvent::restoreExpressions(const SavedExpressions& saved) {
  const auto* formulas = dynamic_cast<const SavedEventFormulas*>(&saved);
  // A save made by another kind of component is restored by the base class.
  if (!formulas) {
    ExpressionBasedComponent::restoreExpressions(saved);
    return;
  }
  // Each text set back resolves again, with the marks it had (not those the
  // binding gives); what it holds now and held before is registered again
  // as the bindings say.  The other functions are left as they are.
  std::set<const KelborComponent*> components;
  std::set<std::string> names;
  for (const SavedEventFormulas::Formula& formula : formulas->formulas) {
    const ExpressionPtr live = meaningFormulasAt({formula.place}).front();
    // A saved place that no longer has a formula is skipped.
    if (!live) continue;
    // Tokens are noted both before and after the text is set back, so the listening sync covers
    // the old bindings as well as the new ones.
    noteTokens(*live, components, names);
    if (formula.place == 0) {
      *trigger_ = kstr::MathExpression(formula.text);
    } else {
      eventFcns_[formula.place - 1]->setText(formula.text);
    }
    resolveTokensInExpressionAndListen(live);
    // A saved mark is put back only if its token is still in the restored expression.
    live->clearAllCollisionTokens();
    for (const std::string& token : formula.marks) {
      if (live->containsToken(token)) live->addCollisionToken(token);
    }
    noteTokens(*live, components, names);
  }
  // Listening is synced only for the tokens and components noted here, not across the whole event.
  syncListeningAbout(components, names);
  sendJavaUpdateEvents();
  setModelCompileNeeded();
}

// --- delay ------------------------------------------------------------------------------------

void BEvent::setTriggerDelay(const double* delay) {
  // A null delay leaves the current delay unchanged.
  if (delay) triggerDelay_ = *delay;
}

// Null units are stored as an empty string.
void BEvent::setTriggerDelayUnits(const char* units) { triggerDelayUnits_ = units ? units : ""; }

// --- checks and lookups ---------------------------------------------------------------------------

std::string BEvent::getErrString() const {
  return getName().empty() ? std::string("Unnamed Event") : getName();
}

std::string BEvent::describeExpressionOwner() const {
  // A named event is described by its name; an unnamed one by its trigger text.
  if (!getName().empty()) return "event '" + textForMessage(getName()) + "'";
  const std::string trigger = "with trigger '" + textForMessage(getTrigger()) + "'";
  // A long trigger is quoted beside the default name a later message gives.
  return namedByLongTrigger() ? describeByName() + " " + trigger : "event " + trigger;
}

std::string BEvent::describeBriefly() const {
  return namedByLongTrigger() ? describeByName() : describeExpressionOwner();
}

bool BEvent::namedByLongTrigger() const {
  // All three must hold: the event has no name, the trigger is longer than kMessageTextLength, and
  // a default name exists.
  return getName().empty() && getTrigger().size() > kMessageTextLength && !getDefaultName().empty();
}

void BEvent::verifyTriggerCondition(bool checkResolution) const {
  // A trigger that does not parse is reported once, and the resolution check is skipped.
  if (!trigger_->isSyntacticallyValid()) {
    const std::string text = getTrigger();
    const std::string errString = getErrString();
    kstr_stacked_error(1, getOBI(), "Kestrion:EventTriggerCannotParse",
                       kstr::code(MessageCode::KS_EVENT_TRIGGER_CANNOT_PARSE), text.c_str(),
                       errString.c_str());
    return;
  }
  if (!checkResolution) return;
  std::set<std::string> unresolved;
  trigger_->getUnresolvedTokens(unresolved);
  OwnerInMessages owner(*this);
  if (!unresolved.empty()) errorForUnresolvedToks(unresolved, owner);
}

void BEvent::verifyTriggerFunction(bool checkResolution) const {
  OwnerInMessages owner(*this);
  // The placeholder an event holds without functions is no function.
  if (eventFcns_.empty() || (eventFcns_.size() == 1 && eventFcns_[0]->getExpressionString().empty())) {
    kstr_stacked_error(1, getOBI(), "Kestrion:NoEventFcns",
                       kstr::code(MessageCode::KS_EVENT_NO_EVENTFCNS), owner.next().c_str());
    return;
  }
  for (const EventFcnPtr& fcn : eventFcns_) {
    const std::string text = fcn->getExpressionString();
    // A function that does not parse is reported, and its resolution and left-hand-side checks are
    // skipped; the loop goes on to the next function.
    if (!fcn->isSyntacticallyValid()) {
      kstr_stacked_error(1, getOBI(), "Kestrion:InvalidEventFcnSyntax",
                         kstr::code(MessageCode::KS_INVALID_EVENTFCN_SYNTAX), text.c_str(),
                         owner.next().c_str());
      continue;
    }
    if (!checkResolution) continue;
    std::set<std::string> unresolved;
    fcn->getUnresolvedRHSTokens(unresolved);
    if (!unresolved.empty()) errorForUnresolvedToks(unresolved, owner);
    if (!fcn->isLHSValidAssignmentVariable()) errorForBadLHSToken(text.c_str(), owner);
    const kstr::Expression::ComponentMap& lhs = fcn->getLHSSymbolComponentMap();
    // Only the first left-hand binding is checked. Assigning a quantity that has ConstantAmount or
    // a constant value set is reported as a bad left-hand side.
    if (lhs.empty()) continue;
    const auto* quantity = dynamic_cast<const kstr::QuantityComponent*>(lhs.begin()->second);
    if (quantity && quantity->getConstantValue()) errorForBadLHSToken(text.c_str(), owner);
  }
}

void BEvent::errorForUnresolvedToks(const std::set<std::string>& tokens, OwnerInMessages& owner) const {
  // One error is raised per unresolved token.
  for (const std::string& token : tokens) {
    kstr_stacked_error(1, getOBI(), "Kestrion:EventObjectDoesNotResolve",
                       kstr::code(MessageCode::KS_UNRESOLVED_OBJECT), token.c_str(),
                       owner.next().c_str());
  }
}

void BEvent::errorForBadLHSToken(const char* text, OwnerInMessages& owner) const {
  kstr_stacked_error(1, getOBI(), "Kestrion:EventFcnBadLHSToken",
                     kstr::code(MessageCode::KS_EVENTFCN_BADLHSTOKEN), text, owner.next().c_str());
}

const KelborComponent* BEvent::findComponentApiObject(const std::string& name) const {
  // With no live model there is nothing to resolve against, and the result is null.
  Kelbor* model = getLiveModel();
  return model ? model->resolveSymbol(name, const_cast<BEvent*>(this)) : nullptr;
}

// --- listening and desktop events ---------------------------------------------------------------

std::vector<ExpressionBasedComponent::ExpressionPtr> BEvent::allExpressions() const {
  // The trigger comes first, then the functions in list order. Listening, desktop events and
  // setParent all go through this one list.
  std::vector<ExpressionPtr> expressions;
  expressions.reserve(eventFcns_.size() + 1);
  expressions.push_back(trigger_);
  expressions.insert(expressions.end(), eventFcns_.begin(), eventFcns_.end());
  return expressions;
}

void BEvent::attachListenersForAllExpressions() {
  for (const ExpressionPtr& expression : allExpressions()) attachListenersForExpression(expression);
}

void BEvent::detachListenerSupport() {
  releaseAllListening();
}

void BEvent::debugPrint(std::ostream& out) const {
  out << "Event. Trigger: " << std::endl;
  trigger_->debugPrint(out);
  out << "EventFcns: " << std::endl;
  for (const EventFcnPtr& fcn : eventFcns_) fcn->debugPrint(out);
}

void BEvent::sendJavaUpdateEvents() {
  // Desktop events are sent only when the component is set to send them.
  if (getSendJavaEvents()) sendJavaExpressionEvents(allExpressions());
}

void BEvent::removeDependentState() {
  // Listening is released before the delete events are sent.
  detachListenerSupport();
  if (getSendJavaEvents()) sendJavaDeleteEvents(allExpressions());
}

void BEvent::notifyPropertyChanged(const char* property) const {
  // The notice carries no value, only the property name.
  notifyPropertyPostSet(getOBI(), property, nullptr);
}

// --- propagation of model changes -------------------------------------------------------------------

// Each update reads the trigger and the functions that hold a token it
// concerns (the index of the functions finds them), in order: the others
// it would leave as they are.

void BEvent::updateAllExpressionsForComponentRemoved(const KelborComponent* component) {
  // A token bound to the component, or one of its bare name.
  for (const ExpressionPtr& expression : getBoundExpressionsAbout({component}, {kstr::bracketedNameOf(component)})) {
    updateExpressionForComponentRemoved(expression, component);
  }
}

void BEvent::updateAllExpressionsForComponentNameChange(const KelborComponent* component,
                                                        const std::string& oldBracketedName,
                                                        const std::string& oldQualifiedName) {
  // A token of an old name (a collision token is one of the tokens).
  for (const ExpressionPtr& expression : getBoundExpressionsAbout({}, {oldBracketedName, oldQualifiedName})) {
    updateExpressionForComponentNameChange(expression, component, oldBracketedName,
                                           oldQualifiedName);
  }
}

void BEvent::updateAllExpressionsForComponentAdded(const KelborComponent* component) {
  // The trigger is always checked; the functions are checked only where the index lists the
  // component's qualified or bare name.
  const bool triggerChanged = updateExpressionForComponentAdded(trigger_, component, nullptr);
  bool fcnChanged = false;
  // A token of its qualified or bare name.
  for (const EventFcnPtr& fcn :
       fcnsAbout({}, {kstr::qualifiedNameOf(component), kstr::bracketedNameOf(component)})) {
    if (updateExpressionForComponentAdded(fcn, component, nullptr)) fcnChanged = true;
  }
  // While children are being renamed, the notices are held in the pending flags until
  // childNameChangesDone. A change that is already pending stays pending.
  if (isRenamingChildren()) {
    triggerNoticePending_ = triggerNoticePending_ || triggerChanged;
    fcnsNoticePending_ = fcnsNoticePending_ || fcnChanged;
    return;
  }
  if (triggerChanged) notifyPropertyChanged("Trigger");
  if (fcnChanged) notifyPropertyChanged("EventFcns");
}

void BEvent::childNameChangesDone() {
  // std::exchange clears each flag as it reads it, so each notice is given at most once per
  // rename.
  if (std::exchange(triggerNoticePending_, false)) notifyPropertyChanged("Trigger");
  if (std::exchange(fcnsNoticePending_, false)) notifyPropertyChanged("EventFcns");
}

void BEvent::updateAllExpressionsForParentComponentRename(
    const KelborComponent* parent, const KelborComponent* component,
    const std::string& newParentBracketedName, const std::string& oldQualifiedName,
    const std::string& newQualifiedName) {
  // A single rename is forwarded as a one-element batch.
  updateAllExpressionsForParentComponentRenames(parent, newParentBracketedName,
                                                {{component, oldQualifiedName, newQualifiedName}});
}

void BEvent::updateAllExpressionsForParentComponentRenames(const KelborComponent*, const std::string&,
                                                           const std::vector<ChildRename>& children) {
  // The children take their new names next (childNameChangesDone): the
  // notices wait for them, so that the event gives one of each for the rename.
  if (!updateExpressionForParentComponentRenames(trigger_, children).empty()) triggerNoticePending_ = true;
  // Each function with the children whose qualified names it holds.
  std::map<size_t, std::vector<ChildRename>> named;
  for (const ChildRename& renamed : children) {
    for (size_t place : fcnIndex_->placesAbout({}, {renamed.oldQualifiedName})) named[place].push_back(renamed);
  }
  // The functions are gathered before any rewrite, so the index is read completely before any
  // rewrite can change it.
  std::vector<std::pair<EventFcnPtr, std::vector<ChildRename>>> fcns;
  for (auto& [place, renames] : named) {
    if (place < eventFcns_.size()) fcns.emplace_back(eventFcns_[place], std::move(renames));
  }
  for (const auto& [fcn, renames] : fcns) {
    if (!updateExpressionForParentComponentRenames(fcn, renames).empty()) fcnsNoticePending_ = true;
  }
}

void BEvent::rewriteFormulas(const FormulaRewrite& rewrite) {
  const bool triggerChanged = !rewrite(trigger_).empty();
  bool fcnChanged = false;
  // The loop runs over a copy of the list. The rewrite is called before the || so that a change
  // found earlier does not skip it.
  for (const EventFcnPtr& fcn : std::vector<EventFcnPtr>(eventFcns_)) {
    fcnChanged = !rewrite(fcn).empty() || fcnChanged;
  }
  if (triggerChanged) notifyPropertyChanged("Trigger");
  if (fcnChanged) notifyPropertyChanged("EventFcns");
  // Desktop updates are sent only when some formula changed.
  if (triggerChanged || fcnChanged) sendJavaUpdateEvents();
}

// Result indices are 0 for the trigger and p + 1 for the function at place p. If any rewrite
// reports kRenameBothForms, the whole result becomes that single code.
std::set<size_t> BEvent::updateExpressionsForRename(const KelborComponent* component,
                                                    const std::string& newName,
                                                    const std::set<size_t>& positions) {
  std::set<size_t> result;
  bool ambiguous = false;
  const kstr::RenameTokens tokens = kstr::renameTokensFor(*this, component, newName);
  // Rewrites one expression that uses the component; in one that does not
  // parse, the tokens of the part that parses (an event function without an
  // assignment, one side of one) are bound and rewritten as any others.
  auto rename = [&](const ExpressionPtr& expression, size_t index) {
    // An expression that does not use the component is skipped and reports false, so it causes no
    // notice.
    if (!expression->isComponentUsed(component)) return false;
    const uint64_t code =
        kstr::renameInExpression(tokens, component, positions.count(index) != 0, expression);
    resolveTokensInExpressionAndListen(expression);
    // A rename code of 1 records the expression's index in the result.
    if (code == 1) result.insert(index);
    if (code == kstr::kRenameBothForms) ambiguous = true;
    return true;
  };
  if (rename(trigger_, 0)) {
    sendJavaUpdateEvents();
    notifyPropertyChanged("Trigger");
  }
  // The functions that use it hold a token bound to it (the index finds
  // them); the event tells of its functions once, whichever were written.
  std::vector<std::pair<size_t, EventFcnPtr>> fcns;
  for (size_t place : fcnIndex_->placesAbout({component}, {})) {
    if (place < eventFcns_.size()) fcns.emplace_back(place, eventFcns_[place]);
  }
  for (const auto& [place, fcn] : fcns) rename(fcn, place + 1);
  if (!eventFcns_.empty()) {
    sendJavaUpdateEvents();
    notifyPropertyChanged("EventFcns");
  }
  if (ambiguous) result = {static_cast<size_t>(kstr::kRenameBothForms)};
  return result;
}

std::vector<std::string> BEvent::getExpressionTexts() const {
  std::vector<std::string> texts{getTrigger()};
  // The texts are the trigger followed by each function, including the placeholder when it is the
  // only one.
  for (uint64_t i = 0; i < getNumTriggerFunctions(); ++i) texts.push_back(getTriggerFunctionAt(i));
  return texts;
}

void BEvent::restoreExpressionTexts(const std::vector<std::string>& texts) {
  // An empty list changes nothing. Otherwise the trigger is set first and the functions after it;
  // given only {"time>5"}, the function list is empty, so only the placeholder remains.
  if (texts.empty()) return;
  setTriggerCondition(texts[0].c_str());
  kstrVector<std::string> functions;
  for (size_t i = 1; i < texts.size(); ++i) functions.push_back(texts[i]);
  setTriggerFunctions(&functions);
}
