// The unit texts any component has held.
#include "core/UnitTexts.hpp"

#include <new>
#include <unordered_set>

namespace kstr::units {

namespace {

struct Record {
  std::unordered_set<std::string> texts;
  bool complete = true;
};

Record& record() {
  static Record held;
  return held;
}

}  // namespace

void noteUnitText(const std::string& text) noexcept {
  if (text.empty()) return;
  Record& held = record();
  try {
    held.texts.insert(text);
  } catch (const std::bad_alloc&) {
    held.complete = false;
  }
}

bool anyUnitText(const std::function<bool(const std::string&)>& passes) {
  const Record& held = record();
  if (!held.complete) return true;
  for (const std::string& text : held.texts) {
    if (passes(text)) return true;
  }
  return false;
}

}  // namespace kstr::units
