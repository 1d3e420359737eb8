#include "kinetics/BUnitPrefixWrapper.hpp"

#include <ks_utils/Errors.hpp>
#include <ks_utils/UnitRepresentationApi.hpp>
#include <ks_utils/Units.hpp>

#include "kinetics/BLibrary.hpp"
#include "kinetics/UnitUsers.hpp"
#include "model/BQuorvixRoot.hpp"

BUnitPrefixWrapper::BUnitPrefixWrapper(OVUnits::UnitPrefixApi* prefix) : prefix_(prefix) {}

const std::string& BUnitPrefixWrapper::getName() const {
  static const std::string none;
  return prefix_ ? prefix_->getName() : none;
}

void BUnitPrefixWrapper::setName(const std::string& name) {
  if (name.empty()) throw ErrorIdException("Kestrion:KSUNIT_INVALID_NAME", "Invalid unit prefix name ''.");
  OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  if (name != prefix_->getName() && prefixes->getPrefix(prefix_->getName()) == prefix_ &&
      !prefixes->isBuiltIn(prefix_->getName())) {
    // The texts of the components that use it would name no unit.
    if (std::optional<ErrorIdException> error = prefixes->prefixNameError(name, OVUnits::NameUse::rename)) {
      throw *error;
    }
    refusePrefixUsedByComponent(prefix_->getName());
  }
  const std::string old = prefix_->getName();
  prefix_->setName(name);
  // The libraries find their prefixes by name.
  if (BQuorvixRoot* root = BQuorvixRoot::getInstanceIfAny()) {
    for (int index : {0, 1}) root->getLibrary(index)->unitPrefixRenamed(this, old);
  }
}

int BUnitPrefixWrapper::getExponent() const { return prefix_->getExponent(); }

void BUnitPrefixWrapper::setExponent(double exponent) { prefix_->setExponent(exponent); }

void BUnitPrefixWrapper::deleteOwnedPrefix() {
  if (prefix_ && !getUnitManagerApiFcn()->getPrefixService()->ownsObject(prefix_)) delete prefix_;
  prefix_ = nullptr;
}
