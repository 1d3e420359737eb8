// A write's new file beside the file it replaces, renamed over it once
// whole.
#include "sbml/SBMLReplacingFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <ks_utils/Errors.hpp>

#include "sbml/SBMLReadInput.hpp"

namespace kstr::sbml {

namespace {

constexpr size_t kBlock = size_t{64} << 10;

[[noreturn]] void refuseWrite(const std::string& fileName, const std::string& why) {
  kstr_error("Kestrion:SBMLWriteFailed", ("Unable to write the SBML file '" + fileName + "'" + why + ".").c_str());
}

std::string reason(int error) { return std::string(": ") + std::strerror(error); }

// The file a name stands for: a symbolic link's file (the link stays a
// link), or the name itself.
std::string fileBehind(const std::string& fileName, const struct stat& status) {
  if (!S_ISLNK(status.st_mode)) return fileName;
  char resolved[PATH_MAX];
  return realpath(fileName.c_str(), resolved) ? std::string(resolved) : fileName;
}

// The permissions a new file of this process gets.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacingFile::Buffer::Buffer() : block_(kBlock) { setp(block_.data(), block_.data() + block_.size()); }

bool ReplacingFile::Buffer::flush() {
  const char* data = pbase();
  size_t size = static_cast<size_t>(pptr() - pbase());
  while (size > 0 && failure_ == 0) {
    const ssize_t put = ::write(fd_, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failure_ = put < 0 ? errno : EIO;
      break;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  setp(block_.data(), block_.data() + block_.size());
  return failure_ == 0;
}

ReplacingFile::Buffer::int_type ReplacingFile::Buffer::overflow(int_type c) {
  if (!flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

ReplacingFile::ReplacingFile(const std::string& fileName) : fileName_(fileName), target_(fileName) {
  // The write makes plain SBML, which the read would refuse under such a
  // name.
  if (const char* ending = compressedOnlyEnding(fileName)) {
    refuseWrite(fileName, std::string(": the file would hold plain SBML, and a name ending in '") + ending +
                              "' says it is compressed");
  }
  struct stat status {};
  bool exists = lstat(fileName.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) refuseWrite(fileName, reason(errno));
  if (exists) {
    // A link to no file makes that file.
    target_ = fileBehind(fileName, status);
    exists = stat(target_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) refuseWrite(fileName, reason(errno));
  }
  if (exists) {
    if (S_ISDIR(status.st_mode)) refuseWrite(fileName, reason(EISDIR));
    if (!S_ISREG(status.st_mode)) {
      refuseWrite(fileName, ": it is not a regular file (a pipe, a device or a socket is not written to)");
    }
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) refuseWrite(fileName, reason(errno));
  temporary_ = pattern;
  // The old file's permissions and, where this process may give them, its
  // owner; a new file's otherwise.
  const mode_t mode = exists ? (status.st_mode & 07777) : newFileMode();
  if (exists && (status.st_uid != geteuid() || status.st_gid != getegid())) {
    [[maybe_unused]] const int ignored = fchown(fd_, status.st_uid, status.st_gid);
  }
  if (fchmod(fd_, mode) != 0) {
    const int error = errno;
    close(std::exchange(fd_, -1));
    unlink(temporary_.c_str());
    refuseWrite(fileName, reason(error));
  }
  buffer_.attach(fd_);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void ReplacingFile::refuse() const {
  refuseWrite(fileName_, buffer_.failure() ? reason(buffer_.failure()) : std::string());
}

void ReplacingFile::commit() {
  if (!buffer_.flush()) refuse();
  if (fsync(fd_) != 0) refuseWrite(fileName_, reason(errno));
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) refuseWrite(fileName_, reason(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0) refuseWrite(fileName_, reason(errno));
  committed_ = true;
}

}  // namespace kstr::sbml
