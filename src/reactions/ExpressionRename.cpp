// Rewriting the tokens of a renamed component in one expression.
#include "reactions/ExpressionRename.hpp"

#include <algorithm>

#include <ks_utils/Identifiers.hpp>

#include "core/ComponentKind.hpp"
#include "expressions/Expression.hpp"

namespace kstr {

// The new qualified token keeps the old qualified name up to its short name. For example,
// oldQualified 'r1.k' with oldShort 'k' keeps 3 characters, so newShort 'k2' gives 'r1.k2'. The
// min stops the count from wrapping when the short token is longer than the qualified one.
RenameTokens renameTokensFor(ExpressionBasedComponent& owner, const KelborComponent* component,
                             const std::string& newName) {
  RenameTokens tokens;
  // An unnamed reaction is written with its default name, and so is one
  // left without a name.
  const bool reaction = component->getEnumType() == kstr::reaction;
  tokens.oldShort = reaction && component->getName().empty() ? component->getDefaultName() : component->getName();
  bracketNameIfNotValidIdentifier(tokens.oldShort);
  component->fillPartiallyQualifiedName(tokens.oldQualified);
  tokens.newShort = reaction && newName.empty() ? component->getDefaultName() : newName;
  bracketNameIfNotValidIdentifier(tokens.newShort);
  const size_t keep =
      tokens.oldQualified.size() - std::min(tokens.oldShort.size(), tokens.oldQualified.size());
  tokens.newQualified = tokens.oldQualified.substr(0, keep) + tokens.newShort;
  // collides is true when the new bare name is not free in the owner for this component.
  tokens.collides = !owner.isBareNameFree(component, tokens.newShort);
  return tokens;
}

uint64_t renameInExpression(const RenameTokens& tokens, const KelborComponent* component,
                            bool writeBack,
                            const ExpressionBasedComponent::ExpressionPtr& expression) {
  ExpressionBasedComponent::SubstitutionMap substitutions;
  const uint64_t code = ExpressionBasedComponent::renameHelper(
      component, tokens.oldShort, tokens.oldQualified, tokens.newShort, tokens.newQualified,
      tokens.collides, writeBack, expression.get(), substitutions);
  // The substitutions collected by renameHelper are applied to the expression whatever code it
  // returned.
  expression->substitute(substitutions);
  return code;
}

}  // namespace kstr
