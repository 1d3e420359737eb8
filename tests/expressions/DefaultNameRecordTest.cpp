// The record of the texts naming through default names: the number each
// entry is filed under, and the entries a removal at a place reads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expressions/DefaultNameRecord.hpp"
#include "support/TestComponents.hpp"

namespace {

using kstr::DefaultNameRecord;

struct NumberCase {
  DefaultNameRecord::Kind kind;
  const char* text;
  size_t number;
};

// The number of the default name a text spells, whatever brackets or key
// mark it carries; none (0) for a text that spells none, and for a kinetic
// law's variables, which are read whole.
TEST(DefaultNameRecord, FilesEachEntryUnderTheNumberItsTextSpells) {
  using Kind = DefaultNameRecord::Kind;
  const NumberCase cases[] = {
      {Kind::expression, "UnnamedReaction_12", 12},
      {Kind::expression, "UnnamedReaction_3.kf", 3},
      {Kind::expression, "[UnnamedReaction_3].kf", 3},
      {Kind::expression, "UnnamedReaction_3.[k f]", 3},
      {Kind::reference, ".UnnamedReaction_40", 40},
      {Kind::expression, "UnnamedReaction_", 0},
      {Kind::expression, "UnnamedReaction_x.kf", 0},
      {Kind::expression, "UnnamedReaction_99999999999999999999", 0},
      {Kind::expression, "MyReaction_3.kf", 0},
      {Kind::lawVariable, "", 0},
  };
  for (const NumberCase& c : cases) {
    DefaultNameRecord::Entry entry;
    entry.kind = c.kind;
    entry.text = c.text;
    EXPECT_EQ(DefaultNameRecord::numberOf(entry), c.number) << c.text;
  }
}

// From a place on: the entries of that number or more and those of none, in
// the record's order, each once; forgotten ones are gone.
TEST(DefaultNameRecord, EntriesFromAPlaceAreThoseOfItAndBehindAndThoseOfNoNumber) {
  TestComponent reaction(kstr::reaction);
  TestComponent parameter(kstr::parameter);
  DefaultNameRecord record;
  const auto texts = [&](size_t place) {
    std::vector<std::string> out;
    for (const DefaultNameRecord::Entry* entry : record.entriesFrom(place)) {
      out.push_back(entry->kind == DefaultNameRecord::Kind::lawVariable ? "law" : entry->text);
    }
    return out;
  };
  record.note(DefaultNameRecord::expression(nullptr, &parameter, "UnnamedReaction_1.k"));
  record.note(DefaultNameRecord::expression(nullptr, &parameter, "UnnamedReaction_5.k"));
  record.note(DefaultNameRecord::expression(nullptr, &reaction, "UnnamedReaction_3"));
  record.note(DefaultNameRecord::expression(nullptr, &reaction, "UnnamedReaction_3"));
  record.note(DefaultNameRecord::lawVariables(&reaction));
  EXPECT_EQ(record.size(), 4u);
  // In the record's order: by owner, kind, named, text.
  std::vector<std::string> all;
  for (const DefaultNameRecord::Entry& entry : record.entries()) {
    if (entry.kind != DefaultNameRecord::Kind::lawVariable) all.push_back(entry.text);
  }
  std::vector<std::string> fromFirst = texts(1);
  std::erase(fromFirst, "law");
  EXPECT_EQ(fromFirst, all);
  EXPECT_EQ(texts(0).size(), 4u);
  const std::vector<std::string> fromThird = texts(3);
  EXPECT_EQ(std::set<std::string>(fromThird.begin(), fromThird.end()),
            (std::set<std::string>{"UnnamedReaction_3", "UnnamedReaction_5.k", "law"}));
  EXPECT_EQ(fromThird.size(), 3u);
  EXPECT_EQ(texts(6), std::vector<std::string>{"law"});
  record.forget(DefaultNameRecord::expression(nullptr, &parameter, "UnnamedReaction_5.k"));
  record.forgetOwner(&reaction);
  EXPECT_TRUE(texts(4).empty());
  EXPECT_EQ(texts(3), std::vector<std::string>{"UnnamedReaction_3"});
  EXPECT_EQ(texts(1).size(), 2u);
}

}  // namespace
