// The text of the first file of a zip archive (folders, which archivers
// list before the files in them, are passed over), read in pieces so that
// it is measured as it is read; libSBML then parses the text read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace kstr::sbml {

class ZipEntry {
 public:
  // Over an open archive (the descriptor stays the caller's).  Finds the
  // archive's first file (an entry whose name does not end in '/') as its
  // central directory lists it, and counts its files; reason() says
  // why when it cannot be read: not an archive, an archive of more than
  // 4 GB (zip64), several disks, a directory that does not stand where its
  // end record says (bytes before the archive), an encrypted file, or a
  // compression other than none and deflate.
  explicit ZipEntry(int fd);
  ~ZipEntry();
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;

  // Null when the first file can be read.
  const char* reason() const { return reason_; }
  // The first file's name in the archive, and how many files it holds.
  const std::string& name() const { return name_; }
  std::size_t files() const { return files_; }
  // Up to size bytes of the file's text; 0 at its end, negative when the
  // archive cannot be read or its data does not inflate.
  long read(char* data, unsigned size);

 private:
  bool locate();
  bool findFirstFile(std::uint64_t directory, std::uint32_t entries, unsigned char* central);
  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t size) const;

  int fd_;
  const char* reason_ = nullptr;
  std::string name_;
  std::size_t files_ = 0;
  bool deflated_ = false;
  std::uint64_t offset_ = 0;     // of the file's data not yet read
  std::uint64_t remaining_ = 0;  // of its compressed data
  bool ended_ = false;
  z_stream inflater_{};
  bool inflating_ = false;
  std::vector<unsigned char> input_;
};

}  // namespace kstr::sbml
