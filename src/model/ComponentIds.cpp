// The ids of a model's components: one holder per id in each scope.
#include "model/ComponentIds.hpp"

#include <cstring>
#include <tuple>
#include <utility>

#include <ks_utils/Uuid.hpp>

#include "core/KelborComponent.hpp"

namespace kstr::model {

namespace {

constexpr size_t kScopeBytes = 1 + sizeof(const KelborComponent*);

}  // namespace

std::string ComponentIds::keyOf(const KelborComponent* scope, std::string_view id) {
  if (!scope) return std::string(id);
  std::string key(kScopeBytes, '\0');
  std::memcpy(&key[1], &scope, sizeof scope);
  key.append(id);
  return key;
}

const KelborComponent* ComponentIds::scopeOf(const std::string& key) {
  if (key.empty() || key[0] != '\0') return nullptr;
  const KelborComponent* scope = nullptr;
  std::memcpy(&scope, &key[1], sizeof scope);
  return scope;
}

std::string_view ComponentIds::idOf(const std::string& key) {
  // An empty key, or one not starting with a zero byte, is in the model's scope. The law's address
  // is copied out byte by byte, since the string gives no pointer alignment.
  return std::string_view(key).substr(scopeOf(key) ? kScopeBytes : 0);
}

void ComponentIds::enter(KelborComponent& component, const KelborComponent* scope) {
  const char* id = component.getID();
  std::string key = keyOf(scope, id ? id : "");
  // A component already held under this exact key keeps its entry. Any other entry it has is
  // dropped first, so each component has at most one entry.
  if (const std::string* const* held = keys_.find(&component)) {
    if (**held == key) return;
    leave(component);
  }
  enterUnder(component, std::move(key));
}

std::string ComponentIds::freshKey(KelborComponent& component, const KelborComponent* scope) const {
  std::string fresh;
  std::string key;
  // New ids are drawn until the key is free in this scope; the id is given to the component only
  // after that.
  do {
    createValidPELLAMIdFromUuidString(fresh);
    key = keyOf(scope, fresh);
  } while (holders_.count(key));
  // Not entered now: the change it tells comes back and does nothing.
  component.setID(fresh.c_str());
  return key;
}

void ComponentIds::enterUnder(KelborComponent& component, std::string key) {
  const KelborComponent* scope = scopeOf(key);
  Holders::iterator held;
  bool entered = false;
  // An empty id never claims an entry. A taken or empty key falls through to a fresh key, so the
  // component is always entered.
  if (!idOf(key).empty()) std::tie(held, entered) = holders_.try_emplace(std::move(key), &component);
  if (!entered) held = holders_.emplace(freshKey(component, scope), &component).first;
  noteKey(component, held);
}

void ComponentIds::noteKey(KelborComponent& component, Holders::iterator held) {
  // If recording the key throws, the holder entry just made is erased again, so holders_ and keys_
  // stay matched.
  try {
    keys_.tryEmplace(&component, &held->first);
  } catch (...) {
    holders_.erase(held);
    throw;
  }
}

void ComponentIds::leave(const KelborComponent& component) noexcept {
  const std::string* const* key = keys_.find(&component);
  if (!key) return;
  // Erased by its place: the key it is found by lies in the entry itself.
  if (const auto held = holders_.find(**key); held != holders_.end()) holders_.erase(held);
  keys_.erase(&component);
}

void ComponentIds::idChanged(KelborComponent& component) {
  const std::string* const* key = keys_.find(&component);
  if (!key) return;
  const char* id = component.getID();
  // The id is unchanged when it equals the id part of the stored key, and nothing moves.
  if (id && idOf(**key) == id) return;
  const KelborComponent* scope = scopeOf(**key);
  // The entry's node takes the new key, without an allocation of its own.
  auto node = holders_.extract(**key);
  keys_.erase(&component);
  // With no entry to move, or no id now, the old node is dropped and the component is entered as
  // new, under a fresh id.
  if (node.empty() || !id || !*id) {
    enterUnder(component, keyOf(scope, id ? id : ""));
    return;
  }
  node.key() = keyOf(scope, id);
  auto placed = holders_.insert(std::move(node));
  if (!placed.inserted) {
    // freshKey only looks in holders_, which no longer holds this node, so the second insert finds
    // its key free.
    placed.node.key() = freshKey(component, scope);
    placed = holders_.insert(std::move(placed.node));
  }
  noteKey(component, placed.position);
}

const KelborComponent* ComponentIds::holderOf(const KelborComponent* scope, std::string_view id) const {
  // The key is built as in keyOf, so a kinetic-law parameter is found only when its law is passed
  // as the scope.
  const auto held = holders_.find(keyOf(scope, id));
  return held == holders_.end() ? nullptr : held->second;
}

}  // namespace kstr::model
