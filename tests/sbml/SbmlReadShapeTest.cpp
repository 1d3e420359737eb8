// Reading SBML of unusual shape as a user would: formulas nested deeper, or
// sums longer, than any model needs, elements nested without end, long
// chains of compartments each outside the next and outside references that
// come back to where they started.  What the read accepts keeps its meaning;
// what it refuses raises a clear error and leaves no model.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "quantities/BCompartment.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace sbmltest {
namespace {

std::vector<std::string> expectedNestedSum(size_t levels) {
  std::vector<std::string> out(levels, "k");
  out.push_back("A");
  return out;
}

// -(-(... -A)), levels minus signs deep.
std::string negatedMath(size_t levels) {
  return repeat("<apply><minus/>", levels) + "<ci>A</ci>" + repeat("</apply>", levels);
}

// The operator applied to k and A, then to that and A, levels deep:
// ((k op A) op A) ...
std::string nestedBinary(const std::string& op, size_t levels) {
  return repeat("<apply><" + op + "/>", levels) + "<ci>k</ci>" + repeat("<ci>A</ci></apply>", levels);
}

// Formulas and nesting within the bounds read with their meaning; a formula
// too large for libSBML's unit check (a long sum, a deep chain of signs or
// powers) is read without it, with a warning.
TEST_F(SbmlHostTest, ReadKeepsLongSumsAndDeepFormulasWithinItsBounds) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> terms;
    size_t unitCheckSkipped;
  };
  const Row rows[] = {
      {"sum of 8,000 terms", withRate(longSum(8000)), expectedLongSum(8000), 1},
      {"sum nested 1,000 deep", withRate(nestedSum(1000)), expectedNestedSum(1000), 1},
      {"sum of 12 terms", withRate(longSum(12)), expectedLongSum(12), 0},
      // Chains of operators that work out the units below them again.
      {"990 minus signs", withRate(negatedMath(990)), {repeat("-", 990) + "A"}, 1},
      {"1,990 powers", withRate(nestedBinary("power", 1990)), {repeat("power", 1990) + "k" + repeat(",A", 1990)}, 1},
      {"a level 1 string of 2,500 powers", levelOneWith("k" + repeat("^A", 2500)),
       {repeat("power", 2500) + "k" + repeat(",A", 2500)}, 1},
      {"100 powers", withRate(nestedBinary("power", 100)), {repeat("power", 100) + "k" + repeat(",A", 100)}, 0},
      // Markup in a comment and a quoted ">" are not elements.
      {"comment full of tags",
       withRate("<apply><plus/><ci>k</ci><ci>A</ci></apply>") + "<!-- " + repeat("<a>", 5000) + " -->",
       {"k", "A"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host().clearLogs();
    OBInterface* m = readText(row.text);
    const std::vector<OBInterface*> reactions = children(m, "reaction");
    ASSERT_EQ(reactions.size(), 1u);
    EXPECT_EQ(termsOf(host().getString(reactions.at(0), "ReactionRate")), row.terms);
    EXPECT_EQ(warningCount("Kestrion:SBML_UNIT_CHECK_SKIPPED"), row.unitCheckSkipped);
    host().call(m, "delete");
  }
}

// Each row is refused before libSBML's recursive parse and check, and
// before the engine's own walks, could overflow the caller's stack.
TEST_F(SbmlHostTest, ReadRefusesFormulasAndNestingTooDeepAndLeavesNoModel) {
  struct Row {
    const char* name;
    std::string text;
    const char* id;
  };
  const std::string rule =
      "<listOfRules><assignmentRule variable=\"k\">" + math(nestedSum(10000)) + "</assignmentRule></listOfRules>";
  const std::string annotation = "<annotation><x:a xmlns:x=\"http://example.org/x\">" + repeat("<x:a>", 20000) +
                                 repeat("</x:a>", 20000) + "</x:a></annotation>";
  const Row rows[] = {
      {"rate nested 10,000 deep", withRate(nestedSum(10000)), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"sum of 100,000 terms", withRate(longSum(100000)), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"rule nested 10,000 deep", l2v1(kOneCompartment + rule), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"annotation nested 20,000 deep", l2v1(annotation + kOneCompartment), "Kestrion:SBML_NESTING_TOO_DEEP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool fromFile : {false, true}) {
      const std::string path = fromFile ? writeTempFile("deep.xml", row.text) : std::string();
      const HostCallError error =
          expectError([&] { fromFile ? readFile(path) : readText(row.text); }, row.id);
      EXPECT_NE(error.message.find("line"), std::string::npos) << error.message;
      EXPECT_EQ(modelCount(), 0u);
      if (fromFile) std::remove(path.c_str());
    }
  }
}

// "qesbmlvalidate" measures the file as the read does: a file nested too
// deep gets the refusal as its one fatal entry, and a formula too large for
// the unit check a warning that the units were not checked.
TEST_F(SbmlHostTest, ValidateReportsNestingTooDeepAndSkippedUnitCheck) {
  const std::string deep = writeTempFile("deepvalidate.xml", withRate(nestedSum(10000)));
  std::vector<std::vector<std::string>> lists = validate(deep);
  ASSERT_EQ(lists.at(0).size(), 1u);
  EXPECT_NE(lists.at(0).at(0).find("too deep"), std::string::npos) << lists.at(0).at(0);

  const std::string wide = writeTempFile("widevalidate.xml", withRate(longSum(2000)));
  lists = validate(wide);
  EXPECT_TRUE(lists.at(0).empty());
  bool skippedNamed = false;
  for (const std::string& text : lists.at(2)) skippedNamed = skippedNamed || text.find("were not checked") != std::string::npos;
  EXPECT_TRUE(skippedNamed);
  for (const std::string& path : {deep, wide}) std::remove(path.c_str());
}

// --- crafted files ------------------------------------------------------

// The text with a DOCTYPE after its XML declaration whose internal subset
// holds a comment with an apostrophe.
std::string withDoctype(const std::string& text) {
  const size_t declarationEnd = text.find("?>") + 2;
  return text.substr(0, declarationEnd) + "\n<!DOCTYPE sbml [ <!-- it's --> ]>" + text.substr(declarationEnd);
}

// The text in another encoding, its declaration naming it.
std::string encoded(const std::string& text, const char* encoding) {
  std::string declared = text;
  const std::string utf8 = "encoding=\"UTF-8\"";
  declared.replace(declared.find(utf8), utf8.size(), std::string("encoding=\"") + encoding + "\"");
  iconv_t converter = iconv_open(encoding, "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding;
  if (converter == reinterpret_cast<iconv_t>(-1)) return declared;
  std::string out(declared.size() * 4 + 4, '\0');
  char* in = declared.data();
  size_t inLeft = declared.size();
  char* at = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &at, &outLeft), static_cast<size_t>(-1));
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// A gzip file that holds the model with more than the read's limit of
// white space after its root element's start: gzip members one after the
// other read as one text, so one member of 64 MB of spaces is written many
// times.
std::string writeWhiteSpaceBomb(const std::string& name) {
  const std::string model = l2v1(kOneCompartment);
  const size_t split = model.find("<model");
  const std::string spaces = gzipped(std::string(size_t{64} << 20, ' '));
  std::ofstream out(tempPath(name), std::ios::binary);
  out << gzipped(model.substr(0, split));
  for (size_t i = 0; i < (kstr::sbml::kMaxReadBytes >> 26) + 1; ++i) out << spaces;
  out << gzipped(model.substr(split));
  return tempPath(name);
}

// One species of each of count ids in compartment c.
std::string manySpecies(size_t count) {
  std::string lists = "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments><listOfSpecies>";
  for (size_t i = 0; i < count; ++i) {
    lists += "<species id=\"s" + std::to_string(i) + "\" compartment=\"c\" initialAmount=\"1\"/>";
  }
  return l2v1(lists + "</listOfSpecies>");
}

// Files crafted to get round the read's bounds (markup a scan of bytes
// misreads, another encoding, compression, a pipe, a text far longer than
// its file), read as a new user reads them, on a thread with a small
// stack: each is refused with the read's own error, or read with its
// meaning, in bounded memory, never a crash.
TEST_F(SbmlHostTest, ReadRefusesOrReadsCraftedFilesWithinItsBounds) {
  struct Row {
    const char* name;
    std::function<std::string()> file;  // makes the file; its path
    const char* id;                     // the refusal, or null when it reads
    size_t terms = 0;                   // when it reads: the terms of its rate (none: no reaction)
    size_t species = 1;                 // and how many species it has
  };
  const std::string deepRate = withRate(nestedSum(10000));
  const std::string annotation = "<annotation><x:a xmlns:x=\"http://example.org/x\">" + repeat("<x:a>", 10000) +
                                 repeat("</x:a>", 10000) + "</x:a></annotation>";
  const auto file = [](const char* name, std::string text) {
    return [name, text = std::move(text)] { return writeTempFile(name, text); };
  };
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  const std::string fifo = tempPath("fifo.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Row rows[] = {
      {"DOCTYPE before a rate nested 10,000 deep", file("d1.xml", withDoctype(deepRate)),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"DOCTYPE before a sum of 100,000 terms", file("d2.xml", withDoctype(withRate(longSum(100000)))),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"DOCTYPE before a sum of 10,000 terms", file("d3.xml", withDoctype(withRate(longSum(10000)))),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"DOCTYPE before a sum of 2,000 terms", file("d4.xml", withDoctype(withRate(longSum(2000)))), nullptr, 2000},
      {"EBCDIC rate nested 10,000 deep", file("e1.xml", encoded(deepRate, "IBM037")),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"EBCDIC sum of 12 terms", file("e2.xml", encoded(withRate(longSum(12)), "IBM037")), nullptr, 12},
      {"gzip of a rate nested 1,000,000 deep", file("g1.xml.gz", gzipped(withRate(nestedSum(1000000)))),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"gzip of an annotation nested 10,000 deep", file("g2.xml.gz", gzipped(l2v1(annotation + kOneCompartment))),
       "Kestrion:SBML_NESTING_TOO_DEEP"},
      {"gzip of a sum of 10,000 terms", file("g3.gz", gzipped(withRate(longSum(10000)))),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"gzip of a sum of 2,000 terms", file("g4.gz", gzipped(withRate(longSum(2000)))), nullptr, 2000},
      {"gzip of more white space than the read takes", [] { return writeWhiteSpaceBomb("g5.gz"); },
       "Kestrion:SBML_TEXT_TOO_LARGE"},
      {"bzip2 of a rate nested 10,000 deep", [&] { return writeBzip2File("b1.bz2", deepRate); },
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"bzip2 of a sum of 12 terms", [] { return writeBzip2File("b2.bz2", withRate(longSum(12))); }, nullptr, 12},
      {"zip of a rate nested 10,000 deep", file("z1.zip", zipArchive({{"m.xml", deepRate}})),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"zip of a sum of 12 terms", file("z2.zip", zipArchive({{"m.xml", withRate(longSum(12))}})), nullptr, 12},
      {"zip storing a sum of 12 terms", file("z3.zip", zipArchive({{"m.xml", withRate(longSum(12))}}, true)),
       nullptr, 12},
      {"zip of a deep rate before a shallow one",
       file("z4.zip", zipArchive({{"a.xml", deepRate}, {"b.xml", withRate(longSum(12))}})),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"zip of a shallow rate before a deep one",
       file("z5.zip", zipArchive({{"a.xml", withRate(longSum(12))}, {"b.xml", deepRate}})), nullptr, 12},
      {"broken zip archive", file("z6.zip", "PK\x03\x04"), "Kestrion:SBML_FILE_NOT_READABLE"},
      {"UTF-16 of 1,500 species", file("u1.xml", utf16(manySpecies(1500))), nullptr, 0, 1500},
      {"UTF-16 rate nested 10,000 deep", file("u2.xml", utf16(deepRate)), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"a pipe", [&] { return "/proc/self/fd/" + std::to_string(ends[0]); }, "Kestrion:SBML_FILE_NOT_READABLE"},
      {"a FIFO without a writer", [&] { return fifo; }, "Kestrion:SBML_FILE_NOT_READABLE"},
      {"a folder", [] { return testing::TempDir(); }, "Kestrion:SBML_FILE_NOT_READABLE"},
      {"a path to nothing", [] { return tempPath("nothing/here.xml"); }, "Kestrion:FileDoesNotExist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    readCraftedFile(row.file(), row.id, [&](OBInterface* m) {
      EXPECT_EQ(children(m, "species").size(), row.species);
      const std::vector<OBInterface*> reactions = children(m, "reaction");
      ASSERT_EQ(reactions.size(), row.terms ? 1u : 0u);
      if (row.terms) {
        EXPECT_EQ(termsOf(host().getString(reactions.at(0), "ReactionRate")), expectedLongSum(row.terms));
      }
      // libSBML's unit check is spared a formula too large for it.
      EXPECT_EQ(warningCount("Kestrion:SBML_UNIT_CHECK_SKIPPED"), row.terms > 1000 ? 1u : 0u);
    });
  }
  close(ends[0]);
  close(ends[1]);
}

// Text read with "stream" is measured as libSBML parses it: a DOCTYPE
// hides nothing there either, and text after a zero byte is not read.
TEST_F(SbmlHostTest, StreamReadMeasuresTheTextLibSBMLParses) {
  onSmallStack([&] {
    expectError([&] { readText(withDoctype(withRate(nestedSum(10000)))); }, "Kestrion:SBML_MATH_TOO_DEEP");
    EXPECT_EQ(modelCount(), 0u);
    expectError([&] { readText(withDoctype(withRate(longSum(100000)))); }, "Kestrion:SBML_MATH_TOO_DEEP");
    // The text ends at its zero byte, before its model.
    const std::string model = withRate(nestedSum(10000));
    expectError([&] { readText(model.substr(0, model.find("<model")) + std::string(1, '\0') + model); },
                "Kestrion:FatalSBMLReadError");
    EXPECT_EQ(modelCount(), 0u);
  });
}

// A model of species s0, s1, ... and rules, each setting its own
// parameter to the sum of all the species.
std::string summingRules(size_t species, size_t rules) {
  std::string lists = "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>";
  std::string terms;
  for (size_t i = 0; i < species; ++i) {
    lists += "<species id=\"s" + std::to_string(i) + "\" compartment=\"c\" initialConcentration=\"1\"/>";
    terms += "<ci>s" + std::to_string(i) + "</ci>";
  }
  lists += "</listOfSpecies><listOfParameters>";
  std::string ruleList = "<listOfRules>";
  for (size_t r = 0; r < rules; ++r) {
    const std::string id = "p" + std::to_string(r);
    lists += "<parameter id=\"" + id + "\" value=\"1\" constant=\"false\"/>";
    ruleList += "<assignmentRule variable=\"" + id + "\">" + math("<apply><plus/>" + terms + "</apply>") +
                "</assignmentRule>";
  }
  return l2v1(lists + "</listOfParameters>\n" + ruleList + "</listOfRules>");
}

// libSBML's unit check, whose time grows with the square of a sum's
// operands, is given an allowance of about 2 s over the whole document
// beyond its time that grows with the file: a sum of a few hundred names,
// or many of sixty, are read without it, with one warning; a few such sums
// are checked.  Every row reads in seconds.
TEST_F(SbmlHostTest, UnitCheckIsBoundedOverTheWholeDocument) {
  struct Row {
    const char* name;
    size_t species;
    size_t rules;
    bool skipped;
  };
  const Row rows[] = {
      {"a rule summing 100 species", 100, 1, false},
      {"a conservation rule summing 300 species", 300, 1, true},
      {"three rules summing 60 species", 60, 3, false},
      {"thirty rules summing 60 species", 60, 30, true},
      {"five rules summing 150 species", 150, 5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host().clearLogs();
    OBInterface* m = readText(summingRules(row.species, row.rules));
    const std::vector<OBInterface*> rules = children(m, "rule");
    ASSERT_EQ(rules.size(), row.rules);
    EXPECT_EQ(termsOf(host().getString(rules.at(0), "Rule")).size(), row.species);
    const std::vector<std::string> told = warningTexts("Kestrion:SBML_UNIT_CHECK_SKIPPED");
    ASSERT_EQ(told.size(), row.skipped ? 1u : 0u);
    if (row.skipped) {
      // The costliest formula starts on the rules' line, the fifth; the
      // read's allowance is about 2 s.
      EXPECT_NE(told.at(0).find("its " + std::to_string(row.rules) + " formulas"), std::string::npos) << told.at(0);
      EXPECT_NE(told.at(0).find("more than about 2 s"), std::string::npos) << told.at(0);
      EXPECT_NE(told.at(0).find("line 5."), std::string::npos) << told.at(0);
    }
    host().call(m, "delete");
  }
}

// n reactions r_i: s_i -> s_(i+1), each at the rate k * s_i.
std::string massActionChain(size_t n) {
  std::string species;
  std::string reactions;
  for (size_t i = 0; i <= n; ++i) species += "<species id=\"s" + std::to_string(i) + "\" compartment=\"c\"/>";
  for (size_t i = 0; i < n; ++i) {
    const std::string from = "s" + std::to_string(i);
    reactions += "<reaction id=\"r" + std::to_string(i) + "\"><listOfReactants><speciesReference species=\"" +
                 from + "\"/></listOfReactants><listOfProducts><speciesReference species=\"s" +
                 std::to_string(i + 1) + "\"/></listOfProducts><kineticLaw>" +
                 math("<apply><times/><ci>k</ci><ci>" + from + "</ci></apply>") + "</kineticLaw></reaction>";
  }
  return l2v1("<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>" +
              species + "</listOfSpecies><listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>"
              "<listOfReactions>" + reactions + "</listOfReactions>");
}

// A level 1 model of species s0, s1, ... and one parameter rule setting p to
// their sum, a formula string.
std::string levelOneSummingRule(size_t species) {
  std::string lists = "<listOfCompartments><compartment name=\"c\" volume=\"1\"/></listOfCompartments><listOfSpecies>";
  std::string sum;
  for (size_t i = 0; i < species; ++i) {
    lists += "<species name=\"s" + std::to_string(i) + "\" compartment=\"c\" initialAmount=\"1\"/>";
    sum += (i ? "+s" : "s") + std::to_string(i);
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" version=\"2\">\n<model name=\"m\">\n" +
         lists + "</listOfSpecies><listOfParameters><parameter name=\"p\" value=\"1\"/></listOfParameters>"
         "<listOfRules><parameterRule name=\"p\" formula=\"" + sum + "\"/></listOfRules></model>\n</sbml>\n";
}

// A file and whether the read and validation run libSBML's unit check on
// it.
struct CheckDecision {
  const char* name;
  std::string text;
  kstr::sbml::UnitCheckCost read, validate;
};

void expectCheckDecisions(const std::vector<CheckDecision>& rows) {
  for (const CheckDecision& row : rows) {
    const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(row.text);
    SCOPED_TRACE(std::string(row.name) + ": " + std::to_string(shape.unitCheckWork) + " ns");
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape), row.read);
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape, kstr::sbml::kValidateCheckBudget), row.validate);
  }
}

// The unit check's estimate counts what its time grows with faster than
// the file (each sum's operands times the leaves they hold; what calls of
// the file's functions expand to), not the time a formula of usual sums
// takes, so that a large model of small rates keeps its check; the read
// leaves it out past about 2 s of that, validation past about 20 s.  A
// model of more quantities than the check's memory allows is left out
// whatever its formulas.  (The decision alone: checking the large rows would
// take the time the allowance spares.)
TEST(SbmlUnitCheckBudget, LargeModelsOfSmallFormulasKeepTheirCheck) {
  using kstr::sbml::UnitCheckCost;
  constexpr UnitCheckCost kChecked = UnitCheckCost::kAffordable;
  constexpr UnitCheckCost kTooLarge = UnitCheckCost::kFormulasTooLarge;
  expectCheckDecisions({
      {"20,000 mass-action rates", massActionChain(20000), kChecked, kChecked},
      {"a rule summing 100 species", summingRules(100, 1), kChecked, kChecked},
      {"thirty rules summing 60 species", summingRules(60, 30), kTooLarge, kChecked},
      {"a hundred rules summing 40 species", summingRules(40, 100), kTooLarge, kChecked},
      {"a hundred rules summing 14 species", summingRules(14, 100), kChecked, kChecked},
      {"three hundred rules summing 60 species", summingRules(60, 300), kTooLarge, kTooLarge},
      // A level 1 formula string counts as the MathML libSBML makes of it.
      {"a level 1 rule summing 990 species", levelOneSummingRule(990), kTooLarge, kTooLarge},
      {"a level 1 rule summing 300 species", levelOneSummingRule(300), kTooLarge, kChecked},
      {"a level 1 rule summing 60 species", levelOneSummingRule(60), kChecked, kChecked},
      // A call of a function definition counts as what it expands to,
      // wherever the file defines the function (a function defined after
      // its call is not counted: the check is left out).  A product takes
      // time that grows with its factors only.
      {"a chain of 2 functions", functionChain(2), kChecked, kChecked},
      {"a chain of 2 functions, defined backwards", functionChain(2, true), kTooLarge, kTooLarge},
      {"a chain of 8 functions", functionChain(8), kChecked, kChecked},
      {"a chain of 14 functions", functionChain(14), kTooLarge, kChecked},
      {"a chain of 22 functions", functionChain(22), kTooLarge, kTooLarge},
      {"calls nested 4 deep", nestedCalls(4), kChecked, kChecked},
      {"calls nested 7 deep", nestedCalls(7), kTooLarge, kChecked},
      {"calls nested 10 deep", nestedCalls(10), kTooLarge, kTooLarge},
      // Each compartment weighs 8 elements, 22 more for its record of units
      // and 2 for each of the 3 units copied into it (its volume, its
      // volume per time and the time): 36 in all.
      {"83,000 compartments", compartments(83000), kChecked, kChecked},
      {"84,000 compartments", compartments(84000), UnitCheckCost::kTooManyQuantities,
       UnitCheckCost::kTooManyQuantities},
  });
}

// The operands of a plus, each the text, the nth with n put in for "#".
std::string plusOf(size_t operands, const std::string& text) {
  std::string sum = "<apply><plus/>";
  for (size_t i = 0; i < operands; ++i) {
    std::string operand = text;
    if (const size_t at = operand.find('#'); at != std::string::npos) operand.replace(at, 1, std::to_string(i));
    sum += operand;
  }
  return sum + "</apply>";
}

// The estimate of libSBML's unit check on one formula of each shape,
// computed by hand from the nanoseconds the measure states: 120,000 per
// leaf (name or number) once calls are put in, 100,000 per operand of a sum
// times the leaves the sum holds, 12 per square of a piecewise's pieces (or
// a comparison's operands) times its leaves, 16,000 per element below each
// sign, power, comparison or piecewise, less 320,000 per element the
// formula writes.
TEST(SbmlUnitCheckBudget, EstimateFollowsTheShapesOfTheCheck) {
  using namespace kstr::sbml;
  static_assert(kUnitCheckLeafNanoseconds == 120000 && kUnitCheckOperandLeafNanoseconds == 100000 &&
                kUnitCheckPieceLeafNanoseconds == 12 && kUnitCheckElementBelowNanoseconds == 16000 &&
                kUnitCheckElementAllowance == 320000);
  struct Row {
    const char* name;
    std::string text;
    size_t estimate;
  };
  std::string pieces;
  for (size_t i = 0; i < 400; ++i) {
    pieces += "<piece><ci>k</ci><apply><lt/><ci>A</ci><cn>" + std::to_string(i) + "</cn></apply></piece>";
  }
  const std::string summing = "<listOfFunctionDefinitions><functionDefinition id=\"f\">" +
                              math("<lambda><bvar><ci>x</ci></bvar>" + plusOf(8, "<ci>x</ci>") + "</lambda>") +
                              "</functionDefinition></listOfFunctionDefinitions>";
  std::string levelOne = "s0";
  for (size_t i = 1; i < 300; ++i) levelOne += "+s" + std::to_string(i);
  const Row rows[] = {
      // 300 leaves; one sum of 300 operands; the apply, the plus and 300
      // names.
      {"a sum of 300 names", withRate(plusOf(300, "<ci>k</ci>")),
       size_t{300} * 120000 + size_t{100000} * 300 * 300 - size_t{302} * 320000},
      // The sum at depth d (from 0) has 2 operands holding 200 - d leaves:
      // 2 * (200 + 199 + ... + 2) leaves in all; 199 applies, pluses and
      // names and the last name.
      {"nested sums of 200 names", withRate(nestedSum(199)),
       size_t{200} * 120000 + size_t{100000} * 2 * (200 * 201 / 2 - 1) - size_t{3 * 199 + 1} * 320000},
      // 200 leaves in one sum of 100 operands (the products cost nothing
      // more); 2 + 100 * 4 elements.
      {"a sum of 100 products", withRate(plusOf(100, "<apply><times/><ci>k</ci><ci>A</ci></apply>")),
       size_t{200} * 120000 + size_t{100000} * 100 * 200 - size_t{402} * 320000},
      // 3 leaves a piece and the otherwise's number: 1,201 leaves among 401
      // operands, and 400 comparisons of 2 operands and 2 leaves; the
      // piecewise, 6 elements a piece, the otherwise and its number.  The
      // piecewise holds 2,402 elements, each comparison 3.
      {"a piecewise of 400 pieces", withRate("<piecewise>" + pieces + "<otherwise><cn>0</cn></otherwise></piecewise>"),
       size_t{1201} * 120000 + size_t{12} * 401 * 401 * 1201 + size_t{400} * 12 * 2 * 2 * 2 +
           size_t{16000} * (2402 + 400 * 3) - size_t{2403} * 320000},
      // f(x) = x + ... + x (8 times) called with a sum of 20 names: 8 copies
      // of the argument (160 leaves and 8 of its sums) in a sum of 8
      // operands, and the argument as written; the rate writes the call,
      // its name, and the argument's 22 elements.
      {"a summing function called with a sum",
       l2v1(summing + kOneCompartment +
            "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
            "</listOfReactants><kineticLaw>" + math("<apply><ci>f</ci>" + plusOf(20, "<ci>k</ci>") + "</apply>") +
            "</kineticLaw></reaction></listOfReactions>"),
       size_t{100000} * 8 * 160 + size_t{9} * (20 * 120000 + 100000 * 20 * 20) - size_t{24} * 320000},
      // A level 1 string of 300 names and 299 signs, each sign's sum of 2
      // operands holding at most all the leaves; as MathML 300 names and
      // 2 elements a sign.
      {"a level 1 sum of 300 names",
       l1v2("<listOfCompartments><compartment name=\"c\"/></listOfCompartments><listOfParameters><parameter "
            "name=\"p\"/></listOfParameters><listOfRules><parameterRule name=\"p\" formula=\"" + levelOne +
            "\"/></listOfRules>"),
       size_t{300} * 120000 + size_t{100000} * 2 * 299 * 300 - size_t{300 + 2 * 299} * 320000},
      // The sign n levels up holds its minus and the 2n - 1 elements of
      // the signs below it: 2n below it, and its one operand's one leaf.
      {"1,000 minus signs nested", withRate(negatedMath(1000)),
       size_t{16000} * 1000 * 1001 + size_t{100000} * 1000 + 120000 - size_t{2001} * 320000},
      // The power n levels up holds its power element, the 3(n - 1) + 1
      // elements of the powers below it and its exponent: 3n below it.
      {"1,000 powers nested", withRate(nestedBinary("power", 1000)),
       size_t{16000} * 3 * (1000 * 1001 / 2) + size_t{1001} * 120000 - size_t{3001} * 320000},
      // As the powers, and each comparison's 2 operands squared times the
      // n + 1 leaves it holds.
      {"1,000 comparisons nested", withRate(nestedBinary("lt", 1000)),
       size_t{16000} * 3 * (1000 * 1001 / 2) + size_t{12} * 2 * 2 * (1000 * 1001 / 2 + 1000) + size_t{1001} * 120000 -
           size_t{3001} * 320000},
      // A level 1 string is bounded as a whole: each power and each sign
      // (a minus after no operand) holds at most all its elements, each
      // sign's one operand at most all its leaves.
      {"a level 1 string of 1,000 powers", levelOneWith("k" + repeat("^A", 1000)),
       size_t{1001} * 120000 + size_t{16000} * 1000 * 3001 - size_t{3001} * 320000},
      {"a level 1 string of 1,000 minus signs", levelOneWith(repeat("-", 1000) + "k"),
       size_t{120000} + size_t{100000} * 2 * 1000 + size_t{16000} * 1000 * 2001 - size_t{2001} * 320000},
      // A difference's sign after an operand is not one of them.
      {"a level 1 string of 1,000 differences", levelOneWith("k" + repeat("-A", 1000)),
       size_t{1001} * 120000 + size_t{100000} * 2 * 1000 * 1001 - size_t{3001} * 320000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InputShape shape = measureInputShape(row.text);
    EXPECT_EQ(shape.formulas, 1u);
    EXPECT_EQ(shape.unitCheckWork, row.estimate);
    EXPECT_GT(shape.costliestFormulaLine, 0u);
  }
}

// Signs, powers and comparisons nested n deep take libSBML's unit check
// time that grows with n squared (left-nested powers 0.5 s at 250, 7-9 s
// at 1,000; comparisons 0.6 s and 8-10 s; minus signs 0.07 s and 1.2 s):
// the read leaves the check out past its allowance and validation past its
// own, where a short chain keeps it.
TEST(SbmlUnitCheckBudget, DeepChainsOfOperatorsThatWorkOutTheirOperandsAgainAreLeftOut) {
  using kstr::sbml::UnitCheckCost;
  constexpr UnitCheckCost kChecked = UnitCheckCost::kAffordable;
  constexpr UnitCheckCost kTooLarge = UnitCheckCost::kFormulasTooLarge;
  expectCheckDecisions({
      {"100 minus signs", withRate(negatedMath(100)), kChecked, kChecked},
      {"990 minus signs", withRate(negatedMath(990)), kTooLarge, kChecked},
      {"100 powers", withRate(nestedBinary("power", 100)), kChecked, kChecked},
      {"400 powers", withRate(nestedBinary("power", 400)), kTooLarge, kChecked},
      {"1,990 powers", withRate(nestedBinary("power", 1990)), kTooLarge, kTooLarge},
      {"100 comparisons", withRate(nestedBinary("geq", 100)), kChecked, kChecked},
      {"1,990 comparisons", withRate(nestedBinary("geq", 1990)), kTooLarge, kTooLarge},
      {"1,990 absolute values", withRate(repeat("<apply><abs/>", 1990) + "<ci>A</ci>" + repeat("</apply>", 1990)),
       kTooLarge, kTooLarge},
      {"a level 1 string of 100 powers", levelOneWith("k" + repeat("^A", 100)), kChecked, kChecked},
      {"a level 1 string of 2,500 powers", levelOneWith("k" + repeat("^A", 2500)), kTooLarge, kTooLarge},
      {"a level 1 string of 5,000 minus signs", levelOneWith(repeat("-", 5000) + "k"), kTooLarge, kTooLarge},
      {"a level 1 string of 2,500 minus signs in parentheses",
       levelOneWith(repeat("-(", 2500) + "k" + repeat(")", 2500)), kTooLarge, kTooLarge},
      // Products and exponentials nested as deep take no more than their
      // leaves.
      {"1,990 products", withRate(nestedBinary("times", 1990)), kChecked, kChecked},
      {"1,990 exponentials", withRate(repeat("<apply><exp/>", 1990) + "<ci>A</ci>" + repeat("</apply>", 1990)),
       kChecked, kChecked},
  });
}

// f(x) = x * k * ... * k (of names k) and rules of parameters p0 ... each
// setting its parameter to f(k); the model holds more parameters besides.
std::string callsPuttingInNames(size_t names, size_t rules, size_t parameters) {
  const std::string f = "<listOfFunctionDefinitions><functionDefinition id=\"f\">" +
                        math("<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci>" + repeat("<ci>k</ci>", names) +
                             "</apply></lambda>") +
                        "</functionDefinition></listOfFunctionDefinitions>";
  std::string list = "<parameter id=\"k\" value=\"1\"/>";
  std::string ruleList;
  for (size_t i = 0; i < parameters; ++i) {
    list += "<parameter id=\"p" + std::to_string(i) + "\" value=\"1\" constant=\"false\"/>";
    if (i < rules) {
      ruleList += "<assignmentRule variable=\"p" + std::to_string(i) + "\">" +
                  math("<apply><ci>f</ci><ci>k</ci></apply>") + "</assignmentRule>";
    }
  }
  return l2v1(f + "<listOfParameters>" + list + "</listOfParameters><listOfRules>" + ruleList + "</listOfRules>");
}

// libSBML's unit check looks up every name of a formula among the
// quantities, those a call of the file's functions puts in among them: the
// estimate counts them.
TEST(SbmlUnitCheckBudget, NamesThatCallsPutInAreLookedUp) {
  using kstr::sbml::UnitCheckCost;
  // Each call puts 161 names where 1 stands.
  EXPECT_EQ(kstr::sbml::measureInputShape(callsPuttingInNames(160, 5, 5)).namesPutIn, 5u * 160);
  struct Row {
    size_t parameters;
    UnitCheckCost read, validate;
  };
  // 400 * 160 names: an estimate of about 8 s among a few parameters, and
  // 40 s more among 60,000.
  for (const Row row : {Row{600, UnitCheckCost::kFormulasTooLarge, UnitCheckCost::kAffordable},
                        Row{60000, UnitCheckCost::kFormulasTooLarge, UnitCheckCost::kFormulasTooLarge}}) {
    SCOPED_TRACE(row.parameters);
    const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(callsPuttingInNames(160, 400, row.parameters));
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape), row.read);
    EXPECT_EQ(kstr::sbml::unitCheckCost(shape, kstr::sbml::kValidateCheckBudget), row.validate);
  }
}

// Compartments as (id, outside) pairs, each with one species "s_<id>".
std::string compartmentTree(const std::vector<std::pair<std::string, std::string>>& compartments) {
  std::string lists = "<listOfCompartments>";
  for (const auto& [id, outside] : compartments) {
    lists += "<compartment id=\"" + id + "\"";
    if (!outside.empty()) lists += " outside=\"" + outside + "\"";
    lists += "/>";
  }
  lists += "</listOfCompartments><listOfSpecies>";
  for (const auto& [id, outside] : compartments) {
    lists += "<species id=\"s_" + id + "\" compartment=\"" + id + "\" initialAmount=\"1\"/>";
  }
  return l2v1(lists + "</listOfSpecies>");
}

BCompartment* compartmentOf(OBInterface* handle) { return dynamic_cast<BCompartment*>(componentOf(handle)); }

std::vector<std::string> memberNames(const BCompartment& compartment) {
  std::vector<std::string> names;
  for (const BCompartment* member : compartment.getCompartments()) names.push_back(member->getName());
  return names;
}

// However the file orders them, each owner's members follow the file's
// order and the tree lists every compartment's members (and their species)
// before its own species; a chain of thousands nests whole.
TEST_F(SbmlHostTest, ReadNestsCompartmentsInFileOrderAtAnyDepth) {
  OBInterface* m = readText(compartmentTree(
      {{"d", "b"}, {"a", ""}, {"b", "a"}, {"c", "a"}, {"e", "b"}, {"f", ""}, {"g", "f"}}));
  EXPECT_EQ(names(m, "compartment"), (std::vector<std::string>{"a", "b", "d", "e", "c", "f", "g"}));
  std::map<std::string, BCompartment*> byName;
  for (OBInterface* h : children(m, "compartment")) byName[compartmentOf(h)->getName()] = compartmentOf(h);
  EXPECT_EQ(memberNames(*byName.at("a")), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(memberNames(*byName.at("b")), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(memberNames(*byName.at("f")), (std::vector<std::string>{"g"}));
  for (const char* top : {"a", "f"}) EXPECT_EQ(byName.at(top)->getOwner(), nullptr);
  EXPECT_EQ(byName.at("d")->getOwner(), byName.at("b"));
  EXPECT_EQ(names(m, "species"), (std::vector<std::string>{"s_d", "s_e", "s_b", "s_c", "s_a", "s_g", "s_f"}));
  EXPECT_EQ(host().getString(children(m, "species").at(0), "Name"), "s_d");
  host().call(m, "delete");

  std::vector<std::pair<std::string, std::string>> chain;
  for (size_t i = 0; i < 3000; ++i) chain.emplace_back("c" + std::to_string(i), i ? "c" + std::to_string(i - 1) : "");
  m = readText(compartmentTree(chain), {"skipcc"});
  const std::vector<OBInterface*> compartments = children(m, "compartment");
  ASSERT_EQ(compartments.size(), 3000u);
  size_t depth = 0;
  for (const BCompartment* c = compartmentOf(compartments.back()); c->getOwner(); c = c->getOwner()) ++depth;
  EXPECT_EQ(depth, 2999u);
  EXPECT_EQ(compartmentOf(compartments.at(1))->getOwner(), compartmentOf(compartments.at(0)));
}

// Outside references that come back to where they started are refused
// before anything is made, naming a compartment of the loop.
TEST_F(SbmlHostTest, ReadRefusesOutsideLoopsAtOnce) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> compartments;
    std::vector<std::string> loop;
  };
  std::vector<std::pair<std::string, std::string>> long_loop;
  for (size_t i = 0; i < 5000; ++i) long_loop.emplace_back("c" + std::to_string(i), "c" + std::to_string((i + 1) % 5000));
  const Row rows[] = {
      {"self", {{"a", "a"}}, {"a"}},
      {"pair", {{"a", "b"}, {"b", "a"}}, {"a", "b"}},
      {"loop reached from a chain", {{"x", "a"}, {"a", "b"}, {"b", "a"}, {"y", ""}}, {"a", "b"}},
      {"loop of 5,000", long_loop, {"c0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HostCallError error =
        expectError([&] { readText(compartmentTree(row.compartments)); }, "Kestrion:SBML_COMPARTMENT_OUTSIDE_LOOP");
    bool named = false;
    for (const std::string& id : row.loop) named = named || error.message.find("'" + id + "'") != std::string::npos;
    EXPECT_TRUE(named) << error.message;
    EXPECT_EQ(modelCount(), 0u);
  }
}

}  // namespace
}  // namespace sbmltest
