// Parameters read from and written to SBML.
#include "sbml/SBMLParameter.hpp"

#include <memory>
#include <string>
#include <unordered_set>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Uuid.hpp>

#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLNames.hpp"
#include "sbml/SBMLUnit.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

namespace kstr::sbml {

void chooseIdAndName(SBase& element, unsigned level, std::string& id, std::string& name) {
  id = element.isSetId() ? element.getId() : std::string();
  if (id.empty() && level == 1 && element.isSetName()) id = element.getName();
  if (id.empty()) {
    createValidPELLAMIdFromUuidString(id);
    checkSetter(element.setId(id), "id", id, element);
  }
  name = element.isSetName() ? element.getName() : id;
  if (STDStringHelpers::isAllWhitespace(name)) name = id;
}

}  // namespace kstr::sbml

// The parameter counts as a model parameter until setOwner is called, so setOwner must come before
// addToModel for a local parameter of a kinetic law.
SBMLParameter::SBMLParameter(Parameter* parameter) : SBMLComponent(parameter) {}

Parameter* SBMLParameter::parameter() const { return static_cast<Parameter*>(element_); }

bool SBMLParameter::ownedByModel() const { return !local_; }

void SBMLParameter::addToModel() {
  SBMLConversionContext& context = currentContext();
  Parameter* element = parameter();
  // sbmlId_ keeps the file's id even when a model parameter's id is replaced below, so getSBMLId
  // still answers with it.
  if (element->isSetId()) {
    sbmlId_ = element->getId();
    const SBMLConversionContext::Converters* taken = context.findConverters(sbmlId_);
    // Only a model parameter whose id an earlier parameter converter already holds gets a fresh
    // id; a local parameter's id is scoped to its law and may repeat across laws.
    if (!local_ && taken && taken->parameter) {
      createValidPELLAMIdFromUuidString(replacementId_);
      checkSetter(element->setId(replacementId_), "id", replacementId_, *element);
    }
    // A local parameter is what its law's math means by the id (told
    // once its name is chosen).
    if (!local_ && taken && taken->species) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:ParameterSpeciesIdClash",
                    kstr::code(Code::KS_PARAMETER_SPECIES_ID_CLASH), sbmlId_.c_str());
    }
  }
  std::string id;
  std::string fileName;
  // chooseIdAndName reads the id back from the element, so after a replacement the fresh id is the
  // one registered and added below.
  chooseIdAndName(*element, context.getSBMLLevel(), id, fileName);
  OBInterface* owner = owner_ ? owner_ : context.getModelHandle();
  // A local parameter's scope also carries its law and the names that law's math uses, so
  // chooseReadName avoids a name that would hide one of them.
  NameScope scope{kstr::parameter, kelborFromHandle(context.getModelHandle())};
  if (!ownedByModel()) {
    scope.law = dynamic_cast<const BKineticLaw*>(componentOf(owner));
    scope.hidden = hidden_;
  }
  name_ = chooseReadName(fileName, id, scope);
  // Only local parameters are looked up here; the warning comes after chooseReadName, so it can
  // quote the name chosen.
  const SBMLConversionContext::Converters* sharing = local_ ? context.findConverters(id) : nullptr;
  if (sharing && sharing->species) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_LOCAL_PARAMETER_SPECIES_ID",
                  kstr::code(Code::KS_SBML_LOCAL_PARAMETER_SPECIES_ID), id.c_str(), reactionId_.c_str(),
                  name_.c_str());
  }
  // In level 1 the name is the identifier: it stays what the file says.
  if (context.getSBMLLevel() > 1) checkSetter(element->setName(name_), "name", name_, *element);
  // Local parameters are registered under their reaction's id as well, so the same id in two laws
  // does not collide.
  if (local_) {
    context.registerLocalParameterConverter(reactionId_, id, this);
  } else {
    context.registerParameterConverter(id, this);
  }
  // The host creates the parameter under the owner with the chosen name; the interface bound here
  // is what getComponent returns in importElement.
  HostArgs args;
  args.handle(owner).text(name_);
  bindInterface(callHostForHandle("addparameter", args, true), true);
}

void SBMLParameter::importElement() {
  addToModel();
  importNotesAndAnnotation(*this);
  auto* p = dynamic_cast<BParameter*>(getComponent());
  // When the created component is no BParameter, nothing else is copied onto it.
  if (!p) return;
  Parameter* element = parameter();
  p->setID(element->getId().c_str());
  if (p->getName() != name_) p->setName(name_);
  // Only model parameters are recorded by id, since a local parameter's id is not unique across
  // laws.
  if (ownedByModel()) currentContext().addParameterName(element->getId(), name_);
  if (element->isSetValue()) {
    p->setInitialValue(element->getValue());
  } else {
    p->markInitialValueNotGiven();
  }
  p->setConstantValue(constantAsRead(*element, element->getId(), element->getConstant()));
  p->setModelCompileNeeded();
  // A parameter without units in the file keeps whatever units the component already has.
  if (!element->isSetUnits()) return;
  setUnitsOrWarn(*p, hostUnitFor(element->getUnits()), "parameter", element->getUnits());
}

void SBMLParameter::exportElement() {
  auto* p = dynamic_cast<BParameter*>(getComponent());
  if (!p) return;
  exportNotesAndAnnotation(*this);
  // A component without an ID is written with an empty identifier.
  exportAttributes(*p, p->getID() ? p->getID() : "");
}

void SBMLParameter::exportAttributes(const BParameter& p, const std::string& id, const std::string* name) {
  Parameter* element = parameter();
  if (name) {
    checkSetter(element->setName(*name), "name", *name, p);
  } else {
    setNameOf(*element, p);
  }
  checkSetter(element->setId(id), "id", id, p);
  // A value is written only when the plan gives one, so the attribute may be left unset.
  if (const std::optional<double> value = plannedInitialValue(p)) {
    checkSetter(element->setValue(*value), "value", *value, p);
  }
  const bool constant = plannedConstant(p);
  checkSetter(element->setConstant(constant), "constant", flagText(constant), p);
  if (p.getUnits().empty()) return;
  // An empty unit reference leaves the units attribute unset.
  const std::string unitId = unitReferenceOrWarn(currentContext(), p.getUnits(), p);
  if (!unitId.empty()) checkSetter(element->setUnits(unitId), "units", unitId, p);
}
