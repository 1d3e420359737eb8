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
  const StartState start(*model);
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
