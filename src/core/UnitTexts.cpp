// The unit texts the components hold now.
#include "core/UnitTexts.hpp"

#include <new>
#include <unordered_map>

namespace kstr::units {

namespace {

// Each text with the number of its holders (never 0: a text leaves with its
// last holder).
struct Record {
  std::unordered_map<std::string, size_t> holders;
  bool complete = true;
};

// Never destroyed: holders that outlive the other statics still release
// their texts into it.
Record& record() {
  static Record* held = new Record;
  return *held;
}

}  // namespace

void holdUnitText(const std::string& text) noexcept {
  if (text.empty()) return;
  Record& held = record();
  try {
    ++held.holders[text];
  } catch (const std::bad_alloc&) {
    held.complete = false;
  }
}

void releaseUnitText(const std::string& text) noexcept {
  if (text.empty()) return;
  Record& held = record();
  const auto found = held.holders.find(text);
  if (found == held.holders.end()) return;
  if (--found->second == 0) held.holders.erase(found);
}

void holdUnitText(const char* text) noexcept {
  if (!text || !*text) return;
  try {
    holdUnitText(std::string(text));
  } catch (const std::bad_alloc&) {
    record().complete = false;
  }
}

void releaseUnitText(const char* text) noexcept {
  if (!text || !*text) return;
  try {
    releaseUnitText(std::string(text));
  } catch (const std::bad_alloc&) {
    // The text stays entered: the record holds more texts than are held,
    // never fewer.
  }
}

bool anyUnitText(const std::function<bool(const std::string&)>& passes) {
  const Record& held = record();
  if (!held.complete) return true;
  for (const auto& [text, count] : held.holders) {
    if (passes(text)) return true;
  }
  return false;
}

size_t unitTextHolders(const std::string& text) {
  const Record& held = record();
  const auto found = held.holders.find(text);
  return found == held.holders.end() ? 0 : found->second;
}

}  // namespace kstr::units
