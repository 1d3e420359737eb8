// The process-wide index from parameter names to the kinetic laws naming them.
#include "kinetics/ParameterBindingIndex.hpp"

namespace kstr {

namespace {

std::string withoutBrackets(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

ParameterBindingIndex& ParameterBindingIndex::instance() {
  static ParameterBindingIndex index;
  return index;
}

// Example: "r1.kf" gives the keys "r1.kf", "kf" and "r1", and "a.b.c" gives "a.b.c", "c" and "a".
// Periods inside brackets do not split the name, so "[a.b]" gives only "a.b". In "kf.kf" the
// qualifier equals the last part, so it is not entered twice.
std::vector<std::string> ParameterBindingIndex::keysOf(const std::string& boundName) {
  std::vector<std::string> keys;
  if (boundName.empty()) return keys;
  keys.push_back(withoutBrackets(boundName));
  // The parts before the first and after the last period outside brackets
  // (the qualifier and the bare name).
  int depth = 0;
  size_t firstPeriod = std::string::npos;
  size_t lastPeriod = std::string::npos;
  for (size_t i = 0; i < boundName.size(); ++i) {
    const char c = boundName[i];
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    if (c == '.' && depth == 0) {
      if (firstPeriod == std::string::npos) firstPeriod = i;
      lastPeriod = i;
    }
  }
  // With no period outside brackets, the whole name is the only key.
  if (lastPeriod == std::string::npos) return keys;
  keys.push_back(withoutBrackets(boundName.substr(lastPeriod + 1)));
  std::string qualifier = withoutBrackets(boundName.substr(0, firstPeriod));
  if (qualifier != keys.back()) keys.push_back(std::move(qualifier));
  return keys;
}

// The first two places fill first_; more_ grows only once first_ is full, so more_ is never
// non-empty while held_ is below 2.
void ParameterBindingIndex::Places::push(const Place& place) {
  if (held_ < first_.size()) {
    first_[held_++] = place;
  } else {
    more_.push_back(place);
  }
}

// The last place is copied over place i and then dropped. Because more_ is only filled after
// first_, the last place lives in more_ whenever more_ is non-empty. Example: with held_ 2 and one
// place in more_, removeAt(0) copies more_[0] into first_[0] and pops more_. i must be below
// count().
void ParameterBindingIndex::Places::removeAt(size_t i) {
  const size_t last = count() - 1;
  if (i != last) at(i) = at(last);
  if (more_.empty()) {
    --held_;
  } else {
    more_.pop_back();
  }
}

void ParameterBindingIndex::Places::clear() {
  held_ = 0;
  more_.clear();
}

void ParameterBindingIndex::note(const BKineticLaw* law, Places& places,
                                 const kstrVector<std::string>& names) {
  if (!law) return;
  for (const std::string& name : names) {
    for (std::string& key : keysOf(name)) {
      auto [entry, made] = lawsByKey_.try_emplace(std::move(key));
      KeyLaws& laws = entry->second;
      bool held = false;
      // Places store pointers to map elements, which stay valid when the unordered_map rehashes.
      // Comparing entry addresses therefore tells whether this law already sits under the key.
      for (size_t i = 0; i < places.count() && !held; ++i) held = places.at(i).key == &*entry;
      if (held) continue;
      // The list is compacted before the push when more than half its slots are empty. Example: 5
      // members with 3 empty gives 6 > 5. A new key has 0 members and is never compacted.
      if (2 * laws.empty > laws.members.size()) closeUp(*entry);
      // A key is counted in keyHashes_ exactly while it is in the map.
      bool counted = !made;
      try {
        if (made) {
          keyEntered(entry->first);
          counted = true;
        }
        laws.members.push_back(Member{law, &places});
        places.push(Places::Place{&*entry, laws.members.size() - 1});
      } catch (...) {
        if (!laws.members.empty() && laws.members.back().places == &places) laws.members.pop_back();
        if (laws.members.empty()) {
          if (counted) keyLeft(entry->first);
          lawsByKey_.erase(entry);
        }
        throw;
      }
    }
  }
  // Keys of names the law no longer holds.
  for (size_t i = places.count(); i-- > 0;) {
    const std::string& key = places.at(i).key->first;
    bool named = false;
    for (size_t n = 0; n < names.size() && !named; ++n) {
      for (const std::string& wanted : keysOf(names[n])) named = named || wanted == key;
    }
    if (named) continue;
    leave(places.at(i));
    places.removeAt(i);
  }
}

// Live members keep their order. Each member that moves has its place for this key rewritten,
// found by matching the entry address in its record.
void ParameterBindingIndex::closeUp(KeyEntry& entry) {
  std::vector<Member>& members = entry.second.members;
  size_t to = 0;
  for (size_t from = 0; from < members.size(); ++from) {
    const Member member = members[from];
    if (!member.law) continue;
    if (to != from) {
      members[to] = member;
      for (size_t j = 0; j < member.places->count(); ++j) {
        if (member.places->at(j).key == &entry) member.places->at(j).slot = to;
      }
    }
    ++to;
  }
  members.resize(to);
  entry.second.empty = 0;
}

// Trailing empty slots are trimmed at once. Example: [A, empty, B] with B leaving becomes [A], and
// empty is 0. The count is dropped before the erase because erasing destroys the key's string.
// After the erase, place.key dangles, so callers drop the place right away.
void ParameterBindingIndex::leave(const Places::Place& place) {
  KeyLaws& laws = place.key->second;
  laws.members[place.slot] = Member{nullptr, nullptr};
  ++laws.empty;
  while (!laws.members.empty() && !laws.members.back().law) {
    laws.members.pop_back();
    --laws.empty;
  }
  if (laws.members.empty()) {
    keyLeft(place.key->first);
    lawsByKey_.erase(lawsByKey_.find(place.key->first));
  }
}

void ParameterBindingIndex::forget(Places& places) {
  for (size_t i = 0; i < places.count(); ++i) leave(places.at(i));
  places.clear();
}

// keyHashes_ is empty until the first key is entered, so slotOf is never reached then. A zero
// count proves the name is absent. A non-zero count, from a collision or saturation, only leads on
// to the map lookup.
std::vector<const BKineticLaw*> ParameterBindingIndex::lawsNaming(const std::string& parameterName) const {
  if (keyHashes_.empty() || keyHashes_[slotOf(parameterName)] == 0) return {};
  auto found = lawsByKey_.find(parameterName);
  if (found == lawsByKey_.end()) return {};
  std::vector<const BKineticLaw*> laws;
  laws.reserve(found->second.members.size() - found->second.empty);
  for (const Member& member : found->second.members) {
    if (member.law) laws.push_back(member.law);
  }
  return laws;
}

// The mask needs a power-of-two size; keyEntered only makes sizes of 64 doubled.
size_t ParameterBindingIndex::slotOf(const std::string& key) const {
  return std::hash<std::string>{}(key) & (keyHashes_.size() - 1);
}

// This runs after the key is in the map, so size() includes it. The table grows when the keys
// exceed half the slots, to the smallest of 64, 128, … that is at least four times the keys.
// Example: 33 keys in 64 slots gives 66 > 64, then 256 slots. The recount includes the new key,
// hence the return.
void ParameterBindingIndex::keyEntered(const std::string& key) {
  if (2 * lawsByKey_.size() > keyHashes_.size()) {
    // Twice as many slots, counted again from every key.
    size_t slots = 64;
    while (slots < 4 * lawsByKey_.size()) slots *= 2;
    keyHashes_.assign(slots, 0);
    for (const auto& [held, members] : lawsByKey_) {
      uint8_t& count = keyHashes_[slotOf(held)];
      if (count < UINT8_MAX) ++count;
    }
    return;
  }
  uint8_t& count = keyHashes_[slotOf(key)];
  if (count < UINT8_MAX) ++count;
}

// Counts only go down; the table never shrinks.
void ParameterBindingIndex::keyLeft(const std::string& key) {
  if (keyHashes_.empty()) return;
  uint8_t& count = keyHashes_[slotOf(key)];
  // A saturated count may stand for more keys than it can hold: kept.
  if (count != 0 && count < UINT8_MAX) --count;
}

}  // namespace kstr
