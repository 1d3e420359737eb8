// The random-edit driver's objects beyond the edited model's components:
// the objects of no model a run makes, the model's configuration objects
// and the SBML Test Suite files a run may start from.
#include "support/ModelEditObjects.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <obk/obk.hpp>
#include <testhost/TestHost.hpp>

#include "configsets/KStrConfigurationSetApi.hpp"
#include "core/KelborComponent.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"

namespace kstr::testing {

namespace {

// The position of each folder here is the folder index that encodeStartFile stores in the lowest
// bit of b1 and that startFileOf reads back with b1 % 2, so the two functions stay inverse only
// while this order and this count of two hold.
const char* const kStartFolders[] = {"l2v1", "l1v2"};
constexpr size_t kStartFolderCount = std::size(kStartFolders);

// A file's number: its name's digits ("00048.xml" gives 48).
size_t numberOf(const std::filesystem::path& file) { return std::stoul(file.stem().string()); }

// Each folder's files by number.
const std::vector<std::map<size_t, StartFile>>& filesByFolder() {
  // The lambda runs once, on the first call, as a function-local static, and later calls reuse the
  // same listing. A folder that is missing or unreadable leaves its map empty instead of throwing,
  // because the error_code overloads report the failure without an exception.
  static const std::vector<std::map<size_t, StartFile>> folders = [] {
    namespace fs = std::filesystem;
    std::vector<std::map<size_t, StartFile>> out(kStartFolderCount);
    for (size_t f = 0; f < kStartFolderCount; ++f) {
      const fs::path folder = testDataFolder() / "sbml-test-suite" / kStartFolders[f];
      std::error_code error;
      if (!fs::is_directory(folder, error)) continue;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string stem = entry.path().stem().string();
        // Only names made of digits alone, such as "00048.xml", are kept, so the stoul inside
        // numberOf meets no letters; other files in the folder are skipped.
        if (entry.path().extension() != ".xml" || stem.empty() ||
            !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          continue;
        }
        // The key is the parsed number, so each map is ordered by number. If two names give one
        // number ("48.xml" and "0048.xml"), the one listed later replaces the other. The words
        // take the form "l2v1/00048", which encodeStartFile accepts back.
        out[f][numberOf(entry.path())] = {entry.path(), std::string(kStartFolders[f]) + "/" + stem};
      }
    }
    return out;
  }();
  return folders;
}

}  // namespace

// The objects are built on the first call and cached, and later calls return the same pointers.
// The order is the compartment, the two species made through its addspecies call, and then a
// separate species and a parameter: five objects in all.
const std::vector<OBInterface*>& LooseObjects::get() {
  if (!objects_.empty()) return objects_;
  TestHost& h = host_;
  OBInterface* compartment = h.construct("Compartment", {h.str("c2")});
  objects_.push_back(compartment);
  // The host's arrays of the call results hold the species while it lives.
  for (const char* name : {"A", "B"}) objects_.push_back(objectOf(h.call(compartment, "addspecies", {h.str(name)}, 1).at(0)));
  objects_.push_back(h.construct("Species", {h.str("A")}));
  objects_.push_back(h.construct("Parameter", {h.str("k")}));
  return objects_;
}

// The first pass destroys only objects that are still valid and have no parent above them. The
// isValid test skips any object already gone with its parent. The second pass releases every
// stored pointer, so no release comes before the destruction of an object listed later.
LooseObjects::~LooseObjects() {
  for (OBInterface* object : objects_) {
    if (object->isValid() && !object->getUp()) host_.destroy(object);
  }
  for (OBInterface* object : objects_) host_.release(object);
}

// The result is empty when the model's object maps to no component. Null sets, and sets that have
// no object of their own, are skipped.
std::vector<OBInterface*> configurationSetsOf(OBInterface* model) {
  std::vector<OBInterface*> out;
  const auto* kelbor = static_cast<const Kelbor*>(componentOf(model));
  if (!kelbor) return out;
  for (KStrConfigurationSetApi* set : kelbor->getConfigSets()) {
    if (set && set->getOBI()) out.push_back(set->getOBI());
  }
  return out;
}

// Slot 0 holds the configuration sets themselves. Each option goes into the slot at the position
// of its class name in configurationClasses(), and an option whose class is not listed is dropped.
ObjectsByKind configurationObjectsOf(OBInterface* model) {
  const auto& classes = configurationClasses();
  ObjectsByKind out(classes.size());
  for (OBInterface* set : configurationSetsOf(model)) {
    out[0].push_back(set);
    for (OBInterface* option : set->getChildren()) {
      auto kind = std::find(classes.begin(), classes.end(), option->getClass()->getName());
      if (kind != classes.end()) out[static_cast<size_t>(kind - classes.begin())].push_back(option);
    }
  }
  return out;
}

// A TESTDATA environment variable that is set and not empty takes precedence over the compiled-in
// KELBOR_TESTDATA_DIR.
std::filesystem::path testDataFolder() {
  const char* given = std::getenv("TESTDATA");
  if (given && *given) return given;
  return KELBOR_TESTDATA_DIR;
}

// The list is built once, in folder order and then by ascending number within each folder, so
// every l2v1 file comes before every l1v2 file.
const std::vector<StartFile>& startFiles() {
  static const std::vector<StartFile> files = [] {
    std::vector<StartFile> out;
    for (const auto& folder : filesByFolder()) {
      for (const auto& [number, file] : folder) out.push_back(file);
    }
    return out;
  }();
  return files;
}

// Any byte pair yields a file while some folder has files. For example, b1=5 and b2=10 pick folder
// 1 ("l1v2") and want 2*256+10 = 522, taken modulo the folder's largest number plus one.
// lower_bound then gives the first file numbered 522 or above. nullopt is returned only when both
// folders are empty.
std::optional<StartFile> startFileOf(uint8_t b1, uint8_t b2) {
  const auto& folders = filesByFolder();
  for (size_t tried = 0; tried < kStartFolderCount; ++tried) {
    // If the chosen folder is empty, the other one is tried, and the wanted number is then
    // computed against that folder's own largest number.
    const auto& files = folders[(b1 % 2 + tried) % kStartFolderCount];
    if (files.empty()) continue;
    const size_t wanted = ((b1 / 2) * 256 + b2) % (files.rbegin()->first + 1);
    auto found = files.lower_bound(wanted);
    return found == files.end() ? files.begin()->second : found->second;
  }
  return std::nullopt;
}

// For a file that exists this undoes startFileOf. For example, "l1v2/00522" gives b1 = 1 +
// 2*(522/256) = 5 and b2 = 522 % 256 = 10, and startFileOf(5, 10) asks for 522 again.
void encodeStartFile(const std::string& words, uint8_t& b1, uint8_t& b2) {
  const size_t slash = words.find('/');
  auto folder = std::find_if(std::begin(kStartFolders), std::end(kStartFolders),
                             [&](const char* f) { return words.substr(0, slash) == f; });
  // Without a slash the digits are empty and the check below throws; with no slash, substr(0,
  // npos) compares the whole text against the folder names.
  const std::string digits = slash == std::string::npos ? "" : words.substr(slash + 1);
  // At most five digits keeps stoul within range before the comparison. The bound of 32768 keeps
  // number/256 at or below 127, so that 1 + 2*127 = 255 still fits in b1.
  if (folder == std::end(kStartFolders) || digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoul(digits) >= 32768) {
    throw std::invalid_argument("not a test-suite file: " + words);
  }
  const size_t number = std::stoul(digits);
  b1 = static_cast<uint8_t>(static_cast<size_t>(folder - std::begin(kStartFolders)) + 2 * (number / 256));
  b2 = static_cast<uint8_t>(number % 256);
}

}  // namespace kstr::testing
