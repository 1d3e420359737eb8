// What a kinetic law does to the species it changes, as the engine means
// it and as SBML means it: the one reading the SBML read and write share.
//
// The engine compiles a model in two ways.  Without unit conversion it
// takes every number as it stands: a species' amount, in its own units,
// changes by its stoichiometry times the law's number per the model's time
// unit, as SBML has it.  With unit conversion, which runs only where
// dimensional analysis accepts the model, it compiles in SI: each
// quantity's value is scaled by the factor of its units (1 for none), a
// law's formula is evaluated on those values, and each species' amount in
// SI (a concentration's times its compartment's size) changes by its
// stoichiometry times that value.  Dimensional analysis accepts a law
// whose formula's units are those of the amounts of the species it
// changes per time; for such a law the SI meaning is the engine's, and
// where one factor (the formula's scale, formulaUnitsOf) turns every
// number of the formula into its SI value, a species moves, per the
// model's time unit, by
//   stoichiometry x number x scale x time factor / its amount factor
// (amountFactorOf), which a file carries with its law's number and its
// stoichiometry (LawForm).  Any other law has only the numbers' meaning,
// which SBML's is too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ks_utils/Units.hpp>

#include "sbml/SBMLForward.hpp"

class BSpecies;
class Kelbor;
class KelborComponent;

namespace kstr::sbml {

// What a unit text means (factor to SI and dimension; none for no units:
// factor 1, no dimension); none when it does not resolve or has an offset.
std::optional<OVUnits::UnitDescription> siMeaningOf(const std::string& units);

// The meaning of a species', compartment's or parameter's units; none for
// other components and units that do not resolve.
std::optional<OVUnits::UnitDescription> quantityMeaningOf(const KelborComponent& component);

// The meaning of the model's time unit (second for no model).
std::optional<OVUnits::UnitDescription> timeMeaningOf(const Kelbor* model);

// Whether the engine counts the species as a concentration: its units are
// per a spatial size, or it has none and the model's
// DefaultSpeciesDimension says so; never in a compartment of no
// dimensions.
bool countsAsConcentration(const BSpecies& species);

// The meaning of the species' amount: of its units, times its
// compartment's where it counts as a concentration (the amount is the
// concentration times the size).  None where a unit does not resolve.
std::optional<OVUnits::UnitDescription> amountMeaningOf(const BSpecies& species);

// The meaning of what a name of a formula denotes; none where it has no
// one.  A quantity without units means factor 1 and no dimension.
using NameMeaning = std::function<std::optional<OVUnits::UnitDescription>(const ASTNode& name)>;

// What the engine's unit conversion makes of a formula.
struct FormulaUnits {
  // The factor that turns its value at any numbers into its value at
  // those numbers in SI: none where no one factor holds (a sum of terms of
  // different factors, a function of a scaled value).
  std::optional<double> scale;
  // Its units' dimension: none where it has no one (a sum of terms of
  // different dimensions, a function of a value with units).
  std::optional<OVUnits::DimensionExponents> dimension;
  // It holds a number or names a quantity without units: the file does
  // not state all its units.
  bool undeclared = false;
};

// The formula's units: factors and dimensions multiply through products,
// quotients and constant powers; the terms of a sum, the values of a
// piecewise or a min, and a comparison's operands must agree (a zero
// agrees with any); a function's argument must have no units.
FormulaUnits formulaUnitsOf(const ASTNode& math, const NameMeaning& nameMeaning,
                            const OVUnits::UnitDescription& time);

// A value times a factor that a write multiplied it by and a read divides
// it by again: the product, or the shortest decimal within two ulps of it
// (1 for 0.9999999999999999), so that the read gives back the number the
// user gave.
double scaledNumber(double value, double factor);

// One species reference of a law, as reactant or product.
struct ReferenceMeaning {
  // The meaning of its species' amount; none where it has no one.
  std::optional<OVUnits::UnitDescription> amount;
  // Its species changes (neither boundary nor constant): the stoichiometry
  // of one that does not is never converted.
  bool changes = true;
};

// How a law moves each species it names as reactant or product.
struct LawForm {
  enum class Meaning {
    // Its number as it stands: no species changes, or dimensional analysis
    // refuses its units, so that the engine means only the numbers.
    numbers,
    // Its SI meaning, carried by the factor and the conversions.
    si,
    // Its SI meaning, which no one factor carries: read and written as it
    // stands.
    notCarried,
  };
  Meaning meaning = Meaning::numbers;
  // The law's number is factor times the model's rate, and each
  // reference's stoichiometry the model's times conversions[i].
  double factor = 1.0;
  std::vector<double> conversions;
};

// Whether dimensional analysis accepts a law of the formula's units that
// changes those references: its dimension is the changed species' amounts'
// (all one) per time.
bool amountPerTime(const FormulaUnits& units, const OVUnits::UnitDescription& time,
                   const std::vector<ReferenceMeaning>& references);

// The form a write gives a law: counted in a substance of that factor to
// SI (substanceFactor), or, without one (a file that states no units), in
// the rate's own scale, so that the law's number is the model's.
LawForm writtenLawForm(const FormulaUnits& units, const OVUnits::UnitDescription& time,
                       const std::vector<ReferenceMeaning>& references, std::optional<double> substanceFactor);

// What a read makes of a file's law written as lawFactor times a rate of
// those units: the model's rate is factor times that rate and each
// reference's stoichiometry the file's times conversions[i], so that the
// model moves every species as the file's number does.  The engine's own
// form (ownForm: a law this tool wrote) is given back as the rate with the
// stoichiometry converted; another file's law whose species would move
// otherwise takes the factor that its first changed species needs (its
// stoichiometry as the file's) and converts the others'.
LawForm readLawForm(double lawFactor, const FormulaUnits& units, const OVUnits::UnitDescription& time,
                    const std::vector<ReferenceMeaning>& references, bool ownForm);

}  // namespace kstr::sbml
