// Rules read from SBML.
#include "sbml/SBMLRule.hpp"

#include <sbml/SBMLTypes.h>

#include <memory>
#include <optional>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "host/Host.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/BRule.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLMathText.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

namespace {

void warnMissingVariable(const char* kind, const std::string& variable) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:RuleMissingRuleVar", kstr::code(Code::KS_RULE_MISSING_RULE_VAR),
                kind, variable.c_str());
}

// Whether the metaid marks an assignment rule the engine wrote as an
// initial assignment: the write gives such a rule the metaid
// "initialAssignment" or "initialAssignment_" and its variable's id, and a
// repeated one "repeatedAssignment...".  Only that marker counts, never the
// word elsewhere in the metaid (a variable's id may hold it).
bool metaIdMarksInitial(const std::string& metaId) {
  static const std::string marker = "initialAssignment";
  return metaId.compare(0, marker.size(), marker) == 0 &&
         (metaId.size() == marker.size() || metaId[marker.size()] == '_');
}

}  // namespace

SBMLRule::SBMLRule(Rule* rule) : SBMLComponent(rule) {}

Rule* SBMLRule::rule() const { return static_cast<Rule*>(element_); }

SBMLRule::~SBMLRule() { SBMLRule::releaseInterface(); }

void SBMLRule::releaseInterface() { clearInterface(); }

std::string SBMLRule::assignmentTypeText() const {
  const SBMLConversionContext& context = currentContext();
  if (!context.isToolVersionPresent()) return "repeatedAssignment";
  if (context.isToolVersionBelow(2, 2.0, 0.0)) return "initialAssignment";
  if (rule()->isSetMetaId() && metaIdMarksInitial(rule()->getMetaId())) return "initialAssignment";
  return "repeatedAssignment";
}

void SBMLRule::addToModel() {
  SBMLConversionContext& context = currentContext();
  Rule* element = rule();
  const ASTNode* math = element->getMath();
  if (!math) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:EmptyRule", kstr::code(Code::KS_EMPTY_RULE));
    return;
  }
  // The model's name of the variable ("" when it names nothing read).  A
  // rule has no name: it is shown by its variable, as the model names it.
  const std::string modelVariable =
      element->isSetVariable() ? assignedVariableName(context, element->getVariable()) : std::string();
  const std::string where = element->isSetVariable()
                                ? "the rule for '" + (modelVariable.empty() ? element->getVariable() : modelVariable) + "'"
                            : element->isAlgebraic() ? std::string("an algebraic rule")
                                                     : std::string("a rule without a variable");
  const std::optional<std::string> read =
      formulaFromMath(context, *math, nullptr, where, element->getLevel() == 1 ? element->getFormula() : "");
  if (!read) return;
  std::string formula = *read;
  std::string type = assignmentTypeText();
  std::string variable;
  const bool variableSet = element->isSetVariable();
  if (element->isAlgebraic()) {
    type = "algebraic";
  } else if (element->isRate()) {
    type = "rate";
    if (variableSet) variable = element->getVariable();
    if (!variableSet) warnMissingVariable("Rate", variable);
  } else if (element->isAssignment()) {
    if (variableSet) variable = element->getVariable();
    if (!variableSet) warnMissingVariable("Assignment", variable);
  }
  if (type != "algebraic") {
    if (variable.empty()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:EmptyRuleVariable", kstr::code(Code::KS_EMPTY_RULE_VARIABLE));
      return;
    }
    std::string name = modelVariable;
    if (name.empty()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:RuleVariableDoesNotResolve",
                    kstr::code(Code::KS_RULE_VARIABLE_DOES_NOT_RESOLVE), variable.c_str());
      name = variable;
    }
    formula = name + " = " + formula;
  }
  HostArgs args;
  args.handle(context.getModelHandle()).text(formula).text(type);
  bindInterface(callHostForHandle("addrule", args, true), true);
  if (!getInterface()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnableToCreateRule", kstr::code(Code::KS_UNABLE_TO_CREATE_RULE),
                  formula.c_str());
    return;
  }
  warnFormulasNotParsed(getComponent(), where);
}

void SBMLRule::importElement() {
  addToModel();
  if (getInterface()) importNotesAndAnnotation(*this);
}

// --- write -------------------------------------------------------------------------------

bool SBMLRule::setMathOrLeaveOut(Rule& created, const ASTNode& math, const std::string& text) {
  if (!checkSetter(setMathOf(created, math), "math", text, *getComponent())) {
    // A rule without math is no rule: the one just made goes again.
    Model* sbmlModel = currentContext().getSBMLModel();
    delete sbmlModel->removeRule(sbmlModel->getNumRules() - 1);
    return false;
  }
  setElement(&created);
  return true;
}

void SBMLRule::exportElement() {
  auto* modelRule = dynamic_cast<BRule*>(getComponent());
  const SBMLConversionContext& context = currentContext();
  kstr::sbml::ExportPlan::Rule* planned =
      modelRule && context.getExportPlan() ? context.getExportPlan()->find(*modelRule) : nullptr;
  if (!planned) return;
  Model* sbmlModel = context.getSBMLModel();
  Rule* created = nullptr;
  switch (planned->kind) {
    case kstr::sbml::ExportPlan::RuleKind::algebraic:
      created = sbmlModel->createAlgebraicRule();
      break;
    case kstr::sbml::ExportPlan::RuleKind::rate:
      created = sbmlModel->createRateRule();
      break;
    case kstr::sbml::ExportPlan::RuleKind::assignment: {
      created = sbmlModel->createAssignmentRule();
      // The reader tells the two kinds apart by their metaid.
      const char* keyword = planned->initial ? "initialAssignment" : "repeatedAssignment";
      // Made from the rule's variable, not its generated ID: writing a
      // model twice gives the same document.
      const std::string typed =
          planned->variableId.empty() ? std::string(keyword) : std::string(keyword) + "_" + planned->variableId;
      const char* read = modelRule->getMetaId();
      const bool readFits = read && planned->initial == metaIdMarksInitial(read);
      setMetaId(*created, readFits ? read : typed, typed, *modelRule);
      break;
    }
  }
  if (!planned->variableId.empty()) {
    checkSetter(created->setVariable(planned->variableId), "variable", planned->variableId, *modelRule);
  }
  const bool written = setMathOrLeaveOut(*created, *planned->math, modelRule->getRuleString());
  planned->math.reset();
  if (!written) return;
  exportNotesAndAnnotation(*this);
}
