// The model's index of which variants and doses hold references under which
// keys (referenceKeysOf), so that a rename visits only those holding a
// reference it may rewrite.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kstr::variants {

// Reference key to the holders that hold a reference under it, with how
// many times each does.  A holder files a key before it holds it and drops
// it after it stopped holding it, so the index may name a holder that no
// longer holds a key (when filing raised part way) but never misses one
// that does.
template <class Holder>
class ReferenceKeyIndex {
 public:
  // May raise std::bad_alloc; the index is then unchanged.
  void add(const std::string& key, const Holder* holder) {
    if (key.empty()) return;
    ++keys_[key][holder];
  }
  // Never raises.
  void remove(const std::string& key, const Holder* holder) noexcept {
    auto found = keys_.find(key);
    if (found == keys_.end()) return;
    auto held = found->second.find(holder);
    if (held == found->second.end()) return;
    if (--held->second == 0) found->second.erase(held);
    if (found->second.empty()) keys_.erase(found);
  }
  // Drops the holder under every key.  Costs a walk of the whole index:
  // only for a holder that goes without saying what it held.
  void forget(const Holder* holder) noexcept {
    for (auto it = keys_.begin(); it != keys_.end();) {
      it->second.erase(holder);
      it = it->second.empty() ? keys_.erase(it) : std::next(it);
    }
  }
  // The holders of the key, in no particular order (a copy: the caller may
  // change the index while it walks them).
  std::vector<const Holder*> holders(const std::string& key) const {
    std::vector<const Holder*> out;
    auto found = keys_.find(key);
    if (found == keys_.end()) return out;
    out.reserve(found->second.size());
    for (const auto& [holder, count] : found->second) out.push_back(holder);
    return out;
  }
  // The holders of any of the keys, each once, in no particular order.
  std::vector<const Holder*> holders(const std::vector<std::string>& keys) const {
    std::vector<const Holder*> out;
    std::unordered_set<const Holder*> seen;
    for (const std::string& key : keys) {
      auto found = keys_.find(key);
      if (found == keys_.end()) continue;
      for (const auto& [holder, count] : found->second) {
        if (seen.insert(holder).second) out.push_back(holder);
      }
    }
    return out;
  }
  // Whether the holder holds a reference under the key.
  bool holds(const std::string& key, const Holder* holder) const {
    auto found = keys_.find(key);
    return found != keys_.end() && found->second.count(holder) != 0;
  }
  // The keys that begin with the prefix, each with its holders.
  std::vector<std::pair<std::string, std::vector<const Holder*>>> keysUnder(const std::string& prefix) const {
    std::vector<std::pair<std::string, std::vector<const Holder*>>> out;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
      out.emplace_back(it->first, holders(it->first));
    }
    return out;
  }
  bool empty() const { return keys_.empty(); }

 private:
  std::map<std::string, std::unordered_map<const Holder*, size_t>> keys_;
};

}  // namespace kstr::variants
