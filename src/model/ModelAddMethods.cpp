// The Model methods that add components: compartments, events, rules,
// parameters, species (through the model's only compartment), reactions
// and sub-models.  Children are made through the object system by class
// name and wired below the model with the tree wiring.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ks_utils/Errors.hpp>

#include "core/PropertyValuePairs.hpp"
#include "core/TreeWiring.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "kinetics/KineticLawOBC.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "model/ModelGlue.hpp"
#include "model/ModelMethods.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/ReactionManipulator.hpp"

using namespace kstr::model;
using Code = kstr::MessageCode;

namespace {

OBDatabaseClient* internalClient() { return OBDatabaseClient::getInternalClient(); }

[[noreturn]] void fail(const char* id, Code message) { kstr_error(id, kstr::code(message)); }

OBMethodSignature* addSignature() {
  auto* sig = new OBMethodSignature();
  sig->addArgument("handle");
  sig->addArgument("PELLAM array", true);
  sig->addOutput("handle");
  return sig;
}

// The host arrays of a call from index 1 on, at their own positions
// (index 0, the object, stays null).
std::vector<qxArray*> hostArrays(int nIn, void* const ins[]) {
  std::vector<qxArray*> arrays(static_cast<size_t>(nIn), nullptr);
  for (int i = 1; i < nIn; ++i) arrays[static_cast<size_t>(i)] = static_cast<qxArray*>(ins[i]);
  return arrays;
}

// A text is a char array with at most one row, or an empty one; null is never text. For example, a
// non-empty 2-by-3 char matrix is refused.
bool isText(const qxArray* a) { return a && qxIsChar(a) && (qxGetM(a) <= 1 || qxIsEmpty(a)); }

// An empty cell passes, since the loop never runs; checkSpeciesLists refuses empty cells on its
// own for that reason.
bool isCellOfTexts(const qxArray* a) {
  if (!a || !qxIsCell(a)) return false;
  for (size_t i = 0; i < qxGetNumberOfElements(a); ++i) {
    if (!isText(qxGetCell(a, i))) return false;
  }
  return true;
}

// The class name must match "Kestrion.Species" exactly, and an empty handle array never counts as
// species.
bool isSpeciesArray(const qxArray* a) {
  return a && qxIsHandleArray(a) && !qxIsEmpty(a) &&
         std::strcmp(qxGetClassName(a), "Kestrion.Species") == 0;
}

bool isSpeciesList(const qxArray* a) { return isText(a) || isCellOfTexts(a) || isSpeciesArray(a); }

// A single row or a single column qualifies, so a 1-by-1 scalar is a vector here; an empty array
// never is.
bool isDoubleVector(const qxArray* a) {
  return a && qxIsDouble(a) && !qxIsEmpty(a) && (qxGetM(a) == 1 || qxGetN(a) == 1);
}

// A stoichiometry: a double row or column of finite values above zero.
bool isStoichiometry(const qxArray* a) {
  // Complex arrays are refused before their values are read.
  if (!isDoubleVector(a) || qxIsComplex(a)) return false;
  const double* values = qxGetPr(a);
  for (size_t i = 0; i < qxGetNumberOfElements(a); ++i) {
    // The negated test also catches NaN, which fails every comparison, so [0 1], [-2] and [NaN]
    // are refused and [1 2.5] passes.
    if (!(values[i] > 0.0) || std::isinf(values[i])) return false;
  }
  return true;
}

// A text names one species, so 'A' has length 1, while the cell {'A','B'} or a handle array has
// one entry per element.
size_t listLength(const qxArray* a) { return isText(a) ? 1 : qxGetNumberOfElements(a); }

// Makes a child of the class below the model through the object system.  A
// class that makes no instance raises the given creation error.
OBInterface* createChild(const char* className, OBInterface* model, int nIn, void* const ins[],
                         const char* errorId, Code error) {
  OBClass* cls = requireKestrionClass(className);
  std::vector<qxArray*> arrays = hostArrays(nIn, ins);
  OBInterface* child = nullptr;
  try {
    // The object in slot 0 is skipped, so the class sees the nIn - 1 arrays that follow it.
    child = cls->createObject(internalClient(), model, nIn - 1, arrays.data() + 1);
  } catch (const ErrorIdException& e) {
    // Only a construction failure is swallowed and becomes the caller's own creation error; every
    // other error id propagates unchanged.
    if (e.getIdentifier() != "obk:ConstructionFailed") throw;
  }
  // Reached with a null child either after a swallowed construction failure or when creation
  // returned null.
  if (!child) fail(errorId, error);
  return child;
}

// Pairs are read from index first on, and any non-empty error text from applyPropertyValuePairs is
// raised with the invalid pair message.
void applyPairsOrRaise(OBInterface* instance, int nIn, int first, void* const ins[]) {
  std::vector<qxArray*> arrays = hostArrays(nIn, ins);
  const std::string error = applyPropertyValuePairs(instance, nIn, first, arrays.data());
  if (!error.empty()) {
    kstr_error_str("Kestrion:KSTR_INVALID_PVPAIR", kstr::code(Code::KS_INVALID_PVPAIR_MSG), error);
  }
}

}  // namespace

// --- addcompartment ---------------------------------------------------------------------

Model_addcompartment_MI::Model_addcompartment_MI() {
  setName("addcompartment");
  addMethodSignature(addSignature());
}

void Model_addcompartment_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int nIn,
                                     void* const ins[]) {
  // At least the model and the compartment name are needed.
  if (nIn < 2) fail("Kestrion:MODEL_ADDCOMPARTMENT_TOO_FEW_ARGS", Code::KS_MODEL_ADDCOMPARTMENT_TOO_FEW_ARGS);
  nOut = 1;
  OBInterface* inst = handleArg(ins, 0);
  Kelbor* model = modelOf(inst);
  if (!model) {
    fail("Kestrion:COMPARTMENT_ADDCOMPARTMENT_INVALID_FIRST_ARG",
          Code::KS_COMPARTMENT_ADDCOMPARTMENT_INVALID_FIRST_ARG);
  }
  if (!isText(arrayArg(ins, 1))) fail("Kestrion:COMPARTMENT_INVALID_NAME", Code::KS_COMPARTMENT_INVALID_NAME);
  // The name is trimmed, so surrounding blanks cannot make a second compartment that differs only
  // by spaces.
  const std::string name = qxArrayToTrimmedString(arrayArg(ins, 1));
  // Called for the error it raises on a bad name; its result is not used.
  BCompartment::errorForInvalidNameStatic(name, nullptr);
  // The model's compartment vector lists the whole tree; its symbol table
  // answers the same question by name.
  if (model->isComponentNameInUse(name, kstr::compartment)) {
    fail("Kestrion:COMPARTMENT_DUPLICATE_NAME", Code::KS_COMPARTMENT_DUPLICATE_NAME);
  }
  // The child is held by CreatedInstance until keep() hands it out. A failure in the wiring
  // therefore leaves no loose compartment.
  CreatedInstance child(
      createChild("Compartment", inst, nIn, ins, "Kestrion:ADDCOMPARTMENT_ERROR", Code::KS_ADDCOMPARTMENT_ERROR));
  addCompartmentBelowModel(child.get(), inst);
  outs[0] = child.keep();
}

// --- addevent / addrule ------------------------------------------------------------------

Model_addExpressionChild_MI::Model_addExpressionChild_MI(const Family& family) : family_(family) {
  // The method name comes from the family, so this one class serves both addevent and addrule.
  setName(family.methodName);
  addMethodSignature(addSignature());
}

void Model_addExpressionChild_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int nIn,
                                         void* const ins[]) {
  if (nIn < 2) kstr_error(family_.tooFewId, family_.tooFewCode);
  nOut = 1;
  OBInterface* inst = handleArg(ins, 0);
  if (!modelOf(inst)) kstr_error(family_.notModelId, family_.notModelCode);
  // The family stores the coded message value, which is cast back to Code for createChild.
  CreatedInstance child(createChild(family_.className, inst, nIn, ins, family_.creationId,
                                    static_cast<Code>(family_.creationCode)));
  // The family's wiring function places the child, for example addEventBelowModel for events.
  family_.wire(child.get(), inst);
  outs[0] = child.keep();
}

// The Family fields, in order: method name, class name, too-few-arguments id and code,
// invalid-first-argument id and code, creation-error id and code, and the wiring function.
Model_addevent_MI::Model_addevent_MI()
    : Model_addExpressionChild_MI(Family{
          "addevent", "Event", "Kestrion:ADDEVENT_TOOFEWARGS", kstr::code(Code::KS_ADDEVENT_TOOFEWARGS),
          "Kestrion:ADDEVENT_INVALID_FIRSTARG", kstr::code(Code::KS_ADDEVENT_INVALID_FIRSTARG),
          "Kestrion:ADDEVENT_ERROR", kstr::code(Code::KS_ADDEVENT_ERROR), &addEventBelowModel}) {}

Model_addrule_MI::Model_addrule_MI()
    : Model_addExpressionChild_MI(Family{
          "addrule", "Rule", "Kestrion:ADDRULE_TOOFEWARGS", kstr::code(Code::KS_ADDRULE_TOOFEWARGS),
          "Kestrion:ADDRULE_INVALID_FIRSTARG", kstr::code(Code::KS_ADDRULE_INVALID_FIRSTARG),
          "Kestrion:ADDRULE_ERROR", kstr::code(Code::KS_ADDRULE_ERROR), &addRuleBelowModel}) {}

// --- addparameter --------------------------------------------------------------------------

template <class Container>
ModelContainer_addparameter_MI<Container>::ModelContainer_addparameter_MI() {
  setName("addparameter");
  addMethodSignature(addSignature());
}

template <class Container>
void ModelContainer_addparameter_MI<Container>::invoke(OBMethodSignature*, int& nOut, void* outs[],
                                                       int nIn, void* const ins[]) {
  if (nIn < 2) fail("Kestrion:ADDPARAMETER_TOOFEWARGS", Code::KS_ADDPARAMETER_TOOFEWARGS);
  nOut = 1;
  OBInterface* inst = handleArg(ins, 0);
  if (!isText(arrayArg(ins, 1))) fail("Kestrion:ADDPARAMETER_INVALIDNAME", Code::KS_ADDPARAMETER_INVALIDNAME);
  const std::string name = qxArrayToTrimmedString(arrayArg(ins, 1));
  try {
    // Any ErrorIdException from the name check is replaced below by one carrying this method's own
    // id and a fixed text.
    BParameter::errorForInvalidNameStatic(name, nullptr);
  } catch (const ErrorIdException&) {
    throw ErrorIdException("Kestrion:ADDPARAMETER_INVALIDNAME",
                           "Invalid Name. Name cannot be empty, contain brackets, or be 'time'.");
  }
  KelborComponent* container = componentOf(inst);
  // A model checks the name against all its parameters, and a kinetic law only against its own.
  // Any other container type is refused before anything is made.
  switch (getKestrionObjectEnumType(inst)) {
    case kstr::kstrmodel:
      if (static_cast<Kelbor*>(container)->isComponentNameInUse(name, kstr::parameter)) {
        kstr_error("Kestrion:ADDPARAMETER_DUPLICATENAME", kstr::code(Code::KS_ADDPARAMETER_DUPLICATENAME),
                   name.c_str());
      }
      break;
    case kstr::kineticlaw:
      if (static_cast<BKineticLaw*>(container)->isParameterNameInUse(name)) {
        kstr_error("Kestrion:ADDPARAMETER_DUPLICATENAME", kstr::code(Code::KS_ADDPARAMETER_DUPLICATENAME),
                   name.c_str());
      }
      break;
    default:
      fail("Kestrion:ADDPARAMETER_INVALIDMOBJ", Code::KS_ADDPARAMETER_INVALIDMOBJ);
  }
  CreatedInstance child(
      createChild("Parameter", inst, nIn, ins, "Kestrion:ADDPARAMETER_ERROR", Code::KS_ADDPARAMETER_ERROR));
  // The type is read again to choose the wiring: a kinetic law gets the parameter below itself,
  // and a model through attachParameterToModel.
  if (getKestrionObjectEnumType(inst) == kstr::kineticlaw) {
    addParameterBelowKineticLaw(child.get(), inst);
  } else {
    attachParameterToModel(child.get(), inst);
  }
  outs[0] = child.keep();
}

// Explicit instantiations emit the template members defined in this file for both container types.
template class ModelContainer_addparameter_MI<Kelbor>;
template class ModelContainer_addparameter_MI<BKineticLaw>;

// --- addspecies ------------------------------------------------------------------------------

Model_addspecies_MI::Model_addspecies_MI() {
  setName("addspecies");
  addMethodSignature(addSignature());
}

namespace {

// Holds a reference on the compartment a call is forwarded to.
class ForwardTarget {
 public:
  // The reference is taken on construction and released on destruction, so the compartment stays
  // alive through the forwarded call even when it throws; copying is deleted so the release
  // happens once.
  explicit ForwardTarget(OBInterface* target) : target_(target) { target_->getReference(); }
  ~ForwardTarget() { target_->releaseReference(); }
  ForwardTarget(const ForwardTarget&) = delete;
  ForwardTarget& operator=(const ForwardTarget&) = delete;
  OBInterface* get() const { return target_; }

 private:
  OBInterface* target_;
};

}  // namespace

void Model_addspecies_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int nIn,
                                 void* const ins[]) {
  if (nIn < 2) fail("Kestrion:ADDSPECIES_TOOFEWARGS", Code::KS_ADDSPECIES_TOOFEWARGS);
  nOut = 1;
  OBInterface* inst = handleArg(ins, 0);
  Kelbor* model = modelOf(inst);
  if (!model) fail("Kestrion:ADDSPECIES_INVALID_FIRSTARG", Code::KS_ADDSPECIES_INVALID_FIRSTARG);
  if (!isText(arrayArg(ins, 1))) fail("Kestrion:ADDSPECIES_INVALIDNAME", Code::KS_ADDSPECIES_INVALIDNAME);
  // None, one or several compartments in the tree, told without walking it.
  const kstrVector<BCompartment*>& top = *model->getCompartments();
  OBInterface* compartment = nullptr;
  // made is true only when the model had no compartment at all; only then is one named "unnamed"
  // found or added.
  const bool made = top.empty();
  if (made) {
    compartment = findOrAddCompartmentOBI(inst, "unnamed");
  } else if (top.size() > 1 || top.front()->getNumCompartments() > 0) {
    fail("Kestrion:MODEL_ADDSPECIES_MULTIPLE_COMPARTMENTS", Code::KS_MODEL_ADDSPECIES_MULTIPLE_COMPARTMENTS);
  } else {
    compartment = top.front()->getOBI();
  }
  // Reached when findOrAddCompartmentOBI gave no compartment.
  if (!compartment) fail("Kestrion:ADDCOMPARTMENT_ERROR", Code::KS_ADDCOMPARTMENT_ERROR);
  ForwardTarget target(compartment);
  // The compartment class's own addspecies is looked up, and its first signature is used for the
  // call.
  OBMethodInfo* add = target.get()->getClass()->getMethod("addspecies");
  if (!add || add->getMethodSignatures().empty()) {
    throw ErrorIdException("Kestrion:UnknownClass", "The class 'Compartment' has no method 'addspecies'.");
  }
  // The caller's arguments stay as they are: the forwarded call gets its own
  // list with the compartment in the model's place.
  std::vector<void*> forwarded(ins, ins + nIn);
  forwarded[0] = target.get();
  try {
    // The same nOut and outs are passed on, so the compartment's result becomes this method's
    // output.
    add->invoke(add->getMethodSignatures()[0], nOut, outs, nIn, forwarded.data());
  } catch (...) {
    // A refused species takes the compartment made for it along: the model
    // is left as it was.
    if (made) target.get()->destroy(OBDatabaseClient::getInternalClient());
    throw;
  }
}

// --- addreaction ---------------------------------------------------------------------------

Model_addreactioncomponent_MI::Model_addreactioncomponent_MI()
    : manipulator_(std::make_unique<ReactionManipulator>()) {
  setName("addreaction");
  addMethodSignature(addSignature());
}

// Defined here, where ReactionManipulator is a complete type, so the unique_ptr member can delete
// it.
Model_addreactioncomponent_MI::~Model_addreactioncomponent_MI() = default;

namespace {

// The checks of reactant and product lists (and stoichiometries, when
// given), in their fixed order.
void checkSpeciesLists(const qxArray* reactants, const qxArray* products, const qxArray* rstoich,
                       const qxArray* pstoich, bool withStoichiometry) {
  // Order of checks: kinds of the lists, then stoichiometries, then empty cells, then lengths.
  // Thus a bad type is reported before a size mismatch.
  if (!isSpeciesList(reactants)) fail("Kestrion:ADDREACTION_INVALIDREACTANTS", Code::KS_ADDREACTION_INVALIDREACTANTS);
  if (!isSpeciesList(products)) fail("Kestrion:ADDREACTION_INVALIDPRODUCTS", Code::KS_ADDREACTION_INVALIDPRODUCTS);
  if (withStoichiometry) {
    if (!isStoichiometry(rstoich)) fail("Kestrion:ADDREACTION_INVALIDRSTOICH", Code::KS_ADDREACTION_INVALIDRSTOICH);
    if (!isStoichiometry(pstoich)) fail("Kestrion:ADDREACTION_INVALIDPSTOICH", Code::KS_ADDREACTION_INVALIDPSTOICH);
  }
  // An empty cell passed isSpeciesList vacuously, so it is refused here.
  if (qxIsCell(reactants) && qxIsEmpty(reactants)) {
    fail("Kestrion:ADDREACTION_INVALIDREACTANTS", Code::KS_ADDREACTION_INVALIDREACTANTS);
  }
  if (qxIsCell(products) && qxIsEmpty(products)) {
    fail("Kestrion:ADDREACTION_INVALIDPRODUCTS", Code::KS_ADDREACTION_INVALIDPRODUCTS);
  }
  // Without stoichiometries there are no lengths to compare.
  if (!withStoichiometry) return;
  // For example, reactants {'A','B'} with rstoich [1] give 2 against 1 and are refused.
  if (listLength(reactants) != qxGetNumberOfElements(rstoich)) {
    fail("Kestrion:ADDREACTION_SIZEMISMATCH_REACTANTS", Code::KS_ADDREACTION_SIZEMISMATCH_REACTANTS);
  }
  if (listLength(products) != qxGetNumberOfElements(pstoich)) {
    fail("Kestrion:ADDREACTION_SIZEMISMATCH_PRODUCTS", Code::KS_ADDREACTION_SIZEMISMATCH_PRODUCTS);
  }
}

// Counts struct, object and handle array arguments from index from on; the caller uses the count
// to decide whether the remaining arguments pair up.
int countStructsAndObjects(int nIn, void* const ins[], int from) {
  int count = 0;
  for (int i = from; i < nIn; ++i) {
    const qxArray* a = arrayArg(ins, i);
    if (a && (qxIsStruct(a) || qxIsObject(a) || qxIsHandleArray(a))) ++count;
  }
  return count;
}

}  // namespace

// An error after the reaction was made destroys it again: nothing half made
// stays in the model.
void Model_addreactioncomponent_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int nIn,
                                           void* const ins[]) {
  if (nIn < 2) fail("Kestrion:ADDREACTION_TOOFEWARGS", Code::KS_ADDREACTION_TOOFEWARGS);
  nOut = 1;
  OBInterface* inst = handleArg(ins, 0);
  if (!modelOf(inst)) fail("Kestrion:ADDREACTION_INVALID_FIRSTARG", Code::KS_ADDREACTION_INVALID_FIRSTARG);
  const qxArray* second = arrayArg(ins, 1);
  // The second argument must be a text, a cell of texts or a species handle array, whatever form
  // follows.
  if (!isSpeciesList(second)) fail("Kestrion:ADDREACTION_MOREINFO", Code::KS_ADDREACTION_MOREINFO);
  OBClass* cls = requireKestrionClass("Reaction");
  // Made with no construction arrays, below the model.
  OBInterface* made = cls->createInstance(internalClient(), 0, nullptr, inst, 1);
  if (!made) fail("Kestrion:ADDREACTION_ERROR", Code::KS_ADDREACTION_ERROR);
  CreatedInstance child(made);
  auto* reaction = dynamic_cast<BReaction*>(componentOf(made));
  if (!reaction) fail("Kestrion:ADDREACTION_ERROR", Code::KS_ADDREACTION_ERROR);
  // Wired below the model only when creation left it without a parent.
  if (!reaction->getOBIParent()) addReactionBelowModel(made, inst);
  // Four forms are told apart. A lone text is a reaction string. A double vector third means
  // reactants, rstoich, products, pstoich, then pairs. An even count of the rest means a string
  // followed by pairs. Otherwise it is reactant and product lists followed by pairs.
  if (nIn == 2 && isText(second)) {
    manipulator_->setReactionFromString(reaction, qxArrayToStdString(second).c_str());
  } else if (nIn >= 3 && isDoubleVector(arrayArg(ins, 2))) {
    if (nIn < 5) fail("Kestrion:ADDREACTION_MOREINFO", Code::KS_ADDREACTION_MOREINFO);
    // The pairs from index 5 are applied before the lists are checked and set.
    applyPairsOrRaise(made, nIn, 5, ins);
    checkSpeciesLists(second, arrayArg(ins, 3), arrayArg(ins, 2), arrayArg(ins, 4), true);
    manipulator_->setReactantsAndProducts(reaction, second, arrayArg(ins, 3), arrayArg(ins, 2),
                                          arrayArg(ins, 4));
  } else if ((nIn - countStructsAndObjects(nIn, ins, 2)) % 2 == 0) {
    applyPairsOrRaise(made, nIn, 2, ins);
    manipulator_->setReactionFromString(reaction, qxArrayToStdString(second).c_str());
  } else {
    applyPairsOrRaise(made, nIn, 3, ins);
    checkSpeciesLists(second, arrayArg(ins, 2), nullptr, nullptr, false);
    manipulator_->setReactantsAndProducts(reaction, second, arrayArg(ins, 2), nullptr, nullptr);
  }
  // Called only after the reaction's species are set.
  postChildAdded(inst, made, "reaction");
  outs[0] = child.keep();
}

// --- addmodel ------------------------------------------------------------------------------

Model_addmodel_MI::Model_addmodel_MI() {
  setName("addmodel");
  addMethodSignature(addSignature());
  // A second signature takes a handle vector first.
  byVector_ = new OBMethodSignature();
  byVector_->addArgument("handle vector");
  byVector_->addArgument("PELLAM array", true);
  byVector_->addOutput("handle");
  addMethodSignature(byVector_);
}

void Model_addmodel_MI::invoke(OBMethodSignature* matched, int& nOut, void* outs[], int nIn,
                               void* const ins[]) {
  // The deprecation warning is issued on every call, before any check.
  hb_warning_id(hbGetWarningContext(), "Kestrion:AddModelDeprecated",
                kstr::code(Code::KS_ADDMODEL_DEPRECATION_WARNING));
  if (nIn < 2) fail("Kestrion:ADDMODEL_TOOFEWARGS", Code::KS_ADDMODEL_TOOFEWARGS);
  OBInterface* inst = matched == byVector_ ? nullptr : handleArg(ins, 0);
  Kelbor* model = modelOf(inst);
  if (!model) fail("Kestrion:ADDMODEL_INVALID_FIRSTARG", Code::KS_ADDMODEL_INVALID_FIRSTARG);
  nOut = 1;
  if (!isText(arrayArg(ins, 1))) fail("Kestrion:ADDMODEL_INVALIDNAME", Code::KS_ADDMODEL_INVALIDNAME);
  const std::string name = qxArrayToTrimmedString(arrayArg(ins, 1));
  // A name of blanks only trims to empty and is refused.
  if (name.empty()) fail("Kestrion:ADDMODEL_INVALIDNAME", Code::KS_MODEL_INVALIDNAME);
  // Duplicates are looked for only among this model's own sub-models.
  if (isNameInOBIVector(model->getOBIModels(), name)) {
    fail("Kestrion:ADDMODEL_DUPLICATENAME", Code::KS_ADDMODEL_DUPLICATENAME);
  }
  // Only the object and name are passed to creation. The pairs are applied after the move, so they
  // act on the sub-model in its place.
  CreatedInstance child(createChild("Model", inst, 2, ins, "Kestrion:ADDMODEL_ERROR", Code::KS_ADDMODEL_ERROR));
  // The creation put the new model below the root; it moves below this one.
  makeSubModel(child.get(), inst);
  applyPairsOrRaise(child.get(), nIn, 2, ins);
  outs[0] = child.keep();
}
