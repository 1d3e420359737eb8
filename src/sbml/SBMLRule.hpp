// The converter of one SBML rule.  An assignment rule's metaid, as this
// tool writes it from version 2.2.0 on, tells an initial assignment from a
// repeated one.
#pragma once

#include <string>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLExpressionObject.hpp"

class KELBOR_API SBMLRule : public SBMLComponent, public SBMLExpressionObject {
 public:
  // rule may be null on write (the export creates the element).
  explicit SBMLRule(Rule* rule);
  // Gives back the bound interface wrapper.
  ~SBMLRule() override;

  // addToModel, then notes and annotation when a rule was created.
  void importElement() override;
  // Creates the SBML rule the write's plan holds for the bound model rule:
  // algebraic, rate, or an assignment rule whose metaid is "initialAssignment"
  // or "repeatedAssignment", "_" and the rule's identifier.  A rule the plan
  // leaves out, or whose math libSBML refuses (with one warning), gets no
  // element.
  void exportElement() override;
  void releaseInterface() override;
  // The model rule of the SBML rule through "addrule": "algebraic", "rate"
  // or an assignment type, its variable (by model name) on the left; a
  // level 1 compartment-volume rule is the rule of its compartment.  A
  // rule without math, or one that needs a variable and has none, is
  // dropped with a warning; a variable that names nothing read is kept as
  // written with "Kestrion:RuleVariableDoesNotResolve".
  void addToModel() override;

 private:
  Rule* rule() const;
  std::string assignmentTypeText() const;
  // Sets the math of the rule just created on the SBML model and makes it
  // the converter's element; a refusal warns (naming text) and removes the
  // rule again.  False when it was removed.
  bool setMathOrLeaveOut(Rule& created, const ASTNode& math, const std::string& text);
};
