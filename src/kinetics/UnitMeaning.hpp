// What a unit means, for every path that asks: the unit host methods, the
// library and the SBML read compare units by meaning (factor, offset and
// dimension, OVUnits::sameMeaning), never by name.  And what a change of a
// unit's meaning does to the components that use it.
#pragma once

#include <optional>
#include <string>

#include <ks_utils/Units.hpp>

#include "core/KelborApi.hpp"

namespace OVUnits {
class UnitRepresentationApi;
}  // namespace OVUnits

namespace kstr::units {

// What a unit text means now (a unit name, prefixed or not, or a compound
// text); none when it does not resolve.
KELBOR_API std::optional<OVUnits::UnitDescription> meaningOfText(const std::string& text);
// What a unit object's definition means (whether or not it is registered);
// none when it does not resolve.
KELBOR_API std::optional<OVUnits::UnitDescription> meaningOf(const OVUnits::UnitRepresentationApi& unit);

// How many of unit to one of unit from is (1000 from litre to millilitre),
// or none when either does not resolve, either has an offset, or the two
// measure different things.
KELBOR_API std::optional<double> factorBetween(const std::string& from, const std::string& to);
// True when a factor between two units says they mean the same
// (OVUnits::kSameMeaningTolerance).
KELBOR_API bool isSameMeaningFactor(double factor);
// A factor between units as messages show it: to 15 significant digits,
// which a factor's own rounding (60 / 0.001) never reaches ("60000", not
// "59999.99999999999").
KELBOR_API std::string factorText(double factor);

// True when the text (a unit name, prefixed or not, or a compound text)
// names a unit of time: the dimension of the second, without offset.
KELBOR_API bool isUnitOfTime(const std::string& text);

// A meaning as messages show it: the factor to base units and the base
// units with their exponents ("0.001 mole", "1e-06 metre^3",
// "0.01 (dimensionless)"), and the offset when there is one.
KELBOR_API std::string meaningText(const OVUnits::UnitDescription& meaning);

// Raises "Kestrion:UnitInUse" naming the first component that uses the unit
// (kstr::units::firstUnitUser) when the new meaning has another dimension
// than the old; and naming the model when the new meaning has another
// dimension or another offset and a model's time unit names the unit or a
// user unit that depends on it (the time unit would then be no unit of
// time).  Nothing otherwise.
KELBOR_API void refuseOtherDimensionOfUsedUnit(const std::string& unitName, const OVUnits::UnitDescription& before,
                                               const OVUnits::UnitDescription& after);

// After a unit took another meaning of the same dimension: when components
// use it, directly or through user units that depend on it, warns once
// "Kestrion:UnitChangedInUse" (they keep their numbers, which now count in
// the changed unit) and marks their models as needing compilation, so that
// no compiled model cached before the change is used.  Nothing when the
// meaning is the same.
KELBOR_API void unitMeaningChanged(const std::string& unitName, const OVUnits::UnitDescription& before,
                                   const OVUnits::UnitDescription& after);

}  // namespace kstr::units
