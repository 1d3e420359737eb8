// SBML math trees and host formulas in both directions, node by node: a
// MathML function becomes its host function and a MathML name a model name
// only where they stand (a parameter with the id "pow" stays a name; a call
// of the host's "power" becomes MathML's power), and numbers keep every
// digit they need.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sbml/SBMLForward.hpp"

class MParseTree;

namespace kstr::sbml {

// The model name of an SBML id, or "" when the id names nothing read.
using ModelNameOf = std::function<std::string(const std::string& id)>;

// Read: the host formula of a math tree.  Names take their model names
// (ids that name nothing stay as they are), MathML functions their host
// names, n-ary relations and logical operators become chains of
// two-argument calls with the same meaning, the delay symbol reads as
// "delay" and the time symbol as "time", and every number is written with
// the shortest text that reads back as the same double.  MathML's constants
// stay constants whatever the model names: infinity reads as 1e999, not a
// number as (0 / 0), pi and exponentiale as their doubles, true and false
// as (1 == 1) and (1 == 0), so that no component named "Inf", "NaN", "pi",
// "exp" or "true" takes their place.  The tree is
// walked without recursion: any depth takes the same stack.  A tree with a
// node that has no meaning (a minus without operands, a divide without
// two) gives an empty text, and fault says what the node is; fault is null
// otherwise.  A call of a function that fileDefines says the file defines
// stays a call of a function the model does not know, even when the model
// has a function of that name (a function definition "exp"): the write
// writes it back as a call of the file's function.
using FileDefines = std::function<bool(const std::string& id)>;
std::string hostFormulaOf(const ASTNode& math, const ModelNameOf& nameOf, const char*& fault,
                          const FileDefines& fileDefines = {});

// The SBML id of the component a formula's name denotes, or null.
using ComponentIdOf = std::function<const char*(const std::string& name)>;
// Told of each function a formula calls that SBML math has no form for.
using NoMathMLForm = std::function<void(const std::string& function)>;
// Told of each name of a formula written as it stands: one that idOf does
// not know and that is none of the host's constants.
using NameLeft = std::function<void(const std::string& name)>;

// Write: the math tree of a host formula (the caller owns it), or null when
// the formula does not parse (with the warning
// "Kestrion:ParseErrorCannotReplaceExpressionNamesWithIDS") or its MathML
// form does not (with "Kestrion:ParseErrorReplacingFunctions2"), and null
// with the warning "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE" (naming where)
// when its tree would be more than kMaxMathLevels deep (a chain a + b + c of n operands
// is n levels: libSBML nests them, and its copy, write and destruction of a
// tree recurse as deep as it goes) or its MathML deeper than the read
// accepts (SBMLInputShape.hpp): what is written reads again.  A name in
// a call's position is a function: a host function with a MathML form gets
// it (nthroot and log2 included); any other is written as a call of that
// name and reported to noForm.  Any other name that idOf knows becomes the
// component's id, whatever it spells ("Pi", "power", "NaN", "true");
// otherwise the host constants pi, Inf, NaN, true, false, eps and time get
// their MathML forms and other names stay as written (told to nameLeft).
// A tree libSBML would refuse as an element's math (a function or operator
// with a number of operands SBML math does not allow: "log(2, k)",
// "exp()") is null with the warning "Kestrion:SBMLFormulaNotWritten",
// naming the formula and where (the element that holds it, "reaction
// 'R1'").  Each null comes with exactly one warning: the caller leaves its
// element out without another.
// Numbers are the doubles the engine reads from their text: an integer
// node when the value is integral and a long holds it, a real otherwise.
// The forms the read gives MathML's constants are those constants again:
// the doubles of pi and e are <pi/> and <exponentiale/>, 0 / 0 is
// <notanumber/>, 1 == 1 and 1 == 0 are <true/> and <false/>.
// nthroot(x, n) of an odd number n keeps the sign of the real root
// (piecewise(-1, lt(x, 0), 1) * root(n, abs(x))); of a degree that is no
// number it is MathML's root, with the warning "Kestrion:SBMLRootSignNotKept".
// parsed, when given, is a parse the caller already holds: it is used when
// it has parsed exactly this formula, and the formula is parsed otherwise.
ASTNode* mathOfHostFormula(const std::string& formula, const ComponentIdOf& idOf, const NoMathMLForm& noForm,
                           const std::string& where, const MParseTree* parsed = nullptr,
                           const NameLeft& nameLeft = {});

// Frees a tree without recursion (libSBML's destructor recurses as deep as
// the tree goes).
struct MathDeleter {
  void operator()(ASTNode* math) const noexcept;
};
using MathPtr = std::unique_ptr<ASTNode, MathDeleter>;

// The number node mathOfHostFormula makes of the double: an integer when
// the value is integral and within the integers libSBML reads back (an
// int), else a real.  Null when libSBML refuses the value.
MathPtr numberMath(double value);

// Runs set, an element's setMath, with the tree: libSBML copies it node by
// node, recursively, so a tree deeper than kShallowNesting levels is copied
// on the large stack (SBMLLargeStack.hpp).  libSBML's status.
int copyMathInto(const ASTNode& math, const std::function<int(const ASTNode*)>& set);

template <class Element>
int setMathOf(Element& element, const ASTNode& math) {
  return copyMathInto(math, [&element](const ASTNode* tree) { return element.setMath(tree); });
}

}  // namespace kstr::sbml
