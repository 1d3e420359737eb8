// Annotations, names and warnings of written SBML: annotations whose
// namespaces the read file declared on <sbml> keep them, and what the write
// warns of names the component as the user can find it.
#include <sbml/SBMLTypes.h>

#include <functional>
#include <memory>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"

namespace sbmltest {
namespace {

const char* const kChebi = "http://identifiers.org/chebi/CHEBI:17234";

// A species whose RDF uses the prefixes rdf and bqbiol that only <sbml>
// declares (and an annotation of its own element in a namespace declared
// there too).
std::string declaredOnSbml() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\" "
             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
             "xmlns:bqbiol=\"http://biomodels.net/biology-qualifiers/\" xmlns:my=\"http://example.org/my\">\n"
             "<model id=\"m\"><listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
             "<listOfSpecies><species metaid=\"meta_A\" id=\"A\" compartment=\"c\" initialAmount=\"1\">"
             "<annotation><my:note my:level=\"2\">kept</my:note>"
             "<rdf:RDF><rdf:Description rdf:about=\"#meta_A\"><bqbiol:is><rdf:Bag><rdf:li rdf:resource=\"") +
         kChebi +
         "\"/></rdf:Bag></bqbiol:is></rdf:Description></rdf:RDF></annotation>"
         "</species></listOfSpecies></model>\n</sbml>\n";
}

TEST_F(SbmlHostTest, AnnotationsWithNamespacesDeclaredOnSbmlAreKept) {
  OBInterface* m = readText(declaredOnSbml());
  host().clearLogs();
  const std::string text = writeText(m);
  EXPECT_EQ(warningCount("Kestrion:SBMLFieldNotWritten"), 0u) << text;
  EXPECT_EQ(consistencyErrors(text), std::vector<std::string>{}) << text;
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
  const Species* a = d->getModel()->getSpecies(0);
  ASSERT_NE(a, nullptr) << text;
  EXPECT_EQ(cvTermsOf(*a), (std::vector<std::string>{std::string("bqbiol:is ") + kChebi})) << text;
  const XMLNode* annotation = const_cast<Species*>(a)->getAnnotation();
  ASSERT_NE(annotation, nullptr) << text;
  bool noteKept = false;
  for (unsigned i = 0; i < annotation->getNumChildren(); ++i) {
    const XMLNode& child = annotation->getChild(i);
    noteKept = noteKept || (child.getName() == "note" && child.getURI() == "http://example.org/my" &&
                            child.getAttrValue("level", "http://example.org/my") == "2");
  }
  EXPECT_TRUE(noteKept) << text;
}

struct NamingRow {
  const char* what;
  std::function<void(TestHost&, OBInterface* m)> build;
  const char* warning;
  size_t count;  // of the warning
  std::function<void(const SBMLDocument&)> check;
};

OBInterface* addTo(TestHost& h, OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
  return objectOf(h.call(on, method, args, 1).at(0));
}

// What the write warns of names each component as the user finds it (never
// ''), names are written as a reader takes them back, and an annotation
// element in an annotation is the annotation.
TEST_F(SbmlHostTest, WarningsNamesAndAnnotationTagsOfTheWrite) {
  const NamingRow rows[] = {
      {"a function without MathML form in an unnamed reaction",
       [](TestHost& h, OBInterface* m) {
         h.set(addTo(h, m, "addreaction", {h.str("c.A -> c.B")}), "ReactionRate", h.str("gamma(k)"));
       },
       "Kestrion:SBMLFunctionWithoutMathML", 1, nullptr},
      {"a refused species reference of an unnamed reaction",
       [](TestHost& h, OBInterface* m) {
         addTo(h, m, "addreaction", {h.str("c.A -> c.B")});
         componentOf(addTo(h, objectOf(h.get(m, "Compartments")), "addspecies", {h.str("C")}))->setID("not an id");
         addTo(h, m, "addreaction", {h.str("c.C -> c.B")});
       },
       // The species' own id and its reference.
       "Kestrion:SBMLAttributeNotWritten", 2, nullptr},
      {"an event assignment left out of an unnamed event",
       [](TestHost& h, OBInterface* m) {
         h.set(addTo(h, m, "addparameter", {h.str("x")}), "ConstantValue", h.logical(false));
         addTo(h, m, "addevent", {h.str("time > 1"), h.cell({h.str("x = 1"), h.str("x = 2")})});
       },
       "Kestrion:SBMLEventAssignmentNotWritten", 1, nullptr},
      {"a law parameter of an unnamed reaction named outside its law",
       [](TestHost& h, OBInterface* m) {
         OBInterface* law = addTo(h, addTo(h, m, "addreaction", {h.str("c.A -> c.B")}), "addkineticlaw",
                                  {h.str("MassAction")});
         addTo(h, law, "addparameter", {h.str("kf"), h.num(2)});
         h.set(law, "ParameterVariableNames", h.cell({h.str("kf")}));
         h.set(addTo(h, m, "addparameter", {h.str("y")}), "ConstantValue", h.logical(false));
         addTo(h, m, "addrule", {h.str("y = UnnamedReaction_1.kf"), h.str("repeatedAssignment")});
       },
       "Kestrion:SBMLLocalParameterMadeGlobal", 1,
       [](const SBMLDocument& d) { EXPECT_NE(d.getModel()->getParameter("UnnamedReaction_1_kf"), nullptr); }},
      {"an unnamed event whose only assignment names a reaction not written",
       [](TestHost& h, OBInterface* m) {
         h.set(addTo(h, m, "addreaction", {h.str("null -> null")}), "ReactionRate", h.str("k"));
         h.set(addTo(h, m, "addparameter", {h.str("x")}), "ConstantValue", h.logical(false));
         addTo(h, m, "addevent", {h.str("time > 1"), h.cell({h.str("x = UnnamedReaction_1")})});
       },
       "Kestrion:KS_UNABLE_TO_CREATE_EVENT", 1,
       [](const SBMLDocument& d) { EXPECT_EQ(d.getModel()->getNumEvents(), 0u); }},
      {"unnamed events with event functions that do not verify",
       [](TestHost& h, OBInterface* m) {
         h.set(addTo(h, m, "addparameter", {h.str("x")}), "ConstantValue", h.logical(false));
         addTo(h, m, "addevent", {h.str("time > 1"), h.cell({h.str("x = 1"), h.str("x = +*")})});
         addTo(h, m, "addevent", {h.str("time > 2"), h.cell({h.str("x = 1"), h.str("2 = x")})});
       },
       "Kestrion:KS_EVENT_FAILED_TO_VERIFY_EVENTFCN", 2, nullptr},
      {"a species name with a tab",
       [](TestHost& h, OBInterface* m) { h.set(addTo(h, objectOf(h.get(m, "Compartments")), "addspecies",
                                                     {h.str("C")}), "Name", h.str("C\tD")); },
       "Kestrion:SBMLNameWhitespaceReplaced", 1,
       [](const SBMLDocument& d) { EXPECT_EQ(d.getModel()->getSpecies(2)->getName(), "C D"); }},
      {"an annotation element inside the annotation, in capitals",
       [](TestHost& h, OBInterface* m) {
         h.set(objectOf(h.get(m, "Compartments")), "Annotation",
               h.str("<annotation><ANNOTATION><my:x xmlns:my=\"http://example.org/my\"/></ANNOTATION></annotation>"));
       },
       nullptr, 0,
       [](const SBMLDocument& d) {
         const XMLNode* annotation = const_cast<Compartment*>(d.getModel()->getCompartment(0))->getAnnotation();
         ASSERT_NE(annotation, nullptr);
         ASSERT_EQ(annotation->getNumChildren(), 1u);
         EXPECT_EQ(annotation->getChild(0).getName(), "x");
         EXPECT_EQ(annotation->getChild(0).getURI(), "http://example.org/my");
       }},
  };
  // Compartment c with species A and B, parameter k, and the row's parts.
  const auto build = [this](const NamingRow& row) {
    OBInterface* m = host().construct("Model", {host().str("m")});
    OBInterface* c = addTo(host(), m, "addcompartment", {host().str("c")});
    addTo(host(), c, "addspecies", {host().str("A")});
    addTo(host(), c, "addspecies", {host().str("B")});
    addTo(host(), m, "addparameter", {host().str("k")});
    row.build(host(), m);
    return m;
  };
  // The kinetic laws' shared storage is grown by one write of each row
  // before the health is taken.
  for (const NamingRow& row : rows) {
    writeText(build(row));
    host().call(getOBIRoot(), "reset");
  }
  restartHost();
  for (const NamingRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* m = build(row);
    host().clearLogs();
    const std::string text = writeText(m);
    if (row.warning) {
      EXPECT_EQ(warningCount(row.warning), row.count) << ::testing::PrintToString(warningIds());
    }
    for (const hbRecordedWarning& w : host().warnings()) {
      EXPECT_EQ(w.text.find(" ''"), std::string::npos) << w.text;
      // An unnamed event goes by its default name only.
      EXPECT_EQ(w.text.find("Unnamed Event"), std::string::npos) << w.text;
    }
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    if (row.check) row.check(*d);
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
