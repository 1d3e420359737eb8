// `kestrion FILE --stoichiometry` and `kestrion FILE --validate` when
// memory is short: under limits of the command's address space (RLIMIT_AS)
// that fall anywhere in libSBML's unit check, every run ends by itself (the
// model read, the file validated, or "Kestrion:MallocError"), never by a
// signal, and the check the memory is not there for is left out and named;
// and a file whose unit check would take gigabytes is read and validated
// without it, within the read's memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KestrionRun.hpp"
#include "support/SbmlUnitShapes.hpp"

namespace {

namespace fs = std::filesystem;
using kestriontest::entriesWith;
using kestriontest::kSanitizerFactor;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;

enum class Job { read, validate };

std::vector<std::string> argumentsOf(const fs::path& path, Job job) {
  return {path.string(), job == Job::read ? "--stoichiometry" : "--validate"};
}

// A sweep of address-space limits over a file of plain species.
struct SweepRow {
  const char* name;
  size_t species;
  Job job;
  long fromMb, toMb, stepMb;
};

void PrintTo(const SweepRow& row, std::ostream* out) { *out << row.name; }

// The limits span the unit check of each file: below them the process
// cannot read the file at all, above them the check has its memory.  The
// whole sweep of 50,000 species in steps of 10 MB takes minutes; the test
// takes every fifth step.
const SweepRow kSweeps[] = {
    {"read 10,000 species from 100 to 330 MB", 10000, Job::read, 100, 330, 10},
    {"validate 10,000 species from 100 to 330 MB", 10000, Job::validate, 100, 330, 10},
    {"read 50,000 species from 1,000 to 1,300 MB", 50000, Job::read, 1000, 1300, 50},
};

// What the warning that the unit check was left out for memory says (the
// read prints it on standard error without its identifier, validation
// lists it with it among its warnings).
constexpr const char* kNoMemory = "could not have that memory";

class AddressSpaceLimits : public ::testing::TestWithParam<SweepRow> {};

TEST_P(AddressSpaceLimits, EndEveryRunWithoutASignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not hold under the sanitizers";
#endif
  const SweepRow& row = GetParam();
  const fs::path path = scratch() / "species.xml";
  std::ofstream(path, std::ios::binary) << sbmlshapes::plainSpecies(row.species);
  size_t leftOut = 0;
  std::string outcomes;
  for (long limit = row.fromMb; limit <= row.toMb; limit += row.stepMb) {
    SCOPED_TRACE(std::to_string(limit) + " MB");
    const Result run = kestriontest::runKestrion(argumentsOf(path, row.job), scratch(), kestriontest::Limits{.addressSpaceMb = limit});
    EXPECT_EQ(run.signal, 0) << run.err.substr(0, 300);
    const bool mallocError = run.err.find("Kestrion:MallocError") != std::string::npos;
    const bool noMemory = (row.job == Job::read ? run.err : run.out).find(kNoMemory) != std::string::npos;
    // Validation that left a check out says the file was not fully checked
    // (status 4); the read goes on without the check.
    const bool notFullyChecked = row.job == Job::validate && noMemory && run.status == 4 &&
                                 run.err.find("was not fully checked") != std::string::npos;
    EXPECT_TRUE((run.status == 0 && !(row.job == Job::validate && noMemory)) ||
                (run.status == 1 && mallocError) || notFullyChecked)
        << run.status << ": " << run.err.substr(0, 300);
    leftOut += noMemory ? 1 : 0;
    outcomes += std::to_string(limit) + ": " + (run.signal ? "signal " + std::to_string(run.signal)
                                                : mallocError ? std::string("MallocError")
                                                : noMemory    ? std::string("check left out")
                                                              : std::string("checked")) + "; ";
  }
  RecordProperty("outcomes", outcomes);
  EXPECT_GT(leftOut, 0u) << "no limit fell in the unit check: " << outcomes;
  // Without a limit the check runs.
  const Result whole = kestriontest::runKestrion(argumentsOf(path, row.job), scratch());
  EXPECT_EQ(whole.status, 0) << whole.err.substr(0, 300);
  EXPECT_EQ((row.job == Job::read ? whole.err : whole.out).find(kNoMemory), std::string::npos);
  fs::remove(path);
}

std::string caseName(const ::testing::TestParamInfo<SweepRow>& info) { return kestriontest::testName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(KestrionMemoryLimits, AddressSpaceLimits, ::testing::ValuesIn(kSweeps), caseName);

// 20,000 species and 20,000 parameters whose units are one definition of
// 20 units (libSBML's unit check of them peaks at about 2.8 GB): the read
// and validation leave the check out, saying how much it keeps, and end
// within 1.5 GB.
TEST(KestrionMemoryLimits, UnitFileOfTwentyUnitsIsReadWithoutItsUnitCheck) {
  const fs::path path = scratch() / "units.xml";
  std::ofstream(path, std::ios::binary) << sbmlshapes::quantitiesOfOneDefinition(20000, 20);
  const std::string told = "of its 40001 compartments, species, parameters";
  const std::string copies = "copies 1680003 units of their definitions";
  for (const Job job : {Job::read, Job::validate}) {
    SCOPED_TRACE(job == Job::read ? "read" : "validate");
    const Result run = kestriontest::runKestrion(argumentsOf(path, job), scratch());
    RecordProperty(job == Job::read ? "read (s, MB)" : "validate (s, MB)",
                   std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
    EXPECT_EQ(run.signal, 0);
    EXPECT_LT(run.peakMb, static_cast<long>(1500 * kSanitizerFactor));
    if (job == Job::read) {
      EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
      EXPECT_NE(run.err.find(told), std::string::npos) << run.err.substr(0, 600);
      EXPECT_NE(run.err.find(copies), std::string::npos) << run.err.substr(0, 600);
      continue;
    }
    EXPECT_EQ(run.status, 4) << run.err.substr(0, 300);
    const kestriontest::Lists lists = parseLists(run.out);
    EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:SBML_UNIT_CHECK_SKIPPED: "), 1u);
    EXPECT_EQ(entriesWith(lists.warnings, told), 1u);
    EXPECT_EQ(entriesWith(lists.warnings, copies), 1u);
  }
  fs::remove(path);
}

}  // namespace
