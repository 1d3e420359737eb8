// "sbmlwrite" to a file that it cannot finish (a file-size limit standing
// in for a full disk, a folder that became read-only) leaves the file that
// was there byte for byte and says the system's reason; a write that
// succeeds replaces the file whole, keeping its permissions and a link to
// it.  A read under a file-size limit says why it fails.  The limited rows
// run in a child process, as a user's session under that limit would.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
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

// Under a file-size limit below the file's text, the read says that the
// limit is why (the read keeps its copy of the text in a memory file).
TEST_F(SbmlHostTest, ReadUnderFileSizeLimitSaysWhy) {
  const std::string path = writeTempFile("read-under-limit.xml", withRate(longSum(8000)));
  const ChildRun run = runInChild(
      [&] {
        limitFileSize(16384);
        return errorText([&] { readFile(path); });
      },
      60);
  EXPECT_TRUE(run.ended) << run.how;
  EXPECT_EQ(run.text.rfind("Kestrion:SBML_FILE_NOT_READABLE: The file '" + path + "' cannot be read: its text is larger than this process's file-size limit", 0), 0u) << run.text;
}

}  // namespace
}  // namespace sbmltest
