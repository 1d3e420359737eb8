// A unit text written in SBML's own unit kinds: "item/minute" as item per
// second of multiplier 60, "picoliter" as litre of scale -12, rather than
// the base units of the engine times a dimensionless multiplier.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sbml/SBMLForward.hpp"

namespace kstr::sbml {

// One unit of a level 2 version 1 unit definition: (multiplier * 10^scale
// * kind)^exponent.
struct KindUnit {
  std::string kind;
  int exponent = 1;
  int scale = 0;
  double multiplier = 1.0;
};

// The units of a text made of unit names, "*", "/", "^" with integer
// exponents, "1" and parentheses, each name in a kind of its own: a name
// that is an SBML kind (or "liter" and "meter", SBML's litre and metre)
// with its registered prefix as the scale; any other name of one base unit
// of the engine (minute, a user unit of one second) as that kind with its
// factor as the multiplier.  None when the text has another form, or a name
// has no such kind (a unit over several base units, an offset, an exponent
// whose multiplier a power cannot carry exactly).
std::optional<std::vector<KindUnit>> unitsInSbmlKinds(const std::string& text);

}  // namespace kstr::sbml
