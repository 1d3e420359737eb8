// "getRuleJPattern" as a user's script calls it: rate and algebraic rules
// over species and parameters, with the lists' bad entries.
#include "MatrixCallsHostFixture.hpp"

#include <set>
#include <string>
#include <vector>

namespace ctest {
namespace {

class RuleJacobian : public MatrixCallsHost {
 protected:
  // Species x, y, z in cell; parameters k (varying) and c (constant).
  void SetUp() override {
    MatrixCallsHost::SetUp();
    m_ = model("rules");
    call1(m_, "addcompartment", {host().str("cell")});
    for (const char* name : {"x", "y", "z"}) call1(m_, "addspecies", {host().str(name)});
    for (const char* name : {"k", "c"}) call1(m_, "addparameter", {host().str(name)});
    host().set(named(m_, "k"), "ConstantValue", host().logical(false));
  }
  OBInterface* rule(const char* text, const char* type) {
    return call1(m_, "addrule", {host().str(text), host().str(type)});
  }
  // The pattern over species x, y, z and parameters k, c.
  SparseView pattern(std::initializer_list<OBInterface*> rules,
                     std::initializer_list<OBInterface*> variables = {}) {
    qxArray* species = handlesOfNames(m_, {"x", "y", "z"});
    qxArray* parameters = handlesOfNames(m_, {"k", "c"});
    return readSparse(matrixCall("getRuleJPattern",
                                 {host().handles(rules), species, parameters,
                                  host().handles(variables)},
                                 1)
                          .at(0));
  }
  OBInterface* m_ = nullptr;
};

// Rows and columns: x=0, y=1, z=2, k=3 (c is constant).
TEST_F(RuleJacobian, RateRulesMarkTheirVariablesRow) {
  OBInterface* r = rule("x = k*y", "rate");
  const SparseView view = pattern({r});
  EXPECT_EQ(view.rows, 4u);
  EXPECT_EQ(view.cols, 4u);
  EXPECT_EQ(view.cells, (Cells{{{0, 1}, 1.0}, {{0, 3}, 1.0}}));
  host().set(named(m_, "k"), "ConstantValue", host().logical(true));
  EXPECT_EQ(pattern({r}).cells,
            (Cells{{{0, 1}, 1.0}}));
}

TEST_F(RuleJacobian, OverlappingRulesMarkOnceAndOthersAddNothing) {
  OBInterface* r1 = rule("x = k*y", "rate");
  OBInterface* r2 = rule("x = y*z + y", "rate");
  OBInterface* constant = rule("c = x", "rate");  // its row is no quantity
  OBInterface* assignment = rule("z = x", "repeatedAssignment");
  const SparseView view = pattern({r1, r2, constant, assignment});
  EXPECT_EQ(view.cells, (Cells{{{0, 1}, 1.0}, {{0, 2}, 1.0}, {{0, 3}, 1.0}}));
}

TEST_F(RuleJacobian, AlgebraicRulesTakeTheirVariablesInOrder) {
  OBInterface* a1 = rule("x + y - k", "algebraic");
  OBInterface* a2 = rule("z - 2*y", "algebraic");
  // The first algebraic rule determines z, the second k.
  EXPECT_EQ(pattern({a1, a2}, {named(m_, "z"), named(m_, "k")}).cells,
            (Cells{{{2, 0}, 1.0}, {{2, 1}, 1.0}, {{2, 3}, 1.0}, {{3, 1}, 1.0}, {{3, 2}, 1.0}}));
  // A list shorter than the algebraic rules, or a null entry: no variable.
  EXPECT_EQ(pattern({a1, a2}, {named(m_, "z")}).cells,
            (Cells{{{2, 0}, 1.0}, {{2, 1}, 1.0}, {{2, 3}, 1.0}}));
  EXPECT_TRUE(pattern({a1, a2}, {calls_}).cells.empty());
}

// A rule that names a reaction reads its rate: the rule's row holds what
// the rule names itself and every column the dependency matrix gives the
// reactions it names, over the same species and non-constant parameters;
// a reaction's default name and a bracketed name read the same.
// Assignment rules take no part, whatever they name.
TEST_F(RuleJacobian, RulesNamingReactionsDependOnTheirRates) {
  OBInterface* v1 = addReaction(m_, "x -> y");
  host().set(v1, "Name", host().str("v1"));
  host().set(v1, "ReactionRate", host().str("k*x"));
  OBInterface* unnamed = addReaction(m_, "y -> z");  // UnnamedReaction_2
  host().set(unnamed, "ReactionRate", host().str("c*y*z"));
  // The dependency matrix's rows, reaction by reaction: the oracle.
  qxArray* species = handlesOfNames(m_, {"x", "y", "z"});
  qxArray* parameters = handlesOfNames(m_, {"k", "c"});
  const SparseView dependencies = readSparse(
      matrixCall("getSpecParamDepMatrix", {host().handles({v1, unnamed}), species, parameters, host().logical(false)},
                 1)
          .at(0));
  auto rateColumns = [&](size_t reaction) {
    std::set<size_t> columns;
    for (const auto& [cell, value] : dependencies.cells) {
      if (cell.first == reaction) columns.insert(cell.second);
    }
    return columns;
  };
  ASSERT_EQ(rateColumns(0), (std::set<size_t>{0, 3}));  // k*x
  ASSERT_EQ(rateColumns(1), (std::set<size_t>{1, 2}));  // c*y*z, c constant

  struct Case {
    const char* text;
    const char* type;
    const char* variable;             // the algebraic rule's, else null
    long row;                         // -1: the rule adds nothing
    std::vector<size_t> reactions;    // whose rates the rule reads
    std::vector<size_t> direct;       // what it names itself
  } cases[] = {
      {"x = v1", "rate", nullptr, 0, {0}, {}},  // the diagonal through the rate
      {"z = 2*v1 + y", "rate", nullptr, 2, {0}, {1}},
      {"x = UnnamedReaction_2", "rate", nullptr, 0, {1}, {}},
      {"k = v1 - [UnnamedReaction_2]", "rate", nullptr, 3, {0, 1}, {}},
      {"y = [v1]*c", "rate", nullptr, 1, {0}, {}},
      {"z - v1", "algebraic", "z", 2, {0}, {2}},
      {"v1 + UnnamedReaction_2", "algebraic", "k", 3, {0, 1}, {}},
      {"z = v1", "repeatedAssignment", nullptr, -1, {0}, {}},
      {"z = v1", "initialAssignment", nullptr, -1, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    OBInterface* r = rule(c.text, c.type);
    Cells expected;
    if (c.row >= 0) {
      for (size_t reaction : c.reactions) {
        for (size_t column : rateColumns(reaction)) expected[{static_cast<size_t>(c.row), column}] = 1.0;
      }
      for (size_t column : c.direct) expected[{static_cast<size_t>(c.row), column}] = 1.0;
      ASSERT_FALSE(expected.empty());
    }
    const SparseView view =
        c.variable ? pattern({r}, {named(m_, c.variable)}) : pattern({r});
    EXPECT_EQ(view.cells, expected);
  }
}

TEST_F(RuleJacobian, NoRulesAndBadListEntries) {
  SparseView view = pattern({});
  EXPECT_EQ(view.rows, 4u);
  EXPECT_TRUE(view.cells.empty());
  EXPECT_EQ(view.capacity, 1u);
  // Repeated entries count once; entries of other classes are null and
  // keep an empty row.
  OBInterface* r = rule("y = k*x", "rate");
  qxArray* species = host().handles({named(m_, "y"), named(m_, "x"), named(m_, "y"), r});
  qxArray* parameters = host().handles({named(m_, "k"), named(m_, "k"), named(m_, "x")});
  qxArray* rules = host().handles({r, named(m_, "x"), r, calls_});
  view = readSparse(
      matrixCall("getRuleJPattern", {rules, species, parameters, host().handles({})}, 1).at(0));
  // Rows y=0, x=1, null=2, k=3, null=4.
  EXPECT_EQ(view.rows, 5u);
  EXPECT_EQ(view.cells, (Cells{{{0, 1}, 1.0}, {{0, 3}, 1.0}}));
}

}  // namespace
}  // namespace ctest
