// The memory of libSBML's unit check: the records of units it keeps and the
// units it copies into them, counted by hand for each kind of component;
// the files whose count passes the memory bound read and validated without
// the check; and, under a limit of the process's address space, the check
// left out saying why when the memory it takes is not there.
#include <gtest/gtest.h>

#include <sbml/SBMLTypes.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"
#include "sbml/SBMLCheckMemory.hpp"
#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "support/SbmlUnitShapes.hpp"

namespace sbmltest {
namespace {

using sbmlshapes::definitionOfUnits;

std::string definitions(const std::string& content) {
  return "<listOfUnitDefinitions>" + content + "</listOfUnitDefinitions>";
}

const std::string kCompartment = "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>";

std::string species(const std::string& attributes) {
  return "<listOfSpecies><species id=\"s\" compartment=\"c\" initialAmount=\"1\"" + attributes +
         "/></listOfSpecies>";
}

// A level 3 version 1 document of a compartment c and a species s, the
// model's attributes and more lists given.
std::string levelThree(const std::string& modelAttributes, const std::string& lists = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
         "level=\"3\" version=\"1\"><model id=\"m\"" + modelAttributes + ">" + lists +
         "<listOfCompartments><compartment id=\"c\" constant=\"true\"/></listOfCompartments><listOfSpecies>"
         "<species id=\"s\" compartment=\"c\" hasOnlySubstanceUnits=\"false\" boundaryCondition=\"false\" "
         "constant=\"false\"/></listOfSpecies></model></sbml>";
}

// The records libSBML's unit check keeps and the units it copies, worked
// out by hand: a compartment's record holds its volume, and its volume per
// time (3 units for the built-in litre and second); a species' its
// substance and size, and both per time (5); a parameter's its units twice
// and the time (1 without units); a formula's, for each name, twice the
// largest definition (a species' substance and size); level 3 gives a
// species two records more, with its substance and size, the extent and
// twice the largest definition (what a conversion factor names) again.
TEST(SbmlUnitCheckMemory, RecordsAndCopiedUnitsAreCountedAsTheCheckMakesThem) {
  struct Row {
    const char* name;
    std::string text;
    size_t records, copies;
  };
  const Row rows[] = {
      {"a compartment", l2v1(kCompartment), 1, 3},
      // 2 * 4 + 1.
      {"a compartment of a 4-unit volume",
       l2v1(definitions(definitionOfUnits("v", 4)) + "<listOfCompartments><compartment id=\"c\" units=\"v\"/>"
            "</listOfCompartments>"), 1, 9},
      // 3 + 5.
      {"a species in a compartment", l2v1(kCompartment + species("")), 2, 8},
      // 3 + 2 * (20 + 1) + 1.
      {"a species of a 20-unit substance", l2v1(definitions(definitionOfUnits("u", 20)) + kCompartment + species(
          " substanceUnits=\"u\"")), 2, 46},
      // 9 + 2 * (1 + 4) + 1: its size is its compartment's.
      {"a species in a compartment of a 4-unit volume",
       l2v1(definitions(definitionOfUnits("v", 4)) + "<listOfCompartments><compartment id=\"c\" units=\"v\"/>"
            "</listOfCompartments>" + species("")), 2, 20},
      // 3 + 2 * (1 + 4) + 1.
      {"a species of a 4-unit size", l2v1(definitions(definitionOfUnits("v", 4)) + kCompartment + species(
          " spatialSizeUnits=\"v\"")), 2, 14},
      {"a parameter without units", l2v1("<listOfParameters><parameter id=\"p\"/></listOfParameters>"), 1, 1},
      {"a parameter of a 20-unit definition",
       l2v1(definitions(definitionOfUnits("u", 20)) + "<listOfParameters><parameter id=\"p\" units=\"u\"/>"
            "</listOfParameters>"), 1, 41},
      // Resolved against the whole file.
      {"a parameter of a 20-unit definition that follows it",
       l2v1("<listOfParameters><parameter id=\"p\" units=\"u\"/></listOfParameters>" +
            definitions(definitionOfUnits("u", 20))), 1, 41},
      {"two definitions of one id, the larger counted",
       l2v1(definitions(definitionOfUnits("u", 3) + definitionOfUnits("u", 7)) +
            "<listOfParameters><parameter id=\"p\" units=\"u\"/></listOfParameters>"), 1, 15},
      {"a parameter of a unit kind",
       l2v1("<listOfParameters><parameter id=\"p\" units=\"second\"/></listOfParameters>"), 1, 3},
      // The model's time redefined: 2 * 1 + 3 and 3.
      {"a time of 3 units",
       l2v1(definitions(definitionOfUnits("time", 3)) + kCompartment + "<listOfParameters><parameter id=\"p\"/>"
            "</listOfParameters>"), 2, 8},
      // 3 + 2 * (5 + 1) + 1.
      {"a substance of 5 units", l2v1(definitions(definitionOfUnits("substance", 5)) + kCompartment + species("")), 2, 16},
      // c 3, A 5, k 1, and the law's two names 2 * 2 * 1.
      {"a kinetic law of two names", withRate("<apply><times/><ci>k</ci><ci>A</ci></apply>"), 4, 13},
      // c 3, A 5, k 1, the local q 1, the law 2 * 2 * 1.
      {"a kinetic law with a local parameter", withRate("<apply><times/><ci>k</ci><ci>A</ci></apply>", true), 5, 14},
      // Level 1: a species names its substance by "units"; 3 + 2 * (5 + 1) + 1.
      {"a level 1 species of a 5-unit substance",
       l1v2("<listOfUnitDefinitions><unitDefinition name=\"u\"><listOfUnits>"
            "<unit kind=\"mole\"/><unit kind=\"gram\"/><unit kind=\"metre\"/><unit kind=\"second\"/>"
            "<unit kind=\"kelvin\"/></listOfUnits></unitDefinition></listOfUnitDefinitions><listOfCompartments>"
            "<compartment name=\"c\"/></listOfCompartments><listOfSpecies><species name=\"s\" compartment=\"c\" "
            "initialAmount=\"1\" units=\"u\"/></listOfSpecies>"), 2, 16},
      // c 3; s 3 * (2 * 2 + 1) + 2 (extent) + 2 (the largest, 1).
      {"a level 3 species", levelThree(""), 4, 22},
      // c 3; s 3 * (2 * (5 + 1) + 1) + 2 + 2 * 5.
      {"a level 3 species of the model's 5-unit substance",
       levelThree(" substanceUnits=\"u\"", definitions(definitionOfUnits("u", 5))), 4, 54},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(row.text);
    EXPECT_EQ(shape.unitCheckRecords, row.records);
    EXPECT_EQ(shape.unitCheckCopies, row.copies);
  }
}

// The shapes: 20,000 species and 20,000 parameters of a 20-unit
// definition weigh 320,183 elements, 40,001 records of 22 and 1,680,003
// copied units of 2 (libSBML's check of them peaks at about 2.8 GB): past
// the bound, for the read and validation alike.  2,000 and 2,000 of a
// 100-unit definition (libSBML: about 0.8 GB) and 50,000 plain species
// (about 1.1 GB) stay within it and keep their check.
TEST(SbmlUnitCheckMemory, FilesWhoseUnitsPassTheBoundAreNotChecked) {
  using kstr::sbml::UnitCheckCost;
  struct Row {
    const char* name;
    std::string text;
    UnitCheckCost cost;
  };
  const Row rows[] = {
      {"20,000 x 20 units", sbmlshapes::quantitiesOfOneDefinition(20000, 20), UnitCheckCost::kTooManyQuantities},
      {"2,000 x 100 units", sbmlshapes::quantitiesOfOneDefinition(2000, 100), UnitCheckCost::kAffordable},
      {"50,000 plain species", sbmlshapes::plainSpecies(50000), UnitCheckCost::kAffordable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(row.text);
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape), row.cost);
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape, kstr::sbml::kValidateCheckBudget), row.cost);
  }
  const kstr::sbml::InputShape large = kstr::sbml::measureInputShape(rows[0].text);
  EXPECT_EQ(large.unitCheckRecords, 40001u);
  EXPECT_EQ(large.unitCheckCopies, 1680003u);
}

// A body run in a child process whose address space may grow by so many
// bytes more (no limit holds under the sanitizers).
ChildRun withinAddressSpace(size_t bytes, const std::function<std::string()>& body) {
  return runInChild(
      [&] {
        limitAddressSpaceGrowth(bytes);
        return body();
      },
      60);
}

constexpr size_t kMegabyte = size_t{1} << 20;

// The memory asked for is had or refused as the address space allows; none
// of it stays taken.
TEST(SbmlUnitCheckMemory, MemoryIsAskedForAndGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not hold under the sanitizers";
#endif
  const ChildRun run = withinAddressSpace(64 * kMegabyte, [] {
    std::string said;
    for (int round = 0; round < 3; ++round) {
      said += std::to_string(kstr::sbml::memoryFreeFor(32 * kMegabyte)) + " ";
      said += std::to_string(kstr::sbml::memoryFreeFor(128 * kMegabyte)) + " ";
    }
    return said;
  });
  EXPECT_TRUE(run.ended) << run.how;
  const std::string refused = std::to_string(ENOMEM);
  EXPECT_EQ(run.text, "0 " + refused + " 0 " + refused + " 0 " + refused + " ");
}

// A plan of 10,000 species runs every check; with the address space for
// all of them the plan stays whole, with room for all but the unit check's
// that one is left out, and with room for none every one.
TEST(SbmlUnitCheckMemory, ChecksTheMemoryCannotHoldAreLeftOutOfThePlan) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not hold under the sanitizers";
#endif
  const std::string text = sbmlshapes::plainSpecies(10000);
  const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(text);
  const size_t units = kstr::sbml::unitCheckBytes(shape);
  const size_t others = kstr::sbml::otherChecksBytes(shape);
  ASSERT_GT(units, 200 * kMegabyte);
  ASSERT_LT(others, 30 * kMegabyte);
  const kstr::sbml::CheckPlan whole = kstr::sbml::planChecks(shape, kstr::sbml::kValidateCheckBudget);
  ASSERT_TRUE(std::all_of(whole.runs.begin(), whole.runs.end(), [](bool runs) { return runs; }));
  struct Row {
    const char* name;
    size_t room;
    const char* expected;  // units left out, all left out, the categories that run
  };
  const Row rows[] = {
      {"room for all", units + others + 64 * kMegabyte, "0 0 1111111"},
      {"room for all but the units", others + 64 * kMegabyte, "1 0 1111011"},
      {"room for none", others / 2, "1 1 0000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChildRun run = runInChild(
        [&] {
          kstr::sbml::CheckPlan plan = whole;
          limitAddressSpaceGrowth(row.room);
          const kstr::sbml::CheckMemory memory = kstr::sbml::leaveOutChecksBeyondMemory(plan, shape);
          std::string runs;
          for (const bool category : plan.runs) runs += category ? '1' : '0';
          return std::to_string(memory.unitsLeftOut) + " " + std::to_string(memory.allLeftOut) + " " + runs;
        },
        60);
    EXPECT_TRUE(run.ended) << run.how;
    EXPECT_EQ(run.text, row.expected);
  }
}

// 10,000 species read, and validated, by a process whose address space has
// room for the read but not for the unit check: the read ends with the
// model and the warning that says why its units were not checked;
// validation lists the same among its warnings.
TEST_F(SbmlHostTest, UnitCheckBeyondTheMemoryThereIsLeftOutSayingWhy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not hold under the sanitizers";
#endif
  const std::string text = sbmlshapes::plainSpecies(10000);
  const std::string path = writeTempFile("species-under-limit.xml", text);
  const std::string said = "Warning: The units of this file were not checked: libSBML's unit check of its 10001 "
                           "records of units would\n take about ";
  const std::string why = "with the file's other checks, and this process could not have that memory (Cannot "
                          "allocate memory).";
  const ChildRun read = withinAddressSpace(150 * kMegabyte, [&] {
    host().clearLogs();
    OBInterface* m = readText(text);
    std::string out = std::to_string(children(m, "species").size()) + " species\n";
    for (const std::string& warning : warningTexts("Kestrion:SBML_UNIT_CHECK_SKIPPED")) out += warning + "\n";
    return out;
  });
  EXPECT_TRUE(read.ended) << read.how;
  EXPECT_EQ(read.text.rfind("10000 species\n" + said, 0), 0u) << read.text;
  EXPECT_NE(read.text.find(why), std::string::npos) << read.text;
  const ChildRun validated = withinAddressSpace(150 * kMegabyte, [&] {
    const std::vector<std::vector<std::string>> lists = validate(path);
    std::string out;
    for (const std::string& warning : lists.at(2)) out += warning + "\n";
    return out;
  });
  EXPECT_TRUE(validated.ended) << validated.how;
  EXPECT_EQ(validated.text.rfind("Kestrion:SBML_UNIT_CHECK_SKIPPED: " + said, 0), 0u) << validated.text;
  // Without the limit the check runs.
  host().clearLogs();
  OBInterface* m = readText(text);
  EXPECT_EQ(warningCount("Kestrion:SBML_UNIT_CHECK_SKIPPED"), 0u);
  host().call(m, "delete");
}

}  // namespace
}  // namespace sbmltest
