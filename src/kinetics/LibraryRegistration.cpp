/*
 * Registers units, unit prefixes and abstract kinetic laws into the root's two libraries (0
 * built-in, 1 user), and removes user units and prefixes. Each assistant's registerInLibrary finds
 * the component behind the host object and asks which library already holds its name. It then
 * decides whether the call changes nothing, is refused, or replaces the old entry. A replacement
 * removes the old entry through removeFromLibrary and adds the new one through attachToLibrary,
 * which also hangs the host object below the root's. Registrations into the user library end with
 * privateUpdateLibrary, and the free functions at the end are thin entry points over the
 * assistants.
 */
#include "kinetics/LibraryRegistration.hpp"

#include <cstring>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>
#include <obk/OBClass.hpp>
#include <obk/OBInterface.hpp>
#include <obk/OBMethodInfo.hpp>

#include "core/JavaEventFactory.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BAbstractKineticLaw.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitPrefixWrapper.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "kinetics/UnitUsers.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/MessageCatalog.hpp"

using Code = kstr::MessageCode;

namespace {

BQuorvixRoot* root() { return BQuorvixRoot::getInstance(); }

// Holds a reference on an instance for the length of an operation that may
// take it out of the tree and put it back.
class InstanceHold {
 public:
  // Keeps the instance's reference count above zero while it is taken out of the tree and put
  // back; a null instance holds nothing.
  explicit InstanceHold(OBInterface* instance) : instance_(instance) {
    if (instance_) instance_->getReference();
  }
  ~InstanceHold() {
    if (instance_) instance_->releaseReference();
  }
  // A copy would release the same reference twice.
  InstanceHold(const InstanceHold&) = delete;
  InstanceHold& operator=(const InstanceHold&) = delete;

 private:
  OBInterface* instance_;
};

// A missing component or a component of another kind gives null, which callers turn into
// throwNotOfKind or a warning.
template <class T>
T* componentOfKind(const OBInterface* instance, kstr::bcomptype kind) {
  KelborComponent* component = componentOf(instance);
  return component && component->getEnumType() == kind ? static_cast<T*>(component) : nullptr;
}

// For example, "unit" gives the message "The object is not a Kestrion unit object.".
[[noreturn]] void throwNotOfKind(const char* className) {
  throw ErrorIdException("Kestrion:InvalidLibraryComponent",
                         std::string("The object is not a Kestrion ") + className + " object.");
}

// Puts the instance below the root's and records the root's instance as
// the component's parent host object.
void hangBelowRoot(OBInterface* object, KelborComponent* component) {
  // Without a root instance the object stays where it is, but the parent is still set, to null.
  OBInterface* rootInstance = getOBIRoot();
  if (object && rootInstance) object->addBelow(rootInstance);
  component->setOBIParent(rootInstance);
}

void detachFromRoot(KelborComponent* component) {
  component->setOBIParent(nullptr);
  OBInterface* object = component->getOBI();
  // The parent link is cleared in every case, but only an object that hangs somewhere is moved to
  // no parent.
  if (object && object->getUp()) object->addBelow(nullptr);
}

void postLawEvent(OBInterface* object, const BAbstractKineticLaw* law) {
  // The event is posted only when the host runs a JVM and an event factory exists; a null
  // expression is sent as an empty text.
  if (!svJavaUseJVM()) return;
  if (JavaEventFactory* factory = javaEventFactory()) {
    const char* expression = law->getExpression();
    factory->postKineticLawEvent(object, law->getName().c_str(), expression ? expression : "");
  }
}

}  // namespace

// --- base ----------------------------------------------------------------------------------

BLibraryRegistrationAssistant::~BLibraryRegistrationAssistant() = default;

// Looks up the "compare" method of the object's host class and binds it with its first signature;
// the lambda captures both, so later calls skip the lookup. With no class or method, the lambda
// answers false, so every pair counts as different.
void BLibraryRegistrationAssistant::bindCompareMethod(OBInterface* object) {
  compareMethod_ = object && object->getClass() ? object->getClass()->getMethod("compare") : nullptr;
  const auto& signatures = compareMethod_ ? compareMethod_->getMethodSignatures()
                                          : std::vector<OBMethodSignature*>();
  compareSignature_ = signatures.empty() ? nullptr : signatures.front();
  OBMethodInfo* method = compareMethod_;
  OBMethodSignature* signature = compareSignature_;
  compareCall_ = [method, signature](OBInterface* a, OBInterface* b) {
    if (!method) return false;
    void* ins[2] = {a, b};
    void* outs[1] = {nullptr};
    int nOut = 1;
    // Two inputs and one output: the output is read as a byte, nonzero meaning equal, then freed
    // with hbFree; a null output counts as unequal.
    method->invoke(signature, nOut, outs, 2, ins);
    auto* answer = static_cast<uint8_t*>(outs[0]);
    const bool equal = answer && *answer != 0;
    hbFree(answer);
    return equal;
  };
}

bool BLibraryRegistrationAssistant::compare(OBInterface* a, OBInterface* b) {
  // Binding happens once, from the class of the first a, and lasts for the life of this assistant.
  if (!compareCall_) bindCompareMethod(a);
  return compareCall_(a, b);
}

// --- abstract kinetic laws --------------------------------------------------------------

BAbstractKineticLaw* abstractKineticLawOf(const OBInterface* instance) {
  return componentOfKind<BAbstractKineticLaw>(instance, kstr::abstract_kinetic_law);
}

// A law is an entry only when the library that findLibraryIndex names for its name holds this very
// object; another law of the same name is not.
bool isLibraryEntry(const BAbstractKineticLaw* law) {
  if (!law) return false;
  const int index = root()->findLibraryIndex(2, law->getName().c_str());
  return index >= 0 && root()->getLibrary(index)->findAbstractKineticLaw(law->getName()) == law;
}

// Removes the law from its library's list only; it neither detaches the host object from the root
// nor calls privateUpdateLibrary.
void removeFromOwnLibrary(OBInterface* lawInstance) {
  const BAbstractKineticLaw* law = abstractKineticLawOf(lawInstance);
  if (!isLibraryEntry(law)) return;
  root()->getLibrary(root()->findLibraryIndex(2, law->getName().c_str()))->removeAbstractKineticLaw(law);
}

// An absent name does nothing; privateUpdateLibrary is not called here, because registerInto calls
// it once after the new law is attached.
void AKLRegistrationAssistant::removeFromLibrary(const std::string& name, int libraryIndex) {
  BLibrary* library = root()->getLibrary(libraryIndex);
  BAbstractKineticLaw* law = library->findAbstractKineticLaw(name);
  if (!law) return;
  library->removeAbstractKineticLaw(law);
  detachFromRoot(law);
}

void AKLRegistrationAssistant::attachToLibrary(OBInterface* object, boost::any component,
                                               int libraryIndex) {
  // boost::any_cast throws boost::bad_any_cast when component holds anything but a
  // BAbstractKineticLaw*.
  auto* law = boost::any_cast<BAbstractKineticLaw*>(component);
  root()->getLibrary(libraryIndex)->addAbstractKineticLaw(law);
  hangBelowRoot(object, law);
}

void AKLRegistrationAssistant::registerInLibrary(OBInterface* object, int library, bool overwrite) {
  // Library 0 and negative indices are reported as errors; any other index registers into library
  // 1.
  if (library == 0) {
    kstr_error("Kestrion:KSTRABSTRACTKL_INVALID_ARGUMENT", kstr::code(Code::KS_AKL_INVALID_ARGUMENT));
  }
  BAbstractKineticLaw* law = abstractKineticLawOf(object);
  if (!law) throwNotOfKind("abstract kinetic law");
  if (library < 0) {
    kstr_error_str("Kestrion:KSTRABSTRACTKL_CANNOT_REGISTER_AS_BUILTIN",
                   kstr::code(Code::KS_AKL_CANNOT_REGISTER_AS_BUILTIN), law->getName());
  }
  registerInto(object, law, 1, overwrite);
}

// Built-in registration always overwrites, so an existing entry of that name never stops it at the
// first check.
void AKLRegistrationAssistant::registerAsBuiltin(OBInterface* object) {
  BAbstractKineticLaw* law = abstractKineticLawOf(object);
  if (!law) throwNotOfKind("abstract kinetic law");
  registerInto(object, law, 0, true);
}

void AKLRegistrationAssistant::registerInto(OBInterface* object, BAbstractKineticLaw* law, int target,
                                            bool overwrite) {
  InstanceHold hold(object);
  const std::string name = law->getName();
  const int index = root()->findLibraryIndex(2, name.c_str());
  // Without overwrite, an existing entry ends the call: the same object, or one that compare finds
  // equal, is a no-op; otherwise the error says which library holds the name.
  if (!overwrite && index >= 0) {
    const BAbstractKineticLaw* entry = root()->getLibrary(index)->findAbstractKineticLaw(name);
    if (entry == law || compare(object, entry->getOBI())) return;
    if (index == 0) {
      kstr_error_str("Kestrion:KSTRABSTRACTKL_EXISTS_AS_BUILTIN", kstr::code(Code::KS_AKL_EXISTS_AS_BUILTIN),
                     name);
    }
    kstr_error_str("Kestrion:KSTRABSTRACTKL_EXISTS_AS_USER", kstr::code(Code::KS_AKL_EXISTS_AS_USERDEFINED),
                   name);
  }
  // Even with overwrite, a user law may not replace a built-in one, while a built-in registration
  // over a user law only warns and then replaces it.
  if (index == 0 && target == 1) {
    kstr_error("Kestrion:KSTRABSTRACTKL_CANNOT_OVERWRITE_BUILTIN",
               kstr::code(Code::KS_AKL_CANNOT_OVERWRITE_BUILTIN), name.c_str());
  }
  if (index == 1 && target == 0) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KSTRABSTRACTKL_CANNOT_OVERWRITE_BUILTIN",
                  kstr::code(Code::KS_AKL_CANNOT_OVERWRITE_BUILTIN), name.c_str());
  }
  // The old entry leaves whichever library held it before the law joins the target library.
  if (index >= 0) removeFromLibrary(name, index);
  attachToLibrary(object, boost::any(law), target);
  // Only user registrations call privateUpdateLibrary and tell the Java side about the law.
  if (target == 1) {
    privateUpdateLibrary("kineticlaw");
    postLawEvent(object, law);
  }
}

// --- units ----------------------------------------------------------------------------------

void BUnitRegistrationAssistant::removeFromLibrary(const std::string& name, int libraryIndex) {
  BLibrary* library = root()->getLibrary(libraryIndex);
  BUnitWrapper* unit = library->findUnit(name);
  if (!unit) return;
  library->removeUnit(name);
  detachFromRoot(unit);
  // Each unit removal calls privateUpdateLibrary itself, unlike the law removal.
  privateUpdateLibrary("unit");
}

void BUnitRegistrationAssistant::attachToLibrary(OBInterface* object, boost::any component,
                                                 int libraryIndex) {
  auto* unit = boost::any_cast<BUnitWrapper*>(component);
  root()->getLibrary(libraryIndex)->addUnit(unit);
  hangBelowRoot(object, unit);
}

// The library index and the overwrite flag are ignored: a unit only ever goes into the user
// library.
void BUnitRegistrationAssistant::registerInLibrary(OBInterface* object, int, bool) {
  BUnitWrapper* unit = componentOfKind<BUnitWrapper>(object, kstr::unit);
  if (!unit) throwNotOfKind("unit");
  InstanceHold hold(object);
  const std::string name = unit->getName();
  OVUnits::checkUnitName(name);
  const int index = root()->findLibraryIndex(0, name.c_str());
  // Registering the entry object itself again changes nothing.
  if (index >= 0 && root()->getLibrary(index)->findUnit(name) == unit) return;
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  const bool replacing = index == 1;
  // A name that already names a unit (built-in, prefixed, or a user unit)
  // of the same meaning is that unit: nothing changes.  (A new name, the
  // usual case, asks for no meaning.)
  const bool named = replacing || units->isKnown(name) || units->hasRegisteredPrefix(name);
  const std::optional<OVUnits::UnitDescription> now = named ? kstr::units::meaningOfText(name) : std::nullopt;
  const std::optional<OVUnits::UnitDescription> wanted =
      now ? kstr::units::meaningOf(*unit->getUnit()) : std::nullopt;
  // For example, re-registering a user unit with its own definition ends here; when either meaning
  // is missing, the registration goes on.
  if (now && wanted && OVUnits::sameMeaning(*now, *wanted)) return;
  // The manager's own refusal comes first; registerUnit asks for it again,
  // so it is asked here only where something is decided before the
  // registration (a replaced unit that components use keeps its
  // dimension), and otherwise only to say why registerUnit refused.
  const auto refuseRegistration = [&] {
    if (std::optional<ErrorIdException> error = units->registrationError(unit->getUnit())) throw *error;
  };
  // The dimension check runs only for a replacement whose two meanings are both known, and the
  // manager's refusal is asked for first so that its reason comes before the in-use error.
  if (replacing && now && wanted) {
    refuseRegistration();
    kstr::units::refuseOtherDimensionOfUsedUnit(name, *now, *wanted);
  }
  // Both a refusal and a registration after which the name is still unknown are reported with the
  // manager's reason when it gives one; otherwise the error is that the text cannot be parsed, the
  // text being the composition, or the name when the composition is empty.
  if (!units->registerUnit(unit->getUnit()) || !units->isKnown(name)) {
    refuseRegistration();
    const std::string text = unit->getComposition().empty() ? name : unit->getComposition();
    kstr_error("Kestrion:KSUNIT_CANNOT_PARSE_UNITS", kstr::code(Code::KSUNIT_CANNOT_PARSE_UNITS), text.c_str());
  }
  // The old user entry is removed only once registerUnit has taken the new object.
  if (replacing) removeFromLibrary(name, 1);
  attachToLibrary(object, boost::any(unit), 1);
  privateUpdateLibrary("unit");
  // The models and warnings learn of the new meaning last, once the library holds the new unit.
  if (replacing && now && wanted) kstr::units::unitMeaningChanged(name, *now, *wanted);
}

// --- unit prefixes ------------------------------------------------------------------------

void BUnitPrefixRegistrationAssistant::removeFromLibrary(const std::string& name, int libraryIndex) {
  BLibrary* library = root()->getLibrary(libraryIndex);
  BUnitPrefixWrapper* prefix = library->findUnitPrefix(name);
  if (!prefix) return;
  library->removeUnitPrefix(name);
  detachFromRoot(prefix);
  privateUpdateLibrary("unitprefix");
}

void BUnitPrefixRegistrationAssistant::attachToLibrary(OBInterface* object, boost::any component,
                                                       int libraryIndex) {
  auto* prefix = boost::any_cast<BUnitPrefixWrapper*>(component);
  root()->getLibrary(libraryIndex)->addUnitPrefix(prefix);
  hangBelowRoot(object, prefix);
}

void BUnitPrefixRegistrationAssistant::registerInLibrary(OBInterface* object, int, bool) {
  BUnitPrefixWrapper* prefix = componentOfKind<BUnitPrefixWrapper>(object, kstr::unitprefix);
  if (!prefix) throwNotOfKind("unit prefix");
  InstanceHold hold(object);
  const std::string name = prefix->getName();
  OVUnits::checkUnitPrefixName(name);
  const int index = root()->findLibraryIndex(1, name.c_str());
  bool replacing = false;
  if (index >= 0) {
    const BUnitPrefixWrapper* entry = root()->getLibrary(index)->findUnitPrefix(name);
    // An existing entry that is the same object, or that compare finds equal, is kept whichever
    // library holds it; only a user entry is replaced.
    if (entry == prefix || compare(object, entry->getOBI())) return;
    replacing = index == 1;
  }
  OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  if (std::optional<ErrorIdException> error = prefixes->prefixNameError(name, OVUnits::NameUse::registration)) {
    throw *error;
  }
  // A prefix that takes the place of the user prefix of its name gives the
  // name another exponent: decided as that prefix's Exponent is, tried on
  // the registered prefix and put back (the new one takes its place).
  std::function<void()> announce;
  // tryExponent sets the registered object's exponent and, when a text in use would break,
  // restores it and raises; otherwise the exponent is put back here, because the new object takes
  // over the name. The returned announcement runs only after the new prefix is registered and
  // attached.
  if (replacing) {
    OVUnits::UnitPrefixApi& registered = *root()->getLibrary(1)->findUnitPrefix(name)->getPrefixObject();
    const int before = registered.getExponent();
    announce = BUnitPrefixWrapper::tryExponent(registered, prefix->getExponent());
    registered.setExponent(before);
  }
  // Unlike units, a refused prefix registration is always reported as text that cannot be parsed,
  // naming the prefix.
  if (!prefixes->registerPrefix(prefix->getPrefixObject()) || !prefixes->isKnown(name)) {
    kstr_error("Kestrion:KSUNIT_CANNOT_PARSE_UNITS", kstr::code(Code::KSUNIT_CANNOT_PARSE_UNITS), name.c_str());
  }
  if (replacing) removeFromLibrary(name, 1);
  attachToLibrary(object, boost::any(prefix), 1);
  privateUpdateLibrary("unitprefix");
  if (announce) announce();
}

// --- removal of user units and prefixes ---------------------------------------------------

void removeUserUnit(OBInterface* object) {
  // A non-unit, or a unit that is not the user library's entry of its name, only warns; when
  // object holds no unit, an empty name is looked up.
  const BUnitWrapper* unit = componentOfKind<BUnitWrapper>(object, kstr::unit);
  const std::string name = unit ? unit->getName() : std::string();
  BUnitWrapper* entry = root()->getLibrary(1)->findUnit(name);
  if (!unit || entry != unit) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitDoesNotExistInUser",
                  kstr::code(Code::KS_UNIT_DOESNOTEXIST_INUSER));
    return;
  }
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  // Refused while another user unit is built from it (the manager names it) or a component's text
  // uses it; only after both checks is the unit unregistered and its entry removed, which also
  // calls privateUpdateLibrary.
  const std::string user = units->findUserUnitUsing(name);
  if (!user.empty()) {
    kstr_error("Kestrion:UnitInUse", kstr::code(Code::KS_UNIT_IN_USE), name.c_str(), user.c_str());
  }
  refuseUnitUsedByComponent(name);
  // The hold keeps the host object alive while it is unregistered and detached from the root.
  InstanceHold hold(object);
  units->unregisterUnit(name);
  BUnitRegistrationAssistant().removeFromLibrary(name, 1);
}

// Follows the same order of checks and steps as removeUserUnit, using the prefix service.
void removeUserUnitPrefix(OBInterface* object) {
  const BUnitPrefixWrapper* prefix = componentOfKind<BUnitPrefixWrapper>(object, kstr::unitprefix);
  const std::string name = prefix ? prefix->getName() : std::string();
  BUnitPrefixWrapper* entry = root()->getLibrary(1)->findUnitPrefix(name);
  if (!prefix || entry != prefix) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitPrefixDoesNotExistInUser",
                  kstr::code(Code::KS_UNIT_PREFIX_DOESNOTEXIST_INUSER));
    return;
  }
  OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  const std::string user = prefixes->findUserUnitUsing(name);
  if (!user.empty()) {
    kstr_error("Kestrion:UnitPrefixInUse", kstr::code(Code::KS_UNITPREFIX_IN_USE), name.c_str(), user.c_str());
  }
  refusePrefixUsedByComponent(name);
  InstanceHold hold(object);
  prefixes->unregisterPrefix(name);
  BUnitPrefixRegistrationAssistant().removeFromLibrary(name, 1);
}

void removeUserUnitByName(const char* name) {
  // A null name is looked up as an empty one; the entry found goes through removeUserUnit's checks
  // through its host object.
  const BUnitWrapper* unit = root()->getLibrary(1)->findUnit(name ? name : "");
  if (!unit) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitDoesNotExistInUser",
                  kstr::code(Code::KS_UNIT_DOESNOTEXIST_INUSER));
    return;
  }
  removeUserUnit(unit->getOBI());
}

void removeUserUnitPrefixByName(const char* name) {
  const BUnitPrefixWrapper* prefix = root()->getLibrary(1)->findUnitPrefix(name ? name : "");
  if (!prefix) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitPrefixDoesNotExistInUser",
                  kstr::code(Code::KS_UNIT_PREFIX_DOESNOTEXIST_INUSER));
    return;
  }
  removeUserUnitPrefix(prefix->getOBI());
}

// The library and overwrite arguments reach the assistant unchanged; the unit and prefix
// assistants ignore them.
void registerAbstractKineticLawInLibrary(OBInterface* law, int library, bool overwrite) {
  AKLRegistrationAssistant().registerInLibrary(law, library, overwrite);
}

void registerUnitInUserLibrary(OBInterface* unit, int library, bool overwrite) {
  BUnitRegistrationAssistant().registerInLibrary(unit, library, overwrite);
}

void registerUnitPrefixInUserLibrary(OBInterface* prefix, int library, bool overwrite) {
  BUnitPrefixRegistrationAssistant().registerInLibrary(prefix, library, overwrite);
}
