// Compartments moved within a model as a user's script moves them (the
// "Owner" property, a compartment's "Compartments"), after the reactions
// and their mass-action laws were written.  Each model is built once by
// those edits and once directly in the layout the edits end in, and the two
// must answer alike: the same "Reaction" texts, the same kinetic laws in
// the SBML write (evaluated at random points, and checked against the mass
// action of the written reactants and products), the same stoichiometry
// and dependency matrices, read by the names of their rows and columns.
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "ModelHostFixture.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BSpecies.hpp"
#include "support/ModelInvariant.hpp"
#include "support/SbmlMeaning.hpp"
#include "support/WrittenBinding.hpp"

namespace {

using kstr::testing::describe;

// (compartment, its owner or "" for the model's top level), in the order
// they are made.
using Layout = std::vector<std::pair<std::string, std::string>>;

struct Move {
  enum Kind {
    owner,         // set(compartment, 'Owner', target), [] for an empty target
    compartments,  // set(target, 'Compartments', [compartment])
    newTop,        // a new top-level compartment of that name
    freeInto,      // a new compartment of no model, with its species, set(.., 'Owner', target)
  };
  Kind kind;
  std::string compartment;
  std::string target;
};

struct MoveCase {
  const char* label;
  Layout before;  // the layout the reactions are written in
  std::vector<Move> moves;
  Layout after;  // where the moves end, built directly
  std::vector<std::pair<std::string, std::string>> species;  // (compartment, name)
  // Reactions R1, R2, ... with mass-action laws over kf1 (and kr1 when
  // reversible), kf2, ...
  std::vector<std::string> equations;
};

// Table of stoichiometry-like cells: (row name, column name) -> value.
using NamedCells = std::map<std::pair<std::string, std::string>, double>;

// A value per name and point, the same in every build.
double pointValue(const std::string& name, unsigned point) {
  std::seed_seq seed(name.begin(), name.end());
  std::mt19937_64 random(seed);
  random.discard(point * 7 + 1);
  return std::uniform_real_distribution<double>(0.5, 3.0)(random);
}

// What the written document means, by names that do not depend on the
// layout: a species is "compartment.species", a parameter its name.
struct WrittenLaws {
  // reaction name -> the kinetic law's value at each point
  std::map<std::string, std::vector<double>> values;
  // reaction name -> the mass action of its written reactants and
  // products at each point, kf<i> and kr<i> its rate constants
  std::map<std::string, std::vector<double>> massAction;
  NamedCells stoichiometry;
  std::string text;
};

constexpr unsigned kPoints = 4;

class CompartmentMoveTest : public ModelHostTest {
 protected:
  OBInterface* build(const MoveCase& c, bool byEdits) {
    TestHost& h = host();
    OBInterface* m = model(byEdits ? "edited" : "final");
    std::map<std::string, OBInterface*> compartments;
    for (const auto& [name, owner] : byEdits ? c.before : c.after) {
      compartments[name] = add(owner.empty() ? m : compartments.at(owner), "addcompartment", {h.str(name.c_str())});
    }
    const auto addSpecies = [&](const std::string& compartment) {
      for (const auto& [in, name] : c.species) {
        if (in == compartment) add(compartments.at(in), "addspecies", {h.str(name.c_str())});
      }
    };
    for (const auto& entry : compartments) addSpecies(entry.first);
    for (size_t i = 0; i < c.equations.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const bool reversible = c.equations[i].find("<->") != std::string::npos;
      add(m, "addparameter", {h.str(("kf" + n).c_str()), h.num(1.0 + static_cast<double>(i))});
      if (reversible) add(m, "addparameter", {h.str(("kr" + n).c_str()), h.num(0.5)});
      OBInterface* r = add(m, "addreaction", {h.str(c.equations[i].c_str())});
      h.set(r, "Name", h.str(("R" + n).c_str()));
      OBInterface* law = add(r, "addkineticlaw", {h.str("MassAction")});
      h.set(law, "ParameterVariableNames",
            reversible ? h.cell({h.str(("kf" + n).c_str()), h.str(("kr" + n).c_str())})
                       : h.cell({h.str(("kf" + n).c_str())}));
    }
    if (!byEdits) return m;
    for (const Move& move : c.moves) {
      switch (move.kind) {
        case Move::owner:
          h.set(compartments.at(move.compartment), "Owner",
                move.target.empty() ? h.own(qxCreateHandleArray(0, 0)) : h.handle(compartments.at(move.target)));
          break;
        case Move::compartments:
          h.set(compartments.at(move.target), "Compartments", h.handles({compartments.at(move.compartment)}));
          break;
        case Move::newTop:
          compartments[move.compartment] = add(m, "addcompartment", {h.str(move.compartment.c_str())});
          break;
        case Move::freeInto:
          compartments[move.compartment] = h.construct("Kestrion.Compartment", {h.str(move.compartment.c_str())});
          addSpecies(move.compartment);
          h.set(compartments.at(move.compartment), "Owner", h.handle(compartments.at(move.target)));
          break;
      }
    }
    return m;
  }

  // Compartment -> owner ("" at the top level) of the model now.
  static std::map<std::string, std::string> layoutOf(OBInterface* m) {
    std::map<std::string, std::string> out;
    const std::unique_ptr<kstrVector<BCompartment*>> all(kelbor(m)->getAllCompartmentsInTree());
    for (const BCompartment* c : *all) out[c->getName()] = c->getOwner() ? c->getOwner()->getName() : "";
    return out;
  }

  std::map<std::string, std::string> reactionTexts(OBInterface* m) {
    std::map<std::string, std::string> out;
    for (OBInterface* r : handlesOf(host().get(m, "Reactions"))) out[nameOf(r)] = host().getString(r, "Reaction");
    return out;
  }

  // A species or parameter handle's name as the matrices' rows and
  // columns are read: "compartment.species", a parameter's name.
  static std::string keyOf(const KelborComponent* component) {
    if (const auto* s = dynamic_cast<const BSpecies*>(component)) return s->getParent()->getName() + "." + s->getName();
    return component->getName();
  }

  // The matrices of "matrixCallObj", by names: the stoichiometry by
  // (species, reaction), the dependency by (reaction, species or
  // parameter) with the value 1 for every dependency.
  std::pair<NamedCells, NamedCells> matrices(OBInterface* m) {
    OBInterface* calls = host().construct("matrixCallObj");
    const std::vector<qxArray*> order = host().call(calls, "getSpecParamsCompileOrder", {host().handle(m)}, 3);
    qxArray* stoich = host().call(calls, "getStoichMatrix", {host().handle(m)}, 1).at(0);
    qxArray* dependency = host().call(calls, "getSpecParamDepMatrix", {host().handle(m), host().logical(true)}, 1).at(0);
    host().release(calls);
    std::vector<std::string> reactions;
    for (OBInterface* r : handlesOf(host().get(m, "Reactions"))) reactions.push_back(nameOf(r));
    std::vector<std::string> species;
    for (OBInterface* s : handlesOf(order.at(0))) species.push_back(keyOf(componentOf(s)));
    std::vector<std::string> columns = species;
    for (OBInterface* p : handlesOf(order.at(1))) columns.push_back(keyOf(componentOf(p)));
    const auto read = [](qxArray* matrix, const std::vector<std::string>& rows,
                         const std::vector<std::string>& cols, NamedCells& out) {
      EXPECT_TRUE(matrix && qxIsSparse(matrix));
      if (!matrix || !qxIsSparse(matrix)) return;
      EXPECT_EQ(qxGetM(matrix), rows.size());
      EXPECT_EQ(qxGetN(matrix), cols.size());
      const size_t* jc = matrix->get_jc();
      for (size_t c = 0; c < qxGetN(matrix) && c < cols.size(); ++c) {
        for (size_t k = jc[c]; k < jc[c + 1]; ++k) {
          const size_t r = matrix->get_ir()[k];
          if (r < rows.size() && matrix->get_pdata()[k] != 0.0) out[{rows[r], cols[c]}] = matrix->get_pdata()[k];
        }
      }
    };
    std::pair<NamedCells, NamedCells> out;
    read(stoich, species, reactions, out.first);
    read(dependency, reactions, columns, out.second);
    return out;
  }

  WrittenLaws written(OBInterface* m) {
    OBInterface* service = host().construct("SBMLReadWrite");
    WrittenLaws out;
    out.text = textOf(host().call(service, "sbmlwrite", {host().handle(m)}, 1).at(0));
    host().release(service);
    const std::unique_ptr<SBMLDocument> document(readSBMLFromString(out.text.c_str()));
    const Model* file = document ? document->getModel() : nullptr;
    EXPECT_NE(file, nullptr) << out.text;
    if (!file) return out;
    // id -> layout-free name
    std::map<std::string, std::string> names = sbmlmeaning::namesByLayout(*file);
    for (unsigned i = 0; i < file->getNumReactions(); ++i) {
      const Reaction* r = file->getReaction(i);
      const std::string reaction = r->isSetName() ? r->getName() : r->getId();
      const KineticLaw* law = r->getKineticLaw();
      EXPECT_TRUE(law && law->getMath()) << reaction << " has no written kinetic law";
      if (!law || !law->getMath()) continue;
      for (unsigned point = 0; point < kPoints; ++point) {
        const auto value = [&](const std::string& id) {
          if (law->getParameter(id)) return pointValue(reaction + "." + id, point);
          auto found = names.find(id);
          if (found == names.end()) throw sbmlmeaning::MathError("no component " + id);
          return pointValue(found->second, point);
        };
        double forward = pointValue("kf" + reaction.substr(1), point);
        for (unsigned k = 0; k < r->getNumReactants(); ++k) {
          const SpeciesReference* term = r->getReactant(k);
          for (int times = 0; times < static_cast<int>(term->getStoichiometry()); ++times) forward *= value(term->getSpecies());
        }
        double backward = 0.0;
        if (r->getReversible()) {
          backward = pointValue("kr" + reaction.substr(1), point);
          for (unsigned k = 0; k < r->getNumProducts(); ++k) {
            const SpeciesReference* term = r->getProduct(k);
            for (int times = 0; times < static_cast<int>(term->getStoichiometry()); ++times) backward *= value(term->getSpecies());
          }
        }
        out.massAction[reaction].push_back(forward - backward);
        try {
          out.values[reaction].push_back(sbmlmeaning::evaluate(*law->getMath(), value, *file));
        } catch (const sbmlmeaning::MathError& e) {
          ADD_FAILURE() << reaction << ": " << e.what() << "\n" << out.text;
        }
      }
    }
    if (auto nets = sbmlmeaning::netStoichiometry(*file)) {
      for (const auto& [cell, value] : *nets) {
        const Reaction* r = file->getReaction(cell.second);
        out.stoichiometry[{names[cell.first], r->isSetName() ? r->getName() : r->getId()}] = value;
      }
    }
    return out;
  }

  static void expectSameValues(const std::map<std::string, std::vector<double>>& a,
                               const std::map<std::string, std::vector<double>>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (const auto& [reaction, values] : a) {
      ASSERT_EQ(b.count(reaction), 1u) << what << ": " << reaction;
      ASSERT_EQ(values.size(), b.at(reaction).size()) << what << ": " << reaction;
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(sbmlmeaning::sameValue(values[i], b.at(reaction)[i]))
            << what << ": " << reaction << " at point " << i << ": " << values[i] << " vs " << b.at(reaction)[i];
      }
    }
  }
};

const std::vector<MoveCase>& moveCases() {
  static const std::vector<MoveCase> cases = {
      {"nest by Owner",
       {{"cell", ""}, {"cyt", ""}},
       {{Move::owner, "cyt", "cell"}},
       {{"cell", ""}, {"cyt", "cell"}},
       {{"cyt", "A"}, {"cyt", "B"}, {"cell", "C"}},
       {"cyt.A + cyt.B <-> cell.C", "cell.C -> cyt.A"}},
      {"nest through the owner's Compartments",
       {{"cell", ""}, {"cyt", ""}},
       {{Move::compartments, "cyt", "cell"}},
       {{"cell", ""}, {"cyt", "cell"}},
       {{"cyt", "A"}, {"cyt", "B"}, {"cell", "C"}},
       {"cyt.A + cyt.B <-> cell.C", "cell.C -> cyt.A"}},
      {"un-nest",
       {{"cell", ""}, {"cyt", "cell"}},
       {{Move::owner, "cyt", ""}},
       {{"cell", ""}, {"cyt", ""}},
       {{"cyt", "A"}, {"cyt", "B"}, {"cell", "C"}},
       {"cyt.A + cyt.B <-> cell.C", "cell.C -> cyt.A"}},
      {"wrap the only compartment in a new one",
       {{"cyt", ""}},
       {{Move::newTop, "cell", ""}, {Move::owner, "cyt", "cell"}},
       {{"cell", ""}, {"cyt", "cell"}},
       {{"cyt", "A"}, {"cyt", "B"}, {"cyt", "C"}},
       {"cyt.A + cyt.B <-> cyt.C", "cyt.C -> cyt.A"}},
      {"a two-level chain",
       {{"c1", ""}, {"c2", ""}, {"c3", ""}},
       {{Move::owner, "c3", "c2"}, {Move::owner, "c2", "c1"}},
       {{"c1", ""}, {"c2", "c1"}, {"c3", "c2"}},
       {{"c1", "A"}, {"c2", "B"}, {"c3", "D"}},
       {"c1.A + c1.A -> c2.B", "c2.B + c3.D <-> c1.A"}},
      {"a two-level chain with one species name at both ends",
       {{"c1", ""}, {"c2", ""}, {"c3", ""}},
       {{Move::owner, "c2", "c1"}, {Move::owner, "c3", "c2"}},
       {{"c1", ""}, {"c2", "c1"}, {"c3", "c2"}},
       {{"c1", "A"}, {"c2", "B"}, {"c3", "A"}},
       {"c1.A + c1.A -> c3.A", "c2.B + c3.A <-> c1.A"}},
      {"un-nest the middle of a two-level chain",
       {{"c1", ""}, {"c2", "c1"}, {"c3", "c2"}},
       {{Move::owner, "c2", ""}},
       {{"c1", ""}, {"c2", ""}, {"c3", "c2"}},
       {{"c1", "A"}, {"c2", "B"}, {"c3", "A"}},
       {"c1.A + c1.A -> c3.A", "c2.B + c3.A <-> c1.A"}},
      {"three compartments into a new one",
       {{"c1", ""}, {"c2", ""}, {"c3", ""}},
       {{Move::newTop, "outer", ""},
        {Move::owner, "c1", "outer"},
        {Move::compartments, "c2", "outer"},
        {Move::owner, "c3", "outer"}},
       {{"outer", ""}, {"c1", "outer"}, {"c2", "outer"}, {"c3", "outer"}},
       {{"c1", "A"}, {"c2", "A"}, {"c3", "B"}},
       {"c1.A <-> c2.A", "c2.A + c3.B -> c1.A"}},
      {"a compartment of no model, with its species, into the only compartment",
       {{"cyt", ""}},
       {{Move::freeInto, "vesicle", "cyt"}},
       {{"cyt", ""}, {"vesicle", "cyt"}},
       {{"cyt", "A"}, {"cyt", "B"}, {"vesicle", "V"}},
       {"cyt.A + cyt.A <-> cyt.B", "cyt.B -> cyt.A"}},
  };
  return cases;
}

// Every row built by edits and in its final layout (the last row enters a
// compartment from outside the model rather than moving one): the edits
// end in the layout, the texts, the written laws (and their mass action), the written
// stoichiometry and the engine's matrices are those of the final layout.
TEST_F(CompartmentMoveTest, AMovedModelIsTheModelBuiltInItsFinalLayout) {
  warmUpLaws([&] { build(moveCases().front(), true); });
  for (const MoveCase& c : moveCases()) {
    SCOPED_TRACE(c.label);
    OBInterface* edited = build(c, true);
    OBInterface* final = build(c, false);
    EXPECT_EQ(layoutOf(edited), layoutOf(final));
    EXPECT_EQ(reactionTexts(edited), reactionTexts(final));
    for (OBInterface* m : {edited, final}) {
      EXPECT_FALSE(TestHost::errorOf([&] { host().call(m, "verify"); }).has_value());
      EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(m)).empty())
          << describe(kstr::testing::checkModelInvariant(*kelbor(m)));
      EXPECT_TRUE(kstr::testing::checkWriteFollowsBinding(host(), m).empty())
          << describe(kstr::testing::checkWriteFollowsBinding(host(), m));
    }
    const WrittenLaws editedLaws = written(edited);
    const WrittenLaws finalLaws = written(final);
    EXPECT_EQ(editedLaws.values.size(), c.equations.size()) << editedLaws.text;
    expectSameValues(editedLaws.values, finalLaws.values, "written laws, edited vs final");
    expectSameValues(editedLaws.values, editedLaws.massAction, "edited: written law vs mass action");
    expectSameValues(finalLaws.values, finalLaws.massAction, "final: written law vs mass action");
    EXPECT_EQ(editedLaws.stoichiometry, finalLaws.stoichiometry);
    const auto editedMatrices = matrices(edited);
    const auto finalMatrices = matrices(final);
    EXPECT_EQ(editedMatrices.first, finalMatrices.first);
    EXPECT_EQ(editedMatrices.second, finalMatrices.second);
    EXPECT_FALSE(finalMatrices.second.empty());
    host().call(edited, "delete");
    host().call(final, "delete");
  }
}

// No move takes a compartment into another model: "Owner" and the other
// model's compartment's "Compartments" refuse it before anything changes,
// and both models keep their layout, texts and bindings.
TEST_F(CompartmentMoveTest, AMoveIntoAnotherModelIsRefusedAndLeavesBothModelsAsTheyWere) {
  // Two models with no compartment name in common.
  const MoveCase& nest = moveCases().front();
  const MoveCase& chain = moveCases().at(4);
  ASSERT_EQ(chain.after.at(2), (std::pair<std::string, std::string>{"c3", "c2"}));
  warmUpLaws([&] { build(nest, false); });
  OBInterface* from = build(chain, false);
  OBInterface* into = build(nest, true);
  const auto named = [](OBInterface* m, const char* name) {
    BCompartment* found = kelbor(m)->getNamedCompartment(name);
    return found ? found->getOBI() : nullptr;
  };
  for (const char* name : {"c1", "c2", "c3"}) ASSERT_NE(named(from, name), nullptr);
  for (const char* name : {"cell", "cyt"}) ASSERT_NE(named(into, name), nullptr);
  const std::vector<OBInterface*> models = {from, into};
  std::vector<kstr::testing::ModelDump> dumps;
  std::vector<std::map<std::string, std::string>> layouts;
  std::vector<std::map<std::string, std::string>> texts;
  for (OBInterface* m : models) {
    dumps.push_back(kstr::testing::dumpModel(*kelbor(m)));
    layouts.push_back(layoutOf(m));
    texts.push_back(reactionTexts(m));
  }
  expectHostError([&] { host().set(named(from, "c2"), "Owner", host().handle(named(into, "cell"))); },
                  "Kestrion:COMPARTMENT_INVALID_OWNER_SAME_MODEL");
  expectHostError([&] { host().set(named(into, "cell"), "Compartments", host().handles({named(from, "c1")})); },
                  "Kestrion:COMPARTMENT_INVALID_OWNER_SAME_MODEL");
  expectHostError([&] { host().set(named(into, "cyt"), "Owner", host().handle(named(from, "c3"))); },
                  "Kestrion:COMPARTMENT_INVALID_OWNER_SAME_MODEL");
  for (size_t i = 0; i < models.size(); ++i) {
    EXPECT_EQ(layoutOf(models[i]), layouts[i]);
    EXPECT_EQ(reactionTexts(models[i]), texts[i]);
    const auto changed = kstr::testing::compareDumps(dumps[i], kstr::testing::dumpModel(*kelbor(models[i])));
    EXPECT_TRUE(changed.empty()) << describe(changed);
    EXPECT_TRUE(kstr::testing::checkModelInvariant(*kelbor(models[i])).empty());
  }
  host().call(from, "delete");
  host().call(into, "delete");
}

}  // namespace
