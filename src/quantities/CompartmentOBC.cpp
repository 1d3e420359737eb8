// The class definition of "Compartment": its property table, creation
// entry, delete guard and destroy hook, and the compartment-specific
// property infos.
#include "quantities/CompartmentOBC.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "core/Application.hpp"
#include "core/PropertyValuePairs.hpp"
#include "core/TreeWiring.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "quantities/CompartmentCreation.hpp"
#include "quantities/QuantityCopy.hpp"
#include "quantities/QuantityHostSupport.hpp"
#include "core/HostBoundary.hpp"

namespace qh = kstr::quantityhost;

namespace {

using P = PropFlags;
// The common flags shared by the factory-made capacity properties; kSettable adds client get and
// set, visibility, saving and copying to them.
constexpr uint32_t kFactoryCommon = P::Default | P::Reset | P::Listener | P::AbortSet;
constexpr uint32_t kSettable = kFactoryCommon | P::ExtSet | P::ExtGet | P::IntSet | P::IntGet |
                               P::Visible | P::Saved | P::Copied;
// The tree properties are read and written by both clients, saved, and
// left to the copy's own handling of compartments and species.
constexpr uint32_t kTreeFlags = P::ExtSet | P::ExtGet | P::IntSet | P::IntGet | P::Visible | P::Saved;

// The description text given to the three capacity properties.
const char kFoo[] = "foo";
// The help text that initTreeProperty gives to Species, Compartments and Owner.
const char kUnitsHelp[] =
    "foo\n"
    "\n"
    "   The units of the Kestrion libraries can be used for the InitialAmountUnits\n"
    "   of a species and the ValueUnits of a parameter. KSTRSHOWUNITS returns\n"
    "   information on one unit.";

using Comp = BCompartment;
using CompClass = GetKelborCompClass<Comp>;

// "Capacity" reads and writes the compartment's initial value through getInitialValue and
// setInitialValue.
OBPropInfo* newCapacityPropInfo() {
  return new HostGuarded<obk_t::OBKFactoryPropInfoWithRelease<Comp, double, double, CompClass>>(
      [](Comp* c) { return c->getInitialValue(); },
      [](Comp* c, double v) { c->setInitialValue(v); }, "Capacity", kFoo, kSettable);
}

// "ConstantCapacity" maps to the compartment's constant-value flag.
OBPropInfo* newConstantCapacityPropInfo() {
  return new HostGuarded<obk_t::OBKFactoryPropInfoWithRelease<Comp, bool, bool, CompClass>>(
      [](Comp* c) { return c->getConstantValue(); },
      [](Comp* c, bool v) { c->setConstantValue(v); }, "ConstantCapacity", kFoo, kSettable);
}

// "CapacityUnits" uses the plain factory info, unlike the two WithRelease infos above, and its
// getter hands back the compartment's units string by reference.
OBPropInfo* newCapacityUnitsPropInfo() {
  return new HostGuarded<obk_t::OBKFactoryPropInfo<Comp, const std::string&, const std::string&, CompClass>>(
      [](Comp* c) -> const std::string& { return c->getUnits(); },
      [](Comp* c, const std::string& v) { c->setUnits(v); }, "CapacityUnits", kFoo, kSettable);
}

// Each tree property gets the same help text and kTreeFlags, so only its name and data type
// differ.
void initTreeProperty(OBPropInfoTemplate& prop, const char* name, const char* type) {
  prop.setName(name);
  prop.setDescription(kUnitsHelp);
  prop.setDataType(type);
  prop.setAccessWord(kTreeFlags);
}

BCompartment* compartmentBehind(OBInterface* inst) {
  return kstr::quantityhost::componentBehind<BCompartment>(inst, kstr::compartment);
}

// Builds, for example with "Species" and "x", the message "Invalid value for the 'Species'
// property. Every element must be x.".
[[noreturn]] void raiseInvalidElement(const char* property, const char* what) {
  throw ErrorIdException("Kestrion:InvalidPropertyValue",
                         std::string("Invalid value for the '") + property +
                             "' property. Every element must be " + what + ".");
}

// A new Vector of the instances of the components, without references.
template <class List>
Vector* instancesOf(const List& components) {
  // The caller owns the new vector, which the matching releaseValue deletes. Components without an
  // instance are skipped, so the vector can be shorter than the list.
  auto* vector = new Vector();
  for (const auto* c : components) {
    if (c->getOBI()) vector->addElement(c->getOBI());
  }
  return vector;
}

}  // namespace

// --- the class -------------------------------------------------------------------

BCompartmentOBC::BCompartmentOBC() {
  // SpatialDimensions and CapacityFromRule are added after CapacityUnits and InitialValueUnset,
  // matching the order the header gives for setting them.
  startComponentClass(*this, "Compartment", true, false);
  addProperty(new HostGuarded<ModelComponent_AnnotationPIT>());
  addProperty(new HostGuarded<ModelComponent_AnnotationFullPIT>());
  addProperty(new HostGuarded<Compartment_NamePIT>());
  addProperty(new HostGuarded<ModelComponent_IDPIT>());
  addProperty(new HostGuarded<ModelComponent_NotesPIT>());
  addProperty(new HostGuarded<ModelComponent_ParentPIT>());
  addProperty(new HostGuarded<ModelComponent_FullyQualifiedName_PIT>());
  addProperty(new HostGuarded<ModelComponent_TagPIT>());
  addProperty(new HostGuarded<Quantity_UserDataPIT>());
  addProperty(new HostGuarded<ModelComponent_TypePIT>());
  addProperty(newCapacityPropInfo());
  addProperty(newConstantCapacityPropInfo());
  addProperty(newCapacityUnitsPropInfo());
  addProperty(new HostGuarded<Compartment_SpeciesPIT>());
  addProperty(new HostGuarded<Compartment_CompartmentPIT>());
  addProperty(new HostGuarded<Compartment_OwnerPIT>());
  addProperty(newInUseCountPropInfo());
  addProperty(new HostGuarded<ModelComponent_PartiallyQualifiedNamePIT>());
  // What the file gave beside the values, after the capacity and its units.
  addProperty(new HostGuarded<Compartment_SpatialDimensionsPIT>());
  addProperty(new HostGuarded<Quantity_InitialValueUnsetPIT>());
  addProperty(new HostGuarded<Compartment_CapacityFromRulePIT>());
  addProperty(new HostGuarded<ModelComponent_MetaIdPIT>());
  addMethod(new HostGuarded<Compartment_addSpecies_MI>());
  addMethod(new HostGuarded<Compartment_display_MI>());
  addMethod(new HostGuarded<Compartment_addCompartment_MI>());
  addMethod(new HostGuarded<Compartment_copyobj_MI>());
  addMethod(new HostGuarded<ModelComponent_copy_MI>());
  addMethod(new HostGuarded<Compartment_Reorder_MI>());
  addMethod(new HostGuarded<ModelComponent_getUsages_MI>());
  addMethod(new HostGuarded<ModelComponent_Rename_MI>());
  addMethod(new HostGuarded<BCompartment_PrivateIsValidUnit_MI>());
}

OBInterface* BCompartmentOBC::createInstance(OBDatabaseClient*, int argc, void* const argv[],
                                             OBInterface*, int) {
  // Each argument is read as a pointer to a qxArray.
  auto* const* args = reinterpret_cast<qxArray* const*>(argv);
  // With no arguments the compartment is made unnamed, with no checks and no pairs.
  if (argc <= 0) {
    auto* compartment = new BCompartment();
    OBInterface* instance = kstr::compartmenthost::makeInstance(compartment, this);
    qh::postObjectCreated(instance, "Compartment", "");
    return instance;
  }
  // The checks run in the order the user is told about them: the form of
  // the capacity, the name's type, the name itself, a NaN capacity, then
  // the refused "Owner" pair (all before anything exists, so a refusal
  // leaves nothing behind).
  const kstr::compartmenthost::CapacityArgument capacity =
      kstr::compartmenthost::readCapacityArgument(argc, args, 1);
  if (!qh::isText(args[0])) {
    kstr_error("Kestrion:KSTRCOMPARTMENT_INVALID_NAME",
               kstr::code(kstr::MessageCode::KS_COMPARTMENT_INVALID_NAME));
  }
  // The name is trimmed before it is checked, so "  c1 " is checked and stored as "c1".
  const std::string name = qxArrayToTrimmedString(args[0]);
  // No compartment is passed, since the new compartment has none yet.
  BCompartment::errorForInvalidNameStatic(name, nullptr);
  kstr::compartmenthost::checkCapacityValue(capacity);
  kstr::compartmenthost::checkNoOwnerPair(argc, args, capacity.pairsStart);

  // The instance is made and its creation posted before the name and capacity are set.
  auto* compartment = new BCompartment();
  OBInterface* instance = kstr::compartmenthost::makeInstance(compartment, this);
  qh::postObjectCreated(instance, "Compartment", name.c_str());
  // If setting the name or the capacity throws, the fresh instance is discarded and the error is
  // rethrown, so no half-built compartment remains.
  try {
    compartment->setName(name);
    if (capacity.present) compartment->setInitialValue(capacity.value);
  } catch (...) {
    qh::discardNewInstance(instance);
    throw;
  }
  // The property-value pairs are applied last, after the name and capacity are in place.
  kstr::compartmenthost::applyPairsOrDiscard(instance, argc, capacity.pairsStart, args);
  return instance;
}

bool BCompartmentOBC::isOkToDestroy(OBInterface* inst) {
  // A compartment being discarded, or one whose enclosing tree is being destroyed, may always go.
  if (qh::isBeingDiscarded(inst) || qh::isTreeBeingDestroyed(inst->getUp())) return true;
  // A rename of the enclosing model refuses destruction.
  if (isEnclosingModelRenaming(inst)) return false;
  const KelborComponent* component = componentOf(inst);
  if (!component) return true;
  // When the owning parent instance is itself being destroyed, the compartment goes with it
  // without its own guard.
  if (OBInterface* parent = component->getOBIParent(); parent && parent->isBeingDestroyed()) {
    return true;
  }
  return static_cast<const BCompartment*>(component)->isOKToDestroy();
}

void BCompartmentOBC::destroyInstance(OBInterface* inst) {
  // An instance with no compartment behind it has nothing to take apart.
  auto* compartment = static_cast<BCompartment*>(componentOf(inst));
  if (!compartment) return;
  const std::string name = compartment->getName();
  OBInterface* parent = compartment->getOBIParent();
  // The destroy event is posted before anything is taken apart, so it still carries the parent,
  // the type and the name.
  qh::postObjectDestroyed(parent, inst, compartment->getType(), name.c_str());
  KelborComponent* parentComponent = componentOf(parent);
  Kelbor* model = parentComponent && parentComponent->getEnumType() == kstr::kstrmodel
                      ? static_cast<Kelbor*>(parentComponent)
                      : nullptr;
  // The handle's place is the compartment's place among the model's.
  const int position = model && !parent->isBeingDestroyed() ? handleVectorPosition(model->heldOBICompartments(), inst) : -1;
  // The instance leaves the model's handle vector only after its position has been read.
  if (model) leaveOwnedHandleVector(parent, inst, model->heldOBICompartments());
  // An owned compartment is taken out of its owner and its owner field is cleared. Only an unowned
  // one is removed from the model, at the position found above, which is -1 when there is no model
  // or the parent is being destroyed.
  if (BCompartment* owner = compartment->getOwner()) {
    owner->removeCompartment(compartment);
    compartment->setOwnerField(nullptr);
  } else if (model) {
    model->removeCompartment(compartment, position);
  }
  // Members that did not take themselves out give back the references
  // the vectors hold for them.
  for (void* held : {compartment->getOBISpecies(), compartment->getOBICompartments()}) {
    if (auto* vector = static_cast<Vector*>(held)) {
      // The members are copied before the vector is cleared, so their references are released only
      // once the vector no longer lists them.
      const std::vector<OBInterface*> members = vector->elements();
      clearHandleVector(vector);
      for (OBInterface* member : members) member->releaseExternalReference();
    }
  }
  compartment->releaseHandleVectors();
  qh::releaseUserData(compartment);
  // The instance and the compartment are unlinked both ways before the delete, so neither keeps a
  // pointer to the freed object.
  inst->setComponentObject(nullptr);
  compartment->setOBI(nullptr);
  delete compartment;
}

OBClass* getCompartmentOBClass() {
  // The function-local static is initialized on the first call only, so the class is registered
  // once.
  static OBClass* cls = registerHostClass(new HostGuarded<BCompartmentOBC>());
  return cls;
}

// --- Name ---------------------------------------------------------------------------

Compartment_NamePIT::Compartment_NamePIT() = default;

void Compartment_NamePIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BCompartment* compartment = compartmentBehind(inst);
  std::string name = makeStringFromCString(static_cast<const char*>(value));
  STDStringHelpers::trimWhitespace(name);
  // Every name is checked, the current one too: in a model it is taken.
  compartment->errorForInvalidName(name, compartment->getParent());
  // The name has already been trimmed and checked, including the current name, before it is
  // stored.
  compartment->setNameKeepingMeaning(name);
}

// --- Species --------------------------------------------------------------------------

Compartment_SpeciesPIT::Compartment_SpeciesPIT() {
  initTreeProperty(*this, "Species", "handle vector");
}

void* Compartment_SpeciesPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // The caller frees the returned vector through releaseValue.
  return instancesOf(compartmentBehind(inst)->getSpecies());
}

void Compartment_SpeciesPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BCompartment* compartment = compartmentBehind(inst);
  const auto* given = static_cast<const Vector*>(value);
  // A null vector changes nothing.
  if (!given) return;
  std::vector<OBInterface*> added;
  std::set<std::string> addedNames;
  for (OBInterface* element : given->elements()) {
    const KelborComponent* species = componentOf(element);
    // The type is tested first, so componentOf's result is used only for species elements; a
    // species under another parent is refused.
    if (getKestrionObjectEnumType(element) != kstr::species ||
        (species->getParent() && species->getParent() != compartment)) {
      raiseInvalidElement("Species", "a Kestrion species object that belongs to no other compartment");
    }
    // The compartment's own species stay as they are.
    if (species->getParent() == compartment) continue;
    // Another species of a name the compartment holds, or that one given
    // before takes, is refused as adding that name is, before any is added.
    if (compartment->isSpeciesNameInUse(species->getName()) || !addedNames.insert(species->getName()).second) {
      // For example, two parentless species both named "A" in one set: the second fails the insert
      // and the whole set is refused.
      kstr_error("Kestrion:ADDSPECIES_DUPLICATENAME", kstr::code(kstr::MessageCode::KS_ADDSPECIES_DUPLICATENAME));
    }
    added.push_back(element);
  }
  // Species are added only after every element has passed, so a refusal leaves the compartment
  // unchanged.
  for (OBInterface* element : added) addSpeciesBelowCompartment(element, inst);
}

void Compartment_SpeciesPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  // Deletes the vector that instancesOf allocated in getValue.
  delete static_cast<Vector*>(value);
}

// --- Compartments -----------------------------------------------------------------------

Compartment_CompartmentPIT::Compartment_CompartmentPIT() {
  initTreeProperty(*this, "Compartments", "handle vector");
}

void* Compartment_CompartmentPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return instancesOf(compartmentBehind(inst)->getCompartments());
}

void Compartment_CompartmentPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BCompartment* compartment = compartmentBehind(inst);
  const auto* given = static_cast<const Vector*>(value);
  // A null vector changes nothing.
  if (!given) return;
  std::vector<BCompartment*> added;
  for (OBInterface* element : given->elements()) {
    if (getKestrionObjectEnumType(element) != kstr::compartment) {
      raiseInvalidElement("Compartments", "a Kestrion compartment object");
    }
    auto* sub = static_cast<BCompartment*>(componentOf(element));
    // A compartment that this one already owns is skipped.
    if (sub->getOwner() == compartment) continue;
    // A compartment owned elsewhere, or this compartment itself, is refused.
    if (sub->getOwner() || sub == compartment) {
      raiseInvalidElement("Compartments", "a Kestrion compartment object owned by no other compartment");
    }
    // A compartment given twice would be refused half-way through.
    if (std::find(added.begin(), added.end(), sub) != added.end()) {
      kstr_error("Kestrion:COMPARTMENT_DUPLICATE_NAME",
                 kstr::code(kstr::MessageCode::KS_COMPARTMENT_DUPLICATE_NAME));
    }
    added.push_back(sub);
  }
  // The names of all the new sub-compartments are checked together before the first is added, so a
  // clash adds none.
  kstr::compartmenthost::checkNewSubtreeNames(*compartment, added);
  for (BCompartment* sub : added) compartment->addCompartment(sub);
}

void Compartment_CompartmentPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  // Deletes the vector that instancesOf allocated in getValue.
  delete static_cast<Vector*>(value);
}

// --- SpatialDimensions ------------------------------------------------------------------------

namespace {

const ComponentPropRow kSpatialDimensionsRow{"SpatialDimensions", "double",
                                             "This is a hidden property; only for serialize purposes.",
                                             Access::No, Access::Yes, Access::No, Access::Yes, Access::Yes};

}  // namespace

Compartment_SpatialDimensionsPIT::Compartment_SpatialDimensionsPIT() : ComponentPropInfo(kSpatialDimensionsRow) {}

void* Compartment_SpatialDimensionsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const BCompartment* compartment = compartmentBehind(inst);
  const size_t dimensions = compartment->getSpatialDimensions();
  // No value is given when the compartment has units or three dimensions; a unitless compartment
  // of 2 dimensions yields a block holding 2.0, freed by releaseValue.
  if (!compartment->getUnits().empty() || dimensions == 3) return nullptr;
  return hostValueBlock<double>(static_cast<double>(dimensions));
}

void Compartment_SpatialDimensionsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BCompartment* compartment = compartmentBehind(inst);
  // A null value becomes -1, which fails the range check below.
  const double dimensions = value ? *static_cast<const double*>(value) : -1.0;
  // The negated form makes NaN fail; 2.5 fails the whole-number test, while 0.0 and 3.0 pass.
  if (!(dimensions >= 0.0 && dimensions <= 3.0 && std::floor(dimensions) == dimensions)) {
    throw ErrorIdException("Kestrion:InvalidPropertyValue",
                           "Invalid value for the 'SpatialDimensions' property. It must be 0, 1, 2 or 3.");
  }
  compartment->setSpatialDimensionsWithoutUnits(static_cast<size_t>(dimensions));
}

void Compartment_SpatialDimensionsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) { hbFree(value); }

// --- CapacityFromRule ------------------------------------------------------------------------

namespace {

const ComponentPropRow kCapacityFromRuleRow{"CapacityFromRule", "bool",
                                            "This is a hidden property; only for serialize purposes.", Access::No,
                                            Access::Yes, Access::No, Access::Yes, Access::Yes};

}  // namespace

Compartment_CapacityFromRulePIT::Compartment_CapacityFromRulePIT() : ComponentPropInfo(kCapacityFromRuleRow) {}

void* Compartment_CapacityFromRulePIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // True yields a block holding 1, and false yields no value at all.
  return compartmentBehind(inst)->isCapacityFromRule() ? hostValueBlock<uint8_t>(1) : nullptr;
}

void Compartment_CapacityFromRulePIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // A null value is refused outright.
  if (!value) obk_t::throwNullValue("bool");
  // Any nonzero byte counts as true.
  compartmentBehind(inst)->setCapacityFromRule(*static_cast<const uint8_t*>(value) != 0);
}

void Compartment_CapacityFromRulePIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) { hbFree(value); }

// --- Owner ---------------------------------------------------------------------------------

Compartment_OwnerPIT::Compartment_OwnerPIT() { initTreeProperty(*this, "Owner", "handle"); }

void* Compartment_OwnerPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const BCompartment* owner = compartmentBehind(inst)->getOwner();
  // An unowned compartment yields a null handle.
  return owner ? owner->getOBI() : nullptr;
}

void Compartment_OwnerPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BCompartment* compartment = compartmentBehind(inst);
  auto* ownerInstance = static_cast<OBInterface*>(value);
  // An empty handle passes this check and clears the owner through setOwner(nullptr).
  if (ownerInstance && getKestrionObjectEnumType(ownerInstance) != kstr::compartment) {
    kstr_error("Kestrion:KS_OWNER_INVALIDTYPE_COMPARTMENT",
               kstr::code(kstr::MessageCode::KS_OWNER_INVALIDTYPE_COMPARTMENT));
  }
  compartment->setOwner(ownerInstance ? static_cast<BCompartment*>(componentOf(ownerInstance))
                                      : nullptr);
}
