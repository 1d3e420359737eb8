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

// The text of a bzip2 file of one stream or several (parallel bzip2 tools
// write one stream for each block, and files joined with cat are such a
// file): each stream is decompressed in turn to the end of the file.  A
// file that is not bzip2 data, whose last stream is cut short, or with
// bytes after its last stream that start no stream, cannot be read.
class Bzip2Text {
 public:
  explicit Bzip2Text(int fd) : fd_(fd), input_(size_t{64} << 10) {}
  ~Bzip2Text() {
    if (inStream_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Text(const Bzip2Text&) = delete;
  Bzip2Text& operator=(const Bzip2Text&) = delete;

  // Up to size bytes of the text; 0 at its end, negative on failure.
  long read(char* data, unsigned size) {
    stream_.next_out = data;
    stream_.avail_out = size;
    while (stream_.avail_out == size) {
      if (stream_.avail_in == 0) {
        ssize_t got = 0;
        do {
          got = ::read(fd_, input_.data(), input_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        // The end of the file: the text's end between streams, a cut
        // stream inside one (and a file of no stream at all).
        if (got == 0) return inStream_ || !anyStream_ ? -1 : 0;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<unsigned>(got);
      }
      if (!inStream_) {
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return -1;
        inStream_ = true;
        anyStream_ = true;
      }
      const int status = BZ2_bzDecompress(&stream_);
      if (status == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&stream_);
        inStream_ = false;
      } else if (status != BZ_OK) {
        return -1;
      }
    }
    return static_cast<long>(size - stream_.avail_out);
  }

 private:
  int fd_;
  std::vector<char> input_;
  bz_stream stream_{};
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
      case Packing::Plain:
        return;
      case Packing::Zip:
        openZip(path);
        return;
      case Packing::Bzip2:
        bz_ = std::make_unique<Bzip2Text>(fd_);
        return;
      case Packing::Gzip:
        gz_ = gzdopen(fd_, "rb");
        if (!gz_) {
          close(fd_);
          refuseFile(path, "it cannot be opened for decompression");
        }
        return;
    }
  }
  ~FileText() {
    if (gz_) {
      gzclose(gz_);
    } else {
      close(fd_);
    }
  }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  // Up to size bytes of the text; 0 at its end, negative on failure.
  long read(char* data, unsigned size) {
    if (zip_) return zip_->read(data, size);
    if (gz_) return gzread(gz_, data, size);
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
  gzFile gz_ = nullptr;
  std::unique_ptr<Bzip2Text> bz_;
  std::unique_ptr<ZipEntry> zip_;
};

// A file of this process alone, in memory, that can be sealed: once sealed,
// nothing (in this process or another) changes its bytes or its size.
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

  // Appends the bytes; 0, or the errno of the write that failed (ENOMEM
  // when memory ran out, EFBIG past the process's file-size limit).
  int append(const char* data, size_t size) {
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

ReadInput ReadInput::ofText(const std::string& text) {
  ReadInput input;
  input.text_ = textForParser(text);
  input.shape_ = measureInputShape(input.text_);
  return input;
}

ReadInput ReadInput::ofFile(const std::string& path) {
  ReadInput input;
  FileText file(path);
  MemoryFile kept;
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
    if (const int failed = got > 0 ? kept.append(block.data(), static_cast<size_t>(got)) : 0) {
      // The memory file counts against the process's file-size limit.
      if (failed == EFBIG) {
        refuseFile(path, ("its text is larger than this process's file-size limit (" + std::string(std::strerror(failed)) +
                          "), which the read's copy of the text in memory counts against").c_str());
      }
      raiseMallocError();
    }
    // The measure stops at a fault of the text, where libSBML's parse stops
    // too, and at the first bound passed (the read is refused then); the
    // text is read on to its end all the same (its length is bounded).
    measuring = measuring && measure.feed(block.data(), static_cast<size_t>(got), got == 0);
    if (got == 0 || measure.pastBounds()) break;
  }
  input.shape_ = measure.shape();
  input.memoryFile_ = kept.seal();
  if (afterMeasureHook()) afterMeasureHook()(path);
  return input;
}

ReadInput::ReadInput(ReadInput&& other) noexcept
    : shape_(std::move(other.shape_)),
      text_(std::move(other.text_)),
      memoryFile_(std::exchange(other.memoryFile_, -1)) {}

ReadInput::~ReadInput() { release(); }

void ReadInput::release() {
  if (memoryFile_ >= 0) close(memoryFile_);
  memoryFile_ = -1;
  std::string().swap(text_);
}

SBMLDocument* ReadInput::parse(SBMLReader& reader) const {
  SBMLDocument* document = nullptr;
  // libSBML opens the kept text by this process's own name for it, and reads
  // it as it stands (the name ends in no suffix of a compression).
  const std::string kept = memoryFile_ >= 0 ? "/proc/self/fd/" + std::to_string(memoryFile_) : std::string();
  runOnLargeStack(
      [&] { document = memoryFile_ >= 0 ? reader.readSBMLFromFile(kept) : reader.readSBMLFromString(text_); },
      needsLargeStack(shape_));
  return document;
}

void ReadInput::setAfterMeasureHook(std::function<void(const std::string&)> hook) {
  afterMeasureHook() = std::move(hook);
}

}  // namespace kstr::sbml
