/*
 * Keeps a reaction equation, "reactants -> products" or with " <-> ", as two vectors of terms
 * (stoichiometry, name, bound species) together with its text, and edits both so the text need not
 * be rewritten for each change. Removing a term only marks its slot dead in the side's
 * LiveSlotTree, and gaps are closed later in a batch. For each side, a Fenwick tree of each term's
 * text length plus its " + " locates a term's text, so it can be replaced or cut where it stands.
 * Erasing near the front may move the shorter head forward, leaving unused space before
 * textStart_. Above 32 terms, a lazily built NameIndex maps names and species to positions (slot,
 * plus kProductBit for products). termsChanged drops the index and the length trees whenever slot
 * numbers or lengths stop matching. A text kept as given (composed_ unset) is never patched: any
 * edit composes it afresh from the terms.
 */
#include "expressions/ReactionExpression.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <ks_utils/Identifiers.hpp>

#include "core/ComponentKind.hpp"
#include "core/KelborComponent.hpp"
#include "reactions/ParsedReaction.hpp"
#include "reactions/ParsedReactionTerm.hpp"

namespace kstr {

namespace {

// The text written for a side without terms; a parsed term of this name is skipped when the terms
// are filled.
constexpr const char* kEmptySide = "null";

// Only a component of the species kind can be bound to a term; null never is.
bool isSpecies(const KelborComponent* component) {
  return component != nullptr && component->getEnumType() == kstr::species;
}

// "name", or "qualifier.name" with a non-empty qualifier; each part in
// brackets when it is no valid identifier.
std::string termName(const std::string& qualifier, const std::string& name) {
  // Each part goes through bracketNameIfNotValidIdentifier separately, so the dot stays outside
  // any brackets: qualifier "c" and name "A" give "c.A".
  std::string bracketedName = name;
  bracketNameIfNotValidIdentifier(bracketedName);
  if (qualifier.empty()) return bracketedName;
  std::string result = qualifier;
  bracketNameIfNotValidIdentifier(result);
  result += '.';
  result += bracketedName;
  return result;
}

// The terms of one side of a parsed reaction, without the "null"
// placeholder, all unbound.
void fillTerms(const kstrVector<ParsedReactionTerm*>& parsedTerms,
               ReactionExpression::TermVector& terms) {
  // The side is cleared first; null parsed entries are skipped, and the terms keep the parsed
  // order.
  terms.clear();
  terms.reserve(parsedTerms.size());
  for (const ParsedReactionTerm* parsed : parsedTerms) {
    if (parsed == nullptr || parsed->name == kEmptySide) continue;
    ReactionTerm term;
    term.stoichiometry = parsed->stoichiometry;
    term.name = termName(parsed->qualifier, parsed->name);
    terms.push_back(std::move(term));
  }
}

// A double as printf's "%g" writes it, with as many more significant digits
// as it takes to read back as the same double, so that an equation set from
// its own text keeps every stoichiometry.  The equation reads an exponent
// only after integer digits ("1.5e-07 A" would be a species name there), so
// a mantissa with a fraction is written without its point, the exponent
// lowered by its fraction digits: "15e-08".
void appendNumber(std::string& text, double value) {
  // Trace for 1.5e-7: six digits give "1.5e-07", which reads back equal; the fraction is "5", the
  // exponent is -7 - 1 = -8, and the text is "1" + "5" + "e-08". Numbers such as "2.5" or "1e+20"
  // lack either a point or an 'e' and are appended unchanged.
  char buffer[64];
  std::to_chars_result written{};
  // Precision rises from six until the text reads back as the same double; seventeen significant
  // digits always suffice for a finite double. If no earlier precision matches, the last attempt
  // is kept.
  for (int precision = 6; precision <= 17; ++precision) {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    double back = 0;
    std::from_chars(buffer, written.ptr, back);
    if (back == value) break;
  }
  const std::string_view number(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t mark = number.find('e');
  const std::size_t point = number.find('.');
  if (mark == std::string_view::npos || point == std::string_view::npos) {
    text.append(number);
    return;
  }
  // The digits between the point and the 'e'; each one lowers the exponent by one once the point
  // is dropped.
  const std::string_view fraction = number.substr(point + 1, mark - point - 1);
  int exponent = 0;
  const char* digits = number.data() + mark + 1;
  // std::from_chars accepts a leading '-' but not '+', so a positive exponent's sign is skipped by
  // hand.
  if (*digits == '+') ++digits;
  std::from_chars(digits, number.data() + number.size(), exponent);
  exponent -= static_cast<int>(fraction.size());
  text.append(number.substr(0, point));
  text.append(fraction);
  char tail[16];
  // "%+03d" always writes a sign and at least two digits, as %g writes exponents: -8 gives "-08"
  // and 20 gives "+20".
  const int length = std::snprintf(tail, sizeof tail, "e%+03d", exponent);
  text.append(tail, static_cast<std::size_t>(length));
}

// The length of a term's text: its stoichiometry and a space when that is
// not 1, then its name.
std::size_t termTextLength(const ReactionTerm& term) {
  // Must match appendTermText exactly: only a stoichiometry exactly equal to 1.0 is omitted. The "
  // + " is not counted here.
  if (term.stoichiometry == 1.0) return term.name.size();
  std::string number;
  appendNumber(number, term.stoichiometry);
  return number.size() + 1 + term.name.size();
}

// Every term's tree entry includes this, the first term's too, so a side's text length is its sum
// minus one kJoinLength.
constexpr std::size_t kJoinLength = 3;  // " + "

// Appends the term's text (its stoichiometry and a space when that is not
// 1, then its name) and answers its length with the " + " before it, the
// length the Fenwick tree of its side holds for it.
std::size_t appendTermText(std::string& text, const ReactionTerm& term) {
  // Example: terms "A" and "2 B" answer 4 and 6; the sum 10 minus 3 is 7, the length of "A + 2 B".
  const std::size_t start = text.size();
  if (!(term.stoichiometry == 1.0)) {
    appendNumber(text, term.stoichiometry);
    text += ' ';
  }
  text += term.name;
  return text.size() - start + kJoinLength;
}

// Appends the side's text; each term's length with its " + " goes to
// lengths[slot + 1] (lengths holds one more than the terms), for the
// Fenwick tree of the side.
void appendSide(std::string& text, const ReactionExpression::TermVector& terms,
                std::vector<std::size_t>& lengths) {
  // An empty side writes "null" and leaves its lengths at zero; callers that need its length use
  // strlen(kEmptySide) when no slot is live.
  if (terms.empty()) {
    text += kEmptySide;
    return;
  }
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i != 0) text += " + ";
    // The tree is 1-based, so slot i goes to entry i + 1 and entry 0 stays unused.
    lengths[i + 1] = appendTermText(text, terms[i]);
  }
}

// Turns lengths[1..] of each slot into their Fenwick tree, in place.
void sumLengths(std::vector<std::size_t>& tree) {
  // Builds the tree in linear time: each node adds its sum into its parent i + lowbit(i), where ~i
  // + 1 is the two's-complement negation of i. With four slots a, b, c, d: node 2 gets a + b, and
  // node 4 ends up holding a + b + c + d.
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const std::size_t parent = i + (i & (~i + 1));
    if (parent < tree.size()) tree[parent] += tree[i];
  }
}

// Below this many terms an equation is searched term by term; above it a
// name index pays for itself.
constexpr std::size_t kIndexedTerms = 32;

// Gaps left by removed terms are closed once a side holds more of them
// than terms (and more than this), so closing costs O(1) a removal.
constexpr std::size_t kGapsKept = 32;

// The Fenwick tree of text lengths of a side (see the member's comment).
void buildLengths(std::vector<std::size_t>& tree, const ReactionExpression::TermVector& terms,
                  const LiveSlotTree& slots) {
  // Dead slots hold zero, so removed terms add nothing to any prefix sum.
  tree.assign(terms.size() + 1, 0);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (slots.isLive(i)) tree[i + 1] = termTextLength(terms[i]) + kJoinLength;
  }
  sumLengths(tree);
}

// The lengths of the slots before the slot.
std::size_t lengthBefore(const std::vector<std::size_t>& tree, std::size_t slot) {
  std::size_t sum = 0;
  // Sums entries slot, slot - lowbit, … down to 1, giving the total length of 0-based slots [0,
  // slot).
  for (std::size_t i = slot; i > 0; i -= i & (~i + 1)) sum += tree[i];
  return sum;
}

void takeLength(std::vector<std::size_t>& tree, std::size_t slot, std::size_t length) {
  // Lowers the 0-based slot's entry, and every node covering it, by the length; the slot's own
  // entry is slot + 1.
  for (std::size_t i = slot + 1; i < tree.size(); i += i & (~i + 1)) tree[i] -= length;
}

// Removes only the first equal position and keeps the order of the rest; an absent position is a
// no-op.
void erasePosition(std::vector<std::uint32_t>& positions, std::uint32_t position) {
  const auto it = std::find(positions.begin(), positions.end(), position);
  if (it != positions.end()) positions.erase(it);
}

}  // namespace

// An expression without terms: the text composed shows both sides as "null".
ReactionExpression::ReactionExpression() { composeText(); }

// The text is kept exactly as given and is not composed, so any later edit composes it from the
// terms. Without a parsed reaction the expression has no terms and is invalid.
ReactionExpression::ReactionExpression(const std::string& text, const ParsedReaction* parsed)
    : text_(text), valid_(parsed != nullptr) {
  if (parsed != nullptr) init(*parsed);
}

// The text is always composed from the terms, even with no parsed reaction, which gives the empty
// reaction.
ReactionExpression::ReactionExpression(const ParsedReaction* parsed) : valid_(parsed != nullptr) {
  if (parsed != nullptr) init(*parsed);
  composeText();
}

ReactionExpression::ReactionExpression(const ReactionExpression& other) = default;
ReactionExpression& ReactionExpression::operator=(const ReactionExpression& other) = default;
ReactionExpression::~ReactionExpression() = default;

// --- the index ---------------------------------------------------------------------

void ReactionExpression::NameIndex::build(const ReactionExpression& expression) {
  // Only live slots are entered. Each side is walked in slot order, reactants first, so the
  // position lists start out in term order.
  positions_.clear();
  species_.clear();
  positions_.reserve(expression.getNumReactants() + expression.getNumProducts());
  const auto add = [this](const TermVector& terms, const LiveSlotTree& slots, std::uint32_t bit) {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (!slots.isLive(i)) continue;
      // The product bit is set only for product slots; termAt masks it off again to find the slot.
      const std::uint32_t position = static_cast<std::uint32_t>(i) | bit;
      positions_[terms[i].name].push_back(position);
      if (terms[i].species != nullptr) species_[terms[i].species].push_back(position);
    }
  };
  add(expression.reactants_, expression.reactantSlots_, 0);
  add(expression.products_, expression.productSlots_, kProductBit);
  // Marks the index usable until termsChanged clears it.
  built_ = true;
}

const ReactionExpression::NameIndex::Positions* ReactionExpression::NameIndex::find(
    const std::string& name) const {
  // The key is looked up through a string_view of the name.
  const auto it = positions_.find(std::string_view(name));
  return it == positions_.end() ? nullptr : &it->second;
}

const ReactionExpression::NameIndex::Positions* ReactionExpression::NameIndex::findSpecies(
    const KelborComponent* species) const {
  const auto it = species_.find(species);
  return it == species_.end() ? nullptr : &it->second;
}

// The position leaves its name's list, and the name goes once no position remains. Rebinding to
// null then takes the position out of its species' list.
void ReactionExpression::NameIndex::remove(std::uint32_t position, const ReactionTerm& term) {
  if (const auto it = positions_.find(std::string_view(term.name)); it != positions_.end()) {
    erasePosition(it->second, position);
    if (it->second.empty()) positions_.erase(it);
  }
  rebind(position, term.species, nullptr);
}

void ReactionExpression::NameIndex::add(std::uint32_t position, const ReactionTerm& term) {
  // Positions stay in term order, reactants first: a reactant goes in front
  // of the name's products.
  Positions& named = positions_[std::string_view(term.name)];
  // A reactant is placed before the name's first product position; a product is placed at the end.
  const auto firstProduct = std::find_if(named.begin(), named.end(),
                                         [](std::uint32_t p) { return (p & kProductBit) != 0; });
  named.insert((position & kProductBit) ? named.end() : firstProduct, position);
  // Species lists are appended to without ordering; boundSlots sorts what it takes from them.
  if (term.species != nullptr) species_[term.species].push_back(position);
}

void ReactionExpression::NameIndex::rebind(std::uint32_t position, const KelborComponent* from,
                                           const KelborComponent* to) {
  // A rebind to the same species is a no-op; an emptied species list is dropped, so findSpecies
  // returning null means nothing is bound.
  if (from == to) return;
  if (from != nullptr) {
    if (const auto it = species_.find(from); it != species_.end()) {
      erasePosition(it->second, position);
      if (it->second.empty()) species_.erase(it);
    }
  }
  if (to != nullptr) species_[to].push_back(position);
}

ReactionExpression::NameIndex* ReactionExpression::nameIndex() const {
  // Counts slots, dead ones included. Up to kIndexedTerms, no index is used and the caller scans
  // the terms; above it, the index is built on the first request, even from a const method.
  if (reactants_.size() + products_.size() <= kIndexedTerms) return nullptr;
  if (!nameIndex_.built()) nameIndex_.build(*this);
  return &nameIndex_;
}

ReactionTerm& ReactionExpression::termAt(std::uint32_t position) {
  // Clears the product bit to get the slot within the side.
  const std::uint32_t index = position & ~NameIndex::kProductBit;
  return (position & NameIndex::kProductBit) ? products_[index] : reactants_[index];
}

const ReactionTerm& ReactionExpression::termAt(std::uint32_t position) const {
  const std::uint32_t index = position & ~NameIndex::kProductBit;
  return (position & NameIndex::kProductBit) ? products_[index] : reactants_[index];
}

// Everything dropped here is rebuilt on demand: the index by nameIndex, the length trees by
// buildLengths or composeText.
void ReactionExpression::termsChanged() {
  nameIndex_.clear();
  reactantLengths_.clear();
  productLengths_.clear();
}

// Dead terms have no text, so text_ is untouched. The surviving terms get new slot numbers, which
// invalidates the positions and the length trees.
void ReactionExpression::closeGaps(TermVector& terms) {
  LiveSlotTree& slots = slotsOf(terms);
  if (slots.live() == slots.slots()) return;
  TermVector kept;
  kept.reserve(slots.live());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (slots.isLive(i)) kept.push_back(std::move(terms[i]));
  }
  terms.swap(kept);
  slots.reset(terms.size());
  termsChanged();
}

void ReactionExpression::closeAllGaps() {
  closeGaps(reactants_);
  closeGaps(products_);
}

// Fills the terms and the arrow kind but leaves text_ alone; both constructors decide how the text
// is produced.
void ReactionExpression::init(const ParsedReaction& parsed) {
  fillTerms(parsed.reactants, reactants_);
  fillTerms(parsed.products, products_);
  reactantSlots_.reset(reactants_.size());
  productSlots_.reset(products_.size());
  termsChanged();
  reversible_ = parsed.reversible;
}

// --- the text ----------------------------------------------------------------------

std::size_t ReactionExpression::termTextStart(TermVector& terms, std::size_t slot) {
  // The side is identified by the vector's address. Example for "A -> B + 2 C": the product
  // entries are 4 and 6, the side length is 10 - 3 = 7, and slot 1 starts at 12 - 7 + 4 = 9, the
  // '2'.
  const bool products = &terms == &products_;
  std::vector<std::size_t>& lengths = products ? productLengths_ : reactantLengths_;
  if (lengths.empty()) buildLengths(lengths, terms, slotsOf(terms));
  // The text begins at textStart_; the product side ends it.
  if (!products) return textStart_ + lengthBefore(lengths, slot);
  const std::size_t side = lengthBefore(lengths, terms.size()) - kJoinLength;
  return text_.size() - side + lengthBefore(lengths, slot);
}

// Measures the term's old text before the change and writes its new text over exactly that span.
template <class Change>
void ReactionExpression::changeTermInPlace(TermVector& terms, std::size_t slot, Change change) {
  // A text kept as given cannot be patched, so it is composed afresh instead.
  if (!composed_) {
    change(terms[slot]);
    composeText();
    return;
  }
  // The start must be found before the change, while the length tree still holds the old lengths.
  const std::size_t start = termTextStart(terms, slot);
  const std::size_t oldLength = termTextLength(terms[slot]);
  change(terms[slot]);
  std::string written;
  appendTermText(written, terms[slot]);
  text_.replace(start, oldLength, written);
  // The side's lengths tree moves by the difference (unsigned arithmetic
  // wraps back to the right sums).
  std::vector<std::size_t>& lengths = &terms == &products_ ? productLengths_ : reactantLengths_;
  for (std::size_t i = slot + 1; i < lengths.size(); i += i & (~i + 1)) lengths[i] += written.size() - oldLength;
}

// Three cases: the side's only live term becomes "null"; the first live term goes with the " + "
// after it; any other goes with the " + " before it. Example: cutting A from "A + B -> C" erases
// "A + " and leaves "B -> C". Its length is then taken out of the tree and the slot marked dead.
void ReactionExpression::cutTermFromText(TermVector& terms, std::size_t slot) {
  const bool products = &terms == &products_;
  std::vector<std::size_t>& lengths = products ? productLengths_ : reactantLengths_;
  LiveSlotTree& slots = slotsOf(terms);
  const std::size_t length = termTextLength(terms[slot]);
  const std::size_t start = termTextStart(terms, slot);
  if (slots.live() == 1) {
    text_.replace(start, length, kEmptySide);
  } else if (slots.liveBefore(slot) == 0) {
    eraseText(start, length + kJoinLength);
  } else {
    eraseText(start - kJoinLength, length + kJoinLength);
  }
  takeLength(lengths, slot, length + kJoinLength);
  slots.kill(slot);
}

// before is the live text ahead of the cut. When the tail after the cut is no longer than before,
// it is shifted back by a plain erase. Otherwise the head moves forward over the cut with memmove,
// which allows overlap, and textStart_ advances, so cutting from the front costs the head's length
// rather than the whole text.
void ReactionExpression::eraseText(std::size_t at, std::size_t count) {
  const std::size_t before = at - textStart_;
  if (before >= text_.size() - at - count) {
    text_.erase(at, count);
    return;
  }
  // The part before is the shorter one: it moves towards the end, and the
  // text begins later.
  std::memmove(&text_[textStart_ + count], &text_[textStart_], before);
  textStart_ += count;
  // Space given up in front is taken back once it exceeds the text.
  if (textStart_ > text_.size() - textStart_) {
    text_.erase(0, textStart_);
    textStart_ = 0;
  }
}

// Gaps are closed first, so each slot equals its term's index while the text and both trees are
// rewritten from position 0.
void ReactionExpression::composeText() {
  closeAllGaps();
  composed_ = true;
  text_.clear();
  textStart_ = 0;
  // The text lengths of the terms are taken as they are written, so that a
  // removal that follows finds its term in the text at once.
  reactantLengths_.assign(reactants_.size() + 1, 0);
  productLengths_.assign(products_.size() + 1, 0);
  appendSide(text_, reactants_, reactantLengths_);
  text_ += reversible_ ? " <-> " : " -> ";
  appendSide(text_, products_, productLengths_);
  sumLengths(reactantLengths_);
  sumLengths(productLengths_);
}

// Only the live part of text_, after any unused prefix.
std::string ReactionExpression::getExpressionString() const { return text_.substr(textStart_); }

// --- tokens and bindings -----------------------------------------------------------

bool ReactionExpression::containsToken(const std::string& token) const {
  // Uses the index when there is one, otherwise a scan of both sides.
  if (const NameIndex* index = nameIndex()) return index->find(token) != nullptr;
  const auto named = [&token](const ReactionTerm& term) { return term.name == token; };
  return anyTerm(reactants_, named) || anyTerm(products_, named);
}

// The flag has no effect: every term's name is a token.
void ReactionExpression::fillSetWithTokens(TokenSet& tokens, bool) const {
  const auto insert = [&tokens](const ReactionTerm& term) { tokens.insert(term.name); };
  forEachTerm(reactants_, insert);
  forEachTerm(products_, insert);
}

bool ReactionExpression::doAllTokensResolve() const {
  const auto unbound = [](const ReactionTerm& term) { return term.species == nullptr; };
  return !anyTerm(reactants_, unbound) && !anyTerm(products_, unbound);
}

void ReactionExpression::getUnresolvedTokens(TokenSet& tokens) const {
  const auto insert = [&tokens](const ReactionTerm& term) {
    if (term.species == nullptr) tokens.insert(term.name);
  };
  forEachTerm(reactants_, insert);
  forEachTerm(products_, insert);
}

// emplace keeps an existing entry, so a name on several terms keeps the binding of its first term,
// reactants first.
void ReactionExpression::getSymbolComponentMap(ConstComponentMap& out) const {
  const auto insert = [&out](const ReactionTerm& term) { out.emplace(term.name, term.species); };
  forEachTerm(reactants_, insert);
  forEachTerm(products_, insert);
}

void ReactionExpression::getSymbolComponentMap(ComponentMap& out) const {
  const auto insert = [&out](const ReactionTerm& term) { out.emplace(term.name, term.species); };
  forEachTerm(reactants_, insert);
  forEachTerm(products_, insert);
}

void ReactionExpression::getSymbolComponentMapFor(const KelborComponent* component, const std::string& name,
                                                  ComponentMap& out) const {
  // Without an index the base implementation serves, going through the whole map.
  const NameIndex* index = nameIndex();
  if (!index) {
    Expression::getSymbolComponentMapFor(component, name, out);
    return;
  }
  // Each token takes the binding of its first term, as in the whole map (a
  // position orders as its term: reactants first, then by slot).
  const auto enter = [&](const std::string& token) {
    if (out.count(token) != 0) return;
    if (const NameIndex::Positions* positions = index->find(token)) {
      out.emplace(token, termAt(*std::min_element(positions->begin(), positions->end())).species);
    }
  };
  // First the names of all terms bound to the component, then the given name itself; a null
  // component adds only the name.
  if (const NameIndex::Positions* positions = component ? index->findSpecies(component) : nullptr) {
    for (const std::uint32_t position : *positions) enter(termAt(position).name);
  }
  enter(name);
}

void ReactionExpression::getSymbolComponentMapForAny(const std::set<const KelborComponent*>& components,
                                                     const std::set<std::string>& names, ComponentMap& out) const {
  if (!nameIndex()) {
    Expression::getSymbolComponentMapForAny(components, names, out);
    return;
  }
  // Components and names are looked up one at a time, and duplicates across them are skipped by
  // the lookup itself.
  for (const KelborComponent* component : components) getSymbolComponentMapFor(component, std::string(), out);
  for (const std::string& name : names) getSymbolComponentMapFor(nullptr, name, out);
}

bool ReactionExpression::isComponentUsed(const KelborComponent* component) const {
  // Only species are ever bound, so any other component is never in use.
  if (!isSpecies(component)) return false;
  if (const NameIndex* index = nameIndex()) return index->findSpecies(component) != nullptr;
  const auto boundToIt = [component](const ReactionTerm& term) {
    return term.species == component;
  };
  return anyTerm(reactants_, boundToIt) || anyTerm(products_, boundToIt);
}

void ReactionExpression::setResolvedComponent(const std::string& token,
                                              KelborComponent* component) {
  // Binding to a non-species leaves the token unbound. A token that no term carries changes
  // nothing and is not added.
  KelborComponent* species = isSpecies(component) ? component : nullptr;
  // Every term of that name is rebound, in the index's species lists as well as in the term.
  if (NameIndex* index = nameIndex()) {
    if (const NameIndex::Positions* positions = index->find(token)) {
      for (const std::uint32_t position : *positions) {
        ReactionTerm& term = termAt(position);
        index->rebind(position, term.species, species);
        term.species = species;
      }
    }
    return;
  }
  // Without an index, live terms of that name on both sides are rebound directly.
  for (TermVector* terms : {&reactants_, &products_}) {
    const LiveSlotTree& slots = slotsOf(*terms);
    for (std::size_t i = 0; i < terms->size(); ++i) {
      if (slots.isLive(i) && (*terms)[i].name == token) (*terms)[i].species = species;
    }
  }
}

KelborComponent* ReactionExpression::getResolvedComponent(const std::string& token) const {
  if (const NameIndex* index = nameIndex()) {
    const NameIndex::Positions* positions = index->find(token);
    // The first position on the name's list decides; an unknown token gives null.
    return positions ? termAt(positions->front()).species : nullptr;
  }
  KelborComponent* found = nullptr;
  const auto named = [&](const ReactionTerm& term) {
    if (term.name != token) return false;
    found = term.species;
    return true;
  };
  // Reactants are searched before products, and the first term of that name decides.
  if (!anyTerm(reactants_, named)) anyTerm(products_, named);
  return found;
}

// Substitution leaves a reaction unchanged.
void ReactionExpression::substitute(const SubstitutionMap&) {}

void ReactionExpression::setReversible(bool reversible) {
  // Nothing changes when the arrow kind is already the requested one.
  if (reversible == reversible_) return;
  reversible_ = reversible;
  if (!composed_) {
    composeText();
    return;
  }
  // Only the arrow changes: it follows the reactant side.
  if (reactantLengths_.empty()) buildLengths(reactantLengths_, reactants_, reactantSlots_);
  // The arrow follows the reactant side: "null" when no reactant is live, otherwise the tree's
  // total minus one join. Example: "A -> B" has a side length of 1, so the 4 characters " -> " at
  // 1 become " <-> ".
  const std::size_t side = reactantSlots_.live() == 0
                               ? std::strlen(kEmptySide)
                               : lengthBefore(reactantLengths_, reactants_.size()) - kJoinLength;
  // The old arrow is 4 characters when switching to reversible and 5 when switching back.
  text_.replace(textStart_ + side, reversible ? 4 : 5, reversible ? " <-> " : " -> ");
}

// The stoichiometry is added to the side's first live term bound to the species and written in
// place. It answers false when the expression is invalid or no term is bound.
bool ReactionExpression::addToBoundTerm(bool products, const KelborComponent* species, double stoichiometry) {
  if (!valid_) return false;
  TermVector& terms = products ? products_ : reactants_;
  const std::vector<std::size_t> slots = boundSlots(terms, species);
  if (slots.empty()) return false;
  changeTermInPlace(terms, slots.front(), [&](ReactionTerm& term) { term.stoichiometry += stoichiometry; });
  return true;
}

void ReactionExpression::appendTokenSequence(std::vector<std::string>& tokens) const {
  forEachTerm(reactants_, [&tokens](const ReactionTerm& term) { tokens.push_back(term.name); });
  forEachTerm(products_, [&tokens](const ReactionTerm& term) { tokens.push_back(term.name); });
}

// Positions on both sides are collected before any change, then each term is renamed to the
// component's PQN. Answers false when nothing is bound to it.
bool ReactionExpression::renameTermsOf(const KelborComponent* component) {
  if (!valid_ || component == nullptr) return false;
  std::vector<std::uint32_t> positions;
  for (std::size_t slot : boundSlots(reactants_, component)) positions.push_back(static_cast<std::uint32_t>(slot));
  for (std::size_t slot : boundSlots(products_, component)) {
    positions.push_back(static_cast<std::uint32_t>(slot) | NameIndex::kProductBit);
  }
  if (positions.empty()) return false;
  std::string name;
  component->getPQN(name);
  NameIndex* index = nameIndex();
  for (const std::uint32_t position : positions) {
    TermVector& terms = (position & NameIndex::kProductBit) ? products_ : reactants_;
    const std::size_t slot = position & ~NameIndex::kProductBit;
    // The index views the term's name: it leaves under the old one.
    if (index) index->remove(position, terms[slot]);
    changeTermInPlace(terms, slot, [&](ReactionTerm& term) { term.name = name; });
    if (index) index->add(position, terms[slot]);
  }
  return true;
}

// Compares the text with the PQN of each bound species, so unbound terms never match; a null text
// is compared as an empty string.
bool ReactionExpression::isReactant(const char* text) const {
  return isNamedOnSide(reactants_, text);
}

bool ReactionExpression::isProduct(const char* text) const {
  return isNamedOnSide(products_, text);
}

// Answers the side's live slots bound to the species in ascending order. The index path keeps only
// this side's positions and sorts them, since species lists are kept unordered.
std::vector<std::size_t> ReactionExpression::boundSlots(const TermVector& terms,
                                                        const KelborComponent* species) const {
  std::vector<std::size_t> slots;
  if (species == nullptr) return slots;
  if (const NameIndex* index = nameIndex()) {
    const std::uint32_t side = &terms == &products_ ? NameIndex::kProductBit : 0;
    if (const NameIndex::Positions* positions = index->findSpecies(species)) {
      for (const std::uint32_t position : *positions) {
        if ((position & NameIndex::kProductBit) == side) {
          slots.push_back(position & ~NameIndex::kProductBit);
        }
      }
    }
    std::sort(slots.begin(), slots.end());
    return slots;
  }
  const LiveSlotTree& live = slotsOf(terms);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (live.isLive(i) && terms[i].species == species) slots.push_back(i);
  }
  return slots;
}

// Like boundSlots, but stops at the first match and builds no list.
bool ReactionExpression::isBoundOnSide(const TermVector& terms,
                                       const KelborComponent* species) const {
  if (!valid_ || species == nullptr) return false;
  if (const NameIndex* index = nameIndex()) {
    const std::uint32_t side = &terms == &products_ ? NameIndex::kProductBit : 0;
    const NameIndex::Positions* positions = index->findSpecies(species);
    return positions != nullptr &&
           std::any_of(positions->begin(), positions->end(), [side](std::uint32_t position) {
             return (position & NameIndex::kProductBit) == side;
           });
  }
  return anyTerm(terms, [species](const ReactionTerm& term) { return term.species == species; });
}

bool ReactionExpression::isNamedOnSide(const TermVector& terms, const char* text) const {
  if (!valid_) return false;
  const std::string wanted = text == nullptr ? std::string() : std::string(text);
  std::string pqn;
  // One string is reused for every term's PQN.
  return anyTerm(terms, [&](const ReactionTerm& term) {
    if (term.species == nullptr) return false;
    term.species->getPQN(pqn);
    return pqn == wanted;
  });
}

// --- editing the terms -------------------------------------------------------------

void ReactionExpression::appendTerm(TermVector& terms, KelborComponent* species,
                                    double stoichiometry) {
  // A null species is ignored. Otherwise the term is always appended as a new term, bound and
  // named by the species' PQN, and the whole text is composed again.
  if (species == nullptr) return;
  closeGaps(terms);
  pushTerm(terms, species, stoichiometry);
  termsChanged();
  composeText();
}

// Neither the index nor the length trees are updated here; each caller either drops them or
// updates them itself.
void ReactionExpression::pushTerm(TermVector& terms, KelborComponent* species, double stoichiometry) {
  ReactionTerm term;
  species->getPQN(term.name);
  term.stoichiometry = stoichiometry;
  term.species = species;
  terms.push_back(std::move(term));
  slotsOf(terms).push();
}

// Unless keepTerms is set, each amount is added to the side's first term of its species, and only
// a species not yet present gets a new term. Example: side [A] with amounts (B,1), (A,2), (B,3)
// gives A's stoichiometry + 2 and a single B term with 4.
void ReactionExpression::addToSide(bool products, const std::vector<SpeciesAmount>& amounts, bool keepTerms) {
  TermVector& terms = products ? products_ : reactants_;
  closeGaps(terms);
  terms.reserve(terms.size() + amounts.size());
  // The side's first term of each species: a short side is searched term
  // by term, a long one hashed once for all amounts.
  constexpr std::size_t kSearchedSide = 16;
  const bool hashed = terms.size() + amounts.size() > kSearchedSide;
  std::unordered_map<const KelborComponent*, std::size_t> firstTerm;
  if (hashed) {
    // emplace keeps the first index of a species, so duplicates already on the side merge into
    // their first term.
    firstTerm.reserve(terms.size() + amounts.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (terms[i].species != nullptr) firstTerm.emplace(terms[i].species, i);
    }
  }
  // The first term of the species, or null when the amount adds one.
  const auto termOf = [&](const KelborComponent* species) -> ReactionTerm* {
    if (hashed) {
      // An unseen species is recorded under the slot its new term is about to take, so a later
      // amount of the same species merges into that new term.
      const auto [it, added] = firstTerm.emplace(species, terms.size());
      return added ? nullptr : &terms[it->second];
    }
    for (ReactionTerm& term : terms) {
      if (term.species == species) return &term;
    }
    return nullptr;
  };
  const std::size_t before = terms.size();
  for (const auto& [species, stoichiometry] : amounts) {
    if (species == nullptr) continue;
    if (ReactionTerm* term = keepTerms ? nullptr : termOf(species)) {
      term->stoichiometry += stoichiometry;
      continue;
    }
    pushTerm(terms, species, stoichiometry);
  }
  // A stoichiometry that grew changes the text lengths.
  if (terms.size() != before || !amounts.empty()) termsChanged();
  composeText();
}

// False for a null species, one already bound on the side, or one listed twice among the amounts.
bool ReactionExpression::canAppendAsNewTerms(const TermVector& terms,
                                             const std::vector<SpeciesAmount>& amounts) const {
  std::unordered_set<const KelborComponent*> listed;
  if (amounts.size() > 8) listed.reserve(amounts.size());
  for (const auto& [species, stoichiometry] : amounts) {
    (void)stoichiometry;
    if (species == nullptr || isBoundOnSide(terms, species) || !listed.insert(species).second) return false;
  }
  return true;
}

bool ReactionExpression::appendNewTerms(const std::vector<SpeciesAmount>& reactants,
                                        const std::vector<SpeciesAmount>& products,
                                        std::vector<std::string>& names) {
  // Needs a composed text, so it can be patched. Both sides are checked before either changes, so
  // nothing is appended unless everything can be. names receives the new terms' names, reactants
  // first.
  if (!valid_ || !composed_) return false;
  if (!canAppendAsNewTerms(reactants_, reactants) || !canAppendAsNewTerms(products_, products)) return false;
  appendNewTermsToSide(reactants_, reactants, names);
  appendNewTermsToSide(products_, products, names);
  return true;
}

void ReactionExpression::appendNewTermsToSide(TermVector& terms, const std::vector<SpeciesAmount>& amounts,
                                              std::vector<std::string>& names) {
  // The new terms' text is built in one string and put in place at the side's end, once.
  if (amounts.empty()) return;
  const bool products = &terms == &products_;
  std::vector<std::size_t>& lengths = products ? productLengths_ : reactantLengths_;
  LiveSlotTree& slots = slotsOf(terms);
  if (lengths.empty()) buildLengths(lengths, terms, slots);
  // Where the side's text ends, and whether it is the "null" of no terms.
  const bool empty = slots.live() == 0;
  // For products, the side's end is the end of the text; for reactants, it is the start of the
  // text plus the side's length.
  const std::size_t sideLength = empty ? std::strlen(kEmptySide) : lengthBefore(lengths, terms.size()) - kJoinLength;
  const std::size_t sideEnd = products ? text_.size() : textStart_ + sideLength;
  // Kept to see whether the vector moves, since the index's keys view the terms' names.
  const ReactionTerm* const storage = terms.data();
  // Room for the new terms, their lengths and names at once, still growing
  // by doubling: terms added one at a time stay linear in all.
  const auto makeRoom = [extra = amounts.size()](auto& v) {
    if (v.capacity() < v.size() + extra) v.reserve(std::max(v.size() + extra, 2 * v.capacity()));
  };
  makeRoom(terms);
  makeRoom(lengths);
  makeRoom(names);
  std::string added;
  for (const auto& [species, stoichiometry] : amounts) {
    pushTerm(terms, species, stoichiometry);
    const ReactionTerm& term = terms.back();
    // Each new term gets a " + " before it, except the first one added to a side that showed
    // "null".
    if (!added.empty() || !empty) added += " + ";
    const std::size_t length = appendTermText(added, term);
    // The Fenwick tree gains the slot: its node covers the slots
    // (i - lowbit(i), i], so it holds the new length and those before it.
    const std::size_t node = lengths.size();
    // node is the new slot's 1-based entry. covered sums slots node - lowbit(node) + 1 through
    // node - 1. Example: node 6 (lowbit 2) covers slot 5's entry alone; node 4 covers entries 1 to
    // 3.
    const std::size_t covered = lengthBefore(lengths, node - 1) - lengthBefore(lengths, node - (node & (~node + 1)));
    lengths.push_back(length + covered);
    names.push_back(term.name);
  }
  if (empty) {
    // An empty side's "null" is replaced rather than followed.
    text_.replace(sideEnd - sideLength, sideLength, added);
  } else {
    text_.insert(sideEnd, added);
  }
  // The index views the names where they stand: a side whose vector moved
  // is indexed again when next asked.
  if (!nameIndex_.built()) return;
  if (terms.data() != storage) {
    nameIndex_.clear();
    return;
  }
  const std::uint32_t side = products ? NameIndex::kProductBit : 0;
  // Only the new slots are entered, each with its side's bit.
  for (std::size_t slot = terms.size() - amounts.size(); slot < terms.size(); ++slot) {
    nameIndex_.add(static_cast<std::uint32_t>(slot) | side, terms[slot]);
  }
}

// Answers true when any term was removed; the removed names are appended to removedNames in slot
// order.
bool ReactionExpression::removeTermsOf(bool products, const KelborComponent* species,
                                       std::vector<std::string>& removedNames) {
  if (!valid_ || species == nullptr) return false;
  TermVector& terms = products ? products_ : reactants_;
  const std::size_t before = removedNames.size();
  removeBoundTerms(terms, species, &removedNames);
  return removedNames.size() != before;
}

bool ReactionExpression::removeBoundTerms(TermVector& terms, const KelborComponent* species,
                                          std::vector<std::string>* removedNames) {
  // Slots come in ascending order, and names are taken before the text loses them.
  const std::vector<std::size_t> slots = boundSlots(terms, species);
  if (removedNames) {
    for (const std::size_t slot : slots) removedNames->push_back(terms[slot].name);
  }
  const std::uint32_t side = &terms == &products_ ? NameIndex::kProductBit : 0;
  for (const std::size_t slot : slots) {
    // A term leaves the index before it is cut, while its name is still there to find.
    if (nameIndex_.built()) nameIndex_.remove(static_cast<std::uint32_t>(slot) | side, terms[slot]);
    // A composed text loses the term where it stands; one kept as given
    // is composed again below.
    if (composed_) {
      cutTermFromText(terms, slot);
    } else {
      slotsOf(terms).kill(slot);
    }
  }
  const LiveSlotTree& live = slotsOf(terms);
  // Example: 40 slots with 5 live leave 35 gaps, more than 32 and more than the 5 live terms, so
  // the side is compacted.
  const std::size_t gaps = live.slots() - live.live();
  if (gaps > kGapsKept && gaps > live.live()) closeGaps(terms);
  // With nothing removed, or with a text kept as given, the whole text is composed again.
  if (slots.empty() || !composed_) composeText();
  return !slots.empty();
}

// Values are signed: reactants negative, products positive, in term order. A count that does not
// match the terms, or null values with a nonzero count, changes nothing.
void ReactionExpression::setStoichiometry(const double* values, std::size_t count) {
  const std::size_t numReactants = getNumReactants();
  if (count != numReactants + getNumProducts()) return;
  if (values == nullptr && count != 0) return;
  // After the gaps are closed, slot i of each side is its i-th term, so value indices map straight
  // to slots.
  closeAllGaps();
  // A few changed values are written in place; many, by composing the text
  // once.
  constexpr std::size_t kChangedInPlace = 8;
  std::vector<std::size_t> changed;
  // The comparison stops once a ninth difference is found, since so many are composed at once
  // anyway. Example: "A + B -> C" with values -1, -2, 1 changes only B, written as "2 B" in place.
  for (std::size_t i = 0; i < count && changed.size() <= kChangedInPlace; ++i) {
    const double now = i < numReactants ? reactants_[i].stoichiometry : products_[i - numReactants].stoichiometry;
    if (!(now == (i < numReactants ? -values[i] : values[i]))) changed.push_back(i);
  }
  if (changed.size() <= kChangedInPlace && composed_) {
    for (const std::size_t i : changed) {
      TermVector& terms = i < numReactants ? reactants_ : products_;
      const double wanted = i < numReactants ? -values[i] : values[i];
      changeTermInPlace(terms, i < numReactants ? i : i - numReactants,
                        [&](ReactionTerm& term) { term.stoichiometry = wanted; });
    }
    return;
  }
  // The reactant sign is flipped back: -2 becomes stoichiometry 2.
  for (std::size_t i = 0; i < numReactants; ++i) reactants_[i].stoichiometry = -values[i];
  for (std::size_t j = 0; j < products_.size(); ++j) {
    products_[j].stoichiometry = values[numReactants + j];
  }
  termsChanged();
  composeText();
}

// Appends to out without clearing it: the negated stoichiometry of each reactant, then that of
// each product.
void ReactionExpression::getSignedStoichiometry(kstrVector<double>& out) const {
  out.reserve(out.size() + getNumReactants() + getNumProducts());
  forEachTerm(reactants_, [&out](const ReactionTerm& term) { out.push_back(-term.stoichiometry); });
  forEachTerm(products_, [&out](const ReactionTerm& term) { out.push_back(term.stoichiometry); });
}

void ReactionExpression::refreshReactionString(bool refreshNames) {
  // With refreshNames, bound terms take their species' current PQN while unbound ones keep their
  // names; the index and the trees go, since names and lengths may change.
  if (refreshNames) {
    closeAllGaps();
    termsChanged();
    for (ReactionTerm& term : reactants_) {
      if (term.species != nullptr) term.species->getPQN(term.name);
    }
    for (ReactionTerm& term : products_) {
      if (term.species != nullptr) term.species->getPQN(term.name);
    }
  }
  // Composes the text in every case, including one that was kept as given.
  composeText();
}

}  // namespace kstr
