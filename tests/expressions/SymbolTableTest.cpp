// The symbol table's structure, keys, lookups, waiting names, listener
// registration and listing.
#include <gtest/gtest.h>

#include "support/CountingMemoryResource.hpp"
#include "support/ProbeReaction.hpp"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "expressions/NameHelpers.hpp"
#include "reactions/BReaction.hpp"
#include "SymbolTableFixtures.hpp"

namespace {

// Turns a component vector into qualified names so that gtest prints readable differences. A null
// vector yields the single marker "<no vector>", which no expected list contains, so a missing
// result fails apart from an empty one. A null element becomes the empty string, as the
// expectations below read it.
std::vector<std::string> namesOf(const SymbolTable::ComponentVectorPtr& components) {
  std::vector<std::string> names;
  if (!components) return {"<no vector>"};
  for (const KelborComponent* c : *components) names.push_back(qualifiedNameOf(c));
  return names;
}

class SymbolTableTest : public ::testing::Test {
 protected:
  // registerMessageCatalog runs before every test, and LookupTest calls this SetUp first in its
  // own.
  void SetUp() override { registerMessageCatalog(); }
};

// A model with a bare species name held twice (B), a species name that needs
// brackets, a species and a parameter sharing a name (A), two named
// reactions and an unnamed one, each with a kinetic-law parameter.
class LookupTest : public SymbolTableTest {
 protected:
  // Insertion order matters below. The B in cell is entered before the B in c2, so a lookup
  // answering the first entry answers cell.B. The species A is entered before the parameter A. The
  // unnamed reaction's empty name with "UnnamedReaction_3" gives it a qualified key but no
  // bracketed-name entry.
  void SetUp() override {
    SymbolTableTest::SetUp();
    TestComponent& cell = w.compartment("cell");
    TestComponent& c2 = w.compartment("c2");
    w.species("A", cell);
    w.species("B", cell);
    w.species("B", c2);
    w.species("my A", cell);
    w.parameter("A");
    w.parameter("B");
    w.parameter("k1");
    r1 = &w.reaction("r1");
    r2 = &w.reaction("r2");
    unnamed = &w.reaction("", "UnnamedReaction_3");
    w.reactionParameter("kf", *r1);
    // r1's own k1 shadows the model parameter k1, but only inside r1's scope, as the resolve cases
    // show.
    w.reactionParameter("k1", *r1);
    w.reactionParameter("kg", *r2);
    w.reactionParameter("ku", *unnamed);
  }

  SymbolTableWorld w;
  // These point at listeners handed back by w, so they stay valid only while w, declared above
  // them, lives.
  RecordingListener* r1 = nullptr;
  RecordingListener* r2 = nullptr;
  RecordingListener* unnamed = nullptr;
};

// getNamespaceIndex is static and answers from the component alone, without any table. A
// parameter's number depends on its parent, the model's or a reaction's. A parameter with no
// parent, a rule, a kinetic law or null all give undefinedNamespace.
TEST_F(SymbolTableTest, NamespaceNumbersFollowTheKind) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell", false);
  RecordingListener& r1 = w.reaction("r1", "", false);
  TestComponent orphanParameter(kstr::parameter);
  TestComponent rule(kstr::rule);
  TestComponent law(kstr::kineticlaw);
  struct Case {
    const KelborComponent* component;
    size_t expected;
  } cases[] = {
      {&w.species("A", cell, false), SymbolTable::speciesNamespace},
      {&cell, SymbolTable::compartmentNamespace},
      {&w.parameter("k", false), SymbolTable::modelParameterNamespace},
      {&w.reactionParameter("kf", r1, false), SymbolTable::reactionParameterNamespace},
      {&r1, SymbolTable::reactionNamespace},
      {&orphanParameter, SymbolTable::undefinedNamespace},
      {&rule, SymbolTable::undefinedNamespace},
      {&law, SymbolTable::undefinedNamespace},
      {nullptr, SymbolTable::undefinedNamespace},
  };
  for (const Case& c : cases) {
    // The streamed qualified name marks which case failed.
    EXPECT_EQ(SymbolTable::getNamespaceIndex(c.component), c.expected)
        << qualifiedNameOf(c.component);
  }
}

// Each entered component gets its qualified key in the namespace of its kind, plus one name entry
// keyed by its own name, bracketed where needed as in "[my A]". The unnamed reaction gets no name
// entry, yet its parameter still gets "kf".
TEST_F(SymbolTableTest, ComponentsAreKeyedByQualifiedAndBracketedName) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  RecordingListener& r1 = w.reaction("r1");
  RecordingListener& unnamed = w.reaction("", "UnnamedReaction_3");
  struct Case {
    const KelborComponent* component;
    size_t ns;
    std::string qualified;
    std::string bracketed;  // "" when there is no bracketed-name entry
  } cases[] = {
      {&cell, SymbolTable::compartmentNamespace, "cell", "cell"},
      {&w.species("A", cell), SymbolTable::speciesNamespace, "cell.A", "A"},
      {&w.species("my A", cell), SymbolTable::speciesNamespace, "cell.[my A]", "[my A]"},
      {&w.parameter("k1"), SymbolTable::modelParameterNamespace, "k1", "k1"},
      {&r1, SymbolTable::reactionNamespace, "r1", "r1"},
      {&w.reactionParameter("kf", r1), SymbolTable::reactionParameterNamespace, "r1.kf", "kf"},
      {&unnamed, SymbolTable::reactionNamespace, "UnnamedReaction_3", ""},
      {&w.reactionParameter("kf", unnamed), SymbolTable::reactionParameterNamespace,
       "UnnamedReaction_3.kf", "kf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qualified);
    const SymbolTable::Namespace* ns = w.table.getNamespace(c.ns);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->findQualified(c.qualified), c.component);
    // Counts the name entries pointing at this component, so a duplicate or stray entry fails as a
    // count of 2 or as a wrong key.
    size_t nameEntries = 0;
    for (const auto& [key, component] : ns->nameEntries()) {
      if (component != c.component) continue;
      ++nameEntries;
      EXPECT_EQ(key, c.bracketed);
    }
    EXPECT_EQ(nameEntries, c.bracketed.empty() ? 0u : 1u);
    EXPECT_TRUE(w.table.containsComponent(c.component));
  }
  // Eight components were made and eight are counted, so building the world enters nothing else,
  // not even the model.
  EXPECT_EQ(w.table.getComponentCount(), std::size(cases));
  // Waiting names are not reachable as a Namespace by number, so this gives null, though
  // isNameInNamespace accepts the same number further down.
  EXPECT_EQ(w.table.getNamespace(SymbolTable::pendingNamespace), nullptr);
}

// A table going with entries in every index (names long enough to be held
// apart from their entries among them, some entries taken out and entered
// again) hands back all the memory its pool took.
TEST_F(SymbolTableTest, AGoingTableHandsBackAllItsMemory) {
  // Counts what the default memory resource still has out; the inner block destroys w before the
  // final check.
  CountingDefaultResource counting;
  {
    SymbolTableWorld w;
    TestComponent& cell = w.compartment("a compartment with a long name");
    std::vector<TestComponent*> species;
    for (int i = 0; i < 200; ++i) {
      // Odd numbers get the long names and even numbers short ones such as "s4".
      species.push_back(&w.species((i % 2 ? "species with a long name " : "s") + std::to_string(i), cell));
    }
    w.parameter("k");
    w.reactionParameter("kf", w.reaction("r1"));
    // Removes every third species (0, 3, ..., 198), 67 in all. The next line enters every sixth
    // again (0, 6, ..., 198), all of which were just removed.
    for (int i = 0; i < 200; i += 3) w.table.componentRemoved(species[static_cast<size_t>(i)]);
    for (int i = 0; i < 200; i += 6) w.table.componentAdded(species[static_cast<size_t>(i)]);
    // A nonzero count here shows the pool drew from the counted resource, so the zero after the
    // block is not trivially true.
    EXPECT_GT(counting.outstanding(), 0u);
    // Worked cases: 199 is odd and 199 % 3 is 1, so it was never removed. 3 was removed and, not
    // being a multiple of 6, not entered again. 6 was removed and entered again.
    EXPECT_TRUE(w.table.isComponentNameInUse("species with a long name 199", kstr::species));
    EXPECT_FALSE(w.table.isComponentNameInUse("species with a long name 3", kstr::species));
    EXPECT_TRUE(w.table.isComponentNameInUse("s6", kstr::species));
  }
  EXPECT_EQ(counting.outstanding(), 0u);
}

TEST_F(SymbolTableTest, FirstComponentKeepsAQualifiedKey) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  TestComponent& first = w.species("A", cell);
  RecordingListener& rule = w.listener("rule");
  w.table.resolveSymbolAndListen("cell.A", &rule);
  // Clears earlier calls so the count below measures only the duplicate species.
  w.model.calls.clear();
  TestComponent& second = w.species("A", cell);  // same key: not entered, nobody told

  EXPECT_EQ(w.table.findByQualifiedName("cell.A"), &first);
  EXPECT_FALSE(w.table.containsComponent(&second));
  EXPECT_TRUE(rule.calls.empty());
  EXPECT_EQ(w.model.count("inUseCountChange"), 0u);

  // insertComponent directly: the key stays with the first, the bracketed
  // name is added after the first's.
  w.table.insertComponent(SymbolTable::speciesNamespace, "cell.A", "A", &second);
  EXPECT_EQ(w.table.findByQualifiedName("cell.A"), &first);
  const SymbolTable::Namespace& space = *w.table.getNamespace(SymbolTable::speciesNamespace);
  std::vector<const KelborComponent*> order;
  for (const auto& [key, component] : space.named("A")) order.push_back(component);
  EXPECT_EQ(order, (std::vector<const KelborComponent*>{&first, &second}));

  // Later equal names go after all earlier ones, and an erased one leaves
  // the others' order alone.
  TestComponent& third = w.species("A", cell);
  // A distinct qualified key with the same name "A" puts a third entry under that name.
  w.table.insertComponent(SymbolTable::speciesNamespace, "cell.A3", "A", &third);
  const auto namesInOrder = [&space] {
    std::vector<const KelborComponent*> found;
    for (const auto& [key, component] : space.named("A")) found.push_back(component);
    return found;
  };
  EXPECT_EQ(namesInOrder(), (std::vector<const KelborComponent*>{&first, &second, &third}));
  // getNamespace hands back a const pointer and removeNameEntry needs the namespace mutable, hence
  // the cast.
  SymbolTable::Namespace& species =
      const_cast<SymbolTable::Namespace&>(*w.table.getNamespace(SymbolTable::speciesNamespace));
  // Removes only the entry pairing "A" with second, leaving first still before third.
  EXPECT_TRUE(w.table.removeNameEntry("A", &second, species));
  EXPECT_EQ(namesInOrder(), (std::vector<const KelborComponent*>{&first, &third}));

  // Bad namespace numbers and null components are ignored.
  w.table.insertComponent(7, "x", "x", &second);
  w.table.insertComponent(SymbolTable::speciesNamespace, "y", "y", nullptr);
  EXPECT_FALSE(w.table.isNameInNamespace("x", SymbolTable::speciesNamespace));
  EXPECT_FALSE(w.table.isNameInNamespace("y", SymbolTable::speciesNamespace));
}

TEST_F(LookupTest, ResolveSymbolFollowsTheScopeOrder) {
  struct Case {
    std::string name;
    const KelborComponent* reaction;  // null: scope of a rule or event
    std::string expected;             // qualified name, "" for null
  } cases[] = {
      {"A", nullptr, "cell.A"},  // species before the parameter A
      {"[A]", nullptr, "cell.A"},
      {"cell.A", nullptr, "cell.A"},
      {"[cell].[A]", nullptr, "cell.A"},
      {"B", nullptr, ""},  // ambiguous species: null, parameter B not tried
      {"B", r1, ""},
      {"c2.B", nullptr, "c2.B"},
      {"[my A]", nullptr, "cell.[my A]"},
      {"cell.[my A]", nullptr, "cell.[my A]"},
      {"cell", nullptr, "cell"},
      {"k1", nullptr, "k1"},
      {"k1", r1, "r1.k1"},  // the reaction's own parameter before the model's
      {"k1", r2, "k1"},
      {"kf", nullptr, ""},
      {"kf", r1, "r1.kf"},
      {"kf", r2, ""},  // other reactions' parameters need their qualified name
      {"r1.kf", nullptr, "r1.kf"},  // a rule or event names it qualified
      {"r1.kf", r2, "r1.kf"},
      {"ku", unnamed, "UnnamedReaction_3.ku"},
      {"r1", nullptr, "r1"},  // a rule or event reads the reaction's rate
      {"r1", r2, ""},        // a rate does not
      {"nothing", nullptr, ""},
      {"", nullptr, ""},
      {"[A", nullptr, ""},
      {"a.b.c", nullptr, ""},
      {"[]", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + qualifiedNameOf(c.reaction));
    EXPECT_EQ(qualifiedNameOf(w.table.resolveSymbolImpl(c.name, c.reaction)), c.expected);
    if (!c.reaction) {
      // Given r1 as a RecordingListener, the public resolveSymbol answers as in the null scope,
      // and this is checked for every unscoped case.
      EXPECT_EQ(w.table.resolveSymbol(c.name, r1), w.table.resolveSymbolImpl(c.name, nullptr));
    }
  }
}

// The candidate list starts with what resolution picks, then the rest in scope order. For example,
// "A" gives the species cell.A and then the parameter A, and "k1" in r1 gives r1.k1 and then the
// model's k1.
TEST_F(LookupTest, CollisionsListEveryCandidateInOrder) {
  struct Case {
    std::string name;
    const KelborComponent* reaction;
    std::vector<std::string> expected;
  } cases[] = {
      {"A", nullptr, {"cell.A", "A"}},
      {"B", nullptr, {"B"}},  // the ambiguous species add nothing
      {"k1", nullptr, {"k1"}},
      {"k1", r1, {"r1.k1", "k1"}},
      {"cell", nullptr, {"cell"}},
      {"[A]", nullptr, {"cell.A", "A"}},  // the brackets of "A" mean nothing
      {"[k1]", r1, {"r1.k1", "k1"}},
      {"[r1].[kf]", nullptr, {"r1.kf"}},
      {"r1.kf", nullptr, {"r1.kf"}},
      {"r1", nullptr, {"r1"}},
      {"r1", r2, {}},
      {"nothing", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(namesOf(w.table.resolveSymbolWithCollisionsImpl(c.name, c.reaction)), c.expected);
  }
  // Through the public overload with r1, "A" lists the same two candidates as in the null scope.
  EXPECT_EQ(namesOf(w.table.resolveSymbolWithCollisions("A", r1)),
            (std::vector<std::string>{"cell.A", "A"}));
}

// Resolution, the collision list and the candidate count read one order:
// for every name and scope, what a name denotes is the first candidate
// (unless an ambiguous species name answers with nothing), the count is the
// list's size, and a bracket form of a name reads as the name.
TEST_F(LookupTest, ResolutionCandidatesAndCountsAgree) {
  RecordingListener& rule = w.listener("rule");
  const std::string names[] = {"A",      "[A]",   "B",     "[B]",   "c2.B", "k1",     "[k1]",
                               "kf",     "r1.kf", "[r1].[kf]", "r1",  "[r1]", "cell", "[cell]",
                               "ku",     "UnnamedReaction_3.ku", "[UnnamedReaction_3].[ku]",
                               "[my A]", "nothing"};
  for (RecordingListener* scope : {static_cast<RecordingListener*>(nullptr), r1, r2, unnamed}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " in " + qualifiedNameOf(scope));
      const SymbolTable::ComponentVectorPtr candidates = w.table.resolveSymbolWithCollisionsImpl(name, scope);
      const KelborComponent* resolved = w.table.resolveSymbolImpl(name, scope);
      // 99 is no valid count here, so a call that leaves the count untouched fails.
      size_t counted = 99;
      // Reaction scopes listen as the reaction itself; the null scope uses a separate rule
      // listener.
      ExpressionBasedComponent* listener = scope ? static_cast<ExpressionBasedComponent*>(scope) : &rule;
      EXPECT_EQ(w.table.resolveListenAndCountImpl(name, listener, scope != nullptr, counted), resolved);
      EXPECT_EQ(counted, candidates->size());
      // Only B is a species in two compartments here, so only its two forms resolve to null, while
      // the parameter B still counts as a candidate.
      const bool ambiguous = name == "B" || name == "[B]";
      if (ambiguous) {
        EXPECT_EQ(resolved, nullptr);
      } else {
        EXPECT_EQ(resolved, candidates->empty() ? nullptr : candidates->front());
      }
      std::string plain = name;
      // The list must not change when brackets are removed, so "[A]" and "A" list alike.
      kstr::removeBracketsFromValidIdentifiers(plain);
      EXPECT_EQ(namesOf(candidates), namesOf(w.table.resolveSymbolWithCollisionsImpl(plain, scope)));
    }
  }
}

// A reaction's own parameters answer while any is entered: the last one
// removed, its name falls through to the model's; entered again, it answers
// again, bare and qualified.
TEST_F(SymbolTableTest, ReactionParametersAnswerOnlyWhileAnyIsEntered) {
  SymbolTableWorld w;
  RecordingListener& r1 = w.reaction("r1");
  TestComponent& model = w.parameter("k");
  TestComponent& own = w.reactionParameter("k", r1);
  EXPECT_EQ(w.table.resolveSymbolImpl("k", &r1), &own);
  // With r1's only parameter removed, "k" in r1 falls through to the model's k and the list holds
  // that one alone.
  w.table.componentRemoved(&own);
  EXPECT_EQ(w.table.resolveSymbolImpl("k", &r1), &model);
  EXPECT_EQ(w.table.resolveSymbolImpl("r1.k", &r1), nullptr);
  EXPECT_EQ(w.table.resolveSymbolWithCollisionsImpl("k", &r1)->size(), 1u);
  TestComponent& again = w.reactionParameter("k", r1);
  EXPECT_EQ(w.table.resolveSymbolImpl("k", &r1), &again);
  EXPECT_EQ(w.table.resolveSymbolImpl("r1.k", &r1), &again);
  // Two candidates again: r1.k first, then the model's k.
  EXPECT_EQ(w.table.resolveSymbolWithCollisionsImpl("k", &r1)->size(), 2u);
}

// The one lookup that binds a token and counts its candidates answers what
// the two separate lookups answer, in either scope, and listens where the
// separate resolution listens.
TEST_F(LookupTest, CountedResolutionAgreesWithResolveAndCollisions) {
  RecordingListener& rule = w.listener("rule");
  const std::vector<std::string> names = {"A",  "[A]",   "cell.A", "[cell].[A]", "B",       "c2.B",
                                          "[my A]", "cell", "k1",     "kf",         "r1.kf",   "ku",
                                          "r1", "nothing", "",       "[A",         "a.b.c",   "[]"};
  for (RecordingListener* listener : {&rule, r1, r2, unnamed}) {
    const bool reactionScope = listener != &rule;
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " in " + qualifiedNameOf(listener));
      // The rule stands for the null scope; each reaction listens in its own scope.
      const KelborComponent* scope = reactionScope ? listener : nullptr;
      size_t candidates = 99;
      KelborComponent* found = w.table.resolveListenAndCountImpl(name, listener, reactionScope, candidates);
      EXPECT_EQ(found, w.table.resolveSymbolImpl(name, scope));
      EXPECT_EQ(candidates, w.table.resolveSymbolWithCollisionsImpl(name, scope)->size());
      // A found component records the listener exactly once. Otherwise the listener waits under
      // the name exactly as given, even for "", "[A" or "a.b.c".
      if (found) {
        EXPECT_EQ(found->getListeners().count(listener), 1u);
      } else {
        SymbolTable::ListenerSetPtr waiting = w.table.findPendingListeners(name);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->count(listener), 1u);
      }
    }
  }
}

TEST_F(LookupTest, SpeciesLookupTellsNoneOneAndSeveralApart) {
  struct Case {
    std::string name;
    std::string component;
    bool found;
  } cases[] = {
      {"A", "cell.A", true},   {"[A]", "cell.A", true}, {"cell.A", "cell.A", true},
      {"B", "", true},         {"c2.B", "c2.B", true},  {"Z", "", false},
      {"[my A]", "cell.[my A]", true}, {"cell", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // resolveSpecies answers a pair: the species, and whether the name matched any species at all.
    // "B" gives true with null, meaning several matched. "Z" and the compartment "cell" give
    // false.
    const SymbolTable::SpeciesMatch match = w.table.resolveSpecies(c.name);
    EXPECT_EQ(qualifiedNameOf(match.first), c.component);
    EXPECT_EQ(match.second, c.found);
  }
}

TEST_F(LookupTest, NamespaceLookupUsesTheNameUnchanged) {
  // findInNamespace matches the text unchanged against both qualified keys and name keys. Where
  // several share a name, it answers the first entered and counts no ambiguity.
  const SymbolTable::Namespace& species = *w.table.getNamespace(SymbolTable::speciesNamespace);
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"cell.A", "cell.A"},
      {"A", "cell.A"},
      {"B", "cell.B"},  // no count: the first entered
      {"[my A]", "cell.[my A]"},
      {"[A]", ""},  // no brackets removed here
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qualifiedNameOf(w.table.findInNamespace(c.name, species)), c.expected) << c.name;
  }
  struct Bracketed {
    std::string name;
    bool whole;
  } texts[] = {{"[my A]", true}, {"[x]", true},     {"[a].[b]", false}, {"[]", false},
               {"x", false},     {"[a]b]", false},  {"[a", false},      {"a]", false}};
  // isWhollyBracketed is true only for one bracket pair around non-empty text. "[a].[b]", "[]",
  // "[a]b]" and unbalanced forms are false.
  for (const Bracketed& b : texts) {
    EXPECT_EQ(SymbolTable::isWhollyBracketed(b.name), b.whole) << b.name;
  }
}

// findByQualifiedName matches exact keys across namespaces, never name entries. "kf" fails because
// its key is "r1.kf", and "[k1]" fails because no brackets are removed.
TEST_F(LookupTest, QualifiedNameLookupUsesExactKeysOnly) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {{"cell.A", "cell.A"}, {"k1", "k1"},     {"r1.kf", "r1.kf"}, {"cell", "cell"},
               {"r1", "r1"},         {"A", "A"},       {"B", "B"},         {"kf", ""},
               {"", ""},             {"[k1]", ""},     {"cell.[my A]", "cell.[my A]"}};
  for (const Case& c : cases) {
    EXPECT_EQ(qualifiedNameOf(w.table.findByQualifiedName(c.name)), c.expected) << c.name;
  }
  // Model parameters come before kinetic-law parameters and compartments.
  EXPECT_EQ(w.table.findByQualifiedName("A")->getEnumType(), kstr::parameter);
}

// isComponentNameInUse takes a bare name and looks only in the namespace for that kind. "my A" is
// in use without brackets, and "kf" as a parameter is not, since its entry sits with the reaction
// parameters. Kinds with no namespace, rule and kinetic law, are never in use.
TEST_F(LookupTest, NameInUseLooksInTheNamespaceOfTheKind) {
  struct Case {
    std::string name;
    kstr::bcomptype kind;
    bool inUse;
  } cases[] = {
      {"A", kstr::species, true},      {"B", kstr::species, true},
      {"my A", kstr::species, true},
      {"cell.A", kstr::species, false},  // a name, not a qualified name: "[cell.A]"
      {"Z", kstr::species, false},     {"k1", kstr::parameter, true},
      {"kf", kstr::parameter, false},  {"r1", kstr::reaction, true},
      {"r9", kstr::reaction, false},   {"cell", kstr::compartment, true},
      {"A", kstr::compartment, false}, {"", kstr::species, false},
      {"A", kstr::rule, false},        {"k1", kstr::kineticlaw, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.table.isComponentNameInUse(c.name, c.kind), c.inUse)
        << c.name << " as " << kstr::componentTypeKeyword(c.kind);
    // Asked with other kinds around it, the name is in use when any of them has it.
    for (const kstr::bcomptype other : {kstr::rule, kstr::species, kstr::compartment}) {
      const bool either = c.inUse || w.table.isComponentNameInUse(c.name, other);
      EXPECT_EQ(w.table.isComponentNameInUse(c.name, {other, c.kind}), either)
          << c.name << " as " << kstr::componentTypeKeyword(other) << " or " << kstr::componentTypeKeyword(c.kind);
      EXPECT_EQ(w.table.isComponentNameInUse(c.name, {c.kind, other}), either);
    }
  }
  EXPECT_FALSE(w.table.isComponentNameInUse("A", {}));
}

TEST_F(LookupTest, CountsAndMembershipPerNamespaceNumber) {
  RecordingListener& rule = w.listener("rule");
  RecordingListener& event = w.listener("event");
  // Two listeners bind k1 and one waits on "later", giving the counts 2 and 1 below; nothing
  // listens to the rest.
  w.table.resolveSymbolAndListen("k1", &rule);
  w.table.resolveSymbolAndListen("k1", &event);
  w.table.resolveSymbolAndListen("later", &rule);
  struct Case {
    std::string name;
    size_t ns;
    uint64_t count;
    bool present;
  } cases[] = {
      {"k1", SymbolTable::modelParameterNamespace, 2, true},
      {"r1.k1", SymbolTable::reactionParameterNamespace, 0, true},
      {"k1", SymbolTable::reactionParameterNamespace, 0, true},  // by bracketed name
      {"A", SymbolTable::speciesNamespace, 0, true},
      {"cell.A", SymbolTable::speciesNamespace, 0, true},
      {"Z", SymbolTable::speciesNamespace, 0, false},
      {"later", SymbolTable::pendingNamespace, 1, true},
      {"k1", SymbolTable::pendingNamespace, 0, false},
      {"k1", SymbolTable::undefinedNamespace, 0, false},  // numbers above 5
      {"k1", 7, 0, false},
      {"k1", 1000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.ns));
    // Either key kind counts as present: "k1" in the reaction-parameter namespace matches r1.k1 by
    // its name entry. "k1" is not among the waiting names because it resolved.
    EXPECT_EQ(w.table.getListenerCount(c.name, c.ns), c.count);
    EXPECT_EQ(w.table.isNameInNamespace(c.name, c.ns), c.present);
  }
  // The listeners come back ordered by address, hence the sorted expectation; a null component
  // gives an empty vector.
  std::vector<const ExpressionBasedComponent*> listeners =
      w.table.getComponentListeners(w.table.findByQualifiedName("k1"));
  std::vector<const ExpressionBasedComponent*> expected{&rule, &event};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listeners, expected);
  EXPECT_TRUE(w.table.getComponentListeners(nullptr).empty());
}

// --- listening and waiting ------------------------------------------------------

TEST_F(SymbolTableTest, AmbiguousNameWaitsAndRegistersNowhere) {
  SymbolTableWorld w;
  TestComponent& c1 = w.compartment("c1");
  TestComponent& c2 = w.compartment("c2");
  TestComponent& a1 = w.species("A", c1);
  // Two species named A in different compartments make the bare name ambiguous.
  TestComponent& a2 = w.species("A", c2);
  RecordingListener& rule = w.listener("rule");

  // The ambiguous name resolves to nothing, registers on neither species and waits instead.
  EXPECT_EQ(w.table.resolveSymbolAndListen("A", &rule), nullptr);
  EXPECT_TRUE(a1.getListeners().empty());
  EXPECT_TRUE(a2.getListeners().empty());
  SymbolTable::ListenerSetPtr waiting = w.table.findPendingListeners("A");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, SymbolTable::ListenerSet{&rule});

  // Asking again keeps one entry with the listener once.
  w.table.resolveSymbolAndListen("A", &rule);
  // Comparing the shared pointers shows the same set object is kept rather than replaced.
  EXPECT_EQ(w.table.findPendingListeners("A"), waiting);
  EXPECT_EQ(waiting->size(), 1u);

  // The shared set outlives the table's entry.
  w.table.removePendingListener("A", &rule);
  EXPECT_FALSE(w.table.findPendingListeners("A"));
  EXPECT_TRUE(waiting->empty());

  // Waiting keys are the names exactly as given.
  w.table.resolveSymbolAndListen("[Q]", &rule);
  EXPECT_TRUE(w.table.isNameInNamespace("[Q]", SymbolTable::pendingNamespace));
  EXPECT_FALSE(w.table.isNameInNamespace("Q", SymbolTable::pendingNamespace));
}

TEST_F(SymbolTableTest, BracketedNameRegistersWithoutWaiting) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  TestComponent& a = w.species("A", cell);
  RecordingListener& rule = w.listener("rule");
  // A bracketed name that denotes one species binds at once and leaves no waiting entry under
  // "[A]".
  EXPECT_EQ(w.table.resolveSymbolAndListen("[A]", &rule), &a);
  EXPECT_EQ(a.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_FALSE(w.table.isNameInNamespace("[A]", SymbolTable::pendingNamespace));
}

// A re-resolution registers the new name only: what the listener stops
// using is released from its own record of bindings, never by looking up
// the old name, which may denote another component by now.
TEST_F(SymbolTableTest, ReResolveRegistersOnlyTheNewName) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  TestComponent& a = w.species("A", cell);
  RecordingListener& rule = w.listener("rule");
  w.table.resolveSymbolAndListen("cell.A", &rule);
  // The rule waits on B before the species B exists; after the re-resolution no waiting entry for
  // B is left.
  w.table.addPendingListener("B", &rule);
  TestComponent& b = w.species("B", cell);
  rule.calls.clear();

  // The old name "cell.A" is not used to unbind, so a keeps the rule, and the rule's own record
  // holds both a and b.
  EXPECT_EQ(w.table.reResolveSymbolAndListen("cell.A", "B", &rule), &b);
  EXPECT_EQ(a.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_EQ(b.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_FALSE(w.table.findPendingListeners("B"));
  EXPECT_EQ(rule.getListenedComponents(), (ExpressionBasedComponent::ListenedSet{&a, &b}));

  // A new name that does not resolve makes the listener wait.
  EXPECT_EQ(w.table.reResolveSymbolAndListen("cell.B", "C", &rule), nullptr);
  EXPECT_EQ(w.table.getListenerCount("C", SymbolTable::pendingNamespace), 1u);
  EXPECT_EQ(rule.getWaitingNames(), ExpressionBasedComponent::WaitingSet{"C"});
  // The record releases everything at once.
  rule.releaseAllListening();
  EXPECT_TRUE(a.getListeners().empty());
  EXPECT_TRUE(b.getListeners().empty());
  EXPECT_FALSE(w.table.findPendingListeners("C"));
}

TEST_F(SymbolTableTest, ReactionReResolveRegistersWhatTheNameDenotesInItsScope) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  RecordingListener& r1 = w.reaction("r1");
  TestComponent& species = w.species("k", cell);
  TestComponent& own = w.reactionParameter("k", r1);
  w.parameter("k");

  // In r1's scope a species named k wins over r1's own parameter k and the model's k, so the first
  // re-resolution binds the species.
  EXPECT_EQ(w.table.reResolveSymbolAndListenImpl("k", "k", &r1, true), &species);
  EXPECT_EQ(species.getListeners(), KelborComponent::ListenerSet{&r1});
  // The qualified "r1.k" reaches r1's own parameter past the species.
  EXPECT_EQ(w.table.reResolveSymbolAndListenImpl("cell.k", "r1.k", &r1, true), &own);
  EXPECT_EQ(own.getListeners(), KelborComponent::ListenerSet{&r1});
  EXPECT_EQ(w.table.reResolveSymbolAndListenImpl("r1.k", "none", &r1, true), nullptr);
  EXPECT_TRUE(w.table.isNameInNamespace("none", SymbolTable::pendingNamespace));
  // Releasing r1's record unbinds both components and removes the waiting name "none".
  r1.releaseAllListening();
  EXPECT_TRUE(species.getListeners().empty());
  EXPECT_TRUE(own.getListeners().empty());
  EXPECT_FALSE(w.table.isNameInNamespace("none", SymbolTable::pendingNamespace));
}

TEST_F(SymbolTableTest, ResolveManyReleasesThenResolvesInSetOrder) {
  SymbolTableWorld w;
  TestComponent& k1 = w.parameter("k1");
  TestComponent& k2 = w.parameter("k2");
  RecordingListener& rule = w.listener("rule");

  // The first argument names what to release, the second what to resolve. Results follow set
  // order, "k1" before "x", with a null slot for x, which waits.
  SymbolTable::ComponentVectorPtr result = w.table.resolveSymbolsAndListen({}, {"x", "k1"}, &rule);
  EXPECT_EQ(namesOf(result), (std::vector<std::string>{"k1", ""}));
  EXPECT_EQ(k1.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_TRUE(w.table.isNameInNamespace("x", SymbolTable::pendingNamespace));

  // The released names are not looked up: a listener releases what its own
  // bindings no longer hold (one outside a model holds none to compare).
  result = w.table.resolveSymbolsAndListen({"k1", "x"}, {"k2"}, &rule);
  // Only k2 is resolved now; k1 keeps its listener and x keeps waiting.
  EXPECT_EQ(namesOf(result), (std::vector<std::string>{"k2"}));
  EXPECT_EQ(k1.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_EQ(k2.getListeners(), KelborComponent::ListenerSet{&rule});
  EXPECT_TRUE(w.table.isNameInNamespace("x", SymbolTable::pendingNamespace));

  // Only releasing answers an empty vector; releasing what one does not
  // hold changes nothing.
  RecordingListener& other = w.listener("other");
  // other never bound k2 or waited on y, so its release changes nothing. With nothing to resolve,
  // the answer is a non-null empty vector.
  result = w.table.resolveSymbolsAndListen({"k2", "y"}, {}, &other);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(k2.getListeners(), KelborComponent::ListenerSet{&rule});
}

TEST_F(SymbolTableTest, ReleaseAlwaysStopsWaitingEvenWhenTheNameResolvesNow) {
  // The listener waits under an ambiguous name; one holder leaves, so the
  // name resolves; releasing its record must still drop the waiting entry,
  // or the next arrival would call a listener that is gone.
  SymbolTableWorld w;
  TestComponent& c1 = w.compartment("c1");
  TestComponent& c2 = w.compartment("c2");
  w.species("A", c1);
  TestComponent& a2 = w.species("A", c2);
  RecordingListener& rule = w.listener("rule");
  // The rule waits under the ambiguous "A".
  w.table.resolveSymbolAndListen("A", &rule);
  w.table.removePendingListener("A", nullptr);  // no such listener: nothing changes
  ASSERT_EQ(w.table.getListenerCount("A", SymbolTable::pendingNamespace), 1u);
  // Removing the species in c2 leaves one A, so the name would now resolve.
  w.table.componentRemoved(&a2);
  rule.calls.clear();

  // The release must drop the waiting entry without asking whether "A" resolves.
  rule.releaseAllListening();
  EXPECT_FALSE(w.table.findPendingListeners("A"));
  // A new A in c2 would call the rule if it still waited; no calls shows the entry is gone.
  w.species("A", c2);
  EXPECT_TRUE(rule.calls.empty());
}

// --- the reaction overloads -------------------------------------------------------


TEST_F(SymbolTableTest, ReactionPointersSelectTheReactionScope) {
  SymbolTableWorld w;
  // ProbeReaction is both a BReaction and an ExpressionBasedComponent, and the overload chosen by
  // the pointer's static type decides the scope.
  ProbeReaction reaction;
  reaction.setName("r1");
  reaction.setParent(&w.model);
  // The reaction is entered by hand through componentAdded, with the model as its parent.
  w.table.componentAdded(&reaction);
  TestComponent& kf = w.reactionParameter("kf", reaction);
  BReaction* asReaction = &reaction;
  ExpressionBasedComponent* asListener = &reaction;

  // ProbeReaction and BReaction pointers select r1's scope, where the bare "kf" finds r1.kf.
  // Through the listener pointer the scope is that of a rule or event, and "kf" finds nothing.
  EXPECT_EQ(w.table.resolveSymbol("kf", &reaction), &kf);
  EXPECT_EQ(w.table.resolveSymbol("kf", asReaction), &kf);
  EXPECT_EQ(w.table.resolveSymbol("kf", asListener), nullptr);
  EXPECT_EQ(namesOf(w.table.resolveSymbolWithCollisions("kf", asReaction)),
            (std::vector<std::string>{"r1.kf"}));
  EXPECT_EQ(w.table.resolveSymbolAndListen("kf", asReaction), &kf);
  EXPECT_EQ(kf.getListeners(), KelborComponent::ListenerSet{asListener});
  EXPECT_EQ(namesOf(w.table.resolveSymbolsAndListen({"kf"}, {"kf"}, asReaction)),
            (std::vector<std::string>{"r1.kf"}));
  EXPECT_EQ(w.table.reResolveSymbolAndListen("kf", "kf", asReaction), &kf);
  // Through the listener pointer kf does not resolve, so the reaction waits under "kf".
  EXPECT_EQ(w.table.resolveSymbolAndListen("kf", asListener), nullptr);
  EXPECT_TRUE(w.table.isNameInNamespace("kf", SymbolTable::pendingNamespace));
  // reaction is declared after w and so is destroyed first. Removing kf and then the reaction here
  // takes both out of the table while reaction still exists.
  w.table.componentRemoved(&kf);
  w.table.componentRemoved(&reaction);
}

// --- in-use counts and listing ------------------------------------------------------

TEST_F(SymbolTableTest, InUseSweepCoversQuantitiesInMapOrder) {
  SymbolTableWorld w;
  TestComponent& cell = w.compartment("cell");
  // B is entered before A, yet the calls below name A first, because the sweep follows key order
  // within a namespace.
  TestComponent& b = w.species("B", cell);
  TestComponent& a = w.species("A", cell);
  TestComponent& k = w.parameter("k");
  RecordingListener& r1 = w.reaction("r1");
  TestComponent& kf = w.reactionParameter("kf", r1);
  TestComponent outside(kstr::parameter);
  // A parameter with no parent, inserted by hand under the key "outside", gets no call from the
  // sweep.
  w.table.insertComponent(SymbolTable::modelParameterNamespace, "outside", "outside", &outside);
  w.model.calls.clear();

  w.table.notifyAllInUseCounts();
  std::vector<const KelborComponent*> told;
  for (const RecordingModel::Call& call : w.model.calls) {
    EXPECT_EQ(call.what, "inUseCountChange");
    told.push_back(call.component);
  }
  // The reaction r1 gets no call. Species come first, then the model parameter, then the
  // reaction's parameter, and the compartment last.
  EXPECT_EQ(told, (std::vector<const KelborComponent*>{&a, &b, &k, &kf, &cell}));
}

TEST_F(SymbolTableTest, EmptyTableListsTheTitlesOnly) {
  SymbolTable table;
  std::ostringstream out;
  // A table with nothing entered prints the banner and six section titles in namespace order, each
  // followed by blank lines.
  out << table;
  EXPECT_EQ(out.str(),
            "================ SymbolTable Contents ================\n\n"
            "Species namespace\n\n\n"
            "Compartment namespace\n\n\n"
            "Parameter namespace\n\n\n"
            "Reaction parameter namespace\n\n\n"
            "Reaction namespace\n\n\n"
            "Undefined Namespace\n\n");
}

TEST_F(SymbolTableTest, ListingRowsAlignOrCutLongNames) {
  SymbolTableWorld w;
  // Names of 39, 40, 51 and 60 characters fall on each side of the widths at which a row stops
  // padding and starts cutting.
  const std::string n39(39, 'a');
  const std::string n40(40, 'b');
  const std::string n51(51, 'c');
  const std::string n60 = std::string(51, 'd') + std::string(9, 'e');
  TestComponent& p39 = w.parameter(n39);
  TestComponent& p40 = w.parameter(n40);
  TestComponent& p51 = w.parameter(n51);
  TestComponent& p60 = w.parameter(n60);
  RecordingListener& rule = w.listener("rule");
  // One listener on p39 and one waiting name give the two counts of 1 printed below.
  p39.addListener(&rule);
  w.table.addPendingListener("later", &rule);

  std::ostringstream out;
  w.table.print(out);
  const std::string a39 = address(&p39);
  // A row is the name, padding, the component's address, a tab and the listener count. For the
  // 39-character name the padding is 15 minus the address length. From 40 characters on, "..."
  // replaces the padding, and a name longer than 51 characters is cut to its first 51, so n60
  // prints only its d's.
  const std::string expectedRows =
      n39 + std::string(15 - a39.size(), ' ') + a39 + "\t1\n" +  // ends at column 54
      n40 + "..." + address(&p40) + "\t0\n" + n51 + "..." + address(&p51) + "\t0\n" +
      std::string(51, 'd') + "..." + address(&p60) + "\t0\n";
  const std::string text = out.str();
  EXPECT_NE(text.find("Parameter namespace\n\n" + expectedRows + "\n"), std::string::npos)
      << text;
  // Waiting names print in the last section as the name, a tab and how many listeners wait.
  EXPECT_NE(text.find("Undefined Namespace\n\nlater\t1\n"), std::string::npos) << text;
}

TEST_F(SymbolTableTest, NamespaceWithoutQualifiedKeysListsItsBracketedNames) {
  SymbolTable::Namespace ns;
  TestComponent c(kstr::species);
  // Only a byName entry is filled, so the listing shows the name entries.
  ns.byName.emplace("A", &c);
  std::ostringstream out;
  SymbolTable::printNamespace("Title", ns, out);
  const std::string a = address(&c);
  // The one-character name takes 53 minus the address length in spaces, so the address again ends
  // at column 54, and an empty line closes the section.
  EXPECT_EQ(out.str(), "Title\n\nA" + std::string(53 - a.size(), ' ') + a + "\t0\n\n");
}

}  // namespace
