// The measure of a text counts what decides which of libSBML's checks run
// and whether validation parses the fbc package: algebraic rules and
// constraints (which the unit check names), group members that name a
// component, and the lists of fbc gene associations, counted by hand.
#include <gtest/gtest.h>

#include <string>

#include "SbmlHostFixture.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace sbmltest {
namespace {

using kstr::sbml::InputShape;
using kstr::sbml::measureInputShape;

std::string level3(const std::string& namespaces, const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" " + namespaces +
         " level=\"3\" version=\"1\">\n<model id=\"m\">\n" + lists + "</model>\n</sbml>\n";
}

const char kFbc[] = "xmlns:fbc=\"http://www.sbml.org/sbml/level3/version1/fbc/version2\"";
const char kGroups[] = "xmlns:groups=\"http://www.sbml.org/sbml/level3/version1/groups/version1\"";

std::string ref(const std::string& gene) { return "<fbc:geneProductRef fbc:geneProduct=\"" + gene + "\"/>"; }

TEST(SbmlPackageShape, CountsWhatDecidesTheChecks) {
  struct Row {
    const char* name;
    std::string text;
    bool levelThree;
    size_t algebraicRules, constraints, memberLookups, associationListWork, largestAssociationList,
        largestAssociationLine;
  };
  const std::string rule = "<algebraicRule>" + math("<apply><and/><true/><true/></apply>") + "</algebraicRule>";
  const Row rows[] = {
      {"level 2: three algebraic rules, two constraints (MathML <and/> is no list)",
       l2v1("<listOfRules>" + rule + rule + rule + "</listOfRules><listOfConstraints><constraint/><constraint/>"
            "</listOfConstraints>"),
       false, 3, 2, 0, 0, 0, 0},
      {"level 1 algebraic rules", l1v2("<listOfRules><algebraicRule formula=\"x\"/><algebraicRule formula=\"y\"/>"
                                       "</listOfRules>"),
       false, 2, 0, 0, 0, 0, 0},
      // An or of two genes and an and of two (three elements), the and of
      // two: 3 * 3 + 2 * 2; the largest list is on the model's line, the
      // third.
      {"a nested gene association",
       level3(kFbc, "<listOfReactions><reaction id=\"r\"><fbc:geneProductAssociation><fbc:or>" + ref("a") +
                        ref("b") + "<fbc:and>" + ref("c") + ref("d") +
                        "</fbc:and></fbc:or></fbc:geneProductAssociation></reaction></listOfReactions>\n"),
       true, 0, 0, 0, 13, 3, 4},
      {"two associations of one list each",
       level3(kFbc, "<fbc:geneProductAssociation><fbc:and>" + ref("a") + ref("b") +
                        "</fbc:and></fbc:geneProductAssociation>\n<fbc:geneProductAssociation><fbc:or>" + ref("a") +
                        ref("b") + ref("c") + ref("d") + ref("e") + "</fbc:or></fbc:geneProductAssociation>"),
       true, 0, 0, 0, 29, 5, 5},
      // Members by id and by metaid name a component; one without either
      // names none.  An <and> of no package is not a list.
      {"group members",
       level3(kGroups, "<groups:listOfGroups><groups:group><groups:listOfMembers><groups:member groups:idRef=\"a\"/>"
                       "<groups:member groups:metaIdRef=\"b\"/><groups:member groups:idRef=\"c\"/><groups:member/>"
                       "</groups:listOfMembers></groups:group></groups:listOfGroups><and><x/></and>"),
       true, 0, 0, 3, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InputShape shape = measureInputShape(row.text);
    EXPECT_EQ(shape.levelThree, row.levelThree);
    EXPECT_EQ(shape.algebraicRules, row.algebraicRules);
    EXPECT_EQ(shape.constraints, row.constraints);
    EXPECT_EQ(shape.memberLookups, row.memberLookups);
    EXPECT_EQ(shape.associationListWork, row.associationListWork);
    EXPECT_EQ(shape.largestAssociationList, row.largestAssociationList);
    EXPECT_EQ(shape.largestAssociationLine, row.largestAssociationLine);
  }
}

// The unit check is left out from the first algebraic rule or constraint
// past what libSBML names in its buffers, whatever else the file holds.
TEST(SbmlPackageShape, UnitCheckCostCountsTheNamedRulesAndConstraints) {
  struct Row {
    size_t rules, constraints;
    bool affordable;
  };
  for (const Row row : {Row{0, 0, true}, Row{999, 9999, true}, Row{1000, 0, false}, Row{0, 10000, false},
                        Row{9000, 0, false}}) {
    SCOPED_TRACE(std::to_string(row.rules) + " rules, " + std::to_string(row.constraints) + " constraints");
    InputShape shape;
    shape.measured = true;
    shape.algebraicRules = row.rules;
    shape.constraints = row.constraints;
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape) == kstr::sbml::UnitCheckCost::kAffordable, row.affordable);
  }
}

}  // namespace
}  // namespace sbmltest
