// Formulas as deep as the read and the write accept, and deeper, on a
// caller's thread with a small stack: a read of deep MathML, a host formula
// nested deeply when it is set and when the model is written.  Within the
// bounds the formulas keep their meaning; beyond them they are refused with
// a clear error or warning, and nothing overflows the stack.
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {
namespace {

// k + k + ... + A, terms in all.
std::string sumText(size_t terms) { return repeat("k + ", terms - 1) + "A"; }

// k - k - ... - A, terms in all.
std::string differenceText(size_t terms) { return repeat("k - ", terms - 1) + "A"; }

// The MathML of one plus of terms operands, the last A and the others k.
std::string sumMath(size_t terms) { return "<apply><plus/>" + repeat("<ci>k</ci>", terms - 1) + "<ci>A</ci></apply>"; }

// -(-(... -A)), levels minus signs deep, as MathML and as the read writes it.
std::string negatedMath(size_t levels) {
  return repeat("<apply><minus/>", levels) + "<ci>A</ci>" + repeat("</apply>", levels);
}
std::string negatedText(size_t levels) { return "-" + repeat("(-", levels - 1) + "A" + repeat(")", levels - 1); }

// abs(abs(... A)), levels calls deep.
std::string callsMath(size_t levels) {
  return repeat("<apply><abs/>", levels) + "<ci>A</ci>" + repeat("</apply>", levels);
}
std::string callsText(size_t levels) { return repeat("abs(", levels) + "A" + repeat(")", levels); }

class SbmlDeepMathTest : public SbmlHostTest {
 protected:
  // A model with species A in compartment c, parameter k and one reaction
  // A -> null.
  OBInterface* smallModel(OBInterface*& reaction) {
    OBInterface* m = host().construct("Model", {host().str("deep")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    add(c, "addspecies", {host().str("A")});
    add(m, "addparameter", {host().str("k")});
    reaction = add(m, "addreaction", {host().str("A -> null")});
    return m;
  }

  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }
};

// The read's bounds are 10,000 levels (a sum of n terms counts n + 3: the
// math, the apply and the operands) and 2,000 nested elements (six outside
// the math).  libSBML makes a sum of n terms a tree n levels deep, which the
// engine walks on the caller's thread.
TEST_F(SbmlDeepMathTest, ReadOfDeepMathKeepsItsMeaningOrIsRefused) {
  struct Row {
    const char* name;
    std::string content;
    std::string rate;   // the rate read, when it reads
    const char* error;  // else the refusal
    bool withLocal = false;  // the kinetic law has a local parameter
  };
  const Row rows[] = {
      {"sum of 9,997 terms", sumMath(9997), sumText(9997), nullptr},
      {"sum of 8,000 terms in a law with a local parameter", sumMath(8000), sumText(8000), nullptr, true},
      {"sum of 9,997 terms in a law with a local parameter", sumMath(9997), sumText(9997), nullptr, true},
      {"minus nested 1,993 deep in a law with a local parameter", negatedMath(1993), negatedText(1993), nullptr,
       true},
      {"sum of 9,998 terms", sumMath(9998), "", "Kestrion:SBML_MATH_TOO_DEEP"},
      {"minus nested 1,993 deep", negatedMath(1993), negatedText(1993), nullptr},
      {"minus nested 1,994 deep", negatedMath(1994), "", "Kestrion:SBML_MATH_TOO_DEEP"},
      {"calls nested 1,993 deep", callsMath(1993), callsText(1993), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = withRate(row.content, row.withLocal);
    onSmallStack([&] {
      if (row.error) {
        expectError([&] { readText(text, {"skipcc"}); }, row.error);
        EXPECT_EQ(modelCount(), 0u);
        return;
      }
      OBInterface* m = readText(text, {"skipcc"});
      const std::vector<OBInterface*> reactions = children(m, "reaction");
      ASSERT_EQ(reactions.size(), 1u);
      EXPECT_EQ(host().getString(reactions.at(0), "ReactionRate"), row.rate);
      host().call(m, "delete");
    });
  }
}


// A level 1 formula string is measured as MathML is: libSBML's parse of it
// nests each binary operator's left operand (a sum of n terms is n levels
// deep), each prefix minus and each parenthesis, and the read refuses it
// beyond the same bounds, checked or not, before anything walks it.
TEST_F(SbmlDeepMathTest, ReadOfDeepLevelOneFormulaStringsKeepsItsMeaningOrIsRefused) {
  struct Row {
    const char* name;
    std::string formula;
    bool rule;
    std::string rate;   // the rate read, when it reads
    const char* error;  // else the refusal
  };
  const std::string k = "k";
  const Row rows[] = {
      {"rate of 5,000 prefix minus signs", repeat("-", 5000) + k, false,
       "-" + repeat("(-", 4999) + "k" + repeat(")", 4999), nullptr},
      {"rate summing 10,000 terms", "k" + repeat("+A", 9999), false, "k" + repeat(" + A", 9999), nullptr},
      {"rate summing 10,001 terms", "k" + repeat("+A", 10000), false, "", "Kestrion:SBML_MATH_TOO_DEEP"},
      {"rate of 50,000 prefix minus signs", repeat("-", 50000) + k, false, "", "Kestrion:SBML_MATH_TOO_DEEP"},
      {"rate of 50,000 powers", "k" + repeat("^A", 50000), false, "", "Kestrion:SBML_MATH_TOO_DEEP"},
      {"rate in 20,000 parentheses", repeat("(", 20000) + k + repeat(")", 20000) + "*A", false, "",
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"rule of 50,000 prefix minus signs", repeat("-", 50000) + "A", true, "", "Kestrion:SBML_MATH_TOO_DEEP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = levelOneWith(row.formula, row.rule);
    for (const bool checked : {true, false}) {
      SCOPED_TRACE(checked ? "checked" : "not checked");
      const auto read = [&] { return checked ? readText(text) : readText(text, {"skipcc"}); };
      onSmallStack([&] {
        if (row.error) {
          expectError([&] { read(); }, row.error);
          EXPECT_EQ(modelCount(), 0u);
          return;
        }
        OBInterface* m = read();
        const std::vector<OBInterface*> reactions = children(m, "reaction");
        ASSERT_EQ(reactions.size(), 1u);
        EXPECT_EQ(host().getString(reactions.at(0), "ReactionRate"), row.rate);
        host().call(m, "delete");
      });
    }
  }
}

// The model of withRate with the content as the math of a rule for k, an
// event's trigger or an event's assignment to k instead.
std::string withMathIn(const std::string& place, const std::string& content) {
  const std::string lists =
      "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"3\" constant=\"false\"/></listOfParameters>";
  if (place == "rule") {
    return l2v1(lists + "<listOfRules><assignmentRule variable=\"k\">" + math(content) +
                "</assignmentRule></listOfRules>");
  }
  const std::string trigger = place == "trigger" ? content : "<apply><gt/><ci>A</ci><cn>1</cn></apply>";
  const std::string assigned = place == "trigger" ? "<cn>1</cn>" : content;
  return l2v1(lists + "<listOfEvents><event id=\"e\"><trigger>" + math(trigger) +
              "</trigger><listOfEventAssignments><eventAssignment variable=\"k\">" + math(assigned) +
              "</eventAssignment></listOfEventAssignments></event></listOfEvents>");
}

// An operator without the operands it needs has no meaning: the formula is
// not read, with one warning that names where it stands, and the rest of
// the model is read.
TEST_F(SbmlDeepMathTest, ReadRefusesMathWhoseOperatorLacksOperands) {
  struct Row {
    const char* name;
    const char* place;  // "rate", "rule", "trigger" or "assignment"
    std::string content;
    const char* where;  // what the warning names
  };
  const std::string minus = "<apply><minus/></apply>";
  const std::string divide = "<apply><divide/></apply>";
  const Row rows[] = {
      {"minus without operands in a rate", "rate", minus, "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"divide without operands in a rate", "rate", divide, "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"divide of one operand in a rate", "rate", "<apply><divide/><ci>k</ci></apply>",
       "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"minus without operands deep in a sum", "rate",
       "<apply><plus/><ci>k</ci><apply><times/><ci>A</ci>" + minus + "</apply></apply>",
       "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"minus without operands in a rule", "rule", minus, "the rule for 'k'"},
      {"divide without operands in a trigger", "trigger", "<apply><lt/><ci>A</ci>" + divide + "</apply>",
       "the trigger of event 'UnnamedEvent_1 (id e)'"},
      {"minus without operands in an event assignment", "assignment", minus,
       "the assignment to 'k' of event 'UnnamedEvent_1 (id e)'"},
      {"an empty apply as a rate", "rate", "<apply/>", "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"exp without its operand in a rate", "rate", "<apply><exp/></apply>", "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"power of one operand in a rate", "rate", "<apply><power/><ci>A</ci></apply>",
       "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"power without operands in a rule", "rule", "<apply><power/></apply>", "the rule for 'k'"},
      {"piecewise without pieces in a rule", "rule", "<piecewise/>", "the rule for 'k'"},
      {"lt without operands as a trigger", "trigger", "<apply><lt/></apply>", "the trigger of event 'UnnamedEvent_1 (id e)'"},
      {"not without its operand as a trigger", "trigger", "<apply><not/></apply>", "the trigger of event 'UnnamedEvent_1 (id e)'"},
      {"root without operands in an event assignment", "assignment", "<apply><root/></apply>",
       "the assignment to 'k' of event 'UnnamedEvent_1 (id e)'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string place = row.place;
    const std::string text = place == "rate" ? withRate(row.content) : withMathIn(place, row.content);
    onSmallStack([&] {
      host().clearLogs();
      OBInterface* m = readText(text, {"skipcc"});
      const std::vector<std::string> warnings = warningTexts("Kestrion:SBML_MATH_NOT_READ");
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings.at(0).find(row.where), std::string::npos) << warnings.at(0);
      EXPECT_EQ(names(m, "species"), std::vector<std::string>{"A"});
      if (place == "rate") {
        EXPECT_EQ(host().getString(children(m, "reaction").at(0), "ReactionRate"), "");
      } else {
        EXPECT_EQ(children(m, place == "rule" ? "rule" : "event").size(), 0u);
      }
      host().call(m, "delete");
    });
  }
}

// A formula the model's parser cannot take (501 nested minus signs are
// more than its 1,000 levels of parentheses and prefix operators) is read
// as text with one warning that names where it stands; one it takes reads
// without a warning.
TEST_F(SbmlDeepMathTest, ReadWarnsOfFormulasTheModelCannotParse) {
  struct Row {
    const char* name;
    const char* place;  // "rate", "rule", "trigger" or "assignment"
    size_t minusSigns;
    const char* where;  // what the warning names, null when none is given
  };
  const Row rows[] = {
      {"rate of 501 minus signs", "rate", 501, "the kinetic law of reaction 'UnnamedReaction_1 (id r)'"},
      {"rate of 400 minus signs", "rate", 400, nullptr},
      {"rule of 501 minus signs", "rule", 501, "the rule for 'k'"},
      {"trigger of 501 minus signs", "trigger", 501, "event 'UnnamedEvent_1 (id e)'"},
      {"event assignment of 501 minus signs", "assignment", 501, "event 'UnnamedEvent_1 (id e)'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string place = row.place;
    std::string content = negatedMath(row.minusSigns);
    if (place == "trigger") content = "<apply><lt/>" + content + "<cn>1</cn></apply>";
    const std::string text = place == "rate" ? withRate(content) : withMathIn(place, content);
    onSmallStack([&] {
      host().clearLogs();
      OBInterface* m = readText(text, {"skipcc"});
      const std::vector<std::string> warnings = warningTexts("Kestrion:ParseErrorReplacingFunctions");
      if (!row.where) {
        EXPECT_TRUE(warnings.empty());
      } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings.at(0).find(row.where), std::string::npos) << warnings.at(0).substr(0, 200);
        EXPECT_NE(warnings.at(0).find(negatedText(row.minusSigns)), std::string::npos);
      }
      if (place == "rate") {
        EXPECT_EQ(host().getString(children(m, "reaction").at(0), "ReactionRate"), negatedText(row.minusSigns));
      } else {
        EXPECT_EQ(children(m, place == "rule" ? "rule" : "event").size(), 1u);
      }
      host().call(m, "delete");
    });
  }
}

// The engine's parser takes 1,000 levels of parentheses, calls and prefix
// operators; a deeper rate is kept as text and verifying it reports it.
TEST_F(SbmlDeepMathTest, DeepRateSetsAndVerifyingReportsWhatDoesNotParse) {
  struct Row {
    const char* name;
    std::string formula;
    bool parses;
  };
  const Row rows[] = {
      {"1,000 nested parentheses", repeat("(", 1000) + "k" + repeat(")", 1000), true},
      {"100,000 nested parentheses", repeat("(", 100000) + "k" + repeat(")", 100000), false},
      {"100,000 prefix minus signs", repeat("-", 100000) + "k", false},
      {"100,000 nested calls", repeat("abs(", 100000) + "k" + repeat(")", 100000), false},
      {"sum of 100,000 terms", sumText(100000), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    onSmallStack([&] {
      OBInterface* r = nullptr;
      OBInterface* m = smallModel(r);
      host().set(r, "ReactionRate", host().str(row.formula.c_str()));
      EXPECT_EQ(host().getString(r, "ReactionRate"), row.formula);
      kstr_stacked_clear();
      host().call(r, "verifyrate", {host().logical(false)});
      const auto stacked = host().stacked();
      if (row.parses) {
        EXPECT_TRUE(stacked.empty());
      } else {
        ASSERT_EQ(stacked.size(), 1u);
        EXPECT_EQ(stacked.at(0).id, "Kestrion:InvalidReactionRateSyntax");
      }
      kstr_stacked_clear();
      host().call(m, "delete");
    });
  }
}

// A rate or a rule whose MathML would be deeper than the read accepts (or
// whose tree is too deep to measure it) is left out of the written file with
// a warning; one within the bounds is written and reads back with its
// meaning.
TEST_F(SbmlDeepMathTest, WriteOfDeepFormulasWritesOrWarns) {
  struct Row {
    const char* name;
    std::string formula;
    bool asRule;
    const char* warning;  // null when the formula is written
    std::string readBack;
  };
  const Row rows[] = {
      {"rate, sum of 9,997 terms", sumText(9997), false, nullptr, sumText(9997)},
      {"rate, sum of 9,998 terms", sumText(9998), false, "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE", ""},
      // libSBML writes a chain of differences as nested applies.
      {"rate, difference of 1,993 terms", differenceText(1993), false, nullptr, differenceText(1993)},
      {"rate, difference of 1,994 terms", differenceText(1994), false, "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE", ""},
      {"rate, sum of 100,000 terms", sumText(100000), false, "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE", ""},
      {"rule, product of 20,000 factors", repeat("k * ", 19999) + "k", true,
       "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE", ""},
      {"rate, 1,000 nested parentheses", repeat("(", 1000) + "k + A" + repeat(")", 1000), false, nullptr, "k + A"},
      {"rate, 50,000 nested parentheses", repeat("(", 50000) + "k" + repeat(")", 50000), false,
       "Kestrion:ParseErrorCannotReplaceExpressionNamesWithIDS", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    onSmallStack([&] {
      OBInterface* r = nullptr;
      OBInterface* m = smallModel(r);
      if (row.asRule) {
        add(m, "addrule", {host().str(("k = " + row.formula).c_str()), host().str("repeatedAssignment")});
      } else {
        host().set(r, "ReactionRate", host().str(row.formula.c_str()));
      }
      host().clearLogs();
      const std::string text = writeText(m);
      host().call(m, "delete");
      if (row.warning) {
        EXPECT_EQ(warningCount(row.warning), 1u);
        // The warning says which formula it left out.
        for (const std::string& told : warningTexts("Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE")) {
          EXPECT_NE(told.find(row.asRule ? "of rule 'k = " : "of reaction '"), std::string::npos) << told;
        }
        EXPECT_EQ(text.find("<math"), std::string::npos);
        return;
      }
      EXPECT_EQ(warningCount("Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE"), 0u);
      OBInterface* back = readText(text, {"skipcc"});
      EXPECT_EQ(host().getString(children(back, "reaction").at(0), "ReactionRate"), row.readBack);
      host().call(back, "delete");
    });
  }
}

}  // namespace
}  // namespace sbmltest
