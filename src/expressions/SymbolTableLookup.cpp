// The read side of the symbol table: lookups, queries on listeners and
// waiting names, the in-use sweep and the listing.
#include <algorithm>
#include <iomanip>
#include <iterator>
#include <new>
#include <ostream>
#include <sstream>

#include <ks_utils/Identifiers.hpp>

#include "core/ComponentKind.hpp"
#include "core/KelborComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "model/Kelbor.hpp"

// True only for text longer than two characters that opens with '[' and whose first ']' after
// index 0 is its last character. "[a b]" is wholly bracketed. "[a].[b]" is not, since its first
// ']' is at 3, not 6. "[]" is not, being only two long.
bool SymbolTable::isWhollyBracketed(const std::string& name) {
  return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
         name.find(']', 1) == name.size() - 1;
}

// Hashes the name once and defers to the hashed overload, so callers without a hash get the same
// two-step search.
KelborComponent* SymbolTable::findInNamespace(const std::string& name,
                                              const Namespace& space) const {
  return findInNamespace(name, Namespace::hashOf(name), space);
}

// Tries the qualified index first, then falls back to the first entry of that name in the by-name
// index. A wholly bracketed name skips the qualified index and is looked up by name alone.
KelborComponent* SymbolTable::findInNamespace(const std::string& name, size_t hash,
                                              const Namespace& space) const {
  if (!isWhollyBracketed(name)) {
    std::string buffer;
    // Compared by address, so only the table's own reaction and kinetic-law-parameter namespaces
    // get keys rewritten by keyOf.
    const bool reactionKeys = &space == &reactions_ || &space == &reactionParameters_;
    const std::string& key = reactionKeys ? keyOf(name, buffer) : name;
    // The address test tells whether keyOf handed back the caller's string itself. If so, the
    // given hash still fits. Otherwise the key lives in buffer and its hash is computed afresh.
    if (KelborComponent* found = space.findQualified(key, &key == &name ? hash : Namespace::hashOf(key))) {
      return found;
    }
  }
  return space.firstNamed(name, hash);
}

// Taken by value because removeBracketsFromValidIdentifiers rewrites the string in place before it
// is hashed.
SymbolTable::SpeciesMatch SymbolTable::resolveSpecies(std::string name) const {
  kstr::removeBracketsFromValidIdentifiers(name);
  return resolvePlainSpecies(name, Namespace::hashOf(name));
}

// The pair's second member says whether the name answers at all. A qualified hit or a single
// species of that name gives the component and true. No species gives null and false. Two or more
// give null and true: the name is taken, but by no one species.
SymbolTable::SpeciesMatch SymbolTable::resolvePlainSpecies(const std::string& name, size_t hash) const {
  if (!isWhollyBracketed(name)) {
    if (KelborComponent* found = species_.findQualified(name, hash)) return {found, true};
  }
  // Only none, one or several matter: count no further than two.
  KelborComponent* first = nullptr;
  switch (species_.countNamed(name, hash, 2, &first)) {
    case 0:
      return {nullptr, false};
    case 1:
      return {first, true};
    default:
      return {nullptr, true};
  }
}

// Tries the name as a full key first, then as "<reaction>.<name>". For a reaction "r1" and a name
// "k", the second try looks up "r1.k".
KelborComponent* SymbolTable::resolveReactionParameter(const std::string& name,
                                                       const KelborComponent* reaction) const {
  // Without kinetic-law parameters no key can answer: the qualified key is
  // not even made.
  if (!reaction || reactionParameters_.liveQualifiedCount() == 0) return nullptr;
  std::string buffer;
  const std::string& key = keyOf(name, buffer);
  if (KelborComponent* found = reactionParameters_.findQualified(key)) return found;
  std::string qualified = reaction->getName();
  if (qualified.empty()) {
    // An unnamed reaction's parameters are entered under its identity key.
    qualified = reactionAt_ ? identityKeyOf(reaction) : reaction->getDefaultName();
  } else {
    // The reaction name takes its bracketed form when it is not a valid identifier, so the prefix
    // has the form the keys are stored in.
    bracketNameIfNotValidIdentifier(qualified);
  }
  qualified += ".";
  qualified += name;
  return reactionParameters_.findQualified(qualified);
}

// An out-of-range namespace number or an empty name gives null. Only the qualified index is
// consulted, with no fallback to bare names.
KelborComponent* SymbolTable::findQualifiedIn(size_t number, const std::string& name) const {
  if (number >= namespaceCount || name.empty()) return nullptr;
  std::string buffer;
  const bool reactionKeys = number == reactionNamespace || number == reactionParameterNamespace;
  return ns(number).findQualified(reactionKeys ? keyOf(name, buffer) : name);
}

// Searches species, model parameters, kinetic-law parameters, compartments and then reactions, and
// the first hit wins. keyOf runs once up front, and its key is used only for the two reaction
// namespaces.
KelborComponent* SymbolTable::findByQualifiedName(const std::string& name) const {
  if (name.empty()) return nullptr;
  std::string buffer;
  const std::string& reactionKey = keyOf(name, buffer);
  for (const Namespace* space :
       {&species_, &modelParameters_, &reactionParameters_, &compartments_, &reactions_}) {
    const bool reactionKeys = space == &reactions_ || space == &reactionParameters_;
    if (KelborComponent* found = space->findQualified(reactionKeys ? reactionKey : name)) {
      return found;
    }
  }
  return nullptr;
}

// Records nothing unless both pointers are set and the token, less one leading '[', begins with
// unnamedReactionPrefix.
void SymbolTable::noteBinding(const std::string& token, const KelborComponent* component,
                              ExpressionBasedComponent* listener) {
  if (!component || !listener) return;
  const std::string_view text = token.starts_with('[') ? std::string_view(token).substr(1) : std::string_view(token);
  if (text.starts_with(unnamedReactionPrefix)) {
    defaultNameRecord_.note(kstr::DefaultNameRecord::expression(listener, component, token));
  }
}

KelborComponent* SymbolTable::findLawParameterByQualifiedName(const std::string& name) const {
  // Only a qualified name is a key of the kinetic-law parameters.
  if (reactionParameters_.liveQualifiedCount() == 0 || name.find('.') == std::string::npos) return nullptr;
  std::string buffer;
  const std::string& key = keyOf(name, buffer);
  return reactionParameters_.findQualified(key);
}

KelborComponent* SymbolTable::findReactionByName(const std::string& name, size_t hash) const {
  // With both reaction indexes empty of live entries, the key rewriting and the searches are
  // skipped.
  if (reactions_.liveQualifiedCount() == 0 && reactions_.liveNameCount() == 0) return nullptr;
  return findInNamespace(name, hash, reactions_);
}

// Kinetic-law parameters have no kind here, so isComponentNameInUse never searches them.
const SymbolTable::Namespace* SymbolTable::namespaceOfKind(kstr::bcomptype kind) const {
  switch (kind) {
    case kstr::parameter:
      return &modelParameters_;
    case kstr::reaction:
      return &reactions_;
    case kstr::species:
      return &species_;
    case kstr::compartment:
      return &compartments_;
    default:
      // No namespace holds other kinds; no caller asks for them.
      return nullptr;
  }
}

bool SymbolTable::isComponentNameInUse(const std::string& name, kstr::bcomptype kind) const {
  return isComponentNameInUse(name, {kind});
}

// An empty name is never in use. Bracketing and hashing happen once, on the first kind that maps
// to a namespace, so a list holding only unmapped kinds does no string work. Any namespace
// answering makes the name in use.
bool SymbolTable::isComponentNameInUse(const std::string& name,
                                       std::initializer_list<kstr::bcomptype> kinds) const {
  if (name.empty()) return false;
  std::string bracketed;
  size_t hash = 0;
  for (kstr::bcomptype kind : kinds) {
    const Namespace* space = namespaceOfKind(kind);
    if (!space) continue;
    if (bracketed.empty()) {
      bracketed = name;
      bracketNameIfNotValidIdentifier(bracketed);
      hash = Namespace::hashOf(bracketed);
    }
    if (findInNamespace(bracketed, hash, *space)) return true;
  }
  return false;
}

// True only when the text contains the unnamed-reaction prefix, reactionAt_ is set, and keyOf
// rewrites the unbracketed text. The rewrite is detected by keyOf returning a reference to buffer
// rather than to plain.
bool SymbolTable::namesThroughDefaultName(const std::string& text) const {
  if (!reactionAt_ || text.find(unnamedReactionPrefix) == std::string::npos) return false;
  std::string plain = text;
  kstr::removeBracketsFromValidIdentifiers(plain);
  std::string buffer;
  return &keyOf(plain, buffer) == &buffer;
}

// Dispatches one scope place to its lookup. reaction matters only for the reaction's own law
// parameters. A value outside the listed places falls through to null.
KelborComponent* SymbolTable::lookUpPlace(ScopePlace place, const std::string& plain, size_t hash,
                                         const KelborComponent* reaction) const {
  switch (place) {
    case ScopePlace::species:
      // Walked by walkScope itself (a species name may answer ambiguously).
      return resolvePlainSpecies(plain, hash).first;
    case ScopePlace::ownLawParameter:
      return resolveReactionParameter(plain, reaction);
    case ScopePlace::compartment:
      return findInNamespace(plain, hash, compartments_);
    case ScopePlace::modelParameter:
      return findInNamespace(plain, hash, modelParameters_);
    case ScopePlace::qualifiedLawParameter:
      return findLawParameterByQualifiedName(plain);
    case ScopePlace::reaction:
      return findReactionByName(plain, hash);
  }
  return nullptr;
}

// Visits the scopeOrder rows enabled for the scope: the reaction scope when a reaction is given,
// the rule scope otherwise. The first row that answers fixes the result. With out or count set,
// every row is still visited to collect and count each component found; otherwise the walk stops
// at the first answer.
KelborComponent* SymbolTable::walkScope(const std::string& plain, size_t hash, const KelborComponent* reaction,
                                        CandidateList* out, size_t* count) const {
  const bool every = out || count;
  KelborComponent* found = nullptr;
  bool answered = false;
  size_t matches = 0;
  for (const ScopeRow& row : scopeOrder) {
    if (!(reaction ? row.reactionScope : row.ruleScope)) continue;
    KelborComponent* component = nullptr;
    bool answers = false;
    // An ambiguous species answers with null. For a name held by two species and one model
    // parameter, the species row fixes the result at null, yet only the parameter is pushed and
    // counted, giving 1.
    if (row.place == ScopePlace::species) {
      // A species name held by several species answers, with nothing.
      const SpeciesMatch species = resolvePlainSpecies(plain, hash);
      component = species.first;
      answers = species.second;
    } else {
      component = lookUpPlace(row.place, plain, hash, reaction);
      answers = component != nullptr;
    }
    if (component) {
      ++matches;
      if (out) out->push_back(component);
    }
    if (answers && !answered) {
      answered = true;
      found = component;
      if (!every) break;
    }
  }
  if (count) *count = matches;
  return found;
}

// Walks the rule scope when reaction is null, appending every match to out without clearing what
// out already holds.
void SymbolTable::collectCandidates(const std::string& name, const KelborComponent* reaction,
                                   CandidateList& out) const {
  std::string plain = name;
  kstr::removeBracketsFromValidIdentifiers(plain);
  walkScope(plain, Namespace::hashOf(plain), reaction, &out, nullptr);
}

// Only rows enabled in both scopes are asked, so the null reaction never reaches a reaction's own
// parameters. A species match, even an ambiguous one, ends the search. several is then true
// exactly when it answered with null.
KelborComponent* SymbolTable::findBeforeReactions(const std::string& name, bool& several) const {
  std::string plain = name;
  kstr::removeBracketsFromValidIdentifiers(plain);
  const size_t hash = Namespace::hashOf(plain);
  several = false;
  // The places every scope asks, in scopeOrder.
  for (const ScopeRow& row : scopeOrder) {
    if (!row.ruleScope || !row.reactionScope) continue;
    if (row.place == ScopePlace::species) {
      const SpeciesMatch species = resolvePlainSpecies(plain, hash);
      several = species.second && !species.first;
      if (species.second) return species.first;
    } else if (KelborComponent* found = lookUpPlace(row.place, plain, hash, nullptr)) {
      return found;
    }
  }
  return nullptr;
}

// A name is free for the component when no other species holds it, and when every other candidate
// in rule scope, or in the reaction's scope when reaction is given, is either the component itself
// or, for the reaction's own law parameter, something other than a species. An empty name is never
// free.
bool SymbolTable::isBareNameFree(const KelborComponent* component, const std::string& bracketedName,
                                 const KelborComponent* reaction) const {
  if (bracketedName.empty()) return false;
  std::string plain = bracketedName;
  kstr::removeBracketsFromValidIdentifiers(plain);
  KelborComponent* first = nullptr;
  switch (species_.countNamed(plain, 2, &first)) {
    case 0:
      break;
    case 1:
      if (first != component) return false;
      break;
    default:
      return false;
  }
  // The parent is consulted only for a parameter. It counts as the reaction's own when that parent
  // is a kinetic law whose parent is the given reaction.
  const KelborComponent* law = component->getEnumType() == kstr::parameter ? component->getParent() : nullptr;
  const bool ownParameter = reaction && law && law->getEnumType() == kstr::kineticlaw && law->getParent() == reaction;
  CandidateList holders;
  collectCandidates(bracketedName, reaction, holders);
  for (const KelborComponent* holder : holders) {
    if (holder == component) continue;
    if (!ownParameter || holder->getEnumType() == kstr::species) return false;
  }
  return true;
}

// pendingNamespace reports how many listeners wait on the name. Any other valid number reports the
// listeners of the component the name finds there, and 0 when nothing matches.
uint64_t SymbolTable::getListenerCount(const std::string& name, size_t number) const {
  if (number == pendingNamespace) {
    ListenerSetPtr waiting = findPendingListeners(name);
    return waiting ? waiting->size() : 0;
  }
  if (number >= namespaceCount) return 0;
  const KelborComponent* found = findInNamespace(name, ns(number));
  return found ? found->getListeners().size() : 0;
}

// Unlike findInNamespace, the qualified index is tried even for a wholly bracketed name before the
// by-name index is tried.
bool SymbolTable::isNameInNamespace(const std::string& name, size_t number) const {
  if (number == pendingNamespace) return static_cast<bool>(findPendingListeners(name));
  if (number >= namespaceCount) return false;
  const Namespace& space = ns(number);
  std::string buffer;
  const bool reactionKeys = number == reactionNamespace || number == reactionParameterNamespace;
  return space.findQualified(reactionKeys ? keyOf(name, buffer) : name) != nullptr ||
         space.firstNamed(name) != nullptr;
}

// out is a set, so a listener of several components is held once.
void SymbolTable::collectListeners(const CandidateList& components, ListenerSet& out) {
  for (const KelborComponent* component : components) {
    const KelborComponent::ListenerSet& listeners = component->getListeners();
    out.insert(listeners.begin(), listeners.end());
  }
}

void SymbolTable::appendAllWithName(const std::string& bracketedName, const Namespace& space,
                                    CandidateList& out) {
  const auto named = space.named(bracketedName);
  // Reserves for the whole named range before appending, so out grows at most once.
  out.reserve(out.size() + static_cast<size_t>(std::distance(named.begin(), named.end())));
  for (const auto& [name, component] : named) out.push_back(component);
}

// Reports each component of four namespaces as a non-removing change. Reactions are not swept, and
// components without model data are skipped.
void SymbolTable::notifyAllInUseCounts() const {
  for (const Namespace* space :
       {&species_, &modelParameters_, &reactionParameters_, &compartments_}) {
    for (const auto& [key, component] : space->entries()) {
      boost::shared_ptr<ModelGlobalData> data = component->getModelGlobalData();
      if (data && data->model) data->model->notifyComponentInUseCountChange(component, false);
    }
  }
}

// --- listing --------------------------------------------------------------------

namespace {

// A key shorter than 40 is padded so the address ends at column 54. A key of 1 character gets
// setw(53). Longer keys are cut to 51 characters plus "...", filling the same 54 columns.
constexpr size_t kNameWidth = 40;
constexpr size_t kPointerWidth = 14;

template <class Iterator>
void writeRows(Iterator first, Iterator last, std::ostream& out) {
  for (Iterator it = first; it != last; ++it) {
    // Removed entries waiting to be dropped are not listed.
    if (!it->second) continue;
    const std::string& key = it->first;
    const void* address = it->second;
    if (key.size() < kNameWidth) {
      out << key << std::setw(static_cast<int>(kPointerWidth + kNameWidth - key.size()))
          << address;
    } else {
      out << key.substr(0, kPointerWidth + kNameWidth - 3) << "..." << address;
    }
    // After a tab, each row ends with how many listeners the component has.
    out << '\t' << static_cast<unsigned long long>(it->second->getListeners().size())
        << std::endl;
  }
}

}  // namespace

// Both index types share writeRows, which needs only pairs of key and component pointer.
void SymbolTable::printSymbolRows(const QualifiedIndex& index, std::ostream& out) {
  writeRows(index.begin(), index.end(), out);
}

void SymbolTable::printSymbolRows(const NameIndex& index, std::ostream& out) {
  writeRows(index.begin(), index.end(), out);
}

// The qualified index is listed whenever it has live entries, and the by-name index only
// otherwise.
std::ostream& SymbolTable::printNamespace(const std::string& title, const Namespace& space,
                                          std::ostream& out) {
  out << title << std::endl << std::endl;
  if (space.liveQualifiedCount() != 0) {
    printSymbolRows(space.byQualifiedName, out);
  } else {
    printSymbolRows(space.byName, out);
  }
  out << std::endl;
  return out;
}

std::ostream& SymbolTable::printUndefinedNamespace(const PendingTable& pending,
                                                   std::ostream& out) {
  out << "Undefined Namespace" << std::endl << std::endl;
  // A name whose waiting set is null is still listed, with count 0.
  for (const auto& [name, waiting] : pending) {
    out << name << '\t' << static_cast<unsigned long long>(waiting ? waiting->size() : 0)
        << std::endl;
  }
  return out;
}

// Returns space itself when no live key is an identity key. Otherwise it fills shown with the
// by-name index and a qualified index re-keyed through listedKey, so unnamed reactions show
// readable names. On a clash of listed keys, emplace keeps the first entry.
const SymbolTable::Namespace& SymbolTable::listed(const Namespace& space, Namespace& shown) const {
  const auto live = space.entries();
  if (std::none_of(live.begin(), live.end(),
                   [](const auto& entry) { return isIdentityKey(entry.first); })) {
    return space;
  }
  shown.byName = space.byName;
  shown.removedNames = space.removedNames;
  shown.byQualifiedName.clear();
  shown.removedQualified = 0;
  for (const auto& [key, component] : space.entries()) {
    shown.byQualifiedName.emplace(listedKey(key, component), component);
  }
  return shown;
}

// Only an identity key with a component is replaced, by the component's partially qualified name.
std::string SymbolTable::listedKey(const std::string& key, const KelborComponent* component) {
  if (!isIdentityKey(key) || !component) return key;
  std::string name;
  component->fillPartiallyQualifiedName(name);
  return name;
}

// The whole listing is built in a string stream and written to out in one insertion.
void SymbolTable::print(std::ostream& out) const {
  std::ostringstream text;
  text << "================ SymbolTable Contents ================" << std::endl << std::endl;
  printNamespace("Species namespace", species_, text);
  printNamespace("Compartment namespace", compartments_, text);
  printNamespace("Parameter namespace", modelParameters_, text);
  // shown is reused by both listed calls. This holds because each printNamespace finishes before
  // the next call overwrites it.
  Namespace shown;
  printNamespace("Reaction parameter namespace", listed(reactionParameters_, shown), text);
  printNamespace("Reaction namespace", listed(reactions_, shown), text);
  printUndefinedNamespace(pendingListeners_, text);
  out << text.str() << std::flush;
}

// Streams the table through print and returns out so insertions can chain.
std::ostream& operator<<(std::ostream& out, const SymbolTable& table) {
  table.print(out);
  return out;
}
