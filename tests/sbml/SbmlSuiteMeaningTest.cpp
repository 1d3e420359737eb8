// Every SBML Test Suite model, in its level 2 version 1 and its level 1
// version 2 form, read ("sbmlread") and written back ("sbmlwrite") means
// what the file means, as a simulator sees the two documents (tests/support
// SbmlMeaning): compartments, species with their amount or concentration
// meaning and their initial amount in SI units, global and local
// parameters, reactions,
// the value of every rate, rule and event at random points, and units.
// A level 1 file's stoichiometry is compared through libSBML's own
// conversion of it to level 2, never through a reading the engine shares.  What the engine
// drops with a warning (function definitions and their callers, event
// delays, stoichiometry math that varies) is listed per file in the
// output.  Files whose faults belong to other work are marked in
// data/suite-meaning-marks.txt with the fault; a marked file that comes back
// whole fails, so that its mark is removed.
#include <sbml/SBMLTransforms.h>
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "SbmlHostFixture.hpp"
#include "TokenResolution.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;
constexpr int kShards = 8;

// Case name ("l2v1/00001") -> the fault that makes it come back changed,
// from the marks file: "<case> <fault text>" per line, "#" starts a
// comment.
const std::map<std::string, std::string>& marks() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(std::string(KELBOR_SBML_TEST_DATA) + "/suite-meaning-marks.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string stem;
      fields >> stem;
      std::string fault;
      std::getline(fields, fault);
      m[stem] = fault.substr(fault.find_first_not_of(' ') == std::string::npos ? 0 : fault.find_first_not_of(' '));
    }
    return m;
  }();
  return table;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

// A suite file read and written back, compared by meaning.
class SuiteRoundTrip : public SbmlHostTest {
 protected:
  // The comparison of one file with what the engine writes of it.
  sbmlmeaning::Comparison roundTrip(const fs::path& file) {
    const std::unique_ptr<SBMLDocument> original(readSBMLFromFile(file.c_str()));
    // A level 1 file's stoichiometry is what libSBML's own conversion of it
    // to level 2 says (its denominators become stoichiometryMath).
    const std::unique_ptr<SBMLDocument> levelTwo = sbmlmeaning::atLevelTwo(*original);
    sbmlmeaning::Comparison result;
    if (!levelTwo) {
      result.differences.push_back("libSBML cannot convert the file to level 2");
      return result;
    }
    OBInterface* model = nullptr;
    if (auto error = TestHost::errorOf([&] { model = readFile(file.string()); })) {
      result.differences.push_back("the read ends with " + error->id + ": " + error->message);
      return result;
    }
    const bool verified = !TestHost::errorOf([&] { host().call(model, "verify"); }).has_value();
    const std::string written = writeText(model);
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(written.c_str()));
    if (!back->getModel()) {
      result.differences.push_back("the written document holds no model");
      return result;
    }
    // A model that verified is written as a valid file.
    if (verified) {
      const std::unique_ptr<SBMLDocument> checked(readSBMLFromString(written.c_str()));
      for (std::string& error : sbmlmeaning::errorsOf(*checked)) result.differences.push_back(std::move(error));
    }
    sbmlmeaning::Options options;
    options.seed = std::hash<std::string>{}(sbmlSuiteCaseName(file));
    if (original->getLevel() == 1) options.stoichiometryFrom = levelTwo->getModel();
    written_ = written;
    sbmlmeaning::Comparison compared = sbmlmeaning::compareMeaning(*original->getModel(), *back->getModel(), options);
    for (std::string& difference : speedDifferences(*levelTwo->getModel(), *back->getModel())) {
      compared.differences.push_back(std::move(difference));
    }
    // libSBML's own conversions of the written file move them alike.
    for (const auto& [level, version] : {std::pair{2u, 4u}, std::pair{3u, 1u}}) {
      const std::unique_ptr<SBMLDocument> converted(back->clone());
      if (!converted->setLevelAndVersion(level, version, false)) continue;
      for (std::string& difference : speedDifferences(*levelTwo->getModel(), *converted->getModel())) {
        compared.differences.push_back("at level " + std::to_string(level) + " version " + std::to_string(version) +
                                       ": " + difference);
      }
    }
    return compared;
  }

  // What each species does at t=0 by SBML's own rule (stoichiometry x the
  // law's value, no unit conversion), in the file (at level 2, so that a
  // level 1 file's stoichiometry is libSBML's) and in the written file.
  static std::vector<std::string> speedDifferences(const Model& file, const Model& written) {
    std::vector<std::string> differences;
    const std::map<std::string, double> wrote = sbmlmeaning::speciesSpeeds(written);
    for (const auto& [id, speed] : sbmlmeaning::speciesSpeeds(file)) {
      const auto found = wrote.find(id);
      if (found == wrote.end() || !std::isfinite(speed)) continue;
      if (std::abs(found->second - speed) > 1e-9 * std::max(1.0, std::abs(speed))) {
        differences.push_back("species '" + id + "' moves " + std::to_string(speed) + " per time in the file, " +
                              std::to_string(found->second) + " in the written file");
      }
    }
    return differences;
  }

  // The text the last round trip wrote.
  std::string written_;
};

class SbmlSuiteMeaningTest : public SuiteRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(SbmlSuiteMeaningTest, EveryFileComesBackWithItsMeaning) {
  const std::vector<fs::path> files = sbmlSuiteFilesOfEveryLevel();
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  std::ostringstream listing;
  size_t whole = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    const std::string stem = sbmlSuiteCaseName(files[i]);
    SCOPED_TRACE(stem);
    const sbmlmeaning::Comparison result = roundTrip(files[i]);
    const auto mark = marks().find(stem);
    if (!result.losses.empty()) listing << stem << " loses (dropped with a warning):" << joined(result.losses) << "\n";
    if (mark != marks().end()) {
      EXPECT_FALSE(result.differences.empty())
          << stem << " is marked (" << mark->second << ") but comes back whole: remove its mark";
      if (!result.differences.empty()) {
        listing << stem << " changes, marked: " << mark->second << joined(result.differences) << "\n";
      }
    } else {
      EXPECT_TRUE(result.differences.empty()) << stem << " comes back changed:" << joined(result.differences);
    }
    whole += result.differences.empty() && result.losses.empty() ? 1 : 0;
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
  std::cout << listing.str();
  RecordProperty("whole", static_cast<int>(whole));
}

// Every name of every rate, rule and event of a file read resolves to the
// component whose id the MathML names.
TEST_P(SbmlSuiteMeaningTest, EveryNameResolvesToTheComponentItsMathMLNames) {
  const std::vector<fs::path> files = sbmlSuiteFilesOfEveryLevel();
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    SCOPED_TRACE(sbmlSuiteCaseName(files[i]));
    const std::unique_ptr<SBMLDocument> original(readSBMLFromFile(files[i].c_str()));
    OBInterface* model = nullptr;
    if (auto error = TestHost::errorOf([&] { model = readFile(files[i].string()); })) {
      ADD_FAILURE() << "the read ends with " << error->id;
      continue;
    }
    const std::vector<std::string> faults = tokenResolutionFaults(*kelbor(model), *original->getModel());
    EXPECT_TRUE(faults.empty()) << joined(faults);
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

// A suite file whose compartment a rule sizes, read and written back: the
// comparison holds, the original's and the written file's compartment have
// the size worked out by hand at t=0 (StartState, libSBML's trees), and
// every species keeps its amount at t=0 and the concentration its symbol
// reads then.
struct SizedRow {
  const char* file;
  const char* compartment;
  double sizeAtStart;  // the rule's value at t=0, by hand
};

class RuleSizedSuiteFiles : public SuiteRoundTrip {
 protected:
  // Each row in both level folders (a case the folder lacks is passed by);
  // check sees the original's model with each row.
  void checkEveryRow(const std::vector<SizedRow>& rows, const std::function<void(const Model&, const SizedRow&)>& check) {
    if (!std::filesystem::is_directory(sbmlSuiteFolder("l2v1"))) GTEST_SKIP() << "no SBML Test Suite cases";
    for (const char* level : {"l2v1", "l1v2"}) {
      for (const SizedRow& row : rows) {
        const fs::path file = sbmlSuiteFolder(level) / (std::string(row.file) + ".xml");
        if (!fs::exists(file)) continue;
        SCOPED_TRACE(sbmlSuiteCaseName(file));
        const sbmlmeaning::Comparison result = roundTrip(file);
        for (const std::string& difference : result.differences) ADD_FAILURE() << difference;
        const std::unique_ptr<SBMLDocument> original(readSBMLFromFile(file.c_str()));
        const std::unique_ptr<SBMLDocument> back(readSBMLFromString(written_.c_str()));
        ASSERT_TRUE(back->getModel());
        check(*original->getModel(), row);
        expectAmountsKept(*original->getModel(), *back->getModel(), row);
        host().clearLogs();
        host().call(getOBIRoot(), "reset");
      }
    }
  }

 private:
  void expectAmountsKept(const Model& a, const Model& b, const SizedRow& row) {
    const sbmlmeaning::StartState startA(a);
    const sbmlmeaning::StartState startB(b);
    EXPECT_NEAR(startA.sizeOf(row.compartment).value_or(-1), row.sizeAtStart, 1e-12);
    EXPECT_NEAR(startB.sizeOf(row.compartment).value_or(-1), row.sizeAtStart, 1e-12) << written_;
    ASSERT_GT(a.getNumSpecies(), 0u);
    for (unsigned i = 0; i < a.getNumSpecies(); ++i) {
      const Species& s = *a.getSpecies(i);
      const Species* written = b.getSpecies(s.getId());
      ASSERT_TRUE(written) << s.getId();
      // The file states each amount: that is the amount at t=0.
      ASSERT_TRUE(s.isSetInitialAmount());
      const std::optional<double> amount = sbmlmeaning::initialAmountInSI(b, *written, startB);
      ASSERT_TRUE(amount.has_value()) << s.getId() << "\n" << written_;
      EXPECT_TRUE(sbmlmeaning::sameValue(*amount, s.getInitialAmount()))
          << s.getId() << ": " << s.getInitialAmount() << " mol became " << *amount << " mol\n" << written_;
      // Its symbol reads its concentration over the size by hand.
      if (s.getHasOnlySubstanceUnits()) continue;
      EXPECT_TRUE(sbmlmeaning::sameValue(startB.valueOf(s.getId()).value_or(-1),
                                         s.getInitialAmount() / row.sizeAtStart))
          << s.getId() << " reads " << startB.valueOf(s.getId()).value_or(-1) << "\n" << written_;
    }
  }
};

// Files whose compartment an assignment rule sizes (the size attribute, or
// its absence, says otherwise at t=0); libSBML's own evaluation of the rule
// gives the size by hand too.
TEST_F(RuleSizedSuiteFiles, SpeciesInRuleSizedCompartmentsKeepTheirAmountAtTheStart) {
  const std::vector<SizedRow> rows = {
      {"00140", "compartment", 1},  // size 5, rule 1
      {"00143", "compartment", 1},  {"00311", "compartment", 0.1 * 1.5}, {"00312", "C", 0.1 * 1.5},  // no size
      {"00313", "C", 0.1 * 1},      {"00315", "C", 0.1 * 1},  // no size
      {"00316", "C", 0.1 * 1.5},    {"00317", "C", 0.1 * 1.5},           {"00318", "C", 0.1 * 0.9},  // no size
  };
  checkEveryRow(rows, [](const Model& a, const SizedRow& row) {
    const Rule* rule = a.getRule(row.compartment);
    ASSERT_TRUE(rule && rule->getMath());
    EXPECT_NEAR(SBMLTransforms::evaluateASTNode(rule->getMath(), &a), row.sizeAtStart, 1e-12);
    SBMLTransforms::clearComponentValues();
  });
}

// Files whose compartment an algebraic rule sizes, C - k = 0 (level 1: C
// keeps the default volume 1 as its attribute): the size at t=0 is k.
TEST_F(RuleSizedSuiteFiles, SpeciesInAlgebraicallySizedCompartmentsKeepTheirAmountAtTheStart) {
  const std::vector<SizedRow> rows = {
      {"00539", "C", 1}, {"00540", "C", 1}, {"00541", "C", 1},    {"00542", "C", 1},
      {"00544", "C", 1}, {"00545", "C", 1}, {"00547", "C", 2.5}, {"00548", "C", 0.75},
  };
  checkEveryRow(rows, [](const Model& a, const SizedRow& row) {
    ASSERT_EQ(a.getNumRules(), 1u);
    const Rule& rule = *a.getRule(0u);
    ASSERT_TRUE(rule.isAlgebraic() && rule.getMath());
    // libSBML's evaluation of the rule at the size by hand is 0.
    const std::map<std::string, double> values{{row.compartment, row.sizeAtStart}};
    EXPECT_NEAR(SBMLTransforms::evaluateASTNode(rule.getMath(), values, &a), 0.0, 1e-12);
  });
}

INSTANTIATE_TEST_SUITE_P(Shards, SbmlSuiteMeaningTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sbmltest
