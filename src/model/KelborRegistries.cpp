// The model's registry of configuration sets: the attached sets by name,
// the active one, and the free names copies take.
#include <algorithm>
#include <optional>
#include <string>

#include <boost/format.hpp>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <obk/OBInterface.hpp>

#include "configsets/HandleSequence.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/UnitTexts.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"

namespace {

// The reserved name "active" stands for whichever set is active; no attached set may carry it, and
// the lookups below resolve it through activeConfigSetName_.
const char kActive[] = "active";

}  // namespace

// --- the time unit -----------------------------------------------------------------

namespace {

// The top-level model of the tree the model is in (the model itself when
// it is not a sub-model).
template <class Model>
Model& topModelOf(Model& model) {
  // Climbs parents only while each parent is itself a model, so a model under a non-model
  // component counts as its own top.
  Model* top = &model;
  while (top->getParent() && top->getParent()->getEnumType() == kstr::kstrmodel) {
    top = static_cast<Model*>(top->getParent());
  }
  return *top;
}

}  // namespace

// Time units live only on the top model, so every sub-model reads and writes the same value.
const std::string& Kelbor::getTimeUnits() const { return topModelOf(*this).timeUnits_; }

void Kelbor::setTimeUnits(const std::string& units) {
  Kelbor& top = topModelOf(*this);
  if (!kstr::units::isUnitOfTime(units)) {
    kstr_error("Kestrion:InvalidTimeUnits", kstr::code(kstr::MessageCode::KS_INVALID_TIME_UNITS), units.c_str(),
               top.timeUnits_.c_str());
  }
  top.timeUnits_ = units;
  // Marks this model and each model ancestor for recompiling, stopping at the first parent that is
  // not a model.
  for (KelborComponent* at = this; at && at->getEnumType() == kstr::kstrmodel; at = at->getParent()) {
    static_cast<Kelbor*>(at)->setCompileNeeded(true);
  }
  // Only the top model's configuration sets are marked, since they are the ones that share these
  // time units.
  for (KStrConfigurationSetApi* set : top.configSets_) set->setCompileNeeded(true);
}

void Kelbor::changeTimeUnits(const std::string& units) {
  const std::string before = getTimeUnits();
  setTimeUnits(units);
  // The old units are read before setting, because setTimeUnits rewrites the shared value; no
  // warning is given when a known factor has the same meaning.
  const std::optional<double> factor = kstr::units::factorBetween(before, units);
  if (factor && kstr::units::isSameMeaningFactor(*factor)) return;
  const std::string shown = factor ? "one of the old unit is " + kstr::units::factorText(*factor) + " of the new"
                                   : std::string("no known factor between them");
  hb_warning_id(hbGetWarningContext(), "Kestrion:TimeUnitsChangeModel",
                kstr::code(kstr::MessageCode::KS_TIME_UNITS_CHANGE_MODEL), getName().c_str(), before.c_str(),
                units.c_str(), shown.c_str());
}

void Kelbor::setRateSubstanceUnits(const std::string& units) {
  rateSubstanceUnits_ = units;
}

// --- configuration sets ------------------------------------------------------------

KStrConfigurationSetApi* Kelbor::findConfigSet(const std::string& name) const {
  auto found = configSetsByName_.find(name);
  return found == configSetsByName_.end() ? nullptr : found->second;
}

void Kelbor::addConfigSet(KStrConfigurationSetApi* set) {
  const std::string& name = set->getName();
  // Rejects the reserved "active" and any name already in the map, so names stay unique across
  // attached sets.
  if (name == kActive || findConfigSet(name)) {
    kstr_error("Kestrion:ConfigSetNameClash",
               kstr::code(kstr::MessageCode::KS_MODEL_CONFIG_SET_NAMECLASH));
  }
  // The map entry goes in first and is erased again if the vector push throws, which keeps the map
  // and the vector holding the same sets; setModel runs only once both succeed.
  auto entered = configSetsByName_.emplace(name, set).first;
  try {
    configSets_.push_back(set);
  } catch (...) {
    configSetsByName_.erase(entered);
    throw;
  }
  set->setModel(this);
}

KStrConfigurationSetApi* Kelbor::getConfigSet(const std::string& name) const {
  return findConfigSet(name == kActive ? activeConfigSetName_ : name);
}

bool Kelbor::isConfigSetAttached(const std::string& name) const {
  // "active" always counts as attached, even when no set has the active name.
  return name == kActive || findConfigSet(name) != nullptr;
}

// Appends in attach order without clearing whatever names already holds.
void Kelbor::getConfigSetNames(std::vector<std::string>* names) const {
  for (const KStrConfigurationSetApi* set : configSets_) names->push_back(set->getName());
}

KStrConfigurationSetApi* Kelbor::getActiveConfigSet() const {
  return findConfigSet(activeConfigSetName_);
}

void Kelbor::setActiveConfigSet(const std::string& name) {
  if (!getConfigSet(name)) {
    kstr_error("Kestrion:ConfigSetDoesNotExist",
               kstr::code(kstr::MessageCode::KS_ConfigSetDoesNotExist), name.c_str());
  }
  // Passing "active" only checks that an active set exists and leaves the active name unchanged.
  if (name != kActive) activeConfigSetName_ = name;
}

KStrConfigurationSetApi* Kelbor::removeConfigSet(const std::string& name) {
  KStrConfigurationSetApi* set = findConfigSet(name);
  if (!set) return nullptr;
  // A set found in the map is also in the vector, so find does not return end here.
  configSets_.erase(std::find(configSets_.begin(), configSets_.end(), set));
  configSetsByName_.erase(name);
  // Lets freeConfigSetName reuse this name's suffix; for example, removing "cs_2" makes the next
  // copy of "cs" try "cs_2" again.
  configSetNameFreed(name);
  if (set == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  if (name == activeConfigSetName_) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:ActiveCSNowDefault",
                  kstr::code(kstr::MessageCode::KS_ActiveCSNowDefault));
    // The active name falls back to "default" whether or not a set by that name is attached.
    activeConfigSetName_ = "default";
  }
  set->setModel(nullptr);
  return set;
}

void Kelbor::replaceConfigSet(KStrConfigurationSetApi* old, KStrConfigurationSetApi* fresh) {
  if (!fresh) return;
  auto it = std::find(configSets_.begin(), configSets_.end(), old);
  if (it == configSets_.end()) return;
  // Writes fresh under its own name before erasing the old name, so a replacement with an equal
  // name keeps its entry.
  configSetsByName_[fresh->getName()] = fresh;
  if (old->getName() != fresh->getName()) {
    configSetsByName_.erase(old->getName());
    configSetNameFreed(old->getName());
  }
  *it = fresh;
  if (old == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  old->setModel(nullptr);
  fresh->setModel(this);
}

void Kelbor::forgetConfigSet(KStrConfigurationSetApi* set) {
  if (!set) return;
  auto it = std::find(configSets_.begin(), configSets_.end(), set);
  if (it != configSets_.end()) {
    configSets_.erase(it);
    // The map entry is dropped only if it still points to this set, since the name may already be
    // held by another set.
    if (findConfigSet(set->getName()) == set) {
      configSetsByName_.erase(set->getName());
      configSetNameFreed(set->getName());
    }
  }
  if (set == autoDefaultConfigSet_) autoDefaultConfigSet_ = nullptr;
  set->setModel(nullptr);
}

void Kelbor::removeStateFromConfigSets(OBInterface* instance, const KelborComponent* component) {
  // Nothing is visited while this model or its interface object is being destroyed.
  if (!instance || isBeingDestroyed() || (getOBI() && getOBI()->isBeingDestroyed())) return;
  // Every list of logged states and sensitivity inputs is a handle sequence:
  // a component none of them holds leaves no set to visit.
  if (!kstr::configsets::HandleSequence::isHeldByAny(instance)) return;
  for (KStrConfigurationSetApi* set : configSets_) {
    if (KStrRuntimeConfigSetApi* runtime = set->getRuntimeOptions()) runtime->removeLoggedState(instance, component);
    if (KStrSensitivityAnalysisConfigSetApi* sensitivity = set->getSensitivityAnalysisOptions()) {
      sensitivity->removeComponent(instance);
    }
  }
}

KStrConfigurationSetApi* Kelbor::getAutoDefaultConfigSet() const { return autoDefaultConfigSet_; }

void Kelbor::updateCSName(const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return;
  if (newName == kActive || findConfigSet(newName)) {
    kstr_error("Kestrion:ConfigSetNameClash",
               kstr::code(kstr::MessageCode::KS_MODEL_CONFIG_SET_NAMECLASH));
  }
  // The set is told before it takes the new name: its entry moves to the
  // new name now (moving a node allocates nothing).
  if (auto entry = configSetsByName_.extract(oldName)) {
    entry.key() = newName;
    configSetsByName_.insert(std::move(entry));
    configSetNameFreed(oldName);
  }
  if (oldName == activeConfigSetName_) activeConfigSetName_ = newName;
}

std::string Kelbor::freeConfigSetName(const std::string& name) {
  // A name no set uses is returned as it is; only a taken name gets a suffix.
  if (!isConfigSetAttached(name)) return name;
  unsigned& from = configSetNameSuffixes_[name];
  // The search starts at the stored suffix, or at 1 if none is stored. For example, with "cs" and
  // "cs_1" attached and nothing stored, it tries "cs_1" and then returns "cs_2", storing 2.
  for (unsigned suffix = std::max(from, 1u);; ++suffix) {
    std::string candidate = name + (boost::format("_%1%") % suffix).str();
    if (!isConfigSetAttached(candidate)) {
      // Every lower suffix is taken; this one is about to be.
      from = suffix;
      return candidate;
    }
  }
}

void Kelbor::configSetNameFreed(const std::string& name) {
  // name is stem + "_" + a suffix as freeConfigSetName writes it (decimal,
  // no leading zero).
  const size_t mark = name.rfind('_');
  // Skips names with no "_", no digits after it, a leading zero, or more than nine digits; nine
  // digits at most still fit in an unsigned.
  if (mark == std::string::npos || mark + 1 == name.size() || name[mark + 1] == '0' ||
      name.size() - mark - 1 > 9) {
    return;
  }
  unsigned suffix = 0;
  for (size_t i = mark + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return;
    suffix = suffix * 10 + static_cast<unsigned>(name[i] - '0');
  }
  auto stem = configSetNameSuffixes_.find(name.substr(0, mark));
  // Only lowers the start of an already recorded stem. For example, a stored 5 becomes 3 when
  // "cs_3" is freed, and freeing "cs_7" leaves it at 5.
  if (stem != configSetNameSuffixes_.end() && stem->second > suffix) stem->second = suffix;
}

