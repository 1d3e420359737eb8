// A file written of a model holds each id once, whatever the history of
// the model's components: a compartment or species saved and restored on
// its own (which keeps the ids the read gave it) and put back into the
// model beside or inside its original (and moved there), a copy restored
// and put back beside it, a restored compartment arriving inside a new
// one.  The component that held
// an id first keeps it; a newcomer is a new component of the model.  Each
// written file is judged by libSBML alone: no error, no id twice, the ids
// of the file read kept by the components read, every species in the
// compartment the model holds it in, every compartment outside the one the
// model nests it in, every reaction against the species it names, and the
// rate of a reaction added after the edit naming what its text names.
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SbmlHostFixture.hpp"
#include "model/Kelbor.hpp"
#include "support/ModelInvariant.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/SbmlSuiteFiles.hpp"

namespace sbmltest {
namespace {

// Where each component of a model lies, by names alone: each species as
// "compartment.species", each compartment with the one outside it, each
// reaction's reactants and products in that form (sorted, by the model's
// order of reactions).
struct Layout {
  std::multiset<std::string> species;
  std::map<std::string, std::string> outside;
  std::vector<std::pair<std::multiset<std::string>, std::multiset<std::string>>> reactions;
  bool operator==(const Layout& other) const {
    return species == other.species && outside == other.outside && reactions == other.reactions;
  }
};

std::string describeLayout(const Layout& layout) {
  std::string text = "species:";
  for (const std::string& s : layout.species) text += " " + s;
  text += "\noutside:";
  for (const auto& [c, o] : layout.outside) text += " " + c + "<" + o;
  for (const auto& [reactants, products] : layout.reactions) {
    text += "\nreaction:";
    for (const std::string& s : reactants) text += " " + s;
    text += " ->";
    for (const std::string& s : products) text += " " + s;
  }
  return text;
}

// The layout the file states, found through its ids by libSBML's own
// lookups (the first element of an id where two hold it).
Layout layoutOfFile(const Model& file) {
  const auto compartmentName = [&file](const std::string& id) {
    const Compartment* c = file.getCompartment(id);
    return c ? c->getName() : "(no compartment " + id + ")";
  };
  const auto speciesName = [&](const std::string& id) {
    const Species* s = file.getSpecies(id);
    return s ? compartmentName(s->getCompartment()) + "." + s->getName() : "(no species " + id + ")";
  };
  Layout layout;
  for (unsigned i = 0; i < file.getNumSpecies(); ++i) {
    const Species* s = file.getSpecies(i);
    layout.species.insert(compartmentName(s->getCompartment()) + "." + s->getName());
  }
  for (unsigned i = 0; i < file.getNumCompartments(); ++i) {
    const Compartment* c = file.getCompartment(i);
    layout.outside[c->getName()] = c->isSetOutside() ? compartmentName(c->getOutside()) : "";
  }
  for (unsigned i = 0; i < file.getNumReactions(); ++i) {
    const Reaction* r = file.getReaction(i);
    auto& [reactants, products] = layout.reactions.emplace_back();
    for (unsigned j = 0; j < r->getNumReactants(); ++j) reactants.insert(speciesName(r->getReactant(j)->getSpecies()));
    for (unsigned j = 0; j < r->getNumProducts(); ++j) products.insert(speciesName(r->getProduct(j)->getSpecies()));
  }
  return layout;
}

// Each id the file's model holds, with how many elements hold it.
std::map<std::string, int> idCounts(const Model& file) {
  std::map<std::string, int> counts;
  if (file.isSetId()) ++counts[file.getId()];
  for (unsigned i = 0; i < file.getNumCompartments(); ++i) ++counts[file.getCompartment(i)->getId()];
  for (unsigned i = 0; i < file.getNumSpecies(); ++i) ++counts[file.getSpecies(i)->getId()];
  for (unsigned i = 0; i < file.getNumParameters(); ++i) ++counts[file.getParameter(i)->getId()];
  for (unsigned i = 0; i < file.getNumReactions(); ++i) ++counts[file.getReaction(i)->getId()];
  for (unsigned i = 0; i < file.getNumEvents(); ++i) ++counts[file.getEvent(i)->getId()];
  return counts;
}

// Each compartment, species and parameter of the file by its layout name
// ("compartment.species" for a species), with its id.
std::map<std::string, std::string> idsByLayout(const Model& file) {
  std::map<std::string, std::string> ids;
  for (unsigned i = 0; i < file.getNumCompartments(); ++i) ids[file.getCompartment(i)->getName()] = file.getCompartment(i)->getId();
  for (unsigned i = 0; i < file.getNumSpecies(); ++i) {
    const Species* s = file.getSpecies(i);
    const Compartment* c = file.getCompartment(s->getCompartment());
    ids[(c ? c->getName() : "?") + "." + s->getName()] = s->getId();
  }
  for (unsigned i = 0; i < file.getNumParameters(); ++i) ids[file.getParameter(i)->getName()] = file.getParameter(i)->getId();
  return ids;
}

// The names a rate's math holds, each by its layout name.
std::set<std::string> rateNames(const Model& file, const KineticLaw* law) {
  std::map<std::string, std::string> byId;
  for (const auto& [name, id] : idsByLayout(file)) byId.emplace(id, name);
  std::set<std::string> names;
  std::vector<const ASTNode*> pending;
  if (law && law->getMath()) pending.push_back(law->getMath());
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    if (node->getType() == AST_NAME) {
      const auto found = byId.find(node->getName());
      names.insert(found == byId.end() ? std::string("?") + node->getName() : found->second);
    }
    for (unsigned i = 0; i < node->getNumChildren(); ++i) pending.push_back(node->getChild(i));
  }
  return names;
}

class SbmlWrittenIdsTest : public SbmlHostTest {
 public:
  OBInterface* named(OBInterface* owner, const char* property, const std::string& name) {
    for (OBInterface* object : handlesOf(host().get(owner, property))) {
      if (host().getString(object, "Name") == name) return object;
    }
    ADD_FAILURE() << "no " << property << " named " << name;
    return nullptr;
  }

  // The component saved and restored on its own, renamed.
  OBInterface* restoredAlone(OBInterface* component, const char* name) {
    OBInterface* restored = host().saveAndRestore(component);
    host().set(restored, "Name", host().str(name));
    return restored;
  }

  std::string qualified(OBInterface* species) {
    const std::vector<OBInterface*> parent = handlesOf(host().get(species, "Parent"));
    return (parent.empty() ? std::string("?") : host().getString(parent.front(), "Name")) + "." +
           host().getString(species, "Name");
  }

  // The layout the model holds, read through the host's properties.
  Layout layoutOfModel(OBInterface* m) {
    Layout layout;
    for (OBInterface* c : handlesOf(host().get(m, "Compartments"))) {
      for (OBInterface* s : handlesOf(host().get(c, "Species"))) layout.species.insert(qualified(s));
      const std::vector<OBInterface*> owner = handlesOf(host().get(c, "Owner"));
      layout.outside[host().getString(c, "Name")] = owner.empty() ? "" : host().getString(owner.front(), "Name");
    }
    for (OBInterface* r : handlesOf(host().get(m, "Reactions"))) {
      auto& [reactants, products] = layout.reactions.emplace_back();
      for (OBInterface* s : handlesOf(host().get(r, "Reactants"))) reactants.insert(qualified(s));
      for (OBInterface* s : handlesOf(host().get(r, "Products"))) products.insert(qualified(s));
    }
    return layout;
  }
};

// An edit of the model read, giving the qualified name of a species the
// edit brought in.
struct EditRow {
  const char* what;
  std::function<std::string(SbmlWrittenIdsTest&, OBInterface* model)> edit;
};

TEST_F(SbmlWrittenIdsTest, EveryComponentOfAWrittenFileHoldsAnIdOfItsOwn) {
  // Two compartments (each holding species), parameters, an assignment
  // rule and two reactions: "compartment" holds S1 and S2, "compartment1"
  // S3 and S4.
  const std::filesystem::path file = sbmlSuiteFolder() / "00290.xml";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  using T = SbmlWrittenIdsTest;
  const EditRow rows[] = {
      {"a compartment restored alone and put inside its original",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.restoredAlone(t.named(m, "Compartments", "compartment"), "twin");
         t.host().set(restored, "Owner", t.host().handle(t.named(m, "Compartments", "compartment")));
         return std::string("twin.S1");
       }},
      {"a compartment restored alone and put beside its original, in the other compartment",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.restoredAlone(t.named(m, "Compartments", "compartment"), "twin");
         t.host().set(restored, "Owner", t.host().handle(t.named(m, "Compartments", "compartment1")));
         return std::string("twin.S2");
       }},
      {"a compartment restored alone arriving inside a new compartment",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.restoredAlone(t.named(m, "Compartments", "compartment"), "twin");
         t.host().call(m, "addcompartment", {t.host().str("wrap"), t.host().str("Compartments"),
                                             t.host().handles({restored})}, 1);
         return std::string("twin.S1");
       }},
      {"a species restored alone and put beside its original",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.restoredAlone(t.named(m, "Species", "S1"), "S1b");
         OBInterface* compartment = t.named(m, "Compartments", "compartment");
         t.host().set(compartment, "Species", t.host().handles({restored}));
         return std::string("compartment.S1b");
       }},
      {"a species restored alone and put in the other compartment",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.host().saveAndRestore(t.named(m, "Species", "S1"));
         t.host().set(t.named(m, "Compartments", "compartment1"), "Species", t.host().handles({restored}));
         return std::string("compartment1.S1");
       }},
      {"a species copied, restored alone and put beside its copy",
       [](T& t, OBInterface* m) {
         OBInterface* other = t.named(m, "Compartments", "compartment1");
         OBInterface* copy = objectOf(
             t.host().call(t.named(m, "Species", "S1"), "copyobj", {t.host().handle(other)}, 1).at(0));
         t.host().set(other, "Species", t.host().handles({t.restoredAlone(copy, "S1c")}));
         return std::string("compartment1.S1c");
       }},
      {"a compartment restored alone, put in the other compartment, then moved inside its original",
       [](T& t, OBInterface* m) {
         OBInterface* restored = t.restoredAlone(t.named(m, "Compartments", "compartment"), "twin");
         t.host().set(restored, "Owner", t.host().handle(t.named(m, "Compartments", "compartment1")));
         t.host().set(restored, "Owner", t.host().handle(t.named(m, "Compartments", "compartment")));
         return std::string("twin.S2");
       }},
  };
  for (const EditRow& row : rows) {
    SCOPED_TRACE(row.what);
    OBInterface* m = readFile(file.string());
    const std::unique_ptr<SBMLDocument> read(readSBMLFromFile(file.string().c_str()));
    const std::map<std::string, std::string> readIds = idsByLayout(*read->getModel());
    const std::string arrived = row.edit(*this, m);
    // A reaction added after the edit, naming what the edit brought.
    host().call(m, "addreaction",
                {host().str((arrived + " -> null").c_str()), host().str("ReactionRate"),
                 host().str(("k1*" + arrived).c_str())},
                1);
    host().clearLogs();
    const std::string written = writeText(m);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
    const Model* fileModel = document ? document->getModel() : nullptr;
    ASSERT_NE(fileModel, nullptr) << written;
    EXPECT_EQ(sbmlmeaning::errorsOf(*document), std::vector<std::string>());
    for (const auto& [id, count] : idCounts(*fileModel)) EXPECT_EQ(count, 1) << "id " << id;
    // The components read keep the file's ids.
    const std::map<std::string, std::string> writtenIds = idsByLayout(*fileModel);
    for (const auto& [name, id] : readIds) {
      const auto found = writtenIds.find(name);
      EXPECT_TRUE(found != writtenIds.end() && found->second == id) << name << " was " << id;
    }
    const Layout expected = layoutOfModel(m);
    const Layout actual = layoutOfFile(*fileModel);
    EXPECT_TRUE(actual == expected) << "model:\n" << describeLayout(expected) << "\nfile:\n" << describeLayout(actual);
    const Reaction* added = fileModel->getReaction(fileModel->getNumReactions() - 1);
    EXPECT_EQ(rateNames(*fileModel, added->getKineticLaw()), (std::set<std::string>{"k1", arrived}));
    const auto breaches = kstr::testing::checkModelInvariant(*static_cast<Kelbor*>(componentOf(m)));
    EXPECT_TRUE(breaches.empty()) << kstr::testing::describe(breaches);
    host().call(getOBIRoot(), "reset");
  }
}

// A kinetic law's parameter that a rule names is written also as a global
// parameter, under an id of the reaction's and the parameter's names: one
// the model itself holds is left to the model.
TEST_F(SbmlWrittenIdsTest, AGlobalCopyOfALawsParameterTakesNoIdTheModelHolds) {
  OBInterface* m = readText(l2v1(
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
      "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter id=\"y\" value=\"0\" constant=\"false\"/></listOfParameters>"
      "<listOfReactions><reaction id=\"R1\" name=\"R1\"><listOfReactants><speciesReference species=\"A\"/></listOfReactants>"
      "<kineticLaw>" + math("<apply><times/><ci>kf</ci><ci>A</ci></apply>") +
      "<listOfParameters><parameter id=\"kf\" value=\"3\"/></listOfParameters></kineticLaw></reaction>"
      "</listOfReactions>",
      "id=\"R1_kf\""));
  host().call(m, "addrule", {host().str("y = R1.kf")}, 1);
  host().clearLogs();
  const std::string written = writeText(m);
  const std::unique_ptr<SBMLDocument> document(readSBMLFromString(written.c_str()));
  const Model* fileModel = document->getModel();
  ASSERT_NE(fileModel, nullptr) << written;
  EXPECT_EQ(fileModel->getId(), "R1_kf");
  for (const auto& [id, count] : idCounts(*fileModel)) EXPECT_EQ(count, 1) << "id " << id << "\n" << written;
  EXPECT_EQ(sbmlmeaning::errorsOf(*document), std::vector<std::string>()) << written;
  // The rule sets y to a global parameter of kf's value.
  ASSERT_EQ(fileModel->getNumRules(), 1u);
  const ASTNode* math = fileModel->getRule(0)->getMath();
  ASSERT_TRUE(math && math->getType() == AST_NAME) << written;
  const Parameter* copy = fileModel->getParameter(math->getName());
  ASSERT_NE(copy, nullptr) << written;
  EXPECT_EQ(copy->getValue(), 3.0);
}

}  // namespace
}  // namespace sbmltest
