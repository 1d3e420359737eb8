// The conversion context of one SBML read or write.
#include "sbml/SBMLConversionContext.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <sbml/Model.h>
#include <sbml/Reaction.h>
#include <sbml/SyntaxChecker.h>
#include <sbml/UnitKind.h>

#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLStartValues.hpp"

namespace {

// The predefined SBML unit identifiers and how they read in the model.
constexpr const char* kPredefinedUnits[][2] = {
    {"substance", "mole"}, {"volume", "liter"}, {"area", "meter^2"},
    {"length", "meter"},   {"time", "second"},
};

}  // namespace

// The five predefined SBML unit ids map to their host names from the start, so
// findHostUnitForSBMLUnit("time") gives "second" before any unit is set; setSBMLUnitNotRead or
// setHostUnitForSBMLUnit can later replace or drop one.
SBMLConversionContext::SBMLConversionContext() {
  for (const auto& pair : kPredefinedUnits) hostUnitNames_[pair[0]] = pair[1];
}

SBMLConversionContext::~SBMLConversionContext() {
  // Each distinct converter once, in address order (a list sorted once
  // instead of a hashed set of every converter).
  std::vector<SBMLComponent*> distinct;
  // One slot per id entry and per adopted converter; an id with two or three kinds makes the
  // vector grow past this.
  distinct.reserve(adopted_.size() + ids_.entries().size());
  for (const auto& [id, entry] : ids_.entries()) {
    const Converters& kinds = entry.converters;
    // A converter entered under several kinds or ids lands here several times; the sort and unique
    // below leave one copy, so it is deleted once.
    for (SBMLComponent* converter : {kinds.compartment, kinds.species, kinds.parameter}) {
      // Kinds left unregistered stay null and are skipped, so no null pointer reaches the list.
      if (converter) distinct.push_back(converter);
    }
  }
  distinct.insert(distinct.end(), adopted_.begin(), adopted_.end());
  // Local parameter converters are owned too, and null ones never enter the map.
  for (const auto& [key, converter] : localParameters_) distinct.push_back(converter);
  // Sorting by address puts equal pointers next to each other, which std::unique needs in order to
  // drop the repeats.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (SBMLComponent* converter : distinct) delete converter;
}

void SBMLConversionContext::enter(const std::string& id, SBMLComponent* Converters::*kind,
                                  SBMLComponent* converter) {
  // enter makes the id's entry when it is absent; slot refers into the entry, which the deque
  // keeps in place, so assigning it updates the registry.
  SBMLComponent*& slot = ids_.enter(id).first->second.converters.*kind;
  // The first converter for an id and kind wins; a later one for the same pair is not stored here,
  // so this context deletes it only if it also reaches the context another way.
  if (!slot) slot = converter;
}

SBMLComponent* SBMLConversionContext::find(const std::string& id, SBMLComponent* Converters::*kind) const {
  const Converters* kinds = findConverters(id);
  // The member pointer picks the kind's field; an unknown id gives null.
  return kinds ? kinds->*kind : nullptr;
}

void SBMLConversionContext::registerCompartmentConverter(const std::string& id,
                                                         SBMLComponent* converter) {
  enter(id, &Converters::compartment, converter);
}

void SBMLConversionContext::registerSpeciesConverter(const std::string& id,
                                                     SBMLComponent* converter) {
  enter(id, &Converters::species, converter);
}

void SBMLConversionContext::registerParameterConverter(const std::string& id,
                                                       SBMLComponent* converter) {
  enter(id, &Converters::parameter, converter);
}

void SBMLConversionContext::registerLocalParameterConverter(const std::string& reactionId, const std::string& id,
                                                            SBMLComponent* converter) {
  // emplace keeps the first converter for the same reaction and parameter id.
  if (converter) localParameters_.emplace(std::make_pair(reactionId, id), converter);
}

bool SBMLConversionContext::isReactionIdOfFile(const std::string& id) {
  // Gathered once; while no SBML model is set nothing is gathered, the answer is false and the
  // flag stays clear, so a later call after setSBMLModel still gathers.
  if (!fileReactionIdsGathered_ && sbmlModel_) {
    const unsigned count = sbmlModel_->getNumReactions();
    fileReactionIds_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      const Reaction* reaction = sbmlModel_->getReaction(i);
      // Reactions without an id are never matched.
      if (reaction->isSetId()) fileReactionIds_.insert(reaction->getId());
    }
    fileReactionIdsGathered_ = true;
  }
  return fileReactionIds_.count(id) != 0;
}

SBMLComponent* SBMLConversionContext::findLocalParameterConverter(const std::string& reactionId,
                                                                  const std::string& id) const {
  auto it = localParameters_.find(std::make_pair(reactionId, id));
  return it == localParameters_.end() ? nullptr : it->second;
}

void SBMLConversionContext::reserve(size_t ids) {
  // Only the hash indexes get room: the entries themselves sit in a deque.
  ids_.reserve(ids);
  idsByName_.reserve(ids);
}

void SBMLConversionContext::adoptConverter(SBMLComponent* converter) {
  if (converter) adopted_.push_back(converter);
}

const SBMLConversionContext::Converters* SBMLConversionContext::findConverters(const std::string& id) const {
  const auto* entry = ids_.find(id);
  return entry ? &entry->second.converters : nullptr;
}

SBMLComponent* SBMLConversionContext::findCompartmentConverter(const std::string& id) const {
  return find(id, &Converters::compartment);
}

SBMLComponent* SBMLConversionContext::findSpeciesConverter(const std::string& id) const {
  return find(id, &Converters::species);
}

SBMLComponent* SBMLConversionContext::findParameterConverter(const std::string& id) const {
  return find(id, &Converters::parameter);
}

void SBMLConversionContext::addParameterName(const std::string& id, const std::string& name) {
  // Makes the id's entry, with null converters, when there was none.
  bool& named = ids_.enter(id).first->second.named;
  // Only the first name entered for an id counts.
  if (named) return;
  named = true;
  const auto [entry, made] = idsByName_.enter(name);
  // A name already held by another id keeps that id: after ("k1","rate") then ("k2","rate"),
  // findParameterIdByName("rate") gives "k1".
  if (made) entry->second = id;
}

const std::string* SBMLConversionContext::findParameterIdByName(const std::string& name) const {
  const auto* entry = idsByName_.find(name);
  return entry ? &entry->second : nullptr;
}

void SBMLConversionContext::setHostUnitForSBMLUnit(const std::string& sbmlId,
                                                   const std::string& hostName) {
  hostUnitNames_[sbmlId] = hostName;
  // Dropping the not-read mark makes this call win over an earlier setSBMLUnitNotRead.
  unitsNotRead_.erase(sbmlId);
}

void SBMLConversionContext::setSBMLUnitNotRead(const std::string& sbmlId) {
  // This also drops a predefined mapping such as "time" to "second".
  hostUnitNames_.erase(sbmlId);
  unitsNotRead_.insert(sbmlId);
}

const std::string* SBMLConversionContext::findHostUnitForSBMLUnit(const std::string& sbmlId) const {
  auto it = hostUnitNames_.find(sbmlId);
  return it == hostUnitNames_.end() ? nullptr : &it->second;
}

void SBMLConversionContext::findSBMLUnitForHostUnit(const std::string& hostName,
                                                    std::string& out) const {
  // Celsius, an offset over kelvin, is written as a definition of kind
  // kelvin: later levels have no Celsius kind.
  if (UnitKind_isValidUnitKindString(hostName.c_str(), 2, 1) &&
      UnitKind_forName(hostName.c_str()) != UNIT_KIND_CELSIUS) {
    // The unit kind check uses SBML Level 2 Version 1 names, and a kind name such as "mole" is its
    // own SBML id.
    out = hostName;
    return;
  }
  auto it = sbmlUnitIds_.find(hostName);
  // Only names given to setSBMLUnitForHostUnit are found; for any other name, out keeps what the
  // caller put in it.
  if (it != sbmlUnitIds_.end()) out = it->second;
}

void SBMLConversionContext::setSBMLUnitForHostUnit(const std::string& hostName,
                                                   const std::string& sbmlId) {
  sbmlUnitIds_[hostName] = sbmlId;
}

bool SBMLConversionContext::isUnitDefinitionIdTaken(const Model& model, const std::string& id) {
  const unsigned count = model.getNumUnitDefinitions();
  // Another model, or definitions taken out: the index is made again.
  if (&model != unitDefinitionsModel_ || count < unitDefinitionsIndexed_) {
    // The index starts again from definition 0 of the model now asked about.
    unitDefinitionIds_.clear();
    unitDefinitionsModel_ = &model;
    unitDefinitionsIndexed_ = 0;
  }
  // Only definitions added since the last call are read: with 3 indexed and 5 now in the list,
  // indexes 3 and 4 are read.
  for (; unitDefinitionsIndexed_ < count; ++unitDefinitionsIndexed_) {
    const std::string& known = model.getUnitDefinition(static_cast<unsigned>(unitDefinitionsIndexed_))->getId();
    // Definitions with an empty id are not entered.
    if (!known.empty()) unitDefinitionIds_.insert(known);
  }
  return unitDefinitionIds_.count(id) != 0;
}

bool SBMLConversionContext::isPredefinedSBMLUnitId(const std::string& id) {
  for (const auto& pair : kPredefinedUnits) {
    // Only the five ids of kPredefinedUnits count.
    if (id == pair[0]) return true;
  }
  return false;
}

bool SBMLConversionContext::isToolVersionBelow(int major, double minor, double patch) const {
  // Compares against the version built from the three parts; when no version was set, toolVersion_
  // holds its default value.
  return toolVersion_ < KestrionVersion{major, minor, patch};
}

namespace {

// The base with every character an XML ID cannot hold made "_", and "_"
// in front when it does not start with a letter or "_".
std::string asXmlId(const std::string& base) {
  std::string id;
  for (const char c : base) {
    const auto u = static_cast<unsigned char>(c);
    // Each byte at or above 0x80 is replaced on its own, so a two-byte UTF-8 character becomes
    // "__".
    const bool allowed = u < 0x80 && (std::isalnum(u) || c == '_' || c == '-' || c == '.');
    id += allowed ? c : '_';
  }
  // "1abc" becomes "_1abc", and an empty base becomes "_".
  if (id.empty() || !(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_')) id.insert(0, "_");
  return id;
}

}  // namespace

void SBMLConversionContext::reserveMetaId(const std::string& metaId, const KelborComponent* owner) {
  // emplace keeps the first owner of a metaid; an empty metaid is never reserved.
  if (!metaId.empty()) reservedMetaIds_.emplace(metaId, owner);
}

std::string SBMLConversionContext::claimMetaId(const std::string& wanted, const std::string& base,
                                               const KelborComponent* owner) {
  const auto free = [&](const std::string& id) {
    const auto reserved = reservedMetaIds_.find(id);
    // The insert runs only after both checks pass, so a true result has already marked the id as
    // used.
    return SyntaxChecker::isValidXMLID(id) && (reserved == reservedMetaIds_.end() || reserved->second == owner) &&
           metaIds_.insert(id).second;
  };
  // An empty wanted is skipped and base is used instead.
  if (!wanted.empty() && free(wanted)) return wanted;
  std::string stem = asXmlId(base);
  // When the cleaned base still fails libSBML's XML ID check, "metaid" is the stem.
  if (!SyntaxChecker::isValidXMLID(stem)) stem = "metaid";
  if (free(stem)) return stem;
  // The search for a stem goes on where its last one ended: the suffixes
  // below were all taken.
  unsigned long& next = metaIdSuffixes_.try_emplace(stem, 1).first->second;
  for (;; ++next) {
    std::string candidate = stem + "_" + std::to_string(next);
    if (free(candidate)) {
      // The loop's own increment does not run on return, so it happens here.
      ++next;
      return candidate;
    }
  }
}

namespace {

// The element an index holds under the id, or null.
template <class Element>
const Element* indexedOrNull(const std::unordered_map<std::string, const Element*>& index, const std::string& id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

void SBMLConversionContext::indexElements() {
  // Indexing happens once; without a model nothing is indexed and the flag stays clear, so a later
  // call can still index.
  if (elementsIndexed_ || !sbmlModel_) return;
  elementsIndexed_ = true;
  for (unsigned i = 0; i < sbmlModel_->getNumRules(); ++i) {
    const Rule* rule = sbmlModel_->getRule(i);
    // emplace keeps the first rule per variable.
    if (rule->isAssignment()) assignmentRules_.emplace(rule->getVariable(), rule);
    if (rule->isRate()) rateRules_.emplace(rule->getVariable(), rule);
    // Algebraic rules with no formula name nothing and are skipped.
    if (rule->isAlgebraic() && rule->getMath()) indexNamesOf(*rule->getMath(), rule);
  }
  for (unsigned i = 0; i < sbmlModel_->getNumParameters(); ++i) {
    const Parameter* parameter = sbmlModel_->getParameter(i);
    // The first parameter wins when an id repeats, and the same holds for species below.
    parameterElements_.emplace(parameter->getId(), parameter);
  }
  for (unsigned i = 0; i < sbmlModel_->getNumSpecies(); ++i) {
    const Species* species = sbmlModel_->getSpecies(i);
    speciesElements_.emplace(species->getId(), species);
  }
}

// Every name of the algebraic rule's formula, walked with a stack of its
// own (a formula may be deeper than the call stack goes).
void SBMLConversionContext::indexNamesOf(const ASTNode& math, const Rule* rule) {
  // Children come off the stack in reverse order; that is harmless because only the rule is
  // recorded for each name, not where the name appears.
  std::vector<const ASTNode*> pending{&math};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME && node->getName()) {
      std::vector<const Rule*>& naming = algebraicRulesByName_[node->getName()];
      // The rules are indexed one after another: a rule naming the id
      // again is the last one entered.
      if (naming.empty() || naming.back() != rule) naming.push_back(rule);
    }
    // Every child is pushed, so names nested at any depth are reached.
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
}

const Rule* SBMLConversionContext::findRateRuleOf(const std::string& id) {
  // Each lookup indexes the model first, so it sees the model that is set at the time of its first
  // call.
  indexElements();
  return indexedOrNull(rateRules_, id);
}

const Species* SBMLConversionContext::findSpeciesElement(const std::string& id) {
  indexElements();
  return indexedOrNull(speciesElements_, id);
}

const Rule* SBMLConversionContext::findAlgebraicRuleNaming(const std::string& id) {
  const std::vector<const Rule*>& naming = findAlgebraicRulesNaming(id);
  // front is the first rule in the file's order, because rules are indexed in that order.
  return naming.empty() ? nullptr : naming.front();
}

const std::vector<const Rule*>& SBMLConversionContext::findAlgebraicRulesNaming(const std::string& id) {
  // A static empty vector lets an unknown id still return a reference that stays valid.
  static const std::vector<const Rule*> kNone;
  indexElements();
  const auto found = algebraicRulesByName_.find(id);
  return found == algebraicRulesByName_.end() ? kNone : found->second;
}

kstr::sbml::StartValues& SBMLConversionContext::startValues() {
  // Made on the first call with this context and kept until the context is destroyed.
  if (!startValues_) startValues_ = std::make_unique<kstr::sbml::StartValues>(*this);
  return *startValues_;
}

const Rule* SBMLConversionContext::findAssignmentRuleOf(const std::string& id) {
  indexElements();
  return indexedOrNull(assignmentRules_, id);
}

const Parameter* SBMLConversionContext::findParameterElement(const std::string& id) {
  indexElements();
  return indexedOrNull(parameterElements_, id);
}
