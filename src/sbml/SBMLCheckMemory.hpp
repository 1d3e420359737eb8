// The memory libSBML's consistency check takes, made sure of before the
// check runs.  libSBML does not survive every allocation that fails inside
// its check (its unit check goes on with a unit it could not make, and the
// process ends by a signal), so the read and validation ask for the memory
// the check will take, in one block that they give back at once, and leave
// out what the process cannot have, saying so.
#pragma once

#include <cstddef>
#include <string>

#include "core/KelborApi.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace kstr::sbml {

struct CheckPlan;

// The other checks (general, identifier, MathML, SBO, overdetermination,
// modelling practice) keep their messages, about 1.5 to 3.6 KB each, a few
// for a component at most: measured on files whose every component draws
// messages, an element of the element count takes them at most about this
// many bytes.
inline constexpr std::size_t kOtherChecksElementBytes = 256;

// A check that runs on the large stack's thread (SBMLLargeStack.hpp)
// allocates in the allocator's arena of that thread, which takes address
// space in blocks of this size.
inline constexpr std::size_t kThreadArenaBytes = std::size_t{64} << 20;

// The bytes libSBML's unit check takes for a document of this shape
// (unitCheckMemoryWeight, kUnitCheckWeightBytes each), and its other
// checks (kOtherChecksElementBytes an element, and kThreadArenaBytes more
// when they run on the large stack); counts that would pass the range of a
// size_t give its largest value.
KELBOR_API std::size_t unitCheckBytes(const InputShape& shape);
KELBOR_API std::size_t otherChecksBytes(const InputShape& shape);

// Whether this process can have that many bytes more, of address space
// and of memory, now: a private mapping of that size is made and unmapped
// at once, none of it touched.  0 when it can, else the reason (errno).
KELBOR_API int memoryFreeFor(std::size_t bytes);

// What a check was left without for memory.
struct CheckMemory {
  // The unit check, or every check, was left out.
  bool unitsLeftOut = false;
  bool allLeftOut = false;
  // The bytes that could not be had, and why (errno).
  std::size_t bytes = 0;
  int reason = 0;
};

// Before libSBML's check runs as planned: the checks the plan runs (the
// unit check among them or not) are asked their memory (unitCheckBytes,
// otherChecksBytes); when the process cannot have it, the plan leaves the
// unit check out, and when it cannot have even the others', every check:
// the plan then runs none.
KELBOR_API CheckMemory leaveOutChecksBeyondMemory(CheckPlan& plan, const InputShape& shape);

// Warns "Kestrion:SBML_UNIT_CHECK_SKIPPED" or
// "Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED" for what was left out, saying
// how much memory it would have taken; nothing when nothing was.
void warnChecksBeyondMemory(const InputShape& shape, const CheckMemory& memory);
// The entry validation lists among its warnings for it: the warning's
// identifier, ": " and its text; empty when nothing was left out.
std::string checksBeyondMemoryEntry(const InputShape& shape, const CheckMemory& memory);

}  // namespace kstr::sbml
