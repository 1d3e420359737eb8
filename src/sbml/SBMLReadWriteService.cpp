// The read, write and validate drivers.
#include "sbml/SBMLReadWriteService.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>
#include <sbml/extension/SBMLExtensionRegistry.h>
#include <sbml/packages/comp/extension/CompExtension.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Version.hpp>

#include "host/Host.hpp"
#include "kinetics/LibraryRegistration.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLCheckMemory.hpp"
#include "sbml/SBMLCheckPlan.hpp"
#include "sbml/SBMLCheckRun.hpp"
#include "sbml/SBMLCompartment.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLModel.hpp"
#include "sbml/SBMLNumberText.hpp"
#include "sbml/SBMLReadInput.hpp"
#include "sbml/SBMLReplacingFile.hpp"

using Code = kstr::MessageCode;
using namespace kstr::sbml;

namespace {

constexpr unsigned kReadFromText = 1u << 0;
constexpr unsigned kCheckConsistency = 1u << 1;
constexpr const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";
// The first block of host memory a text write takes (it doubles as needed).
constexpr size_t kFirstTextBlock = size_t{4} << 10;

// libSBML's message ids that the read treats in its own way.
constexpr unsigned kFileUnreadable = 2;           // XMLFileUnreadable
constexpr unsigned kInvalidCharInXML = 1005;
constexpr unsigned kBadUTF8Content = 1017;
constexpr unsigned kInvalidLevelVersion = 99101;  // InvalidSBMLLevelVersion

// The <sbml> element's namespace is missing or does not go with its level
// or its version (InvalidNamespaceOnSBML, MissingOrInconsistentLevel,
// MissingOrInconsistentVersion): libSBML then reads the rest by guesswork
// (every stoichiometry unset), so the read ends as for a level it does not
// take.
bool isLevelError(unsigned id) { return id == kInvalidLevelVersion || (id >= 20101 && id <= 20103); }

// The messages of libSBML's XML layer that say the text is not XML at all:
// the file could not be read, the parser failed, or the text is empty,
// truncated or not well-formed (bad characters, tags that do not match,
// undeclared prefixes, ...).  The layer's other messages (no declaration,
// no encoding, a missing or mistyped attribute) come with the model libSBML
// read, which the converters then check.
bool isNotWellFormed(unsigned id) {
  constexpr unsigned kIds[] = {
      // unknown, out of memory, file unreadable or unwritable, file or
      // network failure; the parser's own failures
      0, 1, kFileUnreadable, 3, 4, 5, 101, 102, 103,
      // bad declaration or DOCTYPE, bad character, badly formed, unclosed
      // token, bad construct, tag mismatch, duplicate attribute, undefined
      // entity, bad processing instruction, undeclared or bad prefix, bad
      // UTF-8, bad comment, misplaced declaration, unexpected end, content
      // that cannot be read, content after the end, unquoted string, bad
      // colon, empty content
      1003, 1004, kInvalidCharInXML, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, kBadUTF8Content,
      1022, 1023, 1024, 1027, 1029, 1030, 1033, 1035,
  };
  for (unsigned known : kIds) {
    if (id == known) return true;
  }
  return false;
}

std::string trimmedMessage(const SBMLError& error) {
  std::string text = error.getMessage();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Messages that end a read: fatal ones, errors that say the text is not
// well-formed XML, an unsupported level and version, and every error of a
// document that is not SBML (libSBML found no <sbml> element: level 0).
bool isFatal(const SBMLError& error, const SBMLDocument& document) {
  if (error.getSeverity() == LIBSBML_SEV_FATAL) return true;
  if (error.getSeverity() != LIBSBML_SEV_ERROR) return false;
  if (isLevelError(error.getErrorId()) || document.getLevel() == 0) return true;
  return error.getCategory() == LIBSBML_CAT_XML && isNotWellFormed(error.getErrorId());
}

bool isSupportedLevelVersion(const SBMLDocument& document) {
  const unsigned level = document.getLevel();
  const unsigned version = document.getVersion();
  return (level == 1 && (version == 1 || version == 2)) || (level == 2 && version == 1);
}

// libSBML's message that a package of the document cannot be interpreted
// (RequiredPackagePresent, UnrequiredPackagePresent), when validation
// switched that package off itself and says so in its own warning.
bool isSwitchedOffPackage(const SBMLError& error, const std::vector<std::string>& switchedOff) {
  constexpr unsigned kRequiredPackagePresent = 99107;
  constexpr unsigned kUnrequiredPackagePresent = 99108;
  if (error.getErrorId() != kRequiredPackagePresent && error.getErrorId() != kUnrequiredPackagePresent) return false;
  for (const std::string& name : switchedOff) {
    if (error.getMessage().find("Package '" + name + "'") != std::string::npos) return true;
  }
  return false;
}

// Whether the document declares the comp package's namespace.
bool declaresComp(const SBMLDocument& document) {
  const XMLNamespaces* namespaces = document.getNamespaces();
  for (int i = 0; namespaces && i < namespaces->getNumNamespaces(); ++i) {
    if (namespaces->getURI(i) == CompExtension::getXmlnsL3V1V1()) return true;
  }
  return false;
}

bool isUnreadableFile(const SBMLDocument& document) {
  const SBMLErrorLog* log = document.getErrorLog();
  for (unsigned i = 0; i < log->getNumErrors(); ++i) {
    if (log->getError(i)->getErrorId() == kFileUnreadable) return true;
  }
  return false;
}

[[noreturn]] void raiseLevelError() {
  kstr_error("Kestrion:READ_INVALID_LEVEL_AND_VERSION", kstr::code(Code::KS_READ_INVALID_LEVEL_AND_VERSION));
}

// Prints the fatal messages and raises the error they call for; returns
// when there are none.  A CDATA section longer than libxml2 takes, before
// the first fatal message, is said to be why.
void reportFatalReadErrors(const SBMLDocument& document, const std::string& argument, const InputShape& shape) {
  const SBMLErrorLog* log = document.getErrorLog();
  bool any = false;
  size_t firstFatalLine = 0;
  bool characterError = false;
  bool levelError = false;
  for (unsigned i = 0; i < log->getNumErrors(); ++i) {
    const SBMLError* error = log->getError(i);
    if (!isFatal(*error, document)) continue;
    if (!any) {
      hbPrintf("The following error(s) was reported by libSBML v %s:\n", getLibSBMLDottedVersion());
      firstFatalLine = error->getLine();
    }
    any = true;
    hbPrintf("%s\n", trimmedMessage(*error).c_str());
    hbPrintf("On line %d\n", static_cast<int>(error->getLine()));
    const unsigned id = error->getErrorId();
    if (id == kInvalidCharInXML || id == kBadUTF8Content) characterError = true;
    if (isLevelError(id)) levelError = true;
  }
  // Text that is not SBML ends the read even when libSBML said nothing.
  if (!any && document.getLevel() != 0) return;
  if (any && shape.cdataTooLongLine && firstFatalLine >= shape.cdataTooLongLine) {
    kstr_error("Kestrion:SBML_CDATA_TOO_LONG", kstr::code(Code::KS_SBML_CDATA_TOO_LONG), argument.c_str(),
               static_cast<int>(std::min<size_t>(shape.cdataTooLongLine, INT_MAX)));
  }
  if (characterError) {
    kstr_error("Kestrion:READ_UNRECOGNIZED_CHARACTER", kstr::code(Code::KS_READ_UNRECOGNIZED_CHARACTER),
               argument.c_str());
  }
  if (levelError || (document.getLevel() != 0 && !isSupportedLevelVersion(document))) raiseLevelError();
  kstr_error("Kestrion:FatalSBMLReadError", kstr::code(Code::KS_FatalSBMLReadError));
}

// The errors of the consistency check (not the fatal ones) make the file
// invalid: a warning and, when it is enabled, their listing.
void listInvalidFileMessages(const SBMLDocument& document) {
  const SBMLErrorLog* log = document.getErrorLog();
  std::vector<std::string> texts;
  for (unsigned i = 0; i < log->getNumErrors(); ++i) {
    const SBMLError* error = log->getError(i);
    if (error->getSeverity() == LIBSBML_SEV_ERROR && !isFatal(*error, document)) texts.push_back(trimmedMessage(*error));
  }
  if (texts.empty()) return;
  hb_warning_id(hbGetWarningContext(), "Kestrion:InvalidSBMLFileWithMessage",
                kstr::code(Code::KS_INVALID_SBML_FILE_WITH_MESSAGE));
  if (!hb_get_warning_status_id(hbGetWarningContext(), "Kestrion:InvalidSBMLFileWithMessage")) return;
  const char* rule = "---------------------------------------------------\n";
  hbPrintf("%s", rule);
  for (const std::string& text : texts) hbPrintf("%s\n", text.c_str());
  hbPrintf("%s", rule);
}

// libSBML's packages switched off for as long as it lives, and those it
// switched off switched on again after.  Every package libSBML registers
// extends level 3, and two (layout, render) also read their level 2
// annotations; with a package on, libSBML gives each element it parses the
// package's part (a species reference its layout part, for one), which is
// about a seventh of libSBML's read of a model of reactions.  The engine reads
// levels 1 and 2 and keeps every annotation as text, and a package's level
// 2 annotation then stays as the file wrote it.  The switch is libSBML's
// own and process-wide: the read that holds it runs alone.
class PackagesSwitchedOff {
 public:
  // Every registered package, or only the one named.
  explicit PackagesSwitchedOff(const std::string& only = {}) {
    for (const std::string& name : SBMLExtensionRegistry::getAllRegisteredPackageNames()) {
      if ((only.empty() || name == only) && SBMLExtensionRegistry::isPackageEnabled(name)) {
        switchedOff_.push_back(name);
      }
    }
    SBMLExtensionRegistry::disablePackages(switchedOff_);
  }
  ~PackagesSwitchedOff() {
    try {
      SBMLExtensionRegistry::enablePackages(switchedOff_);
    } catch (...) {
      // libSBML switches a registered package on without failing; nothing
      // thrown may leave a destructor.
    }
  }
  PackagesSwitchedOff(const PackagesSwitchedOff&) = delete;
  PackagesSwitchedOff& operator=(const PackagesSwitchedOff&) = delete;

 private:
  std::vector<std::string> switchedOff_;
};

// Whether a document is parsed with libSBML's packages as they stand or
// without them.
enum class Packages { kOn, kOff };

// libSBML's parse of the measured input.  libSBML throws, instead of
// logging, when the document's namespace does not go with its level and
// version: that is the level error of a read.
LargeStackDocument readDocument(const ReadInput& input, Packages packages) {
  SBMLDocument* document = nullptr;
  std::optional<PackagesSwitchedOff> switchedOff;
  if (packages == Packages::kOff) switchedOff.emplace();
  try {
    document = input.parse();
  } catch (const SBMLConstructorException&) {
    raiseLevelError();
  }
  return LargeStackDocument(document, LargeStackDocumentDeleter{needsLargeStack(input.shape())});
}

// The banner and this tool's version as the document's annotation.  The
// element is made as libSBML's parse of its text would make it (an
// annotation element holding one text), without a parser built for one
// short text.
void setToolAnnotation(SBMLDocument& document) {
  const std::string banner = SBMLReadWriteService::banner();
  const std::string open = "<annotation>";
  const std::string text = banner.substr(open.size()) + GetKestrionVersionString() + "\n";
  XMLNode annotation(XMLTriple("annotation", "", ""), XMLAttributes());
  const int status = annotation.addChild(XMLNode(XMLToken(text)));
  checkSetter(status == LIBSBML_OPERATION_SUCCESS ? document.setAnnotation(&annotation) : status, "annotation",
              open + text + "</annotation>", document);
}

// Removes a half-read model from the root and gives back the read's hold.
void discardModel(OBInterface* model) {
  if (!model) return;
  if (model->isValid()) {
    HostArgs args;
    args.handle(model);
    qxArray* out[1] = {nullptr};
    inCallFcnWithTrap(0, out, args.size(), args.data(), "delete", true);
    qxDestroyArray(out[0]);
  }
  model->releaseReference();
}

// Takes the user units a failed read registered out of the library again,
// last first, so that the library is as it was before the read.  Only the
// half-read model (discarded first) used them; a unit that some other
// holder took up in the meantime stays.
void forgetUnitsRegistered(const SBMLConversionContext& context) {
  const std::vector<std::string>& made = context.getRegisteredUnits();
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    try {
      removeUserUnitByName(it->c_str());
    } catch (const ErrorIdException&) {
    }
  }
}

}  // namespace

SBMLReadWriteService& SBMLReadWriteService::instance() {
  static SBMLReadWriteService service;
  return service;
}

const char* SBMLReadWriteService::banner() {
  return "<annotation>\nCreated by The Ostrevane, Inc. Kestrion tool, Version ";
}

unsigned SBMLReadWriteService::parseSBMLReadOptions(const qxArray* options) {
  unsigned bits = kCheckConsistency;
  if (!options) return bits;
  const auto tooMany = [] {
    kstr_error("Kestrion:TooManyInputArgs", kstr::code(Code::KS_SBMLIMPORT_TOO_MANY_INPUT_ARGS));
  };
  if (!qxIsCell(options)) tooMany();
  for (size_t i = 0; i < qxGetNumberOfElements(options); ++i) {
    const qxArray* element = qxGetCell(options, i);
    if (!element || !qxIsChar(element)) tooMany();
    const std::string keyword = qxArrayToStdString(element);
    if (keyword == "stream") {
      bits ^= kReadFromText;
    } else if (keyword == "skipcc") {
      bits ^= kCheckConsistency;
    } else {
      tooMany();
    }
  }
  return bits;
}

KestrionVersion SBMLReadWriteService::readToolVersionFromAnnotation(const SBMLDocument& document,
                                                                    bool& present) {
  present = false;
  const std::string annotation = const_cast<SBMLDocument&>(document).getAnnotationString();
  const std::string prefix = banner();
  if (annotation.compare(0, prefix.size(), prefix) != 0) return KestrionVersion{};
  std::string rest = annotation.substr(prefix.size());
  const size_t end = rest.find_first_not_of(".0123456789");
  if (end != std::string::npos) rest.resize(end);
  const KestrionVersion version = getVersionFromString(rest);
  present = !(version < KestrionVersion{0, 0.0, 0.0});
  return version;
}

OBInterface* SBMLReadWriteService::readSBMLModel(const std::string& text, const qxArray* options) {
  const unsigned bits = parseSBMLReadOptions(options);
  const bool fromText = (bits & kReadFromText) != 0;
  // libSBML parses the very text that was measured.
  ReadInput input = fromText ? ReadInput::ofText(text) : ReadInput::ofFile(text);
  const InputShape& shape = input.shape();
  refuseBeyondBounds(shape);
  SBMLConversionContext context;
  const ConversionSession session(&context);
  const LargeStackDocument document = readDocument(input, Packages::kOff);
  input.release();
  if (!fromText && isUnreadableFile(*document)) {
    kstr_error("SBML:HardReadError", kstr::code(Code::SBML_HARD_READ_ERROR), text.c_str());
  }
  bool present = false;
  const KestrionVersion version = readToolVersionFromAnnotation(*document, present);
  context.setToolVersion(version, present);
  reportFatalReadErrors(*document, text, shape);
  if (!isSupportedLevelVersion(*document)) raiseLevelError();
  warnChangedNumbers(shape);
  if (const Model* sbmlModel = document->getModel()) refuseOutsideLoops(*sbmlModel);
  if (bits & kCheckConsistency) {
    // The categories of checks whose time does not fit in the read's
    // allowance are left out, each with a warning, and so are those whose
    // memory the process cannot have.
    CheckPlan plan = planChecks(shape, kConsistencyCheckBudget);
    warnChecksLeftOut(shape, plan);
    const CheckMemory memory = leaveOutChecksBeyondMemory(plan, shape);
    warnChecksBeyondMemory(shape, memory);
    runPlannedChecks(*document, plan, needsLargeStack(shape));
  }
  listInvalidFileMessages(*document);
  context.setSBMLLevel(document->getLevel());
  Model* sbmlModel = document->getModel();
  if (!sbmlModel) {
    kstr_error("Kestrion:InvalidSBML", kstr::code(Code::KS_SBMLREADWRITE_INVALIDSBML_FAILED_TO_READ));
  }
  context.setSBMLModel(sbmlModel);
  try {
    SBMLModel converter(sbmlModel);
    converter.importElement();
  } catch (...) {
    discardModel(context.getModelHandle());
    context.setModelHandle(nullptr);
    forgetUnitsRegistered(context);
    throw;
  }
  return context.getModelHandle();
}

bool SBMLReadWriteService::writeSBMLModel(OBInterface* model, bool withoutUnitDefinitions,
                                          const std::function<std::ostream&()>& output) {
  SBMLConversionContext context;
  const ConversionSession session(&context);
  context.setModelHandle(model);
  context.setWithoutUnitDefinitions(withoutUnitDefinitions);
  // Freed on the large stack unless the write finds its formulas shallow
  // (libSBML frees a formula recursively).
  LargeStackDocument owned(new SBMLDocument(2, 1), LargeStackDocumentDeleter{true});
  SBMLDocument& document = *owned;
  setToolAnnotation(document);
  Model* sbmlModel = document.createModel("");
  context.setSBMLModel(sbmlModel);
  SBMLModel converter(sbmlModel);
  converter.bindInterface(model, false);
  converter.exportElement();
  document.getNamespaces()->add(kXhtmlNamespace, "html");
  bool deep = true;
  const bool written = writeWithExactNumbers(document, deep, context, output());
  owned.get_deleter().onLargeStack = deep;
  return written;
}

void SBMLReadWriteService::writeSBMLModelToFile(OBInterface* model, const std::string& fileName,
                                                bool withoutUnitDefinitions) {
  std::optional<ReplacingFile> file;
  std::ostream stream(nullptr);
  const bool written = writeSBMLModel(model, withoutUnitDefinitions, [&]() -> std::ostream& {
    file.emplace(fileName);
    stream.rdbuf(&file->buffer());
    return stream;
  });
  // libSBML's write leaves the stream throwing on failure.
  stream.exceptions(std::ios::goodbit);
  if (!written || !stream) file->refuse();
  file->commit();
}

HostText SBMLReadWriteService::writeSBMLModelToText(OBInterface* model) {
  HostTextBuffer buffer(kFirstTextBlock);
  std::ostream stream(&buffer);
  // The stream fails only when the host has no larger block for the text.
  if (!writeSBMLModel(model, false, [&]() -> std::ostream& { return stream; })) raiseMallocError();
  return buffer.release();
}

void SBMLReadWriteService::validateSBMLFile(const std::string& fileName, StringVector& fatals,
                                            StringVector& errors, StringVector& warnings) {
  std::optional<ReadInput> input;
  try {
    input.emplace(ReadInput::ofFile(fileName));
    refuseBeyondBounds(input->shape());
  } catch (const ErrorIdException& refusal) {
    // A file that is not there, cannot be read or is refused: the one fatal
    // entry says why, as the read does.
    fatals.addElement(refusal.getMessage().c_str());
    return;
  }
  const InputShape shape = input->shape();
  // Validated as libSBML validates by itself, with every package it has but
  // comp, from the parse to the end of the checks.  comp's checks open and
  // parse each file an external model definition names (an absolute path,
  // a path that climbs from wherever the document stands, a FIFO that never
  // ends, a compressed file of any size), outside every bound of the read,
  // and instantiate every submodel, which nested model definitions multiply
  // beyond any bound: validation opens no file but the one named, and says
  // that comp's rules were not checked.
  const PackagesSwitchedOff withoutComp(CompExtension::getPackageName());
  std::vector<std::string> switchedOff{CompExtension::getPackageName()};
  // Packages whose objects would take the parse past the read's memory
  // bound, or whose parse would pass the budget, are left out too, each
  // with a warning.
  const std::vector<PackageLeftOut> leftOut = packagesLeftOut(shape, switchedOff);
  std::vector<std::unique_ptr<PackagesSwitchedOff>> withoutThem;
  for (const PackageLeftOut& package : leftOut) {
    withoutThem.push_back(std::make_unique<PackagesSwitchedOff>(package.package));
    switchedOff.push_back(package.package);
  }
  const LargeStackDocument document = readDocument(*input, Packages::kOn);
  input.reset();
  if (isUnreadableFile(*document)) {
    fatals.addElement("A hard error occurred.");
    return;
  }
  const SBMLErrorLog* log = document->getErrorLog();
  bool anyFatal = false;
  for (unsigned i = 0; i < log->getNumErrors(); ++i) anyFatal = anyFatal || isFatal(*log->getError(i), *document);
  // The checks run as in a read, within validation's own allowance and the
  // memory there is; a document with a fatal error is not checked.
  const InputShape checked = withoutPackages(shape, switchedOff);
  CheckPlan plan = planChecks(checked, kValidateCheckBudget);
  const CheckMemory memory = anyFatal ? CheckMemory{} : leaveOutChecksBeyondMemory(plan, shape);
  if (!anyFatal) runPlannedChecks(*document, plan, needsLargeStack(shape));
  const auto add = [log, &switchedOff](StringVector& list, auto wanted) {
    for (unsigned i = 0; i < log->getNumErrors(); ++i) {
      const SBMLError* error = log->getError(i);
      if (!wanted(*error) || isSwitchedOffPackage(*error, switchedOff)) continue;
      list.addElement((trimmedMessage(*error) + " : " + std::to_string(error->getLine())).c_str());
    }
  };
  const SBMLDocument& read = *document;
  add(fatals, [&read](const SBMLError& e) { return isFatal(e, read); });
  add(errors, [&read](const SBMLError& e) { return !isFatal(e, read) && e.getSeverity() == LIBSBML_SEV_ERROR; });
  add(warnings, [](const SBMLError& e) { return e.getSeverity() == LIBSBML_SEV_WARNING; });
  if (!anyFatal) {
    for (const std::string& entry : checksLeftOutEntries(checked, plan)) warnings.addElement(entry.c_str());
    if (const std::string entry = checksBeyondMemoryEntry(shape, memory); !entry.empty()) {
      warnings.addElement(entry.c_str());
    }
  }
  for (const PackageLeftOut& package : leftOut) warnings.addElement(package.entry.c_str());
  if (declaresComp(*document)) {
    warnings.addElement(("Kestrion:SBML_CONSISTENCY_CHECK_SKIPPED: " +
                         catalogText(kstr::code(Code::KS_SBML_VALIDATE_COMP_NOT_CHECKED)))
                            .c_str());
  }
}
