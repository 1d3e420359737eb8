/*
 * Implements the editable unit and prefix objects. Each setter refuses built-in objects and checks
 * its new values. When the object has an owner, the change goes to the registry (renameUnit,
 * checkRedefinition then unitRedefined, renamePrefix, prefixExponentChanged) so it can validate,
 * re-key and re-index. An object with no owner simply stores the value. Unit and prefix names
 * share one rule: a letter or underscore first, then letters, digits or underscores.
 */
#include "UnitObjects.hpp"

#include <cmath>

#include "hb/hb.hpp"
#include "ks_utils/Errors.hpp"

namespace OVUnits {

UnitRepresentationApi::~UnitRepresentationApi() = default;
UnitPrefixApi::~UnitPrefixApi() = default;

namespace {

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// For example "_m2" and "kg" pass, while "2m", "m-s" and the empty string fail.
bool isValidUnitName(const std::string& name) noexcept {
  if (name.empty() || !isNameStart(name[0])) return false;
  for (char c : name)
    if (!isNameStart(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

void checkUnitName(const std::string& name) {
  if (!isValidUnitName(name))
    throw ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit name '" + name + "'.");
}

void checkUnitPrefixName(const std::string& name) {
  if (!isValidUnitName(name))
    throw ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit prefix name '" + name + "'.");
}

namespace detail {

namespace {

[[noreturn]] void refuseBuiltinChange() {
  kstr_error("Kestrion:CannotChangeBuiltinLibraryComponent",
             "Changing builtin library components is not allowed");
}

}  // namespace

// --- UnitObject ------------------------------------------------------------

UnitObject::UnitObject(std::string name, std::string composition,
                       double multiplier, double offset, bool builtIn,
                       int baseIndex)
    : name_(std::move(name)),
      composition_(std::move(composition)),
      multiplier_(multiplier),
      offset_(offset),
      builtIn_(builtIn),
      baseIndex_(baseIndex) {}

UnitRepresentationApi* UnitObject::clone() const {
  // The clone is never built-in, has no owner and has base index -1, so a copy of a built-in unit
  // can be edited and registered as a user unit.
  return new UnitObject(name_, composition_, multiplier_, offset_, false, -1);
}

void UnitObject::checkMutable() const {
  if (builtIn_) refuseBuiltinChange();
}

void UnitObject::setName(const std::string& name) {
  checkMutable();
  // An unchanged name returns here, before any owner call, so the registry is never asked to
  // re-key a name onto itself.
  if (name == name_) return;
  // A registered unit is renamed by its owner, which checks the name and usage, re-keys its maps
  // and stores the name through storeName.
  if (owner_ != nullptr)
    owner_->renameUnit(*this, name);
  else
    name_ = name;
}

void checkUnitMultiplier(double multiplier) {
  // NaN and both infinities fail here; the zero check follows, so 0.0 and -0.0 fail with their own
  // error.
  if (!std::isfinite(multiplier)) kstr_error("Kestrion:UNITMULTIPLIER_NOT_NUMERIC", 0x40008a);
  if (multiplier == 0.0) {
    kstr_error("Kestrion:UnitsCannotHaveZeroMultiplier",
               "Invalid MULTIPLIER. A unit cannot have a zero multiplier.");
  }
}

void checkUnitOffset(double offset) {
  if (!std::isfinite(offset)) kstr_error("Kestrion:UNITOFFSET_NOT_NUMERIC", 0x400090);
}

void UnitObject::redefine(const std::string& composition, double multiplier, double offset) {
  checkMutable();
  checkUnitMultiplier(multiplier);
  checkUnitOffset(offset);
  // A registered unit is checked as a whole before it changes.
  if (owner_ != nullptr) owner_->checkRedefinition(*this, composition, multiplier, offset);
  // All checks above run before any field changes, so a throw leaves the unit as it was. The old
  // composition is kept so the owner can drop the index entries of the names it used.
  const std::string oldComposition = composition_;
  composition_ = composition;
  multiplier_ = multiplier;
  offset_ = offset;
  if (owner_ != nullptr) owner_->unitRedefined(*this, oldComposition);
}

void UnitObject::setComposition(const std::string& composition) {
  // The three setters route through redefine, so the owner always validates the full triple, with
  // the two unchanged values as they stand.
  redefine(composition, multiplier_, offset_);
}

void UnitObject::setMultiplier(double multiplier) { redefine(composition_, multiplier, offset_); }

void UnitObject::setOffset(double offset) { redefine(composition_, multiplier_, offset); }

// --- PrefixObject ----------------------------------------------------------

PrefixObject::PrefixObject(std::string name, int exponent, bool builtIn)
    : name_(std::move(name)), exponent_(exponent), builtIn_(builtIn) {}

UnitPrefixApi* PrefixObject::clone() const {
  return new PrefixObject(name_, exponent_, false);
}

void PrefixObject::setName(const std::string& name) {
  if (builtIn_) refuseBuiltinChange();
  if (name == name_) return;
  if (owner_ != nullptr)
    owner_->renamePrefix(*this, name);
  else
    name_ = name;
}

// The value is range-checked as a double, then rounded by hbDoubleScalarRound, so the int cast
// only sees values within ±308.
void PrefixObject::setExponent(double exponent) {
  if (builtIn_) refuseBuiltinChange();
  // Beyond 10^308 a factor is no finite double.
  if (!std::isfinite(exponent) || std::fabs(exponent) > 308.0)
    kstr_error("Kestrion:UNITPREFIXEXPONENT_NOT_NUMERIC", 0x40008c);
  const int old = exponent_;
  exponent_ = static_cast<int>(hbDoubleScalarRound(exponent));
  // The owner hears only of a real change of the stored int; a value that rounds to the current
  // exponent causes no notification.
  if (owner_ != nullptr && exponent_ != old) owner_->prefixExponentChanged(*this, old);
}

}  // namespace detail
}  // namespace OVUnits
