// The dose base: units with their checks, the name rule, the target and
// duration parameter in the model, verification, rename propagation and the
// table display of doses.
#include "variants_doses/Dose.hpp"

#include <algorithm>
#include <string_view>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Units.hpp>
#include <obk/Vector.hpp>

#include "core/UnitTexts.hpp"
#include "host/HostHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "variants_doses/ReferenceRename.hpp"

using Code = kstr::MessageCode;
using kstr::variants::modelOfComponent;

// The unit types a dose amount may have, an amount or a mass; setAmountUnits accepts a non-empty
// text only when the unit manager gives it one of these two types.
const uint32_t Dose::fValidAmountUnits[2] = {OVUnits::kUnitTypeAmount, OVUnits::kUnitTypeMass};
// The unit types a dose rate may have, amount per time or mass per time, checked the same way by
// setRateUnits.
const uint32_t Dose::fValidRateUnits[2] = {OVUnits::kUnitTypeAmountPerTime, OVUnits::kUnitTypeMassPerTime};

namespace {

// The setters store and compare this trimmed copy, so " mg " and "mg" count as the same units and
// the same name.
std::string trimmed(const std::string& text) {
  std::string copy = text;
  STDStringHelpers::trimWhitespace(copy);
  return copy;
}

// Accepts the unit text when the type the unit manager reports for it equals one of the first
// count entries of accepted.
bool isUnitOfType(const std::string& units, const uint32_t* accepted, size_t count) {
  const uint32_t type = getUnitManagerApiFcn()->getUnitType(units);
  return std::find(accepted, accepted + count, type) != accepted + count;
}

// A run of n blanks; display runs never exceed 46 blanks.
std::string blanks(long n) { return std::string(static_cast<size_t>(std::clamp(n, 0L, 46L)), ' '); }

}  // namespace

// indexedIn_.model is set only by setNameIndex, so a dose that still holds it is still filed in
// that model's index under its reference keys.
Dose::~Dose() {
  // Normally taken out by the model that removed it; a walk of the index
  // cannot fail where collecting the parts could.
  if (indexedIn_.model) indexedIn_.model->forgetDoseReferenceKeys(this);
}

// indexedIn_ is not copied: the two references go through setReference, so this dose's own index
// entries, in its own model, follow the copied texts.
Dose& Dose::operator=(const Dose& other) {
  if (this == &other) return *this;
  KelborComponent::operator=(other);
  table_ = other.table_;
  compileNeeded_ = other.compileNeeded_;
  active_ = other.active_;
  amountUnits_ = other.amountUnits_;
  rateUnits_ = other.rateUnits_;
  timeUnits_ = other.timeUnits_;
  groupIndex_ = other.groupIndex_;
  setReference(targetName_, other.targetName_);
  setReference(durationParameterName_, other.durationParameterName_);
  return *this;
}

// Storage comes from hbCallocWithCheck and so starts zero-filled; each form of new pairs with the
// matching delete, which releases through hbFree.
void* Dose::operator new(size_t size) { return hbCallocWithCheck(size, 1); }
void* Dose::operator new[](size_t size) { return hbCallocWithCheck(size, 1); }
void Dose::operator delete(void* p) noexcept { hbFree(p); }
void Dose::operator delete[](void* p) noexcept { hbFree(p); }

// The stored name is the trimmed text. An empty name is an error, and so is a name that a dose of
// the parent model already has, when the parent is a Kelbor.
void Dose::setName(const std::string& name) {
  const std::string text = trimmed(name);
  if (text.empty()) kstr_error("Kestrion:DOSE_MUST_HAVE_NAME", kstr::code(Code::KS_DOSE_MUST_HAVE_NAME));
  if (const auto* model = dynamic_cast<const Kelbor*>(getParent())) {
    for (uint64_t i = 0; i < model->getNumDoses(); ++i) {
      if (model->getDoseAt(i)->getName() == text) {
        kstr_error("Kestrion:DOSE_WITH_NAME_EXISTS", kstr::code(Code::KS_DOSE_WITH_NAME_EXISTS));
      }
    }
  }
  KelborComponent::setName(text);
}

// --- fields with checks ----------------------------------------------------------------------

void Dose::setTargetName(const std::string& name) {
  // Unlike the unit setters, there is no early return for an unchanged text: a recompile is always
  // requested.
  setReference(targetName_, name);
  setCompileNeeded(true);
}

void Dose::setDurationParameterName(const std::string& name) {
  setReference(durationParameterName_, name);
  setCompileNeeded(true);
}

// --- the model's name index ----------------------------------------------------------------------

void Dose::fileKeys(const std::vector<std::string>& keys, bool held) {
  // With no model there is nothing to file. Withdrawing keys is not rolled back. Filing is all or
  // nothing: with keys {a, b, c} failing at c, filed is 2, so b and then a are withdrawn before
  // the exception goes on.
  if (!indexedIn_.model) return;
  if (!held) {
    for (const std::string& key : keys) indexedIn_.model->doseReferenceKeyHeld(this, key, false);
    return;
  }
  size_t filed = 0;
  try {
    for (; filed < keys.size(); ++filed) indexedIn_.model->doseReferenceKeyHeld(this, keys[filed], true);
  } catch (...) {
    while (filed > 0) indexedIn_.model->doseReferenceKeyHeld(this, keys[--filed], false);
    throw;
  }
}

void Dose::setReference(std::string& reference, std::string value) {
  // The new keys are filed before the old ones leave, and both lists are
  // made before anything changes: the index never misses a key the dose
  // holds, and never keeps one it does not.
  const std::vector<std::string> oldKeys = kstr::variants::referenceKeysOf(reference);
  const std::vector<std::string> newKeys = kstr::variants::referenceKeysOf(value);
  // If filing fails, fileKeys has already withdrawn what it filed, and reference keeps its old
  // text.
  fileKeys(newKeys, true);
  reference = std::move(value);
  fileKeys(oldKeys, false);
}

// Moves the dose's keys from the model it is filed in to model, or out of every index when model
// is null; the same model again changes nothing.
void Dose::setNameIndex(Kelbor* model) {
  if (model == indexedIn_.model) return;
  std::vector<std::string> keys;
  try {
    keys = kstr::variants::referenceKeysOf(targetName_);
    for (std::string& key : kstr::variants::referenceKeysOf(durationParameterName_)) keys.push_back(std::move(key));
  } catch (...) {
    // When the keys cannot be gathered while joining a model, nothing has changed yet, and the
    // exception goes on as it is.
    if (!model && indexedIn_.model) {
      // Leaving must not fail: the whole index is walked instead.
      indexedIn_.model->forgetDoseReferenceKeys(this);
      indexedIn_.model = nullptr;
    }
    throw;
  }
  // Keys leave the old model before indexedIn_.model changes, so that withdrawal reaches the index
  // that holds them.
  fileKeys(keys, false);
  indexedIn_.model = model;
  try {
    fileKeys(keys, true);
  } catch (...) {
    // A failed filing has been rolled back inside fileKeys, so the dose is left in no index rather
    // than marked as filed in a model that lacks its keys.
    indexedIn_.model = nullptr;
    throw;
  }
}

// An empty text clears the time units. There is no unchanged check here, so even the same units
// request a recompile.
void Dose::setTimeUnits(const std::string& units) {
  const std::string text = trimmed(units);
  const uint32_t time = OVUnits::kUnitTypeTime;
  if (!text.empty() && !isUnitOfType(text, &time, 1)) {
    kstr_error("Kestrion:DOSE_INVALID_TIMEUNITS", kstr::code(Code::KS_DOSE_INVALID_TIMEUNITS));
  }
  timeUnits_ = text;
  setCompileNeeded(true);
}

void Dose::setAmountUnits(const std::string& units) {
  const std::string text = trimmed(units);
  if (!text.empty() && !isUnitOfType(text, fValidAmountUnits, 2)) {
    kstr_error("Kestrion:InvalidDoseAmountUnits", kstr::code(Code::KS_INVALID_DOSE_AMOUNT_UNITS));
  }
  // Unchanged units keep the compiled state as it is.
  if (text == amountUnits_) return;
  amountUnits_ = text;
  setCompileNeeded(true);
}

void Dose::setRateUnits(const std::string& units) {
  const std::string text = trimmed(units);
  if (!text.empty() && !isUnitOfType(text, fValidRateUnits, 2)) {
    kstr_error("Kestrion:InvalidDoseRateUnits", kstr::code(Code::KS_INVALID_DOSE_RATE_UNITS));
  }
  if (text == rateUnits_) return;
  rateUnits_ = text;
  setCompileNeeded(true);
}

// --- in the model ---------------------------------------------------------------------------------

const Kelbor* Dose::modelOrParent(const Kelbor* model) const {
  // An explicit model wins; otherwise the parent, when it is a Kelbor; otherwise null, which the
  // resolvers turn into a null result.
  return model ? model : dynamic_cast<const Kelbor*>(getParent());
}

// The target resolves only as a species; null when there is no model, no such species, or the
// component is not a QuantityComponent.
const kstr::QuantityComponent* Dose::resolveTarget(const Kelbor* model) const {
  model = modelOrParent(model);
  if (!model) return nullptr;
  return dynamic_cast<const kstr::QuantityComponent*>(
      model->getPartiallyQualifiedComponent(targetName_, kstr::species));
}

const kstr::QuantityComponent* Dose::resolveDurationParameter(const Kelbor* model) const {
  model = modelOrParent(model);
  if (!model) return nullptr;
  // The lookup every parameter reference of a dose or variant takes: a
  // model parameter by its name (in brackets or not), a kinetic-law
  // parameter by its qualified name.
  return dynamic_cast<const kstr::QuantityComponent*>(
      model->getPartiallyQualifiedComponent(durationParameterName_, kstr::parameter));
}

namespace {

// Which reference may denote a component of the kind: TargetName a species
// only, DurationParameterName a parameter only.
bool targetMayDenote(kstr::bcomptype kind) { return kind == kstr::species; }
bool durationMayDenote(kstr::bcomptype kind) { return kind == kstr::parameter; }

}  // namespace

// The component counts only when resolving the reference of its own kind gives back this very
// component, so a parameter that shares the target's name never matches TargetName.
bool Dose::isComponentReferenced(const KelborComponent* component) const {
  const Kelbor* model = modelOfComponent(component);
  if (!model) return false;
  const kstr::bcomptype kind = component->getEnumType();
  return (targetMayDenote(kind) && model->getPartiallyQualifiedComponent(targetName_, kind) == component) ||
         (durationMayDenote(kind) && model->getPartiallyQualifiedComponent(durationParameterName_, kind) == component);
}

// A component is either a species or a parameter, so at most one of the two property names is
// added for it.
void Dose::privateFindUsages(StringVector& out, const KelborComponent* component) const {
  const Kelbor* model = modelOfComponent(component);
  if (!model) return;
  const kstr::bcomptype kind = component->getEnumType();
  if (targetMayDenote(kind) && model->getPartiallyQualifiedComponent(targetName_, kind) == component) {
    out.addElement("TargetName");
  }
  if (durationMayDenote(kind) && model->getPartiallyQualifiedComponent(durationParameterName_, kind) == component) {
    out.addElement("DurationParameterName");
  }
}

// The error is stacked with the dose's name, so verify goes on to report every fault instead of
// stopping at the first.
void Dose::stack(const char* id, uint32_t code) const {
  kstr_stacked_error(0, getOBI(), id, code, getName().c_str());
}

// The target must resolve and must not be constant. The duration parameter is optional, and when
// it is empty verify returns before the rate check. When it is given, it must resolve with a
// positive initial value, and a specified rate is then an error as well.
bool Dose::verify(const Kelbor* model) const {
  model = modelOrParent(model);
  bool valid = true;
  const kstr::QuantityComponent* target = resolveTarget(model);
  if (!target) {
    stack("Kestrion:DOSE_VERIFY_INVALID_TARGETNAME", kstr::code(Code::KS_DOSE_VERIFY_INVALID_TARGETNAME));
    valid = false;
  } else if (target->getConstantValue()) {
    stack("Kestrion:DOSE_VERIFY_INVALID_TARGETNAME_CONSTANT",
          kstr::code(Code::KS_DOSE_VERIFY_INVALID_TARGETNAME_CONSTANT));
    valid = false;
  }
  if (durationParameterName_.empty()) return valid;
  const kstr::QuantityComponent* duration = resolveDurationParameter(model);
  if (!duration) {
    stack("Kestrion:DOSE_VERIFY_INVALID_DURATIONPARAMETERNAME",
          kstr::code(Code::KS_DOSE_VERIFY_INVALID_DURATIONPARAMETERNAME));
    valid = false;
  } else if (!(duration->getInitialValue() > 0.0)) {
    // Written as a positive test so that a NaN duration fails too.
    stack("Kestrion:DOSE_VERIFY_INVALID_DURATIONPARAMETERVALUE",
          kstr::code(Code::KS_DOSE_VERIFY_INVALID_DURATIONPARAMETERVALUE));
    valid = false;
  }
  if (hasRateSpecified()) {
    stack("Kestrion:DOSE_VERIFY_INVALID_RATE", kstr::code(Code::KS_DOSE_VERIFY_INVALID_RATE));
    valid = false;
  }
  return valid;
}

// --- renames --------------------------------------------------------------------------------------

void Dose::restoreReferences(const std::string& targetName, const std::string& durationParameterName) {
  // Only a reference whose text changes is set and announced; the notification carries the text
  // after setReference.
  if (targetName_ != targetName) {
    setReference(targetName_, targetName);
    notifyPropertyPostSet(getOBI(), "TargetName", targetName_.c_str());
  }
  if (durationParameterName_ != durationParameterName) {
    setReference(durationParameterName_, durationParameterName);
    notifyPropertyPostSet(getOBI(), "DurationParameterName", durationParameterName_.c_str());
  }
}

// Slot 0 is the target, renamed under the keyword species; slot 1 is the duration parameter,
// renamed under parameter. A slot with no new text is kept, and both texts are written at the end
// through restoreReferences. The result lists the slots written in qualified form.
std::set<uint64_t> Dose::followRename(const KelborComponent* component, const std::string& newName,
                                      const std::vector<std::string>&, const std::set<uint64_t>& slots) {
  // The model hands over only the doses filed under the component's keys.
  std::set<uint64_t> qualified;
  if (!modelOfComponent(component)) return qualified;
  const kstr::variants::ReferenceRename rename = kstr::variants::prepareReferenceRename(component, newName);
  std::string texts[] = {targetName_, durationParameterName_};
  static const char* const keywords[] = {"species", "parameter"};
  for (Slot slot : {Slot{0}, Slot{1}}) {
    bool wroteQualified = false;
    std::optional<std::string> renamed = kstr::variants::renamedReference(texts[slot], keywords[slot], rename, component,
                                                                          slots.count(slot) != 0, wroteQualified);
    if (!renamed) continue;
    texts[slot] = std::move(*renamed);
    if (wroteQualified) qualified.insert(slot);
  }
  restoreReferences(texts[0], texts[1]);
  return qualified;
}

// Acts only when the target is still bare and one of its keys is bareKey; the duration reference
// is kept as it is.
void Dose::qualifyBareSpecies(const std::string& bareKey, const std::string& qualified) {
  const std::vector<std::string> keys = kstr::variants::referenceKeysOf(targetName_);
  if (kstr::variants::isQualifiedReference(targetName_) || std::find(keys.begin(), keys.end(), bareKey) == keys.end()) {
    return;
  }
  restoreReferences(qualified, durationParameterName_);
}

// Only the duration slot, 1, is looked at, and only in the model the dose is filed in, so the
// result holds at most one pair.
std::vector<std::pair<Dose::Slot, const KelborComponent*>> Dose::defaultNamedParameters(const std::string& key) const {
  std::vector<std::pair<Slot, const KelborComponent*>> found;
  const Kelbor* model = indexedIn_.model;
  if (!model) return found;
  const std::vector<std::string> keys = kstr::variants::referenceKeysOf(durationParameterName_);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return found;
  const KelborComponent* parameter = model->getPartiallyQualifiedComponent(durationParameterName_, kstr::parameter);
  if (kstr::variants::isDefaultNamedLawParameter(parameter, durationParameterName_)) found.emplace_back(1, parameter);
  return found;
}

// Slot 0 gives the target text; any other slot gives the duration parameter text.
std::string Dose::referenceText(Slot slot) const { return slot == 0 ? targetName_ : durationParameterName_; }

void Dose::rewriteReferences(const std::vector<std::pair<Slot, std::string>>& texts) {
  std::string target = targetName_;
  std::string duration = durationParameterName_;
  // A slot listed twice takes its last text; both texts are then written together.
  for (const auto& [slot, text] : texts) (slot == 0 ? target : duration) = text;
  restoreReferences(target, duration);
}

// --- display ------------------------------------------------------------------------------------------

void Dose::display() const {
  // A one-element vector, so that a single dose prints through the table layout.
  kstrVector<Dose*> one(1, const_cast<Dose*>(this));
  display(&one);
}

// The name column is as wide as the longest name, at least 5 and at most 100; names "a" and
// "infusion1" give a width of 9.
void Dose::display(const kstrVector<Dose*>* doses) {
  size_t width = 5;
  for (const Dose* dose : *doses) width = std::max(width, dose->getName().size());
  width = std::min<size_t>(width, 100);
  const long w = static_cast<long>(width);
  hbPrintf("\n");
  hbPrintf("%sKestrion Dose Array\n\n", blanks(3).c_str());
  hbPrintf("%s%s%s%s%s%s\n", blanks(3).c_str(), "Index:", blanks(4).c_str(), "Name:", blanks(w - 1).c_str(),
           "Type:");
  size_t number = 0;
  for (const Dose* dose : *doses) {
    ++number;
    std::string name = dose->getName();
    // A longer name is cut to width - 3 characters plus "..."; at width 100 a 120-character name
    // prints as 97 characters and "...".
    if (name.size() > width) name = name.substr(0, width - 3) + "...";
    const std::string_view type = dose->getType();
    const char* word = type == "scheduledose" ? "schedule" : type == "repeatdose" ? "repeat" : "";
    char digits[100];
    // d is the count of digits in the index. Padding it with 10 - d blanks keeps the names at
    // column 10, under "Index:" and its 4 blanks: index 7 gets 9 blanks, index 12 gets 8.
    const long d = hbSNprintf(digits, sizeof digits, "%zu", number);
    // The name and its w + 4 - size blanks take w + 4 columns, as "Name:" and its w - 1 blanks do
    // in the header. The type prints as "schedule" or "repeat", and as nothing for any other type.
    hbPrintf("%s%zu%s%s%s%s\n", blanks(3).c_str(), number, blanks(10 - d).c_str(), name.c_str(),
             blanks(w + 4 - static_cast<long>(name.size())).c_str(), word);
  }
  hbPrintf("\n");
}
