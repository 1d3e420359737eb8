// The shape of an SBML text, measured before libSBML parses it (and on the
// text libSBML will parse): how deep its elements nest, how deep the tree of each formula (MathML element,
// or formula string of level 1) will be and how many elements the largest formula holds.  The read refuses texts nested deeper
// than its recursive walks (and libSBML's) can take, and spares libSBML's
// unit check formulas so large that the check would not end in reasonable
// time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/KelborApi.hpp"

namespace kstr::sbml {

// Deepest element nesting a read accepts.
inline constexpr std::size_t kMaxElementNesting = 2000;
// Deepest formula a read accepts, in the levels of the tree libSBML makes
// of it: an element is one level deeper than its deepest child, and one
// more for each of its children (libSBML nests the operands of one
// operator), so a sum of n terms counts about n levels and a formula of k
// nested binary operations about 3k.  The write refuses a formula whose
// tree is deeper (SBMLMathText.hpp).
inline constexpr std::size_t kMaxMathLevels = 10000;
// Largest formula (elements inside one MathML element) whose units
// libSBML's consistency check is asked to check, and the work the check is
// given over the whole document, counted as the sum of the squares of its
// formulas' elements: the check of one formula takes time that grows with
// the square of its size (a formula of 200 elements about 1.5 s, of 100
// 0.4 s, of 12 6 ms).  The document is given as much as two formulas of
// the largest size, and as much as one of kUsualMathElements for each of
// its formulas: a model of many formulas of a usual size is checked in
// time proportional to their number, as the rest of the check is.
inline constexpr std::size_t kMaxUnitCheckedMathElements = 200;
inline constexpr std::size_t kUnitCheckBudget = 2 * kMaxUnitCheckedMathElements * kMaxUnitCheckedMathElements;
inline constexpr std::size_t kUsualMathElements = 20;

// Most bytes of text (after decompression) a file read measures and reads.
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

// Nesting below which libSBML's recursion fits any thread's stack.
inline constexpr std::size_t kShallowNesting = 256;

struct InputShape {
  // Whether the text was measured at all (a file that could not be read
  // was not).
  bool measured = false;
  // The deepest element nesting and the deepest formula (in the levels of
  // kMaxMathLevels) seen.
  std::size_t deepestNesting = 0;
  std::size_t deepestMathLevels = 0;
  // 1-based line of the first element outside formulas beyond
  // kMaxElementNesting, 0 when there is none.
  std::size_t tooDeepLine = 0;
  // 1-based line of the first formula deeper than kMaxMathLevels, or with
  // elements nested beyond kMaxElementNesting, 0 when there is none.
  std::size_t tooDeepMathLine = 0;
  // Elements of the largest formula and the line where it starts; the
  // formulas, their elements in all and the unit check's work on them (the
  // sum of the squares of their elements).
  std::size_t largestMathElements = 0;
  std::size_t largestMathLine = 0;
  std::size_t formulas = 0;
  std::size_t mathElements = 0;
  std::size_t unitCheckWork = 0;
  // Numbers libSBML's parse changes: integers (<cn type="integer">, the two
  // parts of <cn type="rational">) beyond
  // the range it holds (it takes the nearest end of the range), and
  // qualifiers (<degree>, <logbase>) of an operator that takes none (it
  // reads them as operands).  How many, and the first one's text and line.
  struct Changed {
    std::size_t count = 0;
    std::string first;
    std::size_t line = 0;
  };
  Changed clampedIntegers;
  Changed qualifiersAsOperands;
};

// Whether libSBML's unit check is to be left out for a document of this
// shape: a formula larger than kMaxUnitCheckedMathElements, or more work
// in all than kUnitCheckBudget and the allowance of its formulas.
inline bool unitCheckTooCostly(const InputShape& shape) {
  const std::size_t allowance = shape.formulas * kUsualMathElements * kUsualMathElements;
  return shape.largestMathElements > kMaxUnitCheckedMathElements ||
         shape.unitCheckWork > kUnitCheckBudget + allowance;
}

// Warns "Kestrion:SBML_INTEGER_CLAMPED" and
// "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND" for the numbers and qualifiers
// of the shape that libSBML's parse changed, once each.
void warnChangedNumbers(const InputShape& shape);

// Whether libSBML's parse, check and destruction of a document of this
// shape need the large stack (SBMLLargeStack.hpp): anything not measured,
// nested or with a formula deeper than kShallowNesting.
inline bool needsLargeStack(const InputShape& shape) {
  return !shape.measured || shape.deepestNesting > kShallowNesting || shape.deepestMathLevels > kShallowNesting;
}

// The text libSBML's read of SBML text parses: the text up to its first
// zero byte, with a UTF-8 XML declaration before it when it does not begin
// with a declaration.  A read hands this text to libSBML and measures it.
std::string textForParser(std::string text);

// Measures the XML text with libxml2's parser, set up as libSBML's read sets
// it up: declarations, comments, quoted values and encodings are read as
// libSBML's parse reads them.  A text that is not well-formed is measured
// up to its first fault, where libSBML's parse stops too.  The measure
// stops at the first element beyond kMaxElementNesting or formula beyond
// kMaxMathLevels.
KELBOR_API InputShape measureInputShape(std::string_view text);

// The shape of the argument of a read: the text itself (as textForParser
// gives it), or the text of the file it names as libSBML's read of the file
// sees it (decompressed by zlib when the name ends in ".gz", by bzip2 when
// it ends in ".bz2", the first file of the archive when it ends in
// ".zip").  Raises "Kestrion:FileDoesNotExist" when there is no such file,
// "Kestrion:SBML_FILE_NOT_READABLE" when it is a folder, not a regular file
// (a pipe, a device), a zip archive whose first file cannot be read
// (SBMLZipEntry.hpp), or cannot be read, and
// "Kestrion:SBML_TEXT_TOO_LARGE" when its text is longer than
// kMaxReadBytes; whatever libSBML would read is measured first.
InputShape measureReadArgument(const std::string& argument, bool isText);

// Raises "Kestrion:SBML_NESTING_TOO_DEEP" or "Kestrion:SBML_MATH_TOO_DEEP"
// (with the line) when the shape is beyond the read's bounds.
void refuseTooDeep(const InputShape& shape);

}  // namespace kstr::sbml
