// A unit prefix of the unit manager as a model component.
#pragma once

#include <functional>
#include <string>

#include "core/KelborApi.hpp"
#include "core/KelborComponent.hpp"

namespace OVUnits {
class UnitPrefixApi;
}  // namespace OVUnits

// Forwards name and exponent to the wrapped prefix object; owns it under
// the same rule as BUnitWrapper.
class KELBOR_API BUnitPrefixWrapper : public KelborComponent {
 public:
  BUnitPrefixWrapper() = default;
  explicit BUnitPrefixWrapper(OVUnits::UnitPrefixApi* prefix);
  const char* getType() const override { return "unitprefix"; }
  kstr::bcomptype getEnumType() const override { return kstr::unitprefix; }
  const std::string& getName() const override;
  void setName(const std::string& name) override;
  const char* getIdWithFullPathToTopModel() const override { return nullptr; }

  int getExponent() const;
  // The prefix object refuses a value that is not finite or lies outside
  // its range, and rounds to the nearest integer.  For a registered user
  // prefix, the change is decided as tryExponent decides it, then announced.
  void setExponent(double exponent);

  // Gives the prefix object the exponent and decides whether the change may
  // stand, before anything is told.  The unit manager's refusal (a user unit
  // put out of range) and "Kestrion:UnitPrefixInUse" (a unit text in use
  // would name no usable unit) leave the exponent as it was and raise.  For
  // a registered user prefix whose exponent changes, answers what to do once
  // the change stands: warn "Kestrion:UnitPrefixChangedInUse" naming a
  // component whose units use the prefix, and mark the models that use it
  // for compiling; otherwise an empty function.  Every path that gives a
  // prefix name another exponent (its Exponent, the registration of another
  // prefix of that name) decides through it.
  static std::function<void()> tryExponent(OVUnits::UnitPrefixApi& prefix, double exponent);

  OVUnits::UnitPrefixApi* getPrefixObject() const { return prefix_; }
  void setPrefixObject(OVUnits::UnitPrefixApi* prefix) { prefix_ = prefix; }
  void deleteOwnedPrefix();

 private:
  OVUnits::UnitPrefixApi* prefix_ = nullptr;
};
