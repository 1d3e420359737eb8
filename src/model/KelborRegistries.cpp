// The model's renames and its registries of configuration sets, variants
// and doses.
#include <algorithm>
#include <exception>
#include <set>

#include <boost/format.hpp>

#include <hb/hb.hpp>
#include <obk/OBInterface.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>
#include <qx/qx.hpp>

#include "configsets/HandleSequence.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/TreeWiring.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/Expression.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/ParameterBindingIndex.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/ReferenceRename.hpp"
#include "variants_doses/Variant.hpp"

using kstr::qualifiedNameOf;

namespace {

const char kActive[] = "active";

template <class T>
const T* firstNamed(const kstrVector<const T*>& list, const std::string& name) {
  for (const T* element : list) {
    if (element->getName() == name) return element;
  }
  return nullptr;
}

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

// The variants and doses that may name the component, or hold names it
// qualifies: those filed under its keys.
std::vector<const Variant*> Kelbor::variantsNaming(const KelborComponent* component) const {
  return variantReferences_.holders(kstr::variants::referenceKeysNaming(component));
}

std::vector<const Dose*> Kelbor::dosesNaming(const KelborComponent* component) const {
  return doseReferences_.holders(kstr::variants::referenceKeysNaming(component));
}

void Kelbor::componentRename(const KelborComponent* component, const std::string& newName) {
  RenameInProgress busy(renamesInProgress_);
  symbolTable_->componentRename(component, newName);
  const std::vector<std::string> keys = kstr::variants::referenceKeysNaming(component);
  for (const Variant* variant : variantReferences_.holders(keys)) {
    const_cast<Variant*>(variant)->componentRename(component, newName, keys, {});
  }
  for (const Dose* dose : doseReferences_.holders(keys)) const_cast<Dose*>(dose)->componentRename(component, newName);
}

quorvix::type_defs::RenameUndoData Kelbor::componentRename(
    const KelborComponent* component, const std::string& newName,
    const quorvix::type_defs::RenameUndoData& undo) {
  RenameInProgress busy(renamesInProgress_);
  quorvix::type_defs::RenameUndoData result;
  const std::vector<std::string> keys = kstr::variants::referenceKeysNaming(component);
  for (const Variant* variant : variantReferences_.holders(keys)) {
    auto recorded = undo.variantEntries.find(variant);
    const std::set<uint64_t> entries =
        recorded == undo.variantEntries.end() ? std::set<uint64_t>() : recorded->second;
    std::set<uint64_t> changed =
        const_cast<Variant*>(variant)->componentRename(component, newName, keys, entries);
    if (!changed.empty()) result.variantEntries[variant] = std::move(changed);
  }
  // Doses follow an undoable rename as well, so that a dose never loses its
  // target.
  for (const Dose* dose : doseReferences_.holders(keys)) const_cast<Dose*>(dose)->componentRename(component, newName);
  result.expressionPositions =
      symbolTable_->componentRename(component, newName, undo.expressionPositions);
  return result;
}

Kelbor::RenameSnapshot Kelbor::snapshotForRename(const KelborComponent* component,
                                                 const std::string& newName) const {
  RenameSnapshot snapshot;
  snapshot.name = component->getName();
  const std::set<ExpressionBasedComponent*> users = renameUsers(component, newName);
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
  std::set<const BKineticLaw*> seen;
  auto take = [&](const BKineticLaw* law) {
    auto* reaction = dynamic_cast<BReaction*>(const_cast<KelborComponent*>(law->getParent()));
    if (reaction && reaction->getKineticLaw() == law && symbolTable_->containsComponent(reaction) &&
        seen.insert(law).second) {
      reactions.push_back(reaction);
    }
  };
  for (const BKineticLaw* law : kstr::ParameterBindingIndex::instance().lawsNaming(name)) take(law);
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

void Kelbor::qualifyBareSpeciesReferences(const KelborComponent* arrived) {
  if (arrived->getEnumType() != kstr::species) return;
  const std::string bare = kstr::bracketedNameOf(arrived);
  const SymbolTable::Namespace* species = symbolTable_->getNamespace(SymbolTable::speciesNamespace);
  // Only the arrival of the second holder turns the bare name ambiguous
  // (counted no further than three: a name every compartment holds costs
  // nothing here).
  if (species->countNamed(bare, 3) != 2) return;
  const KelborComponent* previous = nullptr;
  for (const auto& [name, holder] : species->named(bare)) {
    if (holder != arrived) previous = holder;
  }
  if (!previous) return;
  const std::string qualified = qualifiedNameOf(previous);
  // Those written with the bare name are filed under its key, with or
  // without brackets; only the form the expressions write is qualified.
  const std::string key = kstr::variants::bareNameKey(previous->getName());
  for (const Variant* held : variantReferences_.holders(key)) {
    auto* variant = const_cast<Variant*>(held);
    bool changed = false;
    for (size_t index : variant->entriesUnder({key})) {
      if (variant->positions_[index]->first != "species") continue;
      // Filed under the bare name's key: the name alone, with or without
      // brackets ("A", "[A]").
      if (kstr::variants::isQualifiedReference(qxArrayToStdString(variant->quadAt(index)->getName()))) continue;
      variant->renameEntry(index, qualified);
      changed = true;
    }
    if (changed) notifyPropertyPostSet(variant->getOBI(), "Content", nullptr);
  }
  for (const Dose* held : doseReferences_.holders(key)) {
    const std::string& target = held->getTargetName();
    const std::vector<std::string> keys = kstr::variants::referenceKeysOf(target);
    if (kstr::variants::isQualifiedReference(target) || std::find(keys.begin(), keys.end(), key) == keys.end()) {
      continue;
    }
    auto* dose = const_cast<Dose*>(held);
    dose->restoreReferences(qualified, dose->getDurationParameterName());
    notifyPropertyPostSet(dose->getOBI(), "TargetName", qualified.c_str());
  }
  // So are the kinetic-law variables (those of laws that compose a rate
  // were qualified with it).
  for (BReaction* reaction : reactionsOfLawsNaming(previous, previous->getName())) {
    BKineticLaw* law = reaction->getKineticLaw();
    const bool parameters = law->updateParameterVariableName(bare, qualified);
    const bool species = law->getAbstractName() != "MassAction" && law->updateSpeciesVariableName(bare, qualified);
    if (parameters || species) reaction->lawVariablesFollowed();
  }
}

// --- default names that move -------------------------------------------------------

namespace {

bool isLawParameter(const KelborComponent* component) {
  const KelborComponent* law = component && component->getEnumType() == kstr::parameter ? component->getParent() : nullptr;
  return law && law->getEnumType() == kstr::kineticlaw && law->getParent();
}

}  // namespace

Kelbor::DefaultNameReferences Kelbor::collectDefaultNameReferences() const {
  DefaultNameReferences references;
  references.parameters = symbolTable_->defaultNamedComponents();
  // A name through a default name is qualified by it: each entry is filed
  // under one qualifier, so none is found twice.
  const std::string prefix = kstr::variants::qualifierKey(SymbolTable::unnamedReactionPrefix);
  for (const auto& [key, variants] : variantReferences_.keysUnder(prefix)) {
    for (const Variant* variant : variants) {
      for (size_t index : variant->entriesUnder({key})) {
        if (variant->positions_[index]->first != "parameter") continue;
        const std::string name = qxArrayToStdString(variant->quadAt(index)->getName());
        const KelborComponent* parameter = getPartiallyQualifiedComponent(name, kstr::parameter);
        if (!isLawParameter(parameter) || name != qualifiedNameOf(parameter)) continue;
        references.variantEntries.push_back({const_cast<Variant*>(variant), index, parameter});
      }
    }
  }
  for (const BKineticLaw* law : kstr::ParameterBindingIndex::instance().lawsNamingDefaultNames()) {
    auto* reaction = dynamic_cast<BReaction*>(const_cast<KelborComponent*>(law->getParent()));
    if (!reaction || reaction->getKineticLaw() != law || !symbolTable_->containsComponent(reaction)) continue;
    law->forEachVariable([&](bool species, size_t index, const std::string& name, const std::string& read) {
      const KelborComponent* parameter = law->variableDenotes(name, species);
      if (isLawParameter(parameter) && read == qualifiedNameOf(parameter) &&
          read.starts_with(SymbolTable::unnamedReactionPrefix)) {
        references.lawVariables.push_back({reaction, species, index, parameter});
      }
    });
  }
  std::set<const Dose*> doses;
  for (const auto& [key, holders] : doseReferences_.keysUnder(prefix)) doses.insert(holders.begin(), holders.end());
  for (const Dose* dose : doses) {
    const std::string& name = dose->getDurationParameterName();
    const KelborComponent* parameter = getPartiallyQualifiedComponent(name, kstr::parameter);
    if (isLawParameter(parameter) && name == qualifiedNameOf(parameter)) {
      references.doses.emplace_back(const_cast<Dose*>(dose), parameter);
    }
  }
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
          users.push_back(std::string(listener->getType()) + " '" + expression->getExpressionString() + "'");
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
  for (const DefaultNameReferences::Entry& entry : references.variantEntries) {
    if (!parameters.count(entry.parameter)) continue;
    users.push_back("variant '" + entry.variant->getName() + "'");
  }
  for (const auto& [dose, parameter] : references.doses) {
    if (parameters.count(parameter)) users.push_back("dose '" + dose->getName() + "'");
  }
  std::string text;
  for (const std::string& user : users) text += (text.empty() ? "" : ", ") + user;
  return text;
}

std::string Kelbor::describeDefaultNamesTaken(const std::function<long(const BReaction*)>& newPosition) const {
  const DefaultNameReferences references = collectDefaultNameReferences();
  std::string text;
  for (const auto& [component, name] : references.parameters) {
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
                          listener->describeExpressionOwner());
        }
      }
    }
    for (const DefaultNameReferences::LawVariable& variable : references.lawVariables) {
      if (variable.parameter == component) users.push_back("the kinetic law of " + variable.reaction->describeExpressionOwner());
    }
    for (const DefaultNameReferences::Entry& entry : references.variantEntries) {
      if (entry.parameter == component) users.push_back("variant '" + entry.variant->getName() + "'");
    }
    for (const auto& [dose, parameter] : references.doses) {
      if (parameter == component) users.push_back("dose '" + dose->getName() + "'");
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
  std::set<Variant*> changed;
  for (const DefaultNameReferences::Entry& entry : before.variantEntries) {
    const std::string name = qxArrayToStdString(entry.variant->quadAt(entry.index)->getName());
    if (!moved(entry.parameter, name, now)) continue;
    entry.variant->renameEntry(entry.index, now);
    changed.insert(entry.variant);
  }
  for (Variant* variant : changed) notifyPropertyPostSet(variant->getOBI(), "Content", nullptr);
  for (const auto& [dose, parameter] : before.doses) {
    if (moved(parameter, dose->getDurationParameterName(), now)) dose->restoreReferences(dose->getTargetName(), now);
  }
  // The kinetic-law variables, of laws that compose no rate too (those
  // whose rate listens have followed with it).
  std::set<BReaction*> followed;
  for (const DefaultNameReferences::LawVariable& variable : before.lawVariables) {
    BKineticLaw* law = variable.reaction->getKineticLaw();
    if (!law || !symbolTable_->containsComponent(variable.reaction)) continue;
    const auto& names = variable.species ? law->getSpeciesVariableNames() : law->getParameterVariableNames();
    if (variable.index >= names.size()) continue;
    if (!moved(variable.parameter, BKineticLaw::readVariableName(names[variable.index], variable.species), now)) continue;
    law->renameVariableAt(variable.species, variable.index, now);
    followed.insert(variable.reaction);
  }
  for (BReaction* reaction : followed) reaction->lawVariablesFollowed();
}

// --- configuration sets ------------------------------------------------------------

KStrConfigurationSetApi* Kelbor::findConfigSet(const std::string& name) const {
  auto found = configSetsByName_.find(name);
  return found == configSetsByName_.end() ? nullptr : found->second;
}

void Kelbor::addConfigSet(KStrConfigurationSetApi* set) {
  const std::string& name = set->getName();
  if (name == kActive || findConfigSet(name)) {
    kstr_error("Kestrion:ConfigSetNameClash",
               kstr::code(kstr::MessageCode::KS_MODEL_CONFIG_SET_NAMECLASH));
  }
  auto entered = configSetsByName_.emplace(name, set).first;
  try {
    configSets_.push_back(set);
  } catch (...) {
    configSetsByName_.erase(entered);
    throw;
  }
  set->setModel(this);
}

KStrConfigurationSetApi* Kelbor::getConfigSet(const std::string& name) const {
  return findConfigSet(name == kActive ? activeConfigSetName_ : name);
}

bool Kelbor::isConfigSetAttached(const std::string& name) const {
  return name == kActive || findConfigSet(name) != nullptr;
}

void Kelbor::getConfigSetNames(std::vector<std::string>* names) const {
  for (const KStrConfigurationSetApi* set : configSets_) names->push_back(set->getName());
}

KStrConfigurationSetApi* Kelbor::getActiveConfigSet() const {
  return findConfigSet(activeConfigSetName_);
}

void Kelbor::setActiveConfigSet(const std::string& name) {
  if (!getConfigSet(name)) {
    kstr_error("Kestrion:ConfigSetDoesNotExist",
               kstr::code(kstr::MessageCode::KS_ConfigSetDoesNotExist), name.c_str());
  }
  if (name != kActive) activeConfigSetName_ = name;
}

KStrConfigurationSetApi* Kelbor::removeConfigSet(const std::string& name) {
  KStrConfigurationSetApi* set = findConfigSet(name);
  if (!set) return nullptr;
  configSets_.erase(std::find(configSets_.begin(), configSets_.end(), set));
  configSetsByName_.erase(name);
  configSetNameFreed(name);
  if (set == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  if (name == activeConfigSetName_) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:ActiveCSNowDefault",
                  kstr::code(kstr::MessageCode::KS_ActiveCSNowDefault));
    activeConfigSetName_ = "default";
  }
  set->setModel(nullptr);
  return set;
}

void Kelbor::replaceConfigSet(KStrConfigurationSetApi* old, KStrConfigurationSetApi* fresh) {
  if (!fresh) return;
  auto it = std::find(configSets_.begin(), configSets_.end(), old);
  if (it == configSets_.end()) return;
  configSetsByName_[fresh->getName()] = fresh;
  if (old->getName() != fresh->getName()) {
    configSetsByName_.erase(old->getName());
    configSetNameFreed(old->getName());
  }
  *it = fresh;
  if (old == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  old->setModel(nullptr);
  fresh->setModel(this);
}

void Kelbor::forgetConfigSet(KStrConfigurationSetApi* set) {
  if (!set) return;
  auto it = std::find(configSets_.begin(), configSets_.end(), set);
  if (it != configSets_.end()) {
    configSets_.erase(it);
    if (findConfigSet(set->getName()) == set) {
      configSetsByName_.erase(set->getName());
      configSetNameFreed(set->getName());
    }
  }
  if (set == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  set->setModel(nullptr);
}

void Kelbor::removeStateFromConfigSets(OBInterface* instance, const KelborComponent* component) {
  if (!instance || isBeingDestroyed() || (getOBI() && getOBI()->isBeingDestroyed())) return;
  // Every list of logged states and sensitivity inputs is a handle sequence:
  // a component none of them holds leaves no set to visit.
  if (!kstr::configsets::HandleSequence::isHeldByAny(instance)) return;
  for (KStrConfigurationSetApi* set : configSets_) {
    if (KStrRuntimeConfigSetApi* runtime = set->getRuntimeOptions()) runtime->removeLoggedState(instance, component);
    if (KStrSensitivityAnalysisConfigSetApi* sensitivity = set->getSensitivityAnalysisOptions()) {
      sensitivity->removeComponent(instance);
    }
  }
}

KStrConfigurationSetApi* Kelbor::getAutoDefaultConfigSet() const { return autoDefaultConfigSet_; }

void Kelbor::updateCSName(const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return;
  if (newName == kActive || findConfigSet(newName)) {
    kstr_error("Kestrion:ConfigSetNameClash",
               kstr::code(kstr::MessageCode::KS_MODEL_CONFIG_SET_NAMECLASH));
  }
  // The set is told before it takes the new name: its entry moves to the
  // new name now (moving a node allocates nothing).
  if (auto entry = configSetsByName_.extract(oldName)) {
    entry.key() = newName;
    configSetsByName_.insert(std::move(entry));
    configSetNameFreed(oldName);
  }
  if (oldName == activeConfigSetName_) activeConfigSetName_ = newName;
}

std::string Kelbor::freeConfigSetName(const std::string& name) {
  if (!isConfigSetAttached(name)) return name;
  unsigned& from = configSetNameSuffixes_[name];
  for (unsigned suffix = std::max(from, 1u);; ++suffix) {
    std::string candidate = name + (boost::format("_%1%") % suffix).str();
    if (!isConfigSetAttached(candidate)) {
      // Every lower suffix is taken; this one is about to be.
      from = suffix;
      return candidate;
    }
  }
}

void Kelbor::configSetNameFreed(const std::string& name) {
  // name is stem + "_" + a suffix as freeConfigSetName writes it (decimal,
  // no leading zero).
  const size_t mark = name.rfind('_');
  if (mark == std::string::npos || mark + 1 == name.size() || name[mark + 1] == '0' ||
      name.size() - mark - 1 > 9) {
    return;
  }
  unsigned suffix = 0;
  for (size_t i = mark + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return;
    suffix = suffix * 10 + static_cast<unsigned>(name[i] - '0');
  }
  auto stem = configSetNameSuffixes_.find(name.substr(0, mark));
  if (stem != configSetNameSuffixes_.end() && stem->second > suffix) stem->second = suffix;
}

// --- variants and doses --------------------------------------------------------------

void Kelbor::addVariant(const Variant* variant) {
  if (firstNamed(variants_, variant->getName())) {
    kstr_error("Kestrion:VariantWithNameExists",
               kstr::code(kstr::MessageCode::KS_PATCH_WITH_NAME_EXISTS));
  }
  auto* filed = const_cast<Variant*>(variant);
  variants_.push_back(variant);
  if (filed->indexedIn_ == this) return;
  // A variant still filed by another model leaves that model's index.
  if (filed->indexedIn_) filed->indexedIn_->unfileVariant(variant);
  // Filed under every key its entries hold; running out of memory part way
  // takes out what was filed and leaves the variant unlisted.
  auto key = filed->keys_.begin();
  try {
    for (; key != filed->keys_.end(); ++key) variantReferences_.add(key->first, variant);
  } catch (...) {
    for (auto done = filed->keys_.begin(); done != key; ++done) variantReferences_.remove(done->first, variant);
    variants_.pop_back();
    throw;
  }
  filed->indexedIn_ = this;
}

void Kelbor::removeVariant(const Variant* variant) {
  auto it = std::find(variants_.begin(), variants_.end(), variant);
  if (it == variants_.end()) return;
  variants_.erase(it);
  if (variant->indexedIn_ == this) unfileVariant(variant);
}

void Kelbor::unfileVariant(const Variant* variant) noexcept {
  for (const auto& [key, indices] : variant->keys_) variantReferences_.remove(key, variant);
  const_cast<Variant*>(variant)->indexedIn_ = nullptr;
}

void Kelbor::variantReferenceKeyHeld(const Variant* variant, const std::string& key, bool held) {
  if (held) {
    variantReferences_.add(key, variant);
  } else {
    variantReferences_.remove(key, variant);
  }
}

void Kelbor::doseReferenceKeyHeld(const Dose* dose, const std::string& key, bool held) {
  if (held) {
    doseReferences_.add(key, dose);
  } else {
    doseReferences_.remove(key, dose);
  }
}

const Variant* Kelbor::getVariant(const std::string& name) const { return firstNamed(variants_, name); }

bool Kelbor::containsVariant(const Variant* variant) const {
  return std::find(variants_.begin(), variants_.end(), variant) != variants_.end();
}

void Kelbor::fillActiveVariants(kstrVector<const Variant*>& out) const {
  for (const Variant* variant : variants_) {
    if (variant->getActive()) out.push_back(variant);
  }
}

void Kelbor::addDose(const Dose* dose) {
  if (firstNamed(doses_, dose->getName())) {
    kstr_error("Kestrion:DOSE_WITH_NAME_EXISTS", kstr::code(kstr::MessageCode::KS_DOSE_WITH_NAME_EXISTS));
  }
  doses_.push_back(dose);
  try {
    const_cast<Dose*>(dose)->setNameIndex(this);
  } catch (...) {
    doses_.pop_back();
    throw;
  }
}

void Kelbor::removeDose(const Dose* dose) {
  auto it = std::find(doses_.begin(), doses_.end(), dose);
  if (it == doses_.end()) return;
  doses_.erase(it);
  const_cast<Dose*>(dose)->setNameIndex(nullptr);
}

const Dose* Kelbor::getDose(const std::string& name) const { return firstNamed(doses_, name); }

bool Kelbor::containsDose(const Dose* dose) const {
  return std::find(doses_.begin(), doses_.end(), dose) != doses_.end();
}

void Kelbor::fillActiveDoses(kstrVector<const Dose*>& out) const {
  for (const Dose* dose : doses_) {
    if (dose->getActive()) out.push_back(dose);
  }
}

std::vector<const KelborComponent*> Kelbor::getComponentReferences(
    const KelborComponent* component) const {
  // In list order, from the variants and doses filed under the name; the
  // lists are walked only when some are.
  std::vector<const KelborComponent*> references;
  const std::vector<const Variant*> variants = variantsNaming(component);
  if (!variants.empty()) {
    const std::set<const Variant*> naming(variants.begin(), variants.end());
    for (const Variant* variant : variants_) {
      if (naming.count(variant) != 0 && !variant->getUsageLocations(component).empty()) {
        references.push_back(variant);
      }
    }
  }
  const std::vector<const Dose*> doses = dosesNaming(component);
  if (!doses.empty()) {
    const std::set<const Dose*> naming(doses.begin(), doses.end());
    for (const Dose* dose : doses_) {
      if (naming.count(dose) != 0 && dose->isComponentReferenced(component)) references.push_back(dose);
    }
  }
  return references;
}
