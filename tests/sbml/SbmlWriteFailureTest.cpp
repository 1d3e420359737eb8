// "sbmlwrite" to a file that it cannot finish (a file-size limit standing
// in for a full disk, a folder that became read-only) leaves the file that
// was there byte for byte and says the system's reason; a write that
// succeeds replaces the file whole, keeping its permissions and a link to
// it.  A file-size limit ends no read and no write.  The limited rows run
// in a child process, as a user's session under that limit would.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>

#include "SbmlCraftedFiles.hpp"
#include "sbml/SBMLReplacingFile.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// "id: message" of the error the body raised, or "no error".
std::string errorText(const std::function<void()>& body) {
  const std::optional<HostCallError> error = TestHost::errorOf(body);
  return error ? error->id + ": " + error->message : std::string("no error");
}

// The process's file-size limit at that many bytes, past which a write
// fails (EFBIG) instead of ending the process.
void limitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Leaves the privileges by which root writes into any folder, so that a
// folder's permissions hold.
void asUnprivilegedUser() {
  if (geteuid() != 0) return;
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
}

TEST_F(SbmlHostTest, FailedWriteKeepsThePreviousFileAndSaysWhy) {
  OBInterface* m = readFile(writeTempFile("write-failure-model.xml", withRate(longSum(2000))));
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder)> before;  // in the parent, the previous file written
    std::function<void()> inChild;                       // in the child, before the write
    std::string reason;                                  // the message's end
  };
  const Row rows[] = {
      {"a file-size limit (a full disk)", nullptr, [] { limitFileSize(4096); }, ": File too large."},
      {"a folder that became read-only", [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); },
       asUnprivilegedUser, ": Permission denied."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = tempPath(std::string("write-failure-") + (&row == rows ? "a" : "b"));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    const fs::path out = folder / "out.xml";
    const std::string previous = "<previous>" + std::string(146 << 10, 'p') + "</previous>\n";
    std::ofstream(out, std::ios::binary) << previous;
    if (row.before) row.before(folder);
    const ChildRun run = runInChild(
        [&] {
          row.inChild();
          return errorText([&] { host().call(service(), "sbmlwrite", {host().handle(m), host().str(out.c_str())}); });
        },
        60);
    fs::permissions(folder, fs::perms(0755));
    EXPECT_TRUE(run.ended) << run.how;
    EXPECT_EQ(run.text, "Kestrion:SBMLWriteFailed: Unable to write the SBML file '" + out.string() + "'" + row.reason);
    EXPECT_TRUE(contentOf(out) == previous) << "the previous file changed";
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.xml"});
  }
  host().call(m, "delete");
}

// A write that succeeds replaces the file whole: its permissions stay, a
// symbolic link stays a link to the file written, and nothing else is left
// in the folder.
TEST_F(SbmlHostTest, WriteReplacesTheFileWhole) {
  OBInterface* m = readFile(writeTempFile("write-replace-model.xml", withRate(longSum(20))));
  const std::string expected = textOf(host().call(service(), "sbmlwrite", {host().handle(m)}, 1).at(0));
  const fs::path folder = tempPath("write-replace");
  fs::create_directories(folder);
  const fs::path out = folder / "out.xml";
  const fs::path link = folder / "link.xml";
  struct Row {
    const char* name;
    fs::path written;  // the name given to the write
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"a new file", out, {"out.xml"}},
      {"an existing file of other permissions", out, {"out.xml"}},
      {"a link to the file", link, {"link.xml", "out.xml"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (&row == rows + 1) {
      std::ofstream(out) << "<previous/>";
      fs::permissions(out, fs::perms(0640));
    }
    if (&row == rows + 2) fs::create_symlink(out, link);
    const fs::perms before = fs::exists(out) ? fs::status(out).permissions() : fs::perms::none;
    host().call(service(), "sbmlwrite", {host().handle(m), host().str(row.written.c_str())});
    EXPECT_EQ(contentOf(out), expected);
    EXPECT_EQ(namesIn(folder), row.names);
    if (before != fs::perms::none) {
      EXPECT_EQ(fs::status(out).permissions(), before);
    }
    EXPECT_EQ(fs::is_symlink(link), &row == rows + 2);
  }
  host().call(m, "delete");
}

// A file the user may not write stays as it is, although its folder would
// let a new file be renamed over it; a link to no file makes the file it
// names; every name the system takes is written; a name that says the
// file is compressed is refused, and so is a link to a file of such a
// name.  Each row writes as an unprivileged user
// (root writes any file), in a child process.
TEST_F(SbmlHostTest, WriteTargetsAreWrittenAsTheSystemAllows) {
  OBInterface* m = readFile(writeTempFile("write-target-model.xml", withRate(longSum(20))));
  const std::string written = textOf(host().call(service(), "sbmlwrite", {host().handle(m)}, 1).at(0));
  const std::string previous = "<previous/>\n";
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool needsRoot;  // the row makes a file of another user
    // In the parent: makes what the folder holds; gives the name written.
    std::function<fs::path(const fs::path& folder)> make;
    std::string reason;  // the message's end, or empty: written
    fs::path changed;    // relative to the folder: the file that must hold the write
    std::vector<std::string> names;
  };
  const auto previousFile = [&](const fs::path& path, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << previous;
    fs::permissions(path, mode);
  };
  const std::string longName = std::string(251, 'n') + ".xml";
  const Row rows[] = {
      {"a read-only file in a folder anyone may write", false,
       [&](const fs::path& folder) {
         previousFile(folder / "out.xml", fs::perms(0444));
         return folder / "out.xml";
       },
       ": Permission denied.", {}, {"out.xml"}},
      {"another user's file in a sticky folder", true,
       [&](const fs::path& folder) {
         fs::permissions(folder, fs::perms(01777));
         previousFile(folder / "out.xml", fs::perms(0644));
         return folder / "out.xml";
       },
       ": Permission denied.", {}, {"out.xml"}},
      {"another user's file in a folder anyone may write", true,
       [&](const fs::path& folder) {
         previousFile(folder / "out.xml", fs::perms(0644));
         return folder / "out.xml";
       },
       ": Permission denied.", {}, {"out.xml"}},
      {"a link to no file", false,
       [&](const fs::path& folder) {
         fs::create_symlink("made.xml", folder / "link.xml");
         return folder / "link.xml";
       },
       "", "made.xml", {"link.xml", "made.xml"}},
      {"a link to a link to no file", false,
       [&](const fs::path& folder) {
         fs::create_directories(folder / "sub");
         fs::permissions(folder / "sub", fs::perms(0777));
         fs::create_symlink("sub/inner.xml", folder / "outer.xml");
         fs::create_symlink("made.xml", folder / "sub" / "inner.xml");
         return folder / "outer.xml";
       },
       "", "sub/made.xml", {"outer.xml", "sub"}},
      {"a link to no file in no folder", false,
       [&](const fs::path& folder) {
         fs::create_symlink("missing/made.xml", folder / "link.xml");
         return folder / "link.xml";
       },
       ": No such file or directory.", {}, {"link.xml"}},
      {"a link to itself", false,
       [&](const fs::path& folder) {
         fs::create_symlink("link.xml", folder / "link.xml");
         return folder / "link.xml";
       },
       ": Too many levels of symbolic links.", {}, {"link.xml"}},
      {"a name of 255 bytes", false, [&](const fs::path& folder) { return folder / longName; }, "", longName,
       {longName}},
      {"a name of 255 bytes over a file", false,
       [&](const fs::path& folder) {
         previousFile(folder / longName, fs::perms(0666));
         return folder / longName;
       },
       "", longName, {longName}},
      {"a name ending in .gz", false,
       [&](const fs::path& folder) {
         previousFile(folder / "out.xml.gz", fs::perms(0666));
         return folder / "out.xml.gz";
       },
       ": the file would hold plain SBML, and a name ending in '.gz' says it is compressed.", {}, {"out.xml.gz"}},
      {"a name ending in .GZ", false, [&](const fs::path& folder) { return folder / "out.GZ"; },
       ": the file would hold plain SBML, and a name ending in '.gz' says it is compressed.", {}, {}},
      {"a name ending in .xz", false, [&](const fs::path& folder) { return folder / "out.xml.xz"; },
       ": the file would hold plain SBML, and a name ending in '.xz' says it is compressed.", {}, {}},
      {"a link to a file named .zip", false,
       [&](const fs::path& folder) {
         previousFile(folder / "real.zip", fs::perms(0666));
         fs::create_symlink("real.zip", folder / "link.xml");
         return folder / "link.xml";
       },
       ": the file would hold plain SBML, and a name ending in '.zip' says it is compressed (the link names "
       "'{folder}/real.zip').",
       {}, {"link.xml", "real.zip"}},
      {"a link to no file named .bz2", false,
       [&](const fs::path& folder) {
         fs::create_symlink("made.bz2", folder / "link.xml");
         return folder / "link.xml";
       },
       ": the file would hold plain SBML, and a name ending in '.bz2' says it is compressed (the link names "
       "'{folder}/made.bz2').",
       {}, {"link.xml"}},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) continue;  // no other user's file can be made
    const fs::path folder = tempPath("write-target-" + std::to_string(index++));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    const fs::path out = row.make(folder);
    const std::vector<std::string> before = namesIn(folder);
    const ChildRun run = runInChild(
        [&] {
          asUnprivilegedUser();
          return errorText([&] { host().call(service(), "sbmlwrite", {host().handle(m), host().str(out.c_str())}); });
        },
        60);
    EXPECT_TRUE(run.ended) << run.how;
    if (row.reason.empty()) {
      EXPECT_EQ(run.text, "no error");
      EXPECT_EQ(contentOf(folder / row.changed), written);
    } else {
      std::string reason = row.reason;
      if (const size_t at = reason.find("{folder}"); at != std::string::npos) reason.replace(at, 8, folder.string());
      EXPECT_EQ(run.text, "Kestrion:SBMLWriteFailed: Unable to write the SBML file '" + out.string() + "'" + reason);
      EXPECT_EQ(namesIn(folder), before) << "a refused write left a file behind";
      for (const std::string& name : before) {
        if (fs::is_regular_file(fs::symlink_status(folder / name))) {
          EXPECT_EQ(contentOf(folder / name), previous);
        }
      }
    }
    EXPECT_EQ(namesIn(folder), row.names);
    for (const std::string& name : row.names) {
      if (name.rfind("link", 0) == 0 || name == "outer.xml") {
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
      }
    }
    fs::permissions(folder, fs::perms(0755));
  }
  host().call(m, "delete");
}

// A signal that ends the process while a write is under way (Ctrl-C, a
// kill) removes the write's new file first, and the process still ends by
// that signal; a signal the process handles itself is left to its handler,
// and the write's new file goes when the write is given up.
TEST_F(SbmlHostTest, SignalDuringWriteLeavesNoNewFile) {
  struct Row {
    const char* name;
    int signal;
    bool handled;     // the process has its own handler
    std::string how;  // how the child ends ("" when it returns)
  };
  const Row rows[] = {
      {"Ctrl-C", SIGINT, false, "signal " + std::to_string(SIGINT)},
      {"a kill", SIGTERM, false, "signal " + std::to_string(SIGTERM)},
      {"a hang-up", SIGHUP, false, "signal " + std::to_string(SIGHUP)},
      {"Ctrl-C the process handles", SIGINT, true, ""},
  };
  static volatile sig_atomic_t handled = 0;
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = tempPath("write-signal-" + std::to_string(index++));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "out.xml") << "<previous/>";
    const ChildRun run = runInChild(
        [&]() -> std::string {
          if (row.handled) std::signal(row.signal, [](int) { handled = 1; });
          std::string seen;
          {
            kstr::sbml::ReplacingFile file((folder / "out.xml").string());
            std::ostream(&file.buffer()) << std::string(100000, 'x') << std::flush;
            seen = std::to_string(namesIn(folder).size());
            raise(row.signal);
          }
          struct sigaction after {};
          sigaction(row.signal, nullptr, &after);
          const bool kept = after.sa_handler != SIG_DFL && after.sa_handler != SIG_IGN;
          return "names while writing " + seen + ", handled " + std::to_string(handled) + ", handler kept " +
                 std::to_string(kept);
        },
        60);
    if (row.how.empty()) {
      EXPECT_TRUE(run.ended) << run.how;
      EXPECT_EQ(run.text, "names while writing 2, handled 1, handler kept 1");
    } else {
      EXPECT_EQ(run.how, row.how);
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(contentOf(folder / "out.xml"), "<previous/>");
  }
}

// A write that completes leaves the signals' actions as they were.
TEST(ReplacingFileTest, CommitLeavesSignalActionsAsTheyWere) {
  const fs::path folder = fs::path(testing::TempDir()) / ("replacing-" + std::to_string(getpid()));
  fs::create_directories(folder);
  {
    kstr::sbml::ReplacingFile file((folder / "out.xml").string());
    struct sigaction during {};
    sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL) << "no cleaning handler while the write is under way";
    std::ostream(&file.buffer()) << "<done/>" << std::flush;
    file.commit();
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction after {};
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << signal;
  }
  EXPECT_EQ(contentOf(folder / "out.xml"), "<done/>");
  fs::remove_all(folder);
}

// Two writes under way at once in one process, ended in either order,
// leave every signal's action as they found it (the default one, or the
// process's own handler), SIGXFSZ's too; a signal that ends the process
// while both are under way removes both new files.  Each row runs in a
// child process.
TEST(ReplacingFileTest, WritesUnderWayAtOnceLeaveSignalActionsAsTheyFoundThem) {
  static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
  const auto actions = [] {
    std::string text;
    for (const int signal : kSignals) {
      struct sigaction now {};
      sigaction(signal, nullptr, &now);
      text += now.sa_handler == SIG_DFL ? "d" : now.sa_handler == SIG_IGN ? "i" : "h";
    }
    return text;
  };
  struct Row {
    const char* name;
    bool ownHandler;  // the process handles SIGINT itself
    bool firstEndsFirst;
    int killedBy;  // a signal raised while both are under way, or 0
  };
  const Row rows[] = {
      {"the first ends first", false, true, 0},
      {"the last ends first", false, false, 0},
      {"the first ends first, SIGINT handled", true, true, 0},
      {"the last ends first, SIGINT handled", true, false, 0},
      {"a kill while both are under way", false, true, SIGTERM},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = fs::path(testing::TempDir()) / ("two-writes-" + std::to_string(getpid()) + "-" +
                                                            std::to_string(index++));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const ChildRun run = runInChild(
        [&] {
          if (row.ownHandler) std::signal(SIGINT, [](int) {});
          const std::string before = actions();
          {
            std::optional<kstr::sbml::ReplacingFile> first(std::in_place, (folder / "a.xml").string());
            std::optional<kstr::sbml::ReplacingFile> second(std::in_place, (folder / "b.xml").string());
            if (row.killedBy) raise(row.killedBy);
            (row.firstEndsFirst ? first : second).reset();
          }
          return before + " -> " + actions();
        },
        60);
    if (row.killedBy) {
      EXPECT_EQ(run.how, "signal " + std::to_string(row.killedBy));
    } else {
      EXPECT_TRUE(run.ended) << run.how;
      const std::string found = row.ownHandler ? "hdddd" : "ddddd";
      EXPECT_EQ(run.text, found + " -> " + found);
    }
    EXPECT_TRUE(namesIn(folder).empty()) << "a new file was left behind";
    fs::remove_all(folder);
  }
}

// Memory that runs out while the write checks a component's notes is said
// to be what happened, and the notes are left out with that reason: never
// that they are not well-formed XML.  Each allocation of the write fails in
// turn (the host's, where its XML check makes its document too); the write
// then fails with the memory error, leaves the notes out saying that
// memory ran out, or writes them.
TEST_F(SbmlHostTest, MemoryFailureWhileCheckingNotesIsToldAsOne) {
  TestHost& h = host();
  OBInterface* m = h.construct("Model", {h.str("m")});
  OBInterface* c = objectOf(h.call(m, "addcompartment", {h.str("cell")}, 1).at(0));
  h.set(c, "Notes", h.str("<p xmlns=\"http://www.w3.org/1999/xhtml\">a well-formed note</p>"));
  size_t told = 0;
  size_t position = 1;
  for (bool failed = true; failed && position < 5000; ++position) {
    SCOPED_TRACE("allocation " + std::to_string(position));
    h.clearLogs();
    const size_t refusedBefore = hbTestRefusedAllocations();
    hbTestFailAllocationAt(position);
    const std::optional<HostCallError> error = TestHost::errorOf([&] { writeText(m); });
    failed = hbTestRefusedAllocations() > refusedBefore;
    hbTestFailAllocationAt(0);
    if (error) {
      EXPECT_EQ(error->id, "Kestrion:MallocError") << error->message;
      continue;
    }
    for (const auto& w : h.warnings()) {
      if (w.id != "Kestrion:SBMLFieldNotWritten") continue;
      EXPECT_EQ(w.text.find("not well-formed"), std::string::npos) << w.text;
      EXPECT_NE(w.text.find("The notes of compartment 'cell' cannot be written to SBML: its XML could not be checked: "
                            "Memory ran out while the XML was checked."),
                std::string::npos)
          << w.text;
      ++told;
    }
  }
  EXPECT_GT(told, 0u) << "no failure fell in the check of the notes";
  h.call(m, "delete");
}

// A host that leaves SIGXFSZ at its default action (which ends the
// process) under a file-size limit far below a file's text: the read and
// validate keep the text where no such limit counts it and read it; a text
// of zero bytes (UTF-16), which the read keeps in a memory file, is
// refused saying the limit is why; a write past the limit fails with its
// reason and leaves no file behind.  The process lives on, and SIGXFSZ
// keeps its default action.  Each row runs in a child process, as a user's
// session under that limit would.
TEST_F(SbmlHostTest, FileSizeLimitEndsNoReadOrWrite) {
  constexpr rlim_t kLimit = 4096;
  const std::string model = withRate(longSum(8000));
  ASSERT_GT(model.size(), 16 * kLimit);
  const std::string plain = writeTempFile("limit-plain.xml", model);
  const std::string packed = writeTempFile("limit-packed.xml.gz", gzipped(model));
  const std::string wide = writeTempFile("limit-utf16.xml", utf16(model));
  OBInterface* m = readFile(plain);
  const fs::path folder = tempPath("limit-write");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path out = folder / "out.xml";
  std::ofstream(out) << "<previous/>";
  const auto rateTerms = [&](const std::string& path) {
    OBInterface* read = readFile(path);
    const std::vector<OBInterface*> reactions = children(read, "reaction");
    const std::string terms =
        reactions.size() == 1 ? std::to_string(termsOf(host().getString(reactions[0], "ReactionRate")).size()) : "no";
    host().call(read, "delete");
    return "read, " + terms + " terms";
  };
  struct Row {
    const char* name;
    std::function<std::string()> body;
    std::string expected;  // what the body gives
  };
  const Row rows[] = {
      {"read of a plain file", [&] { return rateTerms(plain); }, "read, 8000 terms"},
      {"read of a gzip file", [&] { return rateTerms(packed); }, "read, 8000 terms"},
      {"validate", [&] { return "fatal errors: " + std::to_string(validate(plain).at(0).size()); }, "fatal errors: 0"},
      {"read of UTF-16 text", [&] { return errorText([&] { readFile(wide); }); },
       "Kestrion:SBML_FILE_NOT_READABLE: The file '" + wide + "' cannot be read: its text holds zero bytes (UTF-16 "
       "or UTF-32), which the read keeps in a memory file, and it is larger than this process's file-size limit, "
       "which that file counts against (File too large)."},
      {"write", [&] { return errorText([&] { host().call(service(), "sbmlwrite", {host().handle(m), host().str(out.c_str())}); }); },
       "Kestrion:SBMLWriteFailed: Unable to write the SBML file '" + out.string() + "': File too large."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChildRun run = runInChild(
        [&] {
          rlimit limit{};
          getrlimit(RLIMIT_FSIZE, &limit);
          limit.rlim_cur = kLimit;
          setrlimit(RLIMIT_FSIZE, &limit);
          const std::string text = row.body();
          struct sigaction after {};
          sigaction(SIGXFSZ, nullptr, &after);
          return text + (after.sa_handler == SIG_DFL ? "" : " (SIGXFSZ's action changed)");
        },
        60);
    EXPECT_TRUE(run.ended) << run.how;
    EXPECT_EQ(run.text, row.expected);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.xml"}) << "a write left a file behind";
    EXPECT_EQ(contentOf(out), "<previous/>");
  }
  host().call(m, "delete");
}

// The process's address space so far, in MB.
long addressSpaceMegabytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) >> 10;
  }
  return 0;
}

// 16 MB of notes written by a process whose address space is limited to
// what the write needs, give or take: wherever memory runs out, the notes
// are left out saying that their check ran out of memory, or the write
// fails with the memory error, or the notes are written whole; the process
// never ends.  Each limit runs in a child process (the sanitizers reserve
// more address space than any such limit).
TEST_F(SbmlHostTest, NotesUnderAMemoryLimitAreLeftOutSayingWhy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not hold under the sanitizers";
#endif
  TestHost& h = host();
  OBInterface* m = h.construct("Model", {h.str("m")});
  OBInterface* c = objectOf(h.call(m, "addcompartment", {h.str("cell")}, 1).at(0));
  constexpr size_t kNoteBytes = size_t{16} << 20;
  std::string words;
  words.reserve(kNoteBytes);
  while (words.size() < kNoteBytes) words += "word ";
  h.set(c, "Notes", h.str(("<p xmlns=\"http://www.w3.org/1999/xhtml\">" + words + "last</p>").c_str()));
  std::string().swap(words);
  const fs::path out = tempPath("notes-under-limit.xml");
  const std::string leftOut = "left out: Warning: The notes of compartment 'cell' cannot be written to SBML: its XML "
                              "could not be checked: Memory ran out while the XML was checked.\n It is left out";
  size_t toldLeftOut = 0;
  // Past the address space the process has, MB: from where the write
  // fails for memory to where it has all it needs.
  for (long more = 90; more <= 200; more += 10) {
    SCOPED_TRACE(std::to_string(more) + " MB more");
    fs::remove(out);
    const ChildRun run = runInChild(
        [&] {
          rlimit limit{};
          limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(addressSpaceMegabytes() + more) << 20;
          setrlimit(RLIMIT_AS, &limit);
          h.clearLogs();
          const std::string error =
              errorText([&] { h.call(service(), "sbmlwrite", {h.handle(m), h.str(out.c_str())}); });
          for (const auto& w : h.warnings()) {
            if (w.id == "Kestrion:SBMLFieldNotWritten") return "left out: " + w.text;
          }
          if (error != "no error") return error;
          const std::string written = contentOf(out);
          return std::string(written.size() > kNoteBytes && written.find("word last") != std::string::npos
                                 ? "written whole"
                                 : "written without the notes");
        },
        60);
    EXPECT_TRUE(run.ended) << run.how;
    const bool told = run.text.rfind(leftOut, 0) == 0;
    toldLeftOut += told ? 1 : 0;
    EXPECT_TRUE(told || run.text == "written whole" ||
                run.text == "Kestrion:MallocError: Memory allocation error.")
        << run.text;
  }
  EXPECT_GT(toldLeftOut, 0u) << "no limit fell in the check of the notes";
  h.call(m, "delete");
}

}  // namespace
}  // namespace sbmltest
