/*
 * Keeps the built-in prefixes from BuiltinUnits.def and the user prefixes. User prefixes are keyed
 * by name (user_) and by registration order (userByOrder_). The name list, the map of names that
 * prefix one another and the longest name length are rebuilt lazily when namesStale_ is set. An
 * exponent index is rebuilt when exponentIndexDirty_ is set. Every change invalidates the
 * UnitManager's caches, and unregistering notifies subscribers. Splitting prefixed names and
 * finding user units that use a prefix are done by the UnitManager.
 */
#include <algorithm>
#include <cmath>

#include "UnitManager.hpp"
#include "ks_utils/Errors.hpp"

namespace OVUnits {

UnitPrefixServiceApi::~UnitPrefixServiceApi() = default;

namespace detail {

PrefixRegistry::PrefixRegistry(const UnitManager& units) : units_(units) {
#define KS_BUILTIN_PREFIX(name, exponent) \
  builtins_.push_back(std::make_unique<PrefixObject>(name, exponent, true));
#include "BuiltinUnits.def"
  // With emplace, if two built-ins shared an exponent the one listed first would stay in
  // builtinByExponent_.
  for (const auto& prefix : builtins_) {
    builtinByName_.emplace(prefix->getName(), prefix.get());
    builtinByExponent_.emplace(prefix->getExponent(), prefix.get());
  }
}

PrefixRegistry::~PrefixRegistry() = default;

std::vector<std::string> PrefixRegistry::getPrefixNames() const { return names(); }

namespace {

// The names other than the name that begin it or that it begins.
std::vector<std::string> overlapsAmong(const std::string& name, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& other : names) {
    // Comparing only the shorter length finds either direction: for name "m" among {"m","mu","k"}
    // the result is {"mu"}, and for "mu" it is {"m"}.
    const std::size_t shorter = std::min(other.size(), name.size());
    if (other != name && other.compare(0, shorter, name, 0, shorter) == 0) found.push_back(other);
  }
  return found;
}

}  // namespace

// The list holds built-ins first, then user prefixes in registration order. Building into locals
// and swapping at the end leaves the old cache intact if anything throws. The overlap pass
// compares every pair of names.
const std::vector<std::string>& PrefixRegistry::names() const {
  if (!namesStale_) return names_;
  std::vector<std::string> names;
  names.reserve(builtins_.size() + userByOrder_.size());
  for (const auto& prefix : builtins_) names.push_back(prefix->getName());
  for (const auto& entry : userByOrder_) names.push_back(entry.second->getName());
  std::size_t longest = 0;
  for (const std::string& name : names) longest = std::max(longest, name.size());
  std::unordered_map<std::string, std::vector<std::string>> overlaps;
  for (const std::string& name : names) overlaps.emplace(name, overlapsAmong(name, names));
  names_.swap(names);
  overlaps_.swap(overlaps);
  longestName_ = longest;
  namesStale_ = false;
  return names_;
}

std::vector<std::string> PrefixRegistry::overlapping(const std::string& name) const {
  names();
  const auto known = overlaps_.find(name);
  // A name that is not registered gets no map entry, so its overlaps are computed on the spot
  // against the current names.
  return known != overlaps_.end() ? known->second : overlapsAmong(name, names_);
}

std::size_t PrefixRegistry::longestNameLength() const {
  names();
  return longestName_;
}

PrefixObject* PrefixRegistry::find(const std::string& name) const {
  const auto builtin = builtinByName_.find(name);
  if (builtin != builtinByName_.end()) return builtin->second;
  const auto user = user_.find(name);
  return user != user_.end() ? user->second.prefix.get() : nullptr;
}

UnitPrefixApi* PrefixRegistry::getPrefix(const std::string& name) const {
  return find(name);
}

UnitPrefixApi* PrefixRegistry::newPrefix() const {
  return new PrefixObject("", 0, false);
}

// The result is true when this registry already owns the prefix. It is false for a foreign or
// built-in object, one owned elsewhere, or a rejected name; in that case the caller keeps the
// object.
bool PrefixRegistry::registerPrefix(UnitPrefixApi* api) {
  auto* prefix = dynamic_cast<PrefixObject*>(api);
  if (prefix == nullptr || prefix->isBuiltIn()) return false;
  if (prefix->owner() == this) return true;
  if (prefix->owner() != nullptr) return false;
  const std::string name = prefix->getName();
  if (prefixNameError(name, NameUse::registration)) return false;
  // A user prefix of the same name is replaced, and unregistering it notifies subscribers before
  // the new one goes in.
  if (user_.count(name) != 0) unregisterPrefix(name);
  const std::size_t order = nextOrder_++;
  // Take ownership only once nothing can throw any more.
  const auto slot = user_.emplace(name, UserEntry{nullptr, order}).first;
  try {
    userByOrder_.emplace(order, prefix);
  } catch (...) {
    user_.erase(slot);
    throw;
  }
  slot->second.prefix.reset(prefix);
  prefix->setOwner(this);
  namesStale_ = true;
  exponentIndexDirty_ = true;
  units_.invalidateCaches();
  return true;
}

bool PrefixRegistry::isKnown(const std::string& name) const {
  return find(name) != nullptr;
}

bool PrefixRegistry::isRegistered(const std::string& name) const {
  return isKnown(name);
}

bool PrefixRegistry::isBuiltIn(const std::string& name) const {
  return builtinByName_.count(name) != 0;
}

bool PrefixRegistry::unregisterPrefix(const std::string& name) {
  const auto it = user_.find(name);
  if (it == user_.end()) return false;
  // The object is moved out before its entries are erased and destroyed only when this function
  // returns, so subscribers receive a live object that no longer has an owner.
  std::unique_ptr<PrefixObject> prefix = std::move(it->second.prefix);
  userByOrder_.erase(it->second.order);
  user_.erase(it);
  prefix->setOwner(nullptr);
  namesStale_ = true;
  exponentIndexDirty_ = true;
  units_.invalidateCaches();
  // Copy: a callback may subscribe or unsubscribe.
  const auto subscribers = subscribers_;
  for (const auto& entry : subscribers) entry.second(prefix.get());
  return true;
}

// Names are gathered first because unregisterPrefix erases from userByOrder_, which would
// invalidate the loop's iterators.
void PrefixRegistry::unregisterAll() {
  std::vector<std::string> names;
  for (const auto& entry : userByOrder_) names.push_back(entry.second->getName());
  for (const auto& name : names) unregisterPrefix(name);
}

std::size_t PrefixRegistry::subscribe(UnitPrefixUnregisteredCallback callback) {
  const std::size_t id = nextSubscriber_++;
  subscribers_.emplace(id, std::move(callback));
  return id;
}

void PrefixRegistry::unsubscribe(std::size_t id) { subscribers_.erase(id); }

void PrefixRegistry::rebuildExponentIndex() const {
  userByExponent_.clear();
  // The map is filled in registration order with emplace, so the earliest user prefix wins a
  // shared exponent.
  for (const auto& entry : userByOrder_)
    userByExponent_.emplace(entry.second->getExponent(), entry.second);
  exponentIndexDirty_ = false;
}

// For 1000, log10 gives 3, 10^3 matches within 1e-12 relative and exponent 3 is looked up. For
// 2000, k is 3 but 1000 differs by far more than the tolerance, so the result is nullptr.
// Built-ins win over user prefixes with the same exponent.
const UnitPrefixApi* PrefixRegistry::findPrefixForFactor(double factor) const {
  if (!std::isfinite(factor) || factor <= 0.0) return nullptr;
  const double k = std::round(std::log10(factor));
  if (std::fabs(k) > 308.0) return nullptr;
  if (std::fabs(std::pow(10.0, k) - factor) > 1e-12 * factor) return nullptr;
  const int exponent = static_cast<int>(k);
  const auto builtin = builtinByExponent_.find(exponent);
  if (builtin != builtinByExponent_.end()) return builtin->second;
  if (exponentIndexDirty_) rebuildExponentIndex();
  const auto user = userByExponent_.find(exponent);
  return user != userByExponent_.end() ? user->second : nullptr;
}

bool PrefixRegistry::splitPrefixedName(const std::string& name,
                                       std::string& rest,
                                       std::string& prefix) const {
  const PrefixObject* foundPrefix = nullptr;
  const UnitObject* foundUnit = nullptr;
  if (!units_.splitPrefixed(name, &foundPrefix, &foundUnit)) return false;
  prefix = foundPrefix->getName();
  rest = foundUnit->getName();
  return true;
}

std::string PrefixRegistry::findUserUnitUsing(const std::string& prefixName) const {
  return units_.findUserUnitUsingPrefix(prefixName);
}

bool PrefixRegistry::ownsObject(const UnitPrefixApi* api) const {
  const auto* prefix = dynamic_cast<const PrefixObject*>(api);
  if (prefix == nullptr) return false;
  return prefix->isBuiltIn() || prefix->owner() == this;
}

void PrefixRegistry::renamePrefix(PrefixObject& prefix, const std::string& name) {
  // The name is checked first, then usage: a user unit whose composition uses the prefix under its
  // current name blocks the rename. Only after both pass does the entry move, and extracting the
  // node keeps its order number and the owned object.
  if (std::optional<ErrorIdException> error = prefixNameError(name, NameUse::rename)) throw *error;
  const std::string user = findUserUnitUsing(prefix.getName());
  if (!user.empty()) kstr_error("Kestrion:UnitPrefixInUse", 0x400199, prefix.getName().c_str(), user.c_str());
  auto node = user_.extract(prefix.getName());
  node.key() = name;
  user_.insert(std::move(node));
  prefix.storeName(name);
  // The exponent is unchanged, so the exponent index stays valid; only the name caches go stale.
  namesStale_ = true;
  units_.invalidateCaches();
}

}  // namespace detail
}  // namespace OVUnits
