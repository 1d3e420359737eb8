// The shape of an SBML text, measured before libSBML parses that very text:
// how deep its elements nest, how deep the tree of each formula (MathML
// element, or formula string of level 1) will be, how many elements it
// holds and how large its formulas are once the calls of its function
// definitions are expanded.  The read refuses texts nested deeper than its
// recursive walks (and libSBML's) can take or holding more elements than
// its memory bound allows, and spares libSBML's unit check documents on
// which that check would not end in reasonable time or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/KelborApi.hpp"
#include "sbml/SBMLFunctionCalls.hpp"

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
// libSBML's unit check of a formula (every formula but the bodies of
// function definitions, each call of one of the file's functions checked as
// the function's body with its arguments put in) takes, measured on
// formulas of each shape:
// - for each sum or difference, about kUnitCheckOperandLeafNanoseconds per
//   operand times the names and numbers (leaves) it holds: the units of the
//   whole are worked out again for each operand, so that a sum of n names
//   takes time that grows with n squared (200 names 2.6-2.7 s, about 65 us
//   per operand and leaf, in a rule or in the body of a function called),
//   and so do nested binary sums of n names; the estimate charges half as
//   much again, as the time varies with the machine's load (100 rules each
//   calling a function that sums 50 names: 16-19 s, and 21-45 s under
//   load);
// - for each piecewise and each comparison, about
//   kUnitCheckPieceLeafNanoseconds per square of its operands (pieces) times
//   the leaves it holds, when their units differ: each difference is said
//   with the whole formula;
// - for each sign (a sum or difference of one operand), piecewise,
//   comparison and every operator but sums, products, quotients,
//   exponentials, logarithms, trigonometric functions, factorial and the
//   logical operators (whose check, measured on chains of each nested up
//   to the read's bounds, takes time that grows with the formula), about
//   kUnitCheckElementBelowNanoseconds per element below it (a call's
//   elements those of what it expands to): the units of what stands below
//   a sign, a power, a root, an absolute value, a rounding or a comparison
//   are worked out again at each, so that n of them nested take time that
//   grows with n squared (1,990 nested powers about 35 s, 1,990 nested
//   comparisons about 50 s, 5,000 nested minus signs about 20 s); the most
//   measured per element of any of them is charged for all, and for any
//   operator not measured;
// - and about kUnitCheckLeafNanoseconds per leaf of the formula once its
//   calls are put in.
// The time that grows with the file (up to kUnitCheckElementAllowance per
// element the file writes in a formula: a formula of usual sums takes no
// more) is not counted; what the formulas take beyond it, summed, is the
// check's estimate, weighed against the read's allowance
// (kConsistencyCheckBudget) or validation's (kValidateCheckBudget).
inline constexpr std::size_t kUnitCheckOperandLeafNanoseconds = 100000;
inline constexpr std::size_t kUnitCheckPieceLeafNanoseconds = 12;
inline constexpr std::size_t kUnitCheckLeafNanoseconds = 120000;
inline constexpr std::size_t kUnitCheckElementBelowNanoseconds = 16000;
inline constexpr std::size_t kUnitCheckElementAllowance =
    kUnitCheckLeafNanoseconds + 2 * kUnitCheckOperandLeafNanoseconds;

// Most bytes of text (after decompression) a file read measures and reads.
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

// Most elements a read accepts, counted as the measure counts them: each
// element one, and each element that the read makes a component of (a
// compartment, species, parameter, reaction, species reference, kinetic
// law, rule, event, event assignment, unit definition, unit or function
// definition) kComponentElementWeight.  libSBML makes an SBML element of
// its local name whatever its namespace (none, an undeclared prefix, any
// other), except within an annotation or notes, which it keeps as XML: so
// does the measure, for this bound and for every count below.  Parsed by libSBML
// and read into a model, an element costs at most about 0.7 KB and a
// component about 4 KB, so that a file at the limit is read in about 2 GB.
inline constexpr std::size_t kMaxElements = 3000000;
inline constexpr std::size_t kComponentElementWeight = 8;
// libSBML's unit check keeps a record of units for each compartment,
// species, parameter, kinetic law, rule, assignment and event until the
// document is freed (SBMLUnitCopies.hpp counts them), about 15 KB apiece,
// and copies into each the units of the definitions its component names,
// about 1.4 KB each (a unit of a parameter's definition is copied twice, so
// that 20,000 species and 20,000 parameters whose units are one definition
// of 20 units take it about 2.7 GB): it runs only while the elements, with
// each record counted kUnitCheckedQuantityWeight more and each unit copied
// kUnitCheckedUnitWeight more, stay within kMaxElements, so that the read
// with the check stays within the same memory.  Measured on files of each
// kind of record, an element of this weight takes the check at most about
// kUnitCheckWeightBytes.
inline constexpr std::size_t kUnitCheckedQuantityWeight = 22;
inline constexpr std::size_t kUnitCheckedUnitWeight = 2;
inline constexpr std::size_t kUnitCheckWeightBytes = 800;

// libSBML's unit check looks each name of a formula up among the
// quantities: the nanoseconds one lookup takes per quantity, for the names
// that calls of the file's functions put in (InputShape::namesPutIn).
inline constexpr std::size_t kReferenceLookupNanoseconds = 10;
// The allowance of a read for libSBML's consistency check (about 2 s): the
// categories of checks whose estimated time does not fit are left out,
// with a warning each, so that the check's time grows with the file
// (SBMLCheckPlan.hpp).  "qesbmlvalidate" has an allowance of its own
// (kValidateCheckBudget).
inline constexpr std::size_t kConsistencyCheckBudget = 2000000000;

// libSBML's unit check names each algebraic rule "alg_rule_<n>" and each
// constraint "constraint_<n>" (n counting from 0) in buffers of 12 and 15
// bytes on its stack.  From the 101st rule (the 1,001st constraint) on, a
// name's terminating zero lands on the zero byte that opens the stack's
// guard, which it leaves as it was; from the 1,001st rule (the 10,001st
// constraint) on, the name's last digit overwrites the guard and the
// process aborts.  The check runs only up to these counts, a margin of one
// below that.  Its name of an event without an id ("event_<n>", n the
// event's place, in 12 bytes) would abort from the 1,000,001st event, which
// the element bound leaves no room for.
inline constexpr std::size_t kMaxUnitCheckedAlgebraicRules = 999;
inline constexpr std::size_t kMaxUnitCheckedConstraints = 9999;
static_assert(kMaxElements / kComponentElementWeight < 1000000, "an event's name in the unit check must fit");

// Validation reads level 3 packages with libSBML.  Its parse of the fbc
// package's gene associations (<fbc:and>, <fbc:or>) gives each element of
// an association's list the whole list again when it is added, so that
// the parse of a list takes time that grows with the square of its
// elements: these are the nanoseconds per square of a list's elements.
// Validation parses without fbc, saying so, a file whose lists would take
// more than kValidateCheckBudget.
inline constexpr std::size_t kPackageListNanoseconds = 50;
// libSBML makes each element of a package it reads an object of its own,
// some much larger than their text: a glyph of a layout, given a bounding
// box of its own whether it has one or not, takes about 6.5 KB parsed,
// which weighs as much as some twelve elements of the element bound's
// count.  Validation reads without a package whose elements, so weighed,
// would take the count past kMaxElements, saying so.
inline constexpr std::size_t kPackageElementWeight = 12;
// "qesbmlvalidate" is asked for the checks and runs them past the read's
// allowance: it leaves out the categories of checks (and parses without a
// package, above) only past this estimate (about 20 s) of the whole, so
// that a genome-scale model of some 10,000 reactions, or a published
// model's rate laws, are checked in full while a file at the element bound
// still validates in bounded time.
inline constexpr std::size_t kValidateCheckBudget = 10 * kConsistencyCheckBudget;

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
  // The elements, counted as kMaxElements counts them, and the 1-based
  // line of the element that took the count beyond kMaxElements (0: none).
  std::size_t elements = 0;
  std::size_t tooManyElementsLine = 0;
  // The quantities (compartments, species, parameters, reactions, rules,
  // events and assignments).
  std::size_t quantities = 0;
  // The records of units libSBML's unit check keeps and the units it
  // copies into them (SBMLUnitCopies.hpp), as kUnitCheckedQuantityWeight
  // and kUnitCheckedUnitWeight count them.
  std::size_t unitCheckRecords = 0;
  std::size_t unitCheckCopies = 0;
  // Species references and names in formulas (kConsistencyCheckBudget).
  std::size_t references = 0;
  // The lookups libSBML's check makes by attribute (kConsistencyCheckBudget):
  // of compartments (a species' compartment, a compartment's outside), of
  // variables (what a rule, event assignment or initial assignment sets)
  // and of units (any units attribute); and the steps of every
  // compartment's chain of outside compartments, summed.
  std::size_t compartmentLookups = 0;
  std::size_t variableLookups = 0;
  std::size_t unitLookups = 0;
  std::size_t outsideSteps = 0;
  // And the calls in formulas, looked up among the function definitions.
  std::size_t functionCalls = 0;
  // The lists those lookups search.
  std::size_t compartments = 0;
  std::size_t species = 0;
  std::size_t parameters = 0;
  std::size_t unitDefinitions = 0;
  // Whether the document is of level 3; its algebraic rules and
  // constraints (kMaxUnitCheckedAlgebraicRules); the elements of each
  // package that libSBML reads into objects (a level 3 package, or the
  // layout and render annotations of level 2), by the package's name
  // (kPackageElementWeight); the group members and layout elements that
  // name a component (SBMLCheckPlan.cpp); the sum of the squares of
  // the elements of each list of an fbc gene association, and the 1-based
  // line of the association of the largest list (kPackageListNanoseconds).
  bool levelThree = false;
  std::size_t algebraicRules = 0;
  std::size_t constraints = 0;
  std::map<std::string, std::size_t> packageElements;
  std::size_t packageLookups = 0;
  std::size_t associationListWork = 0;
  std::size_t largestAssociationList = 0;
  std::size_t largestAssociationLine = 0;
  std::size_t functionDefinitions = 0;
  // The formulas the unit check checks, the nanoseconds its check of them
  // takes beyond the time that grows with the file (kUnitCheckElementAllowance),
  // and the 1-based line where the formula that takes the most of them
  // starts (0: none takes any).  Counts that would pass the range of a
  // size_t stay at its largest value.
  std::size_t formulas = 0;
  std::size_t unitCheckWork = 0;
  std::size_t costliestFormulaLine = 0;
  // The names and numbers the calls of the file's functions put in those
  // formulas beyond the ones they write: the unit check looks each name up
  // among the quantities (kReferenceLookupNanoseconds), and its estimate
  // counts them so.
  std::size_t namesPutIn = 0;
  // The evaluations of powers (and of roots of a degree given by a formula)
  // in those formulas, calls put in: each makes libSBML's unit check map
  // the value of every compartment, species, parameter and species
  // reference of the model (kPowerComponentNanoseconds).
  size_t powerEvaluations = 0;
  // The components that map holds besides compartments, species and
  // parameters (reactants and products), and the rules and initial
  // assignments it looks each up among.
  size_t stoichiometryReferences = 0;
  size_t rules = 0;
  size_t initialAssignments = 0;
  // The fbc package's references to gene products, and its gene products.
  size_t geneProductReferences = 0;
  size_t geneProducts = 0;
  // What libSBML's check that no function definition calls itself works
  // through (SBMLFunctionCalls.hpp).
  FunctionCallWork functionRecursion;
  // 1-based line of a call whose expansion the measure cannot bound: of a
  // function definition that the file defines only after the call (or in
  // its own body), or by a name longer than any identifier a model needs;
  // 0 when there is none.
  std::size_t unboundedCallLine = 0;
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
  // 1-based line where the first CDATA section longer than libxml2 takes
  // begins (libxml2, which libSBML parses with, refuses a section of about
  // kLongestCdataParsed bytes or more); 0 when there is none.
  std::size_t cdataTooLongLine = 0;
};

// About the longest CDATA section libxml2 takes (its limit on one text
// node, 10,000,000 bytes, less what its buffering holds back).
inline constexpr std::size_t kLongestCdataParsed = 9'990'000;

// Why libSBML's unit check is to be left out for a document of this shape.
enum class UnitCheckCost {
  // It is not: the check runs.
  kAffordable,
  // Its formulas would take the check past the allowance (InputShape::
  // unitCheckWork, and the lookups of the names calls put in), or a call's
  // expansion is not bounded.
  kFormulasTooLarge,
  // The records of units and the units copied into them would take the
  // read beyond its memory bound (kUnitCheckedQuantityWeight,
  // kUnitCheckedUnitWeight).
  kTooManyQuantities,
  // More algebraic rules or constraints than the check can name
  // (kMaxUnitCheckedAlgebraicRules, kMaxUnitCheckedConstraints).
  kTooManyNamed,
};
// The weight of what libSBML's unit check keeps, in elements of the
// element bound (kUnitCheckedQuantityWeight, kUnitCheckedUnitWeight).
KELBOR_API std::size_t unitCheckMemoryWeight(const InputShape& shape);
// The nanoseconds the unit check's formulas take beyond the time that grows
// with the file (InputShape::unitCheckWork), with the lookups of the names
// that calls put in.
KELBOR_API size_t unitFormulaWork(const InputShape& shape);
// Why the unit check is left out within the allowance: the read's, or
// validation's (kValidateCheckBudget).
KELBOR_API UnitCheckCost unitCheckCost(const InputShape& shape, std::size_t budget = kConsistencyCheckBudget);
inline bool unitCheckTooCostly(const InputShape& shape, std::size_t budget = kConsistencyCheckBudget) {
  return unitCheckCost(shape, budget) != UnitCheckCost::kAffordable;
}

// The nanoseconds libSBML's parse of the fbc package spends on the lists of
// the document's gene associations (kPackageListNanoseconds).
KELBOR_API std::size_t associationParseWork(const InputShape& shape);
// Whether validation parses the document without the fbc package.
inline bool fbcParseTooCostly(const InputShape& shape) { return associationParseWork(shape) > kValidateCheckBudget; }
// The packages validation reads without for their elements' memory
// (kPackageElementWeight), the largest first, until the rest fit; a package
// already switched off is read as XML and weighs as the elements do.
KELBOR_API std::vector<std::string> packagesBeyondMemory(const InputShape& shape,
                                                         const std::vector<std::string>& switchedOff = {});
// The entry validation lists among its warnings for a unit check it left
// out (the identifier, ": " and the text of warnUnitsSkipped's warning),
// within validation's allowance.
std::string unitsSkippedEntry(const InputShape& shape);
// A package validation reads the document without (by libSBML's name of
// it), and the entry of its list of warnings that says which and why.
struct PackageLeftOut {
  std::string package;
  std::string entry;
};
// The packages validation leaves out: those beyond memory
// (packagesBeyondMemory), and fbc when its parse is too costly
// (fbcParseTooCostly).
std::vector<PackageLeftOut> packagesLeftOut(const InputShape& shape, const std::vector<std::string>& switchedOff);

// Warns "Kestrion:SBML_UNIT_CHECK_SKIPPED" for a shape whose units are not
// checked, saying why.
void warnUnitsSkipped(const InputShape& shape);
// The catalog text of the code formatted with the arguments (for a list of
// messages that is not the host's warnings).
std::string catalogText(uint32_t code, ...);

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
// zero byte, with a UTF-8 XML declaration before it when it begins neither
// with a declaration nor with a UTF-8 byte-order mark (a text that does is
// read as the same bytes in a file are).  A read hands this text to
// libSBML and measures it.
std::string textForParser(std::string text);

// Measures XML text piece by piece with libxml2's parser, set up as
// libSBML's read sets it up: declarations, comments, quoted values and
// encodings are read as libSBML's parse reads them, and attributes are
// found as libSBML finds them (by their local name, whatever their prefix;
// a level read as libSBML reads a number), and so are elements (by their
// local name, whatever their namespace, outside annotations and notes; an
// element within a package's element is of that package).  A text that is not well-formed
// is measured up to its first fault, where libSBML's parse stops too.  The
// measure stops at the first element beyond kMaxElementNesting, formula
// beyond kMaxMathLevels or element beyond kMaxElements.
class KELBOR_API InputMeasure {
 public:
  InputMeasure();
  ~InputMeasure();
  InputMeasure(const InputMeasure&) = delete;
  InputMeasure& operator=(const InputMeasure&) = delete;

  // Measures the next bytes of the text (last: they end it); false once
  // the measure is over (a fault of the text, or a bound passed).
  bool feed(const char* data, std::size_t size, bool last);
  // Whether the measure stopped at a bound passed.
  bool pastBounds() const;
  // The shape of what was fed.
  InputShape shape() const;

 private:
  class Parse;
  std::unique_ptr<Parse> parse_;
};

// The shape of a whole text.
KELBOR_API InputShape measureInputShape(std::string_view text);

// Raises "Kestrion:SBML_NESTING_TOO_DEEP", "Kestrion:SBML_MATH_TOO_DEEP"
// (with the line) or "Kestrion:SBML_TOO_MANY_ELEMENTS" when the shape is
// beyond the read's bounds.
void refuseBeyondBounds(const InputShape& shape);

}  // namespace kstr::sbml
