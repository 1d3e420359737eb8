// The class object of "Configset": its property table, the creation of a
// set with its option objects, the delete guard and the destroy hook.
#include "configsets/Configset.hpp"

#include <cstring>

#include <ks_utils/Errors.hpp>

#include "configsets/ConfigsetMethods.hpp"
#include "configsets/KStrCompileConfigSet.hpp"
#include "configsets/KStrDistributedConfigSet.hpp"
#include "configsets/KStrRuntimeConfigSet.hpp"
#include "configsets/KStrSensitivityAnalysisConfigSet.hpp"
#include "configsets/KStrSolverConfigSet.hpp"
#include "configsets/OptionClasses.hpp"
#include "configsets/OptionHostSupport.hpp"
#include "core/Application.hpp"
#include "core/ModelComponentProps.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/ModelGlue.hpp"
#include "core/HostBoundary.hpp"

using namespace kstr::configsets;

namespace {

// The class name is registered by the constructor, and configurationSetOf compares an instance's
// class name against it before it casts that instance's component to a set.
const char kClass[] = "Configset";
using Set = KStrConfigurationSet;
using Prop = OptionPropInfo<Set>;

const char kNameHelp[] =
    "Property to identify a Kestrion object. Species names must be unique in\n"
    "   their compartment, parameter names in their scope, and model, reaction,\n"
    "   rule, event, variant and dose names in their model. Names cannot be\n"
    "   empty for models and species, and species names cannot contain '->',\n"
    "   '<->', '[' or ']'. Configsets cannot have the name default or active.";
const char kSolverTypeHelp[] =
    "Property to specify the solver of a simulation. The default solver is\n"
    "   'sundials'. Changing the solver type changes the options shown in\n"
    "   SolverOptions.";
const char kStopTimeTypeHelp[] =
    "Property to specify how StopTime is read: simulationTime stops the\n"
    "   simulation at StopTime, approxWallTime after about StopTime seconds of\n"
    "   wall-clock time, numberOfLogs after StopTime logged data points. The\n"
    "   default is 'simulationTime'.";
const char kTimeUnitsHelp[] =
    "Property to set the time units for a simulation: the unit of time in\n"
    "   which the model's rates, rules and events count, and in which StartTime\n"
    "   and StopTime are given. Any unit of time may be used. It is one unit for\n"
    "   the whole model: every configuration set of the model shows it, and\n"
    "   setting it on one set sets it for all of them.";
const char kActiveHelp[] =
    "Indicates whether the configuration set is the active one of its model.\n"
    "   Use SETACTIVECONFIGSET to make a configuration set active.";

// Registers the solver names with their integer values under "QuorvixSolverEnumType", or returns
// the type if it already exists. The SolverType property takes this type's name, and the display
// looks the same type up to turn the stored int back into text; "sundials", for example, reads
// back from 10.
EnumStringType* solverEnum() {
  return ensureEnumType("QuorvixSolverEnumType",
                        {{"ssa", 0}, {"expltau", 1}, {"impltau", 2}, {"vantor", 3}, {"corvel", 4},
                         {"mirask", 5}, {"tolbrin", 6}, {"quenza", 7}, {"harlid", 8}, {"sembrot", 9},
                         {"sundials", 10}});
}

EnumStringType* stopTimeEnum() {
  return ensureEnumType("kstrStopTimeType", {{"simulationTime", 0}, {"numberOfLogs", 1}, {"approxWallTime", 2}});
}

// The value is read as an int of the "enum" kind, and the SolverType and StopTimeType setters
// store that number unchanged.
int enumOf(void* value) { return intValue(value, "enum"); }

// A null host value becomes the empty string, so the Name, SerializableName and TimeUnits setters
// never read through a null pointer.
std::string textOf(void* value) { return value ? static_cast<const char*>(value) : ""; }

// "Name": the model's checks first, then the default set's rule, then the
// set's own checks.
void setNameChecked(Set& set, void* value, OBInterface* inst) {
  // The model is looked up from the instance's parent. A set that is not below a model skips the
  // clash check and goes straight to the "default" rule.
  const std::string name = textOf(value);
  const Kelbor* model = kelborFromHandle(inst->getUp());
  // When the name is already attached, the clash error is raised before the default rule can give
  // its error.
  if (model && model->isConfigSetAttached(name)) {
    refuse("Kestrion:ConfigSetNameClash",
           "A configset with the same name is already attached to the model,\n"
           "or this is a reserved name. Reserved names are 'default' and 'active'. To get the \n"
           "configset, use GETCONFIGSET.");
  }
  // The check covers both directions. Renaming a set called "x" to "default" refuses, and so does
  // renaming "default" to "x", with or without a model above the set.
  if (name == "default" || set.getName() == "default") {
    refuse("Kestrion:CannotRenameRemoveDefault", "The default configuration set cannot be renamed or removed.");
  }
  set.setName(name);
}

// The test !(x >= 0.0) refuses negative values and also NaN, because any comparison with NaN is
// false; 0 passes. The chosen setter is then called through the member pointer, so StartTime and
// StopTime share one check.
void setTime(void* value, const char* id, const char* text, void (Set::*setter)(double), Set& set) {
  const double x = doubleValue(value);
  if (!(x >= 0.0)) refuse(id, text);
  (set.*setter)(x);
}

// Bundles the two flags. access(false, true) is used for Active, SerializableName, StartTime,
// Version and CompileNeeded, which are saved but not settable. Type is the only property given
// access(false, false).
OptionAccess access(bool settable, bool saved) {
  OptionAccess a;
  a.settable = settable;
  a.saved = saved;
  return a;
}

void addValueProperties(OBClass& cls) {
  cls.addProperty(new HostGuarded<Prop>(kClass, "Active", "bool", kActiveHelp, access(false, true),
                           [](Set& s, OBInterface*) { return nativeBool(s.getActive()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setActive(boolValue(v)); }));
  cls.addProperty(newAllSolverOptionsProp());
  cls.addProperty(newOptionHandleProp(OptionSlot::Compile));
  cls.addProperty(new HostGuarded<Prop>(kClass, "DebugMode", "bool", "", access(true, true),
                           [](Set& s, OBInterface*) { return nativeBool(s.getDebugMode()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setDebugMode(boolValue(v)); }));
  // The name is saved through "SerializableName", whose restore takes
  // "default" too; "Name" refuses it, so a saved "Name" would fail the
  // restore of every model's default set.
  cls.addProperty(new HostGuarded<Prop>(kClass, "Name", "string", kNameHelp, access(true, false),
                           [](Set& s, OBInterface*) { return nativeText(s.getName().c_str()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface* inst) { setNameChecked(s, v, inst); }));
  cls.addProperty(new HostGuarded<Prop>(kClass, "Notes", "string", kstr::help::kNotes, access(true, true),
                           [](Set& s, OBInterface*) { return nativeText(s.getNotes()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) {
                             // Unlike the other string setters, Notes hands the raw pointer
                             // straight to setNotes instead of going through textOf.
                             s.setNotes(static_cast<const char*>(v));
                           }));
  cls.addProperty(newOptionHandleProp(OptionSlot::Runtime));
  cls.addProperty(newOptionHandleProp(OptionSlot::Sensitivity));
  cls.addProperty(newOptionHandleProp(OptionSlot::Distributed));
}

void addRunProperties(OBClass& cls) {
  cls.addProperty(newSolverOptionsProp());
  cls.addProperty(new HostGuarded<Prop>(kClass, "SolverType", solverEnum()->getName(), kSolverTypeHelp, access(true, true),
                           [](Set& s, OBInterface*) { return nativeInt(s.getSolverType()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setSolverType(enumOf(v)); }));
  // This setter calls setName directly and skips setNameChecked. That lets a restore give a set
  // the name "default", which the Name setter would refuse.
  cls.addProperty(new HostGuarded<Prop>(kClass, "SerializableName", "string", "Configuration set serializable name.",
                           access(false, true), [](Set& s, OBInterface*) { return nativeText(s.getName().c_str()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setName(textOf(v)); }));
  cls.addProperty(new HostGuarded<Prop>(kClass, "StartTime", "double", "Start time for simulation.", access(false, true),
                           [](Set& s, OBInterface*) { return nativeDouble(s.getStartTime()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) {
                             // A start time of 0 is accepted, and only values below zero (or NaN)
                             // raise Kestrion:NegativeStartTime.
                             setTime(v, "Kestrion:NegativeStartTime", "Simulation start time must be a positive value.",
                                     &Set::setStartTime, s);
                           }));
  cls.addProperty(new HostGuarded<Prop>(kClass, "StopTime", "double",
                           "Property to set the stop time for a simulation. The type of\n"
                           "   StopTime is specified in the property StopTimeType",
                           access(true, true), [](Set& s, OBInterface*) { return nativeDouble(s.getStopTime()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) {
                             setTime(v, "Kestrion:NegativeStopTime", "Simulation stop time must be a positive value.",
                                     &Set::setStopTime, s);
                           }));
  cls.addProperty(new HostGuarded<Prop>(kClass, "StopTimeType", stopTimeEnum()->getName(), kStopTimeTypeHelp, access(true, true),
                           [](Set& s, OBInterface*) { return nativeInt(s.getStopTimeType()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setStopTimeType(enumOf(v)); }));
  // Saved with the set: a set saved apart from a model counts its times in
  // its own time unit (one attached reports its model's).
  cls.addProperty(new HostGuarded<Prop>(kClass, "TimeUnits", "string", kTimeUnitsHelp, access(true, true),
                           [](Set& s, OBInterface*) { return nativeText(s.getTimeUnits()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) {
                             // The string from textOf lives only until the end of this statement,
                             // so setTimeUnits must copy the text if it keeps it.
                             s.setTimeUnits(textOf(v).c_str());
                           }));
  // The reader always returns "configset". The setter is null, and the access flags mark the value
  // as neither settable nor saved.
  cls.addProperty(new HostGuarded<Prop>(kClass, "Type", "string", kstr::help::kType, access(false, false),
                           [](Set&, OBInterface*) { return nativeText("configset"); }, nullptr));
  cls.addProperty(new HostGuarded<Prop>(kClass, "Version", "double", "Version this config set was created in.\n",
                           access(false, true), [](Set& s, OBInterface*) { return nativeDouble(s.getVersion()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setVersion(doubleValue(v)); }));
  cls.addProperty(new HostGuarded<Prop>(kClass, "CompileNeeded", "bool",
                           "CompileNeeded is used in determining if the model will be compiled.", access(false, true),
                           [](Set& s, OBInterface*) { return nativeBool(s.getCompileNeeded()); },
                           [](Set& s, void* v, OBDatabaseClient*, OBInterface*) { s.setCompileNeeded(boolValue(v)); }));
}

}  // namespace

// --- the class -------------------------------------------------------------------

KStrConfigurationSetOBC::KStrConfigurationSetOBC() {
  setName(kClass);
  // Sets the class's query flags to false and true, in that order.
  setClassQueries(false, true);
  addConstructorSignature(new OBMethodSignature({"PELLAM array"}));
  // Methods are added first, then the value properties, then the run properties; each group keeps
  // the order of its own add calls.
  addConfigsetMethods(*this);
  addValueProperties(*this);
  addRunProperties(*this);
}

OBInterface* KStrConfigurationSetOBC::createInstance(OBDatabaseClient*, int, void* const[], OBInterface*,
                                                     int mode) {
  // The set and its instance point at each other through the constructor argument and setOBI. They
  // must be linked before the option objects are made, because those creators receive both.
  auto* set = new KStrConfigurationSet();
  auto* inst = new OBInterface(static_cast<KelborComponent*>(set), this);
  set->setOBI(inst);
  try {
    // A mode other than 0 or 1 returns a set with no option objects at all.
    if (mode == 1) {
      createAllOptions(*set, inst);
    } else if (mode == 0) {
      createRestoreOptions(*set, inst);
    }
  } catch (...) {
    // destroy runs destroyInstance, which deletes the set. releaseReference then drops the
    // creation reference, so a failed creation leaves nothing behind before the error passes on.
    inst->destroy(OBDatabaseClient::getInternalClient());
    inst->releaseReference();
    throw;
  }
  // The caller receives the instance holding its creation reference and must release it;
  // attachCopiedSet does so once the copy is below its model.
  return inst;
}

bool KStrConfigurationSetOBC::isOkToDestroy(OBInterface* inst) {
  const KStrConfigurationSet* set = configurationSetOf(inst);
  OBInterface* up = inst->getUp();
  // Destruction is always allowed for an instance that is not a set, a set with no model, or a set
  // whose parent is already being destroyed. A set called "default" below a live model is refused;
  // the same set is allowed while its model is going.
  if (!set || !set->getModel() || (up && up->isBeingDestroyed())) return true;
  return set->getName() != "default";
}

void KStrConfigurationSetOBC::destroyInstance(OBInterface* inst) {
  auto* set = static_cast<KStrConfigurationSet*>(componentOf(inst));
  if (!set) return;
  // The set leaves its model's list before its option handles are released. Detaching never
  // raises, so the steps after it always run.
  detachFromModel(*set);
  releaseOptionHandles(*set);
  // Both links are cleared before the delete. After that, configurationSetOf and componentOf find
  // nothing, and a second destroyInstance returns early.
  inst->setComponentObject(nullptr);
  set->setOBI(nullptr);
  delete set;
}

OBClass* getConfigsetOBClass() {
  // The function-local statics register the class on the first call only. Fetching the sensitivity
  // options class in the same way registers it whenever "Configset" is registered.
  static OBClass* cls = registerHostClass(new HostGuarded<KStrConfigurationSetOBC>());
  // The sensitivity options are reached from the set and registered with it.
  static OBClass* sensitivity = getSensitivityAnalysisOptionsOBClass();
  (void)sensitivity;
  return cls;
}

KStrConfigurationSet* configurationSetOf(const OBInterface* instance) {
  // A null instance, a destroyed (invalid) one, or one of any other class gives null before any
  // cast. The static cast is sound only for instances made by createInstance, whose component is a
  // KStrConfigurationSet.
  if (!instance || !instance->isValid() || std::strcmp(instance->getClass()->getName(), kClass) != 0) {
    return nullptr;
  }
  return static_cast<KStrConfigurationSet*>(componentOf(instance));
}

// Applies the same checks as configurationSetOf, then returns the result as its API base.
KStrConfigurationSetApi* configSetOf(const OBInterface* instance) { return configurationSetOf(instance); }
