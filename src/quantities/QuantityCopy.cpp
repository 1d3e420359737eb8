/*
 * Decides where copies of compartments, species and parameters may go, and links them there once
 * made. For each kind, canCopyInto answers whether a new parent can take the copy; it returns
 * false for a parent of the wrong class or kind, and raises for a same-named component already
 * there. attachCopy wires the copy under the parent, using the same destination rules. A species
 * copied into a model lands in the model's single top-level compartment, and a compartment named
 * "unnamed" is made when the model has none.
 */
#include "quantities/QuantityCopy.hpp"

#include <cstring>
#include <string>

#include <ks_utils/Errors.hpp>

#include "core/TreeWiring.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "model/ModelGlue.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"

namespace {

bool hasClassName(const OBInterface* instance, const char* name) {
  // Null instances answer false; the class name must match exactly, case included.
  return instance && std::strcmp(instance->getClass()->getName(), name) == 0;
}

template <class T>
T* componentAs(const OBInterface* instance, kstr::bcomptype kind) {
  // Null when the instance has no component, or its component is of another kind.
  KelborComponent* component = componentOf(instance);
  return component && component->getEnumType() == kind ? static_cast<T*>(component) : nullptr;
}

[[noreturn]] void raiseSameTypeAndName() {
  kstr_error("Kestrion:COPYOBJ_INVALIDARG",
             kstr::code(kstr::MessageCode::KS_SPECIES_COPYOBJ_INVALIDARG));
}

// The model a compartment target belongs to, through its parent handle.
const Kelbor* modelOfCompartment(const BCompartment& compartment) {
  // Null when the parent handle is not a model, for example a compartment nested inside another
  // compartment.
  return componentAs<Kelbor>(compartment.getOBIParent(), kstr::kstrmodel);
}

// The compartment a species copied into the model lands in: its single
// top-level compartment, or "unnamed" (made through the model's own
// "addcompartment" when missing).  Several top-level compartments raise.
OBInterface* speciesDestinationInModel(OBInterface* modelInstance, const Kelbor& model) {
  const auto& compartments = *model.getCompartments();
  // With two or more top-level compartments there is no single place to put the species, so the
  // copy is refused with an error.
  if (compartments.size() > 1) {
    kstr_error("Kestrion:MODEL_COPYOBJ_MULTIPLE_COMPARTMENTS",
               kstr::code(kstr::MessageCode::KS_MODEL_COPYOBJ_MULTIPLE_COMPARTMENTS));
  }
  if (compartments.size() == 1) return compartments.front()->getOBI();
  // Asking canCopyInto can therefore add this compartment to the model.
  return kstr::model::findOrAddCompartmentOBI(modelInstance, "unnamed");
}

}  // namespace

// --- compartments -------------------------------------------------------------------

bool Compartment_copyobj_MI::canCopyInto(OBInterface* obj, OBInterface* newParent) {
  const auto* compartment = componentAs<BCompartment>(obj, kstr::compartment);
  if (!compartment || !(hasClassName(newParent, "Model") || hasClassName(newParent, "Compartment"))) {
    return false;
  }
  const Kelbor* model = componentAs<Kelbor>(newParent, kstr::kstrmodel);
  const auto* target = componentAs<BCompartment>(newParent, kstr::compartment);
  // A target compartment directly under a model is checked against the names of the whole model. A
  // deeper target has no model in reach and is checked only against its own sub-compartments.
  if (!model && target) model = modelOfCompartment(*target);
  if (model) {
    // The names of the whole tree are read only when a model must hold
    // them: a copy asks this of every compartment of a chain on its way
    // down, where no model is in reach.
    kstrVector<const char*> names;
    // The copied compartment's own name goes first, followed by every name in its tree. Any one of
    // them already used as a compartment name in the model refuses the copy.
    names.push_back(compartment->getName().c_str());
    compartment->getNamesInTree(names);
    return !model->isAnyComponentNameInUse(names, kstr::compartment);
  }
  return target && !target->isCompartmentNameInUse(compartment->getName());
}

void Compartment_copyobj_MI::attachCopy(OBInterface* copy, OBInterface* newParent, OBInterface*) {
  switch (getKestrionObjectEnumType(newParent)) {
    case kstr::kstrmodel:
      addCompartmentBelowModel(copy, newParent);
      break;
    case kstr::compartment:
      // The component tree is linked first, then the host tree. A parent that is neither a model
      // nor a compartment gets nothing.
      componentAs<BCompartment>(newParent, kstr::compartment)
          ->addCompartmentHack(componentAs<BCompartment>(copy, kstr::compartment));
      addCompartmentBelowCompartment(copy, newParent);
      break;
    default:
      break;
  }
}

// --- species --------------------------------------------------------------------------

bool Species_copyobj_MI::canCopyInto(OBInterface* obj, OBInterface* newParent) {
  const KelborComponent* species = componentOf(obj);
  if (!species || !componentOf(newParent) ||
      !(hasClassName(newParent, "Model") || hasClassName(newParent, "Compartment"))) {
    return false;
  }
  OBInterface* destination = nullptr;
  switch (getKestrionObjectEnumType(newParent)) {
    case kstr::kstrmodel:
      destination = speciesDestinationInModel(newParent, *componentAs<Kelbor>(newParent, kstr::kstrmodel));
      break;
    case kstr::compartment:
      destination = newParent;
      break;
    default:
      return false;
  }
  const auto* compartment = componentAs<BCompartment>(destination, kstr::compartment);
  // A same-named species in the destination raises rather than answering false.
  if (compartment && compartment->getNamedSpecies(species->getName())) raiseSameTypeAndName();
  // False when the destination is not a compartment.
  return compartment != nullptr;
}

void Species_copyobj_MI::attachCopy(OBInterface* copy, OBInterface* newParent, OBInterface*) {
  OBInterface* destination = newParent;
  if (const auto* model = componentAs<Kelbor>(newParent, kstr::kstrmodel)) {
    // The destination is found again here. After canCopyInto it is the model's single compartment,
    // which may be the "unnamed" one made then.
    destination = speciesDestinationInModel(newParent, *model);
  }
  addSpeciesBelowCompartment(copy, destination);
}

// --- parameters ---------------------------------------------------------------------------

bool Parameter_copyobj_MI::canCopyInto(OBInterface* obj, OBInterface* newParent) {
  const KelborComponent* parameter = componentOf(obj);
  if (!parameter) return false;
  const std::string& name = parameter->getName();
  if (hasClassName(newParent, "Model")) {
    // The model's parameters are found by name through its symbol table.
    const auto* model = componentAs<Kelbor>(newParent, kstr::kstrmodel);
    // An empty name skips the duplicate test in the model.
    if (model && !name.empty() && model->isComponentNameInUse(name, kstr::parameter)) {
      raiseSameTypeAndName();
    }
    return model != nullptr;
  }
  if (hasClassName(newParent, "KineticLaw")) {
    const auto* law = componentAs<BKineticLaw>(newParent, kstr::kineticlaw);
    // In a kinetic law, duplicates are found by name among its parameter handles.
    if (law && isNameInOBIVector(static_cast<const Vector*>(law->getOBIParameters()), name)) {
      raiseSameTypeAndName();
    }
    return law != nullptr;
  }
  return false;
}

void Parameter_copyobj_MI::attachCopy(OBInterface* copy, OBInterface* newParent, OBInterface*) {
  // Every parent that is not a model goes the kinetic-law way; canCopyInto admits only those two
  // classes.
  if (getKestrionObjectEnumType(newParent) == kstr::kstrmodel) {
    attachParameterToModel(copy, newParent);
  } else {
    addParameterBelowKineticLaw(copy, newParent);
  }
}
