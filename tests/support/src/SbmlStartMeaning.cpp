// A written SBML file's meaning at the start against the engine's.
#include "support/SbmlStartMeaning.hpp"

#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "support/SbmlMeaning.hpp"

namespace sbmlmeaning {
namespace {

std::string shortText(const std::string& text) { return text.size() > 4000 ? text.substr(0, 4000) + "..." : text; }

std::string numberText(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// The file's values at its own start: compartments' sizes, species'
// symbols (an amount or a concentration as hasOnlySubstanceUnits says),
// parameters' values, with the assignment rules applied; a reaction's id
// stands for its kinetic law's value.
class FileStart {
 public:
  explicit FileStart(const Model& model) : model_(model) {
    for (unsigned i = 0; i < model.getNumCompartments(); ++i) {
      const Compartment& c = *model.getCompartment(i);
      given_[c.getId()] = c.isSetSize() ? c.getSize() : std::nan("");
    }
    for (unsigned i = 0; i < model.getNumParameters(); ++i) {
      const Parameter& p = *model.getParameter(i);
      given_[p.getId()] = p.isSetValue() ? p.getValue() : std::nan("");
    }
    values_ = given_;
    speciesSymbols();
    // An assignment rule may read the variable of another: turns until
    // none changes (one for each rule at most).
    for (unsigned turn = 0; turn <= model.getNumRules(); ++turn) {
      bool changed = false;
      for (unsigned i = 0; i < model.getNumRules(); ++i) {
        const Rule& rule = *model.getRule(i);
        if (!rule.isAssignment() || !rule.isSetMath()) continue;
        double value = std::nan("");
        try {
          value = evaluateIn(*rule.getMath(), nullptr);
        } catch (const MathError&) {
        }
        double& held = values_[rule.getVariable()];
        changed = changed || !sameValue(held, value);
        held = value;
        assigned_.insert(rule.getVariable());
      }
      speciesSymbols();
      if (!changed) break;
    }
  }

  // The value of the tree in the scope of a kinetic law (its local
  // parameters first), or of the model (law null).
  double evaluateIn(const ASTNode& math, const KineticLaw* law) const {
    const NameValue valueOf = [this, law](const std::string& id) -> double {
      if (id == "time") return 0.0;
      if (law) {
        if (const Parameter* local = law->getParameter(id)) {
          return local->isSetValue() ? local->getValue() : std::nan("");
        }
      }
      const auto it = values_.find(id);
      if (it != values_.end()) return it->second;
      if (const Reaction* r = model_.getReaction(id)) {
        const KineticLaw* rate = r->getKineticLaw();
        if (!rate || !rate->isSetMath()) throw MathError("reaction '" + id + "' has no kinetic law");
        if (++depth_ > 64) throw MathError("reactions name each other in a loop");
        const double value = evaluateIn(*rate->getMath(), rate);
        --depth_;
        return value;
      }
      throw MathError("'" + id + "' names nothing in the file");
    };
    return evaluate(math, valueOf, model_);
  }

  std::optional<double> valueOf(const std::string& id) const {
    const auto it = values_.find(id);
    return it == values_.end() ? std::nullopt : std::optional<double>(it->second);
  }

 private:
  // Each species' symbol from its initial amount or concentration and its
  // compartment's size as it now stands; a species a rule assigns keeps
  // the rule's value.
  void speciesSymbols() {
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

  const Model& model_;
  std::map<std::string, double> given_;
  std::map<std::string, double> values_;
  std::set<std::string> assigned_;
  mutable unsigned depth_ = 0;
};

// The formulas of the file, by the keys of EngineStart::formulas, with the
// law whose scope each is evaluated in.
struct FileFormula {
  const ASTNode* math;
  const KineticLaw* law;
};

std::map<std::string, FileFormula> formulasOf(const Model& model) {
  std::map<std::string, FileFormula> formulas;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    const KineticLaw* law = r.getKineticLaw();
    if (law && law->isSetMath()) formulas["rate " + r.getId()] = {law->getMath(), law};
  }
  unsigned algebraic = 0;
  for (unsigned i = 0; i < model.getNumRules(); ++i) {
    const Rule& rule = *model.getRule(i);
    if (!rule.isSetMath()) continue;
    std::string key;
    if (rule.isAlgebraic()) {
      key = "algebraic " + std::to_string(++algebraic);
    } else if (rule.isRate()) {
      key = "raterule " + rule.getVariable();
    } else {
      const bool initial = rule.getMetaId().find("initialAssignment") != std::string::npos;
      key = (initial ? "initial " : "assignment ") + rule.getVariable();
    }
    formulas[key] = {rule.getMath(), nullptr};
  }
  for (unsigned i = 0; i < model.getNumEvents(); ++i) {
    const Event& e = *model.getEvent(i);
    if (e.isSetTrigger() && e.getTrigger()->isSetMath()) formulas["trigger " + e.getId()] = {e.getTrigger()->getMath(), nullptr};
    for (unsigned k = 0; k < e.getNumEventAssignments(); ++k) {
      const EventAssignment& a = *e.getEventAssignment(k);
      if (a.isSetMath()) formulas["event " + e.getId() + " " + a.getVariable()] = {a.getMath(), nullptr};
    }
  }
  return formulas;
}

bool excused(const EngineStart& engine, const EngineStart::Formula& formula, const std::vector<Warning>& warnings) {
  for (const auto& [id, text] : warnings) {
    if (engine.noExcuse.count(id)) continue;
    for (const std::string& shown : formula.shown) {
      if (!shown.empty() && text.find(shown) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> startMeaningFaults(const std::string& text, const EngineStart& engine,
                                            const std::vector<Warning>& warnings) {
  std::vector<std::string> faults;
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model* model = document ? document->getModel() : nullptr;
  if (!model) return {"the text holds no model:\n" + shortText(text)};
  const FileStart start(*model);
  const std::map<std::string, FileFormula> written = formulasOf(*model);
  // The ids whose start a formula left out would have given, and what
  // reads them.
  std::set<std::string> leftToTheFile;
  for (const auto& [key, formula] : engine.formulas) {
    if (!written.count(key) && !formula.variable.empty()) leftToTheFile.insert(formula.variable);
  }
  std::set<std::string> tainted;
  for (bool grew = !leftToTheFile.empty(); grew;) {
    grew = false;
    for (const auto& [key, formula] : engine.formulas) {
      if (tainted.count(key)) continue;
      const bool reads = std::any_of(formula.reads.begin(), formula.reads.end(),
                                     [&leftToTheFile](const std::string& id) { return leftToTheFile.count(id) > 0; });
      if (!reads) continue;
      tainted.insert(key);
      if (!formula.variable.empty()) leftToTheFile.insert(formula.variable);
      grew = true;
    }
  }
  for (const auto& [key, formula] : engine.formulas) {
    const auto found = written.find(key);
    if (found == written.end()) {
      if (!excused(engine, formula, warnings)) {
        faults.push_back(key + " (" + (formula.shown.empty() ? "" : formula.shown.front()) +
                         ") is not in the file, and no warning names it");
      }
      continue;
    }
    if (!formula.value.stable || tainted.count(key)) continue;
    double value = std::nan("");
    try {
      value = start.evaluateIn(*found->second.math, found->second.law);
    } catch (const MathError& e) {
      faults.push_back(key + " cannot be evaluated in the file: " + e.what());
      continue;
    }
    if (!sameValue(value, formula.value.value)) {
      faults.push_back(key + " (" + (formula.shown.empty() ? "" : formula.shown.front()) + ") is " +
                       numberText(value) + " in the file at the start, " + numberText(formula.value.value) +
                       " in the engine");
    }
  }
  for (const auto& [key, formula] : written) {
    if (!engine.someFormulas && !engine.formulas.count(key)) {
      faults.push_back(key + " is in the file, but the model holds no such formula");
    }
  }
  for (const auto& [id, expected] : engine.quantities) {
    const std::optional<double> value = start.valueOf(id);
    if (!value) {
      faults.push_back("'" + id + "' is not in the file");
      continue;
    }
    if (expected.stable && !leftToTheFile.count(id) && !sameValue(*value, expected.value)) {
      faults.push_back("'" + id + "' is " + numberText(*value) + " in the file at the start, " +
                       numberText(expected.value) + " in the engine");
    }
  }
  if (!faults.empty()) faults.push_back("in:\n" + shortText(text));
  return faults;
}

}  // namespace sbmlmeaning
