// The walk over a model's components in compile order.
#include "compile/ModelWalk.hpp"

#include "expressions/ReactionExpression.hpp"

#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "quantities/CompartmentTreeWalk.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"

namespace kstr::compile {

namespace {

// Appends the entries that are active, or all of them with includeInactive.
template <class T, class Count, class At>
void appendExpressionComponents(kstrVector<T*>& out, Count count, At at, bool includeInactive) {
  // The count is read once, before the loop; entries added meanwhile are not visited.
  const auto n = static_cast<int>(count());
  for (int i = 0; i < n; ++i) {
    T* component = at(i);
    // Null entries are skipped in both modes.
    if (component && (includeInactive || component->getActive())) out.push_back(component);
  }
}

// The model's reactions, and the kinetic-law parameters of those that
// qualify, in one pass over the reactions: each reaction is read once.
void appendReactionsAndLawParameters(const ModelHierarchyLists& lists, const Kelbor& model,
                                     bool includeInactiveEntities,
                                     bool includeInactiveReactionParameters) {
  // The lists object is const, but the vectors it refers to are appended to, as the braced
  // construction in collectCompileOrder shows.
  const auto n = static_cast<int>(model.getNumReactions());
  lists.reactions.reserve(lists.reactions.size() + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    BReaction* reaction = model.getReactionAt(i);
    if (!reaction) continue;
    const bool active = reaction->getActive();
    if (includeInactiveEntities || active) lists.reactions.push_back(reaction);
    // Inactive reactions can still contribute their kinetic-law parameters. Example: with
    // includeInactiveEntities false and includeInactiveReactionParameters true, an inactive
    // reaction is left out of reactions, yet every parameter of its law is appended.
    if (!includeInactiveReactionParameters && !active) continue;
    const BKineticLaw* law = reaction->getKineticLawApi();
    if (!law) continue;
    for (size_t k = 0; k < law->getNumParameters(); ++k) {
      // Law parameters are appended without checking their own activity or whether they are null.
      lists.parameters.push_back(law->getParameterAt(k));
    }
  }
}

// A compartment's sub-compartments (each the same way) come before its own
// species and before the compartment itself.
void appendCompartmentTree(BCompartment& compartment, kstrVector<BSpecies*>& species,
                           kstrVector<BCompartment*>& compartments) {
  kstr::walkCompartmentsPostorder(compartment, [&](BCompartment& c) {
    // The walk is post-order, so a child compartment's species and the child itself come before
    // its parent's. Example: top A holding B gives B's species, then A's species; compartments B,
    // A.
    species.insert(species.end(), c.getSpecies().begin(), c.getSpecies().end());
    compartments.push_back(&c);
  });
}

}  // namespace

void collectCompartmentTree(const Kelbor& model, kstrVector<BSpecies*>& species,
                            kstrVector<BCompartment*>& compartments) {
  // Each top-level compartment tree is appended in the model's own order.
  for (BCompartment* top : *model.getCompartments()) {
    appendCompartmentTree(*top, species, compartments);
  }
}

void collectModelHierarchyComponents(const ModelHierarchyLists& lists,
                                     const KelborComponent* component,
                                     bool includeInactiveEntities,
                                     bool includeInactiveReactionParameters) {
  // Anything other than a model appends nothing to any list.
  if (!component || component->getEnumType() != kstr::kstrmodel) return;
  const auto& model = static_cast<const Kelbor&>(*component);
  // The lists hold non-const pointers, so the model's constness is cast away here.
  lists.models.push_back(const_cast<Kelbor*>(&model));
  collectCompartmentTree(model, lists.species, lists.compartments);
  const kstrVector<BParameter*>* parameters = model.getParameters();
  // The model's own parameters come before the kinetic-law parameters.
  lists.parameters.insert(lists.parameters.end(), parameters->begin(), parameters->end());
  appendReactionsAndLawParameters(lists, model, includeInactiveEntities,
                                  includeInactiveReactionParameters);
  appendExpressionComponents(
      lists.events, [&] { return model.getNumEvents(); },
      [&](int i) { return model.getEventAt(i); }, includeInactiveEntities);
  appendExpressionComponents(
      lists.rules, [&] { return model.getNumRules(); }, [&](int i) { return model.getRuleAt(i); },
      includeInactiveEntities);
}

void collectCompileOrder(const Kelbor* model, kstrVector<BSpecies*>& species,
                         kstrVector<BParameter*>& parameters,
                         kstrVector<BCompartment*>& compartments) {
  kstrVector<Kelbor*> models;
  kstrVector<BReaction*> reactions;
  kstrVector<BEvent*> events;
  kstrVector<BRule*> rules;
  // Inactive reactions, events and rules are excluded, but inactive reactions' law parameters are
  // kept. Only species, parameters and compartments reach the caller; the other lists are locals.
  collectModelHierarchyComponents(
      {species, parameters, compartments, models, reactions, events, rules}, model, false, true);
}

void collectSpeciesAndReactions(const KelborComponent* component, kstrVector<BSpecies*>& species,
                                kstrVector<BReaction*>& reactions) {
  if (!component || component->getEnumType() != kstr::kstrmodel) return;
  const auto& model = static_cast<const Kelbor&>(*component);
  kstrVector<BCompartment*> compartments;
  collectCompartmentTree(model, species, compartments);
  // Unlike the hierarchy walk, this loop keeps inactive reactions and skips only null ones.
  const auto n = static_cast<int>(model.getNumReactions());
  reactions.reserve(reactions.size() + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (BReaction* reaction = model.getReactionAt(i)) reactions.push_back(reaction);
  }
}

void prefetchEquations(const kstrVector<BReaction*>& reactions, size_t j) {
  // These are cache hints only. For reaction j, the equation of reaction j+8 and the first
  // reactant and product of reaction j+4 are prefetched. Example: with 6 reactions and j 0, index
  // 8 is out of range and skipped, while reaction 4's terms are fetched.
  constexpr size_t kEquationsAhead = 8;
  constexpr size_t kTermsAhead = 4;
  if (j + kEquationsAhead < reactions.size()) {
    __builtin_prefetch(&reactions[j + kEquationsAhead]->getEquation());
  }
  if (j + kTermsAhead < reactions.size()) {
    const kstr::ReactionExpression& equation = reactions[j + kTermsAhead]->getEquation();
    if (equation.getNumReactants() > 0) __builtin_prefetch(&equation.getReactantAt(0));
    if (equation.getNumProducts() > 0) __builtin_prefetch(&equation.getProductAt(0));
  }
}

ModelWalk::ModelWalk(const KelborComponent* component, bool includeInactiveEntities,
                     bool includeInactiveReactionParameters) {
  // The lists are filled once, at construction.
  collectModelHierarchyComponents(lists(), component, includeInactiveEntities,
                                  includeInactiveReactionParameters);
}

}  // namespace kstr::compile
