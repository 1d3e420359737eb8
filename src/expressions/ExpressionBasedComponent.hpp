#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <iosfwd>
#include <list>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <ks_utils/kstrContainers.hpp>

#include "core/KelborApi.hpp"
#include "core/KelborComponent.hpp"

class SymbolTable;

namespace kstr {
class Expression;
}

// What a rename that fails part way puts back of one expression-based
// component, taken before the rename changes anything: the texts of its own
// expressions in the order restoreExpressionTexts takes them, and the
// collision marks of each of its bound expressions.  A subclass that keeps
// more (a reaction's equation and kinetic-law bindings) derives from it.
struct KELBOR_API SavedExpressions {
  virtual ~SavedExpressions() = default;
  std::vector<std::string> texts;
  std::vector<std::set<std::string>> collisionTokens;
};

// Base of the components that carry expressions: reactions, rules and
// events.  It owns no expression: each subclass hands its expressions to
// these operations, which resolve their names through the model's symbol
// table, register the component as listener of what they denote, mark
// colliding names, defer change notifications during an edit and keep the
// expressions up to date when components are added, removed or renamed.
class KELBOR_API ExpressionBasedComponent : public KelborComponent {
 public:
  using ExpressionPtr = boost::shared_ptr<kstr::Expression>;
  using ComponentVector = std::vector<const KelborComponent*>;
  using ComponentVectorPtr = boost::shared_ptr<ComponentVector>;
  // (text rewritten, (old token, replacement text)) of an update.
  using UpdateRecord = std::pair<bool, std::pair<std::string, std::string>>;
  // Token to replacement text, as Expression::substitute takes it.
  using SubstitutionMap = kstrMap<std::string, std::string>;

  ExpressionBasedComponent();
  ExpressionBasedComponent(const ExpressionBasedComponent& other);
  ExpressionBasedComponent& operator=(const ExpressionBasedComponent& other);
  ~ExpressionBasedComponent() override;

  // --- slots 16 to 33 ------------------------------------------------------
  virtual void detachListenerSupport() = 0;
  virtual void debugPrint(std::ostream& out) const = 0;
  // Resolution in the component's own scope; outside a model null (or an
  // empty pointer for the vector forms).
  virtual KelborComponent* resolveSymbol(const std::string& name);
  virtual KelborComponent* resolveSymbolAndListen(const std::string& name);
  virtual ComponentVectorPtr resolveSymbolsAndListen(const std::set<std::string>& release,
                                                     const std::set<std::string>& resolve);
  virtual ComponentVectorPtr resolveSymbolWithCollisions(const std::string& name);
  virtual KelborComponent* reResolveSymbolAndListen(const std::string& oldName,
                                                    const std::string& newName);
  // False only for a kinetic-law parameter.
  virtual bool isComponentVisible(const KelborComponent* component) const;
  virtual void updateAllExpressionsForComponentRemoved(const KelborComponent* component) = 0;
  // Queued while deferring; otherwise every token bound to the removed
  // component resolves again, and a token of its bare name is re-examined
  // (an unbound one resolves again).  The text never changes.  At most one
  // sendJavaUpdateEvents per call.  Either way the work is done by
  // applyComponentRemoved, called through the virtual table.
  virtual void updateExpressionForComponentRemoved(ExpressionPtr expression,
                                                   const KelborComponent* component);
  virtual void updateAllExpressionsForComponentNameChange(const KelborComponent* component,
                                                          const std::string& oldBracketedName,
                                                          const std::string& oldQualifiedName) = 0;
  // Queued while deferring; otherwise re-examines the old names when they
  // are collision tokens, with at most one sendJavaUpdateEvents per call.
  // Either way the work is done by applyComponentNameChange, called through
  // the virtual table.
  virtual void updateExpressionForComponentNameChange(ExpressionPtr expression,
                                                      const KelborComponent* component,
                                                      const std::string& oldBracketedName,
                                                      const std::string& oldQualifiedName);
  virtual void updateAllExpressionsForParentComponentRename(
      const KelborComponent* parent, const KelborComponent* component,
      const std::string& newParentBracketedName, const std::string& oldQualifiedName,
      const std::string& newQualifiedName) = 0;
  // One child of a renamed parent that a listener names, with its qualified
  // name before and after.
  struct ChildRename {
    const KelborComponent* child;
    std::string oldQualifiedName;
    std::string newQualifiedName;
  };
  // Every child of the renamed parent that the listener names, in one call
  // (the symbol table's), so that a text naming many of them is written
  // again once.  By default each child in turn.
  virtual void updateAllExpressionsForParentComponentRenames(const KelborComponent* parent,
                                                             const std::string& newParentBracketedName,
                                                             const std::vector<ChildRename>& children);
  virtual void updateAllExpressionsForComponentAdded(const KelborComponent* component) = 0;
  // Re-resolves the tokens the added component may answer; rewrites a bare
  // name that became ambiguous to the qualified name of its previous holder.
  // Never queued.  Answers whether the expression was updated.
  virtual bool updateExpressionForComponentAdded(ExpressionPtr expression,
                                                 const KelborComponent* component,
                                                 UpdateRecord* record);
  virtual std::set<size_t> updateExpressionsForRename(const KelborComponent* component,
                                                      const std::string& newName,
                                                      const std::set<size_t>& positions) = 0;
  virtual void sendJavaUpdateEvents() = 0;
  // How a message names the component: its kind and its name (each kind
  // says what stands for an empty name).  A text it quotes is cut to a
  // message's length (textForMessage).
  virtual std::string describeExpressionOwner() const;
  // How a later message of one check names the component, the first having
  // named it by describeExpressionOwner: the same where that quotes no text
  // longer than a message's length, else in few words (the long text is
  // quoted by the first message only).
  virtual std::string describeBriefly() const { return describeExpressionOwner(); }
  // The names the messages of one check give their owner, in turn: the
  // first describeExpressionOwner, every later one describeBriefly, so that
  // a long text of the owner is quoted once however many messages it gets.
  class KELBOR_API OwnerInMessages {
   public:
    explicit OwnerInMessages(const ExpressionBasedComponent& owner) : owner_(owner) {}
    // The owner's name in the next message.
    const std::string& next();

   private:
    const ExpressionBasedComponent& owner_;
    std::string first_;
    std::string later_;
    unsigned named_ = 0;
  };
  // "<kind> '<name>'", the default name standing for an empty name: how a
  // message names the component where a text of it is quoted beside (a
  // reaction by its name, never by its equation or rate).
  std::string describeByName() const;
  // How a message names the owner of a text it quotes: a reaction by
  // describeByName (its equation or rate would name it by another text),
  // a rule or an event by describeBriefly (a long text of its own is
  // quoted beside, cut).
  std::string describeOwnerOfText() const;
  // The texts of the component's own expressions, in the order
  // restoreExpressionTexts takes them back.  The base owns no expression.
  virtual std::vector<std::string> getExpressionTexts() const { return {}; }
  // The component's formulas whose tokens may name any component: a
  // reaction's rate, a rule's expression, an event's trigger and functions
  // (not a reaction's equation, whose terms name species only).
  virtual std::vector<ExpressionPtr> getFormulaExpressions() const { return {}; }
  virtual void restoreExpressionTexts(const std::vector<std::string>&) {}
  // What a rename that fails part way puts back: saveExpressions is taken
  // before the rename changes anything, restoreExpressions takes the same
  // record (made by this component) back after the name is restored.  The
  // base keeps the texts of getExpressionTexts and restores them through
  // restoreExpressionTexts, then gives each bound expression the collision
  // marks it had (a refused rename leaves none of its own).
  virtual boost::shared_ptr<SavedExpressions> saveExpressions() const;
  virtual void restoreExpressions(const SavedExpressions& saved);
  // saveExpressions of the formulas at the places of meaningPlacesAbout
  // only, which restoreExpressions takes back in the same way: every
  // expression by default; an event's functions at those places.
  virtual boost::shared_ptr<SavedExpressions> saveExpressionsAt(const std::vector<size_t>& places) const;
  // The base's part of saveExpressions, for a subclass's own record.
  void saveExpressionsInto(SavedExpressions& saved) const;
  virtual void handleCollisionScenario(ExpressionPtr expression, const std::string& token,
                                       bool quiet);

  // --- applying a removal or a name change ---------------------------------------
  // What updateExpressionForComponentRemoved and
  // updateExpressionForComponentNameChange do to one expression, at once
  // while applying, or when the outermost deferral bracket closes for the
  // updates queued meanwhile.  A queued update replays through these slots
  // with the names taken when it was queued: by then the component
  // concerned may be gone, so it is compared by address and never read.
  virtual void applyComponentRemoved(const ExpressionPtr& expression,
                                     const KelborComponent* removed,
                                     const std::string& removedBracketedName);
  virtual void applyComponentNameChange(const ExpressionPtr& expression,
                                        const std::string& oldBracketedName,
                                        const std::string& oldQualifiedName);

  // --- non-virtual ------------------------------------------------------------
  bool getActive() const { return active_; }
  // A new value marks the model for recompilation and sends the
  // component's expression events.
  void setActive(bool active);
  void resolveTokensInExpressionAndListen(ExpressionPtr expression);
  // The same for the listed tokens of the expression only (the others keep
  // their bindings and what they listen to).
  void resolveTokensAndListen(const ExpressionPtr& expression, const std::set<std::string>& tokens);
  void resolveTokensInExpression(ExpressionPtr expression);
  // Listens to the component bound to each token of the expression; an
  // unbound token waits for its name (nothing outside a model).
  void attachListenersForExpression(const ExpressionPtr& expression);

  // --- what the component is registered on ------------------------------------------
  // The record of the component's registrations: the components that count
  // it as listener and the names it waits under.  The symbol table and the
  // components keep it as they register and release (it never says more
  // than the registrations themselves); a component that goes drops itself.
  using ListenedSet = std::set<KelborComponent*>;
  using WaitingSet = std::set<std::string>;
  const ListenedSet& getListenedComponents() const { return listened_; }
  const WaitingSet& getWaitingNames() const { return waiting_; }
  void recordListening(KelborComponent* component) { listened_.insert(component); }
  void recordNotListening(KelborComponent* component) { listened_.erase(component); }
  // The table is the one the names wait in (the model's).
  void recordWaiting(const std::string& name, SymbolTable* table) {
    waiting_.insert(name);
    waitingTable_ = table;
  }
  void recordNotWaiting(const std::string& name) { waiting_.erase(name); }
  // The expressions whose tokens the component's registrations follow:
  // every expression it owns (the formulas, and a reaction's equation).
  virtual std::vector<ExpressionPtr> getBoundExpressions() const { return getFormulaExpressions(); }
  // Those of getBoundExpressions that may hold a token written with one of
  // the names or bound to one of the components (null: an unbound token),
  // in the same order: all of them by default; a component of many
  // expressions (an event's functions) answers from an index of its own,
  // so that an update about a few names costs what it touches.
  virtual std::vector<ExpressionPtr> getBoundExpressionsAbout(const std::set<const KelborComponent*>& components,
                                                              const std::set<std::string>& names) const;
  // The first of getBoundExpressions that holds a token written as the
  // name (null: none): each is asked by default; a component of many
  // expressions finds it through its index, in a lookup.
  virtual ExpressionPtr firstExpressionHolding(const std::string& token) const;
  // Whether a text of this component may name the component by the
  // bracketed bare name once it holds it (SymbolTable::isBareNameFree in
  // the component's scope); false outside a model.
  bool isBareNameFree(const KelborComponent* component, const std::string& bracketedName) const;
  // What a token of this component denotes: the binding its expressions
  // record for the token (null: nothing), or, for a text none of them
  // holds, what that binding would be in the component's scope (a
  // reaction's own kinetic-law parameters among it).  This is the one
  // answer to what a name of a rate, rule or event denotes: verify, the
  // SBML write, the usages and the renames ask it, never a lookup of their
  // own.  Null outside a model.
  const KelborComponent* denotes(const std::string& token) const;
  // Tokens with what each is bound to (null: it waits).
  using Bindings = std::map<std::string, const KelborComponent*>;
  // One formula as a change of name reads it: its text and its tokens in
  // the order the text writes them (Expression::appendTokenSequence), each
  // with what it denotes.  A kinetic law's variables are read as one
  // formula too (its reaction's references, in the law's order), where
  // named holds, position by position, the parameter each parameter
  // variable names by the law's own lookup (which a species does not
  // shadow), and null for the species variables; empty for an expression.
  struct FormulaReading {
    std::string text;
    std::vector<std::pair<std::string, const KelborComponent*>> tokens;
    std::vector<const KelborComponent*> named;
  };
  using Reading = std::vector<FormulaReading>;
  // The formulas whose meaning is read from their own tokens: those of
  // getFormulaExpressions, but for a rate a kinetic law composes (its
  // meaning is the law's variables').
  virtual std::vector<ExpressionPtr> getMeaningFormulas() const { return getFormulaExpressions(); }
  // Each of the formulas read position by position.
  static Reading readFormulas(const std::vector<ExpressionPtr>& formulas);
  // The places, among getMeaningFormulas, of those that may hold a token
  // written as one of the names or bound to one of the components, in
  // order: every place by default; a component of many formulas (an
  // event's functions) answers from an index of its own, in what it finds.
  // With the same places the formulas are read (meaningFormulasAt) and saved
  // (saveExpressionsAt) before a change about those and read again after it:
  // a change that rewrites or binds again only tokens written with the
  // names or bound to the components leaves the others as they were.
  virtual std::vector<size_t> meaningPlacesAbout(const std::set<const KelborComponent*>& components,
                                                 const std::set<std::string>& names) const;
  // Whether meaningPlacesAbout answers from such an index (else it gives
  // every place, whatever it is asked about, and the caller need not work
  // out what a change is about).
  virtual bool indexesMeaningFormulas() const { return false; }
  // Every place of getMeaningFormulas, in order.
  std::vector<size_t> everyMeaningPlace() const;
  // The formulas of getMeaningFormulas at the places (each below their
  // count), in the order given.
  virtual std::vector<ExpressionPtr> meaningFormulasAt(const std::vector<size_t>& places) const;
  // Whether a token kept its meaning through an edit: what it denoted and
  // what it denotes now (null: nothing), and what it named before by its
  // owner's own lookup (FormulaReading::named; null where none).
  using Kept =
      std::function<bool(const KelborComponent* was, const KelborComponent* now, const KelborComponent* named)>;
  // The first (formula, position) of two readings of the component (before
  // and after an edit) whose token is not kept: the k-th token of a
  // formula before and the k-th after are one reference, as an edit that
  // renames or qualifies tokens rewrites them in place.  A formula whose
  // count of tokens changed is read by token text instead.
  static std::optional<std::pair<size_t, size_t>> firstMovedPosition(const Reading& before, const Reading& after,
                                                                     const Kept& kept);
  // Makes the registrations what the bindings of getBoundExpressions say:
  // the component listens to exactly the components its tokens are bound
  // to and waits under exactly the names of its unbound tokens.  What a
  // name denotes now is never asked.  Waits for the closing of the
  // outermost deferral bracket while notifications are deferred (bindings
  // may then name a component already gone); nothing outside a model.
  void syncListening();
  // syncListening for what an update about the components (and the names
  // they hold or held) can have changed: the tokens written with one of the
  // names or bound to one of the components are registered as their
  // bindings say, and a component of the list, or a name of the list, that
  // no token holds any more is released.  Costs what the expressions take
  // to answer for those (an equation indexes its terms), not a walk of
  // every token: a long list (a name many components hold) is read only
  // where this component's tokens and registrations meet it, so the caller
  // builds the sets once for all its listeners.  Nothing while
  // notifications are deferred (the bracket's end syncs all) or outside a
  // model.
  void syncListeningAbout(const std::set<const KelborComponent*>& components, const std::set<std::string>& names);
  // Ends the registrations of bindings an edit dropped (token and what it
  // was bound to; null: it waited) that no expression of the component
  // still holds: a component no token is bound to any more, a name no
  // unbound token holds.  Costs what the expressions take to answer for
  // those, not a walk of every token.
  void releaseUnused(const Bindings& dropped);
  // Ends every registration of the record at once, whatever the texts hold
  // (the component leaves its model or goes).
  void releaseAllListening();
  // Sets the deferral flag and answers the previous one; closing the
  // outermost bracket replays the queued notifications, oldest first.
  bool deferNotification(bool defer);
  bool getSendJavaEvents() const;
  // Components whose qualified names move at once (the default names of
  // unnamed reactions after a removal or a reorder), each with the name its
  // tokens are written with and the one they take.
  using MovedNames = std::map<const KelborComponent*, std::pair<std::string, std::string>>;
  // Rewrites, in one substitution, every token of the expression written
  // with the old name of the moved component it is bound to; then binds
  // again the rewritten tokens and those that were unbound (a name the move
  // made valid).  Other tokens keep their bindings.  Answers the
  // substitutions made.
  SubstitutionMap updateExpressionForMovedNames(const ExpressionPtr& expression, const MovedNames& moved);
  // The same for every formula of the component (rewriteFormulas).
  void updateAllExpressionsForMovedNames(const MovedNames& moved);
  // Rewrites, in one substitution, every token of the expression written
  // with one of the bare names (whatever it is bound to, or waiting) to the
  // qualified name given for it, and binds the rewritten tokens; the other
  // tokens keep their bindings.  The names are those a compartment arriving
  // with everything below it makes ambiguous, each with the holder a text
  // naming it bare comes to denote (Kelbor's arrivals).  Answers the
  // substitutions made.
  SubstitutionMap updateExpressionForArrivedNames(const ExpressionPtr& expression, const SubstitutionMap& names);
  // The same for every formula of the component (rewriteFormulas), the
  // registrations then following the bindings (syncListening).  A rewrite
  // that fails part way puts the texts back as they stood (saveExpressions)
  // and raises.
  void updateAllExpressionsForArrivedNames(const SubstitutionMap& names);
  // One rewrite of a formula, answering the substitutions it made (none:
  // the text stands as it was).
  using FormulaRewrite = std::function<SubstitutionMap(const ExpressionPtr&)>;
  // Rewrites every formula (getFormulaExpressions) with the rewrite, with
  // the notifications of each changed text (a reaction's kinetic-law
  // variables follow the substitutions of its rate); the base sends its
  // update events.
  virtual void rewriteFormulas(const FormulaRewrite& rewrite);
  // Told once after the children of a renamed parent have all taken their
  // new qualified names (SymbolTable::isRenamingChildren), when it listens
  // to one of them: the work each child's change left for the end is done
  // here.  By default nothing.
  virtual void childNameChangesDone() {}
  // Replaces the qualified tokens of the children whose parent was renamed
  // (each one bound to its child) in one substitution; answers it.
  SubstitutionMap updateExpressionForParentComponentRenames(const ExpressionPtr& expression,
                                                            const std::vector<ChildRename>& children);
  // Replaces a qualified token whose compartment was renamed.
  bool updateExpressionForParentComponentRename(ExpressionPtr expression,
                                                const KelborComponent* parent,
                                                const KelborComponent* component,
                                                const std::string& newParentBracketedName,
                                                const std::string& oldToken,
                                                const std::string& newToken,
                                                UpdateRecord* record);
  // Builds the substitutions of a rename for the subclasses'
  // updateExpressionsForRename; answers 4294967295, 1 or 0.
  static uint64_t renameHelper(const KelborComponent* component, const std::string& t1,
                               const std::string& t2, const std::string& u,
                               const std::string& v, bool f1, bool f2,
                               const kstr::Expression* expression, SubstitutionMap& map);
  void sendJavaExpressionEvents(const std::vector<ExpressionPtr>& expressions);
  void sendJavaDeleteEvents(const std::vector<ExpressionPtr>& expressions);

 public:
  bool isDeferring() const { return deferring_; }

 protected:
  void queueNotification(boost::function<void()> notification);
  // The new text of a token of an expression being rewritten, given the
  // token and what it is bound to (null: it waits); null keeps the token.
  using TokenRewrite = std::function<const std::string*(const std::string& token, const KelborComponent* bound)>;
  // Substitutes the new texts in one parse of the expression: the tokens
  // that stay keep their bindings and collision marks, the rewritten ones
  // (and, with bindUnbound, those that waited) are bound again.  Answers
  // the substitutions made.
  SubstitutionMap substituteTokens(const ExpressionPtr& expression, const TokenRewrite& rewrite, bool bindUnbound);
  // The model the component belongs to, or null (also while the model is
  // being destroyed).
  Kelbor* getLiveModel() const;
  // True while the children of a renamed parent of the model take their new
  // names one by one (SymbolTable::isRenamingChildren): what each child's
  // change would repeat waits for childNameChangesDone.
  bool isRenamingChildren() const;

 private:
  void applyCollisionRule(const ExpressionPtr& expression, const std::string& token, bool quiet);
  // Marks the token of the expression as a collision token when it has two
  // or more candidates, and unmarks it otherwise; events unless quiet.
  void markCollision(const ExpressionPtr& expression, const std::string& token, size_t candidates,
                     bool quiet);
  void sendExpressionBatch(const std::vector<ExpressionPtr>& expressions, bool deleted);

  bool deferring_ = false;
  // A list holds nothing until a notification is queued (most components
  // never queue one); a deque would take a block at construction.
  std::list<boost::function<void()>> queue_;
  bool active_ = true;
  ListenedSet listened_;
  WaitingSet waiting_;
  SymbolTable* waitingTable_ = nullptr;
};
