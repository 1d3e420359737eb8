// libSBML's consistency check run as planned: in one call, or by steps in
// libSBML's order where the general checks run without the check of
// function definitions that call themselves.
#include "sbml/SBMLCheckRun.hpp"

#include <algorithm>
#include <array>

#include <sbml/SBMLTypes.h>
#include <sbml/extension/SBMLDocumentPlugin.h>
#include <sbml/validator/ConsistencyValidator.h>
#include <sbml/validator/VConstraint.h>

#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLLargeStack.hpp"

namespace kstr::sbml {

namespace {

using Categories = std::array<bool, kCheckCategories>;

// libSBML's category of each category, in the same order.
constexpr SBMLErrorCategory_t kLibsbmlCategories[] = {
#define KSTR_CHECK_CATEGORY(name, libsbmlCategory, shown) libsbmlCategory,
#include "sbml/SBMLCheckCategories.def"
};

constexpr size_t at(CheckCategory category) { return static_cast<size_t>(category); }

// The id of libSBML's check that no function definition calls itself
// (FunctionDefinitionRecursion, which logs its failures under this id).
constexpr unsigned kFunctionRecursionConstraint = 20303;
// libSBML's message that a unit names no unit definition (DanglingUnitSIdRef).
constexpr unsigned kDanglingUnitReference = 99303;

// libSBML's general checks but that one: libSBML's validator adds each of
// its checks through addConstraint.
class GeneralChecksWithoutRecursion : public ConsistencyValidator {
 public:
  void addConstraint(VConstraint* constraint) override {
    if (constraint->getId() == kFunctionRecursionConstraint) {
      delete constraint;
      return;
    }
    ConsistencyValidator::addConstraint(constraint);
  }
};

// Switches libSBML's check of the categories given on, of the others off.
void switchOn(SBMLDocument& document, const Categories& on) {
  for (size_t i = 0; i < kCheckCategories; ++i) document.setConsistencyChecks(kLibsbmlCategories[i], on[i]);
}

Categories only(CheckCategory category, bool runs) {
  Categories on{};
  on[at(category)] = runs;
  return on;
}

// Whether libSBML's check goes on past its identifier checks, which logged
// their messages after the first `before`: when they logged none, or when
// every message of the document is of a unit that names no unit
// definition.
bool goesOnPastIdentifiers(const SBMLErrorLog& log, unsigned before) {
  if (log.getNumErrors() == before) return true;
  for (unsigned i = 0; i < log.getNumErrors(); ++i) {
    if (log.getError(i)->getErrorId() != kDanglingUnitReference) return false;
  }
  return true;
}

// The general checks but the one, then the rules of the document's
// packages that run with them, as libSBML's check runs them (messages at
// their own severity); whether libSBML's check would go on past them: when
// its own general checks logged nothing, or the document holds no error.
bool checkGeneralWithoutRecursion(SBMLDocument& document) {
  SBMLErrorLog& log = *document.getErrorLog();
  const XMLErrorSeverityOverride_t severity = log.getSeverityOverride();
  log.setSeverityOverride(LIBSBML_OVERRIDE_DISABLED);
  GeneralChecksWithoutRecursion validator;
  validator.init();
  const unsigned found = validator.validate(document);
  if (found > 0) log.add(validator.getFailures());
  const bool goesOn = found == 0 || log.getNumFailsWithSeverity(LIBSBML_SEV_ERROR) == 0;
  switchOn(document, only(CheckCategory::general, true));
  for (unsigned i = 0; i < document.getNumPlugins(); ++i) {
    static_cast<SBMLDocumentPlugin*>(document.getPlugin(i))->checkConsistency();
  }
  log.setSeverityOverride(severity);
  return goesOn;
}

// The plan's categories, the general checks without the one, by steps.
void checkBySteps(SBMLDocument& document, const CheckPlan& plan) {
  const SBMLErrorLog& log = *document.getErrorLog();
  const unsigned before = log.getNumErrors();
  switchOn(document, only(CheckCategory::identifier, plan.runsCategory(CheckCategory::identifier)));
  document.checkConsistency();
  if (!goesOnPastIdentifiers(log, before) || !checkGeneralWithoutRecursion(document)) return;
  Categories rest = plan.runs;
  rest[at(CheckCategory::identifier)] = rest[at(CheckCategory::general)] = false;
  switchOn(document, rest);
  document.checkConsistency();
}

}  // namespace

void runPlannedChecks(SBMLDocument& document, const CheckPlan& plan, bool largeStack) {
  if (std::none_of(plan.runs.begin(), plan.runs.end(), [](bool runs) { return runs; })) return;
  runOnLargeStack(
      [&document, &plan] {
        if (plan.withoutFunctionRecursion) {
          checkBySteps(document, plan);
          return;
        }
        switchOn(document, plan.runs);
        document.checkConsistency();
      },
      largeStack);
}

}  // namespace kstr::sbml
