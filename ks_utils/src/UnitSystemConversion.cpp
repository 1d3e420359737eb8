// The unit-system conversion service over the unit manager.
#include "ks_utils/UnitSystemConversion.hpp"

#include <cmath>

#include "ks_utils/Errors.hpp"
#include "ks_utils/Units.hpp"

UnitSystemConversionServiceApi::~UnitSystemConversionServiceApi() = default;

namespace {

// The base units of a description written as a unit text ("mole/second").
std::string baseUnitText(const std::string& units) {
  // The expansion lists base units with signed exponents. Positive ones form the numerator and the
  // rest the denominator, each joined by "*" and given "^power" when the power is not 1. Example:
  // mole^1 and second^-1 give "mole/second"; second^-2 alone gives "1/second^2".
  const OVUnits::BaseUnitExpansion expansion = getUnitManagerApiFcn()->expandToBaseUnits(units);
  std::string numerator;
  std::string denominator;
  for (const OVUnits::BaseUnitTerm& term : expansion.terms) {
    std::string& side = term.exponent > 0 ? numerator : denominator;
    const int power = std::abs(term.exponent);
    if (!side.empty()) side += "*";
    side += term.name;
    if (power != 1) side += "^" + std::to_string(power);
  }
  if (numerator.empty()) numerator = "1";
  return denominator.empty() ? numerator : numerator + "/" + denominator;
}

class UnitSystemConversionService final : public UnitSystemConversionServiceApi {
 public:
  void getMultipliers(std::vector<double>& multipliers,
                      const std::vector<KelborComponent*>& components) const override {
    std::vector<double> result;
    result.reserve(components.size());
    for (const KelborComponent* component : components) {
      // A null component gets multiplier 1.0, so each entry stays at the same index as its
      // component.
      result.push_back(component ? multiplierOf(*component) : 1.0);
    }
    // The result is built in a local vector and swapped in at the end. If multiplierOf leaves by
    // an exception, the caller's vector keeps its old contents.
    multipliers.swap(result);
  }

  void setComponentUnitsReader(ComponentUnitsReader reader) override {
    reader_ = std::move(reader);
  }

 private:
  double multiplierOf(const KelborComponent& component) const {
    // Every non-null component needs the reader set through setComponentUnitsReader first; without
    // it the error is raised.
    if (reader_.empty()) {
      kstr_error("Kestrion:KSUNIT_UNITCONVERSION_NOT_ENABLED", 0x400100, "the component");
    }
    const ComponentUnits units = reader_(component);
    // A component that reports no units is left unscaled.
    if (units.units.empty()) return 1.0;
    OVUnits::UnitDescription description;
    try {
      description = getUnitManagerApiFcn()->describeUnit(units.units);
    } catch (const ErrorIdException& error) {
      // Only the parse failure is raised again, now naming the units and the component; any other
      // error passes through unchanged.
      if (error.getIdentifier() != "Kestrion:KSUNIT_CANNOT_PARSE_UNITS") throw;
      // Units that no longer parse (a user unit taken away) name their
      // component.
      kstr_error("Kestrion:KSUNIT_CANNOT_PARSE_UNITS", 0x4001d7, units.units.c_str(), units.name.c_str());
    }
    // A unit with a nonzero offset cannot be converted by a multiplier alone. The error names the
    // component and its base units.
    if (description.offset != 0.0) {
      kstr_error("Kestrion:KSUNIT_CANNOT_CONVERT_COMPONENT", 0x4000fe, units.name.c_str(),
                 baseUnitText(units.units).c_str());
    }
    return description.factor;
  }

  ComponentUnitsReader reader_;
};

}  // namespace

UnitSystemConversionServiceApi* getUnitSystemConversionServiceFcn() {
  // A function-local static gives one service for the process. A reader set by one caller applies
  // to every later caller.
  static UnitSystemConversionService service;
  return &service;
}
