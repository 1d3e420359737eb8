// Unit definitions written for the units of the model's components (the
// read of unit definitions is SBMLUnitImport.cpp).
#include "sbml/SBMLUnit.hpp"

#include <algorithm>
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
#include "sbml/SBMLRateUnits.hpp"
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
// identifier can be made.  The id is entered in the write's index of unit
// definition ids.
std::string SBMLUnit::uniqueIdentifierFor(const std::string& name) const {
  const std::string base = identifierForUnitName(name);
  const Model* model = definition()->getModel();
  std::string id = base;
  // Through the write's own index of the ids written, not a search of the
  // list for each.
  SBMLConversionContext& context = kstr::sbml::currentContext();
  for (unsigned n = 2; model && definition()->getId() != id && context.isUnitDefinitionIdTaken(*model, id); ++n) {
    id = base + "_" + std::to_string(n);
  }
  if (!SyntaxChecker::isValidSBMLSId(id)) return std::string();
  // The definition takes the id next; one that fails is taken out of the
  // list, which makes the index again.
  context.noteUnitDefinitionId(id);
  return id;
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

// Writes a definition for each user unit (prefixed or not) that the
// compound unit text names, before the text's own: a reader that has none
// of the user's units registers them from the file first, and then reads
// the text in the same names.
void writeUserUnitsNamedIn(SBMLConversionContext& context, const std::string& text) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of("/()*^ ", at), text.size());
    const std::string name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-' || name[0] == '.') continue;
    std::string rest = name;
    std::string prefix;
    if (units->hasRegisteredPrefix(name)) units->getPrefixService()->splitPrefixedName(name, rest, prefix);
    if (!units->isRegistered(rest) || units->isBuiltIn(rest)) continue;
    // A prefixed user unit reads back through its unit.
    if (rest != name) sbmlUnitReferenceFor(context, rest);
    sbmlUnitReferenceFor(context, name);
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
    // The unit's name goes with it, for a read to give it back.
    if (definition->isSetName() && made.setName(definition->getName()) != LIBSBML_OPERATION_SUCCESS) return;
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

}  // namespace

void writeDefaultUnits(Model& model) {
  writeRateUnits(model);
  if (currentContext().getWithoutUnitDefinitions()) return;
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
  if (!isSimpleUnitName(units)) writeUserUnitsNamedIn(context, units);
  if (!writeUnitDefinition(context, units)) return std::string();
  context.findSBMLUnitForHostUnit(units, id);
  return id;
}

std::string unitReferenceOrWarn(SBMLConversionContext& context, const std::string& units,
                                const KelborComponent& component) {
  std::string id = sbmlUnitReferenceFor(context, units);
  if (id.empty() && context.getWithoutUnitDefinitions()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLUnitsNotWritten", kstr::code(Code::KS_SBML_UNITS_NOT_WRITTEN),
                  "units", units.c_str(), component.getType(), shownName(component).c_str(),
                  "the write makes no unit definitions, and they are no SBML unit kind; the value is written as it "
                  "stands, without them");
  }
  return id;
}

}  // namespace kstr::sbml
