// The values the names of a file being read have at t=0, as the model read
// will hold them: each compartment's size, each parameter's and species'
// value, worked out once and remembered for the rest of the read.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sbml/SBMLForward.hpp"
#include "sbml/SBMLMathValue.hpp"

class SBMLConversionContext;

namespace kstr::sbml {

class StartValues {
 public:
  explicit StartValues(SBMLConversionContext& context);
  StartValues(const StartValues&) = delete;
  StartValues& operator=(const StartValues&) = delete;

  // A compartment's size at t=0 in its own units: an assignment rule of the
  // compartment (read as one, or as an initial assignment) holds at t=0 and
  // wins over the size attribute, and gives the size where its value at
  // t=0 follows from the file's numbers alone (valueOf).  Otherwise an
  // algebraic rule that fixes the compartment (sizingAlgebraicRules) gives
  // its root, where the rule is a line in the size with every other name
  // known at t=0 (the first such rule with a root).  Otherwise the size
  // attribute (statesSize).  None when that gives no finite number of 0 or
  // more: no size, or a rule that reads a reaction, a function, itself in a
  // loop, something else without value, or formulas nested past the one
  // budget of the whole evaluation (kDeepestStartLevels).  Once worked out,
  // a size (or its absence) is remembered for the rest of the read.
  std::optional<double> sizeOf(const Compartment& compartment);
  // The size at t=0 that a rule gives the compartment (sizeOf, where its
  // assignment rule or an algebraic rule's root gives it), and whether it
  // is a root; none where the size attribute or nothing gives it.
  struct RuleSize {
    double size;
    bool root;
  };
  std::optional<RuleSize> ruleSizeOf(const Compartment& compartment);

  // The value at t=0 of a name of a formula, as the model read will hold
  // it: a compartment's size (sizeOf), a parameter's value or a species'
  // (the value the species' own start-value decision gives it, in the
  // units it takes: speciesStartOf; none where it keeps a value as given
  // or has none), each through its assignment rule where one sets it; none
  // for anything else.  Remembered as sizes are.
  std::optional<double> valueOf(const std::string& id);

 private:
  template <class Work>
  std::optional<double> remembered(const SBase& element, Work&& work);
  std::optional<double> evaluate(const ASTNode& math);
  // The root of the first algebraic rule that fixes the compartment and
  // has one.
  std::optional<double> rootOf(const Compartment& compartment);
  std::optional<double> speciesValue(const Species& species);

  SBMLConversionContext& context_;
  // The budget of levels the whole evaluation shares.
  StartDepth depth_;
  // Each value worked out (none: it has none), by element; and the
  // elements being worked out (a formula that reads one of them back has
  // no value).
  std::unordered_map<const SBase*, std::optional<double>> found_;
  std::unordered_set<const SBase*> open_;
  // The compartments whose size an algebraic rule's root gave.
  std::unordered_set<const Compartment*> byRoot_;
};

// Whether the file states a compartment's size attribute: level 2's size,
// or level 1's volume (1 where the file leaves it unset, except for a
// compartment an algebraic rule may fix, which level 1 then leaves without
// size as level 2 does).
bool statesSize(SBMLConversionContext& context, const Compartment& element);

}  // namespace kstr::sbml
