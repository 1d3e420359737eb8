// The host text buffer behind long text outputs: text of every length
// through an ostream, growth past its first block, a block the host refuses,
// and every block given back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <hb/hb.hpp>
#include <hb/hb_test.hpp>

#include "core/HostBoundary.hpp"

namespace {

// Text of the length whose characters tell their place, so that a lost or
// repeated piece shows.
std::string placedText(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST(HostTextBufferTest, GathersTextOfEveryLengthAcrossItsBlocks) {
  const size_t before = hbTestLiveBlocks();
  // Lengths below, at and past the first block and its doublings.
  for (const size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100}, size_t{70001}}) {
    SCOPED_TRACE(length);
    const std::string expected = placedText(length);
    HostTextBuffer buffer(16);
    std::ostream out(&buffer);
    // Single characters and runs, as an XML writer mixes them.
    for (size_t i = 0; i < length;) {
      const size_t run = i % 3 == 0 ? 1 : std::min<size_t>(length - i, 1 + i % 50);
      if (run == 1) {
        out.put(expected[i]);
      } else {
        out.write(expected.data() + i, static_cast<std::streamsize>(run));
      }
      i += run;
    }
    ASSERT_TRUE(out.good());
    HostText text = buffer.release();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), expected);
    // The buffer starts again empty.
    out << "again";
    EXPECT_STREQ(buffer.release().get(), "again");
  }
  EXPECT_EQ(hbTestLiveBlocks(), before);
}

TEST(HostTextBufferTest, ARefusedBlockFailsTheStreamAndKeepsTheTextSoFar) {
  const size_t before = hbTestLiveBlocks();
  {
    HostTextBuffer buffer(16);
    std::ostream out(&buffer);
    out << placedText(16);  // the first block, full
    hbTestFailAllocationAt(1);
    out << "more";
    hbTestFailAllocationAt(0);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(std::string(buffer.release().get()), placedText(16));
  }
  {
    // A buffer dropped unreleased gives its block back.
    HostTextBuffer buffer(16);
    std::ostream out(&buffer);
    out << placedText(40);
  }
  EXPECT_EQ(hbTestLiveBlocks(), before);
}

}  // namespace
