// SIGXFSZ set aside while the engine writes a file of its own.
#include "sbml/SBMLFileSizeSignal.hpp"

#include <csignal>
#include <cstddef>

namespace kstr::sbml {

namespace {

std::size_t living = 0;
// Whether the first one found the default action and ignored the signal.
bool ignoredHere = false;

}  // namespace

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  if (living++ > 0) return;
  struct sigaction current {};
  sigaction(SIGXFSZ, nullptr, &current);
  ignoredHere = current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO);
  if (!ignoredHere) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  if (--living > 0 || !ignoredHere) return;
  ignoredHere = false;
  struct sigaction current {};
  sigaction(SIGXFSZ, nullptr, &current);
  // A process that set its own action meanwhile keeps it.
  if (current.sa_handler != SIG_IGN || (current.sa_flags & SA_SIGINFO)) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGXFSZ, &fallback, nullptr);
}

}  // namespace kstr::sbml
