// Reading files of more algebraic rules than libSBML's unit check can name
// in its buffer: the read leaves that check out with a warning that says
// so, and reads the whole model.  Each row runs in a child process, so
// that an abort inside libSBML fails the row, not the test.
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {
namespace {

// Parameters p0 ... p(rules-1), each fixed by an algebraic rule.  In level
// 2 a unit flaw stands beside them: t (seconds) is set to v (litres), an
// error only libSBML's unit check finds.
std::string algebraicRules(int level, size_t rules) {
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < rules; ++i) {
    const std::string p = "p" + std::to_string(i);
    if (level == 1) {
      parameters += "<parameter name=\"" + p + "\" value=\"1\"/>";
      list += "<algebraicRule formula=\"" + p + " - 1\"/>";
    } else {
      parameters += "<parameter id=\"" + p + "\" value=\"1\" constant=\"false\"/>";
      list += "<algebraicRule>" + math("<apply><minus/><ci>" + p + "</ci><cn>1</cn></apply>") + "</algebraicRule>";
    }
  }
  if (level == 1) {
    return l1v2("<listOfCompartments><compartment name=\"c\"/></listOfCompartments><listOfParameters>" +
                parameters + "</listOfParameters><listOfRules>" + list + "</listOfRules>");
  }
  return l2v1("<listOfParameters><parameter id=\"t\" value=\"1\" units=\"second\" constant=\"false\"/>"
              "<parameter id=\"v\" value=\"1\" units=\"litre\"/>" + parameters +
              "</listOfParameters><listOfRules><assignmentRule variable=\"t\">" + math("<ci>v</ci>") +
              "</assignmentRule>" + list + "</listOfRules>");
}

TEST_F(SbmlHostTest, UnitCheckIsLeftOutPastTheAlgebraicRulesItNames) {
  struct Row {
    int level;
    size_t rules;
    bool unitsChecked;
  };
  const Row rows[] = {
      {2, 999, true}, {2, 1000, false}, {2, 1001, false}, {2, 9000, false},
      {1, 999, true}, {1, 1000, false}, {1, 1001, false}, {1, 9000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("level " + std::to_string(row.level) + ", " + std::to_string(row.rules) + " algebraic rules");
    const std::string path = writeTempFile("algebraic.xml", algebraicRules(row.level, row.rules));
    // What the read gave, as "<rules read> <warnings that the units were
    // skipped> <warnings that the file is invalid> <the skip warning names
    // the rules>".
    const ChildRun run = runInChild(
        [&] {
          host().clearLogs();
          OBInterface* m = readFile(path);
          const size_t rules = children(m, "rule").size();
          const std::vector<std::string> skipped = warningTexts("Kestrion:SBML_UNIT_CHECK_SKIPPED");
          const bool named = skipped.size() == 1 &&
                             skipped.at(0).find("holds " + std::to_string(row.rules) + " algebraic rules") !=
                                 std::string::npos;
          return std::to_string(rules) + " " + std::to_string(skipped.size()) + " " +
                 std::to_string(warningCount("Kestrion:InvalidSBMLFileWithMessage")) + " " + (named ? "named" : "-");
        },
        60);
    EXPECT_TRUE(run.ended) << run.how;
    const size_t rules = row.rules + (row.level == 2 ? 1 : 0);
    // The unit flaw makes the level 2 file invalid where its units are
    // checked.
    const bool invalid = row.unitsChecked && row.level == 2;
    EXPECT_EQ(run.text, std::to_string(rules) + (row.unitsChecked ? " 0 " : " 1 ") + (invalid ? "1" : "0") +
                            (row.unitsChecked ? " -" : " named"));
  }
}

}  // namespace
}  // namespace sbmltest
