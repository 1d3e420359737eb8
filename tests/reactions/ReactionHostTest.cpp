// The host class "Reaction" driven as a user would: "addreaction" with
// every form of the equation grammar, the reaction's properties, display,
// creation and destruction, and the propagation of model changes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>
#include <obk/Vector.hpp>
#include <obk/obk.hpp>

#include "ReactionHostFixture.hpp"
#include "support/ClassTable.hpp"
#include "expressions/ReactionExpression.hpp"
#include "kinetics/BKineticLaw.hpp"

namespace rtest {
namespace {

using Strings = std::vector<std::string>;
using Numbers = std::vector<double>;

// The class definition as the user sees it: the nineteen properties in
// order with their host types, who may set them and their help texts, and
// the thirteen methods in order with their signatures.
TEST_F(ReactionHostTest, ClassTableAsTheUserSeesIt) {
  OBClass* cls = obkRequireClass("Reaction");
  EXPECT_STREQ(cls->getFullName(), "Kestrion.Reaction");
  expectPropertyTable(cls, {
      {"Active", "bool", true},           {"Annotation", "string", true},
      {"AnnotationFull", "string", false}, {"FastThreshold", "double", true},
      {"FullyQualifiedName", "string", false}, {"ID", "string", false},
      {"Name", "string", true},           {"Notes", "string", true},
      {"Parent", "handle", false},        {"Products", "handle vector", false},
      {"Reactants", "handle vector", false}, {"Reaction", "string", true},
      {"ReactionRate", "string", true},   {"Reversible", "bool", true},
      {"Stoichiometry", "NReals", true},  {"KineticLaw", "handle", false},
      {"Tag", "string", true},            {"Type", "string", false},
      {"UserData", "PELLAM array", true},
      {"MetaId", "string", false, "This is a hidden property; only for serialize purposes."}});
  // These three properties hold handles or handle vectors, yet each reports that it cannot contain
  // OBInterfaces; the trace names the property that fails.
  for (const char* holdsHandles : {"KineticLaw", "Products", "Reactants"}) {
    SCOPED_TRACE(holdsHandles);
    EXPECT_FALSE(cls->getProperty(holdsHandles)->canContainOBInterfaces());
  }
  // One expected help text. When whole is false, only the start of the description is compared, so
  // longer help can follow the given text without breaking the test.
  struct HelpRow {
    const char* property;
    const char* text;
    bool whole;  // the whole text, else its beginning
  };
  const HelpRow help[] = {
      {"Active", "Active indicates if a component is used during simulation.", true},
      {"FastThreshold",
       "Indicate if the reaction is 'fast' compared to other reaction in the kstrmodel.", true},
      {"Products",
       "Products is a 1-by-n species object array that indicates the\n   species that are changed "
       "by the reaction.",
       false},
      {"Reactants", "Reactants is a 1-by-n species object array with species in the\n   reaction.",
       false},
      {"Reaction", "Property to indicate the reaction represented in the reaction\n   object.", false},
      {"ReactionRate", "Property to define the reaction rate equation.", false},
      {"Reversible", "Property to define whether a reaction is reversible or irreversible.", false},
      {"Stoichiometry", "Property to specify the species coefficients in a reaction.", false},
      {"KineticLaw",
       "KineticLaw defines the kinetics used to determine the reaction\n   rate that is specified "
       "in the ReactionRate property of the reaction\n   object.",
       false},
      {"AnnotationFull", "Full annotation with tags", true}};
  // Each row is looked up by property name, so the order of this table need not follow the class's
  // property order.
  for (const HelpRow& row : help) {
    SCOPED_TRACE(row.property);
    const std::string text = cls->getProperty(row.property)->getDescription();
    if (row.whole) {
      EXPECT_EQ(text, row.text);
    } else {
      // rfind with a start position of 0 can only match at index 0, so it returns 0 exactly when
      // the description begins with row.text and npos otherwise. For example, "Property to define
      // the reaction rate equation." followed by more text gives 0.
      EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
    }
  }
  // Worked examples inside the longer help texts are found anywhere in the description, not only
  // at its start.
  EXPECT_NE(std::string(cls->getProperty("Reaction")->getDescription())
                .find("glucose + 2 ADP + 2 Pi -> 2 lactic acid + 2 ATP + 2 H2O"),
            std::string::npos);
  EXPECT_NE(std::string(cls->getProperty("Stoichiometry")->getDescription())
                .find("A -> null has a stoichiometry value of [-1]"),
            std::string::npos);

  using Signatures = std::vector<std::string>;
  // The methods are compared by index, so this list must keep the order in which the class reports
  // them. Within each entry the signatures are also in reported order.
  const std::pair<const char*, Signatures> methods[] = {
      {"addkineticlaw", {"(handle, PELLAM array...) -> handle"}},
      {"addproduct", {"(handle, PELLAM array...) -> handle vector"}},
      {"addreactant", {"(handle, PELLAM array...) -> handle vector"}},
      {"copyobj", {"(handle, handle) -> handle", "(handle) -> handle"}},
      {"copy", {"(handle)"}},
      {"display", {"(handle)", "(handle vector)"}},
      {"help", {"(handle, string)"}},
      {"parserate", {"(handle) -> PELLAM array", "(handle, PELLAM array, bool) -> PELLAM array"}},
      {"rmproduct", {"(handle, PELLAM array) -> handle", "(handle) -> handle"}},
      {"rmreactant", {"(handle, PELLAM array) -> handle", "(handle) -> handle"}},
      {"resolveobject", {"(handle, string) -> handle", "(handle, string, bool) -> handle vector"}},
      {"privategetusages", {"(handle, handle) -> string vector"}},
      {"verifyrate", {"(handle, bool)"}}};
  const auto& methodInfos = cls->getMethods();
  // The count is asserted first so that methods[i] in the loop never reads past the end of the
  // expected array.
  ASSERT_EQ(methodInfos.size(), std::size(methods));
  for (size_t i = 0; i < methodInfos.size(); ++i) {
    SCOPED_TRACE(methods[i].first);
    EXPECT_STREQ(methodInfos[i]->getName(), methods[i].first);
    Signatures signatures;
    // Each signature is turned into its text form, such as "(handle) -> handle", so overloads
    // compare as plain strings in the order they are given.
    for (const OBMethodSignature* sig : methodInfos[i]->getMethodSignatures()) {
      signatures.push_back(sig->toString());
    }
    EXPECT_EQ(signatures, methods[i].second);
  }
  // There is exactly one constructor. It takes a variable list of host values.
  ASSERT_EQ(cls->getConstructorSignatures().size(), 1u);
  EXPECT_EQ(cls->getConstructorSignatures()[0]->toString(), "(PELLAM array...)");
}

TEST_F(ReactionHostTest, MissingSpeciesAreCreatedInTheRightCompartment) {
  OBInterface* m = model();
  // No compartment yet: the model makes "unnamed".
  OBInterface* r1 = addReaction(m, "A + 2 B -> C");
  EXPECT_EQ(equation(r1), "A + 2 B -> C");
  EXPECT_EQ(namesOf(host().get(r1, "Reactants")), (Strings{"A", "B"}));
  EXPECT_EQ(namesOf(host().get(r1, "Products")), (Strings{"C"}));
  EXPECT_EQ(numbersOf(host().get(r1, "Stoichiometry")), (Numbers{-1, -2, 1}));
  // The single compartment checked here is the one the model made for the unqualified names A, B
  // and C.
  ASSERT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
  EXPECT_NE(species(m, "A"), nullptr);
  EXPECT_EQ(kelbor(m)->getCompartmentInTreeAt(0)->getName(), "unnamed");

  // One compartment: unqualified names find or join it.
  OBInterface* r2 = addReaction(m, "C <-> [Complex X]");
  EXPECT_EQ(equation(r2), "C <-> [Complex X]");
  EXPECT_TRUE(host().get(r2, "Reversible") && qxGetLogicals(host().get(r2, "Reversible"))[0]);
  // Four species now exist: A, B and C from r1, plus [Complex X], which r2 made in the same
  // compartment. C was found, not made again.
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 4u);

  // A qualifier naming a new compartment creates it; from then on the
  // model has two compartments and every equation is qualified.
  OBInterface* r3 = addReaction(m, "unnamed.C -> 3 nucleus.[Complex X]");
  EXPECT_EQ(equation(r3), "unnamed.C -> 3 nucleus.[Complex X]");
  EXPECT_EQ(equation(r1), "unnamed.A + 2 unnamed.B -> unnamed.C");
  EXPECT_EQ(equation(r2), "unnamed.C <-> unnamed.[Complex X]");
  EXPECT_NE(species(m, "nucleus.[Complex X]"), nullptr);
  // Only nucleus.[Complex X] is new, because unnamed.C already existed, so the count goes from 4
  // to 5.
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 5u);
  // A has no qualifier while two compartments exist, so the whole equation is refused. The
  // reaction count staying at 3 shows that no reaction was added.
  expectHostError([&] { addReaction(m, "A -> nucleus.D"); },
                  "Kestrion:ReactionManipulator:EmptyCompartmentName");
  EXPECT_EQ(kelbor(m)->getNumReactions(), 3u);
}

// A qualifier that names a compartment the model lacks makes it.  When the
// model then holds two or more compartments a species name without
// qualifier has no compartment to join, so the change is refused before
// anything is made, on every path that takes species names.
struct UnqualifiedCase {
  const char* label;
  bool oneCompartment;  // the model holds "cell" (else no compartment)
  // Each change gets the fixture, the model and a reaction already made as "null -> null", so both
  // model-level and reaction-level paths can be driven.
  std::function<void(ReactionHostTest&, OBInterface* m, OBInterface* r)> change;
};

TEST_F(ReactionHostTest, NameWithoutQualifierIsRefusedWhenQualifiersMakeTheSecondCompartment) {
  using T = ReactionHostTest;
  // Calls addreaction through the engine entry point with the model's handle prepended to the
  // given arguments. One output slot is requested, and whatever lands in it is destroyed, because
  // only the refusal matters here.
  auto addreaction = [](T& t, OBInterface* m, std::initializer_list<qxArray*> args) {
    std::vector<qxArray*> all = {t.host().handle(m)};
    all.insert(all.end(), args.begin(), args.end());
    qxArray* outs[1] = {nullptr};
    obkCallMethod("addreaction", 1, outs, static_cast<int>(all.size()), all.data());
    qxDestroyArray(outs[0]);
  };
  // With "cell" present, the qualifier x makes a second compartment, so the unqualified N has
  // nowhere to go. Each entry reaches that state by a different route: equation text, the Reaction
  // property, name lists, or the add methods.
  const std::vector<UnqualifiedCase> cases = {
      {"equation", true,
       [&](T& t, OBInterface* m, OBInterface*) { addreaction(t, m, {t.host().str("x.C -> N")}); }},
      {"equation, unqualified first", true,
       [&](T& t, OBInterface* m, OBInterface*) { addreaction(t, m, {t.host().str("N -> x.C")}); }},
      {"Reaction property", true,
       [](T& t, OBInterface*, OBInterface* r) {
         t.host().set(r, "Reaction", t.host().str("x.C -> N"));
       }},
      {"lists", true,
       [&](T& t, OBInterface* m, OBInterface*) {
         addreaction(t, m, {t.host().cell({t.host().str("x.C")}), t.host().str("N")});
       }},
      {"lists with stoichiometry", true,
       [&](T& t, OBInterface* m, OBInterface*) {
         // Names alternate with their stoichiometries here; N comes first and x.C second.
         addreaction(t, m, {t.host().str("N"), t.host().num(1), t.host().str("x.C"),
                            t.host().num(2)});
       }},
      {"addreactant", true,
       [](T& t, OBInterface*, OBInterface* r) {
         t.host().call(r, "addreactant", {t.host().cell({t.host().str("x.C"), t.host().str("N")})},
                       1);
       }},
      {"addproduct", true,
       [](T& t, OBInterface*, OBInterface* r) {
         t.host().call(r, "addproduct", {t.host().cell({t.host().str("N"), t.host().str("x.C")})},
                       1);
       }},
      {"two qualifiers in an empty model", false,
       [&](T& t, OBInterface* m, OBInterface*) {
         // In an empty model, c1 and c2 together would make two compartments, so the unqualified C
         // is refused even though no compartment existed before.
         addreaction(t, m, {t.host().str("c1.A -> c2.B + C")});
       }},
      {"addreactant, two qualifiers in an empty model", false,
       [](T& t, OBInterface*, OBInterface* r) {
         t.host().call(r, "addreactant",
                       {t.host().cell({t.host().str("C"), t.host().str("c1.A"), t.host().str("c2.B")})},
                       1);
       }},
      {"species object of another model's compartment", true,
       [&](T& t, OBInterface* m, OBInterface*) {
         // The species is passed as an object handle rather than as a name, and belongs to
         // compartment x of a different model. The unqualified N next to it still leads to the
         // same refusal.
         OBInterface* other = t.host().construct("Model", {t.host().str("other")});
         OBInterface* x = t.one(other, "addcompartment", {t.host().str("x")});
         OBInterface* c = t.one(x, "addspecies", {t.host().str("C")});
         addreaction(t, m, {t.host().handles({c}), t.host().str("N")});
       }},
  };
  for (const UnqualifiedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts from a new model named "m". The root is reset at the end of the loop body
    // before the next one is made.
    OBInterface* m = model("m");
    if (c.oneCompartment) call1(m, "addcompartment", {host().str("cell")});
    OBInterface* r = addReaction(m, "null -> null");
    // The compartment count is taken before the change, so the check after it shows that the
    // refused change made no compartment. The species count, reaction count and text show that
    // nothing else was made either.
    const uint64_t compartments = kelbor(m)->getNumCompartmentsInTree();
    expectHostError([&] { c.change(*this, m, r); },
                    "Kestrion:ReactionManipulator:EmptyCompartmentName",
                    "The model contains more than one compartment. In this situation all species "
                    "must be defined as COMPARTMENT_NAME.SPECIES_NAME.");
    EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), compartments);
    EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 0u);
    EXPECT_EQ(kelbor(m)->getNumReactions(), 1u);
    EXPECT_EQ(equation(r), "null -> null");
    host().call(getOBIRoot(), "reset");
  }
}

// "null" stands for no species, so it has no compartment: a qualifier on it
// is refused before anything is made, wherever the equation comes from.
TEST_F(ReactionHostTest, NullTakesNoQualifier) {
  // Both the dotted and the bracketed qualifier forms are refused. So is a qualifier on a null
  // that stands alone on its side.
  const std::vector<const char*> equations = {"x.null -> A", "A -> [x].null", "x.null -> null"};
  for (const char* text : equations) {
    SCOPED_TRACE(text);
    OBInterface* m = model("m");
    call1(m, "addcompartment", {host().str("cell")});
    // The refusal comes through addreaction first. Then a blank reaction is made so the same text
    // can be tried through the Reaction property.
    expectHostError([&] { addReaction(m, text); }, "Kestrion:ReactionManipulator:NullSpeciesError",
                    "'null' takes no compartment qualifier.");
    OBInterface* r = addReaction(m, "null -> null");
    expectHostError([&] { host().set(r, "Reaction", host().str(text)); },
                    "Kestrion:ReactionManipulator:NullSpeciesError");
    EXPECT_EQ(equation(r), "null -> null");
    // Still only "cell": the qualifier x in the refused text made no compartment, and A made no
    // species.
    EXPECT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
    EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 0u);
    host().call(getOBIRoot(), "reset");
  }
}

// When the qualifiers make the model's only compartment, every name joins
// it, whatever the order of the terms; every term is bound to its species.
struct OneCompartmentCase {
  const char* label;
  // For the addreactant case, the names are split on ';' before they are passed. In the equation
  // case the text is used as it stands.
  const char* reactants;  // the addreactant names, ";"-separated, or an equation
  bool equation;
  // Names are unqualified because the model ends with a single compartment.
  Strings pqns;            // the reaction's species, reactants then products
};

TEST_F(ReactionHostTest, QualifierMakingTheOnlyCompartmentTakesEveryName) {
  const std::vector<OneCompartmentCase> cases = {
      {"equation", "A + c1.B -> C", true, {"A", "B", "C"}},
      {"equation, qualifier last", "A -> C + c1.B", true, {"A", "C", "B"}},
      {"addreactant", "A;c1.B", false, {"A", "B"}},
  };
  for (const OneCompartmentCase& c : cases) {
    SCOPED_TRACE(c.label);
    OBInterface* m = model("m");
    // Cases that use addreactant start from an empty reaction, so the only compartment comes from
    // the qualifier in the names.
    OBInterface* r = addReaction(m, c.equation ? c.reactants : "null -> null");
    if (!c.equation) {
      std::vector<qxArray*> names;
      std::string list = c.reactants;
      // Splits the list on ';'. For "A;c1.B": at=0 finds ';' at 1 and gives "A", then at=2; the
      // next find returns npos, substr(2, npos-2) gives "c1.B", and at becomes npos, which ends
      // the loop.
      for (size_t at = 0; at != std::string::npos;) {
        const size_t end = list.find(';', at);
        names.push_back(host().str(list.substr(at, end - at).c_str()));
        at = end == std::string::npos ? end : end + 1;
      }
      // Only the first two names are sent, which covers the single addreactant case with its two
      // names.
      host().call(r, "addreactant", {host().cell({names[0], names[1]})}, 1);
    }
    // Whatever the order of the terms, A, C and B all joined c1 rather than causing a second
    // compartment to be made.
    ASSERT_EQ(kelbor(m)->getNumCompartmentsInTree(), 1u);
    EXPECT_EQ(kelbor(m)->getCompartmentInTreeAt(0)->getName(), "c1");
    Strings species = pqnsOf(host().get(r, "Reactants"));
    for (const std::string& p : pqnsOf(host().get(r, "Products"))) species.push_back(p);
    EXPECT_EQ(species, c.pqns);
    // Each term of the stored equation is bound to a species, including the names that came before
    // the qualifier that made c1.
    EXPECT_TRUE(reaction(r)->getEquation().doAllTokensResolve()) << equation(r);
    host().call(getOBIRoot(), "reset");
  }
}

// "2.5.3 A" is no stoichiometry followed by a species: the second "." makes
// the token a name, so the equation names the species "2.5.3 A", which
// "addreaction" creates with stoichiometry 1.
TEST_F(ReactionHostTest, NumberWithTwoDotsStartsASpeciesName) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "2.5.3 A -> B");
  // The name contains spaces, so the equation shows it in brackets.
  EXPECT_EQ(equation(r), "[2.5.3 A] -> B");
  EXPECT_EQ(namesOf(host().get(r, "Reactants")), (Strings{"2.5.3 A"}));
  // -1 for the reactant and 1 for B: none of "2.5.3" was taken as a stoichiometry.
  EXPECT_EQ(numbersOf(host().get(r, "Stoichiometry")), (Numbers{-1, 1}));
  EXPECT_NE(species(m, "[2.5.3 A]"), nullptr);
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 2u);
}

// A species name that begins with a digit or a sign is most likely a
// stoichiometry typed against the name or a negative one: the species is
// made as named, with a warning; a species that exists already is not.
struct NumberLikeNameCase {
  const char* equation;
  Strings warned;  // the names the warnings give
};

TEST_F(ReactionHostTest, SpeciesMadeWithANumberLikeNameWarn) {
  // "2 A" and "A2" give no warning: the first is a stoichiometry of 2 separated by a space, and
  // the second begins with a letter.
  const std::vector<NumberLikeNameCase> cases = {
      {"-2 A -> B", {"-2 A"}},
      {"2A -> B", {"2A"}},
      {"+1 X -> 3Y + Z", {"+1 X", "3Y"}},
      {"2 A -> B", {}},
      {"A2 -> B", {}},
  };
  for (const NumberLikeNameCase& c : cases) {
    SCOPED_TRACE(c.equation);
    OBInterface* m = model();
    // The logs are cleared before each case so that only this addreaction's warnings are
    // collected.
    host().clearLogs();
    addReaction(m, c.equation);
    Strings warned;
    for (const auto& w : host().warnings()) {
      EXPECT_EQ(w.id, "Kestrion:ReactionManipulator:SpeciesNameBeginsWithNumber");
      // The warned name is the text between the first pair of single quotes in the message; for
      // the text checked below, that gives "4C".
      const size_t open = w.text.find('\'');
      warned.push_back(w.text.substr(open + 1, w.text.find('\'', open + 1) - open - 1));
    }
    EXPECT_EQ(warned, c.warned);
    host().call(getOBIRoot(), "reset");
  }
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "2A -> B");
  host().clearLogs();
  // "2A" already exists as the reactant, so only the newly made "4C" warns.
  host().call(r, "addproduct", {host().cell({host().str("2A"), host().str("4C")})}, 1);
  ASSERT_EQ(host().warnings().size(), 1u);
  EXPECT_EQ(host().warnings()[0].text,
            "Warning: The species '4C' is created with a name that begins with a digit or a sign.\n"
            " A stoichiometry is a positive number written before the species name and separated\n"
            " from it by a space, for example '2 A'.");
  // The added products follow B in the order given, both bracketed, and "2A" now appears on both
  // sides.
  EXPECT_EQ(equation(r), "[2A] -> B + [2A] + [4C]");
}

TEST_F(ReactionHostTest, EquationsWithPropertyValuePairs) {
  OBInterface* m = model();
  OBInterface* k = call1(m, "addparameter", {host().str("k")});
  // Property-value pairs follow the equation in the same call, and the Name and ReactionRate pairs
  // are both applied.
  OBInterface* r = call1(m, "addreaction", {host().str("A -> B"), host().str("Name"),
                                            host().str("r1"), host().str("ReactionRate"),
                                            host().str("k*A")});
  EXPECT_EQ(host().getString(r, "Name"), "r1");
  EXPECT_EQ(rate(r), "k*A");
  // The token k in the rate is bound to the parameter made before the reaction.
  EXPECT_EQ(reaction(r)->getReactionRateExpression()->getResolvedComponent("k"), componentOf(k));
  EXPECT_TRUE(reaction(r)->getReactionRateExpression()->doAllTokensResolve());
  EXPECT_EQ(host().getString(r, "Type"), "reaction");
  EXPECT_EQ(objectOf(host().get(r, "Parent")), m);
}

TEST_F(ReactionHostTest, ReactionPropertyAppliesEquationsFromTheUserOnly) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  host().set(r, "Reaction", host().str("2 A + B -> C"));
  EXPECT_EQ(equation(r), "2 A + B -> C");
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 3u);
  // The fourth argument marks the set as the engine's own. The equation is left as it was.
  host().set(r, "Reaction", host().str("D -> E"), true);  // the engine's own set is ignored
  EXPECT_EQ(equation(r), "2 A + B -> C");
  // "A + -> B" has an empty term after "+", so the text fails to parse, and the equation stays as
  // it was.
  expectHostError([&] { host().set(r, "Reaction", host().str("A + -> B")); },
                  "Kestrion:REACTION_PARSE_ERROR",
                  "Invalid Reaction value. Spaces are required before and after species names "
                  "and stoichiometric values, for example, 2 A + B -> 2 C. Stoichiometric values "
                  "must be greater than zero. Type 'help Kestrion.Model.addreaction' for more "
                  "information.");
  EXPECT_EQ(equation(r), "2 A + B -> C");
  // A species dropped from the equation stays in the model.
  host().set(r, "Reaction", host().str("A -> null"));
  // Dropping B and C empties the product list, yet all three species remain in the model.
  EXPECT_EQ(namesOf(host().get(r, "Products")), Strings{});
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 3u);
}

struct StoichCase {
  Numbers values;
  const char* shown;  // null: refused
};

TEST_F(ReactionHostTest, StoichiometryProperty) {
  OBInterface* m = model();
  // Values run reactants then products, with reactants negative: 3 H and A give -3 and -1, while 2
  // C and F give 2 and 1.
  OBInterface* r = addReaction(m, "3 H + A -> 2 C + F");
  EXPECT_EQ(numbersOf(host().get(r, "Stoichiometry")), (Numbers{-3, -1, 2, 1}));
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // Every refused case below reports the same id and message, whether it has the wrong count, a
  // positive reactant, a zero, a NaN or an infinity.
  const std::vector<StoichCase> cases = {
      {{-2, -1, 2, 3}, "2 H + A -> 2 C + 3 F"},
      {{-3, 1, 2, 1}, nullptr},
      {{-3, -1, 2}, nullptr},
      {{-3, -1, 0, 1}, nullptr},
      {{0, -1, 2, 1}, nullptr},
      {{-3, nan, 2, 1}, nullptr},
      {{-3, -1, 2, inf}, nullptr},
      {{-0.5, -1, 2, 1.5}, "0.5 H + A -> 2 C + 1.5 F"},
  };
  for (const StoichCase& c : cases) {
    const std::string before = equation(r);
    // A 1-by-n real row, one value per term, copied from the case.
    qxArray* value = qxCreateDoubleMatrix(1, c.values.size(), qxREAL);
    std::copy(c.values.begin(), c.values.end(), qxGetPr(value));
    host().own(value);
    // Cases with shown text must be applied. Refused cases must leave the equation text unchanged.
    if (c.shown) {
      host().set(r, "Stoichiometry", value);
      EXPECT_EQ(equation(r), c.shown);
    } else {
      expectHostError([&] { host().set(r, "Stoichiometry", value); },
                      "Kestrion:STOICHIOMETRY_INVALIDSIZE",
                      "The number of reactants and products defined by the Stoichiometry value "
                      "must equal the number of reactants and products of the reaction.");
      EXPECT_EQ(equation(r), before);
    }
  }
  // The system's own callers: a wrong count changes nothing quietly, a
  // wrong sign is still refused.
  auto internalSet = [&](const Numbers& values) {
    qxArray* value = qxCreateDoubleMatrix(1, values.size(), qxREAL);
    std::copy(values.begin(), values.end(), qxGetPr(value));
    host().own(value);
    host().set(r, "Stoichiometry", value, true);
  };
  const std::string before = equation(r);
  // A wrong count from the engine, including an empty value, is ignored without an error, and the
  // text is kept.
  internalSet({-3, -1, 2});
  internalSet({});
  EXPECT_EQ(equation(r), before);
  // A positive value for a reactant is refused even on the engine's own path.
  expectHostError([&] { internalSet({-3, 1, 2, 1}); }, "Kestrion:STOICHIOMETRY_INVALIDSIZE");
  internalSet({-1, -1, 1, 1});
  EXPECT_EQ(equation(r), "H + A -> C + F");

  // The equation shows every digit a stoichiometry has, so that setting
  // the equation from its own text keeps it.
  internalSet({-1.0 / 3, -1, 1e-7, 1234567.25});
  // 1/3 is written with its full sixteen significant digits and 1e-7 in exponent form. Setting the
  // equation from this text then yields exactly the same numbers.
  EXPECT_EQ(equation(r), "0.3333333333333333 H + A -> 1e-07 C + 1234567.25 F");
  host().set(r, "Reaction", host().str(equation(r).c_str()));
  EXPECT_EQ(numbersOf(host().get(r, "Stoichiometry")), (Numbers{-1.0 / 3, -1, 1e-7, 1234567.25}));

  // A null side adds no entry: "A -> null" has the single value -1, and "null -> F" the single
  // value 1.
  OBInterface* decay = addReaction(m, "A -> null");
  EXPECT_EQ(numbersOf(host().get(decay, "Stoichiometry")), Numbers{-1});
  OBInterface* source = addReaction(m, "null -> F");
  EXPECT_EQ(numbersOf(host().get(source, "Stoichiometry")), Numbers{1});
}

// Setting "Reaction" to the reaction's own text changes nothing, whatever
// the stoichiometry: the text of each reads back as the same number (an
// exponent follows integer digits only, so "1.5e-07" is written "15e-08").
struct StoichTextCase {
  double value;
  const char* shown;  // the reactant's text in the equation
};

TEST_F(ReactionHostTest, EquationTextReadsBackEveryStoichiometry) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  const std::vector<StoichTextCase> cases = {
      {1.5e-07, "15e-08 A"},
      {2.5e-05, "25e-06 A"},
      {1.5e+06, "15e+05 A"},
      {2.5e+21, "25e+20 A"},
      {1e-05, "1e-05 A"},
      {1e+06, "1e+06 A"},
      {3e+21, "3e+21 A"},
      {1.0 / 3, "0.3333333333333333 A"},
      {1234567.25, "1234567.25 A"},
      {0.1, "0.1 A"},
      {1.2345678901234568e-300, "12345678901234568e-316 A"},
      {1.7976931348623157e308, "17976931348623157e+292 A"},
      {4.9406564584124654e-324, "494066e-329 A"},
      {2, "2 A"},
  };
  for (const StoichTextCase& c : cases) {
    SCOPED_TRACE(c.shown);
    // Two values: the reactant A, negated as reactants always are here, and the product B fixed at
    // 1.
    qxArray* value = host().own(qxCreateDoubleMatrix(1, 2, qxREAL));
    qxGetPr(value)[0] = -c.value;
    qxGetPr(value)[1] = 1;
    host().set(r, "Stoichiometry", value);
    const std::string text = equation(r);
    // For 1.5e-07, the digits "15" with exponent -8 give 15 × 10^-8, which is 1.5e-07. A single
    // digit such as 1e-05 keeps its usual form, and 2 has no exponent.
    EXPECT_EQ(text, std::string(c.shown) + " -> B");
    host().set(r, "Reaction", host().str(text.c_str()));
    EXPECT_EQ(equation(r), text);
    // The comparison is exact, so the text must read back to the same double, down to the smallest
    // subnormal value in the cases.
    EXPECT_EQ(numbersOf(host().get(r, "Stoichiometry")), (Numbers{-c.value, 1}));
    EXPECT_EQ(pqnsOf(host().get(r, "Reactants")), Strings{"A"});
    // Setting the text again made no new species: only A and B exist.
    EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 2u);
  }
}

// Edits that change no binding write a long reaction's text in place: after
// each, the text is the one the terms give, every term keeps its species,
// and later edits (a removal, the equation set from its own text) find
// every term where it stands.
TEST_F(ReactionHostTest, InPlaceEditsOfALongReactionKeepItsText) {
  OBInterface* m = model();
  call1(m, "addcompartment", {host().str("cell")});
  std::vector<std::pair<std::string, double>> reactants;
  // S7 is also the second product, so one species stands on both sides of the reaction.
  std::vector<std::pair<std::string, double>> products = {{"P", 1}, {"S7", 1}};
  // Forty names, S0 to S39, are passed in one addreactant call.
  qxArray* names = host().own(qxCreateCellMatrix(1, 40));
  for (int i = 0; i < 40; ++i) {
    reactants.emplace_back("S" + std::to_string(i), 1);
    qxSetCell(names, static_cast<size_t>(i), qxCreateString(reactants.back().first.c_str()));
  }
  // The reaction starts with no reactants, so addreactant alone builds the forty reactant terms in
  // order.
  OBInterface* r = addReaction(m, "null -> P + S7");
  host().call(r, "addreactant", {names}, 1);
  bool reversible = false;
  // Builds one side's expected text. A stoichiometry other than 1 is written as an integer before
  // the name; for example, {"S3", 2} gives "2 S3". Only whole values are used in this test.
  const auto side = [](const std::vector<std::pair<std::string, double>>& terms) {
    std::string text;
    for (const auto& [name, stoichiometry] : terms) {
      if (!text.empty()) text += " + ";
      if (stoichiometry != 1) text += std::to_string(static_cast<int>(stoichiometry)) + " ";
      text += name;
    }
    return text;
  };
  // Checks the full text, the order of the reactant species, every stoichiometry (reactants
  // negated, then products), and that every token is bound.
  const auto expectTerms = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(equation(r), side(reactants) + (reversible ? " <-> " : " -> ") + side(products));
    std::vector<std::string> pqns;
    for (const auto& term : reactants) pqns.push_back(term.first);
    EXPECT_EQ(pqnsOf(host().get(r, "Reactants")), pqns);
    Numbers values;
    for (const auto& term : reactants) values.push_back(-term.second);
    for (const auto& term : products) values.push_back(term.second);
    EXPECT_EQ(numbersOf(host().get(r, "Stoichiometry")), values);
    EXPECT_TRUE(reaction(r)->getReactionExpression()->doAllTokensResolve());
  };
  expectTerms("built");
  // Adding S3 again raises its existing term to 2 instead of adding a new term.
  host().call(r, "addreactant", {host().str("S3")}, 1);
  reactants[3].second = 2;
  expectTerms("added to an existing term");
  // S30 is raised by 2 and S3 by 1, both to 3, in one call.
  host().call(r, "addreactant", {host().cell({host().str("S30"), host().str("S3")}), host().nums({2, 1})}, 1);
  reactants[30].second = 3;
  reactants[3].second = 3;
  expectTerms("added to two existing terms at once");
  host().set(r, "Reversible", host().logical(true));
  reversible = true;
  expectTerms("made reversible");
  // Indices 0–39 are the reactants and 40–41 the products, so index 12 is S12 (set to -4) and
  // index 41 is the product S7 (set to 2).
  Numbers values = numbersOf(host().get(r, "Stoichiometry"));
  values[12] = -4;
  values[41] = 2;
  host().set(r, "Stoichiometry", host().own([&] {
    qxArray* a = qxCreateDoubleMatrix(1, values.size(), qxREAL);
    std::copy(values.begin(), values.end(), qxGetPr(a));
    return a;
  }()));
  reactants[12].second = 4;
  products[1].second = 2;
  expectTerms("one reactant and one product stoichiometry set");
  // The new name has a space, so both terms that show S7 are bracketed after the rename.
  host().set(species(m, "S7"), "Name", host().str("Seventh species"));
  reactants[7].first = "[Seventh species]";
  products[1].first = "[Seventh species]";
  expectTerms("a species on both sides renamed");
  host().set(r, "Reversible", host().logical(false));
  reversible = false;
  expectTerms("made irreversible");
  // Removing S20 shifts the later reactants down by one; the erase keeps the expected list in
  // step.
  host().call(r, "rmreactant", {host().str("S20")}, 1);
  reactants.erase(reactants.begin() + 20);
  expectTerms("a later term removed");
  const std::string text = equation(r);
  host().set(r, "Reaction", host().str(text.c_str()));
  expectTerms("set from its own text");
  // S0–S39 plus P make 41. S7 is counted once although it stands on both sides.
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 41u);
}

TEST_F(ReactionHostTest, ReversibleFastThresholdActiveAndRate) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  host().set(r, "Reversible", host().logical(true));
  EXPECT_EQ(equation(r), "A <-> B");
  host().set(r, "FastThreshold", host().num(0.125));
  EXPECT_EQ(qxGetScalar(host().get(r, "FastThreshold")), 0.125);
  host().set(r, "Active", host().logical(false));
  EXPECT_FALSE(reaction(r)->getActive());
  host().set(r, "ReactionRate", host().str("kf*A - kr*B"));
  EXPECT_EQ(rate(r), "kf*A - kr*B");
  // kf and kr do not exist yet. Adding them afterwards binds the existing rate without setting it
  // again.
  EXPECT_FALSE(reaction(r)->getReactionRateExpression()->doAllTokensResolve());
  call1(m, "addparameter", {host().str("kf")});
  call1(m, "addparameter", {host().str("kr")});
  EXPECT_TRUE(reaction(r)->getReactionRateExpression()->doAllTokensResolve());
  // Reactants and Products are set by the engine only.
  expectHostError([&] { host().set(r, "Products", host().handles({species(m, "A")})); },
                  "obk:PropertyAccessDenied");
  // The engine's own set is accepted, and A is appended after B as a product.
  host().set(r, "Products", host().handles({species(m, "A")}), true);
  EXPECT_EQ(equation(r), "A <-> B + A");
}

TEST_F(ReactionHostTest, DisplayTable) {
  OBInterface* m = model();
  OBInterface* r1 = addReaction(m, "A -> B");
  addReaction(m, "2 B <-> C");
  hbTestClearPrinted();
  host().call(r1, "display", {});
  // The index column is ten characters wide: "1" followed by nine spaces.
  EXPECT_EQ(hbTestPrinted(),
            "\n   Kestrion Reaction Array\n\n   Index:    Reaction:\n   1         A -> B\n\n");
  hbTestClearPrinted();
  host().call("display", {host().get(m, "Reactions")});
  EXPECT_EQ(hbTestPrinted(),
            "\n   Kestrion Reaction Array\n\n   Index:    Reaction:\n   1         A -> B\n"
            "   2         2 B <-> C\n\n");
}

TEST_F(ReactionHostTest, DisplayColumnsForTwoDigitRows) {
  OBInterface* m = model();
  for (int i = 0; i < 10; ++i) addReaction(m, "A -> B");
  hbTestClearPrinted();
  host().call("display", {host().get(m, "Reactions")});
  const std::string printed = hbTestPrinted();
  // The two-digit index takes one space fewer, so the reaction text starts in the same column: "9"
  // followed by nine spaces, "10" followed by eight.
  EXPECT_NE(printed.find("\n   9         A -> B\n   10        A -> B\n"), std::string::npos);
}

TEST_F(ReactionHostTest, CreationAndDestruction) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  OBInterface* a = species(m, "A");
  // A is used by the one reaction, so its count is 1.
  EXPECT_EQ(qxGetScalar(host().get(a, "InUseCount")), 1.0);
  // A species in use cannot be deleted.
  hbTestClearWarnings();
  // The refused destroy returns false and leaves a warning, which was cleared just before.
  EXPECT_FALSE(host().destroy(a));
  EXPECT_FALSE(hbTestWarnings().empty());
  // The compile flag is cleared first, so the check after the destroy shows that removing the
  // reaction set it.
  kelbor(m)->setCompileNeeded(false);
  EXPECT_TRUE(host().destroy(r));
  EXPECT_EQ(kelbor(m)->getNumReactions(), 0u);
  EXPECT_TRUE(kelbor(m)->getCompileNeeded());
  EXPECT_EQ(qxGetScalar(host().get(a, "InUseCount")), 0.0);
  EXPECT_EQ(qxGetNumberOfElements(host().get(m, "Reactions")), 0u);
  EXPECT_TRUE(host().destroy(a));

  // Made by the host directly: a free reaction, whatever the values given.
  OBInterface* free = host().construct("Reaction", {host().str("A -> B")});
  EXPECT_EQ(equation(free), "null -> null");
  EXPECT_EQ(objectOf(host().get(free, "Parent")), nullptr);
  EXPECT_TRUE(host().destroy(free));
}

// --- propagation ---------------------------------------------------------------------------

TEST_F(ReactionHostTest, RenamedSpeciesChangesEquationsAndRates) {
  OBInterface* m = model();
  call1(m, "addparameter", {host().str("k")});
  std::vector<OBInterface*> reactions = {addReaction(m, "A -> B"), addReaction(m, "2 A + B -> C"),
                                         addReaction(m, "C -> A")};
  host().set(reactions[0], "ReactionRate", host().str("k*A"));
  host().set(reactions[1], "ReactionRate", host().str("k*A*B"));
  host().set(reactions[2], "ReactionRate", host().str("k*C"));
  OBInterface* a = species(m, "A");
  // A appears in all three equations, so its count is 3. The rates do not add to it, as the same
  // count after the rename shows.
  EXPECT_EQ(qxGetScalar(host().get(a, "InUseCount")), 3.0);
  host().clearLogs();
  host().call(a, "rename", {host().str("Glc")});
  EXPECT_EQ(equation(reactions[0]), "Glc -> B");
  EXPECT_EQ(equation(reactions[1]), "2 Glc + B -> C");
  EXPECT_EQ(equation(reactions[2]), "C -> Glc");
  EXPECT_EQ(rate(reactions[0]), "k*Glc");
  EXPECT_EQ(rate(reactions[1]), "k*Glc*B");
  // The rate of the third reaction does not name A, so it is unchanged.
  EXPECT_EQ(rate(reactions[2]), "k*C");
  // Every reaction that shows the species told the host its new equation.
  size_t notices = 0;
  // Counts the post-set notices for the Reaction property. At least one is expected from each of
  // the three reactions.
  for (const OBEventRecord& e : host().postSetEvents()) {
    if (e.propName == "Reaction") ++notices;
  }
  EXPECT_GE(notices, 3u);
  EXPECT_EQ(qxGetScalar(host().get(a, "InUseCount")), 3.0);
}

TEST_F(ReactionHostTest, RenamedCompartmentChangesQualifiedNames) {
  OBInterface* m = model();
  OBInterface* cell = call1(m, "addcompartment", {host().str("cell")});
  call1(m, "addcompartment", {host().str("medium")});
  OBInterface* r = addReaction(m, "medium.Glc -> cell.Glc");
  // With two compartments, the rate's tokens are qualified, and renaming cell rewrites them as
  // well as the equation.
  host().set(r, "ReactionRate", host().str("2*medium.Glc - cell.Glc"));
  host().call(cell, "rename", {host().str("cytosol")});
  EXPECT_EQ(equation(r), "medium.Glc -> cytosol.Glc");
  EXPECT_EQ(rate(r), "2*medium.Glc - cytosol.Glc");
  EXPECT_TRUE(reaction(r)->getReactionRateExpression()->doAllTokensResolve());
}

TEST_F(ReactionHostTest, RemovedReactionLowersInUseCounts) {
  OBInterface* m = model();
  OBInterface* r1 = addReaction(m, "A -> B");
  OBInterface* r2 = addReaction(m, "A + B -> C");
  OBInterface* b = species(m, "B");
  // A is in both reactions, so its count is 2. Destroying r1 brings it to 1.
  EXPECT_EQ(qxGetScalar(host().get(species(m, "A"), "InUseCount")), 2.0);
  EXPECT_TRUE(host().destroy(r1));
  EXPECT_EQ(qxGetScalar(host().get(species(m, "A"), "InUseCount")), 1.0);
  // B was in r1, now destroyed, and is a reactant of r2. Removing it there brings its count to 0,
  // so it can be destroyed.
  host().call(r2, "rmreactant", {host().str("B")});
  EXPECT_EQ(qxGetScalar(host().get(b, "InUseCount")), 0.0);
  EXPECT_TRUE(host().destroy(b));
}

TEST_F(ReactionHostTest, RateNamingALaterParameterResolves) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "S -> P");
  host().set(r, "ReactionRate", host().str("Vm*S/(Km + S)"));
  // Vm and Km do not exist yet, and verifyrate leaves two entries on the stack, which is cleared
  // first so that only these are counted.
  kstr_stacked_clear();
  host().call(r, "verifyrate", {host().logical(true)});
  EXPECT_EQ(host().stacked().size(), 2u);
  OBInterface* vm = call1(m, "addparameter", {host().str("Vm")});
  call1(m, "addparameter", {host().str("Km")});
  EXPECT_TRUE(reaction(r)->getReactionRateExpression()->doAllTokensResolve());
  // Once Vm exists, the rate's reference to it counts as one use.
  EXPECT_EQ(qxGetScalar(host().get(vm, "InUseCount")), 1.0);
  kstr_stacked_clear();
  host().call(r, "verifyrate", {host().logical(true)});
  EXPECT_TRUE(host().stacked().empty());
}

// The Michaelis-Menten enzyme model, E + S <-> ES -> E + P.
TEST_F(ReactionHostTest, MichaelisMentenModel) {
  OBInterface* m = model("enzyme");
  call1(m, "addcompartment", {host().str("cell")});
  for (const char* name : {"kf", "kr", "kcat"}) call1(m, "addparameter", {host().str(name)});
  // The name and rate are given in the same call as the equation, after three parameters have been
  // made in the only compartment's model.
  OBInterface* binding = call1(m, "addreaction", {host().str("E + S <-> ES"), host().str("Name"),
                                                  host().str("binding"),
                                                  host().str("ReactionRate"),
                                                  host().str("kf*E*S - kr*ES")});
  OBInterface* catalysis =
      call1(m, "addreaction", {host().str("ES -> E + P"), host().str("Name"),
                               host().str("catalysis"), host().str("ReactionRate"),
                               host().str("kcat*ES")});
  // E, S, ES and P. E is shared by the two reactions rather than made twice.
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 4u);
  EXPECT_EQ(namesOf(host().get(catalysis, "Products")), (Strings{"E", "P"}));
  EXPECT_EQ(numbersOf(host().get(binding, "Stoichiometry")), (Numbers{-1, -1, 1}));
  for (OBInterface* r : {binding, catalysis}) {
    kstr_stacked_clear();
    host().call(r, "verifyrate", {host().logical(true)});
    EXPECT_TRUE(host().stacked().empty());
    // Any stacked message is printed with its id, so a failure shows what verifyrate reported.
    for (const auto& s : host().stacked()) ADD_FAILURE() << s.id << ": " << s.text;
  }
  // E is in both reactions, once in binding and once in catalysis, so its count is 2.
  EXPECT_EQ(qxGetScalar(host().get(species(m, "E"), "InUseCount")), 2.0);
  hbTestClearPrinted();
  host().call("display", {host().get(m, "Reactions")});
  EXPECT_NE(hbTestPrinted().find("1         E + S <-> ES\n   2         ES -> E + P\n"),
            std::string::npos);
}

}  // namespace
}  // namespace rtest
