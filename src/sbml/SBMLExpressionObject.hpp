// Formula translation between SBML math and model formulas: identifiers to
// names and MathML functions to host functions on read, names to
// identifiers and host functions to MathML functions on write, each only
// where it stands (a name is never taken for a function, nor a function
// for a name).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/KelborApi.hpp"

class BReaction;
class KelborComponent;
class ExpressionBasedComponent;
class Kelbor;
class KelborComponent;
class MParseTree;
class SBMLConversionContext;

#include "sbml/SBMLForward.hpp"

// The second base of the converters that carry math (events, kinetic laws,
// rules).  It holds no data.
class KELBOR_API SBMLExpressionObject {
 public:
  using LocalNames = std::map<std::string, std::string>;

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

  // What the names of a formula written denote.
  struct WrittenNames {
    // Each component a name denotes, once per name met.
    std::vector<const KelborComponent*> components;
    // The names that denote nothing, each once, in the order met.
    std::vector<std::string> unresolved;
    // The functions the formula calls that SBML math has no form for, each
    // once, in the order met (and the same as a set, which each call met
    // is looked up in).
    std::vector<std::string> withoutForm;
    std::unordered_set<std::string> withoutFormMet;
  };
  // The id the document being written names a component by in a formula of
  // the owner (null: the name is written as it stands).
  using WrittenIdOf = std::function<const char*(const KelborComponent& component)>;

  // Write: the math tree of a formula of the owner (null: no name
  // resolves), each name that denotes a component (what the owner's
  // binding says it denotes: ExpressionBasedComponent::denotes, the
  // answer verify reads too) written as the id idOf gives it, any other
  // name as it stands; or null when the
  // formula cannot be written (with a warning saying why).  A function
  // SBML math has no form for is written as a call of its name: names,
  // when given, is told of it (and of what every name denotes); without
  // names the warning "Kestrion:SBMLFunctionWithoutMathML" names it and
  // where (the text that names the component in messages) at once.  The
  // caller owns the tree.  parsed, when given, is a parse of the formula
  // the caller already holds (a reaction's rate).
  static ASTNode* mathFromFormula(const std::string& formula, const ExpressionBasedComponent* owner,
                                  const std::string& where, const WrittenIdOf& idOf,
                                  WrittenNames* names = nullptr, const MParseTree* parsed = nullptr);
  // Warns "Kestrion:SBMLFunctionWithoutMathML" for each function of names
  // that SBML math has no form for, naming where; the first of them also
  // quotes the formula, when one is given, cut to a message's length
  // (textForMessage), so that a long formula is shown once and a warning
  // costs what it says.
  static void warnWithoutForm(const WrittenNames& names, const std::string& where,
                              const std::string& formula = std::string());
};
