// The random-edit driver: the pools and operations of the byte format, the
// script encoder, and the run that checks the name invariant after every
// step.
#include "support/ModelEditDriver.hpp"

#include "support/ModelEditMembers.hpp"
#include "support/ModelEditObjects.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <obk/OBClass.hpp>
#include <obk/OBInterface.hpp>
#include <obk/Vector.hpp>
#include <qx/qx.hpp>
#include <testhost/TestHost.hpp>

#include "core/QuantityComponent.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "quantities/BCompartment.hpp"
#include "quantities/BParameter.hpp"
#include "quantities/BSpecies.hpp"
#include "reactions/BEvent.hpp"
#include "reactions/BReaction.hpp"
#include "reactions/BRule.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/Variant.hpp"

namespace kstr::testing {

namespace {

// --- pools -----------------------------------------------------------------------------------

// Names that collide across kinds: bare, needing brackets, default names.
const std::vector<std::string> kNames = {
    "A",  "B",  "k",  "kf",   "x",  "c",  "cell", "r1", "k1", "q",  "p",  "S",  "Vm",
    "Km", "kk", "kc", "A b",  "lung", "c1", "c2", "q2", "A2", "y",  "UnnamedReaction_1",
    "UnnamedReaction_2", "UnnamedReaction_3"};
// References: the names, then qualified and bracketed forms.
const std::vector<std::string> kQualified = {
    "cell.A", "c1.B", "c2.B", "r1.k", "r1.kf", "UnnamedReaction_1.kf", "UnnamedReaction_2.kf",
    "UnnamedReaction_2.k", "UnnamedReaction_1.p", "UnnamedReaction_2.q", "UnnamedReaction_2.x",
    "UnnamedReaction_3.y", "[A b]", "lung.[A b]", "lung.[A]", "cell.k", "c.k"};
// Whole texts: equations, rates, rules, triggers.
const std::vector<std::string> kFormulas = {
    "A -> null", "B -> null", "A + B -> null", "A -> B", "k*A", "kf*A", "x = 2*k", "x = 2*k + A",
    "A = 2*k", "B = 2", "k1 = = 2", "2*k", "2*r1.kf", "r1.k + k*A", "UnnamedReaction_2.k*A",
    "UnnamedReaction_1.p*UnnamedReaction_2.q*A", "UnnamedReaction_2.x*UnnamedReaction_3.y*A",
    "UnnamedReaction_1.kf*A", "Vm*S/(Km + S)", "kf*kf", "A < k", "A = k", "k = A", "2*UnnamedReaction_1.kf",
    "x = 2*k1", "q*A",
    // Added later (the seeds keep their bytes): rules and triggers naming
    // reactions and their parameters, and a name both bare and qualified.
    "x = 2*r1", "x = UnnamedReaction_1 + r1.k", "x = r1.kf + UnnamedReaction_2.kf", "UnnamedReaction_2 > 1",
    "x = cell.A + A", "A = c1.B + B",
    // Left sides that assign nothing a file can hold: a kinetic law's own
    // parameter, a name under a minus sign.
    "r1.kf = 2*k", "UnnamedReaction_1.kf = x", "-k = 2",
    // Equations between compartments (a model of more than one names its
    // species qualified).
    "cell.A + cell.B <-> c1.A", "c1.A -> cell.B"};
// Texts added later still, after the registry-drawn step's own texts there
// (editTextsAddedLater()): texts naming two and three species bare, which
// an arriving compartment holding species of those names makes ambiguous.
const std::vector<std::string> kLaterFormulas = {"k*A*B", "x = A*B", "A*B > k", "k*A*B*S"};

std::vector<std::string> concatenated(std::initializer_list<const std::vector<std::string>*> parts) {
  std::vector<std::string> out;
  for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
  return out;
}
const std::vector<std::string> kReferences = concatenated({&kNames, &kQualified});
const std::vector<std::string> kTexts = concatenated({&kNames, &kQualified, &kFormulas, &kLaterFormulas});
const std::vector<std::string> kLaws = {"Unknown", "MassAction", "Henri-Michaelis-Menten"};
const std::vector<std::string> kRuleTypes = {"repeatedAssignment", "initialAssignment", "rate", "algebraic"};
const std::vector<std::string> kEntryKinds = {"species", "parameter", "compartment"};
const std::vector<std::string> kEntryProperties = {"InitialAmount", "Value", "Capacity"};

}  // namespace

const std::vector<std::string>& editTexts() {
  static const std::vector<std::string> texts =
      concatenated({&kNames, &kQualified, &kFormulas, &kLaws, &kRuleTypes, &kEntryKinds});
  return texts;
}

const std::vector<std::string>& editTextsAddedLater() { return kLaterFormulas; }

namespace {

enum class Pool { none, name, text, law, ruleType, entryKind, object, number };

// A text past the fixed ones: a form of two references chosen by x and y.
std::string generatedText(uint8_t x, uint8_t y) {
  const size_t g = x - kTexts.size();
  const std::string& a = kReferences[y % kReferences.size()];
  const std::string& b = kReferences[(y / kReferences.size() + g) % kReferences.size()];
  switch (g % 5) {
    case 0: return a + "*" + b;
    case 1: return a + " + 2*" + b;
    case 2: return a + " = 2*" + b;
    case 3: return a + " > " + b;
    default: return a;
  }
}

std::string poolEntry(Pool pool, uint8_t x, uint8_t y) {
  switch (pool) {
    case Pool::none:
    case Pool::object: return "";
    case Pool::number: return std::to_string(x);
    case Pool::name: return kNames[x % kNames.size()];
    case Pool::text: return x < kTexts.size() ? kTexts[x] : generatedText(x, y);
    case Pool::law: return kLaws[x % kLaws.size()];
    case Pool::ruleType: return kRuleTypes[x % kRuleTypes.size()];
    case Pool::entryKind: return kEntryKinds[x % kEntryKinds.size()];
  }
  return "";
}

const std::vector<std::string>& poolList(Pool pool) {
  static const std::vector<std::string> empty;
  switch (pool) {
    case Pool::name: return kNames;
    case Pool::text: return kTexts;
    case Pool::law: return kLaws;
    case Pool::ruleType: return kRuleTypes;
    case Pool::entryKind: return kEntryKinds;
    case Pool::none:
    case Pool::object:
    case Pool::number: return empty;
  }
  return empty;
}

// --- objects ---------------------------------------------------------------------------------

const char* const kKinds[] = {"model", "compartment", "species", "parameter", "lawparameter", "reaction",
                              "kineticlaw", "rule", "event", "variant", "dose"};
constexpr size_t kKindCount = std::size(kKinds);

const std::vector<std::string>& kindNames() {
  static const std::vector<std::string> names(std::begin(kKinds), std::end(kKinds));
  return names;
}

// The sub-models below the model, each before its own, in the host's
// order.
void appendSubModels(OBInterface* modelObject, std::vector<OBInterface*>& out) {
  const Vector* models = static_cast<Kelbor*>(componentOf(modelObject))->getOBIModels();
  if (!models) return;
  for (OBInterface* sub : models->elements()) {
    if (!sub || !componentOf(sub)) continue;
    out.push_back(sub);
    appendSubModels(sub, out);
  }
}

void appendObjectsOf(OBInterface* modelObject, std::vector<std::vector<OBInterface*>>& out);

// The model's objects of each kind, in the model's order, then those of
// its sub-models, read afresh before every step (so that no handle
// outlives its object).
std::vector<std::vector<OBInterface*>> objectsOf(OBInterface* modelObject) {
  std::vector<std::vector<OBInterface*>> out(kKindCount);
  std::vector<OBInterface*> models{modelObject};
  appendSubModels(modelObject, models);
  for (OBInterface* model : models) appendObjectsOf(model, out);
  return out;
}

void appendObjectsOf(OBInterface* modelObject, std::vector<std::vector<OBInterface*>>& out) {
  Kelbor* model = static_cast<Kelbor*>(componentOf(modelObject));
  out[0].push_back(modelObject);
  std::unique_ptr<kstrVector<BCompartment*>> compartments(model->getAllCompartmentsInTree());
  for (BCompartment* c : *compartments) out[1].push_back(c->getOBI());
  std::unique_ptr<kstrVector<BSpecies*>> species(model->getAllSpeciesInTree());
  for (BSpecies* s : *species) out[2].push_back(s->getOBI());
  for (BParameter* p : *model->getParameters()) out[3].push_back(p->getOBI());
  for (BReaction* r : *model->getReactions()) {
    out[5].push_back(r->getOBI());
    if (BKineticLaw* law = r->getKineticLaw()) {
      out[6].push_back(law->getOBI());
      for (BParameter* p : *law->getParameters()) out[4].push_back(p->getOBI());
    }
  }
  for (BRule* rule : *model->getRules()) out[7].push_back(rule->getOBI());
  for (BEvent* event : *model->getEvents()) out[8].push_back(event->getOBI());
  for (uint64_t i = 0; i < model->getNumVariants(); ++i) out[9].push_back(model->getVariantAt(i)->getOBI());
  for (uint64_t i = 0; i < model->getNumDoses(); ++i) out[10].push_back(model->getDoseAt(i)->getOBI());
}

OBInterface* selectObject(const std::vector<std::vector<OBInterface*>>& objects, uint8_t target) {
  const auto& list = objects[target % kKindCount];
  return list.empty() ? nullptr : list[(target / kKindCount) % list.size()];
}

std::string objectText(uint8_t target) {
  if (target == 0) return "-";
  if (target % kKindCount == 0) return "model#" + std::to_string(target / kKindCount);
  return std::string(kKinds[target % kKindCount]) + "#" + std::to_string(target / kKindCount);
}

// --- targets beyond the model's components -----------------------------------------------

// An operation byte of this or more (its two high bits set) takes its target
// beyond the edited model's components (targetBeyond).
constexpr uint8_t kBeyondTheModel = 192;

// The target an operation byte of kBeyondTheModel or more chooses by the
// target byte t: an even t the run's object of no model (t / 2) modulo
// their number, in their order; an odd t the configuration object of the
// edited model of class (t / 2) modulo the number of configuration classes,
// index (t / 2) divided by it modulo the number of that class's objects.
// Null (the step is skipped) for a destroyed object or a class without
// objects.  words is the target as a script writes it.
OBInterface* targetBeyond(uint8_t t, LooseObjects& loose, OBInterface* model, std::string& words) {
  const size_t n = t / 2;
  if (t % 2 == 0) {
    const auto& objects = loose.get();
    const size_t at = n % objects.size();
    words = looseObjectWords()[at];
    return objects[at]->isValid() ? objects[at] : nullptr;
  }
  const auto& classes = configurationClasses();
  const size_t kind = n % classes.size(), index = n / classes.size();
  words = configurationObjectWords(kind, index);
  const ObjectsByKind objects = configurationObjectsOf(model);
  return objects[kind].empty() ? nullptr : objects[kind][index % objects[kind].size()];
}

// The target byte of a target beyond the model as a script writes it, or
// none for words of the model's own objects; raises std::invalid_argument
// for an unknown object of no model or configuration class.
std::optional<uint8_t> encodeTargetBeyond(const std::string& words) {
  const auto& loose = looseObjectWords();
  auto found = std::find(loose.begin(), loose.end(), words);
  if (found != loose.end()) return static_cast<uint8_t>(2 * (found - loose.begin()));
  if (words.rfind("loose:", 0) == 0) throw std::invalid_argument("unknown object of no model " + words);
  const auto config = configurationObjectOfWords(words);
  if (!config) return std::nullopt;
  const size_t n = config->first + configurationClasses().size() * config->second;
  if (2 * n + 1 > 255) throw std::invalid_argument("configuration object index too large " + words);
  return static_cast<uint8_t>(2 * n + 1);
}

// --- operations -----------------------------------------------------------------------------

struct Step {
  TestHost& host;
  OBInterface* model;
  OBInterface* target;
  const std::vector<std::vector<OBInterface*>>& objects;
  std::string x, y;
  uint8_t rawX = 0, rawY = 0;
  // What an operation that checks something itself found.
  std::vector<InvariantBreach> findings{};
  // The registry-drawn step's member and arguments (for "member").
  MemberStep member{};
  // The second model the registry-drawn steps' arguments may name, once
  // one of them has.
  OBInterface* other = nullptr;
};

enum class Effect { adds, names, setsOwner, removes, reorders };

constexpr const char* kMemberOperation = "member";

struct Operation {
  const char* name;
  Pool x, y;
  Effect effect;
  std::function<void(Step&)> run;
};

void setText(Step& s, const char* property) { s.host.set(s.target, property, s.host.str(s.x.c_str())); }

// The handles of a list in a new order chosen by the byte: rotated, and
// reversed when the byte's next bit says so.
qxArray* permuted(TestHost& host, std::vector<OBInterface*> list, uint8_t how) {
  std::rotate(list.begin(), list.begin() + how % list.size(), list.end());
  if ((how / list.size()) % 2) std::reverse(list.begin(), list.end());
  qxArray* a = qxCreateHandleArray(list.size(), 1);
  for (size_t i = 0; i < list.size(); ++i) qxSetHandle(a, i, list[i]);
  return host.own(a);
}

// A variant entry {kind, reference, property, 3}: the reference is x, the
// kind y.
qxArray* variantEntry(Step& s) {
  const size_t kind = s.rawY % kEntryKinds.size();
  return s.host.cell({s.host.str(s.y.c_str()), s.host.str(s.x.c_str()), s.host.str(kEntryProperties[kind].c_str()),
                      s.host.num(3)});
}

// The kind of a target's object: an index of kKinds.
size_t kindIndexOf(const Step& s) {
  for (size_t k = 0; k < kKindCount; ++k) {
    if (std::find(s.objects[k].begin(), s.objects[k].end(), s.target) != s.objects[k].end()) return k;
  }
  throw std::runtime_error("not a component of the model");
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"addcompartment", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addcompartment", {s.host.str(s.x.c_str())}, 1); }},
      {"addspecies", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addspecies", {s.host.str(s.x.c_str())}, 1); }},
      {"addparameter", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addparameter", {s.host.str(s.x.c_str())}, 1); }},
      {"addreaction", Pool::text, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addreaction", {s.host.str(s.x.c_str())}, 1); }},
      {"addkineticlaw", Pool::law, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addkineticlaw", {s.host.str(s.x.c_str())}, 1); }},
      {"addrule", Pool::text, Pool::ruleType, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addrule", {s.host.str(s.x.c_str()), s.host.str(s.y.c_str())}, 1); }},
      {"addevent", Pool::text, Pool::text, Effect::adds,
       [](Step& s) {
         s.host.call(s.target, "addevent", {s.host.str(s.x.c_str()), s.host.cell({s.host.str(s.y.c_str())})}, 1);
       }},
      {"addvariant", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addvariant", {s.host.str(s.x.c_str())}, 1); }},
      {"adddose", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "adddose", {s.host.str(s.x.c_str())}, 1); }},
      {"rename", Pool::name, Pool::none, Effect::names,
       [](Step& s) { s.host.call(s.target, "rename", {s.host.str(s.x.c_str())}); }},
      {"setname", Pool::name, Pool::none, Effect::names, [](Step& s) { setText(s, "Name"); }},
      {"setrate", Pool::text, Pool::none, Effect::setsOwner, [](Step& s) { setText(s, "ReactionRate"); }},
      {"setrule", Pool::text, Pool::none, Effect::setsOwner, [](Step& s) { setText(s, "Rule"); }},
      {"setreaction", Pool::text, Pool::none, Effect::setsOwner, [](Step& s) { setText(s, "Reaction"); }},
      {"settrigger", Pool::text, Pool::none, Effect::setsOwner, [](Step& s) { setText(s, "Trigger"); }},
      {"seteventfcns", Pool::text, Pool::none, Effect::setsOwner,
       [](Step& s) { s.host.set(s.target, "EventFcns", s.host.cell({s.host.str(s.x.c_str())})); }},
      {"setcontent", Pool::text, Pool::entryKind, Effect::setsOwner,
       [](Step& s) { s.host.set(s.target, "Content", s.host.cell({variantEntry(s)})); }},
      {"settarget", Pool::text, Pool::none, Effect::setsOwner, [](Step& s) { setText(s, "TargetName"); }},
      {"setduration", Pool::text, Pool::none, Effect::setsOwner,
       [](Step& s) { setText(s, "DurationParameterName"); }},
      {"setvariables", Pool::name, Pool::name, Effect::setsOwner,
       [](Step& s) {
         qxArray* names = s.x == s.y ? s.host.cell({s.host.str(s.x.c_str())})
                                     : s.host.cell({s.host.str(s.x.c_str()), s.host.str(s.y.c_str())});
         s.host.set(s.target, "ParameterVariableNames", names);
       }},
      {"delete", Pool::none, Pool::none, Effect::removes,
       [](Step& s) {
         if (!s.host.destroy(s.target)) throw std::runtime_error("refused");
       }},
      {"reorder", Pool::number, Pool::none, Effect::reorders,
       [](Step& s) {
         const size_t kind = kindIndexOf(s);
         s.host.call(s.model, "reorder", {permuted(s.host, s.objects[kind], s.rawX)});
       }},
      {"copyobj", Pool::object, Pool::none, Effect::adds,
       [](Step& s) {
         OBInterface* parent = selectObject(s.objects, s.rawX);
         if (!parent) throw std::runtime_error("no parent");
         s.host.call(s.target, "copyobj", {s.host.handle(parent)}, 1);
       }},
      // Operations added later come last, so that the seeds keep their bytes.
      {"addcontent", Pool::text, Pool::entryKind, Effect::setsOwner,
       [](Step& s) { s.host.call(s.target, "addcontent", {variantEntry(s)}); }},
      {"setspeciesvariables", Pool::name, Pool::none, Effect::setsOwner,
       [](Step& s) { s.host.set(s.target, "SpeciesVariableNames", s.host.cell({s.host.str(s.x.c_str())})); }},
      // Variables written qualified or bracketed, or naming a parameter
      // through a reaction's default name.
      {"setreferencevariables", Pool::text, Pool::name, Effect::setsOwner,
       [](Step& s) {
         s.host.set(s.target, "ParameterVariableNames", s.host.cell({s.host.str(s.x.c_str()), s.host.str(s.y.c_str())}));
       }},
      // A sub-model of the target model, named x; its components are then
      // targets like the model's own (after them).
      {"addmodel", Pool::name, Pool::none, Effect::adds,
       [](Step& s) { s.host.call(s.target, "addmodel", {s.host.str(s.x.c_str())}, 1); }},
      // A copy of the whole target model must denote, reference by
      // reference, what the model does; it is deleted again.
      {"copymodel", Pool::none, Pool::none, Effect::reorders,
       [](Step& s) {
         const KelborComponent* target = componentOf(s.target);
         if (!target || target->getEnumType() != kstr::kstrmodel) throw std::runtime_error("not a model");
         OBInterface* copy = objectOf(s.host.call(s.target, "copyobj", {}, 1).at(0));
         s.findings = compareCopy(*static_cast<Kelbor*>(componentOf(s.target)), *static_cast<Kelbor*>(componentOf(copy)));
         for (const InvariantBreach& b : checkModelInvariant(*static_cast<Kelbor*>(componentOf(copy)))) {
           s.findings.push_back({"in the copy: " + b.rule, b.owner, b.token, b.expected, b.actual});
         }
         s.host.call(copy, "delete", {});
       }},
      {"addreactant", Pool::text, Pool::none, Effect::setsOwner,
       [](Step& s) { s.host.call(s.target, "addreactant", {s.host.str(s.x.c_str())}); }},
      {"addproduct", Pool::text, Pool::none, Effect::setsOwner,
       [](Step& s) { s.host.call(s.target, "addproduct", {s.host.str(s.x.c_str())}); }},
      {"rmreactant", Pool::text, Pool::none, Effect::setsOwner,
       [](Step& s) { s.host.call(s.target, "rmreactant", {s.host.str(s.x.c_str())}); }},
      // "Stoichiometry" with one value (chosen by x) doubled.
      {"setstoichiometry", Pool::number, Pool::none, Effect::setsOwner,
       [](Step& s) {
         qxArray* values = qxDuplicateArray(s.host.get(s.target, "Stoichiometry"));
         s.host.own(values);
         const size_t n = qxGetNumberOfElements(values);
         if (n == 0) throw std::runtime_error("no terms");
         qxGetPr(values)[s.rawX % n] *= 2;
         s.host.set(s.target, "Stoichiometry", values);
       }},
      // Any member of the target's class the host language may use, with
      // arguments drawn from the model (ModelEditMembers.hpp); its effect
      // on the references comes from the member.
      {kMemberOperation, Pool::none, Pool::none, Effect::setsOwner,
       [](Step& s) { runMemberStep(s.host, s.target, s.member); }},
  };
  return table;
}

// The operation an operation byte names: below the number of the fixed
// operations (those before "member"), modulo 64, that one; otherwise the
// registry-drawn step, which so gets half of all bytes (the seeds, written
// by the encoder, name every operation by its index).
const Operation& operationOf(uint8_t byte) {
  const auto& ops = operations();
  const size_t fixed = ops.size() - 1;
  return byte % 64 < fixed ? ops[byte % 64] : ops.back();
}

// --- known open faults ---------------------------------------------------------------------

using BreachTest = std::function<bool(const std::string& operation, const InvariantBreach&)>;
struct FaultRow {
  KnownFaultSwitch about;
  // Whether a breach after the operation is this fault's: one of the
  // step's breaches must be the fault itself, and every other one the
  // fault or its consequence.
  BreachTest fault;
  BreachTest consequence;
};

// The operation a save and restore's breaches are excused under, and the
// rule of the breaches of what the components hold of a read.
constexpr const char* kRoundTripOperation = "save and restore";
constexpr const char* kReadStateKept = "a restored component holds what the saved one held of a read";

// Each row names a fault still open in the engine; the switch is turned
// off (and the row removed) once the fault is mended.
const std::vector<FaultRow>& faultRows() {
  static const std::vector<FaultRow> rows = {};
  return rows;
}

// Whether the row (when its switch is on) excuses the breach as its fault
// (2), as a consequence of it (1), or not (0).
int excuses(const FaultRow& row, const std::string& operation, const InvariantBreach& b,
            const std::set<std::string>& on) {
  if (!on.count(row.about.name)) return 0;
  if (row.fault(operation, b)) return 2;
  return row.consequence && row.consequence(operation, b) ? 1 : 0;
}

// The switches that excuse the step's breaches, or "": the first switch
// that is on whose fault is among them and which excuses all of them;
// else, as a step may meet several open faults at once (a text composed by
// a kinetic law and one that does not parse, both renamed), the switches
// (their names joined by ",") that together excuse every breach.
std::string excusingSwitches(const std::string& operation, const std::vector<InvariantBreach>& breaches,
                             const std::set<std::string>& on) {
  for (const FaultRow& row : faultRows()) {
    auto fault = [&](const InvariantBreach& b) { return excuses(row, operation, b, on) == 2; };
    auto either = [&](const InvariantBreach& b) { return excuses(row, operation, b, on) > 0; };
    if (std::any_of(breaches.begin(), breaches.end(), fault) && std::all_of(breaches.begin(), breaches.end(), either)) {
      return row.about.name;
    }
  }
  std::set<std::string> faults;
  for (const InvariantBreach& b : breaches) {
    int best = 0;
    for (const FaultRow& row : faultRows()) {
      const int how = excuses(row, operation, b, on);
      if (how == 2) faults.insert(row.about.name);
      best = std::max(best, how);
    }
    if (best == 0) return "";
  }
  std::string names;
  for (const std::string& name : faults) names += (names.empty() ? "" : ",") + name;
  return names;
}

// --- running --------------------------------------------------------------------------------

std::string quoted(const std::string& text) { return text.empty() ? "-" : "\"" + text + "\""; }

std::string scriptLine(const Operation& op, const std::string& target, const std::string& x, const std::string& y,
                       uint8_t rawX) {
  std::string line = std::string(op.name) + " " + target + " ";
  line += op.x == Pool::object ? objectText(rawX) : op.x == Pool::number ? x : quoted(x);
  return line + " " + quoted(y);
}

// The effect of a registry-drawn step on the references, in the terms of
// the fixed operations: a move must keep every reference's meaning, as a
// reorder does.
Effect effectOf(const MemberStep& member, bool& textsStay) {
  textsStay = member.effect == MemberEffect::namesKeepingTexts;
  switch (member.effect) {
    case MemberEffect::names:
    case MemberEffect::namesKeepingTexts: return Effect::names;
    case MemberEffect::moves:
    case MemberEffect::reorders: return Effect::reorders;
    case MemberEffect::removes: return Effect::removes;
    case MemberEffect::adds: return Effect::adds;
    case MemberEffect::sets: return Effect::setsOwner;
  }
  return Effect::setsOwner;
}

// Whether a registry-drawn step that places components places one of no
// model (the target or an argument) in a model: such a compartment or
// species arrives with everything below it, and its names may take over
// those the model's texts hold, as an add's do.
bool placesAComponentOfNoModel(const Step& s) {
  auto ofNoModel = [](OBInterface* o) { return componentOf(o) && !getEnclosingModel(o); };
  return ofNoModel(s.target) ||
         std::any_of(s.member.args.begin(), s.member.args.end(), [&](const MemberArg& a) { return ofNoModel(a.object); });
}

EditScope scopeOf(const Operation& op, const Step& s) {
  EditScope scope;
  const bool member = op.name == std::string(kMemberOperation);
  bool textsStay = op.name == std::string("setname");
  Effect effect = member ? effectOf(s.member, textsStay) : op.effect;
  if (member && s.member.effect == MemberEffect::moves && placesAComponentOfNoModel(s)) effect = Effect::adds;
  const KelborComponent* component = componentOf(s.target);
  // A kinetic law copied into a reaction replaces that reaction's rate.
  OBInterface* copyParent = nullptr;
  if (op.name == std::string("copyobj")) copyParent = selectObject(s.objects, s.rawX);
  if (member && s.member.methodName == "copyobj" && !s.member.args.empty()) copyParent = s.member.args[0].object;
  if (copyParent && component && component->getEnumType() == kstr::kineticlaw && componentOf(copyParent)) {
    component = componentOf(copyParent);
  }
  // A kinetic law's variables are its reaction's references; a law added
  // to a reaction replaces its rate.
  const KelborComponent* owner =
      component && component->getEnumType() == kstr::kineticlaw ? component->getParent() : component;
  switch (effect) {
    case Effect::adds:
      scope.adds = true;
      scope.editedOwner = owner;
      break;
    case Effect::names:
      scope.renamed = component;
      scope.textsStay = textsStay;
      break;
    case Effect::setsOwner:
      // A reaction's equation adds the species it names that are missing.
      scope.adds = true;
      scope.editedOwner = owner;
      break;
    case Effect::removes:
    case Effect::reorders: break;
  }
  return scope;
}

// The models of the run: "m" and its sub-models.
std::vector<Kelbor*> modelsOf(OBInterface* model) {
  std::vector<OBInterface*> objects{model};
  appendSubModels(model, objects);
  std::vector<Kelbor*> models;
  for (OBInterface* o : objects) models.push_back(static_cast<Kelbor*>(componentOf(o)));
  return models;
}

// Runs one step and answers its breaches (empty when it kept the
// invariant).  dump holds the models as they stand before the step (the
// last step's dump after it) and is left holding them after it.
std::vector<InvariantBreach> runStep(Step& s, const Operation& op, ModelDump& dump) {
  const ModelDump before = std::move(dump);
  const EditScope scope = scopeOf(op, s);
  std::optional<HostCallError> error;
  try {
    error = TestHost::errorOf([&] { op.run(s); });
  } catch (const std::runtime_error& refused) {
    error = HostCallError{"refused", refused.what()};
  }
  std::vector<InvariantBreach> breaches = std::move(s.findings);
  const std::vector<Kelbor*> models = modelsOf(s.model);
  dump = dumpModels(models);
  const ModelDump& after = dump;
  if (error) {
    for (InvariantBreach b : compareDumps(before, after)) {
      b.rule = "a refused edit (" + error->id + ") changed the model: " + b.rule;
      breaches.push_back(b);
    }
  } else {
    for (const InvariantBreach& b : checkMeaningKept(before, after, scope)) breaches.push_back(b);
  }
  std::vector<Kelbor*> checked = models;
  if (s.other) {
    for (Kelbor* model : modelsOf(s.other)) checked.push_back(model);
  }
  for (Kelbor* model : checked) {
    for (const InvariantBreach& b : checkModelInvariant(*model)) breaches.push_back(b);
    for (const InvariantBreach& b : checkVerifyReportsUnresolved(*model)) breaches.push_back(b);
  }
  return breaches;
}

// The second model of a run, which the registry-drawn steps' arguments
// may name: two compartments, a species, a parameter and a reaction with
// its rate, under the names the edited model's steps use most.
OBInterface* makeOtherModel(TestHost& host) {
  OBInterface* other = host.construct("Model", {host.str("m2")});
  OBInterface* cell = objectOf(host.call(other, "addcompartment", {host.str("cell")}, 1).at(0));
  host.call(cell, "addspecies", {host.str("A")}, 1);
  host.call(other, "addcompartment", {host.str("c1")}, 1);
  host.call(other, "addparameter", {host.str("k")}, 1);
  OBInterface* reaction = objectOf(host.call(other, "addreaction", {host.str("cell.A -> null")}, 1).at(0));
  host.set(reaction, "ReactionRate", host.str("k*A"));
  return other;
}

// Decodes the registry-drawn step at the bytes (the step's own four first)
// into the step, making the second model when an argument names it first
// and the objects of no model when one names them; its script line (with
// the target as target words it), or "" when the step is skipped.  Answers
// the 4-byte groups after the step that its arguments took.
size_t prepareMemberStep(Step& step, const uint8_t* bytes, size_t size, OBInterface*& other, LooseObjects& loose,
                         const std::string& target, std::string& line);

// What the components at and below an object hold of a read beyond what
// their write shows, as a save must keep it: each one's metaid, whether its
// value was given and, for a compartment, its spatial dimensions and
// whether its capacity is the size a rule gave; by its
// key (its class and the names from the model down to it), the states of
// the components of that key, sorted.
using ReadStates = std::map<std::string, std::vector<std::string>>;
void addReadStates(OBInterface* object, const std::string& path, ReadStates& out) {
  const KelborComponent* c = componentOf(object);
  const std::string key = path + "/" + object->getClass()->getName() + " '" + (c ? c->getName() : "") + "'";
  if (c) {
    std::string state = std::string("metaid '") + (c->getMetaId() ? c->getMetaId() : "") + "'";
    if (const auto* q = dynamic_cast<const QuantityComponent*>(c)) {
      state += q->isInitialValueGiven() ? ", value given" : ", value not given";
    }
    if (const auto* compartment = dynamic_cast<const BCompartment*>(c)) {
      state += ", " + std::to_string(compartment->getSpatialDimensions()) + " dimensions";
      if (compartment->isCapacityFromRule()) state += ", capacity from a rule";
    }
    auto& states = out[key];
    states.insert(std::upper_bound(states.begin(), states.end(), state), state);
  }
  for (OBInterface* child : object->getChildren()) addReadStates(child, key, out);
}

// Where what the components of a saved model and of its restored copy hold
// of a read differ: a breach for each key, with the states of each.
std::vector<InvariantBreach> compareReadState(OBInterface* saved, OBInterface* restored) {
  ReadStates before, after;
  addReadStates(saved, "", before);
  addReadStates(restored, "", after);
  auto joined = [](const ReadStates& states, const std::string& key) {
    auto found = states.find(key);
    if (found == states.end()) return std::string("(none)");
    std::string text;
    for (const std::string& state : found->second) text += (text.empty() ? "" : "; ") + state;
    return text;
  };
  std::set<std::string> keys;
  for (const ReadStates* states : {&before, &after}) {
    for (const auto& entry : *states) keys.insert(entry.first);
  }
  std::vector<InvariantBreach> out;
  for (const std::string& key : keys) {
    const std::string was = joined(before, key), is = joined(after, key);
    if (was != is) out.push_back({kReadStateKept, key, "", was, is});
  }
  return out;
}

// Saves and restores the model through the round trip: what differs
// (also of what its components hold of a read), or (when nothing does) the
// model replaced by the restored one, the saved one deleted.
std::vector<InvariantBreach> replaceByRestored(TestHost& host, const RoundTrip& roundTrip, OBInterface*& model) {
  std::vector<InvariantBreach> breaches;
  OBInterface* restored = roundTrip(host, model, breaches);
  if (!restored && breaches.empty()) {
    breaches.push_back({"a saved model can be restored", "model", "", "a restored model", "none"});
  }
  if (restored) {
    for (InvariantBreach& b : compareReadState(model, restored)) breaches.push_back(std::move(b));
  }
  if (!breaches.empty()) {
    if (restored) {
      host.call(restored, "delete", {});
      host.release(restored);
    }
    return breaches;
  }
  host.call(model, "delete", {});
  host.release(model);
  model = restored;
  return {};
}

// Whether a registry-drawn step would delete a model of the run (the
// run's own end deletes them).
bool deletesARunModel(const Step& s) {
  if (s.member.effect != MemberEffect::removes) return false;
  auto isRunModel = [&](OBInterface* o) { return o && (o == s.model || o == s.other); };
  return isRunModel(s.target) ||
         std::any_of(s.member.args.begin(), s.member.args.end(), [&](const MemberArg& a) { return isRunModel(a.object); });
}

size_t prepareMemberStep(Step& step, const uint8_t* bytes, size_t size, OBInterface*& other, LooseObjects& loose,
                         const std::string& target, std::string& line) {
  std::optional<std::vector<std::vector<OBInterface*>>> otherObjects;
  const MemberSources sources{step.objects,
                              [&]() -> const std::vector<std::vector<OBInterface*>>& {
                                if (!other) other = makeOtherModel(step.host);
                                if (!otherObjects) otherObjects = objectsOf(other);
                                return *otherObjects;
                              },
                              kindNames(),
                              [&]() -> const std::vector<OBInterface*>& { return loose.get(); },
                              [&] { return configurationSetsOf(step.model); }};
  line.clear();
  if (!decodeMemberStep(step.target, bytes[2], bytes + 4, size - 4, bytes[3], sources, step.member)) return 0;
  step.other = other;
  if (!deletesARunModel(step)) line = std::string(kMemberOperation) + " " + target + " " + memberScriptText(step.member);
  return step.member.extraGroups;
}

// A first operation byte of this or more starts the run from a file.
constexpr uint8_t kStartsFromAFile = 240;
constexpr const char* kStartOperation = "sbmlread";

// The model a start step reads: "sbmlread" of the test-suite file its
// bytes choose (startFileOf); null, for an empty model "m" to stand in,
// when there is no file or the read fails.  line is the step's script
// line, with why in a comment.
OBInterface* readStartModel(TestHost& host, uint8_t b1, uint8_t b2, std::string& line) {
  const std::optional<StartFile> file = startFileOf(b1, b2);
  if (!file) {
    line = std::string(kStartOperation) + " -  # no test-suite file under " + testDataFolder().string();
    return nullptr;
  }
  line = std::string(kStartOperation) + " \"" + file->words + "\"";
  OBInterface* service = host.construct("SBMLReadWrite");
  OBInterface* model = nullptr;
  const auto error = TestHost::errorOf(
      [&] { model = objectOf(host.call(service, "sbmlread", {host.str(file->path.c_str())}, 1).at(0)); });
  host.release(service);
  if (error) line += "  # not read: " + error->id;
  return error ? nullptr : model;
}

// One run of the steps: the models it edits, the objects of no model it
// made, and what it found.
class Run {
 public:
  Run(TestHost& host, const std::set<std::string>& switchesOn, const PeriodicCheck& periodic,
      const RoundTrip& roundTrip)
      : host_(host), switchesOn_(switchesOn), periodic_(periodic), roundTrip_(roundTrip), loose_(host) {}

  // Runs the steps the bytes encode and deletes the run's models.
  ModelEditOutcome run(const uint8_t* data, size_t size);

 private:
  // The run's model: read by a start step (data[0] of kStartsFromAFile or
  // more), else a new model "m"; answers the bytes the start took and
  // whether the start's checks end the run.
  size_t start(const uint8_t* data, size_t size, bool& ends);
  // Runs the step at the bytes (unless it is skipped); answers the bytes it
  // took and whether its checks end the run.
  size_t step(const uint8_t* data, size_t size, bool& ends);
  // Records breaches found after the step of the script line, excused by
  // the switches under the operation; whether they end the run (those of a
  // save and restore that switches excuse do not: the restored copy is
  // dropped and the saved model edited on).
  bool ends(std::vector<InvariantBreach> breaches, const std::string& line, const std::string& operation,
            bool periodic = false);
  // The periodic check and the save and restore after the steps run so far.
  bool periodicFails();
  bool roundTripFails();

  TestHost& host_;
  const std::set<std::string>& switchesOn_;
  const PeriodicCheck& periodic_;
  const RoundTrip& roundTrip_;
  ModelEditOutcome outcome_;
  OBInterface* model_ = nullptr;
  OBInterface* other_ = nullptr;
  LooseObjects loose_;
  // The models as the last step left them: the next step's "before".
  std::optional<ModelDump> dump_;
  std::string lastLine_;
  size_t checkedAt_ = 0;
};

bool Run::ends(std::vector<InvariantBreach> breaches, const std::string& line, const std::string& operation,
               bool periodic) {
  const std::string excused = periodic ? "" : excusingSwitches(operation, breaches, switchesOn_);
  outcome_.failedStep = outcome_.steps - 1;
  outcome_.failedOperation = line;
  outcome_.breaches = std::move(breaches);
  if (excused.empty()) {
    outcome_.failed = true;
    return true;
  }
  // The faults the run met, each once.
  std::set<std::string> met;
  for (const std::string& names : {outcome_.knownFault, excused}) {
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');) met.insert(name);
  }
  outcome_.knownFault.clear();
  for (const std::string& name : met) outcome_.knownFault += (outcome_.knownFault.empty() ? "" : ",") + name;
  return operation != kRoundTripOperation;
}

bool Run::periodicFails() {
  if (!periodic_ || outcome_.steps == checkedAt_) return false;
  checkedAt_ = outcome_.steps;
  std::vector<InvariantBreach> breaches = periodic_(host_, model_);
  // The check must leave the models as they were.
  if (dump_) {
    for (InvariantBreach b : compareDumps(*dump_, dumpModels(modelsOf(model_)))) {
      b.rule = "the periodic check changed the model: " + b.rule;
      breaches.push_back(b);
    }
  }
  return !breaches.empty() && ends(std::move(breaches), lastLine_ + " (periodic check)", "", true);
}

bool Run::roundTripFails() {
  std::vector<InvariantBreach> breaches = replaceByRestored(host_, roundTrip_, model_);
  dump_.reset();
  return !breaches.empty() && ends(std::move(breaches), lastLine_ + " (save and restore)", kRoundTripOperation);
}

size_t Run::start(const uint8_t* data, size_t size, bool& stops) {
  stops = false;
  if (size < 4 || data[0] < kStartsFromAFile) {
    model_ = host_.construct("Model", {host_.str("m")});
    return 0;
  }
  std::string line;
  model_ = readStartModel(host_, data[1], data[2], line);
  if (!model_) model_ = host_.construct("Model", {host_.str("m")});
  outcome_.script += line + "\n";
  ++outcome_.steps;
  lastLine_ = line;
  std::vector<InvariantBreach> breaches;
  for (Kelbor* model : modelsOf(model_)) {
    for (const InvariantBreach& b : checkModelInvariant(*model)) breaches.push_back(b);
    for (const InvariantBreach& b : checkVerifyReportsUnresolved(*model)) breaches.push_back(b);
  }
  if (!breaches.empty()) {
    stops = ends(std::move(breaches), line, kStartOperation);
  } else if (roundTrip_) {
    // A read model is saved and restored at once, as a user's often is.
    stops = roundTripFails();
  }
  return 4;
}

size_t Run::step(const uint8_t* data, size_t size, bool& stops) {
  stops = false;
  const Operation& op = operationOf(data[0]);
  const auto objects = objectsOf(model_);
  std::string targetWords = objectText(data[1]);
  OBInterface* target = data[0] >= kBeyondTheModel ? targetBeyond(data[1], loose_, model_, targetWords)
                                                   : selectObject(objects, data[1]);
  // The run's own end deletes the model.
  if (!target || (target == model_ && op.effect == Effect::removes)) return 4;
  Step step{host_, model_, target, objects, poolEntry(op.x, data[2], data[3]), poolEntry(op.y, data[3], data[2]),
            data[2], data[3]};
  std::string line;
  size_t took = 4;
  if (op.name == std::string(kMemberOperation)) {
    // The extra bytes of the arguments are the step's own.
    took += 4 * prepareMemberStep(step, data, size, other_, loose_, targetWords, line);
    if (line.empty()) return took;
  } else {
    step.other = other_;
    line = scriptLine(op, targetWords, step.x, step.y, data[2]);
  }
  outcome_.script += line + "\n";
  ++outcome_.steps;
  if (!dump_) dump_ = dumpModels(modelsOf(model_));
  std::vector<InvariantBreach> breaches = runStep(step, op, *dump_);
  lastLine_ = line;
  if (!breaches.empty()) {
    const std::string excused =
        op.name == std::string(kMemberOperation) ? std::string(kMemberOperation) + " " + step.member.label : op.name;
    stops = ends(std::move(breaches), line, excused);
  } else if (outcome_.steps % kPeriodicCheckEvery == 0 && periodicFails()) {
    stops = true;
  } else if (roundTrip_ && outcome_.steps % kRoundTripEvery == 0) {
    stops = roundTripFails();
  }
  return took;
}

ModelEditOutcome Run::run(const uint8_t* data, size_t size) {
  bool stops = false;
  size_t i = start(data, size, stops);
  while (!stops && i + 4 <= size && i / 4 < kMaxSteps) i += step(data + i, size - i, stops);
  if (!stops) periodicFails();
  host_.call(model_, "delete", {});
  host_.release(model_);
  if (other_) {
    host_.call(other_, "delete", {});
    host_.release(other_);
  }
  return std::move(outcome_);
}

}  // namespace

const std::vector<KnownFaultSwitch>& knownFaultSwitches() {
  static const std::vector<KnownFaultSwitch> list = [] {
    std::vector<KnownFaultSwitch> out;
    for (const FaultRow& row : faultRows()) out.push_back(row.about);
    return out;
  }();
  return list;
}

std::set<std::string> switchesOnForTestRun() {
  std::set<std::string> on;
  for (const KnownFaultSwitch& s : knownFaultSwitches()) on.insert(s.name);
  const char* strict = std::getenv("KELBOR_MODELEDIT_STRICT");
  if (!strict) return on;
  const std::string names = strict;
  if (names.empty() || names == "1") return {};
  std::stringstream list(names);
  for (std::string name; std::getline(list, name, ',');) on.erase(name);
  return on;
}

ModelEditOutcome runModelEdits(TestHost& host, const uint8_t* data, size_t size,
                               const std::set<std::string>& switchesOn, const PeriodicCheck& periodic,
                               const RoundTrip& roundTrip) {
  return Run(host, switchesOn, periodic, roundTrip).run(data, size);
}

std::string encodeModelEdits(const std::string& script) {
  std::string bytes;
  std::istringstream lines(script);
  const auto& ops = operations();
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // A comment starts with a "#" that starts the line or a word.
    for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1)) {
      if (hash == 0 || line[hash - 1] == ' ') {
        line.erase(hash);
        break;
      }
    }
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> std::ws && !in.eof();) {
      if (in.peek() == '"') {
        in.get();
        std::getline(in, word, '"');
      } else {
        in >> word;
      }
      words.push_back(word);
    }
    if (words.empty()) continue;
    auto fail = [&](const std::string& why) {
      throw std::invalid_argument("line " + std::to_string(number) + ": " + why + ": " + line);
    };
    if (words[0] == kStartOperation) {
      if (!bytes.empty() || words.size() != 2) fail("a start that is not the first step, or not of one file");
      uint8_t b1 = 0, b2 = 0;
      if (words[1] != "-") {
        try {
          encodeStartFile(words[1], b1, b2);
        } catch (const std::invalid_argument& e) {
          fail(e.what());
        }
      }
      bytes += {static_cast<char>(kStartsFromAFile), static_cast<char>(b1), static_cast<char>(b2), '\0'};
      continue;
    }
    auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return words[0] == o.name; });
    if (op == ops.end()) fail("unknown operation");
    const std::vector<std::string> written = words;
    words.resize(4, "-");
    auto object = [&](const std::string& text) -> uint8_t {
      if (text == "-" || text == "model#0") return 0;
      const size_t hash = text.find('#');
      auto kind = std::find(std::begin(kKinds), std::end(kKinds), text.substr(0, hash));
      if (hash == std::string::npos || kind == std::end(kKinds)) fail("unknown object " + text);
      const size_t index = std::stoul(text.substr(hash + 1));
      const size_t value = static_cast<size_t>(kind - std::begin(kKinds)) + kKindCount * index;
      if (value > 255) fail("object index too large " + text);
      return static_cast<uint8_t>(value);
    };
    auto entry = [&](Pool pool, const std::string& text) -> uint8_t {
      if (pool == Pool::object) return object(text);
      if (pool == Pool::number) return static_cast<uint8_t>(std::stoul(text));
      if (pool == Pool::none || text == "-") return 0;
      const auto& list = poolList(pool);
      auto found = std::find(list.begin(), list.end(), text);
      if (found == list.end()) fail("not in the pool: " + text);
      return static_cast<uint8_t>(found - list.begin());
    };
    std::optional<uint8_t> beyond;
    try {
      beyond = encodeTargetBeyond(words[1]);
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    }
    bytes.push_back(static_cast<char>((beyond ? kBeyondTheModel : 0) + (op - ops.begin())));
    bytes.push_back(static_cast<char>(beyond ? *beyond : object(words[1])));
    if (op->name == std::string(kMemberOperation)) {
      uint8_t member = 0, firstArg = 0;
      std::string extra;
      try {
        extra = encodeMemberWords({written.begin() + std::min<size_t>(2, written.size()), written.end()}, kindNames(),
                                  member, firstArg);
      } catch (const std::invalid_argument& e) {
        fail(e.what());
      } catch (const std::out_of_range& e) {
        fail(e.what());
      }
      bytes.push_back(static_cast<char>(member));
      bytes.push_back(static_cast<char>(firstArg));
      bytes += extra;
      continue;
    }
    bytes.push_back(static_cast<char>(entry(op->x, words[2])));
    bytes.push_back(static_cast<char>(entry(op->y, words[3])));
  }
  return bytes;
}

}  // namespace kstr::testing
