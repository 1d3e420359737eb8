// The shape of the MathML libSBML writes for a math tree, found from the
// tree itself in one walk without recursion: how deep its elements nest
// and how many levels the read's measure (SBMLInputShape.hpp) gives it.
#pragma once

#include <cstddef>

#include "sbml/SBMLForward.hpp"

#include "core/KelborApi.hpp"

namespace kstr::sbml {

struct WrittenMathShape {
  // The deepest element nesting of the <math> element and what it holds
  // (the <math> element counts one).
  size_t nesting = 0;
  // The levels measureInputShape gives the <math> element: an element is
  // one level deeper than its deepest child and one more for each child.
  size_t levels = 0;
};

// As libSBML writes the tree: every operator an <apply> of an operator
// element and its operands, a root's degree and a log's base in an element
// of their own, piecewise as pieces and otherwise, and the operands of a
// plus or times operand of a binary plus or times in its place (all of them
// as they stand when there are more than two).  A real may be written in
// e-notation (a <sep/> inside its <cn>): it counts so, which may give a
// level more than the text holds, never less.
KELBOR_API WrittenMathShape writtenMathShapeOf(const ASTNode& math);

}  // namespace kstr::sbml
