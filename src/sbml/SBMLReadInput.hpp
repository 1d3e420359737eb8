// What a read hands libSBML: the text of its argument, read once and
// measured.  A file's bytes are read (and decompressed) once, measured
// while they are read and kept in this process's own memory, which
// libSBML then parses: what was measured is what is parsed, whatever
// happens to the file meanwhile, and libSBML never opens the user's file
// nor decompresses anything itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/KelborApi.hpp"
#include "sbml/SBMLForward.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace kstr::sbml {

class KELBOR_API ReadInput {
 public:
  // SBML text (a read with "stream"): the text as textForParser gives it,
  // measured.
  static ReadInput ofText(const std::string& text);
  // The file of that path, read and measured: known by its first bytes,
  // whatever its name, gzip data is decompressed through zlib (every
  // member), bzip2 data through bzip2 (every stream); a zip archive (by its
  // first bytes, or a name ending in ".zip" in any case) is read as its
  // first file (SBMLZipEntry.hpp; with a warning that names it when the
  // archive holds several); anything else is read as it is.  Raises "Kestrion:FileDoesNotExist" when there is no such
  // file, "Kestrion:SBML_FILE_NOT_READABLE" when it is a folder, not a
  // regular file (a pipe, a device), a zip archive that cannot be read
  // unambiguously, or cannot be read or decompressed, and
  // "Kestrion:SBML_TEXT_TOO_LARGE" when its text is longer than
  // kMaxReadBytes.  The measure stops at the first bound passed; the text
  // is kept whole only when it is within every bound.  The kept text counts
  // against no file-size limit; only a text that holds a zero byte (UTF-16
  // or UTF-32), which libSBML reads from a file, is kept in a memory file,
  // and "Kestrion:SBML_FILE_NOT_READABLE" says so when the process's
  // file-size limit is below it (the limit never ends the process).
  static ReadInput ofFile(const std::string& path);

  ReadInput(ReadInput&& other) noexcept;
  ReadInput& operator=(ReadInput&&) = delete;
  ReadInput(const ReadInput&) = delete;
  ReadInput& operator=(const ReadInput&) = delete;
  ~ReadInput();

  const InputShape& shape() const { return shape_; }
  // libSBML's parse of the measured text (on the large stack when the shape
  // needs it, SBMLLargeStack.hpp), with a reader without schema validation:
  // a new document the caller owns.  libSBML's exceptions pass on.
  SBMLDocument* parse() const;
  // Frees the kept text (once parsed, it is not needed).
  void release();

  // For tests: work done between the measure of a file and its parse (the
  // measured path is given), as if another process changed the file then.
  static void setAfterMeasureHook(std::function<void(const std::string&)> hook);

 private:
  class KeptText;

  ReadInput();

  InputShape shape_;
  std::string text_;                 // the text of a "stream" read
  std::unique_ptr<KeptText> kept_;   // the kept text of a file
  int memoryFile_ = -1;              // or that text in a memory file
};

}  // namespace kstr::sbml
