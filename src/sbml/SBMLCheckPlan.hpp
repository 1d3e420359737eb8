// The plan of libSBML's consistency check of a measured SBML text: the time
// each of libSBML's categories of checks would take on it, and which of
// them run within an allowance of time (the read's, kConsistencyCheckBudget,
// or validation's, kValidateCheckBudget), the others left out, each named
// with why.  The read and validation both plan with planChecks and run the
// plan with runPlannedChecks (SBMLCheckRun.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/KelborApi.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace kstr::sbml {

// libSBML's categories of checks, in the order it runs them.
enum class CheckCategory : unsigned char {
#define KSTR_CHECK_CATEGORY(name, libsbmlCategory, shown) name,
#include "sbml/SBMLCheckCategories.def"
};
inline constexpr size_t kCheckCategories = 0
#define KSTR_CHECK_CATEGORY(name, libsbmlCategory, shown) +1
#include "sbml/SBMLCheckCategories.def"
    ;
// The name a message gives the category ("general", "MathML", ...).
KELBOR_API const char* categoryName(CheckCategory category);

// The nanoseconds libSBML's check of function definitions that call
// themselves (a general check) takes per entry of its list it copies
// (FunctionCallWork::copiedEntries), measured on chains, webs and fans of
// definitions (35-96 ns).
inline constexpr size_t kFunctionRecursionEntryNanoseconds = 100;
// Each evaluation of a power (InputShape::powerEvaluations) makes the unit
// check list the value of every compartment, species, parameter and
// species reference of the model, looking each up among the rules and the
// initial assignments: these nanoseconds per entry, and these more per
// entry and rule or initial assignment (measured 200 and 2.5).
inline constexpr size_t kPowerComponentNanoseconds = 300;
inline constexpr size_t kPowerComponentRuleNanoseconds = 4;

// The nanoseconds libSBML's check of the category would take on a document
// of this shape: the time that grows with the product of two of its counts
// (the check looks components up one by one in lists, and the like), and
// for the unit check the time its formulas take beyond the time that grows
// with the file (unitFormulaWork).  A count that would pass the range of a
// size_t gives its largest value.
KELBOR_API size_t categoryCheckWork(const InputShape& shape, CheckCategory category);
// The part of the general check's time that its check of function
// definitions that call themselves takes.
KELBOR_API size_t functionRecursionCheckWork(const InputShape& shape);

// The shape of what validation checks of a document it reads without the
// packages named: the lookups of fbc's gene product references are not
// made without fbc, nor those of group members and layout elements when
// every one of those packages the document uses is left out.
KELBOR_API InputShape withoutPackages(InputShape shape, const std::vector<std::string>& switchedOff);

// A category of checks, or one check, that a plan leaves out.
struct LeftOutCheck {
  CheckCategory category = CheckCategory::identifier;
  // Only the check of function definitions that call themselves: the
  // rest of the general checks run.
  bool functionRecursionOnly = false;
  // The nanoseconds it would take and those left of the allowance when it
  // was planned; estimate <= left for a unit check left out for the
  // reasons of unitCheckCost other than time (memory, names).
  size_t estimate = 0;
  size_t left = 0;
};

struct CheckPlan {
  // The categories that run.
  std::array<bool, kCheckCategories> runs{};
  // The general checks run without the check of function definitions that
  // call themselves.
  bool withoutFunctionRecursion = false;
  // What is left out, in libSBML's order.
  std::vector<LeftOutCheck> leftOut;

  bool runsCategory(CheckCategory category) const { return runs[static_cast<size_t>(category)]; }
};

// The categories of checks that run within the allowance (nanoseconds):
// each in libSBML's order runs when its time fits in what the categories
// before it left of the allowance, and is left out otherwise; the general
// checks whose time passes it only by the check of function definitions
// that call themselves run without that check.  The unit check is also
// left out for the reasons of unitCheckCost.
KELBOR_API CheckPlan planChecks(const InputShape& shape, size_t budget);

// Warns "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED" (or
// "Kestrion:SBML_UNIT_CHECK_SKIPPED") for each check the read's plan leaves
// out, saying why.
void warnChecksLeftOut(const InputShape& shape, const CheckPlan& plan);
// Validation's entries for the checks its plan leaves out: each the
// warning's identifier, ": " and its text.
std::vector<std::string> checksLeftOutEntries(const InputShape& shape, const CheckPlan& plan);

}  // namespace kstr::sbml
