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
// assignments in the reverse of the order they read each other, a
// kinetic law of n local parameters (4,000 and 32,000), and Notes of n KB
// (128 and 1,024) that hold '&' and '<'.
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
// outside the last one, so that every compartment is its own ancestor.
std::string compartmentChain(int64_t n, bool loop) {
  std::string lists = "<listOfCompartments>\n";
  for (int64_t i = 0; i < n; ++i) {
    lists += "<compartment id=\"c" + std::to_string(i) + "\" size=\"1\"";
    if (i > 0 || loop) lists += " outside=\"c" + std::to_string(i > 0 ? i - 1 : n - 1) + "\"";
    lists += "/>\n";
  }
  return document(lists + "</listOfCompartments>\n");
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

void perItem(benchmark::State& state) {
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// "sbmlread" of the text, once untimed first; the model's deletion is not
// timed.  A read the engine refuses counts as done.  Checked, the read runs
// libSBML's consistency check as a read does by default.
void readThroughHost(benchmark::State& state, const std::string& text, bool checked = false) {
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
    state.PauseTiming();
    host.call(getOBIRoot(), "reset");
    host.clearLogs();
    state.ResumeTiming();
  }
  host.release(service);
  interpTestSetCallLogging(true);
  perItem(state);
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

// A model read from a kinetic law of n local parameters.
void BM_WriteLocalParameters(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    OBInterface* service = host.construct("SBMLReadWrite");
    const std::string text = localParameters(n);
    OBInterface* m = objectOf(
        host.call(service, "sbmlread", {host.str(text.c_str()), host.cell({host.str("stream"), host.str("skipcc")})}, 1)
            .at(0));
    host.release(service);
    return m;
  });
}

// A model whose Notes, set through the host, are n KB of plain text that
// holds '&' and '<' (not well-formed XML: written escaped in a paragraph).
// The cost per KB stays.
void BM_WriteNotesWithAmpersands(benchmark::State& state) {
  writeThroughHost(state, [n = state.range(0)](TestHost& host) {
    OBInterface* m = oneReaction(host, "k*c.A");
    const std::string line = "a & b < c, 1 > 0; ";  // 18 characters
    std::string notes;
    while (notes.size() < static_cast<size_t>(n) * 1024) notes += line;
    host.set(m, "Notes", host.str(notes.c_str()));
    return m;
  });
}

}  // namespace

BENCHMARK(BM_WriteNotesWithAmpersands)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteReversedInitialAssignmentChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRulesOfOneId)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteNestedDifference)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadOutsideLoop)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadNaryPlus)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCompartmentChain)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOutsideLoop)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNaryPlus)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibsbmlReadManyTerms)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyTerms)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyTermsChecked)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLocalParameters)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
