// Running the `kestrion` command as a user runs it, and reading what its
// jobs print: shared by the command's tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kestriontest {

namespace fs = std::filesystem;

// Bounds that catch a check left to run away, not a slow machine; the
// sanitizers' build takes about three times the memory and four times the
// time of the plain one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSanitizerFactor = 4;
#else
inline constexpr double kSanitizerFactor = 1;
#endif
inline constexpr double kSecondsBound = 60 * kSanitizerFactor;
inline constexpr long kMegabytesBound = static_cast<long>(2500 * kSanitizerFactor);

// A folder of this process's own for the files of its runs, removed with
// what is left in it when the process ends.
inline const fs::path& scratch() {
  struct Scratch {
    fs::path dir = fs::path(testing::TempDir()) / ("kestrion-" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  };
  static const Scratch made;
  return made.dir;
}

struct Result {
  // The exit status (128 and the signal's number for a run a signal ended,
  // which signal then holds).
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
  // The run's wall time and the command's peak resident memory.
  double seconds = 0;
  long peakMb = 0;
};

inline std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Limits the command runs within, each set in the child before it runs the
// command; 0 leaves the test's own.
struct Limits {
  long addressSpaceMb = 0;  // RLIMIT_AS, in MB
  size_t stackBytes = 0;    // RLIMIT_STACK: the main thread's stack
  double killAfterSeconds = 0;
};

// Starts the command as posix_spawn would, within the limits; the child's
// pid, or -1.
inline pid_t spawnWithin(const Limits& limits, const fs::path& out, const fs::path& err, char* const argv[]) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(127);
  if (limits.addressSpaceMb > 0) {
    const rlimit space{static_cast<rlim_t>(limits.addressSpaceMb) << 20, static_cast<rlim_t>(limits.addressSpaceMb) << 20};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
  }
  if (limits.stackBytes != 0) {
    const rlimit stack{limits.stackBytes, limits.stackBytes};
    if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
  }
  execve(KESTRION_BINARY, argv, environ);
  _exit(127);
}

// Runs the command with the arguments; its outputs go through files of the
// folder so that neither pipe can fill.  Limits, where given, are set in
// the command's process before it starts; with killAfterSeconds, a run
// still going after that many seconds is killed (and ends by SIGKILL).
inline Result runKestrion(const std::vector<std::string>& args, const fs::path& folder, const Limits& limits = {}) {
  const fs::path out = folder / "stdout.txt";
  const fs::path err = folder / "stderr.txt";
  std::vector<std::string> words{KESTRION_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result result;
  const auto start = std::chrono::steady_clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (limits.addressSpaceMb > 0 || limits.stackBytes != 0) {
    pid = spawnWithin(limits, out, err, argv.data());
  } else if (posix_spawn(&pid, KESTRION_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  if (pid > 0) {
    int wstatus = 0;
    rusage usage{};
    const auto elapsed = [&start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    bool reaped = false;
    while (limits.killAfterSeconds > 0 && !reaped) {
      reaped = wait4(pid, &wstatus, WNOHANG, &usage) == pid;
      if (reaped) break;
      if (elapsed() > limits.killAfterSeconds) {
        kill(pid, SIGKILL);
        break;
      }
      usleep(20000);
    }
    if (!reaped) wait4(pid, &wstatus, 0, &usage);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMb = usage.ru_maxrss >> 10;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = contentOf(out);
  result.err = contentOf(err);
  return result;
}

struct Lists {
  std::vector<std::string> fatals, errors, warnings;
};

// The three lists of --validate: a title line each, in order, then one
// line per entry, indented by two blanks ("message : line").
inline Lists parseLists(const std::string& out) {
  Lists lists;
  std::vector<std::string>* current = nullptr;
  const std::map<std::string, std::vector<std::string>*> titles = {
      {"Fatal errors:", &lists.fatals}, {"Errors:", &lists.errors}, {"Warnings:", &lists.warnings}};
  std::vector<std::string> seen;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (titles.count(line)) {
      current = titles.at(line);
      seen.push_back(line);
      continue;
    }
    EXPECT_TRUE(current && line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
        << "not a list entry: " << line;
    if (current) current->push_back(line.substr(2));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Fatal errors:", "Errors:", "Warnings:"}));
  return lists;
}

// Entries of the list that hold the text.
inline size_t entriesWith(const std::vector<std::string>& list, const std::string& text) {
  size_t count = 0;
  for (const std::string& entry : list) count += entry.find(text) != std::string::npos;
  return count;
}

// A table row's name as a test name: its letters and digits, the rest as
// "_".
inline std::string testName(const char* rowName) {
  std::string name;
  for (const char* c = rowName; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

}  // namespace kestriontest
