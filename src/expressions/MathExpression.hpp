#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include "core/KelborApi.hpp"
#include "expressions/Expression.hpp"

class MParseTree;

namespace kstr {

class ExpressionIndex;

// An expression in the host language's syntax: a rate, a rule's text, an
// event trigger, one side of an assignment, a kinetic-law expression.  It
// keeps the trimmed text, the parse tree of that text (shared between
// copies, never changed once built) and the map from each distinct token to
// the component it is bound to.  A text that does not parse -- the empty
// text included, which is never handed to the parse tree -- is no error:
// the expression keeps the text, has no parse tree and no tokens, and is not
// syntactically valid.
class KELBOR_API MathExpression : public Expression {
 public:
  // Trims and parses the text; every token starts unbound.  Only
  // allocation failures propagate.
  explicit MathExpression(const std::string& text);
  // Copy the collision tokens, the text and the token map (same component
  // pointers) and share the parse tree.  A copy is in no index; an
  // assignment keeps the index the target is in, which follows its new
  // tokens.
  MathExpression(const MathExpression& other);
  MathExpression& operator=(const MathExpression& other);
  // Takes its tokens out of its index.
  ~MathExpression() override;

  // Enters every token in the index under the place, and keeps them there
  // as the text is parsed again and the tokens bound (out of the index it
  // was in); null takes them out.  Running out of memory raises
  // std::bad_alloc and leaves the expression in no index.
  void indexIn(const boost::shared_ptr<ExpressionIndex>& index, size_t place);
  // Enters every token in the index under the place, once (an index built
  // afresh, to compare with a kept one).
  void enterTokensInto(ExpressionIndex& index, size_t place) const;

  // The parse tree; null when the text is empty or did not parse.
  boost::shared_ptr<const MParseTree> getParseTree() const;
  // The token map of this expression.
  const ComponentMap& getSymbolComponentMap() const { return symbolMap_; }

  std::string getExpressionString() const override;
  // True exactly when the text parsed.
  bool isSyntacticallyValid() const override { return parseTree_ != nullptr; }
  bool containsToken(const std::string& token) const override;
  // With allTokens false, unbound host function names are left out.
  void fillSetWithTokens(TokenSet& tokens, bool allTokens) const override;
  // False when the text did not parse or some token is unresolved;
  // reserved tokens and host function names count as resolving.
  bool doAllTokensResolve() const override;
  void getUnresolvedTokens(TokenSet& tokens) const override;
  void getSymbolComponentMap(ConstComponentMap& out) const override;
  void getSymbolComponentMap(ComponentMap& out) const override;
  // Through the index of the tokens bound to each component: the cost of
  // the tokens asked about, not of the text.
  void getSymbolComponentMapFor(const KelborComponent* component, const std::string& name,
                                ComponentMap& out) const override;
  void getSymbolComponentMapForAny(const std::set<const KelborComponent*>& components,
                                   const std::set<std::string>& names, ComponentMap& out) const override;
  void appendTokenSequence(std::vector<std::string>& tokens) const override;
  bool isComponentUsed(const KelborComponent* component) const override;
  // A token that is not in the text yet is added to the map.
  void setResolvedComponent(const std::string& token, KelborComponent* component) override;
  KelborComponent* getResolvedComponent(const std::string& token) const override;
  // Replaces every token that is a key by its new text (all at once, the
  // rest of the text kept as written) and parses the result again: every
  // token is then unbound and the collision tokens are cleared, even when
  // no key occurred.  Nothing happens without a parse tree.
  void substitute(const SubstitutionMap& substitutions) override;

 private:
  // The tokens bound to each of the components (null: every unbound one),
  // through the index.
  void indexedComponentTokens(const std::set<const KelborComponent*>& components, ComponentMap& out) const;
  // Parses a text into this expression (construction and substitution).
  void init(const std::string& text);
  // Takes every token out of the index it is in.
  void leaveIndex() noexcept;
  // Binds the token in the token map and in tokensOf_ (the ExpressionIndex
  // the expression may be in is the caller's to keep).
  void bind(const std::string& token, KelborComponent* component);

  std::string text_;
  boost::shared_ptr<MParseTree> parseTree_;
  ComponentMap symbolMap_;
  // The tokens of symbolMap_ bound to each component, kept with it (a
  // component leaves when no token is bound to it).
  std::unordered_map<const KelborComponent*, std::set<std::string>> tokensOf_;
  // The index the tokens are entered in, under the place (none: null).
  boost::shared_ptr<ExpressionIndex> index_;
  size_t place_ = 0;
};

}  // namespace kstr
