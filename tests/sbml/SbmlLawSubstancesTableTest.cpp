// Host-built models whose kinetic laws count in two or three substances
// (molecule, millimole, micromole per litre), with rate constants in units,
// a rule J = R1 + R2, an event a rate triggers and an initial assignment
// that names a reaction, as a table.  Each written file passes libSBML's
// whole check, units included; libSBML's conversion to level 2 version 4
// and level 3 version 1, strict and not, keeps every law's rate in SI; and
// the file read back and written again is the same text.  Every value is
// worked out here by hand and compared with libSBML's own evaluation of the
// file's math (sbmlmeaning::StartState) and its SI conversion of the
// file's units: nothing here reads a file as the engine does.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "support/SbmlMeaning.hpp"

namespace sbmltest {
namespace {

constexpr double kMolecule = 1.0 / sbmlmeaning::kAvogadro;

struct BuiltSpecies {
  const char* name;
  double value;
  const char* units;
};
struct BuiltReaction {
  const char* name;
  const char* equation;
  const char* rate;
};

// A model of compartment c (1 litre), the species, rate constants k1 = 5,
// k2 = 0.2 and k3 = 0.5 per second, the reactions, the rule J = R1 + R2
// (repeated), the event E that R1 > 5 triggers (setting Y to 1) and the
// initial assignment K = 2 * R2.
struct ModelRow {
  const char* what;
  std::vector<BuiltSpecies> species;
  std::vector<BuiltReaction> reactions;
  // By hand: each species' amount in SI (mole, an item as one), each
  // rate in mole per second, J and K at the start.
  std::map<std::string, double> amounts;
  std::map<std::string, double> rates;
  double j;
  double k;
};

class SbmlLawSubstancesTableTest : public SbmlUserUnitTest {
 public:
  using SbmlHostTest::readText;
  using SbmlHostTest::writeText;

  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }

  OBInterface* build(const std::vector<BuiltSpecies>& species, const std::vector<BuiltReaction>& reactions) {
    OBInterface* m = host().construct("Model", {host().str("laws")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    for (const BuiltSpecies& s : species) addSpecies(c, s);
    for (const auto& [name, value] : {std::pair{"k1", 5.0}, {"k2", 0.2}, {"k3", 0.5}}) {
      host().set(add(m, "addparameter", {host().str(name), host().num(value)}), "ValueUnits", host().str("1/second"));
    }
    for (const char* name : {"J", "K"}) {
      host().set(add(m, "addparameter", {host().str(name), host().num(0)}), "ConstantValue", host().logical(false));
    }
    for (const BuiltReaction& r : reactions) addReaction(m, r);
    add(m, "addrule", {host().str("J = R1 + R2"), host().str("repeatedAssignment")});
    host().set(add(m, "addevent", {host().str("R1 > 5"), host().str("c.Y = 1")}), "Name", host().str("E"));
    add(m, "addrule", {host().str("K = 2 * R2"), host().str("initialAssignment")});
    return m;
  }
  void addSpecies(OBInterface* compartment, const BuiltSpecies& s) {
    OBInterface* made = add(compartment, "addspecies", {host().str(s.name)});
    host().set(made, "InitialAmount", host().num(s.value));
    host().set(made, "InitialAmountUnits", host().str(s.units));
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

void expectRates(const Model& model, const std::map<std::string, double>& expected, const std::string& where) {
  const std::map<std::string, double> rates = ratesInSI(model);
  ASSERT_EQ(rates.size(), expected.size()) << where;
  for (const auto& [name, rate] : expected) {
    ASSERT_TRUE(rates.count(name)) << name << " in " << where;
    EXPECT_TRUE(sbmlmeaning::sameValue(rates.at(name), rate)) << name << ": " << rates.at(name) << " for " << rate
                                                              << " in " << where;
  }
}

// The file's meaning at the start against the row's, by hand.
void expectMeaning(const std::string& text, const ModelRow& row) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model& model = *document->getModel();
  const std::map<std::string, std::string> ids = idsByName(model);
  const sbmlmeaning::StartState start(model);
  for (const auto& [name, amount] : row.amounts) {
    const std::optional<double> written = sbmlmeaning::initialAmountInSI(model, *model.getSpecies(ids.at(name)));
    ASSERT_TRUE(written.has_value()) << name;
    EXPECT_TRUE(sbmlmeaning::sameValue(*written, amount)) << name << ": " << *written << " for " << amount;
  }
  expectRates(model, row.rates, "the file written");
  EXPECT_TRUE(sbmlmeaning::sameValue(start.evaluateIn(*model.getRule(ids.at("J"))->getMath(), nullptr), row.j));
  EXPECT_TRUE(sbmlmeaning::sameValue(*start.valueOf(ids.at("K")), row.k)) << *start.valueOf(ids.at("K"));
  ASSERT_EQ(model.getNumEvents(), 1u);
  EXPECT_EQ(start.evaluateIn(*model.getEvent(0)->getTrigger()->getMath(), nullptr), 1.0) << "R1 > 5";
}

const ModelRow kRows[] = {
    {"laws in molecule and millimole",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "millimole"}, {"Y", 0, "millimole"}},
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     {{"A", 10}, {"B", 0}, {"X", 4e-3}, {"Y", 0}},
     // 5 * 10 molecule and 0.2 * 4 millimole per second.
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}},
     50.8,
     1.6},
    {"laws in molecule, millimole and micromole per litre",
     {{"A", 10, "molecule"},
      {"B", 0, "molecule"},
      {"X", 4, "millimole"},
      {"Y", 0, "millimole"},
      {"S", 3, "micromole/liter"},
      {"T", 0, "micromole/liter"}},
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}, {"R3", "c.S -> c.T", "k3*c.S"}},
     {{"A", 10}, {"B", 0}, {"X", 4e-3}, {"Y", 0}, {"S", 3e-6}, {"T", 0}},
     // R3: 0.5 * 3 micromole per litre in 1 litre, per second.
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}, {"R3", 1.5e-6}},
     50.8,
     1.6},
    {"laws in molecule and micromole per litre, the rule reading both",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "micromole/liter"}, {"Y", 0, "micromole/liter"}},
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     {{"A", 10}, {"B", 0}, {"X", 4e-6}, {"Y", 0}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8e-6}},
     50.8,
     1.6},
    {"every law in molecule",
     {{"A", 10, "molecule"}, {"B", 0, "molecule"}, {"X", 4, "molecule"}, {"Y", 0, "molecule"}},
     {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}},
     {{"A", 10}, {"B", 0}, {"X", 4}, {"Y", 0}},
     {{"R1", 50 * kMolecule}, {"R2", 0.8 * kMolecule}},
     50.8,
     1.6},
};

TEST_F(SbmlLawSubstancesTableTest, WrittenLawsKeepTheirMeaningThroughLibSbmlAndTheEnginesOwnRead) {
  for (const ModelRow& row : kRows) {
    SCOPED_TRACE(row.what);
    OBInterface* built = build(row.species, row.reactions);
    const std::string first = writeText(built);
    EXPECT_EQ(consistencyErrors(first), std::vector<std::string>{}) << first;
    expectMeaning(first, row);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(first.c_str()));
    for (const auto& [level, version] : {std::pair{2u, 4u}, {3u, 1u}}) {
      for (const bool strict : {false, true}) {
        SCOPED_TRACE("level " + std::to_string(level) + " version " + std::to_string(version) +
                     (strict ? ", strict" : ""));
        std::unique_ptr<SBMLDocument> converted(document->clone());
        ASSERT_TRUE(converted->setLevelAndVersion(level, version, strict)) << first;
        expectRates(*converted->getModel(), row.rates, "the conversion");
      }
    }
    OBInterface* back = readText(first);
    const std::string second = writeText(back);
    EXPECT_EQ(second, first);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// Without unit definitions the file's substance is SBML's mole: every law
// counts in it by its factor (a law in molecule, whose species name the
// kind item, too), and the file still means what the model means.
TEST_F(SbmlLawSubstancesTableTest, WithoutUnitDefinitionsEveryLawCountsInMoleByItsFactor) {
  for (const ModelRow& row : kRows) {
    if (row.species.size() != 4) continue;
    SCOPED_TRACE(row.what);
    OBInterface* built = build(row.species, row.reactions);
    host().clearLogs();
    const std::string text = writeWithoutDefinitions(built);
    EXPECT_EQ(consistencyErrors(text), std::vector<std::string>{}) << text;
    // Species in millimole or micromole per litre are written as their
    // numbers, without units (with their warning): their law counts as they
    // do, in the file's mole.
    std::map<std::string, double> rates = row.rates;
    if (std::string(row.species[2].units) != "molecule") rates["R2"] = 0.8;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    expectRates(*document->getModel(), rates, text);
    EXPECT_EQ(document->getModel()->getNumUnitDefinitions(), 0u);
    EXPECT_EQ(warningCount("Kestrion:SBMLRateUnitsNotWritten"), 0u);
    EXPECT_EQ(warningCount("Kestrion:SBMLLawSubstanceDisagrees"), 0u);
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

// A model read back is edited like the model written: species X and Y in
// millimole and R2: X -> Y at k2*X.  The model built counts the new law in
// millimole, its species' substance; the model read counts every rate in
// the substance of the file it was read from (molecule), and its write says
// so, naming the law.  Each file means what its model means.
TEST_F(SbmlLawSubstancesTableTest, AModelReadBackEditedLikeTheOriginalSaysWhereItsLawsCount) {
  const std::vector<BuiltSpecies> molecules = {{"A", 10, "molecule"}, {"B", 0, "molecule"}};
  OBInterface* built = host().construct("Model", {host().str("laws")});
  OBInterface* c = add(built, "addcompartment", {host().str("c")});
  for (const BuiltSpecies& s : molecules) addSpecies(c, s);
  host().set(add(built, "addparameter", {host().str("k1"), host().num(5)}), "ValueUnits", host().str("1/second"));
  addReaction(built, {"R1", "c.A -> c.B", "k1*c.A"});
  OBInterface* back = readText(writeText(built));
  for (OBInterface* m : {built, back}) {
    OBInterface* compartment = children(m, "compartment").at(0);
    addSpecies(compartment, {"X", 4, "millimole"});
    addSpecies(compartment, {"Y", 0, "millimole"});
    host().set(add(m, "addparameter", {host().str("k2"), host().num(0.2)}), "ValueUnits", host().str("1/second"));
    addReaction(m, {"R2", "c.X -> c.Y", "k2*c.X"});
  }
  host().clearLogs();
  const std::string original = writeText(built);
  EXPECT_EQ(warningIds(), std::vector<std::string>{}) << original;
  EXPECT_EQ(consistencyErrors(original), std::vector<std::string>{}) << original;
  expectRates(*std::unique_ptr<SBMLDocument>(readSBMLFromString(original.c_str()))->getModel(),
              {{"R1", 50 * kMolecule}, {"R2", 0.8e-3}}, original);
  const std::string warned =
      "Warning: The species that reaction 'R2' changes count their substance in 'millimole'. Like every reaction rate "
      "of this\n model, which was read from SBML, its rate counts in 'molecule': its kinetic law is written so.";
  for (const bool definitions : {true, false}) {
    SCOPED_TRACE(definitions ? "with unit definitions" : "without unit definitions");
    host().clearLogs();
    const std::string edited = definitions ? writeText(back) : writeWithoutDefinitions(back);
    EXPECT_EQ(warningTexts("Kestrion:SBMLLawSubstanceOfModel"), std::vector<std::string>{warned});
    // The file says what the model means: with its units stated, libSBML
    // finds R2's law (k2 * X per second, in millimole) in units other than
    // the file's substance per time, and nothing else.
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(edited.c_str()));
    const std::vector<std::string> errors = consistencyErrors(*document);
    if (definitions) {
      ASSERT_EQ(errors.size(), 1u) << edited;
      EXPECT_EQ(errors[0].rfind("10541:", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find("'" + idsByName(*document->getModel()).at("R2") + "'"), std::string::npos) << errors[0];
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{}) << edited;
    }
    // Without unit definitions X and Y are numbers of the file's mole (with
    // their warning); R2 is still 0.8 molecule per second.
    expectRates(*std::unique_ptr<SBMLDocument>(readSBMLFromString(edited.c_str()))->getModel(),
                {{"R1", 50 * kMolecule}, {"R2", 0.8 * kMolecule}}, edited);
  }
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
  // kRows[3]: every law in molecule.
  const Row rows[] = {
      {"a law whose species disagree, written without unit definitions: the file's substance is mole",
       [](SbmlLawSubstancesTableTest& t) {
         t.writeWithoutDefinitions(t.build({{"A", 10, "molecule"}, {"B", 0, "mole"}, {"X", 4, "molecule"},
                                            {"Y", 0, "molecule"}},
                                           {{"R1", "c.A -> c.B", "k1*c.A"}, {"R2", "c.X -> c.Y", "k2*c.X"}}));
       },
       "Kestrion:SBMLLawSubstanceDisagrees",
       {"Warning: The species that reaction 'R1' changes count their substance in different units ('molecule', "
        "'mole').\n Its kinetic law is written counting its extent in 'mole', the file's substance."}},
      {"the annotation of an unnamed reaction that libSBML refuses",
       [](SbmlLawSubstancesTableTest& t) {
         OBInterface* m = t.build(kRows[3].species, kRows[3].reactions);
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
       "Kestrion:SBMLLawUnitsNotCarried",
       {"Warning: The kinetic law of reaction 'UnnamedReaction_1' states its rate in broken per time, where the "
        "model's rates are in mole per second.\n Its rate is read as it stands: what it means changes by no factor "
        "the model can carry (its units are not read, or measure another quantity)."}},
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
         OBInterface* m = t.build(kRows[3].species, kRows[3].reactions);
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
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
  }
}

}  // namespace
}  // namespace sbmltest
