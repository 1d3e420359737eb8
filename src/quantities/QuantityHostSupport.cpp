/*
 * Shared helpers for the host classes of quantities, covering creation, discarding, tree climbs,
 * events and common properties. Creation entries read their optional leading number with
 * readLeadingNumber, then apply property/value pairs. When a new instance cannot be finished,
 * discardNewInstance destroys it while the file-wide discarding marker names it, and the delete
 * guards ask isBeingDiscarded to let it through. Tree climbs follow either host parents (getUp) or
 * recorded parent handles. The property infos at the end give species and parameters their hidden
 * InitialValueUnset flag and their qualified names.
 */
#include "quantities/QuantityHostSupport.hpp"

#include <cmath>

#include <ks_utils/Errors.hpp>

#include <cstring>
#include <strings.h>

#include <ks_utils/Identifiers.hpp>

#include "core/HostBoundary.hpp"
#include "core/JavaEventFactory.hpp"
#include "core/PropertyValuePairs.hpp"
#include "core/QuantityComponent.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"

namespace kstr::quantityhost {

void raise(const char* id, kstr::MessageCode message) { kstr_error(id, kstr::code(message)); }

LeadingNumber readLeadingNumber(int argc, qxArray* const args[],
                                bool (*startsValue)(bool scalar, double value),
                                bool (*isValid)(bool scalar, double value), const char* id,
                                kstr::MessageCode message) {
  LeadingNumber result;
  // pairsStart begins at argc, so with fewer than two arguments there are no pairs.
  result.pairsStart = argc;
  if (argc < 2) return result;
  const bool scalar = isScalarDouble(args[1]);
  // A non-scalar argument reaches both tests as NaN with scalar false.
  const double value = scalar ? qxGetScalar(args[1]) : std::nan("");
  // With exactly two arguments startsValue is not asked: args[1] must then be a valid value or the
  // call raises.
  if (argc > 2 && !startsValue(scalar, value)) {
    result.pairsStart = 1;
    return result;
  }
  if (!isValid(scalar, value)) raise(id, message);
  result.present = true;
  result.value = value;
  result.pairsStart = 2;
  return result;
}

const char* const kUserDataHelp =
    "Property to specify data that you want to associate with\n"
    "   a Kestrion object. The object does not use this data directly,\n"
    "   but you can access it using the function get or dot notation.";
const char* const kFullIdPathHelp = "Get a underscore delimeted path to top model.";
const char* const kUnsupportedHelp = "This is an unsupported property and should not be used.";

namespace {

// The one instance being discarded. It is a single pointer for the whole program; nested discards
// save and restore it.
const OBInterface* discarding = nullptr;

bool namesProperty(const qxArray* text, const char* name) {
  // Compares the whole text ignoring case, so "value" names "Value".
  return text && qxIsChar(text) && strcasecmp(qxArrayToStdString(text).c_str(), name) == 0;
}

bool structNamesProperty(const qxArray* s, const char* name) {
  for (int f = 0; f < qxGetNumberOfFields(s); ++f) {
    if (strcasecmp(qxGetFieldNameByNumber(s, f), name) == 0) return true;
  }
  return false;
}

bool cellNamesProperty(const qxArray* c, const char* name) {
  const size_t n = qxGetNumberOfElements(c);
  // Steps by two from index 0, so only the property positions of a {name, value, ...} cell are
  // tested.
  for (size_t i = 0; i < n; i += 2) {
    if (namesProperty(qxGetCell(c, i), name)) return true;
  }
  return false;
}

}  // namespace

bool isScalarDouble(const qxArray* array) {
  // Real, dense, two-dimensional and exactly 1-by-1.
  return array && qxIsDouble(array) && !qxIsComplex(array) && !qxIsSparse(array) &&
         qxGetNumberOfDimensions(array) == 2 && qxGetM(array) == 1 && qxGetN(array) == 1;
}

bool isText(const qxArray* array) { return array && qxIsChar(array); }

bool findPropertyName(int argc, qxArray* const args[], int first, const char* name) {
  for (int i = first; i < argc; ++i) {
    const qxArray* a = args[i];
    if (!a) continue;
    if (qxIsChar(a) && namesProperty(a, name)) return true;
    if (qxIsStruct(a) && structNamesProperty(a, name)) return true;
    if (qxIsCell(a) && cellNamesProperty(a, name)) return true;
  }
  return false;
}

void discardNewInstance(OBInterface* instance) {
  if (!instance) return;
  // Saving the previous marker lets a discard run during another one and restore the outer marker
  // afterwards.
  const OBInterface* previous = discarding;
  discarding = instance;
  try {
    instance->destroy(OBDatabaseClient::getInternalClient());
  } catch (...) {
    discarding = previous;
    // The creator's reference is given back on both paths, so the instance is not leaked when
    // destroy throws.
    instance->releaseReference();
    throw;
  }
  discarding = previous;
  instance->releaseReference();
}

void applyPairsOrDiscard(OBInterface* instance, int argc, int first, qxArray* const args[]) {
  std::string error;
  try {
    // The error is kept outside the try, so only an exception thrown while applying causes a
    // discard at this point.
    error = applyPropertyValuePairs(instance, argc, first, args);
  } catch (...) {
    discardNewInstance(instance);  // memory ran out before the pairs were applied
    throw;
  }
  if (error.empty()) return;
  discardNewInstance(instance);
  kstr_error_str("Kestrion:KSTR_INVALID_PVPAIR", kstr::code(kstr::MessageCode::KS_INVALID_PVPAIR_MSG), error);
}

bool isBeingDiscarded(const OBInterface* instance) {
  // Null never matches, even while no discard is running.
  return instance && instance == discarding;
}

bool isTreeBeingDestroyed(const OBInterface* instance) {
  // Walks host parents (getUp) from the instance itself up to the top.
  for (const OBInterface* current = instance; current; current = current->getUp()) {
    if (current->isBeingDestroyed()) return true;
  }
  return false;
}

bool isRootInstance(const OBInterface* instance) {
  return instance && std::strcmp(instance->getClass()->getName(), "Root") == 0;
}

OBInterface* topAncestorBelowRoot(const OBInterface* instance) {
  const KelborComponent* component = componentOf(instance);
  OBInterface* current = component ? component->getOBIParent() : nullptr;
  OBInterface* last = nullptr;
  // A cycle of recorded parents cannot arise through the tree code; the
  // bound keeps a damaged chain from looping.
  for (int steps = 0; current && !isRootInstance(current) && steps < 1 << 20; ++steps) {
    last = current;
    const KelborComponent* behind = componentOf(current);
    current = behind ? behind->getOBIParent() : nullptr;
  }
  // Null when the component has no parent handle, or when its parent is the root itself.
  return last;
}

void postObjectCreated(OBInterface* instance, const char* className, const char* text) {
  // No event factory means no event; creation and destruction go on regardless.
  if (const JavaEventFactory* factory = javaEventFactory()) {
    factory->postObjectCreatedEvent(instance, className, text);
  }
}

void postObjectDestroyed(OBInterface* parent, OBInterface* instance, const char* className,
                         const char* name) {
  if (const JavaEventFactory* factory = javaEventFactory()) {
    factory->postObjectDestroyedEvent(parent, instance, className, name);
  }
}

void releaseUserData(KelborComponent* component) {
  if (!component || !component->getUserData()) return;
  // The user data is released through the host type before the pointer is cleared, so a second
  // call finds nothing to release.
  OBTypeRepository::getType("PELLAM array")->release(component->getUserData());
  component->setUserData(nullptr);
}

}  // namespace kstr::quantityhost

namespace qh = kstr::quantityhost;

namespace {

using A = Access;

const ComponentPropRow kFullIdPathRow{
    "FullIdPathToTopModel", "string", qh::kFullIdPathHelp, A::No, A::No, A::No, A::No, A::No};
const ComponentPropRow kDisplayQualifiedNameRow{
    "DisplayQualifiedName", "string", qh::kUnsupportedHelp, A::No, A::No, A::No, A::No, A::No};
const ComponentPropRow kFullyQualifiedNameRow{
    "FullyQualifiedName", "string", "", A::No, A::No, A::No, A::No, A::No};
const ComponentPropRow kInitialValueUnsetRow{"InitialValueUnset", "bool",
                                             "This is a hidden property; only for serialize purposes.", A::No,
                                             A::Yes, A::No, A::Yes, A::Yes};

// Prepends one segment to the dotted name.
void prependSegment(std::string& out, const std::string& segment) {
  // Example: out "k" with segment "law" becomes "law.k"; an empty out takes the segment alone.
  out = out.empty() ? segment : segment + "." + out;
}

std::string bracketedUnlessIdentifier(const std::string& name) {
  // Example: "my param" becomes "[my param]".
  return isValidPELLAMIdentifier(name) ? name : "[" + name + "]";
}

// The segment a kinetic law's reaction contributes.
std::string reactionSegment(const OBInterface* reactionInstance) {
  const KelborComponent* reaction = componentOf(reactionInstance);
  // A named reaction gives its bracketed name. An unnamed reaction whose host parent is not the
  // root gives its default name, unbracketed. Otherwise "UnnamedReaction" is used.
  if (!reaction) return "UnnamedReaction";
  if (!reaction->getName().empty()) return bracketedUnlessIdentifier(reaction->getName());
  const OBInterface* above = reactionInstance->getUp();
  if (above && !qh::isRootInstance(above)) return reaction->getDefaultName();
  return "UnnamedReaction";
}

}  // namespace

Quantity_UserDataPIT::Quantity_UserDataPIT() { setDescription(qh::kUserDataHelp); }

Quantity_InitialValueUnsetPIT::Quantity_InitialValueUnsetPIT() : ComponentPropInfo(kInitialValueUnsetRow) {}
void* Quantity_InitialValueUnsetPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  const auto* quantity = static_cast<const kstr::QuantityComponent*>(component(inst));
  // Returns null when the initial value was given, otherwise a one-byte host block that
  // releaseValue frees.
  return quantity->isInitialValueGiven() ? nullptr : hostValueBlock<uint8_t>(1);
}
void Quantity_InitialValueUnsetPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  if (!value) obk_t::throwNullValue("bool");
  // Any nonzero byte counts as true, that is, unset.
  const bool unset = *static_cast<const uint8_t*>(value) != 0;
  static_cast<kstr::QuantityComponent*>(component(inst))->setInitialValueGiven(!unset);
}
void Quantity_InitialValueUnsetPIT::releaseValue(OBDatabaseClient*, OBInterface*, void* value) { hbFree(value); }

ModelComponent_FullIdPathToTopModel_PIT::ModelComponent_FullIdPathToTopModel_PIT()
    : ComponentPropInfo(kFullIdPathRow) {}
void* ModelComponent_FullIdPathToTopModel_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  // The text is borrowed from the component, so this class overrides no releaseValue.
  return const_cast<char*>(component(inst)->getIdWithFullPathToTopModel());
}
void ModelComponent_FullIdPathToTopModel_PIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_DisplayQualifiedNamePIT::ModelComponent_DisplayQualifiedNamePIT()
    : ComponentPropInfo(kDisplayQualifiedNameRow) {}
void* ModelComponent_DisplayQualifiedNamePIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  std::string dqn;
  // A fresh host copy on each get, freed by releaseValue.
  component(inst)->getDQN(dqn);
  return hostTextCopy(dqn.c_str());
}
void ModelComponent_DisplayQualifiedNamePIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void ModelComponent_DisplayQualifiedNamePIT::releaseValue(OBDatabaseClient*, OBInterface*,
                                                          void* value) {
  hbFree(value);
}

Quantity_FullyQualifiedName_PIT::Quantity_FullyQualifiedName_PIT()
    : ComponentPropInfo(kFullyQualifiedNameRow) {}
void* Quantity_FullyQualifiedName_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  component(inst);
  std::string fqn;
  fillParameterFullyQualifiedName(inst, fqn);
  return hostTextCopy(fqn.c_str());
}
void Quantity_FullyQualifiedName_PIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void Quantity_FullyQualifiedName_PIT::releaseValue(OBDatabaseClient*, OBInterface*,
                                                   void* value) {
  hbFree(value);
}

void fillParameterFullyQualifiedName(OBInterface* instance, std::string& out) {
  out.clear();
  const OBInterface* current = instance;
  // Stops at the Root instance or at an instance with no component.
  while (current && !qh::isRootInstance(current)) {
    const KelborComponent* component = componentOf(current);
    if (!component) break;
    if (component->getEnumType() != kstr::kineticlaw) {
      prependSegment(out, bracketedUnlessIdentifier(component->getName()));
      current = current->getUp();
      continue;
    }
    // A law is skipped and its reaction stands for it, so the climb jumps two levels. Example:
    // parameter "k" under a law under reaction "r1" under model "m" gives "m.r1.k".
    const OBInterface* reaction = current->getUp();
    // A law with no host parent ends the name with the segments gathered so far.
    if (!reaction) break;
    prependSegment(out, reactionSegment(reaction));
    current = reaction->getUp();
  }
}
