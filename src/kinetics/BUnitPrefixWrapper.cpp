#include "kinetics/BUnitPrefixWrapper.hpp"

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/UnitRepresentationApi.hpp>
#include <ks_utils/Units.hpp>

#include "kinetics/BLibrary.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "kinetics/UnitUsers.hpp"
#include "model/MessageCatalog.hpp"
#include "model/BQuorvixRoot.hpp"

using Code = kstr::MessageCode;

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

void BUnitPrefixWrapper::setExponent(double exponent) {
  if (const std::function<void()> announce = tryExponent(*prefix_, exponent)) announce();
}

std::function<void()> BUnitPrefixWrapper::tryExponent(OVUnits::UnitPrefixApi& prefix, double exponent) {
  OVUnits::UnitPrefixServiceApi* prefixes = getUnitManagerApiFcn()->getPrefixService();
  const std::string name = prefix.getName();
  const bool registered = !prefixes->isBuiltIn(name) && prefixes->getPrefix(name) == &prefix;
  const int old = prefix.getExponent();
  // The unit manager refuses an exponent that puts a user unit out of range.
  // A value it takes is tried on the texts in use and put back, before
  // anything is told, when one of them would name no usable unit: the
  // refusal leaves the exponent, the meanings and the models as they were.
  prefix.setExponent(exponent);
  if (!registered || prefix.getExponent() == old) return {};
  // The texts that name the prefix, or a user unit that depends on it.
  std::vector<std::string> dependents = prefixes->userUnitsDependingOn(name);
  const kstr::units::UnitTextTest dependentUse = kstr::units::textsUsingAnyOf(std::move(dependents));
  const kstr::units::UnitTextTest uses = [prefixes, name, dependentUse](const std::string& text) {
    try {
      if (prefixes->unitTextUsesPrefix(text, name)) return true;
    } catch (const ErrorIdException&) {
      return true;
    }
    return dependentUse(text);
  };
  const std::optional<kstr::units::UnitUser> broken = kstr::units::firstUnitUser(
      [&](const std::string& text) { return uses(text) && !kstr::units::meaningOfText(text); });
  const int now = prefix.getExponent();
  if (broken) {
    prefix.setExponent(old);
    kstr_error("Kestrion:UnitPrefixInUse", kstr::code(Code::KS_UNITPREFIX_IN_USE_OUT_OF_RANGE), name.c_str(), now,
               broken->text.c_str(), broken->kind.c_str(), broken->name.c_str());
  }
  return [uses, name, now, old] {
    if (const std::optional<kstr::units::UnitUser> user = kstr::units::invalidateModelsUsing(uses)) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:UnitPrefixChangedInUse",
                    kstr::code(Code::KS_UNITPREFIX_CHANGED_IN_USE), name.c_str(), now, old, user->kind.c_str(),
                    user->name.c_str());
    }
  };
}

void BUnitPrefixWrapper::deleteOwnedPrefix() {
  if (prefix_ && !getUnitManagerApiFcn()->getPrefixService()->ownsObject(prefix_)) delete prefix_;
  prefix_ = nullptr;
}
