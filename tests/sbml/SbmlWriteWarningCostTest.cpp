// The warnings of a write cost what they say: a function SBML math has no
// form for (one the file read defined) is named once for each rule that
// calls it, the rule named by its variable and quoted once, cut to a
// message's length.  Counted at two sizes 8x apart (rules of 250 and 2,000
// calls), each in a child process that also gives its peak memory (a write
// that took gigabytes there fails the row, not the test run).
#include <string>
#include <utility>
#include <vector>

#include "SbmlMessageCost.hpp"

namespace sbmltest {
namespace {

using SbmlWriteWarningCostTest = SbmlMessageCostTest;

TEST_F(SbmlWriteWarningCostTest, FunctionWarningsNameTheRuleByItsVariableAndQuoteItOnce) {
  const Say write = [this](OBInterface* m) {
    writeText(m);
    return std::make_pair(std::string(), warningTexts("Kestrion:SBMLFunctionWithoutMathML"));
  };
  const auto [small, smallRun] = saidInChild(250, write);
  const auto [large, largeRun] = saidInChild(2000, write);
  // A warning for each function of each rule, growing with the calls.
  expectGrowthWithTheCalls("function warnings", small, smallRun, large, largeRun);
  // The first names the rule by its type and variable and quotes its first
  // 200 bytes; the others name it only.
  for (const MessagesSaid* warned : {&small, &large}) {
    ASSERT_GT(warned->rule.size(), 200u);
    EXPECT_EQ(warned->first, "Warning: The function 'f0' in the repeatedAssignment rule of 'p0' (" +
                                 warned->rule.substr(0, 200) +
                                 "...) has no form in SBML math.\n"
                                 " It is written as a call of a function that the file does not define.");
    EXPECT_EQ(warned->second,
              "Warning: The function 'f1' in the repeatedAssignment rule of 'p0' has no form in SBML math.\n"
              " It is written as a call of a function that the file does not define.");
    EXPECT_LE(warned->longest, 400u);
  }
}

}  // namespace
}  // namespace sbmltest
