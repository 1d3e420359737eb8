// Units of written SBML, one row each: a species in units the file cannot
// state is written converted into units it can, or without its value; the
// model's default units are written as the file's; unit definitions use
// SBML's own kinds.  Every written text passes libSBML's consistency check
// (units included) and each row compares what it writes in SI units.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "core/QuantityComponent.hpp"
#include "support/SbmlMeaning.hpp"
#include <ks_utils/Units.hpp>

namespace sbmltest {
namespace {

// The SI factor of a unit reference of the document: a unit definition, a
// base kind, or a predefined unit the document does not redefine.
double siFactorOf(const SBMLDocument& d, const std::string& id) {
  if (const UnitDefinition* definition = d.getModel()->getUnitDefinition(id)) {
    return sbmlmeaning::siUnitOf(definition).factor;
  }
  if (id == "substance") return 1.0;
  if (id == "volume") return 1e-3;
  if (id == "area" || id == "length" || id == "time") return 1.0;
  UnitDefinition single(2, 4);
  Unit* unit = single.createUnit();
  unit->setKind(UnitKind_forName(id.c_str()));
  unit->setExponent(1);
  unit->setMultiplier(1);
  unit->setScale(0);
  return sbmlmeaning::siUnitOf(&single).factor;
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

struct UnitRow {
  const char* what;
  std::function<OBInterface*(SbmlWriteUnitsTest&)> build;
  // The SI value the written species A has; NaN when its value is left out.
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
    for (const UnitRow& row : rows) {
      readText(writeText(row.build(*this)), {"skipcc"});
      host().call(getOBIRoot(), "reset");
      removeUserUnits();
    }
    restartHost();
  }

 public:
  OBInterface* read(const std::string& text) { return readText(text); }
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
    const double written = writtenSIValue(*d, *a);
    if (std::isnan(row.siValue)) {
      EXPECT_TRUE(std::isnan(written)) << text;
    } else {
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
      {"a concentration unit with a multiplier (2 mM)",
       [](SbmlWriteUnitsTest& t) {
         t.addUnit("myconc", "mole/liter", 2e-3);
         return t.speciesIn("myconc", 3);
       },
       6.0, 1},
      {"a concentration unit with a multiplier in a compartment in millilitre",
       [](SbmlWriteUnitsTest& t) {
         t.addUnit("myconc", "mole/liter", 1e-3);
         return t.speciesIn("myconc", 3, "milliliter");
       },
       3.0, 1,
       [](const SBMLDocument& d) {
         const Species& a = *d.getModel()->getSpecies(0);
         EXPECT_NEAR(siFactorOf(d, a.getSpatialSizeUnits()), 1e-6, 1e-18);
       }},
      {"an amount unit with a multiplier", [](SbmlWriteUnitsTest& t) {
         t.addUnit("twomole", "mole", 2);
         return t.speciesIn("twomole", 3);
       },
       6.0, 0},
      {"a split concentration", [](SbmlWriteUnitsTest& t) { return t.speciesIn("millimole/liter", 3); }, 3.0, 0},
      {"an amount in gram", [](SbmlWriteUnitsTest& t) { return t.speciesIn("gram", 3); }, nan, 1},
      {"a concentration in gram per litre", [](SbmlWriteUnitsTest& t) { return t.speciesIn("gram/liter", 3); },
       nan, 1},
      // The file's default substance is the model's: every kinetic law,
      // in substance per time, keeps its units.
      {"a file that redefines substance as micromole",
       [](SbmlWriteUnitsTest& t) { return t.read(micromoleModel()); }, 3e-6, 0,
       [](const SBMLDocument& d) {
         const UnitDefinition* substance = d.getModel()->getUnitDefinition("substance");
         ASSERT_NE(substance, nullptr);
         EXPECT_NEAR(sbmlmeaning::siUnitOf(substance).factor, 1e-6, 1e-18);
       }},
      // A compartment without units is read in the file's default volume:
      // the units the other compartments agree on do not become it.
      {"compartments in millilitre beside one without units",
       [](SbmlWriteUnitsTest& t) {
         OBInterface* m = t.speciesIn("mole/liter", 3);
         OBInterface* other = t.add(m, "addcompartment", {t.host().str("d")});
         t.host().set(other, "CapacityUnits", t.host().str("milliliter"));
         return m;
       },
       3e3, 0,
       [](const SBMLDocument& d) { EXPECT_NEAR(siFactorOf(d, "volume"), 1e-3, 1e-15); }},
      // SBML's own kinds, with prefixes as scales and the multiplier of a
      // unit of one base unit.
      {"a parameter in item per minute and a species in nanomole per picolitre",
       [](SbmlWriteUnitsTest& t) {
         OBInterface* m = t.speciesIn("nanomole/picoliter", 3);
         OBInterface* p = t.add(m, "addparameter", {t.host().str("k")});
         t.host().set(p, "ValueUnits", t.host().str("item/minute"));
         return m;
       },
       3e-9 / 1e-15, 0,
       [](const SBMLDocument& d) {
         const Model& m = *d.getModel();
         EXPECT_EQ(kindsOf(m.getUnitDefinition(m.getParameter(0)->getUnits())), "item^1 second^-1*60");
         EXPECT_EQ(kindsOf(m.getUnitDefinition(m.getSpecies(0)->getSpatialSizeUnits())), "litre^1e-12");
         EXPECT_EQ(kindsOf(m.getUnitDefinition(m.getSpecies(0)->getSubstanceUnits())), "mole^1e-9");
       }},
  };
  warmUp(rows);
  for (const UnitRow& row : rows) {
    SCOPED_TRACE(row.what);
    check(row);
    removeUserUnits();
  }
}

}  // namespace
}  // namespace sbmltest
