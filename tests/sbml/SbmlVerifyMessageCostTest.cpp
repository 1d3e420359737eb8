// The messages of "verify" cost what they say: a file's rules that call
// functions the read leaves out keep the calls, and verify names each name
// that refers to nothing, quoting each rule once, cut to a message's
// length, and naming it by its variable in the later messages.  Counted at
// two sizes 8x apart (20 rules of 250 and 2,000 calls), each in a child
// process that also gives its peak memory (a verify that took gigabytes
// there fails the row, not the test run).
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SbmlMessageCost.hpp"

namespace sbmltest {
namespace {

using SbmlVerifyMessageCostTest = SbmlMessageCostTest;

TEST_F(SbmlVerifyMessageCostTest, UnresolvedNamesQuoteTheirRuleOnceAndNameItByItsVariable) {
  // The error's identifier and the lines of its text, a fault each.
  const Say verify = [this](OBInterface* m) {
    const std::optional<HostCallError> error = TestHost::errorOf([&] { host().call(m, "verify"); });
    std::vector<std::string> lines;
    if (!error) return std::make_pair(std::string("none"), lines);
    std::istringstream text(error->message);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return std::make_pair(error->id, lines);
  };
  const auto [small, smallRun] = saidInChild(250, verify);
  const auto [large, largeRun] = saidInChild(2000, verify);
  // A message for each call of each rule, growing with the calls.
  expectGrowthWithTheCalls("verify messages", small, smallRun, large, largeRun);
  const std::string refers = " does not refer to any in-scope species, parameters, or compartments.";
  // The first names the rule by its type and variable and quotes its first
  // 200 bytes; the others name it only.
  for (const MessagesSaid* verified : {&small, &large}) {
    EXPECT_EQ(verified->id, "Kestrion:RuleObjectDoesNotResolve");
    ASSERT_GT(verified->rule.size(), 200u);
    EXPECT_EQ(verified->first, "The name 'f0' in the repeatedAssignment rule of 'p0' (" +
                                   verified->rule.substr(0, 200) + "...)" + refers);
    EXPECT_EQ(verified->second, "The name 'f1' in the repeatedAssignment rule of 'p0'" + refers);
    EXPECT_LE(verified->longest, 400u);
  }
}

}  // namespace
}  // namespace sbmltest
