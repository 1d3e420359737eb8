/*
 * Holds what every expression kind shares: the collision-token set and its edits, the choice
 * between MathExpression and AssignmentExpression for a new text, the status rule for one token
 * entry, a three-line debug dump, and default filtered lookups built on the full symbol map. The
 * default lookups read every token before filtering; a kind that indexes its tokens can override
 * them to answer without reading the rest.
 */
#include "expressions/Expression.hpp"

#include <iostream>
#include <ostream>

#include <ks_utils/Identifiers.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "expressions/AssignmentExpression.hpp"
#include "expressions/FormulaFunctions.hpp"
#include "expressions/MathExpression.hpp"

namespace kstr {

Expression::Expression() = default;
Expression::Expression(const Expression& other) = default;
Expression& Expression::operator=(const Expression& other) = default;
Expression::~Expression() = default;

bool Expression::containsCollisionToken(const std::string& token) const {
  return collisionTokens_.count(token) != 0;
}

void Expression::addCollisionToken(const std::string& token) {
  collisionTokens_.insert(token);
}

void Expression::removeCollisionToken(const std::string& token) {
  collisionTokens_.erase(token);
}

void Expression::clearAllCollisionTokens() { collisionTokens_.clear(); }

Expression* Expression::createExpression(const std::string& text) {
  std::string lhs;
  std::string rhs;
  // Only the returned position is used here; npos means no assignment's equals sign, so the whole
  // text becomes one math expression.
  if (STDStringHelpers::splitExpressionOnEqual(text, lhs, rhs) == std::string::npos) {
    return new MathExpression(text);
  }
  // The assignment splits the text again itself.
  return new AssignmentExpression(text);
}

Expression::SymbolResolutionStatus Expression::getSymbolResolutionStatus(
    const std::pair<const std::string, KelborComponent*>& entry) {
  if (entry.second != nullptr) return resolved;
  // Reserved tokens are tested before host function names, so an unbound text found in both
  // reports reserved_token.
  if (isKestriReservedToken(entry.first)) return reserved_token;
  if (isKnownFunctionName(entry.first)) return host_function;
  return unresolved;
}

void Expression::debugPrint() const { debugPrint(std::cout); }

void Expression::debugPrint(std::ostream& out) const {
  out << "  Expression: " << getExpressionString() << "." << std::endl;

  out << "  Collisions: ";
  for (const std::string& token : collisionTokens_) out << token << " ";
  out << "." << std::endl;

  ConstComponentMap bindings;
  // The virtual call fills the map from the concrete kind, so an assignment lists both sides'
  // tokens.
  getSymbolComponentMap(bindings);
  out << "  Resolves: ";
  for (const auto& [token, component] : bindings) {
    out << "  " << token << " => " << static_cast<const void*>(component);
  }
  out << std::endl;
}

void Expression::getSymbolComponentMapFor(const KelborComponent* component, const std::string& name,
                                          ComponentMap& out) const {
  // Every token is read once and then filtered, so the cost follows the text's size rather than
  // the number of matches.
  ComponentMap all;
  getSymbolComponentMap(all);
  for (const auto& [token, bound] : all) {
    // With a null component every unbound token matches here, whereas getSymbolComponentMapForAny
    // tests bound before looking it up in components.
    if (bound == component || token == name) out.emplace(token, bound);
  }
}

void Expression::getSymbolComponentMapForAny(const std::set<const KelborComponent*>& components,
                                             const std::set<std::string>& names, ComponentMap& out) const {
  ComponentMap all;
  getSymbolComponentMap(all);
  for (const auto& [token, bound] : all) {
    if (names.count(token) || (bound && components.count(bound))) out.emplace(token, bound);
  }
}

}  // namespace kstr
