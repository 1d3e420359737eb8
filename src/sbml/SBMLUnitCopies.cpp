// Counting the records of units libSBML's unit check makes and the units it
// copies into them.
#include "sbml/SBMLUnitCopies.hpp"

#include <algorithm>
#include <initializer_list>

#include "sbml/SBMLSaturating.hpp"

namespace kstr::sbml {

using saturating::plus;
using saturating::times;

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The elements whose formula the unit check keeps the units of: a kinetic
// law, a rule, an initial or event assignment, an event's delay (with the
// event's units of time) and priority, a species reference's stoichiometry.
bool isFormulaRecord(std::string_view name) {
  return isOneOf(name, {"kineticLaw", "assignmentRule", "rateRule", "algebraicRule", "compartmentVolumeRule",
                        "speciesConcentrationRule", "specieConcentrationRule", "parameterRule", "initialAssignment",
                        "eventAssignment", "delay", "priority", "stoichiometryMath"});
}

// The model's attributes (level 3) that name its default units, in the
// order of UnitCopies' defaults.
constexpr std::string_view kModelUnitAttributes[] = {"substanceUnits", "timeUnits",   "volumeUnits",
                                                     "areaUnits",      "lengthUnits", "extentUnits"};

}  // namespace

void UnitCopies::enter(std::string_view name, std::size_t depth, unsigned level, const AttributeOf& attribute) {
  if (name == "model" && level == 3) {
    for (std::size_t which = 0; which < kDefaults; ++which) {
      if (const auto units = attribute(kModelUnitAttributes[which])) defaults_[which] = std::string(*units);
    }
  } else if (name == "unitDefinition") {
    definitionDepth_ = depth;
    definitionId_ = std::string(attribute("id").value_or(level == 1 ? attribute("name").value_or("") : ""));
    definitionUnits_ = 0;
  } else if (name == "unit") {
    if (definitionDepth_ && depth > definitionDepth_) definitionUnits_ = plus(definitionUnits_, 1);
  } else {
    component(name, level, attribute);
  }
}

void UnitCopies::leave(std::size_t depth) {
  if (!definitionDepth_ || depth != definitionDepth_) return;
  std::size_t& units = definitions_[definitionId_];
  units = std::max(units, definitionUnits_);
  definitionDepth_ = 0;
}

void UnitCopies::formula(std::size_t leaves) { largestUses_ = plus(largestUses_, times(2, leaves)); }

void UnitCopies::uses(std::optional<std::string_view> name, Default otherwise, std::size_t copies) {
  if (name) {
    std::size_t& uses = uses_[std::string(*name)];
    uses = plus(uses, copies);
  } else {
    defaultUses_[otherwise] = plus(defaultUses_[otherwise], copies);
  }
}

// A component's records: its units, and those units once more divided by
// time.
void UnitCopies::component(std::string_view name, unsigned level, const AttributeOf& attribute) {
  if (name == "compartment") {
    records_ = plus(records_, 1);
    if (const auto units = attribute("units")) {
      uses(units, kVolume, 2);
      compartmentUnits_.emplace(*units);
    } else {
      sizeUses_ = plus(sizeUses_, 2);
      compartmentWithoutUnits_ = true;
    }
    defaultUses_[kTime] = plus(defaultUses_[kTime], 1);
  } else if (name == "species" || name == "specie") {
    // Level 3's records of the substance and the extent hold no more than
    // the species' own, each with what its conversion factor names.
    const std::size_t records = level == 3 ? 3 : 1;
    records_ = plus(records_, records);
    uses(attribute(level == 1 ? "units" : "substanceUnits"), kSubstance, 2 * records);
    if (const auto size = attribute("spatialSizeUnits")) {
      uses(size, kVolume, 2 * records);
    } else {
      compartmentUses_ = plus(compartmentUses_, 2 * records);
    }
    defaultUses_[kTime] = plus(defaultUses_[kTime], records);
    if (level == 3) {
      defaultUses_[kExtent] = plus(defaultUses_[kExtent], 2);
      largestUses_ = plus(largestUses_, 2);
    }
  } else if (name == "parameter" || name == "localParameter") {
    records_ = plus(records_, 1);
    if (const auto units = attribute("units")) uses(units, kSubstance, 2);
    defaultUses_[kTime] = plus(defaultUses_[kTime], 1);
  } else if (isFormulaRecord(name)) {
    records_ = plus(records_, 1);
    if (name == "delay") defaultUses_[kTime] = plus(defaultUses_[kTime], 1);
  } else if (level == 3 && name == "speciesReference" && attribute("id")) {
    records_ = plus(records_, 1);
    largestUses_ = plus(largestUses_, 1);
  }
}

std::size_t UnitCopies::unitsOf(const std::string& name) const {
  const auto defined = definitions_.find(name);
  return defined == definitions_.end() ? 1 : defined->second;
}

std::size_t UnitCopies::largestSize() const {
  return std::max({defaultUnits(kVolume), defaultUnits(kArea), defaultUnits(kLength)});
}

std::size_t UnitCopies::largestCompartment() const {
  std::size_t largest = compartmentWithoutUnits_ ? largestSize() : 1;
  for (const std::string& units : compartmentUnits_) largest = std::max(largest, unitsOf(units));
  return largest;
}

std::size_t UnitCopies::copies() const {
  std::size_t largestDefinition = 1;
  for (const auto& [id, units] : definitions_) largestDefinition = std::max(largestDefinition, units);
  std::size_t total = times(largestUses_, largestDefinition);
  for (const auto& [units, uses] : uses_) total = plus(total, times(uses, unitsOf(units)));
  for (std::size_t which = 0; which < kDefaults; ++which) {
    total = plus(total, times(defaultUses_[which], defaultUnits(static_cast<Default>(which))));
  }
  total = plus(total, times(sizeUses_, largestSize()));
  return plus(total, times(compartmentUses_, largestCompartment()));
}

}  // namespace kstr::sbml
