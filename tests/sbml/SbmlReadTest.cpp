// Reading SBML as a user would: the model's components with their names,
// identifiers, values, units and stoichiometry, the read options, the
// warnings of the converters and the errors of bad input.
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <interp/interp.hpp>
#include <sbml/extension/SBMLExtensionRegistry.h>

#include "SbmlHostFixture.hpp"
#include "TokenResolution.hpp"
#include "core/KelborComponent.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "model/Kelbor.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"

namespace sbmltest {
namespace {

const std::string kMainRoad = mainRoadModel();

TEST_F(SbmlHostTest, ReadsCompartmentsSpeciesParametersAndReactions) {
  OBInterface* m = readText(kMainRoad);
  EXPECT_EQ(host().getString(m, "Name"), "Main road");
  EXPECT_EQ(host().getString(m, "ID"), "main");
  EXPECT_EQ(names(m, "compartment"), (std::vector<std::string>{"Cell", "Nucleus"}));
  auto* nucleus = dynamic_cast<BCompartment*>(componentOf(children(m, "compartment").at(1)));
  ASSERT_NE(nucleus, nullptr);
  EXPECT_EQ(nucleus->getOwner()->getName(), "Cell");
  EXPECT_EQ(nucleus->getInitialValue(), 3.0);
  EXPECT_STREQ(nucleus->getID(), "nuc");

  // The tree lists the nucleus (moved below the cell) and its species first.
  const std::vector<OBInterface*> species = children(m, "species");
  EXPECT_EQ(names(m, "species"), (std::vector<std::string>{"B", "Alpha", "M"}));
  ASSERT_EQ(species.size(), 3u);
  auto* alpha = dynamic_cast<BSpecies*>(componentOf(species.at(1)));
  EXPECT_EQ(alpha->getName(), "Alpha");
  EXPECT_STREQ(alpha->getID(), "A");
  EXPECT_EQ(alpha->getInitialValue(), 5.0);
  EXPECT_EQ(alpha->getUnits(), "mole");
  EXPECT_EQ(*alpha->getCharge(), 2);
  EXPECT_TRUE(alpha->getBoundaryCondition());
  bool foundB = false;
  for (OBInterface* h : species) {
    auto* s = dynamic_cast<BSpecies*>(componentOf(h));
    if (s->getName() != "B") continue;
    foundB = true;
    EXPECT_EQ(s->getInitialValue(), 0.5);
    EXPECT_EQ(s->getUnits(), "mole/litre");
  }
  EXPECT_TRUE(foundB);

  EXPECT_EQ(names(m, "parameter"), (std::vector<std::string>{"k one"}));
  const std::vector<OBInterface*> reactions = children(m, "reaction");
  ASSERT_EQ(reactions.size(), 2u);
  auto* r1 = dynamic_cast<BReaction*>(componentOf(reactions.at(0)));
  EXPECT_EQ(r1->getName(), "conversion");
  EXPECT_STREQ(r1->getID(), "r1");
  EXPECT_FALSE(r1->getReversible());
  EXPECT_EQ(*r1->getFastThreshold(), 1.0);
  EXPECT_EQ(host().getString(reactions.at(0), "Reaction"), "2 Cell.Alpha + Cell.M -> Nucleus.B + Cell.M");
  EXPECT_EQ(host().getString(reactions.at(0), "ReactionRate"), "[k one] * Cell.Alpha * Cell.M");
  EXPECT_EQ(host().getString(reactions.at(1), "Reaction"), "null <-> Cell.Alpha");
  EXPECT_EQ(warningCount("Kestrion:InvalidSBMLFileWithMessage"), 0u);
}

// Each row: options given after the text, and whether the consistency
// check ran (a file with an undefined unit is invalid only when it runs).
TEST_F(SbmlHostTest, ReadOptionsSwitchTextAndConsistencyCheck) {
  const std::string invalid = l2v1(
      "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
      "<listOfParameters><parameter id=\"p\" value=\"1\" units=\"nosuchunit\"/></listOfParameters>");
  struct Row {
    std::initializer_list<const char*> extra;
    bool checked;
  };
  for (const Row& row : {Row{{}, true}, Row{{"skipcc"}, false}, Row{{"skipcc", "skipcc"}, true}}) {
    host().clearLogs();
    readText(invalid, row.extra);
    EXPECT_EQ(warningCount("Kestrion:InvalidSBMLFileWithMessage"), row.checked ? 1u : 0u);
  }
  for (qxArray* options : {host().cell({host().str("Stream")}), host().str("stream"),
                           host().cell({host().num(1)})}) {
    expectError([&] { host().call(service(), "sbmlread", {host().str(invalid.c_str()), options}, 1); },
                "Kestrion:TooManyInputArgs");
  }
  // An empty cell keeps the defaults: the text is a file name then.
  expectError([&] { host().call(service(), "sbmlread", {host().str("no/such/file.xml"), host().cell({})}, 1); },
              "Kestrion:FileDoesNotExist");
}

// A text read with "stream" reads as the same bytes in a file do: with a
// UTF-8 byte-order mark before its declaration, or before its first element
// when it has no declaration, the same model with the same warnings.
TEST_F(SbmlHostTest, StreamTextReadsAsTheSameFile) {
  const std::string full = l2v1("<listOfCompartments><compartment id=\"c\" name=\"cell\"/></listOfCompartments>"
                                "<listOfSpecies><species id=\"s\" name=\"S\" compartment=\"c\" "
                                "initialAmount=\"1\"/></listOfSpecies>");
  const std::string body = full.substr(full.find('\n') + 1);
  const std::string mark = "\xEF\xBB\xBF";
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"mark.xml", mark + full},
      {"mark-without-declaration.xml", mark + body},
      {"declaration.xml", full},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = [&](const std::function<OBInterface*()>& how) {
      host().clearLogs();
      OBInterface* m = how();
      std::vector<std::string> seen = names(m, "species");
      for (const std::string& id : warningIds()) seen.push_back("warning " + id);
      host().call(m, "delete");
      return seen;
    };
    const std::vector<std::string> fromFile = read([&] { return readFile(writeTempFile(row.name, row.text)); });
    EXPECT_EQ(fromFile.at(0), "S");
    EXPECT_EQ(read([&] { return readText(row.text); }), fromFile);
  }
}

// Bad input ends the read with the error that says what is wrong with the
// file (not readable XML, bad characters, an unsupported level or version,
// no model, a species in an unknown compartment, a value or name that the
// engine refuses) and leaves no model.
TEST_F(SbmlHostTest, BadInputRaisesAndLeavesNoModel) {
  struct Row {
    const char* name;
    std::string text;
    const char* id;
    const char* printed = nullptr;  // a text the read printed (libSBML's message)
  };
  const std::string compartment = "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>";
  const Row rows[] = {
      {"empty.xml", "", "Kestrion:FatalSBMLReadError"},
      {"notxml.xml", "this is not XML", "Kestrion:FatalSBMLReadError"},
      {"badutf8.xml", l2v1(compartment, "id=\"m\" name=\"\xff\xfe\""), "Kestrion:READ_UNRECOGNIZED_CHARACTER"},
      {"l2v4.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" "
       "version=\"4\"><model id=\"m\"/></sbml>",
       "Kestrion:READ_INVALID_LEVEL_AND_VERSION"},
      {"l3.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" "
       "version=\"1\"><model id=\"m\"/></sbml>",
       "Kestrion:READ_INVALID_LEVEL_AND_VERSION"},
      {"nomodel.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\"/>",
       "Kestrion:InvalidSBML"},
      {"unknowncompartment.xml",
       l2v1(compartment + "<listOfSpecies><species id=\"s\" compartment=\"nowhere\"/></listOfSpecies>"),
       "Kestrion:INVALID_COMPARTMENT_NAME_FOR_SPECIES_SBML"},
      {"negative.xml",
       l2v1(compartment + "<listOfSpecies><species id=\"s\" compartment=\"c\" initialAmount=\"-1\"/></listOfSpecies>"),
       "Kestrion:SPECIES_INITIALAMOUNT_INVALIDVALUE_SBML"},
      // A file cut short, and one whose tags do not match, are not XML.
      {"truncated.xml", l2v1(compartment).substr(0, 150), "Kestrion:FatalSBMLReadError"},
      {"mismatch.xml", l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartment>"),
       "Kestrion:FatalSBMLReadError"},
      // An XML file that is not SBML at all.
      {"page.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
       "<title>Model</title></head><body><p>Not a model</p></body></html>\n",
       "Kestrion:FatalSBMLReadError", "must conform to the XML Schema"},
      // A root without the SBML namespace, or with one of another level or
      // version: libSBML reads the rest without knowing which, so the read
      // ends as for a level it does not take, with libSBML's message.
      {"nonamespace.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml level=\"2\" version=\"1\"><model id=\"m\">" + compartment +
       "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies><listOfReactions>"
       "<reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants></reaction>"
       "</listOfReactions></model></sbml>",
       "Kestrion:READ_INVALID_LEVEL_AND_VERSION", "must declare the XML Namespace for SBML"},
      {"otherlevel.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"2\" "
       "version=\"1\"><model id=\"m\">" + compartment + "</model></sbml>",
       "Kestrion:READ_INVALID_LEVEL_AND_VERSION", "must declare the SBML Level"},
      {"otherversion.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" "
       "level=\"2\" version=\"1\"><model id=\"m\">" + compartment + "</model></sbml>",
       "Kestrion:READ_INVALID_LEVEL_AND_VERSION", "must declare the SBML Version"},
      // libSBML reads the model of a file whose species lacks its
      // compartment (a missing required attribute): the species converter
      // refuses it.
      {"nocompartment.xml", l2v1(compartment + "<listOfSpecies><species id=\"s\" initialAmount=\"1\"/></listOfSpecies>"),
       "Kestrion:INVALID_COMPARTMENT_NAME_FOR_SPECIES_SBML"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = writeTempFile(row.name, row.text);
    hbTestClearPrinted();
    expectError([&] { readFile(path); }, row.id);
    EXPECT_EQ(modelCount(), 0u);
    if (row.printed) {
      EXPECT_NE(hbTestPrinted().find(row.printed), std::string::npos) << hbTestPrinted();
    }
    std::remove(path.c_str());
  }
  const HostCallError missing =
      expectError([&] { readFile("/no/such/dir/file.xml"); }, "Kestrion:FileDoesNotExist");
  EXPECT_NE(missing.message.find("/no/such/dir/file.xml"), std::string::npos);
  EXPECT_EQ(modelCount(), 0u);
}

// A well-formed file from which libSBML reads a model goes on to the
// converters, whatever libSBML says of its XML: without an XML declaration,
// with one without encoding, with a rule that lacks its variable.  Each row:
// the file, and the rules the model has.
TEST_F(SbmlHostTest, ReadableFilesGoOnToTheConverters) {
  struct Row {
    const char* name;
    std::string text;
    size_t rules;
    std::vector<std::string> warnings;
  };
  const std::string lists =
      "<listOfCompartments><compartment id=\"c\" name=\"cell\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"s\" name=\"S\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"p\" value=\"1\" constant=\"false\"/></listOfParameters>";
  const std::string full = l2v1(lists);
  const std::string body = full.substr(full.find('\n') + 1);
  const std::string noVariable = "<listOfRules><assignmentRule>" + math("<cn>3</cn>") +
                                 "</assignmentRule><rateRule>" + math("<cn>1</cn>") + "</rateRule></listOfRules>";
  const Row rows[] = {
      {"nodeclaration.xml", body, 0, {}},
      {"noencoding.xml", "<?xml version=\"1.0\"?>\n" + body, 0, {}},
      {"novariable.xml", l2v1(lists + noVariable), 0,
       {"Kestrion:RuleMissingRuleVar", "Kestrion:EmptyRuleVariable", "Kestrion:RuleMissingRuleVar",
        "Kestrion:EmptyRuleVariable"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = writeTempFile(row.name, row.text);
    host().clearLogs();
    OBInterface* m = readFile(path);
    EXPECT_EQ(names(m, "species"), (std::vector<std::string>{"S"}));
    EXPECT_EQ(names(m, "compartment"), (std::vector<std::string>{"cell"}));
    EXPECT_EQ(children(m, "rule").size(), row.rules);
    std::vector<std::string> converterWarnings;
    for (const hbRecordedWarning& w : hbTestWarnings()) {
      if (w.id != "Kestrion:InvalidSBMLFileWithMessage") converterWarnings.push_back(w.id);
    }
    EXPECT_EQ(converterWarnings, row.warnings);
    std::remove(path.c_str());
  }
}

// Recoverable faults are warnings; the rest of the model is read.
// libSBML throws, instead of logging, while it reads math under a namespace
// that does not go with the level and version; the read turns that into its
// level error.  libSBML loses the partly read document when it throws, so
// the leak checker of the sanitizer build would report the library's leak.
TEST_F(SbmlHostTest, NamespaceThatLibsbmlRefusesByThrowingIsTheLevelError) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "libSBML leaks the document it was reading when it throws";
#endif
  const std::string compartment = "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>";
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml xmlns=\"http://www.sbml.org/sbmModelel2\" level=\"2\" "
      "version=\"1\"><model id=\"m\">" + compartment +
      "<listOfSpecies><species id=\"s\" compartment=\"c\"/></listOfSpecies><listOfReactions><reaction id=\"r\">"
      "<listOfProducts><speciesReference species=\"s\"><stoichiometryMath>"
      "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><cn> 2 </cn></math></stoichiometryMath>"
      "</speciesReference></listOfProducts></reaction></listOfReactions></model></sbml>";
  const std::string path = writeTempFile("badnamespace.xml", text);
  expectError([&] { readFile(path); }, "Kestrion:READ_INVALID_LEVEL_AND_VERSION");
  EXPECT_EQ(modelCount(), 0u);
  std::remove(path.c_str());
}

TEST_F(SbmlHostTest, ConverterWarningsKeepTheRead) {
  const std::string text = l2v1(
      "<listOfFunctionDefinitions><functionDefinition id=\"f\">" +
      math("<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>") +
      "</functionDefinition></listOfFunctionDefinitions>"
      "<listOfCompartments><compartment id=\"c\" name=\"box\"/><compartment id=\"d\" name=\"box\"/>"
      "<compartment id=\"e\" name=\"in[1]\" outside=\"nowhere\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"s1\" name=\"S\" compartment=\"c\"/><species id=\"s2\" name=\"S\" "
      "compartment=\"c\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"p\" name=\"k\"/><parameter id=\"q\" name=\"k\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"r\" name=\"R\"><listOfReactants><speciesReference species=\"ghost\"/>"
      "<speciesReference species=\"s1\"><stoichiometryMath>" + math("<ci>p</ci>") +
      "</stoichiometryMath></speciesReference></listOfReactants></reaction>"
      "<reaction id=\"r2\" name=\"R\"><listOfProducts><speciesReference species=\"s2\"/></listOfProducts>"
      "</reaction></listOfReactions>");
  OBInterface* m = readText(text, {"skipcc"});
  EXPECT_EQ(warningCount("Kestrion:KS_FUNCTIONDEFS_NOT_SUPPORTED_FOR_VERSION"), 1u);
  EXPECT_EQ(warningCount("Kestrion:ADD_COMPARTMENT_DUPLICATE_NAME_SBML"), 1u);
  EXPECT_EQ(warningCount("Kestrion:SBMLBracketedNameUpdated"), 1u);
  EXPECT_EQ(warningCount("Kestrion:SBML_UNKNOWN_OUTSIDE_COMPARTMENT"), 1u);
  EXPECT_EQ(warningCount("Kestrion:AddSpeciesDuplicateNameSBML"), 1u);
  EXPECT_EQ(warningCount("Kestrion:AddParameterDuplicateNameSBML"), 1u);
  EXPECT_EQ(warningCount("Kestrion:KS_ReactionContainsSpeciesNotInList"), 1u);
  EXPECT_EQ(warningCount("Kestrion:StoichiometryMathNotSupported"), 1u);
  EXPECT_EQ(warningCount("Kestrion:DuplicateReactionNameRename"), 1u);
  EXPECT_EQ(names(m, "compartment"), (std::vector<std::string>{"box", "box_1", "in(1)"}));
  EXPECT_EQ(names(m, "species"), (std::vector<std::string>{"S", "S_1"}));
  EXPECT_EQ(names(m, "parameter"), (std::vector<std::string>{"k", "k_1"}));
  EXPECT_EQ(names(m, "reaction"), (std::vector<std::string>{"R", "R_1"}));
  EXPECT_EQ(host().getString(children(m, "reaction").at(0), "Reaction"), "box.S <-> null");
}

// A kinetic law's metaid, notes and annotation and a species reference's
// are held by no component of a model: the read names what it leaves out
// in one warning, the first three with their reactions as the user finds
// them in the file, the rest counted; the model is read.  The metaid that
// marks a modifier this tool wrote for a species its rate names is read.
TEST_F(SbmlHostTest, PartsOfLawsAndReferencesTheModelCannotHoldAreNamedInOneWarning) {
  const std::string notes = "<notes><p xmlns=\"http://www.w3.org/1999/xhtml\">n</p></notes>";
  const std::string annotation = "<annotation><x:a xmlns:x=\"http://example.org/x\"/></annotation>";
  const std::string rate = math("<apply><times/><ci>k</ci><ci>A</ci></apply>");
  struct Row {
    const char* what;
    std::string reactions;
    const char* named;  // the warning's list, or none
  };
  const Row rows[] = {
      {"a law's metaid, notes and annotation",
       "<reaction id=\"R1\" name=\"first\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
       "<kineticLaw metaid=\"law\">" + notes + annotation + rate + "</kineticLaw></reaction>",
       "the metaid, notes and annotation of the kinetic law of reaction 'first (id R1)'"},
      {"a reactant's metaid, a product's notes and a modifier's annotation",
       "<reaction id=\"R1\"><listOfReactants><speciesReference metaid=\"ref\" species=\"A\"/></listOfReactants>"
       "<listOfProducts><speciesReference species=\"B\">" + notes + "</speciesReference></listOfProducts>"
       "<listOfModifiers><modifierSpeciesReference species=\"M\">" + annotation +
       "</modifierSpeciesReference></listOfModifiers></reaction>",
       "the metaid of the reactant 'A' of reaction 'UnnamedReaction_1 (id R1)', the notes of the product 'B' of "
       "reaction 'UnnamedReaction_1 (id R1)', the annotation of the modifier 'M' of reaction "
       "'UnnamedReaction_1 (id R1)'"},
      {"five, three of them named",
       "<reaction id=\"R1\"><listOfReactants><speciesReference metaid=\"a1\" species=\"A\"/></listOfReactants>"
       "<kineticLaw metaid=\"l1\">" + rate + "</kineticLaw></reaction>"
       "<reaction id=\"R2\" name=\"R\"><listOfReactants><speciesReference metaid=\"a2\" species=\"A\"/>"
       "</listOfReactants><kineticLaw metaid=\"l2\">" + rate + "</kineticLaw></reaction>"
       "<reaction id=\"R3\" name=\"R\"><listOfReactants><speciesReference metaid=\"a3\" species=\"A\"/>"
       "</listOfReactants></reaction>",
       "the metaid of the kinetic law of reaction 'UnnamedReaction_1 (id R1)', the metaid of the reactant 'A' of "
       "reaction 'UnnamedReaction_1 (id R1)', the metaid of the kinetic law of reaction 'R (id R2)' and 2 more"},
      {"none", "<reaction id=\"R1\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
       "<kineticLaw>" + rate + "</kineticLaw></reaction>", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(
        l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies>"
             "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/><species id=\"B\" compartment=\"c\" "
             "initialAmount=\"1\"/><species id=\"M\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
             "<listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>"
             "<listOfReactions>" + row.reactions + "</listOfReactions>"),
        {"skipcc"});
    const std::vector<std::string> texts = warningTexts("Kestrion:SBMLLawAndReferencePartsNotRead");
    if (!row.named) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], "Warning: A model keeps no metaid, notes or annotation of a kinetic law or a species "
                          "reference: the file's\n are not read (" + std::string(row.named) + ").");
    }
    EXPECT_FALSE(children(m, "reaction").empty());
    host().call(m, "delete");
  }
  // A model whose rate names a species that is no term of its reaction is
  // written with a modifier that this tool marks by its metaid: read back,
  // the mark is read.
  OBInterface* m = readText(l2v1(
      "<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies>"
      "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/><species id=\"M\" compartment=\"c\" "
      "initialAmount=\"1\"/></listOfSpecies><listOfReactions><reaction id=\"R1\"><listOfReactants>"
      "<speciesReference species=\"A\"/></listOfReactants><kineticLaw>" + math("<ci>M</ci>") +
      "</kineticLaw></reaction></listOfReactions>"));
  const std::string written = writeText(m);
  ASSERT_NE(written.find("metaid=\"rateModifier"), std::string::npos);
  host().clearLogs();
  readText(written);
  EXPECT_EQ(warningCount("Kestrion:SBMLLawAndReferencePartsNotRead"), 0u);
}

// A file of another tool with one compartment whose name is its id reads
// that compartment as "unnamed"; two such compartments keep their names.
TEST_F(SbmlHostTest, SingleCompartmentOfAnotherToolIsUnnamed) {
  OBInterface* one = readText(l2v1("<listOfCompartments><compartment id=\"c\" name=\"c\"/></listOfCompartments>"));
  EXPECT_EQ(names(one, "compartment"), (std::vector<std::string>{"unnamed"}));
  OBInterface* two = readText(l2v1(
      "<listOfCompartments><compartment id=\"c\" name=\"c\"/><compartment id=\"d\" name=\"d\"/></listOfCompartments>"));
  EXPECT_EQ(names(two, "compartment"), (std::vector<std::string>{"c", "d"}));
}

// A name a new species or parameter cannot take is changed, and the warning
// names the kind of the component that holds it: the one compartment of a
// file of another tool, read as "unnamed", holds that name against a
// species of it.
TEST_F(SbmlHostTest, DuplicateNamesNameTheKindThatHoldsThem) {
  struct Row {
    const char* what;
    std::string lists;
    const char* warning;
    const char* words;
  };
  const Row rows[] = {
      {"a species named like the compartment read as unnamed",
       "<listOfCompartments><compartment id=\"c\" name=\"c\"/></listOfCompartments><listOfSpecies><species "
       "id=\"s\" name=\"unnamed\" compartment=\"c\"/></listOfSpecies>",
       "Kestrion:AddSpeciesDuplicateNameSBML", "'unnamed' is being used by another compartment object"},
      {"a species named like another species",
       "<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies><species id=\"s\" "
       "name=\"S\" compartment=\"c\"/><species id=\"t\" name=\"S\" compartment=\"c\"/></listOfSpecies>",
       "Kestrion:AddSpeciesDuplicateNameSBML", "'S' is being used by another species object"},
      {"a parameter named like a species",
       "<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies><species id=\"s\" "
       "name=\"S\" compartment=\"c\"/></listOfSpecies><listOfParameters><parameter id=\"p\" name=\"S\"/>"
       "</listOfParameters>",
       "Kestrion:AddParameterDuplicateNameSBML", "'S' is being used by another species object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    OBInterface* m = readText(l2v1(row.lists), {"skipcc"});
    const std::vector<std::string> told = warningTexts(row.warning);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.at(0).find(row.words), std::string::npos) << told.at(0);
    host().call(m, "delete");
  }
}

// A reaction named like a species, a parameter or a compartment of the
// file: a rule, an event's trigger and an event assignment naming the
// reaction by its id read with the name the reaction got, which denotes
// the reaction (not the component whose name it had in the file), and are
// written with the reaction's id again.  The reaction's name is changed
// with the warning that names the kind holding it.
TEST_F(SbmlHostTest, AReactionNamedLikeAnotherComponentKeepsWhatFormulasNamingItDenote) {
  struct Row {
    const char* what;
    const char* name;     // the reaction's name in the file
    const char* holder;   // the kind the warning names
  };
  const Row rows[] = {
      {"named like a species", "PFK", "species"},
      {"named like a parameter", "Vmax", "parameter"},
      {"named like a compartment", "cyto", "compartment"},
  };
  const auto namesIn = [](const ASTNode* math) {
    std::set<std::string> names;
    std::vector<const ASTNode*> waiting{math};
    while (!waiting.empty()) {
      const ASTNode* node = waiting.back();
      waiting.pop_back();
      if (!node) continue;
      if (node->getType() == AST_NAME) names.insert(node->getName());
      for (unsigned i = 0; i < node->getNumChildren(); ++i) waiting.push_back(node->getChild(i));
    }
    return names;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const std::string text = l2v1(
        "<listOfCompartments><compartment id=\"c1\" name=\"cyto\" size=\"1\"/></listOfCompartments>"
        "<listOfSpecies><species id=\"s1\" name=\"PFK\" compartment=\"c1\" initialAmount=\"0.01\"/></listOfSpecies>"
        "<listOfParameters><parameter id=\"p1\" name=\"Vmax\" value=\"3\"/>"
        "<parameter id=\"J\" value=\"0\" constant=\"false\"/><parameter id=\"q\" value=\"0\" constant=\"false\"/>"
        "</listOfParameters><listOfReactions><reaction id=\"R_X\" name=\"" + std::string(row.name) +
        "\" reversible=\"false\"><listOfReactants><speciesReference species=\"s1\"/></listOfReactants><kineticLaw>" +
        math("<apply><times/><ci>p1</ci><cn>0.5</cn></apply>") + "</kineticLaw></reaction></listOfReactions>"
        "<listOfRules><assignmentRule variable=\"J\">" + math("<ci>R_X</ci>") + "</assignmentRule></listOfRules>"
        "<listOfEvents><event id=\"e1\"><trigger>" + math("<apply><gt/><ci>R_X</ci><cn>1</cn></apply>") +
        "</trigger><listOfEventAssignments><eventAssignment variable=\"q\">" + math("<ci>R_X</ci>") +
        "</eventAssignment></listOfEventAssignments></event></listOfEvents>");
    OBInterface* m = readText(text);
    const std::vector<std::string> told = warningTexts("Kestrion:AddReactionDuplicateNameSBML");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("'" + std::string(row.name) + "' is being used by another " + row.holder + " object"),
              std::string::npos)
        << told[0];
    OBInterface* r = children(m, "reaction").at(0);
    const KelborComponent* reaction = componentOf(r);
    const std::string name = host().getString(r, "Name");
    EXPECT_EQ(name, std::string(row.name) + "_1");
    // Each token naming the reaction denotes it.
    const auto* rule = dynamic_cast<const BRule*>(componentOf(children(m, "rule").at(0)));
    const auto* event = dynamic_cast<const BEvent*>(componentOf(children(m, "event").at(0)));
    EXPECT_EQ(rule->getRule(), "J = " + name);
    EXPECT_EQ(rule->denotes(name), reaction);
    EXPECT_EQ(event->getTrigger(), "gt(" + name + ", 1)");
    EXPECT_EQ(event->getTriggerFunctionAt(0), "q = " + name);
    EXPECT_EQ(event->denotes(name), reaction);
    {
      const std::unique_ptr<SBMLDocument> read(readSBMLFromString(text.c_str()));
      EXPECT_EQ(tokenResolutionFaults(*kelbor(m), *read->getModel()), std::vector<std::string>{});
    }
    // The write names the reaction by its id in each of them.
    const std::unique_ptr<SBMLDocument> written(readSBMLFromString(writeText(m).c_str()));
    const Model& file = *written->getModel();
    ASSERT_EQ(file.getNumRules(), 1u);
    ASSERT_EQ(file.getNumEvents(), 1u);
    ASSERT_EQ(file.getEvent(0)->getNumEventAssignments(), 1u);
    const std::set<std::string> reactionId{"R_X"};
    EXPECT_EQ(namesIn(file.getRule(0)->getMath()), reactionId);
    EXPECT_EQ(namesIn(file.getEvent(0)->getTrigger()->getMath()), reactionId);
    EXPECT_EQ(namesIn(file.getEvent(0)->getEventAssignment(0)->getMath()), reactionId);
    host().call(m, "delete");
  }
}

// A kinetic law that names a reaction (before or after its own in the
// file, or its own) is refused: a rate reads no reaction's rate.  The
// error names both reactions as the model would (unnamed ones by their
// default names, by their place in the file; named ones by the names the
// read gives them) with the file's ids in brackets, where the user looks
// for them, and no model is left.
TEST_F(SbmlHostTest, AKineticLawNamingAReactionIsRefusedNamingItAsTheModelWould) {
  const auto reaction = [](const char* id, const std::string& rate, const char* name = nullptr) {
    const std::string named = name ? " name=\"" + std::string(name) + "\"" : "";
    return "<reaction id=\"" + std::string(id) + "\"" + named + " reversible=\"false\"><listOfReactants>"
           "<speciesReference species=\"A\"/></listOfReactants><kineticLaw>" + math(rate) + "</kineticLaw></reaction>";
  };
  const std::string namesR1 = "<apply><times/><cn>2</cn><ci>R1</ci></apply>";
  struct Row {
    const char* what;
    std::string reactions;
    const char* named;  // the error's words
  };
  const Row rows[] = {
      {"a law naming a reaction read before it", reaction("R1", "<cn>1</cn>") + reaction("R2", namesR1),
       "reaction 'UnnamedReaction_2 (id R2)' names the reaction 'UnnamedReaction_1 (id R1)'"},
      {"a law naming a reaction read after it", reaction("R2", namesR1) + reaction("R1", "<cn>1</cn>"),
       "reaction 'UnnamedReaction_1 (id R2)' names the reaction 'UnnamedReaction_2 (id R1)'"},
      {"a law naming its own reaction", reaction("R1", namesR1),
       "reaction 'UnnamedReaction_1 (id R1)' names the reaction 'UnnamedReaction_1 (id R1)'"},
      {"named reactions", reaction("R1", "<cn>1</cn>", "first") + reaction("R2", namesR1, "second"),
       "reaction 'second (id R2)' names the reaction 'first (id R1)'"},
      {"reactions whose names the read changed",
       reaction("R0", "<cn>1</cn>", "PFK") + reaction("R1", "<cn>1</cn>", "PFK") + reaction("R2", namesR1, "PFK"),
       "reaction 'PFK_2 (id R2)' names the reaction 'PFK_1 (id R1)'"},
      {"reactions named as their ids", reaction("R1", "<cn>1</cn>", "R1") + reaction("R2", namesR1, "R2"),
       "reaction 'R2' names the reaction 'R1'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t models = modelCount();
    const HostCallError error = expectError(
        [&] {
          readText(l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies>"
                        "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
                        "<listOfReactions>" + row.reactions + "</listOfReactions>"),
                   {"skipcc"});
        },
        "Kestrion:SBMLRateNamesReaction");
    EXPECT_NE(error.message.find(row.named), std::string::npos) << error.message;
    EXPECT_EQ(modelCount(), models);
  }
  // A local parameter of that id is what the law names.
  OBInterface* m = readText(
      l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies><species id=\"A\" "
           "compartment=\"c\" initialAmount=\"1\"/></listOfSpecies><listOfReactions>" +
           reaction("R1", "<cn>1</cn>") +
           "<reaction id=\"R2\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/>"
           "</listOfReactants><kineticLaw>" + math(namesR1) +
           "<listOfParameters><parameter id=\"R1\" value=\"3\"/></listOfParameters></kineticLaw></reaction>"
           "</listOfReactions>"),
      {"skipcc"});
  EXPECT_EQ(host().getString(children(m, "reaction").at(1), "ReactionRate"), "2 * R1");
  host().call(m, "delete");
}

// A read started while another one runs is refused, and the outer read
// fails cleanly.
TEST_F(SbmlHostTest, NestedReadIsRefused) {
  std::optional<HostCallError> inner;
  interpRegisterFunction("addcompartment", [&](int, qxArray* plhs[], int, qxArray*[]) {
    inner = TestHost::errorOf([&] { readText(l2v1("")); });
    plhs[0] = nullptr;
    throw ErrorIdException("test:Stop", "stopped");
  });
  expectError([&] { readText(l2v1("<listOfCompartments><compartment id=\"c\"/></listOfCompartments>")); },
              "test:Stop");
  interpUnregisterFunction("addcompartment");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->id, "Kestrion:SBMLReadWriteBusy");
  EXPECT_EQ(modelCount(), 0u);
}

// libSBML's packages extend level 3; two of them also read level 2
// annotations (layout, render) and would write them back in their own
// form.  The read parses without them, so such an annotation stays as the
// file wrote it, in the model and in what "sbmlwrite" gives; and whatever
// the read's outcome, each package is switched on or off after it as it
// was before (qual is switched off first, and stays off).
TEST_F(SbmlHostTest, PackageAnnotationsStayAsWrittenAndPackagesAsTheyWere) {
  const std::string layouts =
      "<listOfLayouts xmlns=\"http://projects.eml.org/bcb/sbml/level2\">"
      "<layout id=\"L1\"><dimensions width=\"400\" height=\"300\"/><listOfSpeciesGlyphs>"
      "<speciesGlyph id=\"g1\" species=\"A\"><boundingBox><position x=\"10\" y=\"20\"/>"
      "<dimensions width=\"40\" height=\"20\"/></boundingBox></speciesGlyph>"
      "</listOfSpeciesGlyphs></layout></listOfLayouts>";
  const std::string text = l2v1(
      "<annotation>" + layouts + "</annotation>"
      "<listOfCompartments><compartment id=\"cell\" size=\"2\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"cell\" initialAmount=\"1\"/>"
      "<species id=\"B\" compartment=\"cell\" initialAmount=\"0\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"0.5\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"R\" reversible=\"false\">"
      "<listOfReactants><speciesReference species=\"A\"><annotation>"
      "<layoutId xmlns=\"http://projects.eml.org/bcb/sbml/level2\" id=\"ref1\"/></annotation>"
      "</speciesReference></listOfReactants>"
      "<listOfProducts><speciesReference species=\"B\"/></listOfProducts>"
      "<kineticLaw>" + math("<apply><times/><ci>k</ci><ci>A</ci></apply>") + "</kineticLaw>"
      "</reaction></listOfReactions>");
  const std::vector<std::string> packages = SBMLExtensionRegistry::getAllRegisteredPackageNames();
  ASSERT_FALSE(packages.empty());
  // qual as it was for the tests after this one, whatever this one ends in.
  struct QualRestored {
    bool wasOn = SBMLExtensionRegistry::isPackageEnabled("qual");
    ~QualRestored() {
      if (wasOn) SBMLExtensionRegistry::enablePackage("qual");
    }
  } qualRestored;
  SBMLExtensionRegistry::disablePackage("qual");
  std::map<std::string, bool> before;
  for (const std::string& name : packages) before[name] = SBMLExtensionRegistry::isPackageEnabled(name);
  const auto packagesAsBefore = [&](const char* after) {
    for (const std::string& name : packages) {
      EXPECT_EQ(SBMLExtensionRegistry::isPackageEnabled(name), before[name]) << name << " after " << after;
    }
  };
  // The written annotation is read from the text of the one model element.
  const auto modelAnnotationOf = [](const std::string& written) {
    const size_t model = written.find("<model ");
    const size_t from = written.find("<annotation>", model);
    return written.substr(from, written.find("</annotation>", from) - from);
  };
  for (std::initializer_list<const char*> options : {std::initializer_list<const char*>{},
                                                      std::initializer_list<const char*>{"skipcc"}}) {
    OBInterface* model = readText(text, options);
    packagesAsBefore("a read");
    EXPECT_EQ(host().getString(objectOf(host().get(model, "Reactions")), "ReactionRate"), "k * A");
    // libSBML indents what it gives; each element keeps the file's form.
    for (const std::string& annotation : {host().getString(model, "Annotation"), modelAnnotationOf(writeText(model))}) {
      for (const char* element : {"<listOfLayouts xmlns=\"http://projects.eml.org/bcb/sbml/level2\">",
                                  "<layout id=\"L1\">", "<dimensions width=\"400\" height=\"300\"/>",
                                  "<speciesGlyph id=\"g1\" species=\"A\">", "<position x=\"10\" y=\"20\"/>"}) {
        EXPECT_NE(annotation.find(element), std::string::npos) << element << " in " << annotation;
      }
      EXPECT_EQ(annotation.find("layout:"), std::string::npos) << annotation;
    }
  }
  // A level 3 file that needs a package is refused for its level, as before.
  const std::string levelThree =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" version=\"1\" "
      "xmlns:fbc=\"http://www.sbml.org/sbml/level3/version1/fbc/version2\" fbc:required=\"false\">"
      "<model id=\"m\" fbc:strict=\"false\"/></sbml>";
  expectError([&] { readText(levelThree); }, "Kestrion:READ_INVALID_LEVEL_AND_VERSION");
  packagesAsBefore("a refused read");
}

// Numbers libSBML's parse changes are told: an integer beyond the range it
// holds (it takes the nearest end) and a qualifier of an operator that
// takes none (it becomes an operand).  Numbers it keeps are not.
TEST_F(SbmlHostTest, NumbersTheParseChangesAreTold) {
  struct Row {
    const char* name;
    std::string content;  // the math of the rule for q
    std::string rule;     // the rule read
    const char* warning;  // the warning, null when none
    const char* told;     // what it tells
  };
  const Row rows[] = {
      {"integer beyond the range", "<apply><times/><cn type=\"integer\"> 3000000000 </cn><ci>k</ci></apply>",
       "q = 2147483647 * k", "Kestrion:SBML_INTEGER_CLAMPED", "'3000000000' on line 6, is read as 2147483647"},
      {"negative integer beyond the range", "<apply><times/><cn type=\"integer\">-3000000000</cn><ci>k</ci></apply>",
       "q = -2147483648 * k", "Kestrion:SBML_INTEGER_CLAMPED", "is read as -2147483648"},
      {"largest integer held", "<apply><times/><cn type=\"integer\">2147483647</cn><ci>k</ci></apply>",
       "q = 2147483647 * k", nullptr, nullptr},
      {"numerator beyond the range", "<apply><times/><cn type=\"rational\">3000000000<sep/>7</cn><ci>k</ci></apply>",
       "", "Kestrion:SBML_INTEGER_CLAMPED", "'3000000000' on line 6, is read as 2147483647"},
      {"denominator beyond the range",
       "<apply><times/><cn type=\"rational\">7<sep/>-3000000000</cn><ci>k</ci></apply>", "",
       "Kestrion:SBML_INTEGER_CLAMPED", "'-3000000000' on line 6, is read as -2147483648"},
      {"rational held", "<apply><times/><cn type=\"rational\">2147483647<sep/>7</cn><ci>k</ci></apply>", "",
       nullptr, nullptr},
      {"real beyond the integers", "<apply><times/><cn>3000000000</cn><ci>k</ci></apply>", "q = 3e+09 * k",
       nullptr, nullptr},
      {"degree on a plus", "<apply><plus/><degree><cn>2</cn></degree><ci>A</ci><ci>k</ci></apply>",
       "q = 2 + A + k", "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND", "the degree on line 6"},
      {"logbase on a sine", "<apply><sin/><logbase><cn>2</cn></logbase><ci>k</ci></apply>", "",
       "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND", "the logbase on line 6"},
      {"degree on a root", "<apply><root/><degree><cn>3</cn></degree><ci>k</ci></apply>",
       "q = kstrnthroot(3, k)", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host().clearLogs();
    const std::string text = l2v1("<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                                  "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/>"
                                  "</listOfSpecies><listOfParameters><parameter id=\"k\" value=\"1\"/>"
                                  "<parameter id=\"q\" value=\"1\" constant=\"false\"/></listOfParameters>\n"
                                  "<listOfRules><assignmentRule variable=\"q\">" + math(row.content) +
                                  "</assignmentRule></listOfRules>");
    OBInterface* m = readText(text, {"skipcc"});
    if (!row.rule.empty()) {
      EXPECT_EQ(host().getString(children(m, "rule").at(0), "Rule"), row.rule);
    }
    for (const char* id : {"Kestrion:SBML_INTEGER_CLAMPED", "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND"}) {
      const std::vector<std::string> texts = warningTexts(id);
      if (!row.warning || std::string(id) != row.warning) {
        EXPECT_TRUE(texts.empty()) << id;
        continue;
      }
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts.at(0).find(row.told), std::string::npos) << texts.at(0);
    }
    host().call(m, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
