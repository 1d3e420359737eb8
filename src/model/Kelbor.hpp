#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <ks_utils/kstrContainers.hpp>

#include "core/KelborApi.hpp"
#include "core/KelborComponent.hpp"
#include "core/UnitTexts.hpp"
#include "core/MemberList.hpp"
#include "expressions/DefaultNameRecord.hpp"
#include "host/HandleVector.hpp"
#include "model/ModelExpressionMessages.hpp"
#include "variants_doses/ReferenceKeyIndex.hpp"

class BCompartment;
class BEvent;
class BParameter;
class BReaction;
class BRule;
class BSpecies;
class CModelApi;
class Dose;
class ExpressionBasedComponent;
class KStrConfigurationSetApi;
struct SavedExpressions;
class KStrUuid;
class ODESimulationDataApi;
class SymbolTable;
class Variant;
class Vector;
class OBInterface;
namespace kstr::variants {
class ReferenceHolder;
}
namespace kstr::model {
class ComponentIds;
}

// The model behind a host object; null for a null object or one whose
// component is not a model.
KELBOR_API Kelbor* kelborFromHandle(const OBInterface* instance);
// How many undoings of failed renames raised in turn (see
// Kelbor::restoreAfterFailedRename).
KELBOR_API size_t countFailedRenameRollbacks();
// Appends, with one reference each, the host objects of every species of the
// model's compartment tree, then of its parameters (model parameters first,
// then those of the reactions' kinetic laws): all of them with
// includeConstants, otherwise only those whose ConstantValue is false.  A
// handle that is no model appends nothing.
KELBOR_API void collectSpeciesAndParameterOBIs(const OBInterface* modelHandle, Vector* result,
                                               bool includeConstants);

// The model: holds one biochemical model's components by kind, owns the
// model's symbol table, keeps the configuration sets, variants and doses
// attached to it, renames components with undo data and knows whether it
// needs compiling.  It owns none of the components it lists.
class KELBOR_API Kelbor : public KelborComponent {
 public:
  using ComponentVectorPtr = boost::shared_ptr<std::vector<const KelborComponent*>>;
  using InUseCallback = boost::function<void(const KelborComponent*, uint64_t)>;

  Kelbor();
  ~Kelbor() override;
  Kelbor(const Kelbor&) = delete;
  Kelbor& operator=(const Kelbor&) = delete;

  const char* getType() const override { return "kstrmodel"; }
  kstr::bcomptype getEnumType() const override { return kstr::kstrmodel; }
  // A qualified name ends below the model.
  void fillPartiallyQualifiedName(std::string&) const override {}
  void fillDisplayQualifiedName(std::string&) const override {}

  // --- simulator data and identity --------------------------------------------
  void setODESimulationData(void* data) { odeSimulationData_ = data; }
  void* getODESimulationData() const { return odeSimulationData_; }
  void setODESimulationDataApi(ODESimulationDataApi* api);
  ODESimulationDataApi* getODESimulationDataApi() const { return odeSimulationDataApi_; }
  KStrUuid* getUuid() const { return uuid_; }
  void setUuid(KStrUuid* uuid);
  void setUuid(const char* text);
  ModelExpressionBasedComponentMessages& getModelExpressionBasedComponentMessages() {
    return expressionMessages_;
  }

  // --- component lists ------------------------------------------------------------
  kstrVector<BEvent*>* getEvents() { return &events_; }
  kstrVector<BReaction*>* getReactions() { return &reactions_.changeableItems(); }
  kstrVector<BRule*>* getRules() { return &rules_; }
  const kstrVector<BCompartment*>* getCompartments() const { return &compartments_.items(); }
  const kstrVector<BParameter*>* getParameters() const { return &parameters_.items(); }
  uint32_t getNumReactions() const { return static_cast<uint32_t>(reactions_.size()); }
  // The reaction's place in the list, or the number of reactions when it is
  // not there; hint is where the list last held it (kept up to date here),
  // so that a long list is not searched.
  size_t getReactionPosition(const BReaction* reaction, size_t& hint) const {
    return reactions_.positionOf(const_cast<BReaction*>(reaction), hint);
  }
  uint32_t getNumEvents() const { return static_cast<uint32_t>(events_.size()); }
  uint32_t getNumRules() const { return static_cast<uint32_t>(rules_.size()); }
  uint32_t getNumParameters() const { return static_cast<uint32_t>(parameters_.size()); }
  BReaction* getReactionAt(int index) const { return reactions_.at(static_cast<size_t>(index)); }
  BEvent* getEventAt(int index) const { return events_[index]; }
  BRule* getRuleAt(int index) const { return rules_[index]; }
  BParameter* getParameterAt(uint32_t index) const { return parameters_.items()[index]; }
  // The nested-model list is kept but never handed out to the host.
  const kstrVector<Kelbor*>* getModels() const { return nullptr; }
  // The nested models, for the engine's own walks of a model tree.
  const kstrVector<Kelbor*>& getSubModels() const { return models_; }
  uint32_t getNumModels() const { return 0; }
  Kelbor* getModelAt(uint32_t) const { return nullptr; }

  // Handles of the host Vectors that mirror the lists in the host tree.
  void setOBIEvents(Vector* handle);
  void setOBIModels(Vector* handle);
  void setOBIReactions(Vector* handle);
  void setOBIRules(Vector* handle);
  void setOBISpecies(Vector* handle);
  void setOBICompartments(Vector* handle);
  void setOBIParameters(Vector* handle) { obiParameters_ = handle; }
  // Each getter brings the Vector's elements up to date first (removals
  // are published to them lazily: host/HandleVector.hpp).
  Vector* getOBIEvents() const { return publishedHandleVector(obiEvents_); }
  Vector* getOBIModels() const { return publishedHandleVector(obiModels_); }
  Vector* getOBIReactions() const { return publishedHandleVector(obiReactions_); }
  Vector* getOBIRules() const { return publishedHandleVector(obiRules_); }
  Vector* getOBIParameters() const { return publishedHandleVector(obiParameters_); }
  Vector* getOBICompartments() const { return publishedHandleVector(obiCompartments_); }
  Vector* getOBISpecies() const { return publishedHandleVector(obiSpecies_); }
  // The same Vectors as held, for the engine's own additions and removals
  // through the handle-vector helpers, which answer from the index: their
  // elements may still hold removed members, so nothing reads them here.
  Vector* heldOBIEvents() const { return obiEvents_; }
  Vector* heldOBIReactions() const { return obiReactions_; }
  Vector* heldOBIRules() const { return obiRules_; }
  Vector* heldOBIParameters() const { return obiParameters_; }
  Vector* heldOBICompartments() const { return obiCompartments_; }

  // Replace a whole list; no parent, symbol-table or compile-needed effect.
  void setEvents(kstrVector<BEvent*> events) { events_ = std::move(events); }
  void setReactions(kstrVector<BReaction*> reactions) { reactions_.assign(reactions); }
  void setRules(kstrVector<BRule*> rules) { rules_ = std::move(rules); }
  // Replace a list by the given order and mark the model for recompilation.
  void reorderEvents(const kstrVector<BEvent*>& order);
  void reorderRules(const kstrVector<BRule*>& order);
  void reorderReactions(const kstrVector<BReaction*>& order);
  void reorderParameters(const kstrVector<BParameter*>& order);

  // --- adding and removing -----------------------------------------------------
  void addCompartment(BCompartment* compartment);
  // position: the compartment's place among the top-level ones when the
  // caller knows it (its handle's place in the model's handle vector), -1
  // otherwise; a wrong one costs a search.
  void removeCompartment(BCompartment* compartment, int position = -1);
  // A compartment tree built at once (as a read builds it): each pair puts
  // its first compartment below its second, as setting the owners pair by
  // pair would (an owner's members follow the order of the pairs), in time
  // proportional to the pairs and the model's compartments, however deep
  // the tree.  Every compartment named must be a top-level compartment of
  // this model, each first one in one pair only
  // ("Kestrion:COMPARTMENT_INVALID_OWNER_SAME_MODEL" otherwise), and owners
  // that come back to themselves raise
  // "Kestrion:COMPARTMENT_INVALID_OWNER_DESCENDANT"; both before anything
  // changes.
  void nestCompartments(const kstrVector<std::pair<BCompartment*, BCompartment*>>& pairs);
  // A compartment of this model moving within it leaves the top level (to
  // go below another compartment) or joins it at the end (from below one),
  // with its tree.  Only the list changes and the model is marked: the
  // symbol table and the reactions are not told (BCompartment::setOwner).
  void detachTopLevelCompartment(BCompartment* compartment);
  void attachTopLevelCompartment(BCompartment* compartment);
  void addParameter(BParameter* parameter);
  // hint: the parameter's place in the model's list when the caller knows
  // it (its handle's position in the model's handle vector), -1 otherwise;
  // a hint that does not hold the parameter is ignored.
  void removeParameter(BParameter* parameter, int hint = -1);
  void removeAllParameters();
  // Raises "Kestrion:DuplicateReactionName" when a reaction already has the
  // (non-empty) name; the model is then unchanged.
  void addReaction(BReaction* reaction);
  void removeReaction(BReaction* reaction);
  void addRule(BRule* rule);
  void deleteRule(BRule* rule);
  void addEvent(BEvent* event);
  void deleteEvent(BEvent* event);
  // Appends a nested model and links it to this model as its parent; the
  // nested model keeps its own model data.
  void addModel(Kelbor* model);
  void deleteModel(Kelbor* model);
  // One text that names an unnamed reaction, or a kinetic-law parameter
  // of one, through the reaction's default name ("UnnamedReaction_2",
  // "UnnamedReaction_2.kf"), with what it names and the name it is written
  // with (that component's qualified name when read).
  struct DefaultNameUse {
    kstr::DefaultNameRecord::Kind kind = kstr::DefaultNameRecord::Kind::expression;
    // An expression: its listener and the formula's place among the
    // listener's formula expressions.
    ExpressionBasedComponent* listener = nullptr;
    size_t formula = 0;
    // A kinetic-law variable: its reaction, and which variable.
    BReaction* reaction = nullptr;
    bool species = false;
    size_t index = 0;
    // A variant's or dose's reference: its holder and slot.
    kstr::variants::ReferenceHolder* holder = nullptr;
    size_t slot = 0;
    const KelborComponent* named = nullptr;
    std::string name;
  };
  // Every such text, read from the symbol table's one record of them
  // (SymbolTable::defaultNameRecord), each with what it names now; what no
  // text names so any more leaves the record here.  The delete guard, its
  // refusal messages and the follow-up all read it: taken before the
  // default names move (a reaction ahead of others removed, the list
  // reordered), followDefaultNames then rewrites the texts whose component
  // now answers another default name, so that none comes to denote another
  // reaction's parameter.
  std::vector<DefaultNameUse> defaultNameUses() const;
  // Those of the texts that can name the reaction at the place in the
  // reaction list, or one behind it, through a default name: all that a
  // removal there needs (the texts of the default name that goes and of
  // those that move).  Costs those texts (DefaultNameRecord::entriesFrom),
  // not every one.
  std::vector<DefaultNameUse> defaultNameUsesFrom(long position) const;
  // Whether an unnamed reaction stands behind the place in the reaction
  // list: only then does removing the reaction there move a default name.
  // Costs the reactions behind it at most.
  bool hasUnnamedReactionBehind(long position) const;
  // How every message names the text of a use: "the expression '<text>' of
  // <owner>", "the kinetic-law variable '<text>' of <reaction>", or the
  // variant or dose ("variant 'v'").
  std::string describeDefaultNameUse(const DefaultNameUse& use) const;
  // The texts outside the unnamed reaction (rates, rules, events, other
  // kinetic laws' variables, variant entries, dose references) that name it
  // or one of its kinetic-law parameters through its default name, each
  // once as describeDefaultNameUse names it, joined by ", "; empty when
  // there is none.  Removing the reaction would hand such a name to the
  // reaction taking its place.
  // The uses are those defaultNameUses read.
  std::string describeDefaultNameUsers(const BReaction* reaction, const std::vector<DefaultNameUse>& uses) const;
  // The texts naming an unnamed reaction, or one of its kinetic-law
  // parameters, by a default name that a reordering or a removal (each
  // reaction's new place in the list by newPosition, -1 for one that goes)
  // would move onto a name a species, compartment or model parameter
  // answers, which would then denote that instead: "the default name 'a'
  // would become 'b', which <kind> 'b' answers, in <the texts>", joined by
  // "; "; empty when there is none.  The reordering or the removal is then
  // refused.
  // The uses are those defaultNameUses read; only those of a name found
  // taken are described.
  std::string describeDefaultNamesTaken(const std::vector<DefaultNameUse>& uses,
                                        const std::function<long(const BReaction*)>& newPosition) const;
  // When the species just entered (or renamed) makes its bare name
  // ambiguous, the variant entries and dose targets naming the earlier
  // holder by that bare name name it by its qualified name, as the
  // expressions do.
  void qualifyBareSpeciesReferences(const KelborComponent* arrived);
  void qualifyBareReferencesTo(const KelborComponent* previous);
  // A bare species name that components arriving together (a compartment
  // with everything below it) make ambiguous, with the species a text
  // naming it bare comes to denote, as the components added one at a time
  // in the tree's order leave it: the one species of the name before the
  // arrival, or, when there was none and the arrival brings the name
  // several times (broughtTwice), the first of them to arrive (which took
  // the name, from a waiting text or a parameter or compartment of the
  // name, and is named qualified once the next comes).
  struct ArrivedName {
    std::string bare;
    const KelborComponent* holder;
    bool broughtTwice;
  };
  // Those of the arrived components (in the tree's order, all entered).
  std::vector<ArrivedName> namesArrivalQualifies(const std::vector<KelborComponent*>& arrived) const;
  void followDefaultNames(const std::vector<DefaultNameUse>& before);
  // Enter / remove a component in the symbol table (and tell the reactions
  // when the model passes between one and several compartments).
  void componentAdded(KelborComponent* component);
  void componentRemoved(KelborComponent* component);
  // Components that one action adds (a reaction with its kinetic law's
  // parameters, a compartment with what it holds) are judged together by
  // the take-over warning ("Kestrion:ComponentTakesOverName"): each text
  // is read as it stood before the first of them and as it stands after
  // the last, and the texts of the components added (new to the model)
  // are left out; a moved name is said to be taken over by the added
  // component it denotes now.  Every componentAdded runs in one; scopes
  // nest (an inner one joins the outer), and the outermost warns when it
  // closes, unless an exception leaves it.
  //
  // A scope opened with tellAtEnd enters the components added within it in
  // the symbol table at once but tells the texts of them only when the
  // outermost such scope closes, all of them being in: components that
  // arrive together (a compartment with everything below it) are told
  // once, in the state the arrival ends in, and every text ends as the
  // components added one at a time in the tree's order leave it.
  // tellAsSaved is tellAtEnd for the components of a restore: the texts
  // were saved as the arrival leaves them, so their names are bound as
  // they stand, none is rewritten and no take-over is said.
  class KELBOR_API AddedTogether {
   public:
    enum Telling { tellEach, tellAtEnd, tellAsSaved };
    explicit AddedTogether(Kelbor& model, Telling telling = tellEach);
    ~AddedTogether() noexcept(false);
    AddedTogether(const AddedTogether&) = delete;
    AddedTogether& operator=(const AddedTogether&) = delete;

   private:
    Kelbor& model_;
    int exceptions_;
    bool tellsAtEnd_;
  };

  // --- tree queries -------------------------------------------------------------
  virtual uint64_t getNumCompartmentsInTree() const;
  // getNumCompartmentsInTree() >= 2, told from the top of the tree alone
  // (constant time).
  virtual bool hasSeveralCompartments() const;
  // The 0-based place of a reaction, rule or event in the model's list of its
  // kind, or -1 when it is in none.  Logarithmic on average: an index rebuilt
  // on the first call after one of the three lists changed.
  int getListPosition(const KelborComponent* component) const;
  uint32_t getNumSpeciesInTree() const;
  BSpecies* getSpeciesInTreeAt(uint64_t index) const;
  BCompartment* getCompartmentInTreeAt(uint64_t index) const;
  // Calls visit with every component of the model in the model's order:
  // the model itself, the compartment tree in preorder, the species of
  // those compartments in that order, the model's parameters, each reaction
  // followed by its kinetic law's parameters, the rules, the events.
  // Sub-models and their components are not visited.
  void forEachComponent(const std::function<void(KelborComponent*)>& visit) const;

  // --- ids ---------------------------------------------------------------------
  // The ids of the model's components, the ids its SBML write names them
  // by: the model, its compartments, species, parameters, reactions and
  // events hold one id each in the model's scope, and a kinetic law's
  // parameters in the law's (ComponentIds).  A component that joins the
  // model, or is given an id while in it, under an id another component of
  // its scope holds (or under none) takes a fresh id: the one that held it
  // first keeps it.
  const kstr::model::ComponentIds& componentIds() const { return *ids_; }
  // The scope of the component's id: its kinetic law for a law's parameter,
  // else null (the model's own).
  static const KelborComponent* idScopeOf(const KelborComponent& component);
  // Told by a component whose id was set (KelborComponent::setID).
  void idChanged(KelborComponent& component);
  // New vectors owned by the caller.
  kstrVector<BSpecies*>* getAllSpeciesInTree() const;
  kstrVector<BCompartment*>* getAllCompartmentsInTree() const;
  Vector* getSpeciesOBIs() const;
  BCompartment* getNamedCompartment(const std::string& name) const;
  BCompartment* anyCompartmentUsingName(const std::string& name) const;
  BParameter* anyModelParameterUsingName(const std::string& name) const;
  // Whether a reaction holds one of the species as a reactant or product;
  // asks only the reactions listening to them (every reaction listens to
  // the species its equation names), not every reaction of the model.
  bool isAnySpeciesUsedByReactions(const kstrVector<BSpecies*>& species) const;
  void findAllSpeciesAndParams(kstrVector<BSpecies*>& species,
                               kstrVector<BParameter*>& parameters,
                               bool includeConstants) const;
  // The component of the kind that a partially qualified name denotes.
  KelborComponent* getPartiallyQualifiedComponent(const std::string& name,
                                                  kstr::bcomptype kind) const;
  // The model parameter of that name (a logarithmic lookup), or null.
  KelborComponent* findModelParameter(const std::string& name) const;
  // The first reaction of the list whose name (or default name, when it
  // has none) is the name, or null; a logarithmic lookup when it is found.
  BReaction* findReaction(const std::string& name) const;
  KelborComponent* getPartiallyQualifiedComponentApi(const std::string& name,
                                                     kstr::bcomptype kind) const {
    return getPartiallyQualifiedComponent(name, kind);
  }

  // --- names and the symbol table ------------------------------------------------
  SymbolTable* getSymbolTable() const { return symbolTable_; }
  bool isBeingDestroyed() const;
  bool isComponentNameInUse(const std::string& name, kstr::bcomptype kind) const;
  bool isComponentNameInUse(const std::string& name, std::initializer_list<kstr::bcomptype> kinds) const;
  bool isAnyComponentNameInUse(const kstrVector<const char*>& names, kstr::bcomptype kind) const;
  KelborComponent* resolveSymbol(const std::string& name, ExpressionBasedComponent* scope);
  KelborComponent* resolveSymbol(const std::string& name, BReaction* scope);
  KelborComponent* resolveSymbolAndListen(const std::string& name,
                                          ExpressionBasedComponent* listener);
  KelborComponent* resolveSymbolAndListen(const std::string& name, BReaction* listener);
  // resolveSymbolAndListen (in the listener's reaction scope when
  // reactionScope) that also sets `candidates` to the size of what
  // resolveSymbolWithCollisions lists in that scope, from the same lookups.
  // False, with nothing resolved or counted, while the model is destroyed.
  bool resolveSymbolListenAndCount(const std::string& name, ExpressionBasedComponent* listener,
                                   bool reactionScope, KelborComponent*& found, size_t& candidates);
  KelborComponent* reResolveSymbolAndListen(const std::string& oldName,
                                            const std::string& newName,
                                            ExpressionBasedComponent* listener);
  KelborComponent* reResolveSymbolAndListen(const std::string& oldName,
                                            const std::string& newName, BReaction* listener);
  ComponentVectorPtr resolveSymbolsAndListen(const std::set<std::string>& release,
                                             const std::set<std::string>& resolve,
                                             ExpressionBasedComponent* listener);
  ComponentVectorPtr resolveSymbolsAndListen(const std::set<std::string>& release,
                                             const std::set<std::string>& resolve,
                                             BReaction* listener);
  ComponentVectorPtr resolveSymbolWithCollisions(const std::string& name,
                                                 ExpressionBasedComponent* scope);
  ComponentVectorPtr resolveSymbolWithCollisions(const std::string& name, BReaction* scope);
  std::vector<const ExpressionBasedComponent*> getComponentListeners(
      const KelborComponent* component) const;
  void printSymbolTable() const;

  // --- renames ---------------------------------------------------------------------
  // Called before a component takes its new name: rewrites every expression,
  // variant and dose that names it.
  virtual void componentRename(const KelborComponent* component, const std::string& newName);
  // The undoable form: variants and expressions only; returns the record
  // that reverses it.
  virtual quorvix::type_defs::RenameUndoData componentRename(
      const KelborComponent* component, const std::string& newName,
      const quorvix::type_defs::RenameUndoData& undo);
  // Called after a component's name changed: re-keys it in the symbol table.
  virtual void componentNameChanged(KelborComponent* component, std::string oldName,
                                    const std::string& oldPartiallyQualifiedName);
  // The reactions of this model whose kinetic laws may name the component
  // by the name (its plain name, old or new) among their variables, bare or
  // as a part of a qualified name, each once.  A law holding a bare name
  // that one of its own parameters holds is out of the index, as it
  // denotes that parameter: such a law is found when its own parameter is
  // the component, and, for a species (which comes first), through its
  // parameters of that name.
  std::vector<BReaction*> reactionsOfLawsNaming(const KelborComponent* component, const std::string& name) const;
  // What a rename of the component to newName may change, taken before it
  // changes anything: its name; what each expression-based component that
  // uses it (for a compartment, that uses its species too), or that uses
  // another component holding the new or the old name, saves of itself (the
  // texts of its formulas; for a reaction also its kinetic law's variable
  // names: its equation's terms follow their species' names back); the
  // names of the variant entries filed under a key of the component
  // (kstr::variants::referenceKeysNaming) or of the new name, by entry
  // index; the target and duration parameter names of the doses filed
  // under one, with their marks for recompilation; the model's mark.  Its
  // size follows the component's users and the references that name it or
  // that it qualifies, not the model's size.
  struct RenameSnapshot {
    std::string name;
    // Each user with the places of its formulas the rename concerns
    // (ExpressionBasedComponent::meaningPlacesAbout of
    // SymbolTable::renameConcerns) and what it saved of them.
    struct User {
      ExpressionBasedComponent* user;
      std::vector<size_t> places;
      boost::shared_ptr<SavedExpressions> saved;
    };
    std::vector<User> users;
    std::vector<std::pair<Variant*, std::vector<std::pair<size_t, std::string>>>> variantEntries;
    struct DoseReferences {
      Dose* dose;
      std::string target;
      std::string duration;
      bool compileNeeded;
    };
    std::vector<DoseReferences> doseReferences;
    // The model's mark for recompilation.
    bool compileNeeded = true;
  };
  RenameSnapshot snapshotForRename(const KelborComponent* component, const std::string& newName) const;
  // Makes a change of the component's name (change: the rename's rewriting
  // and the new name, or the new name alone when textsRewritten is false)
  // and keeps it only when every token of the name's users still denotes
  // what it denoted: the symbol table's answers after the change are
  // compared with the bindings recorded before.  A token that denoted
  // nothing may come to denote a component; with the texts left as they
  // are, a token bound to the component or one of its children follows the
  // name.  Otherwise everything is put back (restoreAfterFailedRename) and
  // "Kestrion:RenameChangesMeaning" raised, naming the first token that
  // moved; an error of the change itself passes on after the same undoing.
  void changeNameKeepingMeaning(KelborComponent* component, const std::string& newName, bool textsRewritten,
                                const std::function<void()>& change);
  // Puts back what a rename that raised or was refused part way changed:
  // the name (which re-keys the component in the symbol table; no text is
  // rewritten for it), then what each user saved (its expressions resolve
  // again), the variant entries, the doses' references and their marks,
  // and the model's mark for recompilation.  A part that raises does not stop the parts after it; the
  // undoing is then counted once (countFailedRenameRollbacks) and warned as
  // "Kestrion:RenameRollbackFailed" with the first error; nothing leaves, so
  // the rename's own error is the one the caller hears.
  void restoreAfterFailedRename(KelborComponent* component,
                                const RenameSnapshot& snapshot) noexcept;
  // True while a rename runs through the model's expressions, variants and
  // doses.  The host's listeners may run meanwhile; the delete guards refuse
  // to destroy the model or its components until the rename is done.
  bool isPropagatingRename() const { return renamesInProgress_ > 0; }
  // The listed variants and doses filed under a key of the component
  // (kstr::variants::referenceKeysNaming): all whose references a rename of
  // it may rewrite.
  std::vector<const Variant*> variantsNaming(const KelborComponent* component) const;
  std::vector<const Dose*> dosesNaming(const KelborComponent* component) const;
  // The variants and doses filed under any of the keys (each once), and
  // under a key that begins with the prefix: the holders whose references
  // the model asks to follow one of its changes
  // (kstr::variants::ReferenceHolder).
  std::vector<kstr::variants::ReferenceHolder*> referenceHoldersUnder(const std::vector<std::string>& keys) const;

  // --- the time unit ----------------------------------------------------------------------
  // The unit of time the model's rates, rules and events count in: one fact
  // of the whole model, kept by its top-level model ("second" for a new
  // one).  Every configuration set attached to it reports it as its
  // TimeUnits, whichever set is active; a sub-model answers its top-level
  // model's.
  const std::string& getTimeUnits() const;
  // Makes units the top-level model's time unit and marks the model tree
  // and every attached set for compiling.  A text that names no unit of time
  // (kstr::units::isUnitOfTime) raises "Kestrion:InvalidTimeUnits" and
  // changes nothing.
  void setTimeUnits(const std::string& units);
  // The user's change of the time unit (a set's TimeUnits): setTimeUnits,
  // and, when the new unit differs in meaning from the old, the warning
  // "Kestrion:TimeUnitsChangeModel": every rate constant without units and
  // every set's times keep their numbers, which now count in the new unit.
  void changeTimeUnits(const std::string& units);
  // --- the units of the reaction rates -------------------------------------------------
  // The substance unit the model's reaction rates count their extent in,
  // when the model states one (a model saved by a version whose SBML read
  // stated the file's substance here); "" when it states none, as every
  // model built or read now does.  Nothing reads it for a law's meaning
  // (the engine's unit conversion gives each law its own, and the SBML
  // write follows that); it is kept, saved, restored and copied with the
  // model, and holds its unit in use.
  const std::string& getRateSubstanceUnits() const { return rateSubstanceUnits_; }
  // The text is held among the unit texts in use (kstr::units::HeldUnitText).
  void setRateSubstanceUnits(const std::string& units);

  // --- configuration sets, variants, doses -------------------------------------------
  // Attaches the set; from then on it reports the model's time unit.
  void addConfigSet(KStrConfigurationSetApi* set);
  KStrConfigurationSetApi* removeConfigSet(const std::string& name);
  KStrConfigurationSetApi* getConfigSet(const std::string& name) const;
  bool isConfigSetAttached(const std::string& name) const;
  void getConfigSetNames(std::vector<std::string>* names) const;
  void setActiveConfigSet(const std::string& name);
  KStrConfigurationSetApi* getActiveConfigSet() const;
  const std::string& getActiveConfigSetName() const { return activeConfigSetName_; }
  void updateCSName(const std::string& oldName, const std::string& newName);
  // The name a copy of a set named name takes in this model: name itself
  // when no set bears it, else the first of name + "_1", "_2", ... that no
  // set bears.  Repeated copies of one set do not search the suffixes
  // already taken again.
  std::string freeConfigSetName(const std::string& name);
  // Puts fresh in the place of the attached set old (same position, the
  // active name unchanged): old is detached from the model, fresh attached.
  // Nothing when old is not attached or fresh is null.
  void replaceConfigSet(KStrConfigurationSetApi* old, KStrConfigurationSetApi* fresh);
  // The "default" set that the model's host class made for a new model,
  // while it is attached and has not been replaced (null otherwise: removing
  // or replacing it forgets it).
  KStrConfigurationSetApi* getAutoDefaultConfigSet() const;
  void setAutoDefaultConfigSet(KStrConfigurationSetApi* set) { autoDefaultConfigSet_ = set; }
  const kstrVector<KStrConfigurationSetApi*>& getConfigSets() const { return configSets_; }
  // Takes the set out of the list without a warning and clears its model;
  // a set that is not listed only loses its model.
  void forgetConfigSet(KStrConfigurationSetApi* set);
  // A species or parameter goes: its host object leaves the states to log
  // and the sensitivity lists of every set (logarithmic in each list).
  // Nothing while the model itself is being destroyed.
  void removeStateFromConfigSets(OBInterface* instance, const KelborComponent* component);

  void addVariant(const Variant* variant);
  void removeVariant(const Variant* variant);
  const Variant* getVariant(const std::string& name) const;
  const Variant* getVariantAt(uint64_t index) const { return variants_[index]; }
  uint64_t getNumVariants() const { return variants_.size(); }
  bool containsVariant(const Variant* variant) const;
  void fillActiveVariants(kstrVector<const Variant*>& out) const;
  void addDose(const Dose* dose);
  void removeDose(const Dose* dose);
  const Dose* getDose(const std::string& name) const;
  const Dose* getDoseAt(uint64_t index) const { return doses_[index]; }
  uint64_t getNumDoses() const { return doses_.size(); }
  bool containsDose(const Dose* dose) const;
  void fillActiveDoses(kstrVector<const Dose*>& out) const;
  // The variants, then the doses, that refer to the component.
  std::vector<const KelborComponent*> getComponentReferences(
      const KelborComponent* component) const;
  // The model's index of the keys under which its variants' entries and its
  // doses' references are filed (see variants_doses/ReferenceKeyIndex.hpp):
  // a listed variant or dose files (held) each key before it holds it and
  // takes it out (not held) after it no longer does.  Filing may raise
  // std::bad_alloc with nothing filed; taking out never raises.
  void variantReferenceKeyHeld(const Variant* variant, const std::string& key, bool held);
  void doseReferenceKeyHeld(const Dose* dose, const std::string& key, bool held);
  // Takes the variant out of the index under every key it holds, and
  // clears its link to this model.
  void unfileVariant(const Variant* variant) noexcept;
  // Takes the dose out under every key (a walk of the whole index).
  void forgetDoseReferenceKeys(const Dose* dose) noexcept;
  // A key beginning with a default name's qualifier key enters (held) or
  // leaves the record of texts naming something through a default name
  // (SymbolTable::defaultNameRecord); other keys are not recorded.  Taking
  // out never raises.
  void recordDefaultNameReference(kstr::variants::ReferenceHolder* holder, const std::string& key, bool held);

  // --- compile state -------------------------------------------------------------------
  bool getCompileNeeded() const { return compileNeeded_; }
  void setCompileNeeded(bool needed) { compileNeeded_ = needed; }
  // Checks what a compile cannot do without (verifyExpressions), then hands
  // the model to the compile manager (the active set when none is given);
  // the manager's finish always runs, also when compiling raised.
  void update(KStrConfigurationSetApi* set, const kstrVector<const Variant*>* variants,
              const kstrVector<const Dose*>* doses);
  // Stacks a message for each fault of the active reactions, rules and
  // events of the model and of every sub-model below it that no compile can
  // get past: a rate, rule text, trigger or event function that does not
  // parse, a name that resolves to nothing, an equation term bound to no
  // species and the first fault its kinetic law's own checks find (a
  // variable naming no component of its kind); then raises the first
  // fault's identifier with the texts of all of them, a line each (none
  // stays stacked).  A model tree without such faults passes.
  void verifyExpressions() const;
  // verifyExpressions' findings, stacked: this model's owners, then each
  // sub-model's, depth first in list order.
  void stackExpressionFaults() const;
  bool canUseCachedModel(KStrConfigurationSetApi* set, const kstrVector<const Dose*>* doses) const;
  // Keeps the compiled model for the set and doses (when the feature switch
  // "KestriCacheCompiledModels" is on); a null set keeps nothing.
  void setCachedCModel(const boost::shared_ptr<CModelApi>& model, KStrConfigurationSetApi* set,
                       const kstrVector<const Dose*>& doses);
  boost::shared_ptr<CModelApi> getCachedCModel() const { return cachedModel_; }
  qxArray_tag* getQxEventTriggerCode() const;
  qxArray_tag* getQxEventFunctionCode() const;
  void setHasCachedPex(bool has) { hasCachedPex_ = has; }
  bool getHasCachedPex() const { return hasCachedPex_; }
  void setLoadingSpeciesIntoModel(bool loading) { loadingSpecies_ = loading; }
  bool getLoadingSpeciesIntoModel() const { return loadingSpecies_; }

  // --- desktop events -------------------------------------------------------------------
  bool getSendExpressionEvents(kstr::bcomptype kind) const;
  void setSendExpressionEvents(bool on, kstr::bcomptype kind);
  bool getSendInUseEvents() const { return !inUseCallback_.empty(); }
  void setSendInUseEvents(bool on);
  virtual void notifyComponentInUseCountChange(const KelborComponent* component, bool deleted);
  // Marks the model (and its nested models) as being destroyed: from then
  // on components torn down one by one do not update each other.
  void notifyModelBeingDestroyed();
  void printEBCsAndListeners() const;

 private:
  // The uses the entries of the record hold (defaultNameUses reads them
  // all); the entries read that hold none leave the record.
  std::vector<DefaultNameUse> defaultNameUsesOf(
      const std::vector<const kstr::DefaultNameRecord::Entry*>& entries) const;

  int renamesInProgress_ = 0;
  // What the open AddedTogether scope gathers (made on the first scope and
  // kept for the next, emptied when the outermost one closes), and how
  // many scopes are open.
  struct Addition;
  Addition* addition_ = nullptr;
  int additionDepth_ = 0;
  void warnTakenOver(const Addition& addition) const;
  void tellArrivals(Addition& addition);
  const std::string& getCSUsedToCreateCachedCModel() const { return cachedConfigSetName_; }
  KStrConfigurationSetApi* findConfigSet(const std::string& name) const;
  // A name leaves the list of sets: the search for free copy names of its
  // stem starts no later than its suffix again.
  void configSetNameFreed(const std::string& name);
  // The expression-based components a rename of the component to newName
  // may rewrite: its listeners, those of its children (a compartment's
  // species, a reaction's kinetic-law parameters) and those of every other
  // holder of the new or the old name.
  std::set<ExpressionBasedComponent*> renameUsers(const KelborComponent* component, const std::string& newName) const;
  void tellReactionsAboutCompartments(bool multiple);
  void tellReactionsOnCompartmentCrossing();
  void enterCompartmentSubtree(BCompartment* compartment);
  void listsChanged() { listPositionsStale_ = true; }

  void* odeSimulationData_ = nullptr;
  ODESimulationDataApi* odeSimulationDataApi_ = nullptr;
  KStrUuid* uuid_ = nullptr;
  ModelExpressionBasedComponentMessages expressionMessages_;
  kstrVector<BEvent*> events_;
  kstrVector<Kelbor*> models_;
  kstr::MemberList<BReaction*> reactions_;
  kstrVector<BRule*> rules_;
  kstr::MemberList<BParameter*> parameters_;
  kstr::MemberList<BCompartment*> compartments_;
  Vector* obiEvents_ = nullptr;
  Vector* obiModels_ = nullptr;
  Vector* obiReactions_ = nullptr;
  Vector* obiRules_ = nullptr;
  Vector* obiParameters_ = nullptr;
  Vector* obiCompartments_ = nullptr;
  Vector* obiSpecies_ = nullptr;
  kstrVector<KStrConfigurationSetApi*> configSets_;
  // The attached sets by name, and per name the suffix from which the
  // search for a free copy name starts (every lower one is taken).
  std::unordered_map<std::string, KStrConfigurationSetApi*> configSetsByName_;
  std::unordered_map<std::string, unsigned> configSetNameSuffixes_;
  kstrVector<const Variant*> variants_;
  kstrVector<const Dose*> doses_;
  kstr::variants::ReferenceKeyIndex<Variant> variantReferences_;
  kstr::variants::ReferenceKeyIndex<Dose> doseReferences_;
  std::string activeConfigSetName_;
  kstr::units::HeldUnitText timeUnits_{"second"};
  kstr::units::HeldUnitText rateSubstanceUnits_;
  KStrConfigurationSetApi* autoDefaultConfigSet_ = nullptr;
  boost::shared_ptr<CModelApi> cachedModel_;
  std::string cachedConfigSetName_;
  kstrVector<const Dose*> cachedDoses_;
  bool loadingSpecies_ = false;
  bool sendRuleEvents_ = false;
  bool sendReactionEvents_ = false;
  bool sendEventEvents_ = false;
  bool compileNeeded_ = true;
  bool hasCachedPex_ = false;
  // Whether the reactions were last told that the model has several
  // compartments.
  bool reactionsToldMultiple_ = false;
  SymbolTable* symbolTable_ = nullptr;
  kstr::model::ComponentIds* ids_ = nullptr;
  InUseCallback inUseCallback_;
  mutable std::unordered_map<const KelborComponent*, int> listPositions_;
  mutable bool listPositionsStale_ = true;
};
