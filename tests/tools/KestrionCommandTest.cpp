// The `kestrion` command as a user runs it: one row per way of calling it,
// each with the exit status it must give, its standard output read as the
// job promises (the display, CSV, the three validation lists, the usage
// text) and what standard error must (or must not) say.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KestrionRun.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestriontest::Lists;
using kestriontest::parseLists;
using kestriontest::contentOf;
using kestriontest::Result;
using kestriontest::scratch;

// Runs the command; its outputs go through this process's folder.
Result runKestrion(const std::vector<std::string>& args) { return kestriontest::runKestrion(args, scratch()); }

// Wraps the given list elements in a Level 2 Version 1 SBML document whose single model has id
// "m", so a read of any such fixture displays "Kestrion Model - m", as the invalid-file cases
// expect.
std::string l2v1(const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\">\n<model id=\"m\">\n" + lists +
         "</model>\n</sbml>\n";
}

// Wraps MathML content in a math element, the form that function definitions, stoichiometryMath
// and kinetic laws take here.
std::string math(const std::string& content) {
  return "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">" + content + "</math>";
}

// Writes a fixture file once; returns its path.
std::string fixture(const std::string& name, const std::string& content) {
  const fs::path path = scratch() / name;
  // The file is written only when the path does not exist yet, so cases that call the same fixture
  // share one file in the scratch folder; changing a fixture's content needs a new name, or the
  // old file keeps being read.
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// Path of the bundled enzyme example, supplied at build time; most cases read it, and its expected
// CSV is kEnzymeStoichiometry.
const std::string kEnzyme = KESTRION_BUNDLED_EXAMPLE;

// A model whose read warns twice (a function definition, a stoichiometry
// given as math that varies, read as 1): A -> B.
std::string warningFile() {
  // The stoichiometryMath on B is read as 1, which is why the case that reads this file with
  // --stoichiometry expects the rows A,r = -1 and B,r = 1 while the two warnings go to standard
  // error.
  return fixture("warns.xml", l2v1("<listOfFunctionDefinitions><functionDefinition id=\"f\">" +
                                   math("<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>") +
                                   "</functionDefinition></listOfFunctionDefinitions>"
                                   "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
                                   "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/>"
                                   "<species id=\"B\" compartment=\"c\" initialAmount=\"0\"/></listOfSpecies>"
                                   "<listOfReactions><reaction id=\"r\"><listOfReactants>"
                                   "<speciesReference species=\"A\"/></listOfReactants><listOfProducts>"
                                   "<speciesReference species=\"B\"><stoichiometryMath>" + math("<ci>A</ci>") +
                                   "</stoichiometryMath></speciesReference></listOfProducts></reaction>"
                                   "</listOfReactions>"));
}

// A readable file that libSBML's consistency check calls invalid (a unit
// that is not defined).
std::string invalidFile() {
  // The read still succeeds and exits 0 (the consistency errors go to standard error), but
  // --validate lists an error naming nosuchunit and exits 1.
  return fixture("invalid.xml", l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
                                     "<listOfParameters><parameter id=\"p\" value=\"1\" units=\"nosuchunit\"/>"
                                     "</listOfParameters>"));
}

// Not XML at all: a plain read must end in libSBML's fatal read error, and --validate must give a
// non-empty fatal list.
std::string notXmlFile() { return fixture("notxml.xml", "this is not XML\n"); }

// A readable model that does not verify: a rate names nothing.
std::string unverifiedFile() {
  // The rate names "ghost", which nothing defines; the read succeeds, but the show job must exit
  // with status 3 and say the model did not verify.
  return fixture("unverified.xml",
                 l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
                      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
                      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
                      "</listOfReactants><kineticLaw>" + math("<apply><times/><ci>ghost</ci><ci>A</ci></apply>") +
                      "</kineticLaw></reaction></listOfReactions>"));
}

std::string htmlFile() {
  // Well-formed XML whose root is html, not sbml, so the read fails on the schema rather than on
  // the XML syntax.
  return fixture("page.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                             "<head><title>Model</title></head><body><p>Not a model</p></body></html>\n");
}

// The bundled example without its XML declaration.
std::string noDeclarationFile() {
  const std::string text = contentOf(kEnzyme);
  // Keeps everything after the first newline, which assumes that the declaration sits alone on the
  // first line; with no newline, npos + 1 wraps to 0 and the whole text is kept.
  return fixture("nodeclaration.xml", text.substr(text.find('\n') + 1));
}

// --- reading standard output as each job promises ------------------------------

using Csv = std::map<std::pair<std::string, std::string>, double>;

// The CSV of --stoichiometry: its header, then species,reaction,value rows
// whose value is a number; anything else fails the test.
Csv parseCsv(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  // The first line must be exactly the header; an empty output fails here as well.
  std::getline(lines, line);
  EXPECT_EQ(line, "species,reaction,value");
  Csv rows;
  while (std::getline(lines, line)) {
    // For "E,binding,-1": first = 1 and second = 9, so the key is {"E", "binding"} (length 9 - 1 -
    // 1 = 7) and the value is -1. A line without commas gives first = npos, and the search from
    // npos + 1 = 0 also gives npos.
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    EXPECT_TRUE(first != std::string::npos && second != std::string::npos &&
                line.find(',', second + 1) == std::string::npos)
        << "not a CSV row: " << line;
    // A row with fewer than two commas has already failed the test above and is skipped so that
    // substr is not called with npos.
    if (second == std::string::npos) continue;
    const std::string value = line.substr(second + 1);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // strtod must consume the whole value, so "", "1x" or " 1 " fail; a repeated species,reaction
    // pair overwrites the earlier row in the map.
    EXPECT_TRUE(!value.empty() && *end == '\0') << "not a number: " << line;
    rows[{line.substr(0, first), line.substr(first + 1, second - first - 1)}] = number;
  }
  return rows;
}

// Reactants count -1 and products +1: binding is E + S -> ES and catalysis is ES -> E + P.
// Comparing whole maps also rejects any extra row, such as a zero entry.
const Csv kEnzymeStoichiometry = {
    {{"E", "binding"}, -1}, {{"S", "binding"}, -1}, {{"ES", "binding"}, 1},
    {{"E", "catalysis"}, 1}, {{"ES", "catalysis"}, -1}, {{"P", "catalysis"}, 1}};

// The show job: the model's display first, the verification last.
void expectDisplay(const std::string& out, const std::string& model) {
  // Position 0 means the output starts with a blank line and then the title; on failure the first
  // 200 characters are printed.
  EXPECT_EQ(out.find("\n   Kestrion Model - " + model + " \n"), 0u) << out.substr(0, 200);
  // Both callers show the enzyme model, which has two reactions.
  EXPECT_NE(out.find("     Reactions:         2\n"), std::string::npos);
  const std::string last = "\nThe model verified.\n";
  // The size check comes first because compare with a start beyond the string's size would throw
  // instead of failing the test.
  EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0)
      << out.substr(out.size() > 200 ? out.size() - 200 : 0);
}

// rfind starting at position 0 can only match at the start, so this is a starts-with check.
void expectUsage(const std::string& out) { EXPECT_EQ(out.rfind("usage: kestrion", 0), 0u) << out; }

// --- the table ------------------------------------------------------------------------

struct Case {
  const char* name;
  // A function rather than a vector, so that fixtures, the FIFO and the dash file are made only
  // when the case runs, not during static initialisation.
  std::function<std::vector<std::string>()> args;
  // The exit status the command must give; a mismatch prints standard error.
  int status;
  // Runs after the status check, and runs even when the status is wrong.
  std::function<void(const Result&)> check;  // standard output (and more)
  // Each text must occur somewhere in standard error; when empty, nothing about standard error is
  // required.
  std::vector<std::string> errSays = {};     // texts standard error holds
  std::vector<std::string> errNever = {};    // texts it must not hold
};

// googletest finds this through argument lookup and prints the case's name in messages, not the
// struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Every refusal and every failed read or write must leave standard output empty.
void expectEmptyOut(const Result& r) { EXPECT_EQ(r.out, ""); }

// The cases share the scratch folder and the working folder, so files written by one case
// (fixtures, written.xml, the FIFO) stay in place for the cases after it.
const Case kCases[] = {
    {"DefaultFile", [] { return std::vector<std::string>{}; }, 0,
     [](const Result& r) {
       expectDisplay(r.out, "enzyme");
       // With no FILE, the command shows the bundled example and must print nothing at all to
       // standard error.
       EXPECT_EQ(r.err, "");
     }},
    {"NamedFile", [] { return std::vector<std::string>{kEnzyme}; }, 0,
     [](const Result& r) { expectDisplay(r.out, "enzyme"); }},
    {"FileWithoutXmlDeclaration", [] { return std::vector<std::string>{noDeclarationFile()}; }, 0,
     [](const Result& r) { expectDisplay(r.out, "enzyme"); }},
    {"Stoichiometry", [] { return std::vector<std::string>{kEnzyme, "--stoichiometry"}; }, 0,
     [](const Result& r) { EXPECT_EQ(parseCsv(r.out), kEnzymeStoichiometry); }},
    {"StoichiometryLeavesTheWarningsToStandardError",
     [] { return std::vector<std::string>{warningFile(), "--stoichiometry"}; }, 0,
     [](const Result& r) { EXPECT_EQ(parseCsv(r.out), (Csv{{{"A", "r"}, -1}, {{"B", "r"}, 1}})); },
     {"function definitions", "Stoichiometry Math is not supported"}},
    {"WriteGivesAFileThatReadsTheSame",
     [] { return std::vector<std::string>{kEnzyme, "--write", (scratch() / "written.xml").string()}; }, 0,
     [](const Result& r) {
       expectEmptyOut(r);
       // Reading the written file back through --stoichiometry and comparing it with the bundled
       // example's CSV checks the round trip through --write.
       const Result again = runKestrion({(scratch() / "written.xml").string(), "--stoichiometry"});
       EXPECT_EQ(again.status, 0) << again.err;
       EXPECT_EQ(parseCsv(again.out), kEnzymeStoichiometry);
     }},
    // A FIFO nobody reads is refused at once; the command does not wait.
    {"WriteToAFifoIsRefused",
     [] {
       const fs::path fifo = scratch() / "written.fifo";
       // mkfifo fails once the FIFO exists, so it is made only when it is missing; it is created
       // before the command runs.
       if (!fs::exists(fifo)) {
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       }
       return std::vector<std::string>{kEnzyme, "--write", fifo.string()};
     },
     1, expectEmptyOut, {"Kestrion:SBMLWriteFailed", "it is not a regular file"}},
    {"ValidateValidFile", [] { return std::vector<std::string>{kEnzyme, "--validate"}; }, 0,
     [](const Result& r) {
       const Lists lists = parseLists(r.out);
       // The bundled example has no fatal or error entries and exits 0, even though its warning
       // list must not be empty.
       EXPECT_EQ(lists.fatals.size() + lists.errors.size(), 0u);
       EXPECT_FALSE(lists.warnings.empty());
     }},
    {"ValidateInvalidFile", [] { return std::vector<std::string>{invalidFile(), "--validate"}; }, 1,
     [](const Result& r) {
       const Lists lists = parseLists(r.out);
       EXPECT_TRUE(lists.fatals.empty());
       // ASSERT returns from this lambda before at(0) can throw on an empty list.
       ASSERT_FALSE(lists.errors.empty());
       EXPECT_NE(lists.errors.at(0).find("nosuchunit"), std::string::npos) << lists.errors.at(0);
     }},
    {"ValidateTextThatIsNotXml", [] { return std::vector<std::string>{notXmlFile(), "--validate"}; }, 1,
     [](const Result& r) { EXPECT_FALSE(parseLists(r.out).fatals.empty()); }},
    {"ValidateMissingFile", [] { return std::vector<std::string>{"/no/such/file.xml", "--validate"}; }, 1,
     [](const Result& r) {
       // The list must hold exactly this one message and nothing more.
       EXPECT_EQ(parseLists(r.out).fatals,
                 (std::vector<std::string>{"The file '/no/such/file.xml' does not exist."}));
     }},
    {"ValidateDirectory", [] { return std::vector<std::string>{scratch().string(), "--validate"}; }, 1,
     [](const Result& r) {
       const Lists lists = parseLists(r.out);
       // Exactly one fatal entry: a folder yields a single refusal, and the ASSERT keeps at(0)
       // from running on an empty list.
       ASSERT_EQ(lists.fatals.size(), 1u);
       EXPECT_NE(lists.fatals.at(0).find("it is a folder"), std::string::npos) << lists.fatals.at(0);
     }},
    {"MissingFile", [] { return std::vector<std::string>{"/no/such/file.xml"}; }, 1, expectEmptyOut,
     {"Kestrion:FileDoesNotExist", "/no/such/file.xml"}},
    {"Directory", [] { return std::vector<std::string>{scratch().string()}; }, 1, expectEmptyOut,
     {"Kestrion:SBML_FILE_NOT_READABLE", "it is a folder"}},
    {"TextThatIsNotXml", [] { return std::vector<std::string>{notXmlFile()}; }, 1, expectEmptyOut,
     {"The following error(s) was reported by libSBML", "Kestrion:FatalSBMLReadError"}},
    {"XmlThatIsNotSbml", [] { return std::vector<std::string>{htmlFile()}; }, 1, expectEmptyOut,
     {"must conform to the XML Schema", "Kestrion:FatalSBMLReadError"}},
    {"ReadListsTheConsistencyErrors", [] { return std::vector<std::string>{invalidFile()}; }, 0,
     [](const Result& r) { EXPECT_NE(r.out.find("Kestrion Model - m"), std::string::npos); },
     {"This SBML file is invalid", "nosuchunit"}},
    {"SkipCheckReadsWithoutTheConsistencyCheck",
     [] { return std::vector<std::string>{invalidFile(), "--skip-check"}; }, 0,
     [](const Result& r) { EXPECT_NE(r.out.find("Kestrion Model - m"), std::string::npos); }, {},
     {"This SBML file is invalid"}},
    {"SkipCheckWithStoichiometry",
     [] { return std::vector<std::string>{kEnzyme, "--stoichiometry", "--skip-check"}; }, 0,
     [](const Result& r) { EXPECT_EQ(parseCsv(r.out), kEnzymeStoichiometry); }},
    {"ModelThatDoesNotVerifyIsShownWithItsOwnStatus", [] { return std::vector<std::string>{unverifiedFile()}; }, 3,
     [](const Result& r) { EXPECT_NE(r.out.find("\nThe model did not verify: "), std::string::npos) << r.out; }},
    {"StandardInputIsRefused", [] { return std::vector<std::string>{"-"}; }, 2, expectEmptyOut,
     {"'-' (standard input) is not read"}},
    {"WriteToStandardOutputIsRefused", [] { return std::vector<std::string>{kEnzyme, "--write", "-"}; }, 2,
     expectEmptyOut, {"'-' (standard output) is not written to"}},
    {"UnknownOptionIsNamed", [] { return std::vector<std::string>{kEnzyme, "--stoichiometri"}; }, 2, expectEmptyOut,
     {"unknown option '--stoichiometri'"}},
    {"WriteWithoutOut", [] { return std::vector<std::string>{kEnzyme, "--write"}; }, 2, expectEmptyOut,
     {"--write needs OUT"}},
    {"TwoJobsAreRefused", [] { return std::vector<std::string>{kEnzyme, "--stoichiometry", "--validate"}; }, 2,
     expectEmptyOut, {"one job at a time", "--stoichiometry", "--validate"}},
    {"TwoFilesAreRefused", [] { return std::vector<std::string>{kEnzyme, kEnzyme}; }, 2, expectEmptyOut,
     {"one FILE at a time"}},
    {"SkipCheckDoesNotApplyToValidate",
     [] { return std::vector<std::string>{kEnzyme, "--validate", "--skip-check"}; }, 2, expectEmptyOut,
     {"--skip-check"}},
    {"ShortHelp", [] { return std::vector<std::string>{"-h"}; }, 0, [](const Result& r) { expectUsage(r.out); }},
    {"LongHelp", [] { return std::vector<std::string>{"--help"}; }, 0,
     [](const Result& r) {
       expectUsage(r.out);
       // The expected texts contain "\n", so the help text's line wrapping is part of what is
       // checked.
       EXPECT_NE(r.out.find("does not verify is displayed\nwith the reason and exits with status 3"), std::string::npos);
       EXPECT_NE(r.out.find("A read or a write that fails prints the error's\nidentifier and message and exits with status 1"),
                 std::string::npos);
     }},
    {"Version", [] { return std::vector<std::string>{"--version"}; }, 0,
     [](const Result& r) {
       EXPECT_EQ(r.out.rfind("kestrion: Kestrion model engine ", 0), 0u) << r.out;
       // A digit somewhere after the prefix is required without fixing which version is printed.
       EXPECT_NE(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
     }},
    {"WriteJoinedToOut",
     [] { return std::vector<std::string>{kEnzyme, "--write=" + (scratch() / "joined.xml").string()}; }, 0,
     [](const Result& r) {
       expectEmptyOut(r);
       // The joined "--write=OUT" form must give the same round trip as "--write OUT".
       const Result again = runKestrion({(scratch() / "joined.xml").string(), "--stoichiometry"});
       EXPECT_EQ(again.status, 0) << again.err;
       EXPECT_EQ(parseCsv(again.out), kEnzymeStoichiometry);
     }},
    {"WriteJoinedToNothing", [] { return std::vector<std::string>{kEnzyme, "--write="}; }, 2, expectEmptyOut,
     {"--write needs OUT"}},
    {"WriteToAGzipNameIsRefused",
     [] { return std::vector<std::string>{kEnzyme, "--write", (scratch() / "written.xml.gz").string()}; }, 1,
     [](const Result& r) {
       expectEmptyOut(r);
       // A refused write must not leave even an empty file behind.
       EXPECT_FALSE(fs::exists(scratch() / "written.xml.gz"));
     },
     {"Kestrion:SBMLWriteFailed", "a name ending in '.gz' says it is compressed"}},
    // --help and --version are jobs: beside another job, a FILE or a read's
    // option they are refused, and the other job is not dropped silently.
    {"VersionBesideAWriteIsRefused",
     [] { return std::vector<std::string>{kEnzyme, "--version", "--write", (scratch() / "v.xml").string()}; }, 2,
     [](const Result& r) {
       expectEmptyOut(r);
       // The write that came with --version must not have happened.
       EXPECT_FALSE(fs::exists(scratch() / "v.xml"));
     },
     {"one job at a time: --version and --write were both given"}},
    {"HelpBesideValidateIsRefused", [] { return std::vector<std::string>{kEnzyme, "--validate", "--help"}; }, 2,
     expectEmptyOut, {"one job at a time: --validate and --help were both given"}},
    {"VersionBesideAFileIsRefused", [] { return std::vector<std::string>{kEnzyme, "--version"}; }, 2, expectEmptyOut,
     {"--version reads no FILE"}},
    {"HelpWithSkipCheckIsRefused", [] { return std::vector<std::string>{"-h", "--skip-check"}; }, 2, expectEmptyOut,
     {"--skip-check applies to a read, not to -h"}},
    {"WriteToACompressedNameIsRefused",
     [] { return std::vector<std::string>{kEnzyme, "--write", (scratch() / "written.xml.bz2").string()}; }, 1,
     [](const Result& r) {
       expectEmptyOut(r);
       EXPECT_FALSE(fs::exists(scratch() / "written.xml.bz2"));
     },
     {"Kestrion:SBMLWriteFailed", "says it is compressed"}},
    // After "--" a name that begins with '-' is FILE (made in the working
    // folder, where a relative name is looked for).
    {"DoubleDashEndsTheOptions",
     [] {
       // The copy goes into the working folder, because a relative FILE is looked for there;
       // overwriting keeps a second run from failing.
       fs::copy_file(kEnzyme, "-dash.xml", fs::copy_options::overwrite_existing);
       return std::vector<std::string>{"--stoichiometry", "--", "-dash.xml"};
     },
     0,
     [](const Result& r) {
       // The file is removed before the comparison, so it is cleaned up even when that comparison
       // fails.
       fs::remove("-dash.xml");
       EXPECT_EQ(parseCsv(r.out), kEnzymeStoichiometry);
     }},
    {"WithoutDoubleDashADashNameIsAnOption", [] { return std::vector<std::string>{"-dash.xml"}; }, 2, expectEmptyOut,
     {"unknown option '-dash.xml'"}},
    {"Classes", [] { return std::vector<std::string>{"--classes"}; }, 0,
     [](const Result& r) { EXPECT_NE(r.out.find("\nKestrion.Model"), std::string::npos); }},
};

// Each row of kCases becomes one instance of the single test below.
class KestrionCommandTest : public testing::TestWithParam<Case> {};

TEST_P(KestrionCommandTest, ExitStatusAndOutputs) {
  const Case& c = GetParam();
  // args() runs here, so any fixture is made just before the command that reads it.
  const Result r = runKestrion(c.args());
  EXPECT_EQ(r.status, c.status) << "standard error:\n" << r.err;
  c.check(r);
  // Substring checks only: the rest of standard error may hold anything, except for the errNever
  // texts checked next.
  for (const std::string& text : c.errSays) EXPECT_NE(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
  for (const std::string& text : c.errNever) EXPECT_EQ(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
}

// The cases are numbered; CTest names each by its PrintTo name.
INSTANTIATE_TEST_SUITE_P(Jobs, KestrionCommandTest, testing::ValuesIn(kCases));

}  // namespace
