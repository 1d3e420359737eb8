// The fuzzers write and read SBML level 2 version 1 only, which no libSBML
// package extends: with the packages switched off once, for the whole run,
// libSBML makes no package plugins for each element it builds or parses
// (with them, a third of a small document's parse under the sanitizers).
// The engine's read switches them off for its own parse anyway.
#pragma once

#include <sbml/extension/SBMLExtensionRegistry.h>

#include <string>
#include <vector>

LIBSBML_CPP_NAMESPACE_USE

inline void switchLibsbmlPackagesOff() {
  SBMLExtensionRegistry::disablePackages(SBMLExtensionRegistry::getAllRegisteredPackageNames());
}
