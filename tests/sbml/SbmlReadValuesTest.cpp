// Values a file states in forms other than a plain number: a level 1
// stoichiometry over a denominator, a stoichiometryMath, a modifier that is
// also a term of its reaction, and NaN and INF outside species amounts.
// Each is read as the file means it (the expected values worked out here
// by hand), read as not given with a warning, or refused with an error that
// names the element and the attribute.  MathML's constants stay constants
// beside components named like them.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "core/QuantityComponent.hpp"
#include "model/Kelbor.hpp"
#include "reactions/BReaction.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

using Nets = std::map<std::pair<std::string, std::string>, double>;

std::string levelOne(const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" "
         "version=\"2\"><model name=\"m\">" + lists + "</model></sbml>";
}

// Species A, B and M in compartment c, a parameter k and one reaction r
// of these references and rate.
std::string reactionFile(const std::string& references, const std::string& rate = "<ci>k</ci>") {
  return l2v1("<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>"
              "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/>"
              "<species id=\"B\" compartment=\"c\" initialAmount=\"1\"/>"
              "<species id=\"M\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
              "<listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters><listOfReactions>"
              "<reaction id=\"r\" reversible=\"false\">" + references + "<kineticLaw>" + math(rate) +
              "</kineticLaw></reaction></listOfReactions>");
}

std::string stoichiometryMath(const std::string& content) {
  return "<stoichiometryMath>" + math(content) + "</stoichiometryMath>";
}

struct StoichiometryRow {
  const char* what;
  std::string text;
  Nets expected;
  std::vector<std::string> warnings;
  // The reaction's equation text, or "" when it is not checked.
  const char* equation;
};

TEST_F(SbmlHostTest, StoichiometryIsWhatTheFileMeans) {
  const StoichiometryRow rows[] = {
      {"level 1 stoichiometries over a denominator",
       levelOne("<listOfCompartments><compartment name=\"c\"/></listOfCompartments><listOfSpecies>"
                "<species name=\"A\" compartment=\"c\" initialAmount=\"1\"/>"
                "<species name=\"B\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies><listOfReactions>"
                "<reaction name=\"r\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\" "
                "stoichiometry=\"7\" denominator=\"10\"/></listOfReactants><listOfProducts><speciesReference "
                "species=\"B\" stoichiometry=\"3\" denominator=\"4\"/></listOfProducts><kineticLaw formula=\"1\"/>"
                "</reaction></listOfReactions>"),
       {{{"A", "r"}, -0.7}, {{"B", "r"}, 0.75}}, {}, ""},
      {"a constant stoichiometryMath, a quotient",
       reactionFile("<listOfReactants><speciesReference species=\"A\">" +
                    stoichiometryMath("<apply><divide/><cn>3</cn><cn>4</cn></apply>") +
                    "</speciesReference></listOfReactants><listOfProducts><speciesReference species=\"B\"/>"
                    "</listOfProducts>"),
       {{{"A", "r"}, -0.75}, {{"B", "r"}, 1}}, {}, ""},
      {"a constant stoichiometryMath, a rational number",
       reactionFile("<listOfReactants><speciesReference species=\"A\"/></listOfReactants><listOfProducts>"
                    "<speciesReference species=\"B\">" +
                    stoichiometryMath("<cn type=\"rational\"> 5 <sep/> 2 </cn>") +
                    "</speciesReference></listOfProducts>"),
       {{{"A", "r"}, -1}, {{"B", "r"}, 2.5}}, {}, ""},
      {"a stoichiometryMath that names a parameter is read as 1",
       reactionFile("<listOfReactants><speciesReference species=\"A\">" +
                    stoichiometryMath("<apply><times/><cn>2</cn><ci>k</ci></apply>") +
                    "</speciesReference></listOfReactants><listOfProducts><speciesReference species=\"B\"/>"
                    "</listOfProducts>"),
       {{{"A", "r"}, -1}, {{"B", "r"}, 1}}, {"Kestrion:StoichiometryMathNotSupported"}, ""},
      {"a modifier that is a reactant as well takes no second part",
       reactionFile("<listOfReactants><speciesReference species=\"A\" stoichiometry=\"2e-06\"/></listOfReactants>"
                    "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><listOfModifiers>"
                    "<modifierSpeciesReference species=\"A\"/></listOfModifiers>",
                    "<apply><times/><ci>k</ci><ci>A</ci></apply>"),
       {{{"A", "r"}, -2e-06}, {{"B", "r"}, 1}}, {}, "2e-06 A -> B"},
      {"a modifier that is a product of a tiny stoichiometry",
       reactionFile("<listOfReactants><speciesReference species=\"A\"/></listOfReactants><listOfProducts>"
                    "<speciesReference species=\"B\"/><speciesReference species=\"M\" stoichiometry=\"1e-17\"/>"
                    "</listOfProducts><listOfModifiers><modifierSpeciesReference species=\"M\"/></listOfModifiers>",
                    "<apply><times/><ci>k</ci><ci>M</ci></apply>"),
       {{{"A", "r"}, -1}, {{"B", "r"}, 1}, {{"M", "r"}, 1e-17}}, {}, "A -> B + 1e-17 M"},
      {"a modifier that is no term takes part on both sides",
       reactionFile("<listOfReactants><speciesReference species=\"A\"/></listOfReactants><listOfProducts>"
                    "<speciesReference species=\"B\"/></listOfProducts><listOfModifiers>"
                    "<modifierSpeciesReference species=\"M\"/></listOfModifiers>",
                    "<apply><times/><ci>k</ci><ci>M</ci></apply>"),
       {{{"A", "r"}, -1}, {{"B", "r"}, 1}}, {}, "A + M -> B + M"},
  };
  for (const StoichiometryRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(row.text, {"skipcc"});
    const Nets nets = engineNets(m);
    ASSERT_EQ(nets.size(), row.expected.size());
    for (const auto& [key, value] : row.expected) {
      ASSERT_EQ(nets.count(key), 1u) << key.first;
      // The file's number itself, to the last digit.
      EXPECT_DOUBLE_EQ(nets.at(key), value) << key.first;
    }
    EXPECT_EQ(warningIds(), row.warnings);
    if (*row.equation) {
      EXPECT_EQ(host().getString(children(m, "reaction").at(0), "Reaction"), row.equation);
    }
    host().call(m, "delete");
  }
}

struct SpecialRow {
  const char* what;
  std::string text;
  // The error that ends the read and the words its message must hold
  // (the element and the attribute), or "" when the file reads.
  const char* error;
  std::vector<std::string> named;
  // The warnings of a file that reads.
  std::vector<std::string> warnings;
  // The quantity whose value a file that reads leaves not given (a
  // compartment, or the species "S"), or none.
  const char* unset = nullptr;
};

// A compartment c of the given attributes (and a parameter k with a rule
// on c when rule is set).
std::string compartmentFile(const std::string& attributes, bool rule) {
  return l2v1("<listOfCompartments><compartment id=\"c\" " + attributes +
              "/></listOfCompartments><listOfParameters><parameter id=\"k\" value=\"2\"/></listOfParameters>" +
              (rule ? "<listOfRules><assignmentRule variable=\"c\">" + math("<ci>k</ci>") +
                          "</assignmentRule></listOfRules>"
                    : ""));
}

std::string speciesFile(const std::string& attributes) {
  return l2v1("<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>"
              "<species id=\"S\" compartment=\"c\" " + attributes + "/></listOfSpecies>");
}

TEST_F(SbmlHostTest, SpecialValuesAreReadUnsetOrRefusedNamingTheElement) {
  const std::string notReadable = "Kestrion:SBMLValueNotReadable";
  const SpecialRow rows[] = {
      {"compartment size NaN that a rule gives", compartmentFile("size=\"NaN\" constant=\"false\"", true), "", {}, {},
       "c"},
      {"compartment size NaN that nothing gives", compartmentFile("size=\"NaN\"", false), "", {},
       {"Kestrion:SBMLCompartmentSizeUnset"}, "c"},
      {"level 1 volume NaN that a volume rule gives",
       levelOne("<listOfCompartments><compartment name=\"c\" volume=\"NaN\"/><compartment name=\"d\"/>"
                "</listOfCompartments><listOfParameters><parameter name=\"k\" value=\"3\"/></listOfParameters>"
                "<listOfRules><compartmentVolumeRule compartment=\"c\" formula=\"k\"/></listOfRules>"),
       "", {}, {}, "c"},
      {"compartment size INF", compartmentFile("size=\"INF\"", false), notReadable.c_str(),
       {"size of compartment 'c'", "INF"}, {}},
      {"compartment size -INF", compartmentFile("size=\"-INF\"", false), notReadable.c_str(),
       {"size of compartment 'c'", "-INF"}, {}},
      {"stoichiometry NaN",
       reactionFile("<listOfReactants><speciesReference species=\"A\" stoichiometry=\"NaN\"/></listOfReactants>"),
       notReadable.c_str(), {"stoichiometry of species 'A' in reaction 'UnnamedReaction_1 (id r)'", "NaN"}, {}},
      {"stoichiometry INF",
       reactionFile("<listOfProducts><speciesReference species=\"B\" stoichiometry=\"INF\"/></listOfProducts>"),
       notReadable.c_str(), {"stoichiometry of species 'B' in reaction 'UnnamedReaction_1 (id r)'", "INF"}, {}},
      {"level 1 denominator 0",
       levelOne("<listOfCompartments><compartment name=\"c\"/></listOfCompartments><listOfSpecies>"
                "<species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies><listOfReactions>"
                "<reaction name=\"r\"><listOfReactants><speciesReference species=\"A\" denominator=\"0\"/>"
                "</listOfReactants><kineticLaw formula=\"1\"/></reaction></listOfReactions>"),
       notReadable.c_str(), {"stoichiometry of species 'A' in reaction 'r'", "INF"}, {}},
      {"species amount INF", speciesFile("initialAmount=\"INF\""), notReadable.c_str(),
       {"initial amount of species 'S'", "INF"}, {}},
      {"species concentration INF", speciesFile("initialConcentration=\"INF\""), notReadable.c_str(),
       {"initial concentration of species 'S'", "INF"}, {}},
      {"species amount NaN that nothing gives", speciesFile("initialAmount=\"NaN\""), "", {},
       {"Kestrion:SBMLSpeciesValueUnset"}, "S"},
      // A negative value names the element and the attribute, as these do.
      {"compartment size -2", compartmentFile("size=\"-2\"", false), notReadable.c_str(),
       {"The size of compartment 'c' is -2 in the SBML file"}, {}},
      {"level 1 volume -0.5",
       levelOne("<listOfCompartments><compartment name=\"c\" volume=\"-0.5\"/></listOfCompartments>"),
       notReadable.c_str(), {"The volume of compartment 'c' is -0.5 in the SBML file"}, {}},
      {"species amount -1", speciesFile("initialAmount=\"-1\""), "Kestrion:SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML",
       {"InitialAmount of species S must be greater than or equal to 0."}, {}},
      {"species concentration -1.5", speciesFile("initialConcentration=\"-1.5\""), notReadable.c_str(),
       {"The initial concentration of species 'S' is -1.5 in the SBML file"}, {}},
  };
  for (const SpecialRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    if (*row.error) {
      const HostCallError error = expectError([&] { readText(row.text, {"skipcc"}); }, row.error);
      for (const std::string& words : row.named) EXPECT_NE(error.message.find(words), std::string::npos) << words;
      EXPECT_EQ(modelCount(), 0u);
      continue;
    }
    OBInterface* m = readText(row.text, {"skipcc"});
    EXPECT_EQ(warningIds(), row.warnings);
    // A value the file leaves to a rule, or does not give, is not given.
    bool found = false;
    for (const char* kind : {"compartment", "species"}) {
      for (OBInterface* q : children(m, kind)) {
        const auto* quantity = dynamic_cast<const kstr::QuantityComponent*>(componentOf(q));
        if (quantity->getName() != row.unset) continue;
        found = true;
        EXPECT_FALSE(quantity->isInitialValueGiven()) << row.unset;
      }
    }
    EXPECT_TRUE(found) << row.unset;
    host().call(m, "delete");
  }
}

// A level 2 constant (<notanumber/>, <infinity/>, <pi/>, <exponentiale/>,
// <true/>, <false/>, and(), or(), xor()) in a rate, beside a parameter whose id or name, or a
// local parameter's id, is the host's name of that constant ("NaN", "Inf",
// "pi", "exp", "true", "false"): the rate's names bind k and nothing else,
// and the rate written back, evaluated by libSBML's tree, is the value
// worked out by hand with k = 3.  The clashing parameter's value would give
// another one (2, or 0 for a truth value).
TEST_F(SbmlHostTest, MathMLConstantsStayConstantsBesideComponentsNamedLikeThem) {
  struct Row {
    const char* what;
    std::string parameter;  // the clashing parameter's attributes, global
    std::string local;      // or local
    std::string constant;   // MathML, the factor of k in the rate
    double expected;        // k times the constant
  };
  const auto truth = [](const char* condition) {
    return "<piecewise><piece><cn>5</cn>" + std::string(condition) + "</piece><otherwise><cn>7</cn></otherwise>"
           "</piecewise>";
  };
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const Row rows[] = {
      {"not a number beside a parameter NaN", "id=\"NaN\" value=\"2\"", "", "<notanumber/>", nan},
      {"infinity beside a parameter Inf", "id=\"Inf\" value=\"2\"", "", "<infinity/>", inf},
      {"minus infinity beside a parameter Inf", "id=\"Inf\" value=\"2\"", "",
       "<apply><minus/><infinity/></apply>", -inf},
      {"infinity beside a local parameter Inf", "", "id=\"Inf\" value=\"2\"", "<infinity/>", inf},
      {"not a number beside a parameter named NaN", "id=\"p\" name=\"NaN\" value=\"2\"", "", "<notanumber/>", nan},
      {"pi beside a parameter pi", "id=\"pi\" value=\"2\"", "", "<pi/>", 3 * 3.14159265358979323846},
      {"pi beside a local parameter pi", "", "id=\"pi\" value=\"2\"", "<pi/>", 3 * 3.14159265358979323846},
      {"exponentiale beside a parameter exp", "id=\"exp\" value=\"2\"", "", "<exponentiale/>",
       3 * 2.71828182845904523536},
      {"true beside a parameter true", "id=\"true\" value=\"0\"", "", truth("<true/>"), 15},
      {"false beside a parameter false", "id=\"false\" value=\"0\"", "", truth("<false/>"), 21},
      {"false beside a parameter named false that is true", "id=\"p\" name=\"false\" value=\"1\"", "",
       truth("<false/>"), 21},
      // An operator without operands is its constant (and: true, or and
      // xor: false), which no parameter of that name captures.
      {"empty and beside a parameter true", "id=\"true\" value=\"0\"", "", truth("<apply><and/></apply>"), 15},
      {"empty or beside a parameter false", "id=\"false\" value=\"1\"", "", truth("<apply><or/></apply>"), 21},
      {"empty xor beside a local parameter false", "", "id=\"false\" value=\"1\"", truth("<apply><xor/></apply>"),
       21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string global = row.parameter.empty() ? "" : "<parameter " + row.parameter + "/>";
    const std::string local = row.local.empty() ? "" : "<listOfParameters><parameter " + row.local +
                                                           "/></listOfParameters>";
    const std::string text = l2v1(
        "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>"
        "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
        "<listOfParameters><parameter id=\"k\" value=\"3\"/>" + global + "</listOfParameters><listOfReactions>"
        "<reaction id=\"r\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/>"
        "</listOfReactants><kineticLaw>" + math("<apply><times/><ci>k</ci>" + row.constant + "</apply>") + local +
        "</kineticLaw></reaction></listOfReactions>");
    OBInterface* m = readText(text, {"skipcc"});
    OBInterface* r = children(m, "reaction").at(0);
    auto* reaction = dynamic_cast<BReaction*>(componentOf(r));
    std::set<std::string> tokens;
    reaction->getReactionRateTokens(tokens, false);
    std::set<std::string> bound;
    for (const std::string& token : tokens) {
      const KelborComponent* c = kelbor(m)->resolveSymbol(token, reaction);
      if (c) bound.insert(c->getName());
    }
    EXPECT_EQ(bound, std::set<std::string>{"k"}) << host().getString(r, "ReactionRate");
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(m).c_str()));
    const Model& model = *back->getModel();
    const KineticLaw* law = model.getReaction(0)->getKineticLaw();
    const ASTNode* rate = law ? law->getMath() : nullptr;
    host().call(m, "delete");
    if (!rate) {
      ADD_FAILURE() << "no rate written";
      continue;
    }
    const double value = sbmlmeaning::evaluate(
        *rate,
        [&model, law](const std::string& id) {
          const Parameter* p = law->getParameter(id) ? law->getParameter(id) : model.getParameter(id);
          if (!p) throw sbmlmeaning::MathError("no parameter " + id);
          return p->getValue();
        },
        model);
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_DOUBLE_EQ(value, row.expected);
    }
  }
}

}  // namespace
}  // namespace sbmltest
