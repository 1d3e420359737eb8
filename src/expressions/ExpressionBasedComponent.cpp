#include "expressions/ExpressionBasedComponent.hpp"

#include <algorithm>

#include <ks_utils/Identifiers.hpp>

#include "core/ExpressionEvents.hpp"
#include "expressions/Expression.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HeldNotices.hpp"
#include "model/Kelbor.hpp"

using kstr::bracketedNameOf;
using kstr::qualifiedNameOf;

ExpressionBasedComponent::ExpressionBasedComponent() = default;

ExpressionBasedComponent::ExpressionBasedComponent(const ExpressionBasedComponent& other)
    : KelborComponent(other),
      deferring_(other.deferring_),
      queue_(other.queue_),
      active_(other.active_) {}

ExpressionBasedComponent& ExpressionBasedComponent::operator=(
    const ExpressionBasedComponent& other) {
  if (this != &other) {
    KelborComponent::operator=(other);
    deferring_ = other.deferring_;
    queue_ = other.queue_;
    active_ = other.active_;
  }
  return *this;
}

ExpressionBasedComponent::~ExpressionBasedComponent() {
  // Queued notifications are dropped without running, newest first.
  while (!queue_.empty()) queue_.pop_back();
  // Nothing keeps a registration of a component that goes; while its model
  // is deleted whole, the model's components and table go with it.
  if (!isModelBeingDestroyed()) releaseAllListening();
}

boost::shared_ptr<SavedExpressions> ExpressionBasedComponent::saveExpressions() const {
  boost::shared_ptr<SavedExpressions> saved(new SavedExpressions);
  saveExpressionsInto(*saved);
  return saved;
}

void ExpressionBasedComponent::saveExpressionsInto(SavedExpressions& saved) const {
  saved.texts = getExpressionTexts();
  for (const ExpressionPtr& expression : getBoundExpressions()) {
    saved.collisionTokens.push_back(expression ? expression->getCollisionTokens() : kstr::Expression::TokenSet());
  }
}

boost::shared_ptr<SavedExpressions> ExpressionBasedComponent::saveExpressionsAt(const std::vector<size_t>&) const {
  return saveExpressions();
}

void ExpressionBasedComponent::restoreExpressions(const SavedExpressions& saved) {
  restoreExpressionTexts(saved.texts);
  // A text put back as it stood may keep the marks the rename gave it.
  const std::vector<ExpressionPtr> expressions = getBoundExpressions();
  if (expressions.size() != saved.collisionTokens.size()) return;
  for (size_t i = 0; i < expressions.size(); ++i) {
    if (!expressions[i]) continue;
    expressions[i]->clearAllCollisionTokens();
    for (const std::string& token : saved.collisionTokens[i]) {
      if (expressions[i]->containsToken(token)) expressions[i]->addCollisionToken(token);
    }
  }
}

Kelbor* ExpressionBasedComponent::getLiveModel() const {
  boost::shared_ptr<ModelGlobalData> data = getModelGlobalData();
  return data && !data->beingDestroyed ? data->model : nullptr;
}

bool ExpressionBasedComponent::isRenamingChildren() const {
  const Kelbor* model = getLiveModel();
  return model && model->getSymbolTable()->isRenamingChildren();
}

std::string ExpressionBasedComponent::describeExpressionOwner() const { return describeByName(); }

const std::string& ExpressionBasedComponent::OwnerInMessages::next() {
  if (named_ == 0) {
    first_ = owner_.describeExpressionOwner();
    named_ = 1;
    return first_;
  }
  if (named_ == 1) {
    later_ = owner_.describeBriefly();
    named_ = 2;
  }
  return later_;
}

std::string ExpressionBasedComponent::describeOwnerOfText() const {
  return getEnumType() == kstr::reaction ? describeByName() : describeBriefly();
}

std::string ExpressionBasedComponent::describeByName() const {
  const std::string& name = getName();
  return std::string(getType()) + " '" + (name.empty() ? getDefaultName() : name) + "'";
}

bool ExpressionBasedComponent::isBareNameFree(const KelborComponent* component,
                                              const std::string& bracketedName) const {
  const Kelbor* model = getLiveModel();
  const KelborComponent* scope = getEnumType() == kstr::reaction ? this : nullptr;
  return model && model->getSymbolTable()->isBareNameFree(component, bracketedName, scope);
}

const KelborComponent* ExpressionBasedComponent::denotes(const std::string& token) const {
  if (const ExpressionPtr expression = firstExpressionHolding(token)) return expression->getResolvedComponent(token);
  // Resolution never changes the component; the forwarders are not const
  // only because their listening forms are not.
  return const_cast<ExpressionBasedComponent*>(this)->resolveSymbol(token);
}

// --- resolution forwarders -----------------------------------------------------

KelborComponent* ExpressionBasedComponent::resolveSymbol(const std::string& name) {
  Kelbor* model = getLiveModel();
  return model ? model->resolveSymbol(name, this) : nullptr;
}

KelborComponent* ExpressionBasedComponent::resolveSymbolAndListen(const std::string& name) {
  Kelbor* model = getLiveModel();
  return model ? model->resolveSymbolAndListen(name, this) : nullptr;
}

ExpressionBasedComponent::ComponentVectorPtr ExpressionBasedComponent::resolveSymbolsAndListen(
    const std::set<std::string>& release, const std::set<std::string>& resolve) {
  Kelbor* model = getLiveModel();
  return model ? model->resolveSymbolsAndListen(release, resolve, this) : ComponentVectorPtr();
}

ExpressionBasedComponent::ComponentVectorPtr ExpressionBasedComponent::resolveSymbolWithCollisions(
    const std::string& name) {
  Kelbor* model = getLiveModel();
  return model ? model->resolveSymbolWithCollisions(name, this) : ComponentVectorPtr();
}

KelborComponent* ExpressionBasedComponent::reResolveSymbolAndListen(const std::string& oldName,
                                                                    const std::string& newName) {
  Kelbor* model = getLiveModel();
  return model ? model->reResolveSymbolAndListen(oldName, newName, this) : nullptr;
}

bool ExpressionBasedComponent::isComponentVisible(const KelborComponent* component) const {
  if (component->getEnumType() != kstr::parameter) return true;
  // A parameter without a parent is taken as visible.
  const KelborComponent* parent = component->getParent();
  return !(parent && parent->getEnumType() == kstr::kineticlaw);
}

// --- Active ------------------------------------------------------------------------------

void ExpressionBasedComponent::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  setModelCompileNeeded();
  sendJavaUpdateEvents();
}

// --- collisions and token resolution -------------------------------------------------

void ExpressionBasedComponent::applyCollisionRule(const ExpressionPtr& expression,
                                                  const std::string& token, bool quiet) {
  ComponentVectorPtr candidates = resolveSymbolWithCollisions(token);
  if (candidates) markCollision(expression, token, candidates->size(), quiet);
}

void ExpressionBasedComponent::markCollision(const ExpressionPtr& expression, const std::string& token,
                                             size_t candidates, bool quiet) {
  if (!expression->containsToken(token)) return;
  const bool collides = candidates >= 2;
  if (collides == expression->containsCollisionToken(token)) return;
  if (collides) {
    expression->addCollisionToken(token);
  } else {
    expression->removeCollisionToken(token);
  }
  if (!quiet) sendJavaUpdateEvents();
}

void ExpressionBasedComponent::handleCollisionScenario(ExpressionPtr expression,
                                                       const std::string& token, bool quiet) {
  applyCollisionRule(expression, token, quiet);
}

void ExpressionBasedComponent::resolveTokensInExpressionAndListen(ExpressionPtr expression) {
  std::set<std::string> tokens;
  expression->fillSetWithTokens(tokens, true);
  resolveTokensAndListen(expression, tokens);
}

void ExpressionBasedComponent::resolveTokensAndListen(const ExpressionPtr& expression,
                                                      const std::set<std::string>& tokens) {
  Kelbor* model = getLiveModel();
  // One lookup per token binds it and counts its candidates, in the scope
  // resolveSymbolAndListen and resolveSymbolWithCollisions take: a
  // reaction's own for a reaction, the model's otherwise.  The collision
  // marks follow once every token is bound.
  const bool reactionScope = getEnumType() == kstr::reaction;
  std::vector<std::pair<bool, size_t>> counts;
  counts.reserve(tokens.size());
  for (const std::string& token : tokens) {
    KelborComponent* found = nullptr;
    size_t candidates = 0;
    const bool counted =
        model && model->resolveSymbolListenAndCount(token, this, reactionScope, found, candidates);
    expression->setResolvedComponent(token, found);
    counts.emplace_back(counted, candidates);
  }
  auto count = counts.begin();
  for (const std::string& token : tokens) {
    if (count->first) markCollision(expression, token, count->second, deferring_);
    ++count;
  }
}

void ExpressionBasedComponent::resolveTokensInExpression(ExpressionPtr expression) {
  std::set<std::string> tokens;
  expression->fillSetWithTokens(tokens, true);
  const bool inModel = getLiveModel() != nullptr;
  for (const std::string& token : tokens) {
    expression->setResolvedComponent(token, inModel ? resolveSymbol(token) : nullptr);
  }
}

void ExpressionBasedComponent::attachListenersForExpression(const ExpressionPtr& expression) {
  kstr::Expression::ComponentMap map;
  expression->getSymbolComponentMap(map);
  Kelbor* model = getLiveModel();
  for (const auto& [token, component] : map) {
    if (component) {
      // A token bound before the listening began is entered in the record
      // of default names as one bound now is.
      if (model) model->getSymbolTable()->noteBinding(token, component, this);
      component->addListener(this);
    } else {
      resolveSymbolAndListen(token);
    }
  }
}

ExpressionBasedComponent::Reading ExpressionBasedComponent::readFormulas(const std::vector<ExpressionPtr>& formulas) {
  Reading reading;
  for (const ExpressionPtr& expression : formulas) {
    FormulaReading& formula = reading.emplace_back();
    if (!expression) continue;
    formula.text = expression->getExpressionString();
    std::vector<std::string> tokens;
    expression->appendTokenSequence(tokens);
    formula.tokens.reserve(tokens.size());
    for (std::string& token : tokens) {
      const KelborComponent* denoted = expression->getResolvedComponent(token);
      formula.tokens.emplace_back(std::move(token), denoted);
    }
  }
  return reading;
}

std::vector<size_t> ExpressionBasedComponent::meaningPlacesAbout(const std::set<const KelborComponent*>&,
                                                                const std::set<std::string>&) const {
  return everyMeaningPlace();
}

std::vector<size_t> ExpressionBasedComponent::everyMeaningPlace() const {
  std::vector<size_t> places(getMeaningFormulas().size());
  for (size_t i = 0; i < places.size(); ++i) places[i] = i;
  return places;
}

std::vector<ExpressionBasedComponent::ExpressionPtr> ExpressionBasedComponent::meaningFormulasAt(
    const std::vector<size_t>& places) const {
  const std::vector<ExpressionPtr> all = getMeaningFormulas();
  std::vector<ExpressionPtr> formulas;
  formulas.reserve(places.size());
  for (size_t place : places) formulas.push_back(place < all.size() ? all[place] : nullptr);
  return formulas;
}

std::optional<std::pair<size_t, size_t>> ExpressionBasedComponent::firstMovedPosition(const Reading& before,
                                                                                     const Reading& after,
                                                                                     const Kept& kept) {
  for (size_t f = 0; f < before.size() && f < after.size(); ++f) {
    const auto& was = before[f].tokens;
    const auto& now = after[f].tokens;
    const auto named = [&before, f](size_t k) {
      return k < before[f].named.size() ? before[f].named[k] : nullptr;
    };
    if (was.size() == now.size()) {
      for (size_t k = 0; k < was.size(); ++k) {
        if (!kept(was[k].second, now[k].second, named(k))) return std::pair(f, k);
      }
      continue;
    }
    // A text whose tokens are no longer the same in number (which no change
    // of name makes) is read by its token texts: one kept in the text keeps
    // what it denoted, one gone leaves what it denoted to a token of the new
    // text, and one new denotes what one of the old text did.
    std::map<std::string, const KelborComponent*> afterByToken(now.begin(), now.end());
    std::set<const KelborComponent*> denotedBefore, denotedAfter;
    for (const auto& token : was) denotedBefore.insert(token.second);
    for (const auto& token : now) denotedAfter.insert(token.second);
    for (size_t k = 0; k < was.size(); ++k) {
      auto found = afterByToken.find(was[k].first);
      const bool moved = found == afterByToken.end() ? was[k].second && !denotedAfter.count(was[k].second)
                                                     : !kept(was[k].second, found->second, named(k));
      if (moved) return std::pair(f, k);
    }
    for (const auto& token : now) {
      if (token.second && !denotedBefore.count(token.second) && !kept(nullptr, token.second, nullptr)) {
        return std::pair(f, size_t{0});
      }
    }
  }
  return std::nullopt;
}

void ExpressionBasedComponent::syncListening() {
  Kelbor* model = getLiveModel();
  if (!model || deferring_) return;
  ListenedSet bound;
  WaitingSet unbound;
  SymbolTable& table = *model->getSymbolTable();
  for (const ExpressionPtr& expression : getBoundExpressions()) {
    if (!expression) continue;
    kstr::Expression::ComponentMap map;
    expression->getSymbolComponentMap(map);
    for (const auto& [token, component] : map) {
      if (component) {
        table.noteBinding(token, component, this);
        bound.insert(component);
      } else {
        unbound.insert(token);
      }
    }
  }
  // Copies: each release and registration changes the record.
  for (KelborComponent* component : ListenedSet(listened_)) {
    if (!bound.count(component)) component->removeListener(this);
  }
  for (const std::string& name : WaitingSet(waiting_)) {
    if (!unbound.count(name)) table.removePendingListener(name, this);
  }
  for (KelborComponent* component : bound) {
    if (!listened_.count(component)) component->addListener(this);
  }
  for (const std::string& name : unbound) {
    if (!waiting_.count(name)) table.addPendingListener(name, this);
  }
}

std::vector<ExpressionBasedComponent::ExpressionPtr> ExpressionBasedComponent::getBoundExpressionsAbout(
    const std::set<const KelborComponent*>&, const std::set<std::string>&) const {
  return getBoundExpressions();
}

ExpressionBasedComponent::ExpressionPtr ExpressionBasedComponent::firstExpressionHolding(const std::string& token) const {
  for (const ExpressionPtr& expression : getBoundExpressions()) {
    if (expression && expression->containsToken(token)) return expression;
  }
  return nullptr;
}

void ExpressionBasedComponent::syncListeningAbout(const std::set<const KelborComponent*>& components,
                                                  const std::set<std::string>& names) {
  Kelbor* model = getLiveModel();
  if (!model || deferring_) return;
  // Only these can hold what the update concerns: a token bound to one of
  // the components or written with one of the names, used or waiting.
  const std::vector<ExpressionPtr> expressions = getBoundExpressionsAbout(components, names);
  // The tokens the update may have bound again, with their bindings now;
  // and, read from each expression's own, what they are bound to and which
  // of them wait (every token bound to one of the components or written
  // with one of the names is among them).
  kstr::Expression::ComponentMap touched;
  std::set<const KelborComponent*> bound;
  std::set<std::string> unbound;
  for (const ExpressionPtr& expression : expressions) {
    if (!expression) continue;
    kstr::Expression::ComponentMap own;
    expression->getSymbolComponentMapForAny(components, names, own);
    for (const auto& [token, component] : own) {
      if (component) {
        bound.insert(component);
      } else {
        unbound.insert(token);
      }
      touched.emplace(token, component);
    }
  }
  SymbolTable& table = *model->getSymbolTable();
  for (const auto& [token, component] : touched) {
    if (component) {
      table.noteBinding(token, component, this);
      if (!listened_.count(component)) component->addListener(this);
    } else if (!waiting_.count(token)) {
      table.addPendingListener(token, this);
    }
  }
  // The registrations of the list, read from the shorter side.
  std::vector<KelborComponent*> listenedOf;
  if (listened_.size() < components.size()) {
    for (KelborComponent* held : listened_) {
      if (components.count(held)) listenedOf.push_back(held);
    }
  } else {
    for (const KelborComponent* component : components) {
      auto* held = const_cast<KelborComponent*>(component);
      if (held && listened_.count(held)) listenedOf.push_back(held);
    }
  }
  for (KelborComponent* held : listenedOf) {
    if (!bound.count(held)) held->removeListener(this);
  }
  for (const std::string& name : names) {
    if (waiting_.count(name) && !unbound.count(name)) table.removePendingListener(name, this);
  }
}

void ExpressionBasedComponent::releaseUnused(const Bindings& dropped) {
  const std::vector<ExpressionPtr> expressions = getBoundExpressions();
  const auto uses = [&expressions](const KelborComponent* component) {
    return std::any_of(expressions.begin(), expressions.end(), [component](const ExpressionPtr& e) {
      return e && e->isComponentUsed(component);
    });
  };
  const auto waitsOn = [&expressions](const std::string& name) {
    return std::any_of(expressions.begin(), expressions.end(), [&name](const ExpressionPtr& e) {
      return e && e->containsToken(name) && !e->getResolvedComponent(name);
    });
  };
  for (const auto& [token, component] : dropped) {
    if (component) {
      auto* bound = const_cast<KelborComponent*>(component);
      if (listened_.count(bound) && !uses(component)) bound->removeListener(this);
    } else if (waiting_.count(token) && waitingTable_ && !waitsOn(token)) {
      waitingTable_->removePendingListener(token, this);
    }
  }
}

void ExpressionBasedComponent::releaseAllListening() {
  for (KelborComponent* component : ListenedSet(listened_)) component->removeListener(this);
  listened_.clear();
  if (waitingTable_) {
    for (const std::string& name : WaitingSet(waiting_)) waitingTable_->removePendingListener(name, this);
  }
  waiting_.clear();
  // Its texts name nothing through a default name any more.
  if (Kelbor* model = getLiveModel()) model->getSymbolTable()->defaultNameRecord().forgetOwner(this);
}

// --- deferral ------------------------------------------------------------------------------

void ExpressionBasedComponent::queueNotification(boost::function<void()> notification) {
  queue_.push_back(std::move(notification));
}

bool ExpressionBasedComponent::deferNotification(bool defer) {
  const bool previous = deferring_;
  deferring_ = defer;
  if (previous && !defer && !queue_.empty()) {
    while (!queue_.empty()) {
      // Each notification leaves the queue before it runs, so one that
      // raises is not replayed again at the next close.
      boost::function<void()> next = std::move(queue_.front());
      queue_.pop_front();
      next();
    }
    // The replayed updates bound tokens again.
    syncListening();
  }
  return previous;
}

// --- desktop events -------------------------------------------------------------------------

bool ExpressionBasedComponent::getSendJavaEvents() const {
  Kelbor* model = getLiveModel();
  return model && model->getSendExpressionEvents(getEnumType());
}

void ExpressionBasedComponent::sendJavaExpressionEvents(const std::vector<ExpressionPtr>& expressions) {
  sendExpressionBatch(expressions, false);
}

void ExpressionBasedComponent::sendJavaDeleteEvents(const std::vector<ExpressionPtr>& expressions) {
  sendExpressionBatch(expressions, true);
}

// --- updates on component changes -------------------------------------------------------------

bool ExpressionBasedComponent::updateExpressionForComponentAdded(ExpressionPtr expression,
                                                                 const KelborComponent* added,
                                                                 UpdateRecord* record) {
  if (record) record->first = false;
  const std::string bn = bracketedNameOf(added);
  const std::string qn = qualifiedNameOf(added);
  // A text that does not parse holds the tokens of the part that parses (a
  // rule's variable when its right side does not parse): they follow the
  // added component as any text's tokens do, and only that part is
  // rewritten when a bare name becomes ambiguous.
  bool updated = false;
  // The collision rule runs quietly here; the events are sent explicitly.
  if (qn != bn && expression->containsToken(qn)) {
    expression->setResolvedComponent(qn, reResolveSymbolAndListen(qn, qn));
    handleCollisionScenario(expression, qn, true);
    sendJavaUpdateEvents();
    updated = true;
  }
  if (!expression->containsToken(bn)) return updated;

  KelborComponent* previous = expression->getResolvedComponent(bn);
  KelborComponent* now = resolveSymbol(bn);
  if (!previous && now) {
    expression->setResolvedComponent(bn, reResolveSymbolAndListen("", bn));
    updated = true;
  } else if (previous && now) {
    expression->setResolvedComponent(bn, reResolveSymbolAndListen(qualifiedNameOf(previous), bn));
    updated = true;
  } else if (previous && !now) {
    // The bare name became ambiguous: name the previous holder by its
    // qualified name.
    const std::string p = bracketedNameOf(previous);
    const std::string q = qualifiedNameOf(previous);
    kstr::Expression::SubstitutionMap map;
    map[p] = q;
    expression->substitute(map);
    resolveTokensInExpressionAndListen(expression);
    updated = true;
    if (record) *record = {true, {p, q}};
  }
  handleCollisionScenario(expression, bn, true);
  sendJavaUpdateEvents();
  return updated;
}

void ExpressionBasedComponent::updateExpressionForComponentRemoved(ExpressionPtr expression,
                                                                   const KelborComponent* removed) {
  // A kinetic-law parameter of another reaction is seen only through a
  // qualified token bound to it; that binding must not outlive it.
  if (!isComponentVisible(removed) && !expression->isComponentUsed(removed)) return;
  const std::string bn = bracketedNameOf(removed);
  if (deferring_) {
    // The names are taken now: the component may be gone when this runs.
    // The replay is a virtual call, so a subclass's override sees it.
    queueNotification([this, expression, removed, bn] { applyComponentRemoved(expression, removed, bn); });
    return;
  }
  applyComponentRemoved(expression, removed, bn);
}

void ExpressionBasedComponent::applyComponentRemoved(const ExpressionPtr& expression,
                                                     const KelborComponent* removed,
                                                     const std::string& removedBracketedName) {
  kstr::Expression::ComponentMap map;
  expression->getSymbolComponentMapFor(removed, removedBracketedName, map);
  bool touched = false;
  // The collision rule runs quietly: this update sends one event at the end.
  for (const auto& [token, component] : map) {
    if (component == removed) {
      expression->setResolvedComponent(token, resolveSymbolAndListen(token));
      handleCollisionScenario(expression, token, true);
      touched = true;
    } else if (token == removedBracketedName) {
      if (!component) {
        // The bare name waited because several components held it; with
        // one of them gone it may denote a single one again.
        expression->setResolvedComponent(token, reResolveSymbolAndListen("", token));
      }
      handleCollisionScenario(expression, token, true);
      touched = true;
    }
  }
  if (touched) sendJavaUpdateEvents();
}

void ExpressionBasedComponent::updateExpressionForComponentNameChange(
    ExpressionPtr expression, const KelborComponent* component, const std::string& oldBracketedName,
    const std::string& oldQualifiedName) {
  if (!isComponentVisible(component)) return;
  if (deferring_) {
    // A virtual call with copies of both names, as for a removal.
    queueNotification([this, expression, oldBracketedName, oldQualifiedName] {
      applyComponentNameChange(expression, oldBracketedName, oldQualifiedName);
    });
    return;
  }
  applyComponentNameChange(expression, oldBracketedName, oldQualifiedName);
}

void ExpressionBasedComponent::applyComponentNameChange(const ExpressionPtr& expression,
                                                        const std::string& oldBracketedName,
                                                        const std::string& oldQualifiedName) {
  // The collision rule runs quietly: this update sends one event at the end.
  bool ran = false;
  if (expression->containsToken(oldBracketedName) &&
      !expression->getResolvedComponent(oldBracketedName)) {
    // The bare name waited because several components held it; with one of
    // them renamed it may denote a single one again.
    expression->setResolvedComponent(oldBracketedName,
                                     reResolveSymbolAndListen("", oldBracketedName));
    ran = true;
  }
  if (expression->containsCollisionToken(oldBracketedName)) {
    handleCollisionScenario(expression, oldBracketedName, true);
    ran = true;
  }
  if (expression->containsCollisionToken(oldQualifiedName)) {
    handleCollisionScenario(expression, oldQualifiedName, true);
    ran = true;
  }
  if (ran) sendJavaUpdateEvents();
}

void ExpressionBasedComponent::updateAllExpressionsForParentComponentRenames(
    const KelborComponent* parent, const std::string& newParentBracketedName, const std::vector<ChildRename>& children) {
  for (const ChildRename& renamed : children) {
    updateAllExpressionsForParentComponentRename(parent, renamed.child, newParentBracketedName,
                                                 renamed.oldQualifiedName, renamed.newQualifiedName);
  }
}

ExpressionBasedComponent::SubstitutionMap ExpressionBasedComponent::updateExpressionForParentComponentRenames(
    const ExpressionPtr& expression, const std::vector<ChildRename>& children) {
  SubstitutionMap map;
  for (const ChildRename& renamed : children) {
    if (expression->containsToken(renamed.oldQualifiedName) &&
        expression->getResolvedComponent(renamed.oldQualifiedName) == renamed.child) {
      map[renamed.oldQualifiedName] = renamed.newQualifiedName;
    }
  }
  if (map.empty()) return map;
  expression->substitute(map);
  resolveTokensInExpressionAndListen(expression);
  return map;
}

bool ExpressionBasedComponent::updateExpressionForParentComponentRename(
    ExpressionPtr expression, const KelborComponent*, const KelborComponent* component,
    const std::string&, const std::string& oldToken, const std::string& newToken,
    UpdateRecord* record) {
  if (record) record->first = false;
  if (!expression->containsToken(oldToken) ||
      expression->getResolvedComponent(oldToken) != component) {
    return false;
  }
  kstr::Expression::SubstitutionMap map;
  map[oldToken] = newToken;
  expression->substitute(map);
  resolveTokensInExpressionAndListen(expression);
  if (record) *record = {true, {oldToken, newToken}};
  return true;
}

ExpressionBasedComponent::SubstitutionMap ExpressionBasedComponent::substituteTokens(const ExpressionPtr& expression,
                                                                                  const TokenRewrite& rewrite,
                                                                                  bool bindUnbound) {
  SubstitutionMap substitutions;
  if (!expression) return substitutions;
  kstr::Expression::ComponentMap map;
  expression->getSymbolComponentMap(map);
  std::set<std::string> unbound;
  for (const auto& [token, component] : map) {
    if (!component && bindUnbound) unbound.insert(token);
    const std::string* now = rewrite(token, component);
    if (now && *now != token) substitutions.emplace(token, *now);
  }
  if (!substitutions.empty()) {
    // The rewrite parses the text again, which forgets every binding and
    // collision mark: the tokens that stay keep theirs.
    std::vector<std::pair<std::string, KelborComponent*>> kept;
    for (const auto& [token, component] : map) {
      if (component && !substitutions.count(token)) kept.emplace_back(token, component);
    }
    const kstr::Expression::TokenSet marks = expression->getCollisionTokens();
    expression->substitute(substitutions);
    for (const auto& [token, component] : kept) {
      if (expression->containsToken(token)) expression->setResolvedComponent(token, component);
    }
    for (const std::string& token : marks) {
      if (!substitutions.count(token) && expression->containsToken(token)) expression->addCollisionToken(token);
    }
    for (const auto& [from, to] : substitutions) unbound.insert(to);
  }
  // The rewritten tokens denote what they denoted; the others keep theirs.
  std::set<std::string> again;
  for (const std::string& token : unbound) {
    if (expression->containsToken(token)) again.insert(token);
  }
  if (!again.empty()) resolveTokensAndListen(expression, again);
  return substitutions;
}

ExpressionBasedComponent::SubstitutionMap ExpressionBasedComponent::updateExpressionForMovedNames(
    const ExpressionPtr& expression, const MovedNames& moved) {
  return substituteTokens(
      expression,
      [&moved](const std::string& token, const KelborComponent* bound) -> const std::string* {
        const auto found = bound ? moved.find(bound) : moved.end();
        return found != moved.end() && found->second.first == token ? &found->second.second : nullptr;
      },
      true);
}

void ExpressionBasedComponent::updateAllExpressionsForMovedNames(const MovedNames& moved) {
  rewriteFormulas([this, &moved](const ExpressionPtr& expression) { return updateExpressionForMovedNames(expression, moved); });
}

ExpressionBasedComponent::SubstitutionMap ExpressionBasedComponent::updateExpressionForArrivedNames(
    const ExpressionPtr& expression, const SubstitutionMap& names) {
  return substituteTokens(
      expression,
      [&names](const std::string& token, const KelborComponent*) -> const std::string* {
        const auto found = names.find(token);
        return found != names.end() ? &found->second : nullptr;
      },
      false);
}

void ExpressionBasedComponent::updateAllExpressionsForArrivedNames(const SubstitutionMap& names) {
  const boost::shared_ptr<SavedExpressions> saved = saveExpressions();
  try {
    rewriteFormulas(
        [this, &names](const ExpressionPtr& expression) { return updateExpressionForArrivedNames(expression, names); });
    syncListening();
  } catch (...) {
    // Put back as they stood, the texts name bare what they named, as
    // fresh resolution now reads it (the arrival itself is in).
    try {
      restoreExpressions(*saved);
      syncListening();
    } catch (...) {
    }
    throw;
  }
}

void ExpressionBasedComponent::rewriteFormulas(const FormulaRewrite& rewrite) {
  bool changed = false;
  for (const ExpressionPtr& expression : getFormulaExpressions()) {
    changed = !rewrite(expression).empty() || changed;
  }
  if (changed) sendJavaUpdateEvents();
}

uint64_t ExpressionBasedComponent::renameHelper(const KelborComponent* component,
                                                const std::string& t1, const std::string& t2,
                                                const std::string& u, const std::string& v,
                                                bool f1, bool f2,
                                                const kstr::Expression* expression,
                                                SubstitutionMap& map) {
  const bool m1 = expression->containsToken(t1) && expression->getResolvedComponent(t1) == component;
  const bool m2 = expression->containsToken(t2) && expression->getResolvedComponent(t2) == component;
  if (m1) map.emplace(t1, f1 ? v : u);
  if (m2) map.emplace(t2, f2 ? u : v);
  if (m1 && f1 && m2) return 4294967295ull;
  if (m1 && f1) return 1;
  return 0;
}

void ExpressionBasedComponent::sendExpressionBatch(const std::vector<ExpressionPtr>& expressions,
                                                   bool deleted) {
  if (!getSendJavaEvents()) return;
  // The expressions are read now; the desktop hears of them as of every
  // other notice (not at all when a hold drops them: a refused change of
  // name tells it nothing).
  struct Read {
    std::string text;
    bool valid;
    kstr::Expression::ConstComponentMap tokens;
    kstr::Expression::TokenSet collisions;
  };
  std::vector<Read> read;
  for (const ExpressionPtr& expression : expressions) {
    if (!expression) continue;
    Read& one = read.emplace_back(
        Read{expression->getExpressionString(), expression->isSyntacticallyValid(), {}, expression->getCollisionTokens()});
    expression->getSymbolComponentMap(one.tokens);
  }
  kstr::host::notify([component = getOBI(), model = getLiveModel(), kind = getEnumType(), active = active_, deleted,
                      read = std::move(read)] {
    ExpressionEventStateRecord batch(component, model, kind, active, deleted);
    for (const Read& one : read) {
      buildExpressionEventState(getExpressionEventStateClass(), one.text, one.valid, one.tokens, one.collisions,
                                batch);
    }
    postExpressionDirtyEvent(getExpressionDirtyEventClass(), batch, model->getModelExpressionBasedComponentMessages(),
                             model->getOBI());
    releaseJavaObjectVector(batch.states);
  });
}
