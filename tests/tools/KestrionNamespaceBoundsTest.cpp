// `kestrion FILE` and `kestrion FILE --validate` on files whose SBML
// elements are written outside the SBML namespace (in no namespace, with an
// undeclared prefix, in another namespace), each past one of the read's
// bounds: libSBML makes components of them all the same, and each bound
// counts them so.  Every row ends by itself (no signal), refused or read
// within its bound, with the warning that says what was left out.
#include <gtest/gtest.h>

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
using kestriontest::kSecondsBound;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;
using namespace sbmlshapes;

enum class Job { read, validate };

struct NamespaceRow {
  const char* name;
  Job job;
  std::function<std::string()> file;
  // The exit status (validation: 4 where it left checks out and found no
  // error), and a text the run prints: on standard error for a read, in the
  // list of fatal errors (status 1) or warnings for validation.
  int status;
  const char* told;
};

void PrintTo(const NamespaceRow& row, std::ostream* out) { *out << row.name; }

// The warnings' texts (the read prints no identifiers with them).
constexpr const char* kNamesSkipped = "it holds 1001 algebraic rules";
constexpr const char* kConstraintsSkipped = "it holds 0 algebraic rules and 10001 constraints";
constexpr const char* kLookupsSkipped =
    "This file's general consistency was not checked: libSBML's check of it would take up to about";
constexpr const char* kTooManyElements = "The SBML holds more than 3000000 elements";
constexpr const char* kQuantitiesSkipped = "of its 84000 compartments, species, parameters";

const NamespaceRow kRows[] = {
    // libSBML's unit check names each algebraic rule or constraint in a
    // buffer of its stack; past 1,000 rules (10,000 constraints) it aborts.
    {"read 1,001 algebraic rules in no namespace", Job::read, [] { return algebraicRulesWritten(1001, kNoNamespace); },
     0, kNamesSkipped},
    {"read 1,001 algebraic rules with an undeclared prefix", Job::read,
     [] { return algebraicRulesWritten(1001, kUndeclaredPrefix); }, 0, kNamesSkipped},
    {"validate 1,001 algebraic rules in no namespace", Job::validate,
     [] { return algebraicRulesWritten(1001, kNoNamespace); }, 4, kNamesSkipped},
    {"validate 10,001 constraints in no namespace", Job::validate,
     [] { return constraintsWritten(10001, kNoNamespace); }, 4, kConstraintsSkipped},
    {"validate 10,001 constraints with an undeclared prefix", Job::validate,
     [] { return constraintsWritten(10001, kUndeclaredPrefix); }, 4, kConstraintsSkipped},
    // Each species' compartment is looked up among all: past the read's
    // allowance at 11,500, past validation's at 36,000, the general and
    // unit checks are left out.
    {"read 11,500 compartments of one species in no namespace", Job::read,
     [] { return compartmentsWritten(11500, kNoNamespace, true); }, 0, kLookupsSkipped},
    {"read 11,500 compartments of one species with an undeclared prefix", Job::read,
     [] { return compartmentsWritten(11500, kUndeclaredPrefix, true); }, 0, kLookupsSkipped},
    {"validate 36,000 compartments of one species in no namespace", Job::validate,
     [] { return compartmentsWritten(36000, kNoNamespace, true); }, 4, kLookupsSkipped},
    // 380,000 compartments weigh 8 elements each: past the element bound.
    {"read 380,000 compartments in no namespace", Job::read,
     [] { return compartmentsWritten(380000, kNoNamespace, false); }, 1, kTooManyElements},
    {"read 380,000 compartments with an undeclared prefix", Job::read,
     [] { return compartmentsWritten(380000, kUndeclaredPrefix, false); }, 1, kTooManyElements},
    {"read 380,000 compartments in another namespace", Job::read,
     [] { return compartmentsWritten(380000, kOtherNamespace, false); }, 1, kTooManyElements},
    {"validate 380,000 compartments in no namespace", Job::validate,
     [] { return compartmentsWritten(380000, kNoNamespace, false); }, 1, kTooManyElements},
    // 84,000 compartments and the units the unit check keeps of each weigh
    // more than the element bound: the units are not checked.
    {"validate 84,000 compartments in no namespace", Job::validate,
     [] { return compartmentsWritten(84000, kNoNamespace, false); }, 4, kQuantitiesSkipped},
    {"validate 84,000 compartments with an undeclared prefix", Job::validate,
     [] { return compartmentsWritten(84000, kUndeclaredPrefix, false); }, 4, kQuantitiesSkipped},
};

class CraftedNamespaces : public ::testing::TestWithParam<NamespaceRow> {};

TEST_P(CraftedNamespaces, CountAsLibSBMLBuildsThem) {
  const NamespaceRow& row = GetParam();
  const fs::path path = scratch() / "namespaces.xml";
  std::ofstream(path, std::ios::binary) << row.file();
  // The read's job that prints least: the stoichiometry of a model of no
  // reactions.
  const Result run =
      kestriontest::runKestrion({path.string(), row.job == Job::read ? "--stoichiometry" : "--validate"}, scratch());
  fs::remove(path);
  RecordProperty(std::string(row.name) + " (s, MB)", std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
  EXPECT_EQ(run.status, row.status) << run.err.substr(0, 400);
  EXPECT_LT(run.seconds, kSecondsBound);
  EXPECT_LT(run.peakMb, kMegabytesBound);
  if (row.job == Job::read) {
    EXPECT_NE(run.err.find(row.told), std::string::npos) << run.err.substr(0, 400);
    return;
  }
  const Lists lists = parseLists(run.out);
  EXPECT_EQ(entriesWith(row.status == 1 ? lists.fatals : lists.warnings, row.told), 1u) << run.out.substr(0, 400);
}

std::string caseName(const ::testing::TestParamInfo<NamespaceRow>& info) {
  return kestriontest::testName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(KestrionNamespaceBounds, CraftedNamespaces, ::testing::ValuesIn(kRows), caseName);

}  // namespace
