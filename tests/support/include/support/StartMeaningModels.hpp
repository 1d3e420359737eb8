// Random models built through the test host as a user's script builds them,
// each with what the engine means at its start (SbmlStartMeaning.hpp): species
// in amounts and concentrations of user units with multipliers, molecule,
// item, mole per litre; compartments in millilitres, some inside others and
// some sized by a rule (at the start, over time or at all times);
// parameters with units;
// mass-action laws with a parameter of their own and user rates; rules of
// every type naming species, parameters, law parameters (qualified) and
// reactions; initial assignments calling min, max, mod, rem, sign, round and
// fix; events.  Every choice comes from a Draws, so that a seed (or a
// fuzzer's bytes) gives the same model again.
#pragma once

#include <string>
#include <vector>

#include "support/RandomFormulas.hpp"
#include "support/SbmlStartMeaning.hpp"

class OBInterface;
class TestHost;

namespace startmeaning {

// A model built and what the engine means at its start.
struct BuiltModel {
  OBInterface* model = nullptr;
  sbmlmeaning::EngineStart start;
  // The write is asked for without unit definitions.
  bool withoutUnitDefinitions = false;
  // A line that says how the model was built, for a failure's message.
  std::string summary;
};

// The user units the models use, added to the library (once per host
// session); removeUnits takes them out again.
void addUnits(TestHost& host);
void removeUnits(TestHost& host);

// Adds an event of the trigger and event functions to the model, with the
// name; null when the engine refuses it.
OBInterface* addEvent(TestHost& host, OBInterface* model, const std::string& name, const std::string& trigger,
                      const std::vector<std::string>& functions);

// Builds one model from the draws.  Parts the engine refuses are left out of
// the model and of its meaning.
BuiltModel buildModel(TestHost& host, randomformulas::Draws& draws);

// Writes the model as a user's script does ("sbmlwrite" to text, or to a
// file with the flag that writes no unit definitions) and gives the text and
// the warnings of the write.
std::string writeModel(TestHost& host, OBInterface* service, const BuiltModel& built, const std::string& file,
                       std::vector<sbmlmeaning::Warning>& warnings);

}  // namespace startmeaning
