// Reactions read from and written to SBML.
#include "sbml/SBMLReaction.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include <boost/container/small_vector.hpp>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "host/Host.hpp"
#include "expressions/ReactionExpression.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLNames.hpp"
#include "sbml/SBMLKineticLaw.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

namespace {

// One side of the reaction as the host's "addreaction" takes it.
struct Side {
  std::vector<OBInterface*> species;
  std::vector<double> stoichiometry;

  void add(HostArgs& args) const {
    if (species.empty()) {
      args.text("null").reals({1.0});
    } else {
      args.handles(species).reals(stoichiometry);
    }
  }
};

// The species converter of a reference: by id, else by the id recorded
// for a species of that name.
SBMLComponent* findSpecies(SBMLConversionContext& context, const std::string& text) {
  if (SBMLComponent* converter = context.findSpeciesConverter(text)) return converter;
  const std::string* id = context.findParameterIdByName(text);
  return id ? context.findSpeciesConverter(*id) : nullptr;
}

OBInterface* referencedSpecies(SBMLConversionContext& context, const std::string& reactionName,
                               const SimpleSpeciesReference& reference) {
  SBMLComponent* converter = findSpecies(context, reference.getSpecies());
  if (!converter || !converter->getInterface()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_ReactionContainsSpeciesNotInList",
                  kstr::code(Code::KS_ReactionContainsSpeciesNotInList), reactionName.c_str(),
                  reference.getSpecies().c_str());
    return nullptr;
  }
  return converter->getInterface();
}

void addReferences(SBMLConversionContext& context, const std::string& reactionName, ListOfSpeciesReferences& list,
                   Side& side) {
  side.species.reserve(side.species.size() + list.size());
  side.stoichiometry.reserve(side.stoichiometry.size() + list.size());
  for (unsigned i = 0; i < list.size(); ++i) {
    auto* reference = static_cast<SpeciesReference*>(list.get(i));
    OBInterface* species = referencedSpecies(context, reactionName, *reference);
    if (!species) continue;
    if (reference->isSetStoichiometryMath()) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:StoichiometryMathNotSupported",
                    kstr::code(Code::KS_STOICHIOMETRY_MATH_NOT_SUPPORTED), reference->getSpecies().c_str());
    }
    // A stoichiometry given by a formula is read as 1, with the warning above.
    side.species.push_back(species);
    side.stoichiometry.push_back(reference->isSetStoichiometryMath() ? 1.0 : reference->getStoichiometry());
  }
}

// A term bound to no species is left out, with the warning of a reference
// to an unknown species: it has no identifier to write.
bool skipsUnboundTerm(const BReaction& r, const BSpecies* species, const std::string& term) {
  if (species) return false;
  const std::string owner = r.getName().empty() ? r.getReactionString() : r.getName();
  hb_warning_id(hbGetWarningContext(), "Kestrion:KS_ReactionContainsSpeciesNotInList",
                kstr::code(Code::KS_ReactionContainsSpeciesNotInList), owner.c_str(), term.c_str());
  return true;
}

// A species that stands on both sides with stoichiometry 1 takes part
// without being changed: it is written once as a modifier (the read puts a
// modifier on both sides with stoichiometry 1), so that a constant species
// that is no boundary species keeps the document valid.  A reaction whose
// every species would fold so (A -> A) is written with both sides, since a
// reaction needs a reactant or a product.  A term bound to no species is
// left out, with its warning.
void plannedReferences(const BReaction& r, SBMLReaction::References& out) {
  using Kind = SBMLReaction::Reference::Kind;
  const kstr::ReactionExpression& equation = r.getEquation();
  const size_t reactants = r.getNumReactants();
  const size_t products = r.getNumProducts();
  // The products of stoichiometry 1 by species (and place, so that equal
  // species pair in order), each paired at most once.
  struct Candidate {
    const BSpecies* species;
    size_t index;
    bool operator<(const Candidate& other) const {
      return std::less<const BSpecies*>()(species, other.species) ||
             (species == other.species && index < other.index);
    }
  };
  boost::container::small_vector<Candidate, 8> unpaired;
  for (size_t i = 0; i < products; ++i) {
    if (r.getProductAt(i) && r.getProductStoichAt(i) == 1.0) unpaired.push_back({r.getProductAt(i), i});
  }
  std::sort(unpaired.begin(), unpaired.end());
  // The products of a species pair in order: paired[k] counts those taken
  // of the run of equal species that starts at k.
  boost::container::small_vector<size_t, 8> paired(unpaired.size(), 0);
  boost::container::small_vector<bool, 8> productIsModifier(products, false);
  boost::container::small_vector<bool, 8> reactantIsModifier(reactants, false);
  size_t folded = 0;
  for (size_t i = 0; i < reactants && !unpaired.empty(); ++i) {
    if (!r.getReactantAt(i) || r.getReactantStoichAt(i) != 1.0) continue;
    const BSpecies* species = r.getReactantAt(i);
    const size_t run = std::lower_bound(unpaired.begin(), unpaired.end(), Candidate{species, 0}) - unpaired.begin();
    if (run == unpaired.size()) continue;
    const size_t next = run + paired[run];
    if (next == unpaired.size() || unpaired[next].species != species) continue;
    ++paired[run];
    reactantIsModifier[i] = true;
    productIsModifier[unpaired[next].index] = true;
    ++folded;
  }
  if (folded == reactants && folded == products) {
    reactantIsModifier.assign(reactants, false);
    productIsModifier.assign(products, false);
  }
  out.clear();
  out.reserve(reactants + products);
  for (size_t i = 0; i < reactants; ++i) {
    if (skipsUnboundTerm(r, r.getReactantAt(i), equation.getReactantAt(i).name)) continue;
    out.push_back({reactantIsModifier[i] ? Kind::modifier : Kind::reactant, r.getReactantAt(i)->getID(),
                   r.getReactantStoichAt(i)});
  }
  for (size_t i = 0; i < products; ++i) {
    if (productIsModifier[i]) continue;
    if (skipsUnboundTerm(r, r.getProductAt(i), equation.getProductAt(i).name)) continue;
    out.push_back({Kind::product, r.getProductAt(i)->getID(), r.getProductStoichAt(i)});
  }
}

// Writes the references.  A species whose ID was taken away has no id to
// be referred to by: the reference is left without one, with the warning
// of a refused id (libSBML itself would take the empty text as leaving it
// unset, in silence).
void writeReferences(const SBMLReaction::References& references, const BReaction& r, Reaction& element) {
  using Kind = SBMLReaction::Reference::Kind;
  for (const SBMLReaction::Reference& planned : references) {
    SimpleSpeciesReference* reference = nullptr;
    switch (planned.kind) {
      case Kind::reactant:
        reference = element.createReactant();
        break;
      case Kind::product:
        reference = element.createProduct();
        break;
      case Kind::modifier:
        reference = element.createModifier();
        break;
    }
    const char* id = planned.species;
    const bool none = !id || !*id;
    const int status = none ? LIBSBML_INVALID_ATTRIBUTE_VALUE : reference->setSpecies(id);
    checkSetter(status, "species", none ? "" : id, r);
    if (planned.kind == Kind::modifier) continue;
    checkSetter(static_cast<SpeciesReference*>(reference)->setStoichiometry(planned.stoichiometry), "stoichiometry",
                planned.stoichiometry, r);
  }
}

}  // namespace

SBMLReaction::SBMLReaction(Reaction* reaction) : SBMLComponent(reaction) {}

Reaction* SBMLReaction::reaction() const { return static_cast<Reaction*>(element_); }

void SBMLReaction::addToModel() {
  SBMLConversionContext& context = currentContext();
  Reaction* element = reaction();
  const std::string id = element->isSetId() ? element->getId() : std::string();
  const std::string name = element->isSetName() ? element->getName() : id;
  Side reactants;
  Side products;
  addReferences(context, name, *element->getListOfReactants(), reactants);
  addReferences(context, name, *element->getListOfProducts(), products);
  for (unsigned i = 0; i < element->getNumModifiers(); ++i) {
    OBInterface* species = referencedSpecies(context, name, *element->getModifier(i));
    if (!species) continue;
    for (Side* side : {&reactants, &products}) {
      side->species.push_back(species);
      side->stoichiometry.push_back(1.0);
    }
  }
  HostArgs args;
  args.handle(context.getModelHandle());
  reactants.add(args);
  products.add(args);
  // The order addreaction takes: reactants, their stoichiometry, products,
  // theirs.
  bindInterface(callHostForHandle("addreaction", args, true), true);
}

void SBMLReaction::importElement() {
  addToModel();
  importNotesAndAnnotation(*this);
  auto* r = dynamic_cast<BReaction*>(getComponent());
  if (!r) return;
  Reaction* element = reaction();
  if (element->isSetName() && !STDStringHelpers::isAllWhitespace(element->getName())) {
    r->setName(chooseReadName(element->getName(), element->getId(), NameScope{kstr::reaction, modelOf(*r)}));
  }
  if (element->isSetId()) r->setID(element->getId().c_str());
  if (element->isSetFast()) {
    const double fast = element->getFast() ? 1.0 : 0.0;
    r->setFastThreshold(&fast);
  }
  if (r->getReversible() != element->getReversible()) r->setReversible(element->getReversible());
  if (element->isSetKineticLaw()) {
    SBMLKineticLaw law(element->getKineticLaw(), getInterface());
    law.importElement();
  }
}

BReaction* SBMLReaction::boundReaction() const { return dynamic_cast<BReaction*>(getComponent()); }

void SBMLReaction::prepareExport() {
  prepared_ = true;
  BReaction* r = boundReaction();
  if (!r) return;
  plannedReferences(*r, references_);
  Reaction* element = reaction();
  KineticLaw* kineticLaw = element->isSetKineticLaw() ? element->getKineticLaw() : element->createKineticLaw();
  law_.emplace(kineticLaw, getInterface());
  if (BKineticLaw* bound = r->getKineticLawApi()) law_->bindInterface(bound->getOBI(), false);
  law_->prepareMath();
}

void SBMLReaction::exportElement() {
  if (!prepared_) prepareExport();
  BReaction* r = boundReaction();
  Reaction* element = reaction();
  if (!r) {
    // Nothing to write: not even the kinetic law made for the rate.
    element->unsetKineticLaw();
    return;
  }
  exportNotesAndAnnotation(*this);
  const std::string& name = r->getName();
  if (!name.empty()) setNameOf(*element, *r);
  setIdOrWarn(*element, *r);
  checkSetter(element->setReversible(r->getReversible()), "reversible", flagText(r->getReversible()), *r);
  const bool fast = *r->getFastThreshold() != 0.0;
  checkSetter(element->setFast(fast), "fast", flagText(fast), *r);
  writeReferences(references_, *r, *element);
  law_->exportElement();
  // A reaction without a rate keeps no empty kineticLaw element.
  if (!law_->wroteMath()) element->unsetKineticLaw();
}
