// "qesbmlvalidate" on level 3 documents that name other files or nest
// submodels: each validation ends within seconds, within the read's
// memory, and opens no file but the one it was given.  Every row runs in a
// child process (a hang or a crash there fails the row instead of the
// test), and a watch on the folder of the named files reports any open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SbmlCraftedFiles.hpp"
#include "SbmlHostFixture.hpp"

namespace sbmltest {
namespace {

constexpr const char kCompNamespace[] = "http://www.sbml.org/sbml/level3/version1/comp/version1";

// A level 3 version 1 document with the comp package: the model's
// submodels, the document's model definitions and external model
// definitions as given.
std::string compDocument(const std::string& submodels, const std::string& definitions,
                         const std::string& externals) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" xmlns:comp=\"") +
         kCompNamespace + "\" level=\"3\" version=\"1\" comp:required=\"true\">\n<model id=\"top\">" +
         (submodels.empty() ? "" : "<comp:listOfSubmodels>" + submodels + "</comp:listOfSubmodels>") + "</model>\n" +
         (definitions.empty() ? "" : "<comp:listOfModelDefinitions>" + definitions + "</comp:listOfModelDefinitions>") +
         (externals.empty() ? ""
                            : "<comp:listOfExternalModelDefinitions>" + externals +
                                  "</comp:listOfExternalModelDefinitions>") +
         "\n</sbml>\n";
}

std::string submodel(const std::string& id, const std::string& model) {
  return "<comp:submodel comp:id=\"" + id + "\" comp:modelRef=\"" + model + "\"/>";
}

// A document whose one submodel is the model of the file source names.
std::string namingFile(const std::string& source) {
  return compDocument(submodel("s", "e"), "",
                      "<comp:externalModelDefinition comp:id=\"e\" comp:source=\"" + source + "\"/>");
}

// Model definitions m0 ... m(levels-1), each holding two submodels of the
// next: the top model's two submodels stand for 2^(levels+1) models.
std::string nestedSubmodels(size_t levels) {
  std::string definitions;
  for (size_t i = 0; i < levels; ++i) {
    const std::string next = "m" + std::to_string(i + 1);
    const std::string inner =
        i + 1 < levels ? "<comp:listOfSubmodels>" + submodel("a", next) + submodel("b", next) + "</comp:listOfSubmodels>"
                       : "";
    definitions += "<comp:modelDefinition id=\"m" + std::to_string(i) + "\">" + inner + "</comp:modelDefinition>";
  }
  return compDocument(submodel("a", "m0") + submodel("b", "m0"), definitions, "");
}

// Opens (and closes) of files in the watched folder, read without waiting.
std::vector<std::string> openedIn(int watch) {
  std::vector<std::string> opened;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof(buffer));
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      opened.push_back(event->len ? event->name : "(the folder)");
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opened;
}

// The lengths of the three lists "qesbmlvalidate" gave, and how many
// warnings say that comp was not checked: "fatals errors comp".
std::string validationCounts(const std::vector<std::vector<std::string>>& lists) {
  size_t comp = 0;
  for (const std::string& warning : lists.at(2)) comp += warning.find("package 'comp' were not checked") != std::string::npos;
  return std::to_string(lists.at(0).size()) + " " + std::to_string(lists.at(1).size()) + " " + std::to_string(comp);
}

// Each document names files of a watched folder (a model nested deeper than
// libSBML's own read survives, a FIFO that no one writes, a gzip member of
// 256 MB), or nests model definitions whose instances double at every
// level: the validation ends in seconds and under the read's memory, the
// watch sees no open, and the warnings say that comp's rules were not
// checked (libSBML's own error that comp is switched off is not listed).
TEST_F(SbmlHostTest, ValidateOpensNoFileButTheOneNamed) {
  namespace fs = std::filesystem;
  const fs::path targets = fs::path(tempPath("validate-targets"));
  fs::create_directories(targets);
  const std::string deep = (targets / "deep.xml").string();
  writeTempFile("validate-targets/deep.xml", withRate(nestedSum(200000)));
  const std::string fifo = (targets / "pipe.xml").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bomb = (targets / "bomb.xml.gz").string();
  writeTempFile("validate-targets/bomb.xml.gz", gzipped(std::string(size_t{256} << 20, ' ')));
  // The named document is kept in a memory file that the parse opens by
  // /proc/self/fd/N: a path that climbs that far reaches the root.
  const std::string climbing = "../../../../../../.." + deep;

  struct Row {
    const char* name;
    std::string document;
  };
  const Row rows[] = {
      {"an absolute path", namingFile(deep)},
      {"a file URI", namingFile("file://" + deep)},
      {"a path that climbs", namingFile(climbing)},
      {"a path relative to the named file", namingFile("validate-targets/deep.xml")},
      {"a FIFO", namingFile(fifo)},
      {"a gzip bomb", namingFile(bomb)},
      {"submodels nested 16 levels", nestedSubmodels(16)},
      {"submodels nested 24 levels", nestedSubmodels(24)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = writeTempFile("validate-named.xml", row.document);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, targets.c_str(), IN_OPEN | IN_ACCESS), 0);
    const ChildRun run = runInChild([&] { return validationCounts(validate(path)); }, 20);
    EXPECT_TRUE(run.ended) << run.how;
    EXPECT_EQ(openedIn(watch), std::vector<std::string>{});
    close(watch);
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_LT(run.peakMb, 1024);
    EXPECT_EQ(run.text, "0 0 1");
  }
  // A document of no comp elements has no such warning.
  const std::string plain = writeTempFile("validate-plain.xml", withRate(longSum(3)));
  EXPECT_EQ(runInChild([&] { return validationCounts(validate(plain)); }, 20).text, "0 0 0");
}

}  // namespace
}  // namespace sbmltest
