// What a unit means, and what a change of meaning does to its users.
#include "kinetics/UnitMeaning.hpp"

#include <cmath>
#include <cstdio>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/UnitRepresentationApi.hpp>

#include "kinetics/UnitUsers.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"

using Code = kstr::MessageCode;

namespace kstr::units {

// Only ErrorIdException from the unit manager becomes none; any other exception propagates.
std::optional<OVUnits::UnitDescription> meaningOfText(const std::string& text) {
  try {
    return getUnitManagerApiFcn()->describeUnit(text);
  } catch (const ErrorIdException&) {
    return std::nullopt;
  }
}

// Nothing is caught here, so a failure in describeDefinition propagates to the caller.
std::optional<OVUnits::UnitDescription> meaningOf(const OVUnits::UnitRepresentationApi& unit) {
  return getUnitManagerApiFcn()->describeDefinition(unit.getComposition(), unit.getMultiplier(), unit.getOffset());
}

// Empty texts are refused without asking the unit manager. Example: litre at factor 0.001 and
// millilitre at 1e-6 give 0.001 / 1e-6 = 1000. Units with an offset get no factor, since
// converting them also needs the offset.
std::optional<double> factorBetween(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return std::nullopt;
  const std::optional<OVUnits::UnitDescription> a = meaningOfText(from);
  const std::optional<OVUnits::UnitDescription> b = meaningOfText(to);
  if (!a || !b || a->exponents != b->exponents || a->offset != 0.0 || b->offset != 0.0) return std::nullopt;
  return a->factor / b->factor;
}

bool isSameMeaningFactor(double factor) { return std::fabs(factor - 1.0) <= OVUnits::kSameMeaningTolerance; }

std::string factorText(double factor) {
  char number[32];
  std::snprintf(number, sizeof number, "%.15g", factor);
  return number;
}

// Only the exponents and the offset are compared, and the factor is ignored, so any multiple of
// the second counts.
bool isUnitOfTime(const std::string& text) {
  const std::optional<OVUnits::UnitDescription> meaning = meaningOfText(text);
  const std::optional<OVUnits::UnitDescription> second = meaningOfText("second");
  return meaning && second && meaning->exponents == second->exponents && meaning->offset == 0.0;
}

// The factor is printed to 12 significant digits, fewer than factorText uses. A base unit with
// exponent 1 gets no "^1". The offset is appended as " + offset".
std::string meaningText(const OVUnits::UnitDescription& meaning) {
  char number[32];
  std::snprintf(number, sizeof number, "%.12g", meaning.factor);
  std::string text = number;
  bool dimensionless = true;
  OVUnits::BaseUnitNamingServiceApi* names = getUnitManagerApiFcn()->getBaseUnitNamingService();
  for (int d = 0; d < OVUnits::kNumBaseDimensions; ++d) {
    const int exponent = meaning.exponents[d];
    if (exponent == 0) continue;
    dimensionless = false;
    text += " " + names->getBaseUnitName(d);
    if (exponent != 1) text += "^" + std::to_string(exponent);
  }
  if (dimensionless) text += " (dimensionless)";
  if (meaning.offset != 0.0) {
    std::snprintf(number, sizeof number, "%.12g", meaning.offset);
    text += std::string(" + ") + number;
  }
  return text;
}

namespace {

// A model counts its time in a unit of time with no offset: a change of
// the unit's dimension or offset would leave every model whose time unit
// names it (or a user unit that depends on it) with no unit of time.
void refuseTimeUnitLeavingTime(const std::string& unitName, const OVUnits::UnitDescription& before,
                               const OVUnits::UnitDescription& after) {
  // A change of factor alone keeps a time unit a unit of time, so it is let through.
  if (before.exponents == after.exponents && before.offset == after.offset) return;
  // User units depending on this one are added so that a model whose time unit names one of them
  // is caught too.
  std::vector<std::string> affected = getUnitManagerApiFcn()->userUnitsDependingOn(unitName);
  affected.push_back(unitName);
  const UnitTextTest uses = textsUsingAnyOf(std::move(affected));
  BQuorvixRoot* root = BQuorvixRoot::getInstanceIfAny();
  if (!root) return;
  for (const Kelbor* model : root->getModels()) {
    // Models with no time unit, or whose time unit uses none of the affected names, are skipped.
    if (!model || model->getTimeUnits().empty() || !uses(model->getTimeUnits())) continue;
    kstr_error("Kestrion:UnitInUse", kstr::code(Code::KS_UNIT_IN_USE_AS_TIME_UNIT), unitName.c_str(),
               meaningText(after).c_str(), model->getTimeUnits().c_str(), model->getName().c_str());
  }
}

}  // namespace

void refuseOtherDimensionOfUsedUnit(const std::string& unitName, const OVUnits::UnitDescription& before,
                                    const OVUnits::UnitDescription& after) {
  // The time-unit check runs first. An offset-only change, which the dimension test below lets
  // through, is still refused for a unit used as a time unit.
  refuseTimeUnitLeavingTime(unitName, before, after);
  if (before.exponents == after.exponents) return;
  // Only texts naming the unit itself are searched here; dependent user units are not.
  const std::optional<UnitUser> user = firstUnitUser(textsUsingAnyOf({unitName}));
  if (!user) return;
  kstr_error("Kestrion:UnitInUse", kstr::code(Code::KS_UNIT_IN_USE_CHANGES_DIMENSION), unitName.c_str(),
             meaningText(before).c_str(), meaningText(after).c_str(), user->kind.c_str(), user->name.c_str());
}

void unitMeaningChanged(const std::string& unitName, const OVUnits::UnitDescription& before,
                        const OVUnits::UnitDescription& after) {
  // A change within sameMeaning invalidates nothing.
  if (OVUnits::sameMeaning(before, after)) return;
  std::vector<std::string> affected = getUnitManagerApiFcn()->userUnitsDependingOn(unitName);
  affected.push_back(unitName);
  // invalidateModelsUsing marks the models and returns one user. Its presence alone decides the
  // single warning, however many users there are.
  const std::optional<UnitUser> user = invalidateModelsUsing(textsUsingAnyOf(std::move(affected)));
  if (!user) return;
  // The new meaning is passed before the old one.
  hb_warning_id(hbGetWarningContext(), "Kestrion:UnitChangedInUse", kstr::code(Code::KS_UNIT_CHANGED_IN_USE),
                unitName.c_str(), meaningText(after).c_str(), meaningText(before).c_str(), user->kind.c_str(),
                user->name.c_str());
}

}  // namespace kstr::units
