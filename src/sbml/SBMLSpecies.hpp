// The converter of one SBML species.
#pragma once

#include <optional>
#include <string>

#include "sbml/SBMLComponent.hpp"

class BSpecies;

namespace kstr::sbml {

// The form a species' value is stated in.
enum class SpeciesValueForm { amount, concentration };

// A species' value as the read gives it to the model.
struct SpeciesStartValue {
  double value = 0.0;
  // The form the value is in, and its units: the substance units for an
  // amount, substance over spatial units for a concentration (empty where
  // the file states no substance units, or a concentration has no spatial
  // units).
  SpeciesValueForm form = SpeciesValueForm::amount;
  std::string units;
  // Why the value stays in the form it is given in rather than the form
  // wanted, or null when it is in the form wanted.
  const char* keptBecause = nullptr;
};

// What a species' initial value becomes: the value given in one form (an
// initialAmount or an initialConcentration) turned into the form wanted
// (that of the units the species takes) through its compartment's size at
// t=0 in the spatial units (none when the file's numbers do not give it).
// A value already in the form wanted, or 0 (the same in both forms), is
// taken as it is.  Where the size is not known, or cannot turn the value
// into a number the model can hold (an amount over a size of 0, a result
// beyond the range of a number or too small for one), the value stays in
// the form it is given in, with that form's units, and keptBecause says
// why.
KELBOR_API SpeciesStartValue decideSpeciesStartValue(SpeciesValueForm given, double value, SpeciesValueForm wanted,
                                                     std::optional<double> sizeAtStart,
                                                     const std::string& substance, const std::string& spatial);

// The units SBML gives a species, as model unit names: its substance units
// (in a file of another tool, the file's "substance" when it names none)
// and, when it is not only-substance and its compartment has dimensions,
// over its spatial size units or else its compartment's.  A spatial unit
// the file defines but the read could not read leaves the species without
// units, rather than an amount's.
struct SpeciesUnits {
  std::string substance;
  std::string spatial;
  // What the species is given: the substance, or a concentration of it
  // over the spatial units; "" for none.
  std::string units;
  bool concentration = false;
};
SpeciesUnits speciesUnitsOf(SBMLConversionContext& context, const Species& element);

// What a species' initial value, stated in the file as a finite number of
// 0 or more, becomes in the model read: the start value decided
// (decideSpeciesStartValue, over its compartment's size at t=0 turned into
// the spatial units the value is stated in), or the number as it stands
// where the model reads it so (a species without units in this tool's own
// files).
struct SpeciesStart {
  SpeciesStartValue start;
  SpeciesValueForm wanted = SpeciesValueForm::amount;
  // The size the value was turned over, in the units it is stated over;
  // none where the size is not known or not asked for.
  std::optional<double> size;
};
// taken: whether the species takes units.units (a value whose units are
// refused takes the form the model gives a value without units:
// unitlessConcentration).  None where the file states no such value (none,
// NaN, an infinite or negative one).
std::optional<SpeciesStart> speciesStartOf(SBMLConversionContext& context, const Species& element,
                                           const SpeciesUnits& units, bool taken, bool unitlessConcentration);
// The same with the units the species will take (speciesUnitsOf, taken
// where the model accepts them for a species) in the model being read:
// the decision the species' own read makes, before the species exists.
std::optional<SpeciesStart> speciesStartOf(SBMLConversionContext& context, const Species& element);

}  // namespace kstr::sbml

class KELBOR_API SBMLSpecies : public SBMLComponent {
 public:
  explicit SBMLSpecies(Species* species);

  // Creates the species in its compartment, then copies notes, annotation,
  // identifier, name, the constant and boundary flags, the charge, the
  // units SBML gives it and its initial value in the form of those units
  // (an amount, or a concentration when they are one), converted through
  // the compartment's size at t=0 (SBMLCompartment::sizeAtStart: the rule
  // that sets the size wins over the size attribute) in the spatial units
  // the value is stated in (decideSpeciesStartValue).  Where the file's
  // numbers give no size at t=0, a value other than 0 is read in the form
  // and the units of the form it is given in, with
  // "Kestrion:SBMLSpeciesValueNotConverted"; a value the size cannot turn
  // into the other form (an amount over a size of 0, a result beyond the
  // range of a number) likewise, with "Kestrion:SBMLSpeciesValueAsGiven".
  // Both say that the formulas naming the species read it in that form.
  // Units the model refuses ("Kestrion:UnableToSetUnits") leave the value
  // the amount the file states.  An initial value of NaN is left unset, with
  // "Kestrion:SBMLSpeciesValueUnset" when no assignment rule sets the
  // species.  A negative initial amount raises
  // "Kestrion:SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML".
  void importElement() override;
  // Writes name, identifier, compartment, notes, annotation, flags, the
  // initial amount or concentration (the number the model holds, which
  // every written formula reads) and the substance (and spatial-size)
  // units that state what it is in; units the file cannot state are left
  // out with "Kestrion:SBMLUnitsNotWritten".
  void exportElement() override;
  // The compartment must have been read ("Kestrion:
  // INVALID_COMPARTMENT_NAME_FOR_SPECIES_SBML"); a unique name in it; then
  // "addspecies".  The converter is registered under the species id.
  void addToModel() override;

 private:
  Species* species() const;
  void importValueAndUnits(BSpecies& s);
  // value: the initial value in the units written.
  void writeInitialValue(const BSpecies& s, bool concentration, double value);

  std::string name_;
};
