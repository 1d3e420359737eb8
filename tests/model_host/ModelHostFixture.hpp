// The fixture of the Model and Root host-class tests: the shared started
// engine and leak check, with helpers to make models and name components.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sv/sv.hpp>
#include <sv/sv_test.hpp>

#include "configsets/Configset.hpp"
#include "support/EngineHostFixture.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/Variant.hpp"

class ModelHostTest : public EngineHostTest {
 protected:
  OBInterface* model(std::initializer_list<qxArray*> args = {}) { return host().construct("Model", args); }
  OBInterface* model(const char* name) { return model({host().str(name)}); }

  // A method call that returns one handle.
  OBInterface* add(OBInterface* object, const char* method, std::initializer_list<qxArray*> args) {
    return one(object, method, args);
  }

  static std::string nameOf(const OBInterface* instance) { return componentOf(instance)->getName(); }

  // Kinetic laws fill process-wide caches on first use: a mass-action law
  // with a parameter, made and deleted, fills them before the leak check's
  // starting point.
  void fillLawCaches() {
    OBInterface* m = model("warm-up");
    OBInterface* law = add(add(m, "addreaction", {host().str("A -> B")}), "addkineticlaw", {host().str("MassAction")});
    add(law, "addparameter", {host().str("kf")});
    host().set(law, "ParameterVariableNames", host().str("kf"));
    host().destroy(m);
    host().clearLogs();
    startHealth_.hbBlocks = TestHost::health().hbBlocks;
  }

  // The first mass-action and enzyme laws fill process-wide caches: made
  // once (by makeLaws) on a host that is then started afresh, they leave the
  // leak check only what the test leaves.
  void warmUpLaws(const std::function<void()>& makeLaws) {
    makeLaws();
    host().call(getOBIRoot(), "reset");
    host_.reset();
    startHost();
    startHealth_ = TestHost::health();
  }
};
