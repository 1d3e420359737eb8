// `kestrion FILE --stoichiometry` (a read with libSBML's check) and
// `kestrion FILE --validate` on files of many function definitions and
// calls (SbmlFunctionShapes.hpp), on which libSBML's whole check takes
// minutes: each run ends within seconds, names the categories of checks
// (or the one check) it left out, still finds the error planted where the
// general checks ran, and validation exits with status 4 where it left
// checks out and found no error.  Every run is killed past the time bound,
// so that a check left to run fails its row instead of holding the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KestrionRun.hpp"
#include "support/SbmlFunctionShapes.hpp"

namespace {

namespace fs = std::filesystem;
using kestriontest::entriesWith;
using kestriontest::kMegabytesBound;
using kestriontest::kSecondsBound;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;

enum class Job { read, validate };

struct FunctionRow {
  const char* name;
  Job job;
  std::function<std::string()> file;
  int status;
  // The texts of the warnings that say what was left out, one each.
  std::vector<const char*> leftOut;
  // Whether the error planted in the file (a species with both an initial
  // amount and an initial concentration, which the general checks find) is
  // listed.
  bool flawListed;
};

void PrintTo(const FunctionRow& row, std::ostream* out) { *out << row.name; }

constexpr const char* kRecursion = "libSBML's check that no function definition of this file calls itself was left out";
constexpr const char* kUnitFormulas = "The units of this file were not checked: libSBML's unit check of its";
constexpr const char* kUnits = "This file's unit consistency was not checked";
constexpr const char* kGeneral = "This file's general consistency was not checked";
constexpr const char* kMathML = "This file's MathML consistency was not checked";
constexpr const char* kFlaw = "'flaw' cannot have both attributes 'initialAmount' and 'initialConcentration'";

using namespace sbmlshapes;

const FunctionRow kRows[] = {
    // libSBML's check of 200 chained definitions takes minutes (N^5: 2 s
    // at 60, 11 s at 80): it alone is left out, the general checks that
    // remain find the error.
    {"read a chain of 200 definitions", Job::read, [] { return functionWeb(200, 1, true); }, 0, {kRecursion}, true},
    {"validate a chain of 200 definitions", Job::validate, [] { return functionWeb(200, 1, false); }, 4,
     {kRecursion}, false},
    {"validate a chain of 200 definitions with an error", Job::validate, [] { return functionWeb(200, 1, true); }, 1,
     {kRecursion}, true},
    // 120 definitions each calling the three before: the check of calls
    // (minutes), and the unit check, whose calls expand beyond any bound.
    {"read a web of 120 definitions", Job::read, [] { return functionWeb(120, 3, true); }, 0,
     {kRecursion, kUnitFormulas}, true},
    {"validate a web of 120 definitions", Job::validate, [] { return functionWeb(120, 3, true); }, 1,
     {kRecursion, kUnitFormulas}, true},
    // 12,000 definitions calling one that calls another: the check of
    // calls copies 24,000 pairs 12,000 times (about 28 s).
    {"validate a fan of 12,000 definitions", Job::validate, [] { return functionFan(12000, false); }, 4, {kRecursion},
     false},
    // 8,000 rate laws calling two definitions: libSBML's whole check takes
    // 21-27 s, its unit check 12-14 s of them: validation leaves out the
    // unit check and lists what the rest finds; the read, whose allowance
    // is a tenth, leaves out the general and MathML checks too.
    {"validate 8,000 rate laws calling two definitions", Job::validate, [] { return twoFunctionRateLaws(8000, true); },
     1, {kUnits}, true},
    {"read 8,000 rate laws calling two definitions", Job::read, [] { return twoFunctionRateLaws(8000, true); }, 0,
     {kGeneral, kMathML, kUnits}, false},
    // 100 rules each calling a function that sums 50 names: the unit check
    // takes 16-19 s (21-45 s under load), past validation's allowance.
    {"validate 100 rules calling a sum of 50", Job::validate, [] { return sumFunctionCalls(100, 50); }, 4,
     {kUnitFormulas}, false},
};

class FunctionChecks : public ::testing::TestWithParam<FunctionRow> {};

TEST_P(FunctionChecks, AreLeftOutWhereTheyDoNotFitAndNamed) {
  const FunctionRow& row = GetParam();
  const fs::path path = scratch() / "functions.xml";
  std::ofstream(path, std::ios::binary) << row.file();
  const Result run = kestriontest::runKestrion(
      {path.string(), row.job == Job::read ? "--stoichiometry" : "--validate"}, scratch(), kestriontest::Limits{.killAfterSeconds = kSecondsBound});
  fs::remove(path);
  RecordProperty(std::string(row.name) + " (s, MB)", std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
  ASSERT_EQ(run.status, row.status) << run.err.substr(0, 600);
  EXPECT_LT(run.seconds, kSecondsBound);
  EXPECT_LT(run.peakMb, kMegabytesBound);
  if (row.job == Job::read) {
    // The read prints its warnings and the file's errors on standard error.
    for (const char* text : row.leftOut) EXPECT_NE(run.err.find(text), std::string::npos) << text;
    EXPECT_EQ(run.err.find(kFlaw) != std::string::npos, row.flawListed) << run.err.substr(0, 600);
    return;
  }
  const Lists lists = parseLists(run.out);
  EXPECT_TRUE(lists.fatals.empty());
  EXPECT_EQ(entriesWith(lists.errors, kFlaw), row.flawListed ? 1u : 0u);
  EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:"), row.leftOut.size());
  for (const char* text : row.leftOut) EXPECT_EQ(entriesWith(lists.warnings, text), 1u) << text;
  EXPECT_NE(run.err.find("was not fully checked"), std::string::npos) << run.err.substr(0, 600);
}

std::string caseName(const ::testing::TestParamInfo<FunctionRow>& info) {
  return kestriontest::testName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(KestrionFunctionChecks, FunctionChecks, ::testing::ValuesIn(kRows), caseName);

}  // namespace
