// SBML documents shaped as published kinetic models are, built at any size:
// rational rate laws of a few dozen to a few hundred MathML elements (one of
// them a cooperative law far larger than the rest), rate laws written as
// calls of the file's function definitions, a conservation rule summing
// hundreds of species, a large network of small laws and a dosing schedule
// written as one piecewise.  libSBML's unit check takes a few seconds at
// most on each; for the tests and benchmarks of validation.  A flawed
// document holds one rate law whose units are not substance per time (it
// lacks its compartment's size), which only libSBML's unit check finds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/SbmlValidateShapes.hpp"

namespace sbmlshapes {

inline std::string ci(const std::string& name) { return "<ci>" + name + "</ci>"; }
inline std::string cn(const std::string& number) { return "<cn>" + number + "</cn>"; }
inline std::string apply(const std::string& op, std::initializer_list<std::string> operands) {
  std::string text = "<apply><" + op + "/>";
  for (const std::string& operand : operands) text += operand;
  return text + "</apply>";
}
inline std::string over(const std::string& a, const std::string& b) { return apply("divide", {a, b}); }
inline std::string squared(const std::string& a) { return apply("power", {a, cn("2")}); }

// A unit definition of kinds with scales and exponents: (kind, scale,
// exponent, multiplier) each.
struct UnitPart {
  const char* kind;
  int scale;
  int exponent;
  const char* multiplier;
};
inline std::string unitDefinition(const std::string& id, std::initializer_list<UnitPart> parts) {
  std::string units;
  for (const UnitPart& part : parts) {
    units += "<unit kind=\"" + std::string(part.kind) + "\" scale=\"" + std::to_string(part.scale) + "\" exponent=\"" +
             std::to_string(part.exponent) + "\" multiplier=\"" + part.multiplier + "\"/>";
  }
  return "<unitDefinition id=\"" + id + "\"><listOfUnits>" + units + "</listOfUnits></unitDefinition>";
}

// Millimoles, minutes, mM, mM per minute and per minute.
inline std::string millimolarUnits() {
  return "<listOfUnitDefinitions>" + unitDefinition("substance", {{"mole", -3, 1, "1"}}) +
         unitDefinition("time", {{"second", 0, 1, "60"}}) +
         unitDefinition("mM", {{"mole", -3, 1, "1"}, {"litre", 0, -1, "1"}}) +
         unitDefinition("mMpermin", {{"mole", -3, 1, "1"}, {"litre", 0, -1, "1"}, {"second", 0, -1, "60"}}) +
         unitDefinition("per_min", {{"second", 0, -1, "60"}}) + "</listOfUnitDefinitions>";
}

inline std::string localParameters(std::initializer_list<std::pair<std::string, std::string>> idsAndUnits) {
  std::string list;
  for (const auto& [id, units] : idsAndUnits) {
    list += "<parameter id=\"" + id + "\" value=\"1.5\" units=\"" + units + "\"/>";
  }
  return "<listOfParameters>" + list + "</listOfParameters>";
}

inline std::string speciesRefs(const char* list, std::initializer_list<std::string> species) {
  std::string refs;
  for (const std::string& s : species) refs += "<speciesReference species=\"" + s + "\"/>";
  return refs.empty() ? refs : "<" + std::string(list) + ">" + refs + "</" + list + ">";
}

// A reaction on a line of its own; its modifiers are the species its law
// reads besides its reactants and products.
inline std::string reaction(const std::string& id, std::initializer_list<std::string> reactants,
                            std::initializer_list<std::string> products, const std::string& law,
                            const std::string& parameters, std::initializer_list<std::string> modifiers = {}) {
  std::string modifierList;
  for (const std::string& s : modifiers) modifierList += "<modifierSpeciesReference species=\"" + s + "\"/>";
  if (!modifierList.empty()) modifierList = "<listOfModifiers>" + modifierList + "</listOfModifiers>";
  return "<reaction id=\"" + id + "\">" + speciesRefs("listOfReactants", reactants) +
         speciesRefs("listOfProducts", products) + modifierList + "<kineticLaw>" + math(law) + parameters +
         "</kineticLaw></reaction>\n";
}

// c * V / Ks * (S - P / Keq) / (1 + S / Ks + P / Kp): a reversible
// Michaelis-Menten law in compartment c, its parameters prefixed by id.
inline std::string reversibleLaw(const std::string& c, const std::string& id, const std::string& s,
                                 const std::string& p) {
  const std::string v = id + "_V", ks = id + "_Ks", kp = id + "_Kp", keq = id + "_Keq";
  return over(apply("times", {ci(c), over(ci(v), ci(ks)), apply("minus", {ci(s), over(ci(p), ci(keq))})}),
              apply("plus", {cn("1"), over(ci(s), ci(ks)), over(ci(p), ci(kp))}));
}

// A two-substrate reversible law: c * V / (Ka * Kb) * (A * B - P * Q / Keq)
// / ((1 + A / Ka + P / Kp) * (1 + B / Kb + Q / Kq)).
inline std::string biBiLaw(const std::string& c, const std::string& id, const std::string& a, const std::string& b,
                           const std::string& p, const std::string& q) {
  const std::string v = id + "_V", ka = id + "_Ka", kb = id + "_Kb", kp = id + "_Kp", kq = id + "_Kq",
                    keq = id + "_Keq";
  return over(
      apply("times", {ci(c), over(ci(v), apply("times", {ci(ka), ci(kb)})),
                      apply("minus", {apply("times", {ci(a), ci(b)}), over(apply("times", {ci(p), ci(q)}), ci(keq))})}),
      apply("times", {apply("plus", {cn("1"), over(ci(a), ci(ka)), over(ci(p), ci(kp))}),
                      apply("plus", {cn("1"), over(ci(b), ci(kb)), over(ci(q), ci(kq))})}));
}

// A cooperative (concerted-transition) law of two substrates with five
// effectors, its terms written out where they recur: some 200 elements.
inline std::string cooperativeLaw(const std::string& c) {
  const auto ratio = [](const std::string& s, const std::string& k) { return over(ci(s), ci(k)); };
  const std::string f = ratio("F6P", "PFK_Kf6p"), a = ratio("ATP", "PFK_Katp");
  const auto r = [&] { return apply("plus", {cn("1"), f, a, apply("times", {ci("PFK_g"), f, a})}); };
  const auto t = [&] {
    return apply("plus", {cn("1"), apply("times", {ci("PFK_cf"), f}), apply("times", {ci("PFK_ca"), a}),
                          apply("times", {ci("PFK_g"), ci("PFK_cf"), ci("PFK_ca"), f, a})});
  };
  const auto effector = [&](const std::string& s, const std::string& k, const std::string& ci_) {
    return squared(
        over(apply("plus", {cn("1"), apply("times", {ci(ci_), ratio(s, k)})}), apply("plus", {cn("1"), ratio(s, k)})));
  };
  const std::string l =
      apply("times", {ci("PFK_L0"), effector("AMP", "PFK_Kamp", "PFK_ciamp"), effector("F16P", "PFK_Kf16", "PFK_cif16"),
                      effector("F26P", "PFK_Kf26", "PFK_cif26"), effector("CIT", "PFK_Kcit", "PFK_cicit"),
                      effector("ATP", "PFK_Kiatp", "PFK_ciatp")});
  return over(apply("times", {ci(c), ci("PFK_V"), ci("PFK_g"), f, a, r()}),
              apply("plus", {squared(r()), apply("times", {l, squared(t())})}));
}

// A glycolysis of twenty-two species and thirteen reactions in one cytosol, in
// millimoles and minutes, with a cooperative law; ATP, ADP and AMP are set
// by rules from the sum of the adenine nucleotides.
inline std::string glycolysis(bool flawed) {
  const char* species[] = {"GLCi", "G6P",  "F6P",  "F16P", "TRIO", "BPG",  "P3G",  "P2G", "PEP", "PYR", "ACE",
                           "NAD",  "NADH", "Glyc", "EtOH", "P",    "SUMP", "F26P", "CIT", "ATP", "ADP", "AMP"};
  std::string list;
  for (const std::string s : species) {
    const bool ruled = s == "ATP" || s == "ADP" || s == "AMP";
    list += "<species id=\"" + s + "\" compartment=\"cytosol\" initialConcentration=\"1\"" +
            (ruled ? " boundaryCondition=\"true\"/>" : "/>");
  }
  const std::string uni[][3] = {{"PGI", "G6P", "F6P"},
                                {"TPI", "F16P", "TRIO"},
                                {"PGM", "P3G", "P2G"},
                                {"ENO", "P2G", "PEP"},
                                {"PDC", "PYR", "ACE"}};
  std::string reactions;
  for (const auto& [id, s, p] : uni) {
    reactions += reaction(
        id, {s}, {p}, reversibleLaw("cytosol", id, s, p),
        localParameters(
            {{id + "_V", "mMpermin"}, {id + "_Ks", "mM"}, {id + "_Kp", "mM"}, {id + "_Keq", "dimensionless"}}));
  }
  const std::string bi[][5] = {{"GLK", "GLCi", "P", "G6P", "ADP"},    {"GAPDH", "TRIO", "NAD", "BPG", "NADH"},
                               {"PGK", "BPG", "ADP", "P3G", "P"},     {"PYK", "PEP", "ADP", "PYR", "P"},
                               {"ADH", "ACE", "NADH", "EtOH", "NAD"}, {"G3PDH", "TRIO", "NADH", "Glyc", "NAD"}};
  for (const auto& [id, a, b, p, q] : bi) {
    reactions += reaction(id, {a, b}, {p, q}, biBiLaw("cytosol", id, a, b, p, q),
                          localParameters({{id + "_V", "mMpermin"},
                                           {id + "_Ka", "mM"},
                                           {id + "_Kb", "mM"},
                                           {id + "_Kp", "mM"},
                                           {id + "_Kq", "mM"},
                                           {id + "_Keq", "dimensionless"}}));
  }
  reactions += reaction("PFK", {"F6P", "P"}, {"F16P"}, cooperativeLaw("cytosol"),
                        localParameters({{"PFK_V", "mMpermin"},
                                         {"PFK_g", "dimensionless"},
                                         {"PFK_Kf6p", "mM"},
                                         {"PFK_Katp", "mM"},
                                         {"PFK_cf", "dimensionless"},
                                         {"PFK_ca", "dimensionless"},
                                         {"PFK_L0", "dimensionless"},
                                         {"PFK_Kamp", "mM"},
                                         {"PFK_ciamp", "dimensionless"},
                                         {"PFK_Kf16", "mM"},
                                         {"PFK_cif16", "dimensionless"},
                                         {"PFK_Kiatp", "mM"},
                                         {"PFK_ciatp", "dimensionless"},
                                         {"PFK_Kf26", "mM"},
                                         {"PFK_cif26", "dimensionless"},
                                         {"PFK_Kcit", "mM"},
                                         {"PFK_cicit", "dimensionless"}}),
                        {"ATP", "AMP", "F26P", "CIT"});
  // ATP consumption: with the compartment's size, in millimoles per minute;
  // without it (the flaw), in mM per minute.
  const std::string atpase = apply("times", {ci("ATPase_k"), ci("ATP")});
  reactions += reaction("ATPase", {"P"}, {}, flawed ? atpase : apply("times", {ci("cytosol"), atpase}),
                        localParameters({{"ATPase_k", "per_min"}}), {"ATP"});
  const std::string root =
      apply("root", {apply("minus", {squared(ci("SUMP")), apply("times", {cn("4"), ci("KeqAK"), squared(ci("P"))})})});
  const std::string rules =
      "<listOfRules><assignmentRule variable=\"ADP\">" +
      math(
          over(apply("minus", {ci("SUMP"), root}), apply("minus", {cn("1"), apply("times", {cn("4"), ci("KeqAK")})}))) +
      "</assignmentRule><assignmentRule variable=\"ATP\">" + math(over(apply("minus", {ci("P"), ci("ADP")}), cn("2"))) +
      "</assignmentRule><assignmentRule variable=\"AMP\">" +
      math(apply("minus", {apply("minus", {ci("SUMP"), ci("ATP")}), ci("ADP")})) + "</assignmentRule></listOfRules>";
  return level2("1", millimolarUnits() +
                         "<listOfCompartments><compartment id=\"cytosol\" size=\"1\"/></listOfCompartments>"
                         "<listOfSpecies>" +
                         list +
                         "</listOfSpecies><listOfParameters><parameter id=\"KeqAK\" "
                         "value=\"0.45\" units=\"dimensionless\"/></listOfParameters>" +
                         rules + "<listOfReactions>" + reactions + "</listOfReactions>");
}

// A function definition of the arguments with the body.
inline std::string functionDefinition(const std::string& id, std::initializer_list<std::string> arguments,
                                      const std::string& body) {
  std::string bvars;
  for (const std::string& a : arguments) bvars += "<bvar>" + ci(a) + "</bvar>";
  return "<functionDefinition id=\"" + id + "\">" + math("<lambda>" + bvars + body + "</lambda>") +
         "</functionDefinition>\n";
}
inline std::string call(const std::string& function, std::initializer_list<std::string> arguments) {
  std::string text = "<apply>" + ci(function);
  for (const std::string& a : arguments) text += ci(a);
  return text + "</apply>";
}

// Level 2 version 4, as model editors export their rate laws: three
// function definitions (an irreversible Michaelis-Menten law, a Hill law and
// a reversible two-substrate law with an inhibitor) and a chain of species
// s0 ... s(n) in compartment c, reaction i turning s(i) into s(i+1) at the
// rate c times one of the laws (each third one in turn) of parameters of
// its own; the flawed one's law lacks c.
inline std::string functionRateLaws(size_t reactions, bool flawed) {
  const std::string definitions =
      "<listOfFunctionDefinitions>" +
      functionDefinition("mm", {"S", "Km", "V"},
                         over(apply("times", {ci("V"), ci("S")}), apply("plus", {ci("Km"), ci("S")}))) +
      functionDefinition(
          "hill", {"S", "S05", "V", "h"},
          over(apply("times", {ci("V"), apply("power", {ci("S"), ci("h")})}),
               apply("plus", {apply("power", {ci("S05"), ci("h")}), apply("power", {ci("S"), ci("h")})}))) +
      functionDefinition(
          "rbi", {"A", "B", "P", "I", "Ka", "Kb", "Kp", "Ki", "V", "Keq"},
          over(apply("times", {over(ci("V"), apply("times", {ci("Ka"), ci("Kb")})),
                               apply("minus", {apply("times", {ci("A"), ci("B")}), over(ci("P"), ci("Keq"))})}),
               apply("times", {apply("plus", {cn("1"), over(ci("A"), ci("Ka")), over(ci("P"), ci("Kp"))}),
                               apply("plus", {cn("1"), over(ci("B"), ci("Kb"))}),
                               apply("plus", {cn("1"), over(ci("I"), ci("Ki"))})}))) +
      "</listOfFunctionDefinitions>\n";
  std::string species;
  std::string parameters;
  std::string list;
  for (size_t i = 0; i <= reactions; ++i) {
    species += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>\n";
  }
  const auto parameter = [&](const std::string& id, const char* units) {
    parameters += "<parameter id=\"" + id + "\" value=\"1\" units=\"" + units + "\"/>\n";
    return id;
  };
  for (size_t i = 0; i < reactions; ++i) {
    const std::string s = "s" + n(i), p = "s" + n(i + 1), k = "r" + n(i) + "_";
    std::string law;
    if (i % 3 == 0) {
      law = call("mm", {s, parameter(k + "Km", "mM"), parameter(k + "V", "mMpermin")});
    } else if (i % 3 == 1) {
      law = call("hill",
                 {s, parameter(k + "S05", "mM"), parameter(k + "V", "mMpermin"), parameter(k + "h", "dimensionless")});
    } else {
      law = call("rbi", {s, "s0", p, "s1", parameter(k + "Ka", "mM"), parameter(k + "Kb", "dimensionless"),
                         parameter(k + "Kp", "mM"), parameter(k + "Ki", "mM"), parameter(k + "V", "mMpermin"),
                         parameter(k + "Keq", "mM")});
    }
    const bool flaw = flawed && i == reactions / 2;
    list +=
        reaction("r" + n(i), {s}, {p}, flaw ? law : apply("times", {ci("c"), law}), "",
                 i % 3 == 2 ? std::initializer_list<std::string>{"s0", "s1"} : std::initializer_list<std::string>{});
  }
  return level2("4", definitions + millimolarUnits() +
                         "\n<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                         "<listOfSpecies>" +
                         species + "</listOfSpecies>\n<listOfParameters>" + parameters +
                         "</listOfParameters>\n<listOfReactions>" + list + "</listOfReactions>\n");
}

// Species s0 ... s(n-1) in compartment c and a rule setting the parameter
// total (in mM) to their sum, as a model of a conserved pool states it, and
// a reaction turning each species into the next; the flawed rule sums a
// parameter in minutes with them.
inline std::string conservationSum(size_t species, bool flawed) {
  std::string list;
  std::string sum = "<apply><plus/>";
  std::string reactions;
  for (size_t i = 0; i < species; ++i) {
    const std::string s = "s" + n(i);
    list += "<species id=\"" + s + "\" compartment=\"c\" initialConcentration=\"1\"/>\n";
    sum += ci(s);
    if (i + 1 < species) {
      reactions += reaction("r" + n(i), {s}, {"s" + n(i + 1)}, apply("times", {ci("c"), ci("k"), ci(s)}), "");
    }
  }
  sum += (flawed ? ci("lag") : "") + std::string("</apply>");
  return level2("1", millimolarUnits() +
                         "\n<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                         "<listOfSpecies>" +
                         list +
                         "</listOfSpecies>\n<listOfParameters><parameter id=\"k\" "
                         "value=\"1\" units=\"per_min\"/><parameter id=\"lag\" value=\"1\" units=\"time\"/>"
                         "<parameter id=\"total\" value=\"1\" units=\"mM\" constant=\"false\"/>"
                         "</listOfParameters>\n<listOfRules><assignmentRule variable=\"total\">" +
                         math(sum) + "</assignmentRule></listOfRules>\n<listOfReactions>" + reactions +
                         "</listOfReactions>\n");
}

// A signalling network of n reactions in compartment c, each converting a
// substrate by an enzyme against its back reaction, inhibited by two
// others: c * (kcat * E * S / (Km * (1 + I1 / Ki1 + I2 / Ki2) + S) - kr * P
// / (Kmp + P)), some 40 elements, with parameters of its own.
inline std::string signallingNetwork(size_t reactions, bool flawed) {
  std::string species = "<species id=\"E\" compartment=\"c\" initialConcentration=\"1\"/>\n";
  for (size_t i = 0; i <= reactions; ++i) {
    species += "<species id=\"x" + n(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>\n";
  }
  std::string list;
  for (size_t i = 0; i < reactions; ++i) {
    const std::string s = "x" + n(i), p = "x" + n(i + 1), i1 = "x" + n((i + 7) % reactions),
                      i2 = "x" + n((i + 13) % reactions), k = "r" + n(i) + "_";
    const std::string rate = apply(
        "minus", {over(apply("times", {ci(k + "kcat"), ci("E"), ci(s)}),
                       apply("plus", {apply("times", {ci(k + "Km"), apply("plus", {cn("1"), over(ci(i1), ci(k + "Ki1")),
                                                                                   over(ci(i2), ci(k + "Ki2"))})}),
                                      ci(s)})),
                  over(apply("times", {ci(k + "kr"), ci(p)}), apply("plus", {ci(k + "Kmp"), ci(p)}))});
    const bool flaw = flawed && i == reactions / 2;
    std::initializer_list<std::string> modifiers = {"E", i1, i2};
    list += reaction("r" + n(i), {s}, {p}, flaw ? rate : apply("times", {ci("c"), rate}),
                     localParameters({{k + "kcat", "per_min"},
                                      {k + "Km", "mM"},
                                      {k + "Ki1", "mM"},
                                      {k + "Ki2", "mM"},
                                      {k + "kr", "mMpermin"},
                                      {k + "Kmp", "mM"}}),
                     modifiers);
  }
  return level2("1", millimolarUnits() +
                         "\n<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                         "<listOfSpecies>" +
                         species + "</listOfSpecies>\n<listOfReactions>" + list + "</listOfReactions>\n");
}

// A dose of n steps written as one piecewise: the rule sets the parameter
// dose (in mM) to d(i) from time t(i) to t(i + 1); the flawed schedule's
// last step is in minutes.
inline std::string dosingSchedule(size_t steps, bool flawed) {
  const std::string time =
      "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t"
      "</csymbol>";
  std::string parameters;
  std::string pieces;
  for (size_t i = 0; i < steps; ++i) {
    const bool flaw = flawed && i + 1 == steps;
    parameters += "<parameter id=\"d" + n(i) + "\" value=\"1\" units=\"" + (flaw ? "time" : "mM") + "\"/>\n";
    pieces += "<piece>" + ci("d" + n(i)) +
              apply("and", {apply("geq", {time, cn(n(10 * i))}), apply("lt", {time, cn(n(10 * i + 10))})}) +
              "</piece>\n";
  }
  return level2("1", millimolarUnits() +
                         "\n<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                         "<listOfSpecies><species id=\"A\" compartment=\"c\" initialConcentration=\"1\"/>"
                         "</listOfSpecies>\n<listOfParameters>" +
                         parameters +
                         "<parameter id=\"dose\" value=\"0\" units=\"mM\" constant=\"false\"/>"
                         "</listOfParameters>\n<listOfRules><assignmentRule variable=\"dose\">" +
                         math("<piecewise>" + pieces + "<otherwise><cn>0</cn></otherwise></piecewise>") +
                         "</assignmentRule></listOfRules>\n");
}

}  // namespace sbmlshapes
