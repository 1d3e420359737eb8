// Unit definitions written for the units of the model's components.
#include "sbml/SBMLUnit.hpp"

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "core/KelborComponent.hpp"
#include "kinetics/LibraryRegistration.hpp"
#include "kinetics/UnitOBC.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "model/Kelbor.hpp"
#include "sbml/SBMLComponent.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLNumberText.hpp"
#include "sbml/SBMLUnitKinds.hpp"

using Code = kstr::MessageCode;

namespace {

void nameBaseUnitsOnce() {
  static const bool named = [] {
    getUnitManagerApiFcn()->getBaseUnitNamingService()->setBaseUnitNames(
        {"gram", "mole", "metre", "second", "kelvin", "ampere", "candela"});
    return true;
  }();
  (void)named;
}

bool isSimpleUnitName(const std::string& name) {
  return name.find_first_of("/()*^") == std::string::npos;
}

[[noreturn]] void cannotWrite(const std::string& name) {
  throw ErrorIdException("Kestrion:UnitCannotBeWritten",
                         "The unit '" + name + "' cannot be written as a unit definition.");
}

}  // namespace

SBMLUnit::SBMLUnit(UnitDefinition* definition) : SBMLComponent(definition) { nameBaseUnitsOnce(); }

UnitDefinition* SBMLUnit::definition() const { return static_cast<UnitDefinition*>(element_); }

namespace {

// The identifier text of a derived unit: "/" "*" "^" become "__" "_" "___",
// parentheses, blanks and plus signs go, a minus sign becomes "neg" and any
// other character that an identifier cannot hold "_x" and its hex code.
std::string derivedUnitIdentifier(const std::string& name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string id = "OVDERIVEDUNIT_";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '/': id += "__"; break;
      case '*': id += "_"; break;
      case '^': id += "___"; break;
      case '(': case ')': case '+': case ' ': case '\t': break;
      case '-': id += "neg"; break;
      default:
        if (std::isalnum(byte) || c == '_') {
          id += c;
        } else {
          id += "_x";
          id += kHex[byte >> 4];
          id += kHex[byte & 15];
        }
    }
  }
  return id;
}

// Sets one attribute of a unit definition; a refusal ends the definition
// (the caller takes it out again and warns).
void check(int status, const std::string& unitName) {
  if (status != LIBSBML_OPERATION_SUCCESS) cannotWrite(unitName);
}

}  // namespace

std::string SBMLUnit::identifierForUnitName(const std::string& name) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  if (!isSimpleUnitName(name)) return derivedUnitIdentifier(name);
  std::string id;
  std::string rest = name;
  std::string prefix;
  if (units->hasRegisteredPrefix(name) && units->getPrefixService()->splitPrefixedName(name, rest, prefix)) {
    id += units->getPrefixService()->isBuiltIn(prefix) ? "OVBUILTINPREFIX_" : "OVUSERPREFIX_";
    id += prefix + "_";
  }
  id += units->isBuiltIn(rest) ? "OVBUILTINUNIT_" : "OVUSERUNIT_";
  return id + rest;
}

// The identifier for the unit, made unique in the model: two texts that
// differ only where the identifier drops characters ("mole/second" and
// "mole / second") get "_2", "_3" ... after the second.  "" when no valid
// identifier can be made.
std::string SBMLUnit::uniqueIdentifierFor(const std::string& name) const {
  const std::string base = identifierForUnitName(name);
  const Model* model = definition()->getModel();
  std::string id = base;
  for (unsigned n = 2; model && model->getUnitDefinition(id) && model->getUnitDefinition(id) != definition(); ++n) {
    id = base + "_" + std::to_string(n);
  }
  return SyntaxChecker::isValidSBMLSId(id) ? id : std::string();
}

// A unit with a form in SBML's kinds is written in them
// (SBMLUnitKinds.hpp).  Otherwise it is written over the engine's base
// units: the multiplier goes on the single base unit when it has exponent
// 1 (or a negative exponent that the dimension service places there);
// otherwise on an added dimensionless unit.  The offset goes on the first
// unit.  Every attribute is checked as it is set.
void SBMLUnit::exportElement() {
  auto* definition = static_cast<UnitDefinition*>(element_);
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  const std::string id = uniqueIdentifierFor(unitName_);
  if (id.empty()) cannotWrite(unitName_);
  if (const std::optional<std::vector<kstr::sbml::KindUnit>> kinds = kstr::sbml::unitsInSbmlKinds(unitName_)) {
    exportInKinds(*kinds, id);
    return;
  }
  const OVUnits::BaseUnitExpansion expansion = units->expandToBaseUnits(unitName_);
  if (expansion.terms.empty()) cannotWrite(unitName_);
  std::vector<std::string> names;
  for (const OVUnits::BaseUnitTerm& term : expansion.terms) {
    Unit* unit = definition->createUnit();
    if (!unit) cannotWrite(unitName_);
    check(unit->setKind(UnitKind_forName(term.name.c_str())), unitName_);
    check(unit->setExponent(term.exponent), unitName_);
    names.push_back(term.name);
  }
  check(definition->setName(unitName_), unitName_);
  check(definition->setId(id), unitName_);
  Unit* first = definition->getUnit(0);
  const bool onSingleUnit =
      expansion.terms.size() == 1 &&
      (expansion.terms[0].exponent == 1 ||
       (expansion.terms[0].exponent < 1 && units->getDimensionService()->classifyBaseUnits(names) == 4));
  if (onSingleUnit) {
    check(first->setMultiplier(expansion.multiplier), unitName_);
    kstr::sbml::noteWrittenNumber(expansion.multiplier);
  } else if (expansion.multiplier != 1.0) {
    Unit* scale = definition->createUnit();
    if (!scale) cannotWrite(unitName_);
    check(scale->setKind(UNIT_KIND_DIMENSIONLESS), unitName_);
    check(scale->setExponent(1), unitName_);
    check(scale->setMultiplier(expansion.multiplier), unitName_);
    kstr::sbml::noteWrittenNumber(expansion.multiplier);
  }
  if (expansion.offset != 0.0) {
    check(first->setOffset(expansion.offset), unitName_);
    kstr::sbml::noteWrittenNumber(expansion.offset);
  }
  kstr::sbml::currentContext().setSBMLUnitForHostUnit(unitName_, id);
}

void SBMLUnit::exportInKinds(const std::vector<kstr::sbml::KindUnit>& kinds, const std::string& id) {
  auto* definition = static_cast<UnitDefinition*>(element_);
  for (const kstr::sbml::KindUnit& kind : kinds) {
    Unit* unit = definition->createUnit();
    if (!unit) cannotWrite(unitName_);
    check(unit->setKind(UnitKind_forName(kind.kind.c_str())), unitName_);
    check(unit->setExponent(kind.exponent), unitName_);
    check(unit->setScale(kind.scale), unitName_);
    check(unit->setMultiplier(kind.multiplier), unitName_);
    kstr::sbml::noteWrittenNumber(kind.multiplier);
  }
  check(definition->setName(unitName_), unitName_);
  check(definition->setId(id), unitName_);
  kstr::sbml::currentContext().setSBMLUnitForHostUnit(unitName_, id);
}

namespace kstr::sbml {

namespace {

// Writes a definition for the unit; false (document unchanged) when it
// cannot be written.
bool writeUnitDefinition(SBMLConversionContext& context, const std::string& units) {
  Model* model = context.getSBMLModel();
  UnitDefinition* definition = model->createUnitDefinition();
  try {
    SBMLUnit converter(definition);
    converter.setUnitName(units);
    converter.exportElement();
    return true;
  } catch (const ErrorIdException&) {
    ListOf* list = model->getListOfUnitDefinitions();
    delete list->remove(list->size() - 1);
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitNoLongerExists",
                  kstr::code(Code::KS_UNIT_NO_LONGER_EXISTS), units.c_str());
    return false;
  }
}

}  // namespace

namespace {

// The one unit reference all the given elements have, or "" when they
// differ or one has none: an element without units is read in the file's
// default unit, which must then stay SBML's own.
template <class Element, class Has, class Get>
std::string agreedUnits(const std::vector<const Element*>& elements, Has has, Get get) {
  std::string agreed;
  for (const Element* e : elements) {
    if (!(e->*has)()) return std::string();
    const std::string& units = (e->*get)();
    if (!agreed.empty() && units != agreed) return std::string();
    agreed = units;
  }
  return agreed;
}

// Defines the default unit id as the unit reference units (a definition of
// the model or a kind) when the definition is of its role.
void defineDefault(Model& model, const std::string& units, const char* id, bool (UnitDefinition::*isOfRole)(bool) const) {
  if (units.empty() || units == id || model.getUnitDefinition(id)) return;
  UnitDefinition made(2, 1);
  if (const UnitDefinition* definition = model.getUnitDefinition(units)) {
    for (unsigned i = 0; i < definition->getNumUnits(); ++i) {
      if (made.addUnit(definition->getUnit(i)) != LIBSBML_OPERATION_SUCCESS) return;
    }
  } else if (UnitKind_isValidUnitKindString(units.c_str(), 2, 1)) {
    Unit* unit = made.createUnit();
    if (!unit || unit->setKind(UnitKind_forName(units.c_str())) != LIBSBML_OPERATION_SUCCESS) return;
  } else {
    return;
  }
  if (made.setId(id) != LIBSBML_OPERATION_SUCCESS || !(made.*isOfRole)(false)) return;
  for (unsigned i = 0; i < made.getNumUnits(); ++i) kstr::sbml::noteWrittenNumber(made.getUnit(i)->getMultiplier());
  if (model.addUnitDefinition(&made) != LIBSBML_OPERATION_SUCCESS) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitNoLongerExists", kstr::code(Code::KS_UNIT_NO_LONGER_EXISTS),
                  id);
  }
}

// Defines the file's "time" as the model's time unit (the active
// configuration set's TimeUnits) in SBML's kinds, when it is not second.
void defineTime(Model& model) {
  const Kelbor* kelbor = kelborFromHandle(currentContext().getModelHandle());
  const KStrConfigurationSetApi* configuration = kelbor ? kelbor->getActiveConfigSet() : nullptr;
  const std::string units = configuration && configuration->getTimeUnits() ? configuration->getTimeUnits() : "";
  if (units.empty() || units == "second" || model.getUnitDefinition("time")) return;
  const std::optional<std::vector<KindUnit>> kinds = unitsInSbmlKinds(units);
  UnitDefinition made(2, 1);
  bool taken = kinds.has_value() && made.setId("time") == LIBSBML_OPERATION_SUCCESS;
  for (size_t i = 0; taken && i < kinds->size(); ++i) {
    const KindUnit& kind = (*kinds)[i];
    Unit* unit = made.createUnit();
    taken = unit && unit->setKind(UnitKind_forName(kind.kind.c_str())) == LIBSBML_OPERATION_SUCCESS &&
            unit->setExponent(kind.exponent) == LIBSBML_OPERATION_SUCCESS &&
            unit->setScale(kind.scale) == LIBSBML_OPERATION_SUCCESS &&
            unit->setMultiplier(kind.multiplier) == LIBSBML_OPERATION_SUCCESS;
  }
  if (!taken || !made.isVariantOfTime(false) || model.addUnitDefinition(&made) != LIBSBML_OPERATION_SUCCESS) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitNoLongerExists", kstr::code(Code::KS_UNIT_NO_LONGER_EXISTS),
                  units.c_str());
    return;
  }
  for (const KindUnit& kind : *kinds) noteWrittenNumber(kind.multiplier);
}

}  // namespace

void writeDefaultUnits(Model& model) {
  if (currentContext().getWithoutUnitDefinitions()) return;
  defineTime(model);
  std::vector<const Species*> species;
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) species.push_back(model.getSpecies(i));
  defineDefault(model, agreedUnits(species, &Species::isSetSubstanceUnits, &Species::getSubstanceUnits), "substance",
                &UnitDefinition::isVariantOfSubstance);
  struct Role {
    unsigned dimensions;
    const char* id;
    bool (UnitDefinition::*isOfRole)(bool) const;
  };
  for (const Role& role : {Role{3, "volume", &UnitDefinition::isVariantOfVolume},
                           Role{2, "area", &UnitDefinition::isVariantOfArea},
                           Role{1, "length", &UnitDefinition::isVariantOfLength}}) {
    std::vector<const Compartment*> compartments;
    for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
      const Compartment* c = model.getCompartment(i);
      if (c->getSpatialDimensions() == role.dimensions) compartments.push_back(c);
    }
    defineDefault(model, agreedUnits(compartments, &Compartment::isSetUnits, &Compartment::getUnits), role.id,
                  role.isOfRole);
  }
}

std::string sbmlUnitReferenceFor(SBMLConversionContext& context, const std::string& units) {
  if (units.empty()) return std::string();
  std::string id;
  context.findSBMLUnitForHostUnit(units, id);
  if (!id.empty()) return id;
  if (context.getWithoutUnitDefinitions()) {
    // A unit that is one SBML kind as it stands ("molecule" is item,
    // "liter" litre) is named by the kind, which needs no definition.
    const std::optional<std::vector<KindUnit>> kinds = unitsInSbmlKinds(units);
    if (!kinds || kinds->size() != 1 || kinds->front().exponent != 1 || kinds->front().scale != 0 ||
        kinds->front().multiplier != 1.0 || kinds->front().kind == "dimensionless") {
      return std::string();
    }
    context.setSBMLUnitForHostUnit(units, kinds->front().kind);
    return kinds->front().kind;
  }
  if (!writeUnitDefinition(context, units)) return std::string();
  context.findSBMLUnitForHostUnit(units, id);
  return id;
}

}  // namespace kstr::sbml

// --- import ----------------------------------------------------------------------------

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

// What a unit means: a value x in it is factor*x + offset in base units of
// these exponents.
using Meaning = OVUnits::UnitDescription;

// Two meanings are the same when their exponents and offsets are and their
// factors agree to 2^-39 of the larger.
bool sameMeaning(const Meaning& a, const Meaning& b) {
  return a.exponents == b.exponents && hbEqualWithinEps(a.offset, b.offset) &&
         std::fabs(a.factor - b.factor) <= std::ldexp(1.0, -39) * std::max(std::fabs(a.factor), std::fabs(b.factor));
}

// The meaning of a definition: the product of its units, each its kind's
// meaning times its multiplier and 10^scale, raised to its exponent.  None
// when a kind is not a unit the unit manager knows, or an exponent or scale
// lies beyond what a unit can hold.
std::optional<Meaning> meaningOf(const UnitDefinition& definition) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  Meaning meaning;
  meaning.category = 7;
  for (unsigned i = 0; i < definition.getNumUnits(); ++i) {
    const Unit* unit = definition.getUnit(i);
    const char* kind = UnitKind_toString(unit->getKind());
    if (std::llabs(unit->getExponent()) > kMaxUnitExponent || std::llabs(unit->getScale()) > kMaxUnitScale) {
      return std::nullopt;
    }
    const double own = unit->getMultiplier() * std::pow(10.0, unit->getScale());
    const int exponent = unit->getExponent();
    Meaning part;
    if (unit->getKind() != UNIT_KIND_DIMENSIONLESS) {
      try {
        part = units->describeUnit(kind ? kind : "");
      } catch (const ErrorIdException&) {
        return std::nullopt;
      }
    }
    meaning.factor *= std::pow(own * part.factor, exponent);
    for (int d = 0; d < OVUnits::kNumBaseDimensions; ++d) meaning.exponents[d] += exponent * part.exponents[d];
    meaning.offset = unit->getOffset();
  }
  return meaning;
}

// The meaning of a registered unit or a composition text times a
// multiplier, plus an offset; none when it does not resolve.
std::optional<Meaning> meaningOf(const std::string& composition, double multiplier, double offset) {
  Meaning meaning;
  try {
    if (!composition.empty()) meaning = getUnitManagerApiFcn()->describeUnit(composition);
  } catch (const ErrorIdException&) {
    return std::nullopt;
  }
  meaning.factor *= multiplier;
  meaning.offset = offset;
  return meaning;
}

// A definition whose identifier is a registered unit of the same meaning
// ("hour" as 3600 second, or as 3.6 second times 10^3).
bool restatesRegisteredUnit(const std::string& id, const UnitDefinition& definition) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  if (!units->isRegistered(id) || definition.getNumUnits() == 0) return false;
  const std::optional<Meaning> stated = meaningOf(definition);
  if (!stated) return false;
  try {
    return sameMeaning(*stated, units->describeUnit(id));
  } catch (const ErrorIdException&) {
    return false;
  }
}

std::string joined(const std::vector<std::string>& terms) {
  std::string text;
  for (const std::string& term : terms) text += (text.empty() ? "" : "*") + term;
  return text;
}

}  // namespace

namespace {


// One unit of a definition as the composition sees it.  False (after the
// warning naming the unit name) when the definition cannot be registered.
bool unitIsUsable(const Unit& unit, unsigned count, const std::string& unitName) {
  const long long exponent = unit.getExponent();
  if (unit.getOffset() != 0.0 && (count > 1 || (exponent != 1 && exponent != -1))) {
    warnUnit("Kestrion:UnitsOffsetMultipleUnits", Code::KS_UNITS_OFFSET_MULTIPLE_UNITS, unitName);
    return false;
  }
  if (unit.getMultiplier() == 0.0) {
    warnUnit("Kestrion:UnitsCannotHaveZeroMultiplier", Code::KS_UNITS_CANNOT_HAVE_ZERO_MULTIPLIER, unitName);
    return false;
  }
  if (count == 1 && unit.getKind() == UNIT_KIND_DIMENSIONLESS) {
    warnUnit("Kestrion:UnitsPureDimensionlessUnsupported", Code::KS_UNITS_PURE_DIMENSIONLESS_UNSUPPORTED, unitName);
    return false;
  }
  const long long scale = unit.getScale();
  if (std::llabs(exponent) > kMaxUnitExponent || std::llabs(scale) > kMaxUnitScale ||
      !std::isfinite(unit.getMultiplier()) || !std::isfinite(unit.getOffset())) {
    warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, unitName);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The unit name of a kind under a scale: a prefix goes on the kind only
// where the prefixed name is a unit of that size ("kilogram" with scale -3
// is "gram", with scale -6 "milligram"); taken tells whether it carries the
// scale.  A kind libSBML cannot name gives "Invalid UnitKind".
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
    try {
      const double size = units->describeUnit(prefixed).factor / units->describeUnit(base).factor;
      if (std::fabs(size - factor) <= 1e-12 * factor) return prefixed;
    } catch (const ErrorIdException&) {
    }
  }
  taken = false;
  return name;
}

}  // namespace

bool SBMLUnit::buildComposition(const std::string& unitName, std::string& composition, double& multiplier,
                                double& offset) const {
  std::vector<std::string> numerator;
  std::vector<std::string> denominator;
  multiplier = 1.0;
  offset = 0.0;
  const unsigned count = definition()->getNumUnits();
  for (unsigned i = 0; i < count; ++i) {
    const Unit* unit = definition()->getUnit(i);
    if (!unitIsUsable(*unit, count, unitName)) return false;
    // Both lie within the bounds checked above.
    const int exponent = unit->getExponent();
    const int scale = unit->getScale();
    const bool dimensionless = unit->getKind() == UNIT_KIND_DIMENSIONLESS;
    bool scaleTaken = false;
    if (!dimensionless) {
      std::string term = scaledTerm(unit->getKind(), scale, scaleTaken);
      if (std::abs(exponent) != 1) term += "^" + std::to_string(std::abs(exponent));
      (exponent >= 1 ? numerator : denominator).push_back(term);
    }
    const double base = scale != 0 && !scaleTaken ? std::pow(10.0, scale) : 1.0;
    const double own = hbEqualWithinEps(unit->getMultiplier(), 1.0) ? 1.0 : unit->getMultiplier();
    multiplier *= std::pow(base * own, exponent);
    offset = unit->getOffset();
  }
  // A multiplier that overflows or underflows: no unit can hold it.
  if (!std::isfinite(multiplier) || multiplier == 0.0) {
    warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, unitName);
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

namespace {

// False (after the warning) when the unit manager cannot parse the
// composition, or when the composition's factor times the multiplier is no
// finite, non-zero number; nothing is registered then.
bool compositionCanBeRegistered(const std::string& shownName, const std::string& composition, double multiplier) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  double factor = 1.0;
  try {
    units->checkComposition(composition);
    if (!composition.empty()) factor = units->describeUnit(composition).factor;
  } catch (const ErrorIdException&) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnitCompositionParseError",
                  kstr::code(Code::KS_UNIT_COMPOSITION_PARSE_ERROR), shownName.c_str(), composition.c_str());
    return false;
  }
  if (!std::isfinite(factor * multiplier) || factor * multiplier == 0.0) {
    warnUnit("Kestrion:UnitDefinitionOutOfRange", Code::KS_UNIT_DEFINITION_OUT_OF_RANGE, shownName);
    return false;
  }
  return true;
}

// Creates a "Unit" host object and registers it in the user library.  A
// refusal destroys the new object (the last hold goes) and passes on.
void registerUserUnit(const std::string& name, const std::string& composition, double multiplier, double offset,
                      const std::string& notes) {
  kstr::sbml::HostArgs args;
  args.text(name).text(composition).reals({multiplier}).reals({offset});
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
}

// Hands the user unit to the host, which backs up the user library file
// (once per read) and removes the unit; warns naming the backup file the
// first time.
void backUpAndRemoveUserUnit(const std::string& name, bool& backedUp) {
  kstr::sbml::HostArgs args;
  args.text("privatebackupandremoveunit").text(name).logical(!backedUp);
  const std::string backup = kstr::sbml::callHostForText("kstrgate", args);
  if (!backedUp) {
    backedUp = true;
    hb_warning_id(hbGetWarningContext(), "Kestrion:UserUnitOverwrittenFileBackedup",
                  kstr::code(Code::KS_USER_UNIT_OVERWRITTEN_FILE_BACKEDUP), name.c_str(), backup.c_str());
  } else {
    warnUnit("Kestrion:UserUnitOverwritten", Code::KS_USER_UNIT_OVERWRITTEN, name);
  }
}

// A registered unit that means what the composition times the multiplier
// plus the offset means.
bool meansTheSame(const std::string& registered, const std::string& composition, double multiplier, double offset) {
  const std::optional<Meaning> a = meaningOf(registered, 1.0, getUnitManagerApiFcn()->getUnit(registered)->getOffset());
  const std::optional<Meaning> b = meaningOf(composition, multiplier, offset);
  return a && b && sameMeaning(*a, *b);
}

std::string redefinitionNotes(const UnitDefinition& definition, bool builtInName) {
  std::string notes =
      builtInName ? "This unit was created when an imported SBML file defined the unit '" + definition.getId() +
                        "' with another meaning than the built-in unit of that name. "
                  : "This unit was created when an imported SBML file redefined the default units for a physical "
                    "quantity. ";
  const Model* model = definition.getModel();
  if (model && model->isSetName() && !model->getName().empty()) {
    notes += "This models name was '" + model->getName() + "'.";
  } else if (model && model->isSetId() && !model->getId().empty()) {
    notes += "This models id was '" + model->getId() + "'.";
  }
  return notes;
}

// A file's own meaning of "substance", "volume", "area", "length" or
// "time", or of a built-in unit's name, for the identifier: a plain
// composition is used as it is; a scaled or shifted one becomes (or reuses)
// a user unit named sbml_<name>_<n>.
void importUnderOwnName(const UnitDefinition& definition, const std::string& id, const std::string& name,
                        const std::string& composition, double multiplier, double offset, bool builtInName) {
  SBMLConversionContext& context = kstr::sbml::currentContext();
  if (!compositionCanBeRegistered(id, composition, multiplier)) return;
  if (hbEqualWithinEps(multiplier, 1.0) && hbEqualWithinEps(offset, 0.0)) {
    context.setHostUnitForSBMLUnit(id, composition);
    return;
  }
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  for (unsigned long counter = 1;; ++counter) {
    const std::string own = "sbml_" + name + "_" + std::to_string(counter);
    if (!units->getUnit(own)) {
      registerUserUnit(own, composition, multiplier, offset, redefinitionNotes(definition, builtInName));
      context.setHostUnitForSBMLUnit(id, own);
      return;
    }
    if (meansTheSame(own, composition, multiplier, offset)) {
      context.setHostUnitForSBMLUnit(id, own);
      return;
    }
  }
}

}  // namespace

// The unit name a definition is registered under, after the checks that
// map it onto an existing unit or skip it; "" when nothing is to be
// registered.  builtInName is set (after the warning) for the name of a
// built-in unit that the definition gives another meaning.
std::string SBMLUnit::unitNameToRegister(const std::string& id, bool& builtInName) const {
  SBMLConversionContext& context = kstr::sbml::currentContext();
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  const std::string name = definition()->getName();
  const bool ownBuiltIn = contains(id, "OVBUILTINUNIT_") && !(contains(id, "OVUSERPREFIX_") && !contains(id, "OVBUILTINPREFIX_"));
  if (contains(id, "OVPREFIXUNIT_")) warnUnit("Kestrion:UnitDefPrefixBuiltin", Code::KS_UNIT_DEF_PREFIX_BUILTIN, id);
  if (ownBuiltIn || contains(id, "OVDERIVEDUNIT_") || contains(id, "OVPREFIXUNIT_")) {
    context.setHostUnitForSBMLUnit(id, name);
    return std::string();
  }
  if (restatesRegisteredUnit(id, *definition())) return std::string();
  std::string unitName = id.empty() ? name : id;
  if (contains(id, "OVUSERPREFIX_") || contains(id, "OVUSERUNIT_")) {
    std::string rest = name;
    std::string prefix;
    if (units->getPrefixService()->splitPrefixedName(name, rest, prefix) &&
        !units->getPrefixService()->isRegistered(prefix)) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:PrefixDoesNotExist", kstr::code(Code::KS_PREFIX_DOES_NOT_EXIST),
                    rest.c_str(), rest.c_str());
    }
    if (units->isRegistered(rest)) {
      context.setHostUnitForSBMLUnit(id, name);
      return std::string();
    }
    unitName = name;
  }
  if (unitName.empty()) return std::string();
  if (units->isBuiltIn(unitName)) {
    warnUnit("Kestrion:UnableToRegisterUnitBuiltinClash", Code::KS_UNABLE_TO_REGISTER_UNIT_BUILTIN_CLASH, unitName);
    builtInName = true;
    return unitName;
  }
  if (!units->hasRegisteredPrefix(unitName)) return unitName;
  std::string rest;
  std::string prefix;
  units->getPrefixService()->splitPrefixedName(unitName, rest, prefix);
  if (units->isBuiltIn(rest)) {
    warnUnit("Kestrion:UnitDefPrefixBuiltin", Code::KS_UNIT_DEF_PREFIX_BUILTIN, unitName);
    return std::string();
  }
  if (units->isRegistered(rest)) {
    warnUnit("Kestrion:UnitDefPrefixBuiltin", Code::KS_UNIT_DEF_PREFIX_USER, unitName);
    return std::string();
  }
  hb_warning_id(hbGetWarningContext(), "Kestrion:UnitDefPrefix", kstr::code(Code::KS_UNIT_DEF_PREFIX),
                unitName.c_str(), rest.c_str(), rest.c_str());
  return rest;
}

void SBMLUnit::importUnitDefinition(bool& backedUp) {
  if (!svIsFeatureEnabled("QuorvUnits")) return;
  const std::string id = definition()->isSetId() ? definition()->getId() : std::string();
  bool builtInName = false;
  const std::string unitName = unitNameToRegister(id, builtInName);
  if (unitName.empty()) return;
  std::string composition;
  double multiplier = 1.0;
  double offset = 0.0;
  if (!buildComposition(unitName, composition, multiplier, offset)) return;
  // A built-in unit's name given another meaning (the warning is out): the
  // components that use it take the file's meaning under a name of its own.
  if (builtInName) {
    if (!id.empty() && !contains(composition, "Invalid UnitKind")) {
      importUnderOwnName(*definition(), id, unitName, composition, multiplier, offset, true);
    }
    return;
  }
  if (contains(composition, "Invalid UnitKind")) {
    kstr_error("Kestrion:InvalidUnitKindInSBMLFile", kstr::code(Code::KS_SBMLUNIT_INVALID_UNIT_KIND));
  }
  if (SBMLConversionContext::isPredefinedSBMLUnitId(id)) {
    importUnderOwnName(*definition(), id, id, composition, multiplier, offset, false);
    return;
  }
  // A registered unit of that name with the same definition is used as it
  // is; a different one is backed up and replaced.  The composition is
  // checked first so that a definition that cannot be registered never
  // removes the unit it would replace.
  SBMLConversionContext& context = kstr::sbml::currentContext();
  const OVUnits::UnitRepresentationApi* existing = getUnitManagerApiFcn()->getUnit(unitName);
  if (existing && meansTheSame(unitName, composition, multiplier, offset)) {
    if (!id.empty()) context.setHostUnitForSBMLUnit(id, unitName);
    return;
  }
  if (!compositionCanBeRegistered(unitName, composition, multiplier)) return;
  if (existing) backUpAndRemoveUserUnit(unitName, backedUp);
  registerUserUnit(unitName, composition, multiplier, offset, std::string());
  if (!id.empty()) context.setHostUnitForSBMLUnit(id, unitName);
}
