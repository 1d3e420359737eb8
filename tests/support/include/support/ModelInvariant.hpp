// The model's name invariant as code: every reference a model holds (the
// tokens of rates, equations, rules and events, kinetic-law variable
// names, variant entries and dose references), what each denotes, who
// listens to which component and who waits for which name, checked against
// a fresh resolution; and a dump of a model's names, texts and bindings by
// which two states of one model are compared (an edit that raised left the
// model as it was; an edit kept what every reference it was not about
// denotes).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Kelbor;
class KelborComponent;

namespace kstr::testing {

// One breach of the invariant: the rule broken, the owner (component and
// which of its references), the token, and what it should and does denote.
struct InvariantBreach {
  std::string rule;
  std::string owner;
  std::string token;
  std::string expected;
  std::string actual;
};
std::string describe(const InvariantBreach& breach);
std::string describe(const std::vector<InvariantBreach>& breaches);

// What a model holds, by identity: every component with its kind and
// qualified name, every reference with its text and what each of its
// tokens denotes, and every component's listeners.  Expressions hold their
// bindings; kinetic-law variables, variant entries and dose references are
// resolved by the lookups their own uses make (a variable as its token in
// the composed rate, the commit, the dose's target).
struct ModelDump {
  struct Reference {
    std::string label;  // owner and slot, as a breach names it
    std::string text;
    // token -> what it denotes (null: nothing)
    std::map<std::string, const KelborComponent*> tokens;
    // An expression's tokens in the order its text writes them, each with
    // what it denotes (empty for the lookups of variants, doses and law
    // variables).
    std::vector<std::pair<std::string, const KelborComponent*>> positions;
    bool stored = false;  // bound by the owner (an expression), not looked up
    // A rate a kinetic law composes from its variables: its meaning is
    // theirs, and is checked through them.
    bool composed = false;
    // What a kinetic law's parameter variable names by the law's own
    // lookup (a species does not shadow it there), or null.
    const KelborComponent* named = nullptr;
  };
  // (owner, slot) -> reference
  using Key = std::pair<const void*, std::string>;
  std::map<const KelborComponent*, std::string> components;
  // component -> its own name (an unnamed reaction's default name)
  std::map<const KelborComponent*, std::string> names;
  std::map<Key, Reference> references;
  std::map<const KelborComponent*, std::set<const void*>> listeners;
  // the kinetic laws' parameters and the reactions among the components
  std::set<const KelborComponent*> lawParameters;
  std::set<const KelborComponent*> reactions;
  // name -> waiting listeners
  std::map<std::string, std::set<const void*>> waiting;
};
ModelDump dumpModel(Kelbor& model);
// The dumps of several models (a model and its sub-models) as one: their
// components and references side by side, each waiting name marked with
// its model.
ModelDump dumpModels(const std::vector<Kelbor*>& models);

// Where a copy of a model differs from it, reference by reference: each
// reference's text and what each of its tokens denotes, by the kind and
// qualified name of the component (or nothing).
std::vector<InvariantBreach> compareCopy(Kelbor& original, Kelbor& copy);

// The tokens the binding leaves unresolved in the active formulas that
// parse (a rate, a rule's right side, a trigger, an event function's right
// side) of the model and every sub-model below it that the model's
// "verify" does not name, and the names verify reports that no formula of
// that tree holds unbound.
std::vector<InvariantBreach> checkVerifyReportsUnresolved(Kelbor& model);

// The breaches of a model now:
// - every token of every expression is bound to what the model's
//   resolution of the token in the owner's scope gives now, and only to a
//   component of the model;
// - every component's listeners are exactly the owners whose tokens are
//   bound to it, and its InUseCount is their number;
// - every waiting entry is an owner of the model that holds the name as a
//   token bound to nothing, and the name resolves to nothing in its scope;
// - a reaction with a kinetic law other than "Unknown" has the rate the
//   law composes from its variables (none while one is unset);
// - the texts the model reads as naming an unnamed reaction or its
//   kinetic-law parameter through a default name (Kelbor::defaultNameUses)
//   are exactly those a walk of every text finds naming one so;
// - an event's index of its functions holds exactly their tokens and
//   bindings (BEvent::isFcnIndexSound);
// - the model, its compartments, species, parameters, reactions and events
//   each hold an id no other of them holds (a kinetic law's parameters none
//   another parameter of their law holds), and the model's record of ids
//   (Kelbor::componentIds) holds exactly those, each by its holder.
std::vector<InvariantBreach> checkModelInvariant(Kelbor& model);

// Every difference of names, texts, bindings, listeners and waiting
// entries between two dumps of one model.
std::vector<InvariantBreach> compareDumps(const ModelDump& before, const ModelDump& after);

// What an accepted edit was about: the component it renamed (or named),
// the owner whose text it set (its references may change at will), and
// whether it added components (which may take over the names that
// tokens hold, as the collision rule says).
struct EditScope {
  const KelborComponent* renamed = nullptr;
  const void* editedOwner = nullptr;
  bool adds = false;
  // The rename stores the name and leaves the texts as they are (the
  // "Name" property): a token that denoted the renamed component, or one
  // within it, may come to denote nothing.
  bool textsStay = false;
};
// The references the edit changed without being about them.  For every
// reference present before and after, whose owner the edit did not set:
// - a token kept in the text, or (for an expression whose tokens stand in
//   the same number) the token in the same place of it, keeps what it
//   denoted, unless its component left the model (then it may denote
//   another, but one that denoted a kinetic-law parameter or a reaction
//   never another law's parameter or reaction), or the edit added components and
//   the token now denotes one of them, or it denoted nothing (then it may
//   come to denote the renamed component or what lies below it, or a
//   component whose name the renamed one held too (the rename ended an
//   ambiguity), an added component, or anything after any other edit);
//   a kinetic-law parameter variable that named the renamed parameter
//   (while a species shadowed it) may come to denote that parameter, and
//   a rate composed by a kinetic law is checked through its variables;
// - a token rewritten away denoted a component that a token of the new
//   text denotes (or one that left the model);
// - a token new in the text denotes what a token of the old text
//   denoted, or an added component.
std::vector<InvariantBreach> checkMeaningKept(const ModelDump& before, const ModelDump& after,
                                              const EditScope& edit);

}  // namespace kstr::testing
