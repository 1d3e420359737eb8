// `kestrion FILE --validate` on files whose libSBML checks (or package
// parse) take time that grows faster than the file, each at two sizes 8x
// apart, and on files of more algebraic rules or constraints than libSBML's
// unit check can name: the command ends in bounded time and memory (the
// bounds are generous: they catch a check left to run, not a slow one),
// lists the checks it left out under the warning's identifier, and still
// finds a flaw planted in the file wherever the checks ran.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KestrionRun.hpp"

namespace {

namespace fs = std::filesystem;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::Result;
using kestriontest::scratch;

std::string n(size_t i) { return std::to_string(i); }

std::string math(const std::string& content) {
  return "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">" + content + "</math>";
}

std::string document(const std::string& sbmlAttributes, const std::string& modelAttributes,
                     const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml " + sbmlAttributes + ">\n<model " + modelAttributes +
         ">\n" + lists + "</model>\n</sbml>\n";
}

std::string l2(const std::string& version, const std::string& lists) {
  const std::string ns = version == "1" ? "http://www.sbml.org/sbml/level2"
                                        : "http://www.sbml.org/sbml/level2/version" + version;
  return document("xmlns=\"" + ns + "\" level=\"2\" version=\"" + version + "\"", "id=\"m\"", lists);
}

std::string l1(const std::string& lists) {
  return document("xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" version=\"2\"", "name=\"m\"", lists);
}

const char kFbc[] = "http://www.sbml.org/sbml/level3/version1/fbc/version2";
const char kGroups[] = "http://www.sbml.org/sbml/level3/version1/groups/version1";

// A level 3 document with the package's namespace (fbc or groups).
std::string l3(const std::string& prefix, const std::string& uri, const std::string& lists) {
  const bool fbc = prefix == "fbc";
  return document("xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" xmlns:" + prefix + "=\"" + uri +
                      "\" level=\"3\" version=\"1\" " + prefix + ":required=\"false\"",
                  fbc ? "id=\"m\" fbc:strict=\"true\"" : "id=\"m\"", lists);
}

std::string l3Species(const std::string& id, const std::string& compartment) {
  return "<species id=\"" + id + "\" compartment=\"" + compartment +
         "\" hasOnlySubstanceUnits=\"false\" boundaryCondition=\"false\" constant=\"false\"/>";
}

// The flaws planted: a level 2 species that states both an initial amount
// and an initial concentration, a level 3 species in a compartment the
// model does not hold.  Only libSBML's general check finds them.
const std::string kL2Flaw = "<species id=\"flaw\" compartment=\"c0\" initialAmount=\"1\" initialConcentration=\"1\"/>";
const std::string kL3Flaw = l3Species("flaw", "nowhere");

// Compartments c1 ... c(count-1) each outside the one before.
std::string outsideChain(size_t count) {
  std::string compartments = "<compartment id=\"c0\" size=\"1\"/>";
  for (size_t i = 1; i < count; ++i) {
    compartments += "<compartment id=\"c" + n(i) + "\" size=\"1\" outside=\"c" + n(i - 1) + "\"/>";
  }
  return l2("1", "<listOfCompartments>" + compartments + "</listOfCompartments><listOfSpecies>" + kL2Flaw +
                     "</listOfSpecies>");
}

// Compartments each holding one species of its own.
std::string speciesEachInACompartment(size_t count) {
  std::string compartments;
  std::string species = kL2Flaw;
  for (size_t i = 0; i < count; ++i) {
    compartments += "<compartment id=\"c" + n(i) + "\" size=\"1\"/>";
    species += "<species id=\"s" + n(i) + "\" compartment=\"c" + n(i) + "\" initialAmount=\"1\"/>";
  }
  return l2("1", "<listOfCompartments>" + compartments + "</listOfCompartments><listOfSpecies>" + species +
                     "</listOfSpecies>");
}

const std::string kFluxBounds =
    "<listOfParameters><parameter id=\"lb\" value=\"-1000\" constant=\"true\"/>"
    "<parameter id=\"ub\" value=\"1000\" constant=\"true\"/></listOfParameters>";

std::string geneProducts(size_t count) {
  std::string products;
  for (size_t i = 0; i < count; ++i) products += "<fbc:geneProduct fbc:id=\"g" + n(i) + "\" fbc:label=\"G" + n(i) + "\"/>";
  return "<fbc:listOfGeneProducts>" + products + "</fbc:listOfGeneProducts>";
}

// One reaction whose gene association is one list of genes.
std::string oneLongGeneAssociation(size_t genes) {
  std::string references;
  for (size_t i = 0; i < genes; ++i) references += "<fbc:geneProductRef fbc:geneProduct=\"g" + n(i) + "\"/>";
  return l3("fbc", kFbc,
            "<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"true\"/></listOfCompartments>"
            "<listOfSpecies>" + l3Species("a", "c") + kL3Flaw + "</listOfSpecies>" + kFluxBounds +
                "<listOfReactions><reaction id=\"r\" reversible=\"true\" fast=\"false\" fbc:lowerFluxBound=\"lb\" "
                "fbc:upperFluxBound=\"ub\"><listOfReactants><speciesReference species=\"a\" stoichiometry=\"1\" "
                "constant=\"true\"/></listOfReactants><fbc:geneProductAssociation><fbc:or>" + references +
                "</fbc:or></fbc:geneProductAssociation></reaction></listOfReactions>" + geneProducts(genes));
}

// One group whose members are the model's parameters.
std::string oneLargeGroup(size_t members) {
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < members; ++i) {
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"true\"/>";
    list += "<groups:member groups:idRef=\"p" + n(i) + "\"/>";
  }
  return l3("groups", kGroups,
            "<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"true\"/></listOfCompartments>"
            "<listOfSpecies>" + kL3Flaw + "</listOfSpecies><listOfParameters>" + parameters +
                "</listOfParameters><groups:listOfGroups><groups:group groups:id=\"g\" groups:kind=\"collection\">"
                "<groups:listOfMembers>" + list + "</groups:listOfMembers></groups:group></groups:listOfGroups>");
}

// A constraint-based model shaped as published genome-scale models are:
// reactions each turning one metabolite into the next between flux bounds,
// each with a gene association, the gene products, and an objective; with
// the flaw or without.
std::string genomeScale(size_t reactions, bool flawed = true) {
  std::string species = flawed ? kL3Flaw : "";
  std::string list;
  for (size_t i = 0; i < reactions; ++i) {
    species += l3Species("s" + n(i), "c");
    list += "<reaction id=\"r" + n(i) +
            "\" reversible=\"true\" fast=\"false\" fbc:lowerFluxBound=\"lb\" fbc:upperFluxBound=\"ub\">"
            "<listOfReactants><speciesReference species=\"s" + n(i) +
            "\" stoichiometry=\"1\" constant=\"true\"/></listOfReactants><listOfProducts><speciesReference "
            "species=\"s" + n((i + 1) % reactions) +
            "\" stoichiometry=\"1\" constant=\"true\"/></listOfProducts><fbc:geneProductAssociation>"
            "<fbc:geneProductRef fbc:geneProduct=\"g" + n(i) + "\"/></fbc:geneProductAssociation></reaction>";
  }
  return l3("fbc", kFbc,
            "<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"true\"/></listOfCompartments>"
            "<listOfSpecies>" + species + "</listOfSpecies>" + kFluxBounds + "<listOfReactions>" + list +
                "</listOfReactions><fbc:listOfObjectives fbc:activeObjective=\"o\"><fbc:objective fbc:id=\"o\" "
                "fbc:type=\"maximize\"><fbc:listOfFluxObjectives><fbc:fluxObjective fbc:reaction=\"r0\" "
                "fbc:coefficient=\"1\"/></fbc:listOfFluxObjectives></fbc:objective></fbc:listOfObjectives>" +
                geneProducts(reactions));
}

// Entries of the list that hold the text.
size_t entriesWith(const std::vector<std::string>& list, const std::string& text) {
  size_t count = 0;
  for (const std::string& entry : list) count += entry.find(text) != std::string::npos;
  return count;
}

std::string firstEntries(const std::vector<std::string>& list) {
  std::string text;
  for (size_t i = 0; i < list.size() && i < 3; ++i) text += list[i].substr(0, 300) + "\n";
  return text;
}

Result validateFile(const std::string& name, const std::string& content) {
  const fs::path path = scratch() / name;
  std::ofstream(path, std::ios::binary) << content;
  Result result = kestriontest::runKestrion({path.string(), "--validate"}, scratch());
  fs::remove(path);
  return result;
}

constexpr double kSecondsBound = 30;
constexpr long kMegabytesBound = 2500;

// Each shape at two sizes 8x apart: the smaller is checked in full (the
// planted flaw is listed, nothing is left out); the larger leaves out what
// would take too long, names it, and ends within the bounds.
TEST(KestrionValidateBounds, ChecksGrowingFasterThanTheFileAreLeftOutAndNamed) {
  struct Row {
    const char* name;
    std::function<std::string()> file;
    // The entry naming what was left out ("" for none) and the text of the
    // flaw's error.
    const char* leftOut;
    bool flawFound;
  };
  const char* kSkipped = "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: ";
  const Row rows[] = {
      {"outside chain of 625", [] { return outsideChain(625); }, "", true},
      {"outside chain of 5,000", [] { return outsideChain(5000); }, kSkipped, false},
      {"7,500 compartments of one species", [] { return speciesEachInACompartment(7500); }, "", true},
      {"60,000 compartments of one species", [] { return speciesEachInACompartment(60000); }, kSkipped, false},
      {"gene association of 4,000", [] { return oneLongGeneAssociation(4000); }, "", true},
      // The package is not parsed; the core checks still run.
      {"gene association of 32,000", [] { return oneLongGeneAssociation(32000); }, "package 'fbc' was not read",
       true},
      {"group of 4,000 members", [] { return oneLargeGroup(4000); }, "", true},
      {"group of 32,000 members", [] { return oneLargeGroup(32000); }, kSkipped, false},
      {"genome-scale, 5,000 reactions", [] { return genomeScale(5000); }, "", true},
      {"genome-scale, 40,000 reactions", [] { return genomeScale(40000); }, kSkipped, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result run = validateFile("shape.xml", row.file());
    RecordProperty(std::string(row.name) + " (s, MB)", std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
    const Lists lists = parseLists(run.out);
    EXPECT_EQ(run.status, row.flawFound ? 1 : 0) << run.err.substr(0, 300);
    EXPECT_LT(run.seconds, kSecondsBound);
    EXPECT_LT(run.peakMb, kMegabytesBound);
    EXPECT_EQ(lists.fatals.size(), 0u) << firstEntries(lists.fatals);
    const size_t flaws = entriesWith(lists.errors, "flaw");
    EXPECT_EQ(flaws, row.flawFound ? 1u : 0u) << firstEntries(lists.errors);
    const std::string leftOut = row.leftOut;
    EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED"), leftOut.empty() ? 0u : 1u);
    if (!leftOut.empty()) {
      EXPECT_EQ(entriesWith(lists.warnings, leftOut), 1u) << firstEntries(lists.warnings);
    }
  }
}

// A genome-scale model of the size published models have, without flaws,
// is checked in full: nothing is left out, and libSBML's unit check (which
// runs only when the checks before it find no error, and whose time grows
// fastest) says that each species' and reaction's units are not declared
// (level 3 gives them none).
TEST(KestrionValidateBounds, GenomeScaleModelIsCheckedInFull) {
  const Result run = validateFile("genome.xml", genomeScale(10000, false));
  RecordProperty("genome-scale, 10,000 reactions (s, MB)",
                 std::to_string(run.seconds) + ", " + std::to_string(run.peakMb));
  const Lists lists = parseLists(run.out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lists.fatals.size() + lists.errors.size(), 0u) << firstEntries(lists.errors);
  EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:"), 0u) << firstEntries(lists.warnings);
  EXPECT_GE(entriesWith(lists.warnings, "units"), 10000u);
  EXPECT_LT(run.seconds, 120);
  EXPECT_LT(run.peakMb, kMegabytesBound);
}

// Files of more algebraic rules or constraints than libSBML's unit check
// names in its buffers: the command ends normally, the unit check is left
// out and named; a unit flaw planted beside the rules is found only where
// the check ran.
TEST(KestrionValidateBounds, UnitCheckIsLeftOutPastTheNamesItsBuffersHold) {
  // Parameters p<i> each fixed by an algebraic rule, and t (seconds) set
  // to v (litres): a unit flaw.
  const auto algebraic = [](const std::string& level, size_t rules) {
    std::string parameters = level == "1" ? "" : "<parameter id=\"t\" value=\"1\" units=\"second\" constant=\"false\"/>"
                                                 "<parameter id=\"v\" value=\"1\" units=\"litre\"/>";
    std::string list = level == "1" ? "" : "<assignmentRule variable=\"t\">" + math("<ci>v</ci>") + "</assignmentRule>";
    for (size_t i = 0; i < rules; ++i) {
      if (level == "1") {
        parameters += "<parameter name=\"p" + n(i) + "\" value=\"1\"/>";
        list += "<algebraicRule formula=\"p" + n(i) + " - 1\"/>";
      } else {
        parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"false\"/>";
        list += "<algebraicRule>" + math("<apply><minus/><ci>p" + n(i) + "</ci><cn>1</cn></apply>") +
                "</algebraicRule>";
      }
    }
    const std::string lists = "<listOfParameters>" + parameters + "</listOfParameters><listOfRules>" + list +
                              "</listOfRules>";
    return level == "1" ? l1("<listOfCompartments><compartment name=\"c\"/></listOfCompartments>" + lists)
                        : l2("1", lists);
  };
  const auto constraints = [](size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
      list += "<constraint>" + math("<apply><lt/><ci>x</ci><cn>" + n(i + 2) + "</cn></apply>") + "</constraint>";
    }
    return l2("4", "<listOfParameters><parameter id=\"x\" value=\"1\"/><parameter id=\"t\" value=\"1\" "
                   "units=\"second\" constant=\"false\"/><parameter id=\"v\" value=\"1\" units=\"litre\"/>"
                   "</listOfParameters><listOfRules><assignmentRule variable=\"t\">" + math("<ci>v</ci>") +
                       "</assignmentRule></listOfRules><listOfConstraints>" + list + "</listOfConstraints>");
  };
  struct Row {
    const char* name;
    std::function<std::string()> file;
    bool unitsChecked;
    bool flawPlanted;
  };
  const Row rows[] = {
      {"level 2, 999 algebraic rules", [&] { return algebraic("2", 999); }, true, true},
      {"level 2, 1,000 algebraic rules", [&] { return algebraic("2", 1000); }, false, true},
      {"level 2, 1,001 algebraic rules", [&] { return algebraic("2", 1001); }, false, true},
      {"level 2, 9,000 algebraic rules", [&] { return algebraic("2", 9000); }, false, true},
      {"level 1, 1,000 algebraic rules", [&] { return algebraic("1", 1000); }, false, false},
      {"level 1, 1,001 algebraic rules", [&] { return algebraic("1", 1001); }, false, false},
      {"level 1, 9,000 algebraic rules", [&] { return algebraic("1", 9000); }, false, false},
      {"9,999 constraints", [&] { return constraints(9999); }, true, true},
      {"10,001 constraints", [&] { return constraints(10001); }, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result run = validateFile("named.xml", row.file());
    // libSBML's unit check finds that the rule's units differ from its
    // variable's (an error in level 2 version 1, a warning in version 4);
    // nothing else is an error.
    const bool flawFound = row.unitsChecked && row.flawPlanted;
    const Lists lists = parseLists(run.out);
    EXPECT_EQ(run.status, lists.errors.empty() ? 0 : 1) << run.err.substr(0, 300);
    EXPECT_EQ(lists.fatals.size(), 0u) << firstEntries(lists.fatals);
    const size_t flaws = entriesWith(lists.errors, "<assignmentRule>");
    EXPECT_EQ(lists.errors.size(), flaws) << firstEntries(lists.errors);
    EXPECT_EQ(flaws + entriesWith(lists.warnings, "<assignmentRule>"), flawFound ? 1u : 0u)
        << firstEntries(lists.warnings);
    EXPECT_EQ(entriesWith(lists.warnings, "Kestrion:SBML_UNIT_CHECK_SKIPPED: "), row.unitsChecked ? 0u : 1u);
    if (!row.unitsChecked) {
      EXPECT_EQ(entriesWith(lists.warnings, "libSBML's unit check names each"), 1u) << firstEntries(lists.warnings);
    }
    EXPECT_LT(run.seconds, kSecondsBound);
  }
}

}  // namespace
