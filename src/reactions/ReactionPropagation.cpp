// How a reaction answers the symbol table when a component its equation or
// rate names is added, removed or renamed, when the compartment of such a
// species is renamed, and when the model passes between one compartment
// and several; and what it saves and puts back when such a rename fails
// part way.
#include <algorithm>
#include <utility>

#include <ks_utils/Identifiers.hpp>

#include "expressions/MathExpression.hpp"
#include "expressions/ReactionExpression.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "reactions/BReaction.hpp"

namespace {

constexpr const char* kMassAction = "MassAction";
constexpr uint64_t kAllRenamed = 4294967295ull;

}  // namespace

bool BReaction::isComponentVisible(const KelborComponent* component) const {
  if (component->getEnumType() != kstr::parameter) return true;
  const KelborComponent* law = component->getParent();
  if (!law || law->getEnumType() != kstr::kineticlaw) return true;
  return law->getParent() == this;
}

void BReaction::updateAllExpressionsForComponentAdded(const KelborComponent* component) {
  if (hasNonUnknownKineticLaw()) {
    UpdateRecord record;
    const bool equationChanged = updateExpressionForComponentAdded(reaction_, component, nullptr);
    const bool rateChanged = updateExpressionForComponentAdded(rate_, component, &record);
    if (!equationChanged && !rateChanged) return;
    if (record.first) {
      // The variable written as the rate's token was is the same reference.
      kineticLaw_->updateParameterVariableName(record.second.first, record.second.second);
      kineticLaw_->updateSpeciesVariableName(record.second.first, record.second.second);
      notifyLawProperty("ParameterVariableNames");
      notifyLawProperty("SpeciesVariableNames");
    }
    notifyReactionRatePostSetEvent(getOBI());
    return;
  }
  const bool equationChanged = updateExpressionForComponentAdded(reaction_, component, nullptr);
  const bool rateChanged = updateExpressionForComponentAdded(rate_, component, nullptr);
  if (equationChanged || rateChanged) notifyReactionRatePostSetEvent(getOBI());
}

void BReaction::updateAllExpressionsForComponentRemoved(const KelborComponent* component) {
  updateExpressionForComponentRemoved(reaction_, component);
  updateExpressionForComponentRemoved(rate_, component);
}

void BReaction::updateAllExpressionsForComponentNameChange(const KelborComponent* component,
                                                           const std::string& oldBracketedName,
                                                           const std::string& oldQualifiedName) {
  if (!isComponentVisible(component)) return;
  // One of many children of a renamed parent: the notices and the composed
  // rate wait for the last (childNameChangesDone).
  const bool batched = isRenamingChildren();
  // Only the terms of the renamed species are written again and resolved
  // under their new name; the others keep their text and bindings.
  if (reaction_->renameTermsOf(component)) {
    std::string name;
    component->getPQN(name);
    resolveTokensAndListen(reaction_, {name});
    if (batched) {
      reactionNoticePending_ = true;
    } else {
      notifyReactionChanged();
    }
  }
  updateExpressionForComponentNameChange(reaction_, component, oldBracketedName,
                                         oldQualifiedName);
  updateExpressionForComponentNameChange(rate_, component, oldBracketedName, oldQualifiedName);
  sendJavaUpdateEvents();
  if (kineticLaw_ && component->getEnumType() == kstr::species) {
    kineticLaw_->warnForSpeciesShadowingParameterVariableNamesInRateExpression(
        component->getName());
  }
  if (batched) {
    ratePending_ = true;
    return;
  }
  // A rate a law composes from its variables is composed again by the
  // model once they have followed the name (lawVariablesFollowed).
  if (hasLawNamed(kMassAction)) updateReactionRateBasedOnKineticLaw(false, true);
  notifyReactionRatePostSetEvent(getOBI());
}

void BReaction::childNameChangesDone() {
  if (std::exchange(reactionNoticePending_, false)) notifyReactionChanged();
  if (!std::exchange(ratePending_, false)) return;
  if (hasLawNamed(kMassAction)) updateReactionRateBasedOnKineticLaw(false, true);
  notifyReactionRatePostSetEvent(getOBI());
}

void BReaction::lawVariablesFollowed() {
  if (!hasNonUnknownKineticLaw()) return;
  notifyLawProperty("ParameterVariableNames");
  notifyLawProperty("SpeciesVariableNames");
  updateReactionRateBasedOnKineticLaw(false, true);
}

void BReaction::followLawVariables(const SubstitutionMap& renamed, const KelborComponent* component) {
  bool parameters = false;
  bool species = false;
  const bool speciesFromEquation = hasLawNamed(kMassAction);
  for (const auto& [from, to] : renamed) {
    if (from.empty() || from == to) continue;
    parameters = kineticLaw_->updateParameterVariableName(from, to, component) || parameters;
    if (!speciesFromEquation) species = kineticLaw_->updateSpeciesVariableName(from, to, component) || species;
  }
  if (parameters) notifyLawProperty("ParameterVariableNames");
  if (species) notifyLawProperty("SpeciesVariableNames");
}

void BReaction::updateAllExpressionsForParentComponentRename(
    const KelborComponent* parent, const KelborComponent* component,
    const std::string& newParentBracketedName, const std::string& oldQualifiedName,
    const std::string& newQualifiedName) {
  updateAllExpressionsForParentComponentRenames(parent, newParentBracketedName,
                                                {{component, oldQualifiedName, newQualifiedName}});
}

void BReaction::updateAllExpressionsForParentComponentRenames(const KelborComponent*,
                                                              const std::string&,
                                                              const std::vector<ChildRename>& children) {
  reaction_->refreshReactionString(true);
  // The children take their new names next (childNameChangesDone): the
  // notice waits for them, so that the reaction gives one for the rename.
  reactionNoticePending_ = true;
  const SubstitutionMap substitutions = updateExpressionForParentComponentRenames(rate_, children);
  if (substitutions.empty()) return;
  if (hasNonUnknownKineticLaw()) {
    kineticLaw_->updateVariableNames(substitutions);
    notifyLawProperty("ParameterVariableNames");
    notifyLawProperty("SpeciesVariableNames");
  }
  notifyReactionRatePostSetEvent(getOBI());
}

void BReaction::rewriteFormulas(const FormulaRewrite& rewrite) {
  const SubstitutionMap substitutions = rewrite(rate_);
  if (substitutions.empty()) return;
  if (hasNonUnknownKineticLaw()) {
    kineticLaw_->updateVariableNames(substitutions);
    notifyLawProperty("ParameterVariableNames");
    notifyLawProperty("SpeciesVariableNames");
  }
  sendJavaUpdateEvents();
  notifyReactionRatePostSetEvent(getOBI());
}

std::set<size_t> BReaction::updateExpressionsForRename(const KelborComponent* component,
                                                       const std::string& newName,
                                                       const std::set<size_t>& requested) {
  if (reaction_->renameTermsOf(component)) notifyReactionChanged();
  std::set<size_t> result;
  if (!rate_->isSyntacticallyValid() || !rate_->isComponentUsed(component)) return result;

  std::string oldName = component->getName();
  bracketNameIfNotValidIdentifier(oldName);
  std::string oldQualified;
  component->fillPartiallyQualifiedName(oldQualified);
  std::string newBracketed = newName;
  bracketNameIfNotValidIdentifier(newBracketed);
  const std::string newQualified =
      oldQualified.substr(0, oldQualified.size() - std::min(oldName.size(), oldQualified.size())) +
      newBracketed;

  // The bare new name is written qualified when another holder would take
  // it first.  In this reaction's scope its own parameter comes before
  // every holder but a species.
  const bool collides = !isBareNameFree(component, newBracketed);
  SubstitutionMap substitutions;
  const uint64_t code =
      renameHelper(component, oldName, oldQualified, newBracketed, newQualified, collides,
                   requested.count(1) != 0, rate_.get(), substitutions);

  if (hasNonUnknownKineticLaw()) followLawVariables(substitutions, component);
  rate_->substitute(substitutions);
  resolveTokensInExpressionAndListen(rate_);
  sendJavaUpdateEvents();
  notifyReactionRatePostSetEvent(getOBI());
  if (code == 1) result.insert(1);
  if (code == kAllRenamed) result.insert(static_cast<size_t>(kAllRenamed));
  return result;
}

void BReaction::handleCollisionScenario(ExpressionPtr expression, const std::string& token,
                                        bool deferEvents) {
  ComponentVectorPtr candidates = resolveSymbolWithCollisions(token);
  if (!candidates || !expression->containsToken(token)) return;
  if (candidates->size() < 2) {
    if (!expression->containsCollisionToken(token)) return;
    expression->removeCollisionToken(token);
  } else {
    if (expression->containsCollisionToken(token)) return;
    if (kineticLaw_) kineticLaw_->warnForSpeciesShadowingParameterVariableNamesInRateExpression(token);
    expression->addCollisionToken(token);
  }
  if (!deferEvents) sendJavaUpdateEvents();
}

void BReaction::updateReactionExpressionForMultiCompartmentTransition(bool) {
  reaction_->refreshReactionString(true);
  refreshMassActionNames();
  updateReactionRateBasedOnKineticLaw(true, true);
}

std::vector<std::string> BReaction::getExpressionTexts() const { return {getReactionRate()}; }

std::vector<BReaction::ExpressionPtr> BReaction::getFormulaExpressions() const { return {rate_}; }

std::vector<BReaction::ExpressionPtr> BReaction::getBoundExpressions() const { return {reaction_, rate_}; }

std::vector<BReaction::ExpressionPtr> BReaction::getMeaningFormulas() const {
  if (hasNonUnknownKineticLaw()) return {};
  return {rate_};
}

void BReaction::restoreExpressionTexts(const std::vector<std::string>& texts) {
  if (texts.size() == 1) setReactionRate(texts[0], true);
}

namespace {

// A reaction's part of what a failed rename puts back (its equation's terms
// follow their species' names back).
struct SavedReaction : SavedExpressions {
  const BKineticLaw* law = nullptr;
  BKineticLaw::NameVector parameterNames;
  BKineticLaw::NameVector speciesNames;
};

}  // namespace

boost::shared_ptr<SavedExpressions> BReaction::saveExpressions() const {
  boost::shared_ptr<SavedReaction> saved(new SavedReaction);
  saveExpressionsInto(*saved);
  if (kineticLaw_) {
    saved->law = kineticLaw_;
    saved->parameterNames = kineticLaw_->getParameterVariableNames();
    saved->speciesNames = kineticLaw_->getSpeciesVariableNames();
  }
  return saved;
}

void BReaction::restoreExpressions(const SavedExpressions& saved) {
  const auto& reaction = static_cast<const SavedReaction&>(saved);
  if (reaction.law && reaction.law == kineticLaw_) {
    kineticLaw_->restoreVariableNames(reaction.parameterNames, reaction.speciesNames);
  }
  ExpressionBasedComponent::restoreExpressions(saved);
}
