// "qesbmlvalidate" on files whose libSBML checks (or package parse) grow
// faster than the file, at two sizes 8x apart: a chain of compartments
// each outside the one before (625 and 5,000), compartments of one species
// each (7,500 and 60,000), one fbc gene association of n genes and one
// group of n members (4,000 and 32,000), a genome-scale constraint-based
// model of n reactions (2,500 and 20,000), a layout of n glyphs (3,000 and
// 24,000) and n algebraic rules (1,000 and 8,000).  The larger sizes pass the check's budget: what grows too fast
// is left out, so that the cost per element stays near that of the smaller
// size's full check or below.  Wall-clock time per element.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <hb/hb_test.hpp>
#include <interp/interp_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "support/SbmlValidateShapes.hpp"

namespace {

using namespace sbmlshapes;

size_t size(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// "qesbmlvalidate" of the text written to a file, once untimed first.
void validateThroughHost(benchmark::State& state, const std::string& text) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench-validate-" + std::to_string(getpid()) + ".xml");
  std::ofstream(path, std::ios::binary) << text;
  hbTestSetEcho(false);
  TestHost host;
  host.start();
  interpTestSetCallLogging(false);
  OBInterface* service = host.construct("SBMLReadWrite");
  const auto validateOnce = [&] { host.call(service, "qesbmlvalidate", {host.str(path.c_str())}, 3); };
  validateOnce();
  for (auto _ : state) {
    validateOnce();
    state.PauseTiming();
    host.clearLogs();
    state.ResumeTiming();
  }
  host.release(service);
  interpTestSetCallLogging(true);
  std::filesystem::remove(path);
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ValidateCompartmentChain(benchmark::State& state) { validateThroughHost(state, outsideChain(size(state), false)); }

void BM_ValidateSpeciesEachInItsCompartment(benchmark::State& state) {
  validateThroughHost(state, speciesEachInACompartment(size(state), false));
}

void BM_ValidateLongGeneAssociation(benchmark::State& state) {
  validateThroughHost(state, longGeneAssociation(size(state), false));
}

void BM_ValidateLargeGroup(benchmark::State& state) { validateThroughHost(state, largeGroup(size(state), false)); }

void BM_ValidateGenomeScale(benchmark::State& state) { validateThroughHost(state, genomeScale(size(state), false)); }

void BM_ValidateLayout(benchmark::State& state) {
  validateThroughHost(state, layoutOfGlyphs(size(state), size(state), false));
}

void BM_ValidateAlgebraicRules(benchmark::State& state) { validateThroughHost(state, algebraicRules(size(state))); }

}  // namespace

BENCHMARK(BM_ValidateCompartmentChain)->Arg(625)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateSpeciesEachInItsCompartment)->Arg(7500)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLongGeneAssociation)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLargeGroup)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateGenomeScale)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLayout)->Arg(3000)->Arg(24000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateAlgebraicRules)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
