// The SBML Test Suite as the tests read it: its level 2 version 1 and
// level 1 version 2 files in the test-data folder (KELBOR_TESTDATA_DIR, set
// by the test target), and
// what libSBML reads from a file that the engine's results are compared
// with.  Only for test targets that link libSBML.
#pragma once

#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Net coefficients by (species, reaction id).
using SbmlNetTable = std::map<std::pair<std::string, std::string>, double>;

// The folder of the suite's files of a level and version ("l2v1", "l1v2").
inline std::filesystem::path sbmlSuiteFolder(const char* levelAndVersion = "l2v1") {
  return std::filesystem::path(KELBOR_TESTDATA_DIR) / "sbml-test-suite" / levelAndVersion;
}

// The ".xml" files of the suite's folders of those levels and versions,
// sorted; none for a folder that is missing.
inline std::vector<std::filesystem::path> sbmlSuiteFiles(std::initializer_list<const char*> levels = {"l2v1"}) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* level : levels) {
    const fs::path folder = sbmlSuiteFolder(level);
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every file of the suite: its level 2 version 1 and its level 1 version 2
// forms.
inline std::vector<std::filesystem::path> sbmlSuiteFilesOfEveryLevel() { return sbmlSuiteFiles({"l2v1", "l1v2"}); }

// The name of a suite file in messages and marks: its folder and stem
// ("l1v2/00001").
inline std::string sbmlSuiteCaseName(const std::filesystem::path& file) {
  return file.parent_path().filename().string() + "/" + file.stem().string();
}

// True when a reactant or product of some reaction has stoichiometryMath.
inline bool hasStoichiometryMath(const Model& model) {
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction* r = model.getReaction(i);
    for (unsigned k = 0; k < r->getNumReactants(); ++k)
      if (r->getReactant(k)->isSetStoichiometryMath()) return true;
    for (unsigned k = 0; k < r->getNumProducts(); ++k)
      if (r->getProduct(k)->isSetStoichiometryMath()) return true;
  }
  return false;
}

// The non-zero net stoichiometry libSBML reads, by (speciesName(species id),
// reaction id).
template <class SpeciesName>
SbmlNetTable libsbmlNets(const Model& model, SpeciesName speciesName) {
  SbmlNetTable nets;
  for (unsigned i = 0; i < model.getNumReactions(); ++i) {
    const Reaction* r = model.getReaction(i);
    for (unsigned k = 0; k < r->getNumReactants(); ++k) {
      nets[{speciesName(r->getReactant(k)->getSpecies()), r->getId()}] -= r->getReactant(k)->getStoichiometry();
    }
    for (unsigned k = 0; k < r->getNumProducts(); ++k) {
      nets[{speciesName(r->getProduct(k)->getSpecies()), r->getId()}] += r->getProduct(k)->getStoichiometry();
    }
  }
  std::erase_if(nets, [](const auto& entry) { return entry.second == 0.0; });
  return nets;
}
