// The `kestrion` command on compartment trees as deep as the read admits
// (100,000 compartments each outside the one before, and 100,000 in a tree
// both deep and wide; fewer in the sanitizers' build), with a small stack and with a stack of 8 MB, a main
// thread's usual: each job reads the file, does its work and tears the
// model and the engine down, and ends by itself with its result.  With the
// usual stack the stoichiometry alone (each job reads 100,000 compartments:
// the small stack is the harder case of every job).
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KestrionRun.hpp"
#include "support/DeepCompartmentTrees.hpp"

namespace {

using kestriontest::contentOf;
using kestriontest::Result;
using kestriontest::scratch;
using kstr::testing::firstDifference;
using kstr::testing::Tree;

enum class Stack { usual, small };

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSmallStackBytes = size_t{4} << 20;
#else
constexpr size_t kSmallStackBytes = size_t{1} << 20;
#endif
constexpr size_t kUsualStackBytes = size_t{8} << 20;

// The net stoichiometry the CSV of --stoichiometry gives.
std::map<std::pair<std::string, std::string>, double> netsOfCsv(const std::string& csv) {
  std::map<std::pair<std::string, std::string>, double> nets;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    if (second == std::string::npos) continue;
    nets[{line.substr(0, first), line.substr(first + 1, second - first - 1)}] = std::stod(line.substr(second + 1));
  }
  return nets;
}

class KestrionDeepTreeTest : public ::testing::TestWithParam<std::tuple<const char*, Stack>> {
 protected:
  static Tree tree() {
    return std::string(std::get<0>(GetParam())) == "chain" ? kstr::testing::chain() : kstr::testing::wideAndDeep();
  }
  static Result run(const std::vector<std::string>& args) {
    return kestriontest::runKestrion(args, scratch(),
                                     kestriontest::Limits{.stackBytes = std::get<1>(GetParam()) == Stack::small ? kSmallStackBytes : kUsualStackBytes});
  }
};

TEST_P(KestrionDeepTreeTest, EveryJobEndsWithItsResult) {
  const Tree expected = tree();
  const std::string file = (scratch() / (std::string(std::get<0>(GetParam())) + ".xml")).string();
  std::ofstream(file, std::ios::binary) << expected.sbml();

  const Result stoichiometry = run({file, "--stoichiometry"});
  EXPECT_EQ(stoichiometry.status, 0) << stoichiometry.err.substr(0, 2000);
  EXPECT_EQ(firstDifference(expected.nets(), netsOfCsv(stoichiometry.out)), "same");
  if (std::get<1>(GetParam()) == Stack::usual) return;

  const Result shown = run({file});
  EXPECT_EQ(shown.status, 0) << shown.err.substr(0, 2000);
  EXPECT_NE(shown.out.find("Compartments:      " + std::to_string(expected.compartments.size()) + "\n"),
            std::string::npos);

  const std::string out = (scratch() / (std::string(std::get<0>(GetParam())) + "-written.xml")).string();
  const Result written = run({file, "--write", out});
  EXPECT_EQ(written.status, 0) << written.err.substr(0, 2000);
  EXPECT_EQ(firstDifference(expected.owners(), kstr::testing::writtenOwners(contentOf(out))), "same");
}

INSTANTIATE_TEST_SUITE_P(Trees, KestrionDeepTreeTest,
                         ::testing::Combine(::testing::Values("chain", "wideAndDeep"),
                                            ::testing::Values(Stack::usual, Stack::small)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Stack::small ? "_smallStack" : "_usualStack");
                         });

}  // namespace
