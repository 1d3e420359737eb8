// A write's new file beside the file it replaces, renamed over it once
// whole.
#include "sbml/SBMLReplacingFile.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <ks_utils/Errors.hpp>


namespace kstr::sbml {

namespace {

constexpr size_t kBlock = size_t{64} << 10;
// Links followed before a chain of them is taken for a loop, as the system
// does.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuseWrite(const std::string& fileName, const std::string& why) {
  kstr_error("Kestrion:SBMLWriteFailed", ("Unable to write the SBML file '" + fileName + "'" + why + ".").c_str());
}

std::string reason(int error) { return std::string(": ") + std::strerror(error); }

// The name's ending that says the file is compressed (".gz", ".bz2",
// ".zip", in any case), or null.  The write makes plain SBML, which other
// tools would misread under such a name.
const char* compressedEnding(const std::string& fileName) {
  for (const char* ending : {".gz", ".bz2", ".zip"}) {
    const size_t size = std::strlen(ending);
    if (fileName.size() >= size && strcasecmp(fileName.c_str() + fileName.size() - size, ending) == 0) return ending;
  }
  return nullptr;
}

// The file a name stands for: the name itself, or for a symbolic link the
// file at the end of its chain of links, whether or not that file exists
// yet (a link to no file makes the file it names; the link stays a link).
// Raises for a chain that does not end (ELOOP) or cannot be read.
std::string fileBehind(const std::string& fileName) {
  std::string path = fileName;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      refuseWrite(fileName, reason(errno));
    }
    if (!S_ISLNK(status.st_mode)) return path;
    if (links == kMaxLinks) refuseWrite(fileName, reason(ELOOP));
    std::vector<char> named(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t size = readlink(path.c_str(), named.data(), named.size());
    if (size < 0) refuseWrite(fileName, reason(errno));
    if (static_cast<size_t>(size) >= named.size()) refuseWrite(fileName, reason(ENAMETOOLONG));
    std::string target(named.data(), static_cast<size_t>(size));
    const size_t slash = path.rfind('/');
    if (!target.empty() && target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
}

// Raises with the system's reason unless this process may write the
// existing regular file: a file the user may not write (its mode, its
// owner, a read-only file system) stays as it is, although its folder
// would let a new file be renamed over it.  The file is opened for writing
// and closed again; nothing is written and it is not truncated.
void requireWritable(const std::string& fileName, const std::string& target) {
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) refuseWrite(fileName, reason(errno));
  close(fd);
}

// The permissions a new file of this process gets.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new file's name pattern: hidden, beside the target, as long as a
// name in that folder may be (the target's name is shortened to make room
// for the suffix mkostemp fills in).
std::string temporaryPattern(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t longest = limit > 0 ? static_cast<size_t>(limit) : size_t{NAME_MAX};
  const std::string suffix = ".XXXXXX";
  const size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
  if (base.size() > room) base.resize(room);
  return folder + "." + base + suffix;
}

// The new file a write is making, removed if a signal that ends the process
// arrives meanwhile.  Only what a signal handler may touch is kept: the
// name in a fixed buffer, and the actions the handlers replaced.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char pendingName[PATH_MAX + 1];
volatile sig_atomic_t pending = 0;
struct sigaction previousActions[std::size(kCleanedSignals)];
bool handlersInstalled = false;

void removePendingAndResignal(int signal) {
  if (pending) unlink(pendingName);
  pending = 0;
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    if (kCleanedSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  raise(signal);
}

// Installs the handler for each signal whose action would end the process
// (the default one); a signal the process ignores or handles itself is left
// to that action, since the process goes on and the write cleans up as it
// unwinds.
void watchForSignals(const std::string& temporary) {
  if (temporary.size() > PATH_MAX) return;
  std::memcpy(pendingName, temporary.c_str(), temporary.size() + 1);
  pending = 1;
  handlersInstalled = true;
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    struct sigaction current {};
    sigaction(kCleanedSignals[i], nullptr, &current);
    previousActions[i] = current;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction cleaning {};
    cleaning.sa_handler = removePendingAndResignal;
    sigemptyset(&cleaning.sa_mask);
    for (const int other : kCleanedSignals) sigaddset(&cleaning.sa_mask, other);
    cleaning.sa_flags = SA_RESETHAND;
    sigaction(kCleanedSignals[i], &cleaning, nullptr);
  }
}

void stopWatching() {
  if (!handlersInstalled) return;
  // Blocked while the actions are put back, so that no handler runs
  // between them with half of them restored.
  sigset_t all, before;
  sigemptyset(&all);
  for (const int signal : kCleanedSignals) sigaddset(&all, signal);
  sigprocmask(SIG_BLOCK, &all, &before);
  pending = 0;
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    struct sigaction current {};
    sigaction(kCleanedSignals[i], nullptr, &current);
    if (current.sa_handler == removePendingAndResignal) sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
  }
  handlersInstalled = false;
  sigprocmask(SIG_SETMASK, &before, nullptr);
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

ReplacingFile::ReplacingFile(const std::string& fileName) : fileName_(fileName) {
  if (const char* ending = compressedEnding(fileName)) {
    refuseWrite(fileName, std::string(": the file would hold plain SBML, and a name ending in '") + ending +
                              "' says it is compressed");
  }
  target_ = fileBehind(fileName);
  struct stat status {};
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) refuseWrite(fileName, reason(errno));
  if (exists) {
    if (S_ISDIR(status.st_mode)) refuseWrite(fileName, reason(EISDIR));
    if (!S_ISREG(status.st_mode)) {
      refuseWrite(fileName, ": it is not a regular file (a pipe, a device or a socket is not written to)");
    }
    requireWritable(fileName, target_);
  }
  std::string pattern = temporaryPattern(target_);
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) refuseWrite(fileName, reason(errno));
  temporary_ = pattern;
  watchForSignals(temporary_);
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
    stopWatching();
    refuseWrite(fileName, reason(error));
  }
  buffer_.attach(fd_);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  if (!temporary_.empty()) stopWatching();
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
  stopWatching();
}

}  // namespace kstr::sbml
