// A formula that names a reaction means the reaction's rate.  One table:
// (a rule, a rate rule, an event trigger, an event assignment) x (a named
// reaction built through the host, an unnamed reaction read from a file,
// which the file's formulas name by its id, a reaction the write leaves
// out).  The written file keeps the formula's value at the start (checked
// with libSBML alone, support/SbmlStartMeaning.hpp), or the write leaves it
// out with a warning that names the reaction.
#include <sbml/SBMLTypes.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "support/SbmlStartMeaning.hpp"

namespace sbmltest {
namespace {

enum class Holder { rule, rateRule, trigger, assignment };
enum class Named { host, fileId, notWritten };

// The model of a row: compartment c, species A = 3 and B, parameters k = 2
// and y, and one reaction of rate k*A (6 at the start) that the holder's
// formula names: Name "R1" built through the host, id "v1" without name
// read from a file, or Name "R0" of "null -> null", which the write leaves
// out.
std::string fileOf(Holder holder) {
  const std::string rate = "<kineticLaw>" + math("<apply><times/><ci>k</ci><ci>A</ci></apply>") + "</kineticLaw>";
  std::string rules;
  std::string events;
  switch (holder) {
    case Holder::rule:
      rules = "<assignmentRule variable=\"y\">" + math("<apply><divide/><ci>v1</ci><cn>2</cn></apply>") +
              "</assignmentRule>";
      break;
    case Holder::rateRule:
      rules = "<rateRule variable=\"y\">" + math("<apply><minus/><ci>v1</ci></apply>") + "</rateRule>";
      break;
    case Holder::trigger:
      events = "<event id=\"e\"><trigger>" + math("<apply><gt/><ci>v1</ci><cn>1</cn></apply>") +
               "</trigger><listOfEventAssignments><eventAssignment variable=\"y\">" + math("<cn>1</cn>") +
               "</eventAssignment></listOfEventAssignments></event>";
      break;
    case Holder::assignment:
      events = "<event id=\"e\"><trigger>" + math("<apply><gt/><csymbol encoding=\"text\" "
                                                  "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol>"
                                                  "<cn>1</cn></apply>") +
               "</trigger><listOfEventAssignments><eventAssignment variable=\"y\">" +
               math("<apply><times/><ci>v1</ci><cn>2</cn></apply>") +
               "</eventAssignment></listOfEventAssignments></event>";
      break;
  }
  return l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialConcentration=\"3\"/>"
      "<species id=\"B\" compartment=\"c\" initialConcentration=\"0\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"2\"/><parameter id=\"y\" value=\"0\" constant=\"false\"/>"
      "</listOfParameters>"
      "<listOfReactions><reaction id=\"v1\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/>"
      "</listOfReactants><listOfProducts><speciesReference species=\"B\"/></listOfProducts>" +
      rate + "</reaction></listOfReactions>" + (rules.empty() ? "" : "<listOfRules>" + rules + "</listOfRules>") +
      (events.empty() ? "" : "<listOfEvents>" + events + "</listOfEvents>"));
}

// A formula's value at the start, as the engine means it; left out only
// with a warning that names one of the texts shown.
sbmlmeaning::EngineStart::Formula startValue(double value, std::vector<std::string> shown = {}) {
  sbmlmeaning::EngineStart::Formula formula;
  formula.value = {value, true};
  formula.shown = std::move(shown);
  return formula;
}

// The holder's formula in the model's syntax, naming the reaction so.
std::string textOf(Holder holder, const std::string& reaction) {
  switch (holder) {
    case Holder::rule: return "y = " + reaction + "/2";
    case Holder::rateRule: return "y = -" + reaction;
    case Holder::trigger: return reaction + " > 1";
    case Holder::assignment: return "y = " + reaction + "*2";
  }
  return {};
}

class SbmlWriteReactionNamesTest : public SbmlHostTest {
 public:
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }

  OBInterface* build(Holder holder, Named named) {
    if (named == Named::fileId) return readText(fileOf(holder));
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    host().set(add(c, "addspecies", {host().str("A")}), "InitialAmount", host().num(3));
    add(c, "addspecies", {host().str("B")});
    add(m, "addparameter", {host().str("k"), host().num(2)});
    host().set(add(m, "addparameter", {host().str("y"), host().num(0)}), "ConstantValue", host().logical(false));
    const bool written = named == Named::host;
    OBInterface* r = add(m, "addreaction", {host().str(written ? "c.A -> c.B" : "null -> null")});
    const char* name = written ? "R1" : "R0";
    host().set(r, "Name", host().str(name));
    host().set(r, "ReactionRate", host().str("k*c.A"));
    const std::string text = textOf(holder, name);
    switch (holder) {
      case Holder::rule: add(m, "addrule", {host().str(text.c_str()), host().str("repeatedAssignment")}); break;
      case Holder::rateRule: add(m, "addrule", {host().str(text.c_str()), host().str("rate")}); break;
      case Holder::trigger:
        componentOf(add(m, "addevent", {host().str(text.c_str()), host().cell({host().str("y = 1")})}))->setID("e");
        break;
      case Holder::assignment:
        componentOf(add(m, "addevent", {host().str("time > 1"), host().cell({host().str(text.c_str())})}))
            ->setID("e");
        break;
    }
    return m;
  }
};

TEST_F(SbmlWriteReactionNamesTest, FormulasNamingAReactionKeepItsRateOrAreLeftOutNamingIt) {
  struct Row {
    Holder holder;
    const char* key;  // with "y" for the variable's id and "e" for the event's
    double value;
  };
  const Row holders[] = {{Holder::rule, "assignment y", 3.0},
                         {Holder::rateRule, "raterule y", -6.0},
                         {Holder::trigger, "trigger e", 1.0},
                         {Holder::assignment, "event e y", 12.0}};
  for (Named named : {Named::host, Named::fileId, Named::notWritten}) {
    for (const Row& row : holders) {
      SCOPED_TRACE(std::string(row.key) + (named == Named::host ? " of a named reaction"
                                           : named == Named::fileId ? " of a file's reaction id"
                                                                    : " of a reaction not written"));
      OBInterface* m = build(row.holder, named);
      // The model verifies: every name denotes a component.
      host().call(m, "verify");
      std::string yId;
      for (OBInterface* p : children(m, "parameter")) {
        if (componentOf(p)->getName() == "y") yId = componentOf(p)->getID();
      }
      std::string key = row.key;
      if (key.back() == 'y') key.replace(key.size() - 1, 1, yId);
      sbmlmeaning::EngineStart engine;
      engine.someFormulas = true;
      // A reaction the write leaves out (it has no species) may only cost
      // the formula that reads its rate, with a warning that names it.
      engine.formulas[key] =
          startValue(row.value, named == Named::notWritten ? std::vector<std::string>{"'R0'"} : std::vector<std::string>{});
      if (named == Named::notWritten) {
        OBInterface* r0 = children(m, "reaction").at(0);
        const std::string r0Id = componentOf(r0)->getID();
        engine.reactionsWithoutSpecies.insert(r0Id);
        engine.formulas["rate " + r0Id] = startValue(6.0, {"'R0'"});
        engine.formulas[key].reads = {r0Id};
      }
      host().clearLogs();
      const std::string text = writeText(m);
      std::vector<sbmlmeaning::Warning> warnings;
      for (const hbRecordedWarning& w : host().warnings()) warnings.emplace_back(w.id, w.text);
      const std::vector<std::string> faults = sbmlmeaning::startMeaningFaults(text, engine, warnings);
      for (const std::string& fault : faults) ADD_FAILURE() << fault;
      if (named == Named::notWritten) {
        const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
        EXPECT_EQ(d->getModel()->getNumRules() + d->getModel()->getNumEvents(), 0u) << text;
      }
      host().call(getOBIRoot(), "reset");
    }
  }
}

// A rate rule over four reactions read from a file, named by their ids (as
// published models give a free calcium its equation), is written back over
// the same reactions and keeps its value at the start.
TEST_F(SbmlWriteReactionNamesTest, RateRuleOverReactionIdsIsWrittenBack) {
  std::string reactions;
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    reactions += "<reaction id=\"v" + n + "\" reversible=\"false\"><listOfReactants><speciesReference species=\"S\"/>"
                 "</listOfReactants><kineticLaw>" +
                 math("<apply><times/><cn>" + n + "</cn><ci>k</ci><ci>S</ci></apply>") + "</kineticLaw></reaction>";
  }
  const std::string file = l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"S\" compartment=\"c\" initialConcentration=\"5\"/>"
      "<species id=\"Ca\" compartment=\"c\" initialConcentration=\"1\" boundaryCondition=\"true\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"0.5\"/><parameter id=\"f\" value=\"0.25\"/></listOfParameters>"
      "<listOfReactions>" + reactions + "</listOfReactions>"
      "<listOfRules><rateRule variable=\"Ca\">" +
      math("<apply><minus/><apply><plus/><apply><minus/><apply><minus/><ci>v1</ci></apply><ci>v2</ci></apply>"
           "<ci>v3</ci></apply><apply><times/><cn>2</cn><ci>v4</ci><ci>f</ci></apply></apply>") +
      "</rateRule></listOfRules>");
  OBInterface* m = readText(file);
  host().call(m, "verify");
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLRuleNotWritten") + warningCount("Kestrion:SBMLNameDoesNotResolve"), 0u);
  // v = i*k*S = 2.5 i: -2.5 - 5 + 7.5 - 2*10*0.25.
  sbmlmeaning::EngineStart engine;
  engine.someFormulas = true;
  engine.formulas["raterule Ca"] = startValue(-5.0);
  for (int i = 1; i <= 4; ++i) engine.formulas["rate v" + std::to_string(i)] = startValue(2.5 * i);
  for (const std::string& fault : sbmlmeaning::startMeaningFaults(text, engine, {})) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace sbmltest
