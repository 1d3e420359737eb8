// The converter of one SBML species.
#pragma once

#include <string>

#include "sbml/SBMLComponent.hpp"

class BSpecies;

class KELBOR_API SBMLSpecies : public SBMLComponent {
 public:
  explicit SBMLSpecies(Species* species);

  // Creates the species in its compartment, then copies notes, annotation,
  // identifier, name, the constant and boundary flags, the charge, the
  // units SBML gives it and its initial value in the form of those units
  // (an amount, or a concentration when they are one; converted through
  // the compartment's size in the spatial units the value is stated in, or
  // taken as it stands with "Kestrion:SBMLSpeciesValueNotConverted" when
  // the compartment has none).  A value that its compartment's size cannot
  // turn into the other form (an amount over a size of 0, a result beyond
  // the range of a number) is read as given, in units of the form it is
  // given in, with "Kestrion:SBMLSpeciesValueAsGiven".  Units the model refuses
  // ("Kestrion:UnableToSetUnits") leave the value the amount the file
  // states.  An initial value of NaN is left unset, with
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
