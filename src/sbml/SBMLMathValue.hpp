// The value of a written math tree at the start of a simulation, from the
// values its names have then: what an initial assignment gives its variable
// when the file can only hold the value.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sbml/SBMLForward.hpp"

namespace kstr::sbml {

// The value of a name (an SBML id) at the start, or none when it has none.
using StartValueOf = std::function<std::optional<double>(const std::string& id)>;

// The levels of formulas an evaluation has in use, where the value of a
// name is itself a formula's (a compartment's size rule that reads a
// parameter's rule that reads another compartment's size ...): the
// formulas evaluated within each other share it, so that one budget
// (kDeepestStartLevels) bounds the whole evaluation, however its formulas
// nest and however many names it passes through.
struct StartDepth {
  unsigned used = 0;
};
// The levels one evaluation may use: a formula's own levels, and
// kLevelsOfAName for each name whose value is worked out within it.
inline constexpr unsigned kDeepestStartLevels = 2000;
inline constexpr unsigned kLevelsOfAName = 8;

// The value of the tree with MathML's meaning of each operator (logical
// values 1 and 0, relations chained, time 0), or none when it cannot be
// told: a name without a value, a call of a function the file does not
// define, a delay, or a tree deeper than the levels left of the budget.
// depth, when given, is the budget shared with the evaluation this one
// runs within (valueOf may evaluate further formulas with it); without it
// the tree has the whole budget.
std::optional<double> startValueOf(const ASTNode& math, const StartValueOf& valueOf, StartDepth* depth = nullptr);

// The value of the id that makes the tree 0 at the start, where the tree is
// a line in the id (its values at 0, 1, 2 and 4, and about the root, lie on
// one line that is not flat) and every other name has its value; none
// otherwise.  The root is found to the last digit whatever its size (from
// 0, by steps along the line until none moves it).  depth as for
// startValueOf.
std::optional<double> linearRootAtStart(const ASTNode& math, const std::string& id, const StartValueOf& valueOf,
                                        StartDepth* depth = nullptr);

}  // namespace kstr::sbml
