// The option objects of a configuration set as the host sees them: the
// handle properties with their checks, the creation of the option objects
// below a new set, and their release when the set goes.
#include <cstring>

#include <ks_utils/Errors.hpp>

#include "configsets/Configset.hpp"
#include "configsets/ConfigsetMethods.hpp"
#include "configsets/KStrCompileConfigSet.hpp"
#include "configsets/KStrDistributedConfigSet.hpp"
#include "configsets/KStrRuntimeConfigSet.hpp"
#include "configsets/KStrSensitivityAnalysisConfigSet.hpp"
#include "configsets/KStrSolverConfigSet.hpp"
#include "configsets/OptionClasses.hpp"
#include "configsets/OptionHostSupport.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/ModelGlue.hpp"
#include "core/HostBoundary.hpp"

namespace kstr::configsets {

namespace {

// Class name passed to every property this file creates, so they all register under the
// configuration set's host class.
const char kClass[] = "Configset";
using Set = KStrConfigurationSet;
using Prop = OptionPropInfo<Set>;

// The database client under which every option object in this file is created.
OBDatabaseClient* internal() { return OBDatabaseClient::getInternalClient(); }

// Per-slot data for a handle property: the property name, the host class name that
// objectBehindOrNull checks a given handle against, and the help text.
struct SlotInfo {
  const char* property;
  const char* optionClass;
  const char* help;
};

// Only the distributed slot has a class name ("KStrDistributed") that differs from its property
// name; a value outside the enum gets empty strings.
SlotInfo slotInfo(OptionSlot slot) {
  switch (slot) {
    case OptionSlot::Compile:
      return {"CompileOptions", "CompileOptions",
              "Property that holds the compile options of the configuration set:\n"
              "   dimensional analysis, unit conversion and the default species dimension."};
    case OptionSlot::Runtime:
      return {"RuntimeOptions", "RuntimeOptions",
              "Property that holds the runtime options of the configuration set:\n"
              "   the states logged during a simulation."};
    case OptionSlot::Sensitivity:
      return {"SensitivityAnalysisOptions", "SensitivityAnalysisOptions",
              "Property that holds the sensitivity analysis options of the configuration\n"
              "   set: the input factors, the outputs and the normalization."};
    case OptionSlot::Distributed:
      return {"DistributedOptions", "KStrDistributed", "This is a hidden property; only for serialize purposes."};
  }
  return {"", "", ""};
}

// Returns the field by reference so that createSlotOptions and replaceHandle can assign to it; a
// value outside the enum falls back to compileHandle.
OBInterface*& handleField(Set& set, OptionSlot slot) {
  switch (slot) {
    case OptionSlot::Compile:
      return set.compileHandle;
    case OptionSlot::Runtime:
      return set.runtimeHandle;
    case OptionSlot::Sensitivity:
      return set.sensitivityHandle;
    case OptionSlot::Distributed:
      return set.distributedHandle;
  }
  return set.compileHandle;
}

// Hands the object behind a handle to the set's slot.
void fileOptions(Set& set, OptionSlot slot, OBInterface* handle) {
  // The class names here match slotInfo's optionClass; each setter also marks the set
  // compile-needed.
  switch (slot) {
    case OptionSlot::Compile:
      set.setCompileOptions(&optionsBehind<KStrCompileConfigSet>(handle, "CompileOptions"));
      return;
    case OptionSlot::Runtime:
      set.setRuntimeOptions(&optionsBehind<KStrRuntimeConfigSet>(handle, "RuntimeOptions"));
      return;
    case OptionSlot::Sensitivity:
      set.setSensitivityAnalysisOptions(
          &optionsBehind<KStrSensitivityAnalysisConfigSet>(handle, "SensitivityAnalysisOptions"));
      return;
    case OptionSlot::Distributed:
      set.setDistributedOptions(&optionsBehind<KStrDistributedConfigSet>(handle, "KStrDistributed"));
      return;
  }
}

// A handle given to an option property must be of the right class and
// belong to no other object than the set.
void checkOptionHandle(const OBInterface* handle, bool validClass, const char* property, OBInterface* setInstance) {
  // A handle passes when its class is valid, it is non-null, and it is either in no tree or
  // directly below this set, so a handle that is already the set's own can be set again.
  if (validClass && handle && (!handle->getUp() || handle->getUp() == setInstance)) return;
  refuse("Kestrion:InvalidConfigsetOptions",
         (std::string("The ") + property +
          " property of a configuration set takes option objects of its own kind that belong to no other object.")
             .c_str());
}

// A new option object below the set; the creation reference is the caller's.
OBInterface* makeOptions(OBClass* cls, OBInterface* setInstance) {
  // createInstance hands back a creation reference: createSlotOptions keeps it in the field, while
  // createAllOptions and the null-sensitivity case release it.
  OBInterface* handle = cls->createInstance(internal());
  handle->addBelow(setInstance);
  return handle;
}

// The new reference is taken before the old one is released, so setting the handle the field
// already holds never lets its count fall to zero in between.
void replaceHandle(OBInterface*& field, OBInterface* fresh) {
  if (fresh) fresh->getReference();
  OBInterface* old = field;
  field = fresh;
  if (old) old->releaseReference();
}

void setOptionHandle(Set& set, OptionSlot slot, void* value, OBInterface* inst) {
  const SlotInfo info = slotInfo(slot);
  auto* handle = static_cast<OBInterface*>(value);
  OBInterface*& field = handleField(set, slot);
  // Only the sensitivity slot turns null into a fresh default object; a null for any other slot
  // fails the check below. The creation reference is dropped because replaceHandle takes the one
  // the field keeps.
  if (slot == OptionSlot::Sensitivity && !handle) {
    handle = makeOptions(getSensitivityAnalysisOptionsOBClass(), inst);
    handle->releaseReference();
  }
  checkOptionHandle(handle, objectBehindOrNull(handle, info.optionClass) != nullptr, info.property, inst);
  // Replaced sensitivity and distributed options (a restored set makes both
  // before its saved ones come) leave the tree; other replaced options stay
  // below the set until it goes.
  const bool leaves = slot == OptionSlot::Sensitivity || slot == OptionSlot::Distributed;
  // The old object is detached only when it is still directly below this set and is not the handle
  // being set.
  if (leaves && field && field != handle && field->getUp() == inst) {
    field->addBelow(nullptr);
  }
  replaceHandle(field, handle);
  // A handle from no tree is put below the set; one that is already below it, which the check
  // allows, stays where it is.
  if (!handle->getUp()) handle->addBelow(inst);
  fileOptions(set, slot, handle);
}

// The solver options' handles in order, or an empty list.
kstrVector<OBInterface*> solverHandles(const Set& set) {
  kstrVector<OBInterface*> handles;
  // Returns a copy, so callers can iterate without depending on the host Vector; a set with no
  // list yields an empty one.
  if (set.solverHandles) handles.assign(set.solverHandles->elements().begin(), set.solverHandles->elements().end());
  return handles;
}

void releaseSolverHandles(Set& set) {
  // The field is cleared and the elements are copied before the Vector is deleted, so the external
  // references are released without touching the freed Vector.
  Vector* old = set.solverHandles;
  set.solverHandles = nullptr;
  if (!old) return;
  const std::vector<OBInterface*> elements = old->elements();
  delete old;
  for (OBInterface* handle : elements) handle->releaseExternalReference();
}

// Replaces every solver options object: the old handles are released and
// the per-kind entries cleared before the new ones are filed in order.
void setAllSolverOptions(Set& set, void* value, OBInterface* inst) {
  const auto* given = static_cast<const Vector*>(value);
  if (given) {
    // Every given handle is checked before any old one is released.
    for (OBInterface* handle : given->elements()) {
      checkOptionHandle(handle, solverOptionsBehind(handle) != nullptr, "AllSolverOptions", inst);
    }
  }
  // Both the handle list and the per-key map are emptied, so only the given handles are filed
  // afterwards.
  releaseSolverHandles(set);
  set.clearSolverOptions();
  Vector* fresh = nullptr;
  if (given) {
    for (OBInterface* handle : given->elements()) {
      // fresh starts null, so a null or empty list leaves solverHandles null.
      fresh = addUniqueToOBIVector(handle, fresh);
      if (!handle->getUp()) handle->addBelow(inst);
    }
  }
  set.solverHandles = fresh;
  set.setCompileNeeded(true);
  if (fresh) {
    // Filed by the key of each object's solver type; a later handle whose type has the same key
    // replaces the earlier entry.
    for (OBInterface* handle : fresh->elements()) set.setSolverOptions(solverOptionsBehind(handle));
  }
}

// The handle of the current solver's options.
OBInterface* currentSolverHandle(Set& set) {
  // Matching is by key, not by type, so every solver type that maps to the same key finds the same
  // options; the result is null when no handle matches or there is no list.
  const int key = kstr::solver::optionsKey(set.getSolverType());
  for (OBInterface* handle : solverHandles(set)) {
    KStrSolverConfigSetApi* options = solverOptionsBehind(handle);
    if (options && kstr::solver::optionsKey(options->getSolverType()) == key) return handle;
  }
  return nullptr;
}

void createSlotOptions(Set& set, OBInterface* instance, OptionSlot slot, OBClass* cls) {
  // Unlike the solver handles, the field keeps the creation reference, which releaseOptionHandles
  // gives back.
  OBInterface* handle = makeOptions(cls, instance);
  handleField(set, slot) = handle;
  fileOptions(set, slot, handle);
}

}  // namespace

// The distributed slot is hidden; the getter reads the slot's field, and the setter goes through
// setOptionHandle's checks.
OBPropInfo* newOptionHandleProp(OptionSlot slot) {
  const SlotInfo info = slotInfo(slot);
  OptionAccess access;
  access.settable = false;
  access.visible = slot != OptionSlot::Distributed;
  return new HostGuarded<Prop>(
      kClass, info.property, "handle", info.help, access,
      [slot](Set& s, OBInterface*) { return nativeHandle(handleField(s, slot)); },
      [slot](Set& s, void* v, OBDatabaseClient*, OBInterface* inst) { setOptionHandle(s, slot, v, inst); });
}

OBPropInfo* newAllSolverOptionsProp() {
  OptionAccess access;
  access.settable = false;
  // The getter lists the solver handles in stored order, and the setter replaces them all through
  // setAllSolverOptions.
  return new HostGuarded<Prop>(
      kClass, "AllSolverOptions", "handle vector", "Helps serialization", access,
      [](Set& s, OBInterface*) { return nativeHandleVector(solverHandles(s)); },
      [](Set& s, void* v, OBDatabaseClient*, OBInterface* inst) { setAllSolverOptions(s, v, inst); });
}

OBPropInfo* newSolverOptionsProp() {
  OptionAccess access;
  access.settable = false;
  access.saved = false;
  // Derived from SolverType on each read, so it has no setter and is not saved.
  return new HostGuarded<Prop>(kClass, "SolverOptions", "handle",
                  "Property that holds the options of the current solver (SolverType).", access,
                  [](Set& s, OBInterface*) { return nativeHandle(currentSolverHandle(s)); }, nullptr);
}

void createAllOptions(Set& set, OBInterface* instance) {
  set.setCompileNeeded(true);
  createSlotOptions(set, instance, OptionSlot::Compile, getCompileOptionsOBClass());
  createSlotOptions(set, instance, OptionSlot::Runtime, getRuntimeOptionsOBClass());
  createSlotOptions(set, instance, OptionSlot::Distributed, getDistributedOBClass());
  createSlotOptions(set, instance, OptionSlot::Sensitivity, getSensitivityAnalysisOptionsOBClass());
  // After each object is added to the list, its creation reference is released, which leaves the
  // list's external reference as the one kept.
  OBClass* solverClasses[] = {getSSASolverOptionsOBClass(), getExplicitTauSolverOptionsOBClass(),
                              getImplicitTauSolverOptionsOBClass(), getODESolverOptionsOBClass()};
  for (OBClass* cls : solverClasses) {
    OBInterface* handle = makeOptions(cls, instance);
    set.solverHandles = addUniqueToOBIVector(handle, set.solverHandles);
    handle->releaseReference();
    set.setSolverOptions(solverOptionsBehind(handle));
  }
}

// Only the two slots a restored set must have at once; setOptionHandle later detaches these when
// the saved ones come in.
void createRestoreOptions(Set& set, OBInterface* instance) {
  createSlotOptions(set, instance, OptionSlot::Sensitivity, getSensitivityAnalysisOptionsOBClass());
  createSlotOptions(set, instance, OptionSlot::Distributed, getDistributedOBClass());
}

void releaseOptionHandles(Set& set) {
  releaseSolverHandles(set);
  set.setCompileNeeded(true);
  // Each field is nulled before its reference is released, so no field points to a released
  // object.
  for (OBInterface** field : {&set.compileHandle, &set.runtimeHandle, &set.distributedHandle, &set.sensitivityHandle}) {
    OBInterface* old = *field;
    *field = nullptr;
    if (old) old->releaseReference();
    set.setCompileNeeded(true);
  }
}

void detachFromModel(Set& set) {
  Kelbor* model = set.getModel();
  if (!model) return;
  OBInterface* modelInstance = model->getOBI();
  // A model that is being destroyed is left alone apart from forgetConfigSet below.
  const bool modelGoing = model->isBeingDestroyed() || (modelInstance && modelInstance->isBeingDestroyed());
  try {
    // The set is removed only when the model still files this very set under its name.
    if (!modelGoing && model->getConfigSet(set.getName()) == &set) {
      const bool wasActive = model->getActiveConfigSet() == &set;
      model->removeConfigSet(set.getName());
      if (wasActive) {
        // Whatever set the model now reports as "active" has its host Active property set, so the
        // model still has an active set after this one goes.
        if (KStrConfigurationSetApi* now = model->getConfigSet("active")) kstr::model::setActiveProperty(now->getOBI(), true);
      }
    }
  } catch (...) {
    // The set goes whatever its model reported; it is detached below.
  }
  // This runs whether or not the removal above threw, so the model never keeps a pointer to the
  // going set.
  model->forgetConfigSet(&set);
}

}  // namespace kstr::configsets
