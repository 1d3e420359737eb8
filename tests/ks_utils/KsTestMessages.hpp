// A small message table for the utility-library tests.  The engine
// registers the real catalog; these tests register only the codes they use.
#pragma once

#include <cstdint>

#include "hb/hb.hpp"

namespace kstest {

constexpr uint32_t kParseUnitsCode = 0x4000fc;
constexpr uint32_t kDependentDimensionCode = 0x4001d6;
constexpr uint32_t kComponentUnitsCode = 0x4001d7;
constexpr uint32_t kOneStringCode = 0x7f0001;
constexpr uint32_t kTwoStringsCode = 0x7f0002;
constexpr uint32_t kNumbersCode = 0x7f0003;
constexpr uint32_t kUnknownCode = 0x7ffffe;

// Hands the memory context one primary table; codes, ids and texts are parallel arrays, so entry i
// of each describes one message.
inline void registerTestMessages() {
  // The arrays are static because their addresses go into the table that is handed over, so they
  // must outlive this call; kUnknownCode is deliberately left out.
  static const uint32_t codes[] = {kParseUnitsCode, kDependentDimensionCode, kComponentUnitsCode, kOneStringCode,
                                   kTwoStringsCode, kNumbersCode};
  static const char* const ids[] = {"KSUNIT_CANNOT_PARSE_UNITS", "KS_UNIT_DEPENDENT_CHANGES_DIMENSION",
                                    "KSUNIT_CANNOT_PARSE_COMPONENT_UNITS", "TEST_ONE", "TEST_TWO", "TEST_NUMBERS"};
  static const char* const texts[] = {"Unable to parse the units '%s'.",
                                      "The unit '%s' cannot be changed: the user-defined unit '%s' that uses "
                                      "it would change its dimension.",
                                      "Unable to parse the units '%s' of '%s'.",
                                      "Value '%s' is bad.",
                                      "First '%s', second '%s'.",
                                      "Got %d and %.2f."};
  // The 6 must equal the length of each of the three arrays, so adding a message means updating
  // all four together.
  static const MessageTable table = {6, 0x40, codes, ids, texts};
  hb_mem_add_primary_message_table(hbGetMemoryContext(), &table);
}

}  // namespace kstest
