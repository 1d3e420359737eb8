// The shape of written MathML found from the tree agrees with the shape the
// read measures in the MathML libSBML writes for it.
#include <gtest/gtest.h>

#include <sbml/SBMLTypes.h>

#include <memory>
#include <string>

#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLMathShape.hpp"

namespace {

std::string repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SbmlMathShapeTest, TheShapeOfTheTreeIsTheShapeOfItsMathML) {
  const std::string formulas[] = {
      "x",
      "3",
      "2.5",
      "pi",
      "true",
      "INF",
      "f()",
      "f(x, y)",
      "-x",
      "a + b",
      "a + b + c + d",
      "(a + b) * (c + d) * e",
      "a - b - c - d",
      "a * (b * (c * (d * e)))",
      "a + (b + c) + (d + e + f)",
      "root(3, x)",
      "root(2, root(3, abs(x)))",
      "log(10, x) + ln(x)",
      "piecewise(1, x < 0, 2, x > 3, 4)",
      "piecewise(1, x < 0, 2)",
      "piecewise(-1, lt(x, 0), 1) * root(3, abs(x))",
      "delay(x, 2) + exp(x) + sin(cos(x))",
      "and(x < 1, y > 2, z == 3) || !w",
      repeat("a - (", 300) + "b" + repeat(")", 300),
      repeat("abs(", 400) + "x" + repeat(")", 400),
      repeat("k + ", 500) + "k",
  };
  for (const std::string& formula : formulas) {
    SCOPED_TRACE(formula.substr(0, 80));
    const std::unique_ptr<ASTNode> math(SBML_parseL3Formula(formula.c_str()));
    ASSERT_NE(math, nullptr) << SBML_getLastParseL3Error();
    char* written = writeMathMLToString(math.get());
    ASSERT_NE(written, nullptr);
    const kstr::sbml::InputShape measured = kstr::sbml::measureInputShape(written);
    free(written);
    const kstr::sbml::WrittenMathShape shape = kstr::sbml::writtenMathShapeOf(*math);
    EXPECT_EQ(shape.nesting, measured.deepestNesting);
    // A real may be written with or without a <sep/>: a level more, never less.
    EXPECT_GE(shape.levels, measured.deepestMathLevels);
    EXPECT_LE(shape.levels, measured.deepestMathLevels + 1);
  }
}

}  // namespace
