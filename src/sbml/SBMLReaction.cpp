// Reactions read from and written to SBML.
#include "sbml/SBMLReaction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>

#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "expressions/ReactionExpression.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLNames.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLKineticLaw.hpp"
#include "sbml/SBMLLawScale.hpp"
#include "sbml/SBMLMathValue.hpp"
#include "sbml/SBMLMathWalk.hpp"
#include "sbml/SBMLRateUnits.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

namespace {

// The metaid (and, made unique, its stem) of a modifier the write made for a
// species named only by the rate.
constexpr const char* kRateModifierMetaId = "rateModifier";

// A modifier this tool wrote for a species named only by the rate, which
// the read knows by its metaid (and leaves out of the equation).
bool isWrittenRateModifier(const SBMLConversionContext& context, const SimpleSpeciesReference& reference) {
  return context.isToolVersionPresent() && reference.isSetMetaId() &&
         reference.getMetaId().rfind(kRateModifierMetaId, 0) == 0;
}

// "metaid, notes and annotation": those of the element that are set (its
// metaid only with withMetaId).
std::string partsSet(const SBase& element, bool withMetaId = true) {
  std::vector<const char*> parts;
  if (withMetaId && element.isSetMetaId()) parts.push_back("metaid");
  if (element.isSetNotes()) parts.push_back("notes");
  if (element.isSetAnnotation()) parts.push_back("annotation");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    text += i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// One side of the reaction as the host's "addreaction" takes it.
struct Side {
  std::vector<OBInterface*> species;
  std::vector<double> stoichiometry;
  // How many of the terms stand for modifiers (the last ones).
  size_t modifiers = 0;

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

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Whether a formula has one value for all time: no name, no time, no delay
// and no call of a function the file defines.
bool isConstantMath(const ASTNode& math) {
  std::vector<std::pair<const ASTNode*, size_t>> waiting;
  bool constant = true;
  walkMath(&math, waiting, [&constant](const ASTNode* node, size_t) {
    switch (node->getType()) {
      case AST_NAME:
      case AST_NAME_TIME:
      case AST_FUNCTION:
      case AST_FUNCTION_DELAY:
        constant = false;
        break;
      default:
        break;
    }
  });
  return constant;
}

// The stoichiometry of a reference as the file means it: its value over
// its denominator (level 1), or the value of a constant stoichiometryMath
// (a formula that varies is read as 1, with the warning).  A value that is
// not a finite number ends the read, naming the reaction and the species
// (as the model names them).
double stoichiometryOf(const SpeciesReference& reference, const std::string& reactionName,
                       const std::string& speciesName) {
  double value = reference.getStoichiometry() / reference.getDenominator();
  if (reference.isSetStoichiometryMath()) {
    const ASTNode* math = reference.getStoichiometryMath()->getMath();
    const std::optional<double> constant =
        math && isConstantMath(*math)
            ? startValueOf(*math, [](const std::string&) { return std::optional<double>(); })
            : std::nullopt;
    if (!constant) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:StoichiometryMathNotSupported",
                    kstr::code(Code::KS_STOICHIOMETRY_MATH_NOT_SUPPORTED), speciesName.c_str());
      return 1.0;
    }
    value = *constant;
  }
  if (!std::isfinite(value)) {
    refuseValue("stoichiometry", "species '" + speciesName + "' in reaction '" + reactionName + "'", value);
  }
  return value;
}

// The references of one side (the reactants when reactants is set).  A
// term of negative stoichiometry is read on the other side with the
// opposite sign and a term of zero stoichiometry is left out, each with a
// warning: the net stoichiometry stays what the file says.
void addReferences(SBMLConversionContext& context, const std::string& reactionName, ListOfSpeciesReferences& list,
                   bool reactants, Side& side, Side& opposite) {
  side.species.reserve(side.species.size() + list.size());
  side.stoichiometry.reserve(side.stoichiometry.size() + list.size());
  const char* own = reactants ? "reactants" : "products";
  const char* other = reactants ? "products" : "reactants";
  for (unsigned i = 0; i < list.size(); ++i) {
    auto* reference = static_cast<SpeciesReference*>(list.get(i));
    OBInterface* species = referencedSpecies(context, reactionName, *reference);
    if (!species) continue;
    const KelborComponent* component = componentOf(species);
    const std::string id = component ? component->getName() : reference->getSpecies();
    const double stoichiometry = stoichiometryOf(*reference, reactionName, id);
    if (stoichiometry == 0.0) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLStoichiometryZero",
                    kstr::code(Code::KS_SBML_STOICHIOMETRY_ZERO),
                    id.c_str(), own, reactionName.c_str());
      continue;
    }
    Side& target = stoichiometry < 0.0 ? opposite : side;
    if (stoichiometry < 0.0) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLStoichiometryMoved",
                    kstr::code(Code::KS_SBML_STOICHIOMETRY_MOVED), id.c_str(), own, reactionName.c_str(),
                    numberText(stoichiometry).c_str(), other, numberText(-stoichiometry).c_str());
    }
    target.species.push_back(species);
    target.stoichiometry.push_back(std::fabs(stoichiometry));
  }
}

// A term bound to no species is left out, with the warning of a reference
// to an unknown species: it has no identifier to write.
bool skipsUnboundTerm(const BReaction& r, const BSpecies* species, const std::string& term) {
  if (species) return false;
  const std::string owner = r.nameForMessages();
  hb_warning_id(hbGetWarningContext(), "Kestrion:KS_ReactionContainsSpeciesNotInList",
                kstr::code(Code::KS_ReactionContainsSpeciesNotInList), owner.c_str(), term.c_str());
  return true;
}

}  // namespace

// A species that stands on both sides with stoichiometry 1 takes part
// without being changed: it is written as a modifier (the read puts a
// modifier on both sides with stoichiometry 1), so that a constant species
// that is no boundary species keeps the document valid.  A reaction whose
// every species would fold so (A -> A) is written with both sides, since a
// reaction needs a reactant or a product.  A species the rate names that is
// neither reactant nor product is a modifier too, marked as named only by
// the rate.  Each species is one modifier at most.  A term bound to no
// species is left out, with its warning.
void SBMLReaction::planReferences(const BReaction& r, const std::vector<const BSpecies*>& rateSpecies,
                                  References& out) {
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
  out.reserve(reactants + products + rateSpecies.size());
  // Whether a species has a reference of the kind already.
  const auto has = [&out](const BSpecies* species, bool modifier) {
    return std::any_of(out.begin(), out.end(), [species, modifier](const Reference& made) {
      return made.component == species && (made.kind == Kind::modifier) == modifier;
    });
  };
  for (size_t i = 0; i < reactants; ++i) {
    const BSpecies* species = r.getReactantAt(i);
    if (skipsUnboundTerm(r, species, equation.getReactantAt(i).name)) continue;
    if (reactantIsModifier[i] && has(species, true)) continue;
    out.push_back({reactantIsModifier[i] ? Kind::modifier : Kind::reactant, species->getID(),
                   r.getReactantStoichAt(i), species});
  }
  for (size_t i = 0; i < products; ++i) {
    if (productIsModifier[i]) continue;
    const BSpecies* species = r.getProductAt(i);
    if (skipsUnboundTerm(r, species, equation.getProductAt(i).name)) continue;
    out.push_back({Kind::product, species->getID(), r.getProductStoichAt(i), species});
  }
  for (const BSpecies* species : rateSpecies) {
    const bool inEquation = std::any_of(out.begin(), out.end(), [species](const Reference& made) {
      return made.component == species;
    });
    if (inEquation) continue;
    out.push_back({Kind::modifier, species->getID(), 1.0, species, true});
  }
}

namespace {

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
    // The read tells a species named only by the rate from one on both
    // sides of the equation by this metaid.
    if (planned.rateOnly) setMetaId(*reference, kRateModifierMetaId, kRateModifierMetaId, r);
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
  // The reaction as the model shows it: its name, or the default name of
  // its place at the end of the model's list.
  Kelbor* model = kelborFromHandle(context.getModelHandle());
  const std::string name = shownReadName(*element, BReaction::defaultNameAt(model ? model->getReactions()->size() : 0));
  Side reactants;
  Side products;
  addReferences(context, name, *element->getListOfReactants(), true, reactants, products);
  addReferences(context, name, *element->getListOfProducts(), false, products, reactants);
  // A modifier takes part on both sides, once per species, unless it is a
  // term of the reaction already (the net stays the file's to the last
  // digit).  A modifier this tool wrote for a species named only by the rate
  // is not in the equation.
  std::unordered_set<OBInterface*> terms;
  if (element->getNumModifiers() > 0) {
    terms.insert(reactants.species.begin(), reactants.species.end());
    terms.insert(products.species.begin(), products.species.end());
  }
  for (unsigned i = 0; i < element->getNumModifiers(); ++i) {
    const ModifierSpeciesReference& modifier = *element->getModifier(i);
    if (isWrittenRateModifier(context, modifier)) continue;
    OBInterface* species = referencedSpecies(context, name, modifier);
    if (!species || !terms.insert(species).second) continue;
    for (Side* side : {&reactants, &products}) {
      side->species.push_back(species);
      side->stoichiometry.push_back(1.0);
      ++side->modifiers;
    }
  }
  modifierTerms_.clear();
  for (const Side* side : {&reactants, &products}) {
    const size_t count = side->species.size();
    for (size_t i = 0; i < count; ++i) modifierTerms_.push_back(i + side->modifiers >= count);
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
  if (element->isSetId()) {
    r->setID(element->getId().c_str());
    currentContext().registerReaction(element->getId(), r);
  }
  if (element->isSetFast()) {
    const double fast = element->getFast() ? 1.0 : 0.0;
    r->setFastThreshold(&fast);
  }
  if (r->getReversible() != element->getReversible()) r->setReversible(element->getReversible());
  if (element->isSetKineticLaw()) importKineticLaw(*r);
}

void SBMLReaction::importKineticLaw(BReaction& r) {
  SBMLKineticLaw law(reaction()->getKineticLaw(), getInterface());
  // The species of the file's reactants and products, in term order.
  std::vector<kstr::sbml::ReferenceMeaning> terms;
  std::vector<std::string> names;
  const size_t reactants = r.getNumReactants();
  const size_t count = reactants + r.getNumProducts();
  if (modifierTerms_.size() != count) return law.importElement();
  for (size_t i = 0; i < count; ++i) {
    if (modifierTerms_[i]) continue;
    const BSpecies* s = i < reactants ? r.getReactantAt(i) : r.getProductAt(i - reactants);
    terms.push_back({s ? kstr::sbml::amountMeaningOf(*s) : std::nullopt,
                     s && !s->getBoundaryCondition() && !s->getConstantValue()});
    names.push_back(s ? s->getName() : std::string());
  }
  law.setTerms(std::move(terms), std::move(names));
  law.importElement();
  const std::vector<double>& conversions = law.form().conversions;
  if (conversions.size() != count - std::count(modifierTerms_.begin(), modifierTerms_.end(), true)) return;
  if (std::all_of(conversions.begin(), conversions.end(), [](double c) { return c == 1.0; })) return;
  size_t stored = 0;
  double* values = r.getStoichiometry(stored);
  if (!values) return;
  std::vector<double> signed_(values, values + stored);
  hbFree(values);
  if (stored != count) return;
  for (size_t i = 0, k = 0; i < count; ++i) {
    if (!modifierTerms_[i]) signed_[i] = kstr::sbml::scaledNumber(signed_[i], conversions[k++]);
  }
  r.setStoichiometry(signed_.data(), signed_.size());
}

BReaction* SBMLReaction::boundReaction() const { return dynamic_cast<BReaction*>(getComponent()); }

void SBMLReaction::exportElement() {
  BReaction* r = boundReaction();
  const SBMLConversionContext& context = currentContext();
  kstr::sbml::ExportPlan::Reaction* planned = r && context.getExportPlan() ? context.getExportPlan()->find(*r) : nullptr;
  Reaction* element = reaction();
  if (!planned) {
    // Nothing to write: not even a kinetic law made for the rate.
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
  writeReferences(planned->references, *r, *element);
  SBMLKineticLaw law(element->isSetKineticLaw() ? element->getKineticLaw() : element->createKineticLaw(),
                     getInterface());
  if (BKineticLaw* bound = r->getKineticLawApi()) law.bindInterface(bound->getOBI(), false);
  law.takeMath(std::move(planned->rate));
  law.exportElement();
  // A reaction without a rate keeps no empty kineticLaw element.
  if (!law.wroteMath()) {
    element->unsetKineticLaw();
  } else if (planned->factor != 1.0) {
    // The read gives back the model's rate of a law marked as its factor
    // times that rate.
    setMetaId(*element->getKineticLaw(), kstr::sbml::kLawFactorMetaId, kstr::sbml::kLawFactorMetaId, *r);
  }
}

void kstr::sbml::warnLawAndReferencePartsNotRead(const Model& file) {
  SBMLConversionContext& context = currentContext();
  // Named: the first few, the rest counted (a file may give every law a
  // metaid).
  constexpr size_t kNamed = 3;
  std::vector<std::string> named;
  size_t count = 0;
  for (unsigned i = 0; i < file.getNumReactions(); ++i) {
    const Reaction& reaction = *file.getReaction(i);
    std::string shown;  // made once something of the reaction is named
    const auto note = [&](const std::string& parts, const std::string& what) {
      if (parts.empty()) return;
      if (shown.empty()) shown = fileReactionShownAt(context, file, i);
      if (named.size() < kNamed) named.push_back("the " + parts + " of " + what + " of reaction '" + shown + "'");
      ++count;
    };
    if (reaction.isSetKineticLaw()) {
      // The metaid of a law this tool wrote as a factor times its rate is
      // read: it marks it.
      const KineticLaw& law = *reaction.getKineticLaw();
      note(partsSet(law, !isWrittenLawFactorMark(law)), "the kinetic law");
    }
    const auto references = [&](const ListOf& list, const char* role) {
      for (unsigned k = 0; k < list.size(); ++k) {
        const auto& reference = static_cast<const SimpleSpeciesReference&>(*list.get(k));
        // The metaid of a modifier this tool wrote is read: it marks it.
        note(partsSet(reference, !isWrittenRateModifier(context, reference)),
             std::string("the ") + role + " '" + reference.getSpecies() + "'");
      }
    };
    references(*reaction.getListOfReactants(), "reactant");
    references(*reaction.getListOfProducts(), "product");
    references(*reaction.getListOfModifiers(), "modifier");
  }
  if (count == 0) return;
  std::string list;
  for (size_t i = 0; i < named.size(); ++i) list += (i == 0 ? "" : ", ") + named[i];
  if (count > named.size()) list += " and " + std::to_string(count - named.size()) + " more";
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLLawAndReferencePartsNotRead",
                kstr::code(Code::KS_SBML_LAW_AND_REFERENCE_PARTS_NOT_READ), list.c_str());
}
