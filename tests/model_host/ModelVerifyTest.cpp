// What "verify" refuses before the model goes to the compile manager: a
// rate, rule text, trigger or event function that does not parse, a rate
// name that refers to nothing and an equation term bound to no species, in
// active components; each fault a line of the error's text.
#include <functional>
#include <string>
#include <vector>

#include <ks_utils/MiniCompileManager.hpp>

#include "ModelHostFixture.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/ReactionManipulator.hpp"

namespace {

using ModelVerifyTest = ModelHostTest;

struct VerifyCase {
  const char* label;
  // Builds the fault in the model, which holds compartment "cell", species
  // A and the parameter k.
  std::function<void(ModelVerifyTest&, OBInterface* m)> fault;
  const char* id;  // null: the model verifies
  const char* text;
};

OBInterface* reactionWithRate(ModelVerifyTest& t, OBInterface* m, const char* name,
                              const char* rate) {
  OBInterface* r = t.one(m, "addreaction", {t.host().str("A -> null")});
  t.host().set(r, "Name", t.host().str(name));
  t.host().set(r, "ReactionRate", t.host().str(rate));
  return r;
}

// A rate of 2,200 characters that does not parse (an unclosed
// parenthesis), and its message, which quotes the first 200 characters.
std::string longRate() {
  std::string rate = "(";
  while (rate.size() < 2200) rate += "k*A + ";
  return rate;
}
const std::string kLongRateMessage =
    "Invalid reaction rate '" + longRate().substr(0, 200) + "...' for reaction 'r1'.";

// The same with names of two-byte characters placed so that byte 200 falls
// inside one: the message quotes the 199 bytes before it.
std::string longGreekRate() {
  std::string rate = "(((";
  while (rate.size() < 2200) rate += "\xCE\xBC*k + ";
  return rate;
}
const std::string kLongGreekRateMessage =
    "Invalid reaction rate '" + longGreekRate().substr(0, 199) + "...' for reaction 'r1'.";

// A text of more than 200 bytes that names x1 and x2, which refer to
// nothing, and then A 60 times.
std::string longSumNamingNothing() {
  std::string sum = "x1 + x2";
  for (int i = 0; i < 60; ++i) sum += " + A";
  return sum;
}
const std::string kRefers = " does not refer to any in-scope species, parameters, or compartments.";
// The messages of x1 and x2: the first names their owner by first and
// quotes the text's first 200 bytes; the second names it by again alone.
std::string quotedOnce(const std::string& first, const std::string& text, const std::string& again) {
  return "The name 'x1' in " + first + " (" + text.substr(0, 200) + "...)" + kRefers + "\nThe name 'x2' in " + again +
         kRefers;
}
const std::string kLongRuleMessages = quotedOnce("the repeatedAssignment rule of 'k'", "k = " + longSumNamingNothing(),
                                                 "the repeatedAssignment rule of 'k'");
const std::string kLongAlgebraicRuleMessages =
    quotedOnce("the algebraic rule 1 of the model", longSumNamingNothing(), "the algebraic rule 1 of the model");
const std::string kLongRuleNameMessages = "The name 'x1' in rule '" + std::string(200, 'r') + "...'" + kRefers +
                                          "\nThe name 'x2' in rule '" + std::string(200, 'r') + "...'" + kRefers;
// A species name of 210 bytes, and the equation of its reaction (a name
// that long is written in brackets).
const std::string kLongSpecies(210, 'B');
const std::string kLongEquation = "[" + kLongSpecies + "] -> null";
const std::string kLongEquationMessages =
    quotedOnce("reaction 'UnnamedReaction_1'", kLongEquation, "reaction 'UnnamedReaction_1'");
// A trigger of more than 200 bytes; the event's functions assign x1 and x2
// to A.
std::string longTrigger() {
  std::string trigger = "time > k";
  for (int i = 0; i < 60; ++i) trigger += " + k";
  return trigger;
}
const std::string kLongTriggerMessages = "The name 'x1' in event 'UnnamedEvent_1' with trigger '" +
                                         longTrigger().substr(0, 200) + "...'" + kRefers +
                                         "\nThe name 'x2' in event 'UnnamedEvent_1'" + kRefers;

TEST_F(ModelVerifyTest, FaultsNoCompileGetsPastAreRefusedBeforeTheCompile) {
  using T = ModelVerifyTest;
  const std::vector<VerifyCase> cases = {
      {"rate that does not parse",
       [](T& t, OBInterface* m) { reactionWithRate(t, m, "r1", "k*A*("); },
       "Kestrion:InvalidReactionRateSyntax", "Invalid reaction rate 'k*A*(' for reaction 'r1'."},
      {"long rate that does not parse",
       [](T& t, OBInterface* m) { reactionWithRate(t, m, "r1", longRate().c_str()); },
       "Kestrion:InvalidReactionRateSyntax", kLongRateMessage.c_str()},
      {"long rate of two-byte characters that does not parse",
       [](T& t, OBInterface* m) { reactionWithRate(t, m, "r1", longGreekRate().c_str()); },
       "Kestrion:InvalidReactionRateSyntax", kLongGreekRateMessage.c_str()},
      {"rate naming nothing", [](T& t, OBInterface* m) { reactionWithRate(t, m, "r1", "kx*A"); },
       "Kestrion:ReactionObjectDoesNotResolve",
       "The name 'kx' in reaction 'r1' does not refer to any in-scope species, parameters, or "
       "compartments."},
      {"equation term without its species",
       [](T& t, OBInterface* m) {
         OBInterface* r = reactionWithRate(t, m, "r1", "k*A");
         // No host path makes such a term; the engine's own equation entry
         // does when the model lacks the name.
         ReactionManipulator manipulator;
         ParsedReactionPtr parsed(manipulator.parseReaction("A -> N"));
         dynamic_cast<BReaction*>(componentOf(r))->setReaction(parsed.get());
       },
       "Kestrion:ReactionObjectDoesNotResolve",
       "The name 'N' in reaction 'r1' does not refer to any in-scope species, parameters, or "
       "compartments."},
      {"assignment rule that does not parse",
       [](T& t, OBInterface* m) {
         t.one(m, "addrule", {t.host().str("A = = 1"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:InvalidAssignmentSyntax",
       "Invalid assignment syntax or parse error for rule 'A = = 1'."},
      {"trigger that does not parse",
       [](T& t, OBInterface* m) {
         t.one(m, "addevent", {t.host().str("time > ("), t.host().str("A = 1")});
       },
       "Kestrion:EventTriggerCannotParse", nullptr},
      {"event function that does not parse",
       [](T& t, OBInterface* m) {
         OBInterface* e = t.one(m, "addevent", {t.host().str("time > 1"), t.host().str("A = (")});
         t.host().set(e, "Name", t.host().str("e1"));
       },
       "Kestrion:InvalidEventFcnSyntax",
       "Invalid assignment syntax or parse error for event function 'A = (' in event 'e1'."},
      {"inactive components are not checked",
       [](T& t, OBInterface* m) {
         t.host().set(reactionWithRate(t, m, "r1", "k*A*("), "Active", t.host().logical(false));
         OBInterface* rule =
             t.one(m, "addrule", {t.host().str("A = = 1"), t.host().str("repeatedAssignment")});
         t.host().set(rule, "Active", t.host().logical(false));
       },
       nullptr, nullptr},
      // What a rule or event names is what the binding says: a reaction
      // (its rate) and a kinetic-law parameter by its qualified name are
      // names; a name two species share, or a default name no reaction
      // has, is none, even where a parameter holds it too.
      {"rule naming a reaction and a kinetic-law parameter",
       [](T& t, OBInterface* m) {
         OBInterface* r = reactionWithRate(t, m, "r1", "kf*A");
         t.one(t.one(r, "addkineticlaw", {t.host().str("Unknown")}), "addparameter", {t.host().str("kf")});
         t.one(m, "addrule", {t.host().str("k = 2*r1 + r1.kf"), t.host().str("repeatedAssignment")});
       },
       nullptr, nullptr},
      {"rule naming a species name two compartments hold",
       [](T& t, OBInterface* m) {
         t.one(t.one(m, "addcompartment", {t.host().str("c2")}), "addspecies", {t.host().str("A")});
         t.one(m, "addparameter", {t.host().str("A")});
         t.one(m, "addrule", {t.host().str("k = 2*A"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:RuleObjectDoesNotResolve",
       "The name 'A' in rule 'k = 2*A' does not refer to any in-scope species, parameters, or compartments."},
      {"event naming a default name no reaction has",
       [](T& t, OBInterface* m) {
         reactionWithRate(t, m, "", "k*A");
         OBInterface* e =
             t.one(m, "addevent", {t.host().str("time > 1"), t.host().str("k = 2*UnnamedReaction_2.k")});
         t.host().set(e, "Name", t.host().str("e1"));
       },
       "Kestrion:EventObjectDoesNotResolve", nullptr},
      {"rule assigning a reaction",
       [](T& t, OBInterface* m) {
         reactionWithRate(t, m, "r1", "k*A");
         t.one(m, "addrule", {t.host().str("r1 = 2"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:AssignmentRateRuleBadLHSToken", nullptr},
      // A species shadows the enzyme law's parameter variable Vm; renamed,
      // it takes the variable with it, which then names no parameter.
      {"kinetic-law variable naming no component of its kind",
       [](T& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* r = t.one(m, "addreaction", {h.str("A -> null")});
         h.set(r, "Name", h.str("r1"));
         OBInterface* law = t.one(r, "addkineticlaw", {h.str("Henri-Michaelis-Menten")});
         t.one(law, "addparameter", {h.str("Vm")});
         t.one(law, "addparameter", {h.str("Km")});
         h.set(law, "ParameterVariableNames", h.cell({h.str("Vm"), h.str("Km")}));
         h.set(law, "SpeciesVariableNames", h.cell({h.str("A")}));
         OBInterface* vm = t.one(t.handlesOf(h.get(m, "Compartments")).at(0), "addspecies", {h.str("Vm")});
         h.call(vm, "rename", {h.str("Vm2")});
       },
       "Kestrion:KineticLawParameterNotFound",
       "In the kinetic law of reaction 'r1': The name 'Vm2' does not refer to an existing parameter."},
      {"a reaction without a rate", [](T& t, OBInterface* m) { t.one(m, "addreaction", {t.host().str("A -> null")}); },
       nullptr, nullptr},
      // A sub-model binds its names in its own table: what that binding
      // leaves unresolved is reported, however deep the sub-model, and a
      // name only the enclosing model holds is none there.
      {"sub-model rule naming nothing",
       [](T& t, OBInterface* m) {
         OBInterface* sub = t.one(m, "addmodel", {t.host().str("sub")});
         t.one(sub, "addparameter", {t.host().str("p")});
         t.one(sub, "addrule", {t.host().str("p = 2*zz"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:RuleObjectDoesNotResolve",
       "The name 'zz' in rule 'p = 2*zz' does not refer to any in-scope species, parameters, or compartments."},
      {"sub-model rule naming the enclosing model's parameter",
       [](T& t, OBInterface* m) {
         OBInterface* sub = t.one(m, "addmodel", {t.host().str("sub")});
         t.one(sub, "addparameter", {t.host().str("p")});
         t.one(sub, "addrule", {t.host().str("p = 2*k"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:RuleObjectDoesNotResolve",
       "The name 'k' in rule 'p = 2*k' does not refer to any in-scope species, parameters, or compartments."},
      {"sub-model rate and event naming nothing, a level deeper",
       [](T& t, OBInterface* m) {
         OBInterface* sub = t.one(t.one(m, "addmodel", {t.host().str("sub")}), "addmodel", {t.host().str("deeper")});
         t.one(t.one(sub, "addcompartment", {t.host().str("cell")}), "addspecies", {t.host().str("A")});
         t.one(sub, "addparameter", {t.host().str("p")});
         reactionWithRate(t, sub, "r1", "kx*A");
         OBInterface* e = t.one(sub, "addevent", {t.host().str("time > ty"), t.host().str("A = 1")});
         t.host().set(e, "Name", t.host().str("e1"));
       },
       "Kestrion:ReactionObjectDoesNotResolve",
       "The name 'kx' in reaction 'r1' does not refer to any in-scope species, parameters, or compartments.\n"
       "The name 'ty' in event 'e1' does not refer to any in-scope species, parameters, or compartments."},
      {"sub-model whose names all resolve",
       [](T& t, OBInterface* m) {
         OBInterface* sub = t.one(m, "addmodel", {t.host().str("sub")});
         t.one(t.one(sub, "addcompartment", {t.host().str("cell")}), "addspecies", {t.host().str("A")});
         t.one(sub, "addparameter", {t.host().str("p")});
         reactionWithRate(t, sub, "r1", "p*A");
         t.one(sub, "addrule", {t.host().str("p = 2*A + r1"), t.host().str("repeatedAssignment")});
       },
       nullptr, nullptr},
      // A law without a name of its own is named by its template.
      {"kinetic-law variable left empty",
       [](T& t, OBInterface* m) {
         TestHost& h = t.host();
         OBInterface* r = t.one(m, "addreaction", {h.str("A -> null")});
         h.set(r, "Name", h.str("r1"));
         OBInterface* law = t.one(r, "addkineticlaw", {h.str("Henri-Michaelis-Menten")});
         t.one(law, "addparameter", {h.str("Km")});
         h.set(law, "ParameterVariableNames", h.cell({h.str(""), h.str("Km")}));
         h.set(law, "SpeciesVariableNames", h.cell({h.str("A")}));
       },
       "Kestrion:EmptyKineticLawParameter",
       "In the kinetic law of reaction 'r1': A parameter variable name on kinetic law 'Henri-Michaelis-Menten' is "
       "empty. The number of parameters on the kinetic law must match the number in its definition, and all "
       "parameter names must be set."},
      // An event whose functions were all taken away holds no function.
      {"event without functions",
       [](T& t, OBInterface* m) {
         OBInterface* e = t.one(m, "addevent", {t.host().str("time > 1"), t.host().str("A = 1")});
         t.host().set(e, "Name", t.host().str("e1"));
         t.host().set(e, "EventFcns", t.host().cell({}));
       },
       "Kestrion:NoEventFcns", "The event 'e1' has no event functions."},
      // A text longer than a message takes is quoted by its owner's first
      // message only, cut; the later ones name the owner in few words.
      // A short one is quoted in each.
      {"long rule naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(m, "addrule", {t.host().str(("k = " + longSumNamingNothing()).c_str()), t.host().str("repeatedAssignment")});
       },
       "Kestrion:RuleObjectDoesNotResolve", kLongRuleMessages.c_str()},
      {"long algebraic rule naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(m, "addrule", {t.host().str(longSumNamingNothing().c_str()), t.host().str("algebraic")});
       },
       "Kestrion:RuleObjectDoesNotResolve", kLongAlgebraicRuleMessages.c_str()},
      {"rule of a long name naming nothing twice",
       [](T& t, OBInterface* m) {
         OBInterface* rule = t.one(m, "addrule", {t.host().str("k = x1 + x2"), t.host().str("repeatedAssignment")});
         t.host().set(rule, "Name", t.host().str(std::string(250, 'r').c_str()));
       },
       "Kestrion:RuleObjectDoesNotResolve", kLongRuleNameMessages.c_str()},
      {"short rule naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(m, "addrule", {t.host().str("k = x1 + x2"), t.host().str("repeatedAssignment")});
       },
       "Kestrion:RuleObjectDoesNotResolve",
       "The name 'x1' in rule 'k = x1 + x2' does not refer to any in-scope species, parameters, or compartments.\n"
       "The name 'x2' in rule 'k = x1 + x2' does not refer to any in-scope species, parameters, or compartments."},
      {"unnamed reaction of a long equation naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(t.handlesOf(t.host().get(m, "Compartments")).at(0), "addspecies", {t.host().str(kLongSpecies.c_str())});
         reactionWithRate(t, m, "", "x1*x2");
         t.host().set(t.handlesOf(t.host().get(m, "Reactions")).at(0), "Reaction",
                      t.host().str(kLongEquation.c_str()));
       },
       "Kestrion:ReactionObjectDoesNotResolve", kLongEquationMessages.c_str()},
      {"unnamed reaction of a short equation naming nothing twice",
       [](T& t, OBInterface* m) { reactionWithRate(t, m, "", "x1*x2"); },
       "Kestrion:ReactionObjectDoesNotResolve",
       "The name 'x1' in reaction 'UnnamedReaction_1' (A -> null) does not refer to any in-scope species, parameters, "
       "or compartments.\n"
       "The name 'x2' in reaction 'UnnamedReaction_1' (A -> null) does not refer to any in-scope species, parameters, "
       "or compartments."},
      {"unnamed event of a long trigger naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(m, "addevent",
               {t.host().str(longTrigger().c_str()), t.host().cell({t.host().str("A = x1"), t.host().str("A = x2")})});
       },
       "Kestrion:EventObjectDoesNotResolve", kLongTriggerMessages.c_str()},
      {"unnamed event of a short trigger naming nothing twice",
       [](T& t, OBInterface* m) {
         t.one(m, "addevent", {t.host().str("time > 1"), t.host().cell({t.host().str("A = x1"), t.host().str("A = x2")})});
       },
       "Kestrion:EventObjectDoesNotResolve",
       "The name 'x1' in event with trigger 'time > 1' does not refer to any in-scope species, parameters, or "
       "compartments.\n"
       "The name 'x2' in event with trigger 'time > 1' does not refer to any in-scope species, parameters, or "
       "compartments."},
      {"every fault a line",
       [](T& t, OBInterface* m) {
         reactionWithRate(t, m, "r1", "kx*A + ky");
         reactionWithRate(t, m, "r2", "(");
       },
       "Kestrion:ReactionObjectDoesNotResolve",
       "The name 'kx' in reaction 'r1' does not refer to any in-scope species, parameters, or "
       "compartments.\n"
       "The name 'ky' in reaction 'r1' does not refer to any in-scope species, parameters, or "
       "compartments.\n"
       "Invalid reaction rate '(' for reaction 'r2'."},
  };
  // The enzyme law's first use grows process-wide tables, and the first
  // bracketed name makes the process's parser of references: their rows
  // run once before the leak check's count is taken.
  warmUpLaws([&] {
    for (const VerifyCase& c : cases) {
      const std::string label = c.label;
      if (label.find("kinetic-law") == std::string::npos && label.find("long equation") == std::string::npos) continue;
      OBInterface* m = model("warm-up");
      add(add(m, "addcompartment", {host().str("cell")}), "addspecies", {host().str("A")});
      c.fault(*this, m);
    }
  });
  auto& compile = MiniCompileManagerControl::instance();
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.label);
    OBInterface* m = model("m");
    OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
    add(cell, "addspecies", {host().str("A")});
    add(m, "addparameter", {host().str("k")});
    c.fault(*this, m);
    const size_t compiles = compile.calls().size();
    if (!c.id) {
      host().call(m, "verify");
      EXPECT_EQ(compile.calls().size(), compiles + 1);
    } else {
      expectHostError([&] { host().call(m, "verify"); }, c.id, c.text ? c.text : "");
      EXPECT_EQ(compile.calls().size(), compiles);
    }
    EXPECT_TRUE(kstr_stacked_entries().empty());
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
