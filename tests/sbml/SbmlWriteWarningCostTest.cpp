// The warnings of a write cost what they say: a function SBML math has no
// form for (one the file read defined) is named once for each rule that
// calls it, the rule named by its variable and quoted once, cut to a
// message's length.  Counted at two sizes 8x apart (rules of 250 and 2,000
// calls), each in a child process that also gives its peak memory (a write
// that took gigabytes there fails the row, not the test run).
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {
namespace {

constexpr int kRules = 20;

// kRules rules p_j = f0(k) + ... + f(n-1)(k) of a file that defines the n
// functions (the read does not read their definitions).
std::string rulesCallingFunctions(int n) {
  std::string lists = "<listOfFunctionDefinitions>";
  for (int i = 0; i < n; ++i) {
    lists += "<functionDefinition id=\"f" + std::to_string(i) + "\">" +
             math("<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>") + "</functionDefinition>";
  }
  lists += "</listOfFunctionDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
           "<listOfParameters><parameter id=\"k\" value=\"2\"/>";
  for (int j = 0; j < kRules; ++j) lists += "<parameter id=\"p" + std::to_string(j) + "\" value=\"1\" constant=\"false\"/>";
  lists += "</listOfParameters><listOfRules>";
  std::string calls;
  for (int i = 0; i < n; ++i) calls += "<apply><ci>f" + std::to_string(i) + "</ci><ci>k</ci></apply>";
  for (int j = 0; j < kRules; ++j) {
    lists += "<assignmentRule variable=\"p" + std::to_string(j) + "\">" + math("<apply><plus/>" + calls + "</apply>") +
             "</assignmentRule>";
  }
  return l2v1(lists + "</listOfRules>");
}

// Lets the process's address space grow by that many bytes at most (the
// sanitizers' shadow memory takes no such limit: there, none).
void limitAddressSpaceGrowth(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
#else
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const rlimit limit{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + bytes, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// What a write of the model showed: the warnings of functions without a
// form, their bytes and the longest, the first two, and the text of rule
// p0 as the model shows it.
struct Warned {
  size_t count = 0;
  size_t bytes = 0;
  size_t longest = 0;
  std::string first;
  std::string second;
  std::string rule;
};

class SbmlWriteWarningCostTest : public SbmlHostTest {
 protected:
  // Read and written in a child process whose address space may grow by
  // 2 GB at most.
  std::pair<Warned, ChildRun> writeInChild(int calls) {
    const std::string text = rulesCallingFunctions(calls);
    const ChildRun run = runInChild(
        [&] {
          limitAddressSpaceGrowth(size_t{2} << 30);
          OBInterface* m = readText(text, {"skipcc"});
          host().clearLogs();
          writeText(m);
          std::ostringstream out;
          const std::vector<std::string> said = warningTexts("Kestrion:SBMLFunctionWithoutMathML");
          size_t bytes = 0;
          size_t longest = 0;
          for (const std::string& one : said) {
            bytes += one.size();
            longest = std::max(longest, one.size());
          }
          out << said.size() << "\n" << bytes << "\n" << longest << "\n";
          for (size_t i = 0; i < 2 && i < said.size(); ++i) out << said[i] << "\x1f";
          out << host().getString(children(m, "rule").at(0), "Rule");
          return out.str();
        },
        300);
    Warned warned;
    std::istringstream in(run.text);
    in >> warned.count >> warned.bytes >> warned.longest;
    in.ignore(1);
    std::getline(in, warned.first, '\x1f');
    std::getline(in, warned.second, '\x1f');
    std::getline(in, warned.rule, '\0');
    return {warned, run};
  }
};

TEST_F(SbmlWriteWarningCostTest, FunctionWarningsNameTheRuleByItsVariableAndQuoteItOnce) {
  const auto [small, smallRun] = writeInChild(250);
  const auto [large, largeRun] = writeInChild(2000);
  for (const auto* run : {&smallRun, &largeRun}) EXPECT_TRUE(run->ended) << run->how;
  // A warning for each function of each rule.
  EXPECT_EQ(small.count, 250u * kRules);
  EXPECT_EQ(large.count, 2000u * kRules);
  // The first names the rule by its type and variable and quotes its first
  // 200 bytes; the others name it only.
  for (const Warned* warned : {&small, &large}) {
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
  // The text grows with the calls: 8 times the calls, at most 8 times the
  // bytes and a little (the function names grow a digit).
  EXPECT_LE(large.bytes, small.bytes * 17 / 2) << small.bytes << " bytes at 5,000 calls";
  // The memory of the larger write: well under a gigabyte more.
  RecordProperty("peak_mb_5000_calls", static_cast<int>(smallRun.peakMb));
  RecordProperty("peak_mb_40000_calls", static_cast<int>(largeRun.peakMb));
  EXPECT_LT(largeRun.peakMb - smallRun.peakMb, 1024) << smallRun.peakMb << " MB at 5,000 calls";
  std::printf("function warnings: %zu bytes at 5,000 calls, %zu at 40,000; peak %ld MB and %ld MB\n", small.bytes,
              large.bytes, smallRun.peakMb, largeRun.peakMb);
}

}  // namespace
}  // namespace sbmltest
