// Formula translation between SBML math and model formulas: identifiers to
// names and MathML functions to host functions on read, names to
// identifiers and host functions to MathML functions on write, each only
// where it stands (a name is never taken for a function, nor a function
// for a name).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/KelborApi.hpp"

class BReaction;
class KelborComponent;
class ExpressionBasedComponent;
class Kelbor;
class KelborComponent;
class SBMLConversionContext;

#include "sbml/SBMLForward.hpp"

// The second base of the converters that carry math (events, kinetic laws,
// rules).  It holds no data.
class KELBOR_API SBMLExpressionObject {
 public:
  using LocalNames = std::map<std::string, std::string>;
  // The components a formula's names resolved to, one entry per name met.
  using Resolved = std::vector<KelborComponent*>;

  // Read: the model formula of a math tree (the tree is not changed).
  // localNames (kinetic laws) is asked before the context's registries.
  // Nothing, with the warning "Kestrion:SBML_MATH_NOT_READ" naming where
  // (the text that names the formula in messages), when the tree has a
  // node without meaning (a minus without operands).
  // In a level 1 document, levelOneFormula is the formula text the tree
  // was parsed from: level 1 has no constants, so a name libSBML's parse
  // read as a constant (inf, NaN, exponentiale, pi, true ...) is read as
  // the component of that name wherever one exists.
  static std::optional<std::string> formulaFromMath(SBMLConversionContext& context, const ASTNode& math,
                                                    const LocalNames* localNames, const std::string& where,
                                                    const std::string& levelOneFormula = std::string());

  // Read: warns "Kestrion:ParseErrorReplacingFunctions" for each formula
  // of the component read (a rate, a rule, an event's trigger and
  // functions) that the model cannot parse, with its text and where (the
  // text that names the component in messages): it is kept as text and
  // binds nothing until it is mended.
  static void warnFormulasNotParsed(const KelborComponent* component, const std::string& where);

  // Write: the math tree of a model formula, its names resolved as seen
  // from the scope (a name no component answers to stays as it is), or null
  // when the formula cannot be written (with a warning saying why).  A
  // function SBML math has no form for is written as a call of its name,
  // with the warning "Kestrion:SBMLFunctionWithoutMathML" naming it and
  // where (the text that names the component in messages).  The caller
  // owns the tree.  resolved, when given, is told each component a name
  // resolved to.
  static ASTNode* mathFromFormula(const std::string& formula, Kelbor* model, ExpressionBasedComponent* scope,
                                  const std::string& where, Resolved* resolved = nullptr);
  // The same for a reaction rate, whose names are resolved as seen from the
  // reaction (its kinetic law's parameters first).
  static ASTNode* mathFromRate(const std::string& formula, Kelbor* model, BReaction* scope,
                               const std::string& where, Resolved* resolved = nullptr);
};
