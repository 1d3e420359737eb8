// What a write cannot hold as it stands, built through the host as a user
// would: unitless species in the form the model's DefaultSpeciesDimension
// gives them, sub-models, variants and doses left out with one warning per
// kind, notes that are not XML, and modifiers read back without growing the
// equation.
#include <sbml/SBMLTypes.h>

#include <memory>
#include <string>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "quantities/BSpecies.hpp"
#include "sbml/SBMLReadWriteService.hpp"

namespace sbmltest {
namespace {

OBInterface* add(TestHost& host, OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
  return objectOf(host.call(on, method, args, 1).at(0));
}

std::unique_ptr<SBMLDocument> parsed(const std::string& text) {
  return std::unique_ptr<SBMLDocument>(readSBMLFromString(text.c_str()));
}

// A species with a value and no units, in a compartment of capacity 0.5,
// is written in the form the active configuration set's
// DefaultSpeciesDimension gives a unitless value, and reads back unchanged
// into a model of that DefaultSpeciesDimension (2 mol stays 2 mol, not 2
// mol/L).
TEST_F(SbmlHostTest, UnitlessSpeciesAreWrittenInTheFormOfTheDefaultSpeciesDimension) {
  struct DimensionRow {
    const char* dimension;
    bool concentration;
  };
  for (const DimensionRow& row : {DimensionRow{"concentration", true}, DimensionRow{"substance", false}}) {
    SCOPED_TRACE(row.dimension);
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(host(), m, "addcompartment", {host().str("c")});
    host().set(c, "Capacity", host().num(0.5));
    OBInterface* a = add(host(), c, "addspecies", {host().str("A")});
    host().set(a, "InitialAmount", host().num(2));
    OBInterface* configuration = add(host(), m, "getconfigset", {host().str("active")});
    host().set(objectOf(host().get(configuration, "CompileOptions")), "DefaultSpeciesDimension",
               host().str(row.dimension));
    const std::string text = writeText(m);
    const std::unique_ptr<SBMLDocument> document = parsed(text);
    const Species& s = *document->getModel()->getSpecies(0);
    EXPECT_EQ(s.isSetInitialConcentration(), row.concentration) << text;
    EXPECT_EQ(s.isSetInitialAmount(), !row.concentration) << text;
    EXPECT_EQ(row.concentration ? s.getInitialConcentration() : s.getInitialAmount(), 2.0) << text;
    EXPECT_EQ(s.getHasOnlySubstanceUnits(), !row.concentration) << text;
    OBInterface* back = readText(text);
    const std::vector<OBInterface*> species = children(back, "species");
    ASSERT_EQ(species.size(), 1u);
    const auto* read = dynamic_cast<const BSpecies*>(componentOf(species[0]));
    EXPECT_EQ(read->getInitialValue(), 2.0);
    EXPECT_EQ(read->getUnits(), "");
    OBInterface* backConfiguration = add(host(), back, "getconfigset", {host().str("active")});
    EXPECT_EQ(host().getString(objectOf(host().get(backConfiguration, "CompileOptions")), "DefaultSpeciesDimension"),
              row.dimension);
    host().call(getOBIRoot(), "reset");
  }
}

// Sub-models, variants and doses have no place in the file: each kind the
// model has gives one warning, however many it has.
TEST_F(SbmlHostTest, SubModelsVariantsAndDosesAreLeftOutWithOneWarningPerKind) {
  OBInterface* m = host().construct("Model", {host().str("m")});
  add(host(), m, "addcompartment", {host().str("c")});
  host().clearLogs();
  writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLKindNotWritten"), 0u);
  add(host(), m, "addvariant", {host().str("v1")});
  add(host(), m, "addvariant", {host().str("v2")});
  add(host(), m, "adddose", {host().str("d1"), host().str("schedule")});
  add(host(), m, "adddose", {host().str("d2"), host().str("repeat")});
  OBInterface* sub = add(host(), m, "addmodel", {host().str("sub")});
  add(host(), add(host(), sub, "addcompartment", {host().str("inner")}), "addspecies", {host().str("X")});
  host().clearLogs();
  const std::unique_ptr<SBMLDocument> document = parsed(writeText(m));
  // Nothing of the sub-model is written.
  ASSERT_EQ(document->getModel()->getNumCompartments(), 1u);
  EXPECT_EQ(document->getModel()->getCompartment(0)->getName(), "c");
  EXPECT_EQ(document->getModel()->getNumSpecies(), 0u);
  std::vector<std::string> kinds;
  for (const hbRecordedWarning& w : host().warnings()) {
    if (w.id == "Kestrion:SBMLKindNotWritten") kinds.push_back(w.text);
  }
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_NE(kinds[0].find("sub-models"), std::string::npos) << kinds[0];
  EXPECT_NE(kinds[1].find("variants"), std::string::npos) << kinds[1];
  EXPECT_NE(kinds[2].find("doses"), std::string::npos) << kinds[2];
}

// Notes and annotations never cost the file.  Notes that are not
// well-formed XML (text with "<" and "&", an open tag, a URL in angle
// brackets) are written as their whole text escaped in an XHTML paragraph;
// an annotation, which holds XML elements, that is not well-formed XML is
// left out with a warning that says so; the rest of the model is written.
// Long notes (kilobytes of text with many '&') are written whole, as one
// text.
TEST_F(SbmlHostTest, NotesAndAnnotationsThatAreNotXmlDoNotStopTheWrite) {
  struct FieldRow {
    const char* field;
    const char* text;
    const char* written;  // in the written field, or null when left out
  };
  std::string longText, longEscaped;
  for (int i = 0; i < 400; ++i) {
    longText += "a" + std::to_string(i) + " & b < c; ";
    longEscaped += "a" + std::to_string(i) + " &amp; b &lt; c; ";
  }
  // The write trims the notes.
  longText.pop_back();
  longEscaped.pop_back();
  const std::string longXml = "<p xmlns=\"http://www.w3.org/1999/xhtml\">" + longEscaped + "</p>";
  const FieldRow rows[] = {
      {"Notes", longText.c_str(), longEscaped.c_str()},
      {"Notes", longXml.c_str(), longEscaped.c_str()},
      {"Notes", "Km < 5 uM & pH 7", "Km &lt; 5 uM &amp; pH 7"},
      {"Notes", "<p>an open paragraph & more", "&lt;p&gt;an open paragraph &amp; more"},
      {"Notes", "see <http://example.org/a?b=1&c=2>", "see &lt;http://example.org/a?b=1&amp;c=2&gt;"},
      {"Notes", "<p xmlns=\"http://www.w3.org/1999/xhtml\">well formed</p>", "well formed"},
      {"Annotation", "see http://example.org/a?b=1&c=2", nullptr},
      {"Annotation", "Km < 5 uM", nullptr},
      {"Annotation", "see <http://example.org/a?b=1&c=2>", nullptr},
      {"Annotation", "text before <annotation><my:x xmlns:my=\"http://example.org/my\"/></annotation>", nullptr},
      {"Annotation", "<my:x xmlns:my=\"http://example.org/my\">a &amp; b</my:x>", "a &amp; b"},
  };
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(std::string(row.field) + ": " + row.text);
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = add(host(), m, "addcompartment", {host().str("c")});
    OBInterface* a = add(host(), c, "addspecies", {host().str("A")});
    host().set(a, row.field, host().str(row.text));
    host().clearLogs();
    const std::string text = writeText(m);
    const std::vector<std::string> leftOut = warningTexts("Kestrion:SBMLFieldNotWritten");
    ASSERT_EQ(leftOut.size(), row.written ? 0u : 1u);
    if (!row.written) {
      const std::string field = std::string(row.field) == "Notes" ? "notes" : "annotation";
      EXPECT_NE(leftOut[0].find("The " + field + " of species 'A'"), std::string::npos) << leftOut[0];
    }
    const std::unique_ptr<SBMLDocument> document = parsed(text);
    ASSERT_NE(document->getModel(), nullptr) << text;
    EXPECT_EQ(document->getModel()->getNumSpecies(), 1u);
    const Species& s = *document->getModel()->getSpecies(0);
    const bool notes = std::string(row.field) == "Notes";
    EXPECT_EQ(notes ? s.isSetNotes() : s.isSetAnnotation(), row.written != nullptr) << text;
    if (row.written) {
      const std::string field = notes ? s.getNotesString() : s.getAnnotationString();
      EXPECT_NE(field.find(row.written), std::string::npos) << text;
    }
    document->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
    EXPECT_TRUE(consistencyErrors(*document).empty()) << text;
    host().call(getOBIRoot(), "reset");
  }
}

// A species listed twice as a modifier takes part once on each side, and a
// modifier this tool wrote for a species that only the rate names does not
// enter the equation.
TEST_F(SbmlHostTest, ModifiersReadOncePerSpeciesAndRateModifiersStayOutOfTheEquation) {
  struct ModifierRow {
    const char* what;
    std::string modifiers;
    bool banner;
    const char* equation;
  };
  const std::string e = "<modifierSpeciesReference species=\"E\"/>";
  const std::string marked = "<modifierSpeciesReference metaid=\"rateModifier\" species=\"E\"/>";
  const ModifierRow rows[] = {
      {"one species listed twice", e + e, false, "A + E -> B + E"},
      {"a rate modifier of this tool", marked, true, "A -> B"},
      {"a modifier with that metaid in another tool's file", marked, false, "A + E -> B + E"},
  };
  for (const ModifierRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text = l2v1(
        "<listOfCompartments><compartment id=\"c\"/></listOfCompartments><listOfSpecies>"
        "<species id=\"A\" compartment=\"c\" initialAmount=\"1\"/><species id=\"B\" compartment=\"c\" "
        "initialAmount=\"1\"/><species id=\"E\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
        "<listOfReactions><reaction id=\"r\" reversible=\"false\"><listOfReactants>"
        "<speciesReference species=\"A\"/></listOfReactants>"
        "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><listOfModifiers>" +
        row.modifiers + "</listOfModifiers><kineticLaw>" + math("<apply><times/><ci>A</ci><ci>E</ci></apply>") +
        "</kineticLaw></reaction></listOfReactions>");
    if (row.banner) {
      text.insert(text.find("<model "), std::string(SBMLReadWriteService::banner()) + "3.0.0\n</annotation>\n");
    }
    OBInterface* m = readText(text);
    OBInterface* r = objectOf(host().get(m, "Reactions"));
    EXPECT_EQ(host().getString(r, "Reaction"), row.equation);
    // Written again, one modifier of E.
    const std::unique_ptr<SBMLDocument> again = parsed(writeText(m));
    ASSERT_EQ(again->getModel()->getNumReactions(), 1u);
    EXPECT_EQ(again->getModel()->getReaction(0)->getNumModifiers(), 1u);
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
