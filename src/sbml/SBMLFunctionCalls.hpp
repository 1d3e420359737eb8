// The calls among an SBML file's function definitions, and what libSBML's
// check that no definition calls itself does with them.  That check (one
// of its general consistency checks) puts every pair of a definition and a
// definition its body calls in a list, a call written twice as two pairs;
// then, for each pair (f, g) of the list as it grows, and for each pair
// (g, h), it adds (f, h) unless the list holds it, looking for it in a copy
// of the whole list.  The list ends as every pair of a definition and one
// it reaches, and the check copies it once for each pair it goes through:
// a chain of n definitions, each calling the one before, takes time that
// grows with n^5 (about 2 s at 60, 11 s at 80, minutes at 200).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kstr::sbml {

// What libSBML's check of the calls among function definitions works
// through.  `pairVisits` counts, for each pair (f, g) the list ends with,
// the pairs (g, h) it goes through, and `listEntries` the pairs of the
// list; their product bounds the entries the check copies.  Counts that
// would pass the range of a size_t stay at its largest value, and so do
// both when the calls reach too far to count: the check then copies far
// more than any allowance spares.  `widest` is the definition that reaches
// the most others (its id, 1-based line and how many it reaches); past
// counting, the one whose calls stopped the count.
struct FunctionCallWork {
  size_t pairVisits = 0;
  size_t listEntries = 0;
  std::string widestId;
  size_t widestLine = 0;
  size_t widestReach = 0;
  // The entries the check copies: pairVisits times listEntries.
  size_t copiedEntries() const;
};

// The calls among function definitions, as a read measures them.
class FunctionCallGraph {
 public:
  // A function definition of the id begins on the line; the calls of its
  // body follow.  A second definition of one id adds its calls to the
  // first's (libSBML keys them by id).
  void define(std::string_view id, size_t line);
  // The definition being read calls the function of this name.
  void call(std::string_view name);
  // It calls a function by a name too long to compare: any definition.
  void callUnknown() {
    if (!unknownCall_ && reading_) unknownCaller_ = current_;
    unknownCall_ = unknownCall_ || reading_;
  }
  // What libSBML's check does with the calls.
  FunctionCallWork work() const;

 private:
  size_t indexOf(std::string_view name);

  // Every name defined or called, by index; whether each is defined, its
  // line and the calls of its bodies (indices, as written).
  std::unordered_map<std::string, size_t> indices_;
  std::vector<std::string> names_;
  std::vector<size_t> lines_;
  std::vector<bool> defined_;
  std::vector<std::vector<size_t>> calls_;
  size_t current_ = 0;
  bool reading_ = false;
  bool unknownCall_ = false;
  size_t unknownCaller_ = 0;
};

}  // namespace kstr::sbml
