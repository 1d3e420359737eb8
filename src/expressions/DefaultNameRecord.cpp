#include "expressions/DefaultNameRecord.hpp"

#include <utility>

namespace kstr {

DefaultNameRecord::Entry DefaultNameRecord::expression(ExpressionBasedComponent* listener,
                                                       const KelborComponent* named, std::string token) {
  return {listener, Kind::expression, named, std::move(token)};
}

DefaultNameRecord::Entry DefaultNameRecord::lawVariables(const KelborComponent* reaction) {
  return {reaction, Kind::lawVariable, nullptr, std::string()};
}

DefaultNameRecord::Entry DefaultNameRecord::reference(variants::ReferenceHolder* holder, std::string key) {
  return {holder, Kind::reference, nullptr, std::move(key)};
}

void DefaultNameRecord::note(Entry entry) { entries_.insert(std::move(entry)); }

void DefaultNameRecord::forget(const Entry& entry) { entries_.erase(entry); }

void DefaultNameRecord::forgetOwner(const void* owner) {
  const auto first = entries_.lower_bound(Entry{owner, Kind::expression, nullptr, std::string()});
  auto last = first;
  while (last != entries_.end() && last->owner == owner) ++last;
  entries_.erase(first, last);
}

}  // namespace kstr
