// The components of the models that hold unit texts, and what a change of a
// unit or unit prefix may do to them: the refusals of removing, renaming or
// redefining a unit or prefix that one of them uses, and the invalidation
// of the compiled models whose units change meaning.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/KelborApi.hpp"

class Kelbor;

namespace kstr::units {

// One holder of a unit text, as a message names it: its kind ("species",
// "compartment", "parameter", "scheduledose", "model" ...) and its
// qualified name, with the model it belongs to and the text.
struct UnitUser {
  std::string kind;
  std::string name;
  Kelbor* model = nullptr;
  std::string text;
};

// True when a unit text names what is asked about.
using UnitTextTest = std::function<bool(const std::string& text)>;

// The unit texts of every model of the root, sub-models included, walked
// once per model tree: each compartment's CapacityUnits, each species'
// InitialAmountUnits and ChargeUnits, each parameter's ValueUnits (of the
// model and of every kinetic law), each dose's AmountUnits, TimeUnits and
// RateUnits, each top-level model's time unit (its configuration sets'
// TimeUnits) and the substance the model's rates count in
// (Kelbor::getRateSubstanceUnits).  The test runs once per
// distinct text.  The first holder (in the order of the root's models and
// of that list) whose text passes, or none.
KELBOR_API std::optional<UnitUser> firstUnitUser(const UnitTextTest& uses);

// Every model (with the models above it) that holds a text passing the
// test is marked as needing compilation, so that no compiled model cached
// for it stays in use; answers the first such holder, or none.
KELBOR_API std::optional<UnitUser> invalidateModelsUsing(const UnitTextTest& uses);

// The first holder (as firstUnitUser orders them) whose text the record
// of unit texts held now (core/UnitTexts.hpp) does not hold, read without
// the record; none when every text is there or the record is off.  The
// guards rely on it: a check for the tests and the fuzzers.
KELBOR_API std::optional<UnitUser> firstUnitTextNotRecorded();

// A test passing the texts that name one of the units, bare or with a
// prefix.
KELBOR_API UnitTextTest textsUsingAnyOf(std::vector<std::string> unitNames);

}  // namespace kstr::units

// Raise "Kestrion:UnitInUse" ("Kestrion:UnitPrefixInUse") naming the first
// holder of a unit text (kstr::units::firstUnitUser) that names the unit
// (a unit with the prefix); nothing when none does.
KELBOR_API void refuseUnitUsedByComponent(const std::string& unitName);
KELBOR_API void refusePrefixUsedByComponent(const std::string& prefixName);
