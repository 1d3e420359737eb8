/*
 * Represents a species as a quantity component that adds a charge and a charge-units text to the
 * QuantityComponent base. The species owns its units text. Every constructor, assignment and
 * setter makes its own copy with hostTextCopy and holds it with the unit-text bookkeeping. The old
 * text is released and freed whenever it is replaced or the species is destroyed. Names are
 * checked for reserved forms and, under a compartment, for duplicates, and each rename is reported
 * to that compartment. Initial amounts must be finite and non-negative, and units must be empty or
 * an amount, mass or concentration type.
 */
#include "quantities/BSpecies.hpp"

#include <cmath>
#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Units.hpp>

#include "core/HostBoundary.hpp"
#include "core/UnitTexts.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"

namespace {

// The species' charge units among the unit texts in use (a null text is none).
void holdChargeUnits(const char* units) { kstr::units::holdUnitText(units); }

void releaseChargeUnits(const char* units) { kstr::units::releaseUnitText(units); }

// The quantity types a species amount may have: amounts, masses and their
// concentrations per volume, area and length.
bool isSpeciesAmountUnitType(uint32_t type) {
  // Bare volume, area or length types are not in this list and fall to false, so they are refused
  // as species amount units.
  switch (type) {
    case OVUnits::kUnitTypeAmount:
    case OVUnits::kUnitTypeMass:
    case OVUnits::kUnitTypeAmountPerArea:
    case OVUnits::kUnitTypeMassPerArea:
    case OVUnits::kUnitTypeAmountPerVolume:
    case OVUnits::kUnitTypeAmountPerLength:
    case OVUnits::kUnitTypeMassPerLength:
    case OVUnits::kUnitTypeMassPerVolume:
      return true;
    default:
      return false;
  }
}

}  // namespace

BSpecies::BSpecies() : QuantityComponent("", 0.0, false, false) {}

// The copy takes its own units text and holds it, so each species releases and frees only the text
// it made.
BSpecies::BSpecies(const BSpecies& other)
    : QuantityComponent(other),
      charge_(other.charge_),
      chargeUnits_(hostTextCopy(other.chargeUnits_)) {
  holdChargeUnits(chargeUnits_);
}

// The units are copied first and the base keeps its own texts when its copy
// runs out of memory, so a failed assignment leaves the species as it was.
BSpecies& BSpecies::operator=(const BSpecies& other) {
  // Assigning a species to itself returns here and leaves the units text and its hold untouched.
  if (this == &other) return *this;
  HostText units(hostTextCopy(other.chargeUnits_));
  QuantityComponent::operator=(other);
  charge_ = other.charge_;
  // The new text is held before the old one is released and freed, the same order setChargeUnits
  // uses.
  holdChargeUnits(units.get());
  releaseChargeUnits(chargeUnits_);
  hbFree(chargeUnits_);
  chargeUnits_ = units.release();
  return *this;
}

BSpecies::~BSpecies() {
  // The hold is released while the text still exists, and only then is the memory freed.
  releaseChargeUnits(chargeUnits_);
  hbFree(chargeUnits_);
}

// --- names -------------------------------------------------------------------

void BSpecies::errorForInvalidName(const std::string& name, const KelborComponent* parent) const {
  // The member form always refuses "null" and passes this species as self to the duplicate check
  // in the parent compartment.
  errorForInvalidNameStatic(name, parent, true, this);
}

void BSpecies::errorForInvalidNameStatic(const std::string& name,
                                         const KelborComponent* compartment, bool rejectNull,
                                         const BSpecies* self) {
  // The base class checks run first, so their errors are raised before any species-specific one.
  KelborComponent::errorForInvalidNameStatic(name, compartment);
  // A name is refused when it is all whitespace, when it contains "->", or when it is exactly
  // "null" and rejectNull is set.
  if (STDStringHelpers::isAllWhitespace(name) || name.find("->") != std::string::npos ||
      (rejectNull && name == "null")) {
    kstr_error("Kestrion:KSTRSPECIES_INVALIDNAME",
               kstr::code(kstr::MessageCode::KS_ADDSPECIES_INVALIDNAME_RESERVED_CHARS));
  }
  // The duplicate check runs only for a non-null parent of compartment type; a null parent or any
  // other parent type ends the check here.
  if (!compartment || compartment->getEnumType() != kstr::compartment) return;
  if (static_cast<const BCompartment*>(compartment)->isSpeciesNameInUse(name, self)) {
    kstr_error("Kestrion:SPECIES_DUPLICATENAME",
               kstr::code(kstr::MessageCode::KS_ADDSPECIES_DUPLICATENAME));
  }
}

// The old name is captured first so the compartment can be told which name to drop.
void BSpecies::setName(const std::string& name) {
  const std::string oldName = getName();
  try {
    KelborComponent::setName(name);
  } catch (...) {
    // The compartment is told of the change even when the base setName throws, so its name
    // bookkeeping is brought back in line before the error goes on.
    if (BCompartment* compartment = getCompartment())
      compartment->speciesNameChanged(this, oldName);
    throw;
  }
  if (BCompartment* compartment = getCompartment()) compartment->speciesNameChanged(this, oldName);
}

BCompartment* BSpecies::getCompartment() const {
  KelborComponent* parent = getParent();
  // Only a compartment parent counts; a species under any other parent type gets nullptr.
  return parent && parent->getEnumType() == kstr::compartment ? static_cast<BCompartment*>(parent)
                                                              : nullptr;
}

void BSpecies::getDQN(std::string& out) const {
  out.clear();
  const Kelbor* model = getModel();
  // With several compartments the name must be qualified; otherwise the bare name is used,
  // bracketed when it contains a dot, so "a.b" becomes "[a.b]".
  if (model && model->hasSeveralCompartments()) {
    fillDisplayQualifiedName(out);
    return;
  }
  out = getName();
  if (out.find('.') != std::string::npos) out = "[" + out + "]";
}

// --- quantity ----------------------------------------------------------------

void BSpecies::verifyValue(double amount) const {
  // The negated form makes NaN fail, since NaN >= 0.0 is false, and infinity fails isfinite; -0.0
  // passes because -0.0 >= 0.0 holds.
  if (!(amount >= 0.0 && std::isfinite(amount))) {
    kstr_error("Kestrion:SPECIES_INVALID_INITIALAMOUNT",
               kstr::code(kstr::MessageCode::KS_SPECIES_INVALID_INITIALAMOUNT));
  }
}

void BSpecies::verifyUnits(const std::string& units) const { verifyUnitsStatic(units); }

void BSpecies::verifyUnitsStatic(const std::string& units) {
  std::string trimmed = units;
  STDStringHelpers::trimWhitespace(trimmed);
  // Empty or whitespace-only units mean no units and are accepted; " mole " is checked as "mole".
  if (trimmed.empty()) return;
  if (!isSpeciesAmountUnitType(getUnitManagerApiFcn()->getUnitType(trimmed))) {
    kstr_error("Kestrion:InvalidSpeciesInitAmtUnits",
               kstr::code(kstr::MessageCode::KS_INVALID_SPECIES_INIT_AMT_UNITS));
  }
}

// --- charge ------------------------------------------------------------------

void BSpecies::setCharge(const int32_t* charge) {
  // A null pointer leaves the current charge unchanged.
  if (charge) charge_ = *charge;
}

void BSpecies::setChargeUnits(const char* units) {
  // Passing the species' own text returns at once; a different pointer with equal contents still
  // gets a fresh copy.
  if (units == chargeUnits_) return;
  char* copy = hostTextCopy(units);
  holdChargeUnits(copy);
  releaseChargeUnits(chargeUnits_);
  hbFree(chargeUnits_);
  chargeUnits_ = copy;
}
