// The text a read parses: a file read (and decompressed) once into a sealed
// memory file while it is measured, or SBML text as libSBML's read of text
// takes it.
#include "sbml/SBMLReadInput.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sbml/SBMLDocument.h>
#include <sbml/SBMLReader.h>

#include <ks_utils/Errors.hpp>

#include "core/HostBoundary.hpp"
#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLFileSizeSignal.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLZipEntry.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

std::function<void(const std::string&)>& afterMeasureHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Whether the name ends so, letters compared without regard to case.
bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

[[noreturn]] void refuseFile(const std::string& path, const char* why) {
  kstr_error("Kestrion:SBML_FILE_NOT_READABLE", kstr::code(Code::KS_SBML_FILE_NOT_READABLE), path.c_str(), why);
}

// The file opened for reading, when it is a regular file: the read refuses
// what does not exist, a folder, and what is not a file whose whole text
// can be measured before it is parsed (a pipe, a device, a socket).  The
// open does not wait for a pipe's writer.
int openRegularFile(const std::string& path) {
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (path.empty() || errno == ENOENT || errno == ENOTDIR) {
      kstr_error("Kestrion:FileDoesNotExist", kstr::code(Code::KS_FileDoesNotExist), path.c_str());
    }
    refuseFile(path, std::strerror(errno));
  }
  struct stat status {};
  const bool statted = fstat(fd, &status) == 0;
  const int flags = statted ? fcntl(fd, F_GETFL) : -1;
  if (!statted || !S_ISREG(status.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    if (statted && S_ISDIR(status.st_mode)) refuseFile(path, "it is a folder");
    refuseFile(path, "it is not a regular file (a pipe, a device or a socket cannot be measured before it is read)");
  }
  return fd;
}

// What a stream of bzip2 data takes to decompress, for StreamsText.
class Bzip2Codec {
 public:
  bool begin() { return BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  void end() { BZ2_bzDecompressEnd(&stream_); }
  // BZ_STREAM_END, BZ_OK, or a failure.
  int step() { return BZ2_bzDecompress(&stream_); }
  static constexpr int kEnded = BZ_STREAM_END;
  bool going(int status) const { return status == BZ_OK; }
  void input(char* data, unsigned size) {
    stream_.next_in = data;
    stream_.avail_in = size;
  }
  void output(char* data, unsigned size) {
    stream_.next_out = data;
    stream_.avail_out = size;
  }
  unsigned inputLeft() const { return stream_.avail_in; }
  unsigned outputLeft() const { return stream_.avail_out; }

 private:
  bz_stream stream_{};
};

// What a member of gzip data takes to decompress, its header and trailer
// (the text's checksum and length) checked, for StreamsText.
class GzipCodec {
 public:
  // Window bits 15, plus 16: gzip data only, whose header zlib checks.
  bool begin() { return inflateInit2(&stream_, 15 + 16) == Z_OK; }
  void end() { inflateEnd(&stream_); }
  // Z_STREAM_END, Z_OK, Z_BUF_ERROR when it waits for more input, or a
  // failure.
  int step() { return inflate(&stream_, Z_NO_FLUSH); }
  static constexpr int kEnded = Z_STREAM_END;
  bool going(int status) const { return status == Z_OK || (status == Z_BUF_ERROR && stream_.avail_in == 0); }
  void input(char* data, unsigned size) {
    stream_.next_in = reinterpret_cast<Bytef*>(data);
    stream_.avail_in = size;
  }
  void output(char* data, unsigned size) {
    stream_.next_out = reinterpret_cast<Bytef*>(data);
    stream_.avail_out = size;
  }
  unsigned inputLeft() const { return stream_.avail_in; }
  unsigned outputLeft() const { return stream_.avail_out; }

 private:
  z_stream stream_{};
};

// The text of a file of compressed streams one after the other (files
// joined with cat are such a file, and parallel bzip2 tools write one
// stream for each block): each stream is decompressed in turn to the end
// of the file.  A file of no stream, whose last stream is cut short
// (before a gzip member's trailer too), or with bytes after its last
// stream that start no stream, cannot be read.
template <class Codec>
class StreamsText {
 public:
  explicit StreamsText(int fd) : fd_(fd), input_(size_t{64} << 10) {}
  ~StreamsText() {
    if (inStream_) codec_.end();
  }
  StreamsText(const StreamsText&) = delete;
  StreamsText& operator=(const StreamsText&) = delete;

  // Up to size bytes of the text; 0 at its end, negative on failure.
  long read(char* data, unsigned size) {
    codec_.output(data, size);
    while (codec_.outputLeft() == size) {
      if (codec_.inputLeft() == 0) {
        ssize_t got = 0;
        do {
          got = ::read(fd_, input_.data(), input_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        // The end of the file: the text's end between streams, a cut
        // stream inside one (and a file of no stream at all).
        if (got == 0) return inStream_ || !anyStream_ ? -1 : 0;
        codec_.input(input_.data(), static_cast<unsigned>(got));
      }
      if (!inStream_) {
        if (!codec_.begin()) return -1;
        inStream_ = true;
        anyStream_ = true;
      }
      const int status = codec_.step();
      if (status == Codec::kEnded) {
        codec_.end();
        inStream_ = false;
      } else if (!codec_.going(status)) {
        return -1;
      }
    }
    return static_cast<long>(size - codec_.outputLeft());
  }

 private:
  int fd_;
  std::vector<char> input_;
  Codec codec_;
  bool inStream_ = false;
  bool anyStream_ = false;
};

// How a file's bytes are packed, known by their first bytes whatever the
// file's name: gzip (1f 8b), bzip2 ("BZh"), a zip archive ("PK" and a
// local-file or end-of-archive record), or plain text.  A zip archive may
// also follow other bytes (its directory, at its end, says where its files
// are), so a name ending in ".zip" is read as one too.
enum class Packing { Plain, Gzip, Bzip2, Zip };

Packing packingOf(int fd, const std::string& path) {
  unsigned char head[4] = {};
  ssize_t got;
  do {
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  const auto starts = [&](std::initializer_list<unsigned char> bytes) {
    if (got < static_cast<ssize_t>(bytes.size())) return false;
    return std::equal(bytes.begin(), bytes.end(), head);
  };
  if (starts({0x1f, 0x8b})) return Packing::Gzip;
  if (starts({'B', 'Z', 'h'})) return Packing::Bzip2;
  if (starts({'P', 'K', 0x03, 0x04}) || starts({'P', 'K', 0x05, 0x06}) || endsWith(path, ".zip")) {
    return Packing::Zip;
  }
  return Packing::Plain;
}

// The bytes of a file as its first bytes say to read them: gzip data is
// read through zlib (every member of the file), bzip2 data through bzip2
// (every stream), a zip archive as its first file, anything else as it is.
class FileText {
 public:
  explicit FileText(const std::string& path) : fd_(openRegularFile(path)) {
    switch (packingOf(fd_, path)) {
      case Packing::Plain: {
        struct stat status {};
        if (fstat(fd_, &status) == 0 && status.st_size > 0) expectedSize_ = static_cast<size_t>(status.st_size);
        return;
      }
      case Packing::Zip:
        openZip(path);
        return;
      case Packing::Bzip2:
        bz_ = std::make_unique<StreamsText<Bzip2Codec>>(fd_);
        return;
      case Packing::Gzip:
        gz_ = std::make_unique<StreamsText<GzipCodec>>(fd_);
        return;
    }
  }
  ~FileText() { close(fd_); }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  // The length of a plain file's text as the file stands now; 0 for
  // compressed data, whose length is known only once it is read.
  size_t expectedSize() const { return std::min(expectedSize_, kMaxReadBytes); }

  // Up to size bytes of the text; 0 at its end, negative on failure.
  long read(char* data, unsigned size) {
    if (zip_) return zip_->read(data, size);
    if (gz_) return gz_->read(data, size);
    if (bz_) return bz_->read(data, size);
    for (;;) {
      const ssize_t got = ::read(fd_, data, size);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }

 private:
  void openZip(const std::string& path) {
    zip_ = std::make_unique<ZipEntry>(fd_);
    if (!zip_->reason()) {
      if (zip_->files() > 1) {
        hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_ZIP_FIRST_FILE_READ",
                      kstr::code(Code::KS_SBML_ZIP_FIRST_FILE_READ), path.c_str(),
                      static_cast<int>(std::min<size_t>(zip_->files(), INT_MAX)), zip_->name().c_str());
      }
      return;
    }
    const std::string reason = zip_->reason();
    zip_.reset();
    close(fd_);
    refuseFile(path, reason.c_str());
  }

  int fd_;
  size_t expectedSize_ = 0;
  std::unique_ptr<StreamsText<GzipCodec>> gz_;
  std::unique_ptr<StreamsText<Bzip2Codec>> bz_;
  std::unique_ptr<ZipEntry> zip_;
};

// libSBML's read of a text held in memory, which reads it as its read of a
// file reads the file's bytes: the same parse over another source, up to
// the text's first zero byte.  (Its read of a std::string adds a
// declaration before a text that does not begin with one, so that a
// byte-order mark before a file's declaration would make two.)
class InMemoryReader : public SBMLReader {
 public:
  SBMLDocument* read(const char* text) { return readInternal(text, false); }
};

// A memory file of this process alone, sealed once written: nothing (in this
// process or another) changes its bytes or its size, and libSBML reads it as
// a file.  Its bytes count against the process's file-size limit.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("kelbor-sbml-read", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
    if (fd_ < 0) kstr_error("Kestrion:MallocError", kstr::code(Code::KS_MallocError));
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Writes the bytes; 0, or the errno of the write that failed (ENOMEM
  // when memory ran out, EFBIG past the process's file-size limit, which
  // then does not end the process).
  int write(const char* data, size_t size) {
    const FileSizeSignalIgnored fileSizeSignal;
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : ENOMEM;
      data += put;
      size -= static_cast<size_t>(put);
    }
    return 0;
  }
  // Seals the file and gives its descriptor to the caller.
  int seal() {
    if (fcntl(fd_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
      kstr_error("Kestrion:MallocError", kstr::code(Code::KS_MallocError));
    }
    return std::exchange(fd_, -1);
  }

 private:
  int fd_;
};

}  // namespace

// A file's text in this process's own memory, which no file-size limit
// counts and nothing outside the process changes: mapped pages that grow
// by remapping (no copy, and no more room taken than twice the text), read
// only once whole and ended by a zero byte.
class ReadInput::KeptText {
 public:
  explicit KeptText(size_t expected) { reserve(std::max<size_t>(expected, 1) + 1); }
  ~KeptText() {
    if (data_) munmap(data_, capacity_);
  }
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;

  // Appends the bytes; false when memory ran out.
  bool append(const char* data, size_t size) {
    if (size_ + size + 1 > capacity_ && !reserve(std::max(2 * capacity_, size_ + size + 1)) &&
        !reserve(size_ + size + 1)) {
      return false;
    }
    std::memcpy(data_ + size_, data, size);
    holdsZero_ = holdsZero_ || std::memchr(data, '\0', size) != nullptr;
    size_ += size;
    return true;
  }
  // Ends the text with a zero byte and makes it read only.
  void seal() {
    data_[size_] = '\0';
    mprotect(data_, capacity_, PROT_READ);
  }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether a zero byte stands in the text (UTF-16 or UTF-32 text, or a
  // fault), where libSBML's read of a text in memory would stop.
  bool holdsZero() const { return holdsZero_; }

 private:
  bool reserve(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t capacity = (bytes + page - 1) / page * page;
    void* at = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                     : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      if (!data_) raiseMallocError();
      return false;
    }
    data_ = static_cast<char*>(at);
    capacity_ = capacity;
    return true;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool holdsZero_ = false;
};

namespace {

// The kept text as a sealed memory file, for a text that holds a zero byte:
// libSBML reads a file's bytes past it.  Raises when the process's
// file-size limit, which such a file counts against, is below the text.
int memoryFileOf(const char* text, size_t size, const std::string& path) {
  MemoryFile file;
  if (const int failed = file.write(text, size)) {
    if (failed != EFBIG) raiseMallocError();
    refuseFile(path, ("its text holds zero bytes (UTF-16 or UTF-32), which the read keeps in a memory file, and "
                      "it is larger than this process's file-size limit, which that file counts against (" +
                      std::string(std::strerror(failed)) + ")")
                         .c_str());
  }
  return file.seal();
}

}  // namespace

ReadInput ReadInput::ofText(const std::string& text) {
  ReadInput input;
  input.text_ = textForParser(text);
  input.shape_ = measureInputShape(input.text_);
  return input;
}

ReadInput ReadInput::ofFile(const std::string& path) {
  ReadInput input;
  FileText file(path);
  auto kept = std::make_unique<KeptText>(file.expectedSize());
  InputMeasure measure;
  std::vector<char> block(size_t{64} << 10);
  size_t total = 0;
  bool measuring = true;
  for (;;) {
    const long got = file.read(block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) refuseFile(path, "its text cannot be read or decompressed");
    total += static_cast<size_t>(got);
    if (total > kMaxReadBytes) {
      kstr_error("Kestrion:SBML_TEXT_TOO_LARGE", kstr::code(Code::KS_SBML_TEXT_TOO_LARGE), path.c_str(),
                 static_cast<int>(kMaxReadBytes >> 20));
    }
    if (!kept->append(block.data(), static_cast<size_t>(got))) raiseMallocError();
    // The measure stops at a fault of the text, where libSBML's parse stops
    // too, and at the first bound passed (the read is refused then); the
    // text is read on to its end all the same (its length is bounded).
    measuring = measuring && measure.feed(block.data(), static_cast<size_t>(got), got == 0);
    if (got == 0 || measure.pastBounds()) break;
  }
  input.shape_ = measure.shape();
  kept->seal();
  if (kept->holdsZero()) {
    input.memoryFile_ = memoryFileOf(kept->data(), kept->size(), path);
  } else {
    input.kept_ = std::move(kept);
  }
  if (afterMeasureHook()) afterMeasureHook()(path);
  return input;
}

ReadInput::ReadInput() = default;

ReadInput::ReadInput(ReadInput&& other) noexcept
    : shape_(std::move(other.shape_)),
      text_(std::move(other.text_)),
      kept_(std::move(other.kept_)),
      memoryFile_(std::exchange(other.memoryFile_, -1)) {}

ReadInput::~ReadInput() { release(); }

void ReadInput::release() {
  if (memoryFile_ >= 0) close(memoryFile_);
  memoryFile_ = -1;
  kept_.reset();
  std::string().swap(text_);
}

SBMLDocument* ReadInput::parse() const {
  SBMLDocument* document = nullptr;
  runOnLargeStack(
      [&] {
        if (memoryFile_ >= 0) {
          // libSBML opens the kept text by this process's own name for it,
          // and reads it as it stands (the name ends in no suffix of a
          // compression).
          document = SBMLReader().readSBMLFromFile("/proc/self/fd/" + std::to_string(memoryFile_));
        } else {
          document = InMemoryReader().read(kept_ ? kept_->data() : text_.c_str());
        }
      },
      needsLargeStack(shape_));
  return document;
}

void ReadInput::setAfterMeasureHook(std::function<void(const std::string&)> hook) {
  afterMeasureHook() = std::move(hook);
}

}  // namespace kstr::sbml
