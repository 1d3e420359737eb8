/*
 * Implements the properties of the Model class. Each is a ModelPropInfo built from a
 * ComponentPropRow, which holds the name, type, help and the access flags for external set,
 * internal set, visibility, saving and copying; each reaches its model through requireModel.
 * Getters either hand back a vector the model keeps, with a releaseValue that does nothing, or
 * build a new value that releaseValue frees. Setters are the restore path: checkMembers checks
 * every element of the incoming vector before anything changes, then each element is attached
 * below the model through the wiring helpers. Two macros generate the write-only expression-event
 * switches and the read-only generated-code properties.
 */
#include "model/ModelProperties.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Uuid.hpp>

#include "configsets/Configset.hpp"
#include "core/JavaEventFactory.hpp"
#include "core/TreeWiring.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "model/ModelGlue.hpp"
#include "model/SimulatorInterfaces.hpp"
#include "quantities/BCompartment.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/Variant.hpp"
#include "core/HostBoundary.hpp"

namespace kstr::help {
const char* const kModels =
    "Indicates the models held by this model. A model whose Parent is the root\n"
    "   is a top-level model; a model whose Parent is another model is a\n"
    "   sub-model of that model.";
}  // namespace kstr::help

using namespace kstr::model;

namespace {

using Row = ComponentPropRow;
using A = Access;

const char kParametersHelp[] =
    "Indicates the parameters of the model. A parameter of the model can be used\n"
    "   by every reaction, rule and event of the model; a parameter of a kinetic\n"
    "   law only by its reaction.";
const char kParentHelp[] =
    "Indicates the parent object. A top-level model has the root as Parent; a\n"
    "   sub-model has the model that holds it.";
const char kSpeciesHelp[] =
    "Indicates the species of the model, in the compartments of the model at\n"
    "   every depth. Use ADDSPECIES on a compartment to add one.";
const char kReactionsHelp[] =
    "Indicates the reactions of the model. Each reaction has an equation and a\n"
    "   rate; use ADDREACTION to add one.";
const char kRulesHelp[] =
    "Indicates the rules of the model: initial assignments, repeated\n"
    "   assignments, algebraic and rate rules. Use ADDRULE to add one.";

//        name                          type             help                                            extSet  intSet  visible     saved       copied
const Row kConfigSets{"ConfigSets", "handle vector", "All the attached configuration sets.\n", A::No, A::Yes, A::No, A::Default, A::No};
const Row kVariants{"Variants", "handle vector", "All the attached variants sets.\n", A::No, A::Yes, A::No, A::Default, A::No};
const Row kDoses{"Doses", "handle vector", "", A::No, A::Yes, A::No, A::Default, A::No};
const Row kEvents{"Events", "handle vector", "Event array.", A::No, A::Yes, A::Yes, A::Default, A::No};
const Row kModels{"Models", "handle vector", kstr::help::kModels, A::No, A::Yes, A::No, A::Default, A::No};
// Settable from outside but neither shown nor saved; the other "PELLAM array" rows are not
// settable at all.
const Row kODESimulationData{"ODESimulationData", "PELLAM array", "ODESimulationData.", A::Yes, A::Yes, A::No, A::No, A::No};
const Row kParameters{"Parameters", "handle vector", kParametersHelp, A::No, A::Yes, A::Default, A::Default, A::No};
// Parent is not saved; a sub-model's place comes back through its parent's Models vector, whose
// setter calls makeSubModel.
const Row kParent{"Parent", "handle", kParentHelp, A::No, A::Yes, A::Default, A::No, A::No};
const Row kSpecies{"Species", "handle vector", kSpeciesHelp, A::No, A::Yes, A::Default, A::No, A::No};
// Hidden from display but always saved, so the model's own top-level compartments are written out.
const Row kTopLevelCompartments{"TopLevelCompartments", "handle vector", "This is a hidden property; only for serialize purposes.", A::No, A::Yes, A::No, A::Yes, A::No};
const Row kCompartments{"Compartments", "handle vector", kstr::help::kModels, A::No, A::Yes, A::Default, A::Yes, A::No};
const Row kReactions{"Reactions", "handle vector", kReactionsHelp, A::No, A::Yes, A::Default, A::Default, A::No};
const Row kRules{"Rules", "handle vector", kRulesHelp, A::No, A::Yes, A::Default, A::Default, A::No};
const Row kUuid{"UUID", "string", "Universal Unique Identifier for the Model", A::No, A::Yes, A::No, A::Default, A::No};
// The three expression-event switches and CompileNeeded can be set from outside and are neither
// shown nor saved.
const Row kSendRule{"SendRuleExpressionEvents", "bool", "", A::Yes, A::Yes, A::No, A::No, A::No};
const Row kSendReaction{"SendReactionExpressionEvents", "bool", "", A::Yes, A::Yes, A::No, A::No, A::No};
const Row kSendEvent{"SendEventExpressionEvents", "bool", "", A::Yes, A::Yes, A::No, A::No, A::No};
const Row kCompileNeeded{"CompileNeeded", "bool", "Recompile needed.", A::Yes, A::Yes, A::No, A::No, A::No};
// Neither settable nor saved; the row's copy flag is Default.
const Row kEventTrigger{"Generator_EventTrigger", "PELLAM array", "Event trigger code object.", A::No, A::No, A::No, A::No, A::Default};
// Hidden but saved, as is RateSubstanceUnits below.
const Row kTimeUnits{"TimeUnits", "string", "This is a hidden property; only for serialize purposes.", A::No, A::Yes, A::No, A::Yes, A::No};
const Row kRateSubstanceUnits{"RateSubstanceUnits", "string", "This is a hidden property; only for serialize purposes.", A::No, A::Yes, A::No, A::Yes, A::No};
const Row kEventFunction{"Generator_EventFunction", "PELLAM array", "Event function code object.", A::No, A::No, A::No, A::No, A::Default};

const OBDataType* pellamArrayType() { return OBTypeRepository::getType("PELLAM array"); }

Vector* vectorOf(void* value) { return static_cast<Vector*>(value); }

// A kept vector as a property value: none when missing or empty.
void* keptVector(Vector* vector) { return vector && vector->size() > 0 ? vector : nullptr; }

// A null value raises the null-value error for "bool"; any nonzero byte reads as true.
bool boolOf(void* value) {
  if (!value) obk_t::throwNullValue("bool");
  return *static_cast<const uint8_t*>(value) != 0;
}

// For example: "Invalid value for the 'Events' property. Every element must be a Kestrion event
// object that belongs to no other model."
[[noreturn]] void throwInvalidMember(const char* property, const std::string& requirement) {
  throw ErrorIdException("Kestrion:InvalidPropertyValue",
                         std::string("Invalid value for the '") + property +
                             "' property. Every element must be " + requirement + ".");
}

// Checks every element of a restored vector before anything changes: a
// live instance of one of the classes whose parent passes the test.
void checkMembers(const char* property, const Vector* members,
                  std::initializer_list<const char*> classNames, const char* requirement,
                  const std::function<bool(const OBInterface*)>& parentOk) {
  // A null vector passes, and each setter then treats it as nothing to restore.
  if (!members) return;
  for (const OBInterface* member : members->elements()) {
    bool ofClass = false;
    // An element passes if it is an instance of any listed class or of a subclass; a class name
    // the application does not know matches nothing.
    for (const char* name : classNames) ofClass = ofClass || isInstanceOf(member, name);
    // The order matters: a null element fails isInstanceOf before it is dereferenced, and the
    // predicate runs only after the component is known to exist.
    if (!ofClass || !member->isValid() || !componentOf(member) || !parentOk(member)) {
      throwInvalidMember(property, requirement);
    }
  }
}

// The member has no host parent, or the given one.
std::function<bool(const OBInterface*)> upIsNoneOr(const OBInterface* allowed) {
  return [allowed](const OBInterface* member) {
    // Also lets through a member already below this model, so a repeated restore of the same
    // member passes.
    return member->getUp() == nullptr || member->getUp() == allowed;
  };
}

// The member records no parent handle, or the given one.
std::function<bool(const OBInterface*)> parentHandleIsNoneOr(const OBInterface* allowed) {
  return [allowed](const OBInterface* member) {
    // The component is non-null here because checkMembers tests it before calling the predicate.
    const OBInterface* parent = componentOf(member)->getOBIParent();
    return parent == nullptr || parent == allowed;
  };
}

void placeBelow(OBInterface* member, OBInterface* parent) {
  // A member already below the model stays where it is; checkMembers admits no other parent.
  if (member->getUp() == nullptr) member->addBelow(parent);
}

// Releases the references a kept vector holds, then the vector.
void releaseKeptVector(Vector* vector) {
  // The members are copied out because the vector is deleted before their external references are
  // released.
  if (!vector) return;
  std::vector<OBInterface*> members = vector->elements();
  delete vector;
  for (OBInterface* member : members) {
    if (member) member->releaseExternalReference();
  }
}

}  // namespace

// --- base ----------------------------------------------------------------------------

ModelPropInfo::ModelPropInfo(const ComponentPropRow& row) : ComponentPropInfo(row) {}

// Every property reaches its model this way, so a handle with no model component raises
// "obk:InvalidObject".
Kelbor* ModelPropInfo::model(OBInterface* inst) { return requireModel(inst); }

// --- ConfigSets --------------------------------------------------------------------------

Model_AttachedConfigSets_PIT::Model_AttachedConfigSets_PIT() : ModelPropInfo(kConfigSets) {}

// A sub-model reports no sets. A top-level model gets a new vector in the order of
// getConfigSetNames, skipping names that lead to no set; releaseValue deletes that vector.
void* Model_AttachedConfigSets_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  Kelbor* m = model(inst);
  if (!isTopLevelModel(inst)) return nullptr;
  std::vector<std::string> names;
  m->getConfigSetNames(&names);
  auto* sets = new Vector();
  for (const std::string& name : names) {
    if (KStrConfigurationSetApi* set = m->getConfigSet(name)) sets->addElement(set->getOBI());
  }
  return sets;
}

// Restore: a saved set named "default" takes the place of the set that the
// model made for itself at creation; at the end the last set saved as
// active becomes the active one, when it is attached, and it is the only
// attached set whose Active flag is on.  Sets belong to top-level models
// only: a sub-model refuses them before anything changes.
void Model_AttachedConfigSets_PIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* sets = vectorOf(value);
  // The elements are checked before the top-level test, so a bad element is reported even on a
  // sub-model.
  checkMembers("ConfigSets", sets, {"Configset"}, "a Kestrion configuration set object that belongs to no other model",
               upIsNoneOr(inst));
  // An empty or missing vector is accepted on a sub-model as well, because the top-level test
  // comes after it.
  if (!sets || sets->size() == 0) return;
  if (!isTopLevelModel(inst)) {
    kstr_error("Kestrion:ConfigSetOnlyOnTopModel", kstr::code(kstr::MessageCode::KS_ConfigSetOnlyOnTopModel));
  }
  // Kept when no restored set is active; it then becomes the active name only if a set called
  // "default" is attached.
  std::string activeName = "default";
  for (OBInterface* setInstance : sets->elements()) {
    KStrConfigurationSetApi* set = configSetOf(setInstance);
    KStrConfigurationSetApi* automatic = m->getAutoDefaultConfigSet();
    // Example: the model made set A as its automatic "default", and the restore brings [B named
    // "default", C]. B replaces A, A leaves the host tree, and C is added.
    if (set->getName() == "default" && automatic && automatic != set) {
      OBInterface* automaticInstance = automatic->getOBI();
      m->replaceConfigSet(automatic, set);
      // A is taken out of the host tree only while it still sits directly below this model.
      if (automaticInstance && automaticInstance->getUp() == inst) automaticInstance->addBelow(nullptr);
    } else if (m->getConfigSet(set->getName()) != set) {
      m->addConfigSet(set);
    }
    placeBelow(setInstance, inst);
    // A later active set overrides an earlier one: if B and C are both active, "C" wins.
    if (!set->getName().empty() && set->getActive()) activeName = set->getName();
  }
  if (m->isConfigSetAttached(activeName)) m->setActiveConfigSet(activeName);
  const KStrConfigurationSetApi* active = m->getActiveConfigSet();
  // The Active flag is written only where it disagrees with the chosen set, so in the example B is
  // switched off and C stays on.
  for (KStrConfigurationSetApi* set : m->getConfigSets()) {
    if (set->getActive() != (set == active)) setActiveProperty(set->getOBI(), set == active);
  }
}

// Deletes only the vector that getValue built; its elements are handles the model still uses.
void Model_AttachedConfigSets_PIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  delete vectorOf(value);
}

// --- Variants ----------------------------------------------------------------------------

Model_AttachedVariants_PIT::Model_AttachedVariants_PIT() : ModelPropInfo(kVariants) {}

// Same rule as ConfigSets: sub-models report none. Variants come in index order in a new vector,
// which releaseValue deletes.
void* Model_AttachedVariants_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  Kelbor* m = model(inst);
  if (!isTopLevelModel(inst)) return nullptr;
  auto* variants = new Vector();
  for (uint64_t i = 0; i < m->getNumVariants(); ++i) variants->addElement(m->getVariantAt(i)->getOBI());
  return variants;
}

// Each variant is attached once (containsVariant), then placed below the model and given the model
// both as handle parent and as component parent; no top-level test is made here.
void Model_AttachedVariants_PIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* variants = vectorOf(value);
  checkMembers("Variants", variants, {"Variant"}, "a Kestrion variant object that belongs to no other model",
               upIsNoneOr(inst));
  if (!variants) return;
  for (OBInterface* handle : variants->elements()) {
    // Catches a handle that passes the "Variant" class test but whose component is not a Variant.
    auto* variant = dynamic_cast<Variant*>(componentOf(handle));
    if (!variant) throwInvalidMember("Variants", "a Kestrion variant object");
    if (!m->containsVariant(variant)) m->addVariant(variant);
    placeBelow(handle, inst);
    variant->setOBIParent(inst);
    variant->setParent(m);
  }
}

void Model_AttachedVariants_PIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  delete vectorOf(value);
}

// --- Doses -------------------------------------------------------------------------------

Model_Doses_PIT::Model_Doses_PIT() : ModelPropInfo(kDoses) {}

// Unlike ConfigSets and Variants, doses are reported for every model, top-level or not.
void* Model_Doses_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  Kelbor* m = model(inst);
  auto* doses = new Vector();
  for (uint64_t i = 0; i < m->getNumDoses(); ++i) doses->addElement(m->getDoseAt(i)->getOBI());
  return doses;
}

void Model_Doses_PIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* doses = vectorOf(value);
  // Both dose classes are accepted; the dynamic_cast below then requires a Dose component.
  checkMembers("Doses", doses, {"RepeatDose", "ScheduleDose"},
               "a Kestrion dose object that belongs to no other model", upIsNoneOr(inst));
  if (!doses) return;
  for (OBInterface* handle : doses->elements()) {
    auto* dose = dynamic_cast<Dose*>(componentOf(handle));
    if (!dose) throwInvalidMember("Doses", "a Kestrion dose object");
    if (!m->containsDose(dose)) m->addDose(dose);
    placeBelow(handle, inst);
    dose->setOBIParent(inst);
    dose->setParent(m);
  }
}

void Model_Doses_PIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  delete vectorOf(value);
}

// --- Events / Rules / Reactions ------------------------------------------------------------

Model_EventsPIT::Model_EventsPIT() : ModelPropInfo(kEvents) {}

// Returns the kept vector itself, or null when it is empty, so releaseValue has nothing to free.
void* Model_EventsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return keptVector(model(inst)->getOBIEvents());
}

void Model_EventsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // Called only for its check that the handle leads to a model.
  model(inst);
  const Vector* events = vectorOf(value);
  checkMembers("Events", events, {"Event"}, "a Kestrion event object that belongs to no other model",
               upIsNoneOr(inst));
  if (!events) return;
  for (OBInterface* event : events->elements()) addEventBelowModel(event, inst);
}

void Model_EventsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

Model_RulesPIT::Model_RulesPIT() : ModelPropInfo(kRules) {}

void* Model_RulesPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return keptVector(model(inst)->getOBIRules());
}

void Model_RulesPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  model(inst);
  const Vector* rules = vectorOf(value);
  checkMembers("Rules", rules, {"Rule"}, "a Kestrion rule object that belongs to no other model",
               upIsNoneOr(inst));
  if (!rules) return;
  for (OBInterface* rule : rules->elements()) addRuleBelowModel(rule, inst);
}

void Model_RulesPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

Model_ReactionsPIT::Model_ReactionsPIT() : ModelPropInfo(kReactions) {}

void* Model_ReactionsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return keptVector(model(inst)->getOBIReactions());
}

// Restore: a reaction whose name the model already uses gets the first free
// suffix "_1", "_2", ... (with a warning); then it is put below the model.
void Model_ReactionsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // Names are fixed before each reaction is attached, so addReactionBelowModel sees the new name.
  Kelbor* m = model(inst);
  const Vector* reactions = vectorOf(value);
  checkMembers("Reactions", reactions, {"Reaction"},
               "a Kestrion reaction object that belongs to no other model", upIsNoneOr(inst));
  if (reactions) {
    for (OBInterface* handle : reactions->elements()) {
      KelborComponent* reaction = componentOf(handle);
      const std::string name = reaction->getName();
      // Example: if "r1" and "r1_1" are both in use, the reaction becomes "r1_2" and the warning
      // names "r1" and "r1_2". Unnamed reactions are not renamed.
      if (!name.empty() && m->isComponentNameInUse(name, kstr::reaction)) {
        std::string fresh;
        for (int suffix = 1;; ++suffix) {
          fresh = name + "_" + std::to_string(suffix);
          if (!m->isComponentNameInUse(fresh, kstr::reaction)) break;
        }
        hb_warning_id(hbGetWarningContext(), "Kestrion:DuplicateReactionNameRename",
                      kstr::code(kstr::MessageCode::KS_DUPLICATE_REACTION_NAME_RENAME), name.c_str(),
                      fresh.c_str());
        reaction->setName(fresh);
      }
      addReactionBelowModel(handle, inst);
    }
  }
  // Runs even when no reactions came, and turns off the flag that the Species setter turns on.
  m->setLoadingSpeciesIntoModel(false);
}

void Model_ReactionsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- Models ------------------------------------------------------------------------------------

Model_ModelsPIT::Model_ModelsPIT() : ModelPropInfo(kModels) {}

// Returns the kept sub-model vector, or null when it is empty.
void* Model_ModelsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return keptVector(model(inst)->getOBIModels());
}

// Restore: each model comes from the root (or no parent) below this one.
void Model_ModelsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  model(inst);
  const Vector* models = vectorOf(value);
  const OBInterface* rootInstance = getOBIRoot();
  checkMembers("Models", models, {"Model"},
               "a Kestrion model object that is neither this model nor one of its ancestors and "
               "belongs to no other model",
               [inst, rootInstance](const OBInterface* member) {
                 // isSelfOrDescendant(member, inst) walks up from this model; if A holds B,
                 // restoring [A] into B fails because the walk from B reaches A.
                 const OBInterface* parent = componentOf(member)->getOBIParent();
                 return !isSelfOrDescendant(member, inst) &&
                        (parent == nullptr || parent == rootInstance || parent == inst);
               });
  if (!models) return;
  // makeSubModel checks type, cycle and duplicate name again, and moves each model off the root or
  // its old parent before attaching it.
  for (OBInterface* sub : models->elements()) makeSubModel(sub, inst);
}

void Model_ModelsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- ODESimulationData ----------------------------------------------------------------------

Model_ODESimulationDataPIT::Model_ODESimulationDataPIT() : ModelPropInfo(kODESimulationData) {}

// Returns the stored array itself; releaseValue does nothing.
void* Model_ODESimulationDataPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return model(inst)->getODESimulationData();
}

// The stored copy is what the model's interface is taken from, so the
// interface lives exactly as long as the stored value.
void Model_ODESimulationDataPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const auto* given = static_cast<const qxArray*>(value);
  // A null value or a value of any other class fails before the model changes.
  if (!given || std::strcmp(qxGetClassName(given), "ODESimData.ODESimulationData") != 0) {
    throw ErrorIdException("Kestrion:InvalidODESimulationData",
                           "The property value must be an ODESimulationData object.");
  }
  auto* stored = static_cast<qxArray*>(pellamArrayType()->copy(given));
  void* old = m->getODESimulationData();
  // For a handle array the interface is the component of its first handle; otherwise it is the
  // array's object pointer.
  void* payload = qxIsHandleArray(stored) ? static_cast<OBInterface*>(qxGetHandle(stored, 0))
                                                ->getComponentObject()
                                          : qxGetObjectPointer(stored);
  // The new copy and its interface go in before the old copy is released, so the model never holds
  // the released one.
  m->setODESimulationData(stored);
  m->setODESimulationDataApi(static_cast<ODESimulationDataApi*>(payload));
  pellamArrayType()->release(old);
}

void Model_ODESimulationDataPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- Parent ---------------------------------------------------------------------------------

Model_ParentPIT::Model_ParentPIT() : ModelPropInfo(kParent) {}

// The handle is the model's own parent field, so releaseValue does nothing.
void* Model_ParentPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return model(inst)->getOBIParent();
}

void Model_ParentPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  model(inst);
  auto* parent = static_cast<OBInterface*>(value);
  // A null parent is refused; there is no way to leave a model without a parent through this
  // property.
  if (!parent) {
    kstr_error("Kestrion:MODEL_PARENT_INVALIDTYPE",
               kstr::code(kstr::MessageCode::KS_MODEL_PARENT_INVALIDTYPE));
  }
  // The root is handled before the cycle test, because the walk in isSelfOrDescendant stops at the
  // root.
  if (parent == getOBIRoot()) {
    moveModelToRoot(inst);
    return;
  }
  if (isSelfOrDescendant(inst, parent)) {
    kstr_error("Kestrion:PARENT_INVALIDOBJ", kstr::code(kstr::MessageCode::KS_MODEL_PARENT_INVALID));
  }
  // A non-model parent is refused inside makeSubModel with PARENT_INVALIDTYPE.
  makeSubModel(inst, parent);
}

void Model_ParentPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- Species --------------------------------------------------------------------------------

Model_SpeciesPIT::Model_SpeciesPIT() : ModelPropInfo(kSpecies) {}

// getSpeciesOBIs hands back a vector that releaseValue deletes.
void* Model_SpeciesPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return model(inst)->getSpeciesOBIs();
}

// Restore of species kept at model level: they go into the compartment
// "unnamed" (made when missing).
void Model_SpeciesPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* species = vectorOf(value);
  if (!species) return;
  // Species may only be parentless, or already below an existing "unnamed" compartment; with no
  // such compartment only parentless species pass.
  BCompartment* existing = m->getNamedCompartment("unnamed");
  checkMembers("Species", species, {"Species"}, "a Kestrion species object that belongs to no other compartment",
               upIsNoneOr(existing ? existing->getOBI() : nullptr));
  // Made through the class's own "addcompartment" method when missing, and only after every
  // element has passed the check.
  OBInterface* compartment = findOrAddCompartmentOBI(inst, "unnamed");
  // Left on after the loop; the Reactions setter turns it off again.
  m->setLoadingSpeciesIntoModel(true);
  for (OBInterface* handle : species->elements()) addSpeciesBelowCompartment(handle, compartment);
}

void Model_SpeciesPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  delete vectorOf(value);
}

// --- TopLevelCompartments / Compartments --------------------------------------------------------

Model_TopLevelCompartmentsPIT::Model_TopLevelCompartmentsPIT() : ModelPropInfo(kTopLevelCompartments) {}

// Builds a new vector of the model's direct compartments, which releaseValue deletes.
void* Model_TopLevelCompartmentsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  auto* compartments = new Vector();
  for (const BCompartment* c : *model(inst)->getCompartments()) compartments->addElement(c->getOBI());
  return compartments;
}

void Model_TopLevelCompartmentsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* compartments = vectorOf(value);
  // Read by reference before any addition, so the predicate tests each member against the list as
  // it stood before the restore.
  const kstrVector<BCompartment*>& current = *m->getCompartments();
  checkMembers("TopLevelCompartments", compartments, {"Compartment"},
               "a Kestrion compartment object that is not yet a top-level compartment of a model",
               [inst, &current](const OBInterface* member) {
                 const OBInterface* parent = componentOf(member)->getOBIParent();
                 auto* c = static_cast<BCompartment*>(componentOf(member));
                 return (parent == nullptr || parent == inst) &&
                        std::find(current.begin(), current.end(), c) == current.end();
               });
  if (!compartments) return;
  // The restored compartments arrive together: a text is told of them
  // when all are in, so that a name several of them hold stays ambiguous,
  // and reads as it was saved.
  const Kelbor::AddedTogether together(*m, Kelbor::AddedTogether::tellAsSaved);
  for (OBInterface* handle : compartments->elements()) {
    m->addCompartment(static_cast<BCompartment*>(componentOf(handle)));
    // A restored top-level compartment lies below its model in the host
    // tree, as one the model made.
    placeBelow(handle, inst);
    // One child-added event per compartment, with the keyword "compartment".
    postChildAdded(inst, handle, "compartment");
  }
}

void Model_TopLevelCompartmentsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
  delete vectorOf(value);
}

Model_CompartmentsPIT::Model_CompartmentsPIT() : ModelPropInfo(kCompartments) {}

// Returns the kept vector, or null when it is empty.
void* Model_CompartmentsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return keptVector(model(inst)->getOBICompartments());
}

// Replaces the whole vector rather than appending: a new vector is filled, each compartment gets
// this model as its parent, then the new vector is swapped in and the old one released.
void Model_CompartmentsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const Vector* compartments = vectorOf(value);
  checkMembers("Compartments", compartments, {"Compartment"},
               "a Kestrion compartment object that belongs to no other model", parentHandleIsNoneOr(inst));
  Vector* fresh = newHandleVector();
  if (compartments) {
    for (OBInterface* handle : compartments->elements()) addToHandleVector(handle, fresh);
  }
  for (OBInterface* handle : fresh->elements()) {
    KelborComponent* compartment = componentOf(handle);
    compartment->setOBIParent(inst);
    compartment->setParent(m);
  }
  // The old vector is released only after the new one is in place; releasing drops one external
  // reference per member.
  Vector* old = m->getOBICompartments();
  m->setOBICompartments(fresh);
  releaseKeptVector(old);
  // Any change of the compartment set marks the model for recompilation.
  m->setCompileNeeded(true);
}

void Model_CompartmentsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- UUID -----------------------------------------------------------------------------------

Model_UuidPIT::Model_UuidPIT() : ModelPropInfo(kUuid) {}

// Null when the model has no UUID; the text belongs to the UUID object, so releaseValue does
// nothing.
void* Model_UuidPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const KStrUuid* uuid = model(inst)->getUuid();
  return uuid ? const_cast<char*>(uuid->getText().c_str()) : nullptr;
}

void Model_UuidPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  const char* text = static_cast<const char*>(value);
  // A null or empty text leaves the current UUID as it is.
  if (text && *text) model(inst)->setUuid(text);
}

void Model_UuidPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- the expression-event switches ----------------------------------------------------------

namespace {

// Not readable: the switches are only written by the desktop.
void makeUnreadable(OBPropInfo& prop) {
  // Both reads are switched off, so the getter below is never reached through the host.
  prop.setAccess(OBAccessFlag::ExternalGet, false);
  prop.setAccess(OBAccessFlag::InternalGet, false);
}

}  // namespace

// Each switch is write-only; boolOf makes a null value raise an error, and the flag goes to the
// model for its kind of component.
#define KSTR_DEFINE_SEND_EVENTS_PIT(ClassName, row, kind)                                        \
  ClassName::ClassName() : ModelPropInfo(row) { makeUnreadable(*this); }                          \
  void* ClassName::getValue(OBDatabaseClient*, OBInterface*) { return nullptr; }                 \
  void ClassName::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {                  \
    model(inst)->setSendExpressionEvents(boolOf(value), kind);                                   \
  }                                                                                              \
  void ClassName::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

KSTR_DEFINE_SEND_EVENTS_PIT(Model_SendExpressionEvents_Rule_PIT, kSendRule, kstr::rule)
KSTR_DEFINE_SEND_EVENTS_PIT(Model_SendExpressionEvents_Reaction_PIT, kSendReaction, kstr::reaction)
KSTR_DEFINE_SEND_EVENTS_PIT(Model_SendExpressionEvents_Event_PIT, kSendEvent, kstr::event)

#undef KSTR_DEFINE_SEND_EVENTS_PIT

// --- CompileNeeded ------------------------------------------------------------------------------

Model_CompileNeededPIT::Model_CompileNeededPIT() : ModelPropInfo(kCompileNeeded) {}

// Returns a new one-byte host block holding 1 or 0, which releaseValue frees with hbFree.
void* Model_CompileNeededPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return hostValueBlock<uint8_t>(model(inst)->getCompileNeeded() ? 1 : 0);
}

void Model_CompileNeededPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  // Only true is accepted; the flag cannot be cleared through this property.
  if (!boolOf(value)) {
    throw ErrorIdException("Kestrion:InvalidCompileNeededValue", "CompileNeeded can only be set to true.");
  }
  m->setCompileNeeded(true);
}

void Model_CompileNeededPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) { hbFree(value); }

// --- the generated event code -------------------------------------------------------------------

#define KSTR_DEFINE_GENERATOR_PIT(ClassName, row, getter)                                        \
  ClassName::ClassName() : ModelPropInfo(row) {}                                                 \
  void* ClassName::getValue(OBDatabaseClient*, OBInterface* inst) {                              \
    return model(inst)->getter();                                                                \
  }                                                                                              \
  void ClassName::setValue(OBDatabaseClient*, OBInterface*, void*) {                             \
    throw ErrorIdException("Kestrion:NoSetMethod", "No set method is available for this property."); \
  }                                                                                              \
  void ClassName::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// Both properties read the model's generated code; their setter always throws.
KSTR_DEFINE_GENERATOR_PIT(Model_Generator_EventTriggerPIT, kEventTrigger, getQxEventTriggerCode)
KSTR_DEFINE_GENERATOR_PIT(Model_Generator_EventFunctionPIT, kEventFunction, getQxEventFunctionCode)

#undef KSTR_DEFINE_GENERATOR_PIT

// --- the time unit and the rate substance --------------------------------------------------------

Model_TimeUnitsPIT::Model_TimeUnitsPIT() : ModelPropInfo(kTimeUnits) {}

void* Model_TimeUnitsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // A sub-model counts in its top-level model's unit: saved on its own, it
  // comes back counting in that unit.
  return const_cast<char*>(model(inst)->getTimeUnits().c_str());
}

// setTimeUnits is called only when the value differs, so restoring the unit a model already has
// changes nothing.
void Model_TimeUnitsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  Kelbor* m = model(inst);
  const std::string units = makeStringFromCString(static_cast<const char*>(value));
  if (units != m->getTimeUnits()) m->setTimeUnits(units);
}

void Model_TimeUnitsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

Model_RateSubstanceUnitsPIT::Model_RateSubstanceUnitsPIT() : ModelPropInfo(kRateSubstanceUnits) {}

// An empty unit is reported as no value rather than as an empty string.
void* Model_RateSubstanceUnitsPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const std::string& units = model(inst)->getRateSubstanceUnits();
  return units.empty() ? nullptr : const_cast<char*>(units.c_str());
}

void Model_RateSubstanceUnitsPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // Written without a comparison, unlike TimeUnits.
  model(inst)->setRateSubstanceUnits(makeStringFromCString(static_cast<const char*>(value)));
}

void Model_RateSubstanceUnitsPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- Parameters -------------------------------------------------------------------------------

template <class Container>
ModelContainer_ParametersPIT<Container>::ModelContainer_ParametersPIT() : ModelPropInfo(kParameters) {}

template <class Container>
void* ModelContainer_ParametersPIT<Container>::getValue(OBDatabaseClient*, OBInterface* inst) {
  // Returns the kept vector, or null when it is empty.
  return keptVector(model(inst)->getOBIParameters());
}

template <class Container>
void ModelContainer_ParametersPIT<Container>::setValue(OBDatabaseClient*, OBInterface* inst,
                                                       void* value) {
  // Checks every element and then attaches each to the model; a null vector changes nothing.
  Kelbor* m = model(inst);
  const Vector* parameters = vectorOf(value);
  checkMembers("Parameters", parameters, {"Parameter"},
               "a Kestrion parameter object that belongs to no other container", upIsNoneOr(inst));
  if (!parameters) return;
  // The restored parameters arrive together, as the compartments do: each
  // text is told of them once all are in, and reads as it was saved.
  const Kelbor::AddedTogether together(*m, Kelbor::AddedTogether::tellAsSaved);
  for (OBInterface* parameter : parameters->elements()) attachParameterToModel(parameter, inst);
}

template <class Container>
void ModelContainer_ParametersPIT<Container>::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// The explicit instantiation for Kelbor, the one addProperties registers.
template class ModelContainer_ParametersPIT<Kelbor>;

// --- Name -------------------------------------------------------------------------------------

void Model_NamePIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // The name is trimmed first, so "  m2 " is stored as "m2", and a name that is only blanks is
  // refused.
  Kelbor* m = requireModel(inst);
  std::string name = makeStringFromCString(static_cast<const char*>(value));
  STDStringHelpers::trimWhitespace(name);
  if (name.empty()) {
    kstr_error("Kestrion:KSTRMODEL_INVALIDNAME", kstr::code(kstr::MessageCode::KS_MODEL_INVALIDNAME));
  }
  OBInterface* parent = m->getOBIParent();
  Kelbor* parentModel = modelOf(parent);
  // Only siblings under a parent model are checked; top-level models are not. Example: with
  // siblings "a" and "b", renaming "a" to "b" fails, but renaming "a" to "a" passes.
  if (parentModel && name != m->getName() && isNameInOBIVector(parentModel->getOBIModels(), name)) {
    kstr_error("Kestrion:MODEL_DUPLICATENAME", kstr::code(kstr::MessageCode::KS_ADDMODEL_DUPLICATENAME));
  }
  m->setName(name);
}

// --- SendInUseCountEvents ------------------------------------------------------------------------

OBPropInfo* newSendInUseCountEventsPropInfo() {
  using P = PropFlags;
  // Unlike the row-based properties, this one can be both set and read from inside and outside,
  // and takes the default, reset, listener and abort-on-set flags.
  constexpr uint32_t flags = P::ExtSet | P::IntSet | P::ExtGet | P::IntGet | P::Default | P::Reset |
                             P::Listener | P::AbortSet;
  // Reading and writing go straight to the model's send-in-use flag through the two lambdas.
  return new HostGuarded<obk_t::OBKFactoryPropInfoWithRelease<Kelbor, bool, bool, GetKelborCompClass<Kelbor>>>(
      [](Kelbor* m) -> bool { return m->getSendInUseEvents(); },
      [](Kelbor* m, bool on) { m->setSendInUseEvents(on); }, "SendInUseCountEvents", "", flags);
}
