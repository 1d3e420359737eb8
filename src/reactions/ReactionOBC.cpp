/*
 * Defines the host class "Reaction" and how its instances are made and removed. The constructor
 * starts a component class, sets a superclass when one is given, and adds the guarded property
 * infos and method infos, including a "verifyrate" method bound inline. createInstance wraps a new
 * BReaction and posts a creation event. isOkToDestroy decides whether a reaction inside a model
 * may go. It refuses, with a warning, when other texts use its default name or when the move would
 * put a default name onto a taken one. destroyInstance then detaches the reaction from its model,
 * posts a destroyed event, releases what it holds and deletes it.
 */
#include "reactions/ReactionOBC.hpp"

#include <string>

#include <hb/hb.hpp>
#include <obk/OBInterface.hpp>
#include <obk/OBMethodInfo.hpp>
#include <obk/OBTypes.hpp>
#include <obk/Vector.hpp>
#include <obk/obk_t.hpp>

#include "core/Application.hpp"
#include "core/JavaEventFactory.hpp"
#include "core/ModelComponentMethods.hpp"
#include "core/ModelComponentProps.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/QuantityHostSupport.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/ExpressionComponentBindings.hpp"
#include "reactions/ReactionMethods.hpp"
#include "reactions/ReactionProperties.hpp"
#include "core/HostBoundary.hpp"

namespace {

// Each property info is made with new, wrapped in HostGuarded and handed to addProperty, in the
// order listed.
void addProperties(OBClass& cls) {
  cls.addProperty(new HostGuarded<ExpressionBasedComponent_ActivePIT<BReaction>>());
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_AnnotationFullPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_FastThresholdPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_FullyQualifiedName_PIT>());
  cls.addProperty(new HostGuarded<ModelComponent_IDPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_NamePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_NotesPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_ParentPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_ProductsPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_ReactantsPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_ReactionPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_ReactionRatePIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_ReversiblePIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_StoichiometryPIT>());
  cls.addProperty(new HostGuarded<ReactionComponent_KineticLawPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TagPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_TypePIT>());
  cls.addProperty(new HostGuarded<ModelComponent_UserDataPIT>());
  cls.addProperty(new HostGuarded<ModelComponent_MetaIdPIT>());
}

// Builds "verifyrate" with inputs (handle, bool) and binds it to verifyReactionRateSyntax, unlike
// the other methods, which have their own info classes.
OBMethodInfo* newVerifyRateMethod() {
  auto* method = new HostGuarded<obk_t::OBKMethodFactory<BReaction, GetKelborCompClass<BReaction>>>("verifyrate");
  method->bind(new OBMethodSignature({"handle", "bool"}),
               [](BReaction* reaction, int&, void*[], int nIn, void* const ins[]) {
                 // The bool input is optional: check is true only when at least two inputs came,
                 // the second pointer is non-null and its first byte is non-zero. For example, a
                 // call with only the handle has nIn 1, so check is false.
                 const bool check = nIn > 1 && ins[1] && *static_cast<const uint8_t*>(ins[1]);
                 reaction->verifyReactionRateSyntax(check);
               });
  return method;
}

// Method infos are added in this order, with the inline "verifyrate" added last.
void addMethods(OBClass& cls) {
  cls.addMethod(new HostGuarded<ReactionComponent_addKineticLaw_MI>());
  cls.addMethod(new HostGuarded<Reaction_addProduct_MI>());
  cls.addMethod(new HostGuarded<Reaction_addReactant_MI>());
  cls.addMethod(new HostGuarded<Reaction_copyobj_MI>());
  cls.addMethod(new HostGuarded<ModelComponent_copy_MI>());
  cls.addMethod(new HostGuarded<Reaction_display_MI>());
  cls.addMethod(new HostGuarded<ModelComponent_help_MI>());
  cls.addMethod(new HostGuarded<ReactionComponent_parseRateForElements_MI>());
  cls.addMethod(new HostGuarded<Reaction_rmProduct_MI>());
  cls.addMethod(new HostGuarded<Reaction_rmReactant_MI>());
  cls.addMethod(new HostGuarded<ExpressionBasedComponent_ResolveObject_MI<BReaction>>());
  cls.addMethod(new HostGuarded<Reaction_GetComponentUsageLocations_MI>());
  cls.addMethod(newVerifyRateMethod());
}

}  // namespace

// A null superClass leaves the class without one; properties and methods are added only after
// startComponentClass has run.
BReactionOBC::BReactionOBC(const char* name, OBClass* superClass) {
  startComponentClass(*this, name, true, true);
  if (superClass) setSuperClass(superClass);
  addProperties(*this);
  addMethods(*this);
}

// The creation arguments are ignored: every instance starts as a default BReaction, and the
// creation event carries the type "reaction" and an empty name.
OBInterface* BReactionOBC::createInstance(OBDatabaseClient*, int, void* const[], OBInterface*,
                                          int) {
  OBInterface* instance = kstr::quantityhost::makeInstance(new BReaction(), this);
  kstr::quantityhost::postObjectCreated(instance, "reaction", "");
  return instance;
}

// An unnamed reaction whose kinetic-law parameters other texts name by its
// default name stays: removed, it would hand that name to the reaction
// taking its place, and the texts would name that one's parameters.
bool BReactionOBC::isOkToDestroy(OBInterface* inst) {
  // This check comes before the discard check, so a renaming model blocks removal even when the
  // reaction is being discarded.
  if (isEnclosingModelRenaming(inst)) return false;
  // A discard or a whole-tree destruction skips every name check below.
  if (kstr::quantityhost::isBeingDiscarded(inst) || kstr::quantityhost::isTreeBeingDestroyed(inst)) return true;
  const auto* reaction = dynamic_cast<const BReaction*>(componentOf(inst));
  const KelborComponent* parent = reaction ? componentOf(reaction->getOBIParent()) : nullptr;
  // A reaction that is not a BReaction, has no parent component, or whose parent is not a model
  // has no default-name rules to keep.
  if (!parent || parent->getEnumType() != kstr::kstrmodel) return true;
  const auto* model = static_cast<const Kelbor*>(parent);
  // Neither refusal can apply to a named reaction with none unnamed behind
  // it: no default name goes or moves.  Otherwise the record is read once
  // for both.
  const long removed = reaction->getListPosition();
  if (!reaction->getName().empty() && !model->hasUnnamedReactionBehind(removed)) return true;
  const std::vector<Kelbor::DefaultNameUse> uses = model->defaultNameUses();
  const std::string users = model->describeDefaultNameUsers(reaction, uses);
  // When any text uses this reaction's default name, the warning lists that name and its users,
  // and removal is refused.
  if (!users.empty()) {
    const std::string name = reaction->getDefaultName();
    hb_warning_id(hbGetWarningContext(), "Kestrion:DELETE_REACTION_PARAMETER_BEING_USED",
                  kstr::code(kstr::MessageCode::KS_DELETE_REACTION_PARAMETER_BEING_USED), name.c_str(),
                  users.c_str());
    return false;
  }
  // The reactions behind it move up one place: a default name they are
  // named by may move onto a name something else answers.
  // Each reaction's place through its own hint: the model's table of
  // places is made again after every change of the lists.
  const std::string taken = model->describeDefaultNamesTaken(uses, [reaction, removed](const BReaction* other) {
    // The removed reaction gets -1, which takes it out of the new places.
    if (other == reaction) return -1L;
    const long place = other->getListPosition();
    // For example, when the reaction at place 3 is removed, one at place 5 becomes 4 and one at
    // place 2 stays 2.
    return place > removed ? place - 1 : place;
  });
  // When no default name would land on a taken name, removal goes ahead.
  if (taken.empty()) return true;
  hb_warning_id(hbGetWarningContext(), "Kestrion:DELETE_REACTION_DEFAULT_NAME_TAKEN",
                kstr::code(kstr::MessageCode::KS_DELETE_REACTION_DEFAULT_NAME_TAKEN), taken.c_str());
  return false;
}

// Does nothing when the instance carries no BReaction. The steps run in order: leave the model's
// held reaction handles, mark the model for recompiling, then remove the reaction from the model.
void BReactionOBC::destroyInstance(OBInterface* inst) {
  auto* reaction = dynamic_cast<BReaction*>(componentOf(inst));
  if (!reaction) return;
  OBInterface* parent = reaction->getOBIParent();
  if (parent) {
    KelborComponent* parentComponent = componentOf(parent);
    if (parentComponent && parentComponent->getEnumType() == kstr::kstrmodel) {
      auto* model = static_cast<Kelbor*>(parentComponent);
      leaveOwnedHandleVector(parent, inst, model->heldOBIReactions());
      reaction->setModelCompileNeeded();
      model->removeReaction(reaction);
    }
  }
  // The name is read before the reaction is deleted; parent may be null here.
  if (const JavaEventFactory* factory = javaEventFactory()) {
    const std::string name = reaction->getName();
    factory->postObjectDestroyedEvent(parent, inst, "Reaction", name.c_str());
  }
  // Only a reaction without a parent releases its reactants here: each non-null element's
  // reference is released, the vector is deleted, and the field is cleared.
  if (!parent) {
    if (auto* held = static_cast<Vector*>(reaction->getOBIReactants())) {
      for (OBInterface* element : held->elements()) {
        if (element) element->releaseReference();
      }
      deleteHandleVector(held);
      reaction->setOBIReactants(nullptr);
    }
  }
  // The instance and the reaction are unlinked both ways before the user data is released and the
  // reaction is deleted.
  inst->setComponentObject(nullptr);
  reaction->setOBI(nullptr);
  OBTypeRepository::getType("PELLAM array")->release(reaction->getUserData());
  reaction->setUserData(nullptr);
  delete reaction;
}

// The function-local static registers the class on the first call only; later calls return the
// same pointer.
OBClass* getReactionOBClass() {
  static OBClass* cls = registerHostClass(new HostGuarded<BReactionOBC>("Reaction", nullptr));
  return cls;
}
