// A whole model saved and restored the way the host object system does it
// (through the saved properties of every object and their set operations):
// the restored model is the model that was saved, by everything the user
// sees of it.
#include "ModelHostFixture.hpp"

#include <cstring>
#include <functional>
#include <string>

#include "support/RestoredModel.hpp"

namespace {

using kstr::testing::compareRestoredModel;
using kstr::testing::describe;

class ModelSaveRestoreTest : public ModelHostTest {
 protected:
  void SetUp() override {
    ModelHostTest::SetUp();
    fillLawCaches();
  }

 public:
  // The rows build their models through these.
  using ModelHostTest::add;
  using ModelHostTest::host;
  using ModelHostTest::model;

  OBInterface* readText(const std::string& text) {
    OBInterface* service = host().construct("SBMLReadWrite");
    OBInterface* m = objectOf(
        host().call(service, "sbmlread", {host().str(text.c_str()), host().cell({host().str("stream")})}, 1).at(0));
    host().release(service);
    return m;
  }

  OBInterface* setNamed(OBInterface* m, const char* name) {
    return objectOf(host().call(m, "getconfigset", {host().str(name)}, 1).at(0));
  }

  static OBInterface* child(OBInterface* parent, const char* className) {
    for (OBInterface* c : parent->getChildren()) {
      if (std::strcmp(c->getClass()->getName(), className) == 0) return c;
    }
    return nullptr;
  }
};

// A file in minutes whose substance is the item, with a local and a global
// rate constant.
const char kFileInMinutesAndItems[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\"><model id=\"timed\">"
    "<listOfUnitDefinitions>"
    "<unitDefinition id=\"time\"><listOfUnits><unit kind=\"second\" multiplier=\"60\"/></listOfUnits>"
    "</unitDefinition>"
    "<unitDefinition id=\"substance\"><listOfUnits><unit kind=\"item\"/></listOfUnits></unitDefinition>"
    "</listOfUnitDefinitions>"
    "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments>"
    "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"10\"/>"
    "<species id=\"B\" compartment=\"c\" initialAmount=\"4\"/></listOfSpecies>"
    "<listOfParameters><parameter id=\"k\" value=\"0.5\"/></listOfParameters>"
    "<listOfReactions>"
    "<reaction id=\"r1\" reversible=\"false\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
    "<listOfProducts><speciesReference species=\"B\"/></listOfProducts><kineticLaw>"
    "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k</ci><ci>A</ci></apply></math>"
    "</kineticLaw></reaction>"
    "<reaction id=\"r2\" reversible=\"false\"><listOfReactants><speciesReference species=\"B\"/></listOfReactants>"
    "<kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>kb</ci><ci>B</ci></apply>"
    "</math><listOfParameters><parameter id=\"kb\" value=\"0.25\"/></listOfParameters></kineticLaw></reaction>"
    "</listOfReactions></model></sbml>\n";

struct SaveRestoreRow {
  const char* what;
  std::function<OBInterface*(ModelSaveRestoreTest&)> build;
  // What the built model must be in, so that the row tests what it says.
  const char* timeUnits;
  const char* rateSubstance;
};

TEST_F(ModelSaveRestoreTest, ARestoredModelIsTheModelThatWasSaved) {
  const SaveRestoreRow rows[] = {
      {"a file read in minutes, its substance in items",
       [](ModelSaveRestoreTest& t) { return t.readText(kFileInMinutesAndItems); }, "minute", "item"},
  };
  for (const SaveRestoreRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* saved = row.build(*this);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(kelbor(saved)->getTimeUnits(), row.timeUnits);
    ASSERT_EQ(kelbor(saved)->getRateSubstanceUnits(), row.rateSubstance);
    OBInterface* restored = host().saveAndRestore(saved);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, saved);
    EXPECT_EQ(kelbor(restored)->getTimeUnits(), row.timeUnits);
    EXPECT_EQ(kelbor(restored)->getRateSubstanceUnits(), row.rateSubstance);
    const auto breaches = compareRestoredModel(host(), saved, restored);
    EXPECT_TRUE(breaches.empty()) << describe(breaches);
    host().destroy(restored);
    host().destroy(saved);
  }
}

}  // namespace
