// The host class "SBMLReadWrite" and its three methods.
#include "sbml/SBMLReadWriteOBC.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <ks_utils/Errors.hpp>

#include "core/Application.hpp"
#include "host/Host.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "sbml/SBMLReadWriteService.hpp"
#include "core/HostBoundary.hpp"

namespace {

// Gives the argument at that index when the call passed that many, or null otherwise; sbmlread and
// sbmlwrite then return with no output, and qesbmlvalidate validates "" instead.
const char* textArg(void* const ins[], int nIn, int index) {
  return index < nIn ? static_cast<const char*>(ins[index]) : nullptr;
}

}  // namespace

// Registers the class with a constructor that takes no arguments and three methods, each wrapped
// in HostGuarded.
SBMLReadWriteOBC::SBMLReadWriteOBC() {
  setName("SBMLReadWrite");
  setClassQueries(false, false);
  addConstructorSignature(new OBMethodSignature());
  addMethod(new HostGuarded<SBML_read_MI>());
  addMethod(new HostGuarded<SBML_write_MI>());
  addMethod(new HostGuarded<SBML_sbmlvalidate_MI>());
}

// Every instance wraps the same SBMLReadWriteService instance, so the constructor's arguments are
// not used.
OBInterface* SBMLReadWriteOBC::createInstance(OBDatabaseClient*, int, void* const[], OBInterface*, int) {
  return new OBInterface(&SBMLReadWriteService::instance(), getSBMLReadWriteOBClass());
}

// Clears the component object, which all instances share, before the instance goes.
void SBMLReadWriteOBC::destroyInstance(OBInterface* inst) {
  if (inst->getComponentObject()) inst->setComponentObject(nullptr);
}

OBClass* getSBMLReadWriteOBClass() {
  // A function-local static, so the class is registered with the host only on the first call, and
  // each later call returns that same class.
  static OBClass* cls = [] {
    OBClass* made = registerHostClass(new HostGuarded<SBMLReadWriteOBC>());
    registerNonComponentClass(made);
    return made;
  }();
  return cls;
}

// --- sbmlread -------------------------------------------------------------------------

SBML_read_MI::SBML_read_MI() {
  setName("sbmlread");
  addMethodSignature(new OBMethodSignature({"handle", "string"}, {"handle"}));
  // Kept so that invoke can tell, by comparing pointers, whether the call passed the options array
  // as ins[2].
  withOptions_ = new OBMethodSignature({"handle", "string", "PELLAM array"}, {"handle"});
  addMethodSignature(withOptions_);
}

void SBML_read_MI::invoke(OBMethodSignature* matched, int& nOut, void* outs[], int nIn, void* const ins[]) {
  const char* text = textArg(ins, nIn, 1);
  if (!text) return;
  const auto* options = matched == withOptions_ ? static_cast<const qxArray*>(ins[2]) : nullptr;
  OBInterface* model = SBMLReadWriteService::instance().readSBMLModel(text, options);
  // The model is below the root, which holds it; the result lends it.
  outs[0] = model;
  nOut = 1;
  model->releaseReference();
}

// --- sbmlwrite ------------------------------------------------------------------------

SBML_write_MI::SBML_write_MI() {
  setName("sbmlwrite");
  addMethodSignature(new OBMethodSignature({"handle", "handle", "string"}));
  addMethodSignature(new OBMethodSignature({"handle", "handle", "string", "bool"}));
  // The two-argument form returns the model's SBML text instead of writing a file.
  toText_ = new OBMethodSignature({"handle", "handle"}, {"string"});
  addMethodSignature(toText_);
}

void SBML_write_MI::invoke(OBMethodSignature* matched, int& nOut, void* outs[], int nIn, void* const ins[]) {
  auto* model = static_cast<OBInterface*>(ins[1]);
  // Checked before the forms split, so both the text and the file writes refuse a handle that is
  // not a model.
  if (!kelborFromHandle(model)) {
    throw ErrorIdException("Kestrion:InvalidModel", "The second argument must be a Kestrion model object.");
  }
  SBMLReadWriteService& service = SBMLReadWriteService::instance();
  if (matched == toText_) {
    outs[0] = service.writeSBMLModelToText(model).release();
    nOut = 1;
    return;
  }
  const char* file = textArg(ins, nIn, 2);
  if (!file) return;
  // True only when a fourth argument is passed, is not null and its byte is nonzero; the
  // three-argument form always gives false.
  const bool withoutUnits = nIn > 3 && ins[3] && *static_cast<const uint8_t*>(ins[3]) != 0;
  service.writeSBMLModelToFile(model, file, withoutUnits);
}

// --- qesbmlvalidate -------------------------------------------------------------------

SBML_sbmlvalidate_MI::SBML_sbmlvalidate_MI() {
  setName("qesbmlvalidate");
  addMethodSignature(
      new OBMethodSignature({"handle", "string"}, {"string vector", "string vector", "string vector"}));
}

void SBML_sbmlvalidate_MI::invoke(OBMethodSignature*, int& nOut, void* outs[], int nIn, void* const ins[]) {
  // Held by unique_ptr so that all three vectors are freed if the validation raises; the outputs
  // own them only once it returns.
  auto fatals = std::make_unique<StringVector>();
  auto errors = std::make_unique<StringVector>();
  auto warnings = std::make_unique<StringVector>();
  const char* file = textArg(ins, nIn, 1);
  SBMLReadWriteService::instance().validateSBMLFile(file ? file : "", *fatals, *errors, *warnings);
  outs[0] = fatals.release();
  outs[1] = errors.release();
  outs[2] = warnings.release();
  nOut = 3;
}
