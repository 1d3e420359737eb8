// Host-built models whose kinetic laws change species of two and three
// substances (molecule, millimole, micromole per litre, millimole per
// litre), with rate constants in units, a rule J = R1 + R2, an event that a
// rate triggers and an initial assignment K = 2 * R2 that name reactions, as
// a table.  Each row holds, worked out by hand, what the engine means: its
// unit conversion evaluates each law on the quantities in SI (a compartment
// without units counts its size in cubic metres) and changes each species'
// amount in SI by stoichiometry x that value, so that a species moves, in
// its own units per the model's time, by stoichiometry x the law in SI /
// the SI factor of its amount; a law whose units are no amount per time
// (a rate constant without units) means only its number, in its species'
// own units.  Each written file, with and without unit definitions, its
// conversion to level 2 version 4 and level 3 version 1 and the file the
// engine writes of its own read, moves every species at the start as the
// row says, by SBML's rule (stoichiometry x the law's number, no
// conversion) evaluated with libSBML alone (sbmlmeaning::speciesSpeeds):
// nothing here reads a file as the engine does.
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "support/RestoredModel.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

constexpr double kMolecule = 1.0 / sbmlmeaning::kAvogadro;

struct Built {
  const char* name;
  double value;
  const char* units;
};
struct BuiltReaction {
  const char* name;
  const char* equation;
  const char* rate;
};

// A model of compartment c (size 1, in compUnits), the species and
// parameters, the reactions (R1 and R2 among them), the rule J = R1 + R2
// (repeated), the event E that R1 > 5 triggers (setting Z to 1) and the
// initial assignment K = 2 * R2, counting time in timeUnits.
struct ModelRow {
  const char* what;
  const char* timeUnits;
  const char* compUnits;
  std::vector<Built> species;
  std::vector<Built> parameters;
  std::vector<BuiltReaction> reactions;
  // By hand, what the engine means at the start: each species' rate of
  // change in its own units per the model's time, by name; each law's rate
  // in mole per second where its units are an amount per time (the file
  // states it so where it states units); each species' amount in SI as
  // the file states it (mole, an item as one; a compartment without units
  // in the file's litres); J, K and the trigger.
  std::map<std::string, double> speeds;
  std::map<std::string, double> ratesInSI;
  std::map<std::string, double> amounts;
  double j;
  double k;
  double trigger;
  // The warning the write gives (none: no warning at all).
  const char* warning = "";
};

const std::vector<Built> kRateConstants = {{"k1", 5, "1/second"}, {"k2", 0.2, "1/second"}, {"k3", 0.5, "1/second"}};

const ModelRow kRows[] = {
    {"laws in molecule and millimole",
     "",
     "",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "millimole"}, {"Y", 0, "millimole"}},
     kRateConstants,
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     // 5 * 10 molecule and 0.2 * 4 millimole per second.
     {{"A", -50}, {"B", 50}, {"X", -0.8}, {"Y", 0.8}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}},
     {{"A", 10}, {"B", 0}, {"X", 4e-3}, {"Y", 0}},
     50.8,
     1.6,
     1},
    {"laws in molecule, millimole and micromole per litre",
     "",
     "",
     {{"A", 10, "molecule"},
      {"B", 0, "molecule"},
      {"X", 4, "millimole"},
      {"Y", 0, "millimole"},
      {"S", 3, "micromole/liter"},
      {"T", 0, "micromole/liter"}},
     kRateConstants,
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}, {"R3", "c.S -> c.T", "k3*c.S"}},
     // R3: 0.5 per second times 3 micromole per litre, 1.5e-3 mole per
     // cubic metre and second, which the engine adds to S's amount in SI (3
     // micromole per litre in 1 cubic metre): 1.5 of S's units per second.
     {{"A", -50}, {"B", 50}, {"X", -0.8}, {"Y", 0.8}, {"S", -1.5}, {"T", 1.5}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}, {"R3", 1.5e-3}},
     {{"A", 10}, {"B", 0}, {"X", 4e-3}, {"Y", 0}, {"S", 3e-6}, {"T", 0}},
     50.8,
     1.6,
     1},
    {"laws in molecule and micromole per litre, the rule reading both",
     "",
     "",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "micromole/liter"}, {"Y", 0, "micromole/liter"}},
     kRateConstants,
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     {{"A", -50}, {"B", 50}, {"X", -0.8}, {"Y", 0.8}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}},
     {{"A", 10}, {"B", 0}, {"X", 4e-6}, {"Y", 0}},
     50.8,
     1.6,
     1},
    {"every law in molecule",
     "",
     "",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "molecule"}, {"Y", 0, "molecule"}},
     kRateConstants,
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     {{"A", -50}, {"B", 50}, {"X", -0.8}, {"Y", 0.8}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8 * kMolecule}},
     {{"A", 10}, {"B", 0}, {"X", 4}, {"Y", 0}},
     50.8,
     1.6,
     1},
    {"enzymology in millimole and micromole per litre of a litre",
     "",
     "liter",
     {{"S", 2, "millimole/liter"}, {"P", 0, "millimole/liter"}, {"E", 1, "micromole/liter"}, {"F", 0, "micromole/liter"}},
     {{"k1", 0.5, "1/second"}, {"k2", 0.1, "1/second"}},
     {{"R1", "c.S -> c.P", "k1*c.S*c"}, {"R2", "c.E -> c.F", "k2*c.E*c"}},
     // dS/dt = -1 mM per second, dE/dt = -0.1 uM per second in 1 litre.
     {{"S", -1}, {"P", 1}, {"E", -0.1}, {"F", 0.1}},
     {{"R1", 1e-3}, {"R2", 1e-7}},
     {{"S", 2e-3}, {"P", 0}, {"E", 1e-6}, {"F", 0}},
     1.1,
     0.2,
     0},
    {"a model in minutes, one rate constant per minute and one per second",
     "minute",
     "",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "millimole"}, {"Y", 0, "millimole"}},
     {{"k1", 5, "1/minute"}, {"k2", 0.2, "1/second"}},
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     // R2 moves 0.8 millimole per second: 48 per minute.
     {{"A", -50}, {"B", 50}, {"X", -48}, {"Y", 48}},
     {{"R1", 50 * kMolecule / 60}, {"R2", 0.8e-3}},
     {{"A", 10}, {"B", 0}, {"X", 4e-3}, {"Y", 0}},
     50.8,
     1.6,
     1},
    {"a law in micromole that changes a species in millimole",
     "",
     "",
     {{"E", 2, "micromole"}, {"X", 0, "millimole"}, {"Q", 3, "millimole"}},
     {{"k1", 0.5, "1/second"}, {"k2", 0.2, "1/second"}},
     {{"R1", "c.E -> c.X", "k1*c.E"}, {"R2", "c.Q -> c.X", "k2*c.Q"}},
     // R1 moves 1 micromole per second: 0.001 millimole of X.
     {{"E", -1}, {"X", 0.601}, {"Q", -0.6}},
     {{"R1", 1e-6}, {"R2", 0.6e-3}},
     {{"E", 2e-6}, {"X", 0}, {"Q", 3e-3}},
     1.6,
     1.2,
     0},
    {"a law of a rate constant without units, which has only its number's meaning, beside a law in molecule",
     "",
     "",
     {{"X", 0, "millimole"}, {"A", 10, "molecule"}, {"B", 0, "molecule"}},
     {{"v0", 3, ""}, {"k2", 0.2, "1/second"}},
     {{"R1", "null -> c.X", "v0"}, {"R2", "c.A -> c.B", "k2*c.A"}},
     // X moves by v0 millimole per second, the number the model holds.
     {{"X", 3}, {"A", -2}, {"B", 2}},
     {{"R2", 2 * kMolecule}},
     {{"X", 0}, {"A", 10}, {"B", 0}},
     5,
     4,
     0},
    {"a law that adds rates in molecule and millimole, which no one factor carries",
     "",
     "",
     {{"A", 10, "molecule"}, {"X", 4, "millimole"}, {"Y", 0, "millimole"}},
     kRateConstants,
     {{"R1", "c.A -> c.X", "k1*c.A + k2*c.X"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     // Written as it stands: its species move by its number, 50.8.
     {{"A", -50.8}, {"X", 50}, {"Y", 0.8}},
     {{"R2", 0.8e-3}},
     {{"A", 10}, {"X", 4e-3}, {"Y", 0}},
     51.6,
     1.6,
     1,
     "Kestrion:SBMLLawScaleNotCarried"},
    {"millimole and micromole per litre in a compartment in millilitres",
     "",
     "milliliter",
     {{"S", 2, "millimole/liter"}, {"P", 0, "millimole/liter"}, {"E", 1, "micromole/liter"}, {"F", 0, "micromole/liter"}},
     {{"k1", 0.5, "1/second"}, {"k2", 0.1, "1/second"}},
     {{"R1", "c.S -> c.P", "k1*c.S*c"}, {"R2", "c.E -> c.F", "k2*c.E*c"}},
     // dS/dt = -1 mM per second in 1 millilitre: -1 of S's amount.
     {{"S", -1}, {"P", 1}, {"E", -0.1}, {"F", 0.1}},
     {{"R1", 1e-6}, {"R2", 1e-10}},
     {{"S", 2e-6}, {"P", 0}, {"E", 1e-9}, {"F", 0}},
     1.1,
     0.2,
     0},
};

class SbmlLawSubstancesTableTest : public SbmlUserUnitTest {
 public:
  using SbmlHostTest::readText;
  using SbmlHostTest::writeText;

  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }

  // Without initialAssignment the model holds only the rule and the event.
  OBInterface* build(const ModelRow& row, bool initialAssignment = true) {
    OBInterface* m = host().construct("Model", {host().str("laws")});
    if (*row.timeUnits) {
      host().set(add(m, "getconfigset", {host().str("active")}), "TimeUnits", host().str(row.timeUnits));
    }
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    if (*row.compUnits) host().set(c, "CapacityUnits", host().str(row.compUnits));
    for (const Built& s : row.species) addSpecies(c, s);
    for (const Built& p : row.parameters) {
      OBInterface* made = add(m, "addparameter", {host().str(p.name), host().num(p.value)});
      if (*p.units) host().set(made, "ValueUnits", host().str(p.units));
    }
    for (const char* name : {"J", "K", "Z"}) {
      host().set(add(m, "addparameter", {host().str(name), host().num(0)}), "ConstantValue", host().logical(false));
    }
    for (const BuiltReaction& r : row.reactions) addReaction(m, r);
    add(m, "addrule", {host().str("J = R1 + R2"), host().str("repeatedAssignment")});
    host().set(add(m, "addevent", {host().str("R1 > 5"), host().str("Z = 1")}), "Name", host().str("E"));
    if (initialAssignment) add(m, "addrule", {host().str("K = 2 * R2"), host().str("initialAssignment")});
    return m;
  }
  void addSpecies(OBInterface* compartment, const Built& s) {
    OBInterface* made = add(compartment, "addspecies", {host().str(s.name)});
    host().set(made, "InitialAmount", host().num(s.value));
    if (*s.units) host().set(made, "InitialAmountUnits", host().str(s.units));
  }
  void addReaction(OBInterface* model, const BuiltReaction& r) {
    OBInterface* made = add(model, "addreaction", {host().str(r.equation)});
    host().set(made, "Name", host().str(r.name));
    host().set(made, "ReactionRate", host().str(r.rate));
  }

  std::string writeWithoutDefinitions(OBInterface* model) {
    const std::string path = tempPath("laws-without-definitions.xml");
    host().call(service(), "sbmlwrite", {host().handle(model), host().str(path.c_str()), host().logical(true)});
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string write(OBInterface* model, bool definitions) {
    return definitions ? writeText(model) : writeWithoutDefinitions(model);
  }
  void reset() {
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
};

// The ids of the document's elements by their names.
std::map<std::string, std::string> idsByName(const Model& model) {
  std::map<std::string, std::string> ids;
  for (unsigned i = 0; i < model.getNumSpecies(); ++i) ids[model.getSpecies(i)->getName()] = model.getSpecies(i)->getId();
  for (unsigned i = 0; i < model.getNumParameters(); ++i) {
    ids[model.getParameter(i)->getName()] = model.getParameter(i)->getId();
  }
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    ids[model.getReaction(i)->getName()] = model.getReaction(i)->getId();
  }
  return ids;
}

// The rate of each law of the model at the start in mole per second, by
// its reaction's name: its math's value times its substance over its time
// (the law's own units, else the model's: "substance" and "time" in level
// 2, extentUnits and timeUnits in level 3).
std::map<std::string, double> ratesInSI(const Model& model) {
  const sbmlmeaning::StartState start(model);
  std::map<std::string, double> rates;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction& r = *model.getReaction(i);
    const KineticLaw* law = r.getKineticLaw();
    if (!law || !law->isSetMath()) continue;
    const bool three = model.getLevel() == 3;
    const std::string substance = law->isSetSubstanceUnits() ? law->getSubstanceUnits()
                                  : three                    ? model.getExtentUnits()
                                                             : "substance";
    const std::string time = law->isSetTimeUnits() ? law->getTimeUnits() : three ? model.getTimeUnits() : "time";
    const std::optional<double> moles = sbmlmeaning::molesOf(model, substance);
    rates[r.getName()] = moles ? start.evaluateIn(*law->getMath(), law) * *moles / sbmlmeaning::siFactorOf(model, time)
                               : std::nan("");
  }
  return rates;
}

// Each species' rate of change in the model by libSBML alone against the
// row's, by name.
void expectSpeeds(const Model& model, const std::map<std::string, double>& expected, const std::string& where) {
  const std::map<std::string, std::string> ids = idsByName(model);
  const std::map<std::string, double> speeds = sbmlmeaning::speciesSpeeds(model);
  ASSERT_EQ(speeds.size(), expected.size()) << where;
  for (const auto& [name, speed] : expected) {
    ASSERT_TRUE(ids.count(name) && speeds.count(ids.at(name))) << name << " in " << where;
    const double got = speeds.at(ids.at(name));
    EXPECT_TRUE(sbmlmeaning::sameValue(got, speed)) << "d" << name << "/dt: " << got << " for " << speed << " in "
                                                    << where;
  }
}

void expectRates(const Model& model, const std::map<std::string, double>& expected, const std::string& where) {
  const std::map<std::string, double> rates = ratesInSI(model);
  for (const auto& [name, rate] : expected) {
    ASSERT_TRUE(rates.count(name)) << name << " in " << where;
    EXPECT_TRUE(sbmlmeaning::sameValue(rates.at(name), rate)) << name << ": " << rates.at(name) << " for " << rate
                                                              << " in " << where;
  }
}

void expectAmounts(const Model& model, const std::map<std::string, double>& amounts, const std::string& where) {
  const std::map<std::string, std::string> ids = idsByName(model);
  for (const auto& [name, amount] : amounts) {
    const std::optional<double> written = sbmlmeaning::initialAmountInSI(model, *model.getSpecies(ids.at(name)));
    ASSERT_TRUE(written.has_value()) << name << " in " << where;
    EXPECT_TRUE(sbmlmeaning::sameValue(*written, amount)) << name << ": " << *written << " for " << amount << " in "
                                                          << where;
  }
}

// The rule, the initial assignment and the trigger that name reactions read
// the engine's rates.
void expectFormulas(const Model& model, const ModelRow& row, const std::string& where) {
  const std::map<std::string, std::string> ids = idsByName(model);
  const sbmlmeaning::StartState start(model);
  ASSERT_EQ(model.getNumRules(), 1u) << where;
  EXPECT_TRUE(sbmlmeaning::sameValue(start.evaluateIn(*model.getRule(0)->getMath(), nullptr), row.j)) << where;
  EXPECT_TRUE(sbmlmeaning::sameValue(*start.valueOf(ids.at("K")), row.k)) << *start.valueOf(ids.at("K")) << where;
  ASSERT_EQ(model.getNumEvents(), 1u) << where;
  EXPECT_EQ(start.evaluateIn(*model.getEvent(0)->getTrigger()->getMath(), nullptr), row.trigger) << where;
}

// A written file, with unit definitions, moves every species as the engine
// means, passes libSBML's whole check, keeps each law's rate in SI and each
// species' amount, and so do libSBML's conversions of it to level 2 version
// 4 and level 3 version 1 (without and with its strict checks); the engine's
// own read of it writes the same text.
TEST_F(SbmlLawSubstancesTableTest, WrittenFilesMoveEverySpeciesAsTheEngineMeans) {
  for (const ModelRow& row : kRows) {
    SCOPED_TRACE(row.what);
    OBInterface* built = build(row);
    host().clearLogs();
    const std::string first = writeText(built);
    for (const char* id : {"Kestrion:SBMLLawScaleNotCarried", "Kestrion:SBMLRateUnitsNotWritten"}) {
      EXPECT_EQ(warningCount(id), std::string(row.warning) == id ? 1u : 0u) << id;
    }
    EXPECT_EQ(consistencyErrors(first), std::vector<std::string>{}) << first;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(first.c_str()));
    // No species states a spatial size of its own, which later levels drop.
    for (unsigned i = 0; i < document->getModel()->getNumSpecies(); ++i) {
      EXPECT_FALSE(document->getModel()->getSpecies(i)->isSetSpatialSizeUnits()) << first;
    }
    for (const auto& [level, version] : {std::pair{2u, 1u}, {2u, 4u}, {3u, 1u}}) {
      for (const bool strict : {false, true}) {
        const std::string where = "level " + std::to_string(level) + " version " + std::to_string(version) +
                                  (strict ? ", strict" : "") + ":\n" + first;
        std::unique_ptr<SBMLDocument> converted(document->clone());
        if (level != 2 || version != 1) {
          ASSERT_TRUE(converted->setLevelAndVersion(level, version, strict)) << where;
        }
        expectSpeeds(*converted->getModel(), row.speeds, where);
        expectRates(*converted->getModel(), row.ratesInSI, where);
        expectAmounts(*converted->getModel(), row.amounts, where);
        expectFormulas(*converted->getModel(), row, where);
      }
    }
    host().clearLogs();
    const std::string second = writeText(readText(first));
    EXPECT_EQ(second, first);
    reset();
  }
}

// Each species' and parameter's start in the file is the number the model
// was given, whatever its units.
void expectNumbersAsGiven(const Model& model, const ModelRow& row, const std::string& where) {
  const std::map<std::string, std::string> ids = idsByName(model);
  for (const Built& s : row.species) {
    const Species& written = *model.getSpecies(ids.at(s.name));
    const double value = written.isSetInitialAmount() ? written.getInitialAmount() : written.getInitialConcentration();
    EXPECT_EQ(value, s.value) << s.name << " in " << where;
  }
  for (const Built& p : row.parameters) {
    EXPECT_EQ(model.getParameter(ids.at(p.name))->getValue(), p.value) << p.name << " in " << where;
  }
}

// Without unit definitions every number of the file is the engine's: no
// law carries a factor, the file states no substance, each start is the
// number given, and the stoichiometry carries what the engine's unit
// conversion makes of each law, so that every species moves as the engine
// means, and so it does in libSBML's conversions of the file to level 2
// version 4 and level 3 version 1; the engine's own read of it, which
// holds no units, writes a file that moves them alike.
TEST_F(SbmlLawSubstancesTableTest, WithoutUnitDefinitionsEveryNumberIsTheEnginesAndSpeciesMoveAsItMeans) {
  for (const ModelRow& row : kRows) {
    SCOPED_TRACE(row.what);
    OBInterface* built = build(row);
    const std::string text = writeWithoutDefinitions(built);
    EXPECT_EQ(consistencyErrors(text), std::vector<std::string>{}) << text;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    const Model& model = *document->getModel();
    EXPECT_EQ(model.getNumUnitDefinitions(), 0u) << text;
    for (unsigned i = 0; i < model.getNumReactions(); ++i) {
      EXPECT_FALSE(model.getReaction(i)->getKineticLaw()->isSetMetaId()) << text;
    }
    expectNumbersAsGiven(model, row, text);
    for (const auto& [level, version] : {std::pair{2u, 1u}, {2u, 4u}, {3u, 1u}}) {
      const std::string where = "level " + std::to_string(level) + " version " + std::to_string(version) + ":\n" + text;
      std::unique_ptr<SBMLDocument> converted(document->clone());
      if (level != 2 || version != 1) {
        ASSERT_TRUE(converted->setLevelAndVersion(level, version, false)) << where;
      }
      expectSpeeds(*converted->getModel(), row.speeds, where);
      expectNumbersAsGiven(*converted->getModel(), row, where);
      expectFormulas(*converted->getModel(), row, where);
    }
    // The model read back holds no units; it moves its species alike.
    const std::string again = writeWithoutDefinitions(readText(text));
    expectSpeeds(*std::unique_ptr<SBMLDocument>(readSBMLFromString(again.c_str()))->getModel(), row.speeds, again);
    reset();
  }
}

// A formula as the user gave it and as the read gives it back, by its
// terms: spaces, the compartment of a species (each name here is one
// species') and the function form of a comparison ("gt(R1, 5)") left out.
std::string formulaTerms(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\bc\.)"), "");
  text = std::regex_replace(text, std::regex(R"(gt\(([^,]*),([^)]*)\))"), "$1>$2");
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The engine's own file read back is the model built: every object holds
// the values the user can read of it (species' starts and units, each
// reaction's stoichiometry, parameters, the time unit, no substance its
// rates count in), its laws and trigger are the formulas given, and it
// writes the same text; the read warns of nothing.  An initial
// assignment, which level 2 version 1 holds only as a rule, comes back as
// the value it gives.
TEST_F(SbmlLawSubstancesTableTest, TheEnginesOwnFileReadsBackAsTheModelBuilt) {
  for (const ModelRow& row : kRows) {
    SCOPED_TRACE(row.what);
    OBInterface* built = build(row, false);
    const std::string text = writeText(built);
    host().clearLogs();
    OBInterface* back = readText(text);
    // Nothing of the file is left out, its laws' marks included.
    EXPECT_EQ(warningIds(), std::vector<std::string>{});
    for (const kstr::testing::InvariantBreach& breach : kstr::testing::compareRestoredModel(host(), built, back)) {
      const bool formula = breach.owner.ends_with(" ReactionRate") || breach.owner.ends_with(" Trigger");
      EXPECT_TRUE(formula && formulaTerms(breach.expected) == formulaTerms(breach.actual))
          << breach.owner << ": " << breach.expected << " read back as " << breach.actual;
    }
    reset();
  }
  OBInterface* back = readText(writeText(build(kRows[0])));
  EXPECT_EQ(children(back, "rule").size(), 1u);
  for (OBInterface* p : children(back, "parameter")) {
    if (host().getString(p, "Name") == "K") {
      EXPECT_EQ(qxGetScalar(host().get(p, "Value")), kRows[0].k);
    }
  }
  reset();
}

// A model read back is edited like the model written: species X and Y in
// millimole, R2: X -> Y at k2*X and the rule J = R1 + R2.  Both files move
// every species as the engine means (A by 50 molecules, X by 0.8 millimole
// per second) and the rule reads the engine's rates, with no warning, with
// and without unit definitions.
TEST_F(SbmlLawSubstancesTableTest, AModelReadBackEditedLikeTheOriginalMovesItsSpeciesAlike) {
  const ModelRow& molecules = kRows[0];
  OBInterface* built = host().construct("Model", {host().str("laws")});
  OBInterface* c = add(built, "addcompartment", {host().str("c")});
  addSpecies(c, molecules.species[0]);
  addSpecies(c, molecules.species[1]);
  host().set(add(built, "addparameter", {host().str("k1"), host().num(5)}), "ValueUnits", host().str("1/second"));
  addReaction(built, molecules.reactions[0]);
  OBInterface* back = readText(writeText(built));
  for (OBInterface* m : {built, back}) {
    OBInterface* compartment = children(m, "compartment").at(0);
    addSpecies(compartment, molecules.species[2]);
    addSpecies(compartment, molecules.species[3]);
    host().set(add(m, "addparameter", {host().str("k2"), host().num(0.2)}), "ValueUnits", host().str("1/second"));
    addReaction(m, molecules.reactions[1]);
    host().set(add(m, "addparameter", {host().str("J"), host().num(0)}), "ConstantValue", host().logical(false));
    add(m, "addrule", {host().str("J = R1 + R2"), host().str("repeatedAssignment")});
  }
  for (const bool definitions : {true, false}) {
    SCOPED_TRACE(definitions ? "with unit definitions" : "without unit definitions");
    host().clearLogs();
    const std::string original = write(built, definitions);
    const std::string edited = write(back, definitions);
    EXPECT_EQ(warningTexts("Kestrion:SBMLLawScaleNotCarried"), std::vector<std::string>{});
    EXPECT_EQ(warningTexts("Kestrion:SBMLRateUnitsNotWritten"), std::vector<std::string>{});
    for (const std::string* text : {&original, &edited}) {
      EXPECT_EQ(consistencyErrors(*text), std::vector<std::string>{}) << *text;
      const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text->c_str()));
      expectSpeeds(*document->getModel(), molecules.speeds, *text);
      // The rule reads the engine's rates: 50 and 0.8.
      ASSERT_EQ(document->getModel()->getNumRules(), 1u) << *text;
      const sbmlmeaning::StartState start(*document->getModel());
      EXPECT_TRUE(sbmlmeaning::sameValue(start.evaluateIn(*document->getModel()->getRule(0)->getMath(), nullptr),
                                         molecules.j))
          << *text;
    }
  }
}

// A file whose laws state their own substanceUnits: R1 in item for species
// in item, in a file whose substance is mole, at 0.5 per second times Q (10
// items), and R2 in mole for species in item at 0.1 per second times Q.
// SBML changes P by 5 and W by 1 item per second.  The engine reads each
// law as its number (the second with a warning that its stated units are
// not what its number moves), and its unit conversion of the model read
// (the ODE unit multipliers of its compile) moves P and W so; the file the
// engine writes moves them so too.
TEST_F(SbmlLawSubstancesTableTest, AFileWhoseLawsStateTheirOwnSubstanceIsReadAndWrittenAsItMovesItsSpecies) {
  const std::string file = l2v1(
      "<listOfUnitDefinitions><unitDefinition id=\"perSecond\"><listOfUnits><unit kind=\"second\" exponent=\"-1\"/>"
      "</listOfUnits></unitDefinition></listOfUnitDefinitions>"
      "<listOfCompartments><compartment id=\"cell\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies>"
      "<species id=\"Q\" compartment=\"cell\" initialAmount=\"10\" substanceUnits=\"item\" "
      "hasOnlySubstanceUnits=\"true\" boundaryCondition=\"true\"/>"
      "<species id=\"P\" compartment=\"cell\" initialAmount=\"0\" substanceUnits=\"item\" "
      "hasOnlySubstanceUnits=\"true\"/>"
      "<species id=\"W\" compartment=\"cell\" initialAmount=\"0\" substanceUnits=\"item\" "
      "hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k1\" value=\"0.5\" units=\"perSecond\"/>"
      "<parameter id=\"k2\" value=\"0.1\" units=\"perSecond\"/></listOfParameters>"
      "<listOfReactions>"
      "<reaction id=\"R1\" name=\"R1\" reversible=\"false\"><listOfReactants><speciesReference species=\"Q\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"P\"/></listOfProducts><kineticLaw substanceUnits=\"item\">" +
      math("<apply><times/><ci>k1</ci><ci>Q</ci></apply>") +
      "</kineticLaw></reaction>"
      "<reaction id=\"R2\" name=\"R2\" reversible=\"false\"><listOfReactants><speciesReference species=\"Q\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"W\"/></listOfProducts><kineticLaw substanceUnits=\"mole\">" +
      math("<apply><times/><ci>k2</ci><ci>Q</ci></apply>") + "</kineticLaw></reaction></listOfReactions>");
  const std::map<std::string, double> speeds = {{"P", 5}, {"W", 1}};
  const std::unique_ptr<SBMLDocument> original(readSBMLFromString(file.c_str()));
  for (const auto& [id, speed] : sbmlmeaning::speciesSpeeds(*original->getModel())) {
    EXPECT_TRUE(sbmlmeaning::sameValue(speed, speeds.at(id))) << id;
  }
  // libSBML's unit check takes each law in the file's substance, whatever
  // the law states: the file is read without it.
  host().clearLogs();
  OBInterface* m = readText(file, {"skipcc"});
  EXPECT_EQ(warningTexts("Kestrion:SBMLLawUnitsNotRead"),
            std::vector<std::string>{"Warning: The kinetic law of reaction 'R2' states its rate in mole per time, but "
                                     "SBML changes the amount of 'W' by its\n number as it stands, in its own units "
                                     "per the model's time, 'second'. The stated units are not read."});
  EXPECT_EQ(warningIds(), std::vector<std::string>{"Kestrion:SBMLLawUnitsNotRead"});
  const std::vector<OBInterface*> reactions = children(m, "reaction");
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_EQ(host().getString(reactions[0], "ReactionRate"), "k1 * Q");
  EXPECT_EQ(host().getString(reactions[1], "ReactionRate"), "k2 * Q");
  // The engine's unit conversion of the model read: each law on the
  // quantities in SI (the compile's multipliers), each species' amount in
  // SI changed by it, over the factor of the species' amount.
  OBInterface* calls = host().construct("matrixCallObj");
  const std::vector<qxArray*> out = host().call(calls, "getODEUnitMultipliers", {host().handle(m)}, 2);
  std::map<std::string, double> multipliers;
  const std::vector<OBInterface*> components = handlesOf(out.at(0));
  for (size_t i = 0; i < components.size(); ++i) {
    multipliers[host().getString(components[i], "Name")] = qxGetPr(out.at(1))[i];
  }
  host().release(calls);
  for (const auto& [species, constant, value] : {std::tuple{"P", "k1", 0.5}, {"W", "k2", 0.1}}) {
    const double lawInSI = value * multipliers.at(constant) * 10 * multipliers.at("Q");
    EXPECT_TRUE(sbmlmeaning::sameValue(lawInSI / multipliers.at(species), speeds.at(species))) << species;
  }
  const std::string written = writeText(m);
  const std::unique_ptr<SBMLDocument> out2(readSBMLFromString(written.c_str()));
  const std::map<std::string, std::string> ids = idsByName(*out2->getModel());
  const std::map<std::string, double> got = sbmlmeaning::speciesSpeeds(*out2->getModel());
  for (const auto& [name, speed] : speeds) {
    EXPECT_TRUE(sbmlmeaning::sameValue(got.at(ids.at(name)), speed)) << name << ": " << got.at(ids.at(name)) << "\n"
                                                                     << written;
  }
  EXPECT_EQ(writeText(readText(written)), written);
  reset();
}

// A file of another tool whose law's units are an amount per time of
// another amount than its species count in (k * Y, Y in micromole, k per
// second, changing X in millimole): SBML changes X by 1 millimole per
// second, which the engine's unit conversion would make 0.001.  The read
// takes the law as 1000 times it, says so, and writes a file that moves X
// as the original does.  A law in a concentration per time (k * S, S in
// mole per litre, in units the file states in full) is read as its number,
// with the warning that its units are no amount per time.
TEST_F(SbmlLawSubstancesTableTest, AnotherToolsLawReadSoThatTheModelMovesItsSpeciesAsTheFile) {
  const std::string file = l2v1(
      "<listOfUnitDefinitions><unitDefinition id=\"perSecond\"><listOfUnits><unit kind=\"second\" exponent=\"-1\"/>"
      "</listOfUnits></unitDefinition><unitDefinition id=\"mmol\"><listOfUnits><unit kind=\"mole\" scale=\"-3\"/>"
      "</listOfUnits></unitDefinition><unitDefinition id=\"umol\"><listOfUnits><unit kind=\"mole\" scale=\"-6\"/>"
      "</listOfUnits></unitDefinition></listOfUnitDefinitions>"
      "<listOfCompartments><compartment id=\"cell\" size=\"1\" units=\"litre\"/></listOfCompartments>"
      "<listOfSpecies>"
      "<species id=\"Y\" compartment=\"cell\" initialAmount=\"2\" substanceUnits=\"umol\" hasOnlySubstanceUnits=\"true\" "
      "boundaryCondition=\"true\"/>"
      "<species id=\"X\" compartment=\"cell\" initialAmount=\"0\" substanceUnits=\"mmol\" "
      "hasOnlySubstanceUnits=\"true\"/>"
      "<species id=\"S\" compartment=\"cell\" initialConcentration=\"4\" substanceUnits=\"mole\"/>"
      "<species id=\"T\" compartment=\"cell\" initialConcentration=\"0\" substanceUnits=\"mole\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"0.5\" units=\"perSecond\"/></listOfParameters>"
      "<listOfReactions>"
      "<reaction id=\"R1\" name=\"R1\" reversible=\"false\"><listOfReactants><speciesReference species=\"Y\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"X\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>k</ci><ci>Y</ci></apply>") +
      "</kineticLaw></reaction>"
      "<reaction id=\"R2\" name=\"R2\" reversible=\"false\"><listOfReactants><speciesReference species=\"S\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"T\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>k</ci><ci>S</ci></apply>") + "</kineticLaw></reaction></listOfReactions>");
  const std::unique_ptr<SBMLDocument> original(readSBMLFromString(file.c_str()));
  const std::map<std::string, double> speeds = sbmlmeaning::speciesSpeeds(*original->getModel());
  EXPECT_EQ(speeds, (std::map<std::string, double>{{"S", -2}, {"T", 2}, {"X", 1}}));
  host().clearLogs();
  OBInterface* m = readText(file, {"skipcc"});
  EXPECT_EQ(warningIds(), (std::vector<std::string>{"Kestrion:SBMLLawReadWithFactor", "Kestrion:SBMLLawNotAmountPerTime"}));
  EXPECT_EQ(warningTexts("Kestrion:SBMLLawReadWithFactor"),
            std::vector<std::string>{"Warning: The kinetic law of reaction 'R1' changes the amount of 'X' by its number, "
                                     "as SBML has it, while the\n units of its formula make its value 0.001 times that "
                                     "in SI. The model reads its rate as 1000 times the formula,\n so that it moves "
                                     "every species as the file does."});
  const std::vector<OBInterface*> reactions = children(m, "reaction");
  EXPECT_EQ(host().getString(reactions.at(0), "ReactionRate"), "1000*(k * Y)");
  EXPECT_EQ(host().getString(reactions.at(1), "ReactionRate"), "k * S");
  const std::string written = writeText(m);
  const std::unique_ptr<SBMLDocument> out(readSBMLFromString(written.c_str()));
  const std::map<std::string, std::string> ids = idsByName(*out->getModel());
  const std::map<std::string, double> got = sbmlmeaning::speciesSpeeds(*out->getModel());
  for (const auto& [id, speed] : speeds) {
    EXPECT_TRUE(sbmlmeaning::sameValue(got.at(ids.at(id)), speed)) << id << ": " << got.at(ids.at(id)) << "\n"
                                                                   << written;
  }
  reset();
}

// What the user reads, quoted: each row runs what the user runs and gives
// the texts of the warnings of one identifier; unnamed reactions go by their
// default names, never by an id this tool made or by an empty name.
TEST_F(SbmlLawSubstancesTableTest, MessagesNameWhatTheUserNamed) {
  struct Row {
    const char* what;
    std::function<void(SbmlLawSubstancesTableTest&)> run;
    const char* id;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {"a law that adds rates no one factor carries into SI",
       [](SbmlLawSubstancesTableTest& t) { t.writeText(t.build(kRows[8])); },
       "Kestrion:SBMLLawScaleNotCarried",
       {"Warning: Under unit conversion the rate of reaction 'R1' is no one multiple of its number: its formula adds,\n"
        " compares or takes a function of values whose units differ by a factor. Its kinetic law is written as it\n"
        " stands, with the model's stoichiometry: in the file its species move by its number in their own units, "
        "as\n the model moves them only without unit conversion."}},
      {"the annotation of an unnamed reaction that libSBML refuses",
       [](SbmlLawSubstancesTableTest& t) {
         OBInterface* m = t.build(kRows[3]);
         OBInterface* unnamed = t.add(m, "addreaction", {t.host().str("c.A -> c.Y")});
         t.host().set(unnamed, "Annotation", t.host().str("1 < 2"));
         t.writeText(m);
       },
       "Kestrion:SBMLFieldNotWritten",
       {"Warning: The annotation of reaction 'UnnamedReaction_3' cannot be written to SBML: it is not well-formed "
        "XML ('&' and '<' are written '&amp;' and '&lt;' in XML).\n It is left out of the file."}},
      {"a file's unnamed law in units the read cannot read, under an id this tool made",
       [](SbmlLawSubstancesTableTest& t) {
         t.readText(l2v1("<listOfUnitDefinitions><unitDefinition id=\"broken\"><listOfUnits><unit kind=\"mole\" "
                         "multiplier=\"0\"/></listOfUnits></unitDefinition></listOfUnitDefinitions>"
                         "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
                         "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
                         "<listOfReactions><reaction id=\"x0123456789abcdef0123456789abcdef\"><listOfReactants>"
                         "<speciesReference species=\"A\"/></listOfReactants><kineticLaw substanceUnits=\"broken\">" +
                         math("<cn>1</cn>") + "</kineticLaw></reaction></listOfReactions>"),
                    {"skipcc"});
       },
       "Kestrion:SBMLLawUnitsNotRead",
       {"Warning: The kinetic law of reaction 'UnnamedReaction_1' states its rate in broken per time, but SBML changes "
        "the amount of 'A' by its\n number as it stands, in its own units per the model's time, 'second'. The stated "
        "units are not read."}},
      {"a file's rule, on a parameter under an id this tool made, whose math lacks an operand",
       [](SbmlLawSubstancesTableTest& t) {
         t.readText(l2v1("<listOfParameters><parameter id=\"x0123456789abcdef0123456789abcdef\" name=\"flux\" "
                         "constant=\"false\"/></listOfParameters><listOfRules><assignmentRule "
                         "variable=\"x0123456789abcdef0123456789abcdef\">" +
                         math("<apply><minus/></apply>") + "</assignmentRule></listOfRules>"),
                    {"skipcc"});
       },
       "Kestrion:SBML_MATH_NOT_READ",
       {"Warning: The math of the rule for 'flux' is not read: it holds a minus without operands."}},
      {"an initial assignment that gives a species a negative start",
       [](SbmlLawSubstancesTableTest& t) {
         OBInterface* m = t.build(kRows[3]);
         t.add(m, "addrule", {t.host().str("c.X = 1 - R1"), t.host().str("initialAssignment")});
         t.writeText(m);
       },
       "Kestrion:SBMLStartNotReadBack",
       {"Warning: The initial assignment 'c.X = 1 - R1' gives species 'X' the start value -49, which "
        "the file states as its initial\n value. SBML takes it, but this tool reads no species whose start is "
        "negative or infinite: the file will not be\n read back."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host().clearLogs();
    row.run(*this);
    EXPECT_EQ(warningTexts(row.id), row.texts) << ::testing::PrintToString(warningIds());
    for (const std::string& id : warningIds()) {
      for (const std::string& text : warningTexts(id)) {
        EXPECT_EQ(text.find("''"), std::string::npos) << text;
        EXPECT_EQ(text.find("x0123456789abcdef"), std::string::npos) << text;
      }
    }
    reset();
  }
}

}  // namespace
}  // namespace sbmltest
