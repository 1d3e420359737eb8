// A quantity's start value in SI units, as the units tables compare it with
// values worked out by hand.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include <ks_utils/Units.hpp>
#include <obk/obk.hpp>

#include "core/QuantityComponent.hpp"
#include "support/EngineHostFixture.hpp"

namespace sbmltest {

// A quantity's value in SI units (mole, cubic metre, second; an item as
// 1/N_A mole) with its dimension as text, from the engine's units.
struct Value {
  double si = 0;
  std::string dimension;  // "" for none (a number, or dimensionless)
};

inline Value engineValue(OBInterface* handle) {
  const auto& q = *dynamic_cast<kstr::QuantityComponent*>(componentOf(handle));
  if (q.getUnits().empty()) return {q.getInitialValue(), ""};
  const OVUnits::UnitDescription d = getUnitManagerApiFcn()->describeUnit(q.getUnits());
  static const char* const kKinds[] = {"gram", "mole", "metre", "second", "kelvin", "ampere", "candela"};
  Value v{q.getInitialValue() * d.factor, ""};
  for (int k = 0; k < OVUnits::kNumBaseDimensions; ++k) {
    if (d.exponents[k] != 0) v.dimension += std::string(kKinds[k]) + "^" + std::to_string(d.exponents[k]) + " ";
  }
  return v;
}

// Equal within a relative 1e-9.
inline bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace sbmltest
