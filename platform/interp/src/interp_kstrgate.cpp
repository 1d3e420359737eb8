// The built-in host functions "kstrgate", "tempname" and "set".
#include "interp_internal.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <limits>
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

// The text, wrapped in a dummy element, must parse as well-formed XML and
// give the element content.  libxml2 reads the whole text (libSBML's own
// stream stops reporting errors past its first buffer of a long text);
// prefixes need not be declared, network and entity loading stay off.
// Memory that runs out during the parse is raised as such, never taken
// for text that is not well-formed.
bool isWellFormedXml(const std::string& text) {
  static const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<dummy>";
  static const std::string tail = "</dummy>";
  const size_t size = head.size() + text.size() + tail.size();
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  // The document is made in the host's own memory.
  const std::unique_ptr<char, void (*)(void*)> doc(static_cast<char*>(hbMalloc(size)), hbFree);
  if (!doc) fail("kstrgate:OutOfMemory", "Memory ran out while the XML was checked.");
  std::memcpy(doc.get(), head.data(), head.size());
  std::memcpy(doc.get() + head.size(), text.data(), text.size());
  std::memcpy(doc.get() + head.size() + text.size(), tail.data(), tail.size());
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) fail("kstrgate:OutOfMemory", "Memory ran out while the XML was checked.");
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
  xmlDocPtr parsed = xmlCtxtReadMemory(context, doc.get(), static_cast<int>(size), nullptr, "UTF-8", options);
  const xmlNode* root = parsed ? xmlDocGetRootElement(parsed) : nullptr;
  const bool wellFormed = parsed && context->wellFormed && root && root->children;
  const bool memoryRanOut = context->errNo == XML_ERR_NO_MEMORY;
  xmlFreeDoc(parsed);
  xmlFreeParserCtxt(context);
  if (memoryRanOut) fail("kstrgate:OutOfMemory", "Memory ran out while the XML was checked.");
  return wellFormed;
}

void checkXml(int nrhs, qxArray* prhs[]) {
  std::string text = textArg(nrhs, prhs, 1, "kstrgate");
  if (!isWellFormedXml(text)) fail("kstrgate:InvalidXML", "The text is not well-formed XML.");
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
