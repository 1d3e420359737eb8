// The configuration set: a model's named record of the simulation's solver
// choice, times, units and flags, pointing to its option objects, and the
// compile-needed aggregation over them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/ComponentKind.hpp"
#include "core/KelborComponent.hpp"
#include "core/UnitTexts.hpp"

class OBInterface;
class Vector;

// The set is a component as well, so that every host path that asks an
// instance for its component finds one; it belongs to no component kind.
class KELBOR_API KStrConfigurationSet : public KelborComponent, public KStrConfigurationSetApi {
 public:
  KStrConfigurationSet();
  KStrConfigurationSet(const KStrConfigurationSet&) = delete;
  KStrConfigurationSet& operator=(const KStrConfigurationSet&) = delete;
  ~KStrConfigurationSet() override;

  const char* getType() const override { return "configset"; }
  kstr::bcomptype getEnumType() const override { return kstr::not_a_component; }

  // True when the set's own flag or one of its relevant option objects
  // (sensitivity, compile, runtime, the current solver's, distributed) says
  // so; the options of other solver kinds are not asked.
  bool getCompileNeeded() const override;
  // True sets the own flag only; false clears the same option objects, then
  // the own flag.
  void setCompileNeeded(bool needed) override;

  const std::string& getName() const override { return name_; }
  // "" raises "Kestrion:InvalidConfigsetName" and "active"
  // "Kestrion:ActiveReservedConfigSetName"; an attached set asks its model
  // first (Kelbor::updateCSName raises "Kestrion:ConfigSetNameClash").  A
  // refused name changes nothing.
  void setName(const std::string& name) override;
  int getSolverType() const override { return solverType_; }
  // No range check: the host enum admits only the eleven types.
  void setSolverType(int type);
  const char* getNotes() const override { return KelborComponent::getNotes(); }
  void setNotes(const char* text) { KelborComponent::setNotes(text); }
  double getStartTime() const override { return startTime_; }
  void setStartTime(double time) override;
  double getStopTime() const override { return stopTime_; }
  // Stores only: the stop time does not need a new compilation.
  void setStopTime(double time) override { stopTime_ = time; }
  int getStopTimeType() const override { return stopTimeType_; }
  void setStopTimeType(int type);
  // The time unit of the model the set is attached to (Kelbor::getTimeUnits),
  // whichever set is active; a set attached to no model reports the unit
  // its times are given in ("second" for a set that never had one).
  const char* getTimeUnits() const override;
  // An attached set changes its model's time unit (and so that of every
  // set of the model), with the warning Kelbor::changeTimeUnits gives; a set
  // attached to no model takes it as the unit its times are given in, and
  // converts them when it joins a model.  Null is taken as "".  A text that
  // names no unit of time raises "Kestrion:InvalidTimeUnits" and changes
  // nothing.
  void setTimeUnits(const char* units) override;
  // The set's times (StartTime, StopTime when StopTimeType is
  // simulationTime, the ODE options' TSpan, MaxStep and InitialStep) were
  // given in units: attached, they are converted at once into the model's
  // time unit when it differs in meaning, with the warning
  // "Kestrion:ConfigSetTimesConverted" when a time changes (times that are
  // unset or 0 do not); attached to no model, the set keeps
  // units as theirs until it joins one.  Nothing when units is "".
  void setTimesGivenIn(const std::string& units);
  bool getActive() const override { return active_; }
  void setActive(bool active) override;
  // Attached, the set reports the model's time unit.  Leaving a model, it
  // keeps that unit as the one its times are given in; joining one, it
  // converts its times from the unit it kept, if any (setTimesGivenIn).  A
  // set that kept none (new, or restored) joins with its numbers as they
  // stand.
  void setModel(Kelbor* model) override;
  Kelbor* getModel() const override { return model_; }
  double getVersion() const { return version_; }
  void setVersion(double version) { version_ = version; }
  bool getDebugMode() const { return debugMode_; }
  void setDebugMode(bool on);

  KStrCompileConfigSetApi* getCompileOptions() const override { return compile_; }
  KStrRuntimeConfigSetApi* getRuntimeOptions() const override { return runtime_; }
  KStrSolverConfigSetApi* getSolverOptions() override;
  KStrSensitivityAnalysisConfigSetApi* getSensitivityAnalysisOptions() const override { return sensitivity_; }
  KStrDistributedConfigSetApi* getDistributedOptions() const override { return distributed_; }
  // The options filed under a key (0, 1, 2 or 10), or null.
  KStrSolverConfigSetApi* getSolverOptionsByKey(int key) const;
  OBInterface* getOBI() const override { return KelborComponent::getOBI(); }

  // Each stores the options and marks the set compile-needed.
  void setCompileOptions(KStrCompileConfigSetApi* options);
  void setRuntimeOptions(KStrRuntimeConfigSetApi* options);
  void setDistributedOptions(KStrDistributedConfigSetApi* options);
  void setSensitivityAnalysisOptions(KStrSensitivityAnalysisConfigSetApi* options);
  // Files the options under the key of their solver type, replacing the
  // entry of that key; marks the set compile-needed.
  void setSolverOptions(KStrSolverConfigSetApi* options);
  // Forgets every filed solver options object.
  void clearSolverOptions() { solverOptions_.clear(); }

  // The host handles of the option objects (not owned: the host tree owns
  // the objects, the host glue the references these fields stand for).
  OBInterface* compileHandle = nullptr;
  OBInterface* runtimeHandle = nullptr;
  OBInterface* distributedHandle = nullptr;
  OBInterface* sensitivityHandle = nullptr;
  // The solver options' handles in the order ssa, expltau, impltau, ODE,
  // one external reference each; null until made.
  Vector* solverHandles = nullptr;

 private:
  // Multiplies the times by the factor and marks the set compile-needed;
  // true when a time changed.
  bool scaleTimes(double factor);

  std::string name_;
  int solverType_;
  double startTime_ = 0.0;
  double stopTime_ = 10.0;
  // The unit the times are given in while the set is attached to no model
  // (the one its model counted in when it left, one given to it, a copy's
  // original's); "" when none, and always while attached.  Held among the
  // unit texts in use while it names one.
  kstr::units::HeldUnitText timeUnits_;
  bool active_ = false;
  int stopTimeType_ = 0;
  double version_;
  bool debugMode_ = false;
  Kelbor* model_ = nullptr;
  KStrCompileConfigSetApi* compile_ = nullptr;
  KStrRuntimeConfigSetApi* runtime_ = nullptr;
  std::map<int, KStrSolverConfigSetApi*> solverOptions_;
  KStrDistributedConfigSetApi* distributed_ = nullptr;
  KStrSensitivityAnalysisConfigSetApi* sensitivity_ = nullptr;
};
