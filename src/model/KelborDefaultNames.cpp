// The texts that name unnamed reactions (and their kinetic-law parameters)
// by default names, read from the symbol table's one record of them: the
// delete guard and its messages, and the texts following the default names
// that move when a reaction ahead goes or the reactions are reordered.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expressions/Expression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "reactions/BReaction.hpp"
#include "variants_doses/ReferenceHolder.hpp"
#include "variants_doses/ReferenceRename.hpp"

using kstr::qualifiedNameOf;
using Record = kstr::DefaultNameRecord;

namespace {

// The unnamed reaction whose default name names the component, or null.
const BReaction* unnamedReactionOf(const KelborComponent* component) {
  return static_cast<const BReaction*>(kstr::variants::unnamedReactionOf(component));
}

// The descriptions of the texts, each once, those of expressions first,
// then kinetic-law variables, then variants and doses, each kind in the
// order of its descriptions (the same from run to run); joined by ", ".
std::string joinUsers(std::vector<std::pair<Record::Kind, std::string>> users) {
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  std::string text;
  for (const auto& [kind, user] : users) text += (text.empty() ? "" : ", ") + user;
  return text;
}

}  // namespace

std::vector<Kelbor::DefaultNameUse> Kelbor::defaultNameUses() const {
  std::vector<const Record::Entry*> entries;
  for (const Record::Entry& entry : symbolTable_->defaultNameRecord().entries()) entries.push_back(&entry);
  return defaultNameUsesOf(entries);
}

std::vector<Kelbor::DefaultNameUse> Kelbor::defaultNameUsesFrom(long position) const {
  const size_t place = static_cast<size_t>(std::max(position, 0L)) + 1;
  return defaultNameUsesOf(symbolTable_->defaultNameRecord().entriesFrom(place));
}

std::vector<Kelbor::DefaultNameUse> Kelbor::defaultNameUsesOf(const std::vector<const Record::Entry*>& entries) const {
  std::vector<DefaultNameUse> uses;
  Record& record = symbolTable_->defaultNameRecord();
  std::vector<Record::Entry> gone;
  for (const Record::Entry* read : entries) {
    const Record::Entry& entry = *read;
    const size_t found = uses.size();
    switch (entry.kind) {
      case Record::Kind::expression: {
        // A listener that no longer listens to the component is not read
        // (it may be gone); a token that spells another name than the
        // component's now names it by no default name.
        if (!symbolTable_->containsComponent(entry.named) || !entry.named->getListeners().count(entry.listener()) ||
            !kstr::variants::namesThroughDefaultNameOf(entry.text, entry.named)) {
          break;
        }
        const auto& formulas = entry.listener()->getFormulaExpressions();
        for (size_t f = 0; f < formulas.size(); ++f) {
          const ExpressionBasedComponent::ExpressionPtr& expression = formulas[f];
          if (expression && expression->containsToken(entry.text) &&
              expression->getResolvedComponent(entry.text) == entry.named) {
            DefaultNameUse& use = uses.emplace_back();
            use.kind = entry.kind;
            use.listener = entry.listener();
            use.formula = f;
            use.named = entry.named;
            use.name = entry.text;
          }
        }
        break;
      }
      case Record::Kind::lawVariable: {
        if (!symbolTable_->containsComponent(entry.reaction()) || entry.reaction()->getEnumType() != kstr::reaction) {
          break;
        }
        auto* reaction = static_cast<BReaction*>(const_cast<KelborComponent*>(entry.reaction()));
        const BKineticLaw* law = reaction->getKineticLaw();
        if (!law) break;
        // Held while a variable spells a default name: one that names the
        // law's parameter through no default name now may come to once the
        // default names move (a copy's variable naming its original's).
        bool spells = false;
        law->forEachVariable([&](bool species, size_t index, const std::string& name, const std::string& read) {
          spells = spells || name.find(SymbolTable::unnamedReactionPrefix) != std::string::npos;
          const KelborComponent* parameter = law->variableDenotes(name, species);
          if (kstr::variants::namesThroughDefaultNameOf(read, parameter)) {
            DefaultNameUse& use = uses.emplace_back();
            use.kind = entry.kind;
            use.reaction = reaction;
            use.species = species;
            use.index = index;
            use.named = parameter;
            use.name = qualifiedNameOf(parameter);
          }
        });
        if (spells) continue;
        break;
      }
      case Record::Kind::reference:
        // Held for as long as the holder files a reference under the key
        // (it may name something once a reaction comes).
        for (const auto& [slot, parameter] : entry.holder()->defaultNamedParameters(entry.text)) {
          DefaultNameUse& use = uses.emplace_back();
          use.kind = entry.kind;
          use.holder = entry.holder();
          use.slot = slot;
          use.named = parameter;
          use.name = qualifiedNameOf(parameter);
        }
        continue;
    }
    if (uses.size() == found) gone.push_back(entry);
  }
  for (const Record::Entry& entry : gone) record.forget(entry);
  return uses;
}

bool Kelbor::hasUnnamedReactionBehind(long position) const {
  const kstrVector<BReaction*>& list = reactions_.items();
  for (size_t i = static_cast<size_t>(std::max(position + 1, 0L)); i < list.size(); ++i) {
    if (list[i]->getName().empty()) return true;
  }
  return false;
}

std::string Kelbor::describeDefaultNameUse(const DefaultNameUse& use) const {
  switch (use.kind) {
    case Record::Kind::expression:
      return "the expression '" +
             textForMessage(use.listener->getFormulaExpressions()[use.formula]->getExpressionString()) + "' of " +
             use.listener->describeOwnerOfText();
    case Record::Kind::lawVariable: {
      const BKineticLaw* law = use.reaction->getKineticLaw();
      const auto& names = use.species ? law->getSpeciesVariableNames() : law->getParameterVariableNames();
      return "the kinetic-law variable '" + names[use.index] + "' of " + use.reaction->describeByName();
    }
    case Record::Kind::reference:
      return use.holder->describeHolder();
  }
  return std::string();
}

std::string Kelbor::describeDefaultNameUsers(const BReaction* reaction, const std::vector<DefaultNameUse>& uses) const {
  if (!reaction->getName().empty()) return std::string();
  std::vector<std::pair<Record::Kind, std::string>> users;
  for (const DefaultNameUse& use : uses) {
    // The reaction's own texts go with it.
    if (unnamedReactionOf(use.named) != reaction || use.listener == reaction || use.reaction == reaction) continue;
    users.emplace_back(use.kind, describeDefaultNameUse(use));
  }
  return joinUsers(std::move(users));
}

std::string Kelbor::describeDefaultNamesTaken(const std::vector<DefaultNameUse>& uses,
                                              const std::function<long(const BReaction*)>& newPosition) const {
  // The texts of each component whose reaction changes place, by its
  // default-named name now (whatever brackets a text writes it with); they
  // are described only where the name they move to is taken.
  std::map<std::string, std::pair<const KelborComponent*, std::vector<const DefaultNameUse*>>> named;
  for (const DefaultNameUse& use : uses) {
    const BReaction* reaction = unnamedReactionOf(use.named);
    const long position = reaction ? newPosition(reaction) : -1;
    if (position < 0 || position == reaction->getListPosition()) continue;
    auto& [component, users] = named[qualifiedNameOf(use.named)];
    component = use.named;
    users.push_back(&use);
  }
  std::string text;
  for (const auto& [name, texts] : named) {
    const auto& [component, users] = texts;
    const long position = newPosition(unnamedReactionOf(component));
    std::string moved = SymbolTable::unnamedReactionPrefix + std::to_string(position + 1);
    if (component->getEnumType() != kstr::reaction) moved += "." + kstr::bracketedNameOf(component);
    if (moved == name) continue;
    bool several = false;
    const KelborComponent* holder = symbolTable_->findBeforeReactions(moved, several);
    if (!holder && !several) continue;
    std::vector<std::pair<Record::Kind, std::string>> described;
    for (const DefaultNameUse* use : users) described.emplace_back(use->kind, describeDefaultNameUse(*use));
    const std::string answer = several ? "two or more species" : std::string(holder->getType()) + " '" + qualifiedNameOf(holder) + "'";
    text += (text.empty() ? "" : "; ") + ("the default name '" + name + "' would become '" + moved + "', which " +
                                          answer + " answers, in " + joinUsers(std::move(described)));
  }
  return text;
}

void Kelbor::followDefaultNames(const std::vector<DefaultNameUse>& before) {
  // Every text is rewritten once, with one map of every name that moved, so
  // that names trading places (a reorder) never meet half way; those waiting
  // under a default name are told too, which may denote a component now.
  ExpressionBasedComponent::MovedNames names;
  SymbolTable::ListenerSet told;
  std::map<kstr::variants::ReferenceHolder*, std::vector<std::pair<size_t, std::string>>> rewritten;
  std::vector<std::pair<const DefaultNameUse*, std::string>> lawVariables;
  for (const DefaultNameUse& use : before) {
    // A component that left with its reaction keeps the texts naming it.
    if (!symbolTable_->containsComponent(use.named)) continue;
    // A text that still names it through its reaction's default name (in
    // any bracket form) stays as it is.
    if (kstr::variants::namesThroughDefaultNameOf(use.name, use.named)) continue;
    const std::string now = qualifiedNameOf(use.named);
    switch (use.kind) {
      case Record::Kind::expression:
        // Only a listener still listening (one that left has let go).
        if (!use.named->getListeners().count(use.listener)) break;
        names.emplace(use.named, std::make_pair(use.name, now));
        told.insert(use.listener);
        break;
      case Record::Kind::lawVariable: {
        BKineticLaw* law = use.reaction->getKineticLaw();
        if (!law || !symbolTable_->containsComponent(use.reaction)) break;
        const auto& variables = use.species ? law->getSpeciesVariableNames() : law->getParameterVariableNames();
        if (use.index < variables.size()) lawVariables.push_back({&use, now});
        break;
      }
      case Record::Kind::reference:
        // Each holder rewrites its references at once.
        rewritten[use.holder].emplace_back(use.slot, now);
        break;
    }
  }
  symbolTable_->collectWaitingUnder(SymbolTable::unnamedReactionPrefix, told);
  for (ExpressionBasedComponent* listener : told) {
    listener->updateAllExpressionsForMovedNames(names);
    listener->syncListening();
  }
  for (const auto& [holder, texts] : rewritten) holder->rewriteReferences(texts);
  // The kinetic-law variables, of laws that compose no rate too (those
  // whose rate listens have followed with it).
  std::set<BReaction*> followed;
  for (const auto& [use, now] : lawVariables) {
    use->reaction->getKineticLaw()->renameVariableAt(use->species, use->index, now);
    followed.insert(use->reaction);
  }
  for (BReaction* reaction : followed) reaction->lawVariablesFollowed();
}
