// What the unit manager admits: unit and prefix names (one reading for every
// text), definitions that resolve within range, and changes that leave the
// user units depending on a unit as they were; with the index of which user
// units use which names.
#include <algorithm>
#include <cmath>
#include <deque>

#include "UnitManager.hpp"
#include "ks_utils/Errors.hpp"

namespace OVUnits {

// Two meanings agree when their exponents are equal and both the factor and the offset are close;
// x == y covers equal infinities and two zeros, where the relative bound would be zero. For
// example, factors 1000 and 1000.0000000001 differ by 1e-10, under 1e-12 * 1000 = 1e-9, so they
// agree.
bool sameMeaning(const UnitDescription& a, const UnitDescription& b) noexcept {
  const auto close = [](double x, double y) {
    return x == y || std::fabs(x - y) <= kSameMeaningTolerance * std::max(std::fabs(x), std::fabs(y));
  };
  return a.exponents == b.exponents && close(a.factor, b.factor) && close(a.offset, b.offset);
}

}  // namespace OVUnits

namespace OVUnits::detail {

namespace {

// The catalog error of the code as a value.
template <class... Args>
ErrorIdException catalogError(const char* id, uint32_t code, Args... args) {
  // kstr_error raises the catalog error for the id and code; catching it turns the raise into a
  // value, so the *Error methods below can return it instead of throwing.
  try {
    kstr_error(id, code, args...);
  } catch (const ErrorIdException& error) {
    return error;
  }
}

}  // namespace

// --- who uses what -----------------------------------------------------------

bool UnitManager::usesUnit(const std::string& raw, const std::string& unitName) const {
  // A raw name from a unit text uses the unit when it is the unit's own name or splits into a
  // known prefix on that unit, as "millimole" uses "mole".
  if (raw == unitName) return true;
  const PrefixObject* prefix = nullptr;
  const UnitObject* unit = nullptr;
  return splitPrefixed(raw, &prefix, &unit) && unit->getName() == unitName;
}

// Only a prefixed reading counts here: a bare unit name never uses a prefix.
bool UnitManager::usesPrefix(const std::string& raw, const std::string& prefixName) const {
  const PrefixObject* prefix = nullptr;
  const UnitObject* unit = nullptr;
  return splitPrefixed(raw, &prefix, &unit) && prefix->getName() == prefixName;
}

bool UnitManager::unitTextUses(const std::string& text, const std::string& unitName) const {
  // unitNamesIn gives the raw names of the text, prefixed forms unsplit; any one of them using the
  // unit is enough.
  const std::vector<std::string> names = unitNamesIn(text);
  return std::any_of(names.begin(), names.end(), [&](const std::string& raw) { return usesUnit(raw, unitName); });
}

bool PrefixRegistry::unitTextUsesPrefix(const std::string& text, const std::string& prefixName) const {
  const std::vector<std::string> names = unitNamesIn(text);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& raw) { return units_.usesPrefix(raw, prefixName); });
}

std::optional<ErrorIdException> PrefixRegistry::prefixNameError(const std::string& name, NameUse use) const {
  return units_.prefixNameErrorFor(name, use);
}

// rawUsers_ maps each raw name to the user units whose compositions contain it, so only the bare
// name and each prefix + name need a lookup; usesUnit confirms that such a text really reads as a
// prefix on this unit.
std::set<std::string> UnitManager::directUsersOf(const std::string& unitName) const {
  std::set<std::string> users;
  auto collect = [&](const std::string& raw) {
    const auto it = rawUsers_.find(raw);
    if (it != rawUsers_.end() && usesUnit(raw, unitName)) users.insert(it->second.begin(), it->second.end());
  };
  collect(unitName);
  for (const std::string& prefix : prefixes_.names()) collect(prefix + unitName);
  return users;
}

// A prefix can sit on any unit, so every indexed raw name is tested rather than looked up.
std::set<std::string> UnitManager::directUsersOfPrefix(const std::string& prefixName) const {
  std::set<std::string> users;
  for (const auto& [raw, holders] : rawUsers_) {
    if (usesPrefix(raw, prefixName)) users.insert(holders.begin(), holders.end());
  }
  return users;
}

// Breadth-first closure: each user found is queued only when it is new to the set, so a cycle
// among user units still ends; the starting names stay in the result.
std::set<std::string> UnitManager::withDependents(std::set<std::string> start) const {
  std::deque<std::string> queue(start.begin(), start.end());
  while (!queue.empty()) {
    const std::string name = queue.front();
    queue.pop_front();
    for (const std::string& user : directUsersOf(name)) {
      if (start.insert(user).second) queue.push_back(user);
    }
  }
  return start;
}

std::vector<std::string> UnitManager::userUnitsDependingOn(const std::string& unitName) const {
  // The unit is its own starting point, so it is dropped to leave only its dependents.
  std::set<std::string> all = withDependents({unitName});
  all.erase(unitName);
  return {all.begin(), all.end()};
}

std::vector<std::string> PrefixRegistry::userUnitsDependingOn(const std::string& prefixName) const {
  // The closure starts from the prefix's direct users, not from the prefix name, so nothing has to
  // be removed.
  const std::set<std::string> all = units_.withDependents(units_.directUsersOfPrefix(prefixName));
  return {all.begin(), all.end()};
}

// Names that are not registered user units are skipped; the first one, in the set's name order,
// whose resolve throws UnitTextError is answered, and "" when every one resolves.
std::string UnitManager::firstUnresolvable(const std::set<std::string>& names) const {
  for (const std::string& name : names) {
    const auto it = user_.find(name);
    if (it == user_.end()) continue;
    try {
      resolveUnit(*it->second, 0);
    } catch (const UnitTextError&) {
      return name;
    }
  }
  return std::string();
}

// The new exponent is already stored; marking the exponent index dirty and clearing the caches
// makes the check resolve with it. When a dependent no longer resolves, the old exponent is put
// back and the caches cleared again so that no meaning from the refused exponent survives, and the
// error names the prefix and the first such unit.
void PrefixRegistry::prefixExponentChanged(PrefixObject& prefix, int oldExponent) {
  exponentIndexDirty_ = true;
  units_.invalidateCaches();
  const std::string broken = units_.firstUnresolvable(units_.withDependents(units_.directUsersOfPrefix(prefix.getName())));
  if (broken.empty()) return;
  prefix.storeExponent(oldExponent);
  units_.invalidateCaches();
  throw catalogError("Kestrion:UnitDependentOutOfRange", 0x400484, prefix.getName().c_str(), broken.c_str());
}

// Adding or removing a composition keeps rawUsers_ in step with it; an entry whose last user goes
// is erased, so lookups and the prefix scan never meet empty entries.
void UnitManager::indexComposition(const std::string& composition, const std::string& user, bool add) {
  for (const std::string& raw : unitNamesIn(composition)) {
    if (add) {
      rawUsers_[raw].insert(user);
      continue;
    }
    const auto it = rawUsers_.find(raw);
    if (it == rawUsers_.end()) continue;
    it->second.erase(user);
    if (it->second.empty()) rawUsers_.erase(it);
  }
}

// --- names -------------------------------------------------------------------

bool UnitManager::hasOtherMeaning(const std::string& text, const std::string& prefix,
                                  const std::string& unit) const {
  // A text that is already a unit of its own means something else outright.
  if (find(text) != nullptr) return true;
  // text is prefix + unit: another reading begins with another prefix, one
  // that begins the prefix or that the prefix begins (most have none).
  for (const std::string& p : prefixes_.overlapping(prefix)) {
    // Only a proper beginning of the text can be another prefix; the rest must be a unit that is
    // not itself a prefixed form to give a second reading.
    if (p.size() >= text.size() || text.compare(0, p.size(), p) != 0) continue;
    const UnitObject* u = find(text.substr(p.size()));
    if (u != nullptr && !isPrefixedForm(u->getName())) return true;
  }
  return false;
}

std::optional<ErrorIdException> UnitManager::unitNameError(const std::string& name, NameUse use) const {
  // The checks run in the order the interface gives, and the first one that fails is answered.
  if (!isValidUnitName(name)) {
    return ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit name '" + name + "'.");
  }
  if (use == NameUse::registration && isBuiltIn(name)) {
    return catalogError("Kestrion:UNIT_CANNOTADDBUILTIN_TOUSER", 0x40007f, name.c_str());
  }
  if (use == NameUse::rename && isKnown(name)) {
    return ErrorIdException("Kestrion:KSUNIT_NAME_IN_USE", "The unit name '" + name + "' is already in use.");
  }
  const PrefixObject* prefix = nullptr;
  const UnitObject* unit = nullptr;
  // "millimole" already means a thousandth of a mole in every text.
  if (splitPrefixed(name, &prefix, &unit)) {
    return catalogError("Kestrion:UnitNameIsPrefixedUnit", 0x40019a, name.c_str(), prefix->getName().c_str(),
                        unit->getName().c_str());
  }
  // With a prefix the name must not give a text that means something else
  // already ("illimole" under a prefix "m" would take over "millimole").
  for (const std::string& p : prefixes_.names()) {
    const std::string text = p + name;
    if (hasOtherMeaning(text, p, name)) {
      return catalogError("Kestrion:UnitNameHasSecondMeaning", 0x4001d0, name.c_str(), p.c_str(), text.c_str());
    }
  }
  return std::nullopt;
}

std::optional<ErrorIdException> UnitManager::prefixNameErrorFor(const std::string& name, NameUse use) const {
  if (!isValidUnitName(name)) {
    return ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit prefix name '" + name + "'.");
  }
  if (use == NameUse::registration && prefixes_.isBuiltIn(name)) {
    return catalogError("Kestrion:UNITPREFIX_CANNOTADDBUILTIN_TOUSER", 0x400082, name.c_str());
  }
  if (use == NameUse::rename && prefixes_.isKnown(name)) {
    return ErrorIdException("Kestrion:KSUNITPREFIX_NAME_IN_USE",
                            "The unit prefix name '" + name + "' is already in use.");
  }
  // Each candidate unit is checked with the new prefix put in front of its name; the first one
  // whose text already has another meaning gives the error.
  auto check = [&](const std::string& unit) -> std::optional<ErrorIdException> {
    // A unit that is itself a prefixed form takes no second prefix.
    if (isPrefixedForm(unit)) return std::nullopt;
    const std::string text = name + unit;
    if (!hasOtherMeaning(text, name, unit)) return std::nullopt;
    return catalogError("Kestrion:UnitPrefixNameHasSecondMeaning", 0x4001d1, name.c_str(), unit.c_str(),
                        text.c_str());
  };
  // Built-in units are checked before user units, so a clash with a built-in one is the error
  // reported.
  for (const auto& unit : builtins_) {
    if (auto error = check(unit->getName())) return error;
  }
  for (const auto& entry : user_) {
    if (auto error = check(entry.first)) return error;
  }
  return std::nullopt;
}

// --- definitions -------------------------------------------------------------

std::optional<ErrorIdException> UnitManager::registrationError(const UnitRepresentationApi* api) const {
  // A unit not made by this manager fails the cast, and one the manager already holds gives none,
  // matching registerUnit's no-op for it.
  const auto* unit = dynamic_cast<const UnitObject*>(api);
  if (unit == nullptr || unit->owner() == this) return std::nullopt;
  if (auto error = unitNameError(unit->getName(), NameUse::registration)) return error;
  return definitionError(*unit);
}

std::optional<ErrorIdException> UnitManager::definitionError(const UnitObject& candidate) const {
  // The candidate stands under its name while it is checked, so that a
  // definition referring to its own name is caught as a cycle.  What is
  // resolved meanwhile may depend on it: a scratch cache serves.
  struct Pending {
    const UnitManager& manager;
    // The constructor and destructor set and clear pending_ and its scratch cache, so both are
    // reset on every return and on every exception out of the checks.
    Pending(const UnitManager& m, const UnitObject& unit) : manager(m) {
      manager.pending_ = &unit;
      manager.pendingNameCache_.clear();
    }
    ~Pending() {
      manager.pending_ = nullptr;
      manager.pendingNameCache_.clear();
    }
  } pending(*this, candidate);
  const std::string& composition = candidate.getComposition();
  try {
    resolveUnit(candidate, 0);
  } catch (const UnitRangeError&) {
    return catalogError("Kestrion:UnitOutOfRange", 0x4001d4, candidate.getName().c_str(), composition.c_str());
  } catch (const UnitTextError&) {
    // An empty composition is a dimensionless definition, so the message names the unit instead of
    // an empty text.
    return catalogError("Kestrion:KSUNIT_CANNOT_PARSE_UNITS", 0x4000fc,
                        (composition.empty() ? candidate.getName() : composition).c_str());
  }
  return dependentError(candidate);
}

// Walks the candidate's dependents breadth-first, comparing each one's meaning with the candidate
// standing under its name against its registered meaning.
std::optional<ErrorIdException> UnitManager::dependentError(const UnitObject& candidate) const {
  const std::string& name = candidate.getName();
  std::set<std::string> seen;
  std::deque<std::string> queue;
  for (const std::string& user : directUsersOf(name)) queue.push_back(user);
  while (!queue.empty()) {
    const std::string dependent = queue.front();
    queue.pop_front();
    // The candidate itself, reached again through a cycle, and dependents already checked are
    // skipped.
    if (dependent == name || !seen.insert(dependent).second) continue;
    const auto it = user_.find(dependent);
    if (it == user_.end()) continue;
    const UnitObject& unit = *it->second;
    try {
      const Resolved now = resolveUnit(unit, 0);
      // The registered meaning, without the candidate.
      const UnitObject* held = pending_;
      pending_ = nullptr;
      Resolved before;
      const bool resolvedBefore = tryResolve(dependent, before);
      pending_ = held;
      // A change of dimensions is reported only when the registered meaning resolved; a dependent
      // that did not resolve before cannot change dimension.
      if (resolvedBefore && before.exponents != now.exponents) {
        return catalogError("Kestrion:UnitDependentChangesDimension", 0x4001d6, name.c_str(), dependent.c_str());
      }
    } catch (const UnitRangeError&) {
      return catalogError("Kestrion:UnitDependentOutOfRange", 0x4001d5, name.c_str(), dependent.c_str());
    } catch (const UnitTextError&) {
      return catalogError("Kestrion:KSUNIT_CANNOT_PARSE_UNITS", 0x4000fc, unit.getComposition().c_str());
    }
    // A dependent's own users are queued only after it passes, so the error names the first
    // failing unit in breadth-first order.
    for (const std::string& user : directUsersOf(dependent)) queue.push_back(user);
  }
  return std::nullopt;
}

}  // namespace OVUnits::detail
