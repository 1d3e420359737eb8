// What the random-edit driver's steps act on beyond the edited model's
// components: the objects of no model a run makes, the model's
// configuration sets with their option objects, and the SBML Test Suite
// files a run may start from (read by "sbmlread").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ModelEditMembers.hpp"

class OBInterface;
class TestHost;

namespace kstr::testing {

// The objects of no model a run makes on first use, in the order of
// looseObjectWords(): a compartment "c2" holding species "A" and "B" (named
// like the model's), a species "A" and a parameter "k".  Each stays in the
// list wherever the edits take it (into a model, below another object);
// one the edits destroyed stays as a destroyed instance.  The destructor
// destroys those still alive in no model (run it after deleting the models
// they may have joined) and gives back the host's references.
class LooseObjects {
 public:
  explicit LooseObjects(TestHost& host) : host_(host) {}
  ~LooseObjects();
  LooseObjects(const LooseObjects&) = delete;
  LooseObjects& operator=(const LooseObjects&) = delete;

  const std::vector<OBInterface*>& get();
  bool made() const { return !objects_.empty(); }

 private:
  TestHost& host_;
  std::vector<OBInterface*> objects_;
};

// The model's configuration sets, in the model's order, and the sets with
// their option objects by configurationClasses() (each kind in the sets'
// order).
std::vector<OBInterface*> configurationSetsOf(OBInterface* model);
ObjectsByKind configurationObjectsOf(OBInterface* model);

// The folder of the shared test data: the environment variable TESTDATA
// when set (as the fuzzers' runs set it), else the folder the build was
// configured with.
std::filesystem::path testDataFolder();

// An SBML Test Suite file a run may start from, with its script words
// ("l2v1/00048": folder and number).
struct StartFile {
  std::filesystem::path path;
  std::string words;
};
// The ".xml" files of the suite's folders l2v1 and l1v2 under the test data,
// each folder's by number; none when the folders are missing.
const std::vector<StartFile>& startFiles();
// The file two bytes choose: the folder b1 % 2 (l2v1, l1v2), in it the
// first file whose number is at least ((b1 / 2) * 256 + b2) modulo one more
// than the folder's largest number, else its first file; the other folder
// when that one holds none; none when neither does.
std::optional<StartFile> startFileOf(uint8_t b1, uint8_t b2);
// The two bytes of a file's words; raises std::invalid_argument for words
// that are not "l2v1/NUMBER" or "l1v2/NUMBER" (a number below 32768).
void encodeStartFile(const std::string& words, uint8_t& b1, uint8_t& b2);

}  // namespace kstr::testing
