// The memory of libSBML's consistency check, asked for before it runs.
#include "sbml/SBMLCheckMemory.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLSaturating.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

using saturating::plus;
using saturating::times;

std::size_t unitCheckBytes(const InputShape& shape) {
  return times(unitCheckMemoryWeight(shape), kUnitCheckWeightBytes);
}

std::size_t otherChecksBytes(const InputShape& shape) {
  return plus(times(shape.elements, kOtherChecksElementBytes), needsLargeStack(shape) ? kThreadArenaBytes : 0);
}

int memoryFreeFor(std::size_t bytes) {
  if (bytes == 0) return 0;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return errno ? errno : ENOMEM;
  munmap(block, bytes);
  return 0;
}

CheckMemory leaveOutChecksBeyondMemory(CheckPlan& plan, const InputShape& shape) {
  CheckMemory memory;
  const std::size_t others = otherChecksBytes(shape);
  if (plan.runsCategory(CheckCategory::units)) {
    const std::size_t all = plus(unitCheckBytes(shape), others);
    memory.reason = memoryFreeFor(all);
    if (!memory.reason) return memory;
    memory.unitsLeftOut = true;
    memory.bytes = all;
    plan.runs[static_cast<std::size_t>(CheckCategory::units)] = false;
  }
  if (const int reason = memoryFreeFor(others)) {
    memory.allLeftOut = true;
    memory.bytes = others;
    memory.reason = reason;
    plan.runs.fill(false);
    plan.withoutFunctionRecursion = false;
  }
  return memory;
}

namespace {

int shown(std::size_t count) { return static_cast<int>(std::min<std::size_t>(count, INT_MAX)); }

// The megabytes, rounded up.
int megabytes(std::size_t bytes) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  return shown(bytes / kMegabyte + (bytes % kMegabyte ? 1 : 0));
}

// Calls use with the identifier, the catalog code and the arguments of the
// warning for what was left out; memory holds that something was.
template <class Use>
auto withChecksBeyondMemory(const InputShape& shape, const CheckMemory& memory, Use use) {
  const char* reason = std::strerror(memory.reason);
  if (memory.allLeftOut) {
    return use("Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED", kstr::code(Code::KS_SBML_CONSISTENCY_CHECK_SKIPPED_MEMORY),
               megabytes(memory.bytes), reason);
  }
  return use("Kestrion:SBML_UNIT_CHECK_SKIPPED", kstr::code(Code::KS_SBML_UNIT_CHECK_SKIPPED_MEMORY),
             shown(shape.unitCheckRecords), megabytes(memory.bytes), reason);
}

}  // namespace

void warnChecksBeyondMemory(const InputShape& shape, const CheckMemory& memory) {
  if (!memory.unitsLeftOut && !memory.allLeftOut) return;
  withChecksBeyondMemory(shape, memory, [](const char* id, uint32_t code, auto... arguments) {
    hb_warning_id(hbGetWarningContext(), id, code, arguments...);
  });
}

std::string checksBeyondMemoryEntry(const InputShape& shape, const CheckMemory& memory) {
  if (!memory.unitsLeftOut && !memory.allLeftOut) return {};
  return withChecksBeyondMemory(shape, memory, [](const char* id, uint32_t code, auto... arguments) {
    return std::string(id) + ": " + catalogText(code, arguments...);
  });
}

}  // namespace kstr::sbml
