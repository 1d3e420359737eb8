/*
 * Implements the "Reaction" host class's own method infos: each constructor registers a method
 * name and its signatures, and each invoke checks the raw ins[] entries in a fixed order before
 * touching the reaction behind ins[0]. addproduct/addreactant share one implementation, and so do
 * rmproduct/rmreactant; each is steered by a static side table holding error identifiers, a side
 * flag or member pointers into BReaction and ReactionManipulator. The side_ members hold
 * references to these tables, which is why the tables are namespace-scope objects that live for
 * the whole program. Adding resolves every species first and then changes the equation with one
 * addTerms call, while removing goes species by species and warns instead of failing.
 */
#include "reactions/ReactionMethods.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/MParseTree.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <obk/OBApplication.hpp>
#include <obk/OBClass.hpp>
#include <obk/OBDatabaseClient.hpp>
#include <obk/OBInterface.hpp>
#include <obk/Vector.hpp>
#include <qx/qx.hpp>

#include "core/Application.hpp"
#include "core/JavaEventFactory.hpp"
#include "core/TreeWiring.hpp"
#include "expressions/MathExpression.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BSpecies.hpp"

namespace {

using kstr::MessageCode;
using kstr::ebcbinding::cellRowOf;
using kstr::ebcbinding::requireComponent;

// Handle arrays count as species arguments only when their class name equals this exactly.
constexpr const char* kSpeciesClass = "Kestrion.Species";

// products is true here, so invoke hands the collected terms to the product side of addTerms and
// an empty list to the reactant side.
const SpeciesAddSide kAddProduct = {
    "addproduct",
    "Kestrion:ADDPRODUCT_TOOMANYINPUTS",
    "Kestrion:ADDPRODUCT_TOOFEWARGS",
    "Kestrion:ADDPRODUCT_INVALIDTYPE",
    "Kestrion:ADDPRODUCT_INVALIDSECONDARG",
    "Kestrion:ADDPRODUCT_INVALIDSTOICH",
    "Kestrion:ADDPRODUCT_SIZEMISMATCH",
    true,
};

const SpeciesAddSide kAddReactant = {
    "addreactant",
    "Kestrion:ADDREACTANT_TOOMANYINPUTS",
    "Kestrion:ADDREACTANT_TOOFEWARGS",
    "Kestrion:ADDREACTANT_INVALIDTYPE",
    "Kestrion:ADDREACTANT_INVALIDSECONDARG",
    "Kestrion:ADDREACTANT_INVALIDSTOICH",
    "Kestrion:ADDREACTANT_SIZEMISMATCH",
    false,
};

// The member pointers let one invoke count, test, remove by object and remove by name on the
// product side; notOnSideCode is the message code of the warning for a species not found there.
const SpeciesRemoveSide kRemoveProduct = {
    "rmproduct",
    "Kestrion:RMPRODUCT_TOOFEWARGS",
    "Kestrion:RMPRODUCT_INVALIDSECONDARG",
    "Kestrion:RMPRODUCT_INVALIDSPECIES",
    kstr::code(MessageCode::KS_RMPRODUCT_INVALIDSPECIES),
    &BReaction::getNumProducts,
    &BReaction::isProduct,
    &BReaction::removeProduct,
    &ReactionManipulator::removeProductByName,
};

const SpeciesRemoveSide kRemoveReactant = {
    "rmreactant",
    "Kestrion:RMREACTANT_TOOFEWARGS",
    "Kestrion:RMREACTANT_INVALIDSECONDARG",
    "Kestrion:RMREACTANT_INVALIDSPECIES",
    kstr::code(MessageCode::KS_RMREACTANT_INVALIDSPECIES),
    &BReaction::getNumReactants,
    &BReaction::isReactant,
    &BReaction::removeReactant,
    &ReactionManipulator::removeReactantByName,
};

// A null type from getKestrionObjectType counts as not a reaction instead of reaching strcmp.
bool isReactionInstance(const OBInterface* instance) {
  const char* type = getKestrionObjectType(instance);
  return type && std::strcmp(type, "reaction") == 0;
}

// A text, a cell of texts, or an array of "Kestrion.Species" objects.
bool isSpeciesArgument(const qxArray* a) {
  // A cell is accepted only when every element is text; an empty cell passes because the loop
  // never runs.
  if (qxIsChar(a)) return true;
  if (qxIsCell(a)) {
    for (size_t i = 0; i < qxGetNumberOfElements(a); ++i) {
      if (!qxIsChar(qxGetCell(a, i))) return false;
    }
    return true;
  }
  return qxIsHandleArray(a) && std::strcmp(qxGetClassName(a), kSpeciesClass) == 0;
}

// The names of a text (one name) or a cell of texts (one per cell).
kstrVector<std::string> namesOf(const qxArray* a) {
  // Callers run isSpeciesArgument first, so a non-text argument here is a cell of texts; names
  // keep the cell's element order.
  kstrVector<std::string> names;
  if (qxIsChar(a)) {
    names.push_back(qxArrayToStdString(a));
    return names;
  }
  for (size_t i = 0; i < qxGetNumberOfElements(a); ++i) {
    names.push_back(qxArrayToStdString(qxGetCell(a, i)));
  }
  return names;
}

BSpecies* speciesOf(const OBInterface* instance) {
  return ReactionManipulator::speciesOf(instance);
}

// Terms owned for the length of one call.
struct OwnedTerms {
  kstrVector<ParsedReactionTerm*> terms;
  OwnedTerms() = default;
  OwnedTerms(const OwnedTerms&) = delete;
  OwnedTerms& operator=(const OwnedTerms&) = delete;
  ~OwnedTerms() {
    for (ParsedReactionTerm* term : terms) ParsedReactionTerm::destroy(term);
  }
};

}  // namespace

// --- addkineticlaw ------------------------------------------------------------------------

void refuseSecondKineticLaw() {
  // Always throws, which matches the noreturn declaration callers rely on.
  throw ErrorIdException(
      "Kestrion:KineticLawAlreadyExists",
      std::string("This reaction component already has a kinetic law.  Before adding a new "
                  "one\n") +
          " the old one must be deleted, or alternatively you can change the existing \n" +
          " kinetic law object's KineticLawName field to the type trying to be added.");
}

ReactionComponent_addKineticLaw_MI::ReactionComponent_addKineticLaw_MI() {
  setName("addkineticlaw");
  auto* signature = new OBMethodSignature();
  signature->addArgument("handle");
  signature->addArgument("PELLAM array", true);
  signature->addOutput("handle");
  addMethodSignature(signature);
}

void ReactionComponent_addKineticLaw_MI::invoke(OBMethodSignature*, int& nOut, void* outs[],
                                                int nIn, void* const ins[]) {
  nOut = 1;
  // nIn of 1 means only the reaction was given, with no TYPE.
  if (nIn <= 1) {
    kstr_error("Kestrion:ADDKINETICLAW_TOOFEWARGS",
               kstr::code(MessageCode::KS_ADDKINETICLAW_TOOFEWARGS));
  }
  auto* instance = static_cast<OBInterface*>(ins[0]);
  // The type is checked before the reaction's law is read.
  if (!isReactionInstance(instance)) {
    kstr_error("Kestrion:ADDKINETICLAW_INVALIDROBJ",
               kstr::code(MessageCode::KS_ADDREACTANT_INVALIDTYPE));
  }
  // The existing-law check runs before the TYPE check, so a reaction that already has a law
  // reports KineticLawAlreadyExists even when TYPE is not text.
  if (requireComponent<BReaction>(instance)->getKineticLaw()) refuseSecondKineticLaw();
  if (!qxIsChar(static_cast<const qxArray*>(ins[1]))) {
    kstr_error("Kestrion:ADDKINETICLAW_INVALIDTYPE",
               kstr::code(MessageCode::KS_ADDKINETICLAW_INVALIDTYPE));
  }
  // When the class is not registered, law stays null and the ADDKINETICLAW_ERROR branch below
  // reports it.
  OBClass* lawClass = GetQuorvApplication()->findClass("KineticLaw");
  OBInterface* law = nullptr;
  if (lawClass) {
    // The reaction in ins[0] is left out: for nIn 4, args holds ins[1] to ins[3], the TYPE and the
    // following arguments, and the reaction goes as the parent.
    const int count = nIn - 1;
    auto* args = static_cast<qxArray**>(hbCallocWithCheck(static_cast<size_t>(count), sizeof(qxArray*)));
    for (int i = 0; i < count; ++i) args[i] = static_cast<qxArray*>(ins[i + 1]);
    // The argument array is freed on both paths; the catch frees it and rethrows the constructor's
    // error unchanged.
    try {
      law = lawClass->createObject(OBDatabaseClient::getInternalClient(), instance, count, args);
    } catch (...) {
      hbFree(args);
      throw;
    }
    hbFree(args);
  }
  if (!law) {
    kstr_error("Kestrion:ADDKINETICLAW_ERROR", kstr::code(MessageCode::KS_ADDKINETICLAW_CONSTRUCT));
  }
  // The law's parent (the reaction's instance) holds it now.
  if (law->getUp()) law->releaseReference();
  outs[0] = law;
}

// --- addproduct / addreactant --------------------------------------------------------------

ReactionComponent_addSpecies_MI::ReactionComponent_addSpecies_MI(const SpeciesAddSide& side)
    : side_(side) {
  setName(side.method);
  auto* signature = new OBMethodSignature();
  signature->addArgument("handle");
  signature->addArgument("PELLAM array", true);
  signature->addOutput("handle vector");
  addMethodSignature(signature);
}

Reaction_addProduct_MI::Reaction_addProduct_MI() : ReactionComponent_addSpecies_MI(kAddProduct) {}
Reaction_addReactant_MI::Reaction_addReactant_MI()
    : ReactionComponent_addSpecies_MI(kAddReactant) {}

void ReactionComponent_addSpecies_MI::invoke(OBMethodSignature*, int& nOut, void* outs[],
                                             int nIn, void* const ins[]) {
  nOut = 1;
  // Only 2 or 3 inputs pass: the reaction, the species and an optional STOICH.
  if (nIn > 3) kstr_error(side_.tooManyId, kstr::code(MessageCode::KS_ADDREACTANT_TOOMANYINPUTS));
  if (nIn < 2) kstr_error(side_.tooFewId, kstr::code(MessageCode::KS_ADDREACTANT_TOOFEWARGS));
  auto* instance = static_cast<OBInterface*>(ins[0]);
  if (!isReactionInstance(instance)) {
    kstr_error(side_.invalidTypeId, kstr::code(MessageCode::KS_ADDREACTANT_INVALIDTYPE));
  }
  BReaction* reaction = requireComponent<BReaction>(instance);
  // model may be null here; that is raised only after all argument checks, so argument errors come
  // first.
  Kelbor* model = ReactionManipulator::modelOf(reaction);
  const auto* given = static_cast<const qxArray*>(ins[1]);
  if (!isSpeciesArgument(given)) {
    kstr_error(side_.invalidSecondArgId, kstr::code(MessageCode::KS_ADDREACTANT_INVALIDSECONDARG));
  }

  OwnedTerms names;
  // Texts and cells are parsed into terms; a handle array is used element by element.
  const bool byName = !qxIsHandleArray(given);
  if (byName) manipulator_.parseSpeciesNameList(namesOf(given), model, names.terms);
  // STOICH must match this count, the number of parsed terms or of handles.
  const size_t count = byName ? names.terms.size() : qxGetNumberOfElements(given);

  const double* stoich = nullptr;
  if (nIn == 3) {
    const auto* values = static_cast<const qxArray*>(ins[2]);
    // A real, dense double row or column: [1 2] and [1;2] pass, a 2-by-2 matrix does not.
    bool valid = qxIsDouble(values) && !qxIsComplex(values) && !qxIsSparse(values) &&
                 (qxGetM(values) == 1 || qxGetN(values) == 1);
    stoich = valid ? qxGetPr(values) : nullptr;
    // The loop stops at the first value that is 0, negative, NaN or infinite.
    for (size_t i = 0; valid && i < qxGetNumberOfElements(values); ++i) {
      valid = stoich[i] > 0 && std::isfinite(stoich[i]);
    }
    if (!valid) {
      kstr_error(side_.invalidStoichId, kstr::code(MessageCode::KS_ADDREACTANT_INVALIDSTOICH));
    }
    // The values are checked before their number, so [0 1] for three species reports
    // INVALIDSTOICH, not SIZEMISMATCH.
    if (qxGetNumberOfElements(values) != count) {
      kstr_error(side_.sizeMismatchId, kstr::code(MessageCode::KS_ADDREACTANT_SIZEMISMATCH));
    }
  }
  if (!model) ReactionManipulator::throwNotInModel();
  // A qualifier's new compartment is made before the species, so that a
  // name without qualifier joins the model's only compartment.
  if (byName) manipulator_.createMissingCompartments(model, {&names.terms});

  // The species are found (or made) first; the equation then changes once
  // for all of them.
  kstrVector<const KelborComponent*> added;
  std::vector<BReaction::SpeciesTerm> terms;
  terms.reserve(count);
  // i indexes stoich even for skipped terms, so values stay aligned with the input: names
  // {"A","null","B"} with [1 2 3] give A 1 and B 3.
  for (size_t i = 0; i < count; ++i) {
    BSpecies* species = nullptr;
    if (byName) {
      const ParsedReactionTerm* term = names.terms[i];
      // "null" marks an empty side and adds no species.
      if (term->name == "null") continue;
      species = manipulator_.findOrCreateSpecies(model, term->name.c_str(), term->qualifier.c_str());
    } else {
      // The handle's species is looked up in the reaction's model; a null result is skipped
      // without an error.
      species = manipulator_.findSpeciesInModel(
          model, speciesOf(static_cast<const OBInterface*>(qxGetHandle(given, i))));
    }
    if (!species) continue;
    terms.push_back({species, stoich ? stoich[i] : 1.0});
    added.push_back(species);
  }
  // The current reversibility is passed back, so adding species leaves it unchanged.
  reaction->addTerms(side_.products ? std::vector<BReaction::SpeciesTerm>() : terms,
                     side_.products ? terms : std::vector<BReaction::SpeciesTerm>(),
                     reaction->getReversible());
  // Only species actually added are returned, so the output can be shorter than the input.
  outs[0] = kstr::ebcbinding::newHandleVectorOf(added);
}

// --- rmproduct / rmreactant ----------------------------------------------------------------

ReactionComponent_rmSpecies_MI::ReactionComponent_rmSpecies_MI(const SpeciesRemoveSide& side)
    : side_(side) {
  setName(side.method);
  // aloneSignature_ is kept so invoke can recognise a call that matched the reaction-only form.
  addMethodSignature(new OBMethodSignature({"handle", "PELLAM array"}, {"handle"}));
  aloneSignature_ = new OBMethodSignature({"handle"}, {"handle"});
  addMethodSignature(aloneSignature_);
}

Reaction_rmProduct_MI::Reaction_rmProduct_MI() : ReactionComponent_rmSpecies_MI(kRemoveProduct) {}
Reaction_rmReactant_MI::Reaction_rmReactant_MI()
    : ReactionComponent_rmSpecies_MI(kRemoveReactant) {}

void ReactionComponent_rmSpecies_MI::invoke(OBMethodSignature* matched, int& nOut, void* outs[],
                                            int nIn, void* const ins[]) {
  nOut = 1;
  // Matching the reaction-only signature and having fewer than two inputs both count as too few
  // arguments.
  if (matched == aloneSignature_ || nIn < 2) {
    kstr_error(side_.tooFewId, kstr::code(MessageCode::KS_RMREACTANT_TOOFEWARGS));
  }
  auto* instance = static_cast<OBInterface*>(ins[0]);
  const auto* given = static_cast<const qxArray*>(ins[1]);
  if (!isSpeciesArgument(given)) {
    kstr_error(side_.invalidSecondArgId, kstr::code(MessageCode::KS_RMPRODUCT_INVALIDSECONDARG));
  }
  BReaction* reaction = requireComponent<BReaction>(instance);
  // Removals are independent: earlier ones stay in effect when a later species only warns.
  if (qxIsHandleArray(given)) {
    for (size_t i = 0; i < qxGetNumberOfElements(given); ++i) {
      removeObject(*reaction, static_cast<const OBInterface*>(qxGetHandle(given, i)));
    }
  } else {
    for (const std::string& name : namesOf(given)) removeNamed(*reaction, name.c_str());
  }
  outs[0] = instance;
}

void ReactionComponent_rmSpecies_MI::removeNamed(BReaction& reaction, const char* name) {
  // The trimmed copy only serves to recognise "null"; the name as given goes to removeByName and
  // into the warning.
  std::string trimmed = name;
  STDStringHelpers::trimWhitespace(trimmed);
  if (trimmed == "null") {
    // "null" is on a side exactly when the side is empty; it removes nothing.
    if ((reaction.*side_.count)() != 0) {
      hb_warning_id(hbGetWarningContext(), side_.notOnSideId, side_.notOnSideCode, name);
    }
    return;
  }
  // A name not on the side warns and the loop in invoke carries on with the next name.
  if (!(manipulator_.*side_.removeByName)(&reaction, name)) {
    hb_warning_id(hbGetWarningContext(), side_.notOnSideId, side_.notOnSideCode, name);
  }
}

void ReactionComponent_rmSpecies_MI::removeObject(BReaction& reaction,
                                                  const OBInterface* instance) {
  BSpecies* species = speciesOf(instance);
  // A handle without a species, or a species on the other side, warns with the component's name,
  // or an empty name when there is no component.
  if (species && (reaction.*side_.holdsSpecies)(species)) {
    (reaction.*side_.remove)(species);
    return;
  }
  const KelborComponent* component = componentOf(instance);
  const std::string name = component ? component->getName() : std::string();
  hb_warning_id(hbGetWarningContext(), side_.notOnSideId, side_.notOnSideCode, name.c_str());
}

// --- display ---------------------------------------------------------------------------------

void Reaction_display_MI::displayVector(int&, void*[], int nIn, void* const ins[]) {
  kstrVector<const BReaction*> reactions;
  // With no input or a null vector, the table prints only its title and header.
  const auto* vector = nIn > 0 ? static_cast<const Vector*>(ins[0]) : nullptr;
  if (vector) {
    for (const OBInterface* element : vector->elements()) {
      // Elements whose component is not a BReaction are skipped, so the index column numbers only
      // the reactions shown.
      if (const auto* reaction = dynamic_cast<const BReaction*>(componentOf(element))) {
        reactions.push_back(reaction);
      }
    }
  }
  printTable(reactions);
}

void Reaction_display_MI::displayOne(int&, void*[], int nIn, void* const ins[]) {
  kstrVector<const BReaction*> reactions;
  if (nIn > 0) {
    reactions.push_back(requireComponent<BReaction>(static_cast<const OBInterface*>(ins[0])));
  }
  printTable(reactions);
}

void Reaction_display_MI::printTable(const kstrVector<const BReaction*>& reactions) const {
  kstrVector<std::string> equations;
  for (const BReaction* reaction : reactions) equations.push_back(reaction->getReactionString());
  // blanks(n) points at the last n characters of blanks_, a run of n blanks; n must not exceed
  // blanks_.size().
  const auto blanks = [this](size_t n) { return blanks_.c_str() + (blanks_.size() - n); };
  hbPrintf("\n");
  hbPrintf("%s%s\n\n", blanks(3), "Kestrion Reaction Array");
  hbPrintf("%s%s%s%s\n", blanks(3), "Index:", blanks(4), "Reaction:");
  char scratch[100];
  for (size_t i = 0; i < equations.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    const int digits = hbSNprintf(scratch, sizeof scratch, "%d", number);
    // The number plus the gap fills 10 characters, as "Index:" plus four blanks does in the
    // header: index 7 has one digit and gets 9 blanks, index 12 gets 8.
    const size_t gap = digits < 10 ? static_cast<size_t>(10 - digits) : 0;
    hbPrintf("%s%d%s%s\n", blanks(3), number, blanks(gap), equations[i].c_str());
  }
  hbPrintf("\n");
}

// --- parserate -----------------------------------------------------------------------------------

ReactionComponent_parseRateForElements_MI::ReactionComponent_parseRateForElements_MI() {
  setName("parserate");
  aloneSignature_ = new OBMethodSignature({"handle"}, {"PELLAM array"});
  addMethodSignature(aloneSignature_);
  addMethodSignature(new OBMethodSignature({"handle", "PELLAM array", "bool"}, {"PELLAM array"}));
}

void ReactionComponent_parseRateForElements_MI::invoke(OBMethodSignature* matched, int& nOut,
                                                       void* outs[], int nIn,
                                                       void* const ins[]) {
  nOut = 1;
  const BReaction* reaction =
      requireComponent<BReaction>(static_cast<const OBInterface*>(ins[0]));
  boost::shared_ptr<const MParseTree> tree = reaction->getReactionRateParseTree();
  // A rate without a parse tree returns a null output, the empty result.
  if (!tree) {
    outs[0] = nullptr;
    return;
  }
  if (matched == aloneSignature_ || nIn < 3) {
    // The std::set yields each token once and in ascending order.
    std::set<std::string> tokens;
    reaction->getReactionRateExpression()->fillSetWithTokens(tokens, false);
    outs[0] = cellRowOf(tokens);
    return;
  }
  std::set<std::string> names;
  createSTDSetFromQXArrayVector(static_cast<const qxArray*>(ins[1]), names);
  // A null third input counts as false; otherwise its first byte is read as the flag.
  const bool distinct = ins[2] && *static_cast<const uint8_t*>(ins[2]) != 0;
  kstrVector<std::string> elements;
  // The predicate returns 1 for names in the given set and 0 otherwise, selecting which rate names
  // are kept.
  tree->parsePLExpression(
      elements, [&names](const std::string& name) -> uint64_t { return names.count(name); },
      distinct);
  outs[0] = cellRowOf(elements);
}

// --- privategetusages -------------------------------------------------------------------------------

void Reaction_GetComponentUsageLocations_MI::fillUsageLocations(const BReaction& owner,
                                                                const OBInterface* used,
                                                                StringVector& out) const {
  const kstr::bcomptype kind = getKestrionObjectEnumType(used);
  // Components of any other kind report no usage at all.
  if (kind != kstr::species && kind != kstr::parameter && kind != kstr::compartment) return;
  const KelborComponent* component = componentOf(used);
  // Both entries can be added, "Reaction" always before "ReactionRate".
  if (owner.isComponentUsedInReaction(component)) out.addElement("Reaction");
  if (owner.isComponentUsedInReactionRate(component)) out.addElement("ReactionRate");
}

// --- copyobj --------------------------------------------------------------------------------------

bool Reaction_copyobj_MI::canCopyInto(OBInterface* obj, OBInterface* newParent) {
  // Only a parent of class "Model" accepts the copy; any other parent is declined with false.
  if (!newParent || std::strcmp(newParent->getClass()->getName(), "Model") != 0) return false;
  auto* model = static_cast<Kelbor*>(componentOf(newParent));
  const KelborComponent* reaction = componentOf(obj);
  // An unnamed reaction never clashes; a name clash raises an error instead of declining.
  if (model && reaction && !reaction->getName().empty() &&
      model->isComponentNameInUse(reaction->getName(), kstr::reaction)) {
    kstr_error("Kestrion:COPYOBJ_INVALIDARG",
               kstr::code(MessageCode::KS_REACTION_COPYOBJ_INVALIDARG));
  }
  return true;
}

void Reaction_copyobj_MI::attachCopy(OBInterface* copy, OBInterface* newParent,
                                     OBInterface* source) {
  // The copy is attached below the model first, and the model is read from the copy only
  // afterwards.
  addReactionBelowModel(copy, newParent);
  // The child-added event is posted only when an event factory exists.
  if (const JavaEventFactory* factory = javaEventFactory()) {
    factory->postChildAddedEvent(newParent, copy, "reaction");
  }
  BReaction* target = requireComponent<BReaction>(copy);
  const BReaction* from = requireComponent<BReaction>(source);
  Kelbor* model = ReactionManipulator::modelOf(target);
  // Without a model there is nothing to resolve terms against, so only reversibility is copied.
  if (!model) {
    target->setReversible(from->getReversible());
    return;
  }
  if (!ReactionManipulator::modelOf(from)) {
    // A reaction built outside any model holds its terms as names only: its
    // equation is entered again, which finds or creates their species as
    // "addreaction" does (or refuses the copy, leaving nothing made).
    manipulator_.setReactionFromString(target, from->getReactionString().c_str());
    return;
  }
  // All terms at once: the equation is resolved and the rate recomputed
  // once per copied reaction, not once per term; a species the source
  // writes in two terms keeps both, as a copy through the equation's text
  // keeps them.
  auto termsOf = [&](size_t count, BSpecies* (BReaction::*speciesAt)(size_t) const,
                     double (BReaction::*stoichiometryAt)(size_t) const) {
    std::vector<BReaction::SpeciesTerm> terms;
    for (size_t i = 0; i < count; ++i) {
      // An index with no species is skipped; the stoichiometry at the same index goes with each
      // kept species.
      if (BSpecies* species = (from->*speciesAt)(i)) {
        terms.push_back(
            {manipulator_.findSpeciesInModel(model, species), (from->*stoichiometryAt)(i)});
      }
    }
    return terms;
  };
  target->addTerms(
      termsOf(from->getNumReactants(), &BReaction::getReactantAt, &BReaction::getReactantStoichAt),
      termsOf(from->getNumProducts(), &BReaction::getProductAt, &BReaction::getProductStoichAt),
      from->getReversible(), true);
}
