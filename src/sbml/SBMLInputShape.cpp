// Measuring an SBML text before libSBML parses it: the text goes through
// libxml2's parser as libSBML's read hands it to that parser (the same
// callbacks, entities and encoding detection), and attributes are read as
// libSBML reads them.
#include "sbml/SBMLInputShape.hpp"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ks_utils/Errors.hpp>

#include "core/HostBoundary.hpp"
#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLSaturating.hpp"
#include "sbml/SBMLUnitCopies.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

using saturating::kMost;
using saturating::plus;
using saturating::times;

// The longest name of a called function or bound variable the measure
// compares; a longer one makes the call's expansion unbounded.
constexpr size_t kLongestName = 4096;

std::string_view textOf(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The value of an attribute as libSBML finds it: the first of libxml2's
// attributes of an element (five pointers each: local name, prefix, URI,
// value start, value end) with that local name, whatever its prefix.
std::optional<std::string_view> attributeValue(const xmlChar** attributes, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    const xmlChar* const* attribute = attributes + 5 * i;
    if (textOf(attribute[0]) != name) continue;
    return std::string_view(reinterpret_cast<const char*>(attribute[3]),
                            static_cast<size_t>(attribute[4] - attribute[3]));
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) + 1 - begin);
}

// Whether libSBML reads the level attribute's value as level 1: it trims
// the value, takes it as a decimal long that must fill the whole value and
// lie in a long's range, refuses a negative one and keeps the rest as an
// int ("01", " 1", "+1" and 4294967297 are all level 1).
unsigned levelRead(std::optional<std::string_view> value) {
  if (!value) return 0;
  const std::string text(trimmed(*value));
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long level = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE || level < 0) return 0;
  return static_cast<unsigned>(static_cast<int>(level));
}

// The name of the package whose namespace this is, as libSBML registers
// it: a level 3 package ("http://www.sbml.org/sbml/level3/version<v>/
// <package>/version<w>"), or the layout and render annotations of level 2;
// empty for any other namespace (level 3 core among them).
std::string_view packageOf(std::string_view uri) {
  constexpr std::string_view kLevelThree = "http://www.sbml.org/sbml/level3/version";
  if (uri == "http://projects.eml.org/bcb/sbml/level2") return "layout";
  if (uri == "http://projects.eml.org/bcb/sbml/render/level2") return "render";
  if (uri.substr(0, kLevelThree.size()) != kLevelThree) return {};
  const size_t begin = uri.find('/', kLevelThree.size());
  if (begin == std::string_view::npos) return {};
  const size_t end = uri.find('/', begin + 1);
  if (end == std::string_view::npos) return {};
  const std::string_view package = uri.substr(begin + 1, end - begin - 1);
  return package == "core" ? std::string_view() : package;
}

// The attributes by which an element of a layout names a model element.
constexpr std::string_view kLayoutReferences[] = {"species", "compartment", "reaction", "reference"};

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What libSBML's unit check does at an operator (kUnitCheckOperandLeafNanoseconds
// and the others), by the name of its MathML element or of the level 1
// function: products, quotients, exponentials, logarithms, level 1's sqrt,
// trigonometric functions, factorial and the logical operators take no
// more than their leaves; a sum or difference works the units of its
// operands out again for each operand, and a piecewise or comparison says
// each that differs with the whole formula; a sign (a sum or difference of
// one operand), a piecewise or comparison and every other operator (a
// power, a root, an absolute value, a rounding, a call of a function the
// file does not define, one not known here) works out the units of
// everything below it again.
enum class Operator : unsigned char { none, linear, sum, choice, nested };

Operator operatorOf(std::string_view name) {
  if (name == "plus" || name == "minus") return Operator::sum;
  if (isOneOf(name, {"eq", "neq", "gt", "lt", "geq", "leq", "piecewise"})) return Operator::choice;
  if (isOneOf(name, {"times",  "divide", "exp",    "ln",     "log",     "log10",   "sqrt",    "factorial", "not",
                     "and",    "or",     "xor",    "sin",    "cos",     "tan",     "sec",     "csc",       "cot",
                     "sinh",   "cosh",   "tanh",   "sech",   "csch",    "coth",    "arcsin",  "arccos",    "arctan",
                     "arcsec", "arccsc", "arccot", "arcsinh", "arccosh", "arctanh", "arcsech", "arccsch",  "arccoth",
                     "asin",   "acos",   "atan"})) {
    return Operator::linear;
  }
  return Operator::nested;
}

size_t operatorNanosecondsPerLeaf(Operator op, size_t operands) {
  switch (op) {
    case Operator::sum:
      return times(kUnitCheckOperandLeafNanoseconds, operands);
    case Operator::choice:
      return times(kUnitCheckPieceLeafNanoseconds, times(operands, operands));
    case Operator::none:
    case Operator::linear:
    case Operator::nested:
      break;
  }
  return 0;
}

// A sum of several operands is priced by its leaves above; a sign, a
// piecewise or comparison and the nested operators by the elements below
// them too.
size_t operatorNanosecondsPerElementBelow(Operator op, size_t operands) {
  const bool sign = op == Operator::sum && operands == 1;
  return op == Operator::nested || op == Operator::choice || sign ? kUnitCheckElementBelowNanoseconds : 0;
}

// libSBML's unit check evaluates each power (InputShape::powerEvaluations)
// twice, and twice more for each operand of each sum above it and for each
// sign, piecewise, comparison and other operator above it that works out
// the units below it again (counted on sums, signs, powers, piecewise and
// calls of each).
constexpr size_t kPowerEvaluationsOwn = 2;

size_t powerEvaluationsBelow(Operator op, size_t operands) {
  switch (op) {
    case Operator::sum:
      return times(kPowerEvaluationsOwn, operands);
    case Operator::choice:
    case Operator::nested:
      return kPowerEvaluationsOwn;
    case Operator::none:
    case Operator::linear:
      break;
  }
  return 0;
}

// The shape of the tree libSBML's parse of a level 1 formula string makes,
// bounded from above: its levels (as kMaxMathLevels counts them) and the
// MathML elements it stands for.  A binary operator nests its left operand
// (a sum of n terms is n levels deep), a prefix minus its operand, and each
// parenthesis and call its content; every operator of a parenthesis (or of
// one argument of a call) is counted as one level more over its deepest
// operand, whatever their precedence.  A name or number is one element,
// an operator two (the apply and the operator), a parenthesis or call one.
struct FormulaStringShape {
  size_t levels = 0;
  size_t elements = 0;
  // Names (not numbers) the formula reads, its names and numbers, and its
  // signs of sums and differences.
  size_t names = 0;
  size_t leaves = 0;
  size_t sumSigns = 0;
  // Its operators that work out the units of everything below them
  // (signs, powers and calls of Operator::nested and Operator::choice
  // functions), and the squares of the arguments of its calls of
  // comparisons and piecewise, summed.
  size_t nestedOperators = 0;
  size_t choiceSquares = 0;
  // Its powers ('^' and calls of pow, power and sqr, which libSBML reads
  // as powers).
  size_t powers = 0;
};

// The name of the function a level 1 formula string calls by a name
// followed by an opening parenthesis, in lower case (libSBML takes the
// names of its functions whatever their case); empty for a name that is
// not called.
std::string calledName(std::string_view formula, size_t nameBegin, size_t nameEnd) {
  const size_t next = formula.find_first_not_of(" \t\r\n", nameEnd);
  if (next == std::string_view::npos || formula[next] != '(') return {};
  std::string name(formula.substr(nameBegin, nameEnd - nameBegin));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

FormulaStringShape measureFormulaString(std::string_view formula) {
  struct Group {
    size_t operators = 0;  // of the argument being read
    size_t inner = 0;      // its deepest operand
    size_t deepest = 0;    // its arguments before it
    // Whether it holds the arguments of a comparison or piecewise, and
    // how many arguments it began.
    bool choice = false;
    size_t arguments = 1;
    size_t levels() const { return std::max(deepest, operators + std::max<size_t>(inner, 1)); }
  };
  std::vector<Group> groups(1);
  FormulaStringShape shape;
  // The operator of a call whose parenthesis comes next (after blanks).
  Operator called = Operator::none;
  // Whether an operand was read last: a sign after none is of one operand.
  bool operandBefore = false;
  // A group closes: its levels count in the group around it.
  const auto close = [&groups, &shape] {
    const Group group = groups.back();
    groups.pop_back();
    groups.back().inner = std::max(groups.back().inner, group.levels() + 1);
    if (group.choice) shape.choiceSquares = plus(shape.choiceSquares, times(group.arguments, group.arguments));
  };
  for (size_t at = 0; at < formula.size(); ++at) {
    const char c = formula[at];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      // A name or number, a number's exponent sign with it.
      const size_t begin = at;
      const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
      while (at + 1 < formula.size()) {
        const char next = formula[at + 1];
        const bool sign = number && (next == '+' || next == '-') && (formula[at] == 'e' || formula[at] == 'E');
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_' && next != '.' && !sign) break;
        ++at;
      }
      ++shape.elements;
      ++shape.leaves;
      if (!number) ++shape.names;
      groups.back().inner = std::max<size_t>(groups.back().inner, 1);
      const std::string name = number ? std::string() : calledName(formula, begin, at + 1);
      called = name.empty() ? Operator::none : operatorOf(name);
      if (called == Operator::nested || called == Operator::choice) ++shape.nestedOperators;
      if (isOneOf(name, {"pow", "power", "sqr"})) ++shape.powers;
      operandBefore = true;
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
      ++groups.back().operators;
      shape.elements += 2;
      const bool sign = (c == '+' || c == '-') && !operandBefore;
      if (c == '+' || c == '-') ++shape.sumSigns;
      if (c == '^' || sign) ++shape.nestedOperators;
      if (c == '^') ++shape.powers;
      operandBefore = false;
    } else if (c == '(') {
      groups.emplace_back();
      groups.back().choice = called == Operator::choice;
      called = Operator::none;
      operandBefore = false;
      ++shape.elements;
    } else if (c == ',') {
      const Group group = groups.back();
      groups.back() = Group{0, 0, group.levels(), group.choice, group.arguments + 1};
      operandBefore = false;
    } else if (c == ')' && groups.size() > 1) {
      close();
      operandBefore = true;
    }
  }
  // Parentheses left open are closed at the end.
  while (groups.size() > 1) close();
  shape.levels = groups.back().levels();
  return shape;
}

// Elements of SBML levels 1 and 2 that the read makes a component (or a
// part of one) of: they weigh kComponentElementWeight in the element count.
bool isComponentElement(std::string_view name) {
  return isOneOf(name, {"compartment", "species", "specie", "parameter", "localParameter", "reaction",
                        "speciesReference", "specieReference", "modifierSpeciesReference", "kineticLaw",
                        "assignmentRule", "rateRule", "algebraicRule", "compartmentVolumeRule",
                        "speciesConcentrationRule", "specieConcentrationRule", "parameterRule", "event",
                        "eventAssignment", "trigger", "delay", "unitDefinition", "unit", "functionDefinition",
                        "initialAssignment", "constraint", "compartmentType", "speciesType", "stoichiometryMath"});
}

// The components whose units libSBML's unit check keeps.
bool isQuantityElement(std::string_view name) {
  return isOneOf(name, {"compartment", "species", "specie", "parameter", "localParameter", "reaction",
                        "assignmentRule", "rateRule", "algebraicRule", "compartmentVolumeRule",
                        "speciesConcentrationRule", "specieConcentrationRule", "parameterRule", "event",
                        "eventAssignment", "initialAssignment"});
}

// Rules of any kind and level.
bool isRuleElement(std::string_view name) {
  return isOneOf(name, {"assignmentRule", "rateRule", "algebraicRule", "compartmentVolumeRule",
                        "speciesConcentrationRule", "specieConcentrationRule", "parameterRule"});
}

// Elements that name a species: libSBML's check looks each one's species
// up among the model's.
bool isReferenceElement(std::string_view name) {
  return isOneOf(name, {"speciesReference", "specieReference", "modifierSpeciesReference"});
}

// The attribute of an element that names the variable it sets (a rule, an
// event assignment, an initial assignment; level 1 rules name it by kind),
// or none.
std::string_view variableAttribute(std::string_view name) {
  if (isOneOf(name, {"assignmentRule", "rateRule", "eventAssignment"})) return "variable";
  if (name == "initialAssignment") return "symbol";
  if (name == "compartmentVolumeRule") return "compartment";
  if (name == "speciesConcentrationRule" || name == "specieConcentrationRule") return "species";
  if (name == "parameterRule") return "name";
  return {};
}

// What a part of a formula costs libSBML's unit check, with the calls of
// the file's functions in it put in (kUnitCheckOperandLeafNanoseconds and
// the others).  Within a function's body it depends on the arguments the
// function is called with: the part holds `leaves` names and numbers and
// `elements` MathML elements, and its uses of arguments as many as the
// largest argument each, and takes `work` nanoseconds, `perArgumentLeaf`
// more for each leaf of the largest argument and `perArgumentElement` more
// for each of its elements, and its uses of arguments as many as the
// costliest argument.  Its `powers` (InputShape::powerEvaluations) are
// evaluated `powerEvaluations` times, `perArgumentPower` more for each
// power of the largest argument.
struct FormulaCost {
  size_t leaves = 0;
  size_t work = 0;
  size_t perArgumentLeaf = 0;
  size_t elements = 0;
  size_t perArgumentElement = 0;
  size_t powers = 0;
  size_t powerEvaluations = 0;
  size_t perArgumentPower = 0;

  void add(const FormulaCost& other) {
    leaves = plus(leaves, other.leaves);
    work = plus(work, other.work);
    perArgumentLeaf = plus(perArgumentLeaf, other.perArgumentLeaf);
    elements = plus(elements, other.elements);
    perArgumentElement = plus(perArgumentElement, other.perArgumentElement);
    powers = plus(powers, other.powers);
    powerEvaluations = plus(powerEvaluations, other.powerEvaluations);
    perArgumentPower = plus(perArgumentPower, other.perArgumentPower);
  }
  // Bounds this from above by the other too: the largest of a call's
  // arguments, part by part.
  void bound(const FormulaCost& other) {
    leaves = std::max(leaves, other.leaves);
    work = std::max(work, other.work);
    perArgumentLeaf = std::max(perArgumentLeaf, other.perArgumentLeaf);
    elements = std::max(elements, other.elements);
    perArgumentElement = std::max(perArgumentElement, other.perArgumentElement);
    powers = std::max(powers, other.powers);
    powerEvaluations = std::max(powerEvaluations, other.powerEvaluations);
    perArgumentPower = std::max(perArgumentPower, other.perArgumentPower);
  }
  // An operator whose check takes nanoseconds per leaf and per element it
  // holds, of a part that uses the arguments so many times.
  void price(size_t nanosecondsPerLeaf, size_t nanosecondsPerElement, size_t uses) {
    work = plus(work, plus(times(nanosecondsPerLeaf, leaves), times(nanosecondsPerElement, elements)));
    perArgumentLeaf = plus(perArgumentLeaf, times(nanosecondsPerLeaf, uses));
    perArgumentElement = plus(perArgumentElement, times(nanosecondsPerElement, uses));
  }
  // An operator that evaluates each power below it so many times more, of
  // a part that uses the arguments so many times.
  void evaluatePowers(size_t times_, size_t uses) {
    powerEvaluations = plus(powerEvaluations, times(times_, powers));
    perArgumentPower = plus(perArgumentPower, times(times_, uses));
  }
  // The part is a power: the unit check evaluates it twice, and again
  // where operators above work out its units again.
  void addPower() {
    powers = plus(powers, 1);
    powerEvaluations = plus(powerEvaluations, kPowerEvaluationsOwn);
  }
};

// A name or number.
FormulaCost leafCost() { return FormulaCost{1, kUnitCheckLeafNanoseconds, 0, 1, 0}; }

// The attributes of SBML elements that name a unit.
constexpr std::string_view kUnitAttributes[] = {"units",       "substanceUnits", "spatialSizeUnits", "timeUnits",
                                                 "volumeUnits", "areaUnits",      "lengthUnits",      "extentUnits"};

}  // namespace

// The state of one measure: libxml2's push parser with callbacks that
// follow the elements.  The parser keeps only the open elements' names, so
// a text of any length or depth is measured in little memory and stack.
class InputMeasure::Parse {
 public:
  Parse() {
    xmlInitParser();
    // libSBML's callbacks: elements with namespaces, character data, and
    // only the predefined entities; errors are not printed here (libSBML's
    // parse reports them).
    handler_.initialized = XML_SAX2_MAGIC;
    handler_.getEntity = [](void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); };
    handler_.characters = [](void* self, const xmlChar* text, int size) {
      static_cast<Parse*>(self)->cdataRun_ = 0;
      static_cast<Parse*>(self)->characters(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    };
    // A CDATA section comes in blocks; it is measured, then read as text.
    handler_.cdataBlock = [](void* self, const xmlChar* text, int size) {
      static_cast<Parse*>(self)->cdata(static_cast<size_t>(size));
      static_cast<Parse*>(self)->characters(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    };
    handler_.startElementNs = &Parse::start;
    handler_.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
      static_cast<Parse*>(self)->cdataRun_ = 0;
      static_cast<Parse*>(self)->leave();
    };
    handler_.serror = [](void*, xmlErrorPtr) {};
    context_ = xmlCreatePushParserCtxt(&handler_, this, nullptr, 0, nullptr);
    if (!context_) raiseMallocError();
    shape_.measured = true;
  }
  ~Parse() {
    // libxml2 keeps the entities a DOCTYPE declares in a document of its
    // own, which freeing the context leaves behind.
    if (context_->myDoc) xmlFreeDoc(context_->myDoc);
    context_->myDoc = nullptr;
    xmlFreeParserCtxt(context_);
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;

  bool feed(const char* data, size_t size, bool last) {
    if (over_) return false;
    if (xmlParseChunk(context_, data, static_cast<int>(size), last ? 1 : 0) != 0 || beyondBounds()) over_ = true;
    // The parse stops in a CDATA section that is longer than it takes.
    if (over_ && cdataRun_ > 0 && context_->errNo == XML_ERR_INTERNAL_ERROR) noteCdataTooLong();
    return !over_;
  }

  bool beyondBounds() const { return shape_.tooDeepLine || shape_.tooDeepMathLine || shape_.tooManyElementsLine; }

  InputShape shape() const {
    InputShape shape = shape_;
    shape.outsideSteps = outsideSteps();
    shape.unitCheckRecords = unitCopies_.records();
    shape.unitCheckCopies = unitCopies_.copies();
    shape.functionRecursion = calls_.work();
    // A function called before the file defines it: its expansion was not
    // counted where it was called.
    for (const auto& [name, line] : calledUndefined_) {
      if (functions_.count(name) && (!shape.unboundedCallLine || line < shape.unboundedCallLine)) {
        shape.unboundedCallLine = line;
      }
    }
    return shape;
  }

 private:

  static void start(void* self, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                    int attributeCount, int defaulted, const xmlChar** attributes) {
    auto* measure = static_cast<Parse*>(self);
    measure->cdataRun_ = 0;
    const std::string_view name = textOf(localName);
    const int count = attributeCount + defaulted;
    if (!measure->math_.empty()) measure->noteNumber(name, attributes, count);
    const std::string_view package = measure->enterPackage(name, textOf(uri));
    measure->notePackage(name, package, attributes, count);
    measure->enter(name);
    measure->openAssociationList(name, package);
    if (measure->depth_ == 1 && name == "sbml") {
      const unsigned level = levelRead(attributeValue(attributes, count, "level"));
      measure->levelOne_ = level == 1;
      measure->shape_.levelThree = level == 3;
    }
    const bool taken = measure->takenAsSbml();
    measure->count(name, taken);
    if (taken) measure->noteLookups(name, attributes, count);
    if (taken) measure->noteUnits(name, attributes, count);
    if (name == "functionDefinition" && measure->math_.empty()) {
      if (taken) ++measure->shape_.functionDefinitions;
      measure->function_ =
          Definition{measure->depth_, std::string(attributeValue(attributes, count, "id").value_or("")), taken};
      measure->arguments_.clear();
      if (taken) measure->calls_.define(measure->function_.id, std::max<size_t>(measure->line(), 1));
    }
    if (measure->levelOne_ && measure->math_.empty()) measure->noteLevelOne(attributes, count);
    if (measure->beyondBounds()) xmlStopParser(measure->context_);
  }

  // Whether libSBML makes an SBML element of the element just entered, by
  // its local name whatever its namespace: it does outside formulas and
  // outside the content of annotations and notes (which it keeps as XML).
  bool takenAsSbml() const { return math_.empty() && (!opaqueDepth_ || depth_ == opaqueDepth_); }

  // The element counts (kMaxElements), and the quantities.
  void count(std::string_view name, bool taken) {
    const bool component = taken && isComponentElement(name);
    shape_.elements = plus(shape_.elements, component ? kComponentElementWeight : 1);
    if (shape_.elements > kMaxElements && !shape_.tooManyElementsLine) {
      shape_.tooManyElementsLine = std::max<size_t>(line(), 1);
    }
    if (component && isQuantityElement(name)) ++shape_.quantities;
    if (taken && name == "algebraicRule") ++shape_.algebraicRules;
    if (taken && name == "constraint") ++shape_.constraints;
    if (taken && (name == "speciesReference" || name == "specieReference")) ++shape_.stoichiometryReferences;
    if (taken && name == "initialAssignment") ++shape_.initialAssignments;
    if (taken && isRuleElement(name)) ++shape_.rules;
    if (taken ? isReferenceElement(name) : !math_.empty() && name == "ci") ++shape_.references;
  }

  // An element about to be entered: the package it is of (its namespace's,
  // or within an element of a package that package's, as libSBML reads the
  // content of a package's element by local name; the content of a formula,
  // an annotation or notes is of none but its own), kept while it is open;
  // and an annotation or notes outside formulas begins content libSBML
  // keeps as XML.
  std::string_view enterPackage(std::string_view name, std::string_view uri) {
    const bool own = name == "annotation" || name == "notes" || name == "math";
    if (own && !opaqueDepth_ && math_.empty() && name != "math") opaqueDepth_ = depth_ + 1;
    std::string_view package = packageOf(uri);
    if (package.empty() && !own && !packages_.empty() && packages_.back() != kNoPackage) {
      package = packageNames_.at(packages_.back());
    }
    size_t index = kNoPackage;
    if (!package.empty()) {
      const auto known = std::find(packageNames_.begin(), packageNames_.end(), package);
      index = static_cast<size_t>(known - packageNames_.begin());
      if (known == packageNames_.end()) packageNames_.emplace_back(package);
    }
    packages_.push_back(index);
    return index == kNoPackage ? std::string_view() : std::string_view(packageNames_.at(index));
  }

  // An SBML element outside formulas: the lists libSBML's check searches,
  // and the lookups the element's attributes make in them.
  void noteLookups(std::string_view name, const xmlChar** attributes, int count) {
    if (name == "compartment") {
      ++shape_.compartments;
      const std::optional<std::string_view> outside = attributeValue(attributes, count, "outside");
      if (outside) {
        ++shape_.compartmentLookups;
        const std::string_view id = attributeValue(attributes, count, "id").value_or(
            levelOne_ ? attributeValue(attributes, count, "name").value_or("") : "");
        outsides_.emplace_back(std::string(id), std::string(*outside));
      }
    } else if (name == "species" || name == "specie") {
      ++shape_.species;
      if (attributeValue(attributes, count, "compartment")) ++shape_.compartmentLookups;
    } else if (name == "parameter" || name == "localParameter") {
      ++shape_.parameters;
    } else if (name == "unitDefinition") {
      ++shape_.unitDefinitions;
    } else if (const std::string_view variable = variableAttribute(name); !variable.empty()) {
      if (attributeValue(attributes, count, variable)) ++shape_.variableLookups;
    }
    for (const std::string_view unit : kUnitAttributes) {
      if (attributeValue(attributes, count, unit)) ++shape_.unitLookups;
    }
  }

  // An element of a level 3 package, before it is entered: a group member
  // that names a component, or an element of an open list of a gene
  // association.
  void notePackage(std::string_view name, std::string_view package, const xmlChar** attributes, int count) {
    if (!associationLists_.empty() && associationLists_.back().depth == depth_) ++associationLists_.back().elements;
    if (package.empty()) return;
    ++shape_.packageElements[std::string(package)];
    if (package == "fbc" && name == "geneProductRef") ++shape_.geneProductReferences;
    if (package == "fbc" && name == "geneProduct") ++shape_.geneProducts;
    bool names = false;
    if (package == "groups" && name == "member") {
      names = attributeValue(attributes, count, "idRef") || attributeValue(attributes, count, "metaIdRef");
    } else if (package == "layout" && shape_.levelThree) {
      // The lookups of a level 2 layout annotation are not counted: the
      // read, which this estimate serves too, keeps the annotation as text
      // and does not check it (validation's check of it is not budgeted).
      for (const std::string_view reference : kLayoutReferences) {
        names = names || attributeValue(attributes, count, reference).has_value();
      }
    }
    if (names) ++shape_.packageLookups;
  }

  // An SBML element outside formulas: what libSBML's unit check will copy
  // of the units it names.
  void noteUnits(std::string_view name, const xmlChar** attributes, int count) {
    const unsigned level = levelOne_ ? 1 : shape_.levelThree ? 3 : 2;
    unitCopies_.enter(name, depth_, level,
                      [attributes, count](std::string_view attribute) {
                        return attributeValue(attributes, count, attribute);
                      });
  }

  // An <fbc:and> or <fbc:or> just entered opens a list.
  void openAssociationList(std::string_view name, std::string_view package) {
    if ((name == "and" || name == "or") && package == "fbc") {
      associationLists_.push_back(AssociationList{depth_, 0, std::max<size_t>(line(), 1)});
    }
  }

  // The list whose element is left (at the nesting depth_) ends.
  void closeAssociationList() {
    if (associationLists_.empty() || associationLists_.back().depth != depth_) return;
    const AssociationList list = associationLists_.back();
    associationLists_.pop_back();
    shape_.associationListWork = plus(shape_.associationListWork, times(list.elements, list.elements));
    if (list.elements > shape_.largestAssociationList) {
      shape_.largestAssociationList = list.elements;
      shape_.largestAssociationLine = list.line;
    }
  }

  // The steps of every compartment's chain of outside compartments, summed
  // (a chain that comes back into itself counted once round).
  size_t outsideSteps() const {
    std::unordered_map<std::string_view, std::string_view> outsideOf;
    for (const auto& [id, outside] : outsides_) outsideOf.emplace(id, outside);
    // The steps from each compartment up, once known; the chain being
    // followed is kept to give each of its compartments its steps.
    std::unordered_map<std::string_view, size_t> steps;
    std::vector<std::string_view> chain;
    std::unordered_set<std::string_view> onChain;
    size_t total = 0;
    for (const auto& [id, outside] : outsides_) {
      chain.clear();
      onChain.clear();
      std::string_view at = id;
      size_t above = 0;
      while (true) {
        if (const auto known = steps.find(at); known != steps.end()) {
          above = known->second;
          break;
        }
        const auto up = outsideOf.find(at);
        if (up == outsideOf.end() || !onChain.insert(at).second) break;
        chain.push_back(at);
        at = up->second;
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) steps[*it] = ++above;
      total = plus(total, steps.count(id) ? steps[id] : 0);
    }
    return total;
  }

  // A level 1 element: libSBML parses its formula string into the tree of
  // a formula.
  void noteLevelOne(const xmlChar** attributes, int count) {
    if (const auto formula = attributeValue(attributes, count, "formula")) {
      const FormulaStringShape shape = measureFormulaString(*formula);
      // Each sign's sum or difference has two operands (or, read as one
      // operator of many, as many as its signs and one), and each call of a
      // comparison or piecewise as many as its arguments, each holding at
      // most all the leaves; each operator that works out the units below
      // it holds at most all the elements.
      FormulaCost cost{shape.leaves, times(shape.leaves, kUnitCheckLeafNanoseconds), 0, shape.elements, 0};
      const size_t perLeaf = plus(times(kUnitCheckOperandLeafNanoseconds, times(2, shape.sumSigns)),
                                  times(kUnitCheckPieceLeafNanoseconds, shape.choiceSquares));
      cost.price(perLeaf, times(kUnitCheckElementBelowNanoseconds, shape.nestedOperators), 0);
      // And each power lies below at most every sign and other operator.
      cost.powers = shape.powers;
      cost.powerEvaluations = times(shape.powers, kPowerEvaluationsOwn);
      cost.evaluatePowers(plus(times(powerEvaluationsBelow(Operator::sum, 2), shape.sumSigns),
                               times(kPowerEvaluationsOwn, shape.nestedOperators)),
                          0);
      noteFormula(shape.levels, std::max<size_t>(line(), 1), &cost, shape.elements, shape.leaves);
      shape_.references = plus(shape_.references, shape.names);
    }
  }

  // Inside a formula: an integer's text is kept until its element ends, and
  // a qualifier of an operator that takes none is noted.
  void noteNumber(std::string_view name, const xmlChar** attributes, int count) {
    MathFrame& parent = math_.back();
    if (parent.children == 0) parent.takesDegree = name == "root" || name == "diff" || name == "partialdiff";
    if (parent.children == 0) parent.takesBase = name == "log";
    if (name == "degree" && parent.root) parent.power = true;
    if ((name == "degree" && !parent.takesDegree) || (name == "logbase" && !parent.takesBase)) {
      note(shape_.qualifiersAsOperands, std::string(name), line());
    }
    if (name == "sep" && integer_) {
      // A rational's numerator ends; its denominator is an integer too.
      endInteger();
      integer_ = true;
      integerText_.clear();
      return;
    }
    integer_ = false;
    if (name != "cn") return;
    const std::optional<std::string_view> type = attributeValue(attributes, count, "type");
    integer_ = type == "integer" || type == "rational";
    integerText_.clear();
    integerLine_ = line();
    integerDepth_ = depth_ + 1;
  }

  // The blocks of one CDATA section follow one another with no other
  // callback between them.
  void cdata(size_t size) {
    if (cdataRun_ == 0) cdataLine_ = std::max<size_t>(line(), 1);
    cdataRun_ = plus(cdataRun_, size);
    if (cdataRun_ >= kLongestCdataParsed) noteCdataTooLong();
  }
  void noteCdataTooLong() {
    if (!shape_.cdataTooLongLine) shape_.cdataTooLongLine = cdataLine_;
  }

  void characters(const char* text, size_t size) {
    // Longer than any integer libSBML holds, whatever its spaces.
    constexpr size_t kLongest = 64;
    if (integer_ && integerText_.size() < kLongest) integerText_.append(text, std::min(size, kLongest));
    if (!math_.empty() && math_.back().kind == Kind::name) {
      if (name_.size() + size > kLongestName) {
        nameTooLong_ = true;
      } else {
        name_.append(text, size);
      }
    }
  }

  static void note(InputShape::Changed& changed, std::string text, size_t line) {
    if (changed.count++ == 0) {
      changed.first = std::move(text);
      changed.line = line;
    }
  }

  // An integer's text ends: libSBML holds an int.
  void endInteger() {
    integer_ = false;
    const size_t begin = integerText_.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    const std::string text = integerText_.substr(begin, integerText_.find_last_not_of(" \t\r\n") + 1 - begin);
    const size_t digits = text.front() == '-' || text.front() == '+' ? 1 : 0;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) note(shape_.clampedIntegers, text, integerLine_);
  }

  size_t line() const { return static_cast<size_t>(std::max(xmlSAX2GetLineNumber(context_), 0)); }

  enum class Kind : unsigned char { other, apply, bvar, name };

  // A function definition of the file: what its body costs the unit check
  // with the calls in it put in, and how often its arguments stand in it.
  struct Function {
    FormulaCost body;
    size_t argumentUses = 0;
  };

  struct MathFrame {
    Kind kind = Kind::other;
    // Within a <bvar>: a name there declares an argument.
    bool inBvar = false;
    // The first child of an <apply>: a name there is the function called.
    bool head = false;
    size_t children = 0;
    size_t deepest = 0;
    // Whether the element (an apply) is of an operator that takes a degree
    // or a base; the operator's cost to the unit check (of a piecewise too).
    bool takesDegree = false;
    bool takesBase = false;
    Operator op = Operator::none;
    // Whether it is a power, or a root whose degree is given (the unit
    // check evaluates its exponent or degree: InputShape::powerEvaluations).
    bool power = false;
    bool root = false;
    // The cost of the children with calls put in, and how often the
    // arguments of the function being defined stand in them.
    FormulaCost cost;
    size_t argumentUses = 0;
    // An apply that calls a function of the file: that function, and its
    // largest argument and the most uses of arguments in one.
    const Function* callee = nullptr;
    FormulaCost largestArgument;
    size_t mostArgumentUses = 0;
  };

  void enter(std::string_view name) {
    if (!math_.empty()) {
      ++math_.back().children;
      ++formulaElements_;
    }
    shape_.deepestNesting = std::max(shape_.deepestNesting, depth_ + 1);
    if (++depth_ > kMaxElementNesting) {
      // Inside a formula it is the formula that is too deep.
      if (math_.empty()) {
        shape_.tooDeepLine = std::max<size_t>(line(), 1);
      } else {
        shape_.tooDeepMathLine = mathLine_;
      }
    }
    if (math_.empty() && name != "math") return;
    MathFrame frame;
    if (math_.empty()) {
      mathLine_ = std::max<size_t>(line(), 1);
      formulaElements_ = 0;
      formulaLeaves_ = 0;
    } else {
      MathFrame& parent = math_.back();
      frame.inBvar = parent.inBvar || parent.kind == Kind::bvar;
      frame.head = parent.kind == Kind::apply && parent.children == 1;
      // A call of one of the file's functions is priced as what it expands to.
      if (frame.head) {
        parent.op = name == "ci" ? Operator::linear : operatorOf(name);
        parent.power = name == "power";
        parent.root = name == "root";
      }
    }
    if (name == "apply") frame.kind = Kind::apply;
    if (name == "bvar") frame.kind = Kind::bvar;
    if (name == "piecewise") frame.op = Operator::choice;
    if (name == "ci") {
      frame.kind = Kind::name;
      name_.clear();
      nameTooLong_ = false;
    }
    math_.push_back(frame);
  }

  void leave() {
    closeAssociationList();
    unitCopies_.leave(depth_);
    if (opaqueDepth_ == depth_) opaqueDepth_ = 0;
    if (!packages_.empty()) packages_.pop_back();
    if (depth_) --depth_;
    if (function_.depth > depth_) function_ = Definition{};
    if (math_.empty()) return;
    // An integer's (or rational's) element ends, not its <sep/>.
    if (integer_ && depth_ + 1 == integerDepth_) endInteger();
    const MathFrame frame = math_.back();
    math_.pop_back();
    // An element is as deep as its deepest child and one level more for
    // each child: libSBML gives an operator of n operands n - 1 nested
    // nodes.
    const size_t levels = std::max<size_t>(frame.children + frame.deepest, 1);
    size_t uses = frame.argumentUses;
    FormulaCost cost = frame.cost;
    // A name is a leaf, or in a function's body the argument it names; so
    // are a number and a constant.
    bool leaf = !frame.head && !frame.inBvar && frame.children == 0;
    if (frame.kind == Kind::name) {
      uses = leaveName(frame);
      leaf = leaf && !uses;
    } else if (frame.callee) {
      cost = expandedCall(frame);
      uses = plus(uses, times(frame.callee->argumentUses, frame.mostArgumentUses));
    }
    if (leaf) {
      cost = leafCost();
      ++formulaLeaves_;
    }
    const size_t operands = frame.kind == Kind::apply && frame.children ? frame.children - 1 : frame.children;
    cost.price(operatorNanosecondsPerLeaf(frame.op, operands), operatorNanosecondsPerElementBelow(frame.op, operands),
               uses);
    cost.evaluatePowers(powerEvaluationsBelow(frame.op, operands), uses);
    if (frame.power) cost.addPower();
    // The element itself, unless it is a leaf (counted) or an argument's
    // use (the argument stands for it).
    if (!leaf && !(frame.kind == Kind::name && uses)) cost.elements = plus(cost.elements, 1);
    if (!math_.empty()) {
      MathFrame& parent = math_.back();
      parent.deepest = std::max(parent.deepest, levels);
      parent.cost.add(cost);
      parent.argumentUses = plus(parent.argumentUses, uses);
      if (parent.kind == Kind::apply && !frame.head) {
        parent.largestArgument.bound(cost);
        parent.mostArgumentUses = std::max(parent.mostArgumentUses, uses);
      }
      return;
    }
    // The <math> element is not one of the formula's elements.  A function
    // definition's body is not checked itself: it counts where it is called.
    const bool definition = function_.depth && function_.depth == depth_;
    noteFormula(levels, mathLine_, definition ? nullptr : &cost, formulaElements_, formulaLeaves_);
    if (definition && !function_.id.empty()) {
      Function& defined = functions_[function_.id];
      defined.body.bound(cost);
      defined.argumentUses = std::max(defined.argumentUses, uses);
    }
  }

  // What a call of one of the file's functions costs: libSBML's unit check
  // puts a copy of the function's body in place of the call, each of its
  // arguments in place of each use (bounded by their largest); the
  // arguments as written (and the elements of the call) are counted too.
  static FormulaCost expandedCall(const MathFrame& call) {
    const Function& callee = *call.callee;
    const FormulaCost& argument = call.largestArgument;
    FormulaCost cost;
    cost.leaves = plus(callee.body.leaves, times(callee.argumentUses, argument.leaves));
    cost.work = plus(plus(callee.body.work, times(callee.body.perArgumentLeaf, argument.leaves)),
                     plus(times(callee.argumentUses, argument.work), call.cost.work));
    cost.perArgumentLeaf =
        plus(plus(times(callee.body.perArgumentLeaf, call.mostArgumentUses),
                  times(callee.argumentUses, argument.perArgumentLeaf)),
             call.cost.perArgumentLeaf);
    cost.elements =
        plus(plus(callee.body.elements, times(callee.argumentUses, argument.elements)), call.cost.elements);
    cost.work = plus(cost.work, times(callee.body.perArgumentElement, argument.elements));
    cost.perArgumentElement =
        plus(plus(times(callee.body.perArgumentElement, call.mostArgumentUses),
                  times(callee.argumentUses, argument.perArgumentElement)),
             call.cost.perArgumentElement);
    // The powers as the leaves, each evaluated as often.
    cost.powers = plus(callee.body.powers, times(callee.argumentUses, argument.powers));
    cost.powerEvaluations =
        plus(plus(callee.body.powerEvaluations, times(callee.body.perArgumentPower, argument.powers)),
             plus(times(callee.argumentUses, argument.powerEvaluations), call.cost.powerEvaluations));
    cost.perArgumentPower = plus(plus(times(callee.body.perArgumentPower, call.mostArgumentUses),
                                      times(callee.argumentUses, argument.perArgumentPower)),
                                 call.cost.perArgumentPower);
    return cost;
  }

  // A <ci> ends: an argument declared, a function called or a name used;
  // the uses of the defined function's arguments it makes.
  size_t leaveName(const MathFrame& frame) {
    if (nameTooLong_) {
      // Not compared: a call of it, or a use of it in a function's body,
      // may stand for any of the file's functions or arguments.
      if ((frame.head || function_.depth) && !shape_.unboundedCallLine) shape_.unboundedCallLine = mathLine_;
      if (frame.head && function_.taken) calls_.callUnknown();
      return !frame.inBvar && !frame.head && function_.depth ? 1 : 0;
    }
    const std::string name(trimmed(name_));
    if (frame.inBvar) {
      if (function_.depth) arguments_.insert(name);
      return 0;
    }
    if (!frame.head) return function_.depth && arguments_.count(name) ? 1 : 0;
    ++shape_.functionCalls;
    if (function_.taken) calls_.call(name);
    MathFrame& call = math_.back();
    if (const auto known = functions_.find(name); known != functions_.end()) {
      call.callee = &known->second;
    } else {
      calledUndefined_.emplace(name, mathLine_);
    }
    return 0;
  }

  // A whole formula, of levels, written elements and written leaves, that
  // starts on the line; its cost when the unit check checks it (none: it
  // does not).
  void noteFormula(size_t levels, size_t line, const FormulaCost* cost, size_t elements, size_t leaves) {
    shape_.deepestMathLevels = std::max(shape_.deepestMathLevels, levels);
    if (levels > kMaxMathLevels && !shape_.tooDeepMathLine) shape_.tooDeepMathLine = line;
    if (!cost) return;
    ++shape_.formulas;
    unitCopies_.formula(cost->leaves);
    shape_.powerEvaluations = plus(shape_.powerEvaluations, cost->powerEvaluations);
    if (cost->leaves > leaves) shape_.namesPutIn = plus(shape_.namesPutIn, cost->leaves - leaves);
    // The time that grows with the file is not counted.
    const size_t allowance = times(elements, kUnitCheckElementAllowance);
    const size_t beyond = cost->work > allowance ? cost->work - allowance : 0;
    shape_.unitCheckWork = plus(shape_.unitCheckWork, beyond);
    if (beyond > costliestFormula_) {
      costliestFormula_ = beyond;
      shape_.costliestFormulaLine = line;
    }
  }

  // The function definition being read: the nesting of its element, its
  // id, and whether libSBML reads it as one (SBML, not annotation).
  struct Definition {
    size_t depth = 0;
    std::string id;
    bool taken = false;
  };

  xmlSAXHandler handler_{};
  xmlParserCtxtPtr context_ = nullptr;
  bool over_ = false;
  size_t depth_ = 0;
  // The bytes of the CDATA section being read (0 between sections) and
  // the line where it began.
  size_t cdataRun_ = 0;
  size_t cdataLine_ = 0;
  // The nesting of the annotation or notes whose content libSBML keeps as
  // XML (0: outside any); the package of each open element (an index of
  // packageNames_, or kNoPackage).
  size_t opaqueDepth_ = 0;
  static constexpr size_t kNoPackage = std::numeric_limits<size_t>::max();
  std::vector<size_t> packages_;
  std::vector<std::string> packageNames_;
  bool levelOne_ = false;      // the document is of level 1
  std::vector<MathFrame> math_;  // the open elements of the open formula
  size_t mathLine_ = 0;
  // The elements and leaves written in the open formula, and the most any
  // formula costs the unit check beyond its allowance.
  size_t formulaElements_ = 0;
  size_t formulaLeaves_ = 0;
  size_t costliestFormula_ = 0;
  std::string name_;  // the text of the open <ci>
  bool nameTooLong_ = false;
  // The function definitions read, the one being read and its arguments,
  // and the names called before a function of that name was defined (with
  // the line of the first such call).
  std::unordered_map<std::string, Function> functions_;
  Definition function_;
  std::unordered_set<std::string> arguments_;
  std::map<std::string, size_t> calledUndefined_;
  // The calls among the function definitions.
  FunctionCallGraph calls_;
  // The open lists of gene associations: the nesting of each one's
  // element, its elements so far and its line.
  struct AssociationList {
    size_t depth = 0;
    size_t elements = 0;
    size_t line = 0;
  };
  std::vector<AssociationList> associationLists_;
  // The compartments that name an outside compartment: id and outside.
  std::vector<std::pair<std::string, std::string>> outsides_;
  // The records and units libSBML's unit check will keep.
  UnitCopies unitCopies_;
  bool integer_ = false;     // within an integer's element
  std::string integerText_;  // its text so far
  size_t integerLine_ = 0;
  size_t integerDepth_ = 0;  // the nesting of its element
  InputShape shape_;
};

InputMeasure::InputMeasure() : parse_(std::make_unique<Parse>()) {}

InputMeasure::~InputMeasure() = default;

bool InputMeasure::feed(const char* data, size_t size, bool last) { return parse_->feed(data, size, last); }

bool InputMeasure::pastBounds() const { return parse_->beyondBounds(); }

InputShape InputMeasure::shape() const { return parse_->shape(); }

std::string textForParser(std::string text) {
  // libSBML reads a text up to its first zero byte, and gives one without
  // this declaration a UTF-8 declaration of its own.  A text that begins
  // with a UTF-8 byte-order mark is read as a file's bytes are, as it
  // stands: a declaration before the mark would make the mark, and the
  // text's own declaration after it, stray content.
  static constexpr std::string_view kDeclared = "<?xml version=";
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  text.resize(std::min(text.size(), text.find('\0')));
  if (text.compare(0, kDeclared.size(), kDeclared) != 0 && text.compare(0, kByteOrderMark.size(), kByteOrderMark) != 0) {
    text.insert(0, "<?xml version='1.0' encoding='UTF-8'?>\n");
  }
  return text;
}

InputShape measureInputShape(std::string_view text) {
  InputMeasure measure;
  constexpr size_t kBlock = size_t{1} << 20;
  for (size_t at = 0; at < text.size(); at += kBlock) {
    const size_t size = std::min(kBlock, text.size() - at);
    if (!measure.feed(text.data() + at, size, false)) return measure.shape();
  }
  measure.feed(nullptr, 0, true);
  return measure.shape();
}

size_t unitFormulaWork(const InputShape& shape) {
  const size_t lookups = times(times(shape.namesPutIn, shape.quantities), kReferenceLookupNanoseconds);
  return plus(shape.unitCheckWork, lookups);
}

UnitCheckCost unitCheckCost(const InputShape& shape, size_t budget) {
  if (shape.algebraicRules > kMaxUnitCheckedAlgebraicRules || shape.constraints > kMaxUnitCheckedConstraints) {
    return UnitCheckCost::kTooManyNamed;
  }
  if (shape.unboundedCallLine || unitFormulaWork(shape) > budget) return UnitCheckCost::kFormulasTooLarge;
  return plus(shape.elements, unitCheckMemoryWeight(shape)) > kMaxElements ? UnitCheckCost::kTooManyQuantities
                                                                           : UnitCheckCost::kAffordable;
}

size_t unitCheckMemoryWeight(const InputShape& shape) {
  return plus(times(shape.unitCheckRecords, kUnitCheckedQuantityWeight),
              times(shape.unitCheckCopies, kUnitCheckedUnitWeight));
}

size_t associationParseWork(const InputShape& shape) {
  return times(shape.associationListWork, kPackageListNanoseconds);
}

std::vector<std::string> packagesBeyondMemory(const InputShape& shape, const std::vector<std::string>& switchedOff) {
  std::vector<std::pair<size_t, std::string>> bySize;
  size_t weighed = shape.elements;
  for (const auto& [package, elements] : shape.packageElements) {
    if (std::find(switchedOff.begin(), switchedOff.end(), package) != switchedOff.end()) continue;
    bySize.emplace_back(elements, package);
    weighed = plus(weighed, times(elements, kPackageElementWeight - 1));
  }
  std::sort(bySize.begin(), bySize.end(), std::greater<>());
  std::vector<std::string> leftOut;
  for (const auto& [elements, package] : bySize) {
    if (weighed <= kMaxElements) break;
    leftOut.push_back(package);
    weighed -= times(elements, kPackageElementWeight - 1);
  }
  return leftOut;
}

namespace {

int shown(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

// Calls use with the catalog code and the arguments of the warning that
// the units of the shape were not checked.
template <class Use>
auto withUnitsSkipped(const InputShape& shape, size_t budget, Use use) {
  switch (unitCheckCost(shape, budget)) {
    case UnitCheckCost::kTooManyQuantities:
      return use(kstr::code(Code::KS_SBML_UNIT_CHECK_SKIPPED_QUANTITIES), shown(shape.unitCheckRecords),
                 shown(shape.unitCheckCopies), 0, 0);
    case UnitCheckCost::kTooManyNamed:
      return use(kstr::code(Code::KS_SBML_UNIT_CHECK_SKIPPED_NAMES), shown(shape.algebraicRules),
                 shown(shape.constraints), shown(kMaxUnitCheckedAlgebraicRules), shown(kMaxUnitCheckedConstraints));
    case UnitCheckCost::kAffordable:
    case UnitCheckCost::kFormulasTooLarge:
      break;
  }
  // A call whose expansion is not known is where the estimate fails.
  const size_t line = shape.unboundedCallLine ? shape.unboundedCallLine : shape.costliestFormulaLine;
  constexpr size_t kNanosecondsPerSecond = 1000000000;
  return use(kstr::code(Code::KS_SBML_UNIT_CHECK_SKIPPED), shown(shape.formulas), shown(budget / kNanosecondsPerSecond),
             shown(line), 0);
}

}  // namespace

std::string catalogText(uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  char* text = hbFormatMessage(code, args);
  va_end(args);
  std::string result = text ? text : "";
  hbFree(text);
  return result;
}

void warnUnitsSkipped(const InputShape& shape) {
  withUnitsSkipped(shape, kConsistencyCheckBudget, [](uint32_t code, auto... arguments) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_UNIT_CHECK_SKIPPED", code, arguments...);
  });
}

std::string unitsSkippedEntry(const InputShape& shape) {
  return "Kestrion:SBML_UNIT_CHECK_SKIPPED: " +
         withUnitsSkipped(shape, kValidateCheckBudget,
                          [](uint32_t code, auto... arguments) { return catalogText(code, arguments...); });
}

std::vector<PackageLeftOut> packagesLeftOut(const InputShape& shape, const std::vector<std::string>& switchedOff) {
  std::vector<PackageLeftOut> leftOut;
  bool fbc = false;
  for (const std::string& package : packagesBeyondMemory(shape, switchedOff)) {
    fbc = fbc || package == "fbc";
    leftOut.push_back({package, "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: " +
                                    catalogText(kstr::code(Code::KS_SBML_VALIDATE_PACKAGE_TOO_LARGE), package.c_str(),
                                                shown(shape.packageElements.at(package)),
                                                shown(kPackageElementWeight), shown(kMaxElements))});
  }
  if (!fbc && fbcParseTooCostly(shape)) {
    leftOut.push_back({"fbc", "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: " +
                                  catalogText(kstr::code(Code::KS_SBML_VALIDATE_FBC_NOT_PARSED),
                                              shown(shape.largestAssociationLine),
                                              shown(shape.largestAssociationList))});
  }
  return leftOut;
}

void warnChangedNumbers(const InputShape& shape) {
  if (const InputShape::Changed& integers = shape.clampedIntegers; integers.count) {
    const char* nearest = integers.first.front() == '-' ? "-2147483648" : "2147483647";
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_INTEGER_CLAMPED", kstr::code(Code::KS_SBML_INTEGER_CLAMPED),
                  shown(integers.count), integers.first.c_str(), shown(integers.line), nearest);
  }
  if (const InputShape::Changed& qualifiers = shape.qualifiersAsOperands; qualifiers.count) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND",
                  kstr::code(Code::KS_SBML_QUALIFIER_READ_AS_OPERAND), shown(qualifiers.count),
                  qualifiers.first.c_str(), shown(qualifiers.line));
  }
}

void refuseBeyondBounds(const InputShape& shape) {
  if (shape.tooDeepLine) {
    kstr_error("Kestrion:SBML_NESTING_TOO_DEEP", kstr::code(Code::KS_SBML_NESTING_TOO_DEEP),
               shown(kMaxElementNesting), shown(shape.tooDeepLine));
  }
  if (shape.tooDeepMathLine) {
    kstr_error("Kestrion:SBML_MATH_TOO_DEEP", kstr::code(Code::KS_SBML_MATH_TOO_DEEP), shown(shape.tooDeepMathLine),
               shown(kMaxElementNesting), shown(kMaxMathLevels));
  }
  if (shape.tooManyElementsLine) {
    kstr_error("Kestrion:SBML_TOO_MANY_ELEMENTS", kstr::code(Code::KS_SBML_TOO_MANY_ELEMENTS), shown(kMaxElements),
               shown(kComponentElementWeight), shown(shape.tooManyElementsLine));
  }
}

}  // namespace kstr::sbml
