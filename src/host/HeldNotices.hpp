// Notices to the host that an operation which may still be refused gives on
// its way (warnings, property post-set events, the desktop's expression,
// reaction-rate and in-use events): while a NoticeHold is open
// they are kept in order and reach the host only when the hold is released.
// A hold that goes unreleased drops them, so that a refused operation leaves
// no trace with the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <hb/hb.hpp>

#include "core/KelborApi.hpp"

namespace kstr::host {

class KELBOR_API NoticeHold {
 public:
  NoticeHold();
  // Drops what it keeps unless it was released.
  ~NoticeHold();
  NoticeHold(const NoticeHold&) = delete;
  NoticeHold& operator=(const NoticeHold&) = delete;
  // Gives the kept notices, in order, to the host, or to the hold that was
  // open when this one opened; later notices pass through as if this hold
  // were closed.
  void release();

 private:
  friend void notify(std::function<void()> notice);
  NoticeHold* enclosing_;
  std::vector<std::function<void()>> kept_;
  bool open_ = true;
};

// Gives the notice to the host now, or keeps it while a hold is open.
KELBOR_API void notify(std::function<void()> notice);
// Whether a hold is open (a notice given now is kept, and what it names
// must be copied for it).
KELBOR_API bool isHolding();

// A warning with the catalog's code and its texts for the code's
// placeholders (copied), given as notify gives every notice.
template <class... Texts>
void warn(const char* id, uint32_t code, const Texts&... texts) {
  notify([id, code, copies = std::make_tuple(std::string(texts)...)] {
    std::apply([&](const auto&... text) { hb_warning_id(hbGetWarningContext(), id, code, text.c_str()...); },
               copies);
  });
}

}  // namespace kstr::host
