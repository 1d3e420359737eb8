/*
 * Splits a text at its assignment's equals sign into two MathExpression sides held by shared
 * pointers, and answers most Expression operations by asking the left side, then the right.
 * Lookups that return one answer prefer the left side when a token stands on both sides, and maps
 * are filled left first, so the left side's entry for a shared token stays. The per-side accessors
 * expose one side alone. assignedVariable decides what the left side assigns from its single
 * binding, that component's namespace and the left parse tree's steps. Copies share both
 * MathExpression objects, so setText, indexIn and binding through one copy reach every copy.
 */
#include "expressions/AssignmentExpression.hpp"

#include <vector>

#include <boost/make_shared.hpp>

#include <ks_utils/MParseTree.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "core/KelborComponent.hpp"
#include "expressions/SymbolTable.hpp"

namespace kstr {

AssignmentExpression::AssignmentExpression(const std::string& text) {
  std::string lhsText;
  std::string rhsText;
  // The returned position is npos when no assignment's equals sign was found; both sides are built
  // either way, so lhs_ and rhs_ are never null after construction.
  const std::size_t equals = STDStringHelpers::splitExpressionOnEqual(text, lhsText, rhsText);
  lhs_ = boost::make_shared<MathExpression>(lhsText);
  rhs_ = boost::make_shared<MathExpression>(rhsText);
  // Read by getExpressionString: with left text "x" and right text "y+1" it writes "x = y+1", and
  // without the sign only the right text remains.
  hasEquals_ = equals != std::string::npos;
}

AssignmentExpression::AssignmentExpression(const AssignmentExpression& other) = default;
AssignmentExpression& AssignmentExpression::operator=(const AssignmentExpression& other) =
    default;
// The members go in reverse order: the right side first, then the left.
AssignmentExpression::~AssignmentExpression() = default;

std::string AssignmentExpression::getExpressionString() const {
  std::string text = lhs_->getExpressionString();
  if (hasEquals_) text += " = ";
  text += rhs_->getExpressionString();
  return text;
}

bool AssignmentExpression::isSyntacticallyValid() const {
  // Either side failing to parse makes the whole assignment invalid; the right side is asked
  // first.
  if (!rhs_->isSyntacticallyValid() || !lhs_->isSyntacticallyValid()) return false;
  // The map is keyed by distinct token, so "x*x" passes this check while "x + y" (two tokens) and
  // an empty left side (none) fail it; assignedVariable applies the stricter parse-step test.
  if (lhs_->getSymbolComponentMap().size() != 1) return false;
  // Rejects a left side such as "2*x", whose single token check alone would pass.
  return !lhs_->getParseTree()->getContainsNumericValues();
}

bool AssignmentExpression::containsToken(const std::string& token) const {
  return lhs_->containsToken(token) || rhs_->containsToken(token);
}

void AssignmentExpression::fillSetWithTokens(TokenSet& tokens, bool allTokens) const {
  lhs_->fillSetWithTokens(tokens, allTokens);
  rhs_->fillSetWithTokens(tokens, allTokens);
}

bool AssignmentExpression::doAllTokensResolve() const {
  return lhs_->doAllTokensResolve() && rhs_->doAllTokensResolve();
}

void AssignmentExpression::getUnresolvedTokens(TokenSet& tokens) const {
  lhs_->getUnresolvedTokens(tokens);
  rhs_->getUnresolvedTokens(tokens);
}

void AssignmentExpression::getSymbolComponentMap(ConstComponentMap& out) const {
  lhs_->getSymbolComponentMap(out);
  rhs_->getSymbolComponentMap(out);
}

void AssignmentExpression::getSymbolComponentMap(ComponentMap& out) const {
  lhs_->getSymbolComponentMap(out);
  rhs_->getSymbolComponentMap(out);
}

void AssignmentExpression::getSymbolComponentMapFor(const KelborComponent* component, const std::string& name,
                                                    ComponentMap& out) const {
  // Wraps the single component and name in one-element sets so both queries share the per-side
  // path below.
  getSymbolComponentMapForAny({component}, {name}, out);
}

void AssignmentExpression::getSymbolComponentMapForAny(const std::set<const KelborComponent*>& components,
                                                       const std::set<std::string>& names, ComponentMap& out) const {
  lhs_->getSymbolComponentMapForAny(components, names, out);
  // The right side's matches are collected apart so any token the left side holds can be dropped,
  // even one whose left entry was not selected: with x bound to A on the left and B on the right,
  // asking about B returns no entry for x.
  ComponentMap right;
  rhs_->getSymbolComponentMapForAny(components, names, right);
  for (const auto& entry : right) {
    if (!lhs_->containsToken(entry.first)) out.insert(entry);
  }
}

bool AssignmentExpression::isComponentUsed(const KelborComponent* component) const {
  return lhs_->isComponentUsed(component) || rhs_->isComponentUsed(component);
}

void AssignmentExpression::setResolvedComponent(const std::string& token,
                                                KelborComponent* component) {
  // Each side is bound only when it holds the token, so a side without it is left untouched.
  if (lhs_->containsToken(token)) lhs_->setResolvedComponent(token, component);
  if (rhs_->containsToken(token)) rhs_->setResolvedComponent(token, component);
}

KelborComponent* AssignmentExpression::getResolvedComponent(const std::string& token) const {
  // A token in neither side falls through to the right side, which answers null as for any absent
  // token.
  if (lhs_->containsToken(token)) return lhs_->getResolvedComponent(token);
  return rhs_->getResolvedComponent(token);
}

void AssignmentExpression::substitute(const SubstitutionMap& substitutions) {
  // A renamed-away token must not stay flagged as a collision.
  clearAllCollisionTokens();
  lhs_->substitute(substitutions);
  rhs_->substitute(substitutions);
}

std::string AssignmentExpression::getLHSExpressionString() const {
  return lhs_->getExpressionString();
}

std::string AssignmentExpression::getRHSExpressionString() const {
  return rhs_->getExpressionString();
}

boost::shared_ptr<const MParseTree> AssignmentExpression::getLHSParseTree() const {
  return lhs_->getParseTree();
}

boost::shared_ptr<const MParseTree> AssignmentExpression::getRHSParseTree() const {
  return rhs_->getParseTree();
}

const Expression::ComponentMap& AssignmentExpression::getLHSSymbolComponentMap() const {
  return lhs_->getSymbolComponentMap();
}

const Expression::ComponentMap& AssignmentExpression::getRHSSymbolComponentMap() const {
  return rhs_->getSymbolComponentMap();
}

void AssignmentExpression::fillLHSSymbolComponentMap(ConstComponentMap& out) const {
  lhs_->getSymbolComponentMap(out);
}

void AssignmentExpression::fillRHSSymbolComponentMap(ConstComponentMap& out) const {
  rhs_->getSymbolComponentMap(out);
}

void AssignmentExpression::fillSetWithLHSTokens(TokenSet& tokens) const {
  lhs_->fillSetWithTokens(tokens, false);
}

void AssignmentExpression::fillSetWithRHSTokens(TokenSet& tokens) const {
  rhs_->fillSetWithTokens(tokens, false);
}

void AssignmentExpression::getUnresolvedRHSTokens(TokenSet& tokens) const {
  rhs_->getUnresolvedTokens(tokens);
}

void AssignmentExpression::appendTokenSequence(std::vector<std::string>& tokens) const {
  lhs_->appendTokenSequence(tokens);
  rhs_->appendTokenSequence(tokens);
}

const KelborComponent* AssignmentExpression::assignedVariable() const {
  const ComponentMap& lhsTokens = lhs_->getSymbolComponentMap();
  // A left side with no token or with two distinct tokens assigns nothing.
  if (lhsTokens.size() != 1) return nullptr;
  // An unbound token (null component) has a status other than resolved, so it yields null here.
  if (getSymbolResolutionStatus(*lhsTokens.begin()) != resolved) return nullptr;
  const KelborComponent* variable = lhsTokens.begin()->second;
  switch (SymbolTable::getNamespaceIndex(variable)) {
    case SymbolTable::speciesNamespace:
    case SymbolTable::compartmentNamespace:
    case SymbolTable::modelParameterNamespace:
      break;
    default:
      return nullptr;
  }
  // "-B", "(B)^1" or "abs(B)" name B but do not assign it.
  const boost::shared_ptr<const MParseTree> tree = lhs_->getParseTree();
  // A null or unparsed tree has no steps to check.
  if (!tree || !tree->isParsed()) return nullptr;
  std::vector<MParseStep> steps;
  tree->mathMLSteps(steps);
  // Only a left side whose MathML steps are exactly one Name step counts as a bare name.
  return steps.size() == 1 && steps.front().kind == MParseStep::Kind::Name ? variable : nullptr;
}

bool AssignmentExpression::isLHSValidAssignmentVariable() const { return assignedVariable() != nullptr; }

void AssignmentExpression::indexIn(const boost::shared_ptr<ExpressionIndex>& index, size_t place) {
  // The left side is entered first; if the right side throws, the left side is taken back out with
  // a null index before rethrowing, so the two sides never stay half indexed.
  lhs_->indexIn(index, place);
  try {
    rhs_->indexIn(index, place);
  } catch (...) {
    lhs_->indexIn(nullptr, place);
    throw;
  }
}

void AssignmentExpression::setText(const std::string& text) {
  // The text is parsed into a temporary first, so an exception while parsing leaves the collision
  // tokens and both sides unchanged; assigning through the existing pointers keeps every sharing
  // copy and any index registration on the same objects.
  const AssignmentExpression parsed(text);
  clearAllCollisionTokens();
  *lhs_ = *parsed.lhs_;
  *rhs_ = *parsed.rhs_;
  hasEquals_ = parsed.hasEquals_;
}

// Unlike indexIn, nothing is stored: the index is filled once and the sides keep no link to it.
void AssignmentExpression::enterTokensInto(ExpressionIndex& index, size_t place) const {
  lhs_->enterTokensInto(index, place);
  rhs_->enterTokensInto(index, place);
}

}  // namespace kstr
