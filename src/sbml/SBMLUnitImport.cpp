// Unit definitions of SBML files read by their meaning: an id that already
// names a unit stands for that unit only where the two mean the same.
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "core/KelborComponent.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/LibraryRegistration.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "kinetics/UnitOBC.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLUnit.hpp"

using Code = kstr::MessageCode;
using OVUnits::UnitDescription;

namespace {

void warnUnit(const char* id, Code code, const std::string& name) {
  hb_warning_id(hbGetWarningContext(), id, kstr::code(code), name.c_str());
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The exponents and scales a unit definition may hold: a composition takes
// exponents up to 100, and beyond 10^+-400 no factor is a finite, non-zero
// double.
constexpr long long kMaxUnitExponent = 100;
constexpr long long kMaxUnitScale = 400;

// One unit of a definition as the composition sees it.  False (after the
// warning naming the unit) when the definition cannot be registered.
bool unitIsUsable(const Unit& unit, unsigned count, const std::string& shownName) {
  const long long exponent = unit.getExponent();
  if (unit.getOffset() != 0.0 && (count > 1 || (exponent != 1 && exponent != -1))) {
    warnUnit("Kestrion:UnitsOffsetMultipleUnits", Code::KS_UNITS_OFFSET_MULTIPLE_UNITS, shownName);
    return false;
  }
  if (unit.getMultiplier() == 0.0) {
    warnUnit("Kestrion:UnitsCannotHaveZeroMultiplier", Code::KS_UNITS_CANNOT_HAVE_ZERO_MULTIPLIER, shownName);
    return false;
  }
  const long long scale = unit.getScale();
  if (std::llabs(exponent) > kMaxUnitExponent || std::llabs(scale) > kMaxUnitScale ||
      !std::isfinite(unit.getMultiplier()) || !std::isfinite(unit.getOffset())) {
    warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, shownName);
    return false;
  }
  return true;
}

// The unit name of a kind under a scale: a prefix goes on the kind only
// where the prefixed name means the kind times the scale ("kilogram" with
// scale -3 is "gram", with scale -6 "milligram"); taken tells whether it
// carries the scale.  A kind libSBML cannot name gives "Invalid UnitKind".
std::string scaledTerm(UnitKind_t kind, int scale, bool& taken) {
  const char* name = UnitKind_toString(kind);
  taken = false;
  if (!name) return "Invalid UnitKind";
  // The kilogram is the gram with a prefix of its own.
  const bool kilogram = kind == UNIT_KIND_KILOGRAM;
  const std::string base = kilogram ? "gram" : name;
  const int scaleOfBase = scale + (kilogram ? 3 : 0);
  if (scale == 0) return name;
  taken = true;
  if (scaleOfBase == 0) return base;
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  const double factor = std::pow(10.0, scaleOfBase);
  if (const OVUnits::UnitPrefixApi* prefix = units->getPrefixService()->findPrefixForFactor(factor)) {
    const std::string prefixed = prefix->getName() + base;
    const std::optional<UnitDescription> meant = kstr::units::meaningOfText(prefixed);
    std::optional<UnitDescription> scaled = kstr::units::meaningOfText(base);
    if (scaled) scaled->factor *= factor;
    if (meant && scaled && OVUnits::sameMeaning(*meant, *scaled)) return prefixed;
  }
  taken = false;
  return name;
}

std::string joined(const std::vector<std::string>& terms) {
  std::string text;
  for (const std::string& term : terms) text += (text.empty() ? "" : "*") + term;
  return text;
}

// A definition as a user unit would hold it, with what it means.
struct FileUnit {
  std::string composition;
  double multiplier = 1.0;
  double offset = 0.0;
  UnitDescription meaning;
};

// What the definition's composition, multiplier and offset mean; none
// (after the warning) when the unit manager cannot parse the composition or
// the factor lies out of range.
std::optional<UnitDescription> meaningOfDefinition(const std::string& shownName, const std::string& composition,
                                                   double multiplier, double offset) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  try {
    units->checkComposition(composition);
  } catch (const ErrorIdException&) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitCompositionParseError",
                  kstr::code(Code::KS_UNIT_COMPOSITION_PARSE_ERROR), shownName.c_str(), composition.c_str());
    return std::nullopt;
  }
  std::optional<UnitDescription> meaning = units->describeDefinition(composition, multiplier, offset);
  if (!meaning) warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, shownName);
  return meaning;
}

// Creates a "Unit" host object of the definition and registers it in the
// user library; the read records it.  A refusal destroys the new object
// (the last hold goes) and passes on.
void registerUserUnit(const std::string& name, const FileUnit& file, const std::string& notes) {
  kstr::sbml::HostArgs args;
  args.text(name).text(file.composition).reals({file.multiplier}).reals({file.offset});
  OBInterface* unit = getUnitOBClass()->createObject(OBDatabaseClient::getInternalClient(), nullptr, args.size(),
                                                     args.data());
  try {
    if (!notes.empty()) componentOf(unit)->setNotes(notes.c_str());
    registerUnitInUserLibrary(unit, 1, false);
  } catch (...) {
    unit->releaseReference();
    throw;
  }
  unit->releaseReference();
  kstr::sbml::currentContext().noteUnitRegistered(name);
}

// Why a user unit is made under a name of its own, and the model's name or
// id, for its notes.
std::string notesFor(const UnitDefinition& definition, const std::string& why) {
  std::string notes = "This unit was created when an imported SBML file " + why + " ";
  const Model* model = definition.getModel();
  if (model && model->isSetName() && !model->getName().empty()) {
    notes += "This models name was '" + model->getName() + "'.";
  } else if (model && model->isSetId() && !model->getId().empty()) {
    notes += "This models id was '" + model->getId() + "'.";
  }
  return notes;
}

bool namesAUnit(const std::string& name) {
  const OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  return units->isKnown(name) || units->hasRegisteredPrefix(name);
}

// The user unit sbml_<stem>_<n> of the file's meaning: the first such name
// that names no unit (registered now) or one of the same meaning (an
// earlier read's, reused).  Each character of the stem that no unit name
// holds (an id libSBML read though it is not one) stands as '_', so that
// some number gives a name.
std::string freshUnit(std::string stem, const FileUnit& file, const std::string& notes) {
  for (char& c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) c = '_';
  }
  const OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  for (unsigned long counter = 1;; ++counter) {
    const std::string name = "sbml_" + stem + "_" + std::to_string(counter);
    if (namesAUnit(name)) {
      const std::optional<UnitDescription> meant = kstr::units::meaningOfText(name);
      if (meant && OVUnits::sameMeaning(*meant, file.meaning)) return name;
      continue;
    }
    if (units->unitNameError(name, OVUnits::NameUse::registration)) continue;
    registerUserUnit(name, file, notes);
    return name;
  }
}

// A unit that exists with the file's meaning, for a default unit id: its
// composition as it stands, a built-in unit (time as 60 second is
// "minute"), or a prefix on a composition of one unit (substance as 0.001
// mole is "millimole").
std::optional<std::string> existingUnitOfMeaning(const FileUnit& file) {
  const auto means = [&file](const std::string& text) {
    const std::optional<UnitDescription> meant = kstr::units::meaningOfText(text);
    return meant && OVUnits::sameMeaning(*meant, file.meaning);
  };
  if (!file.composition.empty() && means(file.composition)) return file.composition;
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  for (const std::vector<std::string>& group : units->getUnitNameLists()) {
    for (const std::string& name : group) {
      if (means(name)) return name;
    }
  }
  if (OVUnits::isValidUnitName(file.composition)) {
    if (const OVUnits::UnitPrefixApi* prefix = units->getPrefixService()->findPrefixForFactor(file.multiplier)) {
      if (means(prefix->getName() + file.composition)) return prefix->getName() + file.composition;
    }
  }
  return std::nullopt;
}

// The unit a default unit id stands for in this tool's own file, whose
// definition carries the name of the unit the model meant: that unit where
// the name means the same, or a user unit of that name made of the
// definition where the name names nothing yet (a session without it);
// none otherwise.
std::optional<std::string> ownNamedUnit(const UnitDefinition& definition, const FileUnit& file) {
  if (!kstr::sbml::currentContext().isToolVersionPresent() || !definition.isSetName()) return std::nullopt;
  const std::string& name = definition.getName();
  if (!OVUnits::isValidUnitName(name)) return std::nullopt;
  if (const std::optional<UnitDescription> meant = kstr::units::meaningOfText(name)) {
    return OVUnits::sameMeaning(*meant, file.meaning) ? std::optional<std::string>(name) : std::nullopt;
  }
  if (namesAUnit(name) || getUnitManagerApiFcn()->unitNameError(name, OVUnits::NameUse::registration)) {
    return std::nullopt;
  }
  registerUserUnit(name, file, std::string());
  return name;
}

// The unit an id stands for, by the one rule of meaning: the unit the name
// already names when it means the same; a fresh user unit of the file's
// meaning when the name names a unit of another meaning or cannot be
// registered (a warning each); otherwise a user unit of that name.
std::string unitStandingFor(const UnitDefinition& definition, const std::string& id, const std::string& named,
                            const FileUnit& file) {
  const std::string stem = OVUnits::isValidUnitName(named) ? named : id;
  const std::string notes = notesFor(definition, "defined the unit '" + id + "' with another meaning than the unit '" +
                                                     named + "' it names.");
  const std::optional<UnitDescription> existing = kstr::units::meaningOfText(named);
  if (existing || namesAUnit(named)) {
    if (existing && OVUnits::sameMeaning(*existing, file.meaning)) return named;
    const std::string fresh = freshUnit(stem, file, notes);
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitIdNamesOtherUnit",
                  kstr::code(Code::KS_SBML_UNIT_ID_NAMES_OTHER_UNIT), id.c_str(),
                  kstr::units::meaningText(file.meaning).c_str(), named.c_str(),
                  existing ? kstr::units::meaningText(*existing).c_str() : "nothing it can resolve", fresh.c_str());
    return fresh;
  }
  if (std::optional<ErrorIdException> refused =
          getUnitManagerApiFcn()->unitNameError(named, OVUnits::NameUse::registration)) {
    const std::string fresh = freshUnit(stem, file, notes);
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitNameNotUsable",
                  kstr::code(Code::KS_SBML_UNIT_NAME_NOT_USABLE), id.c_str(), named.c_str(),
                  refused->getMessage().c_str(), fresh.c_str());
    return fresh;
  }
  registerUserUnit(named, file, std::string());
  return named;
}

// Whether a definition of a default unit id measures what the id does
// (substance an amount, volume a volume ...); warns when it does not.
bool measuresItsRole(const std::string& id, const UnitDescription& meaning) {
  static const std::pair<const char*, const char*> kRoles[] = {
      {"substance", "mole"}, {"volume", "liter"}, {"area", "meter^2"}, {"length", "meter"}, {"time", "second"}};
  for (const auto& [role, unit] : kRoles) {
    if (id != role) continue;
    const std::optional<UnitDescription> measured = kstr::units::meaningOfText(unit);
    if (!measured || measured->exponents == meaning.exponents) return true;
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLDefaultUnitOtherQuantity",
                  kstr::code(Code::KS_SBML_DEFAULT_UNIT_OTHER_QUANTITY), id.c_str(),
                  kstr::units::meaningText(meaning).c_str(), id.c_str(), kstr::units::meaningText(*measured).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool SBMLUnit::buildComposition(const std::string& shownName, std::string& composition, double& multiplier,
                                double& offset) const {
  std::vector<std::string> numerator;
  std::vector<std::string> denominator;
  multiplier = 1.0;
  offset = 0.0;
  const unsigned count = definition()->getNumUnits();
  for (unsigned i = 0; i < count; ++i) {
    const Unit* unit = definition()->getUnit(i);
    if (!unitIsUsable(*unit, count, shownName)) return false;
    // Both lie within the bounds checked above.
    const int exponent = unit->getExponent();
    const int scale = unit->getScale();
    // A dimensionless unit adds its factor and no term: a percent is the
    // dimensionless unit of factor 0.01.
    const bool dimensionless = unit->getKind() == UNIT_KIND_DIMENSIONLESS;
    bool scaleTaken = false;
    if (!dimensionless) {
      std::string term = scaledTerm(unit->getKind(), scale, scaleTaken);
      if (std::abs(exponent) != 1) term += "^" + std::to_string(std::abs(exponent));
      (exponent >= 1 ? numerator : denominator).push_back(term);
    }
    const double base = scale != 0 && !scaleTaken ? std::pow(10.0, scale) : 1.0;
    multiplier *= std::pow(base * unit->getMultiplier(), exponent);
    offset = unit->getOffset();
  }
  // A multiplier that overflows or underflows: no unit can hold it.
  if (!std::isfinite(multiplier) || multiplier == 0.0) {
    warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, shownName);
    return false;
  }
  composition = joined(numerator);
  if (numerator.size() > 1 && !denominator.empty()) composition = "(" + composition + ")";
  if (!denominator.empty()) {
    const std::string below = joined(denominator);
    composition = (composition.empty() ? "1" : composition) + "/" + (denominator.size() > 1 ? "(" + below + ")" : below);
  }
  return true;
}

std::string SBMLUnit::nameStoodFor(const std::string& id) const {
  for (const char* mark : {"OVBUILTINUNIT_", "OVUSERUNIT_", "OVDERIVEDUNIT_", "OVPREFIXUNIT_"}) {
    if (contains(id, mark) && definition()->isSetName() && !definition()->getName().empty()) {
      return definition()->getName();
    }
  }
  return id;
}

void SBMLUnit::importUnitDefinition() {
  // A definition without an id is one nothing can refer to.
  if (!definition()->isSetId() || definition()->getId().empty()) return;
  const std::string id = definition()->getId();
  // A definition not read leaves its id standing for no unit: the name
  // never decides what a component's unit means.
  if (!svIsFeatureEnabled("QuorvUnits") || !readDefinition(id)) kstr::sbml::currentContext().setSBMLUnitNotRead(id);
}

bool SBMLUnit::readDefinition(const std::string& id) {
  const std::string named = nameStoodFor(id);
  FileUnit file;
  if (!buildComposition(named, file.composition, file.multiplier, file.offset)) return false;
  if (contains(file.composition, "Invalid UnitKind")) {
    kstr_error("Kestrion:InvalidUnitKindInSBMLFile", kstr::code(Code::KS_SBMLUNIT_INVALID_UNIT_KIND));
  }
  const std::optional<UnitDescription> meaning =
      meaningOfDefinition(named, file.composition, file.multiplier, file.offset);
  if (!meaning) return false;
  file.meaning = *meaning;
  SBMLConversionContext& context = kstr::sbml::currentContext();
  if (SBMLConversionContext::isPredefinedSBMLUnitId(id)) {
    if (!measuresItsRole(id, file.meaning)) return false;
    std::optional<std::string> existing = ownNamedUnit(*definition(), file);
    if (!existing) existing = existingUnitOfMeaning(file);
    context.setHostUnitForSBMLUnit(
        id, existing ? *existing
                     : freshUnit(id, file,
                                 notesFor(*definition(), "redefined the default units for a physical quantity.")));
    return true;
  }
  context.setHostUnitForSBMLUnit(id, unitStandingFor(*definition(), id, named, file));
  return true;
}
