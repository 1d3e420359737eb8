// A rule-like expression-based component with one math expression, for
// tests of name resolution and change propagation before the real rule
// class exists.  It follows the rule's listening, propagation and rename
// steps and records what it was told.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <ks_utils/Identifiers.hpp>

#include "expressions/MathExpression.hpp"
#include "reactions/BRule.hpp"

// Stands in for a rule whose one expression is swapped whole on every text edit, so each listening
// and propagation step acts on expression_ alone.
class TestRule : public BRule {
 public:
  // Only parses the text: tokens stay unresolved and nothing is listened to until setParent or
  // setText runs.
  explicit TestRule(const std::string& text) : expression_(boost::make_shared<kstr::MathExpression>(text)) {}

  std::string text() const { return expression_->getExpressionString(); }
  ExpressionPtr expression() const { return expression_; }
  KelborComponent* resolved(const std::string& token) const {
    return expression_->getResolvedComponent(token);
  }
  bool collides(const std::string& token) const { return expression_->containsCollisionToken(token); }

  // Replaces the text while deferring notifications, as an edit does.
  void setText(const std::string& text) {
    // The earlier deferral state is restored at the end, so an edit nested in a deferred batch
    // leaves the batch deferred.
    const bool previous = deferNotification(true);
    // Listening on the old expression is released before it is replaced, so no listener stays on a
    // dropped expression.
    detachListenerSupport();
    expression_ = boost::make_shared<kstr::MathExpression>(text);
    resolveTokensInExpressionAndListen(expression_);
    deferNotification(previous);
  }

  // Tests compare these strings, e.g. "rename A" or "removed k", to the calls the model made, in
  // order.
  std::vector<std::string> told;  // one entry per propagation call
  // Counts every sendJavaUpdateEvents call, whether or not events are actually sent.
  int updateEvents = 0;

  void setParent(KelborComponent* parent) override {
    // The base parent is set first because token resolution looks names up through the new parent.
    KelborComponent::setParent(parent);
    detachListenerSupport();
    resolveTokensInExpressionAndListen(expression_);
    sendJavaUpdateEvents();
  }
  void detachListenerSupport() override { releaseAllListening(); }
  std::vector<ExpressionPtr> getBoundExpressions() const override { return {expression_}; }
  void debugPrint(std::ostream& out) const override { expression_->debugPrint(out); }
  void removeDependentState() override { detachListenerSupport(); }
  void sendJavaUpdateEvents() override {
    ++updateEvents;
    if (getSendJavaEvents()) sendJavaExpressionEvents({expression_});
  }
  void updateAllExpressionsForComponentRemoved(const KelborComponent* c) override {
    told.push_back("removed " + c->getName());
    // The entry is recorded before the expression changes, so a call that throws still shows in
    // told.
    updateExpressionForComponentRemoved(expression_, c);
  }
  void updateAllExpressionsForComponentNameChange(const KelborComponent* c, const std::string& bn,
                                                  const std::string& qn) override {
    told.push_back("nameChange " + bn);
    updateExpressionForComponentNameChange(expression_, c, bn, qn);
  }
  void updateAllExpressionsForParentComponentRename(const KelborComponent* parent,
                                                    const KelborComponent* c,
                                                    const std::string& parentName,
                                                    const std::string& oldQn,
                                                    const std::string& newQn) override {
    told.push_back("parentRename " + oldQn);
    updateExpressionForParentComponentRename(expression_, parent, c, parentName, oldQn, newQn,
                                             nullptr);
  }
  // Each child in turn, through the one-child call above (the rule's own
  // call works on the rule's expression, not this one).
  void updateAllExpressionsForParentComponentRenames(const KelborComponent* parent, const std::string& parentName,
                                                     const std::vector<ChildRename>& children) override {
    ExpressionBasedComponent::updateAllExpressionsForParentComponentRenames(parent, parentName, children);
  }
  void updateAllExpressionsForComponentAdded(const KelborComponent* c) override {
    told.push_back("added " + c->getName());
    updateExpressionForComponentAdded(expression_, c, nullptr);
  }
  // Answers the positions renamed: empty when the expression does not use c.
  std::set<size_t> updateExpressionsForRename(const KelborComponent* c, const std::string& newName,
                                              const std::set<size_t>& positions) override {
    told.push_back("rename " + c->getName());
    std::set<size_t> result;
    if (!expression_->isComponentUsed(c)) return result;
    std::string oldShort = c->getName();
    // A name that is not a valid identifier, such as "A b", is bracketed before it is matched in
    // the text.
    bracketNameIfNotValidIdentifier(oldShort);
    std::string oldQualified;
    c->fillPartiallyQualifiedName(oldQualified);
    std::string newShort = newName;
    bracketNameIfNotValidIdentifier(newShort);
    // Swaps the short name at the end of the qualified one: "cell.A" renamed to B gives "cell.B".
    std::string newQualified =
        oldQualified.substr(0, oldQualified.size() - oldShort.size()) + newShort;
    ComponentVectorPtr others = resolveSymbolWithCollisions(newShort);
    // A collision is any component already resolving under the new short name.
    const bool collides = others && !others->empty();
    SubstitutionMap map;
    // Whether position 0 was asked for is passed on as a flag; the substitutions land in map.
    const uint64_t answer = renameHelper(c, oldShort, oldQualified, newShort, newQualified, collides,
                                         positions.count(0) > 0, expression_.get(), map);
    expression_->substitute(map);
    // After substitution the tokens are resolved again so listening follows the new names.
    resolveTokensInExpressionAndListen(expression_);
    sendJavaUpdateEvents();
    // renameHelper's answer of 1 reports position 0; its other recognised answer is passed on as
    // is.
    if (answer == 1) result.insert(0);
    if (answer == 4294967295ull) result.insert(4294967295ull);
    return result;
  }

 private:
  // Shared with the MathExpression; setText replaces the pointer instead of editing the
  // expression.
  ExpressionPtr expression_;
};
