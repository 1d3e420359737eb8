// The class definition of "Parameter": its property table, creation entry,
// delete guard, destroy hook and the removal from the parent.
#include "quantities/ParameterOBC.hpp"

#include <string>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "core/Application.hpp"
#include "core/PropertyValuePairs.hpp"
#include "core/TreeWiring.hpp"
#include "host/Host.hpp"
#include "host/HandleVector.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/QuantityCopy.hpp"
#include "core/HostBoundary.hpp"

namespace qh = kstr::quantityhost;

namespace {

using P = PropFlags;
// The settable flag that Value, ValueUnits and ConstantValue all pass to their factory property
// base.
constexpr uint32_t kSettable = P::Settable;

// Help texts for ConstantValue, Value and ValueUnits, passed to their property infos as the
// description.
const char kConstantValueHelp[] =
    "Property to indicate if the value of a parameter can change during\n"
    "   a simulation. Enter either true (value is constant) or false (value can \n"
    "   change).\n"
    " \n"
    "   The value of the parameter can change during a simulation by specifying\n"
    "   a rule that changes the Value property of the parameter object.";
const char kValueHelp[] =
    "Value is the value of the parameter object. The parameter \n"
    "   object defines an assignment that can be used by the model object \n"
    "   and/or the kinetic law object.";
const char kValueUnitsHelp[] =
    "Indicates the unit definition of the parameter object Value property.\n"
    "   ValueUnits can be one of the predefined units, which the KSTRSHOWUNITS\n"
    "   function lists. Changing ValueUnits does not convert the Value; the\n"
    "   KSTRCONVERTUNITS function does that conversion.";

using kstr::quantityhost::raise;

// One argument: no value.  Two: the second is the value.  Three or more:
// the second is the value when it is a 1-by-1 double, else the pairs start
// there.  A value argument that is not a 1-by-1 double is refused.
qh::LeadingNumber readValueArgument(int argc, qxArray* const args[]) {
  // Both tests answer whether args[1] is a 1-by-1 double. Example: ("k", 3) gives value 3 with
  // pairs from 2. ("k", "Units", "mole") gives no value with pairs from 1, because startsValue
  // refuses the text. ("k", "x") raises INVALIDVALUE, because with exactly two arguments only
  // isValid is asked. ("k") gives no value and pairsStart 1.
  return qh::readLeadingNumber(
      argc, args, [](bool scalar, double) { return scalar; },
      [](bool scalar, double) { return scalar; }, "Kestrion:KSTRPARAMETER_INVALIDVALUE",
      kstr::MessageCode::KS_QUORVPARAMETER_INVALIDVALUE);
}

using kstr::quantityhost::makeInstance;

// Raises "obk:InvalidObject" when the instance has no parameter behind it, so callers need no null
// test.
BParameter* parameterBehind(OBInterface* inst) {
  return kstr::quantityhost::componentBehind<BParameter>(inst, kstr::parameter);
}

}  // namespace

// --- the class -------------------------------------------------------------------

BParameterOBC::BParameterOBC() {
  startComponentClass(*this, "Parameter", true, true);
  addProperty(new HostGuarded<ModelComponent_AnnotationPIT>());
  addProperty(new HostGuarded<ModelComponent_AnnotationFullPIT>());
  addProperty(new HostGuarded<Parameter_ConstantValuePIT>());
  addProperty(new HostGuarded<ModelComponent_IDPIT>());
  addProperty(new HostGuarded<ModelComponent_FullIdPathToTopModel_PIT>());
  addProperty(new HostGuarded<Parameter_FullyQualifiedName_PIT>());
  addProperty(new HostGuarded<Parameter_NamePIT>());
  addProperty(new HostGuarded<ModelComponent_NotesPIT>());
  addProperty(new HostGuarded<ModelComponent_ParentPIT>());
  addProperty(new HostGuarded<ModelComponent_TagPIT>());
  addProperty(new HostGuarded<ModelComponent_TypePIT>());
  addProperty(new HostGuarded<Quantity_UserDataPIT>());
  addProperty(new HostGuarded<Parameter_ValuePIT>());
  addProperty(new HostGuarded<Parameter_ValueUnitsPIT>());
  addProperty(new HostGuarded<ModelComponent_PartiallyQualifiedNamePIT>());
  addProperty(new HostGuarded<ModelComponent_DisplayQualifiedNamePIT>());
  // The in-use count info is added as returned, without the HostGuarded wrapper the other entries
  // get.
  addProperty(newInUseCountPropInfo());
  // What the file gave beside the value, after the value itself.
  addProperty(new HostGuarded<Quantity_InitialValueUnsetPIT>());
  addProperty(new HostGuarded<ModelComponent_MetaIdPIT>());
  addMethod(new HostGuarded<Parameter_display_MI>());
  addMethod(new HostGuarded<ModelComponent_help_MI>());
  addMethod(new HostGuarded<Parameter_copyobj_MI>());
  addMethod(new HostGuarded<ModelComponent_copy_MI>());
  addMethod(new HostGuarded<ModelComponent_getUsages_MI>());
  addMethod(new HostGuarded<ModelComponent_Rename_MI>());
  addMethod(new HostGuarded<BParameter_PrivateIsValidUnit_MI>());
}

OBInterface* BParameterOBC::createInstance(OBDatabaseClient*, int argc, void* const argv[],
                                           OBInterface*, int) {
  auto* const* args = reinterpret_cast<qxArray* const*>(argv);
  // With no arguments the parameter is unnamed, no creation event is posted and no pairs are read.
  if (argc <= 0) return makeInstance(new BParameter(), this);
  // An empty character array passes this test; anything else that is not text is refused before
  // anything is allocated.
  if (!qh::isText(args[0])) {
    raise("Kestrion:KSTRPARAMETER_INVALIDNAME", kstr::MessageCode::KS_QUORVPARAMETER_INVALIDNAME);
  }
  // The value and the name are both checked before any object exists, so a refusal here leaves
  // nothing to undo.
  const qh::LeadingNumber value = readValueArgument(argc, args);
  const std::string name = qxArrayToTrimmedString(args[0]);
  // The name is checked on its own, with no parent to compare it against.
  BParameter::errorForInvalidNameStatic(name, nullptr);

  auto* parameter = new BParameter();
  // makeInstance deletes the parameter itself if the instance cannot be made. From here on the
  // instance owns it, so any later failure must go through discardNewInstance.
  OBInterface* instance = makeInstance(parameter, this);
  // The creation event is posted before the name is set. A later discard runs destroyInstance,
  // which posts the matching destroyed event.
  qh::postObjectCreated(instance, "Parameter", name.c_str());
  try {
    parameter->setName(name);
    if (value.present) parameter->setInitialValue(value.value);
  } catch (...) {
    // Runs destroyInstance through the host, bypassing isOkToDestroy, then drops the creator's
    // reference before the error passes on.
    qh::discardNewInstance(instance);
    throw;
  }
  // Pairs start where readValueArgument put them. For ("k", 3, "ValueUnits", "mole") they start at
  // index 2.
  const std::string error = applyPropertyValuePairs(instance, argc, value.pairsStart, args);
  if (!error.empty()) {
    // A pair may have given the parameter a parent handle; without one this call does nothing.
    removeParameterFromParent(instance);
    qh::discardNewInstance(instance);
    kstr_error_str("Kestrion:KSTR_INVALID_PVPAIR",
                   kstr::code(kstr::MessageCode::KS_INVALID_PVPAIR_MSG), error);
  }
  return instance;
}

bool BParameterOBC::isOkToDestroy(OBInterface* inst) {
  // A discard of a half-built instance, or the destruction of an enclosing tree, is allowed with
  // no further checks.
  if (qh::isBeingDiscarded(inst) || qh::isTreeBeingDestroyed(inst)) return true;
  if (isEnclosingModelRenaming(inst)) return false;
  const KelborComponent* parameter = componentOf(inst);
  // A parameter with no component or no parent handle is used by no law and can go.
  if (!parameter || !parameter->getOBIParent()) return true;
  // The mass-action usage check needs the outermost instance below the root. If there is none, or
  // it is already going away, the delete is allowed.
  OBInterface* top = qh::topAncestorBelowRoot(inst);
  if (!top || top->isBeingDestroyed()) return true;
  // Refusal comes with a warning rather than an error, so the caller sees false and keeps the
  // parameter.
  if (!isParameterUsedByMassActionLaw(inst, top)) return true;
  hb_warning_id(hbGetWarningContext(), "Kestrion:DELETE_PARAMETER_BEING_USED",
                kstr::code(kstr::MessageCode::KS_DELETE_PARAMETER_BEING_USED));
  return false;
}

void BParameterOBC::destroyInstance(OBInterface* inst) {
  auto* parameter = static_cast<BParameter*>(componentOf(inst));
  if (!parameter) return;
  // The configuration sets of the top-level model (sub-models have none)
  // stop logging it and drop it from their sensitivity lists.
  if (Kelbor* model = getTopLevelModel(inst)) model->removeStateFromConfigSets(inst, parameter);
  // Read before removeParameterFromParent clears the parent handle, because the destroyed event
  // must still name the parent.
  OBInterface* parent = parameter->getOBIParent();
  removeParameterFromParent(inst);
  qh::postObjectDestroyed(parent, inst, "Parameter", parameter->getName().c_str());
  // Both links are cut before the delete, so neither the instance nor the component points at the
  // other once it is freed.
  inst->setComponentObject(nullptr);
  parameter->setOBI(nullptr);
  // User data goes back through its host type before the component that holds it is deleted.
  qh::releaseUserData(parameter);
  delete parameter;
}

OBClass* getParameterOBClass() {
  // A function-local static, so the class is registered once, on the first call, and the same
  // pointer is returned after that.
  static OBClass* cls = registerHostClass(new HostGuarded<BParameterOBC>());
  return cls;
}

void removeParameterFromParent(OBInterface* instance) {
  KelborComponent* component = componentOf(instance);
  // Only parameters are handled; any other component, or none, is left untouched.
  if (!component || component->getEnumType() != kstr::parameter) return;
  auto* parameter = static_cast<BParameter*>(component);
  // No parent handle means nothing to leave, so a second call for the same instance does nothing.
  if (!parameter->getOBIParent()) return;
  KelborComponent* parent = parameter->getParent();
  if (parent && parent->getEnumType() == kstr::kineticlaw) {
    auto* law = static_cast<BKineticLaw*>(parent);
    OBInterface* lawInstance = parameter->getOBIParent();
    // The vector as held: publishing it per removal would make deleting
    // every parameter quadratic.
    leaveOwnedHandleVector(lawInstance, instance, static_cast<Vector*>(law->heldOBIParameters()));
    // A law being destroyed loses every parameter: its list empties at the
    // first, as its handle vector does, not one erase from the front each.
    if (lawInstance->isBeingDestroyed()) {
      // Clearing everything at once avoids erasing one parameter at a time from the front of the
      // list.
      law->removeAllParameters();
    } else {
      law->removeParameter(parameter);
    }
  } else if (parent && parent->getEnumType() == kstr::kstrmodel) {
    auto* model = static_cast<Kelbor*>(parent);
    Vector* vector = model->heldOBIParameters();
    // The model's list has the order of its handle vector.
    const int position = handleVectorPosition(vector, instance);
    leaveOwnedHandleVector(parameter->getOBIParent(), instance, vector);
    // The updated vector is written back before the model's own list drops the same position,
    // keeping the two in step.
    model->setOBIParameters(vector);
    model->removeParameter(parameter, position);
  }
  // The handle is cleared on every path, including a parent that is neither a law nor a model.
  parameter->setOBIParent(nullptr);
}

// --- properties --------------------------------------------------------------------

Parameter_ConstantValuePIT::Parameter_ConstantValuePIT()
    : OBKFactoryPropInfoWithRelease([](BParameter* p) { return p->getConstantValue(); },
                                    [](BParameter* p, bool v) {
                                      p->setConstantValue(v);
                                      // Only ConstantValue marks the model for recompiling; the
                                      // Value and ValueUnits setters below do not.
                                      p->setModelCompileNeeded();
                                    },
                                    "ConstantValue", kConstantValueHelp, kSettable) {}

// Value reads and writes the parameter's initial value.
Parameter_ValuePIT::Parameter_ValuePIT()
    : OBKFactoryPropInfoWithRelease([](BParameter* p) { return p->getInitialValue(); },
                                    [](BParameter* p, double v) { p->setInitialValue(v); },
                                    "Value", kValueHelp, kSettable) {}

// ValueUnits stores the text as given; the value is not converted.
Parameter_ValueUnitsPIT::Parameter_ValueUnitsPIT()
    : OBKFactoryPropInfoWithRelease([](BParameter* p) { return p->getUnits(); },
                                    [](BParameter* p, const std::string& v) { p->setUnits(v); },
                                    "ValueUnits", kValueUnitsHelp, kSettable) {}

Parameter_NamePIT::Parameter_NamePIT() = default;

// Example: "  k1 " is trimmed to "k1", checked against the names under the parent, then set
// through setNameKeepingMeaning.
void Parameter_NamePIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  BParameter* parameter = parameterBehind(inst);
  std::string name = makeStringFromCString(static_cast<const char*>(value));
  STDStringHelpers::trimWhitespace(name);
  parameter->errorForInvalidName(name, parameter->getParent());
  parameter->setNameKeepingMeaning(name);
}
