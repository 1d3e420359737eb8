/*
 * Holds one math expression's text, its parse tree, and a map from each token to its bound
 * component, with tokensOf_ as the reverse map from each non-null component to its tokens. Once
 * indexIn gives it an ExpressionIndex and a place, it keeps its entries there in step with its own
 * maps. init, setResolvedComponent, assignment and destruction each take old entries out and put
 * new ones in, undoing index changes when a later step throws. Queries about components and names
 * are answered from the two maps without reparsing.
 */
#include "expressions/MathExpression.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <hb/hb.hpp>
#include <ks_utils/MParseTree.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <obk/Exception.hpp>

#include "core/HostBoundary.hpp"
#include "expressions/ExpressionIndex.hpp"

namespace kstr {

namespace {

// Token filter that keeps every token the parse tree reports.
uint64_t acceptEveryToken(const std::string&) { return 1; }

}  // namespace

MathExpression::MathExpression(const std::string& text) { init(text); }

// index_ and place_ are not copied, so the copy sits in no index until indexIn is called on it.
MathExpression::MathExpression(const MathExpression& other)
    : Expression(other),
      text_(other.text_),
      parseTree_(other.parseTree_),
      symbolMap_(other.symbolMap_),
      tokensOf_(other.tokensOf_) {}

MathExpression& MathExpression::operator=(const MathExpression& other) {
  if (this == &other) return *this;
  // The index is saved so that the copied tokens can be entered at this expression's own place
  // afterwards. index_ is cleared once its entries are out, so a throw while copying leaves an
  // expression that claims no entries.
  const boost::shared_ptr<ExpressionIndex> index = index_;
  leaveIndex();
  index_.reset();
  Expression::operator=(other);
  text_ = other.text_;
  parseTree_ = other.parseTree_;
  symbolMap_ = other.symbolMap_;
  tokensOf_ = other.tokensOf_;
  indexIn(index, place_);
  return *this;
}

MathExpression::~MathExpression() { leaveIndex(); }

void MathExpression::indexIn(const boost::shared_ptr<ExpressionIndex>& index, size_t place) {
  // Tokens enter the new index before index_ and place_ are set, so if entering throws, the
  // expression ends up in no index.
  leaveIndex();
  index_.reset();
  if (!index) return;
  enterTokensInto(*index, place);
  index_ = index;
  place_ = place;
}

void MathExpression::enterTokensInto(ExpressionIndex& index, size_t place) const {
  size_t entered = 0;
  try {
    for (const auto& [token, bound] : symbolMap_) {
      index.enter(place, token, bound);
      ++entered;
    }
  } catch (...) {
    for (const auto& [token, bound] : symbolMap_) {
      // Undoes exactly the tokens already entered, in the same map order: with entered at 2, the
      // first two are left and the third pass breaks.
      if (entered-- == 0) break;
      index.leave(place, token, bound);
    }
    throw;
  }
}

void MathExpression::leaveIndex() noexcept {
  if (!index_) return;
  for (const auto& [token, bound] : symbolMap_) index_->leave(place_, token, bound);
}

void MathExpression::init(const std::string& text) {
  clearAllCollisionTokens();
  // Old entries leave with their old bindings, but index_ and place_ stay, so the new tokens below
  // enter at the same place, all unbound.
  leaveIndex();
  text_ = text;
  symbolMap_.clear();
  tokensOf_.clear();
  parseTree_.reset();
  if (text_.empty()) return;

  STDStringHelpers::trimWhitespace(text_);
  parseTree_.reset(new MParseTree(text_.c_str()));
  try {
    parseTree_->init(true);
  } catch (const ::Exception&) {
    // A syntax error: the text stays, without parse tree and tokens.
    parseTree_.reset();
    return;
  }

  kstrVector<std::string> tokens;
  parseTree_->parsePLExpression(tokens, &acceptEveryToken, true);
  for (const std::string& token : tokens) {
    // A token already in symbolMap_ has been entered once, so repeats in the token list are
    // entered only once; without an index the emplace alone is enough.
    if (!index_ || symbolMap_.count(token)) {
      symbolMap_.emplace(token, nullptr);
      continue;
    }
    index_->enter(place_, token, nullptr);
    try {
      // If the map insert fails, the entry just made is taken back so the index and the map stay
      // alike.
      symbolMap_.emplace(token, nullptr);
    } catch (...) {
      index_->leave(place_, token, nullptr);
      throw;
    }
  }
}

void MathExpression::appendTokenSequence(std::vector<std::string>& tokens) const {
  // Nothing is appended when the text was empty or failed to parse.
  if (!parseTree_) return;
  kstrVector<std::string> all;
  parseTree_->parsePLExpression(all, &acceptEveryToken, false);
  tokens.insert(tokens.end(), all.begin(), all.end());
}

boost::shared_ptr<const MParseTree> MathExpression::getParseTree() const {
  return parseTree_;
}

std::string MathExpression::getExpressionString() const { return text_; }

bool MathExpression::containsToken(const std::string& token) const {
  return symbolMap_.count(token) != 0;
}

void MathExpression::fillSetWithTokens(TokenSet& tokens, bool allTokens) const {
  for (const auto& entry : symbolMap_) {
    // With allTokens false, tokens whose status is host_function are left out.
    if (allTokens || getSymbolResolutionStatus(entry) != host_function) {
      tokens.insert(tokens.end(), entry.first);
    }
  }
}

bool MathExpression::doAllTokensResolve() const {
  if (!isSyntacticallyValid()) return false;
  for (const auto& entry : symbolMap_) {
    if (getSymbolResolutionStatus(entry) == unresolved) return false;
  }
  return true;
}

void MathExpression::getUnresolvedTokens(TokenSet& tokens) const {
  for (const auto& entry : symbolMap_) {
    if (getSymbolResolutionStatus(entry) == unresolved) tokens.insert(tokens.end(), entry.first);
  }
}

void MathExpression::getSymbolComponentMap(ConstComponentMap& out) const {
  for (const auto& [token, component] : symbolMap_) out.emplace(token, component);
}

void MathExpression::getSymbolComponentMap(ComponentMap& out) const {
  for (const auto& [token, component] : symbolMap_) out.emplace(token, component);
}

void MathExpression::getSymbolComponentMapFor(const KelborComponent* component, const std::string& name,
                                              ComponentMap& out) const {
  getSymbolComponentMapForAny({component}, {name}, out);
}

void MathExpression::getSymbolComponentMapForAny(const std::set<const KelborComponent*>& components,
                                                 const std::set<std::string>& names, ComponentMap& out) const {
  // Each side picks the cheaper route: one scan of every token, or one lookup per component or
  // name asked about.
  if (symbolMap_.size() < components.size()) {
    // Many components asked about (a name many hold): the tokens are fewer.
    for (const auto& [token, bound] : symbolMap_) {
      if (components.count(bound)) out.emplace(token, bound);
    }
  } else {
    indexedComponentTokens(components, out);
  }
  if (symbolMap_.size() < names.size()) {
    // Many names asked about (every child of a renamed compartment): the
    // tokens are fewer.
    for (const auto& [token, bound] : symbolMap_) {
      if (names.count(token)) out.emplace(token, bound);
    }
    return;
  }
  for (const std::string& name : names) {
    const auto found = symbolMap_.find(name);
    if (found != symbolMap_.end()) out.emplace(found->first, found->second);
  }
}

void MathExpression::indexedComponentTokens(const std::set<const KelborComponent*>& components,
                                            ComponentMap& out) const {
  for (const KelborComponent* component : components) {
    if (!component) {
      // Null stands for every unbound token, which the index does not hold.
      for (const auto& [token, bound] : symbolMap_) {
        if (!bound) out.emplace(token, nullptr);
      }
      continue;
    }
    // tokensOf_ holds only non-null components, so a component bound to no token is skipped.
    const auto bound = tokensOf_.find(component);
    if (bound == tokensOf_.end()) continue;
    for (const std::string& token : bound->second) out.emplace(token, const_cast<KelborComponent*>(component));
  }
}

bool MathExpression::isComponentUsed(const KelborComponent* component) const {
  // Null asks whether any token is unbound, which needs a scan of symbolMap_.
  if (component) return tokensOf_.count(component) != 0;
  return std::any_of(symbolMap_.begin(), symbolMap_.end(), [](const auto& entry) { return !entry.second; });
}

void MathExpression::setResolvedComponent(const std::string& token,
                                          KelborComponent* component) {
  if (!index_) {
    bind(token, component);
    return;
  }
  // The index takes the new binding first and lets go of the old one once
  // the token holds the new: it never lacks what the token holds.
  const auto found = symbolMap_.find(token);
  const bool fresh = found == symbolMap_.end();
  KelborComponent* const was = fresh ? nullptr : found->second;
  // Rebinding a token to its current component changes nothing in the index or the maps.
  if (!fresh && was == component) return;
  if (fresh) {
    index_->enter(place_, token, component);
  } else {
    // The token entry already exists at this place, so only the binding count changes.
    index_->bind(place_, component);
  }
  try {
    bind(token, component);
  } catch (...) {
    if (fresh) {
      // The undo mirrors the step taken above: leave for a fresh token, unbind for a rebinding.
      index_->leave(place_, token, component);
    } else {
      index_->unbind(place_, component);
    }
    throw;
  }
  if (!fresh) index_->unbind(place_, was);
}

void MathExpression::bind(const std::string& token, KelborComponent* component) {
  // operator[] adds an unbound entry for a new token, so binding a new token to null just records
  // it as unbound.
  KelborComponent*& bound = symbolMap_[token];
  if (bound == component) return;
  if (bound) {
    // Each token bound to a non-null component is listed under it in tokensOf_, so this lookup
    // finds its set. An emptied set is erased so that isComponentUsed stays exact.
    auto held = tokensOf_.find(bound);
    held->second.erase(token);
    if (held->second.empty()) tokensOf_.erase(held);
  }
  if (component) tokensOf_[component].insert(token);
  bound = component;
}

KelborComponent* MathExpression::getResolvedComponent(const std::string& token) const {
  const auto found = symbolMap_.find(token);
  return found == symbolMap_.end() ? nullptr : found->second;
}

void MathExpression::substitute(const SubstitutionMap& substitutions) {
  if (!parseTree_) return;

  // The replacement texts are the caller's strings; they outlive the call.
  kstrMap<std::string, const char*> replacements;
  for (const auto& [oldToken, newText] : substitutions) {
    replacements.emplace_hint(replacements.end(), oldToken, newText.c_str());
  }
  const HostText rewritten(parseTree_->traverseSubstitute(replacements));
  // A null result becomes an empty text. Either way init reparses, so after a substitution every
  // token is unbound and re-entered in the index at the same place.
  init(rewritten ? std::string(rewritten.get()) : std::string());
}

}  // namespace kstr
