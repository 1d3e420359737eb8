// Keeping the symbol table in step with the model as components are added,
// removed and renamed, and telling the expression-based components whose
// names may now resolve differently.
//
// Every operation first gathers the listeners concerned into a private,
// ordered set (from copies, never from a live listener set) and only then
// tells them, so each is told once per phase even when it calls back into
// the table, or changes listener sets and waiting names, while it is told.
#include <algorithm>
#include <unordered_map>

#include <ks_utils/Identifiers.hpp>

#include "core/KelborComponent.hpp"
#include "expressions/Expression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"

using kstr::bracketedNameOf;
using kstr::qualifiedNameOf;

namespace {

void notifyInUseCount(KelborComponent* component, bool removing) {
  boost::shared_ptr<ModelGlobalData> data = component->getModelGlobalData();
  if (data && data->model) data->model->notifyComponentInUseCountChange(component, removing);
}

}  // namespace

void SymbolTable::gatherCandidates(const std::string& qualifiedName, const std::string& bracketedName,
                                   size_t number, CandidateList& out) const {
  collectCandidates(qualifiedName, nullptr, out);
  if (bracketedName.empty()) return;
  appendBareNameHolders(bracketedName, number, out);
}

void SymbolTable::appendBareNameHolders(const std::string& bracketedName, size_t number,
                                        CandidateList& out) const {
  // A kinetic-law parameter is seen bare only in its own reaction, and
  // only where no species takes the name first: the parameters of other
  // reactions sharing a parameter's name (every law's "k") keep what they
  // denote whatever that parameter does, and their listeners are not told;
  // nor for a model parameter or a compartment, which come after the
  // reaction's own parameter in its scope.
  if (number != reactionParameterNamespace && number != modelParameterNamespace &&
      number != compartmentNamespace) {
    appendAllWithName(bracketedName, reactionParameters_, out);
  }
  collectCandidates(bracketedName, nullptr, out);
  appendSpeciesHoldingBareName(bracketedName, out);
}

void SymbolTable::appendSpeciesHoldingBareName(const std::string& bracketedName, CandidateList& out) const {
  // A bare name denotes a species only while it is the one species of that
  // name, and an expression naming it so is qualified once a second one
  // comes: when three or more species hold the name (the one coming, going
  // or renamed among them) none of their listeners holds it bare, and a
  // name shared by every compartment's species costs nothing here.
  if (species_.countNamed(bracketedName, 3) < 3) appendAllWithName(bracketedName, species_, out);
}

bool SymbolTable::othersMayAnswer(const FormerKeys& former, const std::string& qualifiedName,
                                  const std::string& bracketedName) const {
  if (former.changes != changes_) return true;
  if (!former.qualified || *former.qualified != qualifiedName || former.qualifiedHolders != 0) {
    return true;
  }
  if (bracketedName.empty()) {
    if (former.name) return true;
  } else if (!former.name || *former.name != bracketedName || former.nameHolders != 0) {
    return true;
  }
  return plainFormsHeld(qualifiedName, bracketedName) || mayNameUnnamedReaction(qualifiedName, bracketedName);
}

bool SymbolTable::mayNameUnnamedReaction(const std::string& qualifiedName, const std::string& bracketedName) const {
  // An unnamed reaction (and its parameters) is entered under a key of its
  // identity, not under the default name its texts write.
  return namesThroughDefaultName(qualifiedName) || namesThroughDefaultName(bracketedName);
}

bool SymbolTable::plainFormsHeld(const std::string& qualifiedName, const std::string& bracketedName) const {
  for (const std::string* name : {&qualifiedName, &bracketedName}) {
    if (name->find('[') == std::string::npos) continue;
    std::string plain = *name;
    kstr::removeBracketsFromValidIdentifiers(plain);
    if (plain != *name && isKeyTextHeld(plain)) return true;
  }
  return false;
}

bool SymbolTable::othersMayAnswerAdded(const KelborComponent* component, const std::string& qualifiedName,
                                       const std::string& bracketedName) const {
  if (!component->getListeners().empty()) return true;
  const Membership* member = memberOf(component);
  if (!member) return true;
  // The texts the component's own entries hold.
  const std::string* ownQualified = member->qualified ? &(*member->qualified)->first : nullptr;
  const std::string* ownName = member->name ? &(*member->name)->first : nullptr;
  const auto ownCount = [&](const std::string& text) {
    return static_cast<uint32_t>(ownQualified && *ownQualified == text) +
           static_cast<uint32_t>(ownName && *ownName == text);
  };
  // A text the component's own entry holds has the hash that entry keeps.
  const auto holders = [&](const std::string& text) {
    if (ownQualified && *ownQualified == text) return keyHolders_.count(member->qualifiedHash);
    if (ownName && *ownName == text) return keyHolders_.count(member->nameHash);
    return keyTextHolders(text);
  };
  if (holders(qualifiedName) != ownCount(qualifiedName)) return true;
  if (!bracketedName.empty() && holders(bracketedName) != ownCount(bracketedName)) return true;
  return plainFormsHeld(qualifiedName, bracketedName) || mayNameUnnamedReaction(qualifiedName, bracketedName);
}

namespace {

// The components an update about a change of these may have bound or
// released, for ExpressionBasedComponent::syncListeningAbout.
std::set<const KelborComponent*> aboutComponents(const KelborComponent* component,
                                                 const SymbolTable::CandidateList& candidates) {
  std::set<const KelborComponent*> about(candidates.begin(), candidates.end());
  about.insert(component);
  return about;
}

}  // namespace

void SymbolTable::addWaiting(const std::string& name, ListenerSet& out) const {
  ListenerSetPtr waiting = findPendingListeners(name);
  if (waiting) out.insert(waiting->begin(), waiting->end());
}

void SymbolTable::collectWaitingUnder(const std::string& prefix, ListenerSet& out) const {
  const auto last = endOfPrefix(pendingListeners_, prefix);
  for (auto it = pendingListeners_.lower_bound(prefix); it != last; ++it) {
    if (it->second) out.insert(it->second->begin(), it->second->end());
  }
}

void SymbolTable::collectNameUsers(const std::string& name, ListenerSet& out, size_t number) const {
  std::string bracketed = name;
  bracketNameIfNotValidIdentifier(bracketed);
  CandidateList candidates;
  gatherCandidates(bracketed, bracketed, number, candidates);
  addWaiting(bracketed, out);
  collectListeners(candidates, out);
}

void SymbolTable::componentAdded(KelborComponent* component,
                                 const std::function<void(ExpressionBasedComponent*)>& beforeTold) {
  if (enterComponent(component)) tellComponentAdded(component, beforeTold);
}

bool SymbolTable::enterComponent(KelborComponent* component) {
  const size_t number = getNamespaceIndex(component);
  if (number >= namespaceCount) return false;
  const std::string qualifiedName = qualifiedNameOf(component);
  const std::string bracketedName = bracketedNameOf(component);
  // The first component under a qualified name keeps it.
  std::string buffer;
  const std::string& key = number == reactionNamespace || number == reactionParameterNamespace
                               ? keyOf(qualifiedName, buffer)
                               : qualifiedName;
  if (ns(number).findQualified(key)) return false;
  insertComponent(number, qualifiedName, bracketedName, component);
  return true;
}

void SymbolTable::tellComponentAdded(KelborComponent* component,
                                     const std::function<void(ExpressionBasedComponent*)>& beforeTold) {
  const size_t number = getNamespaceIndex(component);
  if (number >= namespaceCount) return;
  const std::string qualifiedName = qualifiedNameOf(component);
  const std::string bracketedName = bracketedNameOf(component);

  // Most names are new to the table: the searches are skipped when the key
  // counts show that only the component itself answers them and it has no
  // listeners to tell.
  CandidateList candidates;
  if (othersMayAnswerAdded(component, qualifiedName, bracketedName)) {
    gatherCandidates(qualifiedName, bracketedName, number, candidates);
  }
  ListenerSet affected;
  addWaiting(bracketedName, affected);
  addWaiting(qualifiedName, affected);
  collectListeners(candidates, affected);

  notifyInUseCount(component, false);
  const std::set<const KelborComponent*> about = aboutComponents(component, candidates);
  for (ExpressionBasedComponent* listener : affected) {
    if (beforeTold) beforeTold(listener);
    listener->updateAllExpressionsForComponentAdded(component);
    listener->syncListeningAbout(about, {qualifiedName, bracketedName});
  }
}

void SymbolTable::componentRemoved(KelborComponent* component) {
  // Found by identity: the key it was entered under may no longer be the
  // name it answers (a default name that moved), or be held by another.
  std::optional<FormerKeys> former = takeOut(component);
  if (!former) return;
  defaultNameRecord_.forgetOwner(component);
  const std::string qualifiedName = qualifiedNameOf(component);
  const std::string bracketedName = bracketedNameOf(component);
  notifyInUseCount(component, true);

  // Gathered after the removal, so the component is no candidate.  Most
  // names have a single holder: the searches are skipped when the key
  // counts show that nothing else answers them.
  CandidateList candidates;
  if (othersMayAnswer(*former, qualifiedName, bracketedName)) {
    gatherCandidates(qualifiedName, bracketedName, former->ns, candidates);
  }
  ListenerSet affected(component->getListeners().begin(), component->getListeners().end());
  addWaiting(qualifiedName, affected);
  addWaiting(bracketedName, affected);
  const std::string formerQualified = former->qualified.value_or(qualifiedName);
  const std::string formerName = former->name.value_or(bracketedName);
  if (formerQualified != qualifiedName || formerName != bracketedName) {
    gatherCandidates(formerQualified, formerName, former->ns, candidates);
    addWaiting(formerQualified, affected);
    addWaiting(formerName, affected);
  }
  collectListeners(candidates, affected);

  const std::set<const KelborComponent*> about = aboutComponents(component, candidates);
  for (ExpressionBasedComponent* listener : affected) {
    listener->updateAllExpressionsForComponentRemoved(component);
    listener->syncListeningAbout(about, {qualifiedName, bracketedName, formerQualified, formerName});
  }
}

void SymbolTable::componentNameChanged(KelborComponent* component, std::string oldName,
                                       const std::string& oldQualifiedName) {
  if (!component) return;
  bracketNameIfNotValidIdentifier(oldName);
  size_t number = getNamespaceIndex(component);
  const Membership* member = memberOf(component);
  if (number >= namespaceCount && member) number = member->ns;
  if (number >= namespaceCount) return;
  // The holders of the old names are gathered before the component leaves
  // the table: gathering takes host memory, and running out of it must not
  // leave the component out.  The component itself may be among them; its
  // listeners are told anyway.
  CandidateList oldCandidates;
  gatherCandidates(oldQualifiedName, oldName, number, oldCandidates);
  // By identity: a missing old key is skipped, and an entry of another
  // component under the old key is left alone.
  std::optional<FormerKeys> former = takeOut(component);
  tellNameChange(component, oldName, oldQualifiedName, number, former, oldCandidates);
}

void SymbolTable::tellNameChange(KelborComponent* component, const std::string& oldBracketedName,
                                 const std::string& oldQualifiedName, size_t number,
                                 const std::optional<FormerKeys>& former,
                                 const CandidateList& oldCandidates) {
  ListenerSet first(component->getListeners().begin(), component->getListeners().end());
  collectListeners(oldCandidates, first);
  // Those waiting for the old names too: a bare name the component shared
  // with another holder may denote that holder alone now.
  addWaiting(oldBracketedName, first);
  addWaiting(oldQualifiedName, first);

  const std::string qualifiedName = qualifiedNameOf(component);
  const std::string bracketedName = bracketedNameOf(component);
  insertComponent(number, qualifiedName, bracketedName, component);

  const std::set<const KelborComponent*> aboutOld = aboutComponents(component, oldCandidates);
  for (ExpressionBasedComponent* listener : first) {
    listener->updateAllExpressionsForComponentNameChange(component, oldBracketedName,
                                                         oldQualifiedName);
    listener->updateAllExpressionsForComponentRemoved(component);
    listener->syncListeningAbout(aboutOld, {oldBracketedName, oldQualifiedName, qualifiedName, bracketedName});
  }

  const size_t childNamespace = number == reactionNamespace      ? reactionParameterNamespace
                                : number == compartmentNamespace ? speciesNamespace
                                                                 : undefinedNamespace;
  if (childNamespace != undefinedNamespace) {
    renameChildEntries(oldQualifiedName, childNamespace);
    // Children entered under a key the parent no longer had (a moved
    // default name) follow too.
    if (former && former->qualified && *former->qualified != oldQualifiedName) {
      // Under an identity key the children answered the old name.
      renameChildEntries(*former->qualified, childNamespace,
                         isIdentityKey(*former->qualified) ? oldQualifiedName : *former->qualified);
    }
  }

  CandidateList newCandidates;
  collectCandidates(qualifiedName, nullptr, newCandidates);
  newCandidates.push_back(component);
  if (!bracketedName.empty()) appendBareNameHolders(bracketedName, number, newCandidates);
  ListenerSet second;
  addWaiting(bracketedName, second);
  addWaiting(qualifiedName, second);
  collectListeners(newCandidates, second);

  const std::set<const KelborComponent*> aboutNew = aboutComponents(component, newCandidates);
  for (ExpressionBasedComponent* listener : second) {
    listener->updateAllExpressionsForComponentAdded(component);
    listener->syncListeningAbout(aboutNew, {bracketedName, qualifiedName});
  }
}

void SymbolTable::renameChildEntries(const std::string& oldQualifiedName, size_t childNamespace) {
  renameChildEntries(oldQualifiedName, childNamespace, oldQualifiedName);
}

void SymbolTable::renameChildEntries(const std::string& parentKey, size_t childNamespace,
                                     const std::string& oldParentName) {
  if (childNamespace >= namespaceCount) return;
  std::vector<std::pair<std::string, KelborComponent*>> children;
  for (const auto& [key, child] : ns(childNamespace).entriesUnder(parentKey + ".")) {
    children.emplace_back(oldParentName + key.substr(parentKey.size()), child);
  }
  if (children.empty()) return;
  // The listeners of the children as they stand: each is told once, when
  // the outermost renaming ends, what it left for then.
  for (const auto& entry : children) {
    childListeners_.insert(entry.second->getListeners().begin(), entry.second->getListeners().end());
  }
  // And those whose texts already name the children by the parent's new
  // name (rewritten ahead of the rename): they wait for those names now.
  const std::string qualified = qualifiedNameOf(children.front().second);
  const std::string bracketed = bracketedNameOf(children.front().second);
  if (qualified.size() > bracketed.size()) {
    collectWaitingUnder(qualified.substr(0, qualified.size() - bracketed.size()), childListeners_);
  }
  ++renamingChildren_;
  try {
    for (auto& [key, child] : children) componentNameChanged(child, child->getName(), key);
  } catch (...) {
    // A failed change is undone by the caller, which renames again.
    if (--renamingChildren_ == 0) childListeners_.clear();
    throw;
  }
  if (--renamingChildren_ != 0) return;
  const ListenerSet listeners = std::move(childListeners_);
  childListeners_.clear();
  for (ExpressionBasedComponent* listener : listeners) listener->childNameChangesDone();
}

namespace {

// The names a rename of the component to newName rewrites tokens from and
// to: its bracketed and qualified names, old and new (for an unnamed
// reaction, its default name).
std::set<std::string> renameNames(const KelborComponent* component, const std::string& newName) {
  const bool unnamedReaction = component->getEnumType() == kstr::reaction && component->getName().empty();
  std::string oldBare = unnamedReaction ? component->getDefaultName() : component->getName();
  bracketNameIfNotValidIdentifier(oldBare);
  const std::string oldQualified = qualifiedNameOf(component);
  std::string newBare = newName.empty() && component->getEnumType() == kstr::reaction ? component->getDefaultName() : newName;
  bracketNameIfNotValidIdentifier(newBare);
  const size_t kept = oldQualified.size() - std::min(oldBare.size(), oldQualified.size());
  return {oldBare, oldQualified, newBare, oldQualified.substr(0, kept) + newBare};
}

}  // namespace

void SymbolTable::componentRename(const KelborComponent* component, const std::string& newName) {
  if (!component) return;
  const std::set<std::string> names = renameNames(component, newName);
  const KelborComponent::ListenerSet listeners = component->getListeners();
  for (ExpressionBasedComponent* listener : listeners) {
    listener->updateExpressionsForRename(component, newName, {});
    listener->syncListeningAbout({component}, names);
  }
  notifyParentComponentRename(component, newName);
}

SymbolTable::ListenerUndoMap SymbolTable::componentRename(const KelborComponent* component,
                                                          const std::string& newName,
                                                          const ListenerUndoMap& undo) {
  ListenerUndoMap result;
  if (!component) return result;
  const std::set<std::string> names = renameNames(component, newName);
  const KelborComponent::ListenerSet listeners = component->getListeners();
  for (ExpressionBasedComponent* listener : listeners) {
    const void* key = listener;
    auto given = undo.find(key);
    std::set<size_t> entries;
    if (given != undo.end()) entries.insert(given->second.begin(), given->second.end());
    const std::set<size_t> answer =
        listener->updateExpressionsForRename(component, newName, entries);
    listener->syncListeningAbout({component}, names);
    result[key].insert(answer.begin(), answer.end());
  }
  notifyParentComponentRename(component, newName);
  return result;
}

std::vector<std::pair<std::string, KelborComponent*>> SymbolTable::childrenOf(const KelborComponent* component) const {
  std::vector<std::pair<std::string, KelborComponent*>> children;
  const bool reaction = component->getEnumType() == kstr::reaction;
  if (!reaction && component->getEnumType() != kstr::compartment) return children;
  // A reaction's parameters are entered under the key the reaction has
  // (an identity key while it is unnamed); a compartment's species under
  // its bracketed name.
  std::string prefix;
  if (reaction) {
    const Membership* member = memberOf(component);
    if (!member || !member->qualified) return children;
    prefix = (*member->qualified)->first;
  } else {
    prefix = bracketedNameOf(component);
  }
  for (const auto& [key, child] : (reaction ? reactionParameters_ : species_).entriesUnder(prefix + ".")) {
    children.emplace_back(key.substr(prefix.size() + 1), child);
  }
  return children;
}

std::string SymbolTable::parentName(const KelborComponent* component, const std::string& name) {
  std::string parent = component->getEnumType() == kstr::reaction && name.empty() ? component->getDefaultName() : name;
  bracketNameIfNotValidIdentifier(parent);
  return parent;
}

SymbolTable::RenameConcerns SymbolTable::renameConcerns(const KelborComponent* component,
                                                        const std::string& newName) const {
  const std::vector<std::pair<std::string, KelborComponent*>> children = childrenOf(component);
  if (children.size() > kListedChildren) return {{}, {}, true};
  RenameConcerns concerns{{component}, renameNames(component, newName)};
  // The children's qualified names follow the parent's; their bare names
  // are told again as they are re-keyed.
  const std::string oldParent = parentName(component, component->getName()) + ".";
  const std::string newParent = parentName(component, newName) + ".";
  for (const auto& [bare, child] : children) {
    concerns.components.insert(child);
    concerns.names.insert(bare);
    concerns.names.insert(oldParent + bare);
    concerns.names.insert(newParent + bare);
  }
  return concerns;
}

void SymbolTable::notifyParentComponentRename(const KelborComponent* component,
                                              const std::string& newName) {
  if (!component) return;
  const bool reaction = component->getEnumType() == kstr::reaction;
  if (!reaction && component->getEnumType() != kstr::compartment) return;
  const std::vector<std::pair<std::string, KelborComponent*>> children = childrenOf(component);
  if (children.empty()) return;
  const std::string newParent = parentName(component, newName);
  // Each listener hears of all the children it names at once (a reaction
  // of many terms in the compartment is written again once), in the order
  // it is first met.
  using ChildRename = ExpressionBasedComponent::ChildRename;
  std::vector<std::pair<ExpressionBasedComponent*, std::vector<ChildRename>>> told;
  std::unordered_map<ExpressionBasedComponent*, size_t> place;
  for (const auto& entry : children) {
    const KelborComponent* child = entry.second;
    ChildRename renamed{child, qualifiedNameOf(child), newParent + "." + bracketedNameOf(child)};
    if (renamed.newQualifiedName == renamed.oldQualifiedName) continue;
    for (ExpressionBasedComponent* listener : child->getListeners()) {
      auto [at, fresh] = place.emplace(listener, told.size());
      if (fresh) told.emplace_back(listener, std::vector<ChildRename>());
      told[at->second].second.push_back(renamed);
    }
  }
  for (const auto& [listener, renames] : told) {
    listener->updateAllExpressionsForParentComponentRenames(component, newParent, renames);
    std::set<const KelborComponent*> about;
    std::set<std::string> names;
    for (const ChildRename& renamed : renames) {
      about.insert(renamed.child);
      names.insert(renamed.oldQualifiedName);
      names.insert(renamed.newQualifiedName);
    }
    listener->syncListeningAbout(about, names);
  }
}

