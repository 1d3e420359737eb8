// The solver options: stochastic settings, tau-leaping tolerances and the
// ODE settings with the MaxStep check.
#include "configsets/KStrSolverConfigSet.hpp"

#include <ks_utils/Errors.hpp>
#include <qx/qx.hpp>

#include "model/MessageCatalog.hpp"

namespace {

// A persistent duplicate of an array, or null.
qxArray* persistentCopy(const qxArray* array) {
  // A null source gives a null result, so copying from an object with no array clears the
  // destination's array.
  if (!array) return nullptr;
  qxArray* copy = qxDuplicateArray(array);
  qxSetArrayScope(copy, 0);
  return copy;
}

// Replaces an owned array; the same array again changes nothing.
void replaceArray(qxArray*& slot, qxArray* fresh) {
  // Without this check, passing in the array already held would destroy it while the slot still
  // points to it.
  if (slot == fresh) return;
  qxArray* old = slot;
  slot = fresh;
  qxDestroyArray(old);
}

}  // namespace

// --- stochastic --------------------------------------------------------------------

template <class Api>
KStrStochSolverConfigSet<Api>::~KStrStochSolverConfigSet() {
  qxDestroyArray(randomState_);
}

template <class Api>
void KStrStochSolverConfigSet<Api>::setRandomState(qxArray_tag* state) {
  // The object takes ownership of the passed array and destroys the one it held before. Passing
  // the held array again only marks compile needed.
  replaceArray(randomState_, state);
  this->setCompileNeeded(true);
}

template <class Api>
void KStrStochSolverConfigSet<Api>::copyStochasticFrom(const KStrStochSolverConfigSet& other) {
  // The duplicate is made before the old array is destroyed, so copying an object from itself
  // still leaves it with a valid array.
  replaceArray(randomState_, persistentCopy(other.randomState_));
  logDecimation_ = other.logDecimation_;
  this->setCompileNeeded(true);
}

// These explicit instantiations let the template members defined in this file be used for the
// three stochastic Api types.
template class KStrStochSolverConfigSet<KStrSSASolverConfigSetApi>;
template class KStrStochSolverConfigSet<KStrExplTauSolverConfigSetApi>;
template class KStrStochSolverConfigSet<KStrImplTauSolverConfigSetApi>;

void KStrExplTauSolverConfigSet::setErrorTolerance(double tolerance) {
  errorTolerance_ = tolerance;
  setCompileNeeded(true);
}

void KStrExplTauSolverConfigSet::copyValuesFrom(const KStrExplTauSolverConfigSet& other) {
  // The stochastic copy has already marked compile needed, so the tolerance assigned after it is
  // covered by that flag.
  copyStochasticFrom(other);
  errorTolerance_ = other.errorTolerance_;
}

void KStrImplTauSolverConfigSet::setAbsoluteTolerance(double tolerance) {
  absoluteTolerance_ = tolerance;
  setCompileNeeded(true);
}

void KStrImplTauSolverConfigSet::setErrorTolerance(double tolerance) {
  errorTolerance_ = tolerance;
  setCompileNeeded(true);
}

void KStrImplTauSolverConfigSet::setMaxIterations(int iterations) {
  maxIterations_ = iterations;
  setCompileNeeded(true);
}

// As in the explicit-tau copy, the compile-needed flag comes from copyStochasticFrom; the three
// fields below do not set it again.
void KStrImplTauSolverConfigSet::copyValuesFrom(const KStrImplTauSolverConfigSet& other) {
  copyStochasticFrom(other);
  absoluteTolerance_ = other.absoluteTolerance_;
  errorTolerance_ = other.errorTolerance_;
  maxIterations_ = other.maxIterations_;
}

// --- ODE ----------------------------------------------------------------------------------

KStrODESolverConfigSet::~KStrODESolverConfigSet() {
  // Both arrays are owned, whether they were set directly or duplicated in copyValuesFrom.
  qxDestroyArray(tSpan_);
  qxDestroyArray(maxStep_);
}

void KStrODESolverConfigSet::setRelativeTolerance(double tolerance) {
  relativeTolerance_ = tolerance;
  setCompileNeeded(true);
}

void KStrODESolverConfigSet::setAbsoluteTolerance(double tolerance) {
  absoluteTolerance_ = tolerance;
  setCompileNeeded(true);
}

void KStrODESolverConfigSet::setMaxStep(qxArray_tag* maxStep) {
  // The held array is excluded here because replaceArray would otherwise destroy it a second time.
  // For example, a 0x0 array is freed and MaxStep is cleared.
  if (maxStep && maxStep != maxStep_ && qxIsEmpty(maxStep)) {
    qxDestroyArray(maxStep);
    maxStep = nullptr;
  }
  // Re-setting the held array skips validation; it was already checked when first stored.
  if (maxStep && maxStep != maxStep_) {
    // A scalar 0.5 passes; 0, -1, NaN, a complex value or a 1x2 array all fail.
    const bool valid = qxIsNumeric(maxStep) && qxIsScalar(maxStep) && !qxIsComplex(maxStep) &&
                       qxGetScalar(maxStep) > 0.0 && !qxIsNaN(qxGetScalar(maxStep));
    // The error is raised before replaceArray, so maxStep_ keeps its old value.
    if (!valid) kstr_error("Kestrion:InvalidMaxStep", kstr::code(kstr::MessageCode::KS_InvalidMaxStep));
  }
  replaceArray(maxStep_, maxStep);
  setCompileNeeded(true);
}

void KStrODESolverConfigSet::setTSpan(qxArray_tag* tSpan) { replaceArray(tSpan_, tSpan); }

void KStrODESolverConfigSet::setNonNegative(const int32_t* values, int32_t count) {
  // Null values or a count of 0 or less give an empty vector. A count of 3 copies values[0]
  // through values[2].
  std::vector<int32_t> fresh(values, values + (values && count > 0 ? count : 0));
  nonNegative_.swap(fresh);
  setCompileNeeded(true);
}

void KStrODESolverConfigSet::setSensitivityAnalysis(bool on) {
  sensitivityAnalysis_ = on;
  setCompileNeeded(true);
}

void KStrODESolverConfigSet::setInitialStep(double value) {
  initialStep_ = value;
  setCompileNeeded(true);
}

namespace {

// Multiplies every element of a real numeric array of doubles; leaves any
// other array as it is.  True when an element changed.
bool scaleArray(qxArray* array, double factor) {
  // An integer or complex array is left untouched and counts as unchanged.
  if (!array || !qxIsDouble(array) || qxIsComplex(array)) return false;
  double* values = qxGetPr(array);
  const size_t count = qxGetNumberOfElements(array);
  bool changed = false;
  for (size_t i = 0; values && i < count; ++i) {
    const double before = values[i];
    values[i] *= factor;
    // A change is detected per element, so a factor of 1 or an all-zero array reports no change.
    // For example, [0 10] scaled by 60 becomes [0 600] and returns true.
    changed = changed || values[i] != before;
  }
  return changed;
}

}  // namespace

bool KStrODESolverConfigSet::scaleTimes(double factor) {
  const bool span = scaleArray(tSpan_, factor);
  const bool maxStep = scaleArray(maxStep_, factor);
  const double initialStep = initialStep_;
  // Only a positive step is scaled; the automatic -1 and a 0 stay as they are.
  if (initialStep_ > 0.0) initialStep_ *= factor;
  // Compile needed is marked even when the return value is false.
  setCompileNeeded(true);
  // Example: with no TSpan and no MaxStep, an InitialStep of 0.1 and a factor of 1000 gives 100,
  // and the call returns true.
  return span || maxStep || initialStep_ != initialStep;
}

void KStrODESolverConfigSet::copyValuesFrom(const KStrODESolverConfigSet& other) {
  solverType_ = other.solverType_;
  relativeTolerance_ = other.relativeTolerance_;
  absoluteTolerance_ = other.absoluteTolerance_;
  normControl_ = other.normControl_;
  refine_ = other.refine_;
  stats_ = other.stats_;
  initialStep_ = other.initialStep_;
  // Each object gets its own persistent duplicate, so destroying one never frees the other's
  // array.
  replaceArray(maxStep_, persistentCopy(other.maxStep_));
  bdf_ = other.bdf_;
  maxOrder_ = other.maxOrder_;
  replaceArray(tSpan_, persistentCopy(other.tSpan_));
  nonNegative_ = other.nonNegative_;
  sensitivityAnalysis_ = other.sensitivityAnalysis_;
  setCompileNeeded(true);
}
