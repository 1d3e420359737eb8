// The fixture of the random-edit driver's tests: the model host tests'
// fixture with the process-wide tables the driver's edits grow grown first.
#pragma once

#include "ModelHostFixture.hpp"
#include "support/ModelEditDriver.hpp"

class ModelEditTest : public ModelHostTest {
 protected:
  // The first kinetic laws of the process grow process-wide tables (memory
  // blocks), and the reaction parsers' lists of terms (of equations, and of
  // species added to a reaction) grow to the most terms they have read: a
  // model with laws, a reaction of two reactants and a product added is
  // made and deleted before the leak check's count of blocks is taken; the
  // host values it used go with the host.
  void SetUp() override {
    ModelHostTest::SetUp();
    const std::string warmUp = kstr::testing::encodeModelEdits(
        "addcompartment - \"cell\"\naddspecies compartment#0 \"S\"\naddreaction - \"A -> null\"\n"
        "addreaction - \"A -> null\"\naddkineticlaw reaction#0 \"MassAction\"\n"
        "addkineticlaw reaction#1 \"Henri-Michaelis-Menten\"\naddparameter kineticlaw#0 \"kf\"\n"
        "addparameter kineticlaw#1 \"Vm\"\naddparameter kineticlaw#1 \"Km\"\n"
        "setvariables kineticlaw#0 \"kf\" \"kf\"\nsetvariables kineticlaw#1 \"Vm\" \"Km\"\n"
        "addreaction - \"A + B -> null\"\naddproduct reaction#0 \"B\"\n");
    kstr::testing::runModelEdits(host(), reinterpret_cast<const uint8_t*>(warmUp.data()), warmUp.size(), {});
    host().clearLogs();
    startHealth_.hbBlocks = TestHost::health().hbBlocks;
  }
};
