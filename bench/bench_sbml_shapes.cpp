// Reading SBML along the axes a file grows on besides its number of
// components: how deep compartments nest (a chain of n compartments, each
// outside the next, and a loop of n outside references, which the read
// refuses), how many operands one operator takes (a rate that is one n-ary
// plus of n operands), how many local parameters one kinetic law holds and
// how many reactants and products one reaction has (n of each).
// Each benchmark reads through "sbmlread" with "stream" and "skipcc"
// (libSBML's consistency check is not the engine's work: it grows faster
// than linearly on these shapes) and reports the cost per compartment,
// operand, local parameter or term at 1,000 and 8,000 (local parameters:
// 4,000 and 32,000; terms: 2,500 and 20,000 of each side), in wall-clock
// time: libSBML's parse runs on a thread of its own.  Writing: a rate of n
// differences, which libSBML nests n deep (the write measures how deep its
// MathML would nest before writing it; at 8,000 it is left out), n rules
// that share one ID, whose metaids are made unique, a chain of n initial
// assignments in the reverse of the order they read each other, and a
// kinetic law of n local parameters (4,000 and 32,000); notes of n KB of
// words with '&' and '<' written and read (128 and 1,024 KB); 20 rules
// that each call n functions the file defines (250 and 2,000), whose write
// warns of each function of each rule, and whose "verify" reports each call
// of each rule as a name that refers to nothing.
// The default read (libSBML's check included, or its lookups left out past
// their budget) of files whose check looks components up by attribute:
// species each in a compartment of its own, parameters each set by a rule,
// events each setting a parameter, unit definitions each used once (1,000
// and 8,000 of each) and a chain of outside compartments (250 and 2,000).
// A chain of compartments with a species in each, read and deleted, and
// written (1,000 and 8,000): the engine finds each species' model without
// walking the chain.  n reactions whose laws are amounts per time in two
// substances (items and millimoles, 1,000 and 8,000), written, and the
// engine's own file of them read.
#include <benchmark/benchmark.h>

#include <sbml/SBMLTypes.h>

#include <cstdint>
#include <functional>
#include <string>

#include <hb/hb_test.hpp>
#include <interp/interp_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "model/BQuorvixRoot.hpp"

namespace {

std::string document(const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\">\n<model id=\"m\">\n" +
         lists + "</model>\n</sbml>\n";
}

// Compartments c0 ... c(n-1), each outside the next; with loop c0 is
// outside the last one, so that every compartment is its own ancestor;
// with species, species s_i in each compartment c_i.
std::string compartmentChain(int64_t n, bool loop, bool species = false) {
  std::string lists = "<listOfCompartments>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<compartment id=\"c" + std::to_string(i) + "\" size=\"1\"";
    if (i > 0 || loop) lists += " outside=\"c" + std::to_string(i > 0 ? i - 1 : n - 1) + "\"";
    lists += "/>\n";
  }
  lists += "</listOfCompartments>\n";
  if (!species) return document(lists);
  lists += "<listOfSpecies>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<species id=\"s" + std::to_string(i) + "\" compartment=\"c" + std::to_string(i) + "\" initialAmount=\"1\"/>\n";
  }
  return document(lists + "</listOfSpecies>\n");
}

// One reaction whose rate is the sum of n terms k_(i mod 100) * A.
std::string naryPlus(int64_t n) {
  std::string lists =
      "<listOfCompartments><compartment id=\"cell\" size=\"1\"/></listOfCompartments>\n"
      "<listOfSpecies><species id=\"A\" compartment=\"cell\" initialAmount=\"1\"/></listOfSpecies>\n"
      "<listOfParameters>\n";
  for (int i = 0; i < 100; ++i) lists += "<parameter id=\"k" + std::to_string(i) + "\" value=\"1\"/>\n";
  lists += "</listOfParameters>\n<listOfReactions><reaction id=\"r\"><listOfReactants>"
           "<speciesReference species=\"A\"/></listOfReactants><kineticLaw>"
           "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><plus/>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<apply><times/><ci>k" + std::to_string(i % 100) + "</ci><ci>A</ci></apply>\n";
  }
  return document(lists + "</apply></math></kineticLaw></reaction></listOfReactions>\n");
}

// One reaction whose kinetic law holds n local parameters k0 ... k(n-1)
// and whose rate is k0 * A.
std::string localParameters(int64_t n) {
  std::string lists =
      "<listOfCompartments><compartment id=\"cell\" size=\"1\"/></listOfCompartments>\n"
      "<listOfSpecies><species id=\"A\" compartment=\"cell\" initialAmount=\"1\"/></listOfSpecies>\n"
      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k0</ci><ci>A</ci>"
      "</apply></math><listOfParameters>\n";
  for (int64_t i = 0; i < n; ++i) lists += "<parameter id=\"k" + std::to_string(i) + "\" value=\"1\"/>\n";
  return document(lists + "</listOfParameters></kineticLaw></reaction></listOfReactions>\n");
}

// One reaction of n reactants s0 ... s(n-1) and n products sn ... s(2n-1),
// whose rate is k * s0.
std::string manyTerms(int64_t n) {
  std::string lists =
      "<listOfCompartments><compartment id=\"cell\" size=\"1\"/></listOfCompartments>\n<listOfSpecies>\n";
  for (int64_t i = 0; i < 2 * n; ++i) {
    lists += "<species id=\"s" + std::to_string(i) + "\" compartment=\"cell\" initialAmount=\"1\"/>\n";
  }
  lists += "</listOfSpecies>\n<listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>\n"
           "<listOfReactions><reaction id=\"r\"><listOfReactants>\n";
  for (int64_t i = 0; i < 2 * n; ++i) {
    if (i == n) lists += "</listOfReactants><listOfProducts>\n";
    lists += "<speciesReference species=\"s" + std::to_string(i) + "\"/>\n";
  }
  return document(lists + "</listOfProducts><kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\">"
                          "<apply><times/><ci>k</ci><ci>s0</ci></apply></math></kineticLaw></reaction>"
                          "</listOfReactions>\n");
}

// Files whose consistency check looks components up by attribute, n of
// each: species each in a compartment of its own, parameters each set by
// an assignment rule of a number, events each assigning a parameter of its
// own, unit definitions each the units of one parameter, one-line function
// definitions each called once in the one assignment rule of the file.
std::string lookupShape(const std::string& shape, int64_t n) {
  const auto each = [n](const std::string& list, const auto& element) {
    std::string text = "<" + list + ">\n";
    for (int64_t i = 0; i < n; ++i) text += element(std::to_string(i)) + "\n";
    return text + "</" + list + ">\n";
  };
  const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  if (shape == "species") {
    return document(each("listOfCompartments", [](const std::string& i) {
                      return "<compartment id=\"c" + i + "\" size=\"1\"/>";
                    }) +
                    each("listOfSpecies", [](const std::string& i) {
                      return "<species id=\"s" + i + "\" compartment=\"c" + i + "\" initialAmount=\"1\"/>";
                    }));
  }
  if (shape == "rules" || shape == "events") {
    const std::string parameters = each("listOfParameters", [](const std::string& i) {
      return "<parameter id=\"p" + i + "\" value=\"0\" constant=\"false\"/>";
    });
    if (shape == "rules") {
      return document(parameters + each("listOfRules", [&math](const std::string& i) {
                        return "<assignmentRule variable=\"p" + i + "\">" + math + "<cn>1</cn></math></assignmentRule>";
                      }));
    }
    return document(parameters + each("listOfEvents", [&math](const std::string& i) {
                      return "<event><trigger>" + math +
                             "<apply><gt/><csymbol encoding=\"text\" "
                             "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol><cn>1</cn>"
                             "</apply></math></trigger><listOfEventAssignments><eventAssignment variable=\"p" +
                             i + "\">" + math + "<cn>1</cn></math></eventAssignment></listOfEventAssignments></event>";
                    }));
  }
  if (shape == "functions") {
    std::string calls;
    for (int64_t i = 0; i < n; ++i) calls += "<apply><ci>f" + std::to_string(i) + "</ci><cn>2</cn></apply>";
    return document(each("listOfFunctionDefinitions",
                         [&math](const std::string& i) {
                           return "<functionDefinition id=\"f" + i + "\">" + math +
                                  "<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci><cn>" + i +
                                  "</cn></apply></lambda></math></functionDefinition>";
                         }) +
                    "<listOfParameters><parameter id=\"p\" value=\"0\" constant=\"false\"/></listOfParameters>\n"
                    "<listOfRules><assignmentRule variable=\"p\">" + math + "<apply><plus/>" + calls +
                    "</apply></math></assignmentRule></listOfRules>\n");
  }
  return document(each("listOfUnitDefinitions", [](const std::string& i) {
                    return "<unitDefinition id=\"u" + i + "\"><listOfUnits><unit kind=\"mole\" multiplier=\"" + i +
                           "1\"/></listOfUnits></unitDefinition>";
                  }) +
                  each("listOfParameters", [](const std::string& i) {
                    return "<parameter id=\"p" + i + "\" value=\"1\" units=\"u" + i + "\"/>";
                  }));
}

void perItem(benchmark::State& state) {
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// "sbmlread" of the text, once untimed first; the model's deletion is
// timed only when asked.  A read the engine refuses counts as done.
// Checked, the read runs libSBML's consistency check as a read does by
// default.
void readThroughHost(benchmark::State& state, const std::string& text, bool checked = false,
                     bool deletionTimed = false) {
  hbTestSetEcho(false);
  TestHost host;
  host.start();
  interpTestSetCallLogging(false);
  OBInterface* service = host.construct("SBMLReadWrite");
  const auto readOnce = [&] {
    TestHost::errorOf([&] {
      qxArray* options = checked ? host.cell({host.str("stream")}) : host.cell({host.str("stream"), host.str("skipcc")});
      host.call(service, "sbmlread", {host.str(text.c_str()), options}, 1);
    });
  };
  readOnce();
  host.call(getOBIRoot(), "reset");
  for (auto _ : state) {
    readOnce();
    if (deletionTimed) host.call(getOBIRoot(), "reset");
    state.PauseTiming();
    host.call(getOBIRoot(), "reset");
    host.clearLogs();
    state.ResumeTiming();
  }
  host.release(service);
  interpTestSetCallLogging(true);
  perItem(state);
}

// The default read (libSBML's consistency check included, or the checks
// that look up left out past their budget) of files whose check looks
// components up by attribute, per element of each kind.
void BM_ReadCheckedSpeciesEachInItsCompartment(benchmark::State& state) {
  readThroughHost(state, lookupShape("species", state.range(0)), true);
}

void BM_ReadCheckedParametersSetByRules(benchmark::State& state) {
  readThroughHost(state, lookupShape("rules", state.range(0)), true);
}

void BM_ReadCheckedEventsEachSettingAParameter(benchmark::State& state) {
  readThroughHost(state, lookupShape("events", state.range(0)), true);
}

void BM_ReadCheckedUnitsEachUsedOnce(benchmark::State& state) {
  readThroughHost(state, lookupShape("units", state.range(0)), true);
}

void BM_ReadCheckedFunctionsEachCalledOnce(benchmark::State& state) {
  readThroughHost(state, lookupShape("functions", state.range(0)), true);
}

void BM_ReadCheckedCompartmentChain(benchmark::State& state) {
  readThroughHost(state, compartmentChain(state.range(0), false), true);
}

// libSBML's own parse and destruction of the same text: the floor of the
// engine's read.
void readThroughLibsbml(benchmark::State& state, const std::string& text) {
  delete readSBMLFromString(text.c_str());
  for (auto _ : state) delete readSBMLFromString(text.c_str());
  perItem(state);
}

void BM_LibsbmlReadCompartmentChain(benchmark::State& state) {
  readThroughLibsbml(state, compartmentChain(state.range(0), false));
}

void BM_LibsbmlReadOutsideLoop(benchmark::State& state) {
  readThroughLibsbml(state, compartmentChain(state.range(0), true));
}

void BM_LibsbmlReadNaryPlus(benchmark::State& state) { readThroughLibsbml(state, naryPlus(state.range(0))); }

void BM_ReadCompartmentChain(benchmark::State& state) {
  readThroughHost(state, compartmentChain(state.range(0), false));
}

void BM_ReadOutsideLoop(benchmark::State& state) {
  readThroughHost(state, compartmentChain(state.range(0), true));
}

void BM_ReadNaryPlus(benchmark::State& state) { readThroughHost(state, naryPlus(state.range(0))); }

// The read and the deletion of a chain of compartments, a species in each.
void BM_ReadAndDeleteSpeciesInCompartmentChain(benchmark::State& state) {
  readThroughHost(state, compartmentChain(state.range(0), false, true), false, true);
}

void BM_LibsbmlReadLocalParameters(benchmark::State& state) {
  readThroughLibsbml(state, localParameters(state.range(0)));
}

void BM_ReadLocalParameters(benchmark::State& state) { readThroughHost(state, localParameters(state.range(0))); }

void BM_LibsbmlReadManyTerms(benchmark::State& state) { readThroughLibsbml(state, manyTerms(state.range(0))); }

void BM_ReadManyTerms(benchmark::State& state) { readThroughHost(state, manyTerms(state.range(0))); }

void BM_ReadManyTermsChecked(benchmark::State& state) { readThroughHost(state, manyTerms(state.range(0)), true); }

// "sbmlwrite" of the model build makes, once untimed first.
void writeThroughHost(benchmark::State& state, const std::function<OBInterface*(TestHost&)>& build) {
  hbTestSetEcho(false);
  TestHost host;
  host.start();
  interpTestSetCallLogging(false);
  OBInterface* service = host.construct("SBMLReadWrite");
  OBInterface* m = build(host);
  host.call(service, "sbmlwrite", {host.handle(m)}, 1);
  for (auto _ : state) {
    host.call(service, "sbmlwrite", {host.handle(m)}, 1);
    state.PauseTiming();
    host.clearLogs();
    state.ResumeTiming();
  }
  host.release(service);
  host.call(getOBIRoot(), "reset");
  interpTestSetCallLogging(true);
  perItem(state);
}

// The model "sbmlread" makes of the text (libSBML's check skipped).
OBInterface* readModel(TestHost& host, const std::string& text) {
  OBInterface* service = host.construct("SBMLReadWrite");
  OBInterface* m = objectOf(
      host.call(service, "sbmlread", {host.str(text.c_str()), host.cell({host.str("stream"), host.str("skipcc")})}, 1)
          .at(0));
  host.release(service);
  return m;
}

// A model of compartment c, species A, parameter k and the reaction
// c.A -> null of the rate.
OBInterface* oneReaction(TestHost& host, const std::string& rate) {
  OBInterface* m = host.construct("Model", {host.str("m")});
  OBInterface* c = objectOf(host.call(m, "addcompartment", {host.str("c")}, 1).at(0));
  host.call(c, "addspecies", {host.str("A")}, 1);
  host.call(m, "addparameter", {host.str("k")}, 1);
  OBInterface* r = objectOf(host.call(m, "addreaction", {host.str("c.A -> null")}, 1).at(0));
  host.set(r, "ReactionRate", host.str(rate.c_str()));
  return m;
}

// A model whose rate is k - k - ... - A, n terms.
void BM_WriteNestedDifference(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    std::string rate;
    for (int64_t i = 1; i < n; ++i) rate += "k - ";
    return oneReaction(host, rate + "A");
  });
}

// A model of n repeated assignments p_i = i that all have the ID "dup".
void BM_WriteRulesOfOneId(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    OBInterface* m = host.construct("Model", {host.str("m")});
    for (int64_t i = 0; i < n; ++i) {
      const std::string name = "p" + std::to_string(i);
      OBInterface* p = objectOf(host.call(m, "addparameter", {host.str(name.c_str())}, 1).at(0));
      host.set(p, "ConstantValue", host.logical(false));
      const std::string rule = name + " = " + std::to_string(i);
      OBInterface* r =
          objectOf(host.call(m, "addrule", {host.str(rule.c_str()), host.str("repeatedAssignment")}, 1).at(0));
      host.set(r, "ID", host.str("dup"));
    }
    return m;
  });
}

// A chain of n initial assignments in the reverse of the order they read
// each other, p1 = p2 + 1, ..., p(n-1) = pn + 1, pn = c.A, whose start
// rests on a species a reaction changes: pn's start value is written as its
// value, and every rule of the chain is evaluated for the start values.
void BM_WriteReversedInitialAssignmentChain(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    OBInterface* m = oneReaction(host, "k*c.A");
    for (int64_t i = 1; i <= n; ++i) {
      const std::string name = "p" + std::to_string(i);
      OBInterface* p = objectOf(host.call(m, "addparameter", {host.str(name.c_str())}, 1).at(0));
      host.set(p, "ConstantValue", host.logical(false));
    }
    for (int64_t i = 1; i <= n; ++i) {
      const std::string rule = "p" + std::to_string(i) + " = " + (i < n ? "p" + std::to_string(i + 1) + " + 1" : "c.A");
      host.call(m, "addrule", {host.str(rule.c_str()), host.str("initialAssignment")}, 1);
    }
    return m;
  });
}

// A model read from a chain of n compartments, each outside the next, a
// species in each.
void BM_WriteSpeciesInCompartmentChain(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    return readModel(host, compartmentChain(n, false, true));
  });
}

// A model read from a file of n unit definitions, each the units of one
// parameter (cost per unit definition).
void BM_WriteUnitsEachUsedOnce(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    return readModel(host, lookupShape("units", n));
  });
}

// A model read from a kinetic law of n local parameters.
void BM_WriteLocalParameters(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    return readModel(host, localParameters(n));
  });
}

// The rules of a file that call functions it defines (the definitions are
// not read): kRulesCalling rules p_j = f0(k) + ... + f(n-1)(k), each
// calling all n functions once.  Its write gives a warning for each
// function of each rule (cost per call, n = 250 and 2,000: 5,000 and
// 40,000 calls).
constexpr int64_t kRulesCalling = 20;

std::string rulesCallingFunctions(int64_t n) {
  const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  std::string lists = "<listOfFunctionDefinitions>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<functionDefinition id=\"f" + std::to_string(i) + "\">" + math +
             "<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda></math></functionDefinition>\n";
  }
  lists += "</listOfFunctionDefinitions>\n<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
           "<listOfParameters><parameter id=\"k\" value=\"2\"/>\n";
  for (int64_t j = 0; j < kRulesCalling; ++j) {
    lists += "<parameter id=\"p" + std::to_string(j) + "\" value=\"1\" constant=\"false\"/>\n";
  }
  lists += "</listOfParameters>\n<listOfRules>\n";
  std::string calls;
  for (int64_t i = 0; i < n; ++i) calls += "<apply><ci>f" + std::to_string(i) + "</ci><ci>k</ci></apply>";
  for (int64_t j = 0; j < kRulesCalling; ++j) {
    lists += "<assignmentRule variable=\"p" + std::to_string(j) + "\">" + math + "<apply><plus/>" + calls +
             "</apply></math></assignmentRule>\n";
  }
  return document(lists + "</listOfRules>\n");
}

void perCall(benchmark::State& state) {
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0) * kRulesCalling),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WriteRulesCallingFunctions(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    return readModel(host, rulesCallingFunctions(n));
  });
  perCall(state);
}

// "verify" of the same model, which refuses it with a message for each
// call of each rule, a name that refers to nothing (cost per call).
void BM_VerifyRulesCallingFunctions(benchmark::State& state) {
  hbTestSetEcho(false);
  TestHost host;
  host.start();
  interpTestSetCallLogging(false);
  OBInterface* m = readModel(host, rulesCallingFunctions(state.range(0)));
  for (auto _ : state) {
    const bool refused = TestHost::errorOf([&] { host.call(m, "verify"); }).has_value();
    benchmark::DoNotOptimize(refused);
    state.PauseTiming();
    host.clearLogs();
    state.ResumeTiming();
  }
  host.call(getOBIRoot(), "reset");
  interpTestSetCallLogging(true);
  perCall(state);
}

// A file of n reactions whose laws are amounts per time in two
// substances: reaction r_i, A_i -> B_i at k_i * A_i, its species in items
// for even i and in millimoles for odd i, k_i per second; every tenth
// reaction's rate is read by a rule p_i = r_i.
std::string lawsInTwoSubstances(int64_t n) {
  const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  std::string lists =
      "<listOfUnitDefinitions><unitDefinition id=\"mmol\"><listOfUnits><unit kind=\"mole\" scale=\"-3\"/>"
      "</listOfUnits></unitDefinition><unitDefinition id=\"perSecond\"><listOfUnits><unit kind=\"second\" "
      "exponent=\"-1\"/></listOfUnits></unitDefinition></listOfUnitDefinitions>\n"
      "<listOfCompartments><compartment id=\"cell\" size=\"1\"/></listOfCompartments>\n<listOfSpecies>\n";
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const std::string units = i % 2 ? "mmol" : "item";
    for (const char* s : {"A", "B"}) {
      lists += std::string("<species id=\"") + s + id + "\" compartment=\"cell\" initialAmount=\"10\" substanceUnits=\"" +
               units + "\" hasOnlySubstanceUnits=\"true\"/>\n";
    }
  }
  lists += "</listOfSpecies>\n<listOfParameters>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<parameter id=\"k" + std::to_string(i) + "\" value=\"0.5\" units=\"perSecond\"/>\n";
    if (i % 10 == 0) lists += "<parameter id=\"p" + std::to_string(i) + "\" value=\"0\" constant=\"false\"/>\n";
  }
  lists += "</listOfParameters>\n<listOfRules>\n";
  for (int64_t i = 0; i < n; i += 10) {
    lists += "<assignmentRule variable=\"p" + std::to_string(i) + "\">" + math + "<ci>r" + std::to_string(i) +
             "</ci></math></assignmentRule>\n";
  }
  lists += "</listOfRules>\n<listOfReactions>\n";
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    lists += "<reaction id=\"r" + id + "\" reversible=\"false\"><listOfReactants><speciesReference species=\"A" + id +
             "\"/></listOfReactants><listOfProducts><speciesReference species=\"B" + id +
             "\"/></listOfProducts><kineticLaw>" + math + "<apply><times/><ci>k" + id + "</ci><ci>A" + id +
             "</ci></apply></math></kineticLaw></reaction>\n";
  }
  return document(lists + "</listOfReactions>\n");
}

// The model read from it, written: the laws of the substance the file does
// not count in carry a factor and their stoichiometry the conversion (cost
// per reaction).
void BM_WriteLawsInTwoSubstances(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    return readModel(host, lawsInTwoSubstances(n));
  });
}

// The engine's own file of that model read: each marked law and its
// stoichiometry given back, the rules read over the factors (cost per
// reaction).
void BM_ReadOwnLawsInTwoSubstances(benchmark::State& state) {
  std::string text;
  {
    hbTestSetEcho(false);
    TestHost host;
    host.start();
    OBInterface* service = host.construct("SBMLReadWrite");
    OBInterface* m = readModel(host, lawsInTwoSubstances(state.range(0)));
    qxArray* written = host.call(service, "sbmlwrite", {host.handle(m)}, 1).at(0);
    text = qxArrayToStdString(written);
    host.release(service);
    host.call(getOBIRoot(), "reset");
  }
  readThroughHost(state, text);
}

// About n KB of words with '&' and '<' every few words, as a user's notes
// that quote formulas and links hold them.
std::string entityWords(int64_t kilobytes) {
  std::string words;
  for (int64_t i = 0; words.size() < static_cast<size_t>(kilobytes) * 1024; ++i) {
    words += "Km " + std::to_string(i) + (i % 3 ? " < 5 uM & pH 7, " : " see a?b=1&c=2 ");
  }
  return words;
}

// A compartment whose host-set Notes are n KB of such words: not XML, they
// are written escaped in one paragraph (cost per KB).
void BM_WriteNotesWithEntities(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    OBInterface* m = host.construct("Model", {host.str("m")});
    OBInterface* c = objectOf(host.call(m, "addcompartment", {host.str("c")}, 1).at(0));
    host.set(c, "Notes", host.str(entityWords(n).c_str()));
    return m;
  });
}

// A file whose compartment's notes are n KB of such words, escaped (cost
// per KB).
void BM_ReadNotesWithEntities(benchmark::State& state) {
  std::string escaped;
  for (const char c : entityWords(state.range(0))) {
    escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  }
  readThroughHost(state,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\"><model id=\"m\">"
                  "<listOfCompartments><compartment id=\"c\" size=\"1\"><notes>"
                  "<p xmlns=\"http://www.w3.org/1999/xhtml\">" +
                      escaped + "</p></notes></compartment></listOfCompartments></model></sbml>\n");
}

}  // namespace

BENCHMARK(BM_WriteReversedInitialAssignmentChain)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRulesOfOneId)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteNestedDifference)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadOutsideLoop)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadNaryPlus)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOutsideLoop)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndDeleteSpeciesInCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedSpeciesEachInItsCompartment)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedParametersSetByRules)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedEventsEachSettingAParameter)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedUnitsEachUsedOnce)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedFunctionsEachCalledOnce)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCheckedCompartmentChain)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNaryPlus)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadManyTerms)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyTerms)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyTermsChecked)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSpeciesInCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteUnitsEachUsedOnce)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRulesCallingFunctions)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyRulesCallingFunctions)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteNotesWithEntities)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNotesWithEntities)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLawsInTwoSubstances)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOwnLawsInTwoSubstances)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
