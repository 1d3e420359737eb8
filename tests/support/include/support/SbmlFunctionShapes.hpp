// SBML documents of many function definitions and of calls of them, on
// which libSBML's checks take time that grows faster than the document:
// definitions calling one another in chains, webs and fans (libSBML's check
// that no definition calls itself), rate laws calling two definitions in a
// large network (its general, MathML and unit checks look each name up
// among all components), and rules calling a definition that sums many
// terms (its unit check).  For the tests and benchmarks of the read and of
// validation.  A flawed document holds one species that only libSBML's
// general check finds wrong, with the id "flaw" (both an initial amount
// and an initial concentration).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/SbmlPublishedShapes.hpp"

namespace sbmlshapes {

inline std::string flawedSpecies(bool flawed) {
  return flawed ? "<species id=\"flaw\" compartment=\"c\" initialAmount=\"1\" initialConcentration=\"1\"/>\n" : "";
}

// Level 2 version 1: the function definitions, compartment c, the species
// given, parameters p (set by a rule to f(k), the last definition called)
// and k.
inline std::string callingTheLast(const std::string& definitions, const std::string& last, bool flawed) {
  return level2("1", "<listOfFunctionDefinitions>" + definitions +
                         "</listOfFunctionDefinitions>\n<listOfCompartments><compartment id=\"c\" size=\"1\"/>"
                         "</listOfCompartments>\n" +
                         (flawed ? "<listOfSpecies>" + flawedSpecies(true) + "</listOfSpecies>\n" : "") +
                         "<listOfParameters><parameter id=\"p\" value=\"1\" constant=\"false\"/><parameter id=\"k\" "
                         "value=\"1\"/></listOfParameters>\n<listOfRules><assignmentRule variable=\"p\">" +
                         math(call(last, {"k"})) + "</assignmentRule></listOfRules>\n");
}

// Definitions f0 ... f(depth-1): f0(x) = 2 * x, and each other the sum of
// calls of the `width` definitions before it (as many as there are), with
// x; a width of 1 makes a chain (f(i)(x) = 2 * f(i-1)(x)).
inline std::string functionWeb(size_t depth, size_t width, bool flawed) {
  std::string definitions;
  for (size_t i = 0; i < depth; ++i) {
    std::string body;
    if (i == 0) {
      body = apply("times", {cn("2"), ci("x")});
    } else if (width == 1) {
      body = apply("times", {cn("2"), call("f" + n(i - 1), {"x"})});
    } else {
      body = "<apply><plus/>";
      for (size_t j = 1; j <= width && j <= i; ++j) body += call("f" + n(i - j), {"x"});
      body += "</apply>";
    }
    definitions += functionDefinition("f" + n(i), {"x"}, body);
  }
  return callingTheLast(definitions, "f" + n(depth - 1), flawed);
}

// A fan of definitions: f0(x) = 2 * x, f1(x) = 2 * f0(x), and each other
// f(i)(x) = 2 * f1(x).
inline std::string functionFan(size_t count, bool flawed) {
  std::string definitions = functionDefinition("f0", {"x"}, apply("times", {cn("2"), ci("x")}));
  for (size_t i = 1; i < count; ++i) {
    definitions += functionDefinition("f" + n(i), {"x"}, apply("times", {cn("2"), call(i == 1 ? "f0" : "f1", {"x"})}));
  }
  return callingTheLast(definitions, "f" + n(count - 1), flawed);
}

// A network of reactions s(i) -> s(i+1) in compartment c (mM, per second),
// each at the rate c times a call of one of two definitions, by turns: an
// irreversible Michaelis-Menten law mm(S, Km, V) and one inhibited by s0,
// imm(S, I, Km, Ki, V), each reaction with parameters of its own.
inline std::string twoFunctionRateLaws(size_t reactions, bool flawed) {
  const std::string definitions =
      "<listOfFunctionDefinitions>" +
      functionDefinition("mm", {"S", "Km", "V"},
                         over(apply("times", {ci("V"), ci("S")}), apply("plus", {ci("Km"), ci("S")}))) +
      functionDefinition(
          "imm", {"S", "I", "Km", "Ki", "V"},
          over(apply("times", {ci("V"), ci("S")}),
               apply("plus", {apply("times", {ci("Km"), apply("plus", {cn("1"), over(ci("I"), ci("Ki"))})}),
                              ci("S")}))) +
      "</listOfFunctionDefinitions>\n";
  const std::string units =
      "<listOfUnitDefinitions>" + unitDefinition("mM", {{"mole", -3, 1, "1"}, {"litre", 0, -1, "1"}}) +
      unitDefinition("mMps", {{"mole", -3, 1, "1"}, {"litre", 0, -1, "1"}, {"second", 0, -1, "1"}}) +
      "</listOfUnitDefinitions>\n";
  std::string species;
  for (size_t i = 0; i <= reactions; ++i) {
    species += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>\n";
  }
  std::string parameters;
  std::string list;
  const auto parameter = [&parameters](const std::string& id, const char* unit) {
    parameters += "<parameter id=\"" + id + "\" value=\"1\" units=\"" + unit + "\"/>\n";
    return id;
  };
  for (size_t i = 0; i < reactions; ++i) {
    const std::string s = "s" + n(i), k = "r" + n(i) + "_";
    const std::string km = parameter(k + "Km", "mM"), v = parameter(k + "V", "mMps");
    const std::string law = i % 2 ? call("imm", {s, "s0", km, parameter(k + "Ki", "mM"), v}) : call("mm", {s, km, v});
    list += reaction("r" + n(i), {s}, {"s" + n(i + 1)}, apply("times", {ci("c"), law}), "",
                     i % 2 ? std::initializer_list<std::string>{"s0"} : std::initializer_list<std::string>{});
  }
  return level2("1", definitions + units +
                         "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                         "<listOfSpecies>" + species + flawedSpecies(flawed) + "</listOfSpecies>\n<listOfParameters>" +
                         parameters + "</listOfParameters>\n<listOfReactions>" + list + "</listOfReactions>\n");
}

// f(x) = x + x + ... (terms times) and rules p(i) = f(s(i)) of as many
// species.
inline std::string sumFunctionCalls(size_t rules, size_t terms) {
  std::string body = "<apply><plus/>";
  for (size_t i = 0; i < terms; ++i) body += ci("x");
  std::string species;
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < rules; ++i) {
    species += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>\n";
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"false\"/>\n";
    list += "<assignmentRule variable=\"p" + n(i) + "\">" + math(call("f", {"s" + n(i)})) + "</assignmentRule>\n";
  }
  return level2("1", "<listOfFunctionDefinitions>" + functionDefinition("f", {"x"}, body + "</apply>") +
                         "</listOfFunctionDefinitions>\n<listOfCompartments><compartment id=\"c\" size=\"1\"/>"
                         "</listOfCompartments>\n<listOfSpecies>" + species + "</listOfSpecies>\n<listOfParameters>" +
                         parameters + "</listOfParameters>\n<listOfRules>" + list + "</listOfRules>\n");
}

}  // namespace sbmlshapes
