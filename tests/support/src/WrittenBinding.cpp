// The SBML write against the binding, read back with libSBML alone.
#include "support/WrittenBinding.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sbml/SBMLTypes.h>
#include <testhost/TestHost.hpp>

#include "expressions/Expression.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/MathExpression.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"

namespace kstr::testing {

namespace {

using Names = std::set<std::string>;

std::string valueText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A global copy of a kinetic-law parameter, by its value.
std::string copyOf(double value) { return "a copy of " + valueText(value); }

std::string joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return "{" + text + "}";
}

// The ids of the model's components (not its sub-models'), and the value of
// each kinetic-law parameter.
struct ModelIds {
  std::set<std::string> ids;
  std::map<const KelborComponent*, double> lawParameters;
};

ModelIds idsOf(Kelbor& model) {
  ModelIds out;
  const auto note = [&out](const KelborComponent* c) {
    if (c->getID()) out.ids.insert(c->getID());
  };
  const std::unique_ptr<kstrVector<BCompartment*>> compartments(model.getAllCompartmentsInTree());
  for (const BCompartment* c : *compartments) note(c);
  const std::unique_ptr<kstrVector<BSpecies*>> species(model.getAllSpeciesInTree());
  for (const BSpecies* s : *species) note(s);
  for (const BParameter* p : *model.getParameters()) note(p);
  for (const BReaction* r : *model.getReactions()) {
    note(r);
    if (const BKineticLaw* law = r->getKineticLaw()) {
      for (const BParameter* p : *law->getParameters()) {
        note(p);
        out.lawParameters[p] = p->getInitialValue();
      }
    }
  }
  return out;
}

// What the binding says the owner's formula names, as the file must name
// it: each denoted component's id, a kinetic-law parameter of another
// owner as a copy of its value.
Names boundNames(const ExpressionBasedComponent& owner, const kstr::Expression& formula, const ModelIds& model) {
  Names names;
  kstr::Expression::ConstComponentMap tokens;
  formula.getSymbolComponentMap(tokens);
  for (const auto& entry : tokens) {
    const KelborComponent* denoted = owner.denotes(entry.first);
    if (!denoted) continue;
    const auto* law = dynamic_cast<const BKineticLaw*>(denoted->getParent());
    const auto parameter = model.lawParameters.find(denoted);
    if (law && law->getParent() != &owner && parameter != model.lawParameters.end()) {
      names.insert(copyOf(parameter->second));
    } else {
      names.insert(denoted->getID() ? denoted->getID() : "(a component without id)");
    }
  }
  return names;
}

// The names a written formula holds, as boundNames gives them: an id of
// the model's components as it stands, any other global parameter of the
// file as a copy of its value, anything else as it stands.
void addWrittenName(const std::string& name, const Model& file, const ModelIds& model, Names& names) {
  const Parameter* global = model.ids.count(name) ? nullptr : file.getParameter(name);
  names.insert(global ? copyOf(global->getValue()) : name);
}

void addWrittenNames(const ASTNode* node, const Model& file, const ModelIds& model, Names& names) {
  if (!node) return;
  if (node->getType() == AST_NAME && node->getName()) addWrittenName(node->getName(), file, model, names);
  for (unsigned i = 0; i < node->getNumChildren(); ++i) addWrittenNames(node->getChild(i), file, model, names);
}

void checkReactions(Kelbor& model, const Model& file, const ModelIds& ids, std::vector<InvariantBreach>& out) {
  std::map<std::string, const BReaction*> byId;
  for (const BReaction* r : *model.getReactions()) {
    if (r->getID()) byId[r->getID()] = r;
  }
  for (unsigned i = 0; i < file.getNumReactions(); ++i) {
    const Reaction* written = file.getReaction(i);
    if (!written->isSetKineticLaw() || !written->getKineticLaw()->isSetMath()) continue;
    const auto found = byId.find(written->getId());
    if (found == byId.end()) {
      out.push_back({"the write gives a kinetic law to a reaction the model does not hold", written->getId(), "",
                     "a reaction's id", "absent"});
      continue;
    }
    const BReaction& reaction = *found->second;
    Names names;
    addWrittenNames(written->getKineticLaw()->getMath(), file, ids, names);
    const Names bound = reaction.getReactionRateExpression()
                            ? boundNames(reaction, *reaction.getReactionRateExpression(), ids)
                            : Names();
    if (names != bound) {
      out.push_back({"the written kinetic law names otherwise than the binding",
                     std::string(reaction.getType()) + " '" + reaction.getName() + "' '" +
                         reaction.getReactionRate() + "'",
                     "", joined(bound), joined(names)});
    }
  }
}

// The bound names of the formulas not yet used that equal the written
// names: the first such one is used; false when there is none.
bool useMatching(std::vector<std::pair<Names, bool>>& bound, const Names& written) {
  for (auto& [names, used] : bound) {
    if (used || names != written) continue;
    used = true;
    return true;
  }
  return false;
}

std::string unused(const std::vector<std::pair<Names, bool>>& bound) {
  std::string text;
  for (const auto& [names, used] : bound) {
    if (!used) text += (text.empty() ? "" : ", ") + joined(names);
  }
  return text;
}

void checkRules(Kelbor& model, const Model& file, const ModelIds& ids, std::vector<InvariantBreach>& out) {
  std::vector<std::pair<Names, bool>> rules;
  for (const BRule* rule : *model.getRules()) {
    if (rule->getRuleExpression()) rules.emplace_back(boundNames(*rule, *rule->getRuleExpression(), ids), false);
  }
  for (unsigned i = 0; i < file.getNumRules(); ++i) {
    const Rule* written = file.getRule(i);
    Names names;
    if (written->isSetVariable()) addWrittenName(written->getVariable(), file, ids, names);
    addWrittenNames(written->getMath(), file, ids, names);
    if (useMatching(rules, names)) continue;
    out.push_back({"a written rule names what no rule's binding denotes",
                   "rule " + std::to_string(i + 1) + " of the file (" + written->getElementName() + ")", "",
                   "one of " + unused(rules), joined(names)});
  }
}

void checkEvents(Kelbor& model, const Model& file, const ModelIds& ids, std::vector<InvariantBreach>& out) {
  std::map<std::string, const BEvent*> byId;
  for (const BEvent* e : *model.getEvents()) {
    if (e->getID()) byId[e->getID()] = e;
  }
  for (unsigned i = 0; i < file.getNumEvents(); ++i) {
    const Event* written = file.getEvent(i);
    const auto found = byId.find(written->getId());
    if (found == byId.end()) {
      out.push_back({"the write gives an event the model does not hold", written->getId(), "", "an event's id",
                     "absent"});
      continue;
    }
    const BEvent& event = *found->second;
    const std::string owner = std::string(event.getType()) + " '" + event.getName() + "' '" + event.getTrigger() + "'";
    if (written->isSetTrigger()) {
      Names names;
      addWrittenNames(written->getTrigger()->getMath(), file, ids, names);
      const Names bound = event.getTriggerExpression() ? boundNames(event, *event.getTriggerExpression(), ids) : Names();
      if (names != bound) {
        out.push_back({"the written trigger names otherwise than the binding", owner, "", joined(bound), joined(names)});
      }
    }
    std::vector<std::pair<Names, bool>> functions;
    for (const auto& function : event.getEventFcnExpressions()) {
      if (function) functions.emplace_back(boundNames(event, *function, ids), false);
    }
    for (unsigned j = 0; j < written->getNumEventAssignments(); ++j) {
      const EventAssignment* assignment = written->getEventAssignment(j);
      Names names;
      addWrittenName(assignment->getVariable(), file, ids, names);
      addWrittenNames(assignment->getMath(), file, ids, names);
      if (!useMatching(functions, names)) {
        out.push_back({"a written event assignment names what no event function's binding denotes", owner, "",
                       "one of " + unused(functions), joined(names)});
      }
    }
  }
}

// A written rule's or event assignment's variable must be a species,
// compartment or parameter of the file's model: never the id of a kinetic
// law's own parameter, which only its law sees.
void checkVariable(const std::string& variable, const std::string& where, const Model& file,
                   std::vector<InvariantBreach>& out) {
  if (file.getSpecies(variable) || file.getCompartment(variable) || file.getParameter(variable)) return;
  out.push_back({"a written assignment's variable is no species, compartment or global parameter of the file", where,
                 "", "a global id", variable});
}

void checkVariables(const Model& file, std::vector<InvariantBreach>& out) {
  for (unsigned i = 0; i < file.getNumRules(); ++i) {
    const Rule* rule = file.getRule(i);
    if (!rule->isAlgebraic()) checkVariable(rule->getVariable(), "rule " + std::to_string(i + 1) + " of the file", file, out);
  }
  for (unsigned i = 0; i < file.getNumEvents(); ++i) {
    const Event* event = file.getEvent(i);
    for (unsigned j = 0; j < event->getNumEventAssignments(); ++j) {
      checkVariable(event->getEventAssignment(j)->getVariable(), "event '" + event->getId() + "'", file, out);
    }
  }
}

// Whether the tree names the id.
bool namesName(const ASTNode& node, const std::string& id) {
  if (node.getType() == AST_NAME && node.getName() && id == node.getName()) return true;
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    if (namesName(*node.getChild(i), id)) return true;
  }
  return false;
}

// Whether a rule of the file gives the id its value at t=0: an assignment
// rule of it, or an algebraic rule that names it.
bool fileRuleGives(const Model& file, const std::string& id) {
  for (unsigned i = 0; i < file.getNumRules(); ++i) {
    const Rule* rule = file.getRule(i);
    if (rule->isAssignment() && rule->getVariable() == id) return true;
    if (rule->isAlgebraic() && rule->getMath() && namesName(*rule->getMath(), id)) return true;
  }
  return false;
}

// A size the model holds is never lost: a compartment of dimensions whose
// capacity is given, or is the size a rule gave, is written with a size or
// with a rule of the file that gives its size at t=0.
void checkSizes(Kelbor& model, const Model& file, std::vector<InvariantBreach>& out) {
  const std::unique_ptr<kstrVector<BCompartment*>> compartments(model.getAllCompartmentsInTree());
  for (const BCompartment* c : *compartments) {
    if (!c->getID() || c->getSpatialDimensions() == 0) continue;
    if (!c->isInitialValueGiven() && !c->isCapacityFromRule()) continue;
    const Compartment* written = file.getCompartment(c->getID());
    if (!written || written->isSetSize() || fileRuleGives(file, c->getID())) continue;
    out.push_back({"a size the model holds is written neither as a size nor by a rule", "compartment '" + c->getName() + "'",
                   "", "its capacity " + valueText(c->getInitialValue()), "no size"});
  }
}

// Every error libSBML's own check finds in the file (units not checked).
void checkConsistency(SBMLDocument& document, std::vector<InvariantBreach>& out) {
  document.setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
  document.checkConsistency();
  for (unsigned i = 0; i < document.getNumErrors(); ++i) {
    const SBMLError* error = document.getError(i);
    if (error->getSeverity() < LIBSBML_SEV_ERROR) continue;
    out.push_back({"libSBML finds an error in the written file", "line " + std::to_string(error->getLine()), "",
                   "no error", std::to_string(error->getErrorId()) + ": " + error->getMessage()});
  }
}

}  // namespace

std::vector<InvariantBreach> checkWriteFollowsBinding(TestHost& host, OBInterface* model) {
  OBInterface* service = host.construct("SBMLReadWrite");
  std::string text;
  const auto error =
      TestHost::errorOf([&] { text = textOf(host.call(service, "sbmlwrite", {host.handle(model)}, 1).at(0)); });
  host.release(service);
  if (error) return {};
  return writtenBindingBreaches(*static_cast<Kelbor*>(componentOf(model)), text);
}

std::vector<InvariantBreach> writtenBindingBreaches(Kelbor& model, const std::string& text) {
  std::vector<InvariantBreach> out;
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model* file = document ? document->getModel() : nullptr;
  if (!file) {
    out.push_back({"the written text does not read as SBML", "model", "", "a model", text.substr(0, 200)});
    return out;
  }
  const ModelIds ids = idsOf(model);
  checkReactions(model, *file, ids, out);
  checkRules(model, *file, ids, out);
  checkEvents(model, *file, ids, out);
  checkVariables(*file, out);
  checkSizes(model, *file, out);
  checkConsistency(*document, out);
  return out;
}

}  // namespace kstr::testing
