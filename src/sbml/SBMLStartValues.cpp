// The values the names of a file being read have at t=0.
#include "sbml/SBMLStartValues.hpp"

#include <cmath>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "sbml/SBMLCompartment.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLSpecies.hpp"

namespace kstr::sbml {
namespace {

// Whether the file fixes a name's value, so that an algebraic rule cannot
// be what fixes it: a compartment, parameter or species whose constant
// flag (as the read takes it) is on, or whose own assignment rule sets it;
// anything else the name may denote does not vary either.
bool isFixed(SBMLConversionContext& context, const Model& model, const std::string& name) {
  if (context.findAssignmentRuleOf(name)) return true;
  if (const Parameter* p = context.findParameterElement(name)) return constantAsRead(*p, name, p->getConstant());
  if (const Species* s = context.findSpeciesElement(name)) return s->getLevel() != 1 && s->getConstant();
  if (const Compartment* c = model.getCompartment(name)) return constantAsRead(*c, name, c->getConstant());
  return true;
}

// Whether the formula names, besides the id, only what the file fixes:
// then the rule can fix nothing but the id's value.
bool fixesOnly(SBMLConversionContext& context, const Model& model, const ASTNode& math, const std::string& id) {
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME && node->getName() && id != node->getName() &&
        !isFixed(context, model, node->getName())) {
      return false;
    }
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  return true;
}

// The algebraic rules that may fix the compartment's size, in the file's
// order: each that names it while it may vary (level 1 states no constant
// flag) and no assignment or rate rule sets it, where the rule names
// nothing else that may vary (which it might fix instead).
std::vector<const Rule*> sizingAlgebraicRules(SBMLConversionContext& context, const Compartment& compartment) {
  const std::string& id = compartment.getId();
  const Model* model = compartment.getModel();
  if (!model || (compartment.getLevel() != 1 && compartment.getConstant())) return {};
  if (context.findAssignmentRuleOf(id) || context.findRateRuleOf(id)) return {};
  std::vector<const Rule*> sizing;
  for (const Rule* rule : context.findAlgebraicRulesNaming(id)) {
    if (rule->getMath() && fixesOnly(context, *model, *rule->getMath(), id)) sizing.push_back(rule);
  }
  return sizing;
}

// A finite number of 0 or more, or none.
std::optional<double> sizeValue(std::optional<double> size) {
  if (!size || !std::isfinite(*size) || *size < 0.0) return std::nullopt;
  return size;
}

}  // namespace

bool statesSize(SBMLConversionContext& context, const Compartment& element) {
  if (element.isSetSize()) return true;
  return element.isSetVolume() && sizingAlgebraicRules(context, element).empty();
}

StartValues::StartValues(SBMLConversionContext& context) : context_(context) {}

// The element's value, worked out by work the first time it is asked for
// and remembered; none while it is being worked out (a formula reading
// itself back).
template <class Work>
std::optional<double> StartValues::remembered(const SBase& element, Work&& work) {
  if (const auto found = found_.find(&element); found != found_.end()) return found->second;
  if (!open_.insert(&element).second) return std::nullopt;
  std::optional<double> value;
  try {
    value = work();
  } catch (...) {
    open_.erase(&element);
    throw;
  }
  open_.erase(&element);
  found_.emplace(&element, value);
  return value;
}

std::optional<double> StartValues::evaluate(const ASTNode& math) {
  return startValueOf(math, [this](const std::string& id) { return valueOf(id); }, &depth_);
}

std::optional<double> StartValues::sizeOf(const Compartment& compartment) {
  return remembered(compartment, [&]() -> std::optional<double> {
    const Rule* rule = context_.findAssignmentRuleOf(compartment.getId());
    if (rule) {
      if (const std::optional<double> size = sizeValue(rule->getMath() ? evaluate(*rule->getMath()) : std::nullopt)) {
        return size;
      }
    } else if (const std::optional<double> root = rootOf(compartment)) {
      byRoot_.insert(&compartment);
      return root;
    }
    // The size attribute where no rule gives the size.
    if (rule || !statesSize(context_, compartment)) return std::nullopt;
    return sizeValue(compartment.isSetSize() ? compartment.getSize() : compartment.getVolume());
  });
}

std::optional<StartValues::RuleSize> StartValues::ruleSizeOf(const Compartment& compartment) {
  const bool assigned = context_.findAssignmentRuleOf(compartment.getId()) != nullptr;
  if (!assigned && context_.findAlgebraicRulesNaming(compartment.getId()).empty()) return std::nullopt;
  const std::optional<double> size = sizeOf(compartment);
  const bool root = byRoot_.count(&compartment) > 0;
  if (!size || (!assigned && !root)) return std::nullopt;
  return RuleSize{*size, root};
}

std::optional<double> StartValues::rootOf(const Compartment& compartment) {
  const Model* model = compartment.getModel();
  if (!model || model->getNumRules() == 0) return std::nullopt;
  for (const Rule* rule : sizingAlgebraicRules(context_, compartment)) {
    const std::optional<double> root = sizeValue(linearRootAtStart(
        *rule->getMath(), compartment.getId(), [this](const std::string& id) { return valueOf(id); }, &depth_));
    if (root) return root;
  }
  return std::nullopt;
}

std::optional<double> StartValues::valueOf(const std::string& id) {
  if (const SBMLComponent* holder = context_.findCompartmentConverter(id)) {
    return sizeOf(*static_cast<const Compartment*>(holder->getElement()));
  }
  if (const Parameter* parameter = context_.findParameterElement(id)) {
    return remembered(*parameter, [&]() -> std::optional<double> {
      if (const Rule* rule = context_.findAssignmentRuleOf(id)) {
        return rule->getMath() ? evaluate(*rule->getMath()) : std::nullopt;
      }
      if (!parameter->isSetValue() || !std::isfinite(parameter->getValue())) return std::nullopt;
      return parameter->getValue();
    });
  }
  if (const Species* species = context_.findSpeciesElement(id)) {
    return remembered(*species, [&]() -> std::optional<double> {
      if (const Rule* rule = context_.findAssignmentRuleOf(id)) {
        return rule->getMath() ? evaluate(*rule->getMath()) : std::nullopt;
      }
      return speciesValue(*species);
    });
  }
  return std::nullopt;
}

std::optional<double> StartValues::speciesValue(const Species& species) {
  const std::optional<SpeciesStart> start = speciesStartOf(context_, species);
  if (!start || start->start.keptBecause) return std::nullopt;
  return start->start.value;
}

}  // namespace kstr::sbml
