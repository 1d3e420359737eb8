// Makers of the crafted files of the read's bound tests.
#include "SbmlCraftedFiles.hpp"

#include <bzlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "SbmlHostFixture.hpp"
#include "sbml/SBMLInputShape.hpp"

namespace sbmltest {

// Only list elements, with no model element around them, so each caller appends its own lists
// after these and hands the whole to l2v1.
const std::string kOneCompartment =
    "<listOfCompartments><compartment id=\"c\" size=\"2\"/></listOfCompartments>"
    "<listOfSpecies><species id=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
    "<listOfParameters><parameter id=\"k\" value=\"3\"/></listOfParameters>";

std::string withRate(const std::string& content, bool withLocal) {
  // A is the reaction's only reactant and it has no products; when withLocal is set, the local
  // parameter list follows the math inside the kinetic law.
  return l2v1(kOneCompartment +
              "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
              "</listOfReactants><kineticLaw>" + math(content) +
              (withLocal ? "<listOfParameters><parameter id=\"q\" value=\"1\"/></listOfParameters>" : "") +
              "</kineticLaw></reaction></listOfReactions>");
}

// Level 1 names things by name and gives a compartment's volume rather than its size; the formula
// goes into an XML attribute as it is, so it must hold no double quote, '<' or '&'.
std::string levelOneWith(const std::string& formula, bool rule) {
  const std::string lists =
      "<listOfCompartments><compartment name=\"c\" volume=\"2\"/></listOfCompartments>"
      "<listOfSpecies><species name=\"A\" compartment=\"c\" initialAmount=\"1\"/></listOfSpecies>"
      "<listOfParameters><parameter name=\"k\" value=\"3\"/></listOfParameters>";
  const std::string owner =
      rule ? "<listOfRules><parameterRule name=\"k\" formula=\"" + formula + "\"/></listOfRules>"
           : "<listOfReactions><reaction name=\"r\" reversible=\"false\"><listOfReactants>"
             "<speciesReference species=\"A\"/></listOfReactants><kineticLaw formula=\"" + formula +
                 "\"/></reaction></listOfReactions>";
  // The document is built here rather than through l2v1 because it needs the level 1 namespace and
  // level attributes.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level1\" level=\"1\" version=\"2\">\n<model name=\"m\">\n" +
         lists + owner + "</model>\n</sbml>\n";
}

std::string nestedSum(size_t levels) {
  // For example, levels 2 gives
  // <apply><plus/><ci>k</ci><apply><plus/><ci>k</ci><ci>A</ci></apply></apply>, which is k + (k +
  // A); levels 0 gives the bare <ci>A</ci>.
  return repeat("<apply><plus/><ci>k</ci>", levels) + "<ci>A</ci>" + repeat("</apply>", levels);
}

std::string longSum(size_t terms) {
  std::string content = "<apply><plus/>";
  // Operands at zero-based index 9, 19, 29 and so on are A; terms 20 gives A at positions 9 and
  // 19, and terms 0 gives a plus with no operands.
  for (size_t i = 0; i < terms; ++i) content += i % 10 == 9 ? "<ci>A</ci>" : "<ci>k</ci>";
  return content + "</apply>";
}

std::vector<std::string> termsOf(const std::string& formula) {
  // Starting with one empty term makes a formula without a plus one term: "k + A" gives {"k",
  // "A"}, "" gives {""}, and "k*A" stays a single term "k*A".
  std::vector<std::string> terms(1);
  for (char c : formula) {
    if (c == '+') {
      terms.emplace_back();
    } else if (c != ' ' && c != '(' && c != ')') {
      terms.back() += c;
    }
  }
  return terms;
}

std::vector<std::string> expectedLongSum(size_t terms) {
  std::vector<std::string> out;
  // Uses the same index rule as longSum, so it can be compared with termsOf of the rate read back.
  for (size_t i = 0; i < terms; ++i) out.push_back(i % 10 == 9 ? "A" : "k");
  return out;
}

std::string functionChain(size_t n, bool backwards) {
  const auto definition = [](size_t i) {
    // The body is used twice in each product, so each level doubles the factors: f_0 has 2, f_1
    // has 4, and f_n has 2^(n+1).
    const std::string body = i == 0 ? "<ci>x</ci>" : "<apply><ci>f_" + std::to_string(i - 1) + "</ci><ci>x</ci></apply>";
    return "<functionDefinition id=\"f_" + std::to_string(i) + "\">" +
           math("<lambda><bvar><ci>x</ci></bvar><apply><times/>" + body + body + "</apply></lambda>") +
           "</functionDefinition>";
  };
  std::string definitions = "<listOfFunctionDefinitions>";
  // The loop defines n + 1 functions; for n 2, backwards writes f_2, f_1, f_0.
  for (size_t i = 0; i <= n; ++i) definitions += definition(backwards ? n - i : i);
  definitions += "</listOfFunctionDefinitions>";
  const std::string call = "<apply><ci>f_" + std::to_string(n) + "</ci><ci>A</ci></apply>";
  return l2v1(definitions + kOneCompartment +
              "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
              "</listOfReactants><kineticLaw>" + math("<apply><times/><ci>k</ci>" + call + "</apply>") +
              "</kineticLaw></reaction></listOfReactions>");
}

std::string nestedCalls(size_t depth) {
  const std::string g = "<listOfFunctionDefinitions><functionDefinition id=\"g\">" +
                        math("<lambda><bvar><ci>x</ci></bvar><apply><times/>" + repeat("<ci>x</ci>", 4) +
                             "</apply></lambda>") +
                        "</functionDefinition></listOfFunctionDefinitions>";
  // Depth 2 gives g(g(A)), which expands to 4 * 4 = 16 copies of A; depth 0 leaves the rate as A
  // alone.
  const std::string rate = repeat("<apply><ci>g</ci>", depth) + "<ci>A</ci>" + repeat("</apply>", depth);
  return l2v1(g + kOneCompartment +
              "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"A\"/>"
              "</listOfReactants><kineticLaw>" + math(rate) + "</kineticLaw></reaction></listOfReactions>");
}

// The model has no species and no reactions; every rule gets the same sum, so rules 3 and calls 2
// give three rules each reading f0(k) + f1(k), and calls 0 gives a plus without operands.
std::string rulesCallingFunctions(int rules, int calls) {
  std::string lists = "<listOfFunctionDefinitions>";
  for (int i = 0; i < calls; ++i) {
    lists += "<functionDefinition id=\"f" + std::to_string(i) + "\">" +
             math("<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>") + "</functionDefinition>";
  }
  lists += "</listOfFunctionDefinitions><listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>"
           "<listOfParameters><parameter id=\"k\" value=\"2\"/>";
  // Each p_j is marked constant="false" so that an assignment rule may set it.
  for (int j = 0; j < rules; ++j) lists += "<parameter id=\"p" + std::to_string(j) + "\" value=\"1\" constant=\"false\"/>";
  lists += "</listOfParameters><listOfRules>";
  std::string sum;
  for (int i = 0; i < calls; ++i) sum += "<apply><ci>f" + std::to_string(i) + "</ci><ci>k</ci></apply>";
  for (int j = 0; j < rules; ++j) {
    lists += "<assignmentRule variable=\"p" + std::to_string(j) + "\">" + math("<apply><plus/>" + sum + "</apply>") +
             "</assignmentRule>";
  }
  return l2v1(lists + "</listOfRules>");
}

std::string annotationOf(size_t count) {
  return l2v1("<annotation><x:a xmlns:x=\"urn:x\">" + repeat("<x:b/>", count) + "</x:a></annotation>" +
              kOneCompartment);
}

std::string compartments(size_t count) {
  std::string lists = "<listOfCompartments>";
  for (size_t i = 0; i < count; ++i) lists += "<compartment id=\"c" + std::to_string(i) + "\"/>";
  return l2v1(lists + "</listOfCompartments>");
}

std::string gzipped(const std::string& text) {
  const std::string path = tempPath("member.gz");
  // gzopen writes to a file, so the member is written to a temporary file, read back and removed;
  // "wb1" asks for compression level 1.
  gzFile file = gzopen(path.c_str(), "wb1");
  EXPECT_NE(file, nullptr);
  // The text is written in chunks of 1 << 24 bytes (16 MiB) because gzwrite takes an unsigned
  // length and returns an int; a 40 MiB text goes as 16, 16 and 8 MiB.
  for (size_t at = 0; at < text.size(); at += size_t{1} << 24) {
    const size_t size = std::min(text.size() - at, size_t{1} << 24);
    EXPECT_EQ(gzwrite(file, text.data() + at, static_cast<unsigned>(size)), static_cast<int>(size));
  }
  gzclose(file);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

std::string writeBzip2File(const std::string& name, const std::string& text) {
  const std::string path = tempPath(name);
  BZFILE* file = BZ2_bzopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  // The length is cast to int, so the text must be under 2 GiB; the file is left in place for the
  // caller.
  EXPECT_EQ(BZ2_bzwrite(file, const_cast<char*>(text.data()), static_cast<int>(text.size())),
            static_cast<int>(text.size()));
  BZ2_bzclose(file);
  return path;
}

std::string bzipped(const std::string& text) {
  // bzip2's output can exceed its input by up to 1% plus 600 bytes, so this buffer always fits;
  // size carries the buffer length in and the compressed length out, and resize keeps only that.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  // Block size 9, no verbosity, and workFactor 0 for the library's default.
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

std::string deflated(const std::string& text) {
  z_stream stream{};
  // Negative window bits give raw deflate with no zlib header or trailer; the zip entry's crc32
  // then stands in for the checksum.
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound sizes the output so that one Z_FINISH call holds all of it, which is why
  // Z_STREAM_END is expected from a single call.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& files, bool store,
                       uint32_t offsetBase) {
  const auto little = [](std::string& out, uint32_t value, int bytes) {
    // Writes the value's low bytes least significant first, as every zip field requires.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  std::string archive;
  std::string directory;
  for (const auto& [name, text] : files) {
    const std::string data = store ? text : deflated(text);
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                                 static_cast<uInt>(text.size())));
    // The position of this file's local header; for example, with offsetBase 100 the first header
    // is at 100 and the next at 100 + 30 + name + data.
    const auto offset = static_cast<uint32_t>(archive.size()) + offsetBase;
    // What the local header and the directory's entry share: version, flags,
    // method, time, date, crc, sizes, name length, extra length.
    std::string common;
    // Version 2.0 is needed to extract, flags are 0, method is 0 (stored) or 8 (deflate), and time
    // and date are zero in one 4-byte field; the crc covers the uncompressed text.
    little(common, 20, 2);
    little(common, 0, 2);
    little(common, store ? 0 : 8, 2);
    little(common, 0, 4);
    little(common, crc, 4);
    little(common, static_cast<uint32_t>(data.size()), 4);
    little(common, static_cast<uint32_t>(text.size()), 4);
    little(common, static_cast<uint32_t>(name.size()), 2);
    little(common, 0, 2);
    // The local header is its signature plus the 26 shared bytes, 30 in all, followed by the name
    // and data with no extra field.
    little(archive, 0x04034b50, 4);
    archive += common + name + data;
    little(directory, 0x02014b50, 4);
    // Version made by, then the shared fields, ten zero bytes, and the local header's offset; each
    // directory entry is 46 bytes plus the name.
    little(directory, 20, 2);
    directory += common;
    directory.append(2 + 2 + 2 + 4, '\0');  // comment length, disk, attributes
    little(directory, offset, 4);
    directory += name;
  }
  const auto start = static_cast<uint32_t>(archive.size()) + offsetBase;
  archive += directory;
  // End of central directory record: both disk numbers are zero, the entry count is written twice,
  // then the directory's size and start, and a zero comment length; with no zip64 records, counts
  // must stay under 65,536 and sizes and offsets under 4 GiB.
  little(archive, 0x06054b50, 4);
  little(archive, 0, 4);
  little(archive, static_cast<uint32_t>(files.size()), 2);
  little(archive, static_cast<uint32_t>(files.size()), 2);
  little(archive, static_cast<uint32_t>(directory.size()), 4);
  little(archive, start, 4);
  little(archive, 0, 2);
  return archive;
}

void SbmlHostTest::readCraftedFile(const std::string& path, const char* refusal,
                                   const std::function<void(OBInterface*)>& check) {
  // The rusage peak only rises, so the difference counts only how far this read pushed it above
  // any earlier peak.
  const long peakBefore = peakMegabytes();
  onSmallStack([&] {
    host().clearLogs();
    if (refusal) {
      expectError([&] { readFile(path); }, refusal);
      // After a refusal, no model may be left behind.
      EXPECT_EQ(modelCount(), 0u);
      return;
    }
    OBInterface* m = readFile(path);
    check(m);
    host().call(m, "delete");
  });
  // A text refused for its length is held in memory as it is read, up to
  // the read's bound, before the refusal.
  const bool heldWhole = refusal && std::string(refusal) == "Kestrion:SBML_TEXT_TOO_LARGE";
  // Shifting right by 20 turns the read's byte bound into MiB.
  const long held = heldWhole ? static_cast<long>(kstr::sbml::kMaxReadBytes >> 20) : 0;
  EXPECT_LT(peakMegabytes() - peakBefore, 512 + held) << path;
}

std::string utf16(const std::string& text) {
  std::string declared = text;
  const std::string utf8 = "encoding=\"UTF-8\"";
  // The text must contain encoding="UTF-8" exactly; otherwise find gives npos and replace throws
  // std::out_of_range.
  declared.replace(declared.find(utf8), utf8.size(), "encoding=\"UTF-16\"");
  // FF FE marks little-endian UTF-16, and following each byte with a zero byte is correct only for
  // ASCII text.
  std::string out = "\xff\xfe";
  for (char c : declared) {
    out += c;
    out += '\0';
  }
  return out;
}

void limitAddressSpaceGrowth(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
#else
  // The first field of statm is the process's total size in pages; for example, 50,000 pages of
  // 4,096 bytes gives a limit of 204,800,000 bytes plus the allowed growth.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  // Only the soft limit is set; the hard limit stays infinite.
  const rlimit limit{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + bytes, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

long peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB, so shifting right by 10 gives MiB.
  return usage.ru_maxrss >> 10;
}

ChildRun runInChild(const std::function<std::string()>& body, unsigned seconds) {
  int ends[2];
  if (pipe(ends) != 0) return ChildRun{false, "", "no pipe"};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // SIGALRM's default action ends the child, so a hanging body shows up as "signal" in how.
    alarm(seconds);
    const std::string text = body();
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t put = write(ends[1], text.data() + sent, text.size() - sent);
      // A failed write ends the child with status 1, which the parent reports as "exit status 1".
      if (put <= 0) _exit(1);
      sent += static_cast<size_t>(put);
    }
    _exit(0);
  }
  // Closing the parent's write end lets read see end of file once the child exits; when fork has
  // failed no writer remains, so the loop ends at once and "no child" is returned.
  close(ends[1]);
  ChildRun run;
  char block[4096];
  // The pipe is drained before wait4, so a child with more output than the pipe holds never blocks
  // waiting for the parent.
  for (ssize_t got; (got = read(ends[0], block, sizeof(block))) > 0;) run.text.append(block, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return ChildRun{false, run.text, "no child"};
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // wait4's rusage is the child's own, so its peak is unaffected by the parent's memory.
  run.peakMb = usage.ru_maxrss >> 10;
  run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status)) run.how = "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && !run.ended) run.how = "exit status " + std::to_string(WEXITSTATUS(status));
  return run;
}

}  // namespace sbmltest
