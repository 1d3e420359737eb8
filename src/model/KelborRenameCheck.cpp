// The check that a change of a component's name ("rename" or the "Name"
// property) leaves every formula of the model denoting what it denotes:
// the change is made, the symbol table's answers compared with the
// bindings recorded before, and everything put back when one moved.
#include <cassert>
#include <map>
#include <optional>
#include <set>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>

#include "expressions/Expression.hpp"
#include "expressions/ReactionExpression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HeldNotices.hpp"
#include "host/HostHelpers.hpp"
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

// A user's kinetic-law variables as one formula of its reading (the
// parameter variables, then the species variables): each read as the rate
// composed from them reads it, with the parameter each parameter variable
// names by the law's own lookup.  Empty for a user with no law.
ExpressionBasedComponent::FormulaReading readLawVariables(const ExpressionBasedComponent* user) {
  ExpressionBasedComponent::FormulaReading found;
  const auto* reaction = dynamic_cast<const BReaction*>(user);
  const BKineticLaw* law = reaction ? reaction->getKineticLaw() : nullptr;
  if (!law) return found;
  const auto& parameters = law->getParameterVariableNames();
  for (size_t i = 0; i < parameters.size(); ++i) {
    found.tokens.emplace_back(parameters[i], law->variableDenotes(parameters[i], false));
    found.named.push_back(law->findParameterApiObjectAt(static_cast<unsigned>(i)));
  }
  for (const std::string& name : law->getSpeciesVariableNames()) {
    found.tokens.emplace_back(name, law->variableDenotes(name, true));
    found.named.push_back(nullptr);
  }
  return found;
}

// Every reference of a user the check reads: its formulas at the places
// the rename concerns, then its law's variables (the last formula).
ExpressionBasedComponent::Reading readReferences(const ExpressionBasedComponent* user,
                                                 const std::vector<size_t>& places) {
  ExpressionBasedComponent::Reading reading = ExpressionBasedComponent::readFormulas(user->meaningFormulasAt(places));
  reading.push_back(readLawVariables(user));
  return reading;
}

// A user as the check reads it before the change: how messages name it and
// its references position by position.
struct UserReading {
  ExpressionBasedComponent* user;
  const std::vector<size_t>* places;
  std::string owner;
  ExpressionBasedComponent::Reading references;
};

// Debug builds hold the readings to what they leave out: every formula of
// a user at a place the rename does not concern reads after it, whether
// it stands or is undone, as it read before (check aborts otherwise).
// Other builds read nothing.
class UnconcernedFormulasKept {
 public:
  explicit UnconcernedFormulasKept([[maybe_unused]] const std::vector<UserReading>& readings) : readings_(readings) {
#ifndef NDEBUG
    for (const UserReading& reading : readings) {
      before_.push_back(ExpressionBasedComponent::readFormulas(reading.user->getMeaningFormulas()));
    }
#endif
  }
  void check() const {
#ifndef NDEBUG
    for (size_t u = 0; u < readings_.size(); ++u) {
      const ExpressionBasedComponent::Reading after =
          ExpressionBasedComponent::readFormulas(readings_[u].user->getMeaningFormulas());
      const std::set<size_t> concerned(readings_[u].places->begin(), readings_[u].places->end());
      assert(after.size() == before_[u].size());
      for (size_t f = 0; f < after.size() && f < before_[u].size(); ++f) {
        assert(concerned.count(f) || (after[f].text == before_[u][f].text && after[f].tokens == before_[u][f].tokens));
      }
    }
#endif
  }

 private:
  [[maybe_unused]] const std::vector<UserReading>& readings_;
  [[maybe_unused]] std::vector<ExpressionBasedComponent::Reading> before_;
};

}  // namespace

void Kelbor::changeNameKeepingMeaning(KelborComponent* component, const std::string& newName, bool textsRewritten,
                                      const std::function<void()>& change) {
  const RenameSnapshot before = snapshotForRename(component, newName);
  std::vector<UserReading> readings;
  readings.reserve(before.users.size());
  for (const RenameSnapshot::User& user : before.users) {
    readings.push_back({user.user, &user.places, user.user->describeExpressionOwner(),
                        readReferences(user.user, user.places)});
  }
  const UnconcernedFormulasKept unconcerned(readings);
  // The change runs with its notices to the host held: a refused one gives
  // none (no warning, no post-set event of a state that never stood).
  kstr::host::NoticeHold held;
  try {
    change();
  } catch (...) {
    restoreAfterFailedRename(component, before);
    unconcerned.check();
    throw;
  }
  // A token keeps what it denoted; one that denoted nothing may come to
  // denote something; one bound to a component no longer in the table
  // waits in a deferred owner's queue (a removal's, told when its edit
  // ends); with the texts left as they are, one naming the component or a
  // child of it may come to denote nothing; a law's parameter variable
  // that named the renamed parameter while a species shadowed it may come
  // to denote the parameter.
  const auto kept = [&](const KelborComponent* was, const KelborComponent* now, const KelborComponent* named) {
    return was == now || !was || !symbolTable_->containsComponent(was) ||
           (!now && !textsRewritten && isAbout(was, component)) ||
           (named && isAbout(named, component) && now && isAbout(now, component));
  };
  for (const UserReading& reading : readings) {
    const auto moved =
        ExpressionBasedComponent::firstMovedPosition(reading.references, readReferences(reading.user, *reading.places),
                                                     kept);
    if (!moved) continue;
    const ExpressionBasedComponent::FormulaReading& formula = reading.references[moved->first];
    const std::string token = formula.tokens.empty() ? std::string() : formula.tokens[moved->second].first;
    // A kinetic law's variable is its reaction's reference too.
    const std::string where = moved->first + 1 == reading.references.size()
                                  ? "the kinetic-law variable '" + token + "' of " + reading.owner
                                  : "the expression '" + textForMessage(formula.text) + "' of " + reading.owner;
    restoreAfterFailedRename(component, before);
    unconcerned.check();
    const std::string oldName = before.name.empty() ? component->getDefaultName() : before.name;
    kstr_error("Kestrion:RenameChangesMeaning", kstr::code(kstr::MessageCode::KS_RENAME_CHANGES_MEANING),
               component->getType(), oldName.c_str(), newName.c_str(), where.c_str(), token.c_str());
  }
  unconcerned.check();
  // The host hears of the change as if it heard while the rename ran: its
  // listeners may not destroy what the rename went through until it is done.
  ++renamesInProgress_;
  try {
    held.release();
  } catch (...) {
    --renamesInProgress_;
    throw;
  }
  --renamesInProgress_;
}
