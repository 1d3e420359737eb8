// The random-edit fuzzer's seed corpus replayed through its driver: every
// seed is a script of host operations, written here and kept encoded in
// fuzz/corpus/modeledit/ under its label; each must keep the model's name
// invariant at every step and write the model as its binding reads it (or
// stop at a known open fault it is marked with).  And the invariant check itself: it reports a corrupted binding,
// listener or meaning.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModelEditFixture.hpp"
#include "ModelHostFixture.hpp"
#include "expressions/Expression.hpp"
#include "expressions/MathExpression.hpp"
#include "quantities/BParameter.hpp"
#include "expressions/SymbolTable.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"
#include "support/ModelEditDriver.hpp"
#include "support/ModelEditObjects.hpp"
#include "support/ModelInvariant.hpp"
#include "support/RestoredModel.hpp"
#include "support/WrittenBinding.hpp"

using namespace kstr::testing;

namespace {

struct Seed {
  const char* label;  // the corpus file's name
  const char* script;
  // The known open fault the seed stops at while its switch is on ("" for
  // none): with the switch off it must pass clean.
  const char* knownFault;
};

// The model of most seeds: compartment "cell" holding species A.
#define CELL_A "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\n"

const std::vector<Seed> kSeeds = {
    // A compartment and a model parameter share a name; a species takes
    // it; the rule is deleted, then the compartment renamed.
    {"crash-compartment-and-parameter-share-a-name",
     "addcompartment - \"c\"\naddspecies compartment#0 \"A\"\naddcompartment - \"k\"\naddparameter - \"k\"\n"
     "addparameter - \"x\"\naddrule - \"x = 2*k\" \"repeatedAssignment\"\naddspecies compartment#0 \"k\"\n"
     "delete rule#0\nrename compartment#1 \"kk\"\n",
     ""},
    // r4 waits for UnnamedReaction_2.k; deleting r1 shifts the default names.
    {"crash-waiting-entry-after-default-name-shift",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddreaction - \"A -> null\"\n"
     "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Unknown\"\naddkineticlaw reaction#1 \"Unknown\"\n"
     "addkineticlaw reaction#2 \"Unknown\"\naddkineticlaw reaction#3 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"q\"\naddparameter kineticlaw#1 \"q\"\naddparameter kineticlaw#2 \"k\"\n"
     "setrate reaction#3 \"UnnamedReaction_2.k*A\"\ndelete reaction#0\nrename species#0 \"A2\"\n"
     "delete reaction#2\naddparameter - \"k\"\n",
     ""},
    // Two default-named references in one text, then a reorder.
    {"crash-two-default-names-reorder",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Unknown\"\n"
     "addkineticlaw reaction#1 \"Unknown\"\naddparameter kineticlaw#0 \"p\"\naddparameter kineticlaw#1 \"q\"\n"
     "setrate reaction#0 \"UnnamedReaction_1.p*UnnamedReaction_2.q*A\"\nreorder reaction#0 1\n"
     "delete reaction#1\nrename lawparameter#0 \"q2\"\n",
     ""},
    {"crash-two-default-names-delete",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddreaction - \"A -> null\"\n"
     "addkineticlaw reaction#1 \"Unknown\"\naddkineticlaw reaction#2 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"x\"\naddparameter kineticlaw#1 \"y\"\n"
     "setrate reaction#2 \"UnnamedReaction_2.x*UnnamedReaction_3.y*A\"\ndelete reaction#0\n",
     ""},
    // Name set on a species, a compartment, a parameter, onto names the
    // rule and the rate hold.
#define NAME_WORLD                                                                                      \
  CELL_A "addparameter - \"k\"\naddparameter - \"x\"\naddrule - \"x = 2*k + A\" \"repeatedAssignment\"\n" \
         "addreaction - \"A -> null\"\nsetrate reaction#0 \"k*A\"\n"
    {"name-species-onto-parameter", NAME_WORLD "setname species#0 \"k\"\n", ""},
    {"rename-species-onto-parameter", NAME_WORLD "rename species#0 \"k\"\n", ""},
    {"name-compartment-onto-parameter", NAME_WORLD "setname compartment#0 \"k\"\n", ""},
    {"name-parameter-onto-species", NAME_WORLD "setname parameter#0 \"A\"\n", ""},
    // The species leaves the name A to a compartment: the rule's A, whose
    // text the Name property keeps, would come to denote the compartment.
    {"name-species-leaving-its-name-to-a-compartment",
     "addspecies - \"A\" -\naddcompartment - \"A\"\naddrule - \"x = 2*k + A\" \"repeatedAssignment\"\n"
     "addreaction - \"A -> null\" -\nsetname species#0 \"k\" -\n",
     ""},
    {"name-species-onto-mass-action-parameter",
     CELL_A
     "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\naddparameter kineticlaw#0 \"kf\"\n"
     "setvariables kineticlaw#0 \"kf\" \"kf\"\nsetname species#0 \"kf\"\n",
     ""},
    {"name-parameter-onto-michaelis-menten-species",
     "addcompartment - \"cell\"\naddspecies compartment#0 \"S\"\naddreaction - \"A -> null\"\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\n"
     "addparameter kineticlaw#0 \"Km\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\nsetname lawparameter#1 \"S\"\n",
     ""},
    // A compartment renamed onto a reaction's name takes over r1.kf.
    {"rename-compartment-onto-reaction-name",
     "addcompartment - \"c\"\naddspecies compartment#0 \"kf\"\naddspecies compartment#0 \"A\"\n"
     "addreaction - \"A -> null\"\nsetname reaction#0 \"r1\"\naddkineticlaw reaction#0 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"kf\"\naddreaction - \"A -> null\"\nsetrate reaction#1 \"2*r1.kf\"\n"
     "rename compartment#0 \"r1\"\n",
     ""},
    {"rename-compartment-onto-default-name",
     "addcompartment - \"c\"\naddspecies compartment#0 \"kf\"\naddspecies compartment#0 \"A\"\n"
     "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Unknown\"\naddparameter kineticlaw#0 \"kf\"\n"
     "addreaction - \"A -> null\"\nsetrate reaction#1 \"2*UnnamedReaction_1.kf\"\naddvariant - \"x\"\n"
     "setcontent variant#0 \"UnnamedReaction_1.kf\" \"parameter\"\nrename compartment#0 \"UnnamedReaction_1\"\n",
     ""},
    // Adding a component under a name bound tokens hold (the collision
    // rule rebinds them).
    {"add-compartment-under-bound-name",
     CELL_A "addparameter - \"k\"\naddreaction - \"A -> null\"\nsetrate reaction#0 \"k*A\"\n"
            "addrule - \"A = 2*k\" \"repeatedAssignment\"\naddcompartment - \"k\"\n",
     ""},
    {"add-species-under-bound-name",
     CELL_A "addparameter - \"k\"\naddreaction - \"A -> null\"\nsetrate reaction#0 \"k*A\"\n"
            "addrule - \"A = 2*k\" \"repeatedAssignment\"\naddspecies compartment#0 \"k\"\n",
     ""},
    {"add-species-under-law-parameter-name",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Unknown\"\naddparameter kineticlaw#0 \"kf\"\n"
            "setrate reaction#0 \"kf*A\"\naddspecies compartment#0 \"kf\"\n",
     ""},
    // Deleting a reaction ahead of a default-named reference.
    {"delete-reaction-retargets-default-name",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddreaction - \"A -> null\"\n"
     "addkineticlaw reaction#0 \"Unknown\"\naddkineticlaw reaction#1 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"kf\"\naddparameter kineticlaw#1 \"kf\"\n"
     "setrate reaction#2 \"UnnamedReaction_1.kf*A\"\naddvariant - \"x\"\n"
     "setcontent variant#0 \"UnnamedReaction_1.kf\" \"parameter\"\ndelete reaction#0\n",
     ""},
    // A waiting default name that the delete makes valid.
    {"delete-makes-waiting-default-name-valid",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#1 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"kf\"\nsetrate reaction#1 \"UnnamedReaction_1.kf*A\"\ndelete reaction#0\n",
     ""},
    {"reorder-makes-waiting-default-name-valid",
     CELL_A
     "addreaction - \"A -> null\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#1 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"kf\"\nsetrate reaction#1 \"UnnamedReaction_1.kf*A\"\nreorder reaction#0 1\n",
     ""},
    // Variant entries and dose targets written bare when a second species
    // takes the name.
#define BARE_WORLD                                                                                          \
  "addcompartment - \"c1\"\naddspecies compartment#0 \"B\"\naddcompartment - \"c2\"\n"                      \
  "addspecies compartment#1 \"A\"\naddvariant - \"x\"\nsetcontent variant#0 \"B\" \"species\"\n"            \
  "adddose - \"q\"\nsettarget dose#0 \"B\"\naddrule - \"B = 2\" \"initialAssignment\"\n"
    {"rename-species-onto-variant-and-dose-name", BARE_WORLD "rename species#1 \"B\"\n", ""},
    {"add-species-under-variant-and-dose-name", BARE_WORLD "addspecies compartment#1 \"B\"\n", ""},
    {"rename-species-with-bracketed-qualifier",
     "addcompartment - \"lung\"\naddspecies compartment#0 \"A\"\naddvariant - \"x\"\n"
     "setcontent variant#0 \"lung.[A]\" \"species\"\nrename species#0 \"A b\"\n",
     ""},
    // A law parameter named bare and qualified in its own rate.
    {"law-parameter-bare-and-qualified",
     CELL_A
     "addreaction - \"A -> null\"\nsetname reaction#0 \"r1\"\naddkineticlaw reaction#0 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"k\"\nsetrate reaction#0 \"r1.k + k*A\"\naddspecies compartment#0 \"k\"\n",
     ""},
    {"rename-onto-left-side-of-unparsed-rule",
     CELL_A "addparameter - \"k1\"\naddrule - \"k1 = = 2\" \"repeatedAssignment\"\nrename species#0 \"k1\"\n", ""},
    {"rename-law-parameter-onto-model-parameter",
     CELL_A
     "addparameter - \"k\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Unknown\"\n"
     "addparameter kineticlaw#0 \"q\"\nsetrate reaction#0 \"q*A\"\nrename lawparameter#0 \"k\"\n",
     ""},
    // Found by the fuzzer: a mass-action law whose parameter variable
    // names a species, the species then renamed.
    {"rename-species-named-by-law-variable",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\n"
            "setvariables kineticlaw#0 \"A\" \"A\"\nrename species#0 \"c1\"\n",
     ""},
    // Found by the fuzzer: an event function that does not parse (no
    // assignment) keeps its bare name when a second species takes it.
    {"add-species-ambiguous-in-unparsed-event-function",
     "addcompartment - \"c1\"\naddspecies compartment#0 \"A\"\naddparameter - \"k\"\n"
     "addevent - \"A\" \"k*A\"\naddcompartment - \"c2\"\naddspecies compartment#1 \"A\"\n",
     ""},
    // Found by the fuzzer: a mass-action law's parameter variable names a
    // species, which is renamed; a compartment then added under the new
    // name makes the law compose its rate again, from its variables.
    {"rename-species-named-by-mass-action-variable-then-add-its-name",
     CELL_A "addspecies compartment#0 \"kf\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\n"
            "setvariables kineticlaw#0 \"kf\" \"kf\"\nrename species#1 \"x\"\naddcompartment - \"x\"\n",
     ""},
    // Found by the fuzzer: a Name set leaves a mass-action law's variable
    // naming a species as it is, as it leaves the other texts: followed
    // bare, it would come to denote the model parameter of that name.
    {"name-species-named-by-mass-action-variable-onto-a-parameter-name",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\naddparameter - \"kf\"\n"
            "setvariables kineticlaw#0 \"A\" \"A\"\naddcompartment - \"kf\"\nsetname species#0 \"kf\"\n",
     ""},
    // Found by the fuzzer: a rename onto the name a dose target and a
    // variant entry hold bare qualifies them, and is then refused (a token
    // A would come to denote the compartment A): they get their bare name
    // back.
    {"refused-rename-onto-the-bare-name-of-a-dose-and-a-variant",
     "addcompartment - \"c1\"\naddspecies compartment#0 \"B\"\naddcompartment - \"c2\"\naddspecies compartment#1 \"A\"\naddevent - \"A\" \"A\"\naddcompartment - \"A\"\nadddose - \"q\"\nsettarget dose#0 \"B\"\naddvariant - \"x\"\nsetcontent variant#0 \"B\" \"species\"\naddrule - \"r1.k + k*A\" \"initialAssignment\"\nrename species#1 \"B\"\n",
     ""},
    // Found by the fuzzer: the law parameters of a copied reaction did not
    // belong to the model, so a Name set on one left the symbol table
    // holding its old name.
    {"name-law-parameter-of-a-copied-reaction",
     "addcompartment - \"cell\"\naddspecies compartment#0 \"S\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\ncopyobj reaction#0 -\nsetname lawparameter#1 \"k\"\n",
     ""},
    // Found by the fuzzer: a mass-action law's variable finds the model
    // parameter A, while the rate it composes binds the species A (a
    // species comes first there); renaming the species leaves the
    // variable with the parameter.
    {"rename-species-whose-name-a-law-variable-gives-a-parameter",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\naddparameter - \"kf\"\n"
            "setvariables kineticlaw#0 \"A\" \"A\"\nrename parameter#0 \"A\"\nrename species#0 \"A2\"\n",
     ""},
    // Found by the fuzzer: a species variable naming a compartment denotes
    // no species; a species then renamed onto that name comes to be its.
    {"rename-species-onto-a-compartment-a-species-variable-names",
     "addcompartment - \"cell\"\naddreaction - \"A + B -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\nsetspeciesvariables kineticlaw#0 \"q\"\naddcompartment - \"c\"\nrename compartment#1 \"q\"\nrename species#0 \"q\"\n",
     ""},
    // Found by the fuzzer: a law parameter whose Name is set to the name by
    // which a variable of its law finds the model parameter would take
    // that variable over (the law composes no rate): refused.
    {"name-law-parameter-onto-the-model-parameter-a-law-variable-finds",
     "addparameter - \"cell\"\naddcompartment - \"c1\"\naddspecies compartment#0 \"A\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\nsetvariables kineticlaw#0 \"cell\" \"Vm\"\nsetname lawparameter#0 \"cell\"\n",
     ""},
    // Found by the fuzzer: a species variable names the law parameter, whose
    // Name is then set to a species' name: the parameter variable follows
    // qualified, as the species takes the bare name in the rate.
    {"name-law-parameter-named-by-a-species-variable-onto-a-species-name",
     "addcompartment - \"cell\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\nsetspeciesvariables kineticlaw#0 \"Vm\"\nsetname lawparameter#0 \"A\"\n",
     ""},
    // Found by the fuzzer: a model parameter renamed while a law that
    // composes no rate names it (once without brackets): the variables
    // follow it, though the reaction does not listen to it.
    {"rename-model-parameter-named-by-a-law-without-rate",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\n"
            "addparameter - \"kf\"\nsetvariables kineticlaw#0 \"A b\" \"A\"\nrename parameter#0 \"A\"\n"
            "rename parameter#0 \"A b\"\nrename parameter#0 \"A\"\n",
     ""},
    // Found by the fuzzer: a law parameter of one reaction renamed from a
    // name another reaction's law holds bare among its variables: that
    // variable never named it and stays.
    {"name-law-parameter-from-a-name-another-law-holds-bare",
     "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\ncopyobj reaction#0 -\nsetname lawparameter#1 \"k\"\naddcompartment species#0 \"Vm\"\ncopyobj reaction#0 -\nsetname lawparameter#1 \"Km\"\nsetname lawparameter#1 \"A\"\n",
     ""},
    // Found by the fuzzer: a copied reaction's law names the first
    // reaction's parameter qualified; that parameter's Name then set: the
    // copy's variable follows it, still qualified.
    {"name-law-parameter-another-law-names-qualified",
     "addcompartment - \"cell\"\naddspecies compartment#0 \"S\"\naddreaction - \"A -> null\"\naddkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\nsetname lawparameter#0 \"S\"\ncopyobj reaction#0 -\nsetname lawparameter#0 \"k\"\n",
     ""},
    // Found by the fuzzer: a reaction whose law names its own parameter kf
    // (which a species kf shadows in the rate) takes a Name: the variable
    // keeps its bare name, which did not change.
    {"name-reaction-whose-law-variable-a-species-shadows",
     "addreaction - \"A + B -> null\" -\naddkineticlaw reaction#0 \"MassAction\" -\naddreaction - \"kf\" -\nsetvariables kineticlaw#0 \"kf\" \"kf\"\nsetduration species#9 \"y\" -\nsetname species#0 \"kf\" -\naddkineticlaw reaction#0 \"MassAction\" -\naddparameter kineticlaw#0 \"kf\" -\nsetvariables kineticlaw#0 \"kf\" \"kf\"\nsetname species#0 \"kf\" -\nsetduration - \"kf\" -\nsetvariables kineticlaw#0 \"kf\" \"kf\"\nsetduration species#9 \"y\" -\nsetname species#0 \"kf\" -\naddspecies compartment#0 \"A\" -\naddreaction - \"A -> null\" -\naddreaction - \"A -> null\" -\naddkineticlaw compartment#0 \"Unknown\" -\naddcompartment - \"A\" -\nsetname reaction#0 \"A\" -\n",
     ""},
    // Found by the fuzzer: a mass-action law's variable finds the model
    // parameter A, the rate it composes binds the species A; the species
    // is renamed, and an add makes the law compose its rate again.
    {"add-recomposes-a-rate-whose-variable-a-species-shadowed",
     "addcompartment - \"cell\" -\naddspecies compartment#0 \"A\" -\naddreaction - \"A -> null\" -\naddkineticlaw reaction#0 \"MassAction\" -\naddparameter - \"kf\" -\nsetvariables kineticlaw#0 \"A\" \"A\"\nsetname species#3 \"A2\" -\nrename parameter#21 \"A\" -\nrename parameter#21 \"A\" -\naddspecies compartment#0 \"A\" -\nsetrule - \"A\" -\nrename compartment#0 \"A\" -\naddrule - \"k1 = = 2\" \"initialAssignment\"\nrename species#1 \"B\" -\naddkineticlaw species#7 \"MassAction\" -\naddkineticlaw species#7 \"MassAction\" -\naddkineticlaw species#7 \"MassAction\" -\naddkineticlaw species#7 \"MassAction\" -\naddkineticlaw compartment#0 \"Unknown\" -\naddvariant reaction#0 \"kf\" -\nrename species#23 \"A2\" -\naddcompartment - \"B\" -\n",
     ""},
    // Found by the fuzzer: a species kf of a compartment named like a
    // reaction's default name shadows that reaction's law parameter kf in
    // UnnamedReaction_1.kf; deleting the species lets the token fall to
    // the parameter.
    {"delete-species-that-shadowed-a-law-parameter",
     "addreaction - \"A -> null\" -\naddkineticlaw reaction#0 \"Unknown\" -\naddparameter kineticlaw#0 \"kf\" -\naddreaction - \"A -> null\" -\nsetrate reaction#1 \"2*UnnamedReaction_1.kf\" -\naddvariant compartment#0 \"x\" -\nrename compartment#0 \"UnnamedReaction_1\" -\ndelete species#13 - -\ndelete reaction#0 - -\ndelete reaction#0 - -\naddspecies compartment#0 \"kf\" -\naddspecies compartment#0 \"A\" -\naddreaction - \"A -> null\" -\naddkineticlaw reaction#0 \"Unknown\" -\naddparameter kineticlaw#0 \"kf\" -\naddspecies - \"A\" -\naddrule - \"A\" \"rate\"\nsetcontent - \"A\" \"parameter\"\naddreaction - \"A -> null\" -\nsetrate reaction#1 \"2*UnnamedReaction_1.kf\" -\naddvariant compartment#0 \"x\" -\nrename compartment#0 \"UnnamedReaction_1\" -\ndelete species#13 - -\n",
     ""},
    // Found by the fuzzer: a law parameter renamed while its law composes
    // no rate yet (no species variable).
    {"rename-law-parameter-of-law-without-rate",
     "addcompartment - \"cell\"\naddreaction - \"A + B -> null\"\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"Vm\"\n"
     "addparameter kineticlaw#0 \"Km\"\nsetvariables kineticlaw#0 \"Vm\" \"Km\"\nrename lawparameter#0 \"k\"\n",
     ""},
    // Found by the fuzzer: a species renamed onto the name of a law's own
    // parameter, which a variable of that law (composing no rate) denotes:
    // the species would take the variable.
    {"rename-species-onto-a-law-parameter-a-variable-denotes",
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"Km\"\n"
     "copyobj reaction#0 - -\n"
     "setname lawparameter#1 \"k\" -\n"
     "addcompartment species#0 \"Vm\" -\n"
     "copyobj reaction#0 parameter#4 -\n"
     "addspecies compartment#0 \"kf\" -\n"
     "addspecies compartment#0 \"A\" -\n"
     "addreaction - \"A -> null\" -\n"
     "setname reaction#0 \"r1\" -\n"
     "addkineticlaw reaction#0 \"Unknown\" -\n"
     "addparameter kineticlaw#0 \"kf\" -\n"
     "rename species#9 \"Vm\" -\n",
     ""},
    // Found by the fuzzer: a species renamed onto the name of a model
    // parameter that a law's variable denotes while the law composes no rate.
    {"rename-species-onto-a-model-parameter-a-variable-denotes",
     "addparameter - \"cell\" -\n"
     "addcompartment - \"c1\" -\n"
     "addspecies compartment#0 \"UnnamedReaction_2\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"cell\" \"Vm\"\n"
     "setname lawparameter#0 \"A\" -\n"
     "addcompartment parameter#0 \"A\" -\n"
     "addcompartment lawparameter#0 \"c\" -\n"
     "setreaction species#0 \"cell\" -\n"
     "addrule species#23 \"A\" \"rate\"\n"
     "addcompartment - \"A\" -\n"
     "addspecies species#23 \"p\" -\n"
     "addspecies - \"c2\" -\n"
     "addspecies - \"A\" -\n"
     "rename species#12 \"x\" -\n"
     "rename species#12 \"x\" -\n"
     "rename species#12 \"cell\" -\n",
     ""},
    // Found by the fuzzer: a second species A makes the bare variable A of a
    // law that composes no rate ambiguous: it is qualified as a rate's
    // token would be.
    {"add-species-making-a-variable-of-a-law-without-rate-ambiguous",
     "addcompartment - \"cell\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setreaction compartment#1 \"UnnamedReaction_2\" -\n"
     "addevent kineticlaw#0 \"Vm\" \"A\"\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"A b\" \"A\"\n"
     "addcompartment - \"c1\" -\n"
     "addspecies compartment#0 \"B\" -\n"
     "addcompartment - \"c2\" -\n"
     "addspecies compartment#1 \"A\" -\n",
     ""},
    // Found by the fuzzer: a compartment renamed while a species variable of a
    // law that composes no rate denotes it: the variable follows.
    {"rename-compartment-a-species-variable-denotes",
     "addcompartment - \"cell\" -\n"
     "addreaction - \"B -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "setspeciesvariables kineticlaw#0 \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addrule species#0 \"A\" \"repeatedAssignment\"\n"
     "addcompartment - \"c\" -\n"
     "rename compartment#1 \"q\" -\n",
     ""},
    // Found by the fuzzer: a kinetic law copied into another reaction composes
    // that reaction's rate (the copy is an edit of that reaction).
    {"copy-law-into-another-reaction",
     "addrule - \"A\" \"repeatedAssignment\"\n"
     "addcompartment - \"A\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"MassAction\" -\n"
     "addparameter - \"kf\" -\n"
     "setvariables kineticlaw#0 \"A\" \"A\"\n"
     "addreaction - \"A + B -> null\" -\n"
     "rename parameter#0 \"A\" -\n"
     "copyobj kineticlaw#6 kineticlaw#6 -\n"
     "adddose rule#16 \"B\" -\n"
     "adddose rule#16 \"B\" -\n"
     "copyobj kineticlaw#6 kineticlaw#6 -\n"
     "copyobj kineticlaw#6 reaction#11 -\n",
     ""},
    // Found by the fuzzer: a copied reaction's law names the first reaction's
    // parameter through its default name; deleting the first reaction would
    // hand the name to the copy's own parameter.
    {"delete-reaction-a-copied-law-names-by-default-name",
     "addcompartment - \"cell\" -\n"
     "addspecies compartment#0 \"q\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"Km\"\n"
     "setname lawparameter#0 \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "setname species#23 \"k\" -\n"
     "addparameter reaction#2 \"r1\" -\n"
     "delete reaction#0 - -\n",
     ""},
    // Found by the fuzzer: a species that a law's variables denote, shadowing
    // the law's own parameter of that name, takes another Name.
    {"name-species-that-shadows-a-law-parameter-a-variable-names",
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"k\"\n"
     "rename - \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "seteventfcns - \"k\" -\n"
     "setname - \"Vm\" -\n"
     "setname lawparameter#1 \"k\" -\n"
     "addcompartment species#0 \"Vm\" -\n"
     "addcompartment - \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "addparameter - \"kf\" -\n"
     "delete compartment#19 - -\n"
     "setname compartment#19 \"k\" -\n"
     "setspeciesvariables reaction#4 \"k\" -\n"
     "setname compartment#19 \"k\" -\n"
     "setname compartment#19 \"UnnamedReaction_1\" -\n"
     "addvariant compartment#19 \"k\" -\n"
     "addspecies compartment#19 \"k\" -\n"
     "setname species#13 \"cell\" -\n",
     ""},
    // Found by the fuzzer: a law parameter takes the Name of a species that a
    // compartment named like its reaction's default name holds: its variable,
    // bare or qualified, would denote the species, and the Name is refused.
    {"name-law-parameter-onto-a-species-its-qualified-name-denotes",
     "addcompartment - \"cell\" -\n"
     "addkineticlaw - \"Unknown\" -\n"
     "addcontent - \"A\" \"species\"\n"
     "addspecies - \"lung\" -\n"
     "addreaction - \"A -> null\" -\n"
     "setrate reaction#1 \"2*UnnamedReaction_1.kf\" -\n"
     "addvariant compartment#0 \"x\" -\n"
     "rename compartment#0 \"UnnamedReaction_1\" -\n"
     "delete species#13 - -\n"
     "delete reaction#0 - -\n"
     "addspecies compartment#0 \"S\" -\n"
     "addspecies compartment#0 \"A\" -\n"
     "rename - \"kf\" -\n"
     "settarget - \"A + B -> null\" -\n"
     "addrule species#0 \"x\" \"rate\"\n"
     "reorder species#23 11 -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"Km\"\n"
     "setname lawparameter#0 \"S\" -\n",
     ""},
    // Found by the fuzzer: a law parameter whose variable a species shadows
    // is given its own name again: nothing moves.
    {"name-shadowed-law-parameter-its-own-name",
     "addreaction - \"A + B -> null\" -\n"
     "addkineticlaw reaction#0 \"MassAction\" -\n"
     "settrigger - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "setduration species#9 \"y\" -\n"
     "setname species#0 \"kf\" -\n"
     "reorder species#23 95 -\n"
     "addkineticlaw reaction#0 \"MassAction\" -\n"
     "addparameter kineticlaw#0 \"kf\" -\n"
     "setvariables kineticlaw#0 \"kf\" \"kf\"\n"
     "setname lawparameter#5 \"kf\" -\n",
     ""},
    // An event names the first reaction by its default name before there
    // is one; "addreaction" with an equation that does not parse makes the
    // reaction (the event binds it) and discards it again.
    {"refused-reaction-a-waiting-default-name-bound",
     "addevent - \"UnnamedReaction_1\" \"B = 2\"\n"
     "addreaction - \"x = 2*k\" -\n",
     ""},
    // A rule names the reaction by its default name; a compartment of that
    // name arrives and takes the name, as the collision rule says.
    {"add-compartment-named-like-a-default-reaction-name",
     CELL_A
     "addreaction - \"A -> null\" -\n"
     "addrule - \"UnnamedReaction_1\" \"algebraic\"\n"
     "addcompartment - \"UnnamedReaction_1\" -\n",
     ""},
    // A law parameter takes the name another reaction goes by: the law's
    // variables name their own parameters, none through a default name.
    {"law-parameter-named-like-another-default-name",
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"k\"\n"
     "rename reaction#1 \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "seteventfcns - \"k\" -\n"
     "setname - \"Vm\" -\n"
     "setname lawparameter#1 \"k\" -\n"
     "addcompartment species#0 \"Vm\" -\n"
     "addcompartment - \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "addparameter - \"kf\" -\n"
     "setrate - \"x\" -\n"
     "addcompartment species#0 \"Vm\" -\n"
     "addparameter - \"r1\" -\n"
     "rename lawparameter#5 \"UnnamedReaction_2\" -\n",
     ""},
    // A copied reaction's law parameter takes the default name the copy
    // comes to go by once the reaction ahead is deleted: the law's variable
    // names the parameter by its own name.
    {"law-parameter-named-like-its-reaction-after-a-delete-ahead",
     "addcompartment - \"cell\" -\n"
     "addspecies compartment#0 \"S\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"A2\"\n"
     "setstoichiometry species#23 252 -\n"
     "copyobj reaction#0 - -\n"
     "setname lawparameter#1 \"UnnamedReaction_1\" -\n"
     "delete reaction#4 - -\n",
     ""},
    // A law variable qualified by its reaction's default name is copied
    // with the reaction; once the original goes, the copy takes that
    // default name and its variable names its own parameter through it.
    {"copied-law-variable-comes-to-name-through-a-default-name",
     "addcompartment - \"cell\" -\n"
     "addspecies compartment#0 \"q\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addparameter kineticlaw#0 \"Vm\" -\n"
     "setvariables kineticlaw#0 \"Vm\" \"A2\"\n"
     "setname lawparameter#0 \"A\" -\n"
     "copyobj reaction#0 - -\n"
     "setstoichiometry species#23 255 -\n"
     "setstoichiometry - 12 -\n"
     "addevent - \"p\" \"c2\"\n"
     "addevent compartment#1 \"A2\" \"p\"\n"
     "addkineticlaw - \"Unknown\" -\n"
     "addrule - \"A\" \"repeatedAssignment\"\n"
     "setname reaction#2 \"k\" -\n"
     "adddose species#23 \"k\" -\n"
     "delete reaction#0 - -\n",
     ""},
    // An event's trigger names a reaction by its default name; a refused
    // rename puts the event's texts back, and the record keeps the text.
    {"event-trigger-kept-through-a-refused-compartment-rename",
     "rename - \"c1\" -\n"
     "addevent - \"UnnamedReaction_1\" \"A\"\n"
     "addvariant - \"q\" -\n"
     "setvariables - \"Vm\" \"B\"\n"
     "addcompartment - \"r1\" -\n"
     "rename compartment#0 \"A\" -\n"
     "addcompartment variant#0 \"A\" -\n"
     "setname compartment#0 \"UnnamedReaction_3\" -\n"
     "copymodel - - -\n"
     "addreaction - \"A -> null\" -\n"
     "setrate reaction#1 \"2*UnnamedReaction_1.kf\" -\n"
     "addvariant compartment#0 \"x\" -\n"
     "rename compartment#0 \"UnnamedReaction_1\" -\n",
     ""},
    // An event function names a reaction by its default name; a Name set
    // of a species the trigger reads sets the event's texts again.
    {"event-function-kept-through-a-name-set",
     "addreaction - \"A + B -> null\" -\n"
     "addkineticlaw reaction#8 \"Unknown\" -\n"
     "addproduct reaction#8 \"A\" -\n"
     "addevent - \"A\" \"UnnamedReaction_1\"\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"k\" -\n"
     "addparameter - \"kf\" -\n"
     "addcompartment parameter#0 \"lung\" -\n"
     "setrate - \"kf\" -\n"
     "setname species#0 \"kf\" -\n",
     ""},
    // Found by the fuzzer: a law parameter renamed onto a name with a dot,
    // which its law's variable then holds in brackets: one name, not the
    // reaction's default name and a parameter of it.
    {"rename-law-parameter-onto-a-name-spelling-a-default-name-and-a-dot",
     CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\naddparameter kineticlaw#0 \"kf\"\n"
            "setvariables kineticlaw#0 \"kf\" \"kf\"\nmember lawparameter#0 \"rename(string)\" \"UnnamedReaction_1.kf\"\n",
     ""},
    // Found by the fuzzer: a species added to a model without compartments
    // and refused (its name is empty) left the compartment made for it.
    {"add-species-refused-in-a-model-without-compartments",
     "member - \"addspecies(PELLAM array...)\" \"\"\n", ""},
    // A one-compartment model's compartment put inside a new outer one, by
    // its "Owner" or by the outer one's "Compartments": the mass-action
    // rate keeps its species (a move that took the compartment out and put
    // it back had the law compose the rate in between, without them).
#define ONE_COMPARTMENT_MASS_ACTION                                                                       \
  CELL_A "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\n"                        \
         "addparameter kineticlaw#0 \"k\"\nsetvariables kineticlaw#0 \"k\" \"k\"\naddcompartment - \"c1\"\n"
    // Found by the fuzzer: an event names a species of a name two species
    // hold (unresolved); restored, its text bound to the species restored
    // first and was qualified when the other arrived.  A compartment
    // arrives with everything below it, told once.
    {"restore-binds-a-name-two-species-hold",
     "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\naddcompartment compartment#0 \"Vm\"\n"
     "addspecies compartment#1 \"A\"\naddevent - \"A\" \"A\"\naddparameter - \"k\"\naddparameter - \"kf\"\n"
     "addparameter - \"x\"\naddparameter - \"k1\"\naddparameter - \"q\"\naddparameter - \"p\"\n"
     "addparameter - \"S\"\n",
     ""},
    // The same with the two species in sibling top-level compartments and
    // a compartment of the name as well: the restored top-level
    // compartments arrive together.
    {"restore-binds-a-name-two-top-level-compartments-hold",
     "addcompartment - \"A b\"\naddspecies compartment#0 \"A\"\naddcompartment - \"c2\"\n"
     "addspecies compartment#1 \"A\"\naddcompartment - \"A\"\naddcompartment - \"A\"\n"
     "addevent - \"B\" \"A\"\naddcompartment - \"A\"\n"
     "adddose - \"lung\"\nsettarget dose#0 \"B\"\naddvariant - \"k\"\nrename - \"B\"\n",
     ""},
    // Several events, one naming the ambiguous name and others a text that
    // does not resolve: restored in their order, with their texts.
    {"restore-keeps-events-naming-an-ambiguous-name-in-order",
     "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\naddcompartment compartment#0 \"Vm\"\n"
     "addspecies compartment#1 \"A\"\naddevent - \"A\" \"A\"\naddcompartment - \"A\"\n"
     "addevent model#18 \"UnnamedReaction_2 > 1\" \"UnnamedReaction_2 > 1\"\n"
     "addevent model#18 \"UnnamedReaction_2 > 1\" \"UnnamedReaction_2 > 1\"\n"
     "addevent model#18 \"UnnamedReaction_2 > 1\" \"UnnamedReaction_2 > 1\"\n"
     "addspecies model#18 \"A b\" -\n"
     "addevent model#18 \"UnnamedReaction_2 > 1\" \"UnnamedReaction_2 > 1\"\n"
     "addevent model#18 \"UnnamedReaction_2 > 1\" \"UnnamedReaction_2 > 1\"\n",
     ""},
    // Found by the fuzzer: two unnamed reactions alike but for their laws'
    // parameters, reordered; the restore's comparison paired them by their
    // places below the model (which a reorder does not change) and so
    // crosswise.  It pairs them by everything they hold now.
    {"restore-pairs-unnamed-reactions-by-their-laws",
     "addreaction - \"A -> null\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Unknown\" -\n"
     "addkineticlaw reaction#1 \"Unknown\" -\n"
     "addparameter kineticlaw#0 \"p\" -\n"
     "addparameter kineticlaw#1 \"q\" -\n"
     "addspecies compartment#0 \"A\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"Henri-Michaelis-Menten\" -\n"
     "addcompartment - \"x\" -\n"
     "addcompartment - \"cell\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment - \"A\" -\n"
     "addcompartment reaction#0 \"cell\" -\n"
     "reorder reaction#0 1 -\n",
     ""},
    // A compartment of no model holding A and B arrives in a model whose
    // compartment cell holds A and B and whose rate names both bare: each
    // way of arriving qualifies both (k*cell.A*cell.B), as adding the
    // components one at a time does.
#define TWO_NAMES_HELD                                                                                    \
  "addcompartment - \"cell\"\naddspecies compartment#0 \"A\"\naddspecies compartment#0 \"B\"\n" \
  "addparameter - \"k\"\naddreaction - \"A -> null\"\nsetrate reaction#0 \"k*A*B\"\n"
    {"arrival-by-owner-qualifies-two-names-held",
     TWO_NAMES_HELD "member loose:compartment#0 \"Owner\" compartment#0\n", ""},
    {"arrival-by-compartments-qualifies-two-names-held",
     TWO_NAMES_HELD "member compartment#0 \"Compartments\" loose:compartment#0\n", ""},
    {"arrival-by-addcompartment-pair-qualifies-two-names-held",
     TWO_NAMES_HELD
     "member - \"addcompartment(PELLAM array, PELLAM array, PELLAM array)\" \"c1\" \"Compartments\" "
     "loose:compartment#0\n",
     ""},
    {"arrival-by-copyobj-qualifies-two-names-held", TWO_NAMES_HELD "copyobj loose:compartment#0 compartment#0\n", ""},
    // Three names held, named by a rate, a rule and a trigger.
    {"arrival-by-owner-qualifies-three-names-in-every-text",
     TWO_NAMES_HELD
     "addspecies compartment#0 \"S\"\nsetrate reaction#0 \"k*A*B*S\"\naddparameter - \"x\"\n"
     "addrule - \"x = A*B\" \"repeatedAssignment\"\naddevent - \"A*B > k\" \"x = 2*k\"\n"
     "addspecies loose:compartment#0 \"S\"\nmember loose:compartment#0 \"Owner\" compartment#0\n",
     ""},
#undef TWO_NAMES_HELD
    // Configuration sets and their options edited through the registry,
    // with handles of the model's components, saved and restored.
    {"edit-configuration-sets-and-their-options",
     CELL_A
     "addparameter - \"k\"\n"
     "member config:Configset#0 \"SolverType\" \"ssa\"\n"
     "member config:Configset#0 \"StopTime\" 100\n"
     "member config:ODESolverOptions#0 \"AbsoluteTolerance\" 0.001\n"
     "member config:RuntimeOptions#0 \"StatesToLog\" species#0\n"
     "member config:SensitivityAnalysisOptions#0 \"ParameterInputFactors\" parameter#0\n"
     "member config:CompileOptions#0 \"DefaultSpeciesDimension\" \"concentration\"\n"
     "member config:KStrDistributed#0 \"NumberOfRuns\" 10\n"
     "member - \"addconfigset(string)\" \"q\"\n"
     "member - \"setactiveconfigset(handle)\" config:Configset#1\n"
     "delete species#0\n"
     "member config:Configset#1 \"copyobj(handle)\" model#0\n",
     ""},
    {"move-compartment-by-owner-into-a-new-outer-one",
     ONE_COMPARTMENT_MASS_ACTION "member compartment#0 \"Owner\" compartment#1\n", ""},
    {"move-compartment-by-compartments-into-a-new-outer-one",
     ONE_COMPARTMENT_MASS_ACTION "member compartment#1 \"Compartments\" compartment#0\n", ""},
    // "Stoichiometry" changes a mass-action rate's powers.
    {"set-stoichiometry-of-a-mass-action-reaction",
     CELL_A
     "addreaction - \"A -> null\" -\n"
     "addkineticlaw reaction#0 \"MassAction\" -\n"
     "addparameter kineticlaw#0 \"kf\" -\n"
     "setvariables kineticlaw#0 \"kf\" \"kf\"\n"
     "setstoichiometry reaction#0 0 -\n",
     ""},
};

// Seeds that start from an SBML Test Suite file (under the test data the
// driver finds, support/ModelEditObjects.hpp).  Every file a read gives
// metaids, unset values or a dimensionless compartment that the save and
// restore at once after the read must keep.
const std::vector<Seed> kReadFileSeeds = {
    // A dimensionless compartment without a size; the model's metaid.
    {"restore-keeps-a-read-dimensionless-compartment", "sbmlread \"l2v1/00048\"\n", ""},
    // A rule's own metaid, a species value the file leaves to the rule.
    {"restore-keeps-a-read-rule-metaid-and-unset-species-value", "sbmlread \"l2v1/00038\"\n", ""},
    // A compartment size the file leaves to an algebraic rule.
    {"restore-keeps-a-read-size-left-to-an-algebraic-rule", "sbmlread \"l2v1/00141\"\n", ""},
    // A level 1 parameter without a value (no metaids).
    {"restore-keeps-a-read-unset-parameter-value", "sbmlread \"l1v2/00147\"\n", ""},
    // A size an algebraic rule gave, its rule deleted: the write states it.
    {"a-size-a-rule-gave-is-written-once-the-rule-is-deleted", "sbmlread \"l2v1/00547\"\ndelete rule#0\n", ""},
    // A size an assignment rule gave, its rule inactive: the write states it,
    // and a save and restore keeps it the rule's.
    {"a-size-a-rule-gave-is-written-while-the-rule-is-inactive",
     "sbmlread \"l2v1/00312\"\nmember rule#0 \"Active\" false\n", ""},
    // A read model edited (a compartment of no model arriving by copyobj,
    // a configuration set changed) and saved and restored after the edits.
    {"edit-a-read-model-and-restore-it",
     "sbmlread \"l2v1/00038\"\n"
     "rename species#0 \"A\"\nrename species#1 \"B\"\naddparameter - \"k\"\nsetrate reaction#0 \"k*A*B\"\n"
     "copyobj loose:compartment#0 compartment#0\naddparameter - \"x\"\n"
     "addrule - \"x = A*B\" \"repeatedAssignment\"\nmember config:Configset#0 \"StopTime\" 100\n"
     "addspecies compartment#0 \"S\"\nrename parameter#1 \"kf\"\nsetrate reaction#0 \"k*A*B*S\"\n", ""},
};

std::string corpusPath(const Seed& seed) { return std::string(KELBOR_MODELEDIT_CORPUS) + "/" + seed.label; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ModelEditReplayTest = ModelEditTest;

// Each corpus file is its seed's script encoded (KELBOR_WRITE_MODELEDIT_SEEDS=1
// writes them).
TEST_F(ModelEditReplayTest, CorpusFilesAreTheSeedScriptsEncoded) {
  const bool write = std::getenv("KELBOR_WRITE_MODELEDIT_SEEDS") != nullptr;
  for (const auto* seeds : {&kSeeds, &kReadFileSeeds}) {
    for (const Seed& seed : *seeds) {
      SCOPED_TRACE(seed.label);
      const std::string bytes = encodeModelEdits(seed.script);
      if (write) std::ofstream(corpusPath(seed), std::ios::binary) << bytes;
      EXPECT_EQ(readFile(corpusPath(seed)), bytes);
    }
  }
}

// Replays a seed: it keeps the model's name invariant at every step and
// runs every step it encodes, or stops only at the known fault it is
// marked with, and only while that fault's switch is on; while it is, the
// seed still meets it (a mended fault's row and marks go).
void replaySeed(TestHost& host, const Seed& seed, const std::set<std::string>& on) {
  SCOPED_TRACE(seed.label);
  const std::string bytes = encodeModelEdits(seed.script);
  const ModelEditOutcome outcome = runModelEdits(host, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), on,
                                                 checkWriteFollowsBinding, restoreAndCompare);
  if (!outcome.failed) {
    EXPECT_EQ(encodeModelEdits(outcome.script), bytes) << "steps skipped:\n" << outcome.script;
  }
  EXPECT_FALSE(outcome.failed) << "step " << outcome.failedStep + 1 << ": " << outcome.failedOperation << "\n"
                               << describe(outcome.breaches) << "script run:\n" << outcome.script;
  if (!outcome.knownFault.empty()) {
    EXPECT_EQ(outcome.knownFault, seed.knownFault) << describe(outcome.breaches);
  }
  if (*seed.knownFault && on.count(seed.knownFault)) {
    EXPECT_EQ(outcome.knownFault, seed.knownFault) << "the seed no longer meets its fault:\n" << outcome.script;
  }
  host.clearLogs();
}

TEST_F(ModelEditReplayTest, SeedsKeepTheNameInvariantAtEveryStep) {
  const std::set<std::string> on = switchesOnForTestRun();
  for (const Seed& seed : kSeeds) replaySeed(host(), seed, on);
}

// The seeds that start from a file, read where the fuzzer's runs read it
// (TESTDATA, else the folder the build was configured with): each starts
// from the file it names.
TEST_F(ModelEditReplayTest, SeedsStartingFromReadFilesKeepTheNameInvariantAtEveryStep) {
  if (startFiles().empty()) {
    GTEST_SKIP() << "no SBML Test Suite files under " << testDataFolder() / "sbml-test-suite"
                 << " (set TESTDATA): the " << kReadFileSeeds.size() << " seeds that start from a read file were not run";
  }
  const std::set<std::string> on = switchesOnForTestRun();
  for (const Seed& seed : kReadFileSeeds) {
    replaySeed(host(), seed, on);
    const std::string script = seed.script;
    const std::string bytes = encodeModelEdits(script.substr(0, script.find('\n')));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(runModelEdits(host(), data, bytes.size(), on).script, script.substr(0, script.find('\n') + 1))
        << seed.label << ": the file is missing under " << testDataFolder();
  }
}

TEST_F(ModelEditReplayTest, ScriptsNamingUnknownEntriesAreRefused) {
  for (const char* script : {"frobnicate - \"A\"", "addspecies compartment#0 \"Z\"", "rename widget#1 \"A\"",
                             "addrule - \"A = 2*k\" \"sometimes\"", "rename loose:widget#0 \"A\"",
                             "rename config:Model#0 \"A\"", "sbmlread \"l3v1/00001\"", "sbmlread \"l2v1/1a\"",
                             "addcompartment - \"c\"\nsbmlread \"l2v1/00001\""}) {
    EXPECT_THROW(encodeModelEdits(script), std::invalid_argument) << script;
  }
}

// A start's bytes choose the file whose number they name; a number no file
// of the folder bears, the next file; past the folder's last, its first.
TEST_F(ModelEditReplayTest, StartBytesChooseTheFileTheyNameOrTheNextOne) {
  const std::vector<StartFile>& files = startFiles();
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite files under " << testDataFolder() / "sbml-test-suite";
  auto chosen = [](const std::string& words) {
    uint8_t b1 = 0, b2 = 0;
    encodeStartFile(words, b1, b2);
    const std::optional<StartFile> file = startFileOf(b1, b2);
    return file ? file->words : "none";
  };
  for (const StartFile& file : files) EXPECT_EQ(chosen(file.words), file.words);
  // The l1v2 folder holds some of the numbers only.
  auto number = [](const StartFile& f) { return std::stoul(f.words.substr(f.words.find('/') + 1)); };
  std::vector<size_t> level1;
  for (const StartFile& file : files) {
    if (file.words.rfind("l1v2/", 0) == 0) level1.push_back(number(file));
  }
  ASSERT_GT(level1.size(), 1u);
  const auto gap = std::adjacent_find(level1.begin(), level1.end(), [](size_t a, size_t b) { return b > a + 1; });
  ASSERT_NE(gap, level1.end());
  auto words = [](size_t n) {
    std::string digits = std::to_string(n);
    return "l1v2/" + std::string(5 - digits.size(), '0') + digits;
  };
  EXPECT_EQ(chosen(words(*gap + 1)), words(*(gap + 1)));
  EXPECT_EQ(chosen(words(level1.back() + 1)), words(level1.front()));
}

// --- the check itself --------------------------------------------------------------------------

// A model with one rule x = 2*k and a parameter k, x and an unused y.
struct Corrupted : public ModelHostTest {
  OBInterface *m = nullptr, *k = nullptr, *x = nullptr, *y = nullptr, *rule = nullptr;
  void build() {
    m = model("m");
    k = add(m, "addparameter", {host().str("k")});
    x = add(m, "addparameter", {host().str("x")});
    y = add(m, "addparameter", {host().str("y")});
    rule = add(m, "addrule", {host().str("x = 2*k"), host().str("repeatedAssignment")});
  }
  BRule* ruleOf() { return dynamic_cast<BRule*>(componentOf(rule)); }
};

TEST_F(Corrupted, TheCheckReportsEachKindOfBreach) {
  build();
  ASSERT_EQ(describe(checkModelInvariant(*kelbor(m))), "");
  struct Row {
    const char* label;
    std::function<void(Corrupted&)> corrupt;
    std::function<void(Corrupted&)> undo;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a token bound to another component",
       [](Corrupted& t) { t.ruleOf()->getRuleExpression()->setResolvedComponent("k", componentOf(t.y)); },
       [](Corrupted& t) { t.ruleOf()->getRuleExpression()->setResolvedComponent("k", componentOf(t.k)); },
       "binding differs from a fresh resolution: rule 'unnamed_Rule1' #1 Rule 'x = 2*k', token 'k': expected "
       "parameter 'k', actual parameter 'y'\n"
       "listener that binds nothing of it: parameter 'k': expected no listener rule 'unnamed_Rule1', actual "
       "listened to by it\n"
       "InUseCount: parameter 'k': expected 0, actual 1\n"
       "user that does not listen: parameter 'y': expected listened to by rule 'unnamed_Rule1', actual not "
       "listened to\n"
       "InUseCount: parameter 'y': expected 1, actual 0\n"},
      {"a stale listener", [](Corrupted& t) { componentOf(t.y)->addListener(t.ruleOf()); },
       [](Corrupted& t) { componentOf(t.y)->removeListener(t.ruleOf()); },
       "listener that binds nothing of it: parameter 'y': expected no listener rule 'unnamed_Rule1', actual listened to by it\n"
       "InUseCount: parameter 'y': expected 0, actual 1\n"},
      {"a waiting entry for a name that resolves",
       [](Corrupted& t) { t.kelbor(t.m)->getSymbolTable()->addPendingListener("k", t.ruleOf()); },
       [](Corrupted& t) { t.kelbor(t.m)->getSymbolTable()->removePendingListener("k", t.ruleOf()); },
       "waiting for a name it holds no unbound token of: rule 'unnamed_Rule1', token 'k': expected the token unbound in its "
       "text, actual no such token\n"
       "waiting for a name that resolves: rule 'unnamed_Rule1', token 'k': expected nothing, actual parameter 'k'\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.corrupt(*this);
    EXPECT_EQ(describe(checkModelInvariant(*kelbor(m))), row.expected);
    row.undo(*this);
    EXPECT_EQ(describe(checkModelInvariant(*kelbor(m))), "");
  }
}

// The write's check reads the file with libSBML alone: a written name of a
// kinetic law, rule, trigger or event assignment that is not the id of the
// component its token denotes, a global copy of a kinetic-law parameter
// with another value, or a compartment's size that neither the file's size
// nor a rule of the file gives, is reported.
TEST_F(Corrupted, TheWriteCheckReportsANameTheFileGivesOtherwise) {
  build();
  OBInterface* cell = add(m, "addcompartment", {host().str("cell")});
  OBInterface* a = add(cell, "addspecies", {host().str("A"), host().num(1)});
  OBInterface* b = add(cell, "addspecies", {host().str("B"), host().num(1)});
  OBInterface* r1 = add(m, "addreaction", {host().str("A -> B")});
  host().set(r1, "Name", host().str("R1"));
  host().set(r1, "ReactionRate", host().str("kf*A"));
  OBInterface* kf = add(add(r1, "addkineticlaw", {host().str("Unknown")}), "addparameter", {host().str("kf"), host().num(3)});
  host().set(rule, "Rule", host().str("x = 2*k + R1.kf"));
  OBInterface* event = add(m, "addevent", {host().str("A > 2"), host().str("y = k")});
  host().set(event, "Name", host().str("e1"));
  OBInterface* service = host().construct("SBMLReadWrite");
  const std::string text = textOf(host().call(service, "sbmlwrite", {host().handle(m)}, 1).at(0));
  host().release(service);
  const std::string idOfK = host().getString(k, "ID");
  const std::string idOfA = host().getString(a, "ID");
  ASSERT_NE(text.find(idOfK), std::string::npos) << text;
  ASSERT_NE(text.find(host().getString(kf, "ID")), std::string::npos) << text;
  EXPECT_EQ(describe(writtenBindingBreaches(*kelbor(m), text)), "");
  EXPECT_EQ(describe(checkWriteFollowsBinding(host(), m)), "");
  // Each row replaces the first occurrence of a text after a mark.
  const std::string idOfX = host().getString(x, "ID");
  const std::string idOfY = host().getString(y, "ID");
  const std::string idOfB = host().getString(b, "ID");
  const std::string idOfKf = host().getString(kf, "ID");
  // A set of names as the breach shows it (in order, in braces).
  const auto names = [](std::set<std::string> set) {
    std::string text;
    for (const std::string& name : set) text += (text.empty() ? "" : " ") + name;
    return "{" + text + "}";
  };
  const std::string ruleNames = names({"a copy of 3", idOfX, idOfK});
  struct Row {
    const char* label;
    const char* mark;
    std::string from;
    std::string to;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a rule names another parameter", "<assignmentRule", "<ci> " + idOfK + " </ci>", "<ci> " + idOfY + " </ci>",
       "a written rule names what no rule's binding denotes: rule 1 of the file (assignmentRule): expected one of " +
           ruleNames + ", actual " + names({"a copy of 3", idOfX, idOfY}) + "\n"},
      {"a kinetic law names another species", "<kineticLaw", "<ci> " + idOfA + " </ci>", "<ci> " + idOfB + " </ci>",
       "the written kinetic law names otherwise than the binding: reaction 'R1' 'kf*A': expected " +
           names({idOfA, idOfKf}) + ", actual " + names({idOfB, idOfKf}) + "\n"},
      {"a trigger names another species", "<trigger", "<ci> " + idOfA + " </ci>", "<ci> " + idOfB + " </ci>",
       "the written trigger names otherwise than the binding: event 'e1' 'A > 2': expected " + names({idOfA}) +
           ", actual " + names({idOfB}) + "\n"},
      {"an event assignment names another parameter", "<eventAssignment", "<ci> " + idOfK + " </ci>",
       "<ci> " + idOfX + " </ci>",
       "a written event assignment names what no event function's binding denotes: event 'e1' 'A > 2': expected "
       "one of " + names({idOfY, idOfK}) + ", actual " + names({idOfY, idOfX}) + "\n"},
      {"a compartment's size left out", "<compartment", " size=\"1\"", "",
       "a size the model holds is written neither as a size nor by a rule: compartment 'cell': expected its "
       "capacity 1, actual no size\n"},
      {"a copy of a law parameter with another value", "<parameter id=\"R1_kf\"", "value=\"3\"", "value=\"4\"",
       "a written rule names what no rule's binding denotes: rule 1 of the file (assignmentRule): expected one of " +
           ruleNames + ", actual " + names({"a copy of 4", idOfX, idOfK}) + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string corrupted = text;
    const size_t at = corrupted.find(row.from, corrupted.find(row.mark));
    ASSERT_NE(at, std::string::npos) << row.from;
    corrupted.replace(at, row.from.size(), row.to);
    EXPECT_EQ(describe(writtenBindingBreaches(*kelbor(m), corrupted)), row.expected);
  }
  // A rule assigning a kinetic law's own parameter: its id is no global id
  // of the file, and libSBML finds the rule's variable undefined.
  {
    std::string corrupted = text;
    const std::string from = "variable=\"" + idOfX + "\"";
    const size_t at = corrupted.find(from, corrupted.find("<assignmentRule"));
    ASSERT_NE(at, std::string::npos) << text;
    corrupted.replace(at, from.size(), "variable=\"" + idOfKf + "\"");
    const std::string breaches = describe(writtenBindingBreaches(*kelbor(m), corrupted));
    EXPECT_NE(breaches.find("a written assignment's variable is no species, compartment or global parameter of the "
                            "file: rule 1 of the file: expected a global id, actual " + idOfKf + "\n"),
              std::string::npos)
        << breaches;
    EXPECT_NE(breaches.find("libSBML finds an error in the written file"), std::string::npos) << breaches;
  }
}

TEST_F(Corrupted, TheMeaningCheckReportsATokenThatCameToDenoteAnother) {
  build();
  const ModelDump before = dumpModel(*kelbor(m));
  ModelDump after = before;
  for (auto& [key, ref] : after.references) {
    if (ref.tokens.count("k")) ref.tokens["k"] = componentOf(y);
    for (auto& position : ref.positions) {
      if (position.first == "k") position.second = componentOf(y);
    }
  }
  EXPECT_EQ(describe(checkMeaningKept(before, after, {})),
            "meaning changed: rule 'unnamed_Rule1' #1 Rule 'x = 2*k' -> 'x = 2*k', token 'k (token 2)': expected "
            "parameter 'k', actual parameter 'y'\n");
  // Read position by position: a text rewritten to two tokens of the same
  // kept name, one of which lost what it denoted (the tokens' set still
  // holds what the text denoted).
  ModelDump rewritten = before;
  for (auto& [key, ref] : rewritten.references) {
    if (!ref.tokens.count("k")) continue;
    ref.text = "x = 2*q";
    ref.tokens = {{"x", componentOf(x)}, {"q", nullptr}};
    ref.positions = {{"x", componentOf(x)}, {"q", nullptr}};
  }
  EXPECT_EQ(describe(checkMeaningKept(before, rewritten, {})),
            "meaning changed: rule 'unnamed_Rule1' #1 Rule 'x = 2*k' -> 'x = 2*q', token 'k (token 2)': expected "
            "parameter 'k', actual nothing\n");
  EXPECT_EQ(describe(checkMeaningKept(before, after, {.editedOwner = componentOf(rule)})), "");
  EXPECT_FALSE(compareDumps(before, after).empty());
  EXPECT_TRUE(compareDumps(before, before).empty());
}

}  // namespace

