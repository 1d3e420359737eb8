// Random formulas in the model's syntax, each with what it means: for the
// property tests and the fuzz target of the SBML write.  Every choice comes
// from a Draws, either seeded (replayable from one number) or read from a
// fuzzer's bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace randomformulas {

// Where the random choices come from.
class Draws {
 public:
  virtual ~Draws() = default;
  virtual uint64_t next() = 0;
  // A choice among n (n > 0).
  int pick(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Choices of a seeded generator: the same seed gives the same choices.
class SeededDraws : public Draws {
 public:
  explicit SeededDraws(uint64_t seed) : rng_(seed) {}
  uint64_t next() override { return rng_(); }
  std::mt19937_64& generator() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// Choices read from bytes, one a choice, 0 once they run out.
class ByteDraws : public Draws {
 public:
  ByteDraws(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t next() override { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Values of the model's names (and "time") at one point of its state.
using Point = std::map<std::string, double>;

// A formula as the model is given it, with what it means; refused when it
// calls a function with a count of arguments libSBML does not take (the
// element that holds it is left out of the file).
struct Formula {
  std::string text;
  std::function<double(const Point&)> value;
  bool refused = false;
};

using Unary = double (*)(double);

// The names a formula's text reads among the given ones: every run of
// letters, digits, "_" and "." that is one of them.
inline std::vector<std::string> namesRead(const std::string& text, const std::vector<std::string>& names) {
  std::vector<std::string> read;
  size_t at = 0;
  while (at < text.size()) {
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    if (!isWord(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && isWord(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    for (const std::string& n : names) {
      if (n == word) read.push_back(n);
    }
    at = end;
  }
  return read;
}

class FormulaMaker {
 public:
  // With mayRefuse, a formula sometimes calls a function with a count of
  // arguments libSBML refuses.  With piecewiseForms, it also calls the
  // host functions that have an exact piecewise form (min, max, mod, rem,
  // sign, round, fix).
  FormulaMaker(Draws& draws, std::vector<std::string> names, bool mayRefuse = false, bool piecewiseForms = false)
      : draws_(draws), names_(std::move(names)), mayRefuse_(mayRefuse), piecewiseForms_(piecewiseForms) {}

  Formula expression(int depth) {
    if (depth <= 0 || pick(4) == 0 || names_.empty()) return pick(2) == 0 || names_.empty() ? number() : name();
    if (mayRefuse_ && pick(40) == 0) return refusedCall(depth);
    if (piecewiseForms_ && pick(8) == 0) return piecewiseForm(depth);
    switch (pick(6)) {
      case 0: return binary(depth);
      case 1: return function(depth);
      case 2: {
        Formula a = expression(depth - 1);
        Formula b = expression(depth - 1);
        return {"power(" + a.text + ", " + b.text + ")",
                [a, b](const Point& p) { return std::pow(a.value(p), b.value(p)); }, a.refused || b.refused};
      }
      case 3: {
        Formula a = expression(depth - 1);
        Formula c = condition(depth - 1);
        Formula b = expression(depth - 1);
        return {"piecewise(" + a.text + ", " + c.text + ", " + b.text + ")",
                [a, b, c](const Point& p) { return c.value(p) != 0.0 ? a.value(p) : b.value(p); },
                a.refused || b.refused || c.refused};
      }
      case 4: {
        // The real root: of a positive argument, or of one that may be
        // negative when the degree is odd.
        Formula a = expression(depth - 1);
        const int n = 2 + pick(3);
        if (n % 2 == 1 && pick(2) == 0) {
          return {"nthroot(" + a.text + " - 2, " + std::to_string(n) + ")",
                  [a, n](const Point& p) { return realRoot(a.value(p) - 2, n); }, a.refused};
        }
        return {"nthroot(abs(" + a.text + ") + 1, " + std::to_string(n) + ")",
                [a, n](const Point& p) { return std::pow(std::fabs(a.value(p)) + 1, 1.0 / n); }, a.refused};
      }
      default: {
        const int n = pick(6);
        return {"factorial(" + std::to_string(n) + ")", [n](const Point&) { return std::tgamma(n + 1.0); }};
      }
    }
  }

  Formula condition(int depth) {
    if (depth > 0 && pick(4) == 0) {
      Formula a = condition(depth - 1);
      if (pick(3) == 0) {
        return {(pick(2) == 0 ? "not(" : "!(") + a.text + ")",
                [a](const Point& p) { return a.value(p) == 0.0 ? 1.0 : 0.0; }, a.refused};
      }
      Formula b = condition(depth - 1);
      // and, or, xor, as functions or infix (&& and &, || and |).
      static const char* const forms[][3] = {{"and(", ", ", ")"}, {"or(", ", ", ")"}, {"xor(", ", ", ")"},
                                             {"(", " && ", ")"},  {"(", " || ", ")"}, {"(", " & ", ")"},
                                             {"(", " | ", ")"}};
      const int form = pick(7);
      const int kind = form < 3 ? form : (form - 3) % 2;  // 0 and, 1 or, 2 xor
      return {forms[form][0] + a.text + forms[form][1] + b.text + forms[form][2],
              [a, b, kind](const Point& p) {
                const bool x = a.value(p) != 0.0;
                const bool y = b.value(p) != 0.0;
                return (kind == 0 ? x && y : kind == 1 ? x || y : x != y) ? 1.0 : 0.0;
              },
              a.refused || b.refused};
    }
    struct Relation {
      const char* name;
      const char* infix;
      bool (*holds)(double, double);
    };
    static const Relation relations[] = {{"gt", ">", [](double a, double b) { return a > b; }},
                                         {"lt", "<", [](double a, double b) { return a < b; }},
                                         {"ge", ">=", [](double a, double b) { return a >= b; }},
                                         {"le", "<=", [](double a, double b) { return a <= b; }},
                                         {"eq", "==", [](double a, double b) { return a == b; }},
                                         {"ne", "!=", [](double a, double b) { return a != b; }}};
    const Relation r = relations[pick(6)];
    Formula a = expression(depth - 1);
    Formula b = expression(depth - 1);
    const std::string text = pick(2) == 0 ? std::string(r.name) + "(" + a.text + ", " + b.text + ")"
                                          : "(" + a.text + " " + r.infix + " " + b.text + ")";
    return {text, [a, b, r](const Point& p) { return r.holds(a.value(p), b.value(p)) ? 1.0 : 0.0; },
            a.refused || b.refused};
  }

  // A name of the list.
  Formula name() {
    const std::string n = names_[static_cast<size_t>(pick(static_cast<int>(names_.size())))];
    return {n, [n](const Point& p) { return p.at(n); }};
  }

  int pick(int n) { return draws_.pick(n); }

 private:
  // The real nth root, negative for a negative x and an odd n.
  static double realRoot(double x, int n) {
    return n % 2 == 1 && x < 0 ? -std::pow(-x, 1.0 / n) : std::pow(x, 1.0 / n);
  }

  Formula number() {
    // With numbers whose e-notation libSBML reads as another double
    // (6.216339e1, 3.3e-23) and integers past 64 bits, which mean the
    // engine's double of their text.
    static const char* const texts[] = {"2",          "7",       "0.25",   "1.5",
                                        "2.5e-3",     "4.5e1",   "3.3e-2", "1e3",
                                        "6.216339e1", "3.3e-23", "1.7e-5", "602214076000000000000000",
                                        "12345678901234567890"};
    const std::string text = texts[pick(static_cast<int>(std::size(texts)))];
    const double value = std::strtod(text.c_str(), nullptr);
    return {text, [value](const Point&) { return value; }};
  }

  // A call libSBML does not take: the wrong count of arguments.
  Formula refusedCall(int depth) {
    Formula a = expression(depth - 1);
    static const char* const forms[] = {"log(2, %)", "sin(%, %)", "exp()", "power(%)"};
    std::string text = forms[pick(4)];
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + a.text.size())) {
      text.replace(at, 1, a.text);
    }
    return {text, [](const Point&) { return std::nan(""); }, true};
  }

  // min, max, mod, rem, sign, round and fix as the host language means
  // them (mod takes the divisor's sign, rem the dividend's; round halves
  // away from zero; mod(x, 0) is x and rem(x, 0) NaN).
  Formula piecewiseForm(int depth) {
    Formula a = expression(depth - 1);
    Formula b = expression(depth - 1);
    const bool refused = a.refused || b.refused;
    switch (pick(7)) {
      case 0:
        return {"min(" + a.text + ", " + b.text + ")",
                [a, b](const Point& p) { return hostMinMax(a.value(p), b.value(p), true); }, refused};
      case 1:
        return {"max(" + a.text + ", " + b.text + ")",
                [a, b](const Point& p) { return hostMinMax(a.value(p), b.value(p), false); }, refused};
      case 2:
        return {"mod(" + a.text + ", " + b.text + ")",
                [a, b](const Point& p) { return hostMod(a.value(p), b.value(p)); }, refused};
      case 3:
        return {"rem(" + a.text + ", " + b.text + ")",
                [a, b](const Point& p) { return hostRem(a.value(p), b.value(p)); }, refused};
      case 4:
        return {"sign(" + a.text + ")",
                [a](const Point& p) {
                  const double x = a.value(p);
                  return std::isnan(x) ? x : x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
                },
                a.refused};
      case 5:
        return {"round(" + a.text + ")", [a](const Point& p) { return std::round(a.value(p)); }, a.refused};
      default:
        return {"fix(" + a.text + ")", [a](const Point& p) { return std::trunc(a.value(p)); }, a.refused};
    }
  }

 public:
  // The host language's min and max of two values: a NaN is passed over.
  static double hostMinMax(double x, double y, bool least) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return least ? (y < x ? y : x) : (y > x ? y : x);
  }
  static double hostMod(double x, double y) {
    if (y == 0) return x;
    return x - std::floor(x / y) * y;
  }
  static double hostRem(double x, double y) { return x - std::trunc(x / y) * y; }

 private:
  Formula binary(int depth) {
    Formula a = expression(depth - 1);
    Formula b = expression(depth - 1);
    static const char ops[] = {'+', '-', '*', '/', '^'};
    const char op = ops[pick(5)];
    // A sum or a quotient also as a call.
    std::string text = "(" + a.text + " " + op + " " + b.text + ")";
    if (op == '+' && pick(3) == 0) text = "sum(" + a.text + ", " + b.text + ")";
    if (op == '/' && pick(3) == 0) text = "mrdivide(" + a.text + ", " + b.text + ")";
    return {text,
            [a, b, op](const Point& p) {
              const double x = a.value(p);
              const double y = b.value(p);
              switch (op) {
                case '+': return x + y;
                case '-': return x - y;
                case '*': return x * y;
                case '/': return x / y;
                default: return std::pow(x, y);
              }
            },
            a.refused || b.refused};
  }

  Formula function(int depth) {
    struct Named {
      const char* name;
      Unary f;
    };
    static const Named functions[] = {
        {"exp", [](double x) { return std::exp(x); }},         {"log", [](double x) { return std::log(x); }},
        {"log10", [](double x) { return std::log10(x); }},     {"log2", [](double x) { return std::log2(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},       {"abs", [](double x) { return std::fabs(x); }},
        {"sin", [](double x) { return std::sin(x); }},         {"cos", [](double x) { return std::cos(x); }},
        {"tan", [](double x) { return std::tan(x); }},         {"sinh", [](double x) { return std::sinh(x); }},
        {"cosh", [](double x) { return std::cosh(x); }},       {"tanh", [](double x) { return std::tanh(x); }},
        {"asin", [](double x) { return std::asin(x); }},       {"acos", [](double x) { return std::acos(x); }},
        {"atan", [](double x) { return std::atan(x); }},       {"ceil", [](double x) { return std::ceil(x); }},
        {"floor", [](double x) { return std::floor(x); }},     {"sec", [](double x) { return 1.0 / std::cos(x); }},
        {"csc", [](double x) { return 1.0 / std::sin(x); }},   {"cot", [](double x) { return 1.0 / std::tan(x); }},
        {"asinh", [](double x) { return std::asinh(x); }},     {"acosh", [](double x) { return std::acosh(x); }},
        {"atanh", [](double x) { return std::atanh(x); }},     {"acot", [](double x) { return std::atan(1 / x); }},
        {"acoth", [](double x) { return std::atanh(1 / x); }}, {"acsc", [](double x) { return std::asin(1 / x); }},
        {"acsch", [](double x) { return std::asinh(1 / x); }}, {"asec", [](double x) { return std::acos(1 / x); }},
        {"asech", [](double x) { return std::acosh(1 / x); }}, {"coth", [](double x) { return 1 / std::tanh(x); }},
        {"csch", [](double x) { return 1 / std::sinh(x); }},   {"sech", [](double x) { return 1 / std::cosh(x); }}};
    const Named& f = functions[pick(static_cast<int>(std::size(functions)))];
    Formula a = expression(depth - 1);
    if (pick(4) == 0) return {"(-" + a.text + ")", [a](const Point& p) { return -a.value(p); }, a.refused};
    const Unary g = f.f;
    return {std::string(f.name) + "(" + a.text + ")", [a, g](const Point& p) { return g(a.value(p)); }, a.refused};
  }

  Draws& draws_;
  std::vector<std::string> names_;
  bool mayRefuse_ = false;
  bool piecewiseForms_ = false;
};

}  // namespace randomformulas
