// Which component of a model holds each id, the id an SBML write names its
// element by: a model's ids belong to one component each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/KelborApi.hpp"
#include "core/PointerMap.hpp"

class KelborComponent;

namespace kstr::model {

// The ids of a model's components, by scope: the model's own scope holds
// the model, its compartments, species, parameters, reactions and events
// (the ids a file's model holds once each); each kinetic law is a scope of
// its own for its parameters.  The component that held an id first in its
// scope keeps it: a component entered (or given an id while entered) under
// an id another component of the scope holds, or under none, takes a fresh
// id (the form every new component's id has) in its place.
class KELBOR_API ComponentIds {
 public:
  ComponentIds() = default;
  ComponentIds(const ComponentIds&) = delete;
  ComponentIds& operator=(const ComponentIds&) = delete;

  // Enters the component in the scope (null: the model's own) under its id,
  // or under the fresh id it is given.  A component already entered under
  // its id in that scope stays as it is; one entered elsewhere moves.
  void enter(KelborComponent& component, const KelborComponent* scope);
  // Takes the component out; one not entered changes nothing.
  void leave(const KelborComponent& component) noexcept;
  // The component's id was set: an entered component is entered again in
  // its scope under the new id (or a fresh one when that is taken).
  void idChanged(KelborComponent& component);

  // The component that holds the id in the scope, or null.
  const KelborComponent* holderOf(const KelborComponent* scope, std::string_view id) const;
  bool isEntered(const KelborComponent& component) const { return keys_.find(&component) != nullptr; }
  size_t size() const { return holders_.size(); }

 private:
  // An entry's key: the id itself in the model's scope; in a law's, a zero
  // byte (which no id holds), the law's address and the id.
  static std::string keyOf(const KelborComponent* scope, std::string_view id);
  // The scope and the id of a key.
  static const KelborComponent* scopeOf(const std::string& key);
  static std::string_view idOf(const std::string& key);
  using Holders = std::unordered_map<std::string, const KelborComponent*>;
  // The key of a fresh id of the scope that no component holds, given to
  // the component (which must not be entered).
  std::string freshKey(KelborComponent& component, const KelborComponent* scope) const;
  // Enters the component under the key, or under a fresh id of its scope
  // when the key is taken or holds no id.
  void enterUnder(KelborComponent& component, std::string key);
  void noteKey(KelborComponent& component, Holders::iterator held);

  Holders holders_;
  // The key of each entered component's entry (which stays in place while
  // the entry does): its scope and the id it had when entered, since a
  // changed id is told after the component holds it.
  PointerMap<const KelborComponent*, const std::string*> keys_;
};

}  // namespace kstr::model
