// What the engine means by a random model's kinetic law, found by
// evaluating the formula it was given: the engine's unit conversion scales
// each quantity by the factor of its units, evaluates the law on those
// values and changes each species' amount in SI by stoichiometry x that
// value; it runs only where dimensional analysis accepts the law, whose
// units must then be its species' amounts per time.  The factor and the
// dimension of a formula come from its values alone (at given points, and
// at those points with the quantities scaled): nothing here reads a
// formula as the engine does.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/RandomFormulas.hpp"

namespace lawmeaning {

using randomformulas::Formula;
using randomformulas::Point;

enum Base { mole, metre, second, gram, kBases };
using Dims = std::array<int, kBases>;

// A quantity's units: the factor to SI and the dimension (no units: 1 and
// none).
struct Units {
  double factor = 1.0;
  Dims dims{};
};

// A law means its SI value (si), or only its number (numbers: its units are
// no amount per time of the species it changes), or its SI value that no
// one factor turns its number into (notCarried, which a write names).  A
// law whose values at the points are an amount per time but which picks
// among values (a piecewise, a min, a max) may hold a value the points
// never reach, of other units, which dimensional analysis sees: what it
// means is not known here (unknown).
enum class Kind { numbers, si, notCarried, unknown };
struct Meaning {
  Kind kind = Kind::numbers;
  // Its value in SI over its number.
  double scale = 1.0;
};

inline Units unitsOf(const std::map<std::string, Units>& units, const std::string& name) {
  const auto found = units.find(name);
  return found == units.end() ? Units{} : found->second;
}

// The point with each name's value scaled by its factor (scaleBy) or by 2
// to its exponent of the base (base).
inline Point scaled(const Point& p, const std::map<std::string, Units>& units, int base) {
  Point q = p;
  for (auto& [name, value] : q) {
    const Units u = unitsOf(units, name);
    value *= base < 0 ? u.factor : std::pow(2.0, u.dims[static_cast<size_t>(base)]);
  }
  return q;
}

// The ratio of the formula's value at the scaled points to its values,
// where one ratio holds at every point it has a value at; none otherwise.
inline std::optional<double> ratioOf(const Formula& f, const std::vector<Point>& points,
                                     const std::map<std::string, Units>& units, int base) {
  std::optional<double> ratio;
  for (const Point& p : points) {
    const double at = f.value(p);
    if (!std::isfinite(at) || at == 0.0) continue;
    const double r = f.value(scaled(p, units, base)) / at;
    if (!std::isfinite(r) || r <= 0.0) return std::nullopt;
    if (ratio && std::fabs(r - *ratio) > 1e-9 * std::max(std::fabs(r), std::fabs(*ratio))) return std::nullopt;
    ratio = r;
  }
  return ratio;
}

// The law's meaning: amountsPerTime holds each changed species' amount's
// dimension per time.
inline Meaning meaningOf(const Formula& f, const std::vector<Point>& points, const std::map<std::string, Units>& units,
                         const std::vector<Dims>& amountsPerTime) {
  Dims dims{};
  for (int b = 0; b < kBases; ++b) {
    const std::optional<double> r = ratioOf(f, points, units, b);
    if (!r) return {};
    const double e = std::log2(*r);
    if (std::fabs(e - std::round(e)) > 1e-6) return {};
    dims[static_cast<size_t>(b)] = static_cast<int>(std::lround(e));
  }
  if (amountsPerTime.empty()) return {};
  for (const Dims& d : amountsPerTime) {
    if (d != dims) return {};
  }
  for (const char* picks : {"piecewise(", "min(", "max("}) {
    if (f.text.find(picks) != std::string::npos) return {Kind::unknown, 1.0};
  }
  const std::optional<double> scale = ratioOf(f, points, units, -1);
  return scale ? Meaning{Kind::si, *scale} : Meaning{Kind::notCarried, 1.0};
}

}  // namespace lawmeaning
