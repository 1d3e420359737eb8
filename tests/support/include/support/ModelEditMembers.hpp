// The random-edit driver's step that draws from the class registry: any
// property the host language may set, or any method signature, of the
// target's own class, with arguments taken from the model under edit (its
// objects' handles, names and qualified names, and those of a second
// model) or from fixed pools (texts, unit texts, numbers, truth values).
//
// Bytes: the step [member, target, m, a0] names the member by m and its
// first argument by a0; a method of more arguments takes the rest from the
// bytes after the step, four to a group of four (missing bytes read as 0).
//   m   an index into the sorted labels of every member of the edited
//       classes (memberLabels()); a label the target's class lacks picks
//       that class's own label m modulo their number;
//   a   by the argument's host type: a truth value (a % 2), a number (of
//       a fixed list, modulo its size), a handle (an object: slot = a % 23,
//       index = a / 23; slots 0-10 are the driver's target kinds in the
//       edited model, 11-21 the same in the second model, 22 none; the
//       index is taken modulo the kind's number of objects), or a text (a
//       fixed text: the driver's texts, unit texts and a few more; past
//       them, with d = a - their number, the name (d even) or qualified
//       name (d odd) of the object d / 2 chooses as a handle would).
// Script form: member TARGET "LABEL" ARG... with each argument written
//   "text", a number, true/false, kind#index, other:kind#index, none,
//   name:kind#index or qname:kind#index; a comment after "#" shows the
//   values used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OBClass;
class OBInterface;
class OBMethodSignature;
class OBPropInfo;
class TestHost;

namespace kstr::testing {

// The objects of one model by the driver's target kinds.
using ObjectsByKind = std::vector<std::vector<OBInterface*>>;

// Where the arguments come from: the edited model's objects, and those of
// the second model (made on first use).
struct MemberSources {
  const ObjectsByKind& own;
  std::function<const ObjectsByKind&()> other;
  const std::vector<std::string>& kindNames;
};

// How a member's call bears on the model's references (the meaning check's
// scope).
enum class MemberEffect { names, namesKeepingTexts, moves, removes, reorders, adds, sets };

// One decoded argument.
struct MemberArg {
  enum class Form { text, number, logical, handle, handles, texts };
  Form form = Form::text;
  std::string text;
  double number = 0;
  bool logical = false;
  OBInterface* object = nullptr;
  std::string written;  // as the script writes it
  std::string shown;    // the value used, for the comment
};

struct MemberStep {
  std::string label;
  OBPropInfo* property = nullptr;
  const OBMethodSignature* signature = nullptr;
  std::string methodName;
  bool isStatic = false;
  OBClass* cls = nullptr;
  std::vector<MemberArg> args;
  size_t extraGroups = 0;  // 4-byte groups after the step it consumed
  MemberEffect effect = MemberEffect::sets;
};

// The driver's own texts (names, qualified names, formulas, law names, rule
// types, variant entry kinds), the first of the step's fixed texts.
const std::vector<std::string>& editTexts();

// Every label, sorted (properties by name, method signatures as
// "name(type, type...)" without the object).
const std::vector<std::string>& memberLabels();

// The step the bytes choose for the target, or none (false) when the
// target's class has no member the host language may use.
bool decodeMemberStep(OBInterface* target, uint8_t m, const uint8_t* after, size_t afterSize, uint8_t firstArg,
                      const MemberSources& sources, MemberStep& out);

// The script words after the target: "LABEL" ARG... # values.
std::string memberScriptText(const MemberStep& step);

// Calls it through the host dispatch; host errors leave as they come.
// Models the call made at the root, and objects it made outside any model,
// are deleted again.
void runMemberStep(TestHost& host, OBInterface* target, const MemberStep& step);

// The bytes m, a0 and the extra groups of a script line's words after the
// target; raises std::invalid_argument (with why) for an unknown label or
// argument.
std::string encodeMemberWords(const std::vector<std::string>& words, const std::vector<std::string>& kindNames,
                              uint8_t& m, uint8_t& firstArg);

}  // namespace kstr::testing
