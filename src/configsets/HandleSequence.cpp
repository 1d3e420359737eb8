// The host handles of a list property, with their references.
#include "configsets/HandleSequence.hpp"

#include <unordered_map>

#include <obk/OBInterface.hpp>
#include <obk/Vector.hpp>

namespace kstr::configsets {

namespace {

// How many lists hold each handle, over every configuration set of the
// process; a handle held by none has no entry.
std::unordered_map<OBInterface*, size_t>& holders() {
  static std::unordered_map<OBInterface*, size_t> counts;
  return counts;
}

}  // namespace

HandleSequence::HandleSequence() = default;

bool HandleSequence::isHeldByAny(OBInterface* handle) { return holders().count(handle) != 0; }

bool HandleSequence::enter(OBInterface* handle) {
  // Counted first: running out of memory there changes nothing.
  ++holders()[handle];
  bool entered = false;
  try {
    entered = handles_.append(handle);
  } catch (...) {
    left(handle);
    throw;
  }
  if (!entered) left(handle);
  return entered;
}

void HandleSequence::left(OBInterface* handle) {
  auto found = holders().find(handle);
  if (found == holders().end()) return;
  if (--found->second == 0) holders().erase(found);
}

HandleSequence::~HandleSequence() { clear(); }

bool HandleSequence::append(OBInterface* handle) {
  if (!handle || !enter(handle)) return false;
  handle->getReference();
  viewStale_ = true;
  return true;
}

void HandleSequence::adopt(OBInterface* handle) {
  if (!handle) return;
  if (!enter(handle)) {
    handle->releaseReference();
    return;
  }
  viewStale_ = true;
}

bool HandleSequence::remove(OBInterface* handle) {
  if (!handles_.remove(handle)) return false;
  left(handle);
  viewStale_ = true;
  handle->releaseReference();
  return true;
}

void HandleSequence::clear() {
  const kstrVector<OBInterface*> held = handles_.view();
  handles_.clear();
  viewStale_ = true;
  for (OBInterface* handle : held) {
    left(handle);
    handle->releaseReference();
  }
}

const Vector* HandleSequence::view() const {
  if (!view_) view_ = std::make_unique<Vector>();
  if (viewStale_) {
    view_->removeAllElements();
    for (OBInterface* handle : handles_.view()) view_->addElement(handle);
    viewStale_ = false;
  }
  return view_.get();
}

}  // namespace kstr::configsets
