// A model read from SBML travels as a model the host built does: saved and
// restored the way the host object system does it (TestHost::saveAndRestore,
// through the saved properties and their set operations), or copied
// ("copyobj"), it is the model that was read by everything the user sees of
// it (support/RestoredModel: the write to the byte, ids compared by the order
// the text defines them, the displays, every readable value).  What the read
// keeps beside the file's values travels too: a compartment's spatial
// dimensions, every element's metaid (a rule's own included), and which
// values the file left open.  Every file of the SBML Test Suite, both
// levels, in shards; then one row per fact on a small file of its own.
#include <sbml/SBMLTypes.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "model/Kelbor.hpp"
#include "support/RestoredModel.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;
using kstr::testing::compareRestoredModel;
using kstr::testing::describe;
constexpr int kShards = 8;

class SbmlSaveRestoreTest : public SbmlHostTest {
 protected:
  // The differences between the model read and its restored copy.
  std::vector<kstr::testing::InvariantBreach> restoreDifferences(OBInterface* model) {
    OBInterface* restored = host().saveAndRestore(model);
    auto breaches = compareRestoredModel(host(), model, restored);
    host().destroy(restored);
    return breaches;
  }

  // The differences between the model read and its copy ("copyobj" to the
  // root).
  std::vector<kstr::testing::InvariantBreach> copyDifferences(OBInterface* model) {
    OBInterface* copy = objectOf(host().call(model, "copyobj", {}, 1).at(0));
    auto breaches = compareRestoredModel(host(), model, copy);
    host().destroy(copy);
    return breaches;
  }

  // The states a set logs, by what a script reads of them: "StatesToLogSet"
  // and, in order, each logged state's qualified name (a species with its
  // compartment) with whether it is a component of the model given.
  std::vector<std::string> loggedStates(OBInterface* set, OBInterface* model) {
    OBInterface* runtime = nullptr;
    for (OBInterface* child : set->getChildren()) {
      if (std::string(child->getClass()->getName()) == "RuntimeOptions") runtime = child;
    }
    if (!runtime) return {"no runtime options"};
    std::vector<std::string> states{*qxGetLogicals(host().get(runtime, "StatesToLogSet", true)) ? "chosen" : "all"};
    for (OBInterface* state : handlesOf(host().get(runtime, "StatesToLog"))) {
      const KelborComponent* c = componentOf(state);
      std::string name = c->getName();
      if (const KelborComponent* parent = c->getEnumType() == kstr::species ? c->getParent() : nullptr) {
        name = parent->getName() + "." + name;
      }
      const auto data = c->getModelGlobalData();
      states.push_back(name + (data && data->model == componentOf(model) ? "" : " (of another model)"));
    }
    return states;
  }
};

class SbmlSuiteSaveRestoreTest : public SbmlSaveRestoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(SbmlSuiteSaveRestoreTest, EveryFileReadComesBackFromASaveAndACopyAsItWasRead) {
  const std::vector<fs::path> files = sbmlSuiteFilesOfEveryLevel();
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  size_t compared = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    SCOPED_TRACE(sbmlSuiteCaseName(files[i]));
    OBInterface* model = nullptr;
    if (TestHost::errorOf([&] { model = readFile(files[i].string()); })) continue;
    const auto restored = restoreDifferences(model);
    EXPECT_TRUE(restored.empty()) << "restored: " << describe(restored);
    const auto copied = copyDifferences(model);
    EXPECT_TRUE(copied.empty()) << "copied: " << describe(copied);
    ++compared;
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
  EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, SbmlSuiteSaveRestoreTest, ::testing::Range(0, kShards));

// One fact the read keeps, on a file of its own: the lines the write gives
// for it, which the restored model's write gives too; the restored model
// and the copy are the model read.
struct KeptFactRow {
  const char* what;
  std::string file;
  std::vector<std::string> written;
};


TEST_F(SbmlSaveRestoreTest, WhatTheReadKeepsComesBackFromASaveAndACopy) {
  const std::string cell = "<compartment id=\"c\" size=\"2\"/>";
  const KeptFactRow rows[] = {
      {"a compartment of no dimensions, holding a species",
       l2v1("<listOfCompartments>" + cell + "<compartment id=\"p\" spatialDimensions=\"0\"/></listOfCompartments>"
            "<listOfSpecies><species id=\"s\" compartment=\"p\" initialAmount=\"3\"/></listOfSpecies>"),
       {"<compartment id=\"p\" name=\"p\" spatialDimensions=\"0\" constant=\"true\"/>",
        "<species id=\"s\" name=\"s\" compartment=\"p\" initialAmount=\"3\" substanceUnits=\"mole\" "
        "hasOnlySubstanceUnits=\"true\""}},
      {"metaids without annotations on every kind of element",
       l2v1("<listOfCompartments><compartment metaid=\"mc\" id=\"c\" size=\"2\"/></listOfCompartments>"
            "<listOfSpecies><species metaid=\"ms\" id=\"s\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
            "<listOfParameters><parameter metaid=\"mk\" id=\"k\" value=\"1\"/>"
            "<parameter metaid=\"mx\" id=\"x\" value=\"0\" constant=\"false\"/></listOfParameters>"
            "<listOfReactions><reaction metaid=\"mr\" id=\"r\"><listOfReactants><speciesReference species=\"s\"/>"
            "</listOfReactants><kineticLaw>" + math("<apply><times/><ci>kl</ci><ci>s</ci></apply>") +
            "<listOfParameters><parameter metaid=\"mkl\" id=\"kl\" value=\"2\"/></listOfParameters></kineticLaw>"
            "</reaction></listOfReactions>"
            "<listOfEvents><event metaid=\"me\" id=\"e\"><trigger>" + math("<apply><gt/><csymbol encoding=\"text\" "
            "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol><cn>1</cn></apply>") +
            "</trigger><listOfEventAssignments><eventAssignment variable=\"x\">" + math("<cn>5</cn>") +
            "</eventAssignment></listOfEventAssignments></event></listOfEvents>",
            "metaid=\"mm\" id=\"m\""),
       {"<model metaid=\"mm\"", "<compartment metaid=\"mc\"", "<species metaid=\"ms\"", "<parameter metaid=\"mk\"",
        "<parameter metaid=\"mx\"", "<reaction metaid=\"mr\"", "<parameter metaid=\"mkl\"", "<event metaid=\"me\""}},
      {"an assignment rule's own metaid",
       l2v1("<listOfParameters><parameter id=\"k\" value=\"1\"/><parameter id=\"j\" constant=\"false\"/>"
            "</listOfParameters><listOfRules><assignmentRule metaid=\"ownRule\" variable=\"j\">" +
            math("<apply><times/><ci>k</ci><cn>2</cn></apply>") + "</assignmentRule></listOfRules>"),
       {"<assignmentRule metaid=\"ownRule\" variable=\"j\">"}},
      {"a parameter's value left open",
       l2v1("<listOfParameters><parameter id=\"open\"/></listOfParameters>"),
       {"<parameter id=\"open\" name=\"open\" constant=\"true\"/>"}},
      {"a species' initial concentration left open",
       l2v1("<listOfCompartments>" + cell + "</listOfCompartments>"
            "<listOfSpecies><species id=\"u\" compartment=\"c\"/></listOfSpecies>"),
       {"<species id=\"u\" name=\"u\" compartment=\"c\" substanceUnits=\"mole\" hasOnlySubstanceUnits=\"false\" "
        "boundaryCondition=\"false\" constant=\"false\"/>"}},
      {"a species' initial amount left open",
       l2v1("<listOfCompartments>" + cell + "</listOfCompartments>"
            "<listOfSpecies><species id=\"u\" compartment=\"c\" hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"),
       {"<species id=\"u\" name=\"u\" compartment=\"c\" substanceUnits=\"mole\" hasOnlySubstanceUnits=\"true\""}},
      {"a compartment's size left open",
       l2v1("<listOfCompartments><compartment id=\"d\"/></listOfCompartments>"),
       {"<compartment id=\"d\" name=\"d\" spatialDimensions=\"3\" units=\"OVBUILTINUNIT_liter\" constant=\"true\"/>"}},
      {"a compartment an algebraic rule sizes",
       l2v1("<listOfCompartments><compartment id=\"a\" constant=\"false\"/></listOfCompartments>"
            "<listOfRules><algebraicRule>" + math("<apply><minus/><ci>a</ci><cn>2</cn></apply>") +
            "</algebraicRule></listOfRules>"),
       {"<compartment id=\"a\" name=\"a\" spatialDimensions=\"3\" units=\"OVBUILTINUNIT_liter\" "
        "constant=\"false\"/>"}},
      {"a level 1 compartment an algebraic rule sizes",
       l1v2("<listOfCompartments><compartment name=\"a\"/><compartment name=\"b\"/></listOfCompartments>"
            "<listOfRules><algebraicRule formula=\"a - 2\"/></listOfRules>"),
       {"<compartment id=\"a\" name=\"a\" spatialDimensions=\"3\" units=\"OVBUILTINUNIT_liter\" "
        "constant=\"false\"/>"}},
  };
  for (const KeptFactRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* model = readText(row.file);
    const std::string written = writeText(model);
    for (const std::string& line : row.written) ASSERT_NE(written.find(line), std::string::npos) << line << "\n" << written;
    OBInterface* restored = host().saveAndRestore(model);
    OBInterface* copy = objectOf(host().call(model, "copyobj", {}, 1).at(0));
    // The restore keeps the ids; the copy's components have ids of their
    // own, which the comparison counts by the order they are defined.
    const std::string again = writeText(restored);
    for (const std::string& line : row.written) EXPECT_NE(again.find(line), std::string::npos) << line << "\n" << again;
    for (OBInterface* travelled : {restored, copy}) {
      const auto breaches = compareRestoredModel(host(), model, travelled);
      EXPECT_TRUE(breaches.empty()) << (travelled == copy ? "copied: " : "restored: ") << describe(breaches);
    }
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

// The metaid of each component of a written document, by its kind and
// name, as libSBML reads the text.
std::map<std::string, std::string> metaIdsByName(const std::string& written) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
  std::map<std::string, std::string> metaIds;
  const Model& m = *document->getModel();
  const auto enter = [&metaIds](const char* kind, const SBase& element, const std::string& name) {
    if (element.isSetMetaId()) metaIds[std::string(kind) + " " + name] = element.getMetaId();
  };
  for (unsigned i = 0; i < m.getNumCompartments(); ++i) enter("compartment", *m.getCompartment(i), m.getCompartment(i)->getName());
  for (unsigned i = 0; i < m.getNumSpecies(); ++i) enter("species", *m.getSpecies(i), m.getSpecies(i)->getName());
  for (unsigned i = 0; i < m.getNumParameters(); ++i) enter("parameter", *m.getParameter(i), m.getParameter(i)->getName());
  return metaIds;
}

// A component copied into a model where a component already holds its
// metaid takes a new one (the first free of the metaid with "_" and a
// number); copied where none holds it, it keeps its own.  The document
// written names each element by a metaid of its own, the original keeps
// its metaid, and the model with the copies comes back from a save as it
// was.
TEST_F(SbmlSaveRestoreTest, AComponentCopiedIntoAModelThatHoldsItsMetaidTakesANewOne) {
  OBInterface* from = readText(l2v1(
      "<listOfCompartments><compartment metaid=\"mc\" id=\"cell\" size=\"1\"/>"
      "<compartment id=\"other\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species metaid=\"ms\" id=\"s\" compartment=\"cell\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter metaid=\"mk\" id=\"k\" value=\"1\"/></listOfParameters>",
      "id=\"from\""));
  OBInterface* into = readText(l2v1(
      "<listOfCompartments><compartment id=\"room\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species metaid=\"ms\" id=\"t\" compartment=\"room\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter metaid=\"mk\" id=\"j\" value=\"1\"/>"
      "<parameter metaid=\"mk_1\" id=\"i\" value=\"1\"/></listOfParameters>",
      "id=\"into\""));
  OBInterface* bare = host().construct("Model", {host().str("bare")});
  const auto named = [this](OBInterface* m, const char* property, const char* name) {
    for (OBInterface* object : handlesOf(host().get(m, property))) {
      if (host().getString(object, "Name") == name) return object;
    }
    ADD_FAILURE() << "no " << property << " " << name;
    return static_cast<OBInterface*>(nullptr);
  };
  OBInterface* k = named(from, "Parameters", "k");
  OBInterface* cell = named(from, "Compartments", "cell");
  host().call(k, "copyobj", {host().handle(into)}, 1);
  host().call(k, "copyobj", {host().handle(bare)}, 1);
  host().call(cell, "copyobj", {host().handle(into)}, 1);
  // Within its own model, a species copied to another compartment.
  host().call(named(from, "Species", "s"), "copyobj", {host().handle(named(from, "Compartments", "other"))}, 1);
  host().clearLogs();

  const std::map<std::string, std::string> intoIds = metaIdsByName(writeText(into));
  const std::map<std::string, std::string> expectedInto{
      {"compartment cell", "mc"}, {"species t", "ms"},     {"species s", "ms_1"},
      {"parameter j", "mk"},      {"parameter i", "mk_1"}, {"parameter k", "mk_2"}};
  EXPECT_EQ(intoIds, expectedInto);
  EXPECT_EQ(metaIdsByName(writeText(bare)), (std::map<std::string, std::string>{{"parameter k", "mk"}}));
  const std::map<std::string, std::string> fromIds = metaIdsByName(writeText(from));
  EXPECT_EQ(fromIds.at("parameter k"), "mk");
  EXPECT_EQ(fromIds.at("compartment cell"), "mc");
  // The original and its copy in the other compartment: two species named
  // s, the first keeping its metaid.
  const std::unique_ptr<SBMLDocument> fromDocument(readSBMLFromString(writeText(from).c_str()));
  std::vector<std::string> speciesMetaIds;
  for (unsigned i = 0; i < fromDocument->getModel()->getNumSpecies(); ++i) {
    speciesMetaIds.push_back(fromDocument->getModel()->getSpecies(i)->getMetaId());
  }
  EXPECT_EQ(speciesMetaIds, (std::vector<std::string>{"ms", "ms_1"}));
  for (OBInterface* m : {into, from}) {
    const auto breaches = restoreDifferences(m);
    EXPECT_TRUE(breaches.empty()) << describe(breaches);
  }
}

// A choice of states to log in the sets of the model read.
struct StatesRow {
  const char* what;
  const char* set;
  // The states chosen, by qualified name; none given: nothing is logged.
  std::vector<std::string> states;
};

// A set's choice of states to log travels with the model: its copy
// ("copyobj") logs the copy's own components that the original logs, in
// the same order (a script that reads the logged columns by position reads
// the same columns), as its restore does; a set that logs every state
// logs every state of the copy.
TEST_F(SbmlSaveRestoreTest, TheStatesASetLogsTravelWithACopyAsWithASave) {
  const fs::path file = sbmlSuiteFolder() / "00290.xml";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  const StatesRow rows[] = {
      {"states in an order of their own, in the active set", "default",
       {"compartment1.S3", "k2", "compartment.S1"}},
      {"a choice of nothing, in the active set", "default", {}},
      {"a choice in a set that is not active", "other", {"compartment1.S4", "k1"}},
  };
  for (const StatesRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* model = readFile(file.string());
    OBInterface* other = objectOf(host().call(model, "addconfigset", {host().str("other")}, 1).at(0));
    OBInterface* set = std::string(row.set) == "other" ? other
                                                      : objectOf(host().call(model, "getconfigset", {host().str("default")}, 1).at(0));
    std::vector<OBInterface*> chosen;
    Kelbor* read = static_cast<Kelbor*>(componentOf(model));
    for (const std::string& name : row.states) {
      const bool species = name.find('.') != std::string::npos;
      const KelborComponent* c = read->getPartiallyQualifiedComponent(name, species ? kstr::species : kstr::parameter);
      ASSERT_NE(c, nullptr) << name;
      chosen.push_back(c->getOBI());
    }
    OBInterface* runtime = nullptr;
    for (OBInterface* child : set->getChildren()) {
      if (std::string(child->getClass()->getName()) == "RuntimeOptions") runtime = child;
    }
    ASSERT_NE(runtime, nullptr);
    qxArray* value = host().own(chosen.empty() ? qxCreateDoubleMatrix(0, 0, qxREAL) : qxCreateHandleArray(chosen.size(), 1));
    for (size_t i = 0; i < chosen.size(); ++i) qxSetHandle(value, i, chosen[i]);
    host().set(runtime, "StatesToLog", value);
    std::vector<std::string> expected{"chosen"};
    expected.insert(expected.end(), row.states.begin(), row.states.end());
    ASSERT_EQ(loggedStates(set, model), expected);
    OBInterface* copy = objectOf(host().call(model, "copyobj", {}, 1).at(0));
    OBInterface* restored = host().saveAndRestore(model);
    for (OBInterface* travelled : {copy, restored}) {
      SCOPED_TRACE(travelled == copy ? "copied" : "restored");
      for (const char* name : {"default", "other"}) {
        OBInterface* before = objectOf(host().call(model, "getconfigset", {host().str(name)}, 1).at(0));
        OBInterface* after = objectOf(host().call(travelled, "getconfigset", {host().str(name)}, 1).at(0));
        EXPECT_EQ(loggedStates(after, travelled), loggedStates(before, model)) << name;
      }
    }
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
