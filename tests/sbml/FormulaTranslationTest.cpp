// Formula translation through libSBML's math tree: each MathML case reads as
// the host formula of the table and writes back as the expected MathML
// (the input itself unless the row says otherwise).
#include <sbml/SBMLTypes.h>

#include <cstdlib>
#include <memory>

#include "SbmlHostFixture.hpp"
#include "model/Kelbor.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLExpressionObject.hpp"

namespace sbmltest {
namespace {

// The MathML text of a tree as libSBML writes it.
std::string written(const ASTNode& tree) {
  // writeMathMLToString hands back a heap string the caller must free, so it is copied first; a
  // null return becomes an empty string instead of a null-pointer construction.
  char* text = writeMathMLToString(&tree);
  std::string result = text ? text : "";
  // std::free matches the C allocation libSBML uses for this string; delete would not.
  std::free(text);
  return result;
}

// A MathML text as libSBML reads and writes it again.
std::string reread(const std::string& document) {
  // The tree is owned here and released on return, including when written() is skipped because the
  // parse failed.
  const std::unique_ptr<ASTNode> tree(readMathMLFromString(document.c_str()));
  // "unreadable" is a text no expected MathML can equal, so a parse failure on either side shows
  // up as a mismatch, not a crash.
  return tree ? written(*tree) : "unreadable";
}

// Passing expected MathML through the same read and write as the actual output means quoting,
// whitespace and attribute spelling cannot cause a mismatch; only the tree shape counts.
std::string normalised(const std::string& content) { return reread(math(content)); }

// One round-trip row: the MathML read in, the host text it must become, and the MathML that text
// must write back as.
struct Case {
  const char* what;
  const char* mathml;
  const char* host;
  // Set only where the write changes the form of the input, e.g. a bare log comes back with an
  // explicit logbase of 10.
  const char* writtenBack;  // null: the input
};

// Rows cover cases where host and MathML differ in form: a relation with n operands becomes n-1
// chained pairs joined by nested and, so gt(x, y, a) reads as and(gt(x, y), gt(y, a)); empty
// and/or/xor become fixed truth comparisons; csymbol texts such as ' t ' or ' p1 ' come back as
// the fixed words time and delay.
const Case kCases[] = {
    {"negated power", "<apply><minus/><apply><power/><ci>x</ci><cn type='integer'>2</cn></apply></apply>",
     "-power(x, 2)", nullptr},
    {"power of a negation", "<apply><power/><apply><minus/><ci>x</ci></apply><cn type='integer'>2</cn></apply>",
     "power(-x, 2)", nullptr},
    {"natural logarithm", "<apply><ln/><ci>x</ci></apply>", "log(x)", nullptr},
    {"base-10 logarithm", "<apply><log/><ci>x</ci></apply>", "kstrlogf(x)",
     "<apply><log/><logbase><cn type='integer'>10</cn></logbase><ci>x</ci></apply>"},
    {"base-2 logarithm", "<apply><log/><logbase><cn type='integer'>2</cn></logbase><ci>x</ci></apply>",
     "kstrlogf(2, x)", nullptr},
    {"cube root", "<apply><root/><degree><cn type='integer'>3</cn></degree><ci>x</ci></apply>",
     "kstrnthroot(3, x)", nullptr},
    {"root without degree", "<apply><root/><ci>x</ci></apply>", "sqrt(x)",
     "<apply><root/><degree><cn type='integer'>2</cn></degree><ci>x</ci></apply>"},
    {"time symbol",
     "<apply><times/><ci>k</ci><csymbol encoding='text' "
     "definitionURL='http://www.sbml.org/sbml/symbols/time'> t </csymbol></apply>",
     "k * time",
     "<apply><times/><ci>k</ci><csymbol encoding='text' "
     "definitionURL='http://www.sbml.org/sbml/symbols/time'> time </csymbol></apply>"},
    {"infinity", "<infinity/>", "1e999", nullptr},
    {"not a number", "<notanumber/>", "(0 / 0)", nullptr},
    {"not equal", "<apply><neq/><ci>a</ci><ci>b</ci></apply>", "ne(a, b)", nullptr},
    {"arc sine", "<apply><arcsin/><ci>x</ci></apply>", "asin(x)", nullptr},
    {"plain arithmetic",
     "<apply><divide/><apply><plus/><ci>a</ci><cn>0.5</cn></apply><apply><minus/><ci>b</ci></apply></apply>",
     "(a + 0.5) / -b", nullptr},
    {"infinity in a product", "<apply><times/><ci>k</ci><infinity/></apply>", "k * 1e999", nullptr},
    {"delay symbol",
     "<apply><csymbol encoding='text' definitionURL='http://www.sbml.org/sbml/symbols/delay'> p1 </csymbol>"
     "<ci>p2</ci><cn type='integer'>1</cn></apply>",
     "delay(p2, 1)",
     "<apply><csymbol encoding='text' definitionURL='http://www.sbml.org/sbml/symbols/delay'> delay </csymbol>"
     "<ci>p2</ci><cn type='integer'>1</cn></apply>"},
    {"relation of three operands", "<apply><gt/><ci>x</ci><ci>y</ci><ci>a</ci></apply>",
     "and(gt(x, y), gt(y, a))",
     "<apply><and/><apply><gt/><ci>x</ci><ci>y</ci></apply><apply><gt/><ci>y</ci><ci>a</ci></apply></apply>"},
    {"relation of four operands", "<apply><leq/><ci>a</ci><ci>b</ci><ci>c</ci><ci>d</ci></apply>",
     "and(and(le(a, b), le(b, c)), le(c, d))",
     "<apply><and/><apply><and/><apply><leq/><ci>a</ci><ci>b</ci></apply><apply><leq/><ci>b</ci><ci>c</ci>"
     "</apply></apply><apply><leq/><ci>c</ci><ci>d</ci></apply></apply>"},
    {"conjunction of three operands", "<apply><and/><ci>a</ci><ci>b</ci><ci>c</ci></apply>", "and(and(a, b), c)",
     "<apply><and/><apply><and/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>"},
    {"disjunction of one operand", "<apply><or/><ci>a</ci></apply>", "a", "<ci>a</ci>"},
    {"real base-10 logarithm", "<apply><log/><logbase><cn>10</cn></logbase><ci>x</ci></apply>", "kstrlogf(x)",
     "<apply><log/><logbase><cn type='integer'>10</cn></logbase><ci>x</ci></apply>"},
    {"factorial", "<apply><factorial/><ci>x</ci></apply>", "factorial(x)", nullptr},
    {"hyperbolic secant", "<apply><sech/><ci>x</ci></apply>", "sech(x)", nullptr},
    {"hyperbolic cotangent", "<apply><coth/><ci>x</ci></apply>", "coth(x)", nullptr},
    {"piecewise",
     "<piecewise><piece><cn type='integer'>1</cn><apply><gt/><ci>x</ci><cn type='integer'>2</cn></apply></piece>"
     "<otherwise><cn type='integer'>0</cn></otherwise></piecewise>",
     "piecewise(1, gt(x, 2), 0)", nullptr},
    {"constants", "<apply><times/><pi/><exponentiale/></apply>", "3.141592653589793 * 2.718281828459045", nullptr},
    {"truth values", "<apply><or/><true/><false/></apply>", "or((1 == 1), (1 == 0))", nullptr},
    {"empty conjunction", "<apply><and/></apply>", "(1 == 1)", "<true/>"},
    {"empty disjunction", "<apply><or/></apply>", "(1 == 0)", "<false/>"},
    {"empty exclusive disjunction", "<apply><xor/></apply>", "(1 == 0)", "<false/>"},
    {"difference of a difference", "<apply><minus/><ci>a</ci><apply><minus/><ci>b</ci><ci>c</ci></apply></apply>",
     "a - (b - c)", nullptr},
    {"negated product", "<apply><minus/><apply><times/><ci>a</ci><ci>b</ci></apply></apply>", "-(a * b)", nullptr},
};

TEST_F(SbmlHostTest, FormulaTranslationKeepsTheMeaningBothWays) {
  // The session takes the context's address, so the context is declared first; locals are
  // destroyed in reverse order, so the context outlives the session, and both cover every row of
  // the loop.
  SBMLConversionContext context;
  const kstr::sbml::ConversionSession session(&context);
  for (const Case& row : kCases) {
    // Names the row in any failure message, since all rows share one test.
    SCOPED_TRACE(row.what);
    const std::unique_ptr<ASTNode> tree(readMathMLFromString(math(row.mathml).c_str()));
    // ASSERT stops the whole test here, since a null tree cannot be translated and later rows
    // would be meaningless.
    ASSERT_NE(tree, nullptr);
    // An empty optional becomes "(none)", which matches no host row, so a refused read fails the
    // comparison instead of throwing.
    std::string text = SBMLExpressionObject::formulaFromMath(context, *tree, nullptr, "test").value_or("(none)");
    EXPECT_EQ(text, row.host);
    // The write starts from the text the read produced, not from row.host, so this checks the full
    // round trip; if the read was wrong, the row fails here too.
    const std::unique_ptr<ASTNode> back(SBMLExpressionObject::mathFromFormula(text, nullptr, "test", {}));
    ASSERT_NE(back, nullptr) << text;
    // Both sides go through reread so only tree structure is compared.
    EXPECT_EQ(reread(written(*back)), normalised(row.writtenBack ? row.writtenBack : row.mathml));
  }
}

// Host formulas written as MathML: host functions with an exact MathML form
// get it (min, max, mod, rem, sign, round and fix an exact piecewise one),
// those without one are written as calls with a warning, and a name in an
// operand's place is never taken for a function or a constant.
struct WriteCase {
  const char* what;
  const char* host;
  const char* mathml;
  // How many warnings with this id writing the row must log: 0 for a function with a MathML form,
  // 1 for gamma, which has none.
  size_t warnings;  // "Kestrion:SBMLFunctionWithoutMathML"
};

// The piecewise forms keep host semantics. nthroot(-8, 3): -1 times the cube root of 8 = -2.
// mod(-7, 3): -7 - floor(-2.33)*3 = -7 + 9 = 2, the divisor's sign, and mod(a, 0) = a. rem(-7, 3):
// the quotient is negative, so ceiling gives -2 and -7 + 6 = -1. min and max take b when a is NaN,
// since neq(a, a) holds only then.
const WriteCase kWriteCases[] = {
    // The real root of an odd degree keeps the sign of x.
    {"n-th root of an odd degree", "nthroot(x, 3)",
     "<apply><times/><piecewise><piece><cn type='integer'>-1</cn><apply><lt/><ci>x</ci><cn type='integer'>0</cn>"
     "</apply></piece><otherwise><cn type='integer'>1</cn></otherwise></piecewise>"
     "<apply><root/><degree><cn type='integer'>3</cn></degree><apply><abs/><ci>x</ci></apply></apply></apply>",
     0},
    {"n-th root of an even degree", "nthroot(x, 4)",
     "<apply><root/><degree><cn type='integer'>4</cn></degree><ci>x</ci></apply>", 0},
    {"base-2 logarithm", "log2(x)", "<apply><log/><logbase><cn type='integer'>2</cn></logbase><ci>x</ci></apply>", 0},
    {"base-10 logarithm", "log10(x)", "<apply><log/><logbase><cn type='integer'>10</cn></logbase><ci>x</ci></apply>",
     0},
    {"square root", "sqrt(x)", "<apply><root/><degree><cn type='integer'>2</cn></degree><ci>x</ci></apply>", 0},
    {"sum of three", "sum(a, b, c)", "<apply><plus/><ci>a</ci><ci>b</ci><ci>c</ci></apply>", 0},
    {"minimum, passing a NaN over", "min(a, b)",
     "<piecewise><piece><ci>b</ci><apply><or/><apply><lt/><ci>b</ci><ci>a</ci></apply><apply><neq/><ci>a</ci><ci>a</ci></apply></apply></piece><otherwise><ci>a</ci></otherwise></piecewise>",
     0},
    {"maximum, passing a NaN over", "max(a, b)",
     "<piecewise><piece><ci>b</ci><apply><or/><apply><gt/><ci>b</ci><ci>a</ci></apply><apply><neq/><ci>a</ci><ci>a</ci></apply></apply></piece><otherwise><ci>a</ci></otherwise></piecewise>",
     0},
    {"modulus, of the divisor's sign", "mod(a, b)",
     "<piecewise><piece><ci>a</ci><apply><eq/><ci>b</ci><cn type='integer'>0</cn></apply></piece><otherwise><apply><minus/><ci>a</ci><apply><times/><apply><floor/><apply><divide/><ci>a</ci><ci>b</ci></apply></apply><ci>b</ci></apply></apply></otherwise></piecewise>",
     0},
    {"remainder, of the dividend's sign", "rem(a, b)",
     "<apply><minus/><ci>a</ci><apply><times/><piecewise><piece><apply><floor/><apply><divide/><ci>a</ci><ci>b</ci></apply></apply><apply><geq/><apply><divide/><ci>a</ci><ci>b</ci></apply><cn type='integer'>0</cn></apply></piece><otherwise><apply><ceiling/><apply><divide/><ci>a</ci><ci>b</ci></apply></apply></otherwise></piecewise><ci>b</ci></apply></apply>",
     0},
    {"sign", "sign(x)",
     "<piecewise><piece><cn type='integer'>1</cn><apply><gt/><ci>x</ci><cn type='integer'>0</cn></apply></piece><piece><cn type='integer'>-1</cn><apply><lt/><ci>x</ci><cn type='integer'>0</cn></apply></piece><otherwise><ci>x</ci></otherwise></piecewise>",
     0},
    {"rounding, halves away from zero", "round(x)",
     "<piecewise><piece><piecewise><piece><apply><floor/><ci>x</ci></apply><apply><lt/><apply><minus/><ci>x</ci><apply><floor/><ci>x</ci></apply></apply><cn>0.5</cn></apply></piece><otherwise><apply><ceiling/><ci>x</ci></apply></otherwise></piecewise><apply><geq/><ci>x</ci><cn type='integer'>0</cn></apply></piece><otherwise><piecewise><piece><apply><ceiling/><ci>x</ci></apply><apply><lt/><apply><minus/><apply><ceiling/><ci>x</ci></apply><ci>x</ci></apply><cn>0.5</cn></apply></piece><otherwise><apply><floor/><ci>x</ci></apply></otherwise></piecewise></otherwise></piecewise>",
     0},
    {"rounding towards zero", "fix(x)",
     "<piecewise><piece><apply><floor/><ci>x</ci></apply><apply><geq/><ci>x</ci><cn type='integer'>0</cn></apply></piece><otherwise><apply><ceiling/><ci>x</ci></apply></otherwise></piecewise>",
     0},
    {"a host function without a MathML form", "gamma(a)", "<apply><ci>gamma</ci><ci>a</ci></apply>", 1},
    {"factorial", "factorial(n)", "<apply><factorial/><ci>n</ci></apply>", 0},
    {"delay", "delay(x, 2)",
     "<apply><csymbol encoding='text' definitionURL='http://www.sbml.org/sbml/symbols/delay'> delay </csymbol>"
     "<ci>x</ci><cn type='integer'>2</cn></apply>",
     0},
    {"host constants", "pi + Inf", "<apply><plus/><pi/><infinity/></apply>", 0},
    {"names spelled like constants", "Pi * INF * e", "<apply><times/><ci>Pi</ci><ci>INF</ci><ci>e</ci></apply>", 0},
    {"names spelled like functions", "power * sum + ceil(x)",
     "<apply><plus/><apply><times/><ci>power</ci><ci>sum</ci></apply><apply><ceiling/><ci>x</ci></apply></apply>", 0},
    {"a name that is also called", "power(power, 2)", "<apply><power/><ci>power</ci><cn type='integer'>2</cn></apply>",
     0},
    {"exp of one", "exp(1)", "<exponentiale/>", 0},
};

TEST_F(SbmlHostTest, HostFunctionsAreWrittenInTheirMathMLForms) {
  for (const WriteCase& row : kWriteCases) {
    SCOPED_TRACE(row.what);
    // Clears earlier rows' logs, so warningCount sees only this row's warnings.
    host().clearLogs();
    // "rule 'r'" labels the source of the formula; the test does not check where it appears.
    const std::unique_ptr<ASTNode> math(SBMLExpressionObject::mathFromFormula(row.host, nullptr, "rule 'r'", {}));
    ASSERT_NE(math, nullptr);
    // Expected and actual both go through reread, as in the round-trip test.
    EXPECT_EQ(reread(written(*math)), normalised(row.mathml));
    EXPECT_EQ(warningCount("Kestrion:SBMLFunctionWithoutMathML"), row.warnings);
  }
}

// Runs of plus and times, which the write makes one node of (up to a
// width), are written as libSBML writes its own parse of the same text:
// one apply per run, whatever the width, position or mix of operators.
TEST_F(SbmlHostTest, RunsAreWrittenAsLibsbmlWritesTheirParse) {
  // Both runs reach 150 operands (x0 to x149), far wider than the hand-written rows, so the write
  // of very wide runs is compared with libSBML's too.
  std::string longSum = "x0";
  std::string longProduct = "x0";
  for (int i = 1; i < 150; ++i) {
    // Every seventh operand is subtracted, e.g. i = 7 gives " - x7", so the long sum mixes plus
    // and minus rather than being one pure run.
    longSum += (i % 7 == 0 ? " - x" : " + x") + std::to_string(i);
    longProduct += " * x" + std::to_string(i);
  }
  const std::string formulas[] = {
      "a * b",
      "a * b * c",
      "a * b * c * d * e",
      "a + b - c + d + e",
      "a * (b * c) * d",
      "(a * b) * (c * d * e)",
      "a * b + c * d * e + f",
      "a / b * c * d",
      "-(a * b * c)",
      "(a + b + c) * (d + e + f)",
      "a ^ b ^ c * d * e",
      longSum,
      longProduct,
  };
  // Here the two write texts are compared directly, not reread, so libSBML's own parse of the same
  // text sets the exact expected form.
  for (const std::string& formula : formulas) {
    // Only the first 60 characters label the trace, so the long formulas do not flood the failure
    // output.
    SCOPED_TRACE(formula.substr(0, 60));
    const std::unique_ptr<ASTNode> ours(SBMLExpressionObject::mathFromFormula(formula, nullptr, "test", {}));
    // SBML_parseFormula is libSBML's own infix parser; the caller owns its tree.
    const std::unique_ptr<ASTNode> theirs(SBML_parseFormula(formula.c_str()));
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(written(*ours), written(*theirs));
  }
  // A call of the host's sum is a plus of its own: the operand a run takes
  // is written inside it.
  const std::unique_ptr<ASTNode> call(
      SBMLExpressionObject::mathFromFormula("sum(a, b) + c + d", nullptr, "test", {}));
  ASSERT_NE(call, nullptr);
  // The sum call's two operands join the outer run's two, giving a single plus of a, b, c and d.
  EXPECT_EQ(reread(written(*call)), normalised("<apply><plus/><ci>a</ci><ci>b</ci><ci>c</ci><ci>d</ci></apply>"));
}

// Numbers keep every digit they need both ways: the read gives the shortest
// text that reads back as the same double, the write the same double.
TEST_F(SbmlHostTest, FormulaNumbersKeepEveryDigit) {
  SBMLConversionContext context;
  const kstr::sbml::ConversionSession session(&context);
  // Each row gives MathML, the exact host text the read must produce, and the double that text
  // must write back as.
  const struct {
    const char* mathml;
    const char* host;
    double value;
  } rows[] = {
      {"<cn>0.12345678901234567</cn>", "0.12345678901234566", 0.12345678901234567},
      {"<cn type='e-notation'>1.7976931348623157<sep/>308</cn>", "1.7976931348623157e+308", 1.7976931348623157e308},
      {"<cn>0.1</cn>", "0.1", 0.1},
      {"<cn>3.0000000000000004</cn>", "3.0000000000000004", 3.0000000000000004},
      {"<cn>1e-300</cn>", "1e-300", 1e-300},
  };
  // The first row's host text ends in 6, not 7, yet must write back as the literal ending in 7, so
  // the check is the value, not the digits.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mathml);
    const std::unique_ptr<ASTNode> tree(readMathMLFromString(math(row.mathml).c_str()));
    ASSERT_NE(tree, nullptr);
    // As in the round-trip test, a refused read becomes "(none)" and fails the comparison.
    const std::string text = SBMLExpressionObject::formulaFromMath(context, *tree, nullptr, "test").value_or("(none)");
    EXPECT_EQ(text, row.host);
    const std::unique_ptr<ASTNode> back(SBMLExpressionObject::mathFromFormula(text, nullptr, "test", {}));
    ASSERT_NE(back, nullptr);
    // Exact double equality is meant: any lost digit gives a different double and fails.
    EXPECT_EQ(back->getReal(), row.value);
  }
}

// Ids read as model names: a species by its compartment-qualified name (put
// back in full, not as its placeholder), a parameter by its bracketed name;
// an id that names nothing stays.
TEST_F(SbmlHostTest, FormulaTranslationNamesComponentsByTheirModelNames) {
  // The compartment d has no species and the parameter name holds a space, while the rate
  // multiplies p, s and an id declared nowhere.
  OBInterface* m = readText(l2v1(
      "<listOfCompartments><compartment id=\"c\" name=\"cell\"/><compartment id=\"d\" name=\"other\"/>"
      "</listOfCompartments>"
      "<listOfSpecies><species id=\"s\" name=\"A\" compartment=\"c\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"p\" name=\"rate constant\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"s\"/>"
      "</listOfReactants><kineticLaw>" +
      math("<apply><times/><ci>p</ci><ci>s</ci><ci>nothing</ci></apply>") +
      "</kineticLaw></reaction></listOfReactions>"));
  // The rate comes back in model names: p by its bracketed name because of the space, s qualified
  // by its compartment's name, and the undeclared id unchanged.
  EXPECT_EQ(host().getString(children(m, "reaction").at(0), "ReactionRate"), "[rate constant] * cell.A * nothing");
}

// Ids spelled like MathML or host functions and constants stay the names of
// their components on read, and are written back as the same ids.
TEST_F(SbmlHostTest, IdsSpelledLikeFunctionsStayNamesBothWays) {
  // Each id is spelled like a MathML element, a host function or a host constant, so a translation
  // that matched by spelling would turn it into a function or constant.
  const char* ids[] = {"pow", "ln", "log", "divide", "INF", "notanumber", "exponentiale", "Pi", "sum", "power"};
  std::string parameters;
  std::string product;
  for (const char* id : ids) {
    // Every parameter gets value 2, so each is a well-defined model parameter.
    parameters += std::string("<parameter id=\"") + id + "\" value=\"2\"/>";
    product += std::string("<ci>") + id + "</ci>";
  }
  // pow appears both as a factor and as the exponent inside a real power apply, so an id can stand
  // beside the function whose name it shares.
  const std::string rate = "<apply><times/>" + product + "<apply><power/><ci>S</ci><ci>pow</ci></apply></apply>";
  OBInterface* m = readText(l2v1(
      "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"S\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters>" + parameters + "</listOfParameters>"
      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"S\"/>"
      "</listOfReactants><kineticLaw>" + math(rate) + "</kineticLaw></reaction></listOfReactions>"));
  // at(0) throws if the read created no reaction, and the test then fails there.
  OBInterface* reaction = children(m, "reaction").at(0);
  EXPECT_EQ(host().getString(reaction, "ReactionRate"),
            "pow * ln * log * divide * INF * notanumber * exponentiale * Pi * sum * power * power(S, pow)");
  // The model is written with writeText and read back by libSBML, so the check covers the file
  // libSBML sees.
  const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(m).c_str()));
  // The getter chain assumes the written file holds a model with a reaction and kinetic law; only
  // the math is checked for null.
  const ASTNode* law = back->getModel()->getReaction(0)->getKineticLaw()->getMath();
  ASSERT_NE(law, nullptr);
  // The written law must equal the original rate, so every id came back as the same id and not as
  // a function or constant.
  EXPECT_EQ(reread(written(*law)), normalised(rate));
}

// A formula the model's parser cannot read is written empty, with a
// warning naming it.
TEST_F(SbmlHostTest, UnparsableFormulaIsNotWritten) {
  SBMLConversionContext context;
  // The session is active during the failed write, so its warning is logged through it.
  const kstr::sbml::ConversionSession session(&context);
  const std::unique_ptr<ASTNode> math(
      SBMLExpressionObject::mathFromFormula("a +* b", nullptr, "test", {}));
  // A formula that cannot be parsed gives no tree at all, not a partial one.
  EXPECT_EQ(math, nullptr);
  // Exactly one warning with this id, so the failure is reported once, not per attempt.
  EXPECT_EQ(warningCount("Kestrion:ParseErrorCannotReplaceExpressionNamesWithIDS"), 1u);
}

}  // namespace
}  // namespace sbmltest
