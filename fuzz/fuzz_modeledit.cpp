// libFuzzer target: random edits of one model through the test host, as a
// user's script makes them (adds of every kind, "rename", "Name", texts,
// variant and dose references, "delete", "reorder", "copyobj", and every
// property and method of the edited classes the host language may use, drawn
// from the class registry with arguments taken from the model, a second
// model and objects of no model the run makes; the model's configuration
// sets and their options edited the same way), on a new model or on one read
// from an SBML Test Suite file by "sbmlread" (under $TESTDATA, else the
// folder the tests read), with the model's name invariant checked after
// every step and its SBML write,
// read back with libSBML, against the binding every few steps and at the
// end, and the model saved and restored every few steps (and at once after a
// read), compared with its restored copy as the user sees both and by what
// its components hold of a read, and then replaced by it
// (tests/support/include/support/ModelEditDriver.hpp describes the byte
// format, ModelInvariant.hpp, WrittenBinding.hpp and RestoredModel.hpp the
// checks).  A breach aborts with the steps
// run and what broke (owner, token, expected, actual), unless a switch of a
// known open fault excuses it (the run then ends at that step, or, after a
// save and restore, goes on with the saved model); the
// switches on are those of switchesOnForTestRun (all, unless
// KELBOR_MODELEDIT_STRICT says otherwise).
//
// The engine starts once, on the first input; every input gets a fresh
// test host and model, and must leave the host as it found it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <hb/hb_test.hpp>
#include <interp/interp_test.hpp>
#include <ks_utils/Errors.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "LibsbmlPackagesOff.hpp"
#include "model/BQuorvixRoot.hpp"
#include "support/ModelEditDriver.hpp"
#include "support/ModelEditObjects.hpp"
#include "support/RestoredModel.hpp"
#include "support/WrittenBinding.hpp"

namespace {

struct Fixture {
  std::set<std::string> switchesOn;
  // Inputs that met each known fault, printed at exit when
  // KELBOR_MODELEDIT_STATS is set.
  std::map<std::string, size_t> stopped;
  size_t inputs = 0;
};

void printStops();

// Empties the platform's logs, which would grow with every input.
void clearLogs(TestHost& host) {
  host.clearLogs();
  obkClearEventLog();
  interpClearCallLog();
  kstr_stacked_clear();
}

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture;
    hbTestSetEcho(false);
    switchLibsbmlPackagesOff();
    TestHost host;
    host.start();
    // The root's model list keeps its storage once grown.
    BQuorvixRoot::getInstance()->getModels().reserve(64);
    made->switchesOn = kstr::testing::switchesOnForTestRun();
    if (kstr::testing::startFiles().empty()) {
      std::fprintf(stderr,
                   "warning: fuzz_modeledit: no SBML Test Suite files under %s/sbml-test-suite (set TESTDATA); "
                   "inputs that start from a file start from a new model\n",
                   kstr::testing::testDataFolder().c_str());
    }
    if (std::getenv("KELBOR_MODELEDIT_STATS")) std::atexit(printStops);
    return made;
  }();
  return *f;
}

void printStops() {
  const Fixture& f = fixture();
  std::fprintf(stderr, "fuzz_modeledit: %zu inputs\n", f.inputs);
  for (const auto& [name, count] : f.stopped) std::fprintf(stderr, "  met %s: %zu\n", name.c_str(), count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  kstr::testing::ModelEditOutcome outcome;
  {
    TestHost host;
    outcome = kstr::testing::runModelEdits(host, data, size, f.switchesOn, kstr::testing::checkWriteFollowsBinding,
                                           kstr::testing::restoreAndCompare);
    clearLogs(host);
  }
  ++f.inputs;
  if (!outcome.knownFault.empty()) ++f.stopped[outcome.knownFault];
  if (outcome.failed) {
    std::fprintf(stderr, "The name invariant broke at step %zu: %s\n%s\nSteps run:\n%s",
                 outcome.failedStep + 1, outcome.failedOperation.c_str(),
                 kstr::testing::describe(outcome.breaches).c_str(), outcome.script.c_str());
    std::abort();
  }
  if (!BQuorvixRoot::getInstance()->getModels().empty()) {
    std::fprintf(stderr, "The input left a model behind.\nSteps run:\n%s", outcome.script.c_str());
    std::abort();
  }
  return 0;
}
