// The measure of a text counts what decides which of libSBML's checks run
// and whether validation parses the fbc package: algebraic rules and
// constraints (which the unit check names), group members that name a
// component, and the lists of fbc gene associations, counted by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "sbml/SBMLCheckPlan.hpp"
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
    size_t algebraicRules, constraints, packageLookups, associationListWork, largestAssociationList,
        largestAssociationLine;
    std::map<std::string, size_t> packageElements;
  };
  const std::string rule = "<algebraicRule>" + math("<apply><and/><true/><true/></apply>") + "</algebraicRule>";
  const Row rows[] = {
      {"level 2: three algebraic rules, two constraints (MathML <and/> is no list)",
       l2v1("<listOfRules>" + rule + rule + rule + "</listOfRules><listOfConstraints><constraint/><constraint/>"
            "</listOfConstraints>"),
       false, 3, 2, 0, 0, 0, 0, {}},
      {"level 1 algebraic rules", l1v2("<listOfRules><algebraicRule formula=\"x\"/><algebraicRule formula=\"y\"/>"
                                       "</listOfRules>"),
       false, 2, 0, 0, 0, 0, 0, {}},
      // An or of two genes and an and of two (three elements), the and of
      // two: 3 * 3 + 2 * 2; the largest list is on the model's line, the
      // third.
      {"a nested gene association",
       level3(kFbc, "<listOfReactions><reaction id=\"r\"><fbc:geneProductAssociation><fbc:or>" + ref("a") +
                        ref("b") + "<fbc:and>" + ref("c") + ref("d") +
                        "</fbc:and></fbc:or></fbc:geneProductAssociation></reaction></listOfReactions>\n"),
       true, 0, 0, 0, 13, 3, 4, {{"fbc", 7}}},
      {"two associations of one list each",
       level3(kFbc, "<fbc:geneProductAssociation><fbc:and>" + ref("a") + ref("b") +
                        "</fbc:and></fbc:geneProductAssociation>\n<fbc:geneProductAssociation><fbc:or>" + ref("a") +
                        ref("b") + ref("c") + ref("d") + ref("e") + "</fbc:or></fbc:geneProductAssociation>"),
       true, 0, 0, 0, 29, 5, 5, {{"fbc", 11}}},
      // Members by id and by metaid name a component; one without either
      // names none.  An <and> of no package is not a list.
      {"group members",
       level3(kGroups, "<groups:listOfGroups><groups:group><groups:listOfMembers><groups:member groups:idRef=\"a\"/>"
                       "<groups:member groups:metaIdRef=\"b\"/><groups:member groups:idRef=\"c\"/><groups:member/>"
                       "</groups:listOfMembers></groups:group></groups:listOfGroups><and><x/></and>"),
       true, 0, 0, 3, 0, 0, 0, {{"groups", 7}}},
      // Glyphs that name a species or a compartment look it up; the text
      // glyph names none.  The glyphs of a level 2 annotation count as the
      // package's elements, but the read, which looks up within a smaller
      // budget, keeps them as text: their lookups are not counted.
      {"a level 3 layout",
       level3("xmlns:layout=\"http://www.sbml.org/sbml/level3/version1/layout/version1\"",
              "<layout:listOfLayouts><layout:layout><layout:listOfSpeciesGlyphs><layout:speciesGlyph "
              "layout:species=\"a\"/><layout:speciesGlyph layout:species=\"b\"/></layout:listOfSpeciesGlyphs>"
              "<layout:listOfTextGlyphs><layout:textGlyph/></layout:listOfTextGlyphs><layout:listOfCompartmentGlyphs>"
              "<layout:compartmentGlyph layout:compartment=\"c\"/></layout:listOfCompartmentGlyphs></layout:layout>"
              "</layout:listOfLayouts>"),
       true, 0, 0, 3, 0, 0, 0, {{"layout", 9}}},
      {"a level 2 layout annotation",
       l2v1("<annotation><listOfLayouts xmlns=\"http://projects.eml.org/bcb/sbml/level2\"><layout id=\"l\">"
            "<listOfReactionGlyphs><reactionGlyph id=\"g\" reaction=\"r\"/></listOfReactionGlyphs></layout>"
            "</listOfLayouts></annotation>"),
       false, 0, 0, 0, 0, 0, 0, {{"layout", 4}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InputShape shape = measureInputShape(row.text);
    EXPECT_EQ(shape.levelThree, row.levelThree);
    EXPECT_EQ(shape.algebraicRules, row.algebraicRules);
    EXPECT_EQ(shape.constraints, row.constraints);
    EXPECT_EQ(shape.packageLookups, row.packageLookups);
    EXPECT_EQ(shape.associationListWork, row.associationListWork);
    EXPECT_EQ(shape.largestAssociationList, row.largestAssociationList);
    EXPECT_EQ(shape.largestAssociationLine, row.largestAssociationLine);
    EXPECT_EQ(shape.packageElements, row.packageElements);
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

// The estimate of libSBML's categories of checks, for the kinds of lookup
// the packages, level 3 and algebraic rules add, computed by hand from the
// nanoseconds per pair the estimate states: 2 (general) per element a group
// member or layout glyph searches, 20 (general) per gene product a gene
// product reference searches, 25 (unit) per species reference a level 3
// species scans, 60 (unit) per quantity an algebraic rule or constraint
// searches, 2 (overdetermination) per pair of quantity and variable the
// check matches.  Validation without a package does not count its lookups.
TEST(SbmlPackageShape, CategoryWorkCountsPackagesLevelThreeAndAlgebraicRules) {
  using kstr::sbml::CheckCategory;
  struct Row {
    const char* name;
    InputShape shape;
    CheckCategory category;
    size_t work;
  };
  const auto shape = [](auto set) {
    InputShape made;
    made.measured = true;
    set(made);
    return made;
  };
  const InputShape group = shape([](InputShape& s) {
    s.packageLookups = 300;
    s.elements = 5000;
    s.packageElements = {{"groups", 301}};
  });
  const InputShape genes = shape([](InputShape& s) {
    s.geneProductReferences = 700;
    s.geneProducts = 600;
  });
  const Row rows[] = {
      {"nothing to look up", shape([](InputShape&) {}), CheckCategory::general, 0},
      {"300 members among 5,000 elements", group, CheckCategory::general, 300 * 5000 * 2},
      {"without groups", kstr::sbml::withoutPackages(group, {"groups"}), CheckCategory::general, 0},
      {"without another package", kstr::sbml::withoutPackages(group, {"fbc"}), CheckCategory::general,
       300 * 5000 * 2},
      {"700 gene product references among 600", genes, CheckCategory::general, 700 * 600 * 20},
      {"without fbc", kstr::sbml::withoutPackages(genes, {"fbc"}), CheckCategory::general, 0},
      // Level 2: the species do not scan the references.
      {"level 2 species and references", shape([](InputShape& s) { s.species = 40; }), CheckCategory::units, 0},
      // 40 species scan 70 references; the references are looked up among
      // no quantities.
      {"level 3 species and references",
       shape([](InputShape& s) {
         s.levelThree = true;
         s.species = 40;
         s.references = 70;
       }),
       CheckCategory::units, 40 * 70 * 25},
      {"quantities and variables without algebraic rules",
       shape([](InputShape& s) {
         s.quantities = 100;
         s.parameters = 50;
       }),
       CheckCategory::overdetermination, 0},
      {"with one algebraic rule",
       shape([](InputShape& s) {
         s.algebraicRules = 1;
         s.quantities = 100;
         s.parameters = 50;
         s.species = 10;
       }),
       CheckCategory::overdetermination, 100 * 60 * 2},
      {"its unit check, with 5 constraints",
       shape([](InputShape& s) {
         s.algebraicRules = 1;
         s.constraints = 5;
         s.quantities = 100;
       }),
       CheckCategory::units, 6 * 100 * 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kstr::sbml::categoryCheckWork(row.shape, row.category), row.work);
  }
}

// Validation leaves out the packages with the most elements until the
// rest, each package element weighing kPackageElementWeight, fit the
// element bound (3,000,000).
TEST(SbmlPackageShape, PackagesBeyondMemoryAreTheLargestThatDoNotFit) {
  static_assert(kstr::sbml::kPackageElementWeight == 12 && kstr::sbml::kMaxElements == 3000000);
  struct Row {
    const char* name;
    size_t elements;  // counting each package element once
    std::map<std::string, size_t> packages;
    std::vector<std::string> leftOut;
  };
  const Row rows[] = {
      {"small", 1000, {{"layout", 10}}, {}},
      // 1,000,000 + 11 * 180,000 = 2,980,000 fits.
      {"just fits", 1000000, {{"layout", 180000}}, {}},
      // 1,000,000 + 11 * 190,000 = 3,090,000 does not; without layout it does.
      {"layout past the bound", 1000000, {{"layout", 150000}, {"fbc", 40000}}, {"layout"}},
      // 2,000,000 + 11 * 150,000 = 3,650,000; without layout 2,530,000 fits.
      {"the largest first", 2000000, {{"fbc", 50000}, {"layout", 100000}}, {"layout"}},
      // 2,800,000 + 11 * 60,000: both must go.
      {"two packages", 2800000, {{"render", 20000}, {"layout", 40000}}, {"layout", "render"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputShape shape;
    shape.measured = true;
    shape.elements = row.elements;
    shape.packageElements = row.packages;
    EXPECT_EQ(kstr::sbml::packagesBeyondMemory(shape), row.leftOut);
  }
}

}  // namespace
}  // namespace sbmltest
