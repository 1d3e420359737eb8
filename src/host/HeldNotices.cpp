#include "host/HeldNotices.hpp"

#include <utility>

namespace kstr::host {

namespace {

// The innermost open hold; holds nest as the operations that open them do.
NoticeHold* openHold = nullptr;

}  // namespace

NoticeHold::NoticeHold() : enclosing_(openHold) { openHold = this; }

NoticeHold::~NoticeHold() {
  if (openHold == this) openHold = enclosing_;
}

void NoticeHold::release() {
  if (!open_) return;
  open_ = false;
  if (openHold == this) openHold = enclosing_;
  std::vector<std::function<void()>> kept = std::move(kept_);
  kept_.clear();
  for (std::function<void()>& notice : kept) notify(std::move(notice));
}

bool isHolding() { return openHold != nullptr; }

void notify(std::function<void()> notice) {
  if (openHold) {
    openHold->kept_.push_back(std::move(notice));
    return;
  }
  notice();
}

}  // namespace kstr::host
