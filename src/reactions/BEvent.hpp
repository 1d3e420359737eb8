// The event component: a trigger, a delay with its units and a list of
// event functions, with the accessors the compile services and the SBML
// exchange read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <ks_utils/kstrContainers.hpp>

#include "core/KelborApi.hpp"
#include "expressions/ExpressionBasedComponent.hpp"

class MParseTree;

namespace kstr {
class AssignmentExpression;
class ExpressionIndex;
class MathExpression;
}  // namespace kstr

// An event: a trigger condition (a math expression the simulator watches
// for a change from false to true), a trigger delay with its units, and
// event functions, each one assignment "variable = expression" carried out
// when the event fires.  Expression indices: the trigger is 0, event
// function i (from 0) is i + 1.
//
// After the trigger or the event functions are set, the event holds at
// least one event function: an empty list is replaced by one placeholder
// with the empty text, which verification reports.  In a model every name
// of every expression is resolved and listened to; renames, additions and
// removals rewrite the texts.  Texts are accepted as given; verification
// stacks what is wrong and never raises.
//
// Copies share the expression objects of their source; the host's copyobj
// makes independent copies.
class KELBOR_API BEvent : public ExpressionBasedComponent {
 public:
  using TriggerPtr = boost::shared_ptr<kstr::MathExpression>;
  using EventFcnPtr = boost::shared_ptr<kstr::AssignmentExpression>;
  using Map = kstrMap<std::string, const KelborComponent*>;
  using TreePtr = boost::shared_ptr<const MParseTree>;

  // Empty trigger, no event functions, delay 0 in "second".  Resolves and
  // sends nothing.
  BEvent();
  BEvent(const BEvent& other);
  BEvent& operator=(const BEvent& other);
  ~BEvent() override;

  const char* getType() const override { return "event"; }
  kstr::bcomptype getEnumType() const override { return kstr::event; }
  // "UnnamedEvent_" and the 1-based position among the model's events;
  // empty outside a model or when the model does not list the event.
  std::string getDefaultName() const override;
  // The default name of the event at the 0-based position of a model's
  // list.
  static std::string defaultNameAt(size_t position);
  // The new parent; the expressions resolve and are listened to in its
  // scope.  Marks the model.
  void setParent(KelborComponent* parent) override;

  // --- trigger ----------------------------------------------------------------------
  std::string getTrigger() const;
  TreePtr getTriggerParseTree() const;
  // Host function names are left out.
  void getTriggerTokens(std::set<std::string>& out) const;
  void fillFromTriggerToken2KLCMap(Map& out) const;
  bool isComponentUsedInTrigger(const KelborComponent* component) const;
  // Whether the trigger names "time".
  bool getIsTrigCondTimeDependent() const;
  // Replaces the trigger (null counts as empty; no trimming, no check).
  // Marks the model.
  void setTriggerCondition(const char* text);
  TriggerPtr getTriggerExpression() const { return trigger_; }

  // --- event functions ----------------------------------------------------------------
  uint64_t getNumTriggerFunctions() const { return eventFcns_.size(); }
  // Indexed accessors: an index at or beyond getNumTriggerFunctions gives
  // the empty text, a null tree, and adds nothing.
  std::string getTriggerFunctionAt(uint64_t index) const;
  std::string getEventFcnLHSExprAt(uint64_t index) const;
  std::string getEventFcnRHSExprAt(uint64_t index) const;
  TreePtr getEventFcnLHSParseTreeAt(uint64_t index) const;
  TreePtr getEventFcnRHSParseTreeAt(uint64_t index) const;
  void getEventFcnLHSTokensAt(uint64_t index, std::set<std::string>& out) const;
  void getEventFcnRHSTokensAt(uint64_t index, std::set<std::string>& out) const;
  void fillFromEventFcnLHSToken2KLCMapAt(uint64_t index, Map& out) const;
  void fillFromEventFcnRHSToken2KLCMapAt(uint64_t index, Map& out) const;
  // What the event function at the index assigns
  // (kstr::AssignmentExpression::assignedVariable); null beyond the last.
  const KelborComponent* getEventFcnVariableAt(uint64_t index) const;
  bool isComponentUsedInEventFcns(const KelborComponent* component) const;
  // Replaces the event functions, one per text in order (taken as given);
  // no text leaves one placeholder.  Null changes nothing.  Marks the model.
  void setTriggerFunctions(const kstrVector<std::string>* texts);
  // Appends an event function with the empty text.
  void setEmptyExpressionToIndicateError();
  const std::vector<EventFcnPtr>& getEventFcnExpressions() const { return eventFcns_; }

  // --- delay --------------------------------------------------------------------------
  const double* getTriggerDelay() const { return &triggerDelay_; }
  // Stores the value unchecked (the host property checks it); null changes
  // nothing.
  void setTriggerDelay(const double* delay);
  const char* getTriggerDelayUnits() const { return triggerDelayUnits_.c_str(); }
  // Null counts as empty.
  void setTriggerDelayUnits(const char* units);

  // --- checks and lookups ------------------------------------------------------------
  // Stacks (source 1, the event's instance) a trigger that does not parse;
  // with checkResolution also its names that do not resolve.  Never raises.
  void verifyTriggerCondition(bool checkResolution) const;
  // Stacks a missing list (or only the placeholder of one) and each event
  // function that does not parse; with
  // checkResolution also unresolved right-hand names and a left side that
  // is no non-constant species, parameter or compartment.  Never raises.
  void verifyTriggerFunction(bool checkResolution) const;
  // The name, or "Unnamed Event".
  std::string getErrString() const;
  // "event 'name'", or "event with trigger '...'" for an unnamed event, the
  // name or trigger cut to a message's length; an unnamed event of a long
  // trigger is also named by its default name, which describeBriefly gives
  // alone.
  std::string describeExpressionOwner() const override;
  std::string describeBriefly() const override;
  // The component the name denotes for this event; null outside a model.
  const KelborComponent* findComponentApiObject(const std::string& name) const;
  // Listens to what every expression names.
  void attachListenersForAllExpressions();

  // --- expression-based component ---------------------------------------------------------
  // Stops listening to every name of every expression (host function names
  // included, so that nothing keeps pointing at the event).
  void detachListenerSupport() override;
  void debugPrint(std::ostream& out) const override;
  void sendJavaUpdateEvents() override;
  // Stops listening and withdraws the expressions from the desktop; the
  // model calls it when the event leaves it.
  virtual void removeDependentState();
  void updateAllExpressionsForComponentRemoved(const KelborComponent* component) override;
  void updateAllExpressionsForComponentNameChange(const KelborComponent* component,
                                                  const std::string& oldBracketedName,
                                                  const std::string& oldQualifiedName) override;
  void updateAllExpressionsForParentComponentRename(
      const KelborComponent* parent, const KelborComponent* component,
      const std::string& newParentBracketedName, const std::string& oldQualifiedName,
      const std::string& newQualifiedName) override;
  // The tokens of every child named, replaced in one substitution per
  // expression; the notices wait for childNameChangesDone.
  void updateAllExpressionsForParentComponentRenames(const KelborComponent* parent,
                                                     const std::string& newParentBracketedName,
                                                     const std::vector<ChildRename>& children) override;
  // One notice per property whose texts changed; while the children of a
  // renamed parent follow their new names, once when the last has
  // (childNameChangesDone).
  void updateAllExpressionsForComponentAdded(const KelborComponent* component) override;
  void childNameChangesDone() override;
  void rewriteFormulas(const FormulaRewrite& rewrite) override;
  // The indices of the expressions where a bare occurrence became the
  // qualified new name, or {4294967295} when some expression held both
  // forms.  Expressions that do not parse are skipped.
  std::set<size_t> updateExpressionsForRename(const KelborComponent* component,
                                              const std::string& newName,
                                              const std::set<size_t>& positions) override;
  // The component's expression texts, each set back resolves again.
  std::vector<std::string> getExpressionTexts() const override;
  std::vector<ExpressionPtr> getFormulaExpressions() const override { return allExpressions(); }
  // The trigger and the functions the index of the functions finds.
  std::vector<ExpressionPtr> getBoundExpressionsAbout(const std::set<const KelborComponent*>& components,
                                                      const std::set<std::string>& names) const override;
  // The trigger when it holds the token, else the first function the
  // index of the functions finds.
  ExpressionPtr firstExpressionHolding(const std::string& token) const override;
  void restoreExpressionTexts(const std::vector<std::string>& texts) override;
  // The trigger (place 0) and the functions (place i + 1 for function i)
  // the index of the functions finds.
  std::vector<size_t> meaningPlacesAbout(const std::set<const KelborComponent*>& components,
                                         const std::set<std::string>& names) const override;
  bool indexesMeaningFormulas() const override { return true; }
  std::vector<ExpressionPtr> meaningFormulasAt(const std::vector<size_t>& places) const override;
  // The texts and collision marks of the formulas at those places;
  // restoreExpressions sets them back in place, binds their tokens again
  // and registers what they and the texts they replace hold (the other
  // functions are left as they are).
  boost::shared_ptr<SavedExpressions> saveExpressionsAt(const std::vector<size_t>& places) const override;
  void restoreExpressions(const SavedExpressions& saved) override;
  // Whether the index of the functions holds exactly their tokens and
  // bindings (one built afresh from them equals it): the check after each
  // step of the tests and the fuzzer.
  bool isFcnIndexSound() const;

 private:
  // The event function at the index, or null.
  const kstr::AssignmentExpression* eventFcnAt(uint64_t index) const;
  // The trigger, then every event function.
  std::vector<ExpressionPtr> allExpressions() const;
  // The event functions that may hold a token written with one of the
  // names or bound to one of the components, in order (through the index).
  std::vector<EventFcnPtr> fcnsAbout(const std::set<const KelborComponent*>& components,
                                     const std::set<std::string>& names) const;
  // Whether the event, having no name, would be named by a trigger longer
  // than a message's length and has a default name to be named by instead.
  bool namedByLongTrigger() const;
  // One "Kestrion:EventObjectDoesNotResolve" per token, in the set's order,
  // naming the event as the check's messages do in turn.
  void errorForUnresolvedToks(const std::set<std::string>& tokens, OwnerInMessages& owner) const;
  void errorForBadLHSToken(const char* text, OwnerInMessages& owner) const;
  void notifyPropertyChanged(const char* property) const;

  double triggerDelay_ = 0.0;
  std::string triggerDelayUnits_ = "second";
  TriggerPtr trigger_;
  std::vector<EventFcnPtr> eventFcns_;
  // Which functions hold each token and binding, by place in eventFcns_;
  // the functions keep it (AssignmentExpression::indexIn).  Copies share it
  // as they share the functions.
  boost::shared_ptr<kstr::ExpressionIndex> fcnIndex_;
  // Where the event stood in its model's list when last looked up.
  mutable size_t positionHint_ = 0;
  // Notices left for childNameChangesDone.
  bool triggerNoticePending_ = false;
  bool fcnsNoticePending_ = false;
};
