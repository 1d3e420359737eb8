// Measuring the nesting of an SBML text before libSBML parses it: the text
// goes through libxml2's parser as libSBML's read hands it to that parser
// (the same callbacks, entities and encoding detection), decompressed as
// libSBML decompresses a file by its name.
#include "sbml/SBMLInputShape.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ks_utils/Errors.hpp>

#include "core/HostBoundary.hpp"
#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLZipEntry.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The value of the attribute of that name without a prefix, among libxml2's
// attributes of an element (five pointers each: local name, prefix, URI,
// value start, value end).
std::optional<std::string_view> attributeValue(const xmlChar** attributes, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    const xmlChar* const* attribute = attributes + 5 * i;
    if (attribute[1] || std::string_view(reinterpret_cast<const char*>(attribute[0])) != name) continue;
    return std::string_view(reinterpret_cast<const char*>(attribute[3]),
                            static_cast<size_t>(attribute[4] - attribute[3]));
  }
  return std::nullopt;
}

// The shape of the tree libSBML's parse of a level 1 formula string makes,
// bounded from above: its levels (as kMaxMathLevels counts them) and the
// MathML elements it stands for.  A binary operator nests its left operand
// (a sum of n terms is n levels deep), a prefix minus its operand, and each
// parenthesis and call its content; every operator of a parenthesis (or of
// one argument of a call) is counted as one level more over its deepest
// operand, whatever their precedence.  A name or number is one element,
// an operator two (the apply and the operator), a parenthesis or call one.
struct FormulaStringShape {
  size_t levels = 0;
  size_t elements = 0;
};

FormulaStringShape measureFormulaString(std::string_view formula) {
  struct Group {
    size_t operators = 0;  // of the argument being read
    size_t inner = 0;      // its deepest operand
    size_t deepest = 0;    // its arguments before it
    size_t levels() const { return std::max(deepest, operators + std::max<size_t>(inner, 1)); }
  };
  std::vector<Group> groups(1);
  FormulaStringShape shape;
  for (size_t at = 0; at < formula.size(); ++at) {
    const char c = formula[at];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      // A name or number, a number's exponent sign with it.
      const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
      while (at + 1 < formula.size()) {
        const char next = formula[at + 1];
        const bool sign = number && (next == '+' || next == '-') && (formula[at] == 'e' || formula[at] == 'E');
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_' && next != '.' && !sign) break;
        ++at;
      }
      ++shape.elements;
      groups.back().inner = std::max<size_t>(groups.back().inner, 1);
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
      ++groups.back().operators;
      shape.elements += 2;
    } else if (c == '(') {
      groups.emplace_back();
      ++shape.elements;
    } else if (c == ',') {
      groups.back() = Group{0, 0, groups.back().levels()};
    } else if (c == ')' && groups.size() > 1) {
      const size_t levels = groups.back().levels() + 1;
      groups.pop_back();
      groups.back().inner = std::max(groups.back().inner, levels);
    }
  }
  // Parentheses left open are closed at the end.
  while (groups.size() > 1) {
    const size_t levels = groups.back().levels() + 1;
    groups.pop_back();
    groups.back().inner = std::max(groups.back().inner, levels);
  }
  shape.levels = groups.back().levels();
  return shape;
}

// The state of one measure: libxml2's push parser with callbacks that
// follow the elements.  The parser keeps only the open elements' names, so
// a text of any length or depth is measured in little memory and stack.
class ShapeMeasure {
 public:
  ShapeMeasure() {
    xmlInitParser();
    // libSBML's callbacks: elements with namespaces, character data, and
    // only the predefined entities; errors are not printed here (libSBML's
    // parse reports them).
    handler_.initialized = XML_SAX2_MAGIC;
    handler_.getEntity = [](void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); };
    handler_.characters = [](void* self, const xmlChar* text, int size) {
      static_cast<ShapeMeasure*>(self)->characters(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    };
    handler_.startElementNs = &ShapeMeasure::start;
    handler_.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
      static_cast<ShapeMeasure*>(self)->leave();
    };
    handler_.serror = [](void*, xmlErrorPtr) {};
    context_ = xmlCreatePushParserCtxt(&handler_, this, nullptr, 0, nullptr);
    if (!context_) raiseMallocError();
    shape_.measured = true;
  }
  ~ShapeMeasure() { xmlFreeParserCtxt(context_); }
  ShapeMeasure(const ShapeMeasure&) = delete;
  ShapeMeasure& operator=(const ShapeMeasure&) = delete;

  // Parses the next bytes of the text (last: they end it); false once the
  // measure is over: the parser met a fault of the text (libSBML's parse
  // stops at the same place) or an element beyond the bounds.
  bool feed(const char* data, size_t size, bool last) {
    if (over_) return false;
    if (xmlParseChunk(context_, data, static_cast<int>(size), last ? 1 : 0) != 0 || beyondBounds()) over_ = true;
    return !over_;
  }

  const InputShape& shape() const { return shape_; }

 private:
  bool beyondBounds() const { return shape_.tooDeepLine || shape_.tooDeepMathLine; }

  static void start(void* self, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int defaulted, const xmlChar** attributes) {
    auto* measure = static_cast<ShapeMeasure*>(self);
    const std::string_view name = reinterpret_cast<const char*>(localName);
    const int count = attributeCount + defaulted;
    if (!measure->math_.empty()) measure->noteNumber(name, attributes, count);
    measure->enter(name);
    if (measure->depth_ == 1 && name == "sbml") measure->levelOne_ = attributeValue(attributes, count, "level") == "1";
    if (measure->levelOne_ && measure->math_.empty()) measure->noteLevelOne(attributes, count);
    if (measure->beyondBounds()) xmlStopParser(measure->context_);
  }

  // A level 1 element: libSBML parses its formula string into the tree of
  // a formula.
  void noteLevelOne(const xmlChar** attributes, int count) {
    if (const auto formula = attributeValue(attributes, count, "formula")) {
      const FormulaStringShape shape = measureFormulaString(*formula);
      noteFormula(shape.levels, shape.elements, std::max<size_t>(line(), 1));
    }
  }

  // Inside a formula: an integer's text is kept until its element ends, and
  // a qualifier of an operator that takes none is noted.
  void noteNumber(std::string_view name, const xmlChar** attributes, int count) {
    MathFrame& parent = math_.back();
    if (parent.children == 0) parent.takesDegree = name == "root" || name == "diff" || name == "partialdiff";
    if (parent.children == 0) parent.takesBase = name == "log";
    if ((name == "degree" && !parent.takesDegree) || (name == "logbase" && !parent.takesBase)) {
      note(shape_.qualifiersAsOperands, std::string(name), line());
    }
    if (name == "sep" && integer_) {
      // A rational's numerator ends; its denominator is an integer too.
      endInteger();
      integer_ = true;
      integerText_.clear();
      return;
    }
    integer_ = false;
    if (name != "cn") return;
    const std::optional<std::string_view> type = attributeValue(attributes, count, "type");
    integer_ = type == "integer" || type == "rational";
    integerText_.clear();
    integerLine_ = line();
    integerDepth_ = depth_ + 1;
  }

  void characters(const char* text, size_t size) {
    // Longer than any integer libSBML holds, whatever its spaces.
    constexpr size_t kLongest = 64;
    if (integer_ && integerText_.size() < kLongest) integerText_.append(text, std::min(size, kLongest));
  }

  static void note(InputShape::Changed& changed, std::string text, size_t line) {
    if (changed.count++ == 0) {
      changed.first = std::move(text);
      changed.line = line;
    }
  }

  // An integer's text ends: libSBML holds an int.
  void endInteger() {
    integer_ = false;
    const size_t begin = integerText_.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    const std::string text = integerText_.substr(begin, integerText_.find_last_not_of(" \t\r\n") + 1 - begin);
    const size_t digits = text.front() == '-' || text.front() == '+' ? 1 : 0;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) note(shape_.clampedIntegers, text, integerLine_);
  }

  size_t line() const { return static_cast<size_t>(std::max(xmlSAX2GetLineNumber(context_), 0)); }

  void enter(std::string_view name) {
    if (!math_.empty()) {
      ++math_.back().children;
      ++mathElements_;
    }
    shape_.deepestNesting = std::max(shape_.deepestNesting, depth_ + 1);
    if (++depth_ > kMaxElementNesting) {
      // Inside a formula it is the formula that is too deep.
      if (math_.empty()) {
        shape_.tooDeepLine = std::max<size_t>(line(), 1);
      } else {
        shape_.tooDeepMathLine = mathLine_;
      }
    }
    if (!math_.empty()) {
      math_.push_back(MathFrame{});
    } else if (name == "math") {
      math_.push_back(MathFrame{});
      mathElements_ = 0;
      mathLine_ = std::max<size_t>(line(), 1);
    }
  }

  void leave() {
    if (depth_) --depth_;
    if (math_.empty()) return;
    // An integer's (or rational's) element ends, not its <sep/>.
    if (integer_ && depth_ + 1 == integerDepth_) endInteger();
    // An element is as deep as its deepest child and one level more for
    // each child: libSBML gives an operator of n operands n - 1 nested
    // nodes.
    const size_t levels = std::max<size_t>(math_.back().children + math_.back().deepest, 1);
    math_.pop_back();
    if (!math_.empty()) {
      math_.back().deepest = std::max(math_.back().deepest, levels);
      return;
    }
    noteFormula(levels, mathElements_, mathLine_);
  }

  // A whole formula, of levels and elements, that starts on the line.
  void noteFormula(size_t levels, size_t elements, size_t line) {
    shape_.deepestMathLevels = std::max(shape_.deepestMathLevels, levels);
    if (levels > kMaxMathLevels && !shape_.tooDeepMathLine) shape_.tooDeepMathLine = line;
    ++shape_.formulas;
    shape_.mathElements += elements;
    shape_.unitCheckWork += elements * elements;
    if (elements > shape_.largestMathElements) {
      shape_.largestMathElements = elements;
      shape_.largestMathLine = line;
    }
  }

  struct MathFrame {
    size_t children = 0;
    size_t deepest = 0;
    // Whether the element (an apply) is of an operator that takes a degree
    // or a base.
    bool takesDegree = false;
    bool takesBase = false;
  };

  xmlSAXHandler handler_{};
  xmlParserCtxtPtr context_ = nullptr;
  bool over_ = false;
  size_t depth_ = 0;
  bool levelOne_ = false;  // the document is of level 1
  std::vector<MathFrame> math_;  // the open elements of the open formula
  size_t mathElements_ = 0;
  size_t mathLine_ = 0;
  bool integer_ = false;     // within an integer's element
  std::string integerText_;  // its text so far
  size_t integerLine_ = 0;
  size_t integerDepth_ = 0;  // the nesting of its element
  InputShape shape_;
};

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

// The bytes of a file as libSBML's read of it sees them: a name that ends
// in ".gz" is read through zlib and one in ".bz2" through bzip2 (each reads
// a file that is not compressed as it stands), one in ".zip" as the first
// file of the archive, any other as it is.
class FileText {
 public:
  explicit FileText(const std::string& path) : fd_(openRegularFile(path)) {
    if (endsWith(path, ".zip")) {
      zip_ = std::make_unique<ZipEntry>(fd_);
      if (!zip_->reason()) return;
      const std::string reason = zip_->reason();
      zip_.reset();
      close(fd_);
      refuseFile(path, reason.c_str());
    }
    if (endsWith(path, ".gz")) {
      gz_ = gzdopen(fd_, "rb");
      if (!gz_) close(fd_);
    } else if (endsWith(path, ".bz2")) {
      // A failed bzip2 open may have closed the descriptor already: it
      // is left as it is.
      bz_ = BZ2_bzdopen(fd_, "rb");
    } else {
      return;
    }
    if (!gz_ && !bz_) refuseFile(path, "it cannot be opened for decompression");
  }
  ~FileText() {
    if (gz_) {
      gzclose(gz_);
    } else if (bz_) {
      BZ2_bzclose(bz_);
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
    if (bz_) return BZ2_bzread(bz_, data, static_cast<int>(size));
    for (;;) {
      const ssize_t got = ::read(fd_, data, size);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }

 private:
  int fd_;
  gzFile gz_ = nullptr;
  BZFILE* bz_ = nullptr;
  std::unique_ptr<ZipEntry> zip_;
};

InputShape measureFile(const std::string& path) {
  FileText file(path);
  ShapeMeasure measure;
  std::vector<char> block(size_t{64} << 10);
  size_t total = 0;
  for (;;) {
    const long got = file.read(block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) refuseFile(path, "its text cannot be read or decompressed");
    total += static_cast<size_t>(got);
    if (total > kMaxReadBytes) {
      kstr_error("Kestrion:SBML_TEXT_TOO_LARGE", kstr::code(Code::KS_SBML_TEXT_TOO_LARGE), path.c_str(),
                 static_cast<int>(kMaxReadBytes >> 20));
    }
    if (!measure.feed(block.data(), static_cast<size_t>(got), got == 0) || got == 0) break;
  }
  return measure.shape();
}

}  // namespace

std::string textForParser(std::string text) {
  // libSBML reads a text up to its first zero byte, and gives one without
  // this declaration a UTF-8 declaration of its own.
  static constexpr std::string_view kDeclared = "<?xml version=";
  text.resize(std::min(text.size(), text.find('\0')));
  if (text.compare(0, kDeclared.size(), kDeclared) != 0) text.insert(0, "<?xml version='1.0' encoding='UTF-8'?>\n");
  return text;
}

InputShape measureInputShape(std::string_view text) {
  ShapeMeasure measure;
  constexpr size_t kBlock = size_t{1} << 20;
  for (size_t at = 0; at < text.size(); at += kBlock) {
    const size_t size = std::min(kBlock, text.size() - at);
    if (!measure.feed(text.data() + at, size, false)) return measure.shape();
  }
  measure.feed(nullptr, 0, true);
  return measure.shape();
}

InputShape measureReadArgument(const std::string& argument, bool isText) {
  return isText ? measureInputShape(argument) : measureFile(argument);
}

void warnChangedNumbers(const InputShape& shape) {
  if (const InputShape::Changed& integers = shape.clampedIntegers; integers.count) {
    const char* nearest = integers.first.front() == '-' ? "-2147483648" : "2147483647";
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_INTEGER_CLAMPED", kstr::code(Code::KS_SBML_INTEGER_CLAMPED),
                  static_cast<int>(integers.count), integers.first.c_str(), static_cast<int>(integers.line), nearest);
  }
  if (const InputShape::Changed& qualifiers = shape.qualifiersAsOperands; qualifiers.count) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_QUALIFIER_READ_AS_OPERAND",
                  kstr::code(Code::KS_SBML_QUALIFIER_READ_AS_OPERAND), static_cast<int>(qualifiers.count),
                  qualifiers.first.c_str(), static_cast<int>(qualifiers.line));
  }
}

void refuseTooDeep(const InputShape& shape) {
  if (shape.tooDeepLine) {
    kstr_error("Kestrion:SBML_NESTING_TOO_DEEP", kstr::code(Code::KS_SBML_NESTING_TOO_DEEP),
               static_cast<int>(kMaxElementNesting), static_cast<int>(shape.tooDeepLine));
  }
  if (shape.tooDeepMathLine) {
    kstr_error("Kestrion:SBML_MATH_TOO_DEEP", kstr::code(Code::KS_SBML_MATH_TOO_DEEP),
               static_cast<int>(shape.tooDeepMathLine), static_cast<int>(kMaxElementNesting),
               static_cast<int>(kMaxMathLevels));
  }
}

}  // namespace kstr::sbml
