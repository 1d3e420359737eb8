// Formula translation between SBML math trees and model formulas.
#include "sbml/SBMLExpressionObject.hpp"

#include <algorithm>

#include <sbml/Model.h>
#include <sbml/math/ASTNode.h>

#include <ks_utils/Identifiers.hpp>
#include <ks_utils/MParseTree.hpp>

#include "core/KelborComponent.hpp"
#include "expressions/Expression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/Host.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLMathText.hpp"
#include "sbml/SBMLParameter.hpp"

using Code = kstr::MessageCode;

namespace {

// The model name of an SBML id: a local parameter first, then the species,
// compartments and parameters read so far, then the reactions read so far.
// Empty when nothing has the id.
std::string modelNameOf(SBMLConversionContext& context, const std::string& id,
                        const SBMLExpressionObject::LocalNames* localNames) {
  if (localNames) {
    auto it = localNames->find(id);
    if (it != localNames->end()) {
      std::string name = it->second;
      return bracketNameIfNotValidIdentifier(name);
    }
  }
  const SBMLConversionContext::Converters* kinds = context.findConverters(id);
  if (!kinds) {
    // A reaction's id stands for its rate: the reaction's name in the
    // model, or its default name when it has none.
    const KelborComponent* reaction = context.findReaction(id);
    if (!reaction) return std::string();
    if (reaction->getName().empty()) return reaction->getDefaultName();
    return kstr::sbml::formulaNameOf(*reaction);
  }
  SBMLComponent* converter = kinds->species ? kinds->species : kinds->compartment ? kinds->compartment : kinds->parameter;
  KelborComponent* component = converter ? converter->getComponent() : nullptr;
  return component ? kstr::sbml::formulaNameOf(*component) : std::string();
}

}  // namespace

std::optional<std::string> SBMLExpressionObject::formulaFromMath(SBMLConversionContext& context,
                                                                 const ASTNode& math,
                                                                 const LocalNames* localNames,
                                                                 const std::string& where) {
  const char* fault = nullptr;
  const Model* file = context.getSBMLModel();
  std::string formula = kstr::sbml::hostFormulaOf(
      math, [&context, localNames](const std::string& id) { return modelNameOf(context, id, localNames); },
      fault, [file](const std::string& id) { return file && file->getFunctionDefinition(id); });
  if (fault) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_MATH_NOT_READ", kstr::code(Code::KS_SBML_MATH_NOT_READ),
                  where.c_str(), fault);
    return std::nullopt;
  }
  return formula;
}

void SBMLExpressionObject::warnFormulasNotParsed(const KelborComponent* component, const std::string& where) {
  const auto* owner = dynamic_cast<const ExpressionBasedComponent*>(component);
  if (!owner) return;
  for (const ExpressionBasedComponent::ExpressionPtr& formula : owner->getFormulaExpressions()) {
    if (!formula || formula->isSyntacticallyValid()) continue;
    const std::string text = formula->getExpressionString();
    if (text.empty()) continue;
    hb_warning_id(hbGetWarningContext(), "Kestrion:ParseErrorReplacingFunctions",
                  kstr::code(Code::KS_PARSE_ERROR_REPLACING_FUNCTIONS1), (text + "\n (" + where + ")").c_str());
  }
}

ASTNode* SBMLExpressionObject::mathFromFormula(const std::string& formula, const ExpressionBasedComponent* owner,
                                               const std::string& where, const WrittenIdOf& idOf,
                                               WrittenNames* names, const MParseTree* parsed) {
  const auto idOfName = [owner, &idOf, names](const std::string& name) -> const char* {
    const KelborComponent* component = owner ? owner->denotes(name) : nullptr;
    if (!component) return nullptr;
    if (names) names->components.push_back(component);
    return idOf ? idOf(*component) : nullptr;
  };
  const auto noForm = [&where, names](const std::string& function) {
    if (!names) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFunctionWithoutMathML",
                    kstr::code(Code::KS_SBML_FUNCTION_WITHOUT_MATHML), function.c_str(), where.c_str());
    } else if (std::find(names->withoutForm.begin(), names->withoutForm.end(), function) == names->withoutForm.end()) {
      names->withoutForm.push_back(function);
    }
  };
  // A name the binding says denotes nothing, and that is none of the
  // host's constants, is unresolved.
  const auto nameLeft = [names](const std::string& name) {
    if (names && std::find(names->unresolved.begin(), names->unresolved.end(), name) == names->unresolved.end()) {
      names->unresolved.push_back(name);
    }
  };
  return kstr::sbml::mathOfHostFormula(formula, idOfName, noForm, where, parsed, nameLeft);
}

void SBMLExpressionObject::warnWithoutForm(const WrittenNames& names, const std::string& where) {
  for (const std::string& function : names.withoutForm) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFunctionWithoutMathML",
                  kstr::code(Code::KS_SBML_FUNCTION_WITHOUT_MATHML), function.c_str(), where.c_str());
  }
}
