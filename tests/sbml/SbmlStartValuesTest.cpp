// The sizes a read gives compartments at t=0, and the species values they
// turn, against values worked out by hand: chains of compartments whose
// size rules read each other (20,000 directly, 2,000 through species) and
// rules nested near the evaluation's depth in a chain (one budget for the
// whole evaluation: past it a size is unknown, with the warning, and no
// crash), parameters read twice each through 60 rules (each worked out
// once), algebraic roots of sizes from 1e-17 to 1e20 to the last digit and
// shown as the capacity, every algebraic rule that names a compartment, a
// parameter its own rule fixes, and a species whose spatialSizeUnits are
// millilitres read by a size rule as the model holds it.  Rows that could
// end the process run in a child process, so that a crash or a hang is the
// row's failure.
#include <cstdio>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"

namespace sbmltest {
namespace {

std::string assignment(const std::string& variable, const std::string& content) {
  return "<assignmentRule variable=\"" + variable + "\">" + math(content) + "</assignmentRule>";
}

std::string algebraic(const std::string& content) { return "<algebraicRule>" + math(content) + "</algebraicRule>"; }

std::string minus(const std::string& a, const std::string& b) { return "<apply><minus/>" + a + b + "</apply>"; }

std::string ci(const std::string& id) { return "<ci>" + id + "</ci>"; }

std::string cn(const std::string& number) { return "<cn>" + number + "</cn>"; }

// What a row expects of a species of the model read: its units, its value
// and whether a warning says its value is kept as the file gives it.
struct SpeciesAtStart {
  const char* name;
  const char* units;
  double value;
  bool kept;
};

struct Row {
  const char* what;
  std::string lists;  // the model's lists
  std::vector<SpeciesAtStart> species;
  // A compartment's capacity as the model shows it, where the row looks.
  const char* compartment = nullptr;
  double capacity = 0;
};

// A model of the compartments (their elements' text), S (3 mol) in the
// first and the other species and lists given.
std::string lists(const std::string& compartments, const std::string& species, const std::string& rest) {
  return "<listOfCompartments>" + compartments + "</listOfCompartments><listOfSpecies>" + species +
         "</listOfSpecies>" + rest;
}

std::string species(const std::string& id, const std::string& compartment, const std::string& more = "") {
  return "<species id=\"" + id + "\" compartment=\"" + compartment + "\" initialAmount=\"3\" " + more + "/>";
}

// The cell sized by algebraic rules (and other lists), holding S.
std::string algebraicCell(const std::string& rules, const std::string& more = "") {
  return lists("<compartment id=\"cell\" constant=\"false\"/><compartment id=\"d\" size=\"2\" constant=\"false\"/>",
               species("S", "cell", "substanceUnits=\"mole\""), more + "<listOfRules>" + rules + "</listOfRules>");
}

// c1 ... cN, each ci sized by a rule reading c(i+1) through body (levels of
// its own), the last of size 2; S in c1, U in c(N-1) (one rule from the
// end).  With throughSpecies, ci's rule reads 2 Ti instead, Ti being 2 mol
// in c(i+1): every size is 2 again.
std::string chain(size_t count, const std::function<std::string(const std::string&)>& body,
                  bool throughSpecies = false) {
  std::string compartments;
  std::string between;
  std::string rules;
  for (size_t i = 1; i <= count; ++i) {
    const std::string id = "c" + std::to_string(i);
    const std::string next = "c" + std::to_string(i + 1);
    if (i == count) {
      compartments += "<compartment id=\"" + id + "\" size=\"2\"/>";
    } else if (throughSpecies) {
      compartments += "<compartment id=\"" + id + "\" constant=\"false\"/>";
      between += "<species id=\"T" + std::to_string(i) + "\" compartment=\"" + next + "\" initialAmount=\"2\"/>";
      rules += assignment(id, "<apply><times/>" + cn("2") + ci("T" + std::to_string(i)) + "</apply>");
    } else {
      compartments += "<compartment id=\"" + id + "\" constant=\"false\"/>";
      rules += assignment(id, body(next));
    }
  }
  return lists(compartments,
               species("S", "c1", "substanceUnits=\"mole\"") +
                   species("U", "c" + std::to_string(count - 1), "substanceUnits=\"mole\"") + between,
               "<listOfRules>" + rules + "</listOfRules>");
}

// Parameters p1 ... pN that may vary, pN of value 1; and the rules
// p1 = p2 + p2 ... p(N-1) = pN + pN.
std::string twiceEach(size_t count) {
  std::string parameters;
  for (size_t i = 1; i <= count; ++i) {
    parameters += "<parameter id=\"p" + std::to_string(i) + "\"" + (i == count ? " value=\"1\"" : "") +
                  " constant=\"false\"/>";
  }
  return "<listOfParameters>" + parameters + "</listOfParameters>";
}
std::string twiceEachRules(size_t count) {
  std::string rules;
  for (size_t i = 1; i < count; ++i) {
    const std::string next = ci("p" + std::to_string(i + 1));
    rules += assignment("p" + std::to_string(i), "<apply><plus/>" + next + next + "</apply>");
  }
  return rules;
}

std::string nested(const std::string& id, size_t levels) {
  return repeat("<apply><plus/>", levels) + ci(id) + repeat(cn("0") + "</apply>", levels);
}

std::string numberText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

class SbmlStartValuesTest : public SbmlUserUnitTest {
 protected:
  // What the model read from the text shows: for each species of the row,
  // its units, value and whether a warning keeps its value as given; the
  // compartment's capacity.
  std::string outcome(const Row& row, const std::string& text) {
    host().clearLogs();
    OBInterface* m = readText(text);
    std::ostringstream out;
    for (const SpeciesAtStart& expected : row.species) {
      for (OBInterface* found : children(m, "species")) {
        const auto* s = dynamic_cast<BSpecies*>(componentOf(found));
        if (s->getName() != expected.name) continue;
        bool kept = false;
        for (const char* id : {"Kestrion:SBMLSpeciesValueNotConverted", "Kestrion:SBMLSpeciesValueAsGiven"}) {
          for (const std::string& said : warningTexts(id)) {
            kept = kept || said.find("of species '" + s->getName() + "'") != std::string::npos;
          }
        }
        out << s->getName() << " " << s->getUnits() << " " << numberText(s->getInitialValue())
            << (kept ? " kept" : "") << "\n";
      }
    }
    if (row.compartment) {
      for (OBInterface* found : children(m, "compartment")) {
        if (componentOf(found)->getName() == row.compartment) {
          out << row.compartment << " " << numberText(qxGetScalar(host().get(found, "Capacity"))) << "\n";
        }
      }
    }
    return out.str();
  }

  // Checks what outcome gave against the row: names, units, warnings and
  // the capacity exactly, the species' values within rounding (a value
  // turned through a unit conversion factor).
  static void expectOutcome(const Row& row, const std::string& text) {
    std::istringstream lines(text);
    for (const SpeciesAtStart& s : row.species) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << "no line for " << s.name << " in:\n" << text;
      std::istringstream fields(line);
      std::string name, units, value, kept;
      fields >> name >> units >> value >> kept;
      EXPECT_EQ(name + " " + units + (kept.empty() ? "" : " " + kept),
                std::string(s.name) + " " + s.units + (s.kept ? " kept" : ""));
      EXPECT_DOUBLE_EQ(std::stod(value), s.value) << s.name;
    }
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, row.compartment ? std::string(row.compartment) + " " + numberText(row.capacity) + "\n" : "");
  }
};

// Chains past the budget of one evaluation and values read many times
// over, each in a child process on a thread whose stack is as small as a
// host's worker thread may have.
TEST_F(SbmlStartValuesTest, ChainsOfSizeRulesEndWithinOneBudget) {
  const Row rows[] = {
      // 19,999 rules from c1 to the size: past the budget c1 has none, and
      // S keeps its amount; U, one rule from the end, has the size 2.
      {"a chain of 20,000 compartments", chain(20000, [](const std::string& next) { return ci(next); }),
       {{"S", "mole", 3, true}, {"U", "mole/liter", 1.5, false}}},
      {"a chain of 2,000 compartments through species", chain(2000, nullptr, true),
       {{"S", "mole", 3, true}, {"U", "mole/liter", 1.5, false}}},
      // 19 rules nested 1,990 deep: only the last rule's size is within the
      // budget.
      {"20 compartments of rules nested 1,990 deep",
       chain(20, [](const std::string& next) { return nested(next, 1990); }),
       {{"S", "mole", 3, true}, {"U", "mole/liter", 1.5, false}}},
      // p1 = p2 + p2, ... p59 = p60 + p60, p60 = 1: p1 is 2^59, each value
      // worked out once (twice each would be 2^60 evaluations).
      {"parameters read twice each through 60 rules",
       lists("<compartment id=\"cell\" size=\"7\" constant=\"false\"/>", species("S", "cell", "substanceUnits=\"mole\""),
             twiceEach(60) + "<listOfRules>" +
                 assignment("cell", "<apply><divide/>" + ci("p1") + cn("288230376151711744") + "</apply>") +
                 twiceEachRules(60) + "</listOfRules>"),
       {{"S", "mole/liter", 1.5, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string text = l2v1(row.lists);
    const ChildRun run = runInChild(
        [&] {
          std::string seen;
          onSmallStack([&] { seen = outcome(row, text); });
          return seen;
        },
        120);
    EXPECT_TRUE(run.ended) << run.how;
    expectOutcome(row, run.text);
  }
}

TEST_F(SbmlStartValuesTest, AlgebraicSizesAndSpeciesReadBySizeRulesAreTheValuesWorkedOutByHand) {
  const std::string mL =
      "<listOfUnitDefinitions><unitDefinition id=\"mL\"><listOfUnits><unit kind=\"litre\" scale=\"-3\"/>"
      "</listOfUnits></unitDefinition></listOfUnitDefinitions>";
  const auto ruleWithAlgebraic = [](const std::string& rules) {
    return lists("<compartment id=\"cell\" constant=\"false\"/>", species("S", "cell", "substanceUnits=\"mole\""),
                 "<listOfParameters><parameter id=\"p\" constant=\"false\"/></listOfParameters><listOfRules>" + rules +
                     "</listOfRules>");
  };
  const Row rows[] = {
      {"cell - 1e-15", algebraicCell(algebraic(minus(ci("cell"), cn("1e-15")))),
       {{"S", "mole/liter", 3 / 1e-15, false}}, "cell", 1e-15},
      {"cell - 1e-17", algebraicCell(algebraic(minus(ci("cell"), cn("1e-17")))),
       {{"S", "mole/liter", 3 / 1e-17, false}}, "cell", 1e-17},
      {"cell - 1e20", algebraicCell(algebraic(minus(ci("cell"), cn("1e20")))),
       {{"S", "mole/liter", 3 / 1e20, false}}, "cell", 1e20},
      {"4 cell - 6", algebraicCell(algebraic(minus("<apply><times/>" + cn("4") + ci("cell") + "</apply>", cn("6")))),
       {{"S", "mole/liter", 2, false}}, "cell", 1.5},
      // Any size is a root: none is the size.
      {"an algebraic rule flat in the size", algebraicCell(algebraic(minus(ci("cell"), ci("cell")))),
       {{"S", "mole", 3, true}}},
      // The first rule may fix d instead; the second fixes the cell.
      {"two algebraic rules",
       algebraicCell(algebraic(minus(ci("cell"), ci("d"))) + algebraic(minus(ci("cell"), cn("0.5")))),
       {{"S", "mole/liter", 6, false}}, "cell", 0.5},
      // p varies, but its own assignment rule fixes it (4).
      {"a parameter fixed by its rule",
       ruleWithAlgebraic(assignment("p", cn("4")) +
                         algebraic(minus(ci("cell"), "<apply><divide/>" + ci("p") + cn("8") + "</apply>"))),
       {{"S", "mole/liter", 6, false}}, "cell", 0.5},
      // T: 1 mol in d of 1 litre, in mole/mL the model holds 0.001; the
      // cell's rule T * 2000 is 2 at the start, and S 3 mol in it 1.5.
      {"a size rule reading a species of spatialSizeUnits mL",
       lists("<compartment id=\"cell\" size=\"7\" constant=\"false\"/><compartment id=\"d\" size=\"1\"/>",
             species("S", "cell", "substanceUnits=\"mole\"") +
                 "<species id=\"T\" compartment=\"d\" initialAmount=\"1\" substanceUnits=\"mole\" "
                 "spatialSizeUnits=\"mL\"/>",
             "<listOfRules>" + assignment("cell", "<apply><times/>" + ci("T") + cn("2000") + "</apply>") +
                 "</listOfRules>")
           .insert(0, mL),
       {{"S", "mole/liter", 1.5, false}, {"T", "mole/mL", 0.001, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    expectOutcome(row, outcome(row, l2v1(row.lists)));
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
