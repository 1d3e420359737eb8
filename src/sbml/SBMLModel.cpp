// Whole models read from and written to SBML.
#include "sbml/SBMLModel.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Units.hpp>
#include <ks_utils/Uuid.hpp>
#include <ks_utils/Version.hpp>

#include "configsets/KStrConfigurationSetApi.hpp"
#include "configsets/KStrCompileConfigSet.hpp"
#include "core/Application.hpp"
#include "expressions/SymbolTable.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BRule.hpp"
#include "reactions/BReaction.hpp"
#include "sbml/SBMLCompartment.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLParameter.hpp"
#include "sbml/SBMLRateUnits.hpp"
#include "sbml/SBMLEvent.hpp"
#include "sbml/SBMLExportPlan.hpp"
#include "sbml/SBMLReaction.hpp"
#include "sbml/SBMLRule.hpp"
#include "sbml/SBMLSpecies.hpp"
#include "sbml/SBMLUnit.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

SBMLModel::SBMLModel(Model* model) : SBMLComponent(model) {}

Model* SBMLModel::model() const { return static_cast<Model*>(element_); }

void SBMLModel::addToModel() {
  OBClass* cls = GetQuorvApplication()->findClass("Model");
  OBInterface* made = cls->createObject(OBDatabaseClient::getInternalClient(), nullptr, 0, nullptr);
  bindInterface(made, false);
  currentContext().setModelHandle(made);
}

void SBMLModel::importElement() {
  SBMLConversionContext& context = currentContext();
  addToModel();
  importNotesAndAnnotation(*this);
  Model* element = model();
  KelborComponent* component = getComponent();
  std::string id = element->isSetId() ? element->getId() : std::string();
  if (id.empty()) createValidPELLAMIdFromUuidString(id);
  context.setModelId(id);
  component->setID(id.c_str());
  std::string name = id;
  if (element->isSetName() && !element->getName().empty()) {
    name = element->getName();
  } else if (element->getNumCompartments() > 0 && element->getCompartment(0)->isSetName() &&
             !element->getCompartment(0)->getName().empty()) {
    name = element->getCompartment(0)->getName();
  }
  replaceBracketsInName(name, kstr::kstrmodel);
  component->setName(name);
  context.reserve(element->getNumCompartments() + element->getNumSpecies() + element->getNumParameters());
  if (auto* kelbor = dynamic_cast<Kelbor*>(component); kelbor && kelbor->getSymbolTable()) {
    SymbolTable& table = *kelbor->getSymbolTable();
    table.reserve(SymbolTable::speciesNamespace, element->getNumSpecies());
    table.reserve(SymbolTable::modelParameterNamespace, element->getNumParameters());
    table.reserve(SymbolTable::reactionNamespace, element->getNumReactions());
    table.reserveMembers(element->getNumCompartments() + element->getNumSpecies() + element->getNumParameters() +
                         element->getNumReactions());
  }
  importUnitDefinitions();
  importCompartments(context, *element);
  importFunctionDefinitions();
  importSpeciesDimension();
  importSpecies();
  importParameters();
  importReactions();
  importRules();
  importEvents();
}

void SBMLModel::importUnitDefinitions() {
  if (model()->getNumUnitDefinitions() == 0) return;
  // Level 1 definitions are read as level 2 ones: by their meaning.
  for (unsigned i = 0; i < model()->getNumUnitDefinitions(); ++i) {
    SBMLUnit converter(model()->getUnitDefinition(i));
    converter.importUnitDefinition();
  }
  takeTimeUnits();
}

void SBMLModel::takeTimeUnits() {
  if (!model()->getUnitDefinition("time")) return;
  const std::string time = hostUnitFor("time");
  Kelbor* kelbor = kelborFromHandle(getInterface());
  // A file whose "time" is no time keeps the model's time unit.
  if (!kelbor || time == kelbor->getTimeUnits() || !kstr::units::isUnitOfTime(time)) return;
  kelbor->setTimeUnits(time);
}

// A file of this tool whose species without units (in compartments of some
// dimensions) are all amounts was written from a model whose
// DefaultSpeciesDimension is "substance": the new model takes it, so that
// those species keep meaning the amounts they state.
void SBMLModel::importSpeciesDimension() {
  if (!currentContext().isToolVersionPresent()) return;
  const Model& element = *model();
  bool amounts = false;
  for (unsigned i = 0; i < element.getNumSpecies(); ++i) {
    const Species& s = *element.getSpecies(i);
    const Compartment* c = element.getCompartment(s.getCompartment());
    if (s.isSetSubstanceUnits() || (c && c->getSpatialDimensions() == 0)) continue;
    if (!s.getHasOnlySubstanceUnits()) return;
    amounts = true;
  }
  const Kelbor* kelbor = dynamic_cast<const Kelbor*>(getComponent());
  KStrConfigurationSetApi* configuration = kelbor ? kelbor->getActiveConfigSet() : nullptr;
  auto* options = configuration ? dynamic_cast<KStrCompileConfigSet*>(configuration->getCompileOptions()) : nullptr;
  if (amounts && options) options->setDefaultSpeciesDimension(0);
}

void SBMLModel::importFunctionDefinitions() {
  if (model()->getNumFunctionDefinitions() == 0) return;
  hb_warning_id(hbGetWarningContext(), "Kestrion:KS_FUNCTIONDEFS_NOT_SUPPORTED_FOR_VERSION",
                kstr::code(Code::KS_FUNCTIONDEFS_NOT_SUPPORTED_FOR_VERSION), GetKestrionVersionString());
}

namespace {

// Reads each element through a converter that the context keeps (later
// elements look it up).
template <class Converter, class Element>
void importKept(unsigned count, Element* (Model::*element)(unsigned), Model& model) {
  SBMLConversionContext& context = currentContext();
  for (unsigned i = 0; i < count; ++i) {
    auto converter = std::make_unique<Converter>((model.*element)(i));
    Converter* raw = converter.get();
    context.adoptConverter(converter.release());
    raw->importElement();
  }
}

}  // namespace

void SBMLModel::importSpecies() {
  importKept<SBMLSpecies, Species>(model()->getNumSpecies(), &Model::getSpecies, *model());
}

void SBMLModel::importParameters() {
  importKept<SBMLParameter, Parameter>(model()->getNumParameters(), &Model::getParameter, *model());
}

namespace {

// Reactions whose elements warmReactions brings into the cache at once.
constexpr unsigned kReactionsWarmedTogether = 8;

// Elements warmReactions reads ahead for each reaction, at most: enough for
// the usual reaction, and a bound on the walk of an unusual one (a rate of
// thousands of operands is read once, by its import).
constexpr size_t kElementsWarmedPerReaction = 32;

// Brings into the cache what the import of the reactions reads of libSBML's
// document: the reactions, their species references and the nodes of their
// rates.  The document is parsed whole before the model is built, and on a
// large model the elements of a reaction have left every cache by the time
// it is imported; read by the import, one after the other, each element is
// a wait for memory.  Walked here a level at a time across several
// reactions, the waits of one level overlap.
void warmReactions(const Model& model, unsigned from, unsigned to) {
  const size_t budget = kElementsWarmedPerReaction * (to - from);
  std::vector<const SBase*> references;
  std::vector<const ASTNode*> level;
  for (unsigned i = from; i < to; ++i) {
    const Reaction& reaction = *model.getReaction(i);
    for (const ListOf* list :
         {reaction.getListOfReactants(), reaction.getListOfProducts(), reaction.getListOfModifiers()}) {
      const unsigned size = list->size();
      for (unsigned k = 0; k < size && references.size() < budget; ++k) references.push_back(list->get(k));
    }
    const KineticLaw* law = reaction.getKineticLaw();
    if (const ASTNode* math = law ? law->getMath() : nullptr) level.push_back(math);
  }
  for (const SBase* reference : references) {
    __builtin_prefetch(static_cast<const SimpleSpeciesReference*>(reference)->getSpecies().data());
  }
  // Children are reached through libSBML's linked list, a walk from the
  // first to each: only those of nodes with few are read ahead.
  constexpr unsigned kFewChildren = 8;
  std::vector<const ASTNode*> below;
  size_t nodes = 0;
  while (!level.empty() && nodes < budget) {
    below.clear();
    for (const ASTNode* node : level) {
      if (++nodes > budget) break;
      if (node->getType() == AST_NAME) __builtin_prefetch(node->getName());
      const unsigned children = node->getNumChildren();
      if (children > kFewChildren) continue;
      for (unsigned k = 0; k < children; ++k) below.push_back(node->getChild(k));
    }
    level.swap(below);
  }
}

}  // namespace

void SBMLModel::importReactions() {
  const unsigned count = model()->getNumReactions();
  const unsigned step = kReactionsWarmedTogether;
  warmReactions(*model(), 0, std::min(count, step));
  for (unsigned i = 0; i < count; ++i) {
    // The next reactions are warmed while this one's are still in the cache.
    if (i % step == 0 && i + step < count) warmReactions(*model(), i + step, std::min(count, i + 2 * step));
    SBMLReaction converter(model()->getReaction(i));
    converter.importElement();
  }
  warnLawAndReferencePartsNotRead(*model());
}

void SBMLModel::importRules() {
  for (unsigned i = 0; i < model()->getNumRules(); ++i) {
    SBMLRule converter(model()->getRule(i));
    converter.importElement();
  }
}

void SBMLModel::importEvents() {
  for (unsigned i = 0; i < model()->getNumEvents(); ++i) {
    SBMLEvent converter(model()->getEvent(i));
    converter.importElement();
  }
}

namespace {

// Each component keeps its own metaid in the document, whichever element is
// written first; a metaid two components hold stays with the first of them
// in the model's order (Kelbor::forEachComponent).
void reserveOwnMetaIds(const Kelbor& model, SBMLConversionContext& context) {
  model.forEachComponent([&context](const KelborComponent* component) {
    if (component->getMetaId()) context.reserveMetaId(component->getMetaId(), component);
  });
}

}  // namespace

void SBMLModel::exportElement() {
  KelborComponent* component = getComponent();
  if (!component) return;
  reserveOwnMetaIds(*kelborFromHandle(getInterface()), currentContext());
  setNameOf(*model(), *component);
  setIdOrWarn(*model(), *component);
  exportNotesAndAnnotation(*this);
  // What each element becomes is decided over the whole model first.
  kstr::sbml::ExportPlan plan(*kelborFromHandle(getInterface()));
  SBMLConversionContext& context = currentContext();
  context.setExportPlan(&plan);
  try {
    exportCompartmentsAndSpecies();
    writeDefaultUnits(*model());
    exportParameters();
    exportReactions(plan);
    exportRules(plan);
    exportEvents(plan);
  } catch (...) {
    context.setExportPlan(nullptr);
    throw;
  }
  context.setExportPlan(nullptr);
}

namespace {

// Makes count elements of a kind (create, a Model member such as
// createSpecies) before any is written, and gives back the first one's
// place.  libSBML's constructors run one after the other, not between the
// engine's work on each element: their code stays in the cache for all.
template <class Create>
unsigned createElements(size_t count, Create&& create, unsigned (Model::*numberOf)() const, Model& model) {
  const unsigned first = (model.*numberOf)();
  for (size_t i = 0; i < count; ++i) create();
  return first;
}

// Descendants found, each holding one reference until the list goes.
class HeldInstances {
 public:
  explicit HeldInstances(std::vector<OBInterface*> instances) : instances_(std::move(instances)) {}
  ~HeldInstances() {
    for (OBInterface* instance : instances_) instance->releaseReference();
  }
  HeldInstances(const HeldInstances&) = delete;
  HeldInstances& operator=(const HeldInstances&) = delete;
  const std::vector<OBInterface*>& get() const { return instances_; }

 private:
  std::vector<OBInterface*> instances_;
};

// Writes each instance through a converter of its own, into elements made
// first (createElements).
template <class Converter, class Element>
void exportEach(const HeldInstances& held, Element* (Model::*create)(), Element* (Model::*at)(unsigned),
                unsigned (Model::*numberOf)() const, Model& model) {
  const std::vector<OBInterface*>& instances = held.get();
  const unsigned first = createElements(instances.size(), [&model, create] { (model.*create)(); }, numberOf, model);
  for (size_t i = 0; i < instances.size(); ++i) {
    Converter converter((model.*at)(first + static_cast<unsigned>(i)));
    converter.bindInterface(instances[i], false);
    converter.exportElement();
  }
}

}  // namespace

namespace {

// Level 2 version 1 has no place for sub-models, variants or doses: one
// warning for each kind the model has.
void warnKindsLeftOut(const Kelbor& model, bool subModels) {
  const std::pair<bool, const char*> kinds[] = {
      {subModels, "sub-models"}, {model.getNumVariants() > 0, "variants"}, {model.getNumDoses() > 0, "doses"}};
  for (const auto& [present, kind] : kinds) {
    if (present) {
      hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLKindNotWritten", kstr::code(Code::KS_SBML_KIND_NOT_WRITTEN),
                    kind);
    }
  }
}

}  // namespace

void SBMLModel::exportCompartmentsAndSpecies() {
  const char* const kinds[] = {"compartment", "species", "kstrmodel"};
  // Species are written in the order of the model's compartment tree (each
  // compartment's own, then its sub-compartments'), whatever order their
  // host objects lie in below a compartment (a restored model puts them
  // there in another order than their making did).  The order is taken
  // before the found instances are held, so that nothing here can fail
  // while they are.
  std::unordered_map<const OBInterface*, size_t> place;
  {
    const std::unique_ptr<kstrVector<BSpecies*>> ordered(kelborFromHandle(getInterface())->getAllSpeciesInTree());
    for (const BSpecies* s : *ordered) place.emplace(s->getOBI(), place.size());
  }
  std::vector<std::vector<OBInterface*>> found = findChildrenByTypes(*this, kinds);
  const auto rank = [&place](const OBInterface* s) {
    const auto it = place.find(s);
    return it == place.end() ? place.size() : it->second;
  };
  std::stable_sort(found[1].begin(), found[1].end(),
                   [&rank](const OBInterface* a, const OBInterface* b) { return rank(a) < rank(b); });
  const HeldInstances compartments(std::move(found[0]));
  const HeldInstances species(std::move(found[1]));
  const HeldInstances models(std::move(found[2]));
  const KelborComponent* self = getComponent();
  const bool subModels = std::any_of(models.get().begin(), models.get().end(),
                                     [self](OBInterface* model) { return componentOf(model) != self; });
  warnKindsLeftOut(*kelborFromHandle(getInterface()), subModels);
  exportEach<SBMLCompartment>(compartments, &Model::createCompartment, &Model::getCompartment,
                              &Model::getNumCompartments, *model());
  exportEach<SBMLSpecies>(species, &Model::createSpecies, &Model::getSpecies, &Model::getNumSpecies, *model());
}

void SBMLModel::exportParameters() {
  Kelbor* kelbor = kelborFromHandle(getInterface());
  const auto& parameters = *kelbor->getParameters();
  const unsigned first = createElements(
      parameters.size(), [this] { model()->createParameter(); }, &Model::getNumParameters, *model());
  unsigned next = first;
  for (BParameter* parameter : parameters) {
    SBMLParameter converter(model()->getParameter(next++));
    converter.bindInterface(parameter->getOBI(), false);
    converter.exportElement();
  }
  // The kinetic-law parameters that formulas name outside their laws, as
  // global parameters of the ids the formulas name them by.
  const kstr::sbml::ExportPlan* plan = currentContext().getExportPlan();
  if (!plan) return;
  for (const kstr::sbml::ExportPlan::GlobalCopy& copy : plan->globalCopies()) {
    SBMLParameter converter(model()->createParameter());
    converter.exportAttributes(*copy.parameter, copy.id, &copy.id);
  }
}

void SBMLModel::exportReactions(kstr::sbml::ExportPlan& plan) {
  std::vector<kstr::sbml::ExportPlan::Reaction>& planned = plan.reactions();
  const unsigned first = createElements(
      planned.size(), [this] { model()->createReaction(); }, &Model::getNumReactions, *model());
  for (size_t i = 0; i < planned.size(); ++i) {
    SBMLReaction converter(model()->getReaction(first + static_cast<unsigned>(i)));
    converter.bindInterface(planned[i].reaction->getOBI(), false);
    converter.exportElement();
  }
}

void SBMLModel::exportRules(kstr::sbml::ExportPlan& plan) {
  for (const kstr::sbml::ExportPlan::Rule& planned : plan.rules()) {
    SBMLRule converter(nullptr);
    converter.bindInterface(planned.rule->getOBI(), false);
    converter.exportElement();
  }
}

void SBMLModel::exportEvents(kstr::sbml::ExportPlan& plan) {
  for (const kstr::sbml::ExportPlan::Event& planned : plan.events()) {
    SBMLEvent converter(model()->createEvent());
    converter.bindInterface(planned.event->getOBI(), false);
    converter.exportElement();
    // An event that could not be written is not left half made in the
    // document.
    if (!converter.wroteEvent()) delete model()->removeEvent(model()->getNumEvents() - 1);
  }
}
