// Units of written SBML.  A species keeps the number the model holds (every
// written formula reads it) and its units state what that number is in:
// one row each, checking the number written, its meaning in SI units
// against the engine's, and the warnings.  Unit definitions are written in
// SBML's own kinds (checked by their kinds, not only their SI factors): a
// user unit through its composition, molecule as item, a dimensionless
// unit with its multiplier, the model's time unit as "time".  Models in
// items per minute are written without unit consistency errors 10541.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/QuantityComponent.hpp"
#include "support/SbmlMeaning.hpp"
#include <ks_utils/Units.hpp>

namespace sbmltest {
namespace {

// The SI factor of a unit definition, an item counted as the engine counts
// it, 1/N_A mole (libSBML's SI units keep item as a kind of its own).
double siFactorOf(const UnitDefinition& definition) {
  const sbmlmeaning::SIUnit si = sbmlmeaning::siUnitOf(&definition);
  const auto items = si.dimension.find("item");
  return si.factor * (items == si.dimension.end() ? 1.0 : std::pow(1.0 / OVUnits::kAvogadroConstant, items->second));
}

// The SI factor of a unit reference of the document: a unit definition, a
// base kind, or a predefined unit the document does not redefine.
double siFactorOf(const SBMLDocument& d, const std::string& id) {
  if (const UnitDefinition* definition = d.getModel()->getUnitDefinition(id)) return siFactorOf(*definition);
  if (id == "substance") return 1.0;
  if (id == "volume") return 1e-3;
  if (id == "area" || id == "length" || id == "time") return 1.0;
  UnitDefinition single(2, 4);
  Unit* unit = single.createUnit();
  unit->setKind(UnitKind_forName(id.c_str()));
  unit->setExponent(1);
  unit->setMultiplier(1);
  unit->setScale(0);
  return siFactorOf(single);
}

// The number written for the species: its symbol's value at the start (a
// concentration for a species that is not only substance).
double writtenNumber(const Species& s) {
  if (s.getHasOnlySubstanceUnits()) return s.isSetInitialAmount() ? s.getInitialAmount() : std::nan("");
  return s.isSetInitialConcentration() ? s.getInitialConcentration() : std::nan("");
}

// The initial value of the written species in SI units (mole, or mole per
// cubic metre), or NaN when it has none.
double writtenSIValue(const SBMLDocument& d, const Species& s) {
  const double substance = siFactorOf(d, s.isSetSubstanceUnits() ? s.getSubstanceUnits() : "substance");
  if (s.isSetInitialAmount()) return s.getInitialAmount() * substance;
  if (!s.isSetInitialConcentration()) return std::nan("");
  const Compartment* c = d.getModel()->getCompartment(s.getCompartment());
  const std::string spatial = s.isSetSpatialSizeUnits() ? s.getSpatialSizeUnits()
                              : c && c->isSetUnits()    ? c->getUnits()
                                                        : "volume";
  return s.getInitialConcentration() * substance / siFactorOf(d, spatial);
}

// The engine's initial value of the species in base units.
double engineSIValue(OBInterface* species) {
  auto* q = dynamic_cast<kstr::QuantityComponent*>(componentOf(species));
  const double factor = q->getUnits().empty() ? 1.0 : getUnitManagerApiFcn()->describeUnit(q->getUnits()).factor;
  return q->getInitialValue() * factor;
}

class SbmlWriteUnitsTest;

// The units of a definition: kind^exponent, "e" and the scale when it has
// one, "*" and the multiplier when it is not 1.
std::string kindsOf(const UnitDefinition* definition) {
  if (!definition) return "(no definition)";
  std::string text;
  for (unsigned i = 0; i < definition->getNumUnits(); ++i) {
    const Unit* u = definition->getUnit(i);
    std::ostringstream one;
    one << UnitKind_toString(u->getKind()) << "^" << u->getExponent();
    if (u->getScale() != 0) one << "e" << u->getScale();
    if (u->getMultiplier() != 1.0) one << "*" << u->getMultiplier();
    text += (i ? " " : "") + one.str();
  }
  return text;
}

// The kinds a unit reference of the document stands for: its definition's,
// or the kind it names.
std::string kindsOfReference(const SBMLDocument& d, const std::string& id) {
  if (const UnitDefinition* definition = d.getModel()->getUnitDefinition(id)) return kindsOf(definition);
  return id + "^1";
}

// A file whose default substance is the micromole: species without units
// and a kinetic law of units micromole per second.
std::string micromoleModel() {
  return l2v1(
      "<listOfUnitDefinitions>"
      "<unitDefinition id=\"substance\"><listOfUnits><unit kind=\"mole\" scale=\"-6\"/></listOfUnits></unitDefinition>"
      "<unitDefinition id=\"per_second\"><listOfUnits><unit kind=\"second\" exponent=\"-1\"/></listOfUnits>"
      "</unitDefinition></listOfUnitDefinitions>"
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"3\" hasOnlySubstanceUnits=\"true\"/>"
      "<species id=\"B\" compartment=\"c\" initialAmount=\"0\" hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"0.1\" units=\"per_second\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>k</ci><ci>A</ci></apply>") + "</kineticLaw></reaction></listOfReactions>");
}

// The unit consistency diagnostics 10541 (a kinetic law's units are not
// substance per time) libSBML's check finds in the text.
size_t lawUnitErrors(const std::string& text) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  document->checkConsistency();
  size_t count = 0;
  for (unsigned i = 0; i < document->getNumErrors(); ++i) count += document->getError(i)->getErrorId() == 10541;
  return count;
}

struct UnitRow {
  const char* what;
  std::function<OBInterface*(SbmlWriteUnitsTest&)> build;
  // The number the file holds for species A (the model's), and what it
  // means in SI units (NaN: its units are left out).
  double number;
  double siValue;
  size_t unitsNotWritten;  // "Kestrion:SBMLUnitsNotWritten"
  // Further checks of the written document.
  std::function<void(const SBMLDocument&)> check = nullptr;
};

class SbmlWriteUnitsTest : public SbmlHostTest {
 protected:
  void TearDown() override {
    removeUserUnits();
    SbmlHostTest::TearDown();
  }

  // Process-wide storage (the user library, the unit manager's tables) is
  // grown by one write and read of each row before the health is taken.
  template <class Rows>
  void warmUp(const Rows& rows) {
    for (const UnitRow& row : rows) warmUpOne([&row, this] { return row.build(*this); });
  }
  // The same for one model that build makes.
  void warmUpOne(const std::function<OBInterface*()>& build) {
    readText(writeText(build()), {"skipcc"});
    host().call(getOBIRoot(), "reset");
    removeUserUnits();
    restartHost();
  }

 public:
  OBInterface* read(const std::string& text) { return readText(text); }
  OBInterface* speciesOf(OBInterface* model) { return children(model, "species").at(0); }
  OBInterface* add(OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
    return objectOf(host().call(on, method, args, 1).at(0));
  }
  void addUnit(const char* name, const char* composition, double multiplier) {
    OBInterface* unit = host().construct("Unit", {host().str(name), host().str(composition), host().num(multiplier)});
    host().call(getOBIRoot(), "addtolibrary", {host().handle(unit)}, 1);
    host().release(unit);
  }
  // A model with compartment c (in the capacity units, when given) and
  // species A of the value in the units.
  OBInterface* speciesIn(const char* units, double value, const char* capacityUnits = nullptr) {
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    if (capacityUnits) host().set(c, "CapacityUnits", host().str(capacityUnits));
    OBInterface* a = add(c, "addspecies", {host().str("A")});
    host().set(a, "InitialAmount", host().num(value));
    host().set(a, "InitialAmountUnits", host().str(units));
    return m;
  }
  OBInterface* parameterIn(OBInterface* m, const char* name, const char* units) {
    OBInterface* p = add(m, "addparameter", {host().str(name), host().num(2)});
    host().set(p, "ValueUnits", host().str(units));
    return p;
  }

  void check(const UnitRow& row) {
    OBInterface* m = row.build(*this);
    host().clearLogs();
    const std::string text = writeText(m);
    EXPECT_EQ(warningCount("Kestrion:SBMLUnitsNotWritten"), row.unitsNotWritten) << text;
    EXPECT_EQ(consistencyErrors(text), std::vector<std::string>{}) << text;
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    const Species* a = d->getModel()->getSpecies(0);
    ASSERT_NE(a, nullptr) << text;
    EXPECT_EQ(writtenNumber(*a), row.number) << text;
    if (std::isnan(row.siValue)) {
      EXPECT_FALSE(a->isSetSubstanceUnits() || a->isSetSpatialSizeUnits()) << text;
    } else {
      const double written = writtenSIValue(*d, *a);
      EXPECT_TRUE(sbmlmeaning::sameValue(written, row.siValue)) << written << " for " << row.siValue << "\n" << text;
      OBInterface* back = readText(text);
      EXPECT_TRUE(sbmlmeaning::sameValue(engineSIValue(children(back, "species").at(0)), row.siValue));
    }
    if (row.check) row.check(*d);
    host().call(getOBIRoot(), "reset");
  }
};

TEST_F(SbmlWriteUnitsTest, WrittenUnitsMeanWhatTheModelMeans) {
  const double nan = std::nan("");
  const UnitRow rows[] = {
      // The number stays the one the formulas read; its substance unit is
      // the concentration unit times a litre, 2 mmol.
      {"a concentration unit with a multiplier (2 mM)",
       [](SbmlWriteUnitsTest& t) {
         t.addUnit("myconc", "mole/liter", 2e-3);
         return t.speciesIn("myconc", 3);
       },
       3.0, 6.0, 0,
       [](const SBMLDocument& d) {
         const Species& a = *d.getModel()->getSpecies(0);
         EXPECT_EQ(kindsOfReference(d, a.getSubstanceUnits()), "mole^1*0.002");
         // Per the litre its compartment's size is in by default.
         EXPECT_FALSE(a.isSetSpatialSizeUnits());
         EXPECT_FALSE(d.getModel()->getCompartment(a.getCompartment())->isSetUnits());
       }},
      {"a concentration unit with a multiplier in a compartment in millilitre",
       [](SbmlWriteUnitsTest& t) {
         t.addUnit("myconc", "mole/liter", 1e-3);
         return t.speciesIn("myconc", 3, "milliliter");
       },
       3.0, 3.0, 0},
      {"an amount unit with a multiplier",
       [](SbmlWriteUnitsTest& t) {
         t.addUnit("twomole", "mole", 2);
         return t.speciesIn("twomole", 3);
       },
       3.0, 6.0, 0,
       [](const SBMLDocument& d) {
         EXPECT_EQ(kindsOfReference(d, d.getModel()->getSpecies(0)->getSubstanceUnits()), "mole^1*2");
       }},
      {"a split concentration", [](SbmlWriteUnitsTest& t) { return t.speciesIn("millimole/liter", 3); }, 3.0, 3.0, 0},
      // SBML level 2 version 1 states no species in gram: the number
      // stays, without units, with one warning.
      {"an amount in gram", [](SbmlWriteUnitsTest& t) { return t.speciesIn("gram", 3); }, 3.0, nan, 1},
      {"a concentration in gram per litre", [](SbmlWriteUnitsTest& t) { return t.speciesIn("gram/liter", 3); }, 3.0,
       nan, 1},
      // A compartment of no dimensions holds amounts: the number is written
      // as an amount, without the units of a concentration.
      {"a concentration unit in a compartment of no dimensions",
       [](SbmlWriteUnitsTest& t) {
         OBInterface* m = t.read(l2v1("<listOfCompartments><compartment id=\"c\" spatialDimensions=\"0\"/>"
                                      "</listOfCompartments><listOfSpecies><species id=\"A\" compartment=\"c\" "
                                      "initialAmount=\"3\" hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"));
         t.host().set(t.speciesOf(m), "InitialAmountUnits", t.host().str("mole/liter"));
         return m;
       },
       3.0, nan, 1,
       [](const SBMLDocument& d) { EXPECT_TRUE(d.getModel()->getSpecies(0)->getHasOnlySubstanceUnits()); }},
      // Molecules are written as SBML's item.
      {"an amount in molecules",
       [](SbmlWriteUnitsTest& t) { return t.speciesIn("molecule", 3); }, 3.0, 3.0 / OVUnits::kAvogadroConstant, 0,
       [](const SBMLDocument& d) {
         EXPECT_EQ(kindsOfReference(d, d.getModel()->getSpecies(0)->getSubstanceUnits()), "item^1");
       }},
      // The file's default substance is the model's: every kinetic law,
      // in substance per time, keeps its units.
      {"a file that redefines substance as micromole", [](SbmlWriteUnitsTest& t) { return t.read(micromoleModel()); },
       3.0, 3e-6, 0,
       [](const SBMLDocument& d) { EXPECT_EQ(kindsOf(d.getModel()->getUnitDefinition("substance")), "mole^1e-6"); }},
      // A compartment without units is read in the file's default volume:
      // the units the other compartments agree on do not become it.
      {"compartments in millilitre beside one without units",
       [](SbmlWriteUnitsTest& t) {
         OBInterface* m = t.speciesIn("mole/liter", 3);
         OBInterface* other = t.add(m, "addcompartment", {t.host().str("d")});
         t.host().set(other, "CapacityUnits", t.host().str("milliliter"));
         return m;
       },
       3.0, 3e3, 0, [](const SBMLDocument& d) { EXPECT_NEAR(siFactorOf(d, "volume"), 1e-3, 1e-15); }},
      // SBML's own kinds, with prefixes as scales and the multiplier of a
      // unit of one base unit.
      {"a parameter in item per minute and a species in nanomole per picolitre",
       [](SbmlWriteUnitsTest& t) {
         OBInterface* m = t.speciesIn("nanomole/picoliter", 3);
         t.parameterIn(m, "k", "item/minute");
         return m;
       },
       3.0, 3e-9 / 1e-15, 0,
       [](const SBMLDocument& d) {
         const Model& m = *d.getModel();
         EXPECT_EQ(kindsOf(m.getUnitDefinition(m.getParameter(0)->getUnits())), "item^1 second^-1*60");
         // A concentration per another volume than its compartment's is
         // stated per the compartment's (its default litre): nanomole per
         // picolitre is 1000 mole per litre.
         EXPECT_FALSE(m.getSpecies(0)->isSetSpatialSizeUnits());
         EXPECT_EQ(kindsOf(m.getUnitDefinition(m.getSpecies(0)->getSubstanceUnits())), "mole^1e-9*1e+12");
       }},
  };
  warmUp(rows);
  for (const UnitRow& row : rows) {
    SCOPED_TRACE(row.what);
    check(row);
    removeUserUnits();
  }
}

// User units are written through their compositions in SBML's kinds, with
// their multipliers: item per minute as item per 60 second, not mole and
// second over the engine's base units; a dimensionless unit with a
// multiplier as dimensionless with it; the model's time unit (its
// configuration set's TimeUnits) as the file's "time".
TEST_F(SbmlWriteUnitsTest, UserUnitsAndTheTimeUnitAreWrittenInSbmlKinds) {
  struct KindsRow {
    const char* units;
    const char* composition;
    double multiplier;
    const char* kinds;
  };
  const KindsRow rows[] = {
      {"ipmin", "item/minute", 1, "item^1 second^-1*60"},
      {"percent", "dimensionless", 0.01, "dimensionless^1*0.01"},
      {"perMilliMolarSecond", "1/(millimole/liter*second)", 1, "mole^-1e-3 litre^1 second^-1"},
      {"twoPerMinute", "1/minute", 2, "second^-1*30"},
  };
  const auto build = [&rows, this] {
    OBInterface* m = speciesIn("molecule", 3);
    for (const KindsRow& row : rows) {
      addUnit(row.units, row.composition, row.multiplier);
      parameterIn(m, row.units, row.units);
    }
    kelborFromHandle(m)->getActiveConfigSet()->setTimeUnits("hour");
    return m;
  };
  warmUpOne(build);
  const std::string text = writeText(build());
  EXPECT_EQ(consistencyErrors(text), std::vector<std::string>{}) << text;
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  const Model& written = *d->getModel();
  for (const KindsRow& row : rows) {
    SCOPED_TRACE(row.units);
    const Parameter* p = written.getParameter(row.units);
    ASSERT_EQ(p, nullptr) << "parameters are written under their IDs";
    for (unsigned i = 0; i < written.getNumParameters(); ++i) {
      if (written.getParameter(i)->getName() != row.units) continue;
      EXPECT_EQ(kindsOfReference(*d, written.getParameter(i)->getUnits()), row.kinds) << text;
      // The same unit as the engine's, by SI factor.
      EXPECT_TRUE(sbmlmeaning::sameValue(siFactorOf(*d, written.getParameter(i)->getUnits()),
                                         getUnitManagerApiFcn()->describeUnit(row.units).factor));
    }
  }
  EXPECT_EQ(kindsOfReference(*d, written.getSpecies(0)->getSubstanceUnits()), "item^1") << text;
  EXPECT_EQ(kindsOf(written.getUnitDefinition("time")), "second^1*3600") << text;
}

// A model in items per minute (species in item, rates in item/minute and
// 1/minute, time in minutes) is written with no unit consistency error
// 10541; a file in items per second read and written back gains none.
TEST_F(SbmlWriteUnitsTest, ModelsInItemsPerTimeAreWrittenWithoutKineticLawUnitErrors) {
  const auto build = [this] {
    addUnit("ipmin", "item/minute", 1);
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(m, "addcompartment", {host().str("c")});
    for (const char* name : {"A", "B"}) {
      OBInterface* s = add(c, "addspecies", {host().str(name)});
      host().set(s, "InitialAmount", host().num(100));
      host().set(s, "InitialAmountUnits", host().str("item"));
    }
    host().set(parameterIn(m, "v", "ipmin"), "Value", host().num(4));
    parameterIn(m, "k", "1/minute");
    host().set(add(m, "addreaction", {host().str("c.A -> c.B")}), "ReactionRate", host().str("v"));
    host().set(add(m, "addreaction", {host().str("c.B -> c.A")}), "ReactionRate", host().str("k*c.B"));
    kelborFromHandle(m)->getActiveConfigSet()->setTimeUnits("minute");
    return m;
  };
  warmUpOne(build);
  const std::string text = writeText(build());
  EXPECT_EQ(lawUnitErrors(text), 0u) << text;

  const std::string perSecond = l2v1(
      "<listOfUnitDefinitions>"
      "<unitDefinition id=\"substance\"><listOfUnits><unit kind=\"item\"/></listOfUnits></unitDefinition>"
      "<unitDefinition id=\"ipsec\"><listOfUnits><unit kind=\"item\"/><unit kind=\"second\" exponent=\"-1\"/>"
      "</listOfUnits></unitDefinition>"
      "<unitDefinition id=\"per_second\"><listOfUnits><unit kind=\"second\" exponent=\"-1\"/></listOfUnits>"
      "</unitDefinition></listOfUnitDefinitions>"
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"100\" hasOnlySubstanceUnits=\"true\"/>"
      "<species id=\"B\" compartment=\"c\" initialAmount=\"0\" hasOnlySubstanceUnits=\"true\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"v\" value=\"4\" units=\"ipsec\"/>"
      "<parameter id=\"k\" value=\"0.1\" units=\"per_second\"/></listOfParameters>"
      "<listOfReactions>"
      "<reaction id=\"r1\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><kineticLaw>" +
      math("<ci>v</ci>") + "</kineticLaw></reaction>"
      "<reaction id=\"r2\"><listOfReactants><speciesReference species=\"B\"/></listOfReactants>"
      "<listOfProducts><speciesReference species=\"A\"/></listOfProducts><kineticLaw>" +
      math("<apply><times/><ci>k</ci><ci>B</ci></apply>") + "</kineticLaw></reaction></listOfReactions>");
  ASSERT_EQ(lawUnitErrors(perSecond), 0u);
  const std::string back = writeText(readText(perSecond));
  EXPECT_EQ(lawUnitErrors(back), 0u) << back;
}

}  // namespace
}  // namespace sbmltest
