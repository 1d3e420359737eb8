// The read hands libSBML the very text it measured, and measures it as
// libSBML reads it: zip archives that two readers would read differently,
// level 1 documents whose level or formulas are spelled as only libSBML
// reads them, function definitions whose calls expand beyond any budget,
// documents of more elements than the read's memory bound, and a file
// replaced between the measure and the parse.  Each is refused with the
// read's own error or read within its bounds, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLReadInput.hpp"

namespace sbmltest {
namespace {

// A zip file that two readers read differently: the benign model's entry
// and directory, then an archive of the hostile model whose end record's
// offsets count from the hostile archive's start.  Read as they stand, the
// offsets name the benign model's directory (the benign text is padded so
// that both directories stand at the same offset); shifted by the bytes
// before the hostile archive, as some readers shift them, they name the
// hostile model.
std::string twoReadingsZip(const std::string& benign, const std::string& hostile) {
  const std::string hostileArchive = zipArchive({{"m.xml", hostile}}, true);
  std::string padded = benign;
  padded.append(hostile.size() - benign.size(), ' ');
  const std::string benignArchive = zipArchive({{"m.xml", padded}}, true);
  // The benign archive without its end record (22 bytes).
  return benignArchive.substr(0, benignArchive.size() - 22) + hostileArchive;
}

// A level 1 version 2 model whose one reaction's kinetic law has the
// formula k + k + ... + A of terms terms; level is the <sbml> element's
// level attribute (name and value) and formula the kinetic law's formula
// attribute's name.
std::string levelOneSum(const std::string& level, const std::string& formula, size_t terms) {
  std::string sum;
  sum.reserve(2 * terms);
  for (size_t i = 1; i < terms; ++i) sum += "k+";
  sum += "A";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level1\" xmlns:q=\"urn:q\" " + level + " version=\"2\">\n"
         "<model name=\"m\"><listOfCompartments><compartment name=\"c\" volume=\"1\"/></listOfCompartments>"
         "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
         "<listOfParameters><parameter name=\"k\" value=\"1\"/></listOfParameters>"
         "<listOfReactions><reaction name=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
         "</listOfReactants><kineticLaw " + formula + "=\"" + sum + "\"/></reaction></listOfReactions>"
         "</model>\n</sbml>\n";
}

// Files the measure once read otherwise than libSBML (zip offsets, level
// and formula attributes), files whose unit check expanded calls without
// end, and files of more elements than the read's memory bound: each row is
// read as a new user reads it, on a thread with a small stack, and is
// refused with the read's own error or read within bounded memory.
TEST_F(SbmlHostTest, ReadRefusesOrReadsWhatTheMeasureOnceMisread) {
  struct Row {
    const char* name;
    std::function<std::string()> file;  // makes the file; its path
    const char* id;                     // the refusal, or null when it reads
    std::string rateHolds = {};         // when it reads: a text its rate holds
    size_t rateTerms = 0;               // and the terms of its sum (0: not a sum)
    bool unitsSkipped = false;          // and whether its units go unchecked
  };
  const std::string deep = withRate(nestedSum(10000));
  const std::string small = withRate(longSum(12));
  const auto file = [](const char* name, std::string text) {
    return [name, text = std::move(text)] { return writeTempFile(name, text); };
  };
  const std::string before = "#!/bin/sh\nexit 0\n";
  const Row rows[] = {
      // One archive, two readings.
      {"zip whose raw offsets name another file", file("z1.zip", twoReadingsZip(small, deep)),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"zip after bytes its offsets leave out", file("z2.zip", before + zipArchive({{"m.xml", small}})),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"zip after bytes its offsets count",
       file("z3.zip", before + zipArchive({{"m.xml", small}}, false, static_cast<uint32_t>(before.size()))),
       nullptr, "k", 12},
      // Level 1 as libSBML reads it: the level as a number, attributes by
      // their local name.
      {"level \"01\", a sum of 1,000,000 terms", file("l1.xml", levelOneSum("level=\"01\"", "formula", 1000000)),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"level \" 1\", a sum of 1,000,000 terms", file("l2.xml", levelOneSum("level=\" 1\"", "formula", 1000000)),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"level \"+1\", a sum of 1,000,000 terms", file("l3.xml", levelOneSum("level=\"+1\"", "formula", 1000000)),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"level 2^32 + 1, a sum of 1,000,000 terms",
       file("l4.xml", levelOneSum("level=\"4294967297\"", "formula", 1000000)), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"prefixed level, a sum of 1,000,000 terms", file("l5.xml", levelOneSum("q:level=\"1\"", "formula", 1000000)),
       "Kestrion:SBML_MATH_TOO_DEEP"},
      {"prefixed formula, a sum of 1,000,000 terms",
       file("l6.xml", levelOneSum("level=\"1\"", "q:formula", 1000000)), "Kestrion:SBML_MATH_TOO_DEEP"},
      {"level \"01\", a sum of 3,000 terms", file("l7.xml", levelOneSum("level=\"01\"", "formula", 3000)), nullptr,
       "k", 3000, true},
      {"prefixed formula, a sum of 3,000 terms", file("l8.xml", levelOneSum("level=\"1\"", "q:formula", 3000)),
       nullptr, "k", 3000, true},
      // Calls of function definitions, as libSBML's unit check expands them.
      {"a chain of 2 functions", file("f1.xml", functionChain(2)), nullptr, "f_2", 0, false},
      {"a chain of 20 functions", file("f2.xml", functionChain(20)), nullptr, "f_20", 0, true},
      {"a chain of 24 functions", file("f3.xml", functionChain(24)), nullptr, "f_24", 0, true},
      {"a chain of 30 functions", file("f4.xml", functionChain(30)), nullptr, "f_30", 0, true},
      {"a chain of 30 functions, defined backwards", file("f5.xml", functionChain(30, true)), nullptr, "f_30", 0,
       true},
      {"calls nested 8 deep, each argument used four times", file("f6.xml", nestedCalls(8)), nullptr, "g", 0, true},
      // Elements, as the read's memory bound counts them.
      {"gzip of 5,000,000 annotation elements", file("e1.xml.gz", gzipped(annotationOf(5000000))),
       "Kestrion:SBML_TOO_MANY_ELEMENTS"},
      {"gzip of 20,000,000 annotation elements", file("e2.xml.gz", gzipped(annotationOf(20000000))),
       "Kestrion:SBML_TOO_MANY_ELEMENTS"},
      {"gzip of 400,000 compartments", file("e3.xml.gz", gzipped(compartments(400000))),
       "Kestrion:SBML_TOO_MANY_ELEMENTS"},
      {"200,000 annotation elements", file("e4.xml", annotationOf(200000)), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = row.file();
    readCraftedFile(path, row.id, [&](OBInterface* m) {
      const std::vector<OBInterface*> reactions = children(m, "reaction");
      if (!row.rateHolds.empty()) {
        ASSERT_EQ(reactions.size(), 1u);
        const std::string rate = host().getString(reactions.at(0), "ReactionRate");
        EXPECT_NE(rate.find(row.rateHolds), std::string::npos) << rate.substr(0, 200);
        if (row.rateTerms) {
          EXPECT_EQ(termsOf(rate).size(), row.rateTerms);
        }
      }
      EXPECT_EQ(warningCount("Kestrion:SBML_UNIT_CHECK_SKIPPED"), row.unitsSkipped ? 1u : 0u);
    });
    std::remove(path.c_str());
  }
}

// A model of one reaction with n reactants and n products, each its own
// species, the first of which states both an initial amount and an initial
// concentration (an error only libSBML's general check finds).
std::string reactionOfManyTerms(size_t n) {
  std::string species;
  std::string reactants;
  std::string products;
  for (size_t i = 0; i < 2 * n; ++i) {
    const std::string id = "s" + std::to_string(i);
    species += "<species id=\"" + id + "\" compartment=\"c\" initialAmount=\"1\"" +
               (i == 0 ? " initialConcentration=\"1\"/>" : "/>");
    (i < n ? reactants : products) += "<speciesReference species=\"" + id + "\"/>";
  }
  return l2v1("<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>" +
              species + "</listOfSpecies><listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>"
              "<listOfReactions><reaction id=\"r\"><listOfReactants>" + reactants +
              "</listOfReactants><listOfProducts>" + products + "</listOfProducts><kineticLaw>" +
              math("<apply><times/><ci>k</ci><ci>s0</ci></apply>") +
              "</kineticLaw></reaction></listOfReactions>");
}

// The warnings of checks left out each name their category: the text of
// each, in order, holds "This file's <category> consistency was not
// checked".
void expectCategoriesLeftOut(const std::vector<std::string>& warnings, const std::vector<std::string>& categories) {
  ASSERT_EQ(warnings.size(), categories.size());
  for (size_t i = 0; i < categories.size(); ++i) {
    EXPECT_NE(warnings[i].find("This file's " + categories[i] + " consistency was not checked"), std::string::npos)
        << warnings[i];
  }
}

// libSBML's general, MathML and unit checks look each reference up among
// every component, each at a pace of its own (the estimate: 2, 5 and 16 ns
// per pair): a read leaves out each category whose time does not fit in
// what those before it left of its allowance of 2 s, with a warning naming
// it, so that its time grows with the file, and reads the model all the
// same; the categories that run find the file's error (a general one).
TEST_F(SbmlHostTest, LookupChecksAreLeftOutPastTheirBudget) {
  struct Row {
    size_t terms;  // of each side
    std::vector<std::string> leftOut;
  };
  // 2n references and 2 names times 2n + 3 quantities: at 7,500 the
  // general check takes 0.45 s, MathML 1.1 s and the unit check 3.6 s.
  for (const Row& row : {Row{100, {}}, Row{7500, {"unit"}}}) {
    SCOPED_TRACE(row.terms);
    host().clearLogs();
    OBInterface* m = readText(reactionOfManyTerms(row.terms));
    expectCategoriesLeftOut(warningTexts("Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED"), row.leftOut);
    EXPECT_EQ(warningCount("Kestrion:InvalidSBMLFileWithMessage"), 1u);
    EXPECT_EQ(children(m, "species").size(), 2 * row.terms);
    const std::map<std::pair<std::string, std::string>, double> nets = engineNets(m);
    EXPECT_EQ(nets.size(), 2 * row.terms);
    EXPECT_EQ(nets.at({"s0", "r"}), -1);
    EXPECT_EQ(nets.at({"s" + std::to_string(2 * row.terms - 1), "r"}), 1);
    host().call(m, "delete");
  }
}

// Files whose consistency check looks components up by attribute, n of
// each, beside a compartment "flaw" whose species states both an initial
// amount and an initial concentration (an error only libSBML's general
// check finds): species each in a compartment of its own, parameters each
// set by an assignment rule, events each assigning a parameter of its own,
// unit definitions each the units of one parameter, and a chain of
// compartments each outside the one before.
std::string lookupShape(const std::string& shape, size_t n) {
  std::string compartments = "<compartment id=\"flaw\" size=\"1\"/>";
  std::string species = "<species id=\"x\" compartment=\"flaw\" initialAmount=\"1\" initialConcentration=\"1\"/>";
  std::string parameters;
  std::string units;
  std::string rules;
  std::string events;
  for (size_t i = 0; i < n; ++i) {
    const std::string at = std::to_string(i);
    if (shape == "species") {
      compartments += "<compartment id=\"c" + at + "\" size=\"1\"/>";
      species += "<species id=\"s" + at + "\" compartment=\"c" + at + "\" initialAmount=\"1\"/>";
    } else if (shape == "chain") {
      compartments += "<compartment id=\"c" + at + "\" size=\"1\"" +
                      (i > 0 ? " outside=\"c" + std::to_string(i - 1) + "\"/>" : std::string("/>"));
    } else if (shape == "units") {
      units += "<unitDefinition id=\"u" + at + "\"><listOfUnits><unit kind=\"mole\" multiplier=\"" + at +
               "1\"/></listOfUnits></unitDefinition>";
      parameters += "<parameter id=\"p" + at + "\" value=\"1\" units=\"u" + at + "\"/>";
    } else {
      parameters += "<parameter id=\"p" + at + "\" value=\"0\" constant=\"false\"/>";
      if (shape == "rules") rules += "<assignmentRule variable=\"p" + at + "\">" + math("<cn>1</cn>") + "</assignmentRule>";
      if (shape == "events") {
        events += "<event><trigger>" + math("<apply><gt/><ci>p" + at + "</ci><cn>1</cn></apply>") +
                  "</trigger><listOfEventAssignments><eventAssignment variable=\"p" + at + "\">" +
                  math("<cn>1</cn>") + "</eventAssignment></listOfEventAssignments></event>";
      }
    }
  }
  const auto list = [](const char* name, const std::string& content) {
    return content.empty() ? std::string() : "<" + std::string(name) + ">" + content + "</" + name + ">";
  };
  return l2v1(list("listOfUnitDefinitions", units) + list("listOfCompartments", compartments) +
              list("listOfSpecies", species) + list("listOfParameters", parameters) + list("listOfRules", rules) +
              list("listOfEvents", events));
}

// libSBML's checks also look up by attribute (a species' compartment, a
// compartment's outside chain, a rule's or event assignment's variable, a
// component's units) in lists they search one by one: the measure counts
// those lookups and the lists they search, and a read leaves out the
// categories of checks whose time does not fit its allowance, with a
// warning each, and reads the whole model; a small file of each shape is
// checked in full, and the error found wherever the general check ran.
TEST_F(SbmlUserUnitTest, LookupsByAttributeCountInTheCheckBudget) {
  struct Row {
    const char* shape;
    size_t small;
    size_t large;  // a little past the least size whose lookups pass the allowance
    // The counts of the large file, by hand: lookups of each kind and the
    // steps of the outside chains.
    size_t compartmentLookups, variableLookups, unitLookups, outsideSteps;
    // The shape's own lookups (or steps), the list each searches and the
    // estimate's nanoseconds per entry for the category it loads most:
    // past the allowance at the large size.
    size_t ownLookups, listSearched, nanosecondsPerEntry;
    // The components of one kind the read makes: n and the fixed ones.
    const char* kind;
    size_t fixed;
    // The categories the read of the large file leaves out.
    std::vector<std::string> leftOut;
  };
  using namespace kstr::sbml;
  const size_t sp = 9300;  // species in as many compartments
  const size_t ru = 9300;  // rules or events
  const size_t un = 6400;  // unit definitions
  const size_t ch = 1010;  // compartments of the chain
  const std::vector<Row> rows = {
      // Each species' compartment among the n + 1 compartments (24 ns
      // general, 16 unit).
      {"species", 50, sp, sp + 1, 0, 0, 0, sp, sp + 1, 24, "species", 1, {"general"}},
      // Each variable among the compartment, the species and the parameters
      // (5 ns general, 1 MathML, 24 unit, 2 modelling practice).
      {"rules", 50, ru, 1, ru, 0, 0, ru, ru + 2, 24, "rule", 0, {"unit"}},
      // And each trigger's name among the parameters, events and their
      // assignments (2, 5 and 16 ns).
      {"events", 50, ru, 1, ru, 0, 0, ru, ru + 2, 24, "event", 0, {"MathML", "unit"}},
      // Each parameter's units among the unit definitions (8 ns identifier,
      // 50 unit).
      {"units", 50, un, 1, 0, un, 0, un, un, 50, "parameter", 0, {"unit"}},
      // Compartment i (from 0) is i steps below the chain's top (4 ns
      // general).
      {"chain", 50, ch, ch - 1 + 1, 0, 0, ch * (ch - 1) / 2, ch * (ch - 1) / 2, ch + 1, 4, "compartment", 1,
       {"general"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    const InputShape large = measureInputShape(lookupShape(row.shape, row.large));
    EXPECT_EQ(large.compartmentLookups, row.compartmentLookups);
    EXPECT_EQ(large.variableLookups, row.variableLookups);
    EXPECT_EQ(large.unitLookups, row.unitLookups);
    EXPECT_EQ(large.outsideSteps, row.outsideSteps);
    EXPECT_GT(row.ownLookups * row.listSearched * row.nanosecondsPerEntry, kConsistencyCheckBudget);
    for (const size_t n : {row.small, row.large}) {
      SCOPED_TRACE(n);
      host().clearLogs();
      OBInterface* m = readText(lookupShape(row.shape, n));
      const std::vector<std::string> leftOut = n == row.small ? std::vector<std::string>{} : row.leftOut;
      expectCategoriesLeftOut(warningTexts("Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED"), leftOut);
      const bool generalRan = std::find(leftOut.begin(), leftOut.end(), "general") == leftOut.end();
      EXPECT_EQ(warningCount("Kestrion:InvalidSBMLFileWithMessage"), generalRan ? 1u : 0u);
      EXPECT_EQ(children(m, row.kind).size(), n + row.fixed);
      host().call(m, "delete");
      // The unit definitions were registered as user units.
      removeUserUnits();
    }
  }
}

// n one-line function definitions, each called once in the assignment
// rule of one of n / 200 parameters (200 calls to a rule), beside the
// compartment "flaw" whose species states both an initial amount and an
// initial concentration (an error only libSBML's general check finds).
std::string functionCalls(size_t n) {
  std::string functions;
  std::string parameters;
  std::string rules;
  for (size_t i = 0; i < n; ++i) {
    functions += "<functionDefinition id=\"f" + std::to_string(i) + "\">" +
                 math("<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci><cn>2</cn></apply></lambda>") +
                 "</functionDefinition>";
  }
  for (size_t r = 0; r < n / 200; ++r) {
    const std::string p = "p" + std::to_string(r);
    std::string calls;
    for (size_t i = r * 200; i < (r + 1) * 200; ++i) calls += "<apply><ci>f" + std::to_string(i) + "</ci><cn>1</cn></apply>";
    parameters += "<parameter id=\"" + p + "\" value=\"0\" constant=\"false\"/>";
    rules += "<assignmentRule variable=\"" + p + "\">" + math("<apply><plus/>" + calls + "</apply>") + "</assignmentRule>";
  }
  return l2v1("<listOfFunctionDefinitions>" + functions + "</listOfFunctionDefinitions>" +
              "<listOfCompartments><compartment id=\"flaw\" size=\"1\"/></listOfCompartments>"
              "<listOfSpecies><species id=\"x\" compartment=\"flaw\" initialAmount=\"1\" initialConcentration=\"1\"/>"
              "</listOfSpecies><listOfParameters>" + parameters + "</listOfParameters><listOfRules>" + rules +
              "</listOfRules>");
}

// libSBML's general, MathML and unit checks look each call up among the
// function definitions one by one (the estimate: 20, 56 and 45 ns per
// pair): the measure counts the calls and the definitions, and a read whose
// calls times definitions pass what the general check leaves of the
// allowance leaves the MathML checks out with a warning and reads the whole
// model; the general checks find the file's error.
TEST_F(SbmlHostTest, FunctionCallsCountInTheCheckBudget) {
  using namespace kstr::sbml;
  // A little past the least number whose calls times definitions pass it:
  // the general checks take 0.58 s, the MathML checks 1.6 s.
  const size_t large = 5400;
  ASSERT_GT(large * large * (20 + 56), kConsistencyCheckBudget);
  const InputShape shape = measureInputShape(functionCalls(large));
  EXPECT_EQ(shape.functionCalls, large);
  EXPECT_EQ(shape.functionDefinitions, large);
  for (const size_t n : {size_t{400}, large}) {
    SCOPED_TRACE(n);
    host().clearLogs();
    OBInterface* m = readText(functionCalls(n));
    expectCategoriesLeftOut(warningTexts("Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED"),
                            n == large ? std::vector<std::string>{"MathML"} : std::vector<std::string>{});
    EXPECT_EQ(warningCount("Kestrion:InvalidSBMLFileWithMessage"), 1u);
    EXPECT_EQ(children(m, "parameter").size(), n / 200);
    EXPECT_EQ(children(m, "rule").size(), n / 200);
    host().call(m, "delete");
  }
}

// The level 1 rows above through the options "skipcc" and through
// "qesbmlvalidate": the same measure refuses them before libSBML parses.
TEST_F(SbmlHostTest, LevelOneFormulasAreMeasuredOnEveryPath) {
  const std::string path = writeTempFile("l1-every.xml", levelOneSum("level=\" 01 \"", "q:formula", 1000000));
  onSmallStack([&] {
    expectError([&] { host().call(service(), "sbmlread", {host().str(path.c_str()), host().cell({host().str("skipcc")})}, 1); },
                "Kestrion:SBML_MATH_TOO_DEEP");
    const std::vector<std::vector<std::string>> lists = validate(path);
    ASSERT_EQ(lists.at(0).size(), 1u);
    EXPECT_NE(lists.at(0).at(0).find("too deep"), std::string::npos) << lists.at(0).at(0);
  });
  EXPECT_EQ(modelCount(), 0u);
  std::remove(path.c_str());
}

// A file replaced between the measure and the parse (as a save in progress
// or a sync client replaces it): the parse reads what was measured, not
// what the file holds by then.
TEST_F(SbmlHostTest, ParseReadsTheTextThatWasMeasured) {
  struct Row {
    const char* name;
    std::string measured;
    std::string swappedIn;
    const char* id;  // the refusal, or null: the measured model reads
  };
  const std::string deep = withRate(nestedSum(10000));
  const std::string small = withRate(longSum(12));
  const Row rows[] = {
      {"a small model, then a deep one", small, deep, nullptr},
      {"a deep model, then a small one", deep, small, "Kestrion:SBML_MATH_TOO_DEEP"},
      {"a small model, then no file", small, "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* name : {"swapped.xml", "swapped.xml.gz"}) {
      const bool gz = std::string(name).find(".gz") != std::string::npos;
      const std::string path = writeTempFile(name, gz ? gzipped(row.measured) : row.measured);
      size_t swaps = 0;
      kstr::sbml::ReadInput::setAfterMeasureHook([&](const std::string& measured) {
        ++swaps;
        std::remove(measured.c_str());
        if (!row.swappedIn.empty()) writeTempFile(name, gz ? gzipped(row.swappedIn) : row.swappedIn);
      });
      onSmallStack([&] {
        if (row.id) {
          expectError([&] { readFile(path); }, row.id);
          return;
        }
        OBInterface* m = readFile(path);
        const std::vector<OBInterface*> reactions = children(m, "reaction");
        ASSERT_EQ(reactions.size(), 1u);
        EXPECT_EQ(termsOf(host().getString(reactions.at(0), "ReactionRate")), expectedLongSum(12));
        host().call(m, "delete");
      });
      kstr::sbml::ReadInput::setAfterMeasureHook(nullptr);
      EXPECT_EQ(swaps, 1u);
      EXPECT_EQ(modelCount(), 0u);
      std::remove(path.c_str());
    }
  }
}

// A DOCTYPE that declares entities makes libxml2 keep them in a document
// of its own; the measure frees it (the sanitizer build's leak check
// fails otherwise), and measures the text as it does without it.
TEST(SbmlInputMeasure, MeasureOfADoctypeWithEntitiesKeepsNothing) {
  const std::string model = withRate(longSum(12));
  const size_t declarationEnd = model.find("?>") + 2;
  const std::string declared = model.substr(0, declarationEnd) +
                               "\n<!DOCTYPE sbml [ <!ENTITY e \"entity text\"> <!ENTITY f \"more\"> ]>" +
                               model.substr(declarationEnd);
  const kstr::sbml::InputShape plain = kstr::sbml::measureInputShape(model);
  const kstr::sbml::InputShape shape = kstr::sbml::measureInputShape(declared);
  EXPECT_TRUE(shape.measured);
  EXPECT_EQ(shape.deepestNesting, plain.deepestNesting);
  EXPECT_EQ(shape.formulas, plain.formulas);
  EXPECT_EQ(shape.unitCheckWork, plain.unitCheckWork);
  EXPECT_EQ(shape.elements, plain.elements);
}

// Archives as users make them: a bzip2 or gzip file of several streams
// (parallel bzip2 tools write one for each block; files joined with cat),
// a zip archive whose first entry is a folder (zip -r), and one of two
// models.  Every stream is read; the first file of an archive is read,
// named in a warning when there are several; what cannot be read whole (a
// stream cut short, before a gzip trailer too, or bytes after the last
// stream) is refused.
TEST_F(SbmlHostTest, ArchivesAsUsersMakeThemAreReadWhole) {
  struct Row {
    const char* name;
    std::string path;
    const char* refusal;        // or null: it reads
    size_t rateTerms = 0;       // the terms of the rate read
    std::string named = {};     // the file a warning names, or none
  };
  const std::string model = withRate(longSum(3000));
  const std::string other = withRate(longSum(12));
  const size_t half = model.size() / 2;
  const std::string stream = bzipped(model);
  const std::string packed = gzipped(model);
  const Row rows[] = {
      {"bzip2 of one stream", writeTempFile("one.xml.bz2", stream), nullptr, 3000},
      {"bzip2 of two streams", writeTempFile("two.xml.bz2", bzipped(model.substr(0, half)) + bzipped(model.substr(half))),
       nullptr, 3000},
      {"bzip2 of a stream for every 1,000 bytes",
       writeTempFile("many.xml.bz2",
                     [&] {
                       std::string joined;
                       for (size_t at = 0; at < model.size(); at += 1000) joined += bzipped(model.substr(at, 1000));
                       return joined;
                     }()),
       nullptr, 3000},
      {"two models joined with cat", writeTempFile("cat.xml.bz2", bzipped(other) + bzipped(other)),
       "Kestrion:FatalSBMLReadError"},
      {"bzip2 then bytes that start no stream", writeTempFile("trail.xml.bz2", stream + "not bzip2"),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"bzip2 cut short", writeTempFile("cut.xml.bz2", stream.substr(0, stream.size() - 10)),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"gzip of two members", writeTempFile("two.xml.gz", gzipped(model.substr(0, half)) + gzipped(model.substr(half))),
       nullptr, 3000},
      {"gzip cut before its trailer", writeTempFile("untrailed.xml.gz", packed.substr(0, packed.size() - 8)),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"gzip cut short", writeTempFile("cut.xml.gz", packed.substr(0, packed.size() / 2)),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"gzip then bytes that start no member", writeTempFile("trail.xml.gz", packed + "not gzip"),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"gzip then zero bytes", writeTempFile("zeros.xml.gz", packed + std::string(512, '\0')),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      {"zip of a folder and the model in it", writeTempFile("folder.zip", zipArchive({{"models/", ""}, {"models/m.xml", model}})),
       nullptr, 3000},
      {"zip of two models", writeTempFile("two.zip", zipArchive({{"d/", ""}, {"d/a.xml", model}, {"d/b.xml", other}})),
       nullptr, 3000, "d/a.xml"},
      {"zip of folders only", writeTempFile("folders.zip", zipArchive({{"a/", ""}, {"a/b/", ""}})),
       "Kestrion:SBML_FILE_NOT_READABLE"},
      // Known by their first bytes, whatever the name says.
      {"gzip named .GZ", writeTempFile("upper.xml.GZ", gzipped(model)), nullptr, 3000},
      {"gzip named .xml", writeTempFile("gzipped.xml", gzipped(model)), nullptr, 3000},
      {"bzip2 named .xml", writeTempFile("bzipped.xml", stream), nullptr, 3000},
      {"bzip2 named .BZ2", writeTempFile("upper.xml.BZ2", stream), nullptr, 3000},
      {"zip named .sbml", writeTempFile("zipped.sbml", zipArchive({{"m.xml", model}})), nullptr, 3000},
      {"zip named .ZIP", writeTempFile("upper.ZIP", zipArchive({{"m.xml", model}})), nullptr, 3000},
      {"plain text named .gz", writeTempFile("plain.xml.gz", model), nullptr, 3000},
      {"plain text named .bz2", writeTempFile("plain.xml.bz2", model), nullptr, 3000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host().clearLogs();
    readCraftedFile(row.path, row.refusal, [&](OBInterface* m) {
      const std::vector<OBInterface*> reactions = children(m, "reaction");
      ASSERT_EQ(reactions.size(), 1u);
      EXPECT_EQ(termsOf(textOf(host().get(reactions[0], "ReactionRate"))).size(), row.rateTerms);
    });
    const std::vector<std::string> warnings = warningTexts("Kestrion:SBML_ZIP_FIRST_FILE_READ");
    EXPECT_EQ(warnings.size(), row.named.empty() ? 0u : 1u);
    if (!row.named.empty() && !warnings.empty()) {
      EXPECT_NE(warnings[0].find("holds 2 files; its first file, '" + row.named + "', is read"), std::string::npos)
          << warnings[0];
    }
  }
}

// A CDATA section is read as long as libxml2 (which libSBML parses with)
// takes one; a longer one is refused saying so and where it begins, never
// with a bare fatal error.  Plain text of the same length is read.
TEST_F(SbmlHostTest, CdataSectionsPastTheParsersLimitAreRefusedSayingSo) {
  struct Row {
    const char* name;
    std::string note;    // the note's paragraph content
    bool gzip;
    const char* refusal; // or null: it reads
  };
  const auto cdata = [](size_t bytes) { return "<![CDATA[" + std::string(bytes, 'c') + "]]>"; };
  const Row rows[] = {
      {"CDATA of 9,000,000 bytes", cdata(9000000), false, nullptr},
      {"CDATA of 10,000,000 bytes", cdata(10000000), false, "Kestrion:SBML_CDATA_TOO_LONG"},
      {"CDATA of 12,000,000 bytes", cdata(12000000), false, "Kestrion:SBML_CDATA_TOO_LONG"},
      {"gzip of CDATA of 12,000,000 bytes", cdata(12000000), true, "Kestrion:SBML_CDATA_TOO_LONG"},
      {"text of 12,000,000 bytes", std::string(12000000, 't'), false, nullptr},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = l2v1("<notes>\n<p xmlns=\"http://www.w3.org/1999/xhtml\">\n" + row.note +
                                  "</p></notes>\n" + kOneCompartment);
    const std::string path =
        writeTempFile("cdata-" + std::to_string(index++) + (row.gzip ? ".xml.gz" : ".xml"), row.gzip ? gzipped(text) : text);
    readCraftedFile(path, row.refusal, [](OBInterface* m) { EXPECT_NE(m, nullptr); });
    if (row.refusal) {
      const std::optional<HostCallError> error = TestHost::errorOf([&] { readFile(path); });
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->message.find("holds a CDATA section, beginning on line 6, longer than libxml2"),
                std::string::npos)
          << error->message;
    }
  }
}

// "sbmlwrite" writes plain SBML: a name under which the read takes only
// compressed data is refused before the file is touched, and every other
// name is written and reads back.
TEST_F(SbmlHostTest, WriteRefusesNamesThatSayCompressed) {
  OBInterface* m = readText(withRate(longSum(12)));
  struct Row {
    const char* name;
    const char* refusedAs;  // the ending the message names, or null: written
  };
  const Row rows[] = {
      {"out.xml.bz2", ".bz2"}, {"out.zip", ".zip"}, {"out.xml.gz", ".gz"}, {"OUT.XML.BZ2", ".bz2"},
      {"out.xml", nullptr}, {"out.sbml", nullptr}, {"out.gzip", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = tempPath(row.name);
    std::remove(path.c_str());
    if (row.refusedAs) {
      const HostCallError error = expectError(
          [&] { host().call(service(), "sbmlwrite", {host().handle(m), host().str(path.c_str())}); },
          "Kestrion:SBMLWriteFailed");
      EXPECT_EQ(error.message, "Unable to write the SBML file '" + path +
                                   "': the file would hold plain SBML, and a name ending in '" + row.refusedAs +
                                   "' says it is compressed.");
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    host().call(service(), "sbmlwrite", {host().handle(m), host().str(path.c_str())});
    OBInterface* back = readFile(path);
    EXPECT_EQ(children(back, "reaction").size(), 1u);
    host().call(back, "delete");
    std::remove(path.c_str());
  }
  host().call(m, "delete");
}

}  // namespace
}  // namespace sbmltest
