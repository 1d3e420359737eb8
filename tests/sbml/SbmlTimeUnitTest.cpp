// The time unit is one fact of a model: a file read in minutes or hours
// keeps its time unit through every way a configuration set comes and goes
// (addconfigset, setactiveconfigset, a copy of a set, a set moved in from
// another model, a copy of the model), so that the written file's rates mean
// what the file's meant; the sets show it.  Each written file is judged by
// libSBML and this test's own evaluation of its math, not by the engine's
// reading.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"

LIBSBML_CPP_NAMESPACE_USE

namespace sbmltest {
namespace {

// A file whose "time" is the given unit: two species, a reaction whose law
// reads a global parameter and one whose law reads a local one.
std::string fileInTime(const std::string& timeUnit) {
  return l2v1(
      "<listOfUnitDefinitions><unitDefinition id=\"time\"><listOfUnits>" + timeUnit +
      "</listOfUnits></unitDefinition></listOfUnitDefinitions>"
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"10\"/>"
      "<species id=\"B\" compartment=\"c\" initialAmount=\"4\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"0.5\"/></listOfParameters>"
      "<listOfReactions>"
      "<reaction id=\"r1\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>k</ci><ci>A</ci></apply>") +
      "</kineticLaw></reaction>"
      "<reaction id=\"r2\" reversible=\"false\"><listOfReactants><speciesReference species=\"B\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"A\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>kb</ci><ci>B</ci></apply>") +
      "<listOfParameters><parameter id=\"kb\" value=\"0.25\"/></listOfParameters></kineticLaw></reaction>"
      "</listOfReactions>");
}

// Seconds in one unit of the document's time, as libSBML converts its
// "time" to SI (no definition: the second).
double secondsPerTimeUnit(const Model& model) {
  const UnitDefinition* time = model.getUnitDefinition("time");
  if (!time) return 1.0;
  const std::unique_ptr<UnitDefinition> si(UnitDefinition::convertToSI(time));
  if (si->getNumUnits() != 1 || si->getUnit(0)->getKind() != UNIT_KIND_SECOND || si->getUnit(0)->getExponent() != 1) {
    ADD_FAILURE() << "the time unit is no time";
    return std::nan("");
  }
  return si->getUnit(0)->getMultiplier() * std::pow(10.0, si->getUnit(0)->getScale());
}

// Every kinetic law's value at t=0 in SI (substance per second), in the
// order of the reactions: its math at the document's initial numbers
// (compartments of size 1, so that amounts and concentrations are the same
// numbers), its substance and time units turned into SI.
std::vector<double> lawRatesInSI(const Model& model) {
  const double perSecond = sbmlmeaning::siFactorOf(model, "substance") / secondsPerTimeUnit(model);
  std::vector<double> rates;
  for (unsigned r = 0; r < model.getNumReactions(); ++r) {
    const KineticLaw* law = model.getReaction(r)->getKineticLaw();
    if (!law || !law->isSetMath()) continue;
    const sbmlmeaning::NameValue value = [&](const std::string& name) -> double {
      if (const Parameter* local = law->getParameter(name)) return local->getValue();
      if (const Species* s = model.getSpecies(name)) {
        return s->isSetInitialAmount() ? s->getInitialAmount() : s->getInitialConcentration();
      }
      if (const Parameter* p = model.getParameter(name)) return p->getValue();
      if (const Compartment* c = model.getCompartment(name)) return c->getSize();
      if (name == "time") return 0.0;
      throw sbmlmeaning::MathError("no value for " + name);
    };
    rates.push_back(sbmlmeaning::evaluate(*law->getMath(), value, model) * perSecond);
  }
  return rates;
}

class SbmlTimeUnitTest : public SbmlHostTest {
 protected:
  OBInterface* activeSet(OBInterface* model) {
    return objectOf(host().call(model, "getconfigset", {host().str("active")}, 1).at(0));
  }
  std::vector<OBInterface*> allSets(OBInterface* model) {
    return handlesOf(host().call(model, "getconfigset", {}, 1).at(0));
  }
  // The line of the set's display that shows its time unit.
  std::string displayedTimeUnits(OBInterface* set) {
    host().clearLogs();
    host().call(set, "display");
    const std::string printed = host().printed();
    const std::string label = std::string(5, ' ') + "TimeUnits:" + std::string(19, ' ');
    const size_t at = printed.find(label);
    if (at == std::string::npos) return "(no TimeUnits line)";
    const size_t from = at + label.size();
    return printed.substr(from, printed.find('\n', from) - from);
  }
};

// Each row acts on the model read from the file and names the model to
// write; the written file's time unit and every law's rate at t=0 in SI
// must be the file's, and every set of the written model shows the file's
// time unit, in its display too.
TEST_F(SbmlTimeUnitTest, EveryWayOfAddingOrSwitchingSetsKeepsTheFilesTimeUnit) {
  struct FileRow {
    const char* what;
    std::string text;
    const char* timeUnits;
  };
  const FileRow files[] = {
      {"a file in minutes", fileInTime("<unit kind=\"second\" multiplier=\"60\"/>"), "minute"},
      {"a file in hours", fileInTime("<unit kind=\"second\" scale=\"3\" multiplier=\"3.6\"/>"), "hour"},
  };
  using Act = std::function<OBInterface*(OBInterface* read)>;
  struct ActRow {
    const char* what;
    Act act;
  };
  const auto activate = [this](OBInterface* model, OBInterface* set) {
    host().call(model, "setactiveconfigset", {host().handle(set)}, 1);
  };
  const ActRow acts[] = {
      {"as read", [](OBInterface* read) { return read; }},
      {"addconfigset",
       [this](OBInterface* read) {
         host().call(read, "addconfigset", {host().str("extra")}, 1);
         return read;
       }},
      {"addconfigset, made active by its flag",
       [this](OBInterface* read) {
         host().call(read, "addconfigset", {host().str("extra"), host().logical(true)}, 1);
         return read;
       }},
      {"addconfigset, then setactiveconfigset by name",
       [this](OBInterface* read) {
         host().call(read, "addconfigset", {host().str("extra")}, 1);
         host().call(read, "setactiveconfigset", {host().str("extra")}, 1);
         return read;
       }},
      {"a copy of the active set, made active",
       [&](OBInterface* read) {
         OBInterface* copy = objectOf(host().call(activeSet(read), "copyobj", {host().handle(read)}, 1).at(0));
         activate(read, copy);
         return read;
       }},
      {"a copy of a seconds model's set, made active",
       [&](OBInterface* read) {
         OBInterface* seconds = host().construct("Model", {host().str("inseconds")});
         OBInterface* copy = objectOf(host().call(activeSet(seconds), "copyobj", {host().handle(read)}, 1).at(0));
         activate(read, copy);
         host().call(seconds, "delete");
         return read;
       }},
      {"a set moved in from a seconds model, made active",
       [&](OBInterface* read) {
         OBInterface* seconds = host().construct("Model", {host().str("inseconds")});
         OBInterface* moved = objectOf(host().call(seconds, "addconfigset", {host().str("moved")}, 1).at(0));
         host().call(seconds, "removeconfigset", {host().handle(moved)});
         host().set(read, "ConfigSets", host().handles({activeSet(read), moved}), true);
         activate(read, moved);
         host().call(seconds, "delete");
         return read;
       }},
      {"a copy of the model, its sets switched",
       [&](OBInterface* read) {
         OBInterface* copy = objectOf(host().call(read, "copyobj", {}, 1).at(0));
         OBInterface* extra = objectOf(host().call(copy, "addconfigset", {host().str("extra")}, 1).at(0));
         activate(copy, extra);
         return copy;
       }},
  };
  for (const FileRow& file : files) {
    const std::unique_ptr<SBMLDocument> original(readSBMLFromString(file.text.c_str()));
    const std::vector<double> fileRates = lawRatesInSI(*original->getModel());
    ASSERT_EQ(fileRates.size(), 2u);
    for (const ActRow& act : acts) {
      SCOPED_TRACE(std::string(file.what) + ", " + act.what);
      OBInterface* read = readText(file.text, {"skipcc"});
      OBInterface* written = act.act(read);
      for (OBInterface* set : allSets(written)) {
        EXPECT_EQ(host().getString(set, "TimeUnits"), file.timeUnits) << host().getString(set, "Name");
      }
      EXPECT_EQ(displayedTimeUnits(activeSet(written)), file.timeUnits);
      const std::string text = writeText(written);
      const std::unique_ptr<SBMLDocument> back(readSBMLFromString(text.c_str()));
      ASSERT_NE(back->getModel(), nullptr) << text;
      EXPECT_NEAR(secondsPerTimeUnit(*back->getModel()), secondsPerTimeUnit(*original->getModel()), 1e-9) << text;
      const std::vector<double> writtenRates = lawRatesInSI(*back->getModel());
      ASSERT_EQ(writtenRates.size(), fileRates.size()) << text;
      for (size_t i = 0; i < fileRates.size(); ++i) {
        EXPECT_TRUE(sbmlmeaning::sameValue(writtenRates[i], fileRates[i]))
            << "law " << i << ": " << writtenRates[i] << " per second, the file's " << fileRates[i] << "\n" << text;
      }
      if (written != read) host().call(written, "delete");
      host().call(read, "delete");
    }
  }
}

// The other way round: a set of a model read in minutes, copied or moved
// into a model in seconds and made active there, leaves that model in
// seconds.
TEST_F(SbmlTimeUnitTest, ASetFromAModelInMinutesLeavesAModelInSecondsInSeconds) {
  const std::string minutes = fileInTime("<unit kind=\"second\" multiplier=\"60\"/>");
  using Bring = std::function<OBInterface*(OBInterface* from, OBInterface* into)>;
  struct Row {
    const char* what;
    Bring bring;
  };
  const Row rows[] = {
      {"a copy of the active set",
       [this](OBInterface* from, OBInterface* into) {
         return objectOf(host().call(activeSet(from), "copyobj", {host().handle(into)}, 1).at(0));
       }},
      {"a set moved in",
       [this](OBInterface* from, OBInterface* into) {
         OBInterface* moved = objectOf(host().call(from, "addconfigset", {host().str("moved")}, 1).at(0));
         host().call(from, "removeconfigset", {host().handle(moved)});
         // Detached, the set still shows the unit its model counted in.
         EXPECT_EQ(host().getString(moved, "TimeUnits"), "minute");
         host().set(into, "ConfigSets", host().handles({activeSet(into), moved}), true);
         return moved;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* from = readText(minutes, {"skipcc"});
    OBInterface* into = host().construct("Model", {host().str("inseconds")});
    OBInterface* brought = row.bring(from, into);
    host().call(into, "setactiveconfigset", {host().handle(brought)}, 1);
    EXPECT_EQ(host().getString(brought, "TimeUnits"), "second");
    EXPECT_EQ(displayedTimeUnits(brought), "second");
    const std::unique_ptr<SBMLDocument> back(readSBMLFromString(writeText(into).c_str()));
    EXPECT_EQ(secondsPerTimeUnit(*back->getModel()), 1.0);
    // The model read keeps its minutes.
    EXPECT_EQ(host().getString(activeSet(from), "TimeUnits"), "minute");
    host().call(into, "delete");
    host().call(from, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
