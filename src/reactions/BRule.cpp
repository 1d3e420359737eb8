// The rule component: text and type, the accessors of its two sides,
// verification, listening and the propagation of model changes.
#include "reactions/BRule.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "expressions/AssignmentExpression.hpp"
#include "expressions/MathExpression.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/ExpressionRename.hpp"
#include "core/ListPosition.hpp"
#include "core/QuantityComponent.hpp"
#include "expressions/SymbolTable.hpp"

namespace {

using kstr::MessageCode;

std::string trimmedText(const char* text) {
  std::string trimmed = text ? text : "";
  STDStringHelpers::eatLeadingWhitespace(trimmed);
  STDStringHelpers::eatTrailingWhitespace(trimmed);
  return trimmed;
}

}  // namespace

// The default rule is an empty math expression with ruleType_ left at algebraic. Unlike the text
// constructor, it resolves no names, sends no desktop events and marks nothing.
BRule::BRule() : expression_(new kstr::MathExpression("")) {}

// A null or all-blank text raises before any expression exists. A non-empty text is trimmed once
// and that trimmed string is what the expression stores.
BRule::BRule(const char* text) {
  const std::string trimmed = trimmedText(text);
  if (trimmed.empty()) {
    kstr_error("Kestrion:KSTRRULE_RULE_INVALIDVALUE",
               kstr::code(MessageCode::KS_RULE_INVALID_CANNOT_BE_EMPTY));
  }
  // The factory picks the expression kind from the text. The type is then read back from that
  // kind: "x = k*y" yields an AssignmentExpression and so initialAssignment, while "x - y" yields
  // algebraic.
  expression_.reset(kstr::Expression::createExpression(trimmed));
  ruleType_ = assignmentSides() ? initialAssignment : algebraic;
  // Names are resolved in whatever scope the rule has at construction. Unlike replaceExpression,
  // this does not call setModelCompileNeeded.
  resolveTokensInExpressionAndListen(expression_);
  if (getSendJavaEvents()) sendJavaExpressionEvents({expression_});
}

// The defaulted copy copies the expression_ pointer, so both rules share one expression object. It
// also copies the type, positionHint_ and ruleNoticePending_.
BRule::BRule(const BRule& other) = default;
BRule& BRule::operator=(const BRule& other) = default;
BRule::~BRule() = default;

// --- names and parent --------------------------------------------------------------------

size_t BRule::placeInModel() const {
  KelborComponent* parent = getParent();
  // Only a model parent holds a rule list. No parent, or a parent of any other kind, gives place
  // 0.
  if (!parent || parent->getEnumType() != kstr::kstrmodel) return 0;
  const kstrVector<BRule*>& rules = *static_cast<Kelbor*>(parent)->getRules();
  // positionHint_ is passed as a hint to the list search. The result is 0-based, and any value not
  // below the list size means the rule was not found.
  const size_t position = kstr::positionInList(rules, this, positionHint_);
  // The position becomes 1-based here: the third rule, found at index 2, gives 3, and a missing
  // rule gives 0.
  return position < rules.size() ? position + 1 : 0;
}

std::string BRule::getDefaultName() const {
  const size_t place = placeInModel();
  // For place 3 this gives "unnamed_Rule3". Place 0 gives an empty name.
  return place ? "unnamed_Rule" + std::to_string(place) : std::string();
}

void BRule::setParent(KelborComponent* parent) {
  // Stop listening in the scope being left before the parent changes.
  detachListenerSupport();
  KelborComponent::setParent(parent);
  // A second release after the base call means resolution always starts with no listening in
  // place, whatever the base setParent did.
  detachListenerSupport();
  resolveTokensInExpressionAndListen(expression_);
  sendJavaUpdateEvents();
}

// --- text and type ---------------------------------------------------------------------

void BRule::errorForInvalidRule(const char* text) {
  // This uses the same trimming as the constructor and setRule, so the check and the stored text
  // always agree on what counts as empty.
  if (trimmedText(text).empty()) {
    kstr_error("Kestrion:KSTRRULE_RULE_INVALIDVALUE",
               kstr::code(MessageCode::KS_RULE_INVALID_CANNOT_BE_EMPTY));
  }
}

// Only algebraic builds a MathExpression. Every other value, including ones outside the enum,
// builds an AssignmentExpression.
BRule::ExpressionPtr BRule::makeExpression(const std::string& text, int type) {
  if (type == algebraic) return ExpressionPtr(new kstr::MathExpression(text));
  return ExpressionPtr(new kstr::AssignmentExpression(text));
}

void BRule::replaceExpression(const ExpressionPtr& expression) {
  // The old expression's listeners are released before the pointer is swapped, while they can
  // still be reached. The new expression is then resolved and listened to, the desktop is told and
  // the model is marked for recompiling.
  detachListenerSupport();
  expression_ = expression;
  resolveTokensInExpressionAndListen(expression_);
  sendJavaUpdateEvents();
  setModelCompileNeeded();
}

void BRule::setRule(const char* text) {
  // Validation comes first, so an empty text raises before anything changes. The kind then follows
  // ruleType_, not the text: "x = 1" set on an algebraic rule becomes a MathExpression.
  errorForInvalidRule(text);
  replaceExpression(makeExpression(trimmedText(text), ruleType_));
}

void BRule::setRuleType(const int* type) {
  // A null pointer leaves both the type and the expression untouched.
  if (!type) return;
  int value = *type;
  // Value 4 is remapped to 1 after a warning, so assignment is never stored. Other values are
  // stored as given, without a range check.
  if (value == assignment) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_DEPRECATED_RULETYPE",
                  kstr::code(MessageCode::KS_DEPRECATED_RULETYPE));
    value = initialAssignment;
  }
  // The expression is built first, so that a failure leaves the rule as it was.
  ExpressionPtr rebuilt = makeExpression(getRule(), value);
  ruleType_ = value;
  replaceExpression(rebuilt);
}

// Every enum value maps to its keyword, and any other int maps to null.
const char* BRule::ruleTypeName(int type) {
  switch (type) {
    case algebraic:
      return "algebraic";
    case initialAssignment:
      return "initialAssignment";
    case repeatedAssignment:
      return "repeatedAssignment";
    case rate:
      return "rate";
    case assignment:
      return "assignment";
    default:
      return nullptr;
  }
}

const char* BRule::getRuleTypeName() const { return ruleTypeName(ruleType_); }

std::string BRule::getRule() const { return expression_->getExpressionString(); }

// The cast yields null for a MathExpression, which is the case for an algebraic rule. Every
// two-sided accessor below branches on it.
const kstr::AssignmentExpression* BRule::assignmentSides() const {
  return dynamic_cast<const kstr::AssignmentExpression*>(expression_.get());
}

std::string BRule::getRuleString() const {
  const kstr::AssignmentExpression* sides = assignmentSides();
  // An algebraic rule has no sides, so its whole text stands in for the right-hand side.
  return sides ? sides->getRHSExpressionString() : getRule();
}

boost::shared_ptr<const MParseTree> BRule::getRuleParseTree() const {
  // An assignment gives its right-hand tree, a math expression gives its whole tree, and any other
  // expression kind gives null.
  if (const kstr::AssignmentExpression* sides = assignmentSides()) return sides->getRHSParseTree();
  const auto* math = dynamic_cast<const kstr::MathExpression*>(expression_.get());
  return math ? math->getParseTree() : boost::shared_ptr<const MParseTree>();
}

void BRule::getRuleTokens(std::set<std::string>& out) const {
  // For an assignment only right-hand tokens are collected, so the assigned variable is left out.
  // An algebraic rule contributes every token.
  if (const kstr::AssignmentExpression* sides = assignmentSides()) {
    sides->fillSetWithRHSTokens(out);
    return;
  }
  expression_->fillSetWithTokens(out, false);
}

void BRule::fillFromRuleToken2KLCMap(kstrMap<std::string, const KelborComponent*>& out) const {
  // This mirrors getRuleTokens: an assignment fills only its right-hand names, anything else fills
  // all of its names.
  if (const kstr::AssignmentExpression* sides = assignmentSides()) {
    sides->fillRHSSymbolComponentMap(out);
    return;
  }
  expression_->getSymbolComponentMap(out);
}

std::string BRule::getRuleVariableString() const {
  const kstr::AssignmentExpression* sides = assignmentSides();
  // An algebraic rule has no variable, so this returns an empty string rather than null.
  return sides ? sides->getLHSExpressionString() : std::string();
}

boost::shared_ptr<const MParseTree> BRule::getRuleVariableParseTree() const {
  const kstr::AssignmentExpression* sides = assignmentSides();
  return sides ? sides->getLHSParseTree() : boost::shared_ptr<const MParseTree>();
}

void BRule::getRuleVariableTokens(std::set<std::string>& out) const {
  if (const kstr::AssignmentExpression* sides = assignmentSides()) sides->fillSetWithLHSTokens(out);
}

void BRule::fillFromRuleVariableToken2KLCMap(
    kstrMap<std::string, const KelborComponent*>& out) const {
  if (const kstr::AssignmentExpression* sides = assignmentSides()) sides->fillLHSSymbolComponentMap(out);
}

const KelborComponent* BRule::getAssignedVariable() const {
  // The stored type is checked as well as the expression kind, so an algebraic rule reports no
  // variable even when it holds an assignment expression.
  const kstr::AssignmentExpression* sides = ruleType_ == algebraic ? nullptr : assignmentSides();
  return sides ? sides->assignedVariable() : nullptr;
}

std::string BRule::lawParameterDetermined() const {
  // Only algebraic rules are checked. Every other type returns empty at once.
  if (ruleType_ != algebraic) return {};
  kstr::Expression::ConstComponentMap named;
  expression_->getSymbolComponentMap(named);
  for (const auto& [token, component] : named) {
    // Unresolved names (a null component) and names outside the reaction-parameter namespace are
    // skipped.
    if (!component || SymbolTable::getNamespaceIndex(component) != SymbolTable::reactionParameterNamespace) continue;
    const auto* quantity = dynamic_cast<const kstr::QuantityComponent*>(component);
    // The first non-constant quantity in the map's iteration order wins, and its token is
    // returned.
    if (quantity && !quantity->getConstantValue()) return token;
  }
  return {};
}

// --- checks and lookups ---------------------------------------------------------------------

std::string BRule::getErrString() const { return getName().empty() ? getRule() : getName(); }

std::string BRule::describeInFewWords() const {
  // A name always wins. Otherwise an unknown type contributes an empty keyword, giving "the
  // rule".
  if (!getName().empty()) return "rule '" + textForMessage(getName()) + "'";
  const char* const keyword = getRuleTypeName();
  const std::string type = keyword ? keyword : "";
  std::string variable = getRuleVariableString();
  STDStringHelpers::trimWhitespace(variable);
  // Assignment types are named by their trimmed variable, for example "the rate rule of 'p'".
  if (!variable.empty()) return "the " + type + " rule of '" + textForMessage(variable) + "'";
  const size_t place = placeInModel();
  // With no variable, the place in the model is used, for example "the algebraic rule 3 of the
  // model". Outside a model the result is just "the algebraic rule".
  return place ? "the " + type + " rule " + std::to_string(place) + " of the model" : "the " + type + " rule";
}

std::string BRule::describeExpressionOwner() const {
  // shown is the name, or the whole text when the name is empty. Its length against
  // kMessageTextLength decides which form is used.
  const std::string shown = getErrString();
  if (shown.size() <= kMessageTextLength) return "rule '" + shown + "'";
  // A long name is its own few words; a long text is quoted cut beside them.
  if (!getName().empty()) return describeInFewWords();
  return describeInFewWords() + " (" + textForMessage(shown) + ")";
}

std::string BRule::describeBriefly() const {
  // The length is measured on the same string getErrString picks. A short one gets
  // describeExpressionOwner's quoted form and a long one gets the few-words form.
  const size_t length = getName().empty() ? getRule().size() : getName().size();
  return length <= kMessageTextLength ? describeExpressionOwner() : describeInFewWords();
}

void BRule::verifyRuleSyntax(bool checkResolution) const {
  const std::string errString = getErrString();
  if (ruleType_ == algebraic) {
    // An unparsable algebraic text stops after one error. Resolution and law-parameter checks
    // would only add noise about a tree that does not exist.
    if (!expression_->isSyntacticallyValid()) {
      kstr_stacked_error(1, getOBI(), "Kestrion:AlgebraicRuleCannotParse",
                         kstr::code(MessageCode::KS_ALGEBRAIC_RULE_CANNOT_PARSE),
                         errString.c_str());
      return;
    }
    if (!checkResolution) return;
    std::set<std::string> unresolved;
    expression_->getUnresolvedTokens(unresolved);
    if (!unresolved.empty()) errorForUnresolvedToks(unresolved);
    // This check runs even after unresolved-name errors, so both kinds of finding can be stacked
    // together.
    if (const std::string parameter = lawParameterDetermined(); !parameter.empty()) {
      kstr_stacked_error(1, getOBI(), "Kestrion:AlgebraicRuleDeterminesLawParameter",
                         kstr::code(MessageCode::KS_ALGEBRAIC_RULE_DETERMINES_LAW_PARAMETER), errString.c_str(),
                         parameter.c_str());
    }
    return;
  }
  // Negative types and types above 4 produce no findings at all.
  if (ruleType_ < initialAssignment || ruleType_ > assignment) return;
  const kstr::AssignmentExpression* sides = assignmentSides();
  // This catches bad syntax and also an expression that is not an assignment under an assignment
  // type.
  if (!sides || !sides->isSyntacticallyValid()) {
    kstr_stacked_error(1, getOBI(), "Kestrion:InvalidAssignmentSyntax",
                       kstr::code(MessageCode::KS_INVALID_ASSIGNMENT_SYNTAX), errString.c_str());
    return;
  }
  if (!checkResolution) return;
  std::set<std::string> unresolved;
  // Only right-hand names are checked for resolution. The left side is judged by
  // isLHSValidAssignmentVariable instead.
  sides->getUnresolvedRHSTokens(unresolved);
  if (!unresolved.empty()) errorForUnresolvedToks(unresolved);
  if (!sides->isLHSValidAssignmentVariable()) {
    kstr_stacked_error(1, getOBI(), "Kestrion:AssignmentRateRuleBadLHSToken",
                       kstr::code(MessageCode::KS_ASSIGNMENT_RATE_RULE_BADLHSTOKEN),
                       errString.c_str());
  }
}

void BRule::errorForUnresolvedToks(const std::set<std::string>& tokens) const {
  // owner.next() supplies how the rule is named in each message. Tokens come in std::set order,
  // which is sorted.
  OwnerInMessages owner(*this);
  for (const std::string& token : tokens) {
    kstr_stacked_error(1, getOBI(), "Kestrion:RuleObjectDoesNotResolve",
                       kstr::code(MessageCode::KS_UNRESOLVED_OBJECT), token.c_str(),
                       owner.next().c_str());
  }
}

bool BRule::isComponentUsedInRule(const KelborComponent* component) const {
  return expression_->isComponentUsed(component);
}

const KelborComponent* BRule::findComponentApiObject(const std::string& name) const {
  Kelbor* model = getLiveModel();
  // resolveSymbol takes a non-const rule, hence the const_cast. A rule outside a live model
  // resolves nothing.
  return model ? model->resolveSymbol(name, const_cast<BRule*>(this)) : nullptr;
}

// --- listening and desktop events ---------------------------------------------------------------

void BRule::detachListenerSupport() { releaseAllListening(); }

void BRule::debugPrint(std::ostream& out) const {
  out << "Rule. RuleType: " << ruleType_ << " Expression: " << std::endl;
  expression_->debugPrint(out);
}

void BRule::sendJavaUpdateEvents() {
  // Events go to the desktop only while Java events are enabled.
  if (getSendJavaEvents()) sendJavaExpressionEvents({expression_});
}

void BRule::removeDependentState() {
  // Listening stops before the delete event is sent, so the rule no longer reacts to model changes
  // while leaving.
  detachListenerSupport();
  if (getSendJavaEvents()) sendJavaDeleteEvents({expression_});
}

void BRule::notifyRuleChanged() const {
  const std::string text = getRule();
  // The posted "Rule" value is the full current text, read after any rewrite.
  notifyPropertyPostSet(getOBI(), "Rule", text.c_str());
}

// --- propagation of model changes -----------------------------------------------------------------

void BRule::updateAllExpressionsForComponentRemoved(const KelborComponent* component) {
  updateExpressionForComponentRemoved(expression_, component);
}

void BRule::updateAllExpressionsForComponentNameChange(const KelborComponent* component,
                                                       const std::string& oldBracketedName,
                                                       const std::string& oldQualifiedName) {
  updateExpressionForComponentNameChange(expression_, component, oldBracketedName,
                                         oldQualifiedName);
}

void BRule::updateAllExpressionsForComponentAdded(const KelborComponent* component) {
  // A false result means the added component changed nothing, so no notice is sent.
  if (!updateExpressionForComponentAdded(expression_, component, nullptr)) return;
  // While a parent's children are being renamed, the notice is deferred to childNameChangesDone so
  // that only one is sent.
  if (isRenamingChildren()) {
    ruleNoticePending_ = true;
  } else {
    notifyRuleChanged();
  }
}

void BRule::childNameChangesDone() {
  // std::exchange clears the flag and returns its old value. However many deferrals set it,
  // exactly one notice follows, and the flag is already clear if notifyRuleChanged re-enters.
  if (std::exchange(ruleNoticePending_, false)) notifyRuleChanged();
}

void BRule::updateAllExpressionsForParentComponentRename(
    const KelborComponent* parent, const KelborComponent* component,
    const std::string& newParentBracketedName, const std::string& oldQualifiedName,
    const std::string& newQualifiedName) {
  // A single rename is wrapped as a one-element batch, so both entry points share one substitution
  // and its deferred notice.
  updateAllExpressionsForParentComponentRenames(parent, newParentBracketedName,
                                                {{component, oldQualifiedName, newQualifiedName}});
}

// The parent and its new name are unused here; only the children list drives the substitution.
void BRule::updateAllExpressionsForParentComponentRenames(const KelborComponent*, const std::string&,
                                                          const std::vector<ChildRename>& children) {
  // The children take their new names next (childNameChangesDone): the
  // notice waits for them, so that the rule gives one for the rename.
  if (!updateExpressionForParentComponentRenames(expression_, children).empty()) ruleNoticePending_ = true;
}

void BRule::rewriteFormulas(const FormulaRewrite& rewrite) {
  // An empty result means the rewrite changed nothing, so no notice or event is sent. This path
  // does not re-resolve names or mark the model.
  if (rewrite(expression_).empty()) return;
  notifyRuleChanged();
  sendJavaUpdateEvents();
}

std::set<size_t> BRule::updateExpressionsForRename(const KelborComponent* component,
                                                   const std::string& newName,
                                                   const std::set<size_t>& positions) {
  std::set<size_t> result;
  // An unused component returns an empty set before any token is built or any event is sent.
  if (!expression_->isComponentUsed(component)) return result;
  const kstr::RenameTokens tokens = kstr::renameTokensFor(*this, component, newName);
  // positions.count(0) tells the rename whether position 0 is among those requested.
  const uint64_t answer =
      kstr::renameInExpression(tokens, component, positions.count(0) != 0, expression_);
  resolveTokensInExpressionAndListen(expression_);
  sendJavaUpdateEvents();
  notifyRuleChanged();
  // Result 1 maps to {0}. kRenameBothForms is stored as its own value cast to size_t, and any
  // other result leaves the set empty.
  if (answer == 1) result.insert(0);
  if (answer == kstr::kRenameBothForms) result.insert(static_cast<size_t>(kstr::kRenameBothForms));
  return result;
}

// A rule has exactly one expression, so it exports one text.
std::vector<std::string> BRule::getExpressionTexts() const { return {getRule()}; }

void BRule::restoreExpressionTexts(const std::vector<std::string>& texts) {
  // Only a one-element vector is restored, and any other size is ignored. The text is rebuilt with
  // the current type and the model is marked through replaceExpression.
  if (texts.size() == 1) replaceExpression(makeExpression(texts[0], ruleType_));
}
