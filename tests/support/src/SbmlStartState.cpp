// The values an SBML document gives at t=0, read with libSBML's trees alone.
#include "support/SbmlMeaning.hpp"

#include <sbml/SBMLTransforms.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

namespace sbmlmeaning {
bool namesId(const ASTNode& node, const std::string& id) {
  if (node.getType() == AST_NAME && node.getName() && id == node.getName()) return true;
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    if (namesId(*node.getChild(i), id)) return true;
  }
  return false;
}

bool namedByAlgebraicRule(const Model& model, const std::string& id) {
  for (unsigned i = 0; i < model.getNumRules(); ++i) {
    const Rule& rule = *model.getRule(i);
    if (rule.isAlgebraic() && rule.getMath() && namesId(*rule.getMath(), id)) return true;
  }
  return false;
}

namespace {

// Whether an algebraic rule may fix the value of the id in the file: a
// compartment or parameter that is not constant (level 1 states no flag: a
// rule that names it may set it), or a species that is not constant, and
// that no assignment rule of its own sets.
bool varies(const Model& model, const std::string& id) {
  const bool levelOne = model.getLevel() == 1;
  if (const Rule* own = model.getRule(id); own && own->isAssignment()) return false;
  if (const Compartment* c = model.getCompartment(id)) {
    return levelOne ? (model.getRule(id) || namedByAlgebraicRule(model, id)) : !c->getConstant();
  }
  if (const Parameter* p = model.getParameter(id)) {
    return levelOne ? (model.getRule(id) || namedByAlgebraicRule(model, id)) : !p->getConstant();
  }
  if (const Species* s = model.getSpecies(id)) return levelOne || !s->getConstant();
  return false;
}

// Whether every name of the formula but the id is a value that does not
// vary.
bool onlyVaryingName(const Model& model, const ASTNode& node, const std::string& id) {
  if (node.getType() == AST_NAME && node.getName() && id != node.getName() && varies(model, node.getName())) {
    return false;
  }
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    if (!onlyVaryingName(model, *node.getChild(i), id)) return false;
  }
  return true;
}

}  // namespace

// The algebraic rules that may fix each compartment that may vary (level
// 1 states no constant flag) and no other rule or initial assignment sets:
// every one whose formula names it, where it names nothing else that may
// vary (which it might fix instead), in the file's order.
void StartState::findAlgebraicSizes() {
  for (unsigned i = 0; i < model_.getNumCompartments(); ++i) {
    const Compartment& c = *model_.getCompartment(i);
    const std::string& id = c.getId();
    if ((c.getLevel() != 1 && c.getConstant()) || model_.getRule(id) || model_.getInitialAssignment(id)) continue;
    for (unsigned r = 0; r < model_.getNumRules(); ++r) {
      const Rule& rule = *model_.getRule(r);
      if (rule.isAlgebraic() && rule.getMath() && namesId(*rule.getMath(), id) &&
          onlyVaryingName(model_, *rule.getMath(), id)) {
        algebraicSizes_.emplace_back(id, rule.getMath());
      }
    }
  }
}

namespace {

// The root of a function that libSBML's evaluation shows is a line: its
// value b at 0 and its slope over a span that grows until the values part
// give a first guess -b / slope; the slope measured again between 0 and
// twice that guess, where the line has risen as far as it fell, gives the
// root to rounding.  The values at 1, 3 and 7, and at half, once and twice
// the root, must lie on the line.  None for a line that is flat or no
// line.
std::optional<double> rootOfLine(const std::function<double(double)>& at) {
  const double b = at(0.0);
  const double atOne = at(1.0);
  const double atThree = at(3.0);
  const double atSeven = at(7.0);
  if (!std::isfinite(b) || !std::isfinite(atOne) || !std::isfinite(atThree) || !std::isfinite(atSeven)) {
    return std::nullopt;
  }
  const double scale = std::max({std::fabs(b), std::fabs(atOne), std::fabs(atThree), std::fabs(atSeven)});
  const auto onLine = [](double value, double expected, double scale) {
    return std::fabs(value - expected) <= 1e-9 * scale;
  };
  if (!onLine(atThree, b + 3.0 * (atOne - b), scale) || !onLine(atSeven, b + 7.0 * (atOne - b), scale)) {
    return std::nullopt;
  }
  if (b == 0.0) return atOne != 0.0 ? std::optional<double>(0.0) : std::nullopt;
  double span = 1.0;
  double there = atOne;
  while (there == b && span < 1e300) {
    span *= 1e8;
    there = at(span);
    if (!std::isfinite(there)) return std::nullopt;
  }
  if (there == b) return std::nullopt;
  const double guess = -b * span / (there - b);
  const double twice = at(2.0 * guess);
  if (!std::isfinite(guess) || !std::isfinite(twice) || twice == b) return std::nullopt;
  double root = -b * (2.0 * guess) / (twice - b);
  // One step from the root along that slope takes what rounding left.
  const double slope = (twice - b) / (2.0 * guess);
  const double left = at(root);
  if (std::isfinite(left) && left != 0.0) root -= left / slope;
  const double around = std::max(std::fabs(b), std::fabs(at(2.0 * root)));
  if (!onLine(at(root), 0.0, around) || !onLine(at(root / 2.0), b / 2.0, around) ||
      !onLine(at(2.0 * root), -b, around)) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

// Each such compartment's size is the root of the first of its rules where
// libSBML's evaluation of the rule, with every other name at its value
// now, is a line with a root of 0 or more.  Otherwise a size the file
// states stays; a level 1 volume left to its default is none.
void StartState::solveAlgebraicSizes() {
  std::set<std::string> solved;
  for (const auto& sized : algebraicSizes_) {
    const std::string& id = sized.first;
    if (solved.count(id)) continue;
    const ASTNode* math = sized.second;
    std::map<std::string, double> values = values_;
    const std::optional<double> root = rootOfLine([&](double size) {
      values[id] = size;
      return SBMLTransforms::evaluateASTNode(math, values, &model_);
    });
    if (root && *root >= 0.0) {
      values_[id] = *root;
      solved.insert(id);
      algebraicallySized_.insert(id);
    }
  }
  for (const auto& sized : algebraicSizes_) {
    if (solved.count(sized.first)) continue;
    algebraicallySized_.erase(sized.first);
    if (!model_.getCompartment(sized.first)->isSetSize()) values_[sized.first] = std::nan("");
  }
}

StartState::StartState(const Model& model) : model_(model) {
  for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
    const Compartment& c = *model.getCompartment(i);
    values_[c.getId()] = hasSize(c) ? c.getSize() : std::nan("");
  }
  for (unsigned i = 0; i < model.getNumParameters(); ++i) {
    const Parameter& p = *model.getParameter(i);
    values_[p.getId()] = p.isSetValue() ? p.getValue() : std::nan("");
  }
  findAlgebraicSizes();
  solveAlgebraicSizes();
  speciesSymbols();
  // What sets a value at t=0: the initial assignments, then the assignment
  // rules (which hold at every time, t=0 too).
  std::vector<std::pair<std::string, const ASTNode*>> setters;
  for (unsigned i = 0; i < model.getNumInitialAssignments(); ++i) {
    const InitialAssignment& a = *model.getInitialAssignment(i);
    if (a.getMath()) setters.emplace_back(a.getSymbol(), a.getMath());
  }
  for (unsigned i = 0; i < model.getNumRules(); ++i) {
    const Rule& rule = *model.getRule(i);
    if (rule.isAssignment() && rule.getMath()) setters.emplace_back(rule.getVariable(), rule.getMath());
  }
  for (const auto& [variable, math] : setters) assigned_.insert(variable);
  // A setter may read the variable of another: turns until none changes
  // (one for each setter at most).
  for (size_t turn = 0; turn <= setters.size(); ++turn) {
    bool changed = false;
    for (const auto& [variable, math] : setters) {
      double value = std::nan("");
      try {
        value = evaluateIn(*math, nullptr);
      } catch (const MathError&) {
      }
      double& held = values_[variable];
      changed = changed || !sameValue(held, value);
      held = value;
    }
    solveAlgebraicSizes();
    speciesSymbols();
    if (!changed) break;
  }
}

// Each species' symbol from its initial amount or concentration and its
// compartment's size as it now stands; a species a rule assigns keeps the
// rule's value.
void StartState::speciesSymbols() {
  for (unsigned i = 0; i < model_.getNumSpecies(); ++i) {
    const Species& s = *model_.getSpecies(i);
    if (assigned_.count(s.getId())) continue;
    const Compartment* c = model_.getCompartment(s.getCompartment());
    const double size = c ? values_[c->getId()] : std::nan("");
    const bool dimensionless = c && c->getSpatialDimensions() == 0;
    double value = std::nan("");
    if (s.isSetInitialAmount()) {
      value = s.getHasOnlySubstanceUnits() || dimensionless ? s.getInitialAmount() : s.getInitialAmount() / size;
    } else if (s.isSetInitialConcentration()) {
      value = s.getHasOnlySubstanceUnits() ? s.getInitialConcentration() * size : s.getInitialConcentration();
    }
    values_[s.getId()] = value;
  }
}

double StartState::evaluateIn(const ASTNode& math, const KineticLaw* law) const {
  const NameValue valueOf = [this, law](const std::string& id) -> double {
    if (id == "time") return 0.0;
    if (law) {
      if (const Parameter* local = law->getParameter(id)) return local->isSetValue() ? local->getValue() : std::nan("");
    }
    const auto it = values_.find(id);
    if (it != values_.end()) return it->second;
    if (const Reaction* r = model_.getReaction(id)) {
      const KineticLaw* rate = r->getKineticLaw();
      if (!rate || !rate->getMath()) throw MathError("reaction '" + id + "' has no kinetic law");
      if (++depth_ > 64) {
        depth_ = 0;
        throw MathError("reactions name each other in a loop");
      }
      const double value = evaluateIn(*rate->getMath(), rate);
      --depth_;
      return value;
    }
    throw MathError("'" + id + "' names nothing in the file");
  };
  return evaluate(math, valueOf, model_);
}

std::optional<double> StartState::valueOf(const std::string& id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? std::nullopt : std::optional<double>(it->second);
}

std::optional<double> StartState::sizeOf(const std::string& compartment) const {
  if (!model_.getCompartment(compartment)) return std::nullopt;
  const std::optional<double> size = valueOf(compartment);
  return size && std::isfinite(*size) ? size : std::nullopt;
}

}  // namespace sbmlmeaning
