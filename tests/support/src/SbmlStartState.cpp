// The values an SBML document gives at t=0, read with libSBML's trees alone.
#include "support/SbmlMeaning.hpp"

#include <sbml/SBMLTransforms.h>

#include <algorithm>
#include <cmath>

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

// Whether the value of the id may change over time in the file: a
// compartment or parameter that is not constant (level 1 states no flag: a
// rule that names it may set it), or a species that is not constant.
bool varies(const Model& model, const std::string& id) {
  const bool levelOne = model.getLevel() == 1;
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

// The algebraic rule that fixes each compartment that may vary (level 1
// states no constant flag) and no other rule or initial assignment sets:
// the first whose formula names it, where it names nothing else that may
// vary (which it might fix instead).
void StartState::findAlgebraicSizes() {
  for (unsigned i = 0; i < model_.getNumCompartments(); ++i) {
    const Compartment& c = *model_.getCompartment(i);
    const std::string& id = c.getId();
    if ((c.getLevel() != 1 && c.getConstant()) || model_.getRule(id) || model_.getInitialAssignment(id)) continue;
    for (unsigned r = 0; r < model_.getNumRules(); ++r) {
      const Rule& rule = *model_.getRule(r);
      if (rule.isAlgebraic() && rule.getMath() && namesId(*rule.getMath(), id)) {
        if (onlyVaryingName(model_, *rule.getMath(), id)) algebraicSizes_.emplace_back(id, rule.getMath());
        break;
      }
    }
  }
}

// Each such compartment's size is the root of its rule where libSBML's
// evaluation of the rule, at three sizes with every other name at its
// value now, lies on a line that is not flat.  Otherwise a size the file
// states stays; a level 1 volume left to its default is none.
void StartState::solveAlgebraicSizes() {
  for (const auto& sized : algebraicSizes_) {
    const std::string& id = sized.first;
    const ASTNode* math = sized.second;
    std::map<std::string, double> values = values_;
    const auto at = [&](double size) {
      values[id] = size;
      return SBMLTransforms::evaluateASTNode(math, values, &model_);
    };
    const double atOne = at(1.0);
    const double atThree = at(3.0);
    const double atSeven = at(7.0);
    const double slope = (atThree - atOne) / 2.0;
    const double root = 1.0 - atOne / slope;
    const double scale = std::max({std::fabs(atOne), std::fabs(atThree), std::fabs(atSeven)});
    const bool line = std::isfinite(atOne) && std::isfinite(atThree) && std::isfinite(atSeven) && slope != 0.0 &&
                      sameValue(atSeven, atOne + 6.0 * slope) && std::fabs(at(root)) <= 1e-9 * scale;
    const Compartment& c = *model_.getCompartment(id);
    if (line && root >= 0.0) {
      values_[id] = root;
    } else if (!c.isSetSize()) {
      values_[id] = std::nan("");
    }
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
