/*
 * Exposes a KelborComponent's name, texts, parent handle, type, user data and qualified names as
 * host properties, and builds the factory-made property infos over the same component base. Each
 * ModelComponent class is built from a ComponentPropRow, whose Access values the ComponentPropInfo
 * constructor turns into host access flags. Every getValue and setValue first finds the component
 * behind the instance through component(), which raises an error rather than returning null. Most
 * getters hand back text the component still owns, so their releaseValue does nothing. The two
 * qualified-name getters instead return a host copy that their releaseValue frees.
 */
#include "core/ModelComponentProps.hpp"

#include <cstring>
#include <string>

#include "host/Host.hpp"
#include "core/HostBoundary.hpp"

namespace kstr::help {
// These help texts are exported through the header, so rows of other component classes and the
// factory makers below share one wording.
const char* const kName =
    "Property to identify a Kestrion object. Names must be unique for species in\n"
    "   a compartment, for parameters in their scope and for models. Use KSTRSELECT\n"
    "   to find objects by Name. Models and species cannot have an empty name.\n"
    "   Species names cannot be the words null or time and cannot contain '->',\n"
    "   '<->', '[' or ']'. A species name longer than 63 characters must be\n"
    "   enclosed in brackets in rate expressions. Parameters cannot be empty or\n"
    "   named time. Configuration sets cannot be named default or active.";
const char* const kID = "Indicate an ID for the ksmodel component object.";
const char* const kNotes = "Notes can be used to describe a Kestrion object.";
const char* const kType =
    "Indicate a Kestrion object type. The type is set automatically when the\n"
    "   object is created, for example 'species' for a species.";
const char* const kTag =
    "Property to specify a label associated with a Kestrion object. Use Tag to\n"
    "   group objects, for example synthesis or degradation reactions, and\n"
    "   retrieve them with KSTRSELECT.";
const char* const kParent =
    "Property that indicates the parent object for a Kestrion object. A\n"
    "   top-level model has the root as Parent and a sub-model another model.\n"
    "   Reactions, species and rules have a model or [] as Parent; parameters\n"
    "   have a model or a kinetic law. An abstract kinetic law has [] as Parent\n"
    "   until it is added to the library, then the root.";
}  // namespace kstr::help

namespace {

using Row = ComponentPropRow;
using A = Access;

// This help text is private to this file; Type and the exported texts are reused elsewhere.
const char kAnnotationHelp[] =
    "Specify a descriptive comment or description for the Kestrion\n"
    "   object. Annotation can be used to link a URL or filename to a \n"
    "   Kestrion object.";
const char* const kTypeHelp = kstr::help::kType;
const char kUserDataHelp[] =
    "Property to specify data that you want to associate with\n"
    "   a Kestrion object. The object does not use this data directly,\n"
    "   but you can access it using the function get or dot notation.";

//                      name                      type            help        extSet intSet visible saved copied
const Row kAnnotation{"Annotation", "string", kAnnotationHelp, A::Yes, A::Yes, A::Default, A::Default, A::Default};
// Only the engine itself may set this row; it is hidden and not copied, so a copy carries the
// annotation through the "Annotation" row alone.
const Row kAnnotationFull{"AnnotationFull", "string", "Full annotation with tags", A::No, A::Yes, A::No, A::Default, A::No};
// ID can be set only internally and is neither visible nor copied, which keeps the copy rule that
// a copied component gets a fresh ID.
const Row kID{"ID", "string", kstr::help::kID, A::No, A::Yes, A::No, A::Default, A::No};
const Row kName{"Name", "string", kstr::help::kName, A::Yes, A::Yes, A::Default, A::Default, A::Default};
const Row kNotes{"Notes", "string", kstr::help::kNotes, A::Yes, A::Yes, A::Default, A::Default, A::Default};
// Parent holds a host handle that neither side may set through this row, and it is not saved or
// copied, so a restore or copy never carries the link.
const Row kParent{"Parent", "handle", kstr::help::kParent, A::No, A::No, A::Default, A::No, A::No};
const Row kTag{"Tag", "string", kstr::help::kTag, A::Yes, A::Yes, A::Default, A::Default, A::Default};
// Type is read-only on both sides; its setValue ignores any value.
const Row kType{"Type", "string", kTypeHelp, A::No, A::No, A::Default, A::Default, A::Default};
// The type name matches the host type that pellamArrayType looks up to copy and release the user
// data.
const Row kUserData{"UserData", "PELLAM array", kUserDataHelp, A::Yes, A::Yes, A::Default, A::Default, A::Default};
// Both qualified-name rows are unsettable, hidden, not saved and not copied, because their text is
// rebuilt from the component's ancestry on every read.
const Row kPartiallyQualifiedName{"PartiallyQualifiedName", "string",
                                  "This is an unsupported property and should not be used.",
                                  A::No, A::No, A::No, A::No, A::No};
const Row kFullyQualifiedName{"FullyQualifiedName", "string", "", A::No, A::No, A::No, A::No, A::No};
// MetaId is hidden yet saved and copied, and only the engine can set it, so restores and copies
// keep it without users seeing it.
const Row kMetaId{"MetaId", "string", "This is a hidden property; only for serialize purposes.", A::No, A::Yes, A::No,
                  A::Yes, A::Yes};

// Default keeps the host's own setting for the flag; Yes or No forces it. For example, extSet No
// on the ID row calls setAccess(ExternalSet, false).
void applyAccess(OBPropInfo& prop, OBAccessFlag flag, Access access) {
  if (access != Access::Default) prop.setAccess(flag, access == Access::Yes);
}

// Casts away const so that component-owned text can travel through the host's void* value; the
// host must not free it, which is why these rows release nothing.
void* borrowedText(const char* text) { return const_cast<char*>(text); }

// A null value stays null, so setters receive null when the host passes no text.
const char* textOf(void* value) { return static_cast<const char*>(value); }

// The function-local static looks the type up once, on first use, and the language makes that
// initialisation happen once even under concurrent first calls.
OBDataType* pellamArrayType() {
  static OBDataType* type = OBTypeRepository::getType("PELLAM array");
  return type;
}

}  // namespace

// Init access is always switched off before the row's flags are applied; each row flag touches a
// distinct access flag, so their order does not matter.
ComponentPropInfo::ComponentPropInfo(const ComponentPropRow& row) {
  setName(row.name);
  setDescription(row.help);
  setDataType(row.typeName);
  setAccess(OBAccessFlag::Init, false);
  applyAccess(*this, OBAccessFlag::ExternalSet, row.extSet);
  applyAccess(*this, OBAccessFlag::InternalSet, row.intSet);
  applyAccess(*this, OBAccessFlag::Visible, row.visible);
  applyAccess(*this, OBAccessFlag::Saved, row.saved);
  applyAccess(*this, OBAccessFlag::Copied, row.copied);
}

// Throwing here lets every getter and setter use the result without a null check.
KelborComponent* ComponentPropInfo::component(OBInterface* inst) {
  KelborComponent* c = componentOf(inst);
  if (!c) throw ErrorIdException("obk:InvalidObject", "The object has no component.");
  return c;
}

// --- Annotation / AnnotationFull ----------------------------------------------

ModelComponent_AnnotationPIT::ModelComponent_AnnotationPIT() : ComponentPropInfo(kAnnotation) {}
// The pointer stays valid only until the component's annotation is next replaced.
void* ModelComponent_AnnotationPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getAnnotation());
}
// Setting "Annotation" turns the keep flag on, so text such as "<annotation>x</annotation>" is
// stored as given rather than having its tags stripped.
void ModelComponent_AnnotationPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  KelborComponent* c = component(inst);
  c->setKeepAnnotationTagsInText(true);
  c->setAnnotation(textOf(value));
}
void ModelComponent_AnnotationPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_AnnotationFullPIT::ModelComponent_AnnotationFullPIT()
    : ComponentPropInfo(kAnnotationFull) {}
void* ModelComponent_AnnotationFullPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getAnnotationFull());
}
// A text that differs turns the keep flag off, so the component strips the outer annotation tags
// and remembers the opening tag.
void ModelComponent_AnnotationFullPIT::setValue(OBDatabaseClient*, OBInterface* inst,
                                                void* value) {
  KelborComponent* c = component(inst);
  // The full text the component already gives changes nothing: a restore
  // sets "Annotation" and then this, and an annotation given with its own
  // tags keeps them.
  const char* text = textOf(value);
  const char* full = c->getAnnotationFull();
  // If either text is null, the comparison is skipped and the value is stored.
  if (text && full && std::strcmp(text, full) == 0) return;
  c->setKeepAnnotationTagsInText(false);
  c->setAnnotation(text);
}
void ModelComponent_AnnotationFullPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- ID / Name / Notes / Tag -------------------------------------------------------

ModelComponent_IDPIT::ModelComponent_IDPIT() : ComponentPropInfo(kID) {}
void* ModelComponent_IDPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getID());
}
void ModelComponent_IDPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  component(inst)->setID(textOf(value));
}
void ModelComponent_IDPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_NamePIT::ModelComponent_NamePIT() : ComponentPropInfo(kName) {}
// The returned text is the stored string's buffer, valid until the name next changes.
void* ModelComponent_NamePIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getName().c_str());
}
void ModelComponent_NamePIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  // Goes through the virtual setName, so subclass name checks, trimming and the model update all
  // apply to a name set from the host.
  component(inst)->setName(makeStringFromCString(textOf(value)));
}
void ModelComponent_NamePIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_NotesPIT::ModelComponent_NotesPIT() : ComponentPropInfo(kNotes) {}
void* ModelComponent_NotesPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getNotes());
}
void ModelComponent_NotesPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  component(inst)->setNotes(textOf(value));
}
void ModelComponent_NotesPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_TagPIT::ModelComponent_TagPIT() : ComponentPropInfo(kTag) {}
void* ModelComponent_TagPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getTag());
}
void ModelComponent_TagPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  component(inst)->setTag(textOf(value));
}
void ModelComponent_TagPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- Parent / Type -----------------------------------------------------------------

ModelComponent_ParentPIT::ModelComponent_ParentPIT() : ComponentPropInfo(kParent) {}
// Returns the host handle kept for the parent, not the component's parent_ link.
void* ModelComponent_ParentPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return component(inst)->getOBIParent();
}
// Only the host handle changes; getParent still answers the component link.
void ModelComponent_ParentPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  component(inst)->setOBIParent(static_cast<OBInterface*>(value));
}
void ModelComponent_ParentPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

ModelComponent_TypePIT::ModelComponent_TypePIT() : ComponentPropInfo(kType) {}
void* ModelComponent_TypePIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getType());
}
// The type comes from the component's class, so a write is silently dropped.
void ModelComponent_TypePIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void ModelComponent_TypePIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- UserData ------------------------------------------------------------------------

ModelComponent_UserDataPIT::ModelComponent_UserDataPIT() : ComponentPropInfo(kUserData) {}
void* ModelComponent_UserDataPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return component(inst)->getUserData();
}
void ModelComponent_UserDataPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  KelborComponent* c = component(inst);
  qxArray* old = c->getUserData();
  // Setting the very array already held would otherwise copy it and then release the original that
  // the copy was made from.
  if (value == old) return;
  // The copy is made before the old array goes, so setting back the value
  // just read is safe.
  auto* copy = static_cast<qxArray*>(pellamArrayType()->copy(value));
  c->setUserData(copy);
  pellamArrayType()->release(old);
}
void ModelComponent_UserDataPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- PartiallyQualifiedName / FullyQualifiedName --------------------------------

ModelComponent_PartiallyQualifiedNamePIT::ModelComponent_PartiallyQualifiedNamePIT()
    : ComponentPropInfo(kPartiallyQualifiedName) {}
// Builds the name on each call and returns a host-owned copy, because the local string dies when
// the function returns; releaseValue frees it with hbFree.
void* ModelComponent_PartiallyQualifiedNamePIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  std::string pqn;
  component(inst)->getPQN(pqn);
  return hostTextCopy(pqn.c_str());
}
void ModelComponent_PartiallyQualifiedNamePIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void ModelComponent_PartiallyQualifiedNamePIT::releaseValue(OBDatabaseClient*, OBInterface*,
                                                            void* value) {
  hbFree(value);
}

ModelComponent_FullyQualifiedName_PIT::ModelComponent_FullyQualifiedName_PIT()
    : ComponentPropInfo(kFullyQualifiedName) {}
void* ModelComponent_FullyQualifiedName_PIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  std::string fqn;
  component(inst)->fillFullyQualifiedName(fqn);
  return hostTextCopy(fqn.c_str());
}
void ModelComponent_FullyQualifiedName_PIT::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void ModelComponent_FullyQualifiedName_PIT::releaseValue(OBDatabaseClient*, OBInterface*,
                                                         void* value) {
  hbFree(value);
}

// --- MetaId --------------------------------------------------------------------------

ModelComponent_MetaIdPIT::ModelComponent_MetaIdPIT() : ComponentPropInfo(kMetaId) {}
void* ModelComponent_MetaIdPIT::getValue(OBDatabaseClient*, OBInterface* inst) {
  return borrowedText(component(inst)->getMetaId());
}
// An empty or null text both clear the metaid, so a saved "" restores as no metaid.
void ModelComponent_MetaIdPIT::setValue(OBDatabaseClient*, OBInterface* inst, void* value) {
  const char* text = textOf(value);
  component(inst)->setMetaId(text && *text ? text : nullptr);
}
void ModelComponent_MetaIdPIT::releaseValue(OBDatabaseClient*, OBInterface*, void*) {}

// --- factory property infos ----------------------------------------------------------

namespace {

using P = PropFlags;
// Every ready-made factory property sets default, reset, listener and
// abort-set, and clears grandfathered.
constexpr uint32_t kFactoryCommon = P::Default | P::Reset | P::Listener | P::AbortSet;
// kTextFlags carries the same bits as PropFlags::Settable, the common set (Default 512 + Reset
// 1024 + Listener 2048 + AbortSet 32 = 3616) plus read, write, visible, saved and copied.
constexpr uint32_t kTextFlags =
    kFactoryCommon | P::ExtSet | P::ExtGet | P::IntSet | P::IntGet | P::Saved | P::Copied | P::Visible;
// ID is readable and writable on both sides but neither visible nor copied, in line with copies
// taking a fresh ID.
constexpr uint32_t kIdFlags = kFactoryCommon | P::ExtSet | P::ExtGet | P::IntSet | P::IntGet | P::Saved;
// Parent can be read from outside but set only internally; it is not saved or copied.
constexpr uint32_t kParentFlags = kFactoryCommon | P::ExtGet | P::IntSet | P::IntGet | P::Visible;
// InUseCount is read-only, hidden, saved and copied: 3616 + ExtGet 16 + IntGet 4 + Saved 256 +
// Copied 128 = 4020.
constexpr uint32_t kInUseFlags = kFactoryCommon | P::ExtGet | P::IntGet | P::Saved | P::Copied;

using KC = KelborComponent;
// Binds a KelborComponent getter and setter pair to a host property; GetKelborCompClass finds the
// component by a static_cast of componentOf, and the marshaller defaults to the one for the
// getter's type.
template <class GetT, class SetT, class Marshall = obk_t::OBKDatatypeMarshall<GetT>>
using Factory = obk_t::OBKFactoryPropInfo<KC, GetT, SetT, GetKelborCompClass<KC>, Marshall>;

}  // namespace

OBPropInfo* newNamePropInfo() {
  // Member pointers to virtual functions dispatch on the actual component, so subclass overrides
  // of setName are the ones called.
  return new HostGuarded<Factory<const std::string&, const std::string&>>(&KC::getName, &KC::setName, "Name",
                                                             kstr::help::kName, kTextFlags);
}

OBPropInfo* newIDPropInfo() {
  return new HostGuarded<Factory<const char*, const char*>>(&KC::getID, &KC::setID, "ID", kstr::help::kID,
                                               kIdFlags);
}

OBPropInfo* newNotesPropInfo() {
  return new HostGuarded<Factory<const char*, const char*>>(&KC::getNotes, &KC::setNotes, "Notes",
                                               kstr::help::kNotes, kTextFlags);
}

OBPropInfo* newTagPropInfo() {
  return new HostGuarded<Factory<const char*, const char*>>(&KC::getTag, &KC::setTag, "Tag", kstr::help::kTag,
                                               kTextFlags);
}

OBPropInfo* newParentPropInfo() {
  return new HostGuarded<Factory<OBInterface*, OBInterface*>>(&KC::getOBIParent, &KC::setOBIParent, "Parent",
                                                 kstr::help::kParent, kParentFlags);
}

OBPropInfo* newInUseCountPropInfo() {
  // The getter reports the number of listeners; setInUseCount has an empty body, so a saved or
  // copied count is accepted but changes nothing, and the value always follows the listener set.
  return new HostGuarded<obk_t::OBKFactoryPropInfoWithRelease<KC, size_t, size_t, GetKelborCompClass<KC>>>(
      [](KC* c) -> size_t { return c->getInUseCount(); },
      [](KC* c, size_t n) { c->setInUseCount(n); }, "InUseCount", "", kInUseFlags);
}
