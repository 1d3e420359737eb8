// Formulas of host-built models written to SBML, one row each: a formula
// libSBML refuses leaves its element out with one warning (never an empty
// kineticLaw or a rule without math); numbers are written as the engine
// reads them; nthroot of a negative number keeps its sign.  Each row's
// formula is written as a rate and as the right side of a rule, and the
// written math is evaluated.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

// The values of the model's parameters; the species A and B are 1 and 2.
const std::map<std::string, double> kValues = {{"k", 2.5}, {"x", -8.0}, {"n", 3.0}, {"y", 0.0}};

struct FormulaRow {
  const char* formula;
  // The value the written math must have, exactly when exact; none when the
  // formula is left out of the file.
  std::optional<double> value;
  bool exact = false;
  // A warning given for each of the two elements, besides the one of a
  // formula left out.
  const char* warning = nullptr;
};

class SbmlWriteFormulaTest : public SbmlHostTest {
 protected:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }

  // A model with species A and B in c, the parameters of kValues, the
  // reaction A -> B with the formula as its rate and the rule y = formula.
  OBInterface* modelOf(const std::string& formula) {
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    host().set(add(c, "addspecies", {host().str("A")}), "InitialAmount", host().num(1));
    host().set(add(c, "addspecies", {host().str("B")}), "InitialAmount", host().num(2));
    for (const auto& [name, value] : kValues) {
      OBInterface* p = add(m, "addparameter", {host().str(name.c_str())});
      host().set(p, "Value", host().num(value));
      host().set(p, "ConstantValue", host().logical(name != "y"));
    }
    host().set(add(m, "addreaction", {host().str("A -> B")}), "ReactionRate", host().str(formula.c_str()));
    add(m, "addrule", {host().str(("y = " + formula).c_str()), host().str("repeatedAssignment")});
    return m;
  }

  // The value of written math, names taken by the name of the element their
  // id names.
  static double valueOf(const SBMLDocument& d, const ASTNode& math) {
    const sbmlmeaning::NameValue value = [&d](const std::string& id) {
      const SBase* element = const_cast<SBMLDocument&>(d).getElementBySId(id);
      const std::string name = element ? element->getName() : id;
      if (name == "A") return 1.0;
      if (name == "B") return 2.0;
      const auto found = kValues.find(name);
      if (found == kValues.end()) throw sbmlmeaning::MathError("no value for " + id);
      return found->second;
    };
    return sbmlmeaning::evaluate(math, value, *d.getModel());
  }

  static void expectValue(const FormulaRow& row, double written) {
    if (row.exact) {
      EXPECT_EQ(written, *row.value);
    } else {
      EXPECT_TRUE(sbmlmeaning::sameValue(written, *row.value)) << written << " for " << *row.value;
    }
  }

  // The libSBML errors of the written text, units aside.
  static std::vector<std::string> errorsOf(const std::string& text) {
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    d->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
    return consistencyErrors(*d);
  }

  // A local parameter named by another reaction's rate and by a rule.
  void checkLocalNamedOutside(bool checked);

  void check(const FormulaRow& row) {
    OBInterface* m = modelOf(row.formula);
    host().clearLogs();
    const std::string text = writeText(m);
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    const Reaction* r = d->getModel()->getReaction(0);
    ASSERT_NE(r, nullptr) << text;
    const size_t extra = row.warning ? 2 : 0;
    if (row.warning) {
      EXPECT_EQ(warningCount(row.warning), 2u) << text;
    }
    if (!row.value) {
      EXPECT_FALSE(r->isSetKineticLaw()) << text;
      EXPECT_EQ(d->getModel()->getNumRules(), 0u) << text;
      EXPECT_EQ(host().warnings().size(), 2u + extra) << ::testing::PrintToString(warningIds());
      EXPECT_EQ(warningCount("Kestrion:SBMLFormulaNotWritten"), 2u);
    } else {
      EXPECT_EQ(host().warnings().size(), extra) << ::testing::PrintToString(warningIds());
      ASSERT_TRUE(r->isSetKineticLaw() && r->getKineticLaw()->isSetMath()) << text;
      expectValue(row, valueOf(*d, *r->getKineticLaw()->getMath()));
      ASSERT_EQ(d->getModel()->getNumRules(), 1u) << text;
      ASSERT_TRUE(d->getModel()->getRule(0)->isSetMath()) << text;
      expectValue(row, valueOf(*d, *d->getModel()->getRule(0)->getMath()));
    }
    EXPECT_EQ(errorsOf(text), std::vector<std::string>{}) << text;
    host().call(getOBIRoot(), "reset");
  }
};

TEST_F(SbmlWriteFormulaTest, FormulasAreWrittenWithTheirMeaningOrLeftOut) {
  const FormulaRow rows[] = {
      // Calls libSBML refuses for their number of arguments.
      {"log(2, k)", std::nullopt},
      {"sin(k, k)", std::nullopt},
      {"exp()", std::nullopt},
      {"factorial(k, k)", std::nullopt},
      {"not(k, k)", std::nullopt},
      {"power(k)", std::nullopt},
      {"sqrt(k, k)", std::nullopt},
      {"delay(k)", std::nullopt},
      {"abs()", std::nullopt},
      {"eq(k)", std::nullopt},
      {"k * log(k)", 2.5 * std::log(2.5)},
      // Numbers as the engine reads their text.
      {"602214076000000000000000", 602214076000000000000000.0, true},
      {"12345678901234567890", 12345678901234567890.0, true},
      {"6.216339e1", 6.216339e1, true},
      {"3.3e-23", 3.3e-23, true},
      {"-3.3e-23", -3.3e-23, true},
      {"1.5e300 * 1e8", 1.5e308, true},
      {"9007199254740993", 9007199254740993.0, true},
      {"4", 4.0, true},
      // nthroot is the real root: of a negative number with an odd degree,
      // negative.
      {"nthroot(x, 3)", -2.0},
      {"nthroot(-x, 3)", 2.0},
      {"nthroot(k*x, 5)", -std::pow(20.0, 0.2)},
      {"nthroot(k, 2)", std::sqrt(2.5)},
  };
  for (const FormulaRow& row : rows) {
    SCOPED_TRACE(row.formula);
    check(row);
  }
}

// A degree that is not a number: the root is written as MathML's, which
// other tools take as a power, with a warning.
TEST_F(SbmlWriteFormulaTest, ARootOfAnUnknownDegreeIsWrittenWithAWarning) {
  check({"nthroot(k, n)", std::pow(2.5, 1.0 / 3), false, "Kestrion:SBMLRootSignNotKept"});
}

// A natural log with a base, read from a file, is left out of the written
// file with one warning, not written as an empty kinetic law.
TEST_F(SbmlWriteFormulaTest, ALogarithmWithABaseFromAFileIsNotAnEmptyLaw) {
  const std::string file = l2v1(
      "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"2\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<kineticLaw>" + math("<apply><ln/><logbase><cn>2</cn></logbase><ci>k</ci></apply>") +
      "</kineticLaw></reaction></listOfReactions>");
  OBInterface* m = readText(file, {"skipcc"});
  host().clearLogs();
  const std::string text = writeText(m);
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  ASSERT_NE(d->getModel(), nullptr) << text;
  const Reaction* r = d->getModel()->getReaction(0);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->isSetKineticLaw()) << text;
  EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:SBMLFormulaNotWritten"});
  EXPECT_EQ(errorsOf(text), std::vector<std::string>{}) << text;
}

}  // namespace
}  // namespace sbmltest

namespace sbmltest {
namespace {

// The value of written math at the initial state the document gives: a
// parameter's value, a species' initial amount (its initial concentration
// times its compartment's size when it is written as a concentration).
double initialValueOf(const SBMLDocument& d, const ASTNode& math, const SBase& where) {
  const sbmlmeaning::NameValue value = [&d, &where](const std::string& id) {
    if (const auto* law = dynamic_cast<const KineticLaw*>(&where); law && law->getParameter(id)) {
      return law->getParameter(id)->getValue();
    }
    if (const Parameter* p = d.getModel()->getParameter(id)) return p->getValue();
    if (const Species* s = d.getModel()->getSpecies(id)) {
      if (s->isSetInitialAmount()) return s->getInitialAmount();
      const Compartment* c = d.getModel()->getCompartment(s->getCompartment());
      return s->getInitialConcentration() * (c && c->isSetSize() ? c->getSize() : 1.0);
    }
    throw sbmlmeaning::MathError("'" + id + "' names nothing in scope");
  };
  return sbmlmeaning::evaluate(math, value, *d.getModel());
}

// A local parameter of one reaction's law named by another reaction's rate
// and by a rule: level 2 version 1 sees a local parameter only inside its
// law, so it is written as a global parameter that every use names.
TEST_F(SbmlWriteFormulaTest, ALocalParameterNamedFromOutsideItsLawIsWrittenGlobal) {
  // Process-wide storage (the verification's and the read's) is grown by
  // one pass before the health is taken.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) restartHost();
    checkLocalNamedOutside(pass == 1);
  }
}

// A model parameter of a file already has the id the global copy would
// take first ("R1_kf"): the copy takes another, and each formula keeps its
// meaning.
TEST_F(SbmlWriteFormulaTest, TheGlobalCopyOfALocalParameterTakesAnIdNoComponentHas) {
  const std::string file = R"(<?xml version="1.0" encoding="UTF-8"?>
<sbml xmlns="http://www.sbml.org/sbml/level2" level="2" version="1">
 <model id="m">
  <listOfCompartments><compartment id="cell" size="1"/></listOfCompartments>
  <listOfSpecies>
   <species id="A" compartment="cell" initialAmount="3"/>
   <species id="B" compartment="cell" initialAmount="5"/>
  </listOfSpecies>
  <listOfParameters>
   <parameter id="R1_kf" value="7"/>
   <parameter id="y" value="0" constant="false"/>
  </listOfParameters>
  <listOfReactions>
   <reaction id="R1" name="R1">
    <listOfReactants><speciesReference species="A"/></listOfReactants>
    <listOfProducts><speciesReference species="B"/></listOfProducts>
    <kineticLaw>
     <math xmlns="http://www.w3.org/1998/Math/MathML"><apply><times/><ci>kf</ci><ci>A</ci></apply></math>
     <listOfParameters><parameter id="kf" value="0.5"/></listOfParameters>
    </kineticLaw>
   </reaction>
  </listOfReactions>
 </model>
</sbml>)";
  OBInterface* m = readText(file);
  add(m, "addrule", {host().str("y = R1.kf * R1_kf"), host().str("repeatedAssignment")});
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLLocalParameterMadeGlobal"), 1u) << text;
  EXPECT_EQ(errorsOf(text), std::vector<std::string>{}) << text;
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  ASSERT_EQ(d->getModel()->getNumRules(), 1u) << text;
  EXPECT_DOUBLE_EQ(initialValueOf(*d, *d->getModel()->getRule(0)->getMath(), *d->getModel()), 0.5 * 7) << text;
  host().call(getOBIRoot(), "reset");
}

void SbmlWriteFormulaTest::checkLocalNamedOutside(bool checked) {
  OBInterface* m = host().construct("Model", {host().str("m")});
  OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
  host().set(add(cell, "addspecies", {host().str("A")}), "InitialAmount", host().num(3));
  host().set(add(cell, "addspecies", {host().str("B")}), "InitialAmount", host().num(5));
  OBInterface* r1 = add(m, "addreaction", {host().str("cell.A -> cell.B")});
  host().set(r1, "Name", host().str("R1"));
  OBInterface* law = add(r1, "addkineticlaw", {host().str("MassAction")});
  host().set(add(law, "addparameter", {host().str("kf")}), "Value", host().num(0.5));
  host().set(law, "ParameterVariableNames", host().cell({host().str("kf")}));
  OBInterface* r2 = add(m, "addreaction", {host().str("cell.B -> cell.A")});
  host().set(r2, "ReactionRate", host().str("R1.kf*cell.B"));
  OBInterface* y = add(m, "addparameter", {host().str("y")});
  host().set(y, "ConstantValue", host().logical(false));
  add(m, "addrule", {host().str("y = R1.kf * 2"), host().str("repeatedAssignment")});
  host().call(m, "verify");
  host().clearLogs();
  const std::string text = writeText(m);
  if (!checked) {
    host().call(readText(text), "verify");
    host().call(getOBIRoot(), "reset");
    return;
  }
  EXPECT_EQ(warningCount("Kestrion:SBMLLocalParameterMadeGlobal"), 1u) << text;
  EXPECT_EQ(errorsOf(text), std::vector<std::string>{}) << text;
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  ASSERT_EQ(d->getModel()->getNumReactions(), 2u) << text;
  ASSERT_EQ(d->getModel()->getNumRules(), 1u) << text;
  const KineticLaw* law1 = d->getModel()->getReaction(0)->getKineticLaw();
  const KineticLaw* law2 = d->getModel()->getReaction(1)->getKineticLaw();
  ASSERT_TRUE(law1 && law1->isSetMath() && law2 && law2->isSetMath()) << text;
  EXPECT_DOUBLE_EQ(initialValueOf(*d, *law1->getMath(), *law1), 0.5 * 3);
  EXPECT_DOUBLE_EQ(initialValueOf(*d, *law2->getMath(), *law2), 0.5 * 5);
  EXPECT_DOUBLE_EQ(initialValueOf(*d, *d->getModel()->getRule(0)->getMath(), *d->getModel()), 1.0);
  // The engine reads its own file back and verifies it.
  OBInterface* back = readText(text);
  host().call(back, "verify");
}

}  // namespace
}  // namespace sbmltest
