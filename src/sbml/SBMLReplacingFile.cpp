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

// A write's new file, as the signal handler finds it.
struct PendingFile {
  char name[PATH_MAX + 1];
  PendingFile* next = nullptr;
};

namespace {

constexpr size_t kBlock = size_t{64} << 10;
// Links followed before a chain of them is taken for a loop, as the system
// does.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuseWrite(const std::string& fileName, const std::string& why) {
  kstr_error("Kestrion:SBMLWriteFailed", ("Unable to write the SBML file '" + fileName + "'" + why + ".").c_str());
}

std::string reason(int error) { return std::string(": ") + std::strerror(error); }

// Raises when the name ends in ".gz", ".bz2", ".zip" or ".xz", in any
// case: the write makes plain SBML, which other tools would misread under
// such a name.  path is the name given, or a name a link in its chain
// gives the file.
void refuseCompressedName(const std::string& fileName, const std::string& path) {
  for (const char* ending : {".gz", ".bz2", ".zip", ".xz"}) {
    const size_t size = std::strlen(ending);
    if (path.size() < size || strcasecmp(path.c_str() + path.size() - size, ending) != 0) continue;
    std::string why = std::string(": the file would hold plain SBML, and a name ending in '") + ending +
                      "' says it is compressed";
    if (path != fileName) why += " (the link names '" + path + "')";
    refuseWrite(fileName, why);
  }
}

// The file a name stands for: the name itself, or for a symbolic link the
// file at the end of its chain of links, whether or not that file exists
// yet (a link to no file makes the file it names; the link stays a link).
// Raises for a chain that does not end (ELOOP) or cannot be read, and for
// a name in it that says the file is compressed.
std::string fileBehind(const std::string& fileName) {
  std::string path = fileName;
  for (int links = 0;; ++links) {
    refuseCompressedName(fileName, path);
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

// The new files of the writes under way, removed if a signal that ends the
// process arrives meanwhile.  Only what a signal handler may touch is kept:
// each write's name in a fixed buffer of its own, linked into a list that
// changes only while the signals are blocked, and the actions the handlers
// replaced.  The first write under way installs the handlers, the last one
// ended puts the actions back, whatever the order in which they end.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
PendingFile* volatile pendingFiles = nullptr;
struct sigaction previousActions[std::size(kCleanedSignals)];

void removePendingAndResignal(int signal) {
  for (PendingFile* at = pendingFiles; at; at = at->next) unlink(at->name);
  pendingFiles = nullptr;
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    if (kCleanedSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  raise(signal);
}

// Blocks the cleaned signals for its lifetime, so that no handler runs
// while the list or the actions are half changed.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigemptyset(&all);
    for (const int signal : kCleanedSignals) sigaddset(&all, signal);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// Installs the handler for each signal whose action would end the process
// (the default one); a signal the process ignores or handles itself is left
// to that action, since the process goes on and the write cleans up as it
// unwinds.
void installHandlers() {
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

// Puts back each action a handler replaced, where the handler still stands.
void restoreActions() {
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    struct sigaction current {};
    sigaction(kCleanedSignals[i], nullptr, &current);
    if (current.sa_handler == removePendingAndResignal) sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace

void ReplacingFile::watchForSignals() {
  fileSizeSignal_.emplace();
  if (temporary_.size() > PATH_MAX) return;
  pending_ = std::make_unique<PendingFile>();
  std::memcpy(pending_->name, temporary_.c_str(), temporary_.size() + 1);
  const SignalsBlocked blocked;
  if (!pendingFiles) installHandlers();
  pending_->next = pendingFiles;
  pendingFiles = pending_.get();
}

void ReplacingFile::stopWatching() {
  if (pending_) {
    const SignalsBlocked blocked;
    PendingFile* volatile* link = &pendingFiles;
    while (*link && *link != pending_.get()) link = &(*link)->next;
    if (*link) *link = pending_->next;
    if (!pendingFiles) restoreActions();
  }
  pending_.reset();
  fileSizeSignal_.reset();
}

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
  watchForSignals();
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
  stopWatching();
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
