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

// The element's annotation holds one element of that name in the namespace
// urn:foreign, which holds <x>1</x>.
void expectForeignAnnotationKept(const SBase& element, const std::string& name = "annotation") {
  const XMLNode* annotation = const_cast<SBase&>(element).getAnnotation();
  ASSERT_NE(annotation, nullptr);
  ASSERT_EQ(annotation->getNumChildren(), 1u);
  const XMLNode& foreign = annotation->getChild(0);
  EXPECT_EQ(foreign.getName(), name);
  EXPECT_EQ(foreign.getURI(), "urn:foreign");
  ASSERT_EQ(foreign.getNumChildren(), 1u);
  EXPECT_EQ(foreign.getChild(0).getName(), "x");
}

// A file whose annotation holds another vocabulary's element named
// annotation is read and written back with it, as often as it goes round.
TEST_F(SbmlHostTest, ForeignAnnotationElementsGoRound) {
  std::string text = l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"><annotation><annotation xmlns=\"urn:foreign\">"
      "<x>1</x></annotation></annotation></compartment></listOfCompartments>");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OBInterface* m = readText(text);
    text = writeText(m);
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    expectForeignAnnotationKept(*d->getModel()->getCompartment(0));
  }
}

// RDF in an element's annotation whose description is about another
// element's metaid: each element keeps its own metaid, whichever is
// written first, and the RDF an element holds is written about it.
TEST_F(SbmlHostTest, MetaIdsStayWithTheirElements) {
  const auto rdf = [](const std::string& about, const std::string& resource) {
    return "<annotation><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:bqbiol=\"http://biomodels.net/biology-qualifiers/\"><rdf:Description rdf:about=\"#" + about +
           "\"><bqbiol:is><rdf:Bag><rdf:li rdf:resource=\"" + resource +
           "\"/></rdf:Bag></bqbiol:is></rdf:Description></rdf:RDF></annotation>";
  };
  // The model and species B, written before species A, hold RDF about A's
  // metaid and have none of their own.
  std::string text = l2v1(
      rdf("a", "urn:model") +
          "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments><listOfSpecies>"
          "<species id=\"B\" compartment=\"c\" initialAmount=\"1\">" + rdf("a", "urn:b") + "</species>"
          "<species metaid=\"a\" id=\"A\" compartment=\"c\" initialAmount=\"1\">" + rdf("a", "urn:a") + "</species>"
          "</listOfSpecies>");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OBInterface* m = readText(text);
    text = writeText(m);
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    const Model& written = *d->getModel();
    const Species& a = *written.getSpecies("A");
    const Species& b = *written.getSpecies("B");
    EXPECT_EQ(a.getMetaId(), "a") << text;
    EXPECT_EQ(cvTermsOf(a), std::vector<std::string>{"bqbiol:is urn:a"}) << text;
    EXPECT_NE(b.getMetaId(), "a") << text;
    EXPECT_EQ(cvTermsOf(b), std::vector<std::string>{"bqbiol:is urn:b"}) << text;
    EXPECT_NE(written.getMetaId(), "a") << text;
    EXPECT_EQ(cvTermsOf(written), std::vector<std::string>{"bqbiol:is urn:model"}) << text;
    host().call(getOBIRoot(), "reset");
  }
}

// A write makes its metaids from what the document names its elements by,
// never from generated identifiers: one file read twice, and each model
// written twice, gives the same document each time.
TEST_F(SbmlHostTest, WritesOfOneModelAreTheSame) {
  const std::string text = l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"k\" value=\"1\" constant=\"false\"/>"
      "<parameter id=\"q\" value=\"1\" constant=\"false\"/></listOfParameters>"
      "<listOfRules><assignmentRule variable=\"k\"><notes><p xmlns=\"http://www.w3.org/1999/xhtml\">rule</p></notes>" +
      math("<cn>2</cn>") + "</assignmentRule><rateRule variable=\"q\">" + math("<cn>1</cn>") +
      "</rateRule></listOfRules>");
  OBInterface* first = readText(text);
  OBInterface* second = readText(text);
  const std::string written = writeText(first);
  EXPECT_EQ(writeText(first), written);
  EXPECT_EQ(writeText(second), written);
  const std::unique_ptr<SBMLDocument> d(readSBMLFromString(written.c_str()));
  EXPECT_EQ(d->getModel()->getRule(0)->getMetaId(), "repeatedAssignment_k") << written;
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
       "Kestrion:SBMLEventNotWritten", 1,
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
      {"another vocabulary's element named annotation",
       [](TestHost& h, OBInterface* m) {
         h.set(objectOf(h.get(m, "Compartments")), "Annotation",
               h.str("<annotation><annotation xmlns=\"urn:foreign\"><x>1</x></annotation></annotation>"));
       },
       nullptr, 0, [](const SBMLDocument& d) { expectForeignAnnotationKept(*d.getModel()->getCompartment(0)); }},
      {"another vocabulary's element named ANNOTATION",
       [](TestHost& h, OBInterface* m) {
         h.set(objectOf(h.get(m, "Compartments")), "Annotation",
               h.str("<annotation><ANNOTATION xmlns = 'urn:foreign'><x>1</x></ANNOTATION></annotation>"));
       },
       nullptr, 0,
       [](const SBMLDocument& d) {
         expectForeignAnnotationKept(*d.getModel()->getCompartment(0), "ANNOTATION");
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

// A published model's history and terms whose RDF uses prefixes that it
// declares nowhere (dc: most often), beside an element of a prefix no one
// knows: the well-known prefixes are declared and every term, creator and
// date is kept; only the unknown prefix's element is left out, with a
// warning that names it.
std::string historyUsingUndeclared(const std::string& declared) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\">\n"
         "<model metaid=\"meta_m\" id=\"m\"><annotation>"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" " + declared + ">"
         "<rdf:Description rdf:about=\"#meta_m\"><my:tag>left out</my:tag>"
         "<dc:creator rdf:parseType=\"Resource\"><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
         "<vCard:N rdf:parseType=\"Resource\"><vCard:Family>Smith</vCard:Family><vCard:Given>Jo</vCard:Given>"
         "</vCard:N><vCard:EMAIL>jo@example.org</vCard:EMAIL></rdf:li></rdf:Bag></dc:creator>"
         "<dcterms:created rdf:parseType=\"Resource\"><dcterms:W3CDTF>2005-02-02T14:56:11Z</dcterms:W3CDTF>"
         "</dcterms:created><dcterms:modified rdf:parseType=\"Resource\"><dcterms:W3CDTF>2008-01-01T00:00:00Z"
         "</dcterms:W3CDTF></dcterms:modified>"
         "<bqmodel:is><rdf:Bag><rdf:li rdf:resource=\"urn:miriam:biomodels.db:BIOMD0000000001\"/></rdf:Bag></bqmodel:is>"
         "<bqmodel:isDescribedBy><rdf:Bag><rdf:li rdf:resource=\"urn:miriam:pubmed:8983160\"/></rdf:Bag>"
         "</bqmodel:isDescribedBy></rdf:Description></rdf:RDF></annotation>"
         "<listOfCompartments><compartment id=\"c\"/></listOfCompartments></model>\n</sbml>\n";
}

TEST_F(SbmlHostTest, AnnotationWithUndeclaredPrefixesKeepsItsTerms) {
  const char* const kDcterms = "xmlns:dcterms=\"http://purl.org/dc/terms/\"";
  const char* const kVCard = "xmlns:vCard=\"http://www.w3.org/2001/vcard-rdf/3.0#\"";
  const char* const kBqmodel = "xmlns:bqmodel=\"http://biomodels.net/model-qualifiers/\"";
  struct Row {
    const char* name;
    std::string declared;  // the declarations of the rdf:RDF element besides rdf
  };
  const Row rows[] = {
      {"dc undeclared", std::string(kDcterms) + " " + kVCard + " " + kBqmodel},
      {"dc, vCard and bqmodel undeclared", kDcterms},
      {"only rdf declared", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OBInterface* m = readText(historyUsingUndeclared(row.declared), {"skipcc"});
    host().clearLogs();
    const std::string text = writeText(m);
    EXPECT_EQ(warningCount("Kestrion:SBMLFieldNotWritten"), 0u) << text;
    const std::vector<std::string> leftOut = warningTexts("Kestrion:SBMLAnnotationPartNotWritten");
    ASSERT_EQ(leftOut.size(), 1u) << text;
    EXPECT_NE(leftOut.at(0).find("does not declare: 'my'."), std::string::npos) << leftOut.at(0);
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    EXPECT_EQ(d->getNumErrors(LIBSBML_SEV_ERROR) + d->getNumErrors(LIBSBML_SEV_FATAL), 0u) << text;
    Model* written = d->getModel();
    ASSERT_NE(written, nullptr) << text;
    EXPECT_EQ(cvTermsOf(*written), (std::vector<std::string>{"bqmodel:is urn:miriam:biomodels.db:BIOMD0000000001",
                                                             "bqmodel:isDescribedBy urn:miriam:pubmed:8983160"}))
        << text;
    ModelHistory* history = written->getModelHistory();
    ASSERT_NE(history, nullptr) << text;
    ASSERT_EQ(history->getNumCreators(), 1u) << text;
    EXPECT_EQ(history->getCreator(0)->getFamilyName(), "Smith");
    EXPECT_EQ(history->getCreator(0)->getEmail(), "jo@example.org");
    ASSERT_TRUE(history->isSetCreatedDate()) << text;
    EXPECT_EQ(history->getCreatedDate()->getDateAsString(), "2005-02-02T14:56:11Z");
    ASSERT_EQ(history->getNumModifiedDates(), 1u) << text;
    EXPECT_EQ(text.find("left out"), std::string::npos) << text;
    host().call(m, "delete");
  }
}

// A plain-text Annotation holding '&' (a link's query), an escaped one and
// a character reference: written as the text means, read back the same.
TEST_F(SbmlHostTest, PlainTextAnnotationWithAmpersandIsWritten) {
  struct Row {
    const char* annotation;
    const char* read;  // the text libSBML reads back
  };
  const Row rows[] = {
      {"see http://example.org/q?a=1&b=2", "see http://example.org/q?a=1&b=2"},
      {"A & B; fish &amp; chips &#38; &x", "A & B; fish & chips & &x"},
      {"no ampersand", "no ampersand"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.annotation);
    OBInterface* m = host().construct("Model", {host().str("plain")});
    host().set(m, "Annotation", host().str(row.annotation));
    host().clearLogs();
    const std::string text = writeText(m);
    EXPECT_EQ(warningCount("Kestrion:SBMLFieldNotWritten"), 0u) << text;
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    const XMLNode* annotation = d->getModel()->getAnnotation();
    ASSERT_NE(annotation, nullptr) << text;
    std::string read;
    for (unsigned i = 0; i < annotation->getNumChildren(); ++i) read += annotation->getChild(i).getCharacters();
    EXPECT_EQ(read, row.read) << text;
    host().call(m, "delete");
  }
}

// An annotation that holds nothing (its own empty element) is written as no
// annotation at all, on the model and on a component alike, and the rest
// of the file is written.
TEST_F(SbmlHostTest, EmptyAnnotationElementIsWrittenAsNone) {
  for (const char* empty : {"<annotation></annotation>", "<annotation/>", "  <annotation> </annotation>"}) {
    SCOPED_TRACE(empty);
    OBInterface* m = host().construct("Model", {host().str("plain")});
    OBInterface* k = objectOf(host().call(m, "addparameter", {host().str("k")}, 1).at(0));
    host().set(k, "Value", host().num(4));
    host().set(k, "Annotation", host().str(empty));
    host().set(m, "Annotation", host().str(empty));
    const std::string text = writeText(m);
    const std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    ASSERT_NE(d->getModel(), nullptr) << text;
    EXPECT_EQ(d->getNumErrors(LIBSBML_SEV_ERROR) + d->getNumErrors(LIBSBML_SEV_FATAL), 0u) << text;
    ASSERT_EQ(d->getModel()->getNumParameters(), 1u) << text;
    const Parameter* written = d->getModel()->getParameter(0);
    EXPECT_EQ(written->getName(), "k");
    EXPECT_EQ(written->getValue(), 4);
    const XMLNode* annotation = const_cast<Parameter*>(written)->getAnnotation();
    EXPECT_TRUE(annotation == nullptr || annotation->getNumChildren() == 0) << text;
    host().call(m, "delete");
  }
}

}  // namespace
}  // namespace sbmltest
