// Which component of a model holds each id, the id an SBML write names its
// element by: a model's ids belong to one component each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/KelborApi.hpp"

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
  bool isEntered(const KelborComponent& component) const { return keys_.count(&component) != 0; }
  size_t size() const { return holders_.size(); }

 private:
  struct Key {
    const KelborComponent* scope;
    std::string id;
    bool operator==(const Key& other) const { return scope == other.scope && id == other.id; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept;
  };

  std::unordered_map<Key, const KelborComponent*, KeyHash> holders_;
  // Where each entered component is held (the key of its entry above,
  // which stays in place while the entry does): its scope and the id it
  // had when entered, since a changed id is told after the component holds
  // it.
  std::unordered_map<const KelborComponent*, const Key*> keys_;
};

}  // namespace kstr::model
