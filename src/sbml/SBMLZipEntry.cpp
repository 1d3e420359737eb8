// Reading the first file of a zip archive for the read's measure.
#include "sbml/SBMLZipEntry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kstr::sbml {

namespace {

std::uint32_t little16(const unsigned char* at) { return at[0] | (std::uint32_t{at[1]} << 8); }
std::uint32_t little32(const unsigned char* at) { return little16(at) | (little16(at + 2) << 16); }

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record is followed by a comment of at most this many bytes.
constexpr std::size_t kLongestComment = 0xffff;

}  // namespace

ZipEntry::ZipEntry(int fd) : fd_(fd) {
  if (!locate() && !reason_) reason_ = "it is not a zip archive that can be read";
}

ZipEntry::~ZipEntry() {
  if (inflating_) inflateEnd(&inflater_);
}

bool ZipEntry::readAt(std::uint64_t offset, unsigned char* into, std::size_t size) const {
  while (size > 0) {
    const ssize_t got = pread(fd_, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The end record (the last one in the archive's tail), the first entry of
// the central directory, and that entry's local header, which its data
// follows.
bool ZipEntry::locate() {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || status.st_size < static_cast<off_t>(kEndSize)) return false;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kLongestComment));
  std::vector<unsigned char> tail(tailSize);
  if (!readAt(size - tailSize, tail.data(), tailSize)) return false;
  std::size_t end = tailSize - kEndSize + 1;
  do {
    --end;
  } while (end > 0 && little32(&tail[end]) != kEndSignature);
  if (little32(&tail[end]) != kEndSignature) return false;
  const unsigned char* record = &tail[end];
  if (little16(record + 4) != 0 || little16(record + 6) != 0) {
    reason_ = "it is a zip archive of several disks";
    return false;
  }
  const std::uint32_t directory = little32(record + 16);
  const std::uint32_t directorySize = little32(record + 12);
  if (little16(record + 10) == 0) return false;
  if (directory == 0xffffffff || directorySize == 0xffffffff || little16(record + 10) == 0xffff) {
    reason_ = "it is a zip archive of more than 4 GB";
    return false;
  }
  // The directory ends where the end record starts.  Bytes before the
  // archive (or a damaged one) move it; readers then disagree on which
  // offsets to trust, and so on which file the archive holds.
  if (std::uint64_t{directory} + directorySize != size - tailSize + end) {
    reason_ = "its zip archive's offsets do not match where its directory stands (bytes before the archive, "
              "or a damaged archive)";
    return false;
  }
  unsigned char central[kCentralSize];
  if (!findFirstFile(directory, little16(record + 10), central)) return false;
  const std::uint32_t method = little16(central + 10);
  if ((little16(central + 8) & 1) != 0) {
    reason_ = "its zip archive is encrypted";
    return false;
  }
  if (method != 0 && method != 8) {
    reason_ = "its zip archive uses a compression other than deflate";
    return false;
  }
  const std::uint32_t compressed = little32(central + 20);
  const std::uint32_t local = little32(central + 42);
  if (compressed == 0xffffffff || local == 0xffffffff) {
    reason_ = "it is a zip archive of more than 4 GB";
    return false;
  }
  unsigned char header[kLocalSize];
  if (!readAt(local, header, kLocalSize) || little32(header) != kLocalSignature) return false;
  offset_ = std::uint64_t{local} + kLocalSize + little16(header + 26) + little16(header + 28);
  remaining_ = compressed;
  deflated_ = method == 8;
  if (deflated_) {
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return false;
    inflating_ = true;
  }
  return true;
}

// Walks the directory's entries: the first file's entry into central and
// its name, and the count of files.  False when the directory cannot be
// read or lists no file.
bool ZipEntry::findFirstFile(std::uint64_t directory, std::uint32_t entries, unsigned char* central) {
  unsigned char entry[kCentralSize];
  std::string name;
  std::uint64_t at = directory;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (!readAt(at, entry, kCentralSize) || little32(entry) != kCentralSignature) return false;
    name.resize(little16(entry + 28));
    if (!readAt(at + kCentralSize, reinterpret_cast<unsigned char*>(name.data()), name.size())) return false;
    at += kCentralSize + name.size() + little16(entry + 30) + little16(entry + 32);
    if (name.empty() || name.back() == '/') continue;
    if (files_++ == 0) {
      std::copy(entry, entry + kCentralSize, central);
      name_ = name;
    }
  }
  if (files_ == 0) reason_ = "its zip archive holds no file";
  return files_ > 0;
}

long ZipEntry::read(char* data, unsigned size) {
  if (reason_) return -1;
  if (!deflated_) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size));
    if (count && !readAt(offset_, reinterpret_cast<unsigned char*>(data), count)) return -1;
    offset_ += count;
    remaining_ -= count;
    return static_cast<long>(count);
  }
  inflater_.next_out = reinterpret_cast<Bytef*>(data);
  inflater_.avail_out = size;
  while (!ended_ && inflater_.avail_out == size) {
    if (inflater_.avail_in == 0 && remaining_ > 0) {
      input_.resize(std::size_t{64} << 10);
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input_.size()));
      if (!readAt(offset_, input_.data(), count)) return -1;
      offset_ += count;
      remaining_ -= count;
      inflater_.next_in = input_.data();
      inflater_.avail_in = static_cast<uInt>(count);
    }
    const int status = inflate(&inflater_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      ended_ = true;
    } else if (status != Z_OK || (inflater_.avail_in == 0 && remaining_ == 0 && inflater_.avail_out == size)) {
      return -1;  // damaged data, or data that ends before its stream
    }
  }
  return static_cast<long>(size - inflater_.avail_out);
}

}  // namespace kstr::sbml
