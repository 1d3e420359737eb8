// `kestrion FILE --validate` on files whose libSBML checks (or package
// parse) take time that grows faster than the file, each at two sizes 8x
// apart, and on files of more algebraic rules or constraints than libSBML's
// unit check can name: the command ends in bounded time and memory (the
// bounds are generous: they catch a check left to run, not a slow one),
// lists the checks it left out under the warning's identifier, and still
// finds a flaw planted in the file wherever the checks ran.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KestrionRun.hpp"
#include "support/SbmlValidateShapes.hpp"

namespace {

namespace fs = std::filesystem;
using kestriontest::entriesWith;
using kestriontest::kMegabytesBound;
using kestriontest::kSanitizerFactor;
using kestriontest::kSecondsBound;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;
using namespace sbmlshapes;

std::string firstEntries(const std::vector<std::string>& list) {
  std::string text;
  for (size_t i = 0; i < list.size() && i < 3; ++i) text += list[i].substr(0, 300) + "\n";
  return text;
}

Result validateFile(const std::string& name, const std::string& content) {
  const fs::path path = scratch() / name;
  std::ofstream(path, std::ios::binary) << content;
  Result result = kestriontest::runKestrion({path.string(), "--validate"}, scratch());
  fs::remove(path);
  return result;
}

// Each shape at two sizes 8x apart (a group at 12x, a layout's glyphs at
// 8x and at 80x their texts): the smaller is checked in full (the planted
// flaw is listed, nothing is left out); the larger leaves out the
// categories of checks that would take too long (or a package), names
// each, exits with status 4 when it finds no error, and ends within the
// bounds.  Each row is a case of its own, so that the rows run side by
// side.
struct ShapeRow {
  const char* name;
  std::function<std::string()> file;
  // The entry naming what was left out ("" for none) and the text of the
  // flaw's error.
  const char* leftOut;
  bool flawFound;
};

// How a test name's parameter is shown: the row's name.
void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

constexpr const char* kSkipped = "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: ";

const ShapeRow kShapeRows[] = {
    {"outside chain of 625", [] { return outsideChain(625, true); }, "", true},
    {"outside chain of 5,000", [] { return outsideChain(5000, true); }, kSkipped, false},
    {"7,500 compartments of one species", [] { return speciesEachInACompartment(7500, true); }, "", true},
    {"60,000 compartments of one species", [] { return speciesEachInACompartment(60000, true); }, kSkipped, false},
    {"gene association of 4,000", [] { return longGeneAssociation(4000, true); }, "", true},
    // The package is not parsed; the core checks still run.
    {"gene association of 32,000", [] { return longGeneAssociation(32000, true); }, "package 'fbc' was not read",
     true},
    {"group of 4,000 members", [] { return largeGroup(4000, true); }, "", true},
    {"group of 48,000 members", [] { return largeGroup(48000, true); }, kSkipped, false},
    {"layout of 3,000 glyphs", [] { return layoutOfGlyphs(3000, 3000, true); }, "", true},
    // The general checks of 24,000 glyphs fit validation's allowance.
    {"layout of 24,000 glyphs", [] { return layoutOfGlyphs(24000, 24000, true); }, "", true},
    // Its objects would take the parse past the memory bound: the
    // package is not read; the core checks still run.
    {"layout of 3,000 glyphs and 250,000 texts", [] { return layoutOfGlyphs(3000, 250000, true); },
     "package 'layout' was not read", true},
    {"genome-scale, 5,000 reactions", [] { return genomeScale(5000, true); }, "", true},
    {"genome-scale, 40,000 reactions", [] { return genomeScale(40000, true); }, kSkipped, false},
};

class ChecksGrowingFasterThanTheFile : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(ChecksGrowingFasterThanTheFile, AreLeftOutAndNamed) {
  const ShapeRow& row = GetParam();
  const Result run = validateFile("shape.xml", row.file());
  RecordProperty(std::string(row.name) + " (s, MB)", std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
  const Lists lists = parseLists(run.out);
  // A check left out makes the status 4 where no error was found.
  const std::string leftOut = row.leftOut;
  EXPECT_EQ(run.status, row.flawFound ? 1 : leftOut.empty() ? 0 : 4) << run.err.substr(0, 300);
  EXPECT_EQ(run.err.find("was not fully checked") != std::string::npos, !leftOut.empty()) << run.err.substr(0, 300);
  EXPECT_LT(run.seconds, kSecondsBound);
  EXPECT_LT(run.peakMb, kMegabytesBound);
  EXPECT_EQ(lists.fatals.size(), 0u) << firstEntries(lists.fatals);
  const size_t flaws = entriesWith(lists.errors, "flaw");
  EXPECT_EQ(flaws, row.flawFound ? 1u : 0u) << firstEntries(lists.errors);
  EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED") == 0, leftOut.empty());
  if (!leftOut.empty()) {
    // Each category left out has an entry of its own; a package one.
    EXPECT_GE(entriesWith(lists.warnings, leftOut), 1u) << firstEntries(lists.warnings);
    if (leftOut != kSkipped) {
      EXPECT_EQ(entriesWith(lists.warnings, leftOut), 1u) << firstEntries(lists.warnings);
    }
  }
}

std::string caseName(const ::testing::TestParamInfo<ShapeRow>& info) { return kestriontest::testName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(KestrionValidateBounds, ChecksGrowingFasterThanTheFile, ::testing::ValuesIn(kShapeRows),
                         caseName);

// A genome-scale model of the size published models have, without flaws,
// is checked in full: nothing is left out, and libSBML's unit check (which
// runs only when the checks before it find no error, and whose time grows
// fastest) says that each species' and reaction's units are not declared
// (level 3 gives them none).
TEST(KestrionValidateBounds, GenomeScaleModelIsCheckedInFull) {
  const Result run = validateFile("genome.xml", genomeScale(10000, false));
  RecordProperty("genome-scale, 10,000 reactions (s, MB)",
                 std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
  const Lists lists = parseLists(run.out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lists.fatals.size() + lists.errors.size(), 0u) << firstEntries(lists.errors);
  EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:"), 0u) << firstEntries(lists.warnings);
  EXPECT_GE(entriesWith(lists.warnings, "units"), 10000u);
  // Its full check takes its time (about 20 s on a loaded machine); the
  // bound only catches a check that does not end.
  EXPECT_LT(run.seconds, 300 * kSanitizerFactor);
  EXPECT_LT(run.peakMb, kMegabytesBound);
}

// Files of more algebraic rules or constraints than libSBML's unit check
// names in its buffers: the command ends normally, the unit check is left
// out and named; a unit flaw planted beside the rules is found only where
// the check ran.
TEST(KestrionValidateBounds, UnitCheckIsLeftOutPastTheNamesItsBuffersHold) {
  // Parameters p<i> each fixed by an algebraic rule, and t (seconds) set
  // to v (litres): a unit flaw.
  const auto algebraic = [](const std::string& level, size_t rules) {
    std::string parameters = level == "1" ? "" : "<parameter id=\"t\" value=\"1\" units=\"second\" constant=\"false\"/>"
                                                 "<parameter id=\"v\" value=\"1\" units=\"litre\"/>";
    std::string list = level == "1" ? "" : "<assignmentRule variable=\"t\">" + math("<ci>v</ci>") + "</assignmentRule>";
    for (size_t i = 0; i < rules; ++i) {
      if (level == "1") {
        parameters += "<parameter name=\"p" + n(i) + "\" value=\"1\"/>";
        list += "<algebraicRule formula=\"p" + n(i) + " - 1\"/>";
      } else {
        parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"false\"/>";
        list += "<algebraicRule>" + math("<apply><minus/><ci>p" + n(i) + "</ci><cn>1</cn></apply>") +
                "</algebraicRule>";
      }
    }
    const std::string lists = "<listOfParameters>" + parameters + "</listOfParameters><listOfRules>" + list +
                              "</listOfRules>";
    return level == "1" ? document("xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" version=\"2\"", "name=\"m\"",
                                         "<listOfCompartments><compartment name=\"c\"/></listOfCompartments>" + lists)
                        : level2("1", lists);
  };
  const auto constraints = [](size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
      list += "<constraint>" + math("<apply><lt/><ci>x</ci><cn>" + n(i + 2) + "</cn></apply>") + "</constraint>";
    }
    return level2("4", "<listOfParameters><parameter id=\"x\" value=\"1\"/><parameter id=\"t\" value=\"1\" "
                   "units=\"second\" constant=\"false\"/><parameter id=\"v\" value=\"1\" units=\"litre\"/>"
                   "</listOfParameters><listOfRules><assignmentRule variable=\"t\">" + math("<ci>v</ci>") +
                       "</assignmentRule></listOfRules><listOfConstraints>" + list + "</listOfConstraints>");
  };
  struct Row {
    const char* name;
    std::function<std::string()> file;
    bool unitsChecked;
    bool flawPlanted;
  };
  const Row rows[] = {
      {"level 2, 999 algebraic rules", [&] { return algebraic("2", 999); }, true, true},
      {"level 2, 1,000 algebraic rules", [&] { return algebraic("2", 1000); }, false, true},
      {"level 2, 1,001 algebraic rules", [&] { return algebraic("2", 1001); }, false, true},
      {"level 2, 9,000 algebraic rules", [&] { return algebraic("2", 9000); }, false, true},
      {"level 1, 1,000 algebraic rules", [&] { return algebraic("1", 1000); }, false, false},
      {"level 1, 1,001 algebraic rules", [&] { return algebraic("1", 1001); }, false, false},
      {"level 1, 9,000 algebraic rules", [&] { return algebraic("1", 9000); }, false, false},
      {"9,999 constraints", [&] { return constraints(9999); }, true, true},
      {"10,001 constraints", [&] { return constraints(10001); }, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result run = validateFile("named.xml", row.file());
    // libSBML's unit check finds that the rule's units differ from its
    // variable's (an error in level 2 version 1, a warning in version 4);
    // nothing else is an error.
    const bool flawFound = row.unitsChecked && row.flawPlanted;
    const Lists lists = parseLists(run.out);
    EXPECT_EQ(run.status, !lists.errors.empty() ? 1 : row.unitsChecked ? 0 : 4) << run.err.substr(0, 300);
    EXPECT_EQ(lists.fatals.size(), 0u) << firstEntries(lists.fatals);
    const size_t flaws = entriesWith(lists.errors, "<assignmentRule>");
    EXPECT_EQ(lists.errors.size(), flaws) << firstEntries(lists.errors);
    EXPECT_EQ(flaws + entriesWith(lists.warnings, "<assignmentRule>"), flawFound ? 1u : 0u)
        << firstEntries(lists.warnings);
    EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:SBML_UNIT_CHECK_SKIPPED: "), row.unitsChecked ? 0u : 1u);
    if (!row.unitsChecked) {
      EXPECT_EQ(entriesWith(lists.warnings, "libSBML's unit check names each"), 1u) << firstEntries(lists.warnings);
    }
    EXPECT_LT(run.seconds, kSecondsBound);
  }
}

}  // namespace
