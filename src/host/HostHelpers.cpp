/*
 * Helpers the engine's host bindings share: each finds the component behind a host instance
 * through componentOf, which answers null for classes put in the non-component registry. Handle
 * vectors pair every add with an external reference on the instance and every remove with its
 * release. The tree walks climb with getUp or the components' recorded parents to find ancestors
 * and models. Post-set events go through kstr::host::notify, so an open NoticeHold keeps them, and
 * HostCallArgs owns host arrays until its destructor runs.
 */
#include "host/HostHelpers.hpp"

#include <cassert>
#include <cstring>
#include <map>
#include <set>

#include <ks_utils/StringHelpers.hpp>

#include "core/Application.hpp"
#include "core/KelborComponent.hpp"
#include "host/HandleVector.hpp"
#include "host/HeldNotices.hpp"
#include "host/Host.hpp"
#include "model/Kelbor.hpp"

namespace {

const char kApplicationName[] = "Kestrion";
// Returned by trimSpacesCopy for all-blank input; releaseTrimmedCopy compares against this address
// so that it is never freed.
char kSharedEmptyText[] = "";

// A class counts as its application's only when both class and application exist and the
// application's name matches exactly.
bool isKestrionClass(const OBClass* cls) {
  return cls && cls->getApplication() &&
         std::strcmp(cls->getApplication()->getName(), kApplicationName) == 0;
}

}  // namespace

// A function-local set, built on first use, so that registrations made during start-up from other
// files find it already constructed.
static std::set<const OBClass*>& nonComponentClasses() {
  static std::set<const OBClass*> classes;
  return classes;
}

void registerNonComponentClass(const OBClass* cls) { nonComponentClasses().insert(cls); }

// Classes in the registry hold something other than a KelborComponent, and the static_cast below
// would misread their objects.
KelborComponent* componentOf(const OBInterface* instance) {
  if (!instance || nonComponentClasses().count(instance->getClass())) return nullptr;
  return static_cast<KelborComponent*>(instance->getComponentObject());
}

bool isNameInOBIVector(const Vector* vector, const std::string& name) {
  if (!vector) return false;
  for (OBInterface* element : publishedHandleVector(vector)->elements()) {
    const KelborComponent* component = componentOf(element);
    if (component && component->getName() == name) return true;
  }
  return false;
}

// The reference is taken only when the instance is appended, so adding the same instance twice
// leaves one member and one reference.
Vector* addUniqueToOBIVector(OBInterface* instance, Vector* vector) {
  if (!vector) vector = newHandleVector();
  if (!handleVectorHolds(vector, instance)) {
    instance->getExternalReference();
    appendToHandleVector(instance, vector);
  }
  return vector;
}

const char* getKestrionObjectType(const OBInterface* instance) {
  const KelborComponent* component = componentOf(instance);
  if (!component || !isKestrionClass(instance->getClass())) return nullptr;
  return component->getType();
}

kstr::bcomptype getKestrionObjectEnumType(const OBInterface* instance) {
  const KelborComponent* component = componentOf(instance);
  if (!component || !isKestrionClass(instance->getClass())) return kstr::not_a_component;
  return component->getEnumType();
}

// Example: parents A, then B, then stop above the instance: current goes A, B, stop; last ends at
// B. A chain that ends in null before stop gives its highest parent. A null stop with no parent
// answers null at once.
OBInterface* findTopAncestorBelow(OBInterface* stop, OBInterface* instance) {
  const KelborComponent* component = componentOf(instance);
  OBInterface* current = component ? component->getOBIParent() : nullptr;
  if (current == stop) return current;
  OBInterface* last = current;
  while (current && current != stop) {
    last = current;
    const KelborComponent* behind = componentOf(current);
    current = behind ? behind->getOBIParent() : nullptr;
  }
  return last;
}

void addObjectBelow(OBInterface* instance, OBInterface* parent) { instance->addBelow(parent); }

// The answer depends on the property alone, not on isOwn, once it is kept for that property.
bool onlyOwnClassesHaveProperty(const char* property, bool (*isOwn)(const OBClass*)) {
  struct Answer {
    size_t classCount = 0;
    bool own = true;
  };
  // Kept for the process lifetime; an entry is used again only while the class count is what it
  // was when computed.
  static std::map<std::string, Answer> answers;
  const OBApplication* application = GetQuorvApplication();
  if (!application) return false;
  const std::vector<OBClass*>& classes = application->getClasses();
  auto found = answers.find(property);
  // Example: 40 classes when cached; a 41st class makes the sizes differ, so every class is
  // scanned again and the entry replaced.
  if (found != answers.end() && found->second.classCount == classes.size()) return found->second.own;
  bool own = true;
  for (const OBClass* cls : classes) {
    if (cls->getProperty(property) && !isOwn(cls)) own = false;
  }
  answers[property] = Answer{classes.size(), own};
  return own;
}

bool isInstanceBelow(const OBInterface* instance, const OBInterface* ancestor) {
  if (!instance || !ancestor) return false;
  for (const OBInterface* up = instance->getUp(); up; up = up->getUp()) {
    if (up == ancestor) return true;
  }
  return false;
}

void addToHandleVector(OBInterface* instance, Vector* vector) {
  if (!vector || handleVectorHolds(vector, instance)) return;
  appendToHandleVector(instance, vector);
  instance->getExternalReference();
}

void removeFromHandleVector(OBInterface* instance, Vector* vector) {
  if (!vector) return;
  HandleVector* indexed = indexedHandleVector(vector);
  // Indexed vectors remove through their index; others through Vector. The reference is released
  // only when a member actually left, so a remove of an absent instance changes no count.
  if (!(indexed ? indexed->remove(instance) : vector->removeElement(instance))) return;
  instance->releaseExternalReference();
}

// Outside destruction this is a plain remove: one member, one release.
void leaveOwnedHandleVector(OBInterface* owner, OBInterface* instance, Vector* vector) {
  if (!owner || !owner->isBeingDestroyed()) {
    removeFromHandleVector(instance, vector);
    return;
  }
  // Later members' calls find the vector already empty and return here, so no reference is
  // released twice.
  if (!handleVectorHolds(vector, instance)) return;
  // Copied before the clear; the references are released only once the vector is empty, so a
  // release that leads back here sees no members.
  const std::vector<OBInterface*> members = publishedHandleVector(vector)->elements();
  clearHandleVector(vector);
  for (OBInterface* member : members) {
    if (member) member->releaseExternalReference();
  }
}

void appendToHandleVector(OBInterface* instance, Vector* vector) {
  if (HandleVector* indexed = indexedHandleVector(vector)) {
    indexed->append(instance);
  } else {
    vector->addElement(instance);
  }
}

void clearHandleVector(Vector* vector) {
  if (HandleVector* indexed = indexedHandleVector(vector)) {
    indexed->clear();
  } else if (vector) {
    vector->removeAllElements();
  }
}

Vector* newHandleVector() { return new HandleVector(); }

void deleteHandleVector(Vector* vector) { delete vector; }

namespace {

// The event is built and sent at once, as the internal client; the held paths below call this when
// the hold releases.
void sendPropertyPostSet(OBInterface* instance, const char* propertyName, const void* value) {
  OBPropInfo* prop = instance->getProperty(propertyName);
  OBPropertySetEvent event(prop, instance, OBPropInfo::propertyPostSetEvent(), const_cast<void*>(value));
  instance->notifyPropEvent(event, OBDatabaseClient::getInternalClient());
}

}  // namespace

// Without a hold the value is read and sent now; with one, the callback is copied into the kept
// notice and called at release, so the value is read then.
void notifyPropertyPostSet(OBInterface* instance, const char* propertyName,
                           const std::function<const char*()>& currentValue) {
  if (!instance) return;
  if (!kstr::host::isHolding()) {
    sendPropertyPostSet(instance, propertyName, currentValue());
    return;
  }
  kstr::host::notify([instance, propertyName, currentValue] {
    sendPropertyPostSet(instance, propertyName, currentValue());
  });
}

void notifyPropertyPostSet(OBInterface* instance, const char* propertyName, const void* value) {
  if (!instance) return;
  if (!kstr::host::isHolding()) {
    sendPropertyPostSet(instance, propertyName, value);
    return;
  }
  // Held: the value, a text, is copied (its owner may change it before the
  // hold is released).
  const bool hasValue = value != nullptr;
  // A null value is kept apart from an empty text, so the held event sends null again rather than
  // "".
  std::string text = hasValue ? static_cast<const char*>(value) : "";
  kstr::host::notify([instance, propertyName, hasValue, text = std::move(text)] {
    sendPropertyPostSet(instance, propertyName, hasValue ? text.c_str() : nullptr);
  });
}

namespace {

bool isModelInstance(const OBInterface* instance) {
  return std::strcmp(instance->getClass()->getName(), "Model") == 0;
}

// Whether walking up the tree one level at a time from the instance (itself
// included) reaches `found` as the nearest model, or nothing when `found` is
// null.  The walk gives up, answering yes, after a few hundred levels: the
// check is for debug builds, and a walk per lookup in a chain of thousands of
// nested compartments would make their reads quadratic.
[[maybe_unused]] bool walkUpAgrees(const OBInterface* instance, const Kelbor* found) {
  // Example: a model 300 levels above the instance is never reached; the walk stops at 256 and
  // agrees.
  constexpr int kLevelsChecked = 256;
  int levels = 0;
  for (const OBInterface* current = instance; current; current = current->getUp()) {
    if (isModelInstance(current)) return static_cast<Kelbor*>(componentOf(current)) == found;
    if (++levels == kLevelsChecked) return true;
  }
  return found == nullptr;
}

}  // namespace

// A component in a model's tree shares that model's data, which names the
// model: the walk stops at the first component that knows it, so that a
// species deep in nested compartments finds its model in a few steps, not
// one per compartment (debug builds check the answer against the walk).
Kelbor* getEnclosingModel(const OBInterface* instance) {
  // Each step first checks for a Model instance, then asks the component for the shared model
  // data; whichever comes first ends the walk.
  Kelbor* found = nullptr;
  for (const OBInterface* current = instance; current; current = current->getUp()) {
    if (isModelInstance(current)) {
      found = static_cast<Kelbor*>(componentOf(current));
      break;
    }
    const KelborComponent* component = componentOf(current);
    const boost::shared_ptr<ModelGlobalData> data = component ? component->getModelGlobalData() : nullptr;
    if (data && data->model) {
      found = data->model;
      break;
    }
  }
  assert(walkUpAgrees(instance, found));
  return found;
}

// The top is reached from the nearest model above: only the models (and
// what holds them) are walked.
Kelbor* getTopLevelModel(const OBInterface* instance) {
  // The instance itself is skipped: the walk starts at its parent, so a top-level model passed in
  // gives the model above it, if any.
  const OBInterface* top = instance ? instance->getUp() : nullptr;
  if (!top) return nullptr;
  // Jumping to the enclosing model's instance skips the compartments between it and the instance.
  if (const Kelbor* enclosing = getEnclosingModel(top); enclosing && enclosing->getOBI()) top = enclosing->getOBI();
  while (top->getUp() && std::strcmp(top->getUp()->getClass()->getName(), "Root") != 0) top = top->getUp();
  // The climb stops below an instance of class "Root" or at an instance with no parent; that top
  // must be a live Model.
  if (top->isBeingDestroyed() || !isModelInstance(top)) return nullptr;
  return static_cast<Kelbor*>(componentOf(top));
}

bool isEnclosingModelRenaming(const OBInterface* instance) {
  const Kelbor* model = getEnclosingModel(instance);
  return model != nullptr && model->isPropagatingRename();
}

// Example: "  ab " gives begin 2 and end 4, so a zeroed 3-byte block receives "ab" and its last
// zero ends the text.
const char* trimSpacesCopy(const char* text) {
  if (!text) return text;
  size_t length = std::strlen(text);
  size_t begin = 0;
  while (begin < length && text[begin] == ' ') ++begin;
  // An empty input is answered with itself, a non-empty all-blank one with the shared empty text.
  if (begin == length) return length == 0 ? text : kSharedEmptyText;
  size_t end = length;
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin == 0 && end == length) return text;
  char* copy = static_cast<char*>(hbCallocWithCheck(end - begin + 1, 1));
  std::memcpy(copy, text + begin, end - begin);
  return copy;
}

void releaseTrimmedCopy(const char* input, const char* trimmed) {
  // Only a new copy is freed: null, the input itself and the shared empty text stay.
  if (!trimmed || trimmed == input || trimmed == kSharedEmptyText) return;
  hbFree(const_cast<char*>(trimmed));
}

std::string qxArrayToTrimmedString(const qxArray_tag* array) {
  std::string text = array ? qxArrayToStdString(array) : std::string();
  STDStringHelpers::trimWhitespace(text);
  return text;
}

std::string makeStringFromCString(const char* text) { return text ? std::string(text) : std::string(); }

void releaseOwnedHostCString(OwnedHostCString& holder) {
  if (holder.text && holder.owns) qxFreeEx(holder.text);
  // Cleared even when the holder did not own the text, so a second call frees nothing.
  holder.text = nullptr;
}

// Texts become host strings; any other Arg becomes a handle array through the "handle" type's
// conversion.
HostCallArgs::HostCallArgs(std::initializer_list<Arg> args) {
  arrays_.reserve(args.size());
  try {
    for (const Arg& arg : args) {
      arrays_.push_back(arg.text ? qxCreateString(arg.text) : OBTypeRepository::getType("handle")->toHost(arg.handle));
    }
  } catch (...) {
    // A constructor that throws never runs its destructor, so the arrays made so far are destroyed
    // here before the error passes on.
    for (qxArray* array : arrays_) qxDestroyArray(array);
    throw;
  }
}

HostCallArgs::~HostCallArgs() {
  for (qxArray* array : arrays_) qxDestroyArray(array);
}

std::string textForMessage(const std::string& text) {
  // Example: 250 bytes with a two-byte character at offsets 199 and 200: text[200] is a
  // continuation byte, so cut moves to 199 and the result is 199 bytes plus "...".
  if (text.size() <= kMessageTextLength) return text;
  // Cut before a whole character: never between the bytes of one UTF-8
  // sequence (its continuation bytes are 10xxxxxx).
  size_t cut = kMessageTextLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}
