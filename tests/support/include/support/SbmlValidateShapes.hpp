// SBML documents whose libSBML checks (or package parse) take time that
// grows faster than the document, built at any size: for the tests and the
// benchmarks of validation.  A flawed document holds one species that only
// libSBML's general check finds wrong, with the id "flaw" (level 2: both an
// initial amount and an initial concentration; level 3: a compartment the
// model does not hold).
#pragma once

#include <cstddef>
#include <string>

namespace sbmlshapes {

inline std::string n(size_t i) { return std::to_string(i); }

inline std::string math(const std::string& content) {
  return "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">" + content + "</math>";
}

inline std::string document(const std::string& sbmlAttributes, const std::string& modelAttributes,
                            const std::string& lists) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml " + sbmlAttributes + ">\n<model " + modelAttributes +
         ">\n" + lists + "</model>\n</sbml>\n";
}

// Level 2 of the version ("1" ... "4").
inline std::string level2(const std::string& version, const std::string& lists) {
  const std::string ns = version == "1" ? "http://www.sbml.org/sbml/level2"
                                        : "http://www.sbml.org/sbml/level2/version" + version;
  return document("xmlns=\"" + ns + "\" level=\"2\" version=\"" + version + "\"", "id=\"m\"", lists);
}

inline const char kFbc[] = "http://www.sbml.org/sbml/level3/version1/fbc/version2";
inline const char kGroups[] = "http://www.sbml.org/sbml/level3/version1/groups/version1";

// Level 3 version 1 with the package ("fbc" or "groups") of that namespace.
inline std::string level3(const std::string& package, const std::string& uri, const std::string& lists) {
  return document("xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" xmlns:" + package + "=\"" + uri +
                      "\" level=\"3\" version=\"1\" " + package + ":required=\"false\"",
                  package == "fbc" ? "id=\"m\" fbc:strict=\"true\"" : "id=\"m\"", lists);
}

inline std::string species3(const std::string& id, const std::string& compartment = "c") {
  return "<species id=\"" + id + "\" compartment=\"" + compartment +
         "\" hasOnlySubstanceUnits=\"false\" boundaryCondition=\"false\" constant=\"false\"/>";
}

inline std::string flaw2(bool flawed) {
  return flawed ? "<species id=\"flaw\" compartment=\"c0\" initialAmount=\"1\" initialConcentration=\"1\"/>" : "";
}
inline std::string flaw3(bool flawed) { return flawed ? species3("flaw", "nowhere") : ""; }

inline const char kCompartment3[] =
    "<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"true\"/></listOfCompartments>";
inline const char kFluxBounds[] =
    "<listOfParameters><parameter id=\"lb\" value=\"-1000\" constant=\"true\"/>"
    "<parameter id=\"ub\" value=\"1000\" constant=\"true\"/></listOfParameters>";

inline std::string geneProducts(size_t count) {
  std::string products;
  for (size_t i = 0; i < count; ++i) {
    products += "<fbc:geneProduct fbc:id=\"g" + n(i) + "\" fbc:label=\"G" + n(i) + "\"/>";
  }
  return "<fbc:listOfGeneProducts>" + products + "</fbc:listOfGeneProducts>";
}

// Compartments c1 ... c(count-1) each outside the one before.
inline std::string outsideChain(size_t count, bool flawed) {
  std::string compartments = "<compartment id=\"c0\" size=\"1\"/>";
  for (size_t i = 1; i < count; ++i) {
    compartments += "<compartment id=\"c" + n(i) + "\" size=\"1\" outside=\"c" + n(i - 1) + "\"/>";
  }
  return level2("1", "<listOfCompartments>" + compartments + "</listOfCompartments><listOfSpecies>" +
                         flaw2(flawed) + "</listOfSpecies>");
}

// Compartments each holding one species of its own.
inline std::string speciesEachInACompartment(size_t count, bool flawed) {
  std::string compartments;
  std::string species = flaw2(flawed);
  for (size_t i = 0; i < count; ++i) {
    compartments += "<compartment id=\"c" + n(i) + "\" size=\"1\"/>";
    species += "<species id=\"s" + n(i) + "\" compartment=\"c" + n(i) + "\" initialAmount=\"1\"/>";
  }
  return level2("1", "<listOfCompartments>" + compartments + "</listOfCompartments><listOfSpecies>" + species +
                         "</listOfSpecies>");
}

// One reaction whose gene association is one list of genes.
inline std::string longGeneAssociation(size_t genes, bool flawed) {
  std::string references;
  for (size_t i = 0; i < genes; ++i) references += "<fbc:geneProductRef fbc:geneProduct=\"g" + n(i) + "\"/>";
  return level3("fbc", kFbc,
                kCompartment3 + ("<listOfSpecies>" + species3("a") + flaw3(flawed) + "</listOfSpecies>") +
                    kFluxBounds +
                    "<listOfReactions><reaction id=\"r\" reversible=\"true\" fast=\"false\" "
                    "fbc:lowerFluxBound=\"lb\" fbc:upperFluxBound=\"ub\"><listOfReactants><speciesReference "
                    "species=\"a\" stoichiometry=\"1\" constant=\"true\"/></listOfReactants>"
                    "<fbc:geneProductAssociation><fbc:or>" + references +
                    "</fbc:or></fbc:geneProductAssociation></reaction></listOfReactions>" + geneProducts(genes));
}

// One group whose members are the model's parameters.
inline std::string largeGroup(size_t members, bool flawed) {
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < members; ++i) {
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"true\"/>";
    list += "<groups:member groups:idRef=\"p" + n(i) + "\"/>";
  }
  return level3("groups", kGroups,
                kCompartment3 + ("<listOfSpecies>" + flaw3(flawed) + "</listOfSpecies><listOfParameters>") +
                    parameters + "</listOfParameters><groups:listOfGroups><groups:group groups:id=\"g\" "
                    "groups:kind=\"collection\"><groups:listOfMembers>" + list +
                    "</groups:listOfMembers></groups:group></groups:listOfGroups>");
}

// A constraint-based model shaped as published genome-scale models are:
// reactions each turning one metabolite into the next between flux bounds,
// each with a gene association, the gene products, and an objective.
inline std::string genomeScale(size_t reactions, bool flawed) {
  std::string species = flaw3(flawed);
  std::string list;
  for (size_t i = 0; i < reactions; ++i) {
    species += species3("s" + n(i));
    list += "<reaction id=\"r" + n(i) +
            "\" reversible=\"true\" fast=\"false\" fbc:lowerFluxBound=\"lb\" fbc:upperFluxBound=\"ub\">"
            "<listOfReactants><speciesReference species=\"s" + n(i) +
            "\" stoichiometry=\"1\" constant=\"true\"/></listOfReactants><listOfProducts><speciesReference "
            "species=\"s" + n((i + 1) % reactions) +
            "\" stoichiometry=\"1\" constant=\"true\"/></listOfProducts><fbc:geneProductAssociation>"
            "<fbc:geneProductRef fbc:geneProduct=\"g" + n(i) + "\"/></fbc:geneProductAssociation></reaction>";
  }
  return level3("fbc", kFbc,
                kCompartment3 + ("<listOfSpecies>" + species + "</listOfSpecies>") + kFluxBounds +
                    "<listOfReactions>" + list +
                    "</listOfReactions><fbc:listOfObjectives fbc:activeObjective=\"o\"><fbc:objective "
                    "fbc:id=\"o\" fbc:type=\"maximize\"><fbc:listOfFluxObjectives><fbc:fluxObjective "
                    "fbc:reaction=\"r0\" fbc:coefficient=\"1\"/></fbc:listOfFluxObjectives></fbc:objective>"
                    "</fbc:listOfObjectives>" + geneProducts(reactions));
}

// A layout of glyphs, each of one species of the model (three elements),
// and of text glyphs (one element).
inline std::string layoutOfGlyphs(size_t glyphs, size_t texts, bool flawed) {
  std::string species = flaw3(flawed);
  std::string speciesGlyphs;
  std::string textGlyphs;
  for (size_t i = 0; i < glyphs; ++i) {
    species += species3("s" + n(i));
    speciesGlyphs += "<layout:speciesGlyph layout:id=\"sg" + n(i) + "\" layout:species=\"s" + n(i) +
                     "\"><layout:boundingBox><layout:position layout:x=\"0\" layout:y=\"0\"/></layout:boundingBox>"
                     "</layout:speciesGlyph>";
  }
  for (size_t i = 0; i < texts; ++i) textGlyphs += "<layout:textGlyph layout:id=\"tg" + n(i) + "\"/>";
  return level3("layout", "http://www.sbml.org/sbml/level3/version1/layout/version1",
                kCompartment3 + ("<listOfSpecies>" + species + "</listOfSpecies>") +
                    "<layout:listOfLayouts><layout:layout layout:id=\"l\"><layout:dimensions layout:width=\"1\" "
                    "layout:height=\"1\"/><layout:listOfSpeciesGlyphs>" + speciesGlyphs +
                    "</layout:listOfSpeciesGlyphs><layout:listOfTextGlyphs>" + textGlyphs +
                    "</layout:listOfTextGlyphs></layout:layout></layout:listOfLayouts>");
}

// Parameters p0 ... p(rules-1) of level 2 version 1, each fixed by an
// algebraic rule.
inline std::string algebraicRules(size_t rules) {
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < rules; ++i) {
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"false\"/>";
    list += "<algebraicRule>" + math("<apply><minus/><ci>p" + n(i) + "</ci><cn>1</cn></apply>") + "</algebraicRule>";
  }
  return level2("1", "<listOfParameters>" + parameters + "</listOfParameters><listOfRules>" + list + "</listOfRules>");
}

// How a crafted document writes its SBML elements: the prefix of an
// element's name and the attribute that declares its namespace.  libSBML
// makes the same components of every writing, by local name.
struct Writing {
  const char* name;
  std::string prefix;
  std::string declaration;

  std::string element(const std::string& local, const std::string& attributes,
                      const std::string& content = "") const {
    const std::string tag = prefix + local;
    return "<" + tag + declaration + attributes + (content.empty() ? "/>" : ">" + content + "</" + tag + ">");
  }
};
inline const Writing kSbmlNamespace{"in the SBML namespace", "", ""};
inline const Writing kNoNamespace{"in no namespace", "", " xmlns=\"\""};
inline const Writing kUndeclaredPrefix{"with an undeclared prefix", "x:", ""};
inline const Writing kOtherNamespace{"in another namespace", "o:", " xmlns:o=\"urn:other\""};

// Level 2 version 1: parameters p0 ... p(rules-1), each fixed by an
// algebraic rule written so.
inline std::string algebraicRulesWritten(size_t rules, const Writing& writing) {
  std::string parameters;
  std::string list;
  for (size_t i = 0; i < rules; ++i) {
    parameters += "<parameter id=\"p" + n(i) + "\" value=\"1\" constant=\"false\"/>";
    list += writing.element("algebraicRule", "", math("<apply><minus/><ci>p" + n(i) + "</ci><cn>1</cn></apply>"));
  }
  return level2("1", "<listOfParameters>" + parameters + "</listOfParameters><listOfRules>" + list + "</listOfRules>");
}

// Level 2 version 4: constraints written so, each that x stays below a
// number.
inline std::string constraintsWritten(size_t constraints, const Writing& writing) {
  std::string list;
  for (size_t i = 0; i < constraints; ++i) {
    list += writing.element("constraint", "", math("<apply><lt/><ci>x</ci><cn>" + n(i + 2) + "</cn></apply>"));
  }
  return level2("4", "<listOfParameters><parameter id=\"x\" value=\"1\"/></listOfParameters><listOfConstraints>" +
                         list + "</listOfConstraints>");
}

// Level 2 version 1: compartments written so, each holding one species
// written so when withSpecies.
inline std::string compartmentsWritten(size_t count, const Writing& writing, bool withSpecies) {
  std::string compartments;
  std::string species;
  for (size_t i = 0; i < count; ++i) {
    compartments += writing.element("compartment", " id=\"c" + n(i) + "\" size=\"1\"");
    if (withSpecies) {
      species += writing.element("species", " id=\"s" + n(i) + "\" compartment=\"c" + n(i) + "\" initialAmount=\"1\"");
    }
  }
  return level2("1", "<listOfCompartments>" + compartments + "</listOfCompartments>" +
                         (withSpecies ? "<listOfSpecies>" + species + "</listOfSpecies>" : ""));
}

}  // namespace sbmlshapes
