// "qesbmlvalidate" on files whose libSBML checks (or package parse) grow
// faster than the file, at two sizes 8x apart: a chain of compartments
// each outside the one before (625 and 5,000), compartments of one species
// each (7,500 and 60,000), one fbc gene association of n genes (4,000 and
// 32,000), one group of n members (6,000 and 48,000), a genome-scale
// constraint-based model of n reactions (2,500 and 20,000), a layout of n
// glyphs (4,000 and 32,000), n algebraic rules (1,000 and 8,000) and a chain of n function
// definitions each calling the one before (25 and 200).  The larger sizes
// pass the check's budget: what grows too fast is left out, so that the
// cost per element stays near that of the smaller size's full check or
// below.  Wall-clock time per element.
//
// Then libSBML's unit check alone against the measure's estimate of it
// (BM_UnitCheck...), on formulas of each shape that makes it slow and on
// shapes of published models, at two sizes 8x apart: the counters give the
// check's seconds ("check_s"), the estimate beyond the time that grows with
// the file ("estimate_s") and their ratio where there is an estimate
// ("check_per_estimate", below 1 where the estimate bounds the check).
//
// Then one category of libSBML's checks alone against the estimate of that
// category (BM_GeneralCheck..., BM_UnitCheckOf...), on the shapes of
// function definitions and calls (SbmlFunctionShapes.hpp): the general
// check of chains, webs and fans of definitions, the unit check of rate
// laws calling Hill functions (powers), of rate laws calling two
// definitions, and of rules calling a function that sums 50 names; the
// same counters, the estimate the whole category's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <sbml/SBMLTypes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <hb/hb_test.hpp>
#include <interp/interp_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "support/SbmlFunctionShapes.hpp"
#include "support/SbmlPublishedShapes.hpp"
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

void BM_ValidateFunctionChain(benchmark::State& state) {
  validateThroughHost(state, functionWeb(size(state), 1, false));
}

// libSBML's check of one category of the text, its other checks left out,
// against an estimate (seconds); the parse is not timed.
void categoryAgainstEstimate(benchmark::State& state, const std::string& text, SBMLErrorCategory_t checked,
                             double estimate) {
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    for (const SBMLErrorCategory_t category :
         {LIBSBML_CAT_GENERAL_CONSISTENCY, LIBSBML_CAT_IDENTIFIER_CONSISTENCY, LIBSBML_CAT_MATHML_CONSISTENCY,
          LIBSBML_CAT_UNITS_CONSISTENCY, LIBSBML_CAT_SBO_CONSISTENCY, LIBSBML_CAT_OVERDETERMINED_MODEL,
          LIBSBML_CAT_MODELING_PRACTICE}) {
      document->setConsistencyChecks(category, category == checked);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    document->checkConsistency();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  const double check = seconds / static_cast<double>(state.iterations());
  state.counters["check_s"] = check;
  state.counters["estimate_s"] = estimate;
  if (estimate > 0) state.counters["check_per_estimate"] = check / estimate;
}

// libSBML's unit check of the text against the measure's estimate of its
// formulas.
void unitCheckAgainstEstimate(benchmark::State& state, const std::string& text) {
  const double estimate = static_cast<double>(kstr::sbml::measureInputShape(text).unitCheckWork) * 1e-9;
  categoryAgainstEstimate(state, text, LIBSBML_CAT_UNITS_CONSISTENCY, estimate);
}

// libSBML's check of the category against the estimate of the category.
void checkOfCategory(benchmark::State& state, const std::string& text, SBMLErrorCategory_t checked,
                     kstr::sbml::CheckCategory category) {
  const double estimate =
      static_cast<double>(kstr::sbml::categoryCheckWork(kstr::sbml::measureInputShape(text), category)) * 1e-9;
  categoryAgainstEstimate(state, text, checked, estimate);
}

void generalCheck(benchmark::State& state, const std::string& text) {
  checkOfCategory(state, text, LIBSBML_CAT_GENERAL_CONSISTENCY, kstr::sbml::CheckCategory::general);
}

void unitCheckOf(benchmark::State& state, const std::string& text) {
  checkOfCategory(state, text, LIBSBML_CAT_UNITS_CONSISTENCY, kstr::sbml::CheckCategory::units);
}

// Species s0 ... s(n-1) of compartment c and a rule setting total to the
// formula.
std::string ruleOverSpecies(size_t species, const std::string& formula, const std::string& more = "") {
  std::string list;
  for (size_t i = 0; i < species; ++i) {
    list += "<species id=\"s" + n(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>";
  }
  return level2("4", more + millimolarUnits() +
                         "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>" +
                         list + "</listOfSpecies><listOfParameters><parameter id=\"k\" value=\"1\" "
                         "units=\"dimensionless\"/><parameter id=\"total\" value=\"1\" constant=\"false\"/>"
                         "</listOfParameters><listOfRules><assignmentRule variable=\"total\">" + math(formula) +
                         "</assignmentRule></listOfRules>");
}

// s0 + (s1 + (... + s(n-1))).
void BM_UnitCheckNestedSums(benchmark::State& state) {
  std::string sum = ci("s" + n(size(state) - 1));
  for (size_t i = size(state) - 1; i-- > 0;) sum = apply("plus", {ci("s" + n(i)), sum});
  unitCheckAgainstEstimate(state, ruleOverSpecies(size(state), sum));
}

// k * s0 * s0 * s0 + ... : n products of four factors.
void BM_UnitCheckSumOfProducts(benchmark::State& state) {
  std::string sum = "<apply><plus/>";
  for (size_t i = 0; i < size(state); ++i) {
    const std::string s = ci("s" + n(i));
    sum += apply("times", {ci("k"), s, s, s});
  }
  unitCheckAgainstEstimate(state, ruleOverSpecies(size(state), sum + "</apply>"));
}

// A piecewise of n pieces whose values are in five units by turns.
void BM_UnitCheckPiecewiseOfUnits(benchmark::State& state) {
  std::string pieces;
  for (size_t i = 0; i < size(state); ++i) {
    pieces += "<piece>" + ci(i % 5 ? "s0" : "k") + apply("lt", {ci("s1"), cn(n(i))}) + "</piece>";
  }
  unitCheckAgainstEstimate(state, ruleOverSpecies(2, "<piecewise>" + pieces + "<otherwise>" + cn("0") +
                                                         "</otherwise></piecewise>"));
}

// f(x) = x + ... + x (n times), the rule f(s0).
void BM_UnitCheckSummingFunction(benchmark::State& state) {
  std::string body = "<apply><plus/>";
  for (size_t i = 0; i < size(state); ++i) body += ci("x");
  const std::string definitions = "<listOfFunctionDefinitions>" + functionDefinition("f", {"x"}, body + "</apply>") +
                                  "</listOfFunctionDefinitions>";
  unitCheckAgainstEstimate(state, ruleOverSpecies(1, call("f", {"s0"}), definitions));
}

// -(-(... -s0)), n signs deep.
void BM_UnitCheckNestedSigns(benchmark::State& state) {
  std::string formula = ci("s0");
  for (size_t i = 0; i < size(state); ++i) formula = apply("minus", {formula});
  unitCheckAgainstEstimate(state, ruleOverSpecies(1, formula));
}

// ((s0 ^ k) ^ k) ..., n powers deep.
void BM_UnitCheckNestedPowers(benchmark::State& state) {
  std::string formula = ci("s0");
  for (size_t i = 0; i < size(state); ++i) formula = apply("power", {formula, ci("k")});
  unitCheckAgainstEstimate(state, ruleOverSpecies(1, formula));
}

// ((s0 < k) < k) ..., n comparisons deep.
void BM_UnitCheckNestedComparisons(benchmark::State& state) {
  std::string formula = ci("s0");
  for (size_t i = 0; i < size(state); ++i) formula = apply("lt", {formula, ci("k")});
  unitCheckAgainstEstimate(state, ruleOverSpecies(1, formula));
}

void BM_UnitCheckConservationSum(benchmark::State& state) {
  unitCheckAgainstEstimate(state, conservationSum(size(state), false));
}

void BM_UnitCheckSignallingNetwork(benchmark::State& state) {
  unitCheckAgainstEstimate(state, signallingNetwork(size(state), false));
}

void BM_UnitCheckFunctionRateLaws(benchmark::State& state) {
  unitCheckAgainstEstimate(state, functionRateLaws(size(state), false));
}

void BM_GeneralCheckFunctionChain(benchmark::State& state) { generalCheck(state, functionWeb(size(state), 1, false)); }

// Each definition calling the three before it.
void BM_GeneralCheckFunctionWeb(benchmark::State& state) { generalCheck(state, functionWeb(size(state), 3, false)); }

void BM_GeneralCheckFunctionFan(benchmark::State& state) { generalCheck(state, functionFan(size(state), false)); }

// A third of the laws call a Hill function of three powers.
void BM_UnitCheckOfHillRateLaws(benchmark::State& state) { unitCheckOf(state, functionRateLaws(size(state), false)); }

void BM_UnitCheckOfTwoFunctionRateLaws(benchmark::State& state) {
  unitCheckOf(state, twoFunctionRateLaws(size(state), false));
}

void BM_UnitCheckOfSumFunctionCalls(benchmark::State& state) { unitCheckOf(state, sumFunctionCalls(size(state), 50)); }

}  // namespace

BENCHMARK(BM_ValidateCompartmentChain)->Arg(625)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateSpeciesEachInItsCompartment)->Arg(7500)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLongGeneAssociation)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLargeGroup)->Arg(6000)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateGenomeScale)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateLayout)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateAlgebraicRules)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ValidateFunctionChain)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(BM_UnitCheckConservationSum)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckNestedSums)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckSumOfProducts)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckPiecewiseOfUnits)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckSummingFunction)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckNestedSigns)->Arg(120)->Arg(960)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckNestedPowers)->Arg(120)->Arg(960)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckNestedComparisons)->Arg(120)->Arg(960)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckSignallingNetwork)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckFunctionRateLaws)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(BM_GeneralCheckFunctionChain)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GeneralCheckFunctionWeb)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GeneralCheckFunctionFan)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckOfHillRateLaws)->Arg(150)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckOfTwoFunctionRateLaws)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnitCheckOfSumFunctionCalls)->Arg(12)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
