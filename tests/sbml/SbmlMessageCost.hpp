// The fixture of the tests that count what the messages about a file's
// rules cost: 20 rules that each call n functions the read leaves out,
// read and then written or verified in a child process that also gives
// its peak memory (a run that took gigabytes there fails the row, not the
// test run).
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {

// What a run said: the identifier of its error (empty for warnings), its
// messages counted, their bytes and the longest, the first two, and the
// text of rule p0 as the model shows it.
struct MessagesSaid {
  std::string id;
  size_t count = 0;
  size_t bytes = 0;
  size_t longest = 0;
  std::string first;
  std::string second;
  std::string rule;
};

class SbmlMessageCostTest : public SbmlHostTest {
 protected:
  static constexpr int kRules = 20;
  // The identifier and the messages an action on the model gave.
  using Say = std::function<std::pair<std::string, std::vector<std::string>>(OBInterface* model)>;

  // The file of kRules rules of calls calls each (rulesCallingFunctions),
  // read with libSBML's check skipped and then said of, in a child process
  // whose address space may grow by 2 GB at most.
  std::pair<MessagesSaid, ChildRun> saidInChild(int calls, const Say& say) {
    const std::string text = rulesCallingFunctions(kRules, calls);
    const ChildRun run = runInChild(
        [&] {
          limitAddressSpaceGrowth(size_t{2} << 30);
          OBInterface* m = readText(text, {"skipcc"});
          host().clearLogs();
          const auto [id, said] = say(m);
          size_t bytes = 0;
          size_t longest = 0;
          for (const std::string& one : said) {
            bytes += one.size();
            longest = std::max(longest, one.size());
          }
          std::ostringstream out;
          out << id << "\x1f" << said.size() << "\n" << bytes << "\n" << longest << "\n";
          for (size_t i = 0; i < 2 && i < said.size(); ++i) out << said[i] << "\x1f";
          out << host().getString(children(m, "rule").at(0), "Rule");
          return out.str();
        },
        300);
    MessagesSaid said;
    std::istringstream in(run.text);
    std::getline(in, said.id, '\x1f');
    in >> said.count >> said.bytes >> said.longest;
    in.ignore(1);
    std::getline(in, said.first, '\x1f');
    std::getline(in, said.second, '\x1f');
    std::getline(in, said.rule, '\0');
    return {said, run};
  }

  // The runs at 250 and 2,000 calls (5,000 and 40,000 in all) ended, and
  // what they said grew with the calls: 8 times the calls, at most 8 times
  // the bytes and a little (the function names grow a digit), in well under
  // a gigabyte more memory.
  void expectGrowthWithTheCalls(const std::string& what, const MessagesSaid& small, const ChildRun& smallRun,
                                const MessagesSaid& large, const ChildRun& largeRun) {
    for (const ChildRun* run : {&smallRun, &largeRun}) {
      EXPECT_TRUE(run->ended) << run->how << ": " << run->text.substr(0, 80);
    }
    EXPECT_EQ(small.count, 250u * kRules);
    EXPECT_EQ(large.count, 2000u * kRules);
    EXPECT_LE(large.bytes, small.bytes * 17 / 2) << small.bytes << " bytes at 5,000 calls";
    RecordProperty("peak_mb_5000_calls", static_cast<int>(smallRun.peakMb));
    RecordProperty("peak_mb_40000_calls", static_cast<int>(largeRun.peakMb));
    EXPECT_LT(largeRun.peakMb - smallRun.peakMb, 1024) << smallRun.peakMb << " MB at 5,000 calls";
    std::printf("%s: %zu bytes at 5,000 calls, %zu at 40,000; peak %ld MB and %ld MB\n", what.c_str(), small.bytes,
                large.bytes, smallRun.peakMb, largeRun.peakMb);
  }
};

}  // namespace sbmltest
