// Registration side of the unit manager: built-in lists, user units,
// subscriptions, renames and the process-wide instance.
#include "UnitManager.hpp"
#include "ks_utils/Errors.hpp"

namespace OVUnits::detail {

// builtinGroups_ runs parallel to builtins_ and gives each built-in's group index; user units are
// not listed.
std::vector<std::vector<std::string>> UnitManager::getUnitNameLists() const {
  std::vector<std::vector<std::string>> lists(kNumGroups);
  for (std::size_t i = 0; i < builtins_.size(); ++i)
    lists[builtinGroups_[i]].push_back(builtins_[i]->getName());
  return lists;
}

UnitRepresentationApi* UnitManager::getUnit(const std::string& name) const {
  const auto builtin = builtinByName_.find(name);
  // Built-ins are searched first, so a built-in name always resolves to the built-in unit.
  if (builtin != builtinByName_.end()) return builtin->second;
  const auto user = user_.find(name);
  return user != user_.end() ? user->second.get() : nullptr;
}

UnitRepresentationApi* UnitManager::newUnit() const {
  return new UnitObject("", "", 1.0, 0.0, false, -1);
}

void UnitManager::checkRedefinition(const UnitObject& unit, const std::string& composition,
                                    double multiplier, double offset) const {
  // The new values are validated on a temporary copy under the same name, so the registered unit
  // stays untouched whether or not this throws.
  const UnitObject candidate(unit.getName(), composition, multiplier, offset, false, -1);
  if (std::optional<ErrorIdException> error = definitionError(candidate)) throw *error;
}

void UnitManager::unitRedefined(const UnitObject& unit, const std::string& oldComposition) {
  // Index entries for the old composition are removed before those for the new one are added, so
  // names kept in both end up indexed.
  indexComposition(oldComposition, unit.getName(), false);
  indexComposition(unit.getComposition(), unit.getName(), true);
  invalidateCaches();
}

bool UnitManager::registerUnit(UnitRepresentationApi* api) {
  auto* unit = dynamic_cast<UnitObject*>(api);
  if (unit == nullptr || unit->isBuiltIn()) return false;
  if (unit->owner() == this) return true;
  if (unit->owner() != nullptr) return false;
  // A same-name user unit is replaced only after the new unit passes validation; unregistering it
  // notifies subscribers.
  if (registrationError(unit)) return false;
  const std::string name = unit->getName();
  if (user_.count(name) != 0) unregisterUnit(name);
  // Take ownership only once nothing can throw any more.
  auto& slot = user_.emplace(name, nullptr).first->second;
  try {
    indexComposition(unit->getComposition(), name, true);
  } catch (...) {
    // Indexing may have partly happened, so it is undone before the empty slot is erased, and the
    // caller keeps the object.
    indexComposition(unit->getComposition(), name, false);
    user_.erase(name);
    throw;
  }
  slot.reset(unit);
  unit->setOwner(this);
  invalidateCaches();
  return true;
}

bool UnitManager::isKnown(const std::string& name) const {
  return getUnit(name) != nullptr;
}

bool UnitManager::isRegistered(const std::string& name) const {
  return isKnown(name);
}

bool UnitManager::isBuiltIn(const std::string& name) const {
  return builtinByName_.count(name) != 0;
}

bool UnitManager::hasRegisteredPrefix(const std::string& name) const {
  const PrefixObject* prefix = nullptr;
  const UnitObject* unit = nullptr;
  return splitPrefixed(name, &prefix, &unit);
}

std::string UnitManager::findUserUnitUsing(const std::string& unitName) const {
  const std::set<std::string> users = directUsersOf(unitName);
  return users.empty() ? std::string() : *users.begin();
}

std::string UnitManager::findUserUnitUsingPrefix(const std::string& prefixName) const {
  std::string first;
  for (const auto& [raw, users] : rawUsers_) {
    // Across all raw texts this keeps the smallest first user found. Entries that cannot beat the
    // current result are skipped before the costlier usesPrefix test.
    if (users.empty() || (!first.empty() && *users.begin() >= first)) continue;
    if (usesPrefix(raw, prefixName)) first = *users.begin();
  }
  return first;
}

bool UnitManager::unregisterUnit(const std::string& name) {
  const auto it = user_.find(name);
  if (it == user_.end()) return false;
  // The unit is moved out and kept alive until return, so subscribers receive a live object that
  // no longer has an owner.
  std::unique_ptr<UnitObject> unit = std::move(it->second);
  user_.erase(it);
  indexComposition(unit->getComposition(), name, false);
  unit->setOwner(nullptr);
  invalidateCaches();
  // Copy: a callback may subscribe or unsubscribe.
  const auto subscribers = subscribers_;
  for (const auto& entry : subscribers) entry.second(unit.get());
  return true;
}

std::size_t UnitManager::subscribe(UnitUnregisteredCallback callback) {
  const std::size_t id = nextSubscriber_++;
  subscribers_.emplace(id, std::move(callback));
  return id;
}

void UnitManager::unsubscribe(std::size_t id) { subscribers_.erase(id); }

bool UnitManager::ownsObject(const UnitRepresentationApi* api) const {
  const auto* unit = dynamic_cast<const UnitObject*>(api);
  if (unit == nullptr) return false;
  return unit->isBuiltIn() || unit->owner() == this;
}

void UnitManager::resetUserDefinitions() {
  std::vector<std::string> names;
  names.reserve(user_.size());
  for (const auto& entry : user_) names.push_back(entry.first);
  // All user units are removed before the user prefixes.
  for (const auto& name : names) unregisterUnit(name);
  prefixes_.unregisterAll();
}

void UnitManager::renameUnit(UnitObject& unit, const std::string& name) {
  if (std::optional<ErrorIdException> error = unitNameError(name, NameUse::rename)) throw *error;
  const std::string user = findUserUnitUsing(unit.getName());
  // A unit another user unit depends on cannot be renamed, since that unit's composition would
  // stop resolving.
  if (!user.empty()) kstr_error("Kestrion:UnitInUse", 0x400198, unit.getName().c_str(), user.c_str());
  const std::string oldName = unit.getName();
  auto node = user_.extract(oldName);
  node.key() = name;
  user_.insert(std::move(node));
  // The composition index maps names to users, so the unit is re-indexed under its new name.
  indexComposition(unit.getComposition(), oldName, false);
  indexComposition(unit.getComposition(), name, true);
  unit.storeName(name);
  invalidateCaches();
}

}  // namespace OVUnits::detail

OVUnits::UnitManagerApi* getUnitManagerApiFcn() {
  // A function-local static is built on first call, with initialisation that is thread-safe under
  // C++11 and later, and is the one manager shared across the process.
  static OVUnits::detail::UnitManager manager;
  return &manager;
}
