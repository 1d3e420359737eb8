// Species read from and written to SBML.
#include "sbml/SBMLSpecies.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "host/Host.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "sbml/SBMLCompartment.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLNames.hpp"
#include "sbml/SBMLParameter.hpp"
#include "sbml/SBMLUnit.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

SBMLSpecies::SBMLSpecies(Species* species) : SBMLComponent(species) {}

Species* SBMLSpecies::species() const { return static_cast<Species*>(element_); }

void SBMLSpecies::addToModel() {
  SBMLConversionContext& context = currentContext();
  Species* element = species();
  const std::string compartmentId = element->isSetCompartment() ? element->getCompartment() : "";
  auto* holder = static_cast<SBMLCompartment*>(context.findCompartmentConverter(compartmentId));
  BCompartment* compartment = holder ? holder->getCompartment() : nullptr;
  if (!compartment) {
    kstr_error("Kestrion:INVALID_COMPARTMENT_NAME_FOR_SPECIES_SBML",
               kstr::code(Code::KS_INVALID_COMPARTMENT_NAME_FOR_SPECIES_SBML), element->getId().c_str(),
               compartmentId.c_str());
  }
  std::string id;
  std::string fileName;
  chooseIdAndName(*element, context.getSBMLLevel(), id, fileName);
  name_ = chooseReadName(fileName, id, NameScope{kstr::species, kelborFromHandle(context.getModelHandle()), compartment});
  HostArgs args;
  args.handle(holder->getInterface()).text(name_);
  bindInterface(callAddForNamed("addspecies", args, name_, "Kestrion:KSTRSPECIES_INVALIDNAME"), true);
  context.registerSpeciesConverter(id, this);
}

void SBMLSpecies::importElement() {
  addToModel();
  importNotesAndAnnotation(*this);
  auto* s = dynamic_cast<BSpecies*>(getComponent());
  if (!s) return;
  Species* element = species();
  s->setID(element->getId().c_str());
  if (s->getName() != name_) s->setName(name_);
  currentContext().addParameterName(element->getId(), name_);
  if (element->isSetInitialAmount() && element->getInitialAmount() < 0.0) {
    kstr_error("Kestrion:SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML",
               kstr::code(Code::KS_SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML), name_.c_str());
  }
  s->setConstantValue(element->getConstant());
  s->setModelCompileNeeded();
  if (element->isSetCharge()) {
    const int32_t charge = element->getCharge();
    s->setCharge(&charge);
  }
  s->setBoundaryCondition(element->getBoundaryCondition());
  s->setModelCompileNeeded();
  importValueAndUnits(*s);
}

namespace {

// A size in the compartment's own units turned into the given spatial
// units (a size of 1.5 litre is 1500 in millilitre), or none when those
// units cannot be turned into these.
std::optional<double> sizeIn(const Compartment& compartment, std::optional<double> size, const std::string& spatial) {
  if (!size) return size;
  const std::string own = spatialUnitsOf(compartment);
  if (own == spatial) return size;
  try {
    const double converted = getUnitManagerApiFcn()->getConverter(own, spatial).convert(*size);
    if (std::isfinite(converted) && converted >= 0.0) return converted;
  } catch (const ErrorIdException&) {
  }
  return std::nullopt;
}

// A unit text that may follow "/" and still be divided by as a whole: a
// volume of several terms ("decimeter^2*decimeter") in parentheses.
std::string asOneTerm(const std::string& units) {
  return units.find_first_of("*/") == std::string::npos ? units : "(" + units + ")";
}

// The units of a concentration of the substance per the spatial size.  A
// substance the write states as a concentration unit times the spatial
// size ("(nM)*liter" per "liter", for a unit that does not split) is that
// concentration unit itself.
std::string concentrationUnits(const std::string& substance, const std::string& spatial) {
  const std::string times = ")*" + spatial;
  if (substance.size() > times.size() + 1 && substance.front() == '(' &&
      substance.compare(substance.size() - times.size(), times.size(), times) == 0) {
    const std::string inner = substance.substr(1, substance.size() - times.size() - 1);
    if (inner.find_first_of("()") == std::string::npos) return inner;
  }
  return substance + "/" + asOneTerm(spatial);
}

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Why the value turned into the other form over the size is no number the
// model can hold in its place, or none when it is one.  A concentration
// times a size of 0 is an amount of 0; an amount over a size of 0, or a
// result beyond the range of a number (or that vanishes), keeps no meaning.
std::optional<const char*> unturnable(double value, double size, double turned) {
  if (size == 0.0 && !std::isfinite(turned)) return "its size is 0";
  if (!std::isfinite(turned)) return "the result lies beyond the range of a number";
  if (turned == 0.0 && value != 0.0 && size != 0.0) return "the result is too small for a number";
  return std::nullopt;
}

// Whether the file states the species' value in units (its own substance
// units, or the file's "substance" in a file of another tool) that the
// read could not take: a unit not read, or an id no definition covers.
bool statesUnitsNotTaken(const Species& element, const SBMLConversionContext& context) {
  return element.isSetSubstanceUnits() ? !element.getSubstanceUnits().empty() : !context.isToolVersionPresent();
}

const char* formText(SpeciesValueForm form) {
  return form == SpeciesValueForm::amount ? "an amount" : "a concentration";
}

}  // namespace

namespace kstr::sbml {

SpeciesStartValue decideSpeciesStartValue(SpeciesValueForm given, double value, SpeciesValueForm wanted,
                                          std::optional<double> sizeAtStart, const std::string& substance,
                                          const std::string& spatial) {
  const auto unitsOf = [&](SpeciesValueForm form) {
    if (substance.empty() || form == SpeciesValueForm::amount) return substance;
    return spatial.empty() ? std::string() : concentrationUnits(substance, spatial);
  };
  if (given == wanted || value == 0.0) return {value, wanted, unitsOf(wanted), nullptr};
  if (!sizeAtStart) return {value, given, unitsOf(given), "its compartment has no size at the start"};
  const double turned = wanted == SpeciesValueForm::concentration ? value / *sizeAtStart : value * *sizeAtStart;
  if (const std::optional<const char*> why = unturnable(value, *sizeAtStart, turned)) {
    return {value, given, unitsOf(given), *why};
  }
  return {turned, wanted, unitsOf(wanted), nullptr};
}

}  // namespace kstr::sbml

namespace kstr::sbml {

SpeciesUnits speciesUnitsOf(SBMLConversionContext& context, const Species& element) {
  const auto* holder = static_cast<const SBMLCompartment*>(context.findCompartmentConverter(element.getCompartment()));
  const auto* compartment = holder ? static_cast<const Compartment*>(holder->getElement()) : nullptr;
  SpeciesUnits read;
  if (element.isSetSubstanceUnits()) {
    read.substance = hostUnitFor(element.getSubstanceUnits());
  } else if (!context.isToolVersionPresent()) {
    read.substance = hostUnitFor("substance");
  }
  const bool spatialized = compartment && compartment->getSpatialDimensions() > 0;
  if (spatialized) {
    read.spatial = element.isSetSpatialSizeUnits() ? hostUnitFor(element.getSpatialSizeUnits())
                                                   : spatialUnitsOf(*compartment);
  }
  if (spatialized && read.spatial.empty() && !element.getHasOnlySubstanceUnits()) read.substance.clear();
  read.concentration = !read.substance.empty() && !element.getHasOnlySubstanceUnits() && !read.spatial.empty();
  read.units = read.concentration ? concentrationUnits(read.substance, read.spatial) : read.substance;
  return read;
}

// Without units the number is the model's as it stands, unless the file
// states it in units the read could not take: that value still says an
// amount or a concentration, and takes the form the model reads a value
// without units in like any other.  What the value must become: a
// concentration for units taken as one, an amount for units taken as an
// amount; a value whose units were refused takes the form the model gives
// a value without units (DefaultSpeciesDimension), over its compartment's
// size in its own units.
std::optional<SpeciesStart> speciesStartOf(SBMLConversionContext& context, const Species& element,
                                           const SpeciesUnits& units, bool taken, bool unitlessConcentration) {
  const bool asAmount = element.isSetInitialAmount();
  if (!asAmount && !element.isSetInitialConcentration()) return std::nullopt;
  const double value = asAmount ? element.getInitialAmount() : element.getInitialConcentration();
  if (!std::isfinite(value) || value < 0.0) return std::nullopt;
  const SpeciesValueForm given = asAmount ? SpeciesValueForm::amount : SpeciesValueForm::concentration;
  auto* holder = static_cast<SBMLCompartment*>(context.findCompartmentConverter(element.getCompartment()));
  const auto* compartment = holder ? static_cast<const Compartment*>(holder->getElement()) : nullptr;
  if (!compartment || (units.units.empty() && !statesUnitsNotTaken(element, context))) {
    return SpeciesStart{SpeciesStartValue{value, given, units.units, nullptr}, given, std::nullopt};
  }
  const bool toConcentration = taken ? units.concentration : unitlessConcentration;
  const SpeciesValueForm wanted = toConcentration ? SpeciesValueForm::concentration : SpeciesValueForm::amount;
  // The size only where the value is to be turned over it.
  std::optional<double> size;
  if (given != wanted && value != 0.0) {
    size = taken ? sizeIn(*compartment, holder->sizeAtStart(), units.spatial) : holder->sizeAtStart();
  }
  return SpeciesStart{decideSpeciesStartValue(given, value, wanted, size, units.substance, units.spatial), wanted,
                      size};
}

std::optional<SpeciesStart> speciesStartOf(SBMLConversionContext& context, const Species& element) {
  const SpeciesUnits units = speciesUnitsOf(context, element);
  bool taken = !units.units.empty();
  if (taken) {
    try {
      BSpecies::verifyUnitsStatic(units.units);
    } catch (const ErrorIdException&) {
      taken = false;
    }
  }
  const auto* holder = static_cast<const SBMLCompartment*>(context.findCompartmentConverter(element.getCompartment()));
  const auto* compartment = holder ? static_cast<const Compartment*>(holder->getElement()) : nullptr;
  const bool dimensionless = compartment && compartment->getSpatialDimensions() == 0;
  const bool unitless = unitlessIsConcentration(kelborFromHandle(context.getModelHandle()), dimensionless);
  return speciesStartOf(context, element, units, taken, unitless);
}

}  // namespace kstr::sbml

// The units SBML gives the species (speciesUnitsOf) are set first.  The
// value then takes the form of the units (speciesStartOf); where it stays
// in the form it is given in, the species takes that form's units.  When
// the units are refused, the value keeps its meaning in the form the model
// reads a value without units in.
void SBMLSpecies::importValueAndUnits(BSpecies& s) {
  Species* element = species();
  SBMLConversionContext& context = currentContext();
  const SpeciesUnits units = speciesUnitsOf(context, *element);
  const bool taken = !units.units.empty() && setUnitsOrWarn(s, units.units, "species", units.units);
  const bool asAmount = element->isSetInitialAmount();
  if (!asAmount && !element->isSetInitialConcentration()) {
    s.markInitialValueNotGiven();
    return;
  }
  const double value = asAmount ? element->getInitialAmount() : element->getInitialConcentration();
  // A value that is not a number is one the file leaves to a rule.
  if (std::isnan(value)) {
    s.markInitialValueNotGiven();
    if (!context.findAssignmentRuleOf(element->getId())) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLSpeciesValueUnset",
                    kstr::code(Code::KS_SBML_SPECIES_VALUE_UNSET),
                    asAmount ? "amount" : "concentration", name_.c_str());
    }
    return;
  }
  // An infinite or a negative value ends the read, naming the species and
  // the attribute (a negative amount ended it above, as it always has).
  if (std::isinf(value) || value < 0.0) {
    refuseValue(asAmount ? "initial amount" : "initial concentration", "species '" + name_ + "'", value);
  }
  const std::optional<SpeciesStart> decided =
      speciesStartOf(context, *element, units, taken, unitlessIsConcentration(s));
  const SpeciesStartValue& start = decided->start;
  s.setInitialValue(start.value);
  if (!start.keptBecause) return;
  // The species is read in the form its value is given in (its units then
  // say so), with the value as the file gives it: its amount (or
  // concentration) stays what the file says.
  const bool kept = taken && !start.units.empty() && setUnitsOrWarn(s, start.units, "species", start.units);
  const std::string now = kept ? start.units : s.getUnits().empty() ? "no units" : s.getUnits();
  // What the symbol of a species read as given reads in the model's formulas.
  const char* const givenForm = asAmount ? "amount" : "concentration";
  if (decided->size) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLSpeciesValueAsGiven",
                  kstr::code(Code::KS_SBML_SPECIES_VALUE_AS_GIVEN), asAmount ? "amount" : "concentration",
                  numberText(value).c_str(), name_.c_str(), formText(decided->wanted),
                  numberText(*decided->size).c_str(), element->getCompartment().c_str(), start.keptBecause,
                  now.c_str(), name_.c_str(), givenForm);
  } else {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLSpeciesValueNotConverted",
                  kstr::code(Code::KS_SBML_SPECIES_VALUE_NOT_CONVERTED), asAmount ? "amount" : "concentration",
                  numberText(value).c_str(), name_.c_str(), formText(decided->wanted),
                  element->getCompartment().c_str(), now.c_str(), name_.c_str(), givenForm);
  }
}

void SBMLSpecies::exportElement() {
  auto* s = dynamic_cast<BSpecies*>(getComponent());
  if (!s) return;
  Species* element = species();
  const std::string id = s->getID() ? s->getID() : "";
  setNameOf(*element, *s);
  checkSetter(element->setId(id), "id", id, *s);
  if (BCompartment* c = s->getCompartment(); c && c->getID()) {
    checkSetter(element->setCompartment(c->getID()), "compartment", c->getID(), *s);
  }
  exportNotesAndAnnotation(*this);
  const bool constant = plannedConstant(*s);
  checkSetter(element->setConstant(constant), "constant", flagText(constant), *s);
  const bool boundary = plannedBoundary(*s);
  checkSetter(element->setBoundaryCondition(boundary), "boundaryCondition", flagText(boundary), *s);
  if (const int charge = *s->getCharge(); charge != 0) {
    checkSetter(element->setCharge(charge), "charge", std::to_string(charge), *s);
  }
  // What the species becomes is the plan's to say.
  const ExportPlan* plan = currentContext().getExportPlan();
  if (!plan) return;
  const ExportPlan::SpeciesForm form = plan->speciesFormOf(*s);
  checkSetter(element->setHasOnlySubstanceUnits(!form.concentration), "hasOnlySubstanceUnits",
              flagText(!form.concentration), *s);
  if (form.value) writeInitialValue(*s, form.concentration, *form.value);
  if (form.substance.empty()) return;
  SBMLConversionContext& context = currentContext();
  const std::string substance = sbmlUnitReferenceFor(context, form.substance);
  const std::string spatial = form.spatial.empty() ? std::string() : sbmlUnitReferenceFor(context, form.spatial);
  if (substance.empty() || (!form.spatial.empty() && spatial.empty())) return;
  checkSetter(element->setSubstanceUnits(substance), "substanceUnits", substance, *s);
  if (!spatial.empty()) checkSetter(element->setSpatialSizeUnits(spatial), "spatialSizeUnits", spatial, *s);
}

void SBMLSpecies::writeInitialValue(const BSpecies& s, bool concentration, double value) {
  Species* element = species();
  const int status = concentration ? element->setInitialConcentration(value) : element->setInitialAmount(value);
  checkSetter(status, concentration ? "initialConcentration" : "initialAmount", value, s);
}
