// Compartments read from and written to SBML.
#include "sbml/SBMLCompartment.hpp"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Uuid.hpp>

#include "host/Host.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLMathValue.hpp"
#include "sbml/SBMLNames.hpp"
#include "sbml/SBMLUnit.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

SBMLCompartment::SBMLCompartment(Compartment* compartment) : SBMLComponent(compartment) {}

Compartment* SBMLCompartment::compartment() const { return static_cast<Compartment*>(element_); }

BCompartment* SBMLCompartment::getCompartment() const {
  return dynamic_cast<BCompartment*>(getComponent());
}

void SBMLCompartment::addToModel() {
  SBMLConversionContext& context = currentContext();
  Compartment* element = compartment();
  std::string id = element->isSetId() ? element->getId() : std::string();
  if (id.empty() && context.getSBMLLevel() == 1 && element->isSetName()) id = element->getName();
  if (id.empty()) createValidPELLAMIdFromUuidString(id);
  if (!element->isSetId()) checkSetter(element->setId(id), "id", id, *element);
  const std::string fileName = element->isSetName() ? element->getName() : id;
  const std::string name =
      chooseReadName(fileName, id, NameScope{kstr::compartment, kelborFromHandle(context.getModelHandle())});
  HostArgs args;
  args.handle(context.getModelHandle()).text(name);
  bindInterface(callAddForNamed("addcompartment", args, name, "Kestrion:INVALIDNAME_RESERVED"), true);
  context.registerCompartmentConverter(id, this);
}

namespace {

// The algebraic rule that fixes the compartment's size: one that names it
// while it may vary (level 1 states no constant flag) and no assignment or
// rate rule sets it.  Null when there is none.
// Whether a name of a formula is a quantity the file lets vary: a
// compartment, parameter or species whose constant flag (as the read takes
// it) is off.
// Parameters and species are found through the read's indexes of the
// file's elements (a file may hold tens of thousands of them).
bool mayVary(SBMLConversionContext& context, const Model& model, const std::string& name) {
  if (const Parameter* p = context.findParameterElement(name)) return !constantAsRead(*p, name, p->getConstant());
  if (const Species* s = context.findSpeciesElement(name)) return s->getLevel() == 1 || !s->getConstant();
  if (const Compartment* c = model.getCompartment(name)) return !constantAsRead(*c, name, c->getConstant());
  return false;
}

// Whether the formula names, besides the id, only what does not vary: then
// the rule can fix nothing but the id's value.
bool fixesOnly(SBMLConversionContext& context, const Model& model, const ASTNode& math, const std::string& id) {
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME && node->getName() && id != node->getName() &&
        mayVary(context, model, node->getName())) {
      return false;
    }
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  return true;
}

const Rule* sizingAlgebraicRule(SBMLConversionContext& context, const Compartment& compartment) {
  const std::string& id = compartment.getId();
  if (compartment.getLevel() != 1 && compartment.getConstant()) return nullptr;
  if (context.findAssignmentRuleOf(id) || context.findRateRuleOf(id)) return nullptr;
  const Rule* rule = context.findAlgebraicRuleNaming(id);
  // A rule that names another value that may vary may fix that value
  // instead: it fixes the size only where it can fix nothing else.
  const Model* model = compartment.getModel();
  if (!rule || !rule->getMath() || !model || !fixesOnly(context, *model, *rule->getMath(), id)) return nullptr;
  return rule;
}

// Whether the file states a size attribute: level 2's size, or level 1's
// volume (1 where the file leaves it unset, except for a compartment an
// algebraic rule may fix, which level 1 then leaves without size as level 2
// does).
bool statesSize(SBMLConversionContext& context, const Compartment& element) {
  if (element.isSetSize()) return true;
  return element.isSetVolume() && !sizingAlgebraicRule(context, element);
}

}  // namespace

void SBMLCompartment::importElement() {
  addToModel();
  importNotesAndAnnotation(*this);
  BCompartment* c = getCompartment();
  if (!c) return;
  Compartment* element = compartment();
  c->setID(element->getId().c_str());
  if (statesSize(currentContext(), *element)) {
    importSize(*c, element->isSetSize() ? element->getSize() : element->getVolume());
  } else {
    c->markInitialValueNotGiven();
  }
  c->setConstantValue(constantAsRead(*element, element->getId(), element->getConstant()));
  c->setModelCompileNeeded();
  // A file of another tool means SBML's default units where it names none;
  // this tool's own files name every unit they mean.
  const std::string units = element->isSetUnits()          ? hostUnitFor(element->getUnits())
                            : currentContext().isToolVersionPresent() ? std::string()
                                                                      : defaultSpatialUnits(element->getSpatialDimensions());
  if (!units.empty()) setUnitsOrWarn(*c, units, "compartment", units);
  c->setSpatialDimensionsWithoutUnits(element->getSpatialDimensions());
}

// A size that is not a number is one the file leaves to a rule: read as
// not given, with a warning when no rule assigns it.  An infinite or a
// negative size ends the read, naming the compartment and the attribute.
void SBMLCompartment::importSize(BCompartment& c, double size) {
  const Compartment& element = *compartment();
  if (std::isnan(size)) {
    c.markInitialValueNotGiven();
    if (!currentContext().findAssignmentRuleOf(element.getId())) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLCompartmentSizeUnset",
                    kstr::code(Code::KS_SBML_COMPARTMENT_SIZE_UNSET), c.getName().c_str());
    }
    return;
  }
  if (std::isinf(size) || size < 0.0) {
    refuseValue(currentContext().getSBMLLevel() == 1 ? "volume" : "size", "compartment '" + c.getName() + "'", size);
  }
  c.setInitialValue(size);
}

namespace {

// Parameters read through each other's assignment rules, at most (a longer
// chain, or a loop, has no value at t=0 here).
constexpr unsigned kDeepestParameterChain = 64;

// A finite number of 0 or more, or none.
std::optional<double> sizeValue(double size) {
  if (!std::isfinite(size) || size < 0.0) return std::nullopt;
  return size;
}

// The value at t=0 of a name in a compartment's rule: another compartment's
// size at t=0, a parameter's value or a species' symbol (its assignment
// rule's, where one sets it); none for anything else.
std::optional<double> startValueOfName(SBMLConversionContext& context, const std::string& id, unsigned depth);

std::optional<double> ruleValueAtStart(SBMLConversionContext& context, const Rule& rule, unsigned depth) {
  const ASTNode* math = rule.getMath();
  if (!math) return std::nullopt;
  return startValueOf(*math, [&context, depth](const std::string& id) { return startValueOfName(context, id, depth); });
}

// What a species' symbol reads at t=0 as the file states it: its amount
// where the symbol means one (only substance units, or a compartment of no
// dimensions), else its concentration; a value given in the other form is
// turned over its compartment's size at t=0.
std::optional<double> speciesValueAtStart(SBMLConversionContext& context, const Species& species) {
  const bool asAmount = species.isSetInitialAmount();
  if (!asAmount && !species.isSetInitialConcentration()) return std::nullopt;
  const double value = asAmount ? species.getInitialAmount() : species.getInitialConcentration();
  if (!std::isfinite(value)) return std::nullopt;
  auto* holder = static_cast<SBMLCompartment*>(context.findCompartmentConverter(species.getCompartment()));
  if (!holder) return std::nullopt;
  const auto* compartment = static_cast<const Compartment*>(holder->getElement());
  const bool symbolIsAmount = species.getHasOnlySubstanceUnits() || compartment->getSpatialDimensions() == 0;
  if (symbolIsAmount == asAmount || value == 0.0) return value;
  const std::optional<double> size = holder->sizeAtStart();
  if (!size) return std::nullopt;
  const double turned = asAmount ? value / *size : value * *size;
  if (!std::isfinite(turned)) return std::nullopt;
  return turned;
}

std::optional<double> startValueOfName(SBMLConversionContext& context, const std::string& id, unsigned depth) {
  if (auto* holder = static_cast<SBMLCompartment*>(context.findCompartmentConverter(id))) return holder->sizeAtStart();
  const Parameter* parameter = context.findParameterElement(id);
  const Species* species = parameter ? nullptr : context.findSpeciesElement(id);
  if ((!parameter && !species) || depth >= kDeepestParameterChain) return std::nullopt;
  if (const Rule* rule = context.findAssignmentRuleOf(id)) return ruleValueAtStart(context, *rule, depth + 1);
  if (species) return speciesValueAtStart(context, *species);
  if (!parameter->isSetValue() || !std::isfinite(parameter->getValue())) return std::nullopt;
  return parameter->getValue();
}


}  // namespace

std::optional<double> SBMLCompartment::sizeAtStart() {
  if (sizeAtStart_) return *sizeAtStart_;
  if (sizing_) return std::nullopt;
  const Compartment& element = *compartment();
  SBMLConversionContext& context = currentContext();
  const Model* model = element.getModel();
  std::optional<double> size;
  const bool ruled = model && model->getNumRules() > 0;
  const Rule* algebraic = ruled ? sizingAlgebraicRule(context, element) : nullptr;
  if (const Rule* rule = ruled ? context.findAssignmentRuleOf(element.getId()) : nullptr) {
    sizing_ = true;
    const std::optional<double> value = ruleValueAtStart(context, *rule, 0);
    sizing_ = false;
    if (value) size = sizeValue(*value);
  } else if (algebraic && algebraic->getMath()) {
    sizing_ = true;
    const std::optional<double> root = linearRootAtStart(
        *algebraic->getMath(), element.getId(),
        [&context](const std::string& id) { return startValueOfName(context, id, 0); });
    sizing_ = false;
    if (root) size = sizeValue(*root);
  }
  // The size attribute where no rule gives the size.
  if (!size && !context.findAssignmentRuleOf(element.getId()) && statesSize(context, element)) {
    size = sizeValue(element.isSetSize() ? element.getSize() : element.getVolume());
  }
  sizeAtStart_ = size;
  return size;
}

void SBMLCompartment::exportElement() {
  BCompartment* c = getCompartment();
  if (!c) return;
  exportNotesAndAnnotation(*this);
  Compartment* element = compartment();
  const std::string id = c->getID() ? c->getID() : "";
  checkSetter(element->setId(id), "id", id, *c);
  setNameOf(*element, *c);
  const bool constant = plannedConstant(*c);
  checkSetter(element->setConstant(constant), "constant", flagText(constant), *c);
  if (BCompartment* owner = c->getOwner(); owner && owner->getID()) {
    checkSetter(element->setOutside(owner->getID()), "outside", owner->getID(), *c);
  }
  const unsigned dimensions = static_cast<unsigned>(c->getSpatialDimensions());
  checkSetter(element->setSpatialDimensions(dimensions), "spatialDimensions", std::to_string(dimensions), *c);
  // A compartment of no dimensions has no size.
  const std::optional<double> size = plannedInitialValue(*c);
  if (size && dimensions > 0) checkSetter(element->setSize(*size), "size", *size, *c);
  const std::string& units = c->getUnits();
  if (units.empty()) return;
  const std::string unitId = unitReferenceOrWarn(currentContext(), units, *c);
  if (!unitId.empty()) checkSetter(element->setUnits(unitId), "units", unitId, *c);
}

namespace kstr::sbml {

std::string defaultSpatialUnits(unsigned dimensions) {
  static const char* const kDefaults[] = {nullptr, "length", "area", "volume"};
  if (dimensions == 0 || dimensions > 3) return std::string();
  return hostUnitFor(kDefaults[dimensions]);
}

std::string spatialUnitsOf(const Compartment& compartment) {
  if (compartment.isSetUnits()) return hostUnitFor(compartment.getUnits());
  return defaultSpatialUnits(compartment.getSpatialDimensions());
}

// A file of another tool (or of versions before 2.2.0) with one compartment
// whose name equals its id reads that compartment as "unnamed".
void importCompartments(SBMLConversionContext& context, Model& model) {
  std::vector<std::pair<BCompartment*, std::string>> outsides;
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    Compartment* element = model.getCompartment(i);
    auto converter = std::make_unique<SBMLCompartment>(element);
    SBMLCompartment* raw = converter.get();
    // The converter belongs to the context from here on (addToModel
    // registers it under its id once the compartment exists).
    context.adoptConverter(converter.release());
    raw->importElement();
    if (element->isSetOutside() && !element->getOutside().empty()) {
      outsides.emplace_back(raw->getCompartment(), element->getOutside());
    }
  }
  if (model.getNumCompartments() == 1 && context.isToolVersionBelow(2, 2.0, 0.0)) {
    Compartment* only = model.getCompartment(0);
    auto* converter = static_cast<SBMLCompartment*>(context.findCompartmentConverter(only->getId()));
    if (converter && converter->getCompartment() && only->isSetName() && only->getName() == only->getId()) {
      converter->getCompartment()->setName("unnamed");
    }
  }
  kstrVector<std::pair<BCompartment*, BCompartment*>> nesting;
  for (const auto& [compartment, outside] : outsides) {
    if (!compartment) continue;
    auto* owner = static_cast<SBMLCompartment*>(context.findCompartmentConverter(outside));
    if (!owner || !owner->getCompartment()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_UNKNOWN_OUTSIDE_COMPARTMENT",
                    kstr::code(Code::KS_SBML_UNKNOWN_OUTSIDE_COMPARTMENT), compartment->getName().c_str(),
                    outside.c_str());
      continue;
    }
    nesting.emplace_back(compartment, owner->getCompartment());
  }
  kelborFromHandle(context.getModelHandle())->nestCompartments(nesting);
}

void refuseOutsideLoops(const Model& model) {
  std::unordered_map<std::string, const Compartment*> byId;
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    const Compartment* element = model.getCompartment(i);
    byId.emplace(element->getId(), element);
  }
  const auto outsideOf = [&byId](const Compartment* element) -> const Compartment* {
    if (!element->isSetOutside()) return nullptr;
    auto found = byId.find(element->getOutside());
    return found == byId.end() ? nullptr : found->second;
  };
  // Each chain is followed until it ends, meets a compartment an earlier
  // chain reached (which ends without a loop) or comes back into itself.
  enum class Seen : unsigned char { OnChain, Done };
  std::unordered_map<const Compartment*, Seen> seen;
  std::vector<const Compartment*> chain;
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    chain.clear();
    const Compartment* at = model.getCompartment(i);
    while (at && !seen.count(at)) {
      seen.emplace(at, Seen::OnChain);
      chain.push_back(at);
      at = outsideOf(at);
    }
    if (at && seen.at(at) == Seen::OnChain) {
      kstr_error("Kestrion:SBML_COMPARTMENT_OUTSIDE_LOOP", kstr::code(Code::KS_SBML_COMPARTMENT_OUTSIDE_LOOP),
                 at->getId().c_str());
    }
    for (const Compartment* reached : chain) seen[reached] = Seen::Done;
  }
}

}  // namespace kstr::sbml
