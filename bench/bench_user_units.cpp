// User units as a user's script handles them: registering one more unit
// ("addtolibrary"), removing one ("removefromlibrary") and renaming one
// (setting "Name") cost the same among 500 and among 4,000 user units, half
// of them built on another user unit: the library and the unit manager find
// a unit, and the units that use it, by name without reading every unit.
// Beside a model, the guards that no component uses a unit read each
// holder of a unit text once: linear in the holders.  Units read from a
// file are removed at the same cost per unit among 500 and 4,000.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <hb/hb_test.hpp>
#include <obk/OBDispatch.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "model/BQuorvixRoot.hpp"
#include "support/BenchHost.hpp"
#include "support/BenchSupport.hpp"

namespace {

void rootCall(const char* method, int nOut, std::vector<qxArray*> args) {
  args.insert(args.begin(), obkHandleArray(getOBIRoot()));
  qxArray* outs[1] = {nullptr};
  obkCallMethod(method, nOut, outs, static_cast<int>(args.size()), args.data());
  for (qxArray* a : args) qxDestroyArray(a);
  qxDestroyArray(outs[0]);
}

void addToLibrary(OBInterface* unit) { rootCall("addtolibrary", 1, {obkHandleArray(unit)}); }

void removeFromLibrary(const std::string& name) {
  rootCall("removefromlibrary", 0, {qxCreateString("unit"), qxCreateString(name.c_str())});
}

OBInterface* newUnit(TestHost& host, const std::string& name, const std::string& composition) {
  return host.construct("Unit", {host.str(name.c_str()), host.str(composition.c_str()), host.num(2)});
}

// n user units: "b<i>" = 2 mole/litre for even i, "b<i>" = 2 b<i-1>/second
// for odd i.
std::vector<OBInterface*> userUnits(TestHost& host, int n) {
  std::vector<OBInterface*> units;
  for (int i = 0; i < n; ++i) {
    const std::string composition = i % 2 == 0 ? "mole/litre" : "b" + std::to_string(i - 1) + "/second";
    units.push_back(newUnit(host, "b" + std::to_string(i), composition));
    addToLibrary(units.back());
  }
  return units;
}

void dropUserUnits(TestHost& host, const std::vector<OBInterface*>& units) {
  for (size_t i = units.size(); i-- > 0;) removeFromLibrary("b" + std::to_string(i));
  for (OBInterface* unit : units) host.release(unit);
  host.clearLogs();
}

// Clears the host's logs (calls of "kstrgate" among them) now and then,
// untimed, so that they do not grow all run.
void clearLogsNowAndThen(benchmark::State& state, TestHost& host, size_t& steps) {
  if (++steps % 1024 != 0) return;
  state.PauseTiming();
  host.clearLogs();
  state.ResumeTiming();
}

// Each iteration registers a new unit "x<k>" built on an existing one and
// removes it again: the cost of one registration and one removal.
void BM_RegisterAndRemoveAUserUnit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  const std::vector<OBInterface*> units = userUnits(host, n);
  size_t steps = 0;
  int next = 0;
  for (auto _ : state) {
    const std::string name = "x" + std::to_string(next);
    OBInterface* unit = newUnit(host, name, "b" + std::to_string(next) + "*second");
    addToLibrary(unit);
    removeFromLibrary(name);
    host.release(unit);
    next = (next + 1) % n;
    clearLogsNowAndThen(state, host, steps);
  }
  state.counters["per_pair"] = perItem(1);
  state.SetLabel(std::to_string(n) + " user units");
  dropUserUnits(host, units);
}
BENCHMARK(BM_RegisterAndRemoveAUserUnit)->Arg(500)->Arg(4000);

// Each iteration renames a unit that no other unit uses and renames it
// back: the cost of two renames.
void BM_RenameAUserUnit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  const std::vector<OBInterface*> units = userUnits(host, n);
  size_t steps = 0;
  int next = 1;
  for (auto _ : state) {
    OBInterface* unit = units[static_cast<size_t>(next)];
    host.set(unit, "Name", host.str("renamed"));
    host.set(unit, "Name", host.str(("b" + std::to_string(next)).c_str()));
    next = (next + 2) % n;
    clearLogsNowAndThen(state, host, steps);
  }
  state.counters["per_rename"] = perItem(2);
  state.SetLabel(std::to_string(n) + " user units");
  dropUserUnits(host, units);
}
BENCHMARK(BM_RenameAUserUnit)->Arg(500)->Arg(4000);

// A model of n compartments, each in litres and holding a species in
// millimoles: 2n holders of unit texts.
OBInterface* modelOfCompartments(TestHost& host, int n) {
  OBInterface* model = host.construct("Model", {host.str("beside")});
  for (int i = 0; i < n; ++i) {
    qxArray* args[2] = {obkHandleArray(model), qxCreateString(("c" + std::to_string(i)).c_str())};
    qxArray* out[1] = {nullptr};
    obkCallMethod("addcompartment", 1, out, 2, args);
    auto* compartment = static_cast<OBInterface*>(qxGetHandle(out[0], 0));
    host.set(compartment, "CapacityUnits", host.str("litre"));
    qxArray* speciesArgs[2] = {obkHandleArray(compartment), qxCreateString("S")};
    qxArray* made[1] = {nullptr};
    obkCallMethod("addspecies", 1, made, 2, speciesArgs);
    host.set(static_cast<OBInterface*>(qxGetHandle(made[0], 0)), "InitialAmountUnits", host.str("millimole"));
    for (qxArray* a : {args[0], args[1], out[0], speciesArgs[0], speciesArgs[1], made[0]}) qxDestroyArray(a);
  }
  return model;
}

// Each iteration registers a unit, renames it and removes it, beside a
// model of n compartments holding unit texts that do not name it: the
// rename's and the removal's guards read the distinct texts ever held and
// walk the holders only when one names the unit, so the cost of the pair
// stays whatever the number of holders.
void renameAndRemoveBesideCompartments(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* model = modelOfCompartments(host, n);
  size_t steps = 0;
  for (auto _ : state) {
    OBInterface* unit = newUnit(host, "xunit", "mole");
    addToLibrary(unit);
    host.set(unit, "Name", host.str("yunit"));
    removeFromLibrary("yunit");
    host.release(unit);
    clearLogsNowAndThen(state, host, steps);
  }
  state.counters["per_operation"] = perItem(1);
  state.counters["per_holder"] = perItem(2.0 * n);
  state.SetLabel(std::to_string(n) + " compartments, " + std::to_string(2 * n) + " holders");
  rootCall("reset", 0, {});
  host.release(model);
  host.clearLogs();
}
void BM_RenameAndRemoveAUnitBesideCompartments(benchmark::State& state) { renameAndRemoveBesideCompartments(state); }
BENCHMARK(BM_RenameAndRemoveAUnitBesideCompartments)->Arg(250)->Arg(2000);

// The same beside 2,500 and 20,000 species (as many compartments): no text
// names the unit, so the guards read the distinct texts and not the
// holders; per operation the cost stays.
void BM_RenameAndRemoveAnUnusedUnitBesideSpecies(benchmark::State& state) {
  renameAndRemoveBesideCompartments(state);
}
BENCHMARK(BM_RenameAndRemoveAnUnusedUnitBesideSpecies)->Arg(2500)->Arg(20000);

// A level 2 version 1 file of n unit definitions "bu<i>" (i+2 mole) and n
// parameters, each in its own unit.
std::string fileOfUnits(int n) {
  std::string definitions;
  std::string parameters;
  for (int i = 0; i < n; ++i) {
    const std::string id = "bu" + std::to_string(i);
    definitions += "<unitDefinition id=\"" + id + "\"><listOfUnits><unit kind=\"mole\" multiplier=\"" +
                   std::to_string(i + 2) + "\"/></listOfUnits></unitDefinition>";
    parameters += "<parameter id=\"p" + std::to_string(i) + "\" value=\"1\" units=\"" + id + "\"/>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level2\" "
         "level=\"2\" version=\"1\"><model id=\"m\"><listOfUnitDefinitions>" +
         definitions + "</listOfUnitDefinitions><listOfParameters>" + parameters +
         "</listOfParameters></model></sbml>";
}

// Each iteration reads a file of n user units that its n parameters use and
// deletes the model (untimed), then removes the n units from the library
// (timed): once the model is gone no component holds a text that names
// them, so each removal's guard answers without reading the texts the
// deleted parameters held, and the cost per unit stays.
void BM_RemoveUnitsReadFromAFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TestHost& host = startedBenchHost();
  OBInterface* service = host.construct("SBMLReadWrite");
  const std::string text = fileOfUnits(n);
  for (auto _ : state) {
    state.PauseTiming();
    host.call(service, "sbmlread", {host.str(text.c_str()), host.cell({host.str("stream"), host.str("skipcc")})}, 1);
    rootCall("reset", 0, {});
    host.clearLogs();
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) removeFromLibrary("bu" + std::to_string(i));
  }
  state.counters["per_unit"] = perItem(n);
  state.SetLabel(std::to_string(n) + " units read from a file");
  host.release(service);
  host.clearLogs();
}
BENCHMARK(BM_RemoveUnitsReadFromAFile)->Arg(500)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
