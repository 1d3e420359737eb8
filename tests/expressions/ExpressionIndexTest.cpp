// The index of a list of expressions (an event's functions): which places
// hold a token written so or bound to a component, kept by the expressions
// themselves as they are bound, rewritten, copied, assigned and destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "expressions/AssignmentExpression.hpp"
#include "expressions/ExpressionIndex.hpp"
#include "expressions/MathExpression.hpp"
#include "support/TestComponents.hpp"

namespace {

using kstr::AssignmentExpression;
using kstr::ExpressionIndex;
using kstr::MathExpression;
using Places = std::set<size_t>;

// Functions "x = a + b", "y = b", "a = a" at places 0, 1 and 2 of one index.
struct IndexedFunctions {
  boost::shared_ptr<ExpressionIndex> index = boost::make_shared<ExpressionIndex>();
  std::vector<boost::shared_ptr<AssignmentExpression>> fcns;
  IndexedFunctions() {
    for (const char* text : {"x = a + b", "y = b", "a = a"}) {
      fcns.push_back(boost::make_shared<AssignmentExpression>(text));
      fcns.back()->indexIn(index, fcns.size() - 1);
    }
  }
  Places names(std::set<std::string> names) const { return index->placesAbout({}, names); }
  Places bound(std::set<const KelborComponent*> components) const { return index->placesAbout(components, {}); }
  // The index the functions would give now, built afresh.
  bool sound() const {
    ExpressionIndex fresh;
    for (size_t i = 0; i < fcns.size(); ++i) fcns[i]->enterTokensInto(fresh, i);
    return fresh == *index;
  }
};

TEST(ExpressionIndex, FindsThePlacesOfTokensAndBindingsAsTheyChange) {
  TestComponent a;
  TestComponent b;
  IndexedFunctions f;
  EXPECT_EQ(f.names({"b"}), (Places{0, 1}));
  EXPECT_EQ(f.names({"a", "y"}), (Places{0, 1, 2}));
  EXPECT_EQ(f.names({"q"}), Places{});
  // Every token waits: null stands for an unbound one.
  EXPECT_EQ(f.bound({nullptr}), (Places{0, 1, 2}));

  // A token on both sides of the third is bound once for both.
  f.fcns[0]->setResolvedComponent("a", &a);
  f.fcns[2]->setResolvedComponent("a", &a);
  EXPECT_EQ(f.bound({&a}), (Places{0, 2}));
  EXPECT_EQ(f.bound({nullptr}), (Places{0, 1}));
  f.fcns[2]->setResolvedComponent("a", &b);
  EXPECT_EQ(f.bound({&a}), Places{0});
  EXPECT_EQ(f.bound({&a, &b}), (Places{0, 2}));
  f.fcns[0]->setResolvedComponent("a", nullptr);
  EXPECT_EQ(f.bound({&a}), Places{});
  EXPECT_EQ(f.bound({nullptr}), (Places{0, 1}));
  EXPECT_TRUE(f.sound());

  // A rewrite parses again: the new tokens wait, the old ones are gone.
  f.fcns[2]->substitute({{"a", "c"}});
  EXPECT_EQ(f.bound({&b}), Places{});
  EXPECT_EQ(f.names({"a"}), Places{0});
  EXPECT_EQ(f.names({"c"}), Places{2});
  EXPECT_EQ(f.bound({nullptr}), (Places{0, 1, 2}));
  EXPECT_TRUE(f.sound());
}

TEST(ExpressionIndex, FollowsCopiesAssignmentsAndDestruction) {
  TestComponent a;
  IndexedFunctions f;
  // A copy of a function shares its sides, and with them the index.
  AssignmentExpression copy(*f.fcns[1]);
  copy.substitute({{"b", "d"}});
  EXPECT_EQ(f.fcns[1]->getExpressionString(), "y = d");
  EXPECT_EQ(f.names({"b"}), Places{0});
  EXPECT_EQ(f.names({"d"}), Places{1});
  EXPECT_TRUE(f.sound());

  // A copy of a math expression is in no index; one assigned keeps its own.
  auto indexed = std::make_unique<MathExpression>("p + q");
  indexed->indexIn(f.index, 7);
  MathExpression loose(*indexed);
  loose.substitute({{"q", "r"}});
  loose.setResolvedComponent("p", &a);
  EXPECT_EQ(f.names({"p", "q"}), Places{7});
  EXPECT_EQ(f.names({"r"}), Places{});
  EXPECT_EQ(f.bound({&a}), Places{});
  *indexed = loose;
  EXPECT_EQ(f.names({"q"}), Places{});
  EXPECT_EQ(f.names({"r"}), Places{7});
  EXPECT_EQ(f.bound({&a}), Places{7});
  loose.setResolvedComponent("r", &a);
  EXPECT_EQ(f.bound({&a}), Places{7});
  EXPECT_EQ(indexed->getResolvedComponent("r"), nullptr);
  // Gone, it leaves the index; taken out, so do the functions.
  indexed.reset();
  EXPECT_EQ(f.names({"p", "r"}), Places{});
  for (const auto& fcn : f.fcns) fcn->indexIn(nullptr, 0);
  EXPECT_EQ(f.names({"a", "b", "d", "x", "y"}), Places{});
  EXPECT_EQ(*f.index, ExpressionIndex());
}

// The first place of a token follows rewrites; a function given its text
// again in place (what an undone rename does) reads, waits and stands in
// the index as the text says, and so does a copy sharing its sides.
TEST(ExpressionIndex, FollowsAFunctionGivenItsTextAgain) {
  TestComponent a;
  IndexedFunctions f;
  EXPECT_EQ(f.index->firstPlaceOf("b"), std::optional<size_t>(0));
  EXPECT_EQ(f.index->firstPlaceOf("a"), std::optional<size_t>(0));
  EXPECT_EQ(f.index->firstPlaceOf("q"), std::nullopt);
  f.fcns[0]->substitute({{"b", "d"}});
  EXPECT_EQ(f.index->firstPlaceOf("b"), std::optional<size_t>(1));

  const AssignmentExpression copy(*f.fcns[2]);
  f.fcns[2]->substitute({{"a", "c"}});
  f.fcns[2]->setResolvedComponent("c", &a);
  f.fcns[2]->addCollisionToken("c");
  EXPECT_EQ(f.names({"a"}), Places{0});
  f.fcns[2]->setText("a = a + e");
  EXPECT_EQ(f.fcns[2]->getExpressionString(), "a = a + e");
  EXPECT_EQ(copy.getExpressionString(), "a = a + e");
  EXPECT_EQ(f.fcns[2]->getResolvedComponent("a"), nullptr);
  EXPECT_FALSE(f.fcns[2]->containsCollisionToken("c"));
  EXPECT_EQ(f.names({"a"}), (Places{0, 2}));
  EXPECT_EQ(f.names({"c"}), Places{});
  EXPECT_EQ(f.index->firstPlaceOf("e"), std::optional<size_t>(2));
  EXPECT_EQ(f.bound({&a}), Places{});
  EXPECT_EQ(f.bound({nullptr}), (Places{0, 1, 2}));
  EXPECT_TRUE(f.sound());
}

// Asked about more components than it holds bindings, the index reads its
// bindings instead: the answer is the same.
TEST(ExpressionIndex, ManyComponentsAskedAboutGiveTheSamePlaces) {
  std::vector<std::unique_ptr<TestComponent>> many;
  std::set<const KelborComponent*> asked;
  for (int i = 0; i < 20; ++i) asked.insert(many.emplace_back(std::make_unique<TestComponent>()).get());
  IndexedFunctions f;
  f.fcns[1]->setResolvedComponent("b", many[3].get());
  EXPECT_EQ(f.bound(asked), Places{1});
  asked.insert(nullptr);
  EXPECT_EQ(f.bound(asked), (Places{0, 1, 2}));
}

}  // namespace
