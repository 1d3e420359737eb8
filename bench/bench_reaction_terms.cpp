// Editing the terms of one long reaction as a user does: "addreactant" with
// K names in one call (a cell of names), "addreactant" of one name to a
// reaction of n reactants, and "rmreactant" of one name from it (and
// "rmproduct" of n products); adding to a term that exists, setting
// "Reversible", setting "Stoichiometry" with one value changed and renaming
// a term's species.  The cost per added name is the same at K = 100 and
// K = 800, and the work of one edit the same on reactions of 500 and of
// 4,000 terms (a removal's time grows somewhat with the memory the longer
// reaction spans; "Stoichiometry" reads and checks every value it is
// given).  Renaming the compartment of every term costs per term the same
// at 500 and 4,000 terms, accepted or refused.  Beside a holder naming the
// compartment's n species (one text, or an event of one assignment per
// species), renaming the compartment, setting its "Name" and saving and
// restoring the model cost per species the same at 250 and 2,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "host/HostHelpers.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "reactions/BReaction.hpp"
#include "support/BenchSupport.hpp"

namespace {

std::string speciesName(int i) { return "S" + std::to_string(i); }

// A model with the compartment "cell" and the reaction "null -> P".
OBInterface* reactionInNewModel(TestHost& host, OBInterface*& model) {
  model = host.construct("Model", {host.str("bench")});
  host.call(model, "addcompartment", {host.str("cell")}, 1);
  return objectOf(host.call(model, "addreaction", {host.str("null -> P")}, 1).at(0));
}

// A cell row of the names S<first> ... S<first + count - 1>.
qxArray* namesCell(TestHost& host, int first, int count) {
  qxArray* cell = host.own(qxCreateCellMatrix(1, static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) {
    qxSetCell(cell, static_cast<size_t>(i), qxCreateString(speciesName(first + i).c_str()));
  }
  return cell;
}

// One "addreactant" of K new species names per iteration, on a fresh
// reaction; the counter is the cost per name (the species are made too).
void BM_AddReactantNamesInOneCall(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  for (auto _ : state) {
    state.PauseTiming();
    OBInterface* model = nullptr;
    OBInterface* r = reactionInNewModel(host, model);
    qxArray* cell = namesCell(host, 0, names);
    state.ResumeTiming();
    host.call(r, "addreactant", {cell}, 1);
    state.PauseTiming();
    if (static_cast<int>(dynamic_cast<BReaction*>(componentOf(r))->getNumReactants()) != names) {
      state.SkipWithError("not every name became a reactant");
    }
    host.clearLogs();
    host.call(getOBIRoot(), "reset");
    state.ResumeTiming();
  }
  state.counters["per_name"] = perItem(static_cast<double>(names));
}
BENCHMARK(BM_AddReactantNamesInOneCall)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)
    ->Iterations(5);

constexpr int kSpread = 50;

// "addreactant" of one name per iteration to a reaction of n reactants:
// the names are those of 50 of its own terms spread over the side, each
// taken away untimed first, so that the addition makes no species and the
// reaction has n terms after each one.
void BM_AddReactantToLongReaction(benchmark::State& state) {
  const int terms = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = nullptr;
  OBInterface* r = reactionInNewModel(host, model);
  host.call(r, "addreactant", {namesCell(host, 0, terms)}, 1);
  std::vector<qxArray*> names;
  for (int i = 0; i < kSpread; ++i) names.push_back(host.str(speciesName(i * (terms / kSpread)).c_str()));
  const auto held = [&] { return static_cast<int>(dynamic_cast<BReaction*>(componentOf(r))->getNumReactants()); };
  size_t next = 0;
  for (auto _ : state) {
    qxArray* name = names[next];
    next = (next + 1) % names.size();
    host.call(r, "rmreactant", {name}, 1);
    const auto start = std::chrono::steady_clock::now();
    host.call(r, "addreactant", {name}, 1);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    host.clearLogs();
    if (held() != terms) {
      state.SkipWithError("an addition did not give the reaction its term back");
      break;
    }
  }
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}
BENCHMARK(BM_AddReactantToLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// "rmreactant" ("rmproduct") of one name per iteration from a reaction of
// n reactants (products).  The names removed are 50 terms spread over the
// whole side, taken in turn; each removed term is added back untimed, at
// the end of its side, so that the reaction keeps its n terms and a removal
// moves on average a quarter of the equation's text, however many
// iterations run.  Only the removal is timed (each on the clock alone: the
// removals of a run are many thousands, not one short burst that the
// machine's state of the moment decides).
void removeFromLongSide(benchmark::State& state, const char* add, const char* remove,
                        size_t (BReaction::*count)() const) {
  const int terms = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = nullptr;
  OBInterface* r = reactionInNewModel(host, model);
  host.call(r, add, {namesCell(host, 0, terms)}, 1);
  std::vector<qxArray*> names;
  for (int i = 0; i < kSpread; ++i) names.push_back(host.str(speciesName(i * (terms / kSpread)).c_str()));
  const auto held = [&] { return static_cast<int>((dynamic_cast<BReaction*>(componentOf(r))->*count)()); };
  const int before = held();
  size_t next = 0;
  for (auto _ : state) {
    qxArray* name = names[next];
    next = (next + 1) % names.size();
    const auto start = std::chrono::steady_clock::now();
    host.call(r, remove, {name}, 1);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (held() != before - 1) {
      state.SkipWithError("a removal did not take exactly one term away");
      break;
    }
    host.call(r, add, {name}, 1);
    host.clearLogs();
  }
  if (held() != before) state.SkipWithError("a removed term was not added back");
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_RemoveReactantFromLongReaction(benchmark::State& state) {
  removeFromLongSide(state, "addreactant", "rmreactant", &BReaction::getNumReactants);
}
BENCHMARK(BM_RemoveReactantFromLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The product "P" of "null -> P" stays before the added products.
void BM_RemoveProductFromLongReaction(benchmark::State& state) {
  removeFromLongSide(state, "addproduct", "rmproduct", &BReaction::getNumProducts);
}
BENCHMARK(BM_RemoveProductFromLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Edits of a reaction of n reactants that change no binding: each costs
// the same on 500 and on 4,000 terms.  The edit of the iteration is timed;
// the host's logs are cleared untimed now and then.
template <class Edit>
void editLongReaction(benchmark::State& state, Edit edit) {
  const int terms = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = nullptr;
  OBInterface* r = reactionInNewModel(host, model);
  host.call(r, "addreactant", {namesCell(host, 0, terms)}, 1);
  host.clearLogs();
  size_t step = 0;
  for (auto _ : state) {
    edit(host, model, r, terms, step);
    if (++step % 256 == 0) {
      state.PauseTiming();
      host.clearLogs();
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::to_string(terms) + " terms");
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

// "addreactant" of a species that already has a term: its stoichiometry
// grows by 1.
void BM_AddToExistingTermOfLongReaction(benchmark::State& state) {
  std::vector<qxArray*> names;
  editLongReaction(state, [&](TestHost& host, OBInterface*, OBInterface* r, int terms, size_t step) {
    if (names.empty()) {
      for (int i = 0; i < kSpread; ++i) names.push_back(host.str(speciesName(i * (terms / kSpread)).c_str()));
    }
    host.call(r, "addreactant", {names[step % names.size()]}, 1);
  });
}
BENCHMARK(BM_AddToExistingTermOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Setting "Reversible", alternately true and false.
void BM_SetReversibleOfLongReaction(benchmark::State& state) {
  std::vector<qxArray*> values;
  editLongReaction(state, [&](TestHost& host, OBInterface*, OBInterface* r, int, size_t step) {
    if (values.empty()) values = {host.logical(true), host.logical(false)};
    host.set(r, "Reversible", values[step % 2]);
  });
}
BENCHMARK(BM_SetReversibleOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Setting "Stoichiometry" to arrays that differ from the reaction's in one
// value (a reactant's, 1 and 2 in turn).
void BM_SetOneStoichiometryOfLongReaction(benchmark::State& state) {
  std::vector<qxArray*> arrays;
  editLongReaction(state, [&](TestHost& host, OBInterface*, OBInterface* r, int terms, size_t step) {
    if (arrays.empty()) {
      for (int a = 0; a < 2 * kSpread; ++a) {
        qxArray* values = host.own(qxCreateDoubleMatrix(1, static_cast<size_t>(terms) + 1, qxREAL));
        std::fill(qxGetPr(values), qxGetPr(values) + terms, -1.0);
        qxGetPr(values)[terms] = 1.0;
        // Array a changes term (a / 2) * (terms / kSpread) to 2 when a is
        // even, back to 1 when odd.
        if (a % 2 == 0) qxGetPr(values)[(a / 2) * (terms / kSpread)] = -2.0;
        arrays.push_back(values);
      }
    }
    host.set(r, "Stoichiometry", arrays[step % arrays.size()]);
  });
}
BENCHMARK(BM_SetOneStoichiometryOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Renaming the species of a term, and renaming it back.
void BM_RenameTermSpeciesOfLongReaction(benchmark::State& state) {
  // The species and their names, found and made once (the search and the
  // host arrays are the bench's own).
  std::vector<std::pair<OBInterface*, qxArray*>> renamed;
  qxArray* other = nullptr;
  editLongReaction(state, [&](TestHost& host, OBInterface* model, OBInterface*, int terms, size_t step) {
    if (renamed.empty()) {
      other = host.str("renamed");
      for (int i = 0; i < kSpread; ++i) {
        const std::string name = speciesName(i * (terms / kSpread));
        renamed.emplace_back(speciesInstanceNamed(*static_cast<Kelbor*>(componentOf(model)), name),
                             host.str(name.c_str()));
      }
    }
    const auto& [species, name] = renamed[step % renamed.size()];
    host.set(species, "Name", other);
    host.set(species, "Name", name);
  });
}
BENCHMARK(BM_RenameTermSpeciesOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Renaming the compartment of every term of a reaction of n reactants, and
// renaming it back: with no rate, with a "MassAction" law (also in a model
// of a second compartment, where the terms and the law's rate name the
// species qualified by their compartment), and refused (the new name is a
// parameter's that a rule names).  Each reaction is written again once per
// rename, not once per term.
enum class CompartmentRename { NoRate, MassAction, QualifiedMassAction, Refused };

void renameCompartmentOfLongReaction(benchmark::State& state, CompartmentRename kind) {
  const int terms = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = nullptr;
  OBInterface* r = reactionInNewModel(host, model);
  if (kind == CompartmentRename::QualifiedMassAction) {
    host.call(model, "addcompartment", {host.str("second")}, 1);
    qxArray* qualified = namesCell(host, 0, terms);
    for (int i = 0; i < terms; ++i) {
      qxSetCell(qualified, static_cast<size_t>(i), qxCreateString(("cell." + speciesName(i)).c_str()));
    }
    host.call(r, "addreactant", {qualified}, 1);
  } else {
    host.call(r, "addreactant", {namesCell(host, 0, terms)}, 1);
  }
  if (kind == CompartmentRename::MassAction || kind == CompartmentRename::QualifiedMassAction) {
    OBInterface* law = objectOf(host.call(r, "addkineticlaw", {host.str("MassAction")}, 1).at(0));
    host.call(law, "addparameter", {host.str("kf")}, 1);
    host.call(law, "setparameter", {host.str("Forward Rate Parameter"), host.str("kf")});
  }
  host.call(model, "addparameter", {host.str("q")}, 1);
  host.call(model, "addparameter", {host.str("y")}, 1);
  host.call(model, "addrule", {host.str("y = 2*q"), host.str("repeatedAssignment")}, 1);
  OBInterface* cell = static_cast<Kelbor*>(componentOf(model))->getCompartments()->at(0)->getOBI();
  qxArray* names[2] = {host.str("other"), host.str("cell")};
  qxArray* taken = host.str("q");
  host.clearLogs();
  size_t step = 0;
  for (auto _ : state) {
    if (kind == CompartmentRename::Refused) {
      if (!TestHost::errorOf([&] { host.call(cell, "rename", {taken}); })) {
        state.SkipWithError("the rename onto a used parameter's name was accepted");
      }
    } else {
      host.call(cell, "rename", {names[step % 2]});
    }
    if (++step % 64 == 0) {
      state.PauseTiming();
      host.clearLogs();
      // After an even number of renames the rate names the last term in
      // "cell" again.
      if (kind == CompartmentRename::QualifiedMassAction &&
          host.getString(r, "ReactionRate").find("cell." + speciesName(terms - 1)) == std::string::npos) {
        state.SkipWithError("the rate does not follow the compartment");
      }
      state.ResumeTiming();
    }
  }
  state.counters["per_term"] = perItem(static_cast<double>(terms));
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_RenameCompartmentOfLongReaction(benchmark::State& state) {
  renameCompartmentOfLongReaction(state, CompartmentRename::NoRate);
}
void BM_RenameCompartmentOfLongMassActionReaction(benchmark::State& state) {
  renameCompartmentOfLongReaction(state, CompartmentRename::MassAction);
}
void BM_RenameCompartmentOfLongQualifiedMassActionReaction(benchmark::State& state) {
  renameCompartmentOfLongReaction(state, CompartmentRename::QualifiedMassAction);
}
void BM_RefusedRenameCompartmentOfLongReaction(benchmark::State& state) {
  renameCompartmentOfLongReaction(state, CompartmentRename::Refused);
}
BENCHMARK(BM_RenameCompartmentOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameCompartmentOfLongMassActionReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameCompartmentOfLongQualifiedMassActionReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedRenameCompartmentOfLongReaction)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

// Renaming a compartment of n species beside one holder that names each of
// them (half by the bare name, half qualified by the compartment), and
// renaming it back: a rule, an event's function, a variant's entries; and
// setting the compartment's "Name" beside such a rule (its texts stand as
// written).  The holder is written again once per rename, not once per
// species, so the cost per species is the same at 250 and 2,000.
enum class Holder { Rule, Event, Variant };

// Makes the holder of the kind in the model, naming S0 ... S<n-1>.
OBInterface* holderOfSpecies(TestHost& host, OBInterface* model, Holder kind, int n) {
  std::string sum;
  for (int i = 0; i < n; ++i) sum += (i ? " + " : "") + std::string(i % 2 ? "cell." : "") + speciesName(i);
  switch (kind) {
    case Holder::Rule:
      return objectOf(
          host.call(model, "addrule", {host.str(("y = " + sum).c_str()), host.str("repeatedAssignment")}, 1).at(0));
    case Holder::Event:
      return objectOf(host.call(model, "addevent", {host.str("time > 1"), host.str(("y = " + sum).c_str())}, 1).at(0));
    case Holder::Variant: {
      OBInterface* variant = objectOf(host.call(model, "addvariant", {host.str("v")}, 1).at(0));
      qxArray* content = host.own(qxCreateCellMatrix(1, static_cast<size_t>(n)));
      for (int i = 0; i < n; ++i) {
        qxArray* entry = qxCreateCellMatrix(1, 4);
        qxSetCell(entry, 0, qxCreateString("species"));
        qxSetCell(entry, 1, qxCreateString(((i % 2 ? "cell." : "") + speciesName(i)).c_str()));
        qxSetCell(entry, 2, qxCreateString("InitialAmount"));
        qxSetCell(entry, 3, qxCreateDoubleScalar(1.0));
        qxSetCell(content, static_cast<size_t>(i), entry);
      }
      host.set(variant, "Content", content);
      return variant;
    }
  }
  return nullptr;
}

// The text that names the last species (qualified, n being even).
std::string lastNameIn(TestHost& host, OBInterface* holder, Holder kind, int n) {
  switch (kind) {
    case Holder::Rule:
      return host.getString(holder, "Rule");
    case Holder::Event:
      return qxArrayToStdString(qxGetCell(host.get(holder, "EventFcns"), 0));
    case Holder::Variant:
      return qxArrayToStdString(qxGetCell(qxGetCell(host.get(holder, "Content"), static_cast<size_t>(n - 1)), 1));
  }
  return {};
}

void renameCompartmentBesideHolder(benchmark::State& state, Holder kind, bool byName) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = host.construct("Model", {host.str("bench")});
  OBInterface* cell = objectOf(host.call(model, "addcompartment", {host.str("cell")}, 1).at(0));
  for (int i = 0; i < n; ++i) host.call(cell, "addspecies", {host.str(speciesName(i).c_str())}, 1);
  host.call(model, "addparameter", {host.str("y")}, 1);
  OBInterface* holder = holderOfSpecies(host, model, kind, n);
  qxArray* names[2] = {host.str("other"), host.str("cell")};
  host.clearLogs();
  size_t step = 0;
  for (auto _ : state) {
    if (byName) {
      host.set(cell, "Name", names[step % 2]);
    } else {
      host.call(cell, "rename", {names[step % 2]});
    }
    ++step;
    state.PauseTiming();
    const std::string text = lastNameIn(host, holder, kind, n);
    host.clearLogs();
    const std::string follows = byName || step % 2 == 0 ? "cell." : "other.";
    if (text.find(follows + speciesName(n - 1)) == std::string::npos) {
      state.SkipWithError(("the holder does not read as it should: " + text.substr(0, 80)).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["per_species"] = perItem(static_cast<double>(n));
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_RenameCompartmentBesideLongRule(benchmark::State& state) {
  renameCompartmentBesideHolder(state, Holder::Rule, false);
}
void BM_RenameCompartmentBesideLongEvent(benchmark::State& state) {
  renameCompartmentBesideHolder(state, Holder::Event, false);
}
void BM_RenameCompartmentBesideLongVariant(benchmark::State& state) {
  renameCompartmentBesideHolder(state, Holder::Variant, false);
}
void BM_NameCompartmentBesideLongRule(benchmark::State& state) {
  renameCompartmentBesideHolder(state, Holder::Rule, true);
}
// An event of n assignments "S<i> = <i>" (half the species qualified by
// the compartment) beside the compartment of its n species: renaming the
// compartment and renaming it back, setting its "Name", and saving and
// restoring the model.  Each is O(n): the event is written again once per
// change, not once per assignment.
enum class EventStep { Rename, Name, SaveAndRestore };

void stepBesideEventOfAssignments(benchmark::State& state, EventStep step) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = host.construct("Model", {host.str("bench")});
  OBInterface* cell = objectOf(host.call(model, "addcompartment", {host.str("cell")}, 1).at(0));
  for (int i = 0; i < n; ++i) host.call(cell, "addspecies", {host.str(speciesName(i).c_str())}, 1);
  qxArray* functions = host.own(qxCreateCellMatrix(1, static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    const std::string assignment = (i % 2 ? "cell." : "") + speciesName(i) + " = " + std::to_string(i);
    qxSetCell(functions, static_cast<size_t>(i), qxCreateString(assignment.c_str()));
  }
  OBInterface* event = objectOf(host.call(model, "addevent", {host.str("time > 1"), functions}, 1).at(0));
  qxArray* names[2] = {host.str("other"), host.str("cell")};
  host.clearLogs();
  size_t steps = 0;
  for (auto _ : state) {
    OBInterface* restored = nullptr;
    switch (step) {
      case EventStep::Rename:
        host.call(cell, "rename", {names[steps % 2]});
        break;
      case EventStep::Name:
        host.set(cell, "Name", names[steps % 2]);
        break;
      case EventStep::SaveAndRestore:
        restored = host.saveAndRestore(model);
        break;
    }
    ++steps;
    state.PauseTiming();
    // The last assignment (qualified, n being even) follows the compartment.
    OBInterface* read = restored ? objectOf(host.get(restored, "Events")) : event;
    const qxArray* texts = host.get(read, "EventFcns");
    const std::string last = qxArrayToStdString(qxGetCell(texts, static_cast<size_t>(n - 1)));
    const std::string follows = step == EventStep::Rename && steps % 2 == 1 ? "other." : "cell.";
    if (last != follows + speciesName(n - 1) + " = " + std::to_string(n - 1)) {
      state.SkipWithError(("the event does not read as it should: " + last).c_str());
    }
    if (restored && !host.destroy(restored)) state.SkipWithError("the restored model could not be deleted");
    host.clearLogs();
    state.ResumeTiming();
  }
  state.counters["per_assignment"] = perItem(static_cast<double>(n));
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_RenameCompartmentBesideEventOfAssignments(benchmark::State& state) {
  stepBesideEventOfAssignments(state, EventStep::Rename);
}
void BM_NameCompartmentBesideEventOfAssignments(benchmark::State& state) {
  stepBesideEventOfAssignments(state, EventStep::Name);
}
void BM_SaveAndRestoreEventOfAssignments(benchmark::State& state) {
  stepBesideEventOfAssignments(state, EventStep::SaveAndRestore);
}

BENCHMARK(BM_RenameCompartmentBesideLongRule)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameCompartmentBesideLongEvent)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameCompartmentBesideLongVariant)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameCompartmentBesideLongRule)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameCompartmentBesideEventOfAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameCompartmentBesideEventOfAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndRestoreEventOfAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
