// The model's name checks, the forwarders to its symbol table and its
// desktop expression events.
#include <iostream>

#include <hb/hb.hpp>
#include <obk/obk.hpp>

#include "core/ExpressionEvents.hpp"
#include "core/InUseCountEvents.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HeldNotices.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "quantities/CompartmentTreeWalk.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"

// True only while the model's global data exists and carries the flag that
// notifyModelBeingDestroyed sets; a model without global data is never reported as being
// destroyed.
bool Kelbor::isBeingDestroyed() const {
  auto data = getModelGlobalData();
  return data && data->beingDestroyed;
}

bool Kelbor::isComponentNameInUse(const std::string& name, kstr::bcomptype kind) const {
  return symbolTable_->isComponentNameInUse(name, kind);
}

bool Kelbor::isComponentNameInUse(const std::string& name,
                                  std::initializer_list<kstr::bcomptype> kinds) const {
  return symbolTable_->isComponentNameInUse(name, kinds);
}

// Null entries in the list are skipped. The loop returns true at the first name already in use for
// the kind, so an empty list gives false.
bool Kelbor::isAnyComponentNameInUse(const kstrVector<const char*>& names,
                                     kstr::bcomptype kind) const {
  for (const char* name : names) {
    if (name && symbolTable_->isComponentNameInUse(name, kind)) return true;
  }
  return false;
}

// Every resolve forwarder below answers null or empty once the model is being destroyed, so
// lookups made during teardown never reach the symbol table.
KelborComponent* Kelbor::resolveSymbol(const std::string& name, ExpressionBasedComponent* scope) {
  return isBeingDestroyed() ? nullptr : symbolTable_->resolveSymbol(name, scope);
}

KelborComponent* Kelbor::resolveSymbol(const std::string& name, BReaction* scope) {
  return isBeingDestroyed() ? nullptr : symbolTable_->resolveSymbol(name, scope);
}

KelborComponent* Kelbor::resolveSymbolAndListen(const std::string& name,
                                                ExpressionBasedComponent* listener) {
  return isBeingDestroyed() ? nullptr : symbolTable_->resolveSymbolAndListen(name, listener);
}

KelborComponent* Kelbor::resolveSymbolAndListen(const std::string& name, BReaction* listener) {
  return isBeingDestroyed() ? nullptr : symbolTable_->resolveSymbolAndListen(name, listener);
}

// Returns false during destruction and leaves found and candidates untouched, so callers must
// check the result before reading them. Otherwise it returns true, even when nothing matched.
bool Kelbor::resolveSymbolListenAndCount(const std::string& name, ExpressionBasedComponent* listener,
                                         bool reactionScope, KelborComponent*& found,
                                         size_t& candidates) {
  if (isBeingDestroyed()) return false;
  found = symbolTable_->resolveListenAndCountImpl(name, listener, reactionScope, candidates);
  return true;
}

// The old name is released and the new one resolved for the same listener, in one call to the
// symbol table.
KelborComponent* Kelbor::reResolveSymbolAndListen(const std::string& oldName,
                                                  const std::string& newName,
                                                  ExpressionBasedComponent* listener) {
  return isBeingDestroyed() ? nullptr
                            : symbolTable_->reResolveSymbolAndListen(oldName, newName, listener);
}

KelborComponent* Kelbor::reResolveSymbolAndListen(const std::string& oldName,
                                                  const std::string& newName, BReaction* listener) {
  return isBeingDestroyed() ? nullptr
                            : symbolTable_->reResolveSymbolAndListen(oldName, newName, listener);
}

// During destruction this gives a default-constructed ComponentVectorPtr instead of releasing or
// resolving anything.
Kelbor::ComponentVectorPtr Kelbor::resolveSymbolsAndListen(const std::set<std::string>& release,
                                                           const std::set<std::string>& resolve,
                                                           ExpressionBasedComponent* listener) {
  return isBeingDestroyed() ? ComponentVectorPtr()
                            : symbolTable_->resolveSymbolsAndListen(release, resolve, listener);
}

Kelbor::ComponentVectorPtr Kelbor::resolveSymbolsAndListen(const std::set<std::string>& release,
                                                           const std::set<std::string>& resolve,
                                                           BReaction* listener) {
  return isBeingDestroyed() ? ComponentVectorPtr()
                            : symbolTable_->resolveSymbolsAndListen(release, resolve, listener);
}

Kelbor::ComponentVectorPtr Kelbor::resolveSymbolWithCollisions(const std::string& name,
                                                               ExpressionBasedComponent* scope) {
  return isBeingDestroyed() ? ComponentVectorPtr()
                            : symbolTable_->resolveSymbolWithCollisions(name, scope);
}

Kelbor::ComponentVectorPtr Kelbor::resolveSymbolWithCollisions(const std::string& name,
                                                               BReaction* scope) {
  return isBeingDestroyed() ? ComponentVectorPtr()
                            : symbolTable_->resolveSymbolWithCollisions(name, scope);
}

std::vector<const ExpressionBasedComponent*> Kelbor::getComponentListeners(
    const KelborComponent* component) const {
  return symbolTable_->getComponentListeners(component);
}

void Kelbor::printSymbolTable() const { symbolTable_->print(std::cout); }

// --- desktop events ----------------------------------------------------------------

bool Kelbor::getSendExpressionEvents(kstr::bcomptype kind) const {
  // Only events, reactions and rules have a switch; every other kind reports false.
  switch (kind) {
    case kstr::event:
      return sendEventEvents_;
    case kstr::reaction:
      return sendReactionEvents_;
    case kstr::rule:
      return sendRuleEvents_;
    default:
      return false;
  }
}

void Kelbor::setSendExpressionEvents(bool on, kstr::bcomptype kind) {
  // The model's expression messages go out on every call, before the switch, whatever the kind and
  // whether it is switched on or off.
  sendModelExpressionMessages(expressionMessages_, getOBI());
  switch (kind) {
    case kstr::event:
      sendEventEvents_ = on;
      // Switching a kind on replays the current state of each component of that kind. Switching
      // off sends nothing and only stops later events.
      if (on) {
        for (BEvent* e : events_) e->sendJavaUpdateEvents();
      }
      break;
    case kstr::reaction:
      sendReactionEvents_ = on;
      if (on) {
        for (BReaction* r : reactions_.items()) r->sendJavaUpdateEvents();
      }
      break;
    case kstr::rule:
      sendRuleEvents_ = on;
      if (on) {
        for (BRule* r : rules_) r->sendJavaUpdateEvents();
      }
      break;
    default:
      break;
  }
}

void Kelbor::setSendInUseEvents(bool on) {
  const InUseCountJavaHelper* helper = getInUseCountEventClass();
  // Turning off drops the callback, so later count changes are not told. Turning on without a
  // helper returns early and leaves the callback as it was.
  if (!on) {
    inUseCallback_.clear();
    return;
  }
  if (!helper) return;
  // Each count is told as every other notice is (not at all when a hold
  // drops it).
  inUseCallback_ = [this, helper](const KelborComponent* component, uint64_t count) {
    // The model's handle is read at each notification, not when the callback is set. Posting goes
    // through kstr::host::notify like every other notice.
    kstr::host::notify([helper, component, model = getOBI(), count] { helper->postInUseCountEvent(component, model, count); });
  };
  // These run after the callback is installed, so the desktop first gets the unused components and
  // then every current in-use count.
  sendUnusedComponentEvents(getOBI());
  symbolTable_->notifyAllInUseCounts();
}

void Kelbor::notifyComponentInUseCountChange(const KelborComponent* component, bool deleted) {
  if (inUseCallback_.empty() || !component) return;
  // A deleted component is reported with the count 4294967295 instead of its in-use count. Nothing
  // is sent while no callback is set or when the component is null.
  inUseCallback_(component, deleted ? 4294967295ull : component->getInUseCount());
}

void Kelbor::notifyModelBeingDestroyed() {
  // The flag is set before anything else so that resolve calls made from here on return null. The
  // callback is then cleared, and each nested model is marked the same way, depth first.
  if (auto data = getModelGlobalData()) data->beingDestroyed = true;
  getInUseCountEventClass();
  inUseCallback_.clear();
  for (Kelbor* nested : models_) nested->notifyModelBeingDestroyed();
}

namespace {

// Prints one block per component: its name and address, then the addresses of its listeners on one
// line.
void printListenerLine(const KelborComponent* component) {
  hbPrintf("Name: %s, Ptr: %p\n", component->getName().c_str(),
           static_cast<const void*>(component));
  hbPrintf("  Listeners: ");
  for (const ExpressionBasedComponent* listener : component->getListeners()) {
    hbPrintf("%p ", static_cast<const void*>(listener));
  }
  hbPrintf("\n");
}

// The species of the compartment's tree in the order of the model's species
// indices: those of its sub-compartments first, then its own.
void printSpeciesListenerLines(const BCompartment* compartment) {
  kstr::walkCompartmentsPostorder(*compartment, [](const BCompartment& c) {
    for (const BSpecies* species : c.getSpecies()) printListenerLine(species);
  });
}

template <class T>
void printExpressionComponents(const char* title, const kstrVector<T*>& list) {
  // Prints the title, then for each component its address followed by its own debugPrint output on
  // std::cout.
  hbPrintf("%s", title);
  for (const T* component : list) {
    hbPrintf("Ptr: %p\n", static_cast<const void*>(component));
    component->debugPrint(std::cout);
  }
}

}  // namespace

// Prints the dump in a fixed order: compartments, then species walked per compartment tree, then
// parameters with constants included, then reactions, rules and events.
void Kelbor::printEBCsAndListeners() const {
  hbPrintf("==COMPARTMENTS==\n");
  for (const BCompartment* c : compartments_.items()) printListenerLine(c);
  hbPrintf("==SPECIES==\n");
  for (const BCompartment* c : compartments_.items()) printSpeciesListenerLines(c);
  hbPrintf("==PARAMETERS==\n");
  kstrVector<BSpecies*> species;
  kstrVector<BParameter*> parameters;
  findAllSpeciesAndParams(species, parameters, true);
  for (const BParameter* p : parameters) printListenerLine(p);
  printExpressionComponents("==REACTIONS==\n", reactions_.items());
  printExpressionComponents("==RULES==\n", rules_);
  printExpressionComponents("==EVENTS==\n", events_);
}

// Gives null unless the handle's component exists and its kind is kstrmodel, so the static_cast is
// done only on a model.
Kelbor* kelborFromHandle(const OBInterface* instance) {
  KelborComponent* component = componentOf(instance);
  return component && component->getEnumType() == kstr::kstrmodel ? static_cast<Kelbor*>(component)
                                                                   : nullptr;
}

// Does nothing for a handle that is not a model or for a null result. Species are appended before
// parameters, and each non-null handle has getReference called on it before it is added.
void collectSpeciesAndParameterOBIs(const OBInterface* modelHandle, Vector* result,
                                    bool includeConstants) {
  const Kelbor* model = kelborFromHandle(modelHandle);
  if (!model || !result) return;
  kstrVector<BSpecies*> species;
  kstrVector<BParameter*> parameters;
  model->findAllSpeciesAndParams(species, parameters, includeConstants);
  auto append = [result](OBInterface* handle) {
    if (!handle) return;
    handle->getReference();
    result->addElement(handle);
  };
  for (const BSpecies* s : species) append(s->getOBI());
  for (const BParameter* p : parameters) append(p->getOBI());
}
