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

SBMLParameter::SBMLParameter(Parameter* parameter) : SBMLComponent(parameter) {}

Parameter* SBMLParameter::parameter() const { return static_cast<Parameter*>(element_); }

bool SBMLParameter::ownedByModel() const { return !local_; }

void SBMLParameter::addToModel() {
  SBMLConversionContext& context = currentContext();
  Parameter* element = parameter();
  if (element->isSetId()) {
    sbmlId_ = element->getId();
    const SBMLConversionContext::Converters* taken = context.findConverters(sbmlId_);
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
  chooseIdAndName(*element, context.getSBMLLevel(), id, fileName);
  OBInterface* owner = owner_ ? owner_ : context.getModelHandle();
  NameScope scope{kstr::parameter, kelborFromHandle(context.getModelHandle())};
  if (!ownedByModel()) {
    scope.law = dynamic_cast<const BKineticLaw*>(componentOf(owner));
    scope.hidden = hidden_;
  }
  name_ = chooseReadName(fileName, id, scope);
  const SBMLConversionContext::Converters* sharing = local_ ? context.findConverters(id) : nullptr;
  if (sharing && sharing->species) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_LOCAL_PARAMETER_SPECIES_ID",
                  kstr::code(Code::KS_SBML_LOCAL_PARAMETER_SPECIES_ID), id.c_str(), reactionId_.c_str(),
                  name_.c_str());
  }
  // In level 1 the name is the identifier: it stays what the file says.
  if (context.getSBMLLevel() > 1) checkSetter(element->setName(name_), "name", name_, *element);
  if (local_) {
    context.registerLocalParameterConverter(reactionId_, id, this);
  } else {
    context.registerParameterConverter(id, this);
  }
  HostArgs args;
  args.handle(owner).text(name_);
  bindInterface(callHostForHandle("addparameter", args, true), true);
}

void SBMLParameter::importElement() {
  addToModel();
  importNotesAndAnnotation(*this);
  auto* p = dynamic_cast<BParameter*>(getComponent());
  if (!p) return;
  Parameter* element = parameter();
  p->setID(element->getId().c_str());
  if (p->getName() != name_) p->setName(name_);
  if (ownedByModel()) currentContext().addParameterName(element->getId(), name_);
  if (element->isSetValue()) {
    p->setInitialValue(element->getValue());
  } else {
    p->markInitialValueNotGiven();
  }
  p->setConstantValue(constantAsRead(*element, element->getId(), element->getConstant()));
  p->setModelCompileNeeded();
  if (!element->isSetUnits()) return;
  setUnitsOrWarn(*p, hostUnitFor(element->getUnits()), "parameter", element->getUnits());
}

void SBMLParameter::exportElement() {
  auto* p = dynamic_cast<BParameter*>(getComponent());
  if (!p) return;
  exportNotesAndAnnotation(*this);
  exportAttributes(*p, p->getID() ? p->getID() : "");
}

void SBMLParameter::exportAttributes(const BParameter& p, const std::string& id) {
  Parameter* element = parameter();
  setNameOf(*element, p);
  checkSetter(element->setId(id), "id", id, p);
  if (const std::optional<double> value = plannedInitialValue(p)) {
    checkSetter(element->setValue(*value), "value", *value, p);
  }
  const bool constant = plannedConstant(p);
  checkSetter(element->setConstant(constant), "constant", flagText(constant), p);
  if (p.getUnits().empty()) return;
  const std::string unitId = sbmlUnitReferenceFor(currentContext(), p.getUnits(), false);
  if (!unitId.empty()) checkSetter(element->setUnits(unitId), "units", unitId, p);
}

namespace kstr::sbml {

namespace {

// The ids the model's compartments, species, parameters, reactions and
// events are written under.  The write plans its formulas before it writes
// these elements, so the document does not hold them yet.
std::unordered_set<std::string> modelIds(Kelbor& model) {
  std::unordered_set<std::string> ids;
  const auto note = [&ids](const KelborComponent* component) {
    if (component->getID()) ids.insert(component->getID());
  };
  const std::unique_ptr<kstrVector<BCompartment*>> compartments(model.getAllCompartmentsInTree());
  for (const BCompartment* c : *compartments) note(c);
  const std::unique_ptr<kstrVector<BSpecies*>> species(model.getAllSpeciesInTree());
  for (const BSpecies* s : *species) note(s);
  for (const BParameter* p : *model.getParameters()) note(p);
  for (const BReaction* r : *model.getReactions()) note(r);
  for (const BEvent* e : *model.getEvents()) note(e);
  return ids;
}

// An id no element of the document or the model has: the reaction's id
// and the local parameter's, joined, with "_2", "_3" ... after it when
// taken.
std::string unusedGlobalId(Model& document, const BParameter& local, const BReaction* reaction) {
  const std::string base = std::string(reaction && reaction->getID() ? reaction->getID() : "reaction") + "_" +
                           (local.getID() ? local.getID() : "parameter");
  Kelbor* model = modelOf(local);
  const std::unordered_set<std::string> taken = model ? modelIds(*model) : std::unordered_set<std::string>{};
  std::string id = base;
  for (unsigned n = 2; document.getElementBySId(id) || taken.count(id); ++n) id = base + "_" + std::to_string(n);
  return id;
}

}  // namespace

const char* writtenIdOf(const KelborComponent& component, const ExpressionBasedComponent* scope) {
  const auto* law = dynamic_cast<const BKineticLaw*>(component.getParent());
  const auto* local = dynamic_cast<const BParameter*>(&component);
  if (!law || !local || !isConversionRunning()) return component.getID();
  const auto* reaction = dynamic_cast<const BReaction*>(law->getParent());
  if (scope && static_cast<const ExpressionBasedComponent*>(reaction) == scope) return component.getID();
  SBMLConversionContext& context = currentContext();
  if (const std::string* id = context.findGlobalCopyId(&component)) return id->c_str();
  Model* model = context.getSBMLModel();
  const std::string id = unusedGlobalId(*model, *local, reaction);
  SBMLParameter copy(model->createParameter());
  copy.exportAttributes(*local, id);
  const std::string reactionName = reaction ? reaction->getName() : std::string();
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLocalParameterMadeGlobal",
                kstr::code(Code::KS_SBML_LOCAL_PARAMETER_MADE_GLOBAL), local->getName().c_str(),
                reactionName.c_str(), id.c_str());
  return context.noteGlobalCopyId(&component, id).c_str();
}

}  // namespace kstr::sbml
