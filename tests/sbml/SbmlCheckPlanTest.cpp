// The plan of libSBML's consistency check of a measured text: what the
// measure counts of the calls among function definitions and of the
// evaluations of powers (computed by hand), and which categories of checks
// (or which one check) the read and validation leave out for files of each
// shape.  (The decisions alone: running the checks left out would take the
// time the allowances spare; the command's tests run them.)
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "support/SbmlFunctionShapes.hpp"

namespace sbmltest {
namespace {

using namespace kstr::sbml;
using sbmlshapes::apply;
using sbmlshapes::call;
using sbmlshapes::ci;
using sbmlshapes::cn;

constexpr size_t kMost = std::numeric_limits<size_t>::max();

// Level 2 version 4: function definitions of one argument x, each its id
// and body, and a rule setting p to the first one's value at k.
std::string definitions(const std::vector<std::pair<std::string, std::string>>& bodies) {
  std::string list;
  for (const auto& [id, body] : bodies) list += sbmlshapes::functionDefinition(id, {"x"}, body);
  return sbmlshapes::callingTheLast(list, bodies.front().first, false);
}

// libSBML's check that no function definition calls itself lists every
// pair of a definition and one it calls (a call written again, again) and
// adds, for each pair (f, g) and each (g, h), the pair (f, h): the list
// ends with a pair for each definition a definition reaches, and the check
// goes through, for each of its pairs (f, g), the pairs of g.  A chain of
// n definitions lists n(n - 1)/2 pairs and goes through n(n - 1)(n - 2)/6.
TEST(SbmlCheckPlan, CallsAmongFunctionDefinitionsAreCountedByTheirClosure) {
  struct Row {
    const char* name;
    std::string text;
    size_t pairVisits, listEntries;
    const char* widest;
    size_t widestReach, widestLine;
  };
  const std::string twice = apply("times", {cn("2"), ci("x")});
  const std::string longName(5000, 'f');
  const Row rows[] = {
      // f199 reaches the 199 below it; definitions begin on line 4.
      {"a chain of 200", sbmlshapes::functionWeb(200, 1, false), 1313400, 19900, "f199", 199, 203},
      {"a web of 60, each calling the two before", sbmlshapes::functionWeb(60, 2, false), 34220, 1770, "f59", 59,
       63},
      // f1 reaches f0; each other reaches f1 and f0, and goes through f1's
      // one pair.
      {"a fan of 1,000", sbmlshapes::functionFan(1000, false), 998, 1 + 2 * 998, "f2", 2, 6},
      // f1 calls f0 three times: 2 pairs reached and 2 written again, and
      // the pair (f1, f0) goes through f0's one pair three times.
      {"calls written again",
       definitions({{"f1", apply("plus", {call("f0", {"x"}), call("f0", {"x"}), call("f0", {"x"})})},
                    {"f0", call("g", {"x"})},
                    {"g", twice}}),
       3, 5, "f1", 2, 4},
      // Each reaches both: 4 pairs, each going through 2.
      {"two calling each other", definitions({{"f", call("g", {"x"})}, {"g", call("f", {"x"})}}), 8, 4, "f", 2, 4},
      {"one calling itself", definitions({{"f", call("f", {"x"})}}), 1, 1, "f", 1, 4},
      // Calls of a function no definition defines, and calls outside
      // definitions, are not listed.
      {"a call of no definition", definitions({{"f", call("h", {"x"})}}), 0, 0, "", 0, 0},
      // Past some 65,000 pairs reached through others the check copies
      // more than any allowance spares: the counts stay at their largest,
      // and the definition where counting stopped is named (f363 reaches
      // 363, 362 of them through others: 1 + 2 + ... + 362 = 65,703 pairs
      // reached through others with those of the definitions before it).
      {"a chain of 400", sbmlshapes::functionWeb(400, 1, false), kMost, kMost, "f363", 363, 367},
      {"a call by a name too long to compare", definitions({{"f", call(longName, {"x"})}, {longName, twice}}), kMost,
       kMost, "f", 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FunctionCallWork work = measureInputShape(row.text).functionRecursion;
    EXPECT_EQ(work.pairVisits, row.pairVisits);
    EXPECT_EQ(work.listEntries, row.listEntries);
    EXPECT_EQ(work.widestId, row.widest);
    EXPECT_EQ(work.widestReach, row.widestReach);
    EXPECT_EQ(work.widestLine, row.widestLine);
  }
}

// Each power (and root of a given degree) makes libSBML's unit check list
// the value of every component of the model.  It evaluates a power twice,
// and twice more for each operand of each sum above it and for each sign,
// comparison, piecewise, power or other operator above it that works out
// the units below it again (counted with a debugger: s^h 2, (s^h)^h 6,
// -(s^h) 4, s^h + K + K 6, a piecewise of s^h 4, K * s^2 2; a call of a
// Hill function 10); the estimate charges 2 per operand of a sum, and
// counts a call as what it expands to.
TEST(SbmlCheckPlan, PowersAreCountedAsTheUnitCheckEvaluatesThem) {
  const auto power = [](const std::string& base, const std::string& exponent) {
    return apply("power", {base, exponent});
  };
  const std::string sh = power(ci("s"), ci("h"));
  const std::string hill = sbmlshapes::functionDefinition(
      "hill", {"S", "K", "h"},
      sbmlshapes::over(power(ci("S"), ci("h")), apply("plus", {power(ci("K"), ci("h")), power(ci("S"), ci("h"))})));
  const auto rule = [](const std::string& formula, const std::string& more = "") {
    return sbmlshapes::level2("4", more + "<listOfParameters><parameter id=\"p\" value=\"1\" constant=\"false\"/>"
                                          "</listOfParameters><listOfRules><assignmentRule variable=\"p\">" +
                                       sbmlshapes::math(formula) + "</assignmentRule></listOfRules>");
  };
  struct Row {
    const char* name;
    std::string text;
    size_t evaluations;
  };
  const Row rows[] = {
      {"s^h", rule(sh), 2},
      {"(s^h)^h", rule(power(sh, ci("h"))), 6},
      {"-(s^h)", rule(apply("minus", {sh})), 4},
      {"s^h + K + K", rule(apply("plus", {sh, ci("K"), ci("K")})), 8},
      {"a piecewise of s^h",
       rule("<piecewise><piece>" + sh + apply("gt", {ci("s"), cn("0")}) + "</piece><otherwise>" + cn("0") +
            "</otherwise></piecewise>"),
       4},
      {"K * s^2", rule(apply("times", {ci("K"), power(ci("s"), cn("2"))})), 2},
      {"a root of degree 3", rule("<apply><root/><degree>" + cn("3") + "</degree>" + ci("s") + "</apply>"), 2},
      {"a square root", rule(apply("root", {ci("s")})), 0},
      // S^h, and K^h and S^h each in a sum of two.
      {"a call of a Hill function",
       rule(call("hill", {"s", "K", "h"}), "<listOfFunctionDefinitions>" + hill + "</listOfFunctionDefinitions>"),
       2 + 2 * (2 + 2 * 2)},
      // A level 1 string: its power below at most its sign and its power.
      {"a level 1 k^A + B", sbmlshapes::document("xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" version=\"2\"",
                                                 "name=\"m\"",
                                                 "<listOfCompartments><compartment name=\"c\"/></listOfCompartments>"
                                                 "<listOfParameters><parameter name=\"p\" value=\"1\"/>"
                                                 "</listOfParameters><listOfRules><parameterRule name=\"p\" "
                                                 "formula=\"k^A + B\"/></listOfRules>"),
       2 + 2 * 2 + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(measureInputShape(row.text).powerEvaluations, row.evaluations);
  }
}

// What a plan leaves out: each category by its name, the check of function
// definitions that call themselves as "function recursion".
std::vector<std::string> leftOut(const CheckPlan& plan) {
  std::vector<std::string> names;
  for (const LeftOutCheck& check : plan.leftOut) {
    names.push_back(check.functionRecursionOnly ? "function recursion" : categoryName(check.category));
  }
  return names;
}

// The read (about 2 s) and validation (about 20 s) leave out each category
// whose estimate does not fit in what the categories before it left of
// their allowance, and of the general checks only the check of function
// definitions that call themselves where only it does not fit; what runs
// fits.  The estimates of libSBML's times on these shapes (measured on a
// shared 8-core machine): a chain of 40 definitions 0.8 s (libSBML 0.3 s),
// of 60 6 s (1.9 s), of 200 about 2,600 s (minutes); a fan of 12,000 about
// 29 s (about 28 s); the network of 8,000 rate laws: the general checks 4.9
// s (4.7), MathML 12 s (4.3), the unit check 45 s (12); 100 rules calling a
// function summing 50 names: the unit check 25 s (16-19 s, 21-45 s under
// load).
TEST(SbmlCheckPlan, ChecksThatDoNotFitTheAllowanceAreLeftOut) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> read, validate;
  };
  const Row rows[] = {
      {"a chain of 40 definitions", sbmlshapes::functionWeb(40, 1, false), {}, {}},
      {"a chain of 60 definitions", sbmlshapes::functionWeb(60, 1, false), {"function recursion"}, {}},
      {"a chain of 200 definitions", sbmlshapes::functionWeb(200, 1, false), {"function recursion"},
       {"function recursion"}},
      // Its calls expand beyond any bound in the unit check.
      {"a web of 60 definitions, each calling the three before", sbmlshapes::functionWeb(60, 3, false),
       {"function recursion", "unit"}, {"unit"}},
      // Each call looked up among 12,000 definitions.
      {"a fan of 12,000 definitions", sbmlshapes::functionFan(12000, false), {"general", "MathML", "unit"},
       {"function recursion"}},
      {"8,000 rate laws calling two definitions", sbmlshapes::twoFunctionRateLaws(8000, false),
       {"general", "MathML", "unit"}, {"unit"}},
      {"100 rules calling a function summing 50 names", sbmlshapes::sumFunctionCalls(100, 50), {"unit"}, {"unit"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InputShape shape = measureInputShape(row.text);
    for (const auto& [budget, expected] : {std::pair{kConsistencyCheckBudget, row.read},
                                           std::pair{kValidateCheckBudget, row.validate}}) {
      const CheckPlan plan = planChecks(shape, budget);
      EXPECT_EQ(leftOut(plan), expected) << budget;
      size_t spent = 0;
      for (size_t at = 0; at < kCheckCategories; ++at) {
        if (!plan.runs[at]) continue;
        spent += categoryCheckWork(shape, static_cast<CheckCategory>(at));
        if (at == static_cast<size_t>(CheckCategory::general) && plan.withoutFunctionRecursion) {
          spent -= functionRecursionCheckWork(shape);
        }
      }
      EXPECT_LE(spent, budget);
    }
  }
}

}  // namespace
}  // namespace sbmltest
