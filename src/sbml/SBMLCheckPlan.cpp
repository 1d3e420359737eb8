// The time of each category of libSBML's checks, estimated from a measured
// text, and the plan of which categories run within an allowance.
#include "sbml/SBMLCheckPlan.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLSaturating.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

using saturating::kMost;
using saturating::plus;
using saturating::times;

namespace {

constexpr size_t kNanosecondsPerSecond = 1000000000;

size_t variables(const InputShape& s) { return plus(s.compartments, plus(s.species, s.parameters)); }

// A kind of work of libSBML's checks whose time grows with the product of
// two counts of the file: the check looks each of `count` things up among
// `among` others one by one, or the like.  `nanoseconds` per pair, by
// category (in SBMLCheckCategories.def's order), measured on files of the
// shape that isolates it (libSBML 5.19, a shared 8-core machine), with a
// margin of about half; `phrase` says what the check does, with the two
// counts in this order.
struct Term {
  size_t (*count)(const InputShape&);
  size_t (*among)(const InputShape&);
  std::array<size_t, kCheckCategories> nanoseconds;
  const char* phrase;
};

// By category: identifier, general, SBO, MathML, unit, overdetermination,
// modelling practice.
const Term kTerms[] = {
    // Species references and names in formulas among the quantities (a
    // reaction network: general 0.3-1.9 ns, MathML 1.4-3.8, unit 4.9-13).
    {[](const InputShape& s) { return s.references; }, [](const InputShape& s) { return s.quantities; },
     {0, 2, 0, 5, 16, 0, 0},
     "looking up its %zu species references and names in formulas among its %zu components"},
    // A species' compartment, a compartment's outside, among the
    // compartments (compartments of one species each: 16 and 11).
    {[](const InputShape& s) { return s.compartmentLookups; }, [](const InputShape& s) { return s.compartments; },
     {0, 24, 0, 0, 16, 0, 0},
     "looking up its %zu references to compartments among its %zu compartments"},
    // The variable of a rule or an assignment among the compartments,
    // species and parameters (parameters of one rule each: 3.6, 17, 1).
    {[](const InputShape& s) { return s.variableLookups; }, variables, {0, 5, 0, 1, 24, 0, 2},
     "looking up the variables of its %zu rules and assignments among its %zu compartments, species and "
     "parameters"},
    // A component's units among the unit definitions (5.5 and 36).
    {[](const InputShape& s) { return s.unitLookups; }, [](const InputShape& s) { return s.unitDefinitions; },
     {8, 0, 0, 0, 50, 0, 0},
     "looking up its %zu references to units among its %zu unit definitions"},
    // A call among the function definitions (rules of one call each: 14,
    // 38 and 30).
    {[](const InputShape& s) { return s.functionCalls; },
     [](const InputShape& s) { return s.functionDefinitions; },
     {0, 20, 0, 56, 45, 0, 0},
     "looking up its %zu calls among its %zu function definitions"},
    // Every compartment's chain of outside compartments, step by step (a
    // chain: 2.2).
    {[](const InputShape& s) { return s.outsideSteps; }, [](const InputShape& s) { return s.compartments; },
     {0, 4, 0, 0, 0, 0, 0},
     "following the %zu steps of its chains of outside compartments among its %zu compartments"},
    // A group member or layout element among all elements (a group: 1.1).
    {[](const InputShape& s) { return s.packageLookups; }, [](const InputShape& s) { return s.elements; },
     {0, 2, 0, 0, 0, 0, 0},
     "looking up the %zu components its packages name among its %zu elements"},
    // A gene product reference among the gene products (a genome-scale
    // model: 15).
    {[](const InputShape& s) { return s.geneProductReferences; },
     [](const InputShape& s) { return s.geneProducts; },
     {0, 20, 0, 0, 0, 0, 0},
     "looking up its %zu gene product references among its %zu gene products"},
    // Each algebraic rule and constraint the unit check names, among the
    // quantities' units (900 algebraic rules: 42; 5,000 constraints: 27).
    {[](const InputShape& s) { return plus(s.algebraicRules, s.constraints); },
     [](const InputShape& s) { return s.quantities; },
     {0, 0, 0, 0, 60, 0, 0},
     "looking up its %zu algebraic rules and constraints among the units of its %zu components"},
    // With algebraic rules, the equations matched with the variables.
    {[](const InputShape& s) { return s.algebraicRules ? s.quantities : size_t{0}; }, variables,
     {0, 0, 0, 0, 0, 2, 0},
     "matching its %zu equations with its %zu variables"},
    // In level 3, each species among the species references.
    {[](const InputShape& s) { return s.levelThree ? s.species : size_t{0}; },
     [](const InputShape& s) { return s.references; },
     {0, 0, 0, 0, 25, 0, 0},
     "looking for each of its %zu species among its %zu species references"},
};

size_t termWork(const Term& term, const InputShape& shape, CheckCategory category) {
  const size_t nanoseconds = term.nanoseconds[static_cast<size_t>(category)];
  return nanoseconds ? times(times(term.count(shape), term.among(shape)), nanoseconds) : 0;
}

// The entries of the map of values the unit check makes at each evaluation
// of a power, and what it takes per entry.
size_t powerWork(const InputShape& shape) {
  const size_t entries = plus(variables(shape), shape.stoichiometryReferences);
  const size_t perEntry = plus(kPowerComponentNanoseconds, times(kPowerComponentRuleNanoseconds,
                                                                 plus(shape.rules, shape.initialAssignments)));
  return times(times(shape.powerEvaluations, entries), perEntry);
}

// The phrase (with its two counts) saying what most of a category's time
// goes to.
std::string costliestPart(const InputShape& shape, CheckCategory category) {
  const Term* costliest = nullptr;
  size_t most = 0;
  for (const Term& term : kTerms) {
    const size_t work = termWork(term, shape, category);
    if (work > most) {
      most = work;
      costliest = &term;
    }
  }
  char text[256];
  if (category == CheckCategory::units && powerWork(shape) >= most && powerWork(shape) >= unitFormulaWork(shape)) {
    std::snprintf(text, sizeof text,
                  "evaluating powers %zu times, each time listing the values of its %zu compartments, species, "
                  "parameters and species references",
                  shape.powerEvaluations, plus(variables(shape), shape.stoichiometryReferences));
  } else if (category == CheckCategory::units && unitFormulaWork(shape) >= most) {
    std::snprintf(text, sizeof text, "working out the units of its %zu formulas", shape.formulas);
  } else if (category == CheckCategory::general && functionRecursionCheckWork(shape) >= most) {
    std::snprintf(text, sizeof text,
                  "checking that none of its function definitions calls itself, through %zu pairs of a definition "
                  "and one it reaches",
                  shape.functionRecursion.listEntries);
  } else if (costliest) {
    std::snprintf(text, sizeof text, costliest->phrase, costliest->count(shape), costliest->among(shape));
  } else {
    return "on its size";
  }
  return text;
}

int seconds(size_t nanoseconds) {
  return static_cast<int>(std::min<size_t>(plus(nanoseconds, kNanosecondsPerSecond / 2) / kNanosecondsPerSecond,
                                           INT_MAX));
}
int secondsUp(size_t nanoseconds) {
  return static_cast<int>(std::min<size_t>(plus(nanoseconds, kNanosecondsPerSecond - 1) / kNanosecondsPerSecond,
                                           INT_MAX));
}
int shown(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

// Calls use with the catalog code and arguments of the warning that says
// why the check was left out.  A unit check left out for a reason of its
// own (unitsLeftOutForTheirOwnReason) is said by the unit check's own
// warning (useUnits).
template <class Use, class UseUnits>
auto withLeftOut(const InputShape& shape, const LeftOutCheck& check, size_t budget, Use use, UseUnits useUnits) {
  if (check.functionRecursionOnly) {
    const FunctionCallWork& calls = shape.functionRecursion;
    return use(kstr::code(Code::KS_SBML_FUNCTION_RECURSION_CHECK_SKIPPED), secondsUp(check.estimate),
               seconds(check.left), seconds(budget), calls.widestId.c_str(), shown(calls.widestLine),
               shown(calls.widestReach));
  }
  if (check.category == CheckCategory::units && check.estimate <= check.left) return useUnits();
  return use(kstr::code(Code::KS_SBML_CHECK_CATEGORY_SKIPPED), categoryName(check.category),
             secondsUp(check.estimate), seconds(check.left), seconds(budget),
             costliestPart(shape, check.category).c_str());
}

// Whether the unit check is left out for a reason its own warning says
// (warnUnitsSkipped): its memory, the names it gives, a call whose
// expansion is not known, or formulas one of which takes it past the
// allowance.  Its other time is weighed with the other categories'.
bool unitsLeftOutForTheirOwnReason(const InputShape& shape, size_t budget) {
  switch (unitCheckCost(shape, budget)) {
    case UnitCheckCost::kAffordable:
      return false;
    case UnitCheckCost::kTooManyQuantities:
    case UnitCheckCost::kTooManyNamed:
      return true;
    case UnitCheckCost::kFormulasTooLarge:
      break;
  }
  return shape.unboundedCallLine || shape.costliestFormulaLine;
}

}  // namespace

const char* categoryName(CheckCategory category) {
  static constexpr const char* kNames[] = {
#define KSTR_CHECK_CATEGORY(name, libsbmlCategory, shown) shown,
#include "sbml/SBMLCheckCategories.def"
  };
  return kNames[static_cast<size_t>(category)];
}

size_t functionRecursionCheckWork(const InputShape& shape) {
  return times(shape.functionRecursion.copiedEntries(), kFunctionRecursionEntryNanoseconds);
}

size_t categoryCheckWork(const InputShape& shape, CheckCategory category) {
  size_t work = 0;
  for (const Term& term : kTerms) work = plus(work, termWork(term, shape, category));
  if (category == CheckCategory::general) work = plus(work, functionRecursionCheckWork(shape));
  if (category == CheckCategory::units) work = plus(work, plus(unitFormulaWork(shape), powerWork(shape)));
  return work;
}

InputShape withoutPackages(InputShape shape, const std::vector<std::string>& switchedOff) {
  const auto off = [&switchedOff](const std::string& package) {
    return std::find(switchedOff.begin(), switchedOff.end(), package) != switchedOff.end();
  };
  if (off("fbc")) shape.geneProductReferences = shape.geneProducts = 0;
  bool lookupsLeft = false;
  for (const char* package : {"groups", "layout"}) {
    lookupsLeft = lookupsLeft || (shape.packageElements.count(package) && !off(package));
  }
  if (!lookupsLeft) shape.packageLookups = 0;
  return shape;
}

CheckPlan planChecks(const InputShape& shape, size_t budget) {
  CheckPlan plan;
  size_t left = budget;
  for (size_t at = 0; at < kCheckCategories; ++at) {
    const auto category = static_cast<CheckCategory>(at);
    const size_t work = categoryCheckWork(shape, category);
    if (category == CheckCategory::units && unitsLeftOutForTheirOwnReason(shape, budget)) {
      plan.leftOut.push_back(LeftOutCheck{category, false, std::min(work, left), left});
      continue;
    }
    const size_t without = category == CheckCategory::general ? work - functionRecursionCheckWork(shape) : work;
    if (without > left) {
      plan.leftOut.push_back(LeftOutCheck{category, false, work, left});
      continue;
    }
    plan.runs[at] = true;
    if (work <= left) {
      left -= work;
      continue;
    }
    plan.withoutFunctionRecursion = true;
    plan.leftOut.push_back(LeftOutCheck{category, true, functionRecursionCheckWork(shape), left - without});
    left -= without;
  }
  return plan;
}

void warnChecksLeftOut(const InputShape& shape, const CheckPlan& plan) {
  for (const LeftOutCheck& check : plan.leftOut) {
    withLeftOut(
        shape, check, kConsistencyCheckBudget,
        [](uint32_t code, auto... arguments) {
          hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED", code, arguments...);
        },
        [&shape] { warnUnitsSkipped(shape); });
  }
}

std::vector<std::string> checksLeftOutEntries(const InputShape& shape, const CheckPlan& plan) {
  std::vector<std::string> entries;
  for (const LeftOutCheck& check : plan.leftOut) {
    entries.push_back(withLeftOut(
        shape, check, kValidateCheckBudget,
        [](uint32_t code, auto... arguments) {
          return "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: " + catalogText(code, arguments...);
        },
        [&shape] { return unitsSkippedEntry(shape); }));
  }
  return entries;
}

}  // namespace kstr::sbml
