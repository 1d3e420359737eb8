// The measure counts elements as libSBML builds them: by their local name,
// whatever their namespace (none, an undeclared prefix, any other), except
// within annotations and notes, which libSBML keeps as XML; and an element
// within a package's element as of that package.  Each row's counts are
// libSBML's own (the components its parse makes), and its weights those of
// the same document written in the SBML namespace.
#include <gtest/gtest.h>
#include <sbml/SBMLTypes.h>
#include <sbml/packages/fbc/common/FbcExtensionTypes.h>
#include <sbml/packages/groups/common/GroupsExtensionTypes.h>

#include <memory>
#include <string>

#include "SbmlHostFixture.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "support/SbmlValidateShapes.hpp"

namespace sbmltest {
namespace {

using kstr::sbml::InputShape;
using kstr::sbml::measureInputShape;

using sbmlshapes::Writing;

const Writing kWritings[] = {sbmlshapes::kSbmlNamespace, sbmlshapes::kNoNamespace, sbmlshapes::kUndeclaredPrefix,
                             sbmlshapes::kOtherNamespace};

// A level 2 version 4 model whose elements below <model> are written so:
// two compartments (one outside the other), two species, two parameters, a
// unit definition, a function definition, three algebraic rules and an
// assignment rule, two constraints and a reaction with a local parameter;
// and an annotation and notes holding elements of those names, which
// libSBML keeps as XML.
std::string modelWritten(const Writing& writing) {
  const auto element = [&](const std::string& name, const std::string& attributes, const std::string& content = "") {
    return writing.element(name, attributes, content);
  };
  const std::string one = math("<cn>1</cn>");
  const std::string rule = element("algebraicRule", "", math("<apply><minus/><ci>p1</ci><cn>1</cn></apply>"));
  const std::string constraint = element("constraint", "", math("<apply><lt/><ci>p1</ci><cn>2</cn></apply>"));
  const std::string hidden = "<compartment id=\"h1\"/><species id=\"h2\" compartment=\"c1\"/><algebraicRule>" + one +
                             "</algebraicRule><constraint>" + one + "</constraint>";
  const std::string lists =
      "<annotation><listOfCompartments>" + hidden + "</listOfCompartments><o:a xmlns:o=\"urn:other\">" + hidden +
      "</o:a></annotation><notes><p xmlns=\"http://www.w3.org/1999/xhtml\">" + hidden + "</p></notes>" +
      element("listOfFunctionDefinitions", "",
              element("functionDefinition", " id=\"f\"",
                      math("<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci><cn>2</cn></apply></lambda>"))) +
      element("listOfUnitDefinitions", "",
              element("unitDefinition", " id=\"u\"", element("listOfUnits", "", element("unit", " kind=\"mole\"")))) +
      element("listOfCompartments", "",
              element("compartment", " id=\"c1\"") + element("compartment", " id=\"c2\" outside=\"c1\"")) +
      element("listOfSpecies", "",
              element("species", " id=\"s1\" compartment=\"c1\"") +
                  element("species", " id=\"s2\" compartment=\"c2\" substanceUnits=\"u\"")) +
      element("listOfParameters", "",
              element("parameter", " id=\"p1\" value=\"1\" constant=\"false\"") +
                  element("parameter", " id=\"p2\" value=\"1\" constant=\"false\"")) +
      element("listOfRules", "", rule + rule + rule + element("assignmentRule", " variable=\"p2\"", one)) +
      element("listOfConstraints", "", constraint + constraint) +
      element("listOfReactions", "",
              element("reaction", " id=\"r\"",
                      element("listOfReactants", "", element("speciesReference", " species=\"s1\"")) +
                          element("kineticLaw", "",
                                  math("<apply><times/><ci>k</ci><ci>s1</ci></apply>") +
                                      element("listOfParameters", "", element("parameter", " id=\"k\" value=\"1\"")))));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" "
         "level=\"2\" version=\"4\">\n<model id=\"m\">\n" +
         lists + "</model>\n</sbml>\n";
}

struct Built {
  size_t compartments = 0, species = 0, parameters = 0, unitDefinitions = 0, functionDefinitions = 0,
         algebraicRules = 0, constraints = 0;
};

// What libSBML's parse of the text makes.
Built builtByLibsbml(const std::string& text) {
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  const Model* model = document->getModel();
  Built built;
  if (!model) return built;
  built.compartments = model->getNumCompartments();
  built.species = model->getNumSpecies();
  built.parameters = model->getNumParameters();
  for (unsigned i = 0; i < model->getNumReactions(); ++i) {
    if (const KineticLaw* law = model->getReaction(i)->getKineticLaw()) built.parameters += law->getNumParameters();
  }
  built.unitDefinitions = model->getNumUnitDefinitions();
  built.functionDefinitions = model->getNumFunctionDefinitions();
  for (unsigned i = 0; i < model->getNumRules(); ++i) built.algebraicRules += model->getRule(i)->isAlgebraic();
  built.constraints = model->getNumConstraints();
  return built;
}

TEST(SbmlElementNamespace, ElementsCountAsLibSBMLBuildsThem) {
  const InputShape sbml = measureInputShape(modelWritten(kWritings[0]));
  for (const Writing& writing : kWritings) {
    SCOPED_TRACE(writing.name);
    const std::string text = modelWritten(writing);
    const Built built = builtByLibsbml(text);
    // The model libSBML makes of every writing (the annotation's and the
    // notes' elements are not among them).
    EXPECT_EQ(built.compartments, 2u);
    EXPECT_EQ(built.algebraicRules, 3u);
    const InputShape shape = measureInputShape(text);
    EXPECT_EQ(shape.compartments, built.compartments);
    EXPECT_EQ(shape.species, built.species);
    EXPECT_EQ(shape.parameters, built.parameters);
    EXPECT_EQ(shape.unitDefinitions, built.unitDefinitions);
    EXPECT_EQ(shape.functionDefinitions, built.functionDefinitions);
    EXPECT_EQ(shape.algebraicRules, built.algebraicRules);
    EXPECT_EQ(shape.constraints, built.constraints);
    // Weighed as the same model in the SBML namespace is.
    EXPECT_EQ(shape.elements, sbml.elements);
    EXPECT_EQ(shape.quantities, sbml.quantities);
    EXPECT_EQ(shape.references, sbml.references);
    EXPECT_EQ(shape.compartmentLookups, sbml.compartmentLookups);
    EXPECT_EQ(shape.variableLookups, sbml.variableLookups);
    EXPECT_EQ(shape.unitLookups, sbml.unitLookups);
    EXPECT_EQ(shape.outsideSteps, sbml.outsideSteps);
    EXPECT_EQ(shape.functionCalls, sbml.functionCalls);
  }
}

// A level 3 model with the fbc and groups packages: two gene products, a
// gene association of an or of three genes, and a group of two members, the
// packages' inner elements written so.
std::string packagesWritten(const Writing& writing) {
  const auto element = [&](const std::string& name, const std::string& attributes, const std::string& content = "") {
    return writing.element(name, attributes, content);
  };
  const auto reference = [&](const char* gene) {
    return element("geneProductRef", " fbc:geneProduct=\"" + std::string(gene) + "\"");
  };
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
         "xmlns:fbc=\"http://www.sbml.org/sbml/level3/version1/fbc/version2\" fbc:required=\"false\" "
         "xmlns:groups=\"http://www.sbml.org/sbml/level3/version1/groups/version1\" groups:required=\"false\" "
         "level=\"3\" version=\"1\">\n<model id=\"m\" fbc:strict=\"false\">\n<listOfCompartments><compartment "
         "id=\"c\" constant=\"true\"/></listOfCompartments><listOfReactions><reaction id=\"r\" reversible=\"false\" "
         "fast=\"false\"><fbc:geneProductAssociation>" +
         element("or", "", reference("a") + reference("b") + reference("a")) +
         "</fbc:geneProductAssociation></reaction></listOfReactions><fbc:listOfGeneProducts>" +
         element("geneProduct", " fbc:id=\"a\" fbc:label=\"A\"") +
         element("geneProduct", " fbc:id=\"b\" fbc:label=\"B\"") +
         "</fbc:listOfGeneProducts><groups:listOfGroups><groups:group groups:kind=\"collection\">" +
         element("listOfMembers", "",
                 element("member", " groups:idRef=\"c\"") + element("member", " groups:idRef=\"r\"")) +
         "</groups:group></groups:listOfGroups>\n</model>\n</sbml>\n";
}

TEST(SbmlElementNamespace, PackageContentCountsAsLibSBMLBuildsIt) {
  const InputShape sbml = measureInputShape(packagesWritten(kWritings[0]));
  for (const Writing& writing : kWritings) {
    SCOPED_TRACE(writing.name);
    const std::string text = packagesWritten(writing);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    Model* model = document->getModel();
    ASSERT_NE(model, nullptr);
    const auto* fbc = static_cast<FbcModelPlugin*>(model->getPlugin("fbc"));
    const auto* groups = static_cast<GroupsModelPlugin*>(model->getPlugin("groups"));
    ASSERT_TRUE(fbc && groups && groups->getNumGroups() == 1);
    // libSBML makes the package's objects of every writing.
    EXPECT_EQ(fbc->getNumGeneProducts(), 2u);
    EXPECT_EQ(groups->getGroup(0)->getNumMembers(), 2u);
    const InputShape shape = measureInputShape(text);
    EXPECT_EQ(shape.packageLookups, groups->getGroup(0)->getNumMembers());
    EXPECT_EQ(shape.largestAssociationList, 3u);
    EXPECT_EQ(shape.associationListWork, sbml.associationListWork);
    EXPECT_EQ(shape.packageElements, sbml.packageElements);
    EXPECT_EQ(shape.elements, sbml.elements);
  }
}

}  // namespace
}  // namespace sbmltest
