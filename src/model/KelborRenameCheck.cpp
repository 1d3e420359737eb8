// The check that a change of a component's name ("rename" or the "Name"
// property) leaves every formula of the model denoting what it denotes:
// the change is made, the symbol table's answers compared with the
// bindings recorded before, and everything put back when one moved.
#include <map>
#include <optional>
#include <set>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>

#include "expressions/Expression.hpp"
#include "expressions/ReactionExpression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/SymbolTable.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"

namespace {

// Whether the component is the renamed one or one of its children (a
// compartment's species, a reaction's kinetic-law parameters).
bool isAbout(const KelborComponent* bound, const KelborComponent* renamed) {
  if (bound == renamed) return true;
  const KelborComponent* parent = bound->getParent();
  if (parent && parent->getEnumType() == kstr::kineticlaw) parent = parent->getParent();
  return parent == renamed;
}

}  // namespace

std::set<ExpressionBasedComponent*> Kelbor::renameUsers(const KelborComponent* component, const std::string& newName) const {
  const KelborComponent::ListenerSet& listeners = component->getListeners();
  SymbolTable::ListenerSet users(listeners.begin(), listeners.end());
  // Expressions naming another holder of the new or the old name by that
  // name are rewritten when it becomes ambiguous or plain again.
  const size_t number = SymbolTable::getNamespaceIndex(component);
  symbolTable_->collectNameUsers(newName, users, number);
  if (!component->getName().empty()) symbolTable_->collectNameUsers(component->getName(), users, number);
  // The users of the children, whose qualified names change, and of the
  // children of the components already holding the new name, whose
  // qualified names the component may come to answer.
  auto addChildUsers = [&users](const KelborComponent* parent) {
    if (parent->getEnumType() == kstr::compartment) {
      for (const BSpecies* species : static_cast<const BCompartment*>(parent)->getSpecies()) {
        users.insert(species->getListeners().begin(), species->getListeners().end());
      }
    }
    if (parent->getEnumType() == kstr::reaction) {
      if (const BKineticLaw* law = static_cast<const BReaction*>(parent)->getKineticLaw()) {
        for (const BParameter* parameter : *law->getParameters()) {
          users.insert(parameter->getListeners().begin(), parameter->getListeners().end());
        }
      }
    }
  };
  addChildUsers(component);
  // The reactions whose laws name the old or the new name among their
  // variables, which follow the component or may come to denote it.
  for (const std::string* name : {&newName, &component->getName()}) {
    for (BReaction* reaction : reactionsOfLawsNaming(component, *name)) users.insert(reaction);
  }
  std::string bracketed = newName;
  bracketNameIfNotValidIdentifier(bracketed);
  for (size_t holders : {SymbolTable::compartmentNamespace, SymbolTable::reactionNamespace}) {
    if (const KelborComponent* holder = symbolTable_->findQualifiedIn(holders, bracketed)) addChildUsers(holder);
  }
  return users;
}

namespace {

// The bindings whose meaning a change of name must keep.  A rate that a
// kinetic law composes means what the law's variables mean, which are
// compared on their own: of such a reaction only the equation's count.
ExpressionBasedComponent::Bindings meaningBindings(const ExpressionBasedComponent* user) {
  const auto* reaction = dynamic_cast<const BReaction*>(user);
  const BKineticLaw* law = reaction ? reaction->getKineticLaw() : nullptr;
  if (!law || law->getAbstractName() == "Unknown" || !reaction->getReactionExpression()) return user->getBindings();
  kstr::Expression::ConstComponentMap map;
  reaction->getReactionExpression()->getSymbolComponentMap(map);
  return ExpressionBasedComponent::Bindings(map.begin(), map.end());
}

// What each of a law's variables denotes (the parameter variables, then
// the species variables), read as the rate composed from them reads it,
// and the parameter each parameter variable names (the law's own lookup,
// which a species does not shadow).
struct LawVariableBindings {
  std::vector<const KelborComponent*> denoted;
  std::vector<const KelborComponent*> named;
};

LawVariableBindings lawVariableBindings(const ExpressionBasedComponent* user) {
  LawVariableBindings found;
  const auto* reaction = dynamic_cast<const BReaction*>(user);
  const BKineticLaw* law = reaction ? reaction->getKineticLaw() : nullptr;
  if (!law) return found;
  const auto& parameters = law->getParameterVariableNames();
  for (size_t i = 0; i < parameters.size(); ++i) {
    found.denoted.push_back(law->variableDenotes(parameters[i], false));
    found.named.push_back(law->findParameterApiObjectAt(static_cast<unsigned>(i)));
  }
  for (const std::string& name : law->getSpeciesVariableNames()) {
    found.denoted.push_back(law->variableDenotes(name, true));
    found.named.push_back(nullptr);
  }
  return found;
}

// The first law variable of the user that denotes another component than
// it did before: its name.  A variable that denoted nothing may come to
// denote the renamed component (or one of its children), as may one that
// named the renamed parameter while a species shadowed it; one that
// denoted it may come to denote nothing where the texts stay as they are.
std::optional<std::string> firstMovedLawVariable(const ExpressionBasedComponent* user,
                                                 const LawVariableBindings& before,
                                                 const KelborComponent* renamed, bool textsRewritten) {
  const LawVariableBindings after = lawVariableBindings(user);
  const auto& was = before.denoted;
  const auto& now = after.denoted;
  if (was.empty() || now.size() != was.size()) return std::nullopt;
  const BKineticLaw* law = static_cast<const BReaction*>(user)->getKineticLaw();
  const auto& parameters = law->getParameterVariableNames();
  const auto& species = law->getSpeciesVariableNames();
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i] == now[i]) continue;
    if ((!was[i] || (before.named[i] && isAbout(before.named[i], renamed))) && now[i] && isAbout(now[i], renamed)) continue;
    if (was[i] && !now[i] && !textsRewritten && isAbout(was[i], renamed)) continue;
    return i < parameters.size() ? parameters[i] : species[i - parameters.size()];
  }
  return std::nullopt;
}

}  // namespace

void Kelbor::changeNameKeepingMeaning(KelborComponent* component, const std::string& newName, bool textsRewritten,
                                      const std::function<void()>& change) {
  const RenameSnapshot before = snapshotForRename(component, newName);
  std::vector<std::pair<ExpressionBasedComponent*, ExpressionBasedComponent::Bindings>> recorded;
  recorded.reserve(before.users.size());
  for (const auto& user : before.users) recorded.emplace_back(user.first, meaningBindings(user.first));
  std::vector<LawVariableBindings> lawVariables(before.users.size());
  for (size_t u = 0; u < before.users.size(); ++u) lawVariables[u] = lawVariableBindings(before.users[u].first);
  try {
    change();
  } catch (...) {
    restoreAfterFailedRename(component, before);
    throw;
  }
  for (size_t u = 0; u < recorded.size(); ++u) {
    const auto& [user, bindings] = recorded[u];
    // A binding to a component already gone waits in a deferred owner's
    // queue: that owner is told of the removal when its edit ends.
    std::optional<std::string> token = ExpressionBasedComponent::firstMovedToken(
        bindings, meaningBindings(user), [this](const KelborComponent* c) { return symbolTable_->containsComponent(c); },
        [&](const KelborComponent* c) { return !textsRewritten && isAbout(c, component); });
    std::string text;
    if (token) {
      for (const ExpressionBasedComponent::ExpressionPtr& expression : user->getBoundExpressions()) {
        if (expression && expression->containsToken(*token)) text = expression->getExpressionString();
      }
    } else {
      // A kinetic law's parameter variable is its reaction's reference too.
      token = firstMovedLawVariable(user, lawVariables[u], component, textsRewritten);
      if (!token) continue;
      text = *token;
    }
    restoreAfterFailedRename(component, before);
    const std::string oldName = before.name.empty() ? component->getDefaultName() : before.name;
    kstr_error("Kestrion:RenameChangesMeaning", kstr::code(kstr::MessageCode::KS_RENAME_CHANGES_MEANING),
               component->getType(), oldName.c_str(), newName.c_str(), user->getType(), text.c_str(),
               token->c_str());
  }
}
