// Edits of reactions whose kinetic laws each hold a parameter of their own
// named "k", as a user makes them through the host, at n = 1,000 and 8,000
// reactions: adding a reaction with such a law, renaming one law's "k" (and
// renaming one reaction), and deleting one reaction; adding, renaming and
// deleting a model parameter named "k" as well.  No edit should cost more
// because every other reaction has a "k" too: in a reaction's scope its own
// "k" comes before a model parameter's.
//
// Renaming a species onto "k" (refused) beside n reactions with a local
// "k" (n = 1,000 and 8,000).
//
// Deleting unnamed reactions from the middle of n of them (n = 1,000 and
// 8,000): no text names them by default name, so nothing should follow.
//
// Deleting named reactions ahead of (or behind) n unnamed ones whose
// parameters n rules name by default name (n = 250 and 2,000), per
// deletion and rule (ahead) or per deletion (behind).
//
// Deleting unnamed reactions from a model of the shape a file read gives
// when its reactions have ids and no names (n = 500 and 4,000): every
// reaction unnamed with a "k" of its own, a rule per reaction taking its
// flux through its default name and a variant naming each "k" so.  The
// deleted ones stand near the end, before a few others that texts name:
// each deletion moves those few default names (and their texts) only, so
// the figure is per deletion and should not grow with n.
//
// One kinetic law of n local parameters (n = 4,000 and 32,000): deleting
// the law, and deleting its parameters one at a time, first to last; the
// figure is per parameter, which should not grow with n.
//
// Every figure is the time of the timed operation alone (manual timing),
// per operation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "model/BQuorvixRoot.hpp"
#include "support/BenchSupport.hpp"

namespace {

constexpr size_t kOperations = 200;

// A parameter takes a new name through "rename", a reaction through its
// property "Name".
void rename(OBInterface* object, const char* name) {
  callMethod(object, "rename", {qxCreateString(name)});
}

void setName(OBInterface* reaction, const char* name) {
  qxArray* text = qxCreateString(name);
  obkSetProperty(reaction, "Name", text);
  qxDestroyArray(text);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct LocalLaw {
  OBInterface* reaction = nullptr;
  OBInterface* k = nullptr;
};

// A reaction "<name>" of "<c>.x<i> -> <c>.y<i>" with a "MassAction" law
// whose forward rate is its own parameter "k".
LocalLaw addReactionWithLocalK(OBInterface* model, const std::string& name, const std::string& equation) {
  LocalLaw made;
  made.reaction = addNamed(model, "addreaction", equation);
  if (!name.empty()) setName(made.reaction, name.c_str());
  OBInterface* law = addNamed(made.reaction, "addkineticlaw", "MassAction");
  made.k = addNamed(law, "addparameter", "k");
  callMethod(law, "setparameter", {qxCreateString("Forward Rate Parameter"), qxCreateString("k")});
  return made;
}

// n reactions r<i> (unnamed when asked, as those read from a file without
// names) over n / 8 compartments, each with its own "k", and a compartment
// "work" for the timed reactions; their host objects.
std::vector<OBInterface*> buildReactions(TestHost& host, OBInterface*& model, size_t n, bool named = true) {
  model = host.construct("Model", {host.str("bench")});
  for (size_t i = 0; i < n / 8; ++i) addNamed(model, "addcompartment", "c" + std::to_string(i));
  addNamed(model, "addcompartment", "work");
  std::vector<OBInterface*> reactions;
  for (size_t i = 0; i < n; ++i) {
    const std::string c = "c" + std::to_string(i % (n / 8));
    const std::string index = std::to_string(i);
    reactions.push_back(
        addReactionWithLocalK(model, named ? "r" + index : "", c + ".x" + index + " -> " + c + ".y" + index).reaction);
  }
  host.clearLogs();
  return reactions;
}

OBInterface* buildModel(TestHost& host, size_t n) {
  OBInterface* model = nullptr;
  buildReactions(host, model, n);
  return model;
}

// Destroys the object as the user does, adding the time it took when timed.
void destroyTimed(benchmark::State& state, TestHost& host, OBInterface* object, bool timed, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  if (!object->destroy(OBDatabaseClient::getExternalClient())) state.SkipWithError("a deletion was refused");
  if (timed) seconds += secondsSince(start);
  host.clearLogs();
}

enum class Step { AddReaction, RenameLocalK, RenameReaction, DeleteReaction };

// Times kOperations of the step on a reaction of the compartment "work"
// (added and deleted around the timed part as the step needs).
void localKStep(benchmark::State& state, Step step) {
  TestHost& host = startedBenchHost();
  OBInterface* model = buildModel(host, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    double seconds = 0;
    for (size_t i = 0; i < kOperations; ++i) {
      auto start = std::chrono::steady_clock::now();
      const LocalLaw made = addReactionWithLocalK(model, "timed", "work.a -> work.b");
      if (step == Step::AddReaction) seconds += secondsSince(start);
      if (step == Step::RenameLocalK || step == Step::RenameReaction) {
        OBInterface* renamed = step == Step::RenameLocalK ? made.k : made.reaction;
        const char* name = step == Step::RenameLocalK ? "k" : "timed";
        auto named = step == Step::RenameLocalK ? rename : setName;
        start = std::chrono::steady_clock::now();
        named(renamed, "other");
        named(renamed, name);
        seconds += secondsSince(start) / 2;
      }
      destroyTimed(state, host, made.reaction, step == Step::DeleteReaction, seconds);
    }
    state.SetIterationTime(seconds);
  }
  host.call(getOBIRoot(), "reset");
  state.counters["per_operation"] = perItem(static_cast<double>(kOperations));
}

// n + kOperations unnamed reactions; deleting kOperations of them from the
// middle of the list, each moving the default names of half the others (no
// text names any of them so).
void BM_DeleteUnnamedReactionMidway(benchmark::State& state) {
  TestHost& host = startedBenchHost();
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    OBInterface* model = nullptr;
    const std::vector<OBInterface*> reactions = buildReactions(host, model, n + kOperations, false);
    double seconds = 0;
    for (size_t i = 0; i < kOperations; ++i) destroyTimed(state, host, reactions[n / 2 + i], true, seconds);
    state.SetIterationTime(seconds);
    host.call(getOBIRoot(), "reset");
  }
  state.counters["per_operation"] = perItem(static_cast<double>(kOperations));
}

// n unnamed reactions, each with a "MassAction" law whose forward rate is
// its own "kf", and a rule per reaction naming that "kf" through the
// reaction's default name ("y3 = UnnamedReaction_3.kf"); kDeletes named
// reactions ahead of them all or behind them all.  Deleting the named ones
// ahead moves every default name, and each rule follows; deleting those
// behind moves none.  Ahead, the figure is per deletion and rule: the
// record of such texts is read once by the guard and once by the removal,
// and described only when refused; behind, it is per deletion, which reads
// no text.
constexpr size_t kDeletes = 10;

void deleteBesideDefaultNamedRules(benchmark::State& state, bool ahead) {
  TestHost& host = startedBenchHost();
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    OBInterface* model = host.construct("Model", {host.str("bench")});
    addNamed(model, "addcompartment", "c");
    std::vector<OBInterface*> deleted;
    const auto addDeleted = [&] {
      for (size_t i = 0; i < kDeletes; ++i) {
        deleted.push_back(addNamed(model, "addreaction", "c.d" + std::to_string(i) + " -> null"));
        setName(deleted.back(), ("d" + std::to_string(i)).c_str());
      }
    };
    if (ahead) addDeleted();
    std::vector<OBInterface*> rules;
    for (size_t i = 0; i < n; ++i) {
      const std::string index = std::to_string(i);
      addReactionWithLocalK(model, "", "c.x" + index + " -> null");
      const std::string defaultName = "UnnamedReaction_" + std::to_string(i + 1 + (ahead ? kDeletes : 0));
      addNamed(model, "addparameter", "y" + index);
      rules.push_back(callMethod(model, "addrule",
                                 {qxCreateString(("y" + index + " = " + defaultName + ".k").c_str()),
                                  qxCreateString("repeatedAssignment")},
                                 1));
    }
    if (!ahead) addDeleted();
    host.clearLogs();
    double seconds = 0;
    for (OBInterface* reaction : deleted) destroyTimed(state, host, reaction, true, seconds);
    state.SetIterationTime(seconds);
    // The last rule names its reaction by the default name it has now.
    const std::string last = host.getString(rules.back(), "Rule");
    if (last != "y" + std::to_string(n - 1) + " = UnnamedReaction_" + std::to_string(n) + ".k") {
      state.SkipWithError(("a rule did not follow its reaction: " + last).c_str());
    }
    host.call(getOBIRoot(), "reset");
  }
  state.counters["per_rule"] = perItem(static_cast<double>(kDeletes * n));
  state.counters["per_delete"] = perItem(static_cast<double>(kDeletes));
}

// The deleted reactions and the named ones behind them.
constexpr size_t kReadDeletes = 20;
constexpr size_t kReadBehind = 5;

// The reaction "c.x<i> -> null", unnamed, with its own "k"; when named by
// texts, a parameter "flux<i>" set by the rule "flux<i> = UnnamedReaction_<i
// + 1>" (the reaction being the (i + 1)-th) and the variant entry of
// "UnnamedReaction_<i + 1>.k" appended to the entries.  Answers the
// reaction and the rule (null when none).
std::pair<OBInterface*, OBInterface*> addReadReaction(OBInterface* model, std::vector<qxArray*>& entries, size_t i,
                                                      bool named) {
  const std::string index = std::to_string(i);
  OBInterface* reaction = addReactionWithLocalK(model, "", "c.x" + index + " -> null").reaction;
  if (!named) return {reaction, nullptr};
  const std::string defaultName = "UnnamedReaction_" + std::to_string(i + 1);
  addNamed(model, "addparameter", "flux" + index);
  OBInterface* rule = callMethod(
      model, "addrule",
      {qxCreateString(("flux" + index + " = " + defaultName).c_str()), qxCreateString("repeatedAssignment")}, 1);
  qxArray* entry = qxCreateCellMatrix(1, 4);
  qxSetCell(entry, 0, qxCreateString("parameter"));
  qxSetCell(entry, 1, qxCreateString((defaultName + ".k").c_str()));
  qxSetCell(entry, 2, qxCreateString("Value"));
  qxSetCell(entry, 3, qxCreateDoubleScalar(1.0));
  entries.push_back(entry);
  return {reaction, rule};
}

void BM_DeleteUnnamedReactionsOfAReadModel(benchmark::State& state) {
  TestHost& host = startedBenchHost();
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    OBInterface* model = host.construct("Model", {host.str("bench")});
    addNamed(model, "addcompartment", "c");
    OBInterface* variant = callMethod(model, "addvariant", {qxCreateString("v")}, 1);
    std::vector<qxArray*> entries;
    std::vector<OBInterface*> deleted;
    OBInterface* lastRule = nullptr;
    for (size_t i = 0; i < n + kReadDeletes + kReadBehind; ++i) {
      const bool toDelete = i >= n && i < n + kReadDeletes;
      const auto [reaction, rule] = addReadReaction(model, entries, i, !toDelete);
      if (toDelete) deleted.push_back(reaction);
      if (rule) lastRule = rule;
    }
    qxArray* content = host.own(qxCreateCellMatrix(1, entries.size()));
    for (size_t j = 0; j < entries.size(); ++j) qxSetCell(content, j, entries[j]);
    host.set(variant, "Content", content);
    host.clearLogs();
    double seconds = 0;
    for (OBInterface* reaction : deleted) destroyTimed(state, host, reaction, true, seconds);
    state.SetIterationTime(seconds);
    // The last rule and the variant's last entry follow their reaction,
    // now the (n + kReadBehind)-th.
    const std::string name = "UnnamedReaction_" + std::to_string(n + kReadBehind);
    const std::string rule = host.getString(lastRule, "Rule");
    const qxArray* read = host.get(variant, "Content");
    const std::string entry = qxArrayToStdString(qxGetCell(qxGetCell(read, qxGetNumberOfElements(read) - 1), 1));
    if (rule.find(name) == std::string::npos || entry != name + ".k") {
      state.SkipWithError(("a text did not follow its reaction: " + rule + ", " + entry).c_str());
    }
    host.call(getOBIRoot(), "reset");
  }
  state.counters["per_delete"] = perItem(static_cast<double>(kReadDeletes));
}

void BM_DeleteReactionsAheadOfDefaultNamedRules(benchmark::State& state) {
  deleteBesideDefaultNamedRules(state, true);
}
void BM_DeleteReactionsBehindDefaultNamedRules(benchmark::State& state) {
  deleteBesideDefaultNamedRules(state, false);
}

// A species (of its own compartment) renamed onto "k" beside the n
// reactions whose "MassAction" laws each take their forward rate from a
// "k" of their own: in each reaction's scope the species would come before
// that parameter, so every reaction is read, changed and put back, and the
// rename is refused.  Every iteration makes that same refused rename (a
// rename back would find the species under its old name and do nothing,
// so that the figure would depend on how many iterations ran); per
// reaction the cost stays.
void BM_RenameSpeciesOntoLocalK(benchmark::State& state) {
  TestHost& host = startedBenchHost();
  const auto n = static_cast<size_t>(state.range(0));
  OBInterface* model = buildModel(host, n);
  OBInterface* species = addNamed(addNamed(model, "addcompartment", "spare"), "addspecies", "q");
  qxArray* k = host.str("k");
  for (auto _ : state) {
    const bool refused = TestHost::errorOf([&] { host.call(species, "rename", {k}); }).has_value();
    state.PauseTiming();
    if (!refused) state.SkipWithError("the species took the name of the reactions' own parameters");
    host.clearLogs();
    state.ResumeTiming();
  }
  host.call(getOBIRoot(), "reset");
  state.counters["per_reaction"] = perItem(static_cast<double>(n));
}

enum class ModelStep { Add, Rename, Delete };

// Times kOperations of the step on a model parameter named "k" (or renamed
// onto that name and back).
void modelParameterStep(benchmark::State& state, ModelStep step) {
  TestHost& host = startedBenchHost();
  OBInterface* model = buildModel(host, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    double seconds = 0;
    for (size_t i = 0; i < kOperations; ++i) {
      auto start = std::chrono::steady_clock::now();
      OBInterface* parameter = addNamed(model, "addparameter", step == ModelStep::Rename ? "q" : "k");
      if (step == ModelStep::Add) seconds += secondsSince(start);
      if (step == ModelStep::Rename) {
        start = std::chrono::steady_clock::now();
        rename(parameter, "k");
        rename(parameter, "q");
        seconds += secondsSince(start) / 2;
      }
      destroyTimed(state, host, parameter, step == ModelStep::Delete, seconds);
    }
    state.SetIterationTime(seconds);
  }
  host.call(getOBIRoot(), "reset");
  state.counters["per_operation"] = perItem(static_cast<double>(kOperations));
}

// A reaction of the compartment "work" whose "Unknown" law holds n
// parameters p0 ... p(n-1); the law and its parameters.
struct WideLaw {
  OBInterface* law = nullptr;
  std::vector<OBInterface*> parameters;
};

WideLaw addWideLaw(OBInterface* model, size_t n) {
  WideLaw made;
  OBInterface* reaction = addNamed(model, "addreaction", "work.a -> work.b");
  made.law = addNamed(reaction, "addkineticlaw", "Unknown");
  for (size_t i = 0; i < n; ++i) made.parameters.push_back(addNamed(made.law, "addparameter", "p" + std::to_string(i)));
  return made;
}

// Deletes the law of n parameters (whole), or each of its parameters first
// to last, timing the deletions alone.
void wideLawDeletion(benchmark::State& state, bool whole) {
  TestHost& host = startedBenchHost();
  const auto n = static_cast<size_t>(state.range(0));
  OBInterface* model = host.construct("Model", {host.str("bench")});
  addNamed(model, "addcompartment", "work");
  for (auto _ : state) {
    const WideLaw made = addWideLaw(model, n);
    host.clearLogs();
    double seconds = 0;
    if (whole) {
      destroyTimed(state, host, made.law, true, seconds);
    } else {
      for (OBInterface* parameter : made.parameters) destroyTimed(state, host, parameter, true, seconds);
      destroyTimed(state, host, made.law, false, seconds);
    }
    state.SetIterationTime(seconds);
    host.call(getOBIRoot(), "reset");
    model = host.construct("Model", {host.str("bench")});
    addNamed(model, "addcompartment", "work");
  }
  host.call(getOBIRoot(), "reset");
  state.counters["per_parameter"] = perItem(static_cast<double>(n));
}

void BM_DeleteLawOfManyParameters(benchmark::State& state) { wideLawDeletion(state, true); }
void BM_DeleteEachParameterOfALaw(benchmark::State& state) { wideLawDeletion(state, false); }

void BM_AddModelParameterNamedLikeLocalK(benchmark::State& state) { modelParameterStep(state, ModelStep::Add); }
void BM_RenameModelParameterOntoLocalK(benchmark::State& state) { modelParameterStep(state, ModelStep::Rename); }
void BM_DeleteModelParameterNamedLikeLocalK(benchmark::State& state) {
  modelParameterStep(state, ModelStep::Delete);
}

void BM_AddReactionWithLocalK(benchmark::State& state) { localKStep(state, Step::AddReaction); }
void BM_RenameLocalK(benchmark::State& state) { localKStep(state, Step::RenameLocalK); }
void BM_RenameReactionWithLocalK(benchmark::State& state) { localKStep(state, Step::RenameReaction); }
void BM_DeleteReactionWithLocalK(benchmark::State& state) { localKStep(state, Step::DeleteReaction); }

}  // namespace

BENCHMARK(BM_AddReactionWithLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameReactionWithLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteReactionWithLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameSpeciesOntoLocalK)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteReactionsAheadOfDefaultNamedRules)->Arg(250)->Arg(2000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteReactionsBehindDefaultNamedRules)->Arg(250)->Arg(2000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteUnnamedReactionsOfAReadModel)->Arg(500)->Arg(4000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteUnnamedReactionMidway)->Arg(1000)->Arg(8000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddModelParameterNamedLikeLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameModelParameterOntoLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteModelParameterNamedLikeLocalK)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DeleteLawOfManyParameters)->Arg(4000)->Arg(32000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteEachParameterOfALaw)->Arg(4000)->Arg(32000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
