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

}  // namespace kstr::sbml
