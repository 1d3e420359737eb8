// Formula translation between SBML math trees and model formulas.
#include "sbml/SBMLExpressionObject.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sbml/Model.h>
#include <sbml/math/ASTNode.h>

#include <ks_utils/Identifiers.hpp>
#include <ks_utils/MParseTree.hpp>

#include "core/KelborComponent.hpp"
#include "expressions/Expression.hpp"
#include "expressions/ExpressionBasedComponent.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLMathText.hpp"
#include "sbml/SBMLMathWalk.hpp"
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
    // model, or its default name when it has none; over the factor the
    // read put on its rate, where it put one (the value the file gives it).
    const KelborComponent* reaction = context.findReaction(id);
    if (!reaction) return std::string();
    const std::string name =
        reaction->getName().empty() ? reaction->getDefaultName() : kstr::sbml::formulaNameOf(*reaction);
    const std::string* factor = context.findRateFactor(id);
    return factor ? "(" + name + " / " + *factor + ")" : name;
  }
  SBMLComponent* converter = kinds->species ? kinds->species : kinds->compartment ? kinds->compartment : kinds->parameter;
  KelborComponent* component = converter ? converter->getComponent() : nullptr;
  return component ? kstr::sbml::formulaNameOf(*component) : std::string();
}

}  // namespace

namespace {

// A leaf of a level 1 formula's tree that libSBML's parse may have made of
// a name: a constant, or a number that is no finite number.
bool isConstantLeaf(const ASTNode& node) {
  switch (node.getType()) {
    case AST_CONSTANT_E:
    case AST_CONSTANT_PI:
    case AST_CONSTANT_TRUE:
    case AST_CONSTANT_FALSE:
      return true;
    default:
      return node.isNumber() && !node.isInteger() && !std::isfinite(node.getReal());
  }
}

// The leaves of the tree that a name or a number of the formula text
// became, in the order of the text (names, the constants libSBML reads some
// names as, and numbers that are no finite number).
std::vector<ASTNode*> operandLeaves(ASTNode& math) {
  std::vector<ASTNode*> leaves;
  std::vector<std::pair<ASTNode*, size_t>> waiting;
  kstr::sbml::walkMath(&math, waiting, [&leaves](ASTNode* node, size_t) {
    if (node->getNumChildren() > 0) return;
    const ASTNodeType_t type = node->getType();
    if (type == AST_NAME || type == AST_NAME_TIME || isConstantLeaf(*node)) leaves.push_back(node);
  });
  return leaves;
}

// The operands of a level 1 formula text, in order: each name that is not
// called (no "(" after it), and "" for each number that is no finite
// number.
std::vector<std::string> operandsOf(const std::string& formula) {
  std::vector<std::string> operands;
  const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < formula.size() && isNameChar(formula[end])) ++end;
      size_t next = end;
      while (next < formula.size() && std::isspace(static_cast<unsigned char>(formula[next]))) ++next;
      if (next == formula.size() || formula[next] != '(') operands.push_back(formula.substr(i, end - i));
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      char* end = nullptr;
      const double value = std::strtod(formula.c_str() + i, &end);
      if (!std::isfinite(value)) operands.push_back(std::string());
      i = std::max(i + 1, static_cast<size_t>(end - formula.c_str()));
    } else {
      ++i;
    }
  }
  return operands;
}

// Level 1 has no constants, but libSBML's parse of a level 1 formula reads
// some names (inf, INF, nan, NaN, exponentiale, pi, true, false) as
// constants.  The tree with each such leaf made the name it was written as
// again, wherever a component of that name exists; null when no leaf is
// (or when the leaves cannot be matched to the text's names).  A deep tree
// is copied, and freed, on the large stack (libSBML recurses).
struct ReboundTree {
  std::unique_ptr<ASTNode> tree;
  bool deep = false;
  ReboundTree() = default;
  ReboundTree(ReboundTree&&) = default;
  ReboundTree& operator=(ReboundTree&&) = default;
  ~ReboundTree() {
    if (tree) kstr::sbml::runOnLargeStack([this] { tree.reset(); }, deep);
  }
};

ReboundTree namesAsWritten(const ASTNode& math, const std::string& formula,
                           const std::function<bool(const std::string&)>& isComponent) {
  bool constants = false;
  size_t deepest = 0;
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  kstr::sbml::walkMath(&math, waiting, [&](const ASTNode* node, size_t levels) {
    constants = constants || isConstantLeaf(*node);
    deepest = std::max(deepest, levels);
  });
  ReboundTree copy;
  if (!constants) return copy;
  const std::vector<std::string> operands = operandsOf(formula);
  copy.deep = deepest > kstr::sbml::kShallowNesting;
  kstr::sbml::runOnLargeStack([&] { copy.tree.reset(math.deepCopy()); }, copy.deep);
  const std::vector<ASTNode*> leaves = operandLeaves(*copy.tree);
  if (leaves.size() != operands.size()) return ReboundTree();
  bool changed = false;
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (operands[i].empty() || !isConstantLeaf(*leaves[i]) || !isComponent(operands[i])) continue;
    leaves[i]->setType(AST_NAME);
    leaves[i]->setName(operands[i].c_str());
    changed = true;
  }
  return changed ? std::move(copy) : ReboundTree();
}

}  // namespace

namespace {

// The reaction id of a quotient this tool's write made of a reaction's rate
// over the factor its law was written with (SBMLConversionContext::
// setWrittenRateFactor), or null.
const char* rateOverWrittenFactor(const SBMLConversionContext& context, const ASTNode& node) {
  if (node.getType() != AST_DIVIDE || node.getNumChildren() != 2) return nullptr;
  const ASTNode& name = *node.getChild(0);
  const ASTNode& number = *node.getChild(1);
  if (name.getType() != AST_NAME || !name.getName() || !number.isNumber()) return nullptr;
  const double* factor = context.findWrittenRateFactor(name.getName());
  const double value = number.isInteger() ? static_cast<double>(number.getInteger()) : number.getReal();
  return factor && kstr::units::isSameMeaningFactor(value / *factor) ? name.getName() : nullptr;
}

// A copy of the tree with each such quotient the reaction's name alone: the
// model's rate, which the written quotient stood for; none when it holds
// none.  A deep tree is copied, and freed, on the large stack.
ReboundTree withoutWrittenRateFactors(const SBMLConversionContext& context, const ASTNode& math) {
  bool found = false;
  size_t deepest = 0;
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  kstr::sbml::walkMath(&math, waiting, [&](const ASTNode* node, size_t levels) {
    found = found || rateOverWrittenFactor(context, *node);
    deepest = std::max(deepest, levels);
  });
  ReboundTree copy;
  if (!found) return copy;
  copy.deep = deepest > kstr::sbml::kShallowNesting;
  kstr::sbml::runOnLargeStack([&] { copy.tree.reset(math.deepCopy()); }, copy.deep);
  if (rateOverWrittenFactor(context, *copy.tree)) {
    ASTNode* name = copy.tree->getChild(0)->deepCopy();
    kstr::sbml::runOnLargeStack([&] { copy.tree.reset(name); }, copy.deep);
    return copy;
  }
  std::vector<std::pair<ASTNode*, size_t>> nodes;
  kstr::sbml::walkMath(copy.tree.get(), nodes, [&](ASTNode* node, size_t) {
    for (unsigned i = 0; i < node->getNumChildren(); ++i) {
      if (!rateOverWrittenFactor(context, *node->getChild(i))) continue;
      ASTNode* name = node->getChild(i)->getChild(0)->deepCopy();
      if (node->replaceChild(i, name, true) != LIBSBML_OPERATION_SUCCESS) delete name;
    }
  });
  return copy;
}

}  // namespace

std::optional<std::string> SBMLExpressionObject::formulaFromMath(SBMLConversionContext& context,
                                                                 const ASTNode& math,
                                                                 const LocalNames* localNames,
                                                                 const std::string& where,
                                                                 const std::string& levelOneFormula) {
  const char* fault = nullptr;
  const Model* file = context.getSBMLModel();
  const auto nameOf = [&context, localNames](const std::string& id) { return modelNameOf(context, id, localNames); };
  ReboundTree rebound;
  if (context.hasWrittenRateFactors()) rebound = withoutWrittenRateFactors(context, math);
  if (context.getSBMLLevel() == 1 && !levelOneFormula.empty()) {
    rebound = namesAsWritten(math, levelOneFormula, [&nameOf](const std::string& id) { return !nameOf(id).empty(); });
  }
  std::string formula = kstr::sbml::hostFormulaOf(
      rebound.tree ? *rebound.tree : math, nameOf, fault,
      [file](const std::string& id) { return file && file->getFunctionDefinition(id); });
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
    } else if (names->withoutFormMet.insert(function).second) {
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

void SBMLExpressionObject::warnWithoutForm(const WrittenNames& names, const std::string& where,
                                           const std::string& formula) {
  bool first = true;
  for (const std::string& function : names.withoutForm) {
    const std::string place = first && !formula.empty() ? where + " (" + textForMessage(formula) + ")" : where;
    first = false;
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFunctionWithoutMathML",
                  kstr::code(Code::KS_SBML_FUNCTION_WITHOUT_MATHML), function.c_str(), place.c_str());
  }
}
