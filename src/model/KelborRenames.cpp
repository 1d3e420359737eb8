// The model's renames: the rewriting of every text that names a component
// taking a new name, the undoing of one that fails, the following of a new
// name by the kinetic laws' variables, and the texts that name unnamed
// reactions (and their kinetic-law parameters) by default names that move.
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <unordered_set>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>

#include "core/TreeWiring.hpp"
#include "expressions/Expression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/ParameterBindingIndex.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/ReferenceRename.hpp"
#include "variants_doses/Variant.hpp"

using kstr::qualifiedNameOf;

namespace {

// Counts a rename running through the model for as long as it lives.
class RenameInProgress {
 public:
  explicit RenameInProgress(int& count) : count_(count) { ++count_; }
  ~RenameInProgress() { --count_; }
  RenameInProgress(const RenameInProgress&) = delete;
  RenameInProgress& operator=(const RenameInProgress&) = delete;

 private:
  int& count_;
};

}  // namespace

// --- renames -------------------------------------------------------------------

namespace {
size_t failedRenameRollbacks = 0;
}  // namespace

void Kelbor::componentRename(const KelborComponent* component, const std::string& newName) {
  RenameInProgress busy(renamesInProgress_);
  symbolTable_->componentRename(component, newName);
  const std::vector<std::string> keys = kstr::variants::referenceKeysNaming(component);
  for (kstr::variants::ReferenceHolder* holder : referenceHoldersUnder(keys)) {
    holder->followRename(component, newName, keys, {});
  }
}

quorvix::type_defs::RenameUndoData Kelbor::componentRename(
    const KelborComponent* component, const std::string& newName,
    const quorvix::type_defs::RenameUndoData& undo) {
  RenameInProgress busy(renamesInProgress_);
  quorvix::type_defs::RenameUndoData result;
  const std::vector<std::string> keys = kstr::variants::referenceKeysNaming(component);
  // Doses follow an undoable rename as well, so that a dose never loses its
  // target; the record keeps what variants and doses wrote qualified, by
  // the holder's own address.
  for (kstr::variants::ReferenceHolder* holder : referenceHoldersUnder(keys)) {
    const void* key = dynamic_cast<const void*>(holder);
    auto recorded = undo.variantEntries.find(key);
    const std::set<uint64_t> entries =
        recorded == undo.variantEntries.end() ? std::set<uint64_t>() : recorded->second;
    std::set<uint64_t> changed = holder->followRename(component, newName, keys, entries);
    if (!changed.empty()) result.variantEntries[key] = std::move(changed);
  }
  result.expressionPositions =
      symbolTable_->componentRename(component, newName, undo.expressionPositions);
  return result;
}

Kelbor::RenameSnapshot Kelbor::snapshotForRename(const KelborComponent* component,
                                                 const std::string& newName) const {
  RenameSnapshot snapshot;
  snapshot.name = component->getName();
  const std::set<ExpressionBasedComponent*> users = renameUsers(component, newName);
  snapshot.users.reserve(users.size());
  for (ExpressionBasedComponent* user : users) snapshot.users.emplace_back(user, user->saveExpressions());
  // Variant entries and dose references name components by text: only
  // those filed under the component's keys can be rewritten, and, for a
  // species, those written with the new name alone, which are qualified
  // when it becomes ambiguous.
  // and those filed under a key of the new name, which the component may
  // come to answer (a species' bare name becoming ambiguous qualifies them).
  std::vector<std::string> keys = kstr::variants::referenceKeysNaming(component);
  if (newName != kstr::variants::writtenName(component)) {
    keys.push_back(kstr::variants::bareNameKey(newName));
    keys.push_back(kstr::variants::qualifierKey(newName));
    const std::string qualified = kstr::variants::prepareReferenceRename(component, newName).newQualified;
    for (std::string& key : kstr::variants::referenceKeysOf(qualified)) keys.push_back(std::move(key));
  }
  for (const Variant* variant : variantReferences_.holders(keys)) {
    auto names = variant->entryNamesUnder(keys);
    if (!names.empty()) snapshot.variantEntries.emplace_back(const_cast<Variant*>(variant), std::move(names));
  }
  for (const Dose* dose : doseReferences_.holders(keys)) {
    snapshot.doseReferences.push_back({const_cast<Dose*>(dose), dose->getTargetName(),
                                       dose->getDurationParameterName(), dose->isCompileNeeded()});
  }
  snapshot.compileNeeded = compileNeeded_;
  return snapshot;
}

namespace {

// Runs one part of undoing a failed rename: an error it raises is kept (the
// first one only) and the next part runs all the same.
template <class Part>
void undoPart(std::exception_ptr& failure, Part part) noexcept {
  try {
    part();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace

void Kelbor::restoreAfterFailedRename(KelborComponent* component,
                                      const RenameSnapshot& snapshot) noexcept {
  std::exception_ptr failure;
  // The name comes back without rewriting anything: the texts are put
  // back from the snapshot below.
  undoPart(failure, [&] {
    if (component->getName() != snapshot.name) component->takeBackName(snapshot.name);
  });
  for (const auto& user : snapshot.users) {
    undoPart(failure, [&] { user.first->restoreExpressions(*user.second); });
  }
  for (const auto& entries : snapshot.variantEntries) {
    undoPart(failure, [&] { entries.first->restoreEntryNames(entries.second); });
  }
  for (const RenameSnapshot::DoseReferences& references : snapshot.doseReferences) {
    undoPart(failure, [&] {
      references.dose->restoreReferences(references.target, references.duration);
      references.dose->setCompileNeeded(references.compileNeeded);
    });
  }
  compileNeeded_ = snapshot.compileNeeded;
  if (!failure) return;
  ++failedRenameRollbacks;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    try {
      const std::string error = describeCurrentError();
      hb_warning_id(hbGetWarningContext(), "Kestrion:RenameRollbackFailed",
                    kstr::code(kstr::MessageCode::KS_RENAME_ROLLBACK_FAILED),
                    component->getType(), snapshot.name.c_str(), error.c_str());
    } catch (...) {
    }
  }
}

size_t countFailedRenameRollbacks() { return failedRenameRollbacks; }

void Kelbor::componentNameChanged(KelborComponent* component, std::string oldName,
                                  const std::string& oldPartiallyQualifiedName) {
  RenameInProgress busy(renamesInProgress_);
  if (isBeingDestroyed()) return;
  // The kinetic-law variables that denote the component (or a child of it
  // through it) follow it, also those of laws that compose no rate (their
  // reaction does not listen to it).  What a variable denotes is read
  // before the symbol table knows the new name; the rates are composed
  // again once it does.
  std::vector<BReaction*> followed;
  std::string oldBracketed = oldName;
  bracketNameIfNotValidIdentifier(oldBracketed);
  // An unnamed reaction was named through its default name.
  const std::string held = oldName.empty() ? component->getDefaultName() : oldName;
  for (BReaction* reaction : reactionsOfLawsNaming(component, held)) {
    if (reaction->getKineticLaw()->followVariables(component, oldBracketed, oldPartiallyQualifiedName)) {
      followed.push_back(reaction);
    }
  }
  symbolTable_->componentNameChanged(component, oldName, oldPartiallyQualifiedName);
  qualifyBareSpeciesReferences(component);
  for (BReaction* reaction : followed) reaction->lawVariablesFollowed();
}

std::vector<BReaction*> Kelbor::reactionsOfLawsNaming(const KelborComponent* component,
                                                      const std::string& name) const {
  std::vector<BReaction*> reactions;
  const kstr::bcomptype kind = component->getEnumType();
  // No variable names a component of another kind.
  if (name.empty() || (kind != kstr::species && kind != kstr::compartment && kind != kstr::parameter &&
                       kind != kstr::reaction)) {
    return reactions;
  }
  const std::vector<const BKineticLaw*> naming = kstr::ParameterBindingIndex::instance().lawsNaming(name);
  std::unordered_set<const BKineticLaw*> seen(naming.size() + 1);
  reactions.reserve(naming.size());
  auto take = [&](const BKineticLaw* law) {
    auto* reaction = dynamic_cast<BReaction*>(const_cast<KelborComponent*>(law->getParent()));
    if (reaction && reaction->getKineticLaw() == law && symbolTable_->containsComponent(reaction) &&
        seen.insert(law).second) {
      reactions.push_back(reaction);
    }
  };
  for (const BKineticLaw* law : naming) take(law);
  if (const auto* own = dynamic_cast<const BKineticLaw*>(component->getParent())) take(own);
  if (kind == kstr::species) {
    std::string bare = name;
    bracketNameIfNotValidIdentifier(bare);
    const SymbolTable::Namespace* lawParameters = symbolTable_->getNamespace(SymbolTable::reactionParameterNamespace);
    for (const auto& [key, parameter] : lawParameters->named(bare)) {
      if (const auto* law = dynamic_cast<const BKineticLaw*>(parameter->getParent())) take(law);
    }
  }
  return reactions;
}

// --- default names that move -------------------------------------------------------


Kelbor::DefaultNameReferences Kelbor::collectDefaultNameReferences() const {
  DefaultNameReferences references;
  references.parameters = symbolTable_->defaultNamedComponents();
  // A name through a default name is qualified by it: each reference is
  // filed under one qualifier key beginning so.
  const std::string prefix = kstr::variants::qualifierKey(SymbolTable::unnamedReactionPrefix);
  for (kstr::variants::ReferenceHolder* holder : referenceHoldersUnderPrefix(prefix)) {
    for (const auto& [slot, parameter] : holder->defaultNamedParameters(prefix)) {
      references.holderReferences.push_back({holder, slot, parameter, qualifiedNameOf(parameter)});
    }
  }
  for (const BKineticLaw* law : kstr::ParameterBindingIndex::instance().lawsNamingDefaultNames()) {
    auto* reaction = dynamic_cast<BReaction*>(const_cast<KelborComponent*>(law->getParent()));
    if (!reaction || reaction->getKineticLaw() != law || !symbolTable_->containsComponent(reaction)) continue;
    law->forEachVariable([&](bool species, size_t index, const std::string& name, const std::string& read) {
      const KelborComponent* parameter = law->variableDenotes(name, species);
      if (kstr::variants::isLawParameter(parameter) && symbolTable_->namesThroughDefaultName(read)) {
        references.lawVariables.push_back({reaction, species, index, parameter, qualifiedNameOf(parameter)});
      }
    });
  }
  // A parameter named through a default name by a variant entry, a dose or
  // a law variable alone is one whose name may move too.
  std::set<const KelborComponent*> listed;
  for (const auto& entry : references.parameters) listed.insert(entry.first);
  auto addNamed = [&](const KelborComponent* parameter) {
    if (symbolTable_->containsComponent(parameter) && listed.insert(parameter).second) {
      references.parameters.emplace_back(parameter, qualifiedNameOf(parameter));
    }
  };
  for (const DefaultNameReferences::HolderReference& reference : references.holderReferences) addNamed(reference.parameter);
  for (const DefaultNameReferences::LawVariable& variable : references.lawVariables) addNamed(variable.parameter);
  return references;
}

std::string Kelbor::describeDefaultNameUsers(const BReaction* reaction) const {
  if (!reaction->getName().empty()) return std::string();
  static const kstrVector<BParameter*> none;
  const BKineticLaw* law = reaction->getKineticLaw();
  const kstrVector<BParameter*>& lawParameters = law ? *law->getParameters() : none;
  std::vector<std::string> users;
  std::set<const KelborComponent*> parameters;
  // The texts naming the reaction itself (a rule or an event reads its
  // rate) or one of its parameters through the default name.
  auto addTextUsers = [&](const KelborComponent* named) {
    const std::string qualified = qualifiedNameOf(named);
    for (const ExpressionBasedComponent* listener : named->getListeners()) {
      if (listener == reaction) continue;
      for (const ExpressionBasedComponent::ExpressionPtr& expression : listener->getFormulaExpressions()) {
        if (expression && expression->containsToken(qualified) &&
            expression->getResolvedComponent(qualified) == named) {
          // A reaction is named, a rule or an event quoted by its text.
          users.push_back(listener->getEnumType() == kstr::reaction
                              ? listener->describeByName()
                              : std::string(listener->getType()) + " '" + expression->getExpressionString() + "'");
        }
      }
    }
  };
  addTextUsers(reaction);
  for (const BParameter* parameter : lawParameters) {
    parameters.insert(parameter);
    addTextUsers(parameter);
  }
  const DefaultNameReferences references = collectDefaultNameReferences();
  for (const DefaultNameReferences::LawVariable& variable : references.lawVariables) {
    if (variable.reaction == reaction || !parameters.count(variable.parameter)) continue;
    const BKineticLaw* other = variable.reaction->getKineticLaw();
    const auto& names = variable.species ? other->getSpeciesVariableNames() : other->getParameterVariableNames();
    users.push_back("kinetic law '" + names[variable.index] + "' of reaction '" + qualifiedNameOf(variable.reaction) + "'");
  }
  for (const DefaultNameReferences::HolderReference& reference : references.holderReferences) {
    if (parameters.count(reference.parameter)) users.push_back(reference.holder->describeHolder());
  }
  std::string text;
  for (const std::string& user : users) text += (text.empty() ? "" : ", ") + user;
  return text;
}

std::string Kelbor::describeDefaultNamesTaken(const std::function<long(const BReaction*)>& newPosition) const {
  const DefaultNameReferences references = collectDefaultNameReferences();
  // What the symbol table found through default names, and what only a
  // variant, a dose or a kinetic-law variable names so.
  std::vector<std::pair<const KelborComponent*, std::string>> named = references.parameters;
  std::set<const KelborComponent*> listed;
  for (const auto& [component, name] : named) listed.insert(component);
  for (const DefaultNameReferences::HolderReference& reference : references.holderReferences) {
    if (listed.insert(reference.parameter).second) named.emplace_back(reference.parameter, reference.name);
  }
  for (const DefaultNameReferences::LawVariable& variable : references.lawVariables) {
    if (listed.insert(variable.parameter).second) named.emplace_back(variable.parameter, variable.name);
  }
  std::string text;
  for (const auto& [component, name] : named) {
    const bool isReaction = component->getEnumType() == kstr::reaction;
    const KelborComponent* owner = isReaction ? component : component->getParent() ? component->getParent()->getParent() : nullptr;
    if (!owner || owner->getEnumType() != kstr::reaction || !owner->getName().empty()) continue;
    const long position = newPosition(static_cast<const BReaction*>(owner));
    if (position < 0) continue;
    std::string moved = SymbolTable::unnamedReactionPrefix + std::to_string(position + 1);
    if (!isReaction) moved += "." + kstr::bracketedNameOf(component);
    if (moved == name) continue;
    bool several = false;
    const KelborComponent* holder = symbolTable_->findBeforeReactions(moved, several);
    if (!holder && !several) continue;
    // The texts naming the component through the name that would be taken.
    std::vector<std::string> users;
    for (const ExpressionBasedComponent* listener : component->getListeners()) {
      for (const ExpressionBasedComponent::ExpressionPtr& expression : listener->getFormulaExpressions()) {
        if (expression && expression->containsToken(name) && expression->getResolvedComponent(name) == component) {
          users.push_back("the expression '" + textForMessage(expression->getExpressionString()) + "' of " +
                          listener->describeOwnerOfText());
        }
      }
    }
    for (const DefaultNameReferences::LawVariable& variable : references.lawVariables) {
      if (variable.parameter == component) users.push_back("the kinetic law of " + variable.reaction->describeByName());
    }
    for (const DefaultNameReferences::HolderReference& reference : references.holderReferences) {
      if (reference.parameter == component) users.push_back(reference.holder->describeHolder());
    }
    if (users.empty()) continue;
    std::string list;
    for (const std::string& user : users) list += (list.empty() ? "" : ", ") + user;
    const std::string answer = several ? "two or more species" : std::string(holder->getType()) + " '" + qualifiedNameOf(holder) + "'";
    text += (text.empty() ? "" : "; ") + ("the default name '" + name + "' would become '" + moved + "', which " +
                                          answer + " answers, in " + list);
  }
  return text;
}

void Kelbor::followDefaultNames(const DefaultNameReferences& before) {
  // A parameter that left with its reaction keeps the texts naming it.
  auto moved = [this](const KelborComponent* parameter, const std::string& name, std::string& now) {
    if (!symbolTable_->containsComponent(parameter)) return false;
    now = qualifiedNameOf(parameter);
    return now != name;
  };
  std::string now;
  // Every text is rewritten once, with one map of every name that moved, so
  // that names trading places (a reorder) never meet half way; those waiting
  // under a default name are told too, which may denote a component now.
  ExpressionBasedComponent::MovedNames names;
  SymbolTable::ListenerSet told;
  for (const auto& [parameter, name] : before.parameters) {
    if (!moved(parameter, name, now)) continue;
    names.emplace(parameter, std::make_pair(name, now));
    told.insert(parameter->getListeners().begin(), parameter->getListeners().end());
  }
  symbolTable_->collectWaitingUnder(SymbolTable::unnamedReactionPrefix, told);
  for (ExpressionBasedComponent* listener : told) {
    listener->updateAllExpressionsForMovedNames(names);
    listener->syncListening();
  }
  // Each holder rewrites its references at once.
  std::map<kstr::variants::ReferenceHolder*, std::vector<std::pair<size_t, std::string>>> rewritten;
  for (const DefaultNameReferences::HolderReference& reference : before.holderReferences) {
    if (moved(reference.parameter, reference.name, now)) {
      rewritten[reference.holder].emplace_back(reference.slot, now);
    }
  }
  for (const auto& [holder, texts] : rewritten) holder->rewriteReferences(texts);
  // The kinetic-law variables, of laws that compose no rate too (those
  // whose rate listens have followed with it).
  std::set<BReaction*> followed;
  for (const DefaultNameReferences::LawVariable& variable : before.lawVariables) {
    BKineticLaw* law = variable.reaction->getKineticLaw();
    if (!law || !symbolTable_->containsComponent(variable.reaction)) continue;
    const auto& names = variable.species ? law->getSpeciesVariableNames() : law->getParameterVariableNames();
    if (variable.index >= names.size()) continue;
    if (!moved(variable.parameter, variable.name, now)) continue;
    law->renameVariableAt(variable.species, variable.index, now);
    followed.insert(variable.reaction);
  }
  for (BReaction* reaction : followed) reaction->lawVariablesFollowed();
}

