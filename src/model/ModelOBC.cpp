/*
 * Builds the host class "Model" and manages the life of its instances. getModelOBClass makes the
 * class object once: it registers the feature switches listed in FeatureSwitches.def, then the
 * KelborOBC constructor wires in the guarded property and method objects. createInstance makes a
 * Kelbor together with its handle and names it. It then applies the remaining property/value
 * pairs, gives the model a "default" configuration set unless a model created it, and puts it
 * below the root. destroyInstance goes the other way: it posts the destroyed event, detaches the
 * model, drops the handle vectors and host arrays the model holds, then deletes it.
 */
#include "model/ModelOBC.hpp"

#include <obk/obk_t.hpp>
#include <ks_utils/Errors.hpp>

#include "core/Application.hpp"
#include "core/JavaEventFactory.hpp"
#include "core/ModelComponentMethods.hpp"
#include "core/ModelComponentProps.hpp"
#include "core/PropertyValuePairs.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "model/ModelGlue.hpp"
#include "model/ModelMethods.hpp"
#include "model/ModelProperties.hpp"
#include "quantities/QuantityHostSupport.hpp"
#include "core/HostBoundary.hpp"

using namespace kstr::model;

namespace {

// One feature switch, a name paired with the default value it is registered with.
struct FeatureSwitch {
  const char* name;
  int defaultValue;
};

// Each KSTR_FEATURE_SWITCH(name, default) line of the .def file expands to one {name, default}
// element, in file order.
const FeatureSwitch kFeatureSwitches[] = {
#define KSTR_FEATURE_SWITCH(name, defaultValue) {name, defaultValue},
#include "model/FeatureSwitches.def"
};

// Runs once, from the static initializer in getModelOBClass, before the class itself is
// registered.
void registerFeatureSwitches() {
  for (const FeatureSwitch& feature : kFeatureSwitches) {
    svRegisterFeature(feature.name, feature.defaultValue, nullptr, nullptr);
  }
}

// Gives back the references a kept handle vector holds, then the vector.
void releaseHandleVector(Vector* vector) {
  if (!vector) return;
  // The members are copied out because the vector is deleted before the loop releases them; null
  // slots are skipped.
  std::vector<OBInterface*> members = vector->elements();
  delete vector;
  for (OBInterface* member : members) {
    if (member) member->releaseExternalReference();
  }
}

// The class lists its properties in this order; each is wrapped in HostGuarded, apart from
// SendInUseCountEvents, whose factory already returns a HostGuarded object.
void addProperties(OBClass& cls) {
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationFullPIT>());
  // The time unit comes back before the sets, so that they join a model
  // that already counts in it.
  cls.addProperty(new HostGuarded<Model_TimeUnitsPIT>());
  cls.addProperty(new HostGuarded<Model_RateSubstanceUnitsPIT>());
  cls.addProperty(new HostGuarded<Model_AttachedConfigSets_PIT>());
  cls.addProperty(new HostGuarded<Model_AttachedVariants_PIT>());
  cls.addProperty(new HostGuarded<Model_Doses_PIT>());
  cls.addProperty(new HostGuarded<Model_EventsPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_IDPIT>());
  cls.addProperty(new HostGuarded<Model_NamePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_NotesPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_FullyQualifiedName_PIT>());
  cls.addProperty(new HostGuarded<ModelComponent_FullIdPathToTopModel_PIT>());
  cls.addProperty(new HostGuarded<Model_ModelsPIT>());
  cls.addProperty(new HostGuarded<Model_ODESimulationDataPIT>());
  cls.addProperty(new HostGuarded<ModelContainer_ParametersPIT<Kelbor>>());
  cls.addProperty(new HostGuarded<Model_ParentPIT>());
  cls.addProperty(new HostGuarded<Model_SpeciesPIT>());
  cls.addProperty(new HostGuarded<Model_TopLevelCompartmentsPIT>());
  cls.addProperty(new HostGuarded<Model_CompartmentsPIT>());
  cls.addProperty(new HostGuarded<Model_ReactionsPIT>());
  cls.addProperty(new HostGuarded<Model_RulesPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TagPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TypePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_UserDataPIT>());
  cls.addProperty(new HostGuarded<Model_UuidPIT>());
  cls.addProperty(new HostGuarded<Model_SendExpressionEvents_Rule_PIT>());
  cls.addProperty(new HostGuarded<Model_SendExpressionEvents_Reaction_PIT>());
  cls.addProperty(new HostGuarded<Model_SendExpressionEvents_Event_PIT>());
  // Built by newSendInUseCountEventsPropInfo, which already wraps it and sets its own access
  // flags.
  cls.addProperty(newSendInUseCountEventsPropInfo());
  cls.addProperty(new HostGuarded<Model_CompileNeededPIT>());
  cls.addProperty(new HostGuarded<Model_Generator_EventTriggerPIT>());
  cls.addProperty(new HostGuarded<Model_Generator_EventFunctionPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_MetaIdPIT>());
}

// Binds printSymbolTable through the generic method factory: the signature takes one handle, and
// the lambda ignores the output and argument arrays and just calls printSymbolTable on the model.
OBMethodInfo* newPrintSymbolTableMethod() {
  auto* method = new HostGuarded<obk_t::OBKMethodFactory<Kelbor, GetKelborCompClass<Kelbor>>>("printSymbolTable");
  method->bind(new OBMethodSignature({"handle"}),
               [](Kelbor* model, int&, void*[], int, void* const[]) { model->printSymbolTable(); });
  return method;
}

// Same pattern as addProperties: every method object is HostGuarded, and the factory-built
// printSymbolTable comes last.
void addMethods(OBClass& cls) {
  cls.addMethod(new HostGuarded<Model_addevent_MI>());
  cls.addMethod(new HostGuarded<Model_addmodel_MI>());
  cls.addMethod(new HostGuarded<ModelContainer_addparameter_MI<Kelbor>>());
  cls.addMethod(new HostGuarded<Model_addreactioncomponent_MI>());
  cls.addMethod(new HostGuarded<Model_addrule_MI>());
  cls.addMethod(new HostGuarded<Model_addspecies_MI>());
  cls.addMethod(new HostGuarded<Model_copyobj_MI>());
  cls.addMethod(new HostGuarded<Model_display_MI>());
  cls.addMethod(new HostGuarded<Model_addcompartment_MI>());
  cls.addMethod(new HostGuarded<ModelComponent_help_MI>());
  cls.addMethod(new HostGuarded<Model_SetActiveConfigSet_MI>());
  cls.addMethod(new HostGuarded<Model_AddConfigSet_MI>());
  cls.addMethod(new HostGuarded<Model_RemoveConfigSet_MI>());
  cls.addMethod(new HostGuarded<Model_GetConfigSet_MI>());
  cls.addMethod(new HostGuarded<Model_getStates_MI>());
  cls.addMethod(new HostGuarded<Model_Verify_MI>());
  cls.addMethod(new HostGuarded<Model_Reorder_MI>());
  cls.addMethod(new HostGuarded<Model_AddVariant_MI>());
  cls.addMethod(new HostGuarded<Model_RemoveVariant_MI>());
  cls.addMethod(new HostGuarded<Model_GetVariant_MI>());
  cls.addMethod(new HostGuarded<Model_AddDose_MI>());
  cls.addMethod(new HostGuarded<Model_RemoveDose_MI>());
  cls.addMethod(new HostGuarded<Model_GetDose_MI>());
  cls.addMethod(new HostGuarded<Model_delete_MI>());
  cls.addMethod(new HostGuarded<ModelComponent_copy_MI>());
  cls.addMethod(new HostGuarded<Model_debugExpressionsAndListeners>());
  cls.addMethod(newPrintSymbolTableMethod());
}

// The name of a new model: the first creation value, trimmed.  A value that
// is not text, or only blanks, raises "Kestrion:KSTRMODEL_INVALIDNAME".
std::string creationName(const qxArray* first) {
  // A missing first value or one that is not char text gives an empty name, so it fails the same
  // way as a blank one; for example "  m1 " becomes "m1".
  const std::string name = first && qxIsChar(first) ? qxArrayToTrimmedString(first) : std::string();
  if (name.empty()) {
    kstr_error("Kestrion:KSTRMODEL_INVALIDNAME", kstr::code(kstr::MessageCode::KS_MODEL_INVALIDNAME));
  }
  return name;
}

}  // namespace

// Starts the class named "Model", then adds its properties before its methods.
KelborOBC::KelborOBC() {
  startComponentClass(*this, "Model", true, true);
  addProperties(*this);
  addMethods(*this);
}

// Makes a model from host arguments: argv[0] is the name and any later values are property/value
// pairs.
OBInterface* KelborOBC::createInstance(OBDatabaseClient*, int argc, void* const argv[],
                                       OBInterface* creator, int) {
  auto* const* values = reinterpret_cast<qxArray* const*>(argv);
  // The name is checked before anything is allocated, so a bad name fails with no half-made model
  // or handle.
  const std::string name = argc > 0 ? creationName(values[0]) : std::string();
  auto* model = new Kelbor();
  // The handle wraps the model and the model records the handle, so each can reach the other.
  auto* instance = new OBInterface(static_cast<KelborComponent*>(model), this);
  model->setOBI(instance);
  // Until the model is below the root, a failure destroys the half-made
  // instance (its hook deletes the model) and the root never saw it.
  CreatedInstance made(instance);
  // With no arguments the model keeps whatever name the Kelbor constructor gives it.
  if (argc > 0) model->setName(name);
  if (argc > 1) {
    // Pairs are read from index 1 on, after the name; a non-empty returned text describes the
    // first bad pair and becomes the message of the error.
    const std::string error = applyPropertyValuePairs(instance, argc, 1, values);
    if (!error.empty()) {
      kstr_error_str("Kestrion:KSTR_INVALID_PVPAIR", kstr::code(kstr::MessageCode::KS_INVALID_PVPAIR_MSG),
                     error);
    }
  }
  // A model made by another model ("addmodel") becomes its sub-model, and
  // configuration sets belong to top-level models only.
  if (getKestrionObjectEnumType(creator) != kstr::kstrmodel) attachDefaultConfigSet(instance);
  // Does nothing when the model already has a parent, so a model placed by its pairs or by a
  // creating model stays where it is.
  attachModelBelowRoot(instance);
  return made.disown();
}

// Destruction is refused while isEnclosingModelRenaming reports true for this handle.
bool KelborOBC::isOkToDestroy(OBInterface* inst) { return !isEnclosingModelRenaming(inst); }

void KelborOBC::destroyInstance(OBInterface* inst) {
  // A handle that is not a Model, or whose model is already gone, is left alone.
  Kelbor* model = modelOf(inst);
  if (!model) return;
  // The name is copied now because the event below needs it and the model is deleted at the end.
  const std::string name = model->getName();
  if (JavaEventFactory* factory = javaEventFactory()) {
    // Posted before detaching, so the event still names the old parent.
    factory->postObjectDestroyedEvent(model->getOBIParent(), inst, "Model", name.c_str());
  }
  // Runs while the handle still leads to the model, because detachModel finds the model through
  // requireModel.
  detachModel(inst);
  inst->setComponentObject(nullptr);
  // Each kept vector drops its members' external references, and the fields are then cleared so
  // the model points at no freed vector when it is deleted.
  releaseHandleVector(model->getOBIEvents());
  releaseHandleVector(model->getOBIModels());
  releaseHandleVector(model->getOBIReactions());
  releaseHandleVector(model->getOBIRules());
  releaseHandleVector(model->getOBIParameters());
  releaseHandleVector(model->getOBICompartments());
  releaseHandleVector(model->getOBISpecies());
  model->setOBIEvents(nullptr);
  model->setOBIModels(nullptr);
  model->setOBIReactions(nullptr);
  model->setOBIRules(nullptr);
  model->setOBIParameters(nullptr);
  model->setOBICompartments(nullptr);
  model->setOBISpecies(nullptr);
  // User data and ODE simulation data are both host arrays and are released through that type
  // before their fields are cleared.
  const OBDataType* arrays = OBTypeRepository::getType("PELLAM array");
  arrays->release(model->getUserData());
  model->setUserData(nullptr);
  arrays->release(model->getODESimulationData());
  model->setODESimulationData(nullptr);
  delete model;
}

OBClass* getModelOBClass() {
  // A function-local static: the switches and the class are registered once, on the first call,
  // and later calls return the same class object.
  static OBClass* cls = [] {
    registerFeatureSwitches();
    return registerHostClass(new HostGuarded<KelborOBC>());
  }();
  return cls;
}
