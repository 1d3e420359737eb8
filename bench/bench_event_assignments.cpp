// Steps beside one event of n assignments "X<i> = X<i+1> + k" (the last
// reads X0), one per species, parameter or compartment X<i> of the model:
// saving and restoring the model, renaming one species the event assigns
// (and renaming it back), and writing the model as SBML.  A save and
// restore and a write cost per assignment the same at 250 and 2,000; a
// rename costs the same at both sizes (the two assignments that name the
// species are written again).
#include <benchmark/benchmark.h>

#include <string>

#include <hb/hb_test.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "host/HostHelpers.hpp"
#include "model/BQuorvixRoot.hpp"
#include "support/BenchSupport.hpp"

namespace {

enum class Assigned { Species, Parameter, Compartment };

std::string assignedName(Assigned kind, int i) {
  switch (kind) {
    case Assigned::Species:
      return "S" + std::to_string(i);
    case Assigned::Parameter:
      return "p" + std::to_string(i);
    case Assigned::Compartment:
      return "c" + std::to_string(i);
  }
  return {};
}

// A model "bench" of the compartment "cell", the parameter k and n
// components of the kind (species in "cell", parameters and compartments of
// the model, none constant), with the event "time > 1" assigning each of
// them the next one's value plus k.
struct EventModel {
  OBInterface* model = nullptr;
  OBInterface* event = nullptr;
  OBInterface* firstSpecies = nullptr;
};

std::string assignmentOf(Assigned kind, int i, int n) {
  return assignedName(kind, i) + " = " + assignedName(kind, (i + 1) % n) + " + k";
}

EventModel eventOfAssignments(TestHost& host, Assigned kind, int n) {
  EventModel made;
  made.model = host.construct("Model", {host.str("bench")});
  OBInterface* cell = objectOf(host.call(made.model, "addcompartment", {host.str("cell")}, 1).at(0));
  host.call(made.model, "addparameter", {host.str("k")}, 1);
  qxArray* functions = host.own(qxCreateCellMatrix(1, static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    const std::string name = assignedName(kind, i);
    OBInterface* component = nullptr;
    switch (kind) {
      case Assigned::Species:
        component = objectOf(host.call(cell, "addspecies", {host.str(name.c_str())}, 1).at(0));
        if (!made.firstSpecies) made.firstSpecies = component;
        break;
      case Assigned::Parameter:
        component = objectOf(host.call(made.model, "addparameter", {host.str(name.c_str())}, 1).at(0));
        host.set(component, "ConstantValue", host.logical(false));
        break;
      case Assigned::Compartment:
        component = objectOf(host.call(made.model, "addcompartment", {host.str(name.c_str())}, 1).at(0));
        host.set(component, "ConstantCapacity", host.logical(false));
        break;
    }
    qxSetCell(functions, static_cast<size_t>(i), qxCreateString(assignmentOf(kind, i, n).c_str()));
  }
  made.event = objectOf(host.call(made.model, "addevent", {host.str("time > 1"), functions}, 1).at(0));
  host.clearLogs();
  return made;
}

// The last assignment of the event's "EventFcns".
std::string lastAssignment(TestHost& host, OBInterface* event) {
  const qxArray* texts = host.get(event, "EventFcns");
  return qxArrayToStdString(qxGetCell(texts, qxGetNumberOfElements(texts) - 1));
}

// One save and restore of the model per iteration; the restored model is
// checked and deleted untimed.
void saveAndRestoreBesideEvent(benchmark::State& state, Assigned kind) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  const EventModel made = eventOfAssignments(host, kind, n);
  const std::string expected = assignmentOf(kind, n - 1, n);
  for (auto _ : state) {
    OBInterface* restored = host.saveAndRestore(made.model);
    state.PauseTiming();
    if (lastAssignment(host, objectOf(host.get(restored, "Events"))) != expected) {
      state.SkipWithError("the restored event does not read as it should");
    }
    if (!host.destroy(restored)) state.SkipWithError("the restored model could not be deleted");
    host.clearLogs();
    state.ResumeTiming();
  }
  state.counters["per_assignment"] = perItem(static_cast<double>(n));
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_SaveAndRestoreEventOfParameterAssignments(benchmark::State& state) {
  saveAndRestoreBesideEvent(state, Assigned::Parameter);
}
void BM_SaveAndRestoreEventOfCompartmentAssignments(benchmark::State& state) {
  saveAndRestoreBesideEvent(state, Assigned::Compartment);
}

// Renaming the first species the event assigns, and renaming it back, one
// rename per iteration: the first and the last assignment are written
// again, the others stay as they are.
void BM_RenameSpeciesBesideEventOfAssignments(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  const EventModel made = eventOfAssignments(host, Assigned::Species, n);
  qxArray* names[2] = {host.str("renamed"), host.str("S0")};
  size_t steps = 0;
  for (auto _ : state) {
    host.call(made.firstSpecies, "rename", {names[steps % 2]});
    ++steps;
    if (steps % 64 == 0) {
      state.PauseTiming();
      const std::string name = steps % 2 ? "renamed" : "S0";
      const std::string first = qxArrayToStdString(qxGetCell(host.get(made.event, "EventFcns"), 0));
      const std::string last = lastAssignment(host, made.event);
      if (first != name + " = S1 + k" || last != "S" + std::to_string(n - 1) + " = " + name + " + k") {
        state.SkipWithError(("the event does not follow the rename: " + first + ", " + last).c_str());
      }
      host.clearLogs();
      state.ResumeTiming();
    }
  }
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

// "sbmlwrite" of the model, once untimed first.
void writeBesideEvent(benchmark::State& state, Assigned kind) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  const EventModel made = eventOfAssignments(host, kind, n);
  OBInterface* service = host.construct("SBMLReadWrite");
  host.call(service, "sbmlwrite", {host.handle(made.model)}, 1);
  host.clearLogs();
  for (auto _ : state) {
    host.call(service, "sbmlwrite", {host.handle(made.model)}, 1);
    state.PauseTiming();
    host.clearLogs();
    state.ResumeTiming();
  }
  state.counters["per_assignment"] = perItem(static_cast<double>(n));
  host.release(service);
  host.clearLogs();
  host.call(getOBIRoot(), "reset");
}

void BM_WriteEventOfParameterAssignments(benchmark::State& state) { writeBesideEvent(state, Assigned::Parameter); }
void BM_WriteEventOfSpeciesAssignments(benchmark::State& state) { writeBesideEvent(state, Assigned::Species); }

BENCHMARK(BM_SaveAndRestoreEventOfParameterAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndRestoreEventOfCompartmentAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameSpeciesBesideEventOfAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteEventOfParameterAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEventOfSpeciesAssignments)->Arg(250)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
