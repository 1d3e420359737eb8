// Counts of a measured SBML text and the estimates made of them, which stay
// at the largest size_t instead of passing it.
#pragma once

#include <cstddef>
#include <limits>

namespace kstr::sbml {

inline constexpr size_t kMostCount = std::numeric_limits<size_t>::max();
inline constexpr size_t plus(size_t a, size_t b) { return a > kMostCount - b ? kMostCount : a + b; }
inline constexpr size_t times(size_t a, size_t b) { return a != 0 && b > kMostCount / a ? kMostCount : a * b; }

}  // namespace kstr::sbml
