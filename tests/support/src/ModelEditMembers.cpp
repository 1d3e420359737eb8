// The registry-drawn step of the random-edit driver: which members of the
// edited classes it uses (and which it leaves aside, with why), how its
// bytes choose a member and arguments, its script form, and the call.
#include "support/ModelEditMembers.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <obk/obk.hpp>
#include <qx/qx.hpp>
#include <testhost/TestHost.hpp>

#include "model/BQuorvixRoot.hpp"
#include "model/Kelbor.hpp"

namespace kstr::testing {

namespace {

// The classes whose instances the driver targets: the model's components,
// then the configuration classes (configurationClasses()).
const char* const kComponentClasses[] = {"Model", "Compartment", "Species",  "Parameter", "Reaction",  "KineticLaw",
                                         "Rule",  "Event",       "Variant",  "ScheduleDose", "RepeatDose"};
// Order matters: encodeSlot and otherSlotWords pass kind 0 to configurationObjectWords, so the
// first entry is the only class whose objects a handle byte can reach.
const std::vector<std::string> kConfigurationClasses = {
    "Configset",        "CompileOptions",  "RuntimeOptions",           "SensitivityAnalysisOptions",
    "KStrDistributed",  "ODESolverOptions", "SSASolverOptions",        "ExplicitTauSolverOptions",
    "ImplicitTauSolverOptions"};

// Slot 22 reaches these by index 1 to 5, in this order, so reordering them changes which object a
// byte names.
const std::vector<std::string> kLooseObjectWords = {"loose:compartment#0", "loose:species#0", "loose:species#1",
                                                    "loose:species#2", "loose:parameter#0"};

// Members left aside, each with its reason: they act on the whole session
// or outside the model, not on the model under edit.
struct LeftAside {
  const char* name;
  const char* why;
};
const LeftAside kLeftAside[] = {
    // Registers a law in the session's library, which every model shares.
    {"register", "changes the session's kinetic-law library"},
    // Print the engine's tables to the process's standard output, for
    // debugging, past the host's output.
    {"printSymbolTable", "prints to the process's standard output"},
    {"debugExpressionsAndListeners", "prints to the process's standard output"},
};

// Used both for properties and for methods, so a left-aside name is dropped whichever kind of
// member carries it.
bool leftAside(const std::string& name) {
  return std::any_of(std::begin(kLeftAside), std::end(kLeftAside), [&](const LeftAside& l) { return name == l.name; });
}

// Joined into fixedTexts() after editTexts(), so each one's place decides the byte that selects
// it.
const std::vector<std::string> kUnitTexts = {"mole",          "liter",        "second",   "molarity", "1/second",
                                             "mole/liter",    "dimensionless", "milligram", "hour",     "litre^2",
                                             "mole/second",   "1/(molarity*second)", "nounit"};
const std::vector<std::string> kMoreTexts = {"", "schedule", "repeat", "default", "time > 5", "A = A + 1"};
// Properties that a creation method's property/value pairs name.
const std::vector<std::string> kPairNames = {"Compartments", "Species", "Owner", "Capacity", "InitialAmount"};
// Chosen by byte modulo 14, so byte 15 gives 1 and byte 11 gives NaN; encodeNumber compares NaN by
// isnan, since NaN never equals itself.
const std::vector<double> kNumbers = {0, 1, 2, 0.5, -1, 10, 3, 1e-3, 1e6, 1.5, 100, NAN, INFINITY, -INFINITY};
// 11 kinds of the model, 11 of the other, then none, the objects of no
// model and the configuration sets (by index).
constexpr size_t kHandleSlots = 23;
// A handle byte splits as slot = byte % 23 and index = byte / 23; byte 22 gives slot 22, index 0,
// which is "none".
constexpr size_t kOtherSlot = kHandleSlots - 1;
// In slot 22, index 0 is none, 1 to 5 are loose objects and 6 to 10 are configuration sets; index
// 11 would need byte 275, past 255.
constexpr size_t kLooseIndex = 1, kConfigIndex = 6, kOtherSlotIndexes = 11;

// Built once and never reordered: each text's index is its byte, so scripts depend on this order
// and on duplicates being dropped at their first place.
const std::vector<std::string>& fixedTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out = editTexts();
    for (const auto* more : {&kUnitTexts, &kMoreTexts, &editTextsAddedLater(), &kPairNames}) {
      for (const std::string& t : *more) {
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
      }
    }
    return out;
  }();
  return texts;
}

bool isNumberType(const std::string& t) {
  return t == "double" || t == "int" || t == "long" || t == "NReals" || t == "Nints";
}

// The values of an enumerated type, or none for another type.
std::vector<std::string> choicesOf(const OBDataType* type) {
  // Only an enumerated type has choices, so an empty result also tells formOf that the type is not
  // one.
  std::vector<std::string> out;
  if (!dynamic_cast<const EnumStringType*>(type)) return out;
  qxArray* allowed = type->getAllowedValues();
  for (size_t i = 0; allowed && i < qxGetNumberOfElements(allowed); ++i) out.push_back(textOf(qxGetCell(allowed, i)));
  // The allowed values are copied into strings first, so the array can be released here.
  qxDestroyArray(allowed);
  return out;
}

// The tests run in order, so a bool type is logical even if it also lists allowed values, and a
// host array is value even if it is numeric or handle-bearing.
MemberArg::Form formOf(const OBDataType* type) {
  const std::string name = type ? type->getName() : "";
  if (name == "bool") return MemberArg::Form::logical;
  if (!choicesOf(type).empty()) return MemberArg::Form::choice;
  if (type && type->isHostArray()) return MemberArg::Form::value;
  if (isNumberType(name)) return MemberArg::Form::number;
  if (name == "string vector") return MemberArg::Form::texts;
  if (type && type->isHandleBearing()) {
    const std::string suffix = " vector";
    // Only handle-bearing types whose name ends in " vector" (and is longer than it) take a list
    // of handles; others take one.
    const bool vector = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return vector ? MemberArg::Form::handles : MemberArg::Form::handle;
  }
  return MemberArg::Form::text;
}

std::string methodLabel(const OBMethodInfo* method, const OBMethodSignature* sig) {
  std::string label = std::string(method->getName()) + "(";
  // A non-static method's argument 0 is the object it is called on, so the label lists only the
  // arguments a script supplies.
  const int first = method->isStatic() ? 0 : 1;
  for (int i = first; i < sig->getNumArguments(); ++i) {
    label += (i > first ? ", " : "") + std::string(sig->getArgumentTypeName(i));
  }
  if (sig->isLastRepeating()) label += "...";
  return label + ")";
}

// The labels of a repeating method's second form: its repeating argument
// given this many times.
constexpr int kRepeats = 3;

// One usable member of a class.
struct Member {
  std::string label;
  // Exactly one of property and method is set; effectOf and decodeMemberStep branch on which.
  OBPropInfo* property = nullptr;
  const OBMethodInfo* method = nullptr;
  const OBMethodSignature* signature = nullptr;
  // One form per script argument, parallel to choices; a property has exactly one.
  std::vector<MemberArg::Form> forms;
  // The values of each argument of an enumerated type (none for others).
  std::vector<std::vector<std::string>> choices;
  // Where its label stands in memberLabels(): 0 for the component
  // classes', 1 for the configuration classes', 2 for the repeating
  // methods' forms of three arguments.
  int group = 0;
  void addArgument(const OBDataType* type) {
    forms.push_back(formOf(type));
    choices.push_back(choicesOf(type));
  }
};

// A method signature as members: as it stands and, when its last argument
// repeats, with that argument given kRepeats times.
void addSignature(const OBMethodInfo* method, const OBMethodSignature* sig, int group, std::vector<Member>& out) {
  // Same first-argument rule as methodLabel: a non-static method's own object is not an argument
  // here.
  Member m{methodLabel(method, sig), nullptr, method, sig, {}, {}, group};
  const int first = method->isStatic() ? 0 : 1;
  for (int i = first; i < sig->getNumArguments(); ++i) m.addArgument(sig->getArgumentType(i));
  // The repeated form copies m, which already holds one repeating argument, so it adds kRepeats -
  // 1 more; for f(string, double...) it is labelled "f(string, double, double, double)" with three
  // double forms.
  if (sig->isLastRepeating() && sig->getNumArguments() > first) {
    Member repeated = m;
    repeated.group = 2;
    repeated.label = std::string(method->getName()) + "(";
    for (int i = first; i < sig->getNumArguments() - 1; ++i) repeated.label += std::string(sig->getArgumentTypeName(i)) + ", ";
    const std::string last = sig->getArgumentTypeName(sig->getNumArguments() - 1);
    for (int k = 0; k < kRepeats; ++k) repeated.label += (k ? ", " : "") + last;
    repeated.label += ")";
    for (int k = 1; k < kRepeats; ++k) repeated.addArgument(sig->getArgumentType(sig->getNumArguments() - 1));
    out.push_back(std::move(repeated));
  }
  out.push_back(std::move(m));
}

std::vector<Member> membersOfClass(OBClass* cls) {
  const std::string name = cls->getName();
  // Group 1 for configuration classes, 0 otherwise, so memberLabels() lists configuration members
  // after component members.
  const int group = std::find(kConfigurationClasses.begin(), kConfigurationClasses.end(), name) ==
                            kConfigurationClasses.end()
                        ? 0
                        : 1;
  std::vector<Member> out;
  for (OBPropInfo* prop : cls->getProperties()) {
    // Only properties an outside client may set become members; read-only ones would make every
    // step fail.
    if (!prop->canSet(OBDatabaseClient::getExternalClient()) || leftAside(prop->getName())) continue;
    Member m{prop->getName(), prop, nullptr, nullptr, {}, {}, group};
    m.addArgument(prop->getDataType(nullptr));
    out.push_back(std::move(m));
  }
  for (const OBMethodInfo* method : cls->getMethods()) {
    if (leftAside(method->getName())) continue;
    for (const OBMethodSignature* sig : method->getMethodSignatures()) addSignature(method, sig, group, out);
  }
  // Sorting by label then dropping equal neighbours keeps one member per label, so two signatures
  // with the same argument types appear once.
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.label < b.label; });
  out.erase(std::unique(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.label == b.label; }),
            out.end());
  return out;
}

// The static map fills each class's list on first use; map nodes do not move, so returned
// references stay valid across later inserts.
const std::vector<Member>& classMembers(OBClass* cls) {
  static std::map<OBClass*, std::vector<Member>> byClass;
  auto [it, made] = byClass.try_emplace(cls);
  if (made) it->second = membersOfClass(cls);
  return it->second;
}

// The names of the edited classes: the component classes, then the
// configuration classes.
std::vector<std::string> editedClasses() {
  std::vector<std::string> out(std::begin(kComponentClasses), std::end(kComponentClasses));
  out.insert(out.end(), kConfigurationClasses.begin(), kConfigurationClasses.end());
  return out;
}

// Every member of the edited classes by label (the first class's where two
// share one).
const std::map<std::string, Member>& allMembers() {
  // try_emplace keeps the first class's member for a shared label, so its group and forms come
  // from the earliest class in editedClasses().
  static const std::map<std::string, Member> all = [] {
    std::map<std::string, Member> out;
    for (const std::string& name : editedClasses()) {
      for (const Member& m : classMembers(obkRequireClass(name.c_str()))) out.try_emplace(m.label, m);
    }
    return out;
  }();
  return all;
}

// The effect is chosen from the member's name and its first argument's form; every other member
// counts as sets.
MemberEffect effectOf(const Member& m) {
  if (m.property) {
    const std::string name = m.property->getName();
    if (name == "Name") return MemberEffect::namesKeepingTexts;
    // A handle-valued property places components (a compartment's owner,
    // its species and compartments): every reference keeps its meaning.
    if (m.forms[0] == MemberArg::Form::handle || m.forms[0] == MemberArg::Form::handles) return MemberEffect::moves;
    return MemberEffect::sets;
  }
  const std::string name = m.method->getName();
  if (name == "rename") return MemberEffect::names;
  if (name == "delete") return MemberEffect::removes;
  if (name == "reorder") return MemberEffect::reorders;
  // rfind(..., 0) is a prefix test, so "addSpecies" and "copyobj" both count as adds.
  if (name.rfind("add", 0) == 0 || name.rfind("copy", 0) == 0) return MemberEffect::adds;
  return MemberEffect::sets;
}

// --- arguments -------------------------------------------------------------------------------

OBInterface* objectAt(const ObjectsByKind& objects, size_t kind, size_t index) {
  // An empty list gives no object; otherwise the index wraps, so index 7 on a list of 3 picks its
  // element 1.
  const auto& list = objects[kind];
  return list.empty() ? nullptr : list[index % list.size()];
}

// Slot 22 at an index: none, an object of no model, a configuration set.
std::string otherSlotWords(size_t index) {
  // Indexes 6 to 10 give configuration sets 0 to 4 of the first configuration class; 1 to 5 give
  // the loose objects.
  if (index >= kConfigIndex) return configurationObjectWords(0, index - kConfigIndex);
  if (index >= kLooseIndex) return kLooseObjectWords[index - kLooseIndex];
  return "none";
}

std::string objectWords(uint8_t slotByte, const std::vector<std::string>& kinds) {
  const size_t slot = slotByte % kHandleSlots, index = slotByte / kHandleSlots;
  if (slot == kOtherSlot) return otherSlotWords(index);
  // With 11 kind names, slots 0 to 10 are the model's own kinds and 11 to 21 the other model's;
  // slot 13 gives "other:" plus kinds[2].
  const size_t kind = slot % kinds.size();
  return (slot >= kinds.size() ? "other:" : "") + kinds[kind] + "#" + std::to_string(index);
}

OBInterface* objectOfOtherSlot(size_t index, const MemberSources& s) {
  if (index >= kConfigIndex) {
    if (!s.configSets) return nullptr;
    const std::vector<OBInterface*> sets = s.configSets();
    // A missing source or an empty list gives no object, and the set index wraps around the list.
    return sets.empty() ? nullptr : sets[(index - kConfigIndex) % sets.size()];
  }
  if (index >= kLooseIndex && s.loose) return s.loose()[index - kLooseIndex];
  return nullptr;
}

OBInterface* objectOfSlot(uint8_t slotByte, const MemberSources& s) {
  const size_t slot = slotByte % kHandleSlots, index = slotByte / kHandleSlots;
  if (slot == kOtherSlot) return objectOfOtherSlot(index, s);
  const size_t kinds = s.kindNames.size();
  // Mirrors objectWords: the same slot chooses own or other and the same kind, so the written
  // words and the object agree.
  return objectAt(slot < kinds ? s.own : s.other(), slot % kinds, index);
}

// The handle byte of a host value's object c: the indices 1-10 of slot 22
// first, then the handle bytes from 0 on; and back.
constexpr size_t kValueOtherSlots = kOtherSlotIndexes - 1;
// Values c 0 to 9 map to slot 22 indexes 1 to 10 (c = 0 gives byte 45, loose:compartment#0); c =
// 10 gives byte 0 and so on, leaving "none" for c = 32.
uint8_t valueSlot(size_t c) {
  return static_cast<uint8_t>(c < kValueOtherSlots ? kOtherSlot + kHandleSlots * (c + 1) : c - kValueOtherSlots);
}
// Inverse of valueSlot: byte 45 gives 0, byte 0 gives 10, byte 22 ("none", index 0) gives 32.
size_t valueSlotIndex(size_t slotByte) {
  const size_t index = slotByte / kHandleSlots;
  return slotByte % kHandleSlots == kOtherSlot && index > 0 ? index - 1 : slotByte + kValueOtherSlots;
}

std::string textProperty(OBInterface* object, const char* name) {
  // An invalid object or a class without the property gives an empty text instead of an error.
  if (!object->isValid() || !object->getClass()->getProperty(name)) return "";
  qxArray* value = nullptr;
  // A failed read is caught and yields an empty text, so showing a name never stops a step.
  auto error = TestHost::errorOf([&] { value = obkGetProperty(object, name); });
  std::string text = error ? "" : textOf(value);
  qxDestroyArray(value);
  return text;
}

std::string numberWords(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream out;
  // Default stream precision suffices for every entry of kNumbers: 1e-3 prints as 0.001 and 1e6 as
  // 1e+06, both of which numberOfWord reads back.
  out << v;
  return out.str();
}

void decodeHandle(uint8_t a, const MemberSources& s, MemberArg& arg) {
  arg.object = objectOfSlot(a, s);
  arg.written = objectWords(a, s.kindNames);
  // With no object the shown text is "none", even when the written words name a kind whose list is
  // empty.
  arg.shown = arg.object ? textProperty(arg.object, "Name") : "none";
}

void decodeNumber(size_t a, MemberArg& arg) {
  arg.number = kNumbers[a % kNumbers.size()];
  arg.written = arg.shown = numberWords(arg.number);
}

// The name (or qualified name) of the object of a handle byte.
void decodeName(uint8_t slot, bool qualified, const MemberSources& s, MemberArg& arg) {
  // The qualified name is tried first; if it is empty or missing, the plain Name is used.
  OBInterface* object = objectOfSlot(slot, s);
  if (object) {
    arg.text = qualified ? textProperty(object, "PartiallyQualifiedName") : "";
    if (arg.text.empty()) arg.text = textProperty(object, "Name");
  }
  arg.written = (qualified ? "qname:" : "name:") + objectWords(slot, s.kindNames);
  arg.shown = "\"" + arg.text + "\"";
}

// A text is written and shown the same way, in quotes, so memberScriptText adds no comment for it.
void decodeText(const std::string& text, MemberArg& arg) {
  arg.text = text;
  arg.written = arg.shown = "\"" + text + "\"";
}

// A host value past the fixed texts: a handle, a name or a number.
void decodeValue(size_t d, const MemberSources& s, MemberArg& arg) {
  // The remainder picks the kind and the quotient its index: d = 7 gives c = 2, a name of
  // valueSlot(2), the loose species#1.
  const size_t c = d / 3;
  switch (d % 3) {
    case 0:
      arg.form = MemberArg::Form::handle;
      decodeHandle(valueSlot(c), s, arg);
      return;
    case 1:
      arg.form = MemberArg::Form::text;
      decodeName(valueSlot(c), false, s, arg);
      return;
    default:
      arg.form = MemberArg::Form::number;
      decodeNumber(c, arg);
  }
}

// A byte below the fixed-text count gives a fixed text for every text-like form; above it, each
// form reads the remainder its own way.
MemberArg decodeArg(MemberArg::Form form, const std::vector<std::string>& choices, uint8_t a, const MemberSources& s) {
  MemberArg arg;
  arg.form = form;
  const auto& fixed = fixedTexts();
  switch (form) {
    case MemberArg::Form::logical:
      // Only the low bit counts, so every even byte is false.
      arg.logical = a % 2;
      arg.written = arg.shown = arg.logical ? "true" : "false";
      break;
    case MemberArg::Form::number: decodeNumber(a, arg); break;
    case MemberArg::Form::handle:
    case MemberArg::Form::handles: decodeHandle(a, s, arg); break;
    case MemberArg::Form::text:
    case MemberArg::Form::texts:
      if (a < fixed.size()) {
        decodeText(fixed[a], arg);
      } else {
        // The rest alternates plain and qualified names: d = 5 gives the qualified name of handle
        // byte 2.
        const size_t d = a - fixed.size();
        decodeName(static_cast<uint8_t>(d / 2), d % 2, s, arg);
      }
      break;
    case MemberArg::Form::choice:
      arg.form = MemberArg::Form::text;
      // A choice member always has choices, since formOf gives that form only when choicesOf is
      // non-empty; the index wraps over them.
      decodeText(a < fixed.size() ? fixed[a] : choices[(a - fixed.size()) % choices.size()], arg);
      break;
    // A host value starts as text; decodeValue may change the form to handle or number.
    case MemberArg::Form::value:
      arg.form = MemberArg::Form::text;
      if (a < fixed.size()) decodeText(fixed[a], arg);
      else decodeValue(a - fixed.size(), s, arg);
      break;
  }
  return arg;
}

// The handle byte of an object's script words; raises std::invalid_argument
// for words that name no object or one past the byte's reach.
size_t encodeSlot(const std::string& text, const std::vector<std::string>& kinds) {
  // Every failure throws std::invalid_argument with the offending words, so a script reader can
  // report them.
  auto fail = [&](const std::string& why) { throw std::invalid_argument(why + ": " + text); };
  if (text == "none") return kOtherSlot;
  auto loose = std::find(kLooseObjectWords.begin(), kLooseObjectWords.end(), text);
  if (loose != kLooseObjectWords.end()) {
    // loose:species#1 is at position 2, giving 22 + 23 * 3 = 91.
    return kOtherSlot + kHandleSlots * (kLooseIndex + static_cast<size_t>(loose - kLooseObjectWords.begin()));
  }
  if (const auto config = configurationObjectOfWords(text)) {
    // Only configuration sets of the first class are reachable, and only indexes 0 to 4, since
    // slot 22 ends at index 10.
    if (config->first != 0) fail("not a configuration set");
    if (config->second >= kOtherSlotIndexes - kConfigIndex) fail("configuration set index too large");
    return kOtherSlot + kHandleSlots * (kConfigIndex + config->second);
  }
  std::string rest = text;
  size_t base = 0;
  if (rest.rfind("other:", 0) == 0) {
    rest = rest.substr(6);
    base = kinds.size();
  }
  const size_t hash = rest.find('#');
  auto kind = std::find(kinds.begin(), kinds.end(), rest.substr(0, hash));
  if (hash == std::string::npos || kind == kinds.end()) fail("unknown object");
  // For species#2 with "species" at kind 2 this gives 2 + 23 * 2 = 48; an "other:" prefix adds the
  // kind count.
  const size_t value = base + static_cast<size_t>(kind - kinds.begin()) + kHandleSlots * std::stoul(rest.substr(hash + 1));
  // Indexes past the byte range are refused here rather than wrapped, since a wrapped byte would
  // decode to another object.
  if (value > 255) fail("object index too large");
  return value;
}

// The three special words match numberWords; anything else must be consumed whole by stod, so "1x"
// is refused.
std::optional<double> numberOfWord(const std::string& word) {
  if (word == "nan") return NAN;
  if (word == "inf") return INFINITY;
  if (word == "-inf") return -INFINITY;
  size_t used = 0;
  try {
    // std::logic_error covers both the invalid_argument and out_of_range that stod can throw.
    const double v = std::stod(word, &used);
    if (used == word.size()) return v;
  } catch (const std::logic_error&) {
  }
  return std::nullopt;
}

// Gives the position in kNumbers, so only those values are encodable; 0.25 throws.
size_t encodeNumber(const std::string& word) {
  const std::optional<double> v = numberOfWord(word);
  for (size_t i = 0; v && i < kNumbers.size(); ++i) {
    if (kNumbers[i] == *v || (std::isnan(*v) && std::isnan(kNumbers[i]))) return i;
  }
  throw std::invalid_argument("not in the numbers: " + word);
}

// A host value's byte: a fixed text, else a name, a number or a handle.
size_t encodeValue(const std::string& word, const std::vector<std::string>& kinds) {
  const auto& fixed = fixedTexts();
  auto found = std::find(fixed.begin(), fixed.end(), word);
  if (found != fixed.end()) return static_cast<size_t>(found - fixed.begin());
  const bool name = word.rfind("name:", 0) == 0;
  // Numbers are tested before handles, and sit at remainder 2 to match decodeValue's default case.
  if (numberOfWord(word)) return fixed.size() + 3 * encodeNumber(word) + 2;
  // Handle words without a prefix take remainder 0, "name:" words remainder 1, each at 3 times the
  // valueSlot index.
  return fixed.size() + 3 * valueSlotIndex(encodeSlot(name ? word.substr(5) : word, kinds)) + (name ? 1 : 0);
}

uint8_t encodeArg(MemberArg::Form form, const std::vector<std::string>& choices, const std::string& word,
                  const std::vector<std::string>& kinds) {
  const auto& fixed = fixedTexts();
  size_t value = 0;
  switch (form) {
    case MemberArg::Form::logical:
      if (word != "true" && word != "false") throw std::invalid_argument("not a truth value: " + word);
      // The truth value itself is the byte, 1 or 0, which decodeArg reads back by its low bit.
      return word == "true";
    case MemberArg::Form::number: return static_cast<uint8_t>(encodeNumber(word));
    case MemberArg::Form::handle:
    case MemberArg::Form::handles: return static_cast<uint8_t>(encodeSlot(word, kinds));
    case MemberArg::Form::value: value = encodeValue(word, kinds); break;
    case MemberArg::Form::text:
    case MemberArg::Form::texts:
    case MemberArg::Form::choice: {
      const bool qualified = word.rfind("qname:", 0) == 0;
      auto found = std::find(fixed.begin(), fixed.end(), word);
      auto choice = std::find(choices.begin(), choices.end(), word);
      // Name words are tested first, so a fixed text that starts with "name:" could not be chosen
      // this way; choices get no name words.
      if (form != MemberArg::Form::choice && (qualified || word.rfind("name:", 0) == 0)) {
        value = fixed.size() + 2 * encodeSlot(word.substr(qualified ? 6 : 5), kinds) + (qualified ? 1 : 0);
      } else if (found != fixed.end()) {
        value = static_cast<size_t>(found - fixed.begin());
      } else if (choice != choices.end()) {
        value = fixed.size() + static_cast<size_t>(choice - choices.begin());
      } else {
        throw std::invalid_argument("not in the texts: " + word);
      }
    }
  }
  // Checked after every form that can pass 255, since casting would wrap to another byte.
  if (value > 255) throw std::invalid_argument("past the byte's reach: " + word);
  return static_cast<uint8_t>(value);
}

// Builds the host value the call receives; except in the handle branch, the array is passed to
// host.own, so the host disposes of it.
qxArray* hostValue(TestHost& host, const MemberArg& a) {
  switch (a.form) {
    case MemberArg::Form::logical: return host.logical(a.logical);
    case MemberArg::Form::number: return host.num(a.number);
    case MemberArg::Form::text:
    case MemberArg::Form::choice:
    case MemberArg::Form::value: return host.str(a.text.c_str());
    case MemberArg::Form::texts: return host.cell({host.str(a.text.c_str())});
    // A missing object is passed as an empty handle array rather than left out, so the argument
    // count stays fixed.
    case MemberArg::Form::handle: return a.object ? host.handle(a.object) : host.own(qxCreateHandleArray(0, 0));
    case MemberArg::Form::handles: {
      // A list of handles holds the one decoded object, or is 0 by 0 when there is none.
      qxArray* out = qxCreateHandleArray(a.object ? 1 : 0, a.object ? 1 : 0);
      if (a.object) qxSetHandle(out, 0, a.object);
      return host.own(out);
    }
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string>& memberLabels() {
  static const std::vector<std::string> labels = [] {
    // A label keeps the place of its first group; the map keeps each
    // group's labels sorted.
    std::map<std::pair<int, std::string>, bool> placed;
    // allMembers() keys by label, so each label enters once, with the group of the member kept
    // there.
    for (const auto& [label, member] : allMembers()) placed[{member.group, label}] = true;
    std::vector<std::string> out;
    // The byte m of a step is a label's position in this list.
    for (const auto& [key, unused] : placed) out.push_back(key.second);
    return out;
  }();
  return labels;
}

const std::vector<std::string>& looseObjectWords() { return kLooseObjectWords; }

const std::vector<std::string>& configurationClasses() { return kConfigurationClasses; }

std::string configurationObjectWords(size_t kind, size_t index) {
  return "config:" + kConfigurationClasses[kind] + "#" + std::to_string(index);
}

// Words without the prefix or a '#' give no result; a prefix with an unknown class throws, as may
// stoul on a bad index.
std::optional<std::pair<size_t, size_t>> configurationObjectOfWords(const std::string& words) {
  const std::string prefix = "config:";
  const size_t hash = words.find('#');
  if (words.rfind(prefix, 0) != 0 || hash == std::string::npos) return std::nullopt;
  auto kind = std::find(kConfigurationClasses.begin(), kConfigurationClasses.end(),
                        words.substr(prefix.size(), hash - prefix.size()));
  if (kind == kConfigurationClasses.end()) throw std::invalid_argument("unknown configuration object: " + words);
  return std::make_pair(static_cast<size_t>(kind - kConfigurationClasses.begin()), std::stoul(words.substr(hash + 1)));
}

bool decodeMemberStep(OBInterface* target, uint8_t m, const uint8_t* after, size_t afterSize, uint8_t firstArg,
                      const MemberSources& sources, MemberStep& out) {
  // Members come from the target's own class, so a label of another class falls through to the
  // wrap below.
  const std::vector<Member>& own = classMembers(target->getClass());
  if (own.empty()) return false;
  const auto& labels = memberLabels();
  const Member* chosen = nullptr;
  if (m < labels.size()) {
    auto it = std::find_if(own.begin(), own.end(), [&](const Member& x) { return x.label == labels[m]; });
    if (it != own.end()) chosen = &*it;
  }
  // A byte past the labels, or a label the class lacks, picks the class's member at m modulo its
  // count.
  if (!chosen) chosen = &own[m % own.size()];
  out = MemberStep{};
  out.label = chosen->label;
  out.property = chosen->property;
  out.signature = chosen->signature;
  out.methodName = chosen->method ? chosen->method->getName() : "";
  out.isStatic = chosen->method && chosen->method->isStatic();
  out.cls = target->getClass();
  out.effect = effectOf(*chosen);
  for (size_t i = 0; i < chosen->forms.size(); ++i) {
    // The first argument has its own byte; later ones read after in order, and a short buffer
    // yields byte 0 for the rest.
    const uint8_t byte = i == 0 ? firstArg : (i - 1 < afterSize ? after[i - 1] : 0);
    out.args.push_back(decodeArg(chosen->forms[i], chosen->choices[i], byte, sources));
  }
  // The extra argument bytes come in groups of four: 5 arguments need 4 bytes, one group; 6 need
  // 5, two groups, matching encodeMemberWords' padding.
  out.extraGroups = chosen->forms.size() > 1 ? (chosen->forms.size() - 1 + 3) / 4 : 0;
  return true;
}

// The label comes quoted, then each argument's written words; shown values that differ follow
// after "  # ", e.g. "\"rename(string)\" name:species#0  # \"A\"".
std::string memberScriptText(const MemberStep& step) {
  std::string words = "\"" + step.label + "\"", shown;
  for (const MemberArg& a : step.args) {
    words += " " + a.written;
    if (a.written != a.shown) shown += (shown.empty() ? "" : ", ") + a.shown;
  }
  return shown.empty() ? words : words + "  # " + shown;
}

void runMemberStep(TestHost& host, OBInterface* target, const MemberStep& step) {
  auto& models = BQuorvixRoot::getInstance()->getModels();
  // A snapshot of the root's models, so models the call creates can be found and deleted
  // afterwards.
  const std::set<Kelbor*> before(models.begin(), models.end());
  std::vector<qxArray*> ins;
  // A property set takes only its value, so ins[0] is the value; a non-static method takes its
  // object first.
  if (!step.property && !step.isStatic) ins.push_back(host.handle(target));
  for (const MemberArg& a : step.args) ins.push_back(hostValue(host, a));
  std::vector<qxArray*> outs(1, nullptr);
  // Outputs are handed to the host on both success and exception, so none is left unowned.
  auto keepOuts = [&] {
    for (qxArray* out : outs) {
      if (out) host.own(out);
    }
  };
  try {
    if (step.property) {
      host.set(target, step.property->getName(), ins[0]);
    } else {
      // At most one output is asked for, whatever the signature declares.
      const int nOut = step.signature->getNumOutputs() > 0 ? 1 : 0;
      const int n = static_cast<int>(ins.size());
      if (step.isStatic) obkCallStaticMethod(step.cls, step.methodName, nOut, outs.data(), n, ins.data());
      else obkCallMethod(step.methodName, nOut, outs.data(), n, ins.data());
    }
  } catch (...) {
    // Rethrown after keeping outputs, so the caller still sees the call's error.
    keepOuts();
    throw;
  }
  keepOuts();
  // A model the call made at the root (a copy of a whole model) goes again.
  std::vector<Kelbor*> made;
  // Any model absent from the snapshot was made by this call, e.g. by copying a whole model, and
  // is deleted so steps do not pile up models.
  for (Kelbor* model : models) {
    if (!before.count(model)) made.push_back(model);
  }
  for (Kelbor* model : made) host.call(model->getOBI(), "delete", {});
}

// Inverse of decodeMemberStep: returns the extra argument bytes and sets m and firstArg.
std::string encodeMemberWords(const std::vector<std::string>& words, const std::vector<std::string>& kindNames,
                              uint8_t& m, uint8_t& firstArg) {
  if (words.empty()) throw std::invalid_argument("no member");
  const auto& labels = memberLabels();
  auto found = std::find(labels.begin(), labels.end(), words[0]);
  if (found == labels.end()) throw std::invalid_argument("unknown member: " + words[0]);
  // The label's position in memberLabels() is the byte, as decodeMemberStep reads it.
  m = static_cast<uint8_t>(found - labels.begin());
  const Member& member = allMembers().at(words[0]);
  // The count must match the member's forms exactly, including a repeating member's three-argument
  // form.
  if (words.size() - 1 != member.forms.size()) throw std::invalid_argument("wrong number of arguments: " + words[0]);
  std::string extra;
  firstArg = 0;
  for (size_t i = 0; i < member.forms.size(); ++i) {
    const uint8_t byte = encodeArg(member.forms[i], member.choices[i], words[i + 1], kindNames);
    if (i == 0) firstArg = byte;
    else extra.push_back(static_cast<char>(byte));
  }
  while (extra.size() % 4) extra.push_back('\0');
  // Padded with zero bytes to a multiple of four, the groups extraGroups counts.
  return extra;
}

}  // namespace kstr::testing
