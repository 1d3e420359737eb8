// What a kinetic law does to the species it changes, in the engine's two
// compiles and in SBML.
#include "sbml/SBMLLawScale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include <sbml/SBMLTypes.h>

#include "kinetics/UnitMeaning.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLMathValue.hpp"
#include "sbml/SBMLRateUnits.hpp"

namespace kstr::sbml {

using OVUnits::DimensionExponents;
using OVUnits::UnitDescription;

std::optional<UnitDescription> siMeaningOf(const std::string& units) {
  if (units.empty()) return UnitDescription{};
  // Asked for by a running read or write, each text is worked out once.
  SBMLConversionContext* context = isConversionRunning() ? &currentContext() : nullptr;
  if (context) {
    if (const std::optional<UnitDescription>* known = context->findUnitMeaning(units)) return *known;
  }
  std::optional<UnitDescription> meaning = kstr::units::meaningOfText(units);
  if (meaning && (meaning->offset != 0.0 || !std::isfinite(meaning->factor) || meaning->factor <= 0.0)) {
    meaning.reset();
  }
  if (context) context->setUnitMeaning(units, meaning);
  return meaning;
}

std::optional<UnitDescription> quantityMeaningOf(const KelborComponent& component) {
  const auto* quantity = dynamic_cast<const QuantityComponent*>(&component);
  return quantity ? siMeaningOf(quantity->getUnits()) : std::nullopt;
}

std::optional<UnitDescription> timeMeaningOf(const Kelbor* model) { return siMeaningOf(modelTimeUnits(model)); }

bool countsAsConcentration(const BSpecies& species) {
  const BCompartment* compartment = species.getCompartment();
  if (compartment && compartment->getSpatialDimensions() == 0) return false;
  const std::string& units = species.getUnits();
  if (units.empty()) return unitlessIsConcentration(species);
  const std::optional<UnitDescription> meaning = kstr::units::meaningOfText(units);
  return meaning && meaning->exponents[OVUnits::kMetre] < 0;
}

namespace {

UnitDescription times(const UnitDescription& a, const UnitDescription& b, int sign = 1) {
  UnitDescription product;
  product.factor = sign > 0 ? a.factor * b.factor : a.factor / b.factor;
  for (int d = 0; d < OVUnits::kNumBaseDimensions; ++d) product.exponents[d] = a.exponents[d] + sign * b.exponents[d];
  return product;
}

}  // namespace

std::optional<UnitDescription> amountMeaningOf(const BSpecies& species) {
  const std::optional<UnitDescription> own = siMeaningOf(species.getUnits());
  if (!own || !countsAsConcentration(species)) return own;
  const BCompartment* compartment = species.getCompartment();
  const std::optional<UnitDescription> size = compartment ? siMeaningOf(compartment->getUnits()) : UnitDescription{};
  if (!size) return std::nullopt;
  return times(*own, *size);
}

namespace {

bool sameFactor(double a, double b) { return kstr::units::isSameMeaningFactor(a / b); }

// A formula's units as the walk knows them: the factor (none, any for a
// zero, which every factor keeps, or a value) and the dimension (none,
// any for a zero, or the exponents).
struct Units {
  enum Kind { none, any, known };
  Kind factorKind = none;
  double factor = 1.0;
  Kind dimensionKind = none;
  DimensionExponents dimension{};
  bool undeclared = false;

  static Units zero() { return {any, 1.0, any, {}, false}; }
  static Units plain() { return {known, 1.0, known, {}, false}; }
  static Units of(const UnitDescription& meaning, bool undeclared) {
    Units u{known, meaning.factor, known, meaning.exponents, undeclared};
    if (!std::isfinite(meaning.factor) || meaning.factor <= 0.0) u.factorKind = none;
    return u;
  }
  // A value the SI compile scales by no factor, and one of no dimension.
  bool keepsFactor() const {
    return factorKind == any || (factorKind == known && kstr::units::isSameMeaningFactor(factor));
  }
  bool keepsDimension() const {
    return dimensionKind == any || (dimensionKind == known && dimension == DimensionExponents{});
  }
};

bool anyUndeclared(const std::vector<Units>& children) {
  return std::any_of(children.begin(), children.end(), [](const Units& u) { return u.undeclared; });
}

// The one factor and dimension of terms that must agree (a sum, the values
// of a piecewise, a comparison's operands).
Units agreed(const std::vector<Units>& children) {
  Units result = Units::zero();
  result.undeclared = anyUndeclared(children);
  for (const Units& u : children) {
    if (u.factorKind == Units::none || result.factorKind == Units::none) {
      result.factorKind = Units::none;
    } else if (u.factorKind == Units::known) {
      if (result.factorKind == Units::any) {
        result.factorKind = Units::known;
        result.factor = u.factor;
      } else if (!sameFactor(result.factor, u.factor)) {
        result.factorKind = Units::none;
      }
    }
    if (u.dimensionKind == Units::none || result.dimensionKind == Units::none) {
      result.dimensionKind = Units::none;
    } else if (u.dimensionKind == Units::known) {
      if (result.dimensionKind == Units::any) {
        result.dimensionKind = Units::known;
        result.dimension = u.dimension;
      } else if (result.dimension != u.dimension) {
        result.dimensionKind = Units::none;
      }
    }
  }
  return result;
}

Units product(const std::vector<Units>& children, bool quotient) {
  Units result = Units::plain();
  result.undeclared = anyUndeclared(children);
  bool zero = false;
  for (size_t i = 0; i < children.size(); ++i) {
    const Units& u = children[i];
    const bool divisor = quotient && i > 0;
    if (u.factorKind == Units::any && u.dimensionKind == Units::any) {
      // Over a zero means no number at all.
      if (divisor) return {};
      zero = true;
      continue;
    }
    if (u.factorKind == Units::none) result.factorKind = Units::none;
    if (u.dimensionKind == Units::none) result.dimensionKind = Units::none;
    if (result.factorKind == Units::known) {
      result.factor = divisor ? result.factor / u.factor : result.factor * u.factor;
    }
    for (int d = 0; d < OVUnits::kNumBaseDimensions; ++d) {
      result.dimension[d] += divisor ? -u.dimension[d] : u.dimension[d];
    }
  }
  if (zero) return {Units::any, 1.0, Units::any, {}, result.undeclared};
  if (result.factorKind == Units::known && (!std::isfinite(result.factor) || result.factor <= 0.0)) {
    result.factorKind = Units::none;
  }
  return result;
}

// The value of a subtree that names nothing (an exponent, a root's
// degree), or none.
std::optional<double> constantOf(const ASTNode& math) {
  return startValueOf(math, [](const std::string&) { return std::optional<double>(); });
}

// base^e of a constant exponent e (a root's degree inverted).
Units power(const Units& base, double e) {
  if (e == 0.0) return Units::plain();
  if (base.factorKind == Units::any && base.dimensionKind == Units::any) return e > 0.0 ? base : Units{};
  Units result = base;
  if (result.factorKind == Units::known) {
    result.factor = std::pow(base.factor, e);
    if (!std::isfinite(result.factor) || result.factor <= 0.0) result.factorKind = Units::none;
  }
  if (result.dimensionKind == Units::known) {
    for (int d = 0; d < OVUnits::kNumBaseDimensions; ++d) {
      const double exponent = base.dimension[d] * e;
      // A dimension to a power it does not take whole is none.
      if (std::fabs(exponent - std::round(exponent)) > 1e-9) {
        result.dimensionKind = Units::none;
        break;
      }
      result.dimension[d] = static_cast<int>(std::lround(exponent));
    }
  }
  return result;
}

// A power whose exponent may vary keeps a value only where neither it nor
// its exponent has units; a function keeps its value only where no
// argument has units.
Units kept(const std::vector<Units>& children) {
  Units result = Units::plain();
  result.undeclared = anyUndeclared(children);
  for (const Units& u : children) {
    if (!u.keepsFactor()) result.factorKind = Units::none;
    if (!u.keepsDimension()) result.dimensionKind = Units::none;
  }
  return result;
}

// A truth value (a comparison, a piecewise's condition) has the same truth
// at every factor where its operands agree.
Units truth(const Units& operands) {
  Units result = Units::plain();
  result.undeclared = operands.undeclared;
  if (operands.factorKind == Units::none) result.factorKind = Units::none;
  if (operands.dimensionKind == Units::none) result.dimensionKind = Units::none;
  return result;
}

double numberOf(const ASTNode& node) {
  return node.isInteger() ? static_cast<double>(node.getInteger()) : node.getReal();
}

Units powerNode(const ASTNode& node, const std::vector<Units>& children) {
  const bool root = node.getType() == AST_FUNCTION_ROOT;
  if (root && children.size() == 1) return power(children[0], 0.5);
  if (children.size() != 2) return {};
  // A root's first operand is its degree.
  const Units& base = root ? children[1] : children[0];
  const ASTNode& exponentNode = *node.getChild(root ? 0 : 1);
  const std::optional<double> e = constantOf(exponentNode);
  if (e && std::isfinite(*e) && *e != 0.0) return power(base, root ? 1.0 / *e : *e);
  return base.factorKind == Units::any ? Units{} : kept(children);
}

// The units of one node from its children's.
Units unitsOfNode(const ASTNode& node, const std::vector<Units>& children, const NameMeaning& nameMeaning,
                  const UnitDescription& time) {
  // A number states no units.
  if (node.isNumber()) {
    Units number = numberOf(node) == 0.0 ? Units::zero() : Units::plain();
    number.undeclared = true;
    return number;
  }
  switch (node.getType()) {
    case AST_NAME: {
      const std::optional<UnitDescription> meaning = nameMeaning(node);
      if (!meaning) return {};
      const bool undeclared = meaning->exponents == DimensionExponents{} && meaning->factor == 1.0;
      return Units::of(*meaning, undeclared);
    }
    case AST_NAME_TIME:
      return Units::of(time, false);
    case AST_NAME_AVOGADRO:
    case AST_CONSTANT_E:
    case AST_CONSTANT_PI:
    case AST_CONSTANT_TRUE:
    case AST_CONSTANT_FALSE: {
      // A constant states no units.
      Units constant = node.getType() == AST_CONSTANT_FALSE ? Units::zero() : Units::plain();
      constant.undeclared = true;
      return constant;
    }
    case AST_PLUS:
    case AST_MINUS:
    case AST_FUNCTION_MIN:
    case AST_FUNCTION_MAX:
      return agreed(children);
    case AST_TIMES:
      return product(children, false);
    case AST_DIVIDE:
      return product(children, true);
    case AST_POWER:
    case AST_FUNCTION_POWER:
    case AST_FUNCTION_ROOT:
      return powerNode(node, children);
    case AST_FUNCTION_ABS:
    case AST_FUNCTION_DELAY:
      return children.empty() ? Units{} : children[0];
    case AST_FUNCTION_PIECEWISE: {
      // Values, each but the last followed by its condition.
      std::vector<Units> values;
      std::vector<Units> conditions;
      for (size_t i = 0; i < children.size(); ++i) (i % 2 == 0 ? values : conditions).push_back(children[i]);
      Units result = agreed(values);
      const Units condition = kept(conditions);
      if (condition.factorKind == Units::none) result.factorKind = Units::none;
      if (condition.dimensionKind == Units::none) result.dimensionKind = Units::none;
      result.undeclared = anyUndeclared(children);
      return result;
    }
    case AST_RELATIONAL_EQ:
    case AST_RELATIONAL_GEQ:
    case AST_RELATIONAL_GT:
    case AST_RELATIONAL_LEQ:
    case AST_RELATIONAL_LT:
    case AST_RELATIONAL_NEQ:
      return truth(agreed(children));
    case AST_LOGICAL_AND:
    case AST_LOGICAL_NOT:
    case AST_LOGICAL_OR:
    case AST_LOGICAL_XOR:
      return kept(children);
    case AST_LAMBDA:
      return {};
    default:
      // Any other function (a floor, an exponential, a logical operator, a
      // call of a name) keeps its value only where no argument has units.
      return kept(children);
  }
}

}  // namespace

FormulaUnits formulaUnitsOf(const ASTNode& math, const NameMeaning& nameMeaning, const UnitDescription& time) {
  // The nodes in the order a walk meets them, each after its parent: taken
  // from the end, every node comes after its children.
  std::vector<const ASTNode*> order;
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    order.push_back(node);
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  std::unordered_map<const ASTNode*, Units> units;
  units.reserve(order.size());
  std::vector<Units> children;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const ASTNode& node = **it;
    children.clear();
    for (unsigned i = 0; i < node.getNumChildren(); ++i) children.push_back(units.at(node.getChild(i)));
    units.emplace(&node, unitsOfNode(node, children, nameMeaning, time));
  }
  const Units& whole = units.at(&math);
  FormulaUnits result;
  result.undeclared = whole.undeclared;
  // A formula that is always zero moves nothing, at any factor.
  if (whole.factorKind != Units::none) result.scale = whole.factorKind == Units::any ? 1.0 : whole.factor;
  if (whole.dimensionKind == Units::known) result.dimension = whole.dimension;
  return result;
}

double scaledNumber(double value, double factor) {
  const double product = value * factor;
  if (!std::isfinite(product) || product == 0.0) return product;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", product);
  const double shortest = std::strtod(text, nullptr);
  const double ulp = std::fabs(std::nextafter(product, 0.0) - product);
  return std::fabs(shortest - product) <= 2 * ulp ? shortest : product;
}

bool amountPerTime(const FormulaUnits& units, const UnitDescription& time,
                   const std::vector<ReferenceMeaning>& references) {
  if (!units.dimension) return false;
  bool any = false;
  for (const ReferenceMeaning& r : references) {
    if (!r.changes) continue;
    if (!r.amount) return false;
    const UnitDescription perTime = times(*r.amount, time, -1);
    if (perTime.exponents != *units.dimension) return false;
    any = true;
  }
  return any;
}

namespace {

bool changesAny(const std::vector<ReferenceMeaning>& references) {
  return std::any_of(references.begin(), references.end(), [](const ReferenceMeaning& r) { return r.changes; });
}

// The form of a law: its SI meaning (each changed species' conversion set
// by conversionOf from its amount's factor and the law's scale per the
// model's time), or its number's where the law changes no species or its
// units are no amount per time of them, or none where no one factor
// carries it.
template <class ConversionOf>
LawForm lawForm(const FormulaUnits& units, const UnitDescription& time, const std::vector<ReferenceMeaning>& references,
                ConversionOf conversionOf) {
  LawForm form;
  form.conversions.assign(references.size(), 1.0);
  if (!changesAny(references) || !amountPerTime(units, time, references)) return form;
  if (!units.scale) {
    form.meaning = LawForm::Meaning::notCarried;
    return form;
  }
  form.meaning = LawForm::Meaning::si;
  const double scale = *units.scale * time.factor;
  for (size_t i = 0; i < references.size(); ++i) {
    if (references[i].changes) form.conversions[i] = conversionOf(references[i].amount->factor, scale);
  }
  return form;
}

}  // namespace

LawForm writtenLawForm(const FormulaUnits& units, const UnitDescription& time,
                       const std::vector<ReferenceMeaning>& references, std::optional<double> substanceFactor) {
  // The law counts its extent in the file's substance, or, in a file of no
  // units, in its rate's own scale: its number is then the model's.  A
  // species the law does not change keeps its stoichiometry.
  LawForm form = lawForm(units, time, references, [&](double amount, double scale) {
    return (substanceFactor ? *substanceFactor : scale) / amount;
  });
  if (form.meaning == LawForm::Meaning::si && substanceFactor) {
    form.factor = *units.scale * time.factor / *substanceFactor;
  }
  return form;
}

LawForm readLawForm(double lawFactor, const FormulaUnits& units, const UnitDescription& time,
                    const std::vector<ReferenceMeaning>& references, bool ownForm) {
  // A file's number moves each species by its stoichiometry: the model's
  // rate, of that SI scale, must be the number over lawFactor.
  LawForm form = lawForm(units, time, references,
                         [lawFactor](double amount, double scale) { return lawFactor * amount / scale; });
  if (form.meaning != LawForm::Meaning::si || ownForm) return form;
  for (size_t i = 0; i < references.size(); ++i) {
    if (!references[i].changes) continue;
    form.factor = scaledNumber(1.0, form.conversions[i]);
    break;
  }
  for (size_t i = 0; i < references.size(); ++i) {
    if (references[i].changes) form.conversions[i] /= form.factor;
  }
  return form;
}

}  // namespace kstr::sbml
