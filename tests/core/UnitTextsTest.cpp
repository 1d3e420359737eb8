// The record of the unit texts held now: a text counts its holders, and
// leaves the record with the last of them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/UnitTexts.hpp"
#include "support/TestComponents.hpp"

namespace {

using kstr::units::HeldUnitText;
using kstr::units::unitTextHolders;

bool recordHas(const std::string& text) {
  return kstr::units::anyUnitText([&](const std::string& held) { return held == text; });
}

TEST(UnitTextsTest, ATextLeavesWithItsLastHolder) {
  const std::string a = "held_text_a/second";
  const std::string b = "held_text_b*mole";
  ASSERT_EQ(unitTextHolders(a), 0u);
  {
    HeldUnitText first(a);
    EXPECT_EQ(unitTextHolders(a), 1u);
    EXPECT_TRUE(recordHas(a));
    {
      HeldUnitText copy(first);
      std::vector<HeldUnitText> moved;
      moved.push_back(std::move(copy));
      EXPECT_EQ(unitTextHolders(a), 3u);
      // Assigned another text, a holder lets the old one go.
      moved.front() = b;
      EXPECT_EQ(unitTextHolders(a), 2u);
      EXPECT_EQ(unitTextHolders(b), 1u);
      // Assigned from a holder of the same text: nothing changes.
      moved.front() = HeldUnitText(b);
      EXPECT_EQ(unitTextHolders(b), 1u);
    }
    EXPECT_EQ(unitTextHolders(a), 1u);
    EXPECT_EQ(unitTextHolders(b), 0u);
    EXPECT_FALSE(recordHas(b));
    first = std::string();
    EXPECT_EQ(unitTextHolders(a), 0u);
  }
  EXPECT_FALSE(recordHas(a));
  // "" is never entered.
  const HeldUnitText none{std::string()};
  EXPECT_EQ(unitTextHolders(""), 0u);
  EXPECT_FALSE(recordHas(""));
}

TEST(UnitTextsTest, HostTextsCountLikeTheirStrings) {
  const char* text = "held_text_c/litre";
  kstr::units::holdUnitText(text);
  kstr::units::holdUnitText(std::string(text));
  EXPECT_EQ(unitTextHolders(text), 2u);
  kstr::units::releaseUnitText(text);
  kstr::units::releaseUnitText(text);
  // A text not held is ignored, as is null.
  kstr::units::releaseUnitText(text);
  kstr::units::holdUnitText(static_cast<const char*>(nullptr));
  kstr::units::releaseUnitText(static_cast<const char*>(nullptr));
  EXPECT_EQ(unitTextHolders(text), 0u);
  EXPECT_FALSE(recordHas(text));
}

class QuantityUnitTextsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerMessageCatalog(); }
};

// A quantity holds its units: set anew, copied, destroyed.
TEST_F(QuantityUnitTextsTest, AQuantityHoldsItsUnits) {
  const std::string first = "mole/(liter*second)";
  const std::string second = "mole/(liter*minute)";
  const size_t firstBefore = unitTextHolders(first);
  const size_t secondBefore = unitTextHolders(second);
  {
    TestQuantity q;
    q.setUnits(first);
    EXPECT_EQ(unitTextHolders(first), firstBefore + 1);
    {
      const TestQuantity copy(q);
      EXPECT_EQ(unitTextHolders(first), firstBefore + 2);
    }
    EXPECT_EQ(unitTextHolders(first), firstBefore + 1);
    q.setUnits(second);
    EXPECT_EQ(unitTextHolders(first), firstBefore);
    EXPECT_EQ(unitTextHolders(second), secondBefore + 1);
  }
  EXPECT_EQ(unitTextHolders(second), secondBefore);
}

}  // namespace
