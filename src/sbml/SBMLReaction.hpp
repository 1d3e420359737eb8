// The converter of one SBML reaction: its species references, flags and
// kinetic law.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/container/small_vector.hpp>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLKineticLaw.hpp"

class BReaction;

class KELBOR_API SBMLReaction : public SBMLComponent {
 public:
  // A species reference the write makes.
  struct Reference {
    enum class Kind : std::uint8_t { reactant, product, modifier };
    Kind kind;
    const char* species;  // the species' ID; null or empty when it has none
    double stoichiometry;
  };
  using References = boost::container::small_vector<Reference, 8>;

  explicit SBMLReaction(Reaction* reaction);

  // Creates the reaction, then copies notes, annotation, a unique name,
  // identifier, fast and reversible flags and the kinetic law.
  void importElement() override;
  // The engine's part of a write, before exportElement (which does it when
  // it was not done), so that the engine's work on several reactions and
  // libSBML's on their elements each run together: the species references
  // to write (a species on both sides with stoichiometry 1 folded into a
  // modifier, a term bound to no species left out with
  // "Kestrion:KS_ReactionContainsSpeciesNotInList") and the rate's math,
  // with its warnings.  The element's kinetic law is made when it has none.
  void prepareExport();
  // Writes notes, annotation, name, identifier, flags, the species
  // references and the kinetic law.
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

  bool prepared_ = false;
  References references_;
  std::optional<SBMLKineticLaw> law_;
};
