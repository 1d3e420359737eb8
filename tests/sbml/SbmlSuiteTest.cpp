// Every SBML Test Suite model read as a user would ("sbmlread"): it reads or
// ends with a "Kestrion:" or "SBML:" error and leaves nothing behind; a model
// that reads verifies (or refuses only rates that call functions the engine
// does not know), has the net stoichiometry libSBML reports for the file
// (level 1 through libSBML's conversion to level 2, constant
// stoichiometryMath evaluated, reactions whose stoichiometryMath varies
// excepted), is written as a document with
// no consistency error the file did not have (calls of the function
// definitions the read drops with a warning excepted), that keeps the file's
// metaids and CV terms, reads again with the same species, reactions and
// stoichiometry, and is written again the same, to the byte (as is one
// model written twice).  The
// files are split into shards that run as separate tests.
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;
constexpr int kShards = 8;

bool hasEventDelay(const Model& model) {
  for (unsigned i = 0; i < model.getNumEvents(); ++i)
    if (model.getEvent(i)->isSetDelay()) return true;
  return false;
}

class SbmlSuiteTest : public SbmlHostTest, public ::testing::WithParamInterface<int> {
 protected:
  // The ids of the file's compartments, species, parameters and local
  // parameters: what a rate of the read model may name.
  static std::set<std::string> elementIds(const Model& sbml) {
    std::set<std::string> ids;
    for (unsigned i = 0; i < sbml.getNumCompartments(); ++i) ids.insert(sbml.getCompartment(i)->getId());
    for (unsigned i = 0; i < sbml.getNumSpecies(); ++i) ids.insert(sbml.getSpecies(i)->getId());
    for (unsigned i = 0; i < sbml.getNumParameters(); ++i) ids.insert(sbml.getParameter(i)->getId());
    for (unsigned i = 0; i < sbml.getNumReactions(); ++i) {
      const KineticLaw* law = sbml.getReaction(i)->getKineticLaw();
      for (unsigned k = 0; law && k < law->getNumParameters(); ++k) ids.insert(law->getParameter(k)->getId());
    }
    return ids;
  }

  // "verify" passes, or refuses only formulas (rates, rules, events) that
  // call a function the engine does not know (a dropped function
  // definition, a MathML function without a host form): never for an
  // element of the file that the read lost.
  void expectVerifies(const Model& sbml, OBInterface* model) {
    const std::optional<HostCallError> error = TestHost::errorOf([&] { host().call(model, "verify", {}); });
    if (!error) return;
    EXPECT_TRUE(error->id == "Kestrion:ReactionObjectDoesNotResolve" ||
                error->id == "Kestrion:RuleObjectDoesNotResolve" || error->id == "Kestrion:EventObjectDoesNotResolve")
        << error->id << ": " << error->message;
    const std::set<std::string> ids = elementIds(sbml);
    std::istringstream lines(error->message);
    for (std::string line; std::getline(lines, line);) {
      const size_t open = line.find('\'');
      const size_t close = line.find('\'', open + 1);
      ASSERT_NE(close, std::string::npos) << line;
      const std::string name = line.substr(open + 1, close - open - 1);
      EXPECT_EQ(ids.count(name), 0u) << line;
    }
  }

  // Reads, checks and writes one file; answers whether it read.
  bool checkFile(const fs::path& file, size_t& dropped) {
    const std::unique_ptr<SBMLDocument> original(readSBMLFromFile(file.c_str()));
    const Model& sbml = *original->getModel();
    std::optional<HostCallError> error;
    OBInterface* model = nullptr;
    error = TestHost::errorOf([&] { model = readFile(file.string()); });
    if (error) {
      EXPECT_TRUE(error->id.rfind("Kestrion:", 0) == 0 || error->id.rfind("SBML:", 0) == 0) << error->id;
      EXPECT_EQ(modelCount(), 0u);
      return false;
    }
    expectVerifies(sbml, model);
    // The net stoichiometry the file means, as libSBML reads it (a level 1
    // file through libSBML's conversion to level 2, where a denominator
    // becomes a stoichiometryMath); a stoichiometryMath that varies is read
    // as 1 with a warning.
    const std::unique_ptr<SBMLDocument> levelTwo = sbmlmeaning::atLevelTwo(*original);
    EXPECT_TRUE(levelTwo) << "libSBML cannot convert the file to level 2";
    if (levelTwo) {
      if (const auto nets = sbmlmeaning::netStoichiometry(*levelTwo->getModel())) {
        EXPECT_EQ(engineNets(model), *nets);
      }
    }
    const std::string written = writeText(model);
    // Writing one model twice gives the same document.
    EXPECT_EQ(writeText(model), written);
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(written.c_str()));
    if (sbml.getNumFunctionDefinitions() > 0 || hasEventDelay(sbml)) ++dropped;
    expectNoNewErrors(*original, *back, written);
    expectIncludes(metaIdsAndCvTerms(*back), metaIdsAndCvTerms(*original));
    OBInterface* again = readText(written);
    EXPECT_EQ(names(again, "species"), names(model, "species"));
    EXPECT_EQ(names(again, "reaction"), names(model, "reaction"));
    EXPECT_EQ(engineNets(again), engineNets(model));
    // A second round trip changes nothing, to the byte.
    EXPECT_EQ(writeText(again), written);
    return true;
  }

  // The written document has no consistency error the file did not have;
  // calls of the function definitions the read drops (with a warning) are
  // the one exception.
  static void expectNoNewErrors(SBMLDocument& original, SBMLDocument& written, const std::string& text) {
    std::set<unsigned> had;
    for (const std::string& error : sbmltest::consistencyErrors(original)) had.insert(std::stoul(error));
    if (original.getModel()->getNumFunctionDefinitions() > 0) had.insert(10214);
    for (const std::string& error : sbmltest::consistencyErrors(written)) {
      EXPECT_TRUE(had.count(std::stoul(error))) << error << "\n" << text;
    }
  }

  static void expectIncludes(const std::vector<std::string>& written, const std::vector<std::string>& original) {
    const std::set<std::string> have(written.begin(), written.end());
    for (const std::string& line : original) EXPECT_TRUE(have.count(line)) << line << " is lost";
  }
};

TEST_P(SbmlSuiteTest, ReadsWritesAndReadsAgain) {
  const std::vector<fs::path> files = sbmlSuiteFilesOfEveryLevel();
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  size_t read = 0;
  size_t dropped = 0;
  size_t refused = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    SCOPED_TRACE(sbmlSuiteCaseName(files[i]));
    if (checkFile(files[i], dropped)) {
      ++read;
    } else {
      ++refused;
    }
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
  RecordProperty("read", static_cast<int>(read));
  RecordProperty("refused", static_cast<int>(refused));
  RecordProperty("with_dropped_features", static_cast<int>(dropped));
  EXPECT_GT(read, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, SbmlSuiteTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sbmltest
