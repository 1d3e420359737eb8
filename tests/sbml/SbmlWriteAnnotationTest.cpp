// Annotations, names and warnings of written SBML: annotations whose
// namespaces the read file declared on <sbml> keep them, and what the write
// warns of names the component as the user can find it.
#include <sbml/SBMLTypes.h>

#include <memory>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"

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

}  // namespace
}  // namespace sbmltest
