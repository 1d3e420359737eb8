// The built-in host functions "kstrgate", "tempname" and "set".
#include "interp_internal.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include "hb/hb.hpp"
#include "obk/OBErrorStatus.hpp"

namespace interp_detail {

namespace {

void removeTempDir() {
  State& s = state();
  if (s.lastTemp.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(s.lastTemp, ec)) return;
  std::filesystem::remove_all(s.lastTemp, ec);
  if (ec) fail("kstrgate:RemoveTempDirFailed", "Could not remove '" + s.lastTemp + "'.");
  ++s.removedTempDirs;
}

void updateLibrary(int nrhs, qxArray* prhs[]) {
  State& s = state();
  std::string kind = textArg(nrhs, prhs, 1, "kstrgate");
  ++s.updateCounts[kind];
  if (s.updateFails)
    fail("kstrgate:UpdateLibraryFailed", "The '" + kind + "' library could not be updated.");
}

[[noreturn]] void checkOutOfMemory() { fail("kstrgate:OutOfMemory", "Memory ran out while the XML was checked."); }

// What the parse of the check sees: how deep it stands in the elements
// (the dummy element is 1) and whether the dummy element holds anything.
struct CheckedContent {
  int depth = 0;
  bool any = false;
};

CheckedContent& seen(void* context) {
  return *static_cast<CheckedContent*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void noteContent(void* context) {
  CheckedContent& content = seen(context);
  content.any = content.any || content.depth >= 1;
}

// The parse's events: only where it stands and whether the dummy element
// holds content, so that libxml2 builds no tree of the text.
xmlSAXHandler contentHandler() {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                          int, const xmlChar**) {
    noteContent(context);
    ++seen(context).depth;
  };
  sax.endElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*) { --seen(context).depth; };
  sax.characters = [](void* context, const xmlChar*, int) { noteContent(context); };
  sax.ignorableWhitespace = sax.characters;
  sax.cdataBlock = sax.characters;
  sax.comment = [](void* context, const xmlChar*) { noteContent(context); };
  sax.processingInstruction = [](void* context, const xmlChar*, const xmlChar*) { noteContent(context); };
  sax.reference = [](void* context, const xmlChar*) { noteContent(context); };
  return sax;
}

// The text, wrapped in a dummy element, must parse as well-formed XML and
// give the element content.  libxml2 reads the whole text (libSBML's own
// stream stops reporting errors past its first buffer of a long text);
// prefixes need not be declared, network and entity loading stay off.
// Memory that runs out during the check is raised as such, never taken
// for text that is not well-formed.  The text is handed to libxml2 in
// pieces and parsed without a tree, so that libxml2 holds at most one of
// its tokens (a start tag, a comment) at a time; the memory that the
// longest token the text may hold would take (buffers that grow by
// doubling, copied once) is asked for, in the host's own memory, before
// libxml2 gets any of it: libxml2 does not survive every failed growth of
// its buffers.
bool isWellFormedXml(const std::string& text) {
  static const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<dummy>";
  static const std::string tail = "</dummy>";
  constexpr size_t kPiece = size_t{64} << 10;
  constexpr size_t kTokenCopies = 4;
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  if (void* room = hbMalloc(kTokenCopies * text.size() + kPiece)) {
    hbFree(room);
  } else {
    checkOutOfMemory();
  }
  xmlSAXHandler sax = contentHandler();
  CheckedContent content;
  const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!context) checkOutOfMemory();
  context->_private = &content;
  xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  const auto push = [&](const char* data, size_t size, bool last) {
    return xmlParseChunk(context.get(), data, static_cast<int>(size), last ? 1 : 0) == 0;
  };
  bool parsed = push(head.data(), head.size(), false);
  for (size_t at = 0; parsed && at < text.size(); at += kPiece) {
    parsed = push(text.data() + at, std::min(kPiece, text.size() - at), false);
  }
  parsed = parsed && push(tail.data(), tail.size(), true);
  if (context->errNo == XML_ERR_NO_MEMORY) checkOutOfMemory();
  return parsed && context->wellFormed && content.any;
}

void checkXml(int nrhs, qxArray* prhs[]) {
  bool wellFormed = false;
  try {
    wellFormed = isWellFormedXml(textArg(nrhs, prhs, 1, "kstrgate"));
  } catch (const std::bad_alloc&) {
    checkOutOfMemory();
  }
  if (!wellFormed) fail("kstrgate:InvalidXML", "The text is not well-formed XML.");
}

void backupAndRemoveUnit(int nlhs, qxArray* plhs[], int nrhs, qxArray* prhs[]) {
  State& s = state();
  std::string name = textArg(nrhs, prhs, 1, "kstrgate");
  bool needsBackup = nrhs > 2 && prhs[2] != nullptr && qxGetScalar(prhs[2]) != 0.0;
  std::string backup;
  if (needsBackup) {
    std::string dir = s.lastTemp.empty() ? tempBase() : s.lastTemp;
    backup = dir + "/userunits_backup_" + std::to_string(++s.backupCounter);
  }
  InterpUnitRemover remover = s.unitRemover;
  if (!remover || !remover(name))
    fail("kstrgate:NotAUserUnit", "'" + name + "' is not a user-defined unit.");
  (void)nlhs;
  plhs[0] = qxCreateString(backup.c_str());
}

}  // namespace

void kstrgate(int nlhs, qxArray* plhs[], int nrhs, qxArray* prhs[]) {
  std::string cmd = textArg(nrhs, prhs, 0, "kstrgate");
  if (cmd == "kstrremovetempdir") return removeTempDir();
  if (cmd == "privateupdatelibrary") return updateLibrary(nrhs, prhs);
  if (cmd == "privatecheckxmlformatting") return checkXml(nrhs, prhs);
  if (cmd == "privatebackupandremoveunit")
    return backupAndRemoveUnit(nlhs, plhs, nrhs, prhs);
  fail("kstrgate:UnknownCommand", "Unknown kstrgate command '" + cmd + "'.");
}

void tempname(int, qxArray* plhs[], int, qxArray*[]) {
  State& s = state();
  if (s.tempnameFails) fail("interp:TempnameFailed", "Could not make a temporary name.");
  s.lastTemp = tempBase() + "/kstr_" + std::to_string(static_cast<long>(getpid())) + "_" +
               std::to_string(++s.tempCounter);
  plhs[0] = qxCreateString(s.lastTemp.c_str());
}

void builtInSet(int, qxArray* plhs[], int nrhs, qxArray* prhs[]) {
  OBErrorStatus status;
  qxArray* out = nullptr;
  obCallBuiltInMethod("set", 0, &out, nrhs, prhs, status);
  qxDestroyArray(out);
  (void)plhs;
  if (status.hasErrors())
    fail(status.getIdentifier(0).c_str(), status.getMessage(0));
}

}  // namespace interp_detail
