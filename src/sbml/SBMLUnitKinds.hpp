// A unit text written in SBML's own unit kinds: "item/minute" as item per
// second of multiplier 60, "picoliter" as litre of scale -12, rather than
// the base units of the engine times a dimensionless multiplier.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sbml/SBMLForward.hpp"

namespace kstr::sbml {

enum class UnitRole;

// One unit of a level 2 version 1 unit definition: (multiplier * 10^scale
// * kind)^exponent.
struct KindUnit {
  std::string kind;
  int exponent = 1;
  int scale = 0;
  double multiplier = 1.0;
};

// The units of a text made of unit names, "*", "/", "^" with integer
// exponents, "1" and parentheses, in SBML's kinds: a name that is an SBML
// kind (or "liter" and "meter", SBML's litre and metre) with its registered
// prefix as the scale; a name that means what item means ("molecule") as
// item; a user unit through its composition and multiplier ("ipmin" of
// item/minute as item per 60 second; "percent" of no dimension and
// multiplier 0.01 as dimensionless of multiplier 0.01); any other name
// through its expansion over the engine's base units, each an SBML kind
// (minute as second of multiplier 60).  Each kind comes once; a factor the
// names leave over goes on a unit of exponent 1 or -1, or else on a
// dimensionless unit.  None when a name has an offset (Celsius) or is not
// known, or the text has another form.
std::optional<std::vector<KindUnit>> unitsInSbmlKinds(const std::string& text);

// Whether level 2 version 1 takes the unit text in the role: a substance is
// one unit of kind mole or item to the power 1, a volume litre (or metre
// cubed), an area metre squared, a length metre, each of any scale and
// multiplier; with asKind, only a unit that is the kind itself (which needs
// no definition).
bool statesRole(const std::string& text, UnitRole role, bool asKind);

}  // namespace kstr::sbml
