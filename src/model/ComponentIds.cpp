// The ids of a model's components: one holder per id in each scope.
#include "model/ComponentIds.hpp"

#include <functional>

#include <ks_utils/Uuid.hpp>

#include "core/KelborComponent.hpp"

namespace kstr::model {

size_t ComponentIds::KeyHash::operator()(const Key& key) const noexcept {
  const size_t scope = std::hash<const void*>()(key.scope);
  return std::hash<std::string>()(key.id) ^ (scope + 0x9e3779b97f4a7c15ULL + (scope << 6) + (scope >> 2));
}

void ComponentIds::enter(KelborComponent& component, const KelborComponent* scope) {
  const char* id = component.getID();
  if (const auto at = keys_.find(&component); at != keys_.end()) {
    if (at->second->scope == scope && id && at->second->id == id) return;
    leave(component);
  }
  Key key{scope, id ? id : ""};
  if (key.id.empty() || holders_.count(key)) {
    do {
      createValidPELLAMIdFromUuidString(key.id);
    } while (holders_.count(key));
    // Not entered yet: the change it tells comes back here and does nothing.
    component.setID(key.id.c_str());
  }
  const auto held = holders_.emplace(std::move(key), &component).first;
  try {
    keys_.emplace(&component, &held->first);
  } catch (...) {
    holders_.erase(held);
    throw;
  }
}

void ComponentIds::leave(const KelborComponent& component) noexcept {
  const auto at = keys_.find(&component);
  if (at == keys_.end()) return;
  // Erased by its place: the key found it by lies in the entry itself.
  if (const auto held = holders_.find(*at->second); held != holders_.end()) holders_.erase(held);
  keys_.erase(at);
}

void ComponentIds::idChanged(KelborComponent& component) {
  const auto at = keys_.find(&component);
  if (at == keys_.end()) return;
  const char* id = component.getID();
  if (id && at->second->id == id) return;
  const KelborComponent* scope = at->second->scope;
  leave(component);
  enter(component, scope);
}

const KelborComponent* ComponentIds::holderOf(const KelborComponent* scope, std::string_view id) const {
  const auto held = holders_.find(Key{scope, std::string(id)});
  return held == holders_.end() ? nullptr : held->second;
}

}  // namespace kstr::model
