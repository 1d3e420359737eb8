// The model's renames: the rewriting of every text that names a component
// taking a new name, the undoing of one that fails, and the following of a
// new name by the kinetic laws' variables.
#include <algorithm>
#include <exception>
#include <map>
#include <optional>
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
  // Of each user only the formulas the rename can rewrite or bind again
  // (worked out once, when a user can tell them from the others).
  std::optional<SymbolTable::RenameConcerns> concerns;
  snapshot.users.reserve(users.size());
  for (ExpressionBasedComponent* user : users) {
    if (!concerns && user->indexesMeaningFormulas()) concerns = symbolTable_->renameConcerns(component, newName);
    std::vector<size_t> places = concerns && !concerns->everything
                                     ? user->meaningPlacesAbout(concerns->components, concerns->names)
                                     : user->everyMeaningPlace();
    boost::shared_ptr<SavedExpressions> saved = user->saveExpressionsAt(places);
    snapshot.users.push_back({user, std::move(places), std::move(saved)});
  }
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
  for (const RenameSnapshot::User& user : snapshot.users) {
    undoPart(failure, [&] { user.user->restoreExpressions(*user.saved); });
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
