// The components of the models that use a unit or a unit prefix in their
// units, and the refusals of removing or renaming a unit or prefix that one
// of them uses.
#pragma once

#include <string>

#include "core/KelborApi.hpp"

// Raise "Kestrion:UnitInUse" ("Kestrion:UnitPrefixInUse") naming the first
// species, compartment or parameter (of a model or of a kinetic law), in
// the order of the root's models, whose units name the unit (a unit with
// the prefix); nothing when none does.
KELBOR_API void refuseUnitUsedByComponent(const std::string& unitName);
KELBOR_API void refusePrefixUsedByComponent(const std::string& prefixName);
