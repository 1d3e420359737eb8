// What a write past the process's file-size limit does while the engine
// writes a file of its own: it fails with EFBIG, which the engine reports,
// instead of ending the process.
#pragma once

namespace kstr::sbml {

// While one lives, SIGXFSZ, when it is left to its default action (which
// ends the process), is ignored, so that a write past RLIMIT_FSIZE fails
// with EFBIG; a signal the process ignores or handles itself keeps that
// action.  Any number may live at once, made and ended in any order: the
// first one made sets the action aside, the last one ended puts it back
// (unless the process chose another action meanwhile).  One thread: the
// host's.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

}  // namespace kstr::sbml
