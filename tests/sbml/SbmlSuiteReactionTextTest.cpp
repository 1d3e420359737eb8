// Every reaction of the SBML Test Suite's models, read as a user would
// ("sbmlread"), keeps its equation when "Reaction" is set to its own text:
// the same text, the same species on each side with the same
// stoichiometries, and no species made.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "core/KelborComponent.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;

// What a reaction's equation holds, as the host shows it.
struct EquationState {
  std::string text;
  std::vector<double> stoichiometry;
  std::vector<OBInterface*> reactants;
  std::vector<OBInterface*> products;
  bool operator==(const EquationState&) const = default;
};

class SbmlSuiteReactionText : public SbmlHostTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The parser behind the "Reaction" property keeps the storage its term
  // list once grew: one equation set before the health is taken again.
  void SetUp() override {
    {
      TestHost warm;
      warm.start();
      OBInterface* m = warm.construct("Model", {warm.str("warm-up")});
      OBInterface* r = objectOf(warm.call(m, "addreaction", {warm.str("A -> B")}, 1).at(0));
      warm.set(r, "Reaction", warm.str("B -> C"));
      warm.call(getOBIRoot(), "reset");
    }
    SbmlHostTest::SetUp();
  }

  static std::vector<OBInterface*> handles(const qxArray* array) {
    std::vector<OBInterface*> out;
    for (size_t i = 0; i < qxGetNumberOfElements(array); ++i) {
      out.push_back(static_cast<OBInterface*>(qxGetHandle(array, i)));
    }
    return out;
  }

  EquationState stateOf(OBInterface* reaction) {
    EquationState state;
    state.text = host().getString(reaction, "Reaction");
    const qxArray* values = host().get(reaction, "Stoichiometry");
    state.stoichiometry.assign(qxGetPr(values), qxGetPr(values) + qxGetNumberOfElements(values));
    state.reactants = handles(host().get(reaction, "Reactants"));
    state.products = handles(host().get(reaction, "Products"));
    return state;
  }

  // Sets each reaction of the model to its own text; answers how many.
  size_t setEachToItsOwnText(OBInterface* model, const fs::path& file) {
    const size_t species = qxGetNumberOfElements(host().get(model, "Species"));
    const std::vector<OBInterface*> reactions = children(model, "reaction");
    for (OBInterface* reaction : reactions) {
      const EquationState before = stateOf(reaction);
      host().set(reaction, "Reaction", host().str(before.text.c_str()));
      EXPECT_EQ(stateOf(reaction), before) << file.filename() << " " << before.text;
    }
    EXPECT_EQ(qxGetNumberOfElements(host().get(model, "Species")), species) << file.filename();
    return reactions.size();
  }
};

TEST_P(SbmlSuiteReactionText, EveryReactionTakesItsOwnText) {
  const std::vector<fs::path> files = sbmlSuiteFiles({GetParam()});
  if (files.empty()) GTEST_SKIP() << "no SBML Test Suite cases in " << sbmlSuiteFolder(GetParam());
  size_t reactions = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    OBInterface* model = nullptr;
    const auto error = TestHost::errorOf([&] { model = readText(text.str(), {"skipcc"}); });
    if (!error) reactions += setEachToItsOwnText(model, file);
    host().clearLogs();
    host().call(getOBIRoot(), "reset");
  }
  RecordProperty("reactions", static_cast<int>(reactions));
  EXPECT_GT(reactions, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, SbmlSuiteReactionText, ::testing::Values("l2v1", "l1v2"));

}  // namespace
}  // namespace sbmltest
