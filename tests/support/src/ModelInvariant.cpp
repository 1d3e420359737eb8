// The model's name invariant checked from the engine's own records: the
// dump of a model, the check of one state and the comparisons of two.
#include "support/ModelInvariant.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <boost/shared_ptr.hpp>
#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <qx/qx.hpp>

#include "core/ComponentKind.hpp"
#include "expressions/AssignmentExpression.hpp"
#include "expressions/Expression.hpp"
#include "expressions/MathExpression.hpp"
#include "expressions/ReactionExpression.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/UnitUsers.hpp"
#include "model/ComponentIds.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"
#include "variants_doses/BPatchQuad.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/Variant.hpp"

namespace kstr::testing {

// The result reads "rule: owner, token 't': expected X, actual Y", and the token part is left out
// when the token is empty.
std::string describe(const InvariantBreach& b) {
  std::string out = b.rule + ": " + b.owner;
  if (!b.token.empty()) out += ", token '" + b.token + "'";
  return out + ": expected " + b.expected + ", actual " + b.actual;
}

// One line is written per breach, each ending in a newline; no breaches give an empty string.
std::string describe(const std::vector<InvariantBreach>& breaches) {
  std::string out;
  for (const InvariantBreach& b : breaches) out += describe(b) + "\n";
  return out;
}

namespace {

using ExpressionPtr = boost::shared_ptr<kstr::Expression>;

// The text of the pointer is printed with %p. It tells apart components that lie outside the
// model, and it keeps the waiting entries of different models apart in dumpModels.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A component of the model as a breach names it.
std::string labelOf(const KelborComponent* c) {
  // The type text is followed by the qualified name in single quotes.
  std::string name = kstr::qualifiedNameOf(c);
  return std::string(c->getType()) + " '" + name + "'";
}

// The model's components and owners, in the engine's order.
struct ModelParts {
  std::vector<KelborComponent*> components;  // compartments, species, parameters, reactions
  std::vector<ExpressionBasedComponent*> owners;  // reactions, rules, events
  // The kinetic law of each reaction that has one; the parameters of these laws are also listed in
  // components.
  std::vector<BKineticLaw*> laws;
};

// Components come in this order: compartments and species of the whole tree, the model's
// parameters, and then each reaction followed by its law's parameters. A reaction appears both as
// a component and as an owner. Only the vectors returned by getAll*InTree are owned here and freed
// by the unique_ptr.
ModelParts partsOf(Kelbor& model) {
  ModelParts parts;
  std::unique_ptr<kstrVector<BCompartment*>> compartments(model.getAllCompartmentsInTree());
  for (BCompartment* c : *compartments) parts.components.push_back(c);
  std::unique_ptr<kstrVector<BSpecies*>> species(model.getAllSpeciesInTree());
  for (BSpecies* s : *species) parts.components.push_back(s);
  for (BParameter* p : *model.getParameters()) parts.components.push_back(p);
  for (BReaction* r : *model.getReactions()) {
    parts.components.push_back(r);
    parts.owners.push_back(r);
    if (BKineticLaw* law = r->getKineticLaw()) {
      parts.laws.push_back(law);
      for (BParameter* p : *law->getParameters()) parts.components.push_back(p);
    }
  }
  for (BRule* rule : *model.getRules()) parts.owners.push_back(rule);
  for (BEvent* event : *model.getEvents()) parts.owners.push_back(event);
  return parts;
}

// An owner's expressions with their slot names.
std::vector<std::pair<std::string, ExpressionPtr>> expressionsOf(ExpressionBasedComponent* owner) {
  std::vector<std::pair<std::string, ExpressionPtr>> out;
  // The slot names are fixed per kind of owner, and the event functions are numbered from 1
  // ("EventFcns 1", "EventFcns 2"). Null expressions are removed at the end, so callers may
  // dereference every pair they get.
  if (auto* r = dynamic_cast<BReaction*>(owner)) {
    out.emplace_back("ReactionRate", r->getReactionRateExpression());
    out.emplace_back("Reaction", r->getReactionExpression());
  } else if (auto* rule = dynamic_cast<BRule*>(owner)) {
    out.emplace_back("Rule", rule->getRuleExpression());
  } else if (auto* event = dynamic_cast<BEvent*>(owner)) {
    out.emplace_back("Trigger", event->getTriggerExpression());
    size_t i = 0;
    for (const auto& f : event->getEventFcnExpressions()) out.emplace_back("EventFcns " + std::to_string(++i), f);
  }
  std::erase_if(out, [](const auto& slot) { return !slot.second; });
  return out;
}

// The label of an owner's slot; a rule or event is known by its place.
std::string ownerLabel(Kelbor& model, const KelborComponent* owner, const std::string& slot) {
  std::string label = labelOf(owner);
  // Rules and events get their 1-based list position: a rule at position 0 is labelled "#1".
  // Reactions get no number, and neither does an owner with a negative position.
  const int place = model.getListPosition(owner);
  if (place >= 0 && owner->getEnumType() != kstr::reaction) label += " #" + std::to_string(place + 1);
  return label + " " + slot;
}

// A reaction goes to the BReaction overload of resolveSymbol, which is the lookup every text of
// the reaction gets; rules and events use the general overload.
KelborComponent* freshResolution(Kelbor& model, ExpressionBasedComponent* owner, const std::string& token) {
  if (auto* r = dynamic_cast<BReaction*>(owner)) return model.resolveSymbol(token, r);
  return model.resolveSymbol(token, owner);
}

// Each slot records its label, its text, a map with one entry per distinct token to the component
// it is bound to, and in positions every occurrence of a token in order with its resolution.
// stored marks these as expression slots, as opposed to the law-variable, variant and dose
// entries; only stored entries feed the listener check and the positional comparison.
void dumpExpressions(Kelbor& model, const ModelParts& parts, ModelDump& dump) {
  for (ExpressionBasedComponent* owner : parts.owners) {
    for (const auto& [slot, e] : expressionsOf(owner)) {
      ModelDump::Reference& ref = dump.references[{owner, slot}];
      ref.label = ownerLabel(model, owner, slot);
      ref.text = e->getExpressionString();
      if (!ref.text.empty() && !e->isSyntacticallyValid()) ref.label += " (does not parse)";
      auto* reaction = dynamic_cast<BReaction*>(owner);
      if (reaction && slot == "ReactionRate" && reaction->getKineticLaw() &&
          !reaction->getKineticLaw()->getParameterVariableNames().empty()) {
        ref.label += " (composed by its kinetic law)";
        ref.composed = reaction->getKineticLaw()->getAbstractName() != "Unknown";
      }
      ref.stored = true;
      kstr::Expression::ConstComponentMap map;
      e->getSymbolComponentMap(map);
      for (const auto& [token, component] : map) ref.tokens[token] = component;
      std::vector<std::string> sequence;
      e->appendTokenSequence(sequence);
      for (const std::string& token : sequence) ref.positions.emplace_back(token, e->getResolvedComponent(token));
    }
  }
}

// A kinetic law's variable names are its reaction's references: each is
// the text its token in the composed rate takes, so it denotes what that
// token would, resolved as every text of the reaction is (a species comes
// before a parameter of the same name).
void dumpLawVariables(Kelbor& model, const ModelParts& parts, ModelDump& dump) {
  // The static_cast relies on each law's parent being its reaction. Slots are named
  // "ParameterVariableNames 1", "SpeciesVariableNames 2" and so on. Each token maps the raw name
  // to the resolution of its read form, or to nullptr when the read form is empty.
  for (BKineticLaw* law : parts.laws) {
    auto* reaction = static_cast<BReaction*>(law->getParent());
    auto add = [&](const char* property, size_t i, const std::string& name, bool species) {
      const std::string slot = property + (" " + std::to_string(i + 1));
      ModelDump::Reference& ref = dump.references[{reaction, slot}];
      ref.label = ownerLabel(model, reaction, slot);
      ref.text = name;
      const std::string read = BKineticLaw::readVariableName(name, species);
      ref.tokens[name] = read.empty() ? nullptr : freshResolution(model, reaction, read);
    };
    const auto& names = law->getParameterVariableNames();
    for (size_t i = 0; i < names.size(); ++i) {
      add("ParameterVariableNames", i, names[i], false);
      // named is the parameter object at that index. checkReferenceKept uses it to let a variable
      // follow a renamed parameter.
      dump.references[{reaction, "ParameterVariableNames " + std::to_string(i + 1)}].named =
          law->findParameterApiObjectAt(static_cast<unsigned>(i));
    }
    const auto& species = law->getSpeciesVariableNames();
    for (size_t i = 0; i < species.size(); ++i) add("SpeciesVariableNames", i, species[i], true);
  }
}

// Each quad of a variant becomes a slot "Content i", resolved by a partially qualified lookup of
// the quad's type; a type keyword that names no component gives nullptr. A dose contributes its
// target and duration-parameter slots, but only when their text is not empty.
void dumpVariantsAndDoses(Kelbor& model, ModelDump& dump) {
  for (uint64_t v = 0; v < model.getNumVariants(); ++v) {
    const Variant* variant = model.getVariantAt(v);
    std::unique_ptr<kstrVector<const BPatchQuad*>> quads(variant->getQuads());
    for (size_t i = 0; i < quads->size(); ++i) {
      const BPatchQuad* quad = (*quads)[i];
      const std::string slot = "Content " + std::to_string(i + 1);
      ModelDump::Reference& ref = dump.references[{variant, slot}];
      ref.label = "variant '" + variant->getName() + "' " + slot;
      ref.text = qxArrayToStdString(quad->getName());
      const kstr::bcomptype kind = kstr::componentTypeFromKeyword(quad->getStringType());
      ref.tokens[ref.text] = kind == kstr::not_a_component ? nullptr : model.getPartiallyQualifiedComponent(ref.text, kind);
    }
  }
  for (uint64_t d = 0; d < model.getNumDoses(); ++d) {
    const Dose* dose = model.getDoseAt(d);
    auto add = [&](const char* slot, const std::string& text, const KelborComponent* found) {
      if (text.empty()) return;
      ModelDump::Reference& ref = dump.references[{dose, slot}];
      ref.label = "dose '" + dose->getName() + "' " + slot;
      ref.text = text;
      ref.tokens[text] = found;
    };
    add("TargetName", dose->getTargetName(), dose->resolveTarget(&model));
    add("DurationParameterName", dose->getDurationParameterName(), dose->resolveDurationParameter(&model));
  }
}

// A null component is shown as "nothing" and a component of the model as its label. Any other
// pointer is shown with its address, so a binding to a foreign or stale component shows up
// distinctly in a breach.
std::string describeComponent(const std::map<const KelborComponent*, std::string>& live, const KelborComponent* c) {
  if (!c) return "nothing";
  auto found = live.find(c);
  return found != live.end() ? found->second : "a component not in the model (" + address(c) + ")";
}

}  // namespace

// Components are keyed by pointer, with their label, their name (or the default name when the name
// is empty) and the owners that listen to them. The three reference sources then fill references.
// Waiting holds the symbol table's pending listeners by name, and names whose set is null are
// skipped.
ModelDump dumpModel(Kelbor& model) {
  ModelDump dump;
  const ModelParts parts = partsOf(model);
  for (const KelborComponent* c : parts.components) {
    dump.components[c] = labelOf(c);
    dump.names[c] = c->getName().empty() ? c->getDefaultName() : c->getName();
    auto& listeners = dump.listeners[c];
    for (const auto* l : c->getListeners()) listeners.insert(l);
  }
  for (const BKineticLaw* law : parts.laws) {
    for (const BParameter* p : *law->getParameters()) dump.lawParameters.insert(p);
  }
  for (const KelborComponent* c : parts.components) {
    if (c->getEnumType() == kstr::reaction) dump.reactions.insert(c);
  }
  dumpExpressions(model, parts, dump);
  dumpLawVariables(model, parts, dump);
  dumpVariantsAndDoses(model, dump);
  for (const auto& [name, set] : model.getSymbolTable()->getPendingListeners()) {
    if (!set) continue;
    auto& waiting = dump.waiting[name];
    for (const auto* l : *set) waiting.insert(l);
  }
  return dump;
}

// insert keeps the first entry for a key that occurs twice. Waiting names are prefixed with their
// model's address, so one name pending in two models stays as two entries.
ModelDump dumpModels(const std::vector<Kelbor*>& models) {
  ModelDump all;
  for (Kelbor* model : models) {
    ModelDump one = dumpModel(*model);
    all.components.insert(one.components.begin(), one.components.end());
    all.names.insert(one.names.begin(), one.names.end());
    all.references.insert(one.references.begin(), one.references.end());
    all.listeners.insert(one.listeners.begin(), one.listeners.end());
    all.lawParameters.insert(one.lawParameters.begin(), one.lawParameters.end());
    all.reactions.insert(one.reactions.begin(), one.reactions.end());
    for (auto& [name, listeners] : one.waiting) all.waiting[address(model) + " " + name] = std::move(listeners);
  }
  return all;
}

namespace {

// Each reference of a dump by its label: its text and what each token
// denotes by the component's label.
std::map<std::string, std::string> readableReferences(const ModelDump& dump) {
  // The entries are keyed by label and not by pointer, so two models whose objects differ can
  // still be compared. Tokens are listed in the map's sorted order, and a later reference with the
  // same label replaces an earlier one.
  std::map<std::string, std::string> out;
  for (const auto& [key, reference] : dump.references) {
    std::string line = "'" + reference.text + "':";
    for (const auto& [token, denoted] : reference.tokens) line += " " + token + " -> " + describeComponent(dump.components, denoted);
    out[reference.label] = line;
  }
  return out;
}

}  // namespace

// Bindings are compared through labels. A copy whose token is still bound to one of the original's
// components shows that component as "a component not in the model", so its line differs from the
// original's.
std::vector<InvariantBreach> compareCopy(Kelbor& original, Kelbor& copy) {
  std::vector<InvariantBreach> out;
  const auto was = readableReferences(dumpModel(original));
  const auto is = readableReferences(dumpModel(copy));
  for (const auto& [label, line] : was) {
    auto found = is.find(label);
    if (found == is.end()) {
      out.push_back({"a copy of the model lost a reference", label, "", line, "absent"});
    } else if (found->second != line) {
      out.push_back({"a copy of the model denotes otherwise", label, "", line, found->second});
    }
  }
  for (const auto& [label, line] : is) {
    if (!was.count(label)) out.push_back({"a copy of the model gained a reference", label, "", "absent", line});
  }
  return out;
}

std::vector<InvariantBreach> checkVerifyReportsUnresolved(Kelbor& model) {
  std::vector<InvariantBreach> out;
  std::string report;
  // Verify's failure message is the report. If verify returns normally, the report stays empty and
  // every unresolved token below counts as not reported.
  try {
    model.verifyExpressions();
  } catch (const std::exception& e) {
    report = e.what();
  }
  kstr_stacked_clear();
  std::set<std::string> unbound;
  // Verify covers the whole tree below the model: every sub-model's owners
  // too.
  std::vector<ExpressionBasedComponent*> owners;
  std::vector<Kelbor*> tree{&model};
  // An index loop is used because the vector grows in the body, which would invalidate a
  // range-for. The vector is a worklist that reaches every sub-model breadth-first.
  for (size_t i = 0; i < tree.size(); ++i) {
    const ModelParts parts = partsOf(*tree[i]);
    owners.insert(owners.end(), parts.owners.begin(), parts.owners.end());
    for (Kelbor* sub : tree[i]->getSubModels()) tree.push_back(sub);
  }
  for (ExpressionBasedComponent* owner : owners) {
    // Inactive owners are skipped entirely, including their reaction-equation tokens.
    if (!owner->getActive()) continue;
    // An equation's terms bound to no species are reported too.
    if (auto* reaction = dynamic_cast<BReaction*>(owner)) reaction->getReactionExpression()->getUnresolvedTokens(unbound);
    for (const ExpressionBasedComponent::ExpressionPtr& e : owner->getFormulaExpressions()) {
      // Formulas that are null, that do not parse or that are empty are skipped.
      if (!e || !e->isSyntacticallyValid() || e->getExpressionString().empty()) continue;
      std::set<std::string> tokens;
      // For an assignment only the tokens of the right-hand side are required to appear; the
      // assigned name on the left is not.
      if (const auto* sides = dynamic_cast<const kstr::AssignmentExpression*>(e.get())) {
        sides->getUnresolvedRHSTokens(tokens);
      } else {
        e->getUnresolvedTokens(tokens);
      }
      for (const std::string& token : tokens) {
        unbound.insert(token);
        // A token counts as reported only when the report holds it quoted and followed by " in".
        if (report.find("'" + token + "' in") == std::string::npos) {
          out.push_back({"verify does not report a name the binding leaves unresolved", labelOf(owner) + " '" + e->getExpressionString() + "'", token, "reported", "passed"});
        }
      }
    }
  }
  // Every "The name 'x' in ..." line names a token some formula holds unbound.
  const std::string lead = "The name '";
  // For example, "The name 'k' in rule ..." yields the token k. A match whose "' in " is missing,
  // or lies on a later line, is skipped. Tokens from reaction equations are in unbound, so the
  // report may name them without a breach.
  for (size_t at = report.find(lead); at != std::string::npos; at = report.find(lead, at + 1)) {
    const size_t line = report.find('\n', at);
    const size_t end = report.find("' in ", at + lead.size());
    if (end == std::string::npos || (line != std::string::npos && end > line)) continue;
    const std::string token = report.substr(at + lead.size(), end - at - lead.size());
    if (!unbound.count(token)) out.push_back({"verify reports a name the binding resolves", "the model", token, "not reported", "reported"});
  }
  return out;
}

namespace {

// The listeners and waiting entries against the owners' bindings.
void checkListenersAndWaiting(Kelbor& model, const ModelParts& parts, const ModelDump& dump,
                              std::vector<InvariantBreach>& out) {
  // users maps each component to the owners whose stored expressions bind it. The component's
  // listeners must equal that set exactly, and its InUseCount must equal the number of distinct
  // owners, not the number of tokens.
  std::map<const KelborComponent*, std::set<const void*>> users;
  for (const auto& [key, ref] : dump.references) {
    if (!ref.stored) continue;
    for (const auto& [token, c] : ref.tokens) {
      if (c) users[c].insert(key.first);
    }
  }
  std::map<const void*, std::string> owners;
  for (ExpressionBasedComponent* o : parts.owners) owners[o] = labelOf(o);
  auto ownerName = [&](const void* o) {
    auto found = owners.find(o);
    return found != owners.end() ? found->second : "an owner not in the model (" + address(o) + ")";
  };
  for (const KelborComponent* c : parts.components) {
    const std::set<const void*>& expected = users[c];
    // at() finds every component here, because dumpModel walked the same partsOf list.
    const std::set<const void*>& actual = dump.listeners.at(c);
    for (const void* l : actual) {
      if (!expected.count(l)) out.push_back({"listener that binds nothing of it", dump.components.at(c), "", "no listener " + ownerName(l), "listened to by it"});
    }
    for (const void* l : expected) {
      if (!actual.count(l)) out.push_back({"user that does not listen", dump.components.at(c), "", "listened to by " + ownerName(l), "not listened to"});
    }
    if (c->getInUseCount() != expected.size()) {
      out.push_back({"InUseCount", dump.components.at(c), "", std::to_string(expected.size()), std::to_string(c->getInUseCount())});
    }
  }
  for (const auto& [name, listeners] : dump.waiting) {
    for (const void* l : listeners) {
      // The cast happens before the membership test, but the pointer is used as an owner only
      // after owners confirms it is one.
      auto* owner = static_cast<ExpressionBasedComponent*>(const_cast<void*>(l));
      if (!owners.count(l)) {
        out.push_back({"waiting entry of no owner", "name '" + name + "'", "", "an owner of the model", ownerName(l)});
        continue;
      }
      bool heldUnbound = false;
      for (const auto& [slot, e] : expressionsOf(owner)) {
        // at() finds every slot, because dumpExpressions recorded each slot that expressionsOf
        // returns for the same owner.
        const auto& tokens = dump.references.at({l, slot}).tokens;
        auto found = tokens.find(name);
        if (found != tokens.end() && !found->second) heldUnbound = true;
      }
      if (!heldUnbound) out.push_back({"waiting for a name it holds no unbound token of", ownerName(l), name, "the token unbound in its text", "no such token"});
      // A waiting name must still fail to resolve at this moment; if a fresh lookup finds a
      // component, the entry is stale.
      if (const KelborComponent* now = freshResolution(model, owner, name)) {
        out.push_back({"waiting for a name that resolves", ownerName(l), name, "nothing", describeComponent(dump.components, now)});
      }
    }
  }
}

// A reaction with a kinetic law other than "Unknown" has the rate its law
// composes from its variables (none while a variable is unbound), so that
// the variables and the rate's tokens are one text.
void checkComposedRates(const ModelParts& parts, std::vector<InvariantBreach>& out) {
  for (BKineticLaw* law : parts.laws) {
    // getRateExpression returns a buffer that hbFree releases; a null result counts as an empty
    // composition, which must then match an empty stored rate.
    if (law->getAbstractName() == "Unknown" || !law->getAbstractKineticLaw()) continue;
    auto* reaction = static_cast<BReaction*>(law->getParent());
    std::string composed;
    if (char* text = law->getRateExpression()) {
      composed = text;
      hbFree(text);
    }
    const std::string rate = reaction->getReactionRate();
    if (rate != composed) {
      out.push_back({"rate is not its kinetic law's composition", labelOf(reaction) + " ReactionRate", "", composed, rate});
    }
  }
}

// The unnamed reaction a text may name the component through: the
// reaction itself or the reaction of a kinetic-law parameter, unnamed.
const KelborComponent* unnamedReactionOf(const KelborComponent* c) {
  // A parameter of a law whose reaction has no name gives that reaction; a reaction that has a
  // name gives nullptr, as does any other component.
  if (!c) return nullptr;
  const KelborComponent* reaction = c->getEnumType() == kstr::reaction ? c : nullptr;
  if (c->getEnumType() == kstr::parameter && c->getParent() && c->getParent()->getEnumType() == kstr::kineticlaw) {
    reaction = c->getParent()->getParent();
  }
  return reaction && reaction->getEnumType() == kstr::reaction && reaction->getName().empty() ? reaction : nullptr;
}

// The parts of a text split at the dots that stand outside brackets, each
// without its brackets: "[A.b]" is one name, "[r].k" and "r.[k]" two.
std::vector<std::string> dottedParts(const std::string& text) {
  // Brackets do not nest: any ']' ends bracket mode, and the brackets themselves are dropped.
  // There is always at least one part, and an empty text gives one empty part. For example,
  // "r.[k]" gives "r" and "k".
  std::vector<std::string> parts(1);
  bool inBrackets = false;
  for (char ch : text) {
    if (ch == '[' || ch == ']') {
      inBrackets = ch == '[';
    } else if (ch == '.' && !inBrackets) {
      parts.emplace_back();
    } else {
      parts.back() += ch;
    }
  }
  return parts;
}

// Whether the text names the component through its reaction's default
// name: the text is that name (the reaction itself), or that name, a dot
// and one more name (a parameter of its law; a parameter named like a
// default name is named by its own name when the text is that name alone,
// and a name in brackets is one name, dots and all).
bool namesByDefaultName(const std::string& text, const KelborComponent* c) {
  // If d is the default name, the reaction is named only by "d", and a parameter of its law by
  // "d.k" or "d.[k]". A text of one part never matches a parameter.
  const KelborComponent* reaction = unnamedReactionOf(c);
  if (!reaction) return false;
  const std::vector<std::string> parts = dottedParts(text);
  const std::string name = reaction->getDefaultName();
  return c == reaction ? parts.size() == 1 && parts[0] == name : parts.size() == 2 && parts[0] == name;
}

// The record of texts naming something through a default name, as the
// model reads it, holds every such text, found here by walking every text
// of the model: owners by their whole object, with what they name.
void checkDefaultNameRecord(Kelbor& model, const ModelParts& parts, std::vector<InvariantBreach>& out) {
  using Use = std::pair<const void*, const KelborComponent*>;
  // Uses are keyed by the owner's most-derived object, which dynamic_cast<const void*> gives, so
  // an owner reached through different base types still compares equal. Four sources fill the
  // expected set: owners' expressions, law variables, variant contents and dose duration
  // parameters. The record must hold exactly those pairs, which is checked in both directions.
  std::map<Use, std::string> expected;
  for (ExpressionBasedComponent* owner : parts.owners) {
    for (const auto& [slot, e] : expressionsOf(owner)) {
      kstr::Expression::ComponentMap map;
      e->getSymbolComponentMap(map);
      for (const auto& [token, c] : map) {
        if (namesByDefaultName(token, c)) expected[{dynamic_cast<const void*>(owner), c}] = ownerLabel(model, owner, slot) + " '" + token + "'";
      }
    }
  }
  for (BKineticLaw* law : parts.laws) {
    auto* reaction = static_cast<BReaction*>(law->getParent());
    law->forEachVariable([&](bool species, size_t, const std::string& name, const std::string& read) {
      // Only variables that resolve to a parameter are counted; a variable that resolves to a
      // species is ignored.
      const KelborComponent* c = read.empty() ? nullptr : model.resolveSymbol(read, reaction);
      if (c && c->getEnumType() == kstr::parameter && namesByDefaultName(name, c)) {
        expected[{dynamic_cast<const void*>(reaction), c}] = labelOf(reaction) + (species ? " species" : "") + " variable '" + name + "'";
      }
    });
  }
  for (uint64_t v = 0; v < model.getNumVariants(); ++v) {
    const Variant* variant = model.getVariantAt(v);
    std::unique_ptr<kstrVector<const BPatchQuad*>> quads(variant->getQuads());
    for (const BPatchQuad* quad : *quads) {
      if (quad->getStringType() != "parameter") continue;
      const std::string text = qxArrayToStdString(quad->getName());
      const KelborComponent* c = model.getPartiallyQualifiedComponent(text, kstr::parameter);
      if (namesByDefaultName(text, c)) expected[{dynamic_cast<const void*>(variant), c}] = "variant '" + variant->getName() + "' '" + text + "'";
    }
  }
  for (uint64_t d = 0; d < model.getNumDoses(); ++d) {
    const Dose* dose = model.getDoseAt(d);
    const KelborComponent* c = dose->resolveDurationParameter(&model);
    if (namesByDefaultName(dose->getDurationParameterName(), c)) {
      expected[{dynamic_cast<const void*>(dose), c}] = "dose '" + dose->getName() + "' '" + dose->getDurationParameterName() + "'";
    }
  }
  std::set<Use> read;
  for (const Kelbor::DefaultNameUse& use : model.defaultNameUses()) {
    // A recorded use is keyed by its listener if it has one, otherwise by its reaction, otherwise
    // by its holder, matching how the expected set was keyed.
    const void* owner = use.listener ? dynamic_cast<const void*>(use.listener)
                        : use.reaction ? dynamic_cast<const void*>(use.reaction)
                                       : dynamic_cast<const void*>(use.holder);
    read.insert({owner, use.named});
  }
  for (const auto& [use, label] : expected) {
    if (!read.count(use)) out.push_back({"a text naming through a default name is missing from the record", label, "", "recorded", "not recorded"});
  }
  for (const Use& use : read) {
    if (!expected.count(use)) out.push_back({"the record holds a text that names nothing through a default name", labelOf(use.second), "", "not recorded", "recorded"});
  }
}

// Every component of an id's scope (the model's, or a kinetic law's for
// its parameters) holds an id of its own, found by a walk of the model;
// the model's record of ids holds exactly those.
void checkIds(Kelbor& model, std::vector<InvariantBreach>& out) {
  // Law parameters are scoped by their law and every other component by nullptr, the model's
  // scope, so two laws may each hold the same parameter id. Rules and kinetic laws take no part.
  // The model itself is visited and labelled "the model", and a null id counts as having none.
  std::map<std::pair<const KelborComponent*, std::string>, const KelborComponent*> held;
  model.forEachComponent([&](KelborComponent* c) {
    if (c->getEnumType() == kstr::rule || c->getEnumType() == kstr::kineticlaw) return;
    const KelborComponent* parent = c->getParent();
    const KelborComponent* scope =
        c->getEnumType() == kstr::parameter && parent && parent->getEnumType() == kstr::kineticlaw ? parent : nullptr;
    const std::string id = c->getID() ? c->getID() : "";
    const std::string label = c == &model ? std::string("the model") : labelOf(c);
    if (id.empty()) {
      out.push_back({"a component of the model has no id", label, "", "an id", "none"});
      return;
    }
    const auto [at, fresh] = held.emplace(std::make_pair(scope, id), c);
    if (!fresh) {
      const std::string first = at->second == &model ? std::string("the model") : labelOf(at->second);
      out.push_back({"two components of the model hold one id", label, id, "an id of its own", "the id of " + first});
    }
    if (model.componentIds().holderOf(scope, id) != c) {
      out.push_back({"the record of ids does not name the component as the holder of its id", label, id, "held", "not"});
    }
  });
  // Each held id was already looked up in the record, so a record larger than held means it holds
  // ids that no component holds.
  if (model.componentIds().size() != held.size()) {
    out.push_back({"the record of ids holds ids no component of the model holds", "the model", "",
                   std::to_string(held.size()) + " ids", std::to_string(model.componentIds().size()) + " ids"});
  }
}

}  // namespace

std::vector<InvariantBreach> checkModelInvariant(Kelbor& model) {
  std::vector<InvariantBreach> out;
  const ModelParts parts = partsOf(model);
  const ModelDump dump = dumpModel(model);
  // A binding to a component outside the model is reported once and is not also compared against a
  // fresh resolution.
  for (ExpressionBasedComponent* owner : parts.owners) {
    for (const auto& [slot, e] : expressionsOf(owner)) {
      const ModelDump::Reference& ref = dump.references.at({owner, slot});
      for (const auto& [token, bound] : ref.tokens) {
        if (bound && !dump.components.count(bound)) {
          out.push_back({"bound to a component not in the model", ref.label + " '" + ref.text + "'", token, "a component of the model", describeComponent(dump.components, bound)});
          continue;
        }
        const KelborComponent* fresh = freshResolution(model, owner, token);
        if (fresh != bound) {
          out.push_back({"binding differs from a fresh resolution", ref.label + " '" + ref.text + "'", token, describeComponent(dump.components, fresh), describeComponent(dump.components, bound)});
        }
      }
    }
  }
  for (ExpressionBasedComponent* owner : parts.owners) {
    const auto* event = dynamic_cast<const BEvent*>(owner);
    if (event && !event->isFcnIndexSound()) {
      out.push_back({"the index of the event functions is not their tokens and bindings", labelOf(owner), "",
                     "an index equal to one built afresh", "another"});
    }
  }
  checkComposedRates(parts, out);
  checkListenersAndWaiting(model, parts, dump, out);
  checkDefaultNameRecord(model, parts, out);
  checkIds(model, out);
  // The unit-text check takes no model, so it covers every unit text that is currently held, not
  // only those of this model.
  if (const std::optional<kstr::units::UnitUser> missing = kstr::units::firstUnitTextNotRecorded()) {
    out.push_back({"unit text held but not recorded", missing->kind + " '" + missing->name + "'", missing->text,
                   "in the record of unit texts", "missing"});
  }
  return out;
}

// The keys are pointers, so the comparison means something only for two dumps of the same objects.
// Listeners are compared only for a component that is still present under the same label. A token
// that is missing afterwards counts as bound to nothing, and a change in waiting reports only the
// number of names.
std::vector<InvariantBreach> compareDumps(const ModelDump& before, const ModelDump& after) {
  std::vector<InvariantBreach> out;
  auto nameOf = [](const ModelDump& d, const KelborComponent* c) { return describeComponent(d.components, c); };
  for (const auto& [c, label] : before.components) {
    auto found = after.components.find(c);
    if (found == after.components.end()) out.push_back({"component gone", label, "", label, "gone"});
    else if (found->second != label) out.push_back({"component renamed", label, "", label, found->second});
    else if (before.listeners.at(c) != after.listeners.at(c)) out.push_back({"listeners changed", label, "", std::to_string(before.listeners.at(c).size()) + " listeners", std::to_string(after.listeners.at(c).size()) + " listeners"});
  }
  for (const auto& [c, label] : after.components) {
    if (!before.components.count(c)) out.push_back({"component added", label, "", "absent", label});
  }
  for (const auto& [key, ref] : before.references) {
    auto found = after.references.find(key);
    if (found == after.references.end()) {
      out.push_back({"reference gone", ref.label, "", ref.text, "gone"});
      continue;
    }
    if (found->second.text != ref.text) out.push_back({"text changed", ref.label, "", ref.text, found->second.text});
    for (const auto& [token, c] : ref.tokens) {
      auto now = found->second.tokens.find(token);
      const KelborComponent* a = now == found->second.tokens.end() ? nullptr : now->second;
      if (a != c) out.push_back({"binding changed", ref.label, token, nameOf(before, c), nameOf(after, a)});
    }
  }
  for (const auto& [key, ref] : after.references) {
    if (!before.references.count(key)) out.push_back({"reference added", ref.label, "", "absent", ref.text});
  }
  if (before.waiting != after.waiting) out.push_back({"waiting entries changed", "the model", "", std::to_string(before.waiting.size()) + " names", std::to_string(after.waiting.size()) + " names"});
  return out;
}

namespace {

// Whether the component is the other one or lies below it (a species of
// a compartment, a kinetic-law parameter of a reaction).
bool isWithin(const KelborComponent* c, const KelborComponent* container) {
  // A component counts as within itself, and a null component is within nothing.
  for (; c; c = c->getParent()) {
    if (c == container) return true;
  }
  return false;
}


// One reference's part of checkMeaningKept.
void checkReferenceKept(const ModelDump& before, const ModelDump& after, const EditScope& edit,
                        const ModelDump::Reference& was, const ModelDump::Reference& is,
                        std::vector<InvariantBreach>& out) {
  // left means the component has gone from the model. added means it is new, and it counts only
  // when the edit adds something.
  auto left = [&](const KelborComponent* c) { return c && !after.components.count(c); };
  auto added = [&](const KelborComponent* c) { return c && edit.adds && !before.components.count(c); };
  auto name = [&](const ModelDump& d, const KelborComponent* c) {
    return describeComponent(d.components, c) + (left(c) ? " (deleted)" : "");
  };
  if (was.composed || is.composed) return;
  // A parameter variable that named the renamed parameter, shadowed by a
  // species, follows it: the rename is about it.
  if (was.named && edit.renamed && isWithin(was.named, edit.renamed) &&
      std::all_of(is.tokens.begin(), is.tokens.end(), [&](const auto& t) { return t.second && isWithin(t.second, edit.renamed); })) {
    return;
  }
  const std::string owner = is.label + " '" + was.text + "' -> '" + is.text + "'";
  // One token kept in the text (or in the same place of it): b what it
  // denoted, a what it denotes now.
  auto judge = [&](const std::string& token, const KelborComponent* b, const KelborComponent* a) {
    // An unchanged binding passes, and so does a new binding to a component the edit added.
    if (a == b || added(a)) return;
    if (!b) {
      // A waiting name may come to denote what a rename or an add was
      // about, and anything after a removal or a reorder.
      auto renamedFrom = before.names.find(edit.renamed);
      const bool freedName = renamedFrom != before.names.end() && after.names.count(a) &&
                             after.names.at(a) == renamedFrom->second;
      if (edit.renamed && !isWithin(a, edit.renamed) && !freedName) {
        out.push_back({"a waiting name came to denote what the rename was not about", owner, token, "nothing", name(after, a)});
      } else if (edit.adds && !edit.renamed) {
        out.push_back({"a waiting name came to denote what the add did not add", owner, token, "nothing", name(after, a)});
      }
      return;
    }
    // A token whose component left resolves again; but one that named a
    // deleted reaction's parameter never passes to another's, nor one that
    // named a deleted reaction to another reaction.
    const bool reactionOrLawParameter = before.lawParameters.count(b) || before.reactions.count(b);
    // For example, a token bound to a deleted reaction's law parameter that is now bound to
    // another law's parameter is a breach, while becoming unbound or binding to a plain parameter
    // is accepted.
    if (left(b) && !(reactionOrLawParameter && (after.lawParameters.count(a) || after.reactions.count(a)))) return;
    // When the edit keeps texts as they are, a token that named the renamed component may become
    // unbound.
    if (edit.textsStay && !a && isWithin(b, edit.renamed)) return;
    out.push_back({"meaning changed", owner, token, name(before, b), name(after, a)});
  };
  // A text whose tokens stand in the same number is read position by
  // position: a rename, a qualification and a default name that moves
  // rewrite tokens in place, so the k-th token is one reference before and
  // after, whatever its text.
  if (was.stored && is.stored && !was.positions.empty() && was.positions.size() == is.positions.size()) {
    for (size_t k = 0; k < was.positions.size(); ++k) {
      judge(was.positions[k].first + " (token " + std::to_string(k + 1) + ")", was.positions[k].second,
            is.positions[k].second);
    }
    return;
  }
  // When the token counts differ, tokens are matched by text. A vanished component is a breach
  // only if it still exists and no token denotes it now; a component that appears is a breach only
  // if no token denoted it before and the edit did not add it.
  std::set<const KelborComponent*> vanished, appeared, denotedBefore, denotedAfter;
  for (const auto& [token, b] : was.tokens) denotedBefore.insert(b);
  for (const auto& [token, a] : is.tokens) denotedAfter.insert(a);
  for (const auto& [token, b] : was.tokens) {
    auto now = is.tokens.find(token);
    if (now == is.tokens.end()) {
      if (b) vanished.insert(b);
      continue;
    }
    judge(token, b, now->second);
  }
  for (const auto& [token, a] : is.tokens) {
    if (!was.tokens.count(token) && a) appeared.insert(a);
  }
  for (const KelborComponent* b : vanished) {
    if (!denotedAfter.count(b) && !left(b)) out.push_back({"meaning lost in a rewrite", owner, "", name(before, b), "no token denotes it"});
  }
  for (const KelborComponent* a : appeared) {
    if (!denotedBefore.count(a) && !added(a)) out.push_back({"meaning gained in a rewrite", owner, "", "what the text denoted", name(after, a)});
  }
}

}  // namespace

std::vector<InvariantBreach> checkMeaningKept(const ModelDump& before, const ModelDump& after,
                                              const EditScope& edit) {
  std::vector<InvariantBreach> out;
  for (const auto& [key, was] : before.references) {
    // The owner the edit itself changed is skipped. References that are gone are not judged here,
    // because compareDumps reports those.
    if (key.first == edit.editedOwner) continue;
    auto found = after.references.find(key);
    if (found == after.references.end()) continue;
    checkReferenceKept(before, after, edit, was, found->second, out);
  }
  return out;
}

}  // namespace kstr::testing
