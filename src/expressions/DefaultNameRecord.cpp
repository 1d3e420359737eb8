/*
 * Keeps the recorded entries in an ordered set and mirrors each one in byNumber_ as a
 * (default-name number, entry pointer) pair, so entriesFrom can skip entries whose number lies
 * below a place. note and both forget overloads keep the two sets in step: every pointer in
 * byNumber_ points at a node of entries_, and it is removed before that node is erased. numberOf
 * derives the number from the entry's kind and text alone, so the same entry always maps to the
 * same key.
 */
#include "expressions/DefaultNameRecord.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "expressions/SymbolTable.hpp"

namespace kstr {

DefaultNameRecord::Entry DefaultNameRecord::expression(ExpressionBasedComponent* listener,
                                                       const KelborComponent* named, std::string token) {
  return {listener, Kind::expression, named, std::move(token)};
}

DefaultNameRecord::Entry DefaultNameRecord::lawVariables(const KelborComponent* reaction) {
  // With empty text this entry's number is 0, so entriesFrom lists it for every place.
  return {reaction, Kind::lawVariable, nullptr, std::string()};
}

DefaultNameRecord::Entry DefaultNameRecord::reference(variants::ReferenceHolder* holder, std::string key) {
  return {holder, Kind::reference, nullptr, std::move(key)};
}

void DefaultNameRecord::note(Entry entry) {
  // Computed before the move, because the entry's text is moved into the set on the next line.
  const size_t number = numberOf(entry);
  const auto [entered, fresh] = entries_.insert(std::move(entry));
  if (!fresh) return;
  try {
    // Set nodes keep their address until erased, so the stored pointer stays valid as other
    // entries come and go.
    byNumber_.emplace(number, &*entered);
  } catch (...) {
    entries_.erase(entered);
    throw;
  }
}

void DefaultNameRecord::forget(const Entry& entry) noexcept {
  const auto found = entries_.find(entry);
  if (found != entries_.end()) forget(found);
}

void DefaultNameRecord::forget(std::set<Entry>::const_iterator entry) noexcept {
  // Recomputing the number from the unchanged text finds the same pair note inserted; erasing it
  // first leaves no dangling pointer.
  byNumber_.erase({numberOf(*entry), &*entry});
  entries_.erase(entry);
}

void DefaultNameRecord::forgetOwner(const void* owner) noexcept {
  // The probe is built from the owner; the walk then continues while the owner matches, and
  // forget(entry++) advances the iterator before the erase invalidates it.
  auto entry = entries_.lower_bound(Entry{owner, Kind::expression, nullptr, std::string()});
  while (entry != entries_.end() && entry->owner == owner) forget(entry++);
}

size_t DefaultNameRecord::numberOf(const Entry& entry) {
  if (entry.kind == Kind::lawVariable) return 0;
  // The text's marks before the name: a bracket, a reference key's mark.
  std::string_view text(entry.text);
  while (!text.empty() && (text.front() == '[' || text.front() == '.')) text.remove_prefix(1);
  // With the leading marks removed, "[UnnamedReaction_12].kf" is read like "UnnamedReaction_12"
  // and both give 12.
  const std::string_view prefix(SymbolTable::unnamedReactionPrefix);
  if (!text.starts_with(prefix)) return 0;
  text.remove_prefix(prefix.size());
  // More digits than a place can have spell no place.
  const size_t digits = static_cast<size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); }) -
      text.begin());
  if (digits == 0 || digits > 18) return 0;
  size_t number = 0;
  // Leading zeros add nothing, so a text reading "..._012" after the prefix gives the same number
  // as "..._12".
  for (size_t i = 0; i < digits; ++i) number = number * 10 + static_cast<size_t>(text[i] - '0');
  return number;
}

std::vector<const DefaultNameRecord::Entry*> DefaultNameRecord::entriesFrom(size_t place) const {
  std::vector<const Entry*> found;
  const auto collect = [&](auto first, auto last) {
    for (auto it = first; it != last; ++it) found.push_back(it->second);
  };
  // All number-0 entries sort ahead of this point and are collected first.
  const auto numbered = byNumber_.lower_bound({1, nullptr});
  collect(byNumber_.begin(), numbered);
  // Starting at 1 when place is 0 keeps the number-0 entries from being collected twice.
  collect(byNumber_.lower_bound({std::max<size_t>(place, 1), nullptr}), byNumber_.end());
  // byNumber_ orders by number and then by address, so the result is re-sorted by Entry order to
  // match entries().
  std::sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) { return *a < *b; });
  return found;
}

}  // namespace kstr
