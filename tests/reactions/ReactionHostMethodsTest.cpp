// The methods of the host class "Reaction": addreactant / addproduct,
// rmreactant / rmproduct, addkineticlaw, copyobj, parserate,
// resolveobject, privategetusages, with every error of their checks.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>
#include <obk/Vector.hpp>

#include "ReactionHostFixture.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/BAbstractKineticLaw.hpp"
#include "kinetics/BLibrary.hpp"
#include "quantities/BCompartment.hpp"
#include "support/TestThing.hpp"

namespace rtest {
namespace {

using Strings = std::vector<std::string>;
using Numbers = std::vector<double>;

// A species can be given as one name, as a cell of names with a stoichiometry array, or as species
// handles. Each call returns the added species in its one output and rewrites the equation text.
TEST_F(ReactionHostTest, AddReactantsAndProductsByNameAndObject) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  // "C" is not yet a species of the model, so addreactant makes it and lists it as the one added
  // species.
  std::vector<qxArray*> out = host().call(r, "addreactant", {host().str("C")}, 1);
  EXPECT_EQ(namesOf(out.at(0)), Strings{"C"});
  EXPECT_EQ(equation(r), "A + C -> B");
  out = host().call(r, "addproduct",
                    {host().cell({host().str("D"), host().str("B")}), host().nums({1, 2})}, 1);
  EXPECT_EQ(namesOf(out.at(0)), (Strings{"D", "B"}));
  // B was already a product with 1 and is given with 2, so its term becomes 1 + 2 = 3 B. D is new,
  // takes the default 1, and is written after the existing term.
  EXPECT_EQ(equation(r), "A + C -> 3 B + D");
  // D is now a product; given as a reactant handle with 0.5, it gets a reactant term of its own
  // and its product term is left as it was.
  out = host().call(r, "addreactant", {host().handles({species(m, "D")}), host().num(0.5)}, 1);
  EXPECT_EQ(equation(r), "A + C + 0.5 D -> 3 B + D");
  // "null" alone adds nothing.
  out = host().call(r, "addproduct", {host().str("null")}, 1);
  // The output holds no species, and the equation below is unchanged.
  EXPECT_EQ(qxGetNumberOfElements(out.at(0)), 0u);
  EXPECT_EQ(equation(r), "A + C + 0.5 D -> 3 B + D");
}

// One row of the error table. The label names the SCOPED_TRACE, args are what follows the reaction
// handle, and id and text are the expected error; a null text is passed on as an empty string.
struct AddErrorCase {
  const char* label;
  std::vector<qxArray*> args;
  const char* id;
  const char* text;
};

// Each bad call must raise before it changes anything: the equation is still "A -> B" after every
// case, and the model keeps its two species. So no name in a failing call is left behind as a
// species, whether made first or not, such as "C" next to "null" or the reserved "time".
TEST_F(ReactionHostTest, AddSpeciesErrorsChangeNothing) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  // A handle of the wrong class: the model's first compartment, so the handle check is reached
  // with a real object.
  OBInterface* compartment = kelbor(m)->getCompartmentInTreeAt(0)->getOBI();
  const char* secondArg =
      "Invalid syntax. The second argument must be a string, a cell array of strings, or a "
      "Kestrion species object array.";
  const char* stoich =
      "Invalid syntax. STOICH must be a positive double array with the same length as the "
      "species specified.";
  // The rows run through argument counts, kinds of species argument, stoichiometry values (zero,
  // negative, infinite, NaN, text), a length mismatch, and the name rules for null, reserved and
  // unparsable names.
  const std::vector<AddErrorCase> cases = {
      {"too many", {host().str("C"), host().num(1), host().num(2)},
       "Kestrion:ADDREACTANT_TOOMANYINPUTS", "Too many input arguments."},
      {"too few", {}, "Kestrion:ADDREACTANT_TOOFEWARGS",
       "Not enough input arguments. The species being added must be specified as a string, a "
       "cell array of strings or a Kestrion species object array."},
      {"number", {host().num(3)}, "Kestrion:ADDREACTANT_INVALIDSECONDARG", secondArg},
      {"cell of numbers", {host().cell({host().num(3)})}, "Kestrion:ADDREACTANT_INVALIDSECONDARG",
       secondArg},
      {"compartment handle", {host().handles({compartment})},
       "Kestrion:ADDREACTANT_INVALIDSECONDARG", secondArg},
      {"zero", {host().str("C"), host().num(0)}, "Kestrion:ADDREACTANT_INVALIDSTOICH", stoich},
      {"negative", {host().str("C"), host().num(-1)}, "Kestrion:ADDREACTANT_INVALIDSTOICH", stoich},
      {"infinite", {host().str("C"), host().num(HUGE_VAL)}, "Kestrion:ADDREACTANT_INVALIDSTOICH",
       stoich},
      {"NaN", {host().str("C"), host().num(std::nan(""))}, "Kestrion:ADDREACTANT_INVALIDSTOICH",
       stoich},
      {"text stoichiometry", {host().str("C"), host().str("1")},
       "Kestrion:ADDREACTANT_INVALIDSTOICH", stoich},
      {"length", {host().str("C"), host().nums({1, 2})}, "Kestrion:ADDREACTANT_SIZEMISMATCH",
       "The length of the species specified must equal the length of STOICH."},
      {"null and more", {host().cell({host().str("C"), host().str("null")})},
       "Kestrion:ReactionManipulator:NullSpeciesError", nullptr},
      {"qualified null", {host().str("x.null")}, "Kestrion:ReactionManipulator:NullSpeciesError",
       "'null' takes no compartment qualifier."},
      {"reserved name", {host().str("time")}, "Kestrion:ReactionManipulator:InvalidSpeciesName",
       nullptr},
      {"bad name", {host().str("C +")}, "Kestrion:ReactionManipulator:SpeciesParseError",
       "Invalid species name C +."},
  };
  for (const AddErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The reaction handle is the first argument, so each row's first value is the "second
    // argument" named in the messages.
    std::vector<qxArray*> args = {host().handle(r)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectHostError(
        [&] {
          qxArray* outs[1] = {nullptr};
          // obkCallMethod is called directly with exactly the row's arguments. The output slot
          // starts null and is destroyed after the call, so a filled output does not outlive the
          // lambda.
          obkCallMethod("addreactant", 1, outs, static_cast<int>(args.size()), args.data());
          qxDestroyArray(outs[0]);
        },
        c.id, c.text ? c.text : "");
    // This is checked after each case, so a partial edit by one row cannot be hidden by a later
    // one.
    EXPECT_EQ(equation(r), "A -> B");
  }
  // These are only A and B.
  EXPECT_EQ(kelbor(m)->getNumSpeciesInTree(), 2u);
  // The product side uses its own identifiers.
  expectHostError([&] { host().call(r, "addproduct", {host().num(1)}, 1); },
                  "Kestrion:ADDPRODUCT_INVALIDSECONDARG", secondArg);
}

// A reaction made without a model has species calls refused, but its equation text can still be
// set.
TEST_F(ReactionHostTest, SpeciesNeedTheReactionInAModel) {
  OBInterface* free = host().construct("Reaction");
  expectHostError([&] { host().call(free, "addreactant", {host().str("A")}, 1); },
                  "Kestrion:REACTION_NOT_IN_MODEL",
                  "The reaction must belong to a model before species can be added to it.");
  // A zero stoichiometry raises the stoichiometry error here, not REACTION_NOT_IN_MODEL. So the
  // argument checks run before the model check.
  expectHostError([&] { host().call(free, "addproduct", {host().str("A"), host().num(0)}, 1); },
                  "Kestrion:ADDPRODUCT_INVALIDSTOICH");
  // A reaction made on its own reads "null -> null", and the refused calls left it so.
  EXPECT_EQ(equation(free), "null -> null");
  // An equation is still accepted outside a model.
  host().set(free, "Reaction", host().str("A -> B"));
  EXPECT_EQ(equation(free), "A -> B");
  EXPECT_TRUE(host().destroy(free));
}

// When a species of one model is given to a reaction of another, it is matched by name there, or
// copied in with its compartment.
TEST_F(ReactionHostTest, SpeciesOfAnotherModelAreMatchedOrCopied) {
  OBInterface* m1 = model("m1");
  OBInterface* m2 = model("m2");
  call1(m1, "addcompartment", {host().str("cell")});
  addReaction(m1, "A + B -> C");
  OBInterface* r2 = addReaction(m2, "null -> null");
  // m2 starts with no compartment, so the copy below has to make one.
  EXPECT_EQ(kelbor(m2)->getNumCompartmentsInTree(), 0u);
  // A of m1 has no counterpart in m2: the compartment "cell" is made and
  // a copy of A placed in it.
  host().call(r2, "addproduct", {host().handles({species(m1, "A")})}, 1);
  OBInterface* copiedA = species(m2, "A");
  ASSERT_NE(copiedA, nullptr);
  // The species found in m2 is a different object from m1's A.
  EXPECT_NE(copiedA, species(m1, "A"));
  // The compartment made in m2 takes the name of A's compartment in m1.
  EXPECT_EQ(kelbor(m2)->getCompartmentInTreeAt(0)->getName(), "cell");
  // Given again, the same-named species of m2 is used.
  host().call(r2, "addproduct", {host().handles({species(m1, "A")})}, 1);
  // The second add merges with the existing term: 1 + 1 = 2 A.
  EXPECT_EQ(equation(r2), "null -> 2 A");
  // No second copy of A was made.
  EXPECT_EQ(kelbor(m2)->getNumSpeciesInTree(), 1u);
}

// A list of names changes the equation once: the terms are added (a name
// given twice adds to its term) and the host hears of the new equation one
// time.
TEST_F(ReactionHostTest, AddSpeciesListChangesTheEquationOnce) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  // Cleared so that only the events of the next call are counted.
  host().clearLogs();
  host().call(r, "addreactant",
              {host().cell({host().str("C"), host().str("D"), host().str("C"), host().str("A")}),
               host().nums({1, 2, 3, 0.5})},
              1);
  // Worked out: A was 1 and gains 0.5, giving 1.5. C is given twice, 1 + 3 = 4, and D gets 2. The
  // existing A stays first, and the new names follow in the order they are first given.
  EXPECT_EQ(equation(r), "1.5 A + 4 C + 2 D -> B");
  size_t heard = 0;
  // Each post-set event whose source is r and whose property is "Reaction" adds 1 through the
  // bool.
  for (const OBEventRecord& e : host().postSetEvents()) heard += e.source == r && e.propName == "Reaction";
  EXPECT_EQ(heard, 1u);
}

// Terms added one name per call to a long equation, new species and known
// ones, between removals: the equation reads as the same edits made in one
// call give it, each call is heard once, and every added species is used
// and followed through renames like the terms that were there before.
TEST_F(ReactionHostTest, AddingOneTermAtATimeToALongEquation) {
  OBInterface* m = model();
  // Both reactions start alike. "one" gets a name per call, and "all" gets the same 40 names in
  // one call.
  OBInterface* one = addReaction(m, "null -> P");
  OBInterface* all = addReaction(m, "null -> P");
  qxArray* batch = host().own(qxCreateCellMatrix(1, 40));
  for (int i = 0; i < 40; ++i) {
    const std::string name = "S" + std::to_string(i);
    // The cell takes the new string as its element i.
    qxSetCell(batch, static_cast<size_t>(i), qxCreateString(name.c_str()));
    host().clearLogs();
    // Each call makes the species S<i>, so by the batch call all 40 already exist and only terms
    // are added there.
    host().call(one, "addreactant", {host().str(name.c_str())}, 1);
    size_t heard = 0;
    for (const OBEventRecord& e : host().postSetEvents()) heard += e.source == one && e.propName == "Reaction";
    EXPECT_EQ(heard, 1u) << name;
  }
  host().call(all, "addreactant", {batch}, 1);
  // One call at a time and one call for all give the same reactant order, S0 through S39.
  EXPECT_EQ(equation(one), equation(all));
  // Known species, one also a reactant already, and one with a
  // stoichiometry; then a removed reactant comes back at the end.
  for (OBInterface* r : {one, all}) {
    // S3 is already a reactant; on the product side it is a separate term.
    host().call(r, "addproduct", {host().str("S3")}, 1);
    host().call(r, "addproduct", {host().str("S7"), host().num(2)}, 1);
    host().call(r, "rmreactant", {host().str("S5")}, 1);
    // Removed and added again, S5 moves to the end of the reactants, as the expected text below
    // shows.
    host().call(r, "addreactant", {host().str("S5")}, 1);
  }
  std::string reactants;
  // Expected reactants: S0 to S39 without S5, each followed by " + ", and then S5 written last.
  for (int i = 0; i < 40; ++i) {
    if (i != 5) reactants += "S" + std::to_string(i) + " + ";
  }
  EXPECT_EQ(equation(one), reactants + "S5 -> P + S3 + 2 S7");
  EXPECT_EQ(equation(all), equation(one));
  const auto inUse = [&](const char* name) {
    return dynamic_cast<BSpecies*>(componentOf(species(m, name)))->getInUseCount();
  };
  // The count goes by reactions: S39 is a reactant of both "one" and "all".
  EXPECT_EQ(inUse("S39"), 2u);  // a reactant of both reactions
  EXPECT_EQ(inUse("S5"), 2u);
  // Renaming goes through the species' own rename method; both equations must show the new names.
  host().call(species(m, "S39"), "rename", {host().str("T39")});
  host().call(species(m, "S7"), "rename", {host().str("T7")});
  std::string renamed = reactants + "S5 -> P + S3 + 2 T7";
  renamed.replace(renamed.find("S39"), 3, "T39");
  // Only the reactant S7 is replaced here, since the product term is already written as "2 T7" in
  // the literal above.
  renamed.replace(renamed.find("S7 "), 2, "T7");
  EXPECT_EQ(equation(one), renamed);
  EXPECT_EQ(equation(all), renamed);
  // T39 was counted for both reactions; removed from "one", it counts 2 - 1 = 1.
  host().call(one, "rmreactant", {host().str("T39")}, 1);
  EXPECT_EQ(inUse("T39"), 1u);
  host().call(one, "rmproduct", {host().str("T7")}, 1);
  // A species on both sides of one reaction counts once for it. T7 is still a reactant of "one",
  // so the count stays 2.
  EXPECT_EQ(inUse("T7"), 2u);  // still a reactant of both
  host().call(one, "rmreactant", {host().str("T7")}, 1);
  // T7 is now used by "all" only.
  EXPECT_EQ(inUse("T7"), 1u);
}

// Removing terms from a long equation leaves the others as they were: the
// text is the composed one, the removed species is no longer listened to
// unless the other side or the rate still uses it, and the remaining terms
// still follow renames.
TEST_F(ReactionHostTest, RemovingFromALongEquationKeepsTheOtherTerms) {
  OBInterface* m = model();
  std::vector<qxArray*> names;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    names.push_back(host().str(("S" + std::to_string(i)).c_str()));
  }
  qxArray* cell = host().own(qxCreateCellMatrix(1, names.size()));
  for (size_t i = 0; i < names.size(); ++i) qxSetCell(cell, i, qxDuplicateArray(names[i]));
  // S0 is a product and the rate names S1 and S39. This lets the checks below tell apart a species
  // kept by the other side, one kept by the rate, and one no longer used.
  OBInterface* r = addReaction(m, "null -> S0 + P");
  host().set(r, "ReactionRate", host().str("S1*S39"));
  host().call(r, "addreactant", {cell}, 1);
  // The removals cover a middle term, the first, the last and the second, given out of order.
  for (const char* name : {"S20", "S0", "S39", "S1"}) host().call(r, "rmreactant", {host().str(name)}, 1);
  // Expected reactants: S2 to S38 without S20, joined by " + ".
  for (int i = 2; i < 39; ++i) {
    if (i == 20) continue;
    expected += (expected.empty() ? "" : " + ") + std::string("S") + std::to_string(i);
  }
  EXPECT_EQ(equation(r), expected + " -> S0 + P");
  const auto inUse = [&](const char* name) {
    return dynamic_cast<BSpecies*>(componentOf(species(m, name)))->getInUseCount();
  };
  // S20 is in neither side nor the rate, so nothing counts it.
  EXPECT_EQ(inUse("S20"), 0u);
  EXPECT_EQ(inUse("S0"), 1u);   // still a product
  EXPECT_EQ(inUse("S39"), 1u);  // still in the rate
  EXPECT_EQ(inUse("S2"), 1u);
  // S20 no longer appears, so its rename leaves the text alone. S21 and the product S0 show their
  // new names.
  host().call(species(m, "S20"), "rename", {host().str("T20")});
  host().call(species(m, "S21"), "rename", {host().str("T21")});
  host().call(species(m, "S0"), "rename", {host().str("T0")});
  expected.replace(expected.find("S21"), 3, "T21");
  EXPECT_EQ(equation(r), expected + " -> T0 + P");
  host().call(r, "rmproduct", {host().str("P")}, 1);
  EXPECT_EQ(equation(r), expected + " -> T0");
  host().call(r, "rmproduct", {host().str("T0")}, 1);
  EXPECT_EQ(equation(r), expected + " -> null");
  // T0 is gone from both sides and was never in the rate, so its count drops to 0.
  EXPECT_EQ(inUse("T0"), 0u);
}

// A removal names each species that is not on that side in a warning and still removes the others.
// Argument errors use the identifiers of their own method.
TEST_F(ReactionHostTest, RemoveSpeciesWarnsForSpeciesNotOnTheSide) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A + B -> C + D");
  host().clearLogs();
  std::vector<qxArray*> out =
      host().call(r, "rmreactant", {host().cell({host().str("A"), host().str("X")})}, 1);
  // The output of rmreactant is the reaction itself.
  EXPECT_EQ(objectOf(out.at(0)), r);
  EXPECT_EQ(equation(r), "B -> C + D");
  ASSERT_EQ(host().warnings().size(), 1u);
  EXPECT_EQ(host().warnings()[0].id, "Kestrion:RMREACTANT_INVALIDSPECIES");
  EXPECT_EQ(host().warnings()[0].text, "Warning: Species X is not a reactant in the reaction.");

  host().clearLogs();
  // D is removed, and B, a reactant but not a product, gets the product-side wording.
  host().call(r, "rmproduct", {host().handles({species(m, "D"), species(m, "B")})}, 1);
  EXPECT_EQ(equation(r), "B -> C");
  ASSERT_EQ(host().warnings().size(), 1u);
  EXPECT_EQ(host().warnings()[0].text, "Warning: Species B is not a product of the reaction.");

  host().clearLogs();
  host().call(r, "rmproduct", {host().str("C")}, 1);
  // With the product side empty, its "null" is on that side, so removing " null " (spaces and all)
  // gives no warning.
  host().call(r, "rmproduct", {host().str(" null ")}, 1);  // the side is empty now
  EXPECT_TRUE(host().warnings().empty());
  // The reactant side holds B, so "null" is not on it and warns.
  host().call(r, "rmreactant", {host().str("null")}, 1);
  EXPECT_EQ(warningIds(), Strings{"Kestrion:RMREACTANT_INVALIDSPECIES"});
  EXPECT_EQ(equation(r), "B -> null");

  expectHostError([&] { host().call(r, "rmproduct", {}, 1); }, "Kestrion:RMPRODUCT_TOOFEWARGS",
                  "Not enough input arguments. The species being removed must be specified as a "
                  "string, a cell array of strings or a Kestrion species object array.");
  expectHostError([&] { host().call(r, "rmreactant", {host().num(2)}, 1); },
                  "Kestrion:RMREACTANT_INVALIDSECONDARG",
                  "Invalid syntax. The second argument must be a string, a cell array of "
                  "strings, or a Kestrion species object array.");
}

// "rmreactant" and "rmproduct" read a name as "addreactant" does: a
// bracketed and a plain name are one name, and in a model with one
// compartment its qualifier may be given or left out.
struct RemoveNameCase {
  const char* method;
  const char* name;
  const char* equation;  // after the removal
  // True when the removal must give exactly one warning.
  bool warns;
};

// The model's single compartment is "unnamed". Its qualifier may be given or left out, and a
// bracketed and a plain name match the same term. A wrong compartment, a species not on the side,
// or an unparsable name only warn and remove nothing.
TEST_F(ReactionHostTest, RemoveSpeciesReadsNamesAsAddSpeciesDoes) {
  const std::vector<RemoveNameCase> cases = {
      {"rmreactant", "Complex X", "A -> B", false},
      {"rmreactant", "[Complex X]", "A -> B", false},
      {"rmreactant", "unnamed.[Complex X]", "A -> B", false},
      {"rmreactant", "unnamed.A", "[Complex X] -> B", false},
      {"rmreactant", "  A ", "[Complex X] -> B", false},
      {"rmproduct", "unnamed.B", "A + [Complex X] -> null", false},
      {"rmreactant", "other.A", "A + [Complex X] -> B", true},
      {"rmreactant", "B", "A + [Complex X] -> B", true},
      {"rmreactant", "A +", "A + [Complex X] -> B", true},
  };
  for (const RemoveNameCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " '" + c.name + "'");
    OBInterface* m = model();
    // Each case starts from a new model and the same equation.
    OBInterface* r = addReaction(m, "A + [Complex X] -> B");
    host().clearLogs();
    host().call(r, c.method, {host().str(c.name)}, 1);
    EXPECT_EQ(equation(r), c.equation);
    EXPECT_EQ(warningIds().size(), c.warns ? 1u : 0u);
    // Reset so the next case starts from an empty root.
    host().call(getOBIRoot(), "reset");
  }
}

// Among two compartments a bare name is ambiguous: it warns and removes nothing, while the
// qualified name removes just that term.
TEST_F(ReactionHostTest, RemoveByQualifiedNameInSeveralCompartments) {
  OBInterface* m = model();
  call1(m, "addcompartment", {host().str("c1")});
  call1(m, "addcompartment", {host().str("c2")});
  OBInterface* r = addReaction(m, "c1.A + c2.A -> null");
  host().clearLogs();
  host().call(r, "rmreactant", {host().str("A")}, 1);
  EXPECT_EQ(warningIds(), Strings{"Kestrion:RMREACTANT_INVALIDSPECIES"});
  host().call(r, "rmreactant", {host().str("c1.A")}, 1);
  EXPECT_EQ(equation(r), "c2.A -> null");
}

TEST_F(ReactionHostTest, AddKineticLawChecksTheReactionFirst) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  expectHostError([&] { host().call(r, "addkineticlaw", {}, 1); },
                  "Kestrion:ADDKINETICLAW_TOOFEWARGS",
                  "Not enough input arguments. TYPE must be specified.");
  expectHostError([&] { host().call(r, "addkineticlaw", {host().num(1)}, 1); },
                  "Kestrion:ADDKINETICLAW_INVALIDTYPE", "Invalid syntax. TYPE must be a string.");
  // A reaction that has a law refuses another before TYPE is looked at.
  BKineticLaw law;
  reaction(r)->setKineticLaw(&law);
  // The number 1 would have raised ADDKINETICLAW_INVALIDTYPE above. Here the existing-law error
  // comes first, so that check runs before TYPE is read.
  expectHostError([&] { host().call(r, "addkineticlaw", {host().num(1)}, 1); },
                  "Kestrion:KineticLawAlreadyExists",
                  "This reaction component already has a kinetic law.  Before adding a new one\n"
                  " the old one must be deleted, or alternatively you can change the existing \n"
                  " kinetic law object's KineticLawName field to the type trying to be added.");
  // Detached before the stack law goes out of scope, so the reaction keeps no pointer to a
  // destroyed object.
  reaction(r)->setKineticLaw(nullptr);
}

TEST_F(ReactionHostTest, CopyIntoAnotherModel) {
  OBInterface* m1 = model("m1");
  call1(m1, "addcompartment", {host().str("cell")});
  // The equation is followed by name-value pairs for Name and ReactionRate.
  OBInterface* r = call1(m1, "addreaction", {host().str("2 A <-> B"), host().str("Name"),
                                             host().str("r1"), host().str("ReactionRate"),
                                             host().str("A - B")});
  OBInterface* m2 = model("m2");
  OBInterface* copy = call1(r, "copyobj", {host().handle(m2)});
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, r);
  EXPECT_EQ(objectOf(host().get(copy, "Parent")), m2);
  EXPECT_EQ(host().getString(copy, "Name"), "r1");
  EXPECT_EQ(equation(copy), "2 A <-> B");
  EXPECT_EQ(rate(copy), "A - B");
  EXPECT_EQ(pqnsOf(host().get(copy, "Reactants")), Strings{"A"});
  // m2 had no compartment, so A's copy is placed in a new one named after m1's "cell".
  EXPECT_EQ(componentOf(species(m2, "A"))->getParent()->getName(), "cell");
  EXPECT_NE(species(m2, "A"), species(m1, "A"));
  // Every name in the copy's rate resolves in m2.
  EXPECT_TRUE(reaction(copy)->getReactionRateExpression()->doAllTokensResolve());
  // The model now has a reaction of that name.
  expectHostError([&] { call1(r, "copyobj", {host().handle(m2)}); }, "Kestrion:COPYOBJ_INVALIDARG",
                  "The Kestrion object cannot be copied. An object with the same Type and Name "
                  "already exists.");
  // The plain "copy" method is refused and points to copyobj.
  expectHostError([&] { host().call(r, "copy", {}, 0); }, "Kestrion:KS_COPY_INVALID_METHOD",
                  "Invalid method. Use the copyobj method instead.");
}

TEST_F(ReactionHostTest, FreeReactionCopiedIntoAModelKeepsItsTerms) {
  OBInterface* free = host().construct("Reaction");
  // The compartments c1 and c2 exist in no model yet; the copy below has to place the qualified
  // species.
  host().set(free, "Reaction", host().str("2.5 c1.A + c2.B <-> 3 c1.C"));
  host().set(free, "ReactionRate", host().str("k*A"));
  OBInterface* m = model("m1");
  OBInterface* copy = call1(free, "copyobj", {host().handle(m)});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(equation(copy), "2.5 c1.A + c2.B <-> 3 c1.C");
  EXPECT_EQ(pqnsOf(host().get(copy, "Reactants")), (Strings{"c1.A", "c2.B"}));
  EXPECT_EQ(pqnsOf(host().get(copy, "Products")), Strings{"c1.C"});
  // Reactants read negative and products positive, in reactant-then-product order: -2.5, -1, 3.
  EXPECT_EQ(numbersOf(host().get(copy, "Stoichiometry")), (Numbers{-2.5, -1, 3}));
  // "<->" makes the copy reversible.
  EXPECT_TRUE(reaction(copy)->getReversible());
  EXPECT_EQ(rate(copy), "k*A");

  // Where the model cannot take the terms (a name without qualifier among
  // several compartments), the copy is refused and nothing is left.
  OBInterface* m2 = model("m2");
  call1(m2, "addcompartment", {host().str("c1")});
  call1(m2, "addcompartment", {host().str("c2")});
  // Unqualified A cannot be placed among c1 and c2 in m2.
  host().set(free, "Reaction", host().str("A -> c2.B"));
  expectHostError([&] { call1(free, "copyobj", {host().handle(m2)}); },
                  "Kestrion:ReactionManipulator:EmptyCompartmentName");
  EXPECT_EQ(kelbor(m2)->getNumReactions(), 0u);
  // Not even c2.B, which could have been placed, is left in m2.
  EXPECT_EQ(kelbor(m2)->getNumSpeciesInTree(), 0u);
  EXPECT_TRUE(host().destroy(free));
}

TEST_F(ReactionHostTest, ParseRateResolveObjectAndUsages) {
  OBInterface* m = model();
  OBInterface* k = call1(m, "addparameter", {host().str("k")});
  OBInterface* r = addReaction(m, "A -> B");
  // With no rate set, parserate gives an empty result.
  EXPECT_TRUE(qxIsEmpty(host().call(r, "parserate", {}, 1).at(0)));
  host().set(r, "ReactionRate", host().str("k*B + exp(A) + k"));
  // Each name comes once and exp is left out. The order is A, B, k, not the k, B, A in which the
  // names appear.
  EXPECT_EQ(textsOf(host().call(r, "parserate", {}, 1).at(0)), (Strings{"A", "B", "k"}));
  // Given a name list and a logical, the output follows the list rather than the rate. Two names
  // in with true give two texts; one name in with false gives "k" twice.
  EXPECT_EQ(textsOf(host().call(r, "parserate",
                                {host().cell({host().str("k"), host().str("A")}),
                                 host().logical(true)},
                                1)
                        .at(0)),
            (Strings{"k", "A"}));
  EXPECT_EQ(textsOf(host().call(r, "parserate",
                                {host().cell({host().str("k")}), host().logical(false)}, 1)
                        .at(0)),
            (Strings{"k", "k"}));

  // A name resolves to its model object, and an unknown name gives null. With true, the result is
  // a handle array holding the species.
  EXPECT_EQ(call1(r, "resolveobject", {host().str("k")}), k);
  EXPECT_EQ(call1(r, "resolveobject", {host().str("nothing")}), nullptr);
  EXPECT_EQ(handlesOf(host().call(r, "resolveobject", {host().str("A"), host().logical(true)}, 1)
                          .at(0)),
            std::vector<OBInterface*>{species(m, "A")});

  // privategetusages lists the properties of r that use the component. A is in both the equation
  // and the rate, k only in the rate, and the model in neither.
  auto usages = [&](OBInterface* component) {
    qxArray* out = host().call(r, "privategetusages", {host().handle(component)}, 1).at(0);
    return textsOf(out);
  };
  EXPECT_EQ(usages(species(m, "A")), (Strings{"Reaction", "ReactionRate"}));
  EXPECT_EQ(usages(k), Strings{"ReactionRate"});
  EXPECT_EQ(usages(m), Strings{});
}


TEST_F(ReactionHostTest, AddKineticLawOfAnUnknownName) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  // No library holds a law of that name: no object is made.
  expectHostError([&] { host().call(r, "addkineticlaw", {host().str("NoSuchLaw")}, 1); },
                  "Kestrion:ADDKINETICLAW_INVALIDTYPEENUM",
                  "The kinetic law named 'NoSuchLaw' does not exist in the user-defined library. Use "
                  "KSTRADDTOLIBRARY to add to the library before using it.");
  // The failed call left the reaction with no law.
  EXPECT_EQ(reaction(r)->getKineticLaw(), nullptr);
}

TEST_F(ReactionHostTest, RateSetOnANamedLawTurnsItIntoAnUnknownLaw) {
  OBInterface* m = model();
  call1(m, "addparameter", {host().str("k")});
  OBInterface* r = addReaction(m, "A -> B");
  OBInterface* named = call1(r, "addkineticlaw", {host().str("MassAction")});
  host().set(named, "Name", host().str("kl"));
  host().set(named, "Notes", host().str("kept"));
  host().set(named, "UserData", host().num(7));
  EXPECT_EQ(objectOf(host().get(r, "KineticLaw")), named);
  // With a MassAction law the reaction's law type is massactionkineticlaw, and the law's up-link
  // is the reaction.
  EXPECT_EQ(reaction(r)->getKineticLawType(), kstr::massactionkineticlaw);
  EXPECT_EQ(named->getUp(), r);

  // Setting the rate straight on a reaction whose law is MassAction.
  host().set(r, "ReactionRate", host().str("k*A"));
  EXPECT_EQ(rate(r), "k*A");
  // The same host object, now an "Unknown" law with the old law's state.
  EXPECT_EQ(objectOf(host().get(r, "KineticLaw")), named);
  // The host handle is unchanged, but the component behind it is now an "Unknown" law that kept
  // the Name, Notes and UserData set above.
  auto* fresh = dynamic_cast<BKineticLaw*>(componentOf(named));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(reaction(r)->getKineticLaw(), fresh);
  EXPECT_EQ(fresh->getAbstractName(), "Unknown");
  EXPECT_EQ(fresh->getName(), "kl");
  EXPECT_STREQ(fresh->getNotes(), "kept");
  EXPECT_EQ(qxGetScalar(fresh->getUserData()), 7.0);
  EXPECT_EQ(reaction(r)->getKineticLawType(), kstr::otherkineticlaw);
  // With an "Unknown" law only the rate changes.
  host().set(r, "ReactionRate", host().str("2*k*A"));
  EXPECT_EQ(componentOf(named), fresh);
  EXPECT_EQ(rate(r), "2*k*A");
}

TEST_F(ReactionHostTest, EngineSetsOfProductsSkipWhatIsNoSpecies) {
  OBInterface* m = model();
  OBInterface* r = addReaction(m, "A -> B");
  OBInterface* compartment = kelbor(m)->getCompartmentInTreeAt(0)->getOBI();
  // These sets, with the final true, skip a handle that is no species and add to the side. So A is
  // appended as a product, and below B joins A as a reactant instead of replacing it.
  host().set(r, "Products", host().handles({compartment, species(m, "A")}), true);
  EXPECT_EQ(equation(r), "A -> B + A");
  host().set(r, "Reactants", host().handles({species(m, "B")}), true);
  EXPECT_EQ(equation(r), "A + B -> B + A");
  // For KineticLaw a wrong object is not skipped but raises.
  expectHostError([&] { host().set(r, "KineticLaw", host().handle(compartment), true); },
                  "Kestrion:InvalidPropertyValue");
}


// Reading a text property when host memory runs out raises instead of giving
// no value (which a copy would take for an unset property), whichever of its
// allocations fails; the value reads back unchanged once memory is there
// again.
TEST_F(ReactionHostTest, TextPropertiesRaiseWhenHostMemoryRunsOut) {
  OBInterface* m = model();
  OBInterface* parameter = call1(m, "addparameter", {host().str("k")});
  OBInterface* r = addReaction(m, "A -> B");
  host().set(r, "ReactionRate", host().str("A"));
  OBInterface* massAction = addReaction(m, "B -> C");
  OBInterface* law = call1(massAction, "addkineticlaw", {host().str("MassAction")});
  host().set(law, "ParameterVariableNames", host().cell({host().str("k")}));
  OBInterface* event = call1(m, "addevent", {host().str("A > 1"), host().str("A = 0")});
  OBInterface* rule = call1(m, "addrule", {host().str("x = 2*A")});
  // Read through the model's config set, so the option text and units rows have objects to read.
  OBInterface* configset = call1(m, "getconfigset", {});
  OBInterface* solver = objectOf(host().get(configset, "SolverOptions"));
  struct Row {
    const char* label;
    OBInterface* object;
    const char* property;
  };
  const Row rows[] = {
      {"equation", r, "Reaction"},
      {"rate", r, "ReactionRate"},
      {"mass-action rate", massAction, "ReactionRate"},
      {"reaction name", r, "FullyQualifiedName"},
      {"species name", species(m, "A"), "FullyQualifiedName"},
      {"parameter name", parameter, "FullyQualifiedName"},
      {"trigger", event, "Trigger"},
      {"rule", rule, "Rule"},
      {"option text", solver, "Type"},
      {"configset units", configset, "TimeUnits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_NE(row.object, nullptr);
    // With 0, no allocation is set to fail. This read gives the reference text, and the attempts
    // it made bound the loop below.
    hbTestFailAllocationAt(0);
    const std::string before = host().getString(row.object, row.property);
    // A non-empty text is needed so a missing value cannot pass for the unchanged one.
    EXPECT_FALSE(before.empty());
    // Every allocation the read makes fails in turn.
    const size_t attempts = hbTestAllocationAttempts();
    ASSERT_GT(attempts, 0u);
    for (size_t k = 1; k <= attempts; ++k) {
      SCOPED_TRACE(k);
      // Only the k-th allocation of the read fails; each k must raise MallocError rather than
      // return an empty value.
      hbTestFailAllocationAt(k);
      expectHostError([&] { host().get(row.object, row.property); }, "Kestrion:MallocError");
    }
    hbTestFailAllocationAt(0);
    // With failures off again, the same text reads back, so the failed reads changed nothing.
    EXPECT_EQ(host().getString(row.object, row.property), before);
  }
}

// Writing a text property when host memory runs out raises, whichever of
// its allocations fails, and keeps the old text instead of leaving none.
TEST_F(ReactionHostTest, TextPropertyWritesRaiseWhenHostMemoryRunsOut) {
  OBInterface* m = model();
  addReaction(m, "A -> B");
  OBInterface* a = species(m, "A");
  host().set(a, "Notes", host().str("old notes"));
  host().set(a, "Tag", host().str("old tag"));
  host().set(a, "ChargeUnits", host().str("coulomb"));
  // A law not attached to the model, destroyed at the end of the test.
  OBInterface* law = host().construct("AbstractKineticLaw", {host().str("WriteLaw"), host().str("k*S")});
  struct Row {
    OBInterface* object;
    const char* property;
    const char* before;
  };
  const Row rows[] = {
      {a, "Notes", "old notes"},
      {a, "Tag", "old tag"},
      {a, "ChargeUnits", "coulomb"},
      {law, "Expression", "k*S"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.property);
    ASSERT_EQ(host().getString(row.object, row.property), row.before);
    hbTestFailAllocationAt(0);
    // Writing the same text with no failure counts the allocations a write makes.
    host().set(row.object, row.property, host().str(row.before));
    const size_t attempts = hbTestAllocationAttempts();
    ASSERT_GT(attempts, 0u);
    // The host's own copy of the value fails as the host's error; every
    // allocation of the engine fails as the catalog's.
    size_t engineRefusals = 0;
    for (size_t k = 1; k <= attempts; ++k) {
      SCOPED_TRACE(k);
      // The new value is made before the failure is armed, so building the argument cannot take
      // the failing allocation.
      qxArray* value = host().str("new text");
      hbTestFailAllocationAt(k);
      auto error = TestHost::errorOf([&] { host().set(row.object, row.property, value); });
      // Failures are turned off right away so the checks and the next value can allocate.
      hbTestFailAllocationAt(0);
      ASSERT_TRUE(error.has_value());
      EXPECT_TRUE(error->id == "Kestrion:MallocError" || error->id == "obk:OutOfMemory") << error->id;
      if (error->id == "Kestrion:MallocError") ++engineRefusals;
      // Whichever allocation failed, the old text is still there.
      EXPECT_EQ(host().getString(row.object, row.property), row.before);
    }
    // At least one failure came from the engine, so the loop reached past the host's own copy.
    EXPECT_GT(engineRefusals, 0u);
  }
  host().destroy(law);
}

TEST_F(ReactionHostTest, CopiedModelsReactionsUseTheCopysSpecies) {
  OBInterface* m = model("m1");
  call1(m, "addparameter", {host().str("k")});
  addReaction(m, "2 A -> B");
  OBInterface* r2 = addReaction(m, "B <-> C");
  host().set(r2, "ReactionRate", host().str("k*B"));
  // copyobj with no arguments copies the whole model.
  OBInterface* copy = call1(m, "copyobj", {});
  ASSERT_NE(copy, nullptr);
  Kelbor* copied = kelbor(copy);
  ASSERT_EQ(copied->getNumReactions(), 2u);
  // A, B and C are copied once each.
  EXPECT_EQ(copied->getNumSpeciesInTree(), 3u);
  const BReaction* c2 = copied->getReactionAt(1);
  EXPECT_EQ(c2->getReactionString(), "B <-> C");
  EXPECT_EQ(copied->getReactionAt(0)->getReactionString(), "2 A -> B");
  // The copied reaction's reactant is the copy's B, not m1's.
  EXPECT_EQ(c2->getReactantAt(0)->getOBI(), species(copy, "B"));
  EXPECT_NE(species(copy, "B"), species(m, "B"));
  // The rate's B also resolves to the copy's species.
  EXPECT_EQ(c2->getReactionRateExpression()->getResolvedComponent("B"),
            componentOf(species(copy, "B")));
  // B is used by both reactions in each model, and copying did not add to the original's count.
  EXPECT_EQ(qxGetScalar(host().get(species(m, "B"), "InUseCount")), 2.0);
  EXPECT_EQ(qxGetScalar(host().get(species(copy, "B"), "InUseCount")), 2.0);
}

}  // namespace
}  // namespace rtest
