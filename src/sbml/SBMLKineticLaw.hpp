// The converter of a reaction's kinetic law: its math is the reaction's
// rate, its local parameters the parameters of a kinetic law on the
// abstract kinetic law "Unknown".
#pragma once

#include <map>
#include <string>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLExpressionObject.hpp"
#include "sbml/SBMLMathText.hpp"

class KELBOR_API SBMLKineticLaw : public SBMLComponent, public SBMLExpressionObject {
 public:
  // reaction: the interface of the reaction the law belongs to (borrowed).
  SBMLKineticLaw(KineticLaw* law, OBInterface* reaction);

  // Local parameters (through "addkineticlaw" and "addparameter") first,
  // then the math as the reaction's rate; a law without math keeps the
  // rate unchanged with "Kestrion:KineticLawMathNotSet".
  void importElement() override;
  // The math of the reaction's rate that exportElement writes (the write's
  // plan made it from the rate; none when the rate cannot be written).
  void takeMath(kstr::sbml::MathPtr math) { math_ = std::move(math); }
  // The bound law's parameters as local parameters, then the rate's math;
  // without math none is written, which wroteMath() tells the caller.
  void exportElement() override;
  // Creates a model kinetic law only when the SBML law has local
  // parameters.
  void addToModel() override;
  bool wroteMath() const { return wroteMath_; }

 private:
  KineticLaw* law() const;
  void importKineticLawParameters();
  void exportKineticLawParameters();

  LocalNames localNames_;
  OBInterface* reaction_;
  kstr::sbml::MathPtr math_;
  bool wroteMath_ = false;
};

namespace kstr::sbml {

// How the read names the reaction at that place of the file, read or not:
// as the model shows it once read (the read keeps the file's order), with
// its file id (shownWithFileId), where the user finds it.
std::string fileReactionShownAt(SBMLConversionContext& context, const Model& file, unsigned place);

}  // namespace kstr::sbml
