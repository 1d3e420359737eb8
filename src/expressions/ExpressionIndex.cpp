/*
 * Keeps two counted maps, one keyed by (token, place) and one by (binding, place). enter and leave
 * change both maps together, while bind and unbind change only the binding map. Queries use range
 * lookups, since all entries of one token or one binding sit together in key order.
 */
#include "expressions/ExpressionIndex.hpp"

namespace kstr {

namespace {

// Takes one count off the key's entry, and the entry when it was the last.
template <class Map, class Key>
void takeOne(Map& map, const Key& key) noexcept {
  const auto found = map.find(key);
  if (found == map.end()) return;
  // A missing key is ignored, so leaving what was never entered changes nothing.
  if (--found->second == 0) map.erase(found);
}

}  // namespace

void ExpressionIndex::enter(size_t place, const std::string& token, const KelborComponent* bound) {
  // The token entry starts at zero and is counted only after its binding has been counted, so a
  // failure in between can drop a fresh entry and leaves an existing one unchanged.
  auto [entry, fresh] = tokens_.try_emplace({token, place}, 0);
  try {
    ++bindings_[{bound, place}];
  } catch (...) {
    if (fresh) tokens_.erase(entry);
    throw;
  }
  ++entry->second;
}

void ExpressionIndex::leave(size_t place, const std::string& token, const KelborComponent* bound) noexcept {
  takeOne(tokens_, std::pair<std::string, size_t>(token, place));
  unbind(place, bound);
}

void ExpressionIndex::bind(size_t place, const KelborComponent* bound) { ++bindings_[{bound, place}]; }

void ExpressionIndex::unbind(size_t place, const KelborComponent* bound) noexcept {
  takeOne(bindings_, std::pair<const KelborComponent*, size_t>(bound, place));
}

std::set<size_t> ExpressionIndex::placesAbout(const std::set<const KelborComponent*>& components,
                                              const std::set<std::string>& names) const {
  std::set<size_t> places;
  if (bindings_.size() < components.size()) {
    // Many components asked about (a name many hold): the bindings are fewer.
    for (const auto& [entry, count] : bindings_) {
      if (components.count(entry.first)) places.insert(entry.second);
    }
  } else {
    for (const KelborComponent* component : components) {
      // Places of one component follow each other from (component, 0), so the walk stops at the
      // first entry of another component.
      for (auto it = bindings_.lower_bound({component, 0}); it != bindings_.end() && it->first.first == component;
           ++it) {
        places.insert(it->first.second);
      }
    }
  }
  for (const std::string& name : names) {
    for (auto it = tokens_.lower_bound({name, 0}); it != tokens_.end() && it->first.first == name; ++it) {
      places.insert(it->first.second);
    }
  }
  return places;
}

std::optional<size_t> ExpressionIndex::firstPlaceOf(const std::string& name) const {
  // Place 0 sorts first, so lower_bound lands on the name's lowest place when the name is present
  // at all.
  const auto first = tokens_.lower_bound({name, 0});
  if (first == tokens_.end() || first->first.first != name) return std::nullopt;
  return first->first.second;
}

}  // namespace kstr
