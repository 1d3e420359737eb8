// A compartment whose size a file leaves to a rule (the root of an
// algebraic rule, the value of an assignment rule) shows that size at t=0
// as its capacity; while a written rule gives the size the write leaves it
// to the rule, and once none does (the rule deleted, made inactive, given
// another variable or text or type; the compartment copied or restored
// where no rule reaches it) the capacity is the compartment's own and the
// write states it.  Each edited model's file, read by libSBML alone (the
// test support's evaluation of the file at t=0), gives the compartment the
// size the model shows, the original file's size at t=0, and every species
// the original file's amount; libSBML finds no error in it.  A compartment
// of no dimensions has no size in SBML: a capacity set on one is left out
// of the file with a warning.
#include <sbml/SBMLTypes.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;
using sbmlmeaning::StartState;

std::unique_ptr<SBMLDocument> parsed(const std::string& text) {
  return std::unique_ptr<SBMLDocument>(readSBMLFromString(text.c_str()));
}

// The model's species of that name (the ids of a copy's are its own), or
// null.
const Species* speciesNamed(const Model& model, const std::string& name) {
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) {
    if (model.getSpecies(i)->getName() == name) return model.getSpecies(i);
  }
  return nullptr;
}

class SbmlSizeARuleGaveTest : public SbmlHostTest {
 protected:
  OBInterface* compartmentOf(OBInterface* model) { return children(model, "compartment").at(0); }
  OBInterface* ruleOf(OBInterface* model) { return children(model, "rule").at(0); }
  double capacityOf(OBInterface* model) { return qxGetScalar(host().get(compartmentOf(model), "Capacity")); }
  // A new model of that name, with nothing in it.
  OBInterface* newModel(const char* name) { return host().construct("Model", {host().str(name)}); }
  OBInterface* addParameter(OBInterface* model, const char* name, bool constant) {
    OBInterface* p = objectOf(host().call(model, "addparameter", {host().str(name)}, 1).at(0));
    host().set(p, "ConstantValue", host().logical(constant));
    return p;
  }

  // The model's write, read by libSBML alone: no error; its (one)
  // compartment's size at t=0 is the capacity the model shows and the
  // original file's size at t=0; every species has the amount of the
  // original file's species of its name; the compartment states its size
  // or leaves it to a rule of the file, as sizeStated says.
  void expectSizeAndAmountsKept(OBInterface* model, const Model& original, bool sizeStated) {
    const std::unique_ptr<SBMLDocument> written = parsed(writeText(model));
    const Model& file = *written->getModel();
    for (const std::string& error : sbmlmeaning::errorsOf(*written)) ADD_FAILURE() << error;
    const StartState fileStart(file);
    const StartState originalStart(original);
    const std::optional<double> size = fileStart.sizeOf(file.getCompartment(0)->getId());
    EXPECT_TRUE(size.has_value()) << "the written file gives the compartment no size at t=0";
    EXPECT_EQ(size.value_or(-1.0), capacityOf(model));
    EXPECT_EQ(size.value_or(-1.0), originalStart.sizeOf(original.getCompartment(0)->getId()).value_or(-2.0));
    for (unsigned i = 0; i < file.getNumSpecies(); ++i) {
      const Species& s = *file.getSpecies(i);
      const Species* was = speciesNamed(original, s.getName());
      EXPECT_NE(was, nullptr) << s.getName();
      if (!was) continue;
      const std::optional<double> amount = sbmlmeaning::initialAmountInSI(file, s, fileStart);
      const std::optional<double> before = sbmlmeaning::initialAmountInSI(original, *was, originalStart);
      EXPECT_TRUE(amount && before) << s.getName();
      if (!amount || !before) continue;
      EXPECT_TRUE(sbmlmeaning::sameValue(*amount, *before)) << s.getName() << ": " << *amount << ", was " << *before;
    }
    EXPECT_EQ(file.getCompartment(0)->isSetSize(), sizeStated);
  }
};

struct EditRow {
  const char* what;
  const char* file;  // a case of the SBML Test Suite
  // Edits the model read; answers the model to write.
  std::function<OBInterface*(OBInterface* model)> edit;
  // The written compartment states its size (else a rule of the file
  // gives it).
  bool sizeStated;
};

TEST_F(SbmlSizeARuleGaveTest, AnEditThatEndsTheRuleKeepsTheSizeItGave) {
  if (sbmlSuiteFiles().empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  const EditRow rows[] = {
      {"l2v1/00547: the algebraic rule deleted", "l2v1/00547",
       [&](OBInterface* m) {
         EXPECT_TRUE(host().destroy(ruleOf(m)));
         return m;
       },
       true},
      {"l2v1/00548: the algebraic rule made inactive", "l2v1/00548",
       [&](OBInterface* m) {
         host().set(ruleOf(m), "Active", host().logical(false));
         return m;
       },
       true},
      {"l2v1/00541 (an area): the algebraic rule's text fixes another value", "l2v1/00541",
       [&](OBInterface* m) {
         addParameter(m, "q", false);
         host().set(ruleOf(m), "Rule", host().str("q - 1"));
         return m;
       },
       true},
      {"l2v1/00542 (a length): the algebraic rule made an assignment its text does not make", "l2v1/00542",
       [&](OBInterface* m) {
         host().set(ruleOf(m), "RuleType", host().str("repeatedAssignment"));
         return m;
       },
       true},
      {"l1v2/00547: the level 1 file's algebraic rule deleted", "l1v2/00547",
       [&](OBInterface* m) {
         EXPECT_TRUE(host().destroy(ruleOf(m)));
         return m;
       },
       true},
      {"l2v1/00312: the assignment rule deleted", "l2v1/00312",
       [&](OBInterface* m) {
         EXPECT_TRUE(host().destroy(children(m, "rule").at(0)));
         return m;
       },
       true},
      {"l2v1/00315: the assignment rule's variable changed", "l2v1/00315",
       [&](OBInterface* m) {
         addParameter(m, "q", false);
         host().set(children(m, "rule").at(0), "Rule", host().str("q = p1*p2"));
         return m;
       },
       true},
      {"l2v1/00318: the assignment rule made a rate rule", "l2v1/00318",
       [&](OBInterface* m) {
         host().set(children(m, "rule").at(0), "RuleType", host().str("rate"));
         return m;
       },
       true},
      {"l2v1/00547: the compartment copied into a model without the rule", "l2v1/00547",
       [&](OBInterface* m) {
         OBInterface* other = newModel("other");
         host().call(compartmentOf(m), "copyobj", {host().handle(other)}, 1);
         return other;
       },
       true},
      {"l2v1/00548: the compartment saved and restored alone, then copied into a model without the rule",
       "l2v1/00548",
       [&](OBInterface* m) {
         OBInterface* alone = host().saveAndRestore(compartmentOf(m));
         OBInterface* other = newModel("other");
         host().call(alone, "copyobj", {host().handle(other)}, 1);
         return other;
       },
       true},
      {"l2v1/00548: the model copied, the copy's rule deleted", "l2v1/00548",
       [&](OBInterface* m) {
         OBInterface* copy = objectOf(host().call(m, "copyobj", {}, 1).at(0));
         EXPECT_TRUE(host().destroy(ruleOf(copy)));
         return copy;
       },
       true},
      {"l2v1/00547: saved and restored, then the rule deleted", "l2v1/00547",
       [&](OBInterface* m) {
         OBInterface* restored = host().saveAndRestore(m);
         EXPECT_TRUE(host().destroy(ruleOf(restored)));
         return restored;
       },
       true},
      {"l2v1/00312: saved and restored with its rule inactive", "l2v1/00312",
       [&](OBInterface* m) {
         host().set(children(m, "rule").at(0), "Active", host().logical(false));
         return host().saveAndRestore(m);
       },
       true},
  };
  for (const EditRow& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    const fs::path path = sbmlSuiteFolder("l2v1").parent_path() / (std::string(row.file) + ".xml");
    const std::unique_ptr<SBMLDocument> original(readSBML(path.string().c_str()));
    OBInterface* model = readFile(path.string());
    OBInterface* edited = row.edit(model);
    expectSizeAndAmountsKept(edited, *original->getModel(), row.sizeStated);
    host().call(getOBIRoot(), "reset");
  }
}

// While a rule gives the size, the write leaves it to the rule; the
// capacity shown is the size at the read, which later edits of the rule's
// inputs do not change (the rule decides the size while it holds).  The
// size comes back to the rule when the rule is active again; a capacity
// the user sets is given, and written beside the rule.
TEST_F(SbmlSizeARuleGaveTest, WhileARuleGivesTheSizeTheWriteLeavesItToTheRule) {
  const std::string text = l2v1(
      "<listOfCompartments><compartment id=\"c\" constant=\"false\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"S\" compartment=\"c\" initialAmount=\"1\" substanceUnits=\"mole\"/>"
      "</listOfSpecies><listOfParameters><parameter id=\"q\" value=\"2.5\"/></listOfParameters>"
      "<listOfRules><algebraicRule>" + math("<apply><minus/><ci>c</ci><ci>q</ci></apply>") +
      "</algebraicRule></listOfRules>");
  OBInterface* m = readText(text);
  EXPECT_EQ(capacityOf(m), 2.5);
  EXPECT_EQ(qxGetScalar(host().get(compartmentOf(m), "CapacityFromRule", true)), 1.0);
  // The file's size at t=0 after the edit, and whether it states a size.
  const auto written = [&](bool stated) {
    const std::unique_ptr<SBMLDocument> doc = parsed(writeText(m));
    for (const std::string& error : sbmlmeaning::errorsOf(*doc)) ADD_FAILURE() << error;
    EXPECT_EQ(doc->getModel()->getCompartment(0)->isSetSize(), stated);
    EXPECT_EQ(doc->getModel()->getNumRules(), 1u);
    return StartState(*doc->getModel()).sizeOf("c").value_or(-1.0);
  };
  EXPECT_EQ(written(false), 2.5);
  host().set(children(m, "parameter").at(0), "Value", host().num(3));
  EXPECT_EQ(capacityOf(m), 2.5);
  EXPECT_EQ(written(false), 3.0);
  host().set(ruleOf(m), "Active", host().logical(false));
  {
    const std::unique_ptr<SBMLDocument> doc = parsed(writeText(m));
    EXPECT_EQ(doc->getModel()->getCompartment(0)->getSize(), 2.5);
    EXPECT_EQ(doc->getModel()->getNumRules(), 0u);
  }
  host().set(ruleOf(m), "Active", host().logical(true));
  EXPECT_EQ(written(false), 3.0);
  host().set(compartmentOf(m), "Capacity", host().num(4));
  EXPECT_EQ(written(true), 3.0);
  EXPECT_TRUE(qxIsEmpty(host().get(compartmentOf(m), "CapacityFromRule", true)));
}

// A compartment of no dimensions (as read: a size left open) takes a
// capacity, which SBML cannot give it: the write leaves it out with a
// warning that names the compartment and the capacity, and keeps the
// compartment's dimensions and its species' amounts; a save and restore
// keeps both, and the write warns again (as the copy of the model does).
// The file read, with nothing set, is written without a warning.
TEST_F(SbmlSizeARuleGaveTest, ACapacityACompartmentOfNoDimensionsCannotHoldIsLeftOutWithAWarning) {
  if (sbmlSuiteFiles().empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << KELBOR_TESTDATA_DIR;
  const fs::path path = sbmlSuiteFolder("l2v1") / "00048.xml";
  const std::unique_ptr<SBMLDocument> original(readSBML(path.string().c_str()));
  struct Row {
    const char* what;
    std::function<OBInterface*(OBInterface* model)> after;  // after the capacity is set
  };
  const Row rows[] = {
      {"the capacity set to 2", [](OBInterface* m) { return m; }},
      {"the capacity set to 2, saved and restored", [&](OBInterface* m) { return host().saveAndRestore(m); }},
      {"the capacity set to 2, the model copied",
       [&](OBInterface* m) { return objectOf(host().call(m, "copyobj", {}, 1).at(0)); }},
  };
  OBInterface* asRead = readFile(path.string());
  host().clearLogs();
  writeText(asRead);
  EXPECT_EQ(warningCount("Kestrion:SBMLCapacityNotWritten"), 0u);
  host().call(getOBIRoot(), "reset");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* read = readFile(path.string());
    host().set(compartmentOf(read), "Capacity", host().num(2));
    OBInterface* m = row.after(read);
    host().clearLogs();
    const std::unique_ptr<SBMLDocument> doc = parsed(writeText(m));
    for (const std::string& error : sbmlmeaning::errorsOf(*doc)) ADD_FAILURE() << error;
    const Compartment& c = *doc->getModel()->getCompartment(0);
    EXPECT_EQ(c.getSpatialDimensions(), 0u);
    EXPECT_FALSE(c.isSetSize());
    const std::vector<std::string> warned = warningTexts("Kestrion:SBMLCapacityNotWritten");
    EXPECT_EQ(warned.size(), 1u);
    if (!warned.empty()) {
      EXPECT_NE(warned[0].find("'unnamed'"), std::string::npos) << warned[0];
      EXPECT_NE(warned[0].find("capacity 2 "), std::string::npos) << warned[0];
    }
    EXPECT_EQ(capacityOf(m), 2.0);
    const StartState fileStart(*doc->getModel());
    for (const char* name : {"S1", "S2"}) {
      const Species* s = speciesNamed(*doc->getModel(), name);
      EXPECT_NE(s, nullptr) << name;
      if (!s) continue;
      const std::optional<double> amount = sbmlmeaning::initialAmountInSI(*doc->getModel(), *s, fileStart);
      const std::optional<double> before =
          sbmlmeaning::initialAmountInSI(*original->getModel(), *original->getModel()->getSpecies(name));
      EXPECT_TRUE(amount && before && sbmlmeaning::sameValue(*amount, *before)) << name;
    }
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
