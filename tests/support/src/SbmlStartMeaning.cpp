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

bool namedByAWarning(const EngineStart& engine, const EngineStart::Formula& formula,
                     const std::vector<Warning>& warnings) {
  for (const auto& [id, text] : warnings) {
    if (engine.noExcuse.count(id)) continue;
    for (const std::string& shown : formula.shown) {
      if (!shown.empty() && text.find(shown) != std::string::npos) return true;
    }
  }
  return false;
}

// True when the variable's start is read back through the assignments'
// reads (its own formula's reads included): a loop.
bool readsItselfBack(const EngineStart& engine, const EngineStart::Formula& formula) {
  std::map<std::string, const EngineStart::Formula*> assigning;
  for (const auto& [key, f] : engine.formulas) {
    if (!f.variable.empty() && key.rfind("rate ", 0) != 0) assigning.emplace(f.variable, &f);
  }
  std::vector<std::string> pending = formula.reads;
  std::set<std::string> seen;
  while (!pending.empty()) {
    const std::string id = pending.back();
    pending.pop_back();
    if (id == formula.variable) return true;
    if (!seen.insert(id).second) continue;
    if (const auto it = assigning.find(id); it != assigning.end()) {
      pending.insert(pending.end(), it->second->reads.begin(), it->second->reads.end());
    }
  }
  return false;
}

// The keys of the formulas no file can hold: those that call a function
// with a count of arguments SBML math does not take, and those that read
// the variable or the rate of one (in turns).
std::set<std::string> unholdable(const EngineStart& engine) {
  std::set<std::string> keys;
  std::set<std::string> ids;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [key, formula] : engine.formulas) {
      if (keys.count(key)) continue;
      const bool reads = std::any_of(formula.reads.begin(), formula.reads.end(),
                                     [&ids](const std::string& id) { return ids.count(id) > 0; });
      if (!formula.unwritable && !reads) continue;
      keys.insert(key);
      if (!formula.variable.empty()) ids.insert(formula.variable);
      grew = true;
    }
  }
  return keys;
}

// The event a formula's key belongs to ("trigger E", "event E v"), or "".
std::string eventOf(const std::string& key) {
  std::istringstream words(key);
  std::string kind;
  std::string event;
  words >> kind >> event;
  return kind == "trigger" || kind == "event" ? event : std::string();
}

// Why the file may leave the formula out, from a closed list of reasons the
// file and the model's declared formulas show; none when no such reason
// holds (a value the write "cannot evaluate" is never one: the file's
// evaluation computes it).
std::optional<std::string> leftOutReason(const std::string& key, const EngineStart::Formula& formula,
                                         const EngineStart& engine, const Model& file,
                                         const std::map<std::string, FileFormula>& written,
                                         const std::set<std::string>& noFileHolds, bool wholeEvent = true) {
  if (key.rfind("rate ", 0) == 0 && engine.reactionsWithoutSpecies.count(key.substr(5))) {
    return "a reaction without species, which level 2 version 1 cannot hold";
  }
  if (noFileHolds.count(key)) return "no SBML math holds it or what it reads";
  const bool initial = key.rfind("initial ", 0) == 0;
  if (initial && formula.value.stable && !std::isfinite(formula.value.value)) {
    return "its value at the start is no finite number, which no initial value holds";
  }
  for (const std::string& id : formula.reads) {
    if (engine.ratesNotStated.count(id)) return "it reads the rate of '" + id + "', whose law states none";
    if (!initial && engine.formulas.count("rate " + id) && !written.count("rate " + id)) {
      return "it names the reaction '" + id + "', whose rate the file does not hold";
    }
  }
  if (!formula.variable.empty() && key.rfind("rate ", 0) != 0 && readsItselfBack(engine, formula)) {
    return "it reads its own variable back";
  }
  if (key.rfind("event ", 0) == 0) {
    const std::string variable = key.substr(key.rfind(' ') + 1);
    const Rule* rule = file.getRule(variable);
    if (rule && rule->isAssignment() && rule->getMetaId().find("initialAssignment") == std::string::npos) {
      return "an assignment rule of the file sets '" + variable + "' at all times";
    }
  }
  // An event is left out whole where its trigger, or the math of an
  // assignment, cannot be written, or where none of its assignments is
  // written.
  const std::string event = eventOf(key);
  if (event.empty() || !wholeEvent) return std::nullopt;
  bool noAssignment = true;
  for (const auto& [other, f] : engine.formulas) {
    if (other == key || eventOf(other) != event) continue;
    const bool trigger = other.rfind("trigger ", 0) == 0;
    if (written.count(other)) {
      noAssignment = noAssignment && trigger;
      continue;
    }
    const bool excused = leftOutReason(other, f, engine, file, written, noFileHolds, false).has_value();
    if (excused && (trigger || noFileHolds.count(other))) return "its event is left out";
    noAssignment = noAssignment && (trigger || excused);
  }
  if (key.rfind("trigger ", 0) == 0 && noAssignment) return "none of its event's assignments is written";
  return std::nullopt;
}

// Each species the file changes moves at the start as the engine means,
// where every reaction that changes it in the model is written with its
// rate and that rate's value is stable and given by the file's own
// numbers; a law no one factor carries is named by a warning.
void speedFaults(const Model& file, const StartState& start, const EngineStart& engine,
                 const std::map<std::string, FileFormula>& written, const std::set<std::string>& tainted,
                 const std::vector<Warning>& warnings, std::vector<std::string>& faults) {
  for (const std::string& reaction : engine.notCarried) {
    const auto formula = engine.formulas.find("rate " + reaction);
    if (formula == engine.formulas.end() || !written.count("rate " + reaction)) continue;
    bool named = false;
    for (const auto& [id, text] : warnings) {
      named = named || (id == "Kestrion:SBMLLawScaleNotCarried" && !formula->second.shown.empty() &&
                        text.find(formula->second.shown.front()) != std::string::npos);
    }
    if (!named) faults.push_back("rate " + reaction + " has no one SI factor, and no warning names it");
  }
  const std::map<std::string, double> speeds = speciesSpeeds(file, start);
  for (const auto& [id, expected] : engine.speeds) {
    const auto speed = speeds.find(id);
    // A species the file makes boundary (a rule sets it) moves by no law.
    if (speed == speeds.end() || !expected.value.stable) continue;
    const bool comparable = std::all_of(expected.reactions.begin(), expected.reactions.end(), [&](const std::string& r) {
      return written.count("rate " + r) && !tainted.count("rate " + r);
    });
    if (!comparable) continue;
    const bool withinTerms = std::fabs(speed->second - expected.value.value) <= 1e-9 * expected.magnitude;
    if (!sameValue(speed->second, expected.value.value) && !withinTerms) {
      faults.push_back("species '" + id + "' changes by " + numberText(speed->second) +
                       " per time in the file at the start, by " + numberText(expected.value.value) +
                       " in the engine");
    }
  }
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
  const std::set<std::string> noFileHolds = unholdable(engine);
  // The ids whose start a formula left out would have given, and what
  // reads them.
  // An initial assignment the file holds as its variable's value at the
  // start (the engine's; where that value is not stable, any value a
  // warning names it for) is not left out.
  const auto asValue = [&](const std::string& key, const EngineStart::Formula& formula) {
    if (key.rfind("initial ", 0) != 0) return false;
    const std::optional<double> value = start.valueOf(formula.variable);
    if (!value) return false;
    return formula.value.stable ? sameValue(*value, formula.value.value)
                                : namedByAWarning(engine, formula, warnings);
  };
  // A value held only where a warning names it (the engine's is not
  // stable) is any value: what reads it is left to that warning too.
  std::set<std::string> leftToTheFile;
  for (const auto& [key, formula] : engine.formulas) {
    if (!written.count(key) && (!asValue(key, formula) || !formula.value.stable) && !formula.variable.empty()) {
      leftToTheFile.insert(formula.variable);
    }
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
    if (found == written.end() && asValue(key, formula)) continue;
    if (found == written.end()) {
      const std::string shown = formula.shown.empty() ? "" : formula.shown.front();
      if (!namedByAWarning(engine, formula, warnings)) {
        faults.push_back(key + " (" + shown + ") is not in the file, and no warning names it");
      } else if (!tainted.count(key) && !leftOutReason(key, formula, engine, *model, written, noFileHolds)) {
        // (A formula that reads what a formula left out gives is left to
        // that one's reason.)
        faults.push_back(key + " (" + shown + ") is not in the file, for no reason the file shows");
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
    // A law written as a factor times the rate (the write's choice of the
    // file's substance) is compared through the speeds of its species.
    if (found->second.law && found->second.law->isSetMetaId() &&
        found->second.law->getMetaId().rfind("lawFactor", 0) == 0) {
      continue;
    }
    const double expected = formula.value.value;
    if (!sameValue(value, expected)) {
      faults.push_back(key + " (" + (formula.shown.empty() ? "" : formula.shown.front()) + ") is " +
                       numberText(value) + " in the file at the start, " + numberText(expected) +
                       " in the engine");
    }
  }
  for (const auto& [key, formula] : written) {
    if (!engine.someFormulas && !engine.formulas.count(key)) {
      faults.push_back(key + " is in the file, but the model holds no such formula");
    }
  }
  speedFaults(*model, start, engine, written, tainted, warnings, faults);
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
  if (engine.verified) {
    for (std::string& invalid : errorsOf(*document)) faults.push_back(std::move(invalid));
  }
  if (!faults.empty()) faults.push_back("in:\n" + shortText(text));
  return faults;
}

}  // namespace sbmlmeaning
