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

// The value of the tree with MathML's meaning of each operator (logical
// values 1 and 0, relations chained, time 0), or none when it cannot be
// told: a name without a value, a call of a function the file does not
// define, a delay, or a tree deeper than the evaluation goes.
std::optional<double> startValueOf(const ASTNode& math, const StartValueOf& valueOf);

// The value of the id that makes the tree 0 at the start, where the tree is
// a line in the id (its value at 1, 2 and 4 lie on one line that is not
// flat) and every other name has its value; none otherwise.
std::optional<double> linearRootAtStart(const ASTNode& math, const std::string& id, const StartValueOf& valueOf);

}  // namespace kstr::sbml
