// Compartment trees as deep as the read admits: 100,000 compartments each
// outside the one before, and 100,000 in a tree both deep and wide
// (support/DeepCompartmentTrees.hpp: fewer in the sanitizers' build), are
// read, displayed, verified, compiled, written, copied, saved and restored
// and torn down, in a child process (a crash is the run's outcome), on the
// thread a test runs on and on a thread with a small stack.  Every walk
// over the tree, the host's among them, takes the same stack at any depth.
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"
#include "support/DeepCompartmentTrees.hpp"

namespace sbmltest {
namespace {

using kstr::testing::Tree;
using kstr::testing::firstDifference;
using kstr::testing::writtenOwners;

enum class Stack { ofTheTest, small };

class SbmlDeepTreeTest : public SbmlHostTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, Stack>> {
 protected:
  static Tree tree() {
    return std::string(std::get<0>(GetParam())) == "chain" ? kstr::testing::chain() : kstr::testing::wideAndDeep();
  }

  // The compartments and species of a model, as Tree::owners gives them.
  std::map<std::string, std::string> ownersOf(OBInterface* model) {
    std::map<std::string, std::string> out;
    qxArray* compartments = host().get(model, "Compartments");
    for (size_t i = 0; i < qxGetNumberOfElements(compartments); ++i) {
      auto* c = static_cast<OBInterface*>(qxGetHandle(compartments, i));
      const KelborComponent* owner = componentOf(objectOf(host().get(c, "Owner")));
      out[componentOf(c)->getName()] = owner ? owner->getName() : "";
    }
    qxArray* species = host().get(model, "Species");
    for (size_t i = 0; i < qxGetNumberOfElements(species); ++i) {
      auto* s = static_cast<OBInterface*>(qxGetHandle(species, i));
      out["species " + componentOf(s)->getName()] = componentOf(objectOf(host().get(s, "Parent")))->getName();
    }
    return out;
  }

  // What a model that holds the tree shows: its compartments and species
  // with their owners, its display's count of compartments and its
  // stoichiometry.
  std::string factsOf(OBInterface* model, const Tree& expected) {
    std::string facts = "owners: " + firstDifference(expected.owners(), ownersOf(model)) + "\n";
    host().clearLogs();
    host().call(model, "display", {}, 0);
    const std::string count = "Compartments:      " + std::to_string(expected.compartments.size()) + "\n";
    facts += "display: " + std::string(host().printed().find(count) != std::string::npos ? "counts" : "miscounts") + "\n";
    host().clearLogs();
    facts += "stoichiometry: " + firstDifference(expected.nets(), engineNets(model, true)) + "\n";
    return facts;
  }

  // Reads the file and takes the model through every path, the copy and
  // the restored model too, then tears all of it down with the host.
  std::string everyPath(const std::string& path, const Tree& expected) {
    OBInterface* model = readFile(path);
    std::string facts = "read\n" + factsOf(model, expected);
    // The write is read back by libSBML; the restored model's write is the
    // same text.
    const std::string written = writeText(model);
    facts += "write: " + firstDifference(expected.owners(), writtenOwners(written)) + "\n";
    host().call("display", {host().get(model, "Compartments")}, 0);
    host().call(model, "verify", {}, 0);
    host().clearLogs();
    OBInterface* deep = nullptr;
    for (OBInterface* species : children(model, "species")) {
      if (componentOf(species)->getName() == "deep") deep = species;
    }
    const size_t users = qxGetNumberOfElements(host().call(deep, "privategetusages", {}, 1).at(0));
    facts += "usages: " + std::to_string(users) + "\n";
    OBInterface* copy = objectOf(host().call(model, "copyobj", {}, 1).at(0));
    facts += "copy\n" + factsOf(copy, expected);
    host().call(copy, "delete");
    OBInterface* restored = host().saveAndRestore(model);
    facts += "restored\n" + factsOf(restored, expected);
    facts += "write: " + std::string(writeText(restored) == written ? "same" : "differs") + "\n";
    host().destroy(restored);
    host().call(model, "delete");
    checkLeaks_ = false;
    SbmlHostTest::TearDown();
    const HostHealth health = TestHost::health();
    facts += "torn down: " + (health == startHealth_ ? std::string("nothing left") : describe(health)) + "\n";
    return facts;
  }
};

// A bound that catches a walk left to run away (a run takes about 15 s, the
// sanitizers' on their smaller trees about as long).
constexpr unsigned kChildSeconds = 300;

// What every path shows of the tree.
std::string expectedFacts(const Tree& tree) {
  const std::string each = "owners: same\ndisplay: counts\nstoichiometry: same\n";
  size_t users = 0;
  for (const auto& [name, from, to] : tree.reactions) users += from == "deep" || to == "deep";
  return "read\n" + each + "write: same\nusages: " + std::to_string(users) + "\ncopy\n" + each + "restored\n" + each +
         "write: same\ntorn down: nothing left\n";
}

TEST_P(SbmlDeepTreeTest, IsReadWalkedCopiedSavedAndTornDownAtAnyDepth) {
  const Tree expected = tree();
  const std::string path = writeTempFile(std::string(std::get<0>(GetParam())) + ".xml", expected.sbml());
  const ChildRun run = runInChild(
      [&] {
        std::string facts;
        if (std::get<1>(GetParam()) == Stack::small) {
          onSmallStack([&] { facts = everyPath(path, expected); });
        } else {
          facts = everyPath(path, expected);
        }
        return facts;
      },
      kChildSeconds);
  EXPECT_TRUE(run.ended) << run.how;
  EXPECT_EQ(run.text, expectedFacts(expected));
}

INSTANTIATE_TEST_SUITE_P(Trees, SbmlDeepTreeTest,
                         ::testing::Combine(::testing::Values("chain", "wideAndDeep"),
                                            ::testing::Values(Stack::ofTheTest, Stack::small)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Stack::small ? "_smallStack" : "_stackOfTheTest");
                         });

}  // namespace
}  // namespace sbmltest
