// Helpers of the SBML test fixture.
#include "SbmlHostFixture.hpp"

#include <interp/interp.hpp>

#include "core/KelborComponent.hpp"
#include "kinetics/BLibrary.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/BQuorvixRoot.hpp"

namespace sbmltest {

// Compares each recorded warning's id exactly against the identifier, so an id with no warnings
// counts zero.
size_t SbmlHostTest::warningCount(const std::string& id) const {
  size_t count = 0;
  for (const hbRecordedWarning& w : host_->warnings()) count += w.id == id ? 1 : 0;
  return count;
}

std::vector<std::string> SbmlHostTest::warningTexts(const std::string& id) const {
  std::vector<std::string> texts;
  for (const hbRecordedWarning& w : host_->warnings()) {
    if (w.id == id) texts.push_back(w.text);
  }
  return texts;
}

// Asks the service for three outputs, and turns each output's cells into text in cell order,
// giving one list per output.
std::vector<std::vector<std::string>> SbmlHostTest::validate(const std::string& path) {
  std::vector<qxArray*> out = host().call(service(), "qesbmlvalidate", {host().str(path.c_str())}, 3);
  std::vector<std::vector<std::string>> lists;
  for (qxArray* list : out) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < qxGetNumberOfElements(list); ++i) texts.push_back(textOf(qxGetCell(list, i)));
    lists.push_back(texts);
  }
  return lists;
}

void SbmlHostTest::removeUserUnits() {
  host().call(getOBIRoot(), "reset");
  std::vector<std::string> names;
  // Every name is gathered first, so no removal runs while the library's list of units is being
  // walked.
  for (const BUnitWrapper* u : BQuorvixRoot::getInstance()->getLibrary(1)->getUnits()) names.push_back(u->getName());
  for (const std::string& name : names) {
    host().call(getOBIRoot(), "removefromlibrary", {host().str("unit"), host().str(name.c_str())});
  }
}

void SbmlUserUnitTest::SetUp() {
  // Runs once per process, as a function-local static is initialized only on the first SetUp.
  // Every later SetUp skips it, so the user library's storage has already grown before any test's
  // health is taken.
  static const bool warmed = [] {
    TestHost warm;
    warm.start();
    OBInterface* rw = warm.construct("SBMLReadWrite");
    const std::string text = l2v1(
        "<listOfUnitDefinitions><unitDefinition id=\"warm\"><listOfUnits><unit kind=\"mole\" exponent=\"3\"/>"
        "</listOfUnits></unitDefinition></listOfUnitDefinitions><listOfParameters><parameter id=\"p\" "
        "value=\"1\" units=\"warm\"/></listOfParameters>");
    warm.call(rw, "sbmlread", {warm.str(text.c_str()), warm.cell({warm.str("stream")})}, 1);
    // A unit that a component uses cannot be removed: the models go first.
    warm.call(getOBIRoot(), "reset");
    warm.call(getOBIRoot(), "removefromlibrary", {warm.str("unit"), warm.str("warm")});
    warm.release(rw);
    return true;
  }();
  (void)warmed;
  // Comes after the warm-up, so the start health that the base SetUp records already includes what
  // the warm-up grew.
  SbmlHostTest::SetUp();
}

void SbmlUserUnitTest::TearDown() {
  // Units go before the base TearDown, so its leak check does not count them as left alive.
  removeUserUnits();
  SbmlHostTest::TearDown();
}

BLibrary* SbmlUserUnitTest::userLibrary() { return BQuorvixRoot::getInstance()->getLibrary(1); }

OBInterface* SbmlUserUnitTest::addUserUnit(const char* name, const char* composition, double multiplier) {
  OBInterface* u = host().construct("Unit", {host().str(name), host().str(composition), host().num(multiplier)});
  host().call(getOBIRoot(), "addtolibrary", {host().handle(u)}, 1);
  // The test's hold is given back here; the pointer returned stays usable only because the user
  // library holds the unit.
  host().release(u);
  return u;
}

std::map<std::pair<std::string, std::string>, double> SbmlHostTest::engineNets(OBInterface* model, bool byName) {
  const auto label = [byName](const KelborComponent* component) {
    return byName ? component->getName() : std::string(component->getID());
  };
  OBInterface* calls = host().construct("matrixCallObj");
  qxArray* order = host().call(calls, "getSpecParamsCompileOrder", {host().handle(model)}, 1).at(0);
  qxArray* matrix = host().call(calls, "getStoichMatrix", {host().handle(model)}, 1).at(0);
  host().release(calls);
  qxArray* reactions = host().get(model, "Reactions");
  std::map<std::pair<std::string, std::string>, double> nets;
  // The matrix is compressed by column: column c (reaction c) holds entries jc[c] up to jc[c+1],
  // and ir[k] is the entry's row in the compile order. For example, jc = {0,2,3} gives reaction 0
  // entries 0 and 1, and reaction 1 entry 2. A null jc leaves the map empty.
  const size_t* jc = matrix->get_jc();
  for (size_t c = 0; jc && c < qxGetN(matrix); ++c) {
    const std::string reaction = label(componentOf(static_cast<OBInterface*>(qxGetHandle(reactions, c))));
    for (size_t k = jc[c]; k < jc[c + 1]; ++k) {
      const auto* species = componentOf(static_cast<OBInterface*>(qxGetHandle(order, matrix->get_ir()[k])));
      // Zero coefficients are left out, so a species that a reaction produces and consumes equally
      // has no entry.
      if (matrix->get_pdata()[k] != 0.0) nets[{label(species), reaction}] = matrix->get_pdata()[k];
    }
  }
  return nets;
}

size_t SbmlHostTest::modelCount() {
  return qxGetNumberOfElements(host().get(getOBIRoot(), "Models"));
}

std::vector<OBInterface*> SbmlHostTest::children(OBInterface* model, const char* type) {
  qxArray* args[3] = {host().handle(model), host().str("type"), host().str(type)};
  qxArray* out[1] = {nullptr};
  // Calls "kstrselect" directly rather than through host().call, so the output is handed to the
  // host with own() to be held with its other arrays.
  inCallFcn(1, out, 3, args, "kstrselect");
  host().own(out[0]);
  std::vector<OBInterface*> found;
  for (size_t i = 0; i < qxGetNumberOfElements(out[0]); ++i) {
    found.push_back(static_cast<OBInterface*>(qxGetHandle(out[0], i)));
  }
  return found;
}

std::vector<std::string> SbmlHostTest::names(OBInterface* model, const char* type) {
  std::vector<std::string> result;
  for (OBInterface* h : children(model, type)) result.push_back(componentOf(h)->getName());
  return result;
}

}  // namespace sbmltest
