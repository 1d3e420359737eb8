// The configuration set: names, times, the solver choice and the
// compile-needed aggregation over its option objects.
#include "configsets/KStrConfigurationSet.hpp"

#include <optional>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/Version.hpp>
#include <obk/Exception.hpp>

#include "configsets/KStrSolverConfigSet.hpp"
#include "core/UnitTexts.hpp"
#include "kinetics/UnitMeaning.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"

// A new set starts with the sundials solver type and the running library version.
KStrConfigurationSet::KStrConfigurationSet()
    : solverType_(kstr::solver::sundials), version_(GetKestrionVersion()) {}

KStrConfigurationSet::~KStrConfigurationSet() = default;

// The own flag is asked first, then the option objects. Of the solver options, only those filed
// under the current solver type's key are asked.
bool KStrConfigurationSet::getCompileNeeded() const {
  if (KStrConfigurationSetApi::getCompileNeeded()) return true;
  if (sensitivity_ && sensitivity_->getCompileNeeded()) return true;
  if (compile_ && compile_->getCompileNeeded()) return true;
  if (runtime_ && runtime_->getCompileNeeded()) return true;
  KStrSolverConfigSetApi* solver = getSolverOptionsByKey(kstr::solver::optionsKey(solverType_));
  if (solver && solver->getCompileNeeded()) return true;
  return distributed_ && distributed_->getCompileNeeded();
}

void KStrConfigurationSet::setCompileNeeded(bool needed) {
  if (!needed) {
    if (sensitivity_) sensitivity_->setCompileNeeded(false);
    if (compile_) compile_->setCompileNeeded(false);
    if (runtime_) runtime_->setCompileNeeded(false);
    if (distributed_) distributed_->setCompileNeeded(false);
    // Clears only the current solver's options, the same ones getCompileNeeded asks.
    if (KStrSolverConfigSetApi* solver = getSolverOptions()) solver->setCompileNeeded(false);
  }
  KStrConfigurationSetApi::setCompileNeeded(needed);
}

void KStrConfigurationSet::setName(const std::string& name) {
  // Both name checks come before the model is asked, so a refused name leaves the model and name_
  // untouched.
  if (name.empty()) {
    throw ErrorIdException("Kestrion:InvalidConfigsetName", "A configuration set must have a name.");
  }
  if (name == "active") {
    throw ErrorIdException("Kestrion:ActiveReservedConfigSetName",
                           "Cannot name a configuration set 'active', this is a reserved name.");
  }
  // The model is given the old and new names before name_ changes; if it refuses, name_ keeps the
  // old value.
  if (model_) model_->updateCSName(name_, name);
  name_ = name;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setSolverType(int type) {
  solverType_ = type;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setStartTime(double time) {
  startTime_ = time;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setStopTimeType(int type) {
  stopTimeType_ = type;
  setCompileNeeded(true);
}

const char* KStrConfigurationSet::getTimeUnits() const {
  if (model_) return model_->getTimeUnits().c_str();
  // An unattached set that never had a unit reports "second".
  return timeUnits_.empty() ? "second" : timeUnits_.c_str();
}

void KStrConfigurationSet::setTimeUnits(const char* units) {
  // A copy: units may point into the text it replaces.
  const std::string fresh = units ? units : "";
  // An attached set hands the change to its model without its own unit check and without marking
  // itself compile-needed.
  if (model_) {
    model_->changeTimeUnits(fresh);
    return;
  }
  if (!kstr::units::isUnitOfTime(fresh)) {
    kstr_error("Kestrion:InvalidTimeUnits", kstr::code(kstr::MessageCode::KS_INVALID_TIME_UNITS), fresh.c_str(),
               getTimeUnits());
  }
  timeUnits_ = fresh;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setTimesGivenIn(const std::string& units) {
  if (units.empty()) return;
  if (!model_) {
    setTimeUnits(units.c_str());
    return;
  }
  const std::string& into = model_->getTimeUnits();
  // When no factor links units to the model's unit, or it means the same, the times stay as they
  // are and no warning is given.
  const std::optional<double> factor = kstr::units::factorBetween(units, into);
  if (!factor || kstr::units::isSameMeaningFactor(*factor) || !scaleTimes(*factor)) return;
  const std::string shown = kstr::units::factorText(*factor);
  hb_warning_id(hbGetWarningContext(), "Kestrion:ConfigSetTimesConverted",
                kstr::code(kstr::MessageCode::KS_CONFIG_SET_TIMES_CONVERTED), name_.c_str(), units.c_str(),
                into.c_str(), shown.c_str());
}

bool KStrConfigurationSet::scaleTimes(double factor) {
  const double start = startTime_;
  const double stop = stopTime_;
  // With factor 60, a start of 2 becomes 120, and a stop of 10 becomes 600 only when stopTimeType_
  // is 0; a start of 0 stays 0, so it does not count as changed.
  startTime_ *= factor;
  // A stop time that counts logs or wall-clock seconds is no model time.
  if (stopTimeType_ == 0) stopTime_ *= factor;
  bool changed = startTime_ != start || stopTime_ != stop;
  if (auto* ode = dynamic_cast<KStrODESolverConfigSet*>(getSolverOptionsByKey(kstr::solver::sundials))) {
    // ode->scaleTimes comes first in the expression, so the ODE times are scaled even when changed
    // is already true.
    changed = ode->scaleTimes(factor) || changed;
  }
  setCompileNeeded(true);
  return changed;
}

void KStrConfigurationSet::setModel(Kelbor* model) {
  // Leaving a model, the set keeps the model's unit as the one its times are given in.
  if (model_ && !model) timeUnits_ = model_->getTimeUnits();
  // Read before model_ changes: a set moved straight from one model to another gets "", so its
  // times are not converted.
  const std::string givenIn = model_ ? std::string() : timeUnits_.str();
  model_ = model;
  if (!model_) return;
  // The set's own unit is cleared while it is attached, because getTimeUnits then reports the
  // model's unit.
  timeUnits_ = std::string();
  setTimesGivenIn(givenIn);
}

void KStrConfigurationSet::setActive(bool active) {
  active_ = active;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setDebugMode(bool on) {
  debugMode_ = on;
  setCompileNeeded(true);
}

KStrSolverConfigSetApi* KStrConfigurationSet::getSolverOptions() {
  return getSolverOptionsByKey(kstr::solver::optionsKey(solverType_));
}

// The lookup is const and finds nothing for a key that was never filed.
KStrSolverConfigSetApi* KStrConfigurationSet::getSolverOptionsByKey(int key) const {
  auto found = solverOptions_.find(key);
  return found == solverOptions_.end() ? nullptr : found->second;
}

void KStrConfigurationSet::setCompileOptions(KStrCompileConfigSetApi* options) {
  compile_ = options;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setRuntimeOptions(KStrRuntimeConfigSetApi* options) {
  runtime_ = options;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setDistributedOptions(KStrDistributedConfigSetApi* options) {
  distributed_ = options;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setSensitivityAnalysisOptions(KStrSensitivityAnalysisConfigSetApi* options) {
  sensitivity_ = options;
  setCompileNeeded(true);
}

void KStrConfigurationSet::setSolverOptions(KStrSolverConfigSetApi* options) {
  // A null object files nothing but still marks the set compile-needed.
  if (options) solverOptions_[kstr::solver::optionsKey(options->getSolverType())] = options;
  setCompileNeeded(true);
}
