// The random-edit driver's step that draws from the class registry: any
// property the host language may set, or any method signature, of the
// target's own class, with arguments taken from the model under edit (its
// objects' handles, names and qualified names, and those of a second
// model, of objects of no model the driver makes and of the model's
// configuration sets) or from fixed pools (texts, unit texts, numbers,
// truth values).
//
// Bytes: the step [member, target, m, a0] names the member by m and its
// first argument by a0; a method of more arguments takes the rest from the
// bytes after the step, four to a group of four (missing bytes read as 0).
//   m   an index into the labels of every member of the edited classes
//       (memberLabels()); a label the target's class lacks picks that
//       class's own label m modulo their number.  A method whose last
//       argument repeats is a member twice: as its signature gives it
//       (the repeating argument once) and with that argument three times
//       (a name and a property/value pair, say), labelled with the three;
//   a   by the argument's host type: a truth value (a % 2), a number (of
//       a fixed list, modulo its size), a handle (an object: slot =
//       a % 23, index = a / 23; slots 0-10 are the driver's target kinds
//       in the edited model, 11-21 the same in the second model; slot 22
//       is none at index 0, the driver's objects of no model at indices
//       1-5 (in the order made, looseObjectWords()) and the edited model's
//       configuration sets at 6-10 (index - 6, modulo their number); the
//       index of a kind is taken modulo its number of objects), a text (a
//       fixed text: the driver's texts, unit texts and a few more; past
//       them, with d = a - their number, the name (d even) or qualified
//       name (d odd) of the object d / 2 chooses as a handle would), a
//       value of an enumerated type (a fixed text; past them one of the
//       type's values, d modulo their number), or any host value (a
//       "PELLAM array": a fixed text; past them, by d % 3, the handle, the
//       name or the number d / 3 chooses: handles of slot 22 at indices
//       1-10 first, then the slots from 0 on; numbers of the fixed list).
// Script form: member TARGET "LABEL" ARG... with each argument written
//   "text", a number, true/false, kind#index, other:kind#index,
//   loose:kind#index, config:Configset#index, none, name:OBJECT or
//   qname:OBJECT; a comment after "#" shows the values used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
  // The objects of no model the driver made for the run, in the order of
  // looseObjectWords() (made on first use; none when not given).
  std::function<const std::vector<OBInterface*>&()> loose = {};
  // The edited model's configuration sets, in the model's order.
  std::function<std::vector<OBInterface*>()> configSets = {};
};

// How a script names the objects of no model the driver makes for a run,
// in the order it makes them: a compartment holding two species named like
// the model's, a species and a parameter.
const std::vector<std::string>& looseObjectWords();

// The configuration classes whose instances the driver edits: the set
// first, then its option classes.  A script names an instance
// "config:CLASS#index" (the index-th of that class among the edited
// model's sets, in their order).
const std::vector<std::string>& configurationClasses();
std::string configurationObjectWords(size_t kind, size_t index);
// The class (an index of configurationClasses()) and index the words name,
// or none for words not of that form; raises std::invalid_argument for an
// unknown class.
std::optional<std::pair<size_t, size_t>> configurationObjectOfWords(const std::string& words);

// How a member's call bears on the model's references (the meaning check's
// scope).
enum class MemberEffect { names, namesKeepingTexts, moves, removes, reorders, adds, sets };

// One decoded argument.
struct MemberArg {
  enum class Form { text, number, logical, handle, handles, texts, choice, value };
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
// types, variant entry kinds), the first of the step's fixed texts; and
// those it took up later, which come after the step's own (so that the
// seeds keep their bytes).
const std::vector<std::string>& editTexts();
const std::vector<std::string>& editTextsAddedLater();

// Every label (properties by name, method signatures as
// "name(type, type...)" without the object): those of the model's
// component classes sorted, then those the configuration classes add,
// sorted, then the repeating methods' labels of three arguments, sorted.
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
