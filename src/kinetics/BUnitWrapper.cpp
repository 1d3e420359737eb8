/*
 * Implements the unit component over a unit-manager object: the getters read straight from it,
 * while every change of name or definition first checks that the texts of the components that use
 * the unit would still name a usable unit. The three definition setters all go through redefine,
 * which refuses a change of dimension for a used unit, runs the setter, then reports the change in
 * meaning. A rename tells both of the root's libraries afterwards, so their lookups by name keep
 * finding the unit.
 */
#include "kinetics/BUnitWrapper.hpp"

#include <ks_utils/Errors.hpp>
#include <ks_utils/UnitRepresentationApi.hpp>
#include <ks_utils/Units.hpp>

#include "kinetics/BLibrary.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "kinetics/UnitUsers.hpp"
#include "model/BQuorvixRoot.hpp"

BUnitWrapper::BUnitWrapper(OVUnits::UnitRepresentationApi* unit) : unit_(unit) {}

const std::string& BUnitWrapper::getName() const {
  static const std::string none;
  return unit_ ? unit_->getName() : none;
}

void BUnitWrapper::setName(const std::string& name) {
  if (name.empty()) throw ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit name ''.");
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  // The checks apply only when the name really changes and the wrapped object is the registered,
  // non-built-in unit of its old name; an unregistered copy or a built-in unit is left to the unit
  // object's own checks.
  if (name != unit_->getName() && units->isRegistered(unit_->getName()) &&
      units->getUnit(unit_->getName()) == unit_ && !units->isBuiltIn(unit_->getName())) {
    // The texts of the components that use it would name no unit.
    if (std::optional<ErrorIdException> error = units->unitNameError(name, OVUnits::NameUse::rename)) throw *error;
    refuseUnitUsedByComponent(unit_->getName());
  }
  const std::string old = unit_->getName();
  unit_->setName(name);
  // The libraries find their units by name.
  if (BQuorvixRoot* root = BQuorvixRoot::getInstanceIfAny()) {
    for (int index : {0, 1}) root->getLibrary(index)->unitRenamed(this, old);
  }
}

const std::string& BUnitWrapper::getComposition() const { return unit_->getComposition(); }

void BUnitWrapper::setComposition(const std::string& composition) {
  redefine(composition, unit_->getMultiplier(), unit_->getOffset(), [&] { unit_->setComposition(composition); });
}

double BUnitWrapper::getMultiplier() const { return unit_->getMultiplier(); }

void BUnitWrapper::setMultiplier(double multiplier) {
  redefine(unit_->getComposition(), multiplier, unit_->getOffset(), [&] { unit_->setMultiplier(multiplier); });
}

double BUnitWrapper::getOffset() const { return unit_->getOffset(); }

void BUnitWrapper::setOffset(double offset) {
  redefine(unit_->getComposition(), unit_->getMultiplier(), offset, [&] { unit_->setOffset(offset); });
}

void BUnitWrapper::redefine(const std::string& composition, double multiplier, double offset,
                            const std::function<void()>& change) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  // Only a unit the unit manager holds is what components' texts name.
  const bool registered = !units->isBuiltIn(unit_->getName()) && units->getUnit(unit_->getName()) == unit_;
  // The meaning is asked for only for a registered user unit, and the new definition is described
  // only when that meaning exists; if either is empty, the dimension check and the change report
  // are both skipped and the setter just runs.
  const std::optional<OVUnits::UnitDescription> before =
      registered ? kstr::units::meaningOfText(unit_->getName()) : std::nullopt;
  const std::optional<OVUnits::UnitDescription> after =
      before ? units->describeDefinition(composition, multiplier, offset) : std::nullopt;
  if (before && after) kstr::units::refuseOtherDimensionOfUsedUnit(unit_->getName(), *before, *after);
  change();
  if (before && after) kstr::units::unitMeaningChanged(unit_->getName(), *before, *after);
}

void BUnitWrapper::deleteOwnedUnit() {
  // Objects the unit manager holds are left alone; the pointer is cleared either way, so a second
  // call does nothing.
  if (unit_ && !getUnitManagerApiFcn()->ownsObject(unit_)) delete unit_;
  unit_ = nullptr;
}
