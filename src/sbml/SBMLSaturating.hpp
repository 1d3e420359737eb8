// Counts that stay at the largest size_t instead of passing it: the
// measure's estimates of what libSBML's parse and checks will take.
#pragma once

#include <cstddef>
#include <limits>

namespace kstr::sbml::saturating {

inline constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();

inline std::size_t plus(std::size_t a, std::size_t b) { return a > kMost - b ? kMost : a + b; }
inline std::size_t times(std::size_t a, std::size_t b) { return a != 0 && b > kMost / a ? kMost : a * b; }

}  // namespace kstr::sbml::saturating
