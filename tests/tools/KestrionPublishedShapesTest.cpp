// `kestrion FILE --validate` on files shaped as published kinetic models
// (SbmlPublishedShapes.hpp), on which libSBML's whole check, its unit check
// included, takes a few seconds at most: validation lists exactly what
// libSBML's own check of the file lists, within its time and memory, and
// exits with status 1 where that holds an error.
#include <gtest/gtest.h>
#include <sbml/SBMLTypes.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "KestrionRun.hpp"
#include "support/SbmlPublishedShapes.hpp"

namespace {

namespace fs = std::filesystem;
using kestriontest::kMegabytesBound;
using kestriontest::kSecondsBound;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;
using namespace sbmlshapes;

struct PublishedRow {
  const char* name;
  std::function<std::string()> file;
};

void PrintTo(const PublishedRow& row, std::ostream* out) { *out << row.name; }

const PublishedRow kRows[] = {
    {"glycolysis with a rate law lacking its compartment", [] { return glycolysis(true); }},
    {"glycolysis", [] { return glycolysis(false); }},
    {"150 rate laws calling function definitions", [] { return functionRateLaws(150, true); }},
    {"a rule summing 220 species", [] { return conservationSum(220, true); }},
    {"a signalling network of 300 reactions", [] { return signallingNetwork(300, true); }},
    {"a dosing schedule of 60 steps", [] { return dosingSchedule(60, true); }},
};

// The text with each run of blanks (line breaks among them) as one blank,
// and none at either end.
std::string blanksAsOne(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  std::string out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<std::string> blanksAsOne(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& entry : list) out.push_back(blanksAsOne(entry));
  return out;
}

// libSBML's own parse and check of the text: its errors (fatal ones among
// them) and its warnings, each its message and line as validation lists
// them, and the seconds they took.
struct PlainCheck {
  std::vector<std::string> errors, warnings;
  double seconds = 0;
};

PlainCheck checkedByLibsbml(const std::string& text) {
  PlainCheck check;
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  document->checkConsistency();
  check.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (unsigned i = 0; i < document->getNumErrors(); ++i) {
    const SBMLError* error = document->getError(i);
    const std::string entry = blanksAsOne(error->getMessage() + " : " + std::to_string(error->getLine()));
    (error->getSeverity() >= LIBSBML_SEV_ERROR ? check.errors : check.warnings).push_back(entry);
  }
  return check;
}

class PublishedShapes : public ::testing::TestWithParam<PublishedRow> {};

TEST_P(PublishedShapes, AreValidatedAsLibSBMLChecksThem) {
  const PublishedRow& row = GetParam();
  const std::string text = row.file();
  const PlainCheck plain = checkedByLibsbml(text);
  const fs::path path = scratch() / "published.xml";
  std::ofstream(path, std::ios::binary) << text;
  const Result run = kestriontest::runKestrion({path.string(), "--validate"}, scratch());
  fs::remove(path);
  RecordProperty(
      std::string(row.name) + " (s, MB; libSBML's s)",
      std::to_string(run.seconds) + ", " + std::to_string(run.peakMb) + "; " + std::to_string(plain.seconds));
  const Lists lists = parseLists(run.out);
  EXPECT_EQ(run.status, plain.errors.empty() ? 0 : 1) << run.err.substr(0, 400);
  EXPECT_TRUE(lists.fatals.empty());
  EXPECT_EQ(blanksAsOne(lists.errors), plain.errors);
  // Nothing left out: no warning of the engine's own.
  EXPECT_EQ(blanksAsOne(lists.warnings), plain.warnings);
  EXPECT_LT(run.seconds, kSecondsBound);
  EXPECT_LT(run.peakMb, kMegabytesBound);
}

std::string caseName(const ::testing::TestParamInfo<PublishedRow>& info) {
  return kestriontest::testName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(KestrionPublishedShapes, PublishedShapes, ::testing::ValuesIn(kRows), caseName);

}  // namespace
