// The file a write makes: a new file beside the one it replaces, renamed
// over it only once its text is whole, so that a write that fails (a full
// disk, a file-size limit, a folder that cannot take a new file) leaves
// the previous file as it was and no reader ever sees half a document.
#pragma once

#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "core/KelborApi.hpp"
#include "sbml/SBMLFileSizeSignal.hpp"

namespace kstr::sbml {

struct PendingFile;

class KELBOR_API ReplacingFile {
 public:
  // Makes the new file beside the file of that name (for a symbolic link,
  // beside the file at the end of its chain of links, which is made when it
  // does not exist: the link stays a link).  Raises
  // "Kestrion:SBMLWriteFailed" with the system's reason when the name is a
  // folder or not a regular file (a pipe, a device, a socket: it is not
  // waited for), when the existing file may not be written by this process
  // (its mode, its owner, a read-only file system: the folder's permissions
  // alone never let it be replaced), when its folder cannot take a new
  // file, and when the name, or a name a link in its chain gives the file,
  // ends in ".gz", ".bz2", ".zip" or ".xz" in any case (the file would hold
  // plain SBML).  Until the file is committed or given up, a signal that
  // would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT left to their
  // default action) first removes the new file, and a write past the
  // process's file-size limit fails with EFBIG instead of ending it
  // (FileSizeSignalIgnored); several writes may be under way at once, and
  // the last one to end leaves the signals' actions as the first found them.
  explicit ReplacingFile(const std::string& fileName);
  // Removes the new file unless it was committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Where the text goes; it fails (and keeps the system's reason) when a
  // write of the file fails.
  std::streambuf& buffer() { return buffer_; }
  // Writes out what is buffered, makes it durable and renames the new file
  // over the old one (with the old file's permissions, or those a new file
  // gets).  Raises "Kestrion:SBMLWriteFailed" with the system's reason
  // when any of that fails, leaving the old file as it was.
  void commit();
  // Raises "Kestrion:SBMLWriteFailed" for a write that failed, with the
  // reason the file's buffer kept, if any.
  [[noreturn]] void refuse() const;

 private:
  // A buffer over the new file's descriptor that keeps the errno of the
  // write that failed.
  class Buffer : public std::streambuf {
   public:
    Buffer();
    void attach(int fd) { fd_ = fd; }
    int failure() const { return failure_; }
    bool flush();

   protected:
    int_type overflow(int_type c) override;
    int sync() override { return flush() ? 0 : -1; }

   private:
    int fd_ = -1;
    int failure_ = 0;
    std::vector<char> block_;
  };

  // From the new file's making to its commit or removal: a signal that
  // would end the process removes it first, and a write past the file-size
  // limit fails instead of ending the process.
  void watchForSignals();
  void stopWatching();

  std::string fileName_;  // as the user gave it
  std::string target_;    // the file renamed over
  std::string temporary_; // the new file beside it
  int fd_ = -1;
  bool committed_ = false;
  Buffer buffer_;
  std::unique_ptr<PendingFile> pending_;
  std::optional<FileSizeSignalIgnored> fileSizeSignal_;
};

}  // namespace kstr::sbml
