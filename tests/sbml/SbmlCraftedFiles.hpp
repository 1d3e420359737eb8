// Makers of the files the read's bound tests craft: compressed texts and
// archives built in the test (never stored), and the process's peak memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sbmltest {

// One compartment c of size 2, a species A of amount 1 in it and a
// parameter k of value 3: the lists of a model element.
extern const std::string kOneCompartment;
// A model of kOneCompartment whose one reaction has the MathML content as
// its rate; with a local parameter q of its kinetic law when withLocal.
std::string withRate(const std::string& content, bool withLocal = false);
// A level 1 version 2 model whose reaction r has the rate formula string,
// or (rule) whose parameter k is set by a rule of that formula.
std::string levelOneWith(const std::string& formula, bool rule = false);
// k + (k + (... + A)), levels plus signs deep.
std::string nestedSum(size_t levels);
// One plus of terms operands, every tenth A and the others k.
std::string longSum(size_t terms);
// The terms of a sum text: its tokens between the plus signs, without
// spaces and parentheses.
std::vector<std::string> termsOf(const std::string& formula);
// The terms longSum's rate reads as.
std::vector<std::string> expectedLongSum(size_t terms);

// Function definitions f_0(x) = x * x and f_i(x) = f_(i-1)(x) * f_(i-1)(x)
// up to f_n, and a rate k * f_n(A): every formula under ten elements, but
// f_n stands for 2^(n+1) factors.  With backwards the file defines f_n
// first and f_0 last.
std::string functionChain(size_t n, bool backwards = false);
// g(x) = x * x * x * x and a rate g(g(...g(A)...)), depth calls deep: the
// arguments' copies multiply at each call.
std::string nestedCalls(size_t depth);
// rules rules p_j = f0(k) + ... + f(calls-1)(k) of a file that defines the
// calls functions (the read does not read their definitions, so that the
// calls stay in the rules' texts and name nothing).
std::string rulesCallingFunctions(int rules, int calls);
// A model whose annotation holds count empty elements.
std::string annotationOf(size_t count);
// A model of count compartments.
std::string compartments(size_t count);

// The bytes of a gzip member holding the text (zlib's gzip writer).
std::string gzipped(const std::string& text);
// A file of that name, in the test's temporary folder, holding the text
// compressed with bzip2; its path.
std::string writeBzip2File(const std::string& name, const std::string& text);
// The bytes of one bzip2 stream holding the text.
std::string bzipped(const std::string& text);
// The text compressed as raw deflate data (the form a zip archive holds).
std::string deflated(const std::string& text);
// A zip archive of the (name, text) files in order, each deflated, or
// stored when store.  Its offsets count from offsetBase bytes before the
// archive's first byte (a larger base: the archive is meant to stand after
// that many bytes of something else).
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& files, bool store = false,
                       std::uint32_t offsetBase = 0);
// The text (ASCII, declaring UTF-8) as UTF-16 with a byte-order mark,
// declaring UTF-16.
std::string utf16(const std::string& text);
// The peak memory of the process so far, in MB.
long peakMegabytes();
// Lets the process's address space grow by that many bytes at most (the
// sanitizers' shadow memory takes no such limit: there, none).
void limitAddressSpaceGrowth(size_t bytes);

// What a body run in a child process gave: whether it ended by itself, its
// text, how it ended when it did not, its time and its peak memory.
struct ChildRun {
  bool ended = false;
  std::string text;
  std::string how;
  double seconds = 0;
  long peakMb = 0;
};
// Runs the body in a forked child that seconds end (a hang or a crash
// there is the run's outcome, not the test's); the child leaves without
// running the process's exit work.
ChildRun runInChild(const std::function<std::string()>& body, unsigned seconds);

}  // namespace sbmltest
