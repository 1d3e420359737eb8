// The state shared by the converters of one SBML read or write: which
// converter stands for which SBML identifier, the names species and
// parameters got in the model, the unit-identifier maps, the model being
// read or written and what is known of the file.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <ks_utils/Units.hpp>
#include <ks_utils/Version.hpp>

#include "core/KelborApi.hpp"
#include "expressions/NodeKeyIndex.hpp"

class OBInterface;
class SBMLComponent;
namespace kstr::sbml {
class ExportPlan;
class StartValues;
}
class KelborComponent;

#include "sbml/SBMLForward.hpp"

class KELBOR_API SBMLConversionContext {
 public:
  SBMLConversionContext();
  // Deletes every registered converter once (a converter entered under two
  // keys is deleted once).
  ~SBMLConversionContext();
  SBMLConversionContext(const SBMLConversionContext&) = delete;
  SBMLConversionContext& operator=(const SBMLConversionContext&) = delete;

  // --- converter registries (the first entry for an id wins) ---------------
  void registerCompartmentConverter(const std::string& id, SBMLComponent* converter);
  void registerSpeciesConverter(const std::string& id, SBMLComponent* converter);
  void registerParameterConverter(const std::string& id, SBMLComponent* converter);
  // A kinetic law's own parameter, under the reaction's id and its own: a
  // law's ids only need to be unique within the law.
  void registerLocalParameterConverter(const std::string& reactionId, const std::string& id,
                                       SBMLComponent* converter);
  // A reaction read, under its id: formulas read later name it by its
  // name (or default name) where the file names it by the id.
  void registerReaction(const std::string& id, KelborComponent* reaction) { reactions_.emplace(id, reaction); }
  KelborComponent* findReaction(const std::string& id) const {
    const auto found = reactions_.find(id);
    return found == reactions_.end() ? nullptr : found->second;
  }
  // The factor (as the text of its number) on the rate of a reaction read,
  // under its id, where the read puts one on its rate so that the model
  // moves its species as the file does (rateAsRead): a formula that names
  // the reaction reads the rate over it.  Null for a reaction read without
  // one.
  void setRateFactor(const std::string& id, const std::string& factor) { rateFactors_.emplace(id, factor); }
  const std::string* findRateFactor(const std::string& id) const {
    const auto found = rateFactors_.find(id);
    return found == rateFactors_.end() ? nullptr : &found->second;
  }
  // The factor this tool's own file wrote a reaction's law with (the
  // model's rate times it), under the reaction's id: its file wrote every
  // formula that names the reaction over the factor, which the read takes
  // away again (SBMLExpressionObject::formulaFromMath).  Null for a
  // reaction written without one.
  void setWrittenRateFactor(const std::string& id, double factor) { writtenRateFactors_.emplace(id, factor); }
  const double* findWrittenRateFactor(const std::string& id) const {
    const auto found = writtenRateFactors_.find(id);
    return found == writtenRateFactors_.end() ? nullptr : &found->second;
  }
  bool hasWrittenRateFactors() const { return !writtenRateFactors_.empty(); }
  // What each unit text a law's meaning asks for means (SBMLLawScale.hpp),
  // worked out once for the read or write: laws are read and written after
  // every unit definition is.  Null for a text not asked for yet.
  const std::optional<OVUnits::UnitDescription>* findUnitMeaning(const std::string& units) const {
    const auto found = unitMeanings_.find(units);
    return found == unitMeanings_.end() ? nullptr : &found->second;
  }
  void setUnitMeaning(const std::string& units, const std::optional<OVUnits::UnitDescription>& meaning) {
    unitMeanings_.emplace(units, meaning);
  }
  // Whether a reaction of the file being read (read already or not yet) has
  // the id.  The file's reaction ids are gathered on the first question.
  bool isReactionIdOfFile(const std::string& id);
  // Takes ownership of a converter that is registered under no id (it is
  // deleted with the context).
  void adoptConverter(SBMLComponent* converter);
  SBMLComponent* findCompartmentConverter(const std::string& id) const;
  SBMLComponent* findSpeciesConverter(const std::string& id) const;
  SBMLComponent* findParameterConverter(const std::string& id) const;
  SBMLComponent* findLocalParameterConverter(const std::string& reactionId, const std::string& id) const;
  // Makes room for that many ids in the registries and the name maps.
  void reserve(size_t ids);
  // The converters of each kind registered under an id, found in one
  // lookup, or null when no kind has the id.
  struct Converters {
    SBMLComponent* compartment = nullptr;
    SBMLComponent* species = nullptr;
    SBMLComponent* parameter = nullptr;
  };
  const Converters* findConverters(const std::string& id) const;

  // --- names of species and model parameters ---------------------------------
  // Enters id -> name unless the id is present.
  void addParameterName(const std::string& id, const std::string& name);
  // The first id entered with exactly that name, or null.
  const std::string* findParameterIdByName(const std::string& name) const;

  // The next suffix to try for a name under that key (1 at first); the
  // caller moves it on.
  unsigned long& nameSuffixCounter(const std::string& key) { return nameSuffixes_.try_emplace(key, 1).first->second; }

  // --- units -------------------------------------------------------------------
  // The last call for an id wins (over setSBMLUnitNotRead too).
  void setHostUnitForSBMLUnit(const std::string& sbmlId, const std::string& hostName);
  // The file defines the unit id, but its definition was not read: no unit
  // of the model stands for it, not even one of the same name (or SBML's
  // own meaning of a default unit id).  The last call for an id wins.
  void setSBMLUnitNotRead(const std::string& sbmlId);
  // The host unit name for an SBML unit id, or null (also for an id the
  // file defines but the read did not read: isSBMLUnitNotRead tells).
  const std::string* findHostUnitForSBMLUnit(const std::string& sbmlId) const;
  bool isSBMLUnitNotRead(const std::string& sbmlId) const { return unitsNotRead_.count(sbmlId) > 0; }
  // True the first time it is asked for the id: a unit not read is warned
  // of once.
  bool firstNoticeOfUnitNotRead(const std::string& sbmlId) { return unitsNotReadWarned_.insert(sbmlId).second; }
  // An SBML unit kind other than Celsius stands for itself; a unit already
  // written gives its id; otherwise out is left unchanged.
  void findSBMLUnitForHostUnit(const std::string& hostName, std::string& out) const;
  void setSBMLUnitForHostUnit(const std::string& hostName, const std::string& sbmlId);
  static bool isPredefinedSBMLUnitId(const std::string& id);
  // Whether a unit definition of the model has the id, through the
  // context's own index of the ids of its list: the definitions added
  // since the last question are read once (one lookup per written unit,
  // not a search of the list).  A definition whose id is set after it
  // joined the list is entered through noteUnitDefinitionId.
  bool isUnitDefinitionIdTaken(const Model& model, const std::string& id);
  void noteUnitDefinitionId(const std::string& id) { unitDefinitionIds_.insert(id); }
  // The user units a read registered, in order: a read that fails takes
  // them out again.
  void noteUnitRegistered(const std::string& name) { registeredUnits_.push_back(name); }
  const std::vector<std::string>& getRegisteredUnits() const { return registeredUnits_; }

  // --- metaids of the document being written ----------------------------------
  // Keeps a component's own metaid for that component, before anything is
  // written: another element that wants it (an element whose RDF is about
  // it) gets one of its own.  The first component to reserve a metaid
  // keeps it.
  void reserveMetaId(const std::string& metaId, const KelborComponent* owner);
  // For the element of owner: wanted when it is a valid XML ID no element
  // of the document has yet and no other component reserved; otherwise
  // base (its characters an ID cannot hold made "_"), or base followed by
  // "_" and the first number that gives a metaid neither used nor
  // reserved.  The metaid returned counts as used from then on.
  std::string claimMetaId(const std::string& wanted, const std::string& base, const KelborComponent* owner);

  // --- numbers of the document being written -----------------------------------
  // Every double the write sets on the document and every formula it copies
  // into it are noted here (SBMLNumberText.hpp): whether one of them needs
  // more digits than libSBML's 15, and how many levels the deepest formula
  // has.  While none needs more, the text is written without looking
  // through the document again.
  void noteWrittenNumber(bool needsMoreDigits) {
    writtenNeedsMoreDigits_ = writtenNeedsMoreDigits_ || needsMoreDigits;
  }
  void noteWrittenMath(size_t levels, bool needsMoreDigits) {
    if (levels > deepestWrittenMath_) deepestWrittenMath_ = levels;
    noteWrittenNumber(needsMoreDigits);
  }
  bool writtenNeedsMoreDigits() const { return writtenNeedsMoreDigits_; }
  size_t deepestWrittenMath() const { return deepestWrittenMath_; }

  // --- what the write puts in the document ---------------------------------------
  // The plan of the write (borrowed; null outside a write).
  kstr::sbml::ExportPlan* getExportPlan() const { return exportPlan_; }
  void setExportPlan(kstr::sbml::ExportPlan* plan) { exportPlan_ = plan; }

  // --- the file being read, by id ------------------------------------------------
  // The assignment rule whose variable is the id and the parameter of the
  // id, in the SBML model read (the first of each; indexed on first use),
  // or null.
  const Rule* findAssignmentRuleOf(const std::string& id);
  const Parameter* findParameterElement(const std::string& id);
  // The rate rule whose variable is the id, the species of the id and the
  // first algebraic rule whose formula names the id, likewise.
  const Rule* findRateRuleOf(const std::string& id);
  const Species* findSpeciesElement(const std::string& id);
  const Rule* findAlgebraicRuleNaming(const std::string& id);
  // Every algebraic rule whose formula names the id, each once, in the
  // file's order (empty for none).
  const std::vector<const Rule*>& findAlgebraicRulesNaming(const std::string& id);
  // The values the file's names have at t=0 as the model read holds them
  // (made on first use; read only while the context's SBML model is).
  kstr::sbml::StartValues& startValues();

  // --- the model and the file --------------------------------------------------
  const std::string& getModelId() const { return modelId_; }
  void setModelId(const std::string& id) { modelId_ = id; }
  // Borrowed; the drivers and the model converter manage its reference.
  OBInterface* getModelHandle() const { return modelHandle_; }
  void setModelHandle(OBInterface* handle) { modelHandle_ = handle; }
  Model* getSBMLModel() const { return sbmlModel_; }
  void setSBMLModel(Model* model) { sbmlModel_ = model; }
  bool getWithoutUnitDefinitions() const { return withoutUnitDefinitions_; }
  void setWithoutUnitDefinitions(bool on) { withoutUnitDefinitions_ = on; }
  unsigned getSBMLLevel() const { return level_; }
  void setSBMLLevel(unsigned level) { level_ = level; }
  const KestrionVersion& getToolVersion() const { return toolVersion_; }
  bool isToolVersionPresent() const { return toolVersionPresent_; }
  void setToolVersion(const KestrionVersion& version, bool present) {
    toolVersion_ = version;
    toolVersionPresent_ = present;
  }
  // True when the version read (the no-version value when none was) is
  // below major.minor.patch.
  bool isToolVersionBelow(int major, double minor, double patch) const;

 private:
  // Values by string key, entered once and never taken out: the entries
  // lie in one sequence in the order entered, found through a flat hash of
  // their keys, so that a lookup touches its slot and its entry where a
  // node-based hash also reads the node before it.  A read enters one or
  // two per component and looks each up from every reference to it.
  template <class Value>
  class FirstEntries {
   public:
    using Entry = std::pair<const std::string, Value>;

    Entry* find(std::string_view key) const {
      Entry* const* found = index_.find(key);
      return found ? *found : nullptr;
    }
    // The key's entry, made with a default value when there was none
    // (second: whether it was made).
    std::pair<Entry*, bool> enter(const std::string& key) {
      const size_t hash = kstr::NodeKeyIndex<Entry*>::hashOf(key);
      if (Entry* const* found = index_.find(key, hash)) return {*found, false};
      Entry& made = entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
      try {
        index_.enterAbsent(&made, hash);
      } catch (...) {
        entries_.pop_back();
        throw;
      }
      return {&made, true};
    }
    void reserve(size_t count) { index_.reserve(count); }
    const std::deque<Entry>& entries() const { return entries_; }

   private:
    std::deque<Entry> entries_;
    kstr::NodeKeyIndex<Entry*> index_;
  };

  // The converters of every kind an id has, and whether a name was entered
  // for it.
  struct IdEntry {
    Converters converters;
    bool named = false;
  };

  void enter(const std::string& id, SBMLComponent* Converters::*kind, SBMLComponent* converter);
  SBMLComponent* find(const std::string& id, SBMLComponent* Converters::*kind) const;

  // Compartments, species and parameters by SBML id.
  FirstEntries<IdEntry> ids_;
  std::vector<SBMLComponent*> adopted_;
  std::map<std::pair<std::string, std::string>, SBMLComponent*> localParameters_;
  std::unordered_map<std::string, KelborComponent*> reactions_;
  std::unordered_map<std::string, std::string> rateFactors_;
  std::unordered_map<std::string, double> writtenRateFactors_;
  std::unordered_map<std::string, std::optional<OVUnits::UnitDescription>> unitMeanings_;
  std::unordered_set<std::string> fileReactionIds_;
  bool fileReactionIdsGathered_ = false;
  // Name of a species or model parameter -> the first id entered with it.
  FirstEntries<std::string> idsByName_;
  std::unordered_map<std::string, unsigned long> nameSuffixes_;
  std::map<std::string, std::string> sbmlUnitIds_;
  // The ids of the unit definitions of unitDefinitionsModel_ up to
  // unitDefinitionsIndexed_, and those noted.
  std::unordered_set<std::string> unitDefinitionIds_;
  const Model* unitDefinitionsModel_ = nullptr;
  size_t unitDefinitionsIndexed_ = 0;
  std::map<std::string, std::string> hostUnitNames_;
  std::unordered_set<std::string> unitsNotRead_;
  std::unordered_set<std::string> unitsNotReadWarned_;
  std::vector<std::string> registeredUnits_;
  std::unordered_set<std::string> metaIds_;
  std::unordered_map<std::string, const KelborComponent*> reservedMetaIds_;
  // Stem of a made metaid -> the suffix to try next.
  std::unordered_map<std::string, unsigned long> metaIdSuffixes_;
  // Indexes of the SBML model read, made on first use.
  std::unordered_map<std::string, const Rule*> assignmentRules_;
  std::unordered_map<std::string, const Parameter*> parameterElements_;
  std::unordered_map<std::string, const Rule*> rateRules_;
  std::unordered_map<std::string, const Species*> speciesElements_;
  std::unordered_map<std::string, std::vector<const Rule*>> algebraicRulesByName_;
  std::unique_ptr<kstr::sbml::StartValues> startValues_;
  bool elementsIndexed_ = false;
  void indexElements();
  void indexNamesOf(const ASTNode& math, const Rule* rule);
  kstr::sbml::ExportPlan* exportPlan_ = nullptr;
  std::string modelId_;
  OBInterface* modelHandle_ = nullptr;
  Model* sbmlModel_ = nullptr;
  bool withoutUnitDefinitions_ = true;
  unsigned level_ = 2;
  KestrionVersion toolVersion_{};
  bool toolVersionPresent_ = false;
  bool writtenNeedsMoreDigits_ = false;
  size_t deepestWrittenMath_ = 0;
};
