// The unit texts the components hold now: every holder of units (a
// quantity, a species' charge, a dose, a configuration set, a model's time
// and rate substance) holds its text through this record, so that a
// question about who uses a unit reads the distinct texts first and walks
// the models only when one of them names the unit.  A text no holder has
// any more leaves the record.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/KelborApi.hpp"

namespace kstr::units {

// One more holder of the text ("" is not entered).  Never raises: a text it
// cannot enter for want of memory turns the record off for good, and
// anyUnitText then answers true for every test.
KELBOR_API void holdUnitText(const std::string& text) noexcept;

// One holder fewer of the text; the text leaves the record with its last
// holder.  A text the record does not hold is ignored.
KELBOR_API void releaseUnitText(const std::string& text) noexcept;

// The same for a text of the host (null is none).
KELBOR_API void holdUnitText(const char* text) noexcept;
KELBOR_API void releaseUnitText(const char* text) noexcept;

// Whether some text held now passes the test (true when the record is off).
KELBOR_API bool anyUnitText(const std::function<bool(const std::string&)>& passes);

// How many holders the text has now (0 for "" and for a text none holds).
KELBOR_API size_t unitTextHolders(const std::string& text);

// A unit text held in the record for as long as this object holds it: a
// copy holds it once more, an assignment holds the new text before it lets
// the old go, destruction lets it go.
class KELBOR_API HeldUnitText {
 public:
  HeldUnitText() = default;
  // Implicit: a holder's field is set from a text.
  HeldUnitText(std::string text) : text_(std::move(text)) { holdUnitText(text_); }  // NOLINT
  HeldUnitText(const HeldUnitText& other) : text_(other.text_) { holdUnitText(text_); }
  HeldUnitText& operator=(const HeldUnitText& other) { return *this = other.text_; }
  HeldUnitText& operator=(const std::string& text) {
    if (text == text_) return *this;
    std::string copy = text;
    holdUnitText(copy);
    releaseUnitText(text_);
    text_ = std::move(copy);
    return *this;
  }
  ~HeldUnitText() { releaseUnitText(text_); }

  operator const std::string&() const { return text_; }  // NOLINT
  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const HeldUnitText& a, const std::string& b) { return a.text_ == b; }

 private:
  std::string text_;
};

}  // namespace kstr::units
