// The converter of one SBML reaction: its species references, flags and
// kinetic law.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "sbml/SBMLComponent.hpp"

class BReaction;
class BSpecies;

class KELBOR_API SBMLReaction : public SBMLComponent {
 public:
  // A species reference the write makes.
  struct Reference {
    enum class Kind : std::uint8_t { reactant, product, modifier };
    Kind kind;
    const char* species;  // the species' ID; null or empty when it has none
    double stoichiometry;
    const BSpecies* component = nullptr;
    // A modifier for a species that only the rate names.
    bool rateOnly = false;
  };
  using References = boost::container::small_vector<Reference, 8>;

  explicit SBMLReaction(Reaction* reaction);

  // Creates the reaction, then copies notes, annotation, a unique name,
  // identifier, fast and reversible flags and the kinetic law, read so
  // that the model moves each species as the file does: the stoichiometry
  // of the terms read from the file's reactants and products takes the
  // law's conversions (SBMLKineticLaw::form).
  void importElement() override;
  // The references a write makes of the reaction (ExportPlan): a species on
  // both sides with stoichiometry 1 folds into a modifier, each species the
  // rate names (rateSpecies) that is neither reactant nor product becomes a
  // modifier marked as such, each species is one modifier at most, and a
  // term bound to no species is left out with
  // "Kestrion:KS_ReactionContainsSpeciesNotInList".
  static void planReferences(const BReaction& r, const std::vector<const BSpecies*>& rateSpecies,
                             References& out);
  // Writes what the write's plan holds for the reaction: notes, annotation,
  // name, identifier, flags, the species references and the kinetic law.
  // A reaction the plan leaves out gets nothing.
  void exportElement() override;
  // Reactants, products and modifiers (on both sides, stoichiometry 1)
  // found among the species read; a side without any is "null".  Unknown
  // species are skipped with "Kestrion:KS_ReactionContainsSpeciesNotInList",
  // stoichiometry math is read as 1 with
  // "Kestrion:StoichiometryMathNotSupported".  A term of negative
  // stoichiometry is read on the other side with the opposite sign
  // ("Kestrion:SBMLStoichiometryMoved") and one of zero is left out
  // ("Kestrion:SBMLStoichiometryZero").  Then "addreaction".
  void addToModel() override;

 private:
  Reaction* reaction() const;
  BReaction* boundReaction() const;
  // Reads the kinetic law and converts the terms' stoichiometry as it says.
  void importKineticLaw(BReaction& r);

  // For each term addToModel made (reactants, then products): whether it
  // stands for a modifier.
  std::vector<bool> modifierTerms_;
};

namespace kstr::sbml {

// Warns once, with "Kestrion:SBMLLawAndReferencePartsNotRead", of the
// metaids, notes and annotations of the file's kinetic laws and species
// references, which no component of a model holds (a kinetic law is made
// only for local parameters, a species reference is a term of an
// equation): the first three named with their reactions as the user finds
// them in the file, the rest counted.  The metaids that mark a modifier
// this tool wrote and a law it wrote as a factor times its rate are read,
// and not named.  Nothing when there is none.
void warnLawAndReferencePartsNotRead(const Model& file);

}  // namespace kstr::sbml
