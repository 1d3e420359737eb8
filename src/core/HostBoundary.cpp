// The allocation error the host boundary raises, and host text copies that raise it.
#include "core/HostBoundary.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>

#include "model/MessageCatalog.hpp"

void raiseMallocError() {
  kstr_error("Kestrion:MallocError", kstr::code(kstr::MessageCode::KS_MallocError));
}

char* hostTextCopy(const char* text) {
  if (!text) return nullptr;
  char* copy = hbStrdup(text);
  if (!copy) throw std::bad_alloc();
  return copy;
}

void* hostBlock(size_t size) {
  void* block = hbMalloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void HostTextDeleter::operator()(char* text) const noexcept { hbFree(text); }

HostTextBuffer::HostTextBuffer(size_t initialCapacity) : firstCapacity_(initialCapacity) {}

HostTextBuffer::~HostTextBuffer() { hbFree(block_); }

bool HostTextBuffer::grow(size_t needed) noexcept {
  const size_t used = block_ ? static_cast<size_t>(pptr() - pbase()) : 0;
  const size_t capacity = block_ ? static_cast<size_t>(epptr() - pbase()) : 0;
  // Twice the block, or the first one: the text is copied once per
  // doubling.
  size_t wanted = block_ ? 2 * capacity : std::max<size_t>(firstCapacity_, 16);
  while (wanted < needed) wanted *= 2;
  // One byte beyond the put area keeps room for the NUL release writes.
  auto* bigger = static_cast<char*>(hbMalloc(wanted + 1));
  if (!bigger) return false;
  if (used > 0) std::memcpy(bigger, block_, used);
  hbFree(block_);
  block_ = bigger;
  setp(block_, block_ + wanted);
  // pbump moves by an int at a time: a text past 2 GiB takes several.
  for (size_t left = used; left > 0;) {
    const size_t step = std::min<size_t>(left, std::numeric_limits<int>::max());
    pbump(static_cast<int>(step));
    left -= step;
  }
  return true;
}

HostTextBuffer::int_type HostTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const size_t used = block_ ? static_cast<size_t>(pptr() - pbase()) : 0;
  if (!grow(used + 1)) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

HostText HostTextBuffer::release() {
  if (!block_ && !grow(0)) throw std::bad_alloc();
  *pptr() = '\0';
  HostText text(block_);
  block_ = nullptr;
  setp(nullptr, nullptr);
  return text;
}

HostGuardMark::~HostGuardMark() = default;
