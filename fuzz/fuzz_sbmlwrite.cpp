// libFuzzer target: a model built through the test host from the input's
// bytes (each byte one choice of tests/support/include/support/
// StartMeaningModels.hpp: compartments, species and parameters in units
// with multipliers, mass-action and user rates, rules naming species,
// parameters, law parameters and reactions, initial assignments, events),
// written with "sbmlwrite" (sometimes without unit definitions), and checked
// with libSBML alone: every written kinetic law, rule, trigger, event
// assignment and symbol means at the start what the engine means, or a
// warning names what was left out (support/SbmlStartMeaning.hpp).  A fault
// aborts with the model and the text.
//
// The engine starts once, on the first input, with the models' user units
// in the library; every input gets a fresh test host and model, and must
// leave no model behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <hb/hb_test.hpp>
#include <interp/interp_test.hpp>
#include <ks_utils/Errors.hpp>
#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "LibsbmlPackagesOff.hpp"
#include "model/BQuorvixRoot.hpp"
#include "support/StartMeaningModels.hpp"

namespace {

struct Fixture {
  std::string file;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture;
    hbTestSetEcho(false);
    switchLibsbmlPackagesOff();
    TestHost host;
    host.start();
    BQuorvixRoot::getInstance()->getModels().reserve(64);
    startmeaning::addUnits(host);
    const char* folder = std::getenv("TMPDIR");
    made->file = std::string(folder && *folder ? folder : "/tmp") + "/fuzz_sbmlwrite_" + std::to_string(getpid()) +
                 ".xml";
    // The file the writes without unit definitions go to goes at exit.
    std::atexit([] { std::remove(fixture().file.c_str()); });
    return made;
  }();
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  std::vector<std::string> faults;
  std::string summary;
  {
    TestHost host;
    interpTestSetCallLogging(false);
    randomformulas::ByteDraws draws(data, size);
    const startmeaning::BuiltModel built = startmeaning::buildModel(host, draws);
    summary = built.summary;
    OBInterface* service = host.construct("SBMLReadWrite");
    std::vector<sbmlmeaning::Warning> warnings;
    const std::string text = startmeaning::writeModel(host, service, built, f.file, warnings);
    faults = sbmlmeaning::startMeaningFaults(text, built.start, warnings);
    host.release(service);
    host.call(getOBIRoot(), "reset");
    host.clearLogs();
    obkClearEventLog();
    interpClearCallLog();
    kstr_stacked_clear();
  }
  if (!faults.empty()) {
    std::fprintf(stderr, "The written file means something else at the start than the model:\n");
    for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
    std::fprintf(stderr, "model:\n%s", summary.c_str());
    std::abort();
  }
  if (!BQuorvixRoot::getInstance()->getModels().empty()) {
    std::fprintf(stderr, "The input left a model behind.\nmodel:\n%s", summary.c_str());
    std::abort();
  }
  return 0;
}
