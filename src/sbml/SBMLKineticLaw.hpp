// The converter of a reaction's kinetic law: its math is the reaction's
// rate, its local parameters the parameters of a kinetic law on the
// abstract kinetic law "Unknown".
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLExpressionObject.hpp"
#include "sbml/SBMLLawScale.hpp"
#include "sbml/SBMLMathText.hpp"

class KELBOR_API SBMLKineticLaw : public SBMLComponent, public SBMLExpressionObject {
 public:
  // reaction: the interface of the reaction the law belongs to (borrowed).
  SBMLKineticLaw(KineticLaw* law, OBInterface* reaction);

  // The species of the reaction's reactant and product terms read from
  // the file's references (the model's term order, modifiers left out),
  // with their names for messages: the law is read so that the model moves
  // them as the file does.
  void setTerms(std::vector<kstr::sbml::ReferenceMeaning> terms, std::vector<std::string> names) {
    terms_ = std::move(terms);
    names_ = std::move(names);
  }
  // Local parameters (through "addkineticlaw" and "addparameter") first,
  // then the math as the reaction's rate, read so that the model moves
  // each term's species as the file does (kstr::sbml::readLawForm,
  // rateAsRead): form() then holds the conversion of each term's
  // stoichiometry, which the reaction converter applies.  A law without
  // math keeps the rate unchanged with "Kestrion:KineticLawMathNotSet".
  void importElement() override;
  const kstr::sbml::LawForm& form() const { return form_; }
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
  // The meaning of the units of what a name of the law's math denotes: a
  // local parameter, else a species, compartment or parameter of the file.
  std::optional<OVUnits::UnitDescription> meaningOfName(const ASTNode& name) const;

  LocalNames localNames_;
  // The law's parameters read, by their ids in the file.
  std::unordered_map<std::string, const KelborComponent*> localParameters_;
  OBInterface* reaction_;
  kstr::sbml::MathPtr math_;
  bool wroteMath_ = false;
  std::vector<kstr::sbml::ReferenceMeaning> terms_;
  std::vector<std::string> names_;
  kstr::sbml::LawForm form_;
};

namespace kstr::sbml {

// How the read names the reaction at that place of the file, read or not:
// as the model shows it once read (the read keeps the file's order), with
// its file id (shownWithFileId), where the user finds it.
std::string fileReactionShownAt(SBMLConversionContext& context, const Model& file, unsigned place);

}  // namespace kstr::sbml
