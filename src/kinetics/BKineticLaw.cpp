/*
 * Implements a reaction's kinetic law, which binds to a shared template (an abstract law) and
 * fills the template's parameter and species variables with names from the model. The law holds
 * the template by a binding count, stores one name per template variable, and builds its rate by
 * substituting each variable with its normalised name in the template's expression. It also holds
 * a list of parameters with a per-name count and a member set, which decide which bare names stay
 * out of the global parameter binding index. Changes to the variable names pass through
 * noteBindings before or as they are stored, and most of them mark the model as needing
 * compilation. Renames of components reach the stored names through the update and follow methods.
 */
#include "kinetics/BKineticLaw.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>
#include <ks_utils/MParseTree.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <qx/qx.hpp>

#include "core/HostBoundary.hpp"
#include "core/QuantityComponent.hpp"
#include "expressions/MathExpression.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/HeldNotices.hpp"
#include "kinetics/BAbstractKineticLaw.hpp"
#include "kinetics/ParameterBindingIndex.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/ParsedReactionTerm.hpp"
#include "reactions/ReactionManipulator.hpp"

using Code = kstr::MessageCode;

namespace {

// The manipulator through which kinetic laws parse variable names.
ReactionManipulator& nameParser() {
  // One function-local static shared by every law, built on first use.
  static ReactionManipulator manipulator;
  return manipulator;
}

bool parsesAsReference(const std::string& text, bool species) {
  // The species flag picks species-name or parameter-name parsing; a null term means the text is
  // refused.
  ParsedReactionTermPtr term(species ? nameParser().parseSpeciesName(text)
                                     : nameParser().parseParameterName(text));
  return term != nullptr;
}

// A null cell counts as having no elements and no columns.
size_t elementCount(const qxArray* cells) { return cells ? qxGetNumberOfElements(cells) : 0; }
size_t columnCount(const qxArray* cells) { return cells ? qxGetN(cells) : 0; }

// "MassAction" and "Unknown" are served by name, not by their expression.
bool isSelfNamedTemplate(const BAbstractKineticLaw* law) {
  // A null expression is read as empty text so that strcmp has a string to compare, and such a
  // template is not self-named.
  const char* text = law->getExpression() ? law->getExpression() : "";
  return std::strcmp(text, "MassAction") == 0 || std::strcmp(text, "Unknown") == 0;
}

// Copies made for a substitution map, freed on every path.
class SubstitutionCopies {
 public:
  SubstitutionCopies() = default;
  SubstitutionCopies(const SubstitutionCopies&) = delete;
  SubstitutionCopies& operator=(const SubstitutionCopies&) = delete;
  // Frees every kept copy when the object goes out of scope, whether the caller returns normally
  // or by an exception.
  ~SubstitutionCopies() {
    for (char* copy : copies_) hbFree(copy);
  }
  // Raises when memory runs out: a null copy would substitute nothing and
  // the composed rate would lose that variable.
  const char* keep(const std::string& text) {
    // The slot is pushed first, so that growing the vector cannot throw after the copy exists and
    // leak it; if hostTextCopy then raises, only an empty slot remains.
    copies_.push_back(nullptr);
    copies_.back() = hostTextCopy(text.c_str());
    return copies_.back();
  }

 private:
  // Owns the text that the substitution map points into.
  std::vector<char*> copies_;
};

// Adds variable i -> normalised bound name i for every variable of the
// cell; false when the names do not match the cell's count.
bool addSubstitutions(const qxArray* cell, const BKineticLaw::NameVector& names, bool species,
                      kstrMap<std::string, const char*>& map, SubstitutionCopies& copies) {
  // Example: variables {k1,k2} with names {kf,kr} give k1 -> normalised kf and k2 -> normalised
  // kr; a later duplicate variable text overwrites the earlier entry.
  const size_t n = elementCount(cell);
  // No stored names means there is nothing to substitute for this cell.
  if (names.empty()) return true;
  if (names.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    map[qxArrayToStdString(qxGetCell(cell, i))] = copies.keep(BKineticLaw::readVariableName(names[i], species));
  }
  return true;
}

}  // namespace

// A default law is bound to no template and has no names.
BKineticLaw::BKineticLaw() = default;

BKineticLaw::BKineticLaw(const BAbstractKineticLaw* abstractLaw) {
  // A null template leaves the law unbound, with empty name lists.
  if (!abstractLaw) return;
  // The flag is kept for later template changes and for verifyTemplate, so that self-named
  // templates are never verified.
  verifyAbstractLaw_ = !isSelfNamedTemplate(abstractLaw);
  // Verification runs before binding, so a template that raises leaves no count to undo.
  if (verifyAbstractLaw_) const_cast<BAbstractKineticLaw*>(abstractLaw)->verify();
  // Bound first, because the resizes below read the template's variables through abstractLaw_.
  bind(abstractLaw);
  try {
    // One empty slot per template variable; empty entries count as unbound in
    // verifyForReactionRate.
    speciesVariableNames_.resize(elementCount(getSpeciesVariables()));
    parameterVariableNames_.resize(elementCount(getParameterVariables()));
  } catch (...) {
    // No destructor runs for a constructor that throws: the template's
    // binding count goes back here.
    bind(nullptr);
    throw;
  }
}

// Parameter pointers come from other.liveParameters(), which first compacts other's lazily removed
// front, so the copy starts with no removed prefix; the pointers are shared, not cloned.
BKineticLaw::BKineticLaw(const BKineticLaw& other)
    : KelborComponent(other),
      parameterVariableNames_(other.parameterVariableNames_),
      speciesVariableNames_(other.speciesVariableNames_),
      obiParameters_(other.obiParameters_),
      parameters_(other.liveParameters()),
      nameCounts_(other.nameCounts_),
      members_(other.members_),
      verifyAbstractLaw_(other.verifyAbstractLaw_) {
  // Takes this law's own count on the same template.
  bind(other.abstractLaw_);
  try {
    // Enters this copy's names in the binding index under this law; on failure, any places it
    // noted are forgotten and the count is dropped.
    noteBindings();
  } catch (...) {
    kstr::ParameterBindingIndex::instance().forget(bindingPlaces_);
    bind(nullptr);
    throw;
  }
}

BKineticLaw& BKineticLaw::operator=(const BKineticLaw& other) {
  if (this == &other) return *this;
  KelborComponent::operator=(other);
  parameterVariableNames_ = other.parameterVariableNames_;
  speciesVariableNames_ = other.speciesVariableNames_;
  obiParameters_ = other.obiParameters_;
  // Compacted on read, so the copied list has no removed prefix and the counter below can be
  // reset.
  parameters_ = other.liveParameters();
  removedAtFront_ = 0;
  nameCounts_ = other.nameCounts_;
  members_ = other.members_;
  verifyAbstractLaw_ = other.verifyAbstractLaw_;
  // bind adds the new count before removing the old one, so assigning from a law with the same
  // template never lets the count reach zero.
  bind(other.abstractLaw_);
  noteBindings();
  return *this;
}

BKineticLaw::~BKineticLaw() {
  // Index entries go before the template is released.
  kstr::ParameterBindingIndex::instance().forget(bindingPlaces_);
  bind(nullptr);
}

void BKineticLaw::bind(const BAbstractKineticLaw* abstractLaw) {
  // Adding before removing keeps the count above zero when the same template is bound again; null
  // simply unbinds.
  if (abstractLaw) abstractLaw->addBinding();
  if (abstractLaw_) abstractLaw_->removeBinding();
  abstractLaw_ = abstractLaw;
}

void BKineticLaw::setParent(KelborComponent* parent) {
  KelborComponent::setParent(parent);
  // The parameters belong to the law's model from now on (a law made
  // before its reaction joined a model, as a copy is, gave them none): a
  // parameter's name changes reach the model through it.
  for (BParameter* parameter : liveParameters()) parameter->setParent(this);
  // The model learns of the parameters only when the law has both a parent and a model.
  if (parent && getModel()) {
    for (BParameter* parameter : liveParameters()) getModel()->componentAdded(parameter);
  }
  setModelCompileNeeded();
}

void BKineticLaw::fillFullyQualifiedName(std::string& out) const {
  // The law adds nothing of its own to qualified names; without a parent the output is left as it
  // was.
  if (getParent()) getParent()->fillFullyQualifiedName(out);
}

void BKineticLaw::fillPartiallyQualifiedName(std::string& out) const {
  if (getParent()) getParent()->fillPartiallyQualifiedName(out);
}

void BKineticLaw::fillDisplayQualifiedName(std::string& out) const {
  if (getParent()) getParent()->fillDisplayQualifiedName(out);
}

// --- template ------------------------------------------------------------------

void BKineticLaw::setAbstractKineticLaw(const BAbstractKineticLaw* abstractLaw) {
  // A self-named template turns verification off, and nothing here turns it back on for a later
  // template.
  if (abstractLaw && isSelfNamedTemplate(abstractLaw)) verifyAbstractLaw_ = false;
  // Verified before binding, so a template that raises leaves the old binding in place; the stored
  // names are not resized here.
  if (abstractLaw && verifyAbstractLaw_) const_cast<BAbstractKineticLaw*>(abstractLaw)->verify();
  bind(abstractLaw);
  setModelCompileNeeded();
}

const std::string& BKineticLaw::getAbstractName() const {
  // A static empty string lets an unbound law still return a reference.
  static const std::string none;
  return abstractLaw_ ? abstractLaw_->getName() : none;
}

const char* BKineticLaw::getExpression() const {
  return abstractLaw_ ? abstractLaw_->getExpression() : nullptr;
}

const qxArray* BKineticLaw::getParameterVariables() const {
  return abstractLaw_ ? abstractLaw_->getParameterVariables() : nullptr;
}

const qxArray* BKineticLaw::getSpeciesVariables() const {
  return abstractLaw_ ? abstractLaw_->getSpeciesVariables() : nullptr;
}

void BKineticLaw::verifyTemplate() const {
  // Verification runs only on a bound template while the flag allows it.
  if (verifyAbstractLaw_ && abstractLaw_) const_cast<BAbstractKineticLaw*>(abstractLaw_)->verify();
}

// --- variable bindings -----------------------------------------------------------

BReaction* BKineticLaw::getParentReaction() const {
  KelborComponent* parent = getParent();
  // Only a reaction parent counts, checked by its enum type before the static_cast.
  return parent && parent->getEnumType() == kstr::reaction ? static_cast<BReaction*>(parent)
                                                           : nullptr;
}

void BKineticLaw::setupEmptyParameterNameCells(const qxArray* cell) {
  // resize keeps existing names and pads with empty ones or truncates; a null cell leaves the
  // names as they are.
  if (cell) parameterVariableNames_.resize(elementCount(cell));
}

void BKineticLaw::setupEmptySpeciesNameCells(const qxArray* cell) {
  if (cell) speciesVariableNames_.resize(elementCount(cell));
}

void BKineticLaw::setVariableNames(NameVector& stored, const NameVector& names, bool species) {
  // Every entry is read first: a refused one leaves the stored names as
  // they were.
  NameVector checked(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string text = names[i];
    // The trimmed text is what gets checked and stored.
    STDStringHelpers::trimWhitespace(text);
    // Empty text is accepted and means the variable is unbound.
    if (!text.empty() && !parsesAsReference(text, species)) {
      // A name refused as written is bracketed and parsed again, for example a name with more than
      // one period.
      bracketNameIfNotValidIdentifier(text);
      if (!parsesAsReference(text, species)) {
        const std::string message =
            std::string("Invalid ") + (species ? "species" : "parameter") +
            " variable name '" + names[i] +
            "'. If the name contains brackets,\n it must be of the form [name] or "
            "[name1].[name2]. Whitespace is\n trimmed on input, and names containing more "
            "that one period are bracketed.";
        // Raised before anything is stored, so the whole list is refused.
        kstr_error("Kestrion:INVALID_EXPRESSION_VARIABLE", message.c_str());
      }
    }
    // The stored entry is the trimmed, possibly bracketed text, not the caller's original.
    checked[i] = text;
  }
  // The swap is the only point where the stored names change.
  stored.swap(checked);
  noteBindings();
  if (BReaction* reaction = getParentReaction()) {
    // The parent reaction composes its rate again from the new names.
    reaction->updateReactionRateBasedOnKineticLaw(true, true);
  }
  // An empty token checks every parameter variable for a species of the same name.
  warnForSpeciesShadowingParameterVariableNamesInRateExpression("");
  setModelCompileNeeded();
}

void BKineticLaw::setParameterVariableNames(const NameVector& names) {
  setVariableNames(parameterVariableNames_, names, false);
}

void BKineticLaw::setSpeciesVariableNames(const NameVector& names) {
  setVariableNames(speciesVariableNames_, names, true);
}

bool BKineticLaw::updateParameterVariableName(const std::string& oldName, const std::string& newName,
                                              const KelborComponent* renamed) {
  bool changed = false;
  // Compares the stored text exactly, without normalising; with renamed given, only entries that
  // currently resolve to that component change, so a same-named variable in another scope is left
  // alone.
  for (std::string& name : parameterVariableNames_) {
    if (name != oldName) continue;
    if (renamed && variableDenotes(name, false) != renamed) continue;
    name = newName;
    changed = true;
  }
  if (changed) noteBindings();
  if (changed) warnForSpeciesShadowingParameterVariableNamesInRateExpression(newName);
  return changed;
}

void BKineticLaw::forEachVariable(
    const std::function<void(bool, size_t, const std::string&, const std::string&)>& visit) const {
  // A mass-action law's species entries are not visited, since its species come from the reaction.
  const bool namesSpecies = getAbstractName() != "MassAction";
  for (const bool species : {false, true}) {
    if (species && !namesSpecies) continue;
    const NameVector& names = species ? speciesVariableNames_ : parameterVariableNames_;
    for (size_t i = 0; i < names.size(); ++i) {
      // Empty (unbound) entries are skipped; visit gets the list flag, the index, the stored text
      // and its normalised form.
      if (!names[i].empty()) visit(species, i, names[i], readVariableName(names[i], species));
    }
  }
}

void BKineticLaw::renameVariableAt(bool species, size_t index, const std::string& text) {
  NameVector& names = species ? speciesVariableNames_ : parameterVariableNames_;
  // An out-of-range index or unchanged text does nothing.
  if (index >= names.size() || names[index] == text) return;
  // Entered in the index before it is stored, so that running out of
  // memory leaves the law as it was.
  NameVector renamed(names);
  renamed[index] = text;
  // The renamed vector stands in for the list being changed, while the other list is passed as it
  // is stored.
  noteBindings(species ? parameterVariableNames_ : renamed, species ? renamed : speciesVariableNames_);
  names.swap(renamed);
  setModelCompileNeeded();
}

bool BKineticLaw::updateSpeciesVariableName(const std::string& oldName, const std::string& newName,
                                            const KelborComponent* renamed) {
  bool changed = false;
  for (std::string& name : speciesVariableNames_) {
    if (name != oldName) continue;
    if (renamed && variableDenotes(name, true) != renamed) continue;
    name = newName;
    changed = true;
  }
  if (changed) noteBindings();
  if (changed) warnForSpeciesShadowingParameterVariableNamesInRateExpression(newName);
  // The model is marked for compilation even when no name changed.
  setModelCompileNeeded();
  return changed;
}

namespace {

// Applies the substitutions to each name, one after another in the map's
// order: a substitution that took a name is entered in takers by its old
// text, and the name goes on to the later ones (those whose old text sorts
// after the one that took it).  Whether a name was taken.
bool substituteNames(kstrVector<std::string>& names, const kstrMap<std::string, std::string>& substitutions,
                     std::set<std::string>& takers) {
  bool taken = false;
  for (std::string& name : names) {
    // Each substitution result is looked up again, so chains are followed: {a->b, b->c} turns "a"
    // into "c" with takers {a, b}.
    for (auto at = substitutions.find(name); at != substitutions.end(); at = substitutions.find(name)) {
      takers.insert(at->first);
      name = at->second;
      taken = true;
      // The chain stops when the new text does not sort after the key that produced it, so {a->b,
      // b->a} leaves "a" as "a" after two steps, and {b->a, a->z} turns "b" into "a" only.
      if (!(at->first < name)) break;
    }
  }
  return taken;
}

}  // namespace

bool BKineticLaw::updateVariableNames(const kstrMap<std::string, std::string>& substitutions) {
  // An empty map changes nothing and does not mark the model.
  if (substitutions.empty()) return false;
  NameVector parameters(parameterVariableNames_);
  NameVector species(speciesVariableNames_);
  std::set<std::string> parameterTakers;
  std::set<std::string> speciesTakers;
  const bool parametersTaken = substituteNames(parameters, substitutions, parameterTakers);
  // The same map is applied to the species list, with its own takers.
  const bool speciesTaken = substituteNames(species, substitutions, speciesTakers);
  const bool changed = parametersTaken || speciesTaken;
  if (changed) {
    // Entered in the index before they are stored.
    noteBindings(parameters, species);
    parameterVariableNames_.swap(parameters);
    speciesVariableNames_.swap(species);
    // Warns on the new text of each substitution that took a name; one that took names in both
    // lists warns twice.
    for (const auto& [from, to] : substitutions) {
      if (parameterTakers.count(from)) warnForSpeciesShadowingParameterVariableNamesInRateExpression(to);
      if (speciesTakers.count(from)) warnForSpeciesShadowingParameterVariableNamesInRateExpression(to);
    }
  }
  // Marked even when no name was taken.
  setModelCompileNeeded();
  return changed;
}

void BKineticLaw::restoreVariableNames(const NameVector& parameterNames,
                                       const NameVector& speciesNames) {
  NameVector parameters(parameterNames);
  NameVector species(speciesNames);
  // The index is re-noted only when either list differs.
  if (parameters != parameterVariableNames_ || species != speciesVariableNames_) {
    noteBindings(parameters, species);
    parameterVariableNames_.swap(parameters);
  }
  // When neither list differed, this swap stores equal content.
  speciesVariableNames_.swap(species);
  setModelCompileNeeded();
}

char* BKineticLaw::getRateExpression() const {
  // An unbound law, or one with any variable not filled, has no rate.
  if (!abstractLaw_ || !verifyForReactionRate()) return nullptr;
  kstrMap<std::string, const char*> map;
  SubstitutionCopies copies;
  // A name count that differs from the template's variable count also yields null.
  if (!addSubstitutions(getParameterVariables(), getParameterVariableNames(), false, map, copies) ||
      !addSubstitutions(getSpeciesVariables(), getSpeciesVariableNames(), true, map, copies)) {
    return nullptr;
  }
  const char* expression = abstractLaw_->getExpression();
  if (!expression) return nullptr;
  try {
    MParseTree tree(expression);
    tree.init(true);
    // The template is parsed and each variable token is replaced through the map.
    return tree.traverseSubstitute(map);
  } catch (const ErrorIdException& e) {
    // Only errors whose identifier begins with "ks:" become a warning and a null result; every
    // other error propagates.
    if (e.getIdentifier().rfind("ks:", 0) != 0) throw;
    hb_warning_id(hbGetWarningContext(), "Kestrion:UnableToParseAKL",
                  kstr::code(Code::KS_AKL_UNABLE_TO_PARSE), expression);
    return nullptr;
  }
}

bool BKineticLaw::verifyForReactionRate() const {
  verifyTemplate();
  // Example: two template parameters with names {} or {"kf",""} are unbound; a template with no
  // variables and no names is bound.
  const auto bound = [](const NameVector& names, const qxArray* cell) {
    // No names at all for a template with variables counts as unbound.
    if (names.empty()) return elementCount(cell) == 0;
    return std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
  };
  return bound(getParameterVariableNames(), getParameterVariables()) &&
         bound(getSpeciesVariableNames(), getSpeciesVariables());
}

void BKineticLaw::verify() const {
  verifyTemplate();
  const char* expression = getExpression();
  // An "Unknown" law skips the parameter and species checks.
  if (expression && std::strcmp(expression, "Unknown") == 0) return;
  verifyParameters();
  verifySpecies();
}

void BKineticLaw::verifyParameters() const {
  const NameVector& names = getParameterVariableNames();
  // Compares the template cell's column count with the number of names.
  if (columnCount(getParameterVariables()) != names.size()) {
    kstr_error("Kestrion:InvalidNumberOfParametersForKineticLaw", kstr::code(Code::KS_KL_PARAMETERS_INVALID_NUMBER));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) {
      kstr_error("Kestrion:EmptyKineticLawParameter", kstr::code(Code::KS_EMPTY_KL_PARAMETER), shownName().c_str());
    }
    // Without a model or a reaction parent no parameter is found, so a detached law with names
    // fails here.
    if (!findParameterApiObjectAt(static_cast<unsigned int>(i))) {
      kstr_error("Kestrion:KineticLawParameterNotFound", kstr::code(Code::KS_KL_PARAMETER_NOT_FOUND),
                 names[i].c_str());
    }
  }
}

void BKineticLaw::verifySpecies() const {
  const NameVector& names = getSpeciesVariableNames();
  if (columnCount(getSpeciesVariables()) != names.size()) {
    kstr_error("Kestrion:InvalidNumberOfSpeciesForKineticLaw", kstr::code(Code::KS_KL_SPECIES_INVALID_NUMBER));
  }
  for (const std::string& name : names) {
    if (name.empty()) {
      kstr_error("Kestrion:EmptyKineticLawSpecies", kstr::code(Code::KS_EMPTY_KL_SPECIES), shownName().c_str());
    }
    std::string normalized;
    // The name is normalised once here and again in findComponentApiObject.
    normalizeSpeciesName(name, normalized);
    const KelborComponent* found = findComponentApiObject(normalized);
    // The name must resolve to a species, not just to any component.
    if (!found || found->getEnumType() != kstr::species) {
      kstr_error("Kestrion:KineticLawSpeciesNotFound", kstr::code(Code::KS_KL_SPECIES_NOT_FOUND), name.c_str());
    }
  }
}

BParameter* BKineticLaw::findParameterApiObjectAt(unsigned int index) const {
  const NameVector& names = getParameterVariableNames();
  Kelbor* model = getModel();
  BReaction* reaction = getParentReaction();
  // Null for no names, an out-of-range index, or a law outside a model or reaction.
  if (names.empty() || index >= names.size() || !model || !reaction) return nullptr;
  std::string normalized;
  normalizeParameterName(names[index], normalized);
  if (normalized.empty()) return nullptr;
  ExpressionBasedComponent::ComponentVectorPtr found =
      model->resolveSymbolWithCollisions(normalized, reaction);
  if (!found) return nullptr;
  for (const KelborComponent* component : *found) {
    if (component && component->getEnumType() == kstr::parameter) {
      return const_cast<BParameter*>(static_cast<const BParameter*>(component));
    }
  }
  return nullptr;
}

std::string BKineticLaw::readVariableName(const std::string& name, bool species) {
  std::string read;
  if (species) {
    // Species and parameter names are normalised by separate rules.
    normalizeSpeciesName(name, read);
  } else {
    normalizeParameterName(name, read);
  }
  return read;
}

const KelborComponent* BKineticLaw::variableDenotes(const std::string& name, bool species) const {
  Kelbor* model = getModel();
  BReaction* reaction = getParentReaction();
  if (!model || !reaction) return nullptr;
  const std::string read = readVariableName(name, species);
  // Resolves to what the name denotes in the reaction's scope, which may be a species that shadows
  // a parameter.
  return read.empty() ? nullptr : model->resolveSymbol(read, reaction);
}

const KelborComponent* BKineticLaw::findComponentApiObject(const std::string& name) const {
  Kelbor* model = getModel();
  BReaction* reaction = getParentReaction();
  if (!model || !reaction) return nullptr;
  std::string normalized;
  normalizeSpeciesName(name, normalized);
  if (normalized.empty()) return nullptr;
  return model->resolveSymbol(normalized, reaction);
}

void BKineticLaw::warnForSpeciesShadowingParameterVariableNamesInRateExpression(
    const std::string& token) const {
  const NameVector& names = getParameterVariableNames();
  const size_t n = elementCount(getParameterVariables());
  Kelbor* model = getModel();
  // Does nothing when there are no names, when their count differs from the template's, or when
  // there is no model.
  if (names.empty() || names.size() != n || !model) return;
  BReaction* reaction = getParentReaction();
  for (size_t i = 0; i < n; ++i) {
    std::string p;
    normalizeParameterName(names[i], p);
    // With a token, only variables whose normalised name equals it are checked, and those the rate
    // expression holds as a collision token are skipped.
    if (!token.empty()) {
      if (p != token) continue;
      if (reaction && reaction->getReactionRateExpression()->containsCollisionToken(p)) continue;
    }
    // Warns when the parameter name also names a species in the model.
    if (p.empty() || !model->isComponentNameInUse(p, kstr::species)) continue;
    std::string reactionName;
    std::string equation;
    if (reaction) {
      // Without a reaction the message gets empty reaction text.
      reactionName = reaction->nameForMessages();
      equation = reaction->getReactionString();
    }
    // Held while a change that may be refused runs (it may be of a state
    // that never stands).
    kstr::host::warn("Kestrion:SpeciesShadowingParameterName",
                     kstr::code(Code::KS_SPECIES_AND_PARAMETER_SHARED_NAME_IN_REACTION_RATE_WARNING), reactionName,
                     equation, p);
  }
}

void BKineticLaw::moveComponentStateTo(BKineticLaw& to) {
  to.setName(getName());
  to.setID(getID());
  // Tags are kept while the annotation and its opening tag are copied, then the flag takes the
  // source's value.
  to.setKeepAnnotationTagsInText(true);
  to.setAnnotation(getAnnotation());
  to.setAnnotationOpeningTag(getAnnotationOpeningTag());
  to.setKeepAnnotationTagsInText(getKeepAnnotationTagsInText());
  to.setNotes(getNotes());
  to.setTag(getTag());
  to.setUserData(getUserData());
  // User data is moved, not shared: the source law gives it up.
  setUserData(nullptr);
}

// --- parameters ------------------------------------------------------------------

void BKineticLaw::indexParameter(const BParameter* parameter, bool entering) {
  if (entering) {
    members_.insert(parameter);
    // Only the first parameter with a name changes the set of own names and re-notes the bindings.
    if (++nameCounts_[parameter->getName()] == 1) ownParameterNamesChanged();
    return;
  }
  members_.erase(parameter);
  const auto counted = nameCounts_.find(parameter->getName());
  // Only the last parameter with a name removes it from the counts.
  if (counted != nameCounts_.end() && --counted->second == 0) {
    nameCounts_.erase(counted);
    ownParameterNamesChanged();
  }
}

void BKineticLaw::ownParameterNamesChanged() { noteBindings(); }

void BKineticLaw::noteBindings() { noteBindings(parameterVariableNames_, speciesVariableNames_); }

void BKineticLaw::noteBindings(const NameVector& parameterNames, const NameVector& speciesNames) {
  // A bare name one of the law's own parameters holds denotes that parameter
  // (or a species) in the law's scope and no other component: it stays out
  // of the index.
  NameVector indexed;
  indexed.reserve(parameterNames.size() + speciesNames.size());
  // A mass-action law's species are its reaction's, not names.
  const bool namesSpecies = getAbstractName() != "MassAction";
  for (const NameVector* names : {&parameterNames, &speciesNames}) {
    if (names == &speciesNames && !namesSpecies) continue;
    for (const std::string& name : *names) {
      // A name is left out only when it yields a single key that one of the law's own parameters
      // holds.
      const std::vector<std::string> keys = kstr::ParameterBindingIndex::keysOf(name);
      if (keys.size() == 1 && isParameterNameInUse(keys.front())) continue;
      indexed.push_back(name);
    }
  }
  // The index records this law's entries in bindingPlaces_, which the destructor and copy paths
  // later forget.
  kstr::ParameterBindingIndex::instance().note(this, bindingPlaces_, indexed);
  noteDefaultNameVariables(parameterNames, speciesNames);
}

void BKineticLaw::noteDefaultNameVariables() const {
  noteDefaultNameVariables(parameterVariableNames_, speciesVariableNames_);
}

void BKineticLaw::noteDefaultNameVariables(const NameVector& parameterNames, const NameVector& speciesNames) const {
  const auto spellsDefaultName = [](const std::string& name) {
    // A name spells a default name when it contains the unnamed-reaction prefix.
    return name.find(SymbolTable::unnamedReactionPrefix) != std::string::npos;
  };
  if (std::none_of(parameterNames.begin(), parameterNames.end(), spellsDefaultName) &&
      std::none_of(speciesNames.begin(), speciesNames.end(), spellsDefaultName)) {
    return;
  }
  // A reaction not in the model yet is entered as it joins.
  Kelbor* model = getModel();
  const BReaction* reaction = getParentReaction();
  SymbolTable* table = model ? model->getSymbolTable() : nullptr;
  if (table && reaction && table->containsComponent(reaction)) {
    table->defaultNameRecord().note(kstr::DefaultNameRecord::lawVariables(reaction));
  }
}

void BKineticLaw::rebuildParameterIndex() {
  // Counts are rebuilt from the live list, and the bindings are re-noted even when nothing
  // differs.
  nameCounts_.clear();
  members_.clear();
  for (const BParameter* parameter : liveParameters()) {
    members_.insert(parameter);
    ++nameCounts_[parameter->getName()];
  }
  ownParameterNamesChanged();
}

void BKineticLaw::childNameChanged(const KelborComponent* child, const std::string& previous) {
  // Only the law's own parameters are counted.
  if (!members_.count(child)) return;
  const auto counted = nameCounts_.find(previous);
  bool changed = false;
  if (counted != nameCounts_.end() && --counted->second == 0) {
    nameCounts_.erase(counted);
    changed = true;
  }
  // Example: with two parameters named "k", renaming one to "j" takes k from 2 to 1 and j from 0
  // to 1, so the new name "j" triggers a re-note.
  if (++nameCounts_[child->getName()] == 1) changed = true;
  if (changed) ownParameterNamesChanged();
}

namespace {

bool isWithin(const KelborComponent* c, const KelborComponent* container) {
  // Walks the parent chain, so a component counts as within itself.
  for (; c; c = c->getParent()) {
    if (c == container) return true;
  }
  return false;
}

}  // namespace

bool BKineticLaw::bareNameTaken(const KelborComponent* component, const std::string& bare) const {
  Kelbor* model = getModel();
  BReaction* reaction = getParentReaction();
  // Without a model or a reaction parent no bare name counts as taken.
  if (!model || !reaction) return false;
  return !reaction->isBareNameFree(component, bare);
}

bool BKineticLaw::followVariables(const KelborComponent* renamed, const std::string& oldBracketed,
                                  const std::string& oldQualified) {
  // The new bare name is bracketed the same way stored names are, so comparisons match.
  std::string newBare = renamed->getName();
  bracketNameIfNotValidIdentifier(newBare);
  std::string newQualified;
  renamed->getPQN(newQualified);
  // The same name given again moves nothing.
  if (newBare == oldBracketed && newQualified == oldQualified) return false;
  // The symbol table does not know the new name yet: the holders found are
  // the others.
  const bool taken = bareNameTaken(renamed, newBare);
  bool parameters = false;
  bool species = false;
  auto follow = [&](NameVector& names, bool ofSpecies) {
    bool changed = false;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string& name = names[i];
      if (name.empty()) continue;
      const KelborComponent* denoted = variableDenotes(name, ofSpecies);
      // A parameter variable that a species shadows in the rate still names
      // its parameter: renamed, the parameter takes it, and the rate
      // composed from it (as the shadowing warning tells the user).
      if (!ofSpecies && denoted != renamed && findParameterApiObjectAt(static_cast<unsigned>(i)) == renamed) {
        denoted = renamed;
      }
      // Only variables that denote the renamed component, or something inside it, follow the
      // rename.
      if (!denoted || !isWithin(denoted, renamed)) continue;
      const std::string read = readVariableName(name, ofSpecies);
      if (denoted != renamed) {
        // A child named through the renamed qualifier takes the new one.
        std::string childBare = denoted->getName();
        bracketNameIfNotValidIdentifier(childBare);
        // A child written by its own bare name is unaffected.
        if (read == childBare) continue;
        // Otherwise the stored name becomes the child's new qualified name.
        denoted->getPQN(name);
      } else if (read == oldQualified) {
        // Written qualified, it stays qualified (bare as well where the
        // qualified name is the name, as a model parameter's is).
        name = read == oldBracketed && !taken ? newBare : newQualified;
      } else if (read == oldBracketed) {
        // Written bare, its bare name may be unchanged (its reaction took a
        // new name).
        if (newBare == oldBracketed) continue;
        name = taken ? newQualified : newBare;
      } else {
        continue;
      }
      changed = true;
    }
    return changed;
  };
  parameters = follow(parameterVariableNames_, false);
  // Species entries of a mass-action law are left alone.
  if (getAbstractName() != "MassAction") species = follow(speciesVariableNames_, true);
  if (!parameters && !species) return false;
  noteBindings();
  warnForSpeciesShadowingParameterVariableNamesInRateExpression(newBare);
  // Only a species change marks the model here.
  if (species) setModelCompileNeeded();
  return true;
}

bool BKineticLaw::isParameterIndexSound() const {
  std::unordered_map<std::string, size_t> counts;
  for (const BParameter* parameter : liveParameters()) ++counts[parameter->getName()];
  // Checks that the counts and member set agree with a fresh count of the live list.
  return counts == nameCounts_ && members_.size() == liveParameters().size();
}

void BKineticLaw::addParameter(BParameter* parameter) {
  parameters_.push_back(parameter);
  // Indexed before its parent is set, so the law's own names already include it.
  indexParameter(parameter, true);
  parameter->setParent(this);
  if (Kelbor* model = getModel()) {
    model->componentAdded(parameter);
    model->setCompileNeeded(true);
  }
}

const kstrVector<BParameter*>& BKineticLaw::liveParameters() const {
  if (removedAtFront_ > 0) {
    // Removals from the front only advance a counter; the prefix is erased here. Example:
    // {p1,p2,p3} with p1 then p2 removed has removedAtFront_ 2 and compacts to {p3} on the next
    // read.
    parameters_.erase(parameters_.begin(), parameters_.begin() + static_cast<std::ptrdiff_t>(removedAtFront_));
    removedAtFront_ = 0;
  }
  return parameters_;
}

void BKineticLaw::removeParameter(BParameter* parameter) {
  // The search skips the prefix that is already removed.
  const auto first = parameters_.begin() + static_cast<std::ptrdiff_t>(removedAtFront_);
  const auto it = std::find(first, parameters_.end(), parameter);
  // A parameter not in the live list is ignored.
  if (it == parameters_.end()) return;
  // Removing the first live entry only advances the counter, so repeated removal from the front
  // does not shift the vector each time.
  if (it == first) {
    ++removedAtFront_;
  } else {
    parameters_.erase(it);
  }
  indexParameter(parameter, false);
  if (Kelbor* model = getModel()) {
    model->componentRemoved(parameter);
    model->setCompileNeeded(true);
  }
}

void BKineticLaw::removeAllParameters() {
  // Clearing the indexes costs their bucket count, even empty.
  if (liveParameters().empty() && members_.empty()) return;
  if (Kelbor* model = getModel()) {
    // parameters_ was compacted by the call above, so only live parameters are reported as
    // removed.
    for (BParameter* parameter : parameters_) model->componentRemoved(parameter);
    model->setCompileNeeded(true);
  }
  parameters_.clear();
  const bool named = !nameCounts_.empty();
  nameCounts_.clear();
  members_.clear();
  // The bindings are re-noted only when some name existed.
  if (named) ownParameterNamesChanged();
}

void BKineticLaw::reorderParameters(const kstrVector<BParameter*>& parameters) {
  // The list is replaced as given; parents and the model are not told here, only the index is
  // rebuilt.
  parameters_ = parameters;
  removedAtFront_ = 0;
  rebuildParameterIndex();
  setModelCompileNeeded();
}

BParameter* BKineticLaw::anyParameterUsingName(const std::string& name) const {
  // The name count rules out an absent name before scanning; the first live parameter with the
  // name wins.
  if (name.empty() || !nameCounts_.count(name)) return nullptr;
  for (BParameter* p : liveParameters()) {
    if (p->getName() == name) return p;
  }
  return nullptr;
}

bool BKineticLaw::isParameterNameInUse(const std::string& name) const {
  // An empty name is never in use.
  return !name.empty() && nameCounts_.count(name);
}
