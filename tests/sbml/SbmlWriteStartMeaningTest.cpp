// The write's meaning at the start: for random host-built models
// (support/StartMeaningModels.hpp), every kinetic law, rule and event
// assignment the written file holds, and every species', compartment's and
// parameter's symbol, evaluated with libSBML alone at the file's own
// initial state, equals the engine's value at the model's initial numbers,
// and every formula the file leaves out is named by a warning
// (support/SbmlStartMeaning.hpp).  KELBOR_SBML_START_SEED sets the first
// seed and KELBOR_SBML_START_MODELS the number of models.
#include <sbml/SBMLTypes.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "support/StartMeaningModels.hpp"

namespace sbmltest {
namespace {

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class SbmlWriteStartMeaningTest : public SbmlHostTest {
 protected:
  // Process-wide storage (the user library, the unit manager, libSBML's
  // tables) is grown by a few models written before the health is taken.
  void SetUp() override {
    static const bool warmed = [] {
      TestHost warm;
      warm.start();
      startmeaning::addUnits(warm);
      OBInterface* rw = warm.construct("SBMLReadWrite");
      const std::string file = tempPath("start-meaning-warm.xml");
      for (uint64_t seed = 1; seed <= 20; ++seed) {
        randomformulas::SeededDraws draws(seed);
        std::vector<sbmlmeaning::Warning> warnings;
        startmeaning::writeModel(warm, rw, startmeaning::buildModel(warm, draws), file, warnings);
        warm.call(getOBIRoot(), "reset");
      }
      warm.release(rw);
      startmeaning::removeUnits(warm);
      return true;
    }();
    (void)warmed;
    SbmlHostTest::SetUp();
    startmeaning::addUnits(host());
  }
  void TearDown() override {
    removeUserUnits();
    SbmlHostTest::TearDown();
  }
};

TEST_F(SbmlWriteStartMeaningTest, RandomHostBuiltModelsMeanAtTheStartWhatTheEngineMeans) {
  const uint64_t first = fromEnvironment("KELBOR_SBML_START_SEED", 1);
  const uint64_t count = fromEnvironment("KELBOR_SBML_START_MODELS", 300);
  const std::string file = tempPath("start-meaning.xml");
  for (uint64_t seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("KELBOR_SBML_START_SEED=" + std::to_string(seed) + " KELBOR_SBML_START_MODELS=1");
    randomformulas::SeededDraws draws(seed);
    const startmeaning::BuiltModel built = startmeaning::buildModel(host(), draws);
    std::vector<sbmlmeaning::Warning> warnings;
    const std::string text = startmeaning::writeModel(host(), service(), built, file, warnings);
    for (const std::string& fault : sbmlmeaning::startMeaningFaults(text, built.start, warnings)) {
      ADD_FAILURE() << fault << "\nmodel:\n" << built.summary;
    }
    if (HasFailure()) break;
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
