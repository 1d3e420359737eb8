// The registry-drawn step of the random-edit driver: which members of the
// edited classes it uses (and which it leaves aside, with why), how its
// bytes choose a member and arguments, its script form, and the call.
#include "support/ModelEditMembers.hpp"

#include <algorithm>
#include <cmath>
#include <map>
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

// The classes whose instances the driver targets.
const char* const kEditedClasses[] = {"Model", "Compartment", "Species",  "Parameter", "Reaction",  "KineticLaw",
                                      "Rule",  "Event",       "Variant",  "ScheduleDose", "RepeatDose"};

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

bool leftAside(const std::string& name) {
  return std::any_of(std::begin(kLeftAside), std::end(kLeftAside), [&](const LeftAside& l) { return name == l.name; });
}

const std::vector<std::string> kUnitTexts = {"mole",          "liter",        "second",   "molarity", "1/second",
                                             "mole/liter",    "dimensionless", "milligram", "hour",     "litre^2",
                                             "mole/second",   "1/(molarity*second)", "nounit"};
const std::vector<std::string> kMoreTexts = {"", "schedule", "repeat", "default", "time > 5", "A = A + 1"};
const std::vector<double> kNumbers = {0, 1, 2, 0.5, -1, 10, 3, 1e-3, 1e6, 1.5, 100, NAN, INFINITY, -INFINITY};
constexpr size_t kHandleSlots = 23;  // 11 kinds of the model, 11 of the other, none

const std::vector<std::string>& fixedTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out = editTexts();
    for (const auto* more : {&kUnitTexts, &kMoreTexts}) {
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

MemberArg::Form formOf(const OBDataType* type) {
  const std::string name = type ? type->getName() : "";
  if (name == "bool") return MemberArg::Form::logical;
  if (isNumberType(name)) return MemberArg::Form::number;
  if (name == "string vector") return MemberArg::Form::texts;
  if (type && type->isHandleBearing()) {
    const std::string suffix = " vector";
    const bool vector = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return vector ? MemberArg::Form::handles : MemberArg::Form::handle;
  }
  return MemberArg::Form::text;
}

std::string methodLabel(const OBMethodInfo* method, const OBMethodSignature* sig) {
  std::string label = std::string(method->getName()) + "(";
  const int first = method->isStatic() ? 0 : 1;
  for (int i = first; i < sig->getNumArguments(); ++i) {
    label += (i > first ? ", " : "") + std::string(sig->getArgumentTypeName(i));
  }
  if (sig->isLastRepeating()) label += "...";
  return label + ")";
}

// One usable member of a class.
struct Member {
  std::string label;
  OBPropInfo* property = nullptr;
  const OBMethodInfo* method = nullptr;
  const OBMethodSignature* signature = nullptr;
  std::vector<MemberArg::Form> forms;
};

std::vector<Member> membersOfClass(OBClass* cls) {
  std::vector<Member> out;
  for (OBPropInfo* prop : cls->getProperties()) {
    if (!prop->canSet(OBDatabaseClient::getExternalClient()) || leftAside(prop->getName())) continue;
    out.push_back({prop->getName(), prop, nullptr, nullptr, {formOf(prop->getDataType(nullptr))}});
  }
  for (const OBMethodInfo* method : cls->getMethods()) {
    if (leftAside(method->getName())) continue;
    for (const OBMethodSignature* sig : method->getMethodSignatures()) {
      Member m{methodLabel(method, sig), nullptr, method, sig, {}};
      for (int i = method->isStatic() ? 0 : 1; i < sig->getNumArguments(); ++i) {
        m.forms.push_back(formOf(sig->getArgumentType(i)));
      }
      out.push_back(std::move(m));
    }
  }
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.label < b.label; });
  out.erase(std::unique(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.label == b.label; }),
            out.end());
  return out;
}

const std::vector<Member>& classMembers(OBClass* cls) {
  static std::map<OBClass*, std::vector<Member>> byClass;
  auto [it, made] = byClass.try_emplace(cls);
  if (made) it->second = membersOfClass(cls);
  return it->second;
}

// Every member of the edited classes by label (the first class's where two
// share one).
const std::map<std::string, Member>& allMembers() {
  static const std::map<std::string, Member> all = [] {
    std::map<std::string, Member> out;
    for (const char* name : kEditedClasses) {
      for (const Member& m : classMembers(obkRequireClass(name))) out.try_emplace(m.label, m);
    }
    return out;
  }();
  return all;
}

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
  if (name.rfind("add", 0) == 0 || name.rfind("copy", 0) == 0) return MemberEffect::adds;
  return MemberEffect::sets;
}

// --- arguments -------------------------------------------------------------------------------

OBInterface* objectAt(const ObjectsByKind& objects, size_t kind, size_t index) {
  const auto& list = objects[kind];
  return list.empty() ? nullptr : list[index % list.size()];
}

std::string objectWords(uint8_t slotByte, const std::vector<std::string>& kinds) {
  const size_t slot = slotByte % kHandleSlots, index = slotByte / kHandleSlots;
  if (slot == kHandleSlots - 1) return "none";
  const size_t kind = slot % kinds.size();
  return (slot >= kinds.size() ? "other:" : "") + kinds[kind] + "#" + std::to_string(index);
}

OBInterface* objectOfSlot(uint8_t slotByte, const MemberSources& s) {
  const size_t slot = slotByte % kHandleSlots, index = slotByte / kHandleSlots;
  if (slot == kHandleSlots - 1) return nullptr;
  const size_t kinds = s.kindNames.size();
  return objectAt(slot < kinds ? s.own : s.other(), slot % kinds, index);
}

std::string textProperty(OBInterface* object, const char* name) {
  if (!object->getClass()->getProperty(name)) return "";
  qxArray* value = nullptr;
  auto error = TestHost::errorOf([&] { value = obkGetProperty(object, name); });
  std::string text = error ? "" : textOf(value);
  qxDestroyArray(value);
  return text;
}

std::string numberWords(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream out;
  out << v;
  return out.str();
}

MemberArg decodeArg(MemberArg::Form form, uint8_t a, const MemberSources& s) {
  MemberArg arg;
  arg.form = form;
  switch (form) {
    case MemberArg::Form::logical:
      arg.logical = a % 2;
      arg.written = arg.shown = arg.logical ? "true" : "false";
      break;
    case MemberArg::Form::number:
      arg.number = kNumbers[a % kNumbers.size()];
      arg.written = arg.shown = numberWords(arg.number);
      break;
    case MemberArg::Form::handle:
    case MemberArg::Form::handles:
      arg.object = objectOfSlot(a, s);
      arg.written = objectWords(a, s.kindNames);
      arg.shown = arg.object ? textProperty(arg.object, "Name") : "none";
      break;
    case MemberArg::Form::text:
    case MemberArg::Form::texts: {
      const auto& fixed = fixedTexts();
      if (a < fixed.size()) {
        arg.text = fixed[a];
        arg.written = "\"" + arg.text + "\"";
      } else {
        const size_t d = a - fixed.size();
        const bool qualified = d % 2;
        const auto slot = static_cast<uint8_t>(d / 2);
        OBInterface* object = objectOfSlot(slot, s);
        if (object) {
          arg.text = qualified ? textProperty(object, "PartiallyQualifiedName") : "";
          if (arg.text.empty()) arg.text = textProperty(object, "Name");
        }
        arg.written = (qualified ? "qname:" : "name:") + objectWords(slot, s.kindNames);
      }
      arg.shown = "\"" + arg.text + "\"";
      break;
    }
  }
  return arg;
}

uint8_t encodeArg(MemberArg::Form form, const std::string& word, const std::vector<std::string>& kinds) {
  auto fail = [&](const std::string& why) { throw std::invalid_argument(why + ": " + word); };
  auto slotOf = [&](const std::string& text) -> size_t {
    if (text == "none") return kHandleSlots - 1;
    std::string rest = text;
    size_t base = 0;
    if (rest.rfind("other:", 0) == 0) {
      rest = rest.substr(6);
      base = kinds.size();
    }
    const size_t hash = rest.find('#');
    auto kind = std::find(kinds.begin(), kinds.end(), rest.substr(0, hash));
    if (hash == std::string::npos || kind == kinds.end()) fail("unknown object");
    const size_t value = base + static_cast<size_t>(kind - kinds.begin()) + kHandleSlots * std::stoul(rest.substr(hash + 1));
    if (value > 255) fail("object index too large");
    return value;
  };
  switch (form) {
    case MemberArg::Form::logical:
      if (word != "true" && word != "false") fail("not a truth value");
      return word == "true";
    case MemberArg::Form::number: {
      const double v = word == "nan" ? NAN : word == "inf" ? INFINITY : word == "-inf" ? -INFINITY : std::stod(word);
      for (size_t i = 0; i < kNumbers.size(); ++i) {
        if (kNumbers[i] == v || (std::isnan(v) && std::isnan(kNumbers[i]))) return static_cast<uint8_t>(i);
      }
      fail("not in the numbers");
      return 0;
    }
    case MemberArg::Form::handle:
    case MemberArg::Form::handles: return static_cast<uint8_t>(slotOf(word));
    case MemberArg::Form::text:
    case MemberArg::Form::texts: {
      const auto& fixed = fixedTexts();
      const bool qualified = word.rfind("qname:", 0) == 0;
      if (qualified || word.rfind("name:", 0) == 0) {
        const size_t value = fixed.size() + 2 * slotOf(word.substr(qualified ? 6 : 5)) + (qualified ? 1 : 0);
        if (value > 255) fail("object index too large");
        return static_cast<uint8_t>(value);
      }
      auto found = std::find(fixed.begin(), fixed.end(), word);
      if (found == fixed.end()) fail("not in the texts");
      return static_cast<uint8_t>(found - fixed.begin());
    }
  }
  return 0;
}

qxArray* hostValue(TestHost& host, const MemberArg& a) {
  switch (a.form) {
    case MemberArg::Form::logical: return host.logical(a.logical);
    case MemberArg::Form::number: return host.num(a.number);
    case MemberArg::Form::text: return host.str(a.text.c_str());
    case MemberArg::Form::texts: return host.cell({host.str(a.text.c_str())});
    case MemberArg::Form::handle: return a.object ? host.handle(a.object) : host.own(qxCreateHandleArray(0, 0));
    case MemberArg::Form::handles: {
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
    std::vector<std::string> out;
    for (const auto& [label, member] : allMembers()) out.push_back(label);
    return out;
  }();
  return labels;
}

bool decodeMemberStep(OBInterface* target, uint8_t m, const uint8_t* after, size_t afterSize, uint8_t firstArg,
                      const MemberSources& sources, MemberStep& out) {
  const std::vector<Member>& own = classMembers(target->getClass());
  if (own.empty()) return false;
  const auto& labels = memberLabels();
  const Member* chosen = nullptr;
  if (m < labels.size()) {
    auto it = std::find_if(own.begin(), own.end(), [&](const Member& x) { return x.label == labels[m]; });
    if (it != own.end()) chosen = &*it;
  }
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
    const uint8_t byte = i == 0 ? firstArg : (i - 1 < afterSize ? after[i - 1] : 0);
    out.args.push_back(decodeArg(chosen->forms[i], byte, sources));
  }
  out.extraGroups = chosen->forms.size() > 1 ? (chosen->forms.size() - 1 + 3) / 4 : 0;
  return true;
}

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
  const std::set<Kelbor*> before(models.begin(), models.end());
  std::vector<qxArray*> ins;
  if (!step.property && !step.isStatic) ins.push_back(host.handle(target));
  for (const MemberArg& a : step.args) ins.push_back(hostValue(host, a));
  std::vector<qxArray*> outs(1, nullptr);
  auto keepOuts = [&] {
    for (qxArray* out : outs) {
      if (out) host.own(out);
    }
  };
  try {
    if (step.property) {
      host.set(target, step.property->getName(), ins[0]);
    } else {
      const int nOut = step.signature->getNumOutputs() > 0 ? 1 : 0;
      const int n = static_cast<int>(ins.size());
      if (step.isStatic) obkCallStaticMethod(step.cls, step.methodName, nOut, outs.data(), n, ins.data());
      else obkCallMethod(step.methodName, nOut, outs.data(), n, ins.data());
    }
  } catch (...) {
    keepOuts();
    throw;
  }
  keepOuts();
  // A model the call made at the root (a copy of a whole model) goes again.
  std::vector<Kelbor*> made;
  for (Kelbor* model : models) {
    if (!before.count(model)) made.push_back(model);
  }
  for (Kelbor* model : made) host.call(model->getOBI(), "delete", {});
}

std::string encodeMemberWords(const std::vector<std::string>& words, const std::vector<std::string>& kindNames,
                              uint8_t& m, uint8_t& firstArg) {
  if (words.empty()) throw std::invalid_argument("no member");
  const auto& labels = memberLabels();
  auto found = std::find(labels.begin(), labels.end(), words[0]);
  if (found == labels.end()) throw std::invalid_argument("unknown member: " + words[0]);
  m = static_cast<uint8_t>(found - labels.begin());
  const Member& member = allMembers().at(words[0]);
  if (words.size() - 1 != member.forms.size()) throw std::invalid_argument("wrong number of arguments: " + words[0]);
  std::string extra;
  firstArg = 0;
  for (size_t i = 0; i < member.forms.size(); ++i) {
    const uint8_t byte = encodeArg(member.forms[i], words[i + 1], kindNames);
    if (i == 0) firstArg = byte;
    else extra.push_back(static_cast<char>(byte));
  }
  while (extra.size() % 4) extra.push_back('\0');
  return extra;
}

}  // namespace kstr::testing
