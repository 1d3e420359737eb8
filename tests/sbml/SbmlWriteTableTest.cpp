// Models built through the host and written to SBML, one row each: the
// written text passes libSBML's consistency check (but for the errors a row
// expects, which the engine has warned about), reads back, and is written
// again the same (values, units, CV terms, metaids and math); each row adds
// the checks of its own fault, on the written document and, where it has
// them, on the model read back.
#include <sbml/SBMLTypes.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <sstream>

#include "SbmlDocumentCompare.hpp"
#include "SbmlHostFixture.hpp"
#include <interp/interp.hpp>

#include "support/SbmlMeaning.hpp"
#include "core/KelborComponent.hpp"
#include <ks_utils/Units.hpp>

namespace sbmltest {
namespace {

using Build = std::function<OBInterface*(TestHost&)>;
using Check = std::function<void(const SBMLDocument&)>;
// Checks the model read back from the written text.
using CheckBack = std::function<void(TestHost&, OBInterface* back)>;

// One row of the write table: how to build the model in a host, which of the engine's warnings the
// write must raise and how often, which libSBML consistency errors those warnings account for, and
// the checks to run on the written document and on the model read back. checkRow consumes every
// field in that order.
struct Row {
  std::string what;
  Build build;
  // Each pair is matched exactly against the host's logged warnings after the write, so a count of
  // 0 asserts that the write does not raise that warning at all.
  std::vector<std::pair<std::string, size_t>> warnings;  // identifier, count
  // checkRow fails on any consistency error whose id is not listed here. An empty list means the
  // written text must pass every check except the unit checks, which checkRow turns off.
  std::vector<unsigned> expectedErrors;                   // libSBML ids the row's warnings explain
  // Runs on the document parsed from the first write, before anything is read back into the host.
  Check check;
  // A species whose units are left out comes back without units, which the
  // write gives the default substance flag.
  bool sameOnSecondWrite = true;
  // Left null, nothing is checked on the read-back model. When set, it gets the host and the model
  // that readText built from the first written text.
  CheckBack checkBack = nullptr;
};

// Calls a method on a host object, asking for one output, and turns that output into an object.
// The .at(0) throws if the call returned nothing, so a method that makes no object stops the row
// instead of yielding a null.
OBInterface* add(TestHost& host, OBInterface* on, const char* method, std::initializer_list<qxArray*> args) {
  return objectOf(host.call(on, method, args, 1).at(0));
}

// A model with compartment c, species A and B, and non-constant parameters.
OBInterface* base(TestHost& host, std::initializer_list<const char*> parameters = {}) {
  // The species and the compartment keep the host's default settings. Rows that need values, units
  // or IDs set them afterwards, finding the components through named.
  OBInterface* m = host.construct("Model", {host.str("m")});
  OBInterface* c = add(host, m, "addcompartment", {host.str("c")});
  add(host, c, "addspecies", {host.str("A")});
  add(host, c, "addspecies", {host.str("B")});
  for (const char* name : parameters) {
    // Parameters made here are non-constant, so rules and events may assign them without the write
    // changing a constant flag. Rows that test the constant flag use constantParameter instead.
    host.set(add(host, m, "addparameter", {host.str(name)}), "ConstantValue", host.logical(false));
  }
  return m;
}

// Builds an RDF block with one bqbiol:is resource, describing the element whose metaid is about.
// The leading '#' makes rdf:about point at that metaid, and the RDF row expects the written
// metaids to be exactly these names.
std::string rdf(const std::string& about, const std::string& resource) {
  return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns:bqbiol=\"http://biomodels.net/biology-qualifiers/\"><rdf:Description rdf:about=\"#" + about +
         "\"><bqbiol:is><rdf:Bag><rdf:li rdf:resource=\"" + resource +
         "\"/></rdf:Bag></bqbiol:is></rdf:Description></rdf:RDF>";
}

// Dereferences the document's model without a check, so callers rely on the text having parsed
// into a model. The number tests assert this before they use it.
const Model& modelOf(const SBMLDocument& d) { return *d.getModel(); }

// The model parameter of that name (the first).
const Parameter& parameterNamed(const SBMLDocument& d, const std::string& name) {
  // Looks up by name, not by SBML id, because the write chooses the ids and the tests only know
  // the host's names.
  for (unsigned i = 0; i < modelOf(d).getNumParameters(); ++i) {
    if (modelOf(d).getParameter(i)->getName() == name) return *modelOf(d).getParameter(i);
  }
  // A parameter that is not found records a failure and returns a shared default parameter of
  // level 2 version 1. The check then goes on, comparing against that default's values, instead of
  // dereferencing null.
  static const Parameter none(2, 1);
  ADD_FAILURE() << "no parameter " << name;
  return none;
}

// The name of the element with that SBML id.
std::string nameOfId(const SBMLDocument& d, const std::string& id) {
  // The cast lets the id lookup run on the const document that the checks receive.
  const SBase* element = const_cast<SBMLDocument&>(d).getElementBySId(id);
  // A missing id turns into a text that names it, so a failed comparison shows which id the
  // written variable pointed at.
  return element ? element->getName() : "(no element " + id + ")";
}

// The component of the model with that name.
OBInterface* named(TestHost& host, OBInterface* m, const char* name) {
  // Calls the host's kstrselect function with the model's handle and a Name/value pair, asking for
  // one output. The first handle in that output is taken as the match.
  qxArray* args[3] = {host.handle(m), host.str("Name"), host.str(name)};
  qxArray* out[1] = {nullptr};
  inCallFcn(1, out, 3, args, "kstrselect");
  // The result array goes to the host's own call, so it is not freed in this function.
  host.own(out[0]);
  return static_cast<OBInterface*>(qxGetHandle(out[0], 0));
}

// What a unit text means to the engine: its expansion over the base units.
std::string engineMeaning(const std::string& units) {
  // The engine expands a unit text into a multiplier, an offset and base-unit terms. Two spellings
  // mean the same unit when their expansions print alike, which lets the read-back check accept a
  // different spelling of the same unit.
  const OVUnits::BaseUnitExpansion e = getUnitManagerApiFcn()->expandToBaseUnits(units);
  std::ostringstream out;
  // 17 significant digits print every double distinctly, so multipliers that differ only in their
  // last bit do not compare as equal.
  out.precision(17);
  // The printed form is the multiplier, then " +" and the offset, then one " name^exponent" for
  // each term in the order the engine gives them.
  out << e.multiplier << " +" << e.offset;
  for (const OVUnits::BaseUnitTerm& term : e.terms) out << " " << term.name << "^" << term.exponent;
  return out.str();
}

// The SI meaning of the units attribute of a written parameter: a unit
// definition of the document, or a base unit kind.
sbmlmeaning::SIUnit writtenMeaning(const SBMLDocument& d, const std::string& units) {
  // A units attribute that names one of the document's unit definitions is read through that
  // definition.
  if (const UnitDefinition* definition = modelOf(d).getUnitDefinition(units)) {
    return sbmlmeaning::siUnitOf(definition);
  }
  // Otherwise the text must be a base unit kind. A one-unit level 2 version 4 definition of it,
  // with exponent 1, multiplier 1 and scale 0, means that kind alone; "second", for example, gives
  // factor 1 with second^1.
  UnitDefinition base(2, 4);
  Unit* unit = base.createUnit();
  // A text that names no unit kind makes setKind fail. That records a failure and returns an empty
  // SIUnit, which expectSameUnit then reports against the expected unit.
  if (unit->setKind(UnitKind_forName(units.c_str())) != LIBSBML_OPERATION_SUCCESS) {
    ADD_FAILURE() << "units '" << units << "' name no unit definition and no base unit";
    return {};
  }
  unit->setExponent(1);
  unit->setMultiplier(1);
  unit->setScale(0);
  return sbmlmeaning::siUnitOf(&base);
}

// Builds the unit a check expects; none set to false marks that a unit is present. For example,
// si(1.0 / 60, {{"second", -1}}) is what "1/minute" must mean.
sbmlmeaning::SIUnit si(double factor, std::map<std::string, int> dimension) {
  sbmlmeaning::SIUnit unit;
  unit.none = false;
  unit.factor = factor;
  unit.dimension = std::move(dimension);
  return unit;
}

// Compares SI factor and dimension through sbmlmeaning::sameUnit, and prints both units described
// when they differ.
void expectSameUnit(const sbmlmeaning::SIUnit& written, const sbmlmeaning::SIUnit& expected) {
  EXPECT_TRUE(sbmlmeaning::sameUnit(written, expected))
      << "written " << sbmlmeaning::describe(written) << ", meant " << sbmlmeaning::describe(expected);
}

// The kinetic-law parameter of that name of the model's first reaction.
OBInterface* lawParameterNamed(TestHost& h, OBInterface* m, const char* name) {
  // h.get(m, "Reactions") passed through objectOf gives the model's reaction, which is its first
  // one per the description above. The law is the one whose parameters are searched.
  OBInterface* r = objectOf(h.get(m, "Reactions"));
  OBInterface* law = objectOf(h.get(r, "KineticLaw"));
  qxArray* parameters = h.get(law, "Parameters");
  // Searches the law's parameters by component name. When none matches, it records a failure and
  // returns null, and expectValueUnitsMean stops at its null assertion.
  for (size_t i = 0; i < qxGetNumberOfElements(parameters); ++i) {
    auto* parameter = static_cast<OBInterface*>(qxGetHandle(parameters, i));
    if (componentOf(parameter)->getName() == name) return parameter;
  }
  ADD_FAILURE() << "no kinetic-law parameter " << name;
  return nullptr;
}

// The ValueUnits of a parameter read back mean what the given text means.
void expectValueUnitsMean(TestHost& h, OBInterface* parameter, const char* units) {
  // These ASSERTs return from this helper only, so a lost unit on one parameter still lets the
  // caller check the other.
  ASSERT_NE(parameter, nullptr);
  const std::string back = textOf(h.get(parameter, "ValueUnits"));
  ASSERT_FALSE(back.empty()) << "the units were lost on the read";
  // Compares the engine's expansions, not the texts: a read-back "second^-1" passes for a written
  // "1/second" when both expand alike.
  EXPECT_EQ(engineMeaning(back), engineMeaning(units)) << back << " read for " << units;
}

// Resource URIs used in the RDF annotations. cvTermsOf reports them after their qualifier, as in
// "bqbiol:is " followed by the URI.
const char* const kChebi = "http://identifiers.org/chebi/CHEBI:17234";
const char* const kGo = "http://identifiers.org/GO:0005737";

// Builds the general table afresh on each call. Both the warm-up pass and the test call it, and
// each Build runs in whichever host it is handed.
std::vector<Row> rows() {
  std::vector<Row> table;
  table.push_back({"RDF annotations on a species, a compartment and the model",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     h.set(m, "Annotation", h.str(rdf("meta_m", kGo).c_str()));
                     // objectOf of the model's Compartments gives compartment c, the only
                     // compartment base makes.
                     OBInterface* c = objectOf(h.get(m, "Compartments"));
                     h.set(c, "Annotation", h.str(rdf("meta_c", kGo).c_str()));
                     OBInterface* a = named(h, m, "A");
                     h.set(a, "Annotation", h.str(rdf("meta_s", kChebi).c_str()));
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     // The write must take the metaid from the annotation's rdf:about and carry
                     // the CV term over for each of the three elements.
                     EXPECT_EQ(modelOf(d).getMetaId(), "meta_m");
                     EXPECT_EQ(cvTermsOf(modelOf(d)), (std::vector<std::string>{std::string("bqbiol:is ") + kGo}));
                     EXPECT_EQ(modelOf(d).getCompartment(0)->getMetaId(), "meta_c");
                     EXPECT_EQ(cvTermsOf(*modelOf(d).getCompartment(0)).size(), 1u);
                     const Species* a = modelOf(d).getSpecies(0);
                     EXPECT_EQ(a->getMetaId(), "meta_s");
                     EXPECT_EQ(cvTermsOf(*a), (std::vector<std::string>{std::string("bqbiol:is ") + kChebi}));
                   }});
  // An annotation whose XML uses an undeclared prefix is dropped from the compartment, with one
  // warning, rather than written.
  table.push_back({"an annotation with an undeclared prefix",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     OBInterface* c = objectOf(h.get(m, "Compartments"));
                     h.set(c, "Annotation", h.str("<y:z>undeclared prefix</y:z>"));
                     return m;
                   },
                   {{"Kestrion:SBMLAnnotationPartNotWritten", 1}},
                   {},
                   [](const SBMLDocument& d) { EXPECT_FALSE(modelOf(d).getCompartment(0)->isSetAnnotation()); }});
  // Components whose ids spell MathML constants or functions (Pi, sum, power). In a rate they must
  // be written as identifiers, while the power(...) call in the rule must still become the power
  // operator.
  table.push_back({"ids spelled like constants and functions",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"sum", "power", "k"});
                     add(h, objectOf(h.get(m, "Compartments")), "addspecies", {h.str("Pi")});
                     // As read from a file: ids equal to the names.
                     for (const char* name : {"Pi", "sum", "power", "k"}) componentOf(named(h, m, name))->setID(name);
                     OBInterface* r = add(h, m, "addreaction", {h.str("A + Pi -> B")});
                     h.set(r, "ReactionRate", h.str("k*A*Pi*sum*power"));
                     add(h, m, "addrule", {h.str("k = power(sum, 2) + Pi"), h.str("repeatedAssignment")});
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     const std::string rate = mathText(modelOf(d).getReaction(0)->getKineticLaw()->getMath());
                     // Pi must appear as an identifier and never as the pi constant, even though
                     // the engine's text spells it like the constant.
                     EXPECT_NE(rate.find("<ci> Pi </ci>"), std::string::npos) << rate;
                     EXPECT_EQ(rate.find("<pi/>"), std::string::npos) << rate;
                     EXPECT_NE(rate.find("<ci> sum </ci>"), std::string::npos) << rate;
                     EXPECT_NE(rate.find("<ci> power </ci>"), std::string::npos) << rate;
                     const std::string rule = mathText(modelOf(d).getRule(0)->getMath());
                     EXPECT_NE(rule.find("<power/>"), std::string::npos) << rule;
                   }});
  // A rule whose variable resolves to nothing is left out with one warning. The rule of k is still
  // written, and nameOfId maps its variable id back to the name k.
  table.push_back({"a rule variable that resolves to nothing",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"k"});
                     add(h, m, "addrule", {h.str("undefinedthing = 3"), h.str("repeatedAssignment")});
                     add(h, m, "addrule", {h.str("k = 3"), h.str("repeatedAssignment")});
                     return m;
                   },
                   {{"Kestrion:SBMLRuleNotWritten", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumRules(), 1u);
                     EXPECT_EQ(nameOfId(d, modelOf(d).getRule(0)->getVariable()), "k");
                   }});
  // The event assigns x twice, and it assigns z, which a repeated assignment rule holds. The write
  // leaves out two assignments with two warnings, so the check expects one x and then y, in that
  // order, and the rule of z.
  table.push_back({"two assignments to one variable in one event, and an event of a ruled variable",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x", "y", "z"});
                     add(h, m, "addrule", {h.str("z = 2"), h.str("repeatedAssignment")});
                     add(h, m, "addevent",
                         {h.str("time > 1"), h.cell({h.str("x = 1"), h.str("x = 2"), h.str("y = 3"), h.str("z = 4")})});
                     return m;
                   },
                   {{"Kestrion:SBMLEventAssignmentNotWritten", 2}},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumEvents(), 1u);
                     const Event& e = *modelOf(d).getEvent(0);
                     ASSERT_EQ(e.getNumEventAssignments(), 2u);
                     EXPECT_EQ(nameOfId(d, e.getEventAssignment(0)->getVariable()), "x");
                     EXPECT_EQ(nameOfId(d, e.getEventAssignment(1)->getVariable()), "y");
                   }});
  // An event changes x: an assignment rule would hold it, so the file gets
  // the start value instead of the rule.
  table.push_back({"an initial assignment of a variable an event assigns",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x"});
                     add(h, m, "addrule", {h.str("x = 5"), h.str("initialAssignment")});
                     add(h, m, "addevent", {h.str("time > 1"), h.cell({h.str("x = 1")})});
                     return m;
                   },
                   {{"Kestrion:SBMLInitialAssignmentAsValue", 1}, {"Kestrion:SBMLRuleNotWritten", 0}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(modelOf(d).getNumRules(), 0u);
                     EXPECT_EQ(modelOf(d).getNumEvents(), 1u);
                     EXPECT_EQ(parameterNamed(d, "x").getValue(), 5.0);
                   }});
  // Gram has no substance unit the write gives the species, so the units are left out with one
  // warning. The last field turns off the second-write comparison, because the read-back species
  // has no units and gets the default substance flag.
  table.push_back({"a species in gram",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     OBInterface* a = named(h, m, "A");
                     h.set(a, "InitialAmount", h.num(2));
                     h.set(a, "InitialAmountUnits", h.str("gram"));
                     return m;
                   },
                   {{"Kestrion:SBMLUnitsNotWritten", 1}},
                   {},
                   [](const SBMLDocument& d) { EXPECT_FALSE(modelOf(d).getSpecies(0)->isSetSubstanceUnits()); },
                   false});
  // Rule IDs that would make a metaid invalid ("1 bad"), repeated ("dup" twice) or empty. Every
  // written metaid must still be a valid XML ID, and the three initial assignments (indices 0, 1
  // and 3) must carry "initialAssignment" in theirs.
  table.push_back({"rule IDs that make invalid or repeated metaids",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"p1", "p2", "p3", "p4", "p5"});
                     const char* ids[] = {"1 bad", "dup", "dup", "", ""};
                     const char* types[] = {"initialAssignment", "initialAssignment", "repeatedAssignment",
                                            "initialAssignment", "repeatedAssignment"};
                     for (int i = 0; i < 5; ++i) {
                       const std::string rule = "p" + std::to_string(i + 1) + " = " + std::to_string(i);
                       OBInterface* r = add(h, m, "addrule", {h.str(rule.c_str()), h.str(types[i])});
                       componentOf(r)->setID(ids[i]);
                     }
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumRules(), 5u);
                     const bool initial[] = {true, true, false, true, false};
                     for (unsigned i = 0; i < 5; ++i) {
                       const std::string metaId = modelOf(d).getRule(i)->getMetaId();
                       EXPECT_TRUE(SyntaxChecker::isValidXMLID(metaId)) << metaId;
                       // This marker is also what writtenRules uses to tell an initial assignment
                       // from an assignment rule.
                       EXPECT_EQ(metaId.find("initialAssignment") != std::string::npos, initial[i]) << metaId;
                     }
                   }});
  // A local kinetic-law parameter in kelborPerMinute, the unit the fixture adds to the library. It
  // must keep the exact value 1/3, and its units must name a unit definition written into the
  // document.
  table.push_back({"a kinetic law with local parameters and a user unit",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     OBInterface* r = add(h, m, "addreaction", {h.str("A -> B")});
                     OBInterface* law = add(h, r, "addkineticlaw", {h.str("MassAction")});
                     OBInterface* kf = add(h, law, "addparameter", {h.str("kf"), h.num(1.0 / 3)});
                     h.set(kf, "ValueUnits", h.str("kelborPerMinute"));
                     h.set(law, "ParameterVariableNames", h.cell({h.str("kf")}));
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     const KineticLaw* law = modelOf(d).getReaction(0)->getKineticLaw();
                     ASSERT_NE(law, nullptr);
                     ASSERT_EQ(law->getNumParameters(), 1u);
                     EXPECT_EQ(law->getParameter(0)->getValue(), 1.0 / 3);
                     EXPECT_NE(modelOf(d).getUnitDefinition(law->getParameter(0)->getUnits()), nullptr);
                   }});
  // A -> A keeps A as one reactant and one product, because nothing is left once it folds. In "2 B
  // + A -> 2 B" the B terms have stoichiometry 2, so none of them becomes a modifier and both B
  // and A stay reactants.
  table.push_back({"A -> A and a catalyst of stoichiometry 2",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"k"});
                     h.set(add(h, m, "addreaction", {h.str("A -> A")}), "ReactionRate", h.str("k*A"));
                     h.set(add(h, m, "addreaction", {h.str("2 B + A -> 2 B")}), "ReactionRate", h.str("k*A*B"));
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     const Reaction& same = *modelOf(d).getReaction(0);
                     EXPECT_EQ(same.getNumReactants(), 1u);
                     EXPECT_EQ(same.getNumProducts(), 1u);
                     const Reaction& catalysed = *modelOf(d).getReaction(1);
                     EXPECT_EQ(catalysed.getNumModifiers(), 0u);
                     EXPECT_EQ(catalysed.getNumReactants(), 2u);
                   }});
  // Each reference of a written reaction by its species' name, side by side.
  const auto sides = [](const SBMLDocument& d) {
    const auto named = [&d](const ListOf& list) {
      std::string text;
      for (unsigned i = 0; i < list.size(); ++i) {
        // The lists hold SBase pointers. Modifiers are not SpeciesReferences, so the dynamic_cast
        // gives null for them and they never get a stoichiometry suffix.
        const auto* reference = static_cast<const SimpleSpeciesReference*>(list.get(i));
        const Species* s = modelOf(d).getSpecies(reference->getSpecies());
        // "?" stands for a reference whose species id names no written species.
        text += (i ? " " : "") + (s ? s->getName() : "?");
        if (const auto* full = dynamic_cast<const SpeciesReference*>(reference);
            full && full->getStoichiometry() != 1.0) {
          // Stoichiometries are printed as integers, so only the whole-number stoichiometries
          // these rows use print exactly.
          text += "*" + std::to_string(static_cast<int>(full->getStoichiometry()));
        }
      }
      return text;
    };
    std::vector<std::string> written;
    for (unsigned i = 0; i < modelOf(d).getNumReactions(); ++i) {
      const Reaction& r = *modelOf(d).getReaction(i);
      written.push_back(named(*r.getListOfReactants()) + " -> " + named(*r.getListOfProducts()) + " | " +
                        named(*r.getListOfModifiers()));
    }
    return written;
  };
  // Makes a Build that puts each equation in its own reaction with rate k, so no rate names a
  // species and folding depends on the equation alone.
  const auto reactions = [](std::initializer_list<const char*> equations) {
    // The equations are copied into a vector, because the initializer_list's array does not
    // outlive the call that made it, while the Build runs later.
    return [equations = std::vector<const char*>(equations)](TestHost& h) {
      OBInterface* m = base(h, {"k"});
      for (const char* equation : equations) {
        h.set(add(h, m, "addreaction", {h.str(equation)}), "ReactionRate", h.str("k"));
      }
      return m;
    };
  };
  // Only terms of stoichiometry 1 on both sides fold. A + E -> B + E gives modifier E; in 2 E + A
  // -> E + B the E terms differ and stay; in the third reaction C and E both fold; E + A -> 2 E
  // stays as written.
  table.push_back({"species on both sides with stoichiometry 1 fold into modifiers",
                   reactions({"A + E -> B + E", "2 E + A -> E + B", "C + A + E -> B + E + C", "E + A -> 2 E"}),
                   {},
                   {},
                   [sides](const SBMLDocument& d) {
                     EXPECT_EQ(sides(d), (std::vector<std::string>{"A -> B | E", "E*2 A -> E B | ", "A -> B | C E",
                                                                   "E A -> E*2 | "}));
                   }});
  // Each term of a species pairs with one on the other side, in order, and
  // an unpaired one stays on its side; a species is one modifier however
  // many pairs it folds (read back, its modifier joins its terms on the
  // sides).
  table.push_back({"terms of one species fold pair by pair",
                   reactions({"E + E + A -> E + B + E", "E + A + E -> B + E", "E + A + C -> C + B + E + E"}),
                   {},
                   {},
                   [sides](const SBMLDocument& d) {
                     // Third reaction: C pairs with C, and the left E pairs with the first right
                     // E, so one E remains a product: "A -> B E | E C".
                     EXPECT_EQ(sides(d), (std::vector<std::string>{"A -> B | E", "A E -> B | E", "A -> B E | E C"}));
                   },
                   false});
  // gamma has no MathML form: the rule keeps it as an identifier with one warning, while nthroot,
  // log2, factorial and piecewise get their MathML forms. The event must be written, and the
  // event-function verify warning must not appear. 10214 is the one consistency error this row
  // allows.
  table.push_back({"functions with and without MathML forms in a rule and an event",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"a", "b", "x", "y"});
                     // Every function the model knows has a form; a rule
                     // (whose calls the write does not check) may call one
                     // it does not.
                     const std::string f = "nthroot(a, 3) + log2(b) + factorial(a) + piecewise(1, gt(a, b), 0)";
                     // The rule calls gamma as well as the shared functions, so the check can find
                     // both the MathML forms and the gamma identifier in one formula.
                     add(h, m, "addrule", {h.str(("x = gamma(a) + " + f).c_str()), h.str("repeatedAssignment")});
                     add(h, m, "addevent", {h.str("gt(time, factorial(b))"), h.cell({h.str(("y = min(a, b) + " + f).c_str())})});
                     return m;
                   },
                   {{"Kestrion:SBMLFunctionWithoutMathML", 1}, {"Kestrion:KS_EVENT_FAILED_TO_VERIFY_EVENTFCN", 0}},
                   {10214},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(modelOf(d).getNumEvents(), 1u);
                     const std::string rule = mathText(modelOf(d).getRule(0)->getMath());
                     for (const char* form : {"<root/>", "<log/>", "<factorial/>", "<piecewise>", "<ci> gamma </ci>"}) {
                       EXPECT_NE(rule.find(form), std::string::npos) << form << " in " << rule;
                     }
                   }});
  // delay must be written as the delay csymbol, which the check finds by the end of its definition
  // URL and its text.
  table.push_back({"the delay symbol",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"a", "x"});
                     add(h, m, "addrule", {h.str("x = delay(a, 2)"), h.str("repeatedAssignment")});
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     const std::string rule = mathText(modelOf(d).getRule(0)->getMath());
                     EXPECT_NE(rule.find("symbols/delay\"> delay </csymbol>"), std::string::npos) << rule;
                   }});
  // Values whose shortest exact text needs more than 15 digits: 1/3, the largest double, a
  // stoichiometry of 1/3 and rule numbers. The check expects the rule's 0.20000000000000001 to
  // print as 0.2, since both texts read as the same double.
  table.push_back({"numbers that need 17 digits",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"third", "largest"});
                     h.set(named(h, m, "third"), "Value",
                           h.num(1.0 / 3));
                     h.set(named(h, m, "largest"), "Value",
                           h.num(1.7976931348623157e308));
                     // A appears on both sides with stoichiometry 1 and folds, so the one reactant
                     // left is B, and B must keep the stoichiometry 1/3 exactly.
                     OBInterface* r = add(h, m, "addreaction", {h.str("A + 0.3333333333333333 B -> A")});
                     OBInterface* law = add(h, r, "addkineticlaw", {h.str("MassAction")});
                     // The mass-action law uses the parameter third, and the check expects its
                     // rate formula to contain the number 1/3 in shortest text.
                     h.set(law, "ParameterVariableNames", h.cell({h.str("third")}));
                     add(h, m, "addrule", {h.str("third = 0.1 + 0.20000000000000001"), h.str("rate")});
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(parameterNamed(d, "third").getValue(), 1.0 / 3);
                     EXPECT_EQ(parameterNamed(d, "largest").getValue(), 1.7976931348623157e308);
                     const Reaction& r = *modelOf(d).getReaction(0);
                     ASSERT_EQ(r.getNumReactants(), 1u);
                     EXPECT_EQ(r.getReactant(0)->getStoichiometry(), 1.0 / 3);
                     const std::string rate = mathText(r.getKineticLaw()->getMath());
                     EXPECT_NE(rate.find("numbers 0.3333333333333333"), std::string::npos) << rate;
                     const std::string rule = mathText(modelOf(d).getRule(0)->getMath());
                     EXPECT_NE(rule.find("numbers 0.1 0.2"), std::string::npos) << rule;
                   }});
  // Units written with a parameter and a kinetic-law parameter: the written
  // unit definition means the units (SI factor and dimension), and the
  // parameter read back has units of the same meaning.
  struct UnitsCase {
    const char* rate;  // of the model parameter, in 1/time
    double rateFactor;
    const char* flux;  // of the kinetic-law parameter, in substance/time
    double fluxFactor;
  };
  for (const UnitsCase& u : {UnitsCase{"1/second", 1, "mole / second", 1},
                             UnitsCase{"second^-1", 1, "mole / second", 1},
                             UnitsCase{"1/minute", 1.0 / 60, "millimole / minute", 1e-3 / 60}}) {
    // The row's name includes both spellings, so a failure shows which case broke.
    table.push_back({std::string("a parameter in ") + u.rate + " and a kinetic-law parameter in " + u.flux,
                     [u](TestHost& h) {
                       OBInterface* m = base(h, {"k1"});
                       h.set(named(h, m, "k1"), "ValueUnits", h.str(u.rate));
                       OBInterface* r = add(h, m, "addreaction", {h.str("A -> B")});
                       OBInterface* law = add(h, r, "addkineticlaw", {h.str("MassAction")});
                       OBInterface* flux = add(h, law, "addparameter", {h.str("flux"), h.num(2.5)});
                       h.set(flux, "ValueUnits", h.str(u.flux));
                       // The law's variable is the model parameter k1. flux is a law parameter
                       // that no formula reads, but it is still written with its units.
                       h.set(law, "ParameterVariableNames", h.cell({h.str("k1")}));
                       return m;
                     },
                     {},
                     {},
                     [u](const SBMLDocument& d) {
                       const Parameter& k1 = parameterNamed(d, "k1");
                       ASSERT_TRUE(k1.isSetUnits()) << "k1 written without units";
                       expectSameUnit(writtenMeaning(d, k1.getUnits()), si(u.rateFactor, {{"second", -1}}));
                       const KineticLaw* law = modelOf(d).getReaction(0)->getKineticLaw();
                       ASSERT_NE(law, nullptr);
                       ASSERT_EQ(law->getNumParameters(), 1u);
                       ASSERT_TRUE(law->getParameter(0)->isSetUnits()) << "flux written without units";
                       expectSameUnit(writtenMeaning(d, law->getParameter(0)->getUnits()),
                                      si(u.fluxFactor, {{"mole", 1}, {"second", -1}}));
                     },
                     true,
                     [u](TestHost& h, OBInterface* back) {
                       // Read back, both parameters must carry units that the engine expands like
                       // the spellings it was given.
                       expectValueUnitsMean(h, named(h, back, "k1"), u.rate);
                       expectValueUnitsMean(h, lawParameterNamed(h, back, "flux"), u.flux);
                     }});
  }
  return table;
}

// A parameter with the host's default flags (ConstantValue true).
OBInterface* constantParameter(TestHost& h, OBInterface* m, const char* name, double value) {
  return add(h, m, "addparameter", {h.str(name), h.num(value)});
}

OBInterface* reaction(TestHost& h, OBInterface* m, const char* equation, const char* rate) {
  OBInterface* r = add(h, m, "addreaction", {h.str(equation)});
  h.set(r, "ReactionRate", h.str(rate));
  return r;
}

OBInterface* rule(TestHost& h, OBInterface* m, const char* text, const char* type) {
  return add(h, m, "addrule", {h.str(text), h.str(type)});
}

// Like parameterNamed: found by name, with a shared default species and a recorded failure when it
// is missing.
const Species& speciesNamed(const SBMLDocument& d, const std::string& name) {
  for (unsigned i = 0; i < modelOf(d).getNumSpecies(); ++i) {
    if (modelOf(d).getSpecies(i)->getName() == name) return *modelOf(d).getSpecies(i);
  }
  static const Species none(2, 1);
  ADD_FAILURE() << "no species " << name;
  return none;
}

// The kinds of the written rules in order, with their variables' names:
// "assignment x", "rate x", "initial x" (an assignment rule marked as an
// initial assignment).
std::vector<std::string> writtenRules(const SBMLDocument& d) {
  std::vector<std::string> rules;
  for (unsigned i = 0; i < modelOf(d).getNumRules(); ++i) {
    const Rule& r = *modelOf(d).getRule(i);
    std::string kind = r.isRate() ? "rate" : r.isAlgebraic() ? "algebraic" : "assignment";
    // The write marks an initial assignment, written as an assignment rule, by "initialAssignment"
    // in its metaid. That marker is the only way this helper tells the two kinds apart.
    if (r.isAssignment() && r.getMetaId().find("initialAssignment") != std::string::npos) kind = "initial";
    rules.push_back(kind + (r.isAlgebraic() ? "" : " " + nameOfId(d, r.getVariable())));
  }
  return rules;
}

// Rules, events and the flags of what they assign: each written so that it
// means to every reader what it means to the engine, or left out (or
// changed) with a warning that says so.
std::vector<Row> ruleRows() {
  std::vector<Row> table;
  // A species that a reaction changes cannot be held by a rule, so the rule is written as the
  // species' start value, 3*k = 6, with one warning.
  table.push_back({"an initial assignment of a species that a reaction changes",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "c.A -> c.B", "k*c.A");
                     rule(h, m, "c.A = 3*k", "initialAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLInitialAssignmentAsValue", 1}, {"Kestrion:SBMLRuleNotWritten", 0}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_TRUE(writtenRules(d).empty());
                     EXPECT_EQ(speciesNamed(d, "A").getInitialConcentration(), 6.0);
                     EXPECT_EQ(modelOf(d).getNumReactions(), 1u);
                   }});
  // The order of the two rules must not matter: either way the rate rule is written and x starts
  // at 5*k = 10.
  for (const bool initialFirst : {true, false}) {
    table.push_back({std::string("an initial assignment ") + (initialFirst ? "before" : "after") +
                         " a rate rule of its variable",
                     [initialFirst](TestHost& h) {
                       OBInterface* m = base(h, {"x"});
                       constantParameter(h, m, "k", 2);
                       if (initialFirst) rule(h, m, "x = 5*k", "initialAssignment");
                       rule(h, m, "x = -k*x", "rate");
                       if (!initialFirst) rule(h, m, "x = 5*k", "initialAssignment");
                       return m;
                     },
                     {{"Kestrion:SBMLInitialAssignmentAsValue", 1}, {"Kestrion:SBMLRuleNotWritten", 0}},
                     {},
                     [](const SBMLDocument& d) {
                       EXPECT_EQ(writtenRules(d), std::vector<std::string>{"rate x"});
                       EXPECT_EQ(parameterNamed(d, "x").getValue(), 10.0);
                     }});
  }
  // y is constant and already holds 2*k at the start, so the rule is written as an initial-marked
  // assignment rule. y's constant flag is cleared with one warning, and no value warning is
  // raised. k, which nothing assigns, stays constant.
  table.push_back({"an initial assignment that holds at all times",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "k", 2);
                     constantParameter(h, m, "y", 1);
                     rule(h, m, "y = 2*k", "initialAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLInitialAssignmentAsValue", 0}, {"Kestrion:SBMLConstantFlagChanged", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), std::vector<std::string>{"initial y"});
                     EXPECT_FALSE(parameterNamed(d, "y").getConstant());
                     EXPECT_TRUE(parameterNamed(d, "k").getConstant());
                   }});
  // A reads a species that changes, so y gets its start value A + k = 3 + 2 = 5 with one warning,
  // and no rule is written.
  table.push_back({"an initial assignment that reads a species a reaction changes",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"y"});
                     h.set(named(h, m, "A"), "InitialAmount", h.num(3));
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "A -> B", "k*A");
                     rule(h, m, "y = A + k", "initialAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLInitialAssignmentAsValue", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_TRUE(writtenRules(d).empty());
                     EXPECT_EQ(parameterNamed(d, "y").getValue(), 5.0);
                   }});
  // gamma cannot be evaluated at the start, so the initial assignment is left out with one
  // warning. x keeps the value it was made with, which the check expects to be 1. No MathML
  // warning is raised, since the call is never written.
  table.push_back({"an initial assignment without a value at the start",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x"});
                     constantParameter(h, m, "k", 2);
                     rule(h, m, "x = gamma(k)", "initialAssignment");
                     rule(h, m, "x = -x", "rate");
                     return m;
                   },
                   {{"Kestrion:SBMLRuleNotWritten", 1}, {"Kestrion:SBMLInitialAssignmentAsValue", 0},
                    {"Kestrion:SBMLFunctionWithoutMathML", 0}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), std::vector<std::string>{"rate x"});
                     EXPECT_EQ(parameterNamed(d, "x").getValue(), 1.0);
                   }});
  // min, max, mod, rem, sign, round and fix have exact piecewise forms: the
  // start value of an initial assignment calling them is evaluated, with
  // one warning.
  table.push_back({"an initial assignment calling max on a variable that changes",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x"});
                     constantParameter(h, m, "k", 2);
                     constantParameter(h, m, "k2", 5);
                     rule(h, m, "x = max(k, k2) + sign(-k) + round(2.5) + fix(-1.5) + mod(-7, 3) + rem(-7, 3)",
                          "initialAssignment");
                     rule(h, m, "x = -x", "rate");
                     return m;
                   },
                   {{"Kestrion:SBMLRuleNotWritten", 0}, {"Kestrion:SBMLInitialAssignmentAsValue", 1},
                    {"Kestrion:SBMLFunctionWithoutMathML", 0}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), std::vector<std::string>{"rate x"});
                     EXPECT_EQ(parameterNamed(d, "x").getValue(), 5.0 - 1 + 3 - 1 + 2 - 1);
                   }});
  // Level 2 version 1 lets an assignment rule read no variable of a later
  // one: the rule of x is written first.
  table.push_back({"an assignment rule that reads the variable of a later one",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x", "y", "z"});
                     rule(h, m, "y = 2*x", "repeatedAssignment");
                     rule(h, m, "z = y + 1", "initialAssignment");
                     rule(h, m, "x = 3", "repeatedAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLInitialAssignmentAsValue", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), (std::vector<std::string>{"assignment x", "assignment y"}));
                     // y changes with x: z gets its start value, from the rules' values at the start.
                     EXPECT_EQ(parameterNamed(d, "z").getValue(), 7.0);
                   }});
  // Assignment rules that read their own variables have no meaning SBML
  // can hold (libSBML 99106): each is left out with a warning, the others
  // are written.
  table.push_back({"repeated assignments that read themselves or each other",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x", "y", "z", "w"});
                     constantParameter(h, m, "k", 2);
                     rule(h, m, "x = x/2 + k", "repeatedAssignment");
                     rule(h, m, "y = z + 1", "repeatedAssignment");
                     rule(h, m, "z = y * k", "repeatedAssignment");
                     rule(h, m, "w = k + 1", "repeatedAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLRuleNotWritten", 3}},
                   {},
                   [](const SBMLDocument& d) { EXPECT_EQ(writtenRules(d), (std::vector<std::string>{"assignment w"})); }});
  // x = x*k uses x's own number, 1, so x starts at 1*2 = 2 with one value warning. y and z have no
  // start value, so two rules are left out.
  table.push_back({"initial assignments that read themselves or each other",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x", "y", "z"});
                     constantParameter(h, m, "k", 2);
                     rule(h, m, "x = x*k", "initialAssignment");
                     rule(h, m, "y = z + 1", "initialAssignment");
                     rule(h, m, "z = y * k", "initialAssignment");
                     return m;
                   },
                   // x's start value is its own number times k; y and z
                   // have none.
                   {{"Kestrion:SBMLRuleNotWritten", 2}, {"Kestrion:SBMLInitialAssignmentAsValue", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), std::vector<std::string>{});
                     EXPECT_EQ(parameterNamed(d, "x").getValue(), 2.0);
                   }});
  // A repeated assignment of constant p and a rate rule of constant compartment c are both
  // written, and each flag is cleared with its own warning, two in all.
  table.push_back({"rules of a constant parameter and a constant compartment",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "p", 1);
                     rule(h, m, "p = 2", "repeatedAssignment");
                     rule(h, m, "c = 0.1", "rate");
                     return m;
                   },
                   {{"Kestrion:SBMLConstantFlagChanged", 2}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), (std::vector<std::string>{"assignment p", "rate c"}));
                     EXPECT_FALSE(parameterNamed(d, "p").getConstant());
                     EXPECT_FALSE(modelOf(d).getCompartment(0)->getConstant());
                   }});
  // The event's assignment to constant p is kept, and p's constant flag is cleared with one
  // warning.
  table.push_back({"an event that assigns a constant parameter",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "p", 1);
                     add(h, m, "addevent", {h.str("time > 1"), h.cell({h.str("p = 3")})});
                     return m;
                   },
                   {{"Kestrion:SBMLConstantFlagChanged", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumEvents(), 1u);
                     EXPECT_EQ(modelOf(d).getEvent(0)->getNumEventAssignments(), 1u);
                     EXPECT_FALSE(parameterNamed(d, "p").getConstant());
                   }});
  // A constant-amount species in a reaction is written as a constant boundary species with one
  // warning, and B is not. The read-back model would not write the same, so the second-write
  // comparison is off.
  table.push_back({"a species of constant amount in a reaction",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     h.set(named(h, m, "A"), "ConstantAmount", h.logical(true));
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "A -> B", "k*A");
                     return m;
                   },
                   {{"Kestrion:SBMLSpeciesWrittenAsBoundary", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_TRUE(speciesNamed(d, "A").getBoundaryCondition());
                     EXPECT_TRUE(speciesNamed(d, "A").getConstant());
                     EXPECT_FALSE(speciesNamed(d, "B").getBoundaryCondition());
                   },
                   false});
  // B is made by a reaction and held by a rule, so B is written as a boundary species with one
  // warning, keeping the rule. A is untouched.
  table.push_back({"a repeated assignment of a species a reaction changes",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "A -> B", "k*A");
                     rule(h, m, "B = 2*k", "repeatedAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLSpeciesWrittenAsBoundary", 1}},
                   {},
                   [](const SBMLDocument& d) {
                     EXPECT_EQ(writtenRules(d), std::vector<std::string>{"assignment B"});
                     EXPECT_TRUE(speciesNamed(d, "B").getBoundaryCondition());
                     EXPECT_FALSE(speciesNamed(d, "A").getBoundaryCondition());
                   },
                   false});
  // A reaction of no species is left out with one warning, and the A -> B reaction is still
  // written.
  table.push_back({"a reaction of no species with a rate",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "null -> null", "k");
                     reaction(h, m, "A -> B", "k");
                     return m;
                   },
                   {{"Kestrion:SBMLReactionNotWritten", 1}},
                   {},
                   [](const SBMLDocument& d) { EXPECT_EQ(modelOf(d).getNumReactions(), 1u); }});
  // A trigger that is a value fires where the value is not 0.
  table.push_back({"triggers that are values, not conditions",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x"});
                     constantParameter(h, m, "k", 2);
                     add(h, m, "addevent", {h.str("k"), h.cell({h.str("x = 1")})});
                     add(h, m, "addevent", {h.str("time"), h.cell({h.str("x = 2")})});
                     add(h, m, "addevent", {h.str("time > k"), h.cell({h.str("x = 3")})});
                     return m;
                   },
                   {{"Kestrion:SBMLEventNotWritten", 0}},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumEvents(), 3u);
                     // Only the first two events have value triggers; the third's time > k is
                     // checked only by the event count.
                     for (unsigned i = 0; i < 2; ++i) {
                       const ASTNode* trigger = modelOf(d).getEvent(i)->getTrigger()->getMath();
                       EXPECT_EQ(trigger->getType(), AST_RELATIONAL_NEQ) << mathText(trigger);
                       EXPECT_EQ(trigger->getNumChildren(), 2u);
                       EXPECT_TRUE(trigger->getChild(1)->isNumber() && trigger->getChild(1)->getInteger() == 0);
                     }
                   }});
  // The unresolved name in the rate drops the kinetic law but keeps the reaction, and the one in
  // the rule drops the rule: two warnings in all. The second-write comparison is off for this row.
  table.push_back({"names that resolve to nothing in a rate and a rule",
                   [](TestHost& h) {
                     OBInterface* m = base(h, {"x"});
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "A -> B", "k*nothingHere");
                     rule(h, m, "x = 2*nothingThere", "repeatedAssignment");
                     return m;
                   },
                   {{"Kestrion:SBMLNameDoesNotResolve", 2}},
                   {},
                   [](const SBMLDocument& d) {
                     ASSERT_EQ(modelOf(d).getNumReactions(), 1u);
                     EXPECT_FALSE(modelOf(d).getReaction(0)->isSetKineticLaw());
                     EXPECT_TRUE(writtenRules(d).empty());
                   },
                   false});
  // E is only read by the rate, so the write must add it as the reaction's one modifier. Read
  // back, the equation stays "A -> B", without E.
  table.push_back({"an enzyme named only in the rate",
                   [](TestHost& h) {
                     OBInterface* m = base(h);
                     add(h, objectOf(h.get(m, "Compartments")), "addspecies", {h.str("E")});
                     constantParameter(h, m, "k", 2);
                     reaction(h, m, "A -> B", "k*A*E");
                     return m;
                   },
                   {},
                   {},
                   [](const SBMLDocument& d) {
                     const Reaction& r = *modelOf(d).getReaction(0);
                     ASSERT_EQ(r.getNumModifiers(), 1u);
                     EXPECT_EQ(nameOfId(d, r.getModifier(0)->getSpecies()), "E");
                     EXPECT_EQ(r.getNumReactants(), 1u);
                     EXPECT_EQ(r.getNumProducts(), 1u);
                   },
                   true,
                   [](TestHost& h, OBInterface* back) {
                     OBInterface* r = objectOf(h.get(back, "Reactions"));
                     EXPECT_EQ(h.getString(r, "Reaction"), "A -> B");
                   }});
  return table;
}

// Every test here shares one host set up by SbmlHostTest, with kelborPerMinute in its library.
class SbmlWriteTableTest : public SbmlHostTest {
 protected:
  // Process-wide storage (the user library, the parsers, the unit
  // manager) is grown by one pass over the table before the health is taken.
  void SetUp() override {
    // The static initialiser runs once per process, though SetUp runs for every test. It runs in
    // its own host before the base SetUp, writing each row of both tables, reading it back and
    // writing it again.
    static const bool warmed = [] {
      TestHost warm;
      warm.start();
      addUnit(warm);
      OBInterface* rw = warm.construct("SBMLReadWrite");
      std::vector<Row> all = rows();
      for (Row& row : ruleRows()) all.push_back(std::move(row));
      for (const Row& row : all) {
        // The first write's text is what the read-back below is given.
        const std::string text = textOf(warm.call(rw, "sbmlwrite", {warm.handle(row.build(warm))}, 1).at(0));
        // The text is read back and written once more, so the warm-up also runs the second write
        // that checkRow does.
        qxArray* back = warm.call(rw, "sbmlread", {warm.str(text.c_str()), warm.cell({warm.str("stream")})}, 1).at(0);
        warm.call(rw, "sbmlwrite", {back}, 1);
        warm.call(getOBIRoot(), "reset");
      }
      warm.release(rw);
      // The warm host added kelborPerMinute to the library, so it is removed again, and addUnit
      // can add it for the test's host after the base SetUp.
      warm.call(getOBIRoot(), "removefromlibrary", {warm.str("unit"), warm.str("kelborPerMinute")});
      return true;
    }();
    (void)warmed;
    SbmlHostTest::SetUp();
    // The unit is added after the base SetUp, into the test's own host. The local-parameter row
    // and the unit-multiplier number row name it.
    addUnit(host());
  }

  static void addUnit(TestHost& h) {
    // A unit named kelborPerMinute defined as 1/second with multiplier 1/60. The unit-multiplier
    // row expects the written definition to mean 1/60 per second.
    OBInterface* unit = h.construct("Unit", {h.str("kelborPerMinute"), h.str("1/second"), h.num(1.0 / 60)});
    h.call(getOBIRoot(), "addtolibrary", {h.handle(unit)}, 1);
  }
  void TearDown() override {
    // A unit that a component uses cannot be removed: the models go first.
    host().call(getOBIRoot(), "reset");
    host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str("kelborPerMinute")});
    SbmlHostTest::TearDown();
  }

  // Runs one row: build, write, count warnings, check consistency, run the row's check, read back,
  // run checkBack, then write again and compare. The caller resets the host between rows.
  void checkRow(const Row& row) {
    OBInterface* model = row.build(host());
    // Logs are cleared after the build, so the counts below see only the write's warnings.
    host().clearLogs();
    const std::string text = writeText(model);
    for (const auto& [id, count] : row.warnings) EXPECT_EQ(warningCount(id), count) << id;
    // libSBML parses even a text with errors into a document, so the consistency check and the
    // row's check always have one to work on.
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    // Models built through the host do not declare units that agree.
    document->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, false);
    for (const std::string& error : consistencyErrors(*document)) {
      // Each consistency error text starts with its libSBML id, which stoul reads and which must
      // be one the row expects.
      const unsigned id = static_cast<unsigned>(std::stoul(error));
      EXPECT_NE(std::find(row.expectedErrors.begin(), row.expectedErrors.end(), id), row.expectedErrors.end())
          << error << "\n" << text;
    }
    // The row's check sees the first write's document, not the rewritten one.
    row.check(*document);
    // The model read back with "skipcc" feeds both checkBack and the second write.
    OBInterface* back = readText(text, {"skipcc"});
    if (row.checkBack) row.checkBack(host(), back);
    const std::unique_ptr<SBMLDocument> again(readSBMLFromString(writeText(back).c_str()));
    // Rows that turn this off are still read back and written again, so a failing read or write
    // still shows up.
    if (row.sameOnSecondWrite) {
      EXPECT_EQ(describeDocument(*again), describeDocument(*document));
    }
  }
};

// The first real of a formula, or NaN when it has none.
double firstReal(const ASTNode* math) {
  // NaN stands for "no number". Since NaN never equals a double, a formula that lost its number
  // fails the caller's EXPECT_EQ.
  if (!math) return std::nan("");
  if (math->getType() == AST_REAL || math->getType() == AST_REAL_E) return math->getReal();
  for (unsigned i = 0; i < math->getNumChildren(); ++i) {
    const double found = firstReal(math->getChild(i));
    if (!std::isnan(found)) return found;
  }
  return std::nan("");
}

// Each place a write sets a double, alone in its model with a value that
// 15 digits do not carry: the written text keeps every digit of it, since
// the write looks for such numbers only when one was set.
TEST_F(SbmlWriteTableTest, EachKindOfWrittenNumberKeepsEveryDigitAlone) {
  // 0.3333333333333333 is the shortest text that reads back as 1.0 / 3, so a write rounded to 15
  // digits would change the value.
  constexpr double third = 1.0 / 3;
  constexpr const char* thirdText = "0.3333333333333333";
  // set adds one doubled value to a base model with parameter p, and written reads that value from
  // the parsed document. It must equal expected bit for bit.
  struct NumberRow {
    const char* what;
    std::function<void(TestHost&, OBInterface* m)> set;
    std::function<double(const SBMLDocument&)> written;
    double expected;
  };
  const auto rate = [](TestHost& h, OBInterface* m, const std::string& formula) {
    OBInterface* r = add(h, m, "addreaction", {h.str("A -> B")});
    h.set(r, "ReactionRate", h.str(formula.c_str()));
  };
  const NumberRow numberRows[] = {
      {"a parameter's value", [](TestHost& h, OBInterface* m) { h.set(named(h, m, "p"), "Value", h.num(third)); },
       [](const SBMLDocument& d) { return parameterNamed(d, "p").getValue(); }, third},
      {"a species' initial value",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "A"), "InitialAmount", h.num(third)); },
       [](const SBMLDocument& d) { return modelOf(d).getSpecies(0)->getInitialConcentration(); }, third},
      {"a compartment's size",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "c"), "Capacity", h.num(third)); },
       [](const SBMLDocument& d) { return modelOf(d).getCompartment(0)->getSize(); }, third},
      {"a stoichiometry",
       [](TestHost& h, OBInterface* m) {
         // The stoichiometry is set through the equation text, which the host parses into a
         // number.
         add(h, m, "addreaction", {h.str((std::string(thirdText) + " A -> B").c_str())});
       },
       [](const SBMLDocument& d) { return modelOf(d).getReaction(0)->getReactant(0)->getStoichiometry(); }, third},
      {"a number of a rate", [&](TestHost& h, OBInterface* m) { rate(h, m, std::string(thirdText) + " * A"); },
       [](const SBMLDocument& d) { return firstReal(modelOf(d).getReaction(0)->getKineticLaw()->getMath()); },
       third},
      {"a number of a rule",
       [](TestHost& h, OBInterface* m) {
         add(h, m, "addrule", {h.str((std::string("p = ") + thirdText).c_str()), h.str("repeatedAssignment")});
       },
       [](const SBMLDocument& d) { return firstReal(modelOf(d).getRule(0)->getMath()); }, third},
      {"a number of an event assignment",
       [](TestHost& h, OBInterface* m) {
         add(h, m, "addevent", {h.str("time > 1"), h.cell({h.str((std::string("p = ") + thirdText).c_str())})});
       },
       [](const SBMLDocument& d) { return firstReal(modelOf(d).getEvent(0)->getEventAssignment(0)->getMath()); },
       third},
      {"a kinetic-law parameter's value",
       [](TestHost& h, OBInterface* m) {
         OBInterface* r = add(h, m, "addreaction", {h.str("A -> B")});
         OBInterface* law = add(h, r, "addkineticlaw", {h.str("MassAction")});
         add(h, law, "addparameter", {h.str("kf"), h.num(third)});
         h.set(law, "ParameterVariableNames", h.cell({h.str("kf")}));
       },
       [](const SBMLDocument& d) { return modelOf(d).getReaction(0)->getKineticLaw()->getParameter(0)->getValue(); },
       third},
      {"a unit's multiplier",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "p"), "ValueUnits", h.str("kelborPerMinute")); },
       [](const SBMLDocument& d) {
         // A parameter whose units name no definition gives NaN, which fails against 1/60.
         const UnitDefinition* definition = modelOf(d).getUnitDefinition(parameterNamed(d, "p").getUnits());
         if (!definition) return std::nan("");
         // The factor the definition means: each unit's multiplier and
         // scale to its exponent.
         double factor = 1;
         for (unsigned i = 0; i < definition->getNumUnits(); ++i) {
           const Unit* u = definition->getUnit(i);
           // Each unit contributes (multiplier · 10^scale)^exponent, leaving out its kind's own SI
           // factor. For example, a second with multiplier 60 and exponent -1 gives 60^-1 = 1/60.
           factor *= std::pow(u->getMultiplier() * std::pow(10.0, u->getScale()), u->getExponent());
         }
         return factor;
       },
       1.0 / 60},
  };
  // A value below the smallest normal double: libSBML refuses the shortest
  // text of one in an attribute (error 1016) and reads back its exact decimal.
  constexpr double tiny = 5.7e-313;
  const NumberRow tinyRows[] = {
      {"a parameter's value below the normal doubles",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "p"), "Value", h.num(-tiny)); },
       [](const SBMLDocument& d) { return parameterNamed(d, "p").getValue(); }, -tiny},
      {"a species' initial value below the normal doubles",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "A"), "InitialAmount", h.num(tiny)); },
       [](const SBMLDocument& d) { return modelOf(d).getSpecies(0)->getInitialConcentration(); }, tiny},
      {"a compartment's size below the normal doubles",
       [](TestHost& h, OBInterface* m) { h.set(named(h, m, "c"), "Capacity", h.num(tiny)); },
       [](const SBMLDocument& d) { return modelOf(d).getCompartment(0)->getSize(); }, tiny},
      {"the smallest double as a kinetic-law parameter's value",
       [](TestHost& h, OBInterface* m) {
         OBInterface* r = add(h, m, "addreaction", {h.str("A -> B")});
         OBInterface* law = add(h, r, "addkineticlaw", {h.str("MassAction")});
         // 4.9406564584124654e-324 is the smallest positive double. The rule row below writes it
         // as 5e-324, which reads as the same value.
         add(h, law, "addparameter", {h.str("kf"), h.num(4.9406564584124654e-324)});
         h.set(law, "ParameterVariableNames", h.cell({h.str("kf")}));
       },
       [](const SBMLDocument& d) { return modelOf(d).getReaction(0)->getKineticLaw()->getParameter(0)->getValue(); },
       4.9406564584124654e-324},
      {"a number of a rule below the normal doubles",
       [](TestHost& h, OBInterface* m) { add(h, m, "addrule", {h.str("p = 5.7e-313"), h.str("repeatedAssignment")}); },
       [](const SBMLDocument& d) { return firstReal(modelOf(d).getRule(0)->getMath()); }, tiny},
      {"the smallest double in a rule",
       [](TestHost& h, OBInterface* m) { add(h, m, "addrule", {h.str("p = 5e-324"), h.str("repeatedAssignment")}); },
       [](const SBMLDocument& d) { return firstReal(modelOf(d).getRule(0)->getMath()); }, 4.9406564584124654e-324},
  };
  // A formula's number is written in its shortest text that reads back as
  // it (libSBML reads a formula's subnormal number from any text of it).
  for (const auto& [formula, written] : {std::pair{"p = 5e-324", "> 5e-324 <"}, {"p = 5.7e-313", "> 5.7e-313 <"}}) {
    SCOPED_TRACE(formula);
    OBInterface* m = base(host(), {"p"});
    add(host(), m, "addrule", {host().str(formula), host().str("repeatedAssignment")});
    const std::string text = writeText(m);
    EXPECT_NE(text.find(written), std::string::npos) << text;
    EXPECT_LT(text.size(), 4000u) << text;
    host().call(getOBIRoot(), "reset");
  }
  // Both tables run through the same loop, each row with a fresh base model that has parameter p
  // and a host reset after it.
  for (std::span<const NumberRow> rows : {std::span<const NumberRow>(numberRows), std::span<const NumberRow>(tinyRows)}) {
    for (const NumberRow& row : rows) {
      SCOPED_TRACE(row.what);
      OBInterface* m = base(host(), {"p"});
      row.set(host(), m);
      const std::string text = writeText(m);
      const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
      ASSERT_NE(document->getModel(), nullptr) << text;
      // A row whose subnormal value were written in the refused text would show up here as an
      // error of the parsed document.
      EXPECT_EQ(document->getNumErrors(LIBSBML_SEV_ERROR), 0u) << text;
      // Exact equality: a value that loses even its last bit fails.
      EXPECT_EQ(row.written(*document), row.expected) << text;
      host().call(getOBIRoot(), "reset");
    }
  }
}

// A species reference whose species libSBML refuses (an id that is not an
// SBML id) is left out with the warning that names the attribute, the value
// and the reaction, as every refused setter of a write is.  A species whose
// ID is taken away takes a fresh one (a component of a model always holds
// an id of its own), which its reference names.
TEST_F(SbmlWriteTableTest, ARefusedSpeciesReferenceIsAWarning) {
  // warned is the text that the AttributeNotWritten warning must contain when the species is
  // refused.
  struct IdRow {
    const char* id;
    const char* warned;  // null: the reference is written
  };
  // One species gets an ID with spaces, which is not an SBML id; the other has its ID taken away
  // by setID(nullptr).
  for (const IdRow& row : {IdRow{"not an id", "species 'not an id' of reaction"}, IdRow{nullptr, nullptr}}) {
    SCOPED_TRACE(row.warned ? row.warned : "no ID");
    OBInterface* m = base(host());
    add(host(), m, "addreaction", {host().str("A -> B")});
    KelborComponent* species = componentOf(named(host(), m, "A"));
    species->setID(row.id);
    host().clearLogs();
    const std::string text = writeText(m);
    size_t references = 0;
    // Only AttributeNotWritten warnings that contain the row's text are counted, and the refused
    // case must have exactly one.
    for (const hbRecordedWarning& w : host().warnings()) {
      if (w.id != "Kestrion:SBMLAttributeNotWritten") continue;
      if (row.warned && w.text.find(row.warned) != std::string::npos) ++references;
    }
    EXPECT_EQ(references, row.warned ? 1u : 0u) << text;
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
    ASSERT_NE(document->getModel(), nullptr) << text;
    const Reaction* r = modelOf(*document).getReaction(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->getNumReactants(), 1u);
    // A refused species leaves the reactant in place without a species attribute, rather than
    // dropping the reference.
    if (row.warned) {
      EXPECT_FALSE(r->getReactant(0)->isSetSpecies());
    } else {
      // After the write the component holds a non-empty fresh ID, and the reactant must name
      // exactly that ID.
      ASSERT_TRUE(species->getID() && *species->getID());
      EXPECT_EQ(r->getReactant(0)->getSpecies(), species->getID());
    }
    // B is unaffected either way and is written as a product of stoichiometry 1.
    ASSERT_EQ(r->getNumProducts(), 1u);
    EXPECT_EQ(r->getProduct(0)->getStoichiometry(), 1.0);
    host().call(getOBIRoot(), "reset");
  }
}

// Runs every rule-table row through checkRow. Logs are cleared and the host reset after each row,
// so no components or warnings carry into the next.
TEST_F(SbmlWriteTableTest, RulesEventsAndTheirVariablesAreWrittenAsTheyMean) {
  for (const Row& row : ruleRows()) {
    SCOPED_TRACE(row.what);
    checkRow(row);
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

// Runs every general-table row through checkRow, with the same clearing and reset after each row.
TEST_F(SbmlWriteTableTest, WrittenModelsAreValidAndReadBackTheSame) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    checkRow(row);
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
}

}  // namespace
}  // namespace sbmltest
