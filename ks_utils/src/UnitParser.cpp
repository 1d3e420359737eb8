/*
 * Parses unit text by recursive descent and resolves it while reading into a factor, an offset and
 * base-dimension exponents. Each name goes to the UnitNameResolver together with the composition
 * depth, and the resolver may call parseUnitText again for nested compositions, which
 * kMaxCompositionDepth stops. Products, quotients and powers other than ^1 drop the offset and
 * clear single. Alongside are token-level helpers that list the names in a text and find top-level
 * operators without resolving anything.
 */
#include "UnitParser.hpp"

#include <cmath>

#include "ks_utils/StringHelpers.hpp"

namespace OVUnits::detail {

namespace {

// This bounds parenthesis recursion, so deeply nested input ends in UnitTextError rather than
// exhausting the stack.
constexpr int kMaxNesting = 200;
constexpr int kMaxLiteralExponent = 100;

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(std::string_view text, const UnitNameResolver& resolver, int depth)
      : text_(text), resolver_(resolver), depth_(depth) {}

  // The whole text must be consumed: for "m)" the expression stops before ")" and the leftover
  // makes the text invalid.
  Resolved parseAll() {
    Resolved result = parseExpr(0);
    skipBlanks();
    if (pos_ != text_.size()) throw UnitTextError();
    return result;
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() &&
           STDStringHelpers::isWhitespaceChar(text_[pos_]))
      ++pos_;
  }

  bool accept(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Operators fold left to right, so "m/s*kg" is ((m/s)*kg) and "m/s/s" divides twice.
  Resolved parseExpr(int nesting) {
    Resolved result = parsePower(nesting);
    while (true) {
      if (accept('*')) {
        combine(result, parsePower(nesting), 1);
      } else if (accept('/')) {
        combine(result, parsePower(nesting), -1);
      } else {
        return result;
      }
    }
  }

  static void combine(Resolved& left, const Resolved& right, int sign) {
    // A zero or non-finite right factor is rejected before any division, so left.factor never
    // becomes Inf or NaN from it.
    if (right.factor == 0.0 || !std::isfinite(right.factor)) throw UnitRangeError();
    left.factor = sign > 0 ? left.factor * right.factor
                           : left.factor / right.factor;
    for (int d = 0; d < kNumBaseDimensions; ++d)
      left.exponents[d] += sign * right.exponents[d];
    // A combined text has no offset. Only a single named unit keeps its offset, so "degC*m"
    // converts purely by factor.
    left.offset = 0.0;
    left.single = false;
  }

  Resolved parsePower(int nesting) {
    Resolved base = parseFactor(nesting);
    if (!accept('^')) return base;
    const int n = parseExponent();
    // "^1" returns the operand untouched, keeping its offset and single flag. Any other exponent
    // builds a fresh Resolved with offset 0 and single false; for example "m^0" gives factor 1 and
    // all-zero exponents.
    if (n == 1) return base;
    Resolved result;
    result.factor = std::pow(base.factor, n);
    for (int d = 0; d < kNumBaseDimensions; ++d) {
      result.exponents[d] = base.exponents[d] * n;
      if (std::abs(result.exponents[d]) > kMaxExponent) throw UnitTextError();
    }
    return result;
  }

  // The accepted forms are "^2", "^-2", "^+2" and "^( -2 )", with blanks allowed inside the
  // parentheses.
  int parseExponent() {
    const bool parenthesised = accept('(');
    skipBlanks();
    int sign = 1;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      sign = text_[pos_] == '-' ? -1 : 1;
      ++pos_;
    }
    if (pos_ >= text_.size() || !isDigit(text_[pos_])) throw UnitTextError();
    int value = 0;
    while (pos_ < text_.size() && isDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      // Checking after each digit stops runaway input early: "100" passes, while "101" fails at
      // its third digit.
      if (value > kMaxLiteralExponent) throw UnitTextError();
      ++pos_;
    }
    if (parenthesised && !accept(')')) throw UnitTextError();
    return sign * value;
  }

  Resolved parseFactor(int nesting) {
    skipBlanks();
    if (pos_ >= text_.size()) throw UnitTextError();
    const char c = text_[pos_];
    if (c == '(') {
      if (nesting >= kMaxNesting) throw UnitTextError();
      ++pos_;
      Resolved inner = parseExpr(nesting + 1);
      if (!accept(')')) throw UnitTextError();
      return inner;
    }
    // "1" stands alone as the dimensionless factor; "10", "1m" and "1_" are rejected, because they
    // are neither that factor nor a name.
    if (c == '1') {
      ++pos_;
      if (pos_ < text_.size() && (isDigit(text_[pos_]) || isNameStart(text_[pos_])))
        throw UnitTextError();
      return Resolved();
    }
    if (!isNameStart(c)) throw UnitTextError();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (isNameStart(text_[pos_]) || isDigit(text_[pos_])))
      ++pos_;
    return resolver_.resolveName(std::string(text_.substr(start, pos_ - start)),
                                 depth_);
  }

  std::string_view text_;
  const UnitNameResolver& resolver_;
  int depth_;
  std::size_t pos_ = 0;
};

}  // namespace

Resolved parseUnitText(std::string_view text, const UnitNameResolver& resolver,
                       int depth) {
  // Depth is checked before parsing, so a composition that refers back to itself fails once the
  // depth exceeds 32.
  if (depth > kMaxCompositionDepth) throw UnitTextError();
  Resolved result = Parser(text, resolver, depth).parseAll();
  // Each factor that reaches a product or quotient is already checked in combine. This final check
  // also covers a lone name and the result of a power or the combined product itself, for example
  // a pow that overflows.
  if (!std::isfinite(result.factor) || result.factor == 0.0 ||
      !std::isfinite(result.offset))
    throw UnitRangeError();
  return result;
}

// For "10a*km^2" the token "10a" is skipped whole, "km" is collected and "2" is skipped, giving
// {"km"}.
std::vector<std::string> unitNamesIn(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!isNameStart(text[pos])) {
      // Digits run on as one token, so that no name starts inside "10a".
      const bool digits = isDigit(text[pos]);
      ++pos;
      while (digits && pos < text.size() && (isDigit(text[pos]) || isNameStart(text[pos]))) ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && (isNameStart(text[pos]) || isDigit(text[pos]))) ++pos;
    names.emplace_back(text.substr(start, pos - start));
  }
  return names;
}

// For "m/(s/kg)/h" the slash at index 4 is nested and the one at 8 is at top level, so 8 is
// returned.
std::size_t findLastTopLevelSlash(std::string_view text) {
  int nesting = 0;
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++nesting;
    else if (text[i] == ')') --nesting;
    else if (text[i] == '/' && nesting == 0) found = i;
  }
  return found;
}

bool hasTopLevelProduct(std::string_view text) {
  int nesting = 0;
  for (char c : text) {
    if (c == '(') ++nesting;
    else if (c == ')') --nesting;
    else if (c == '*' && nesting == 0) return true;
  }
  return false;
}

}  // namespace OVUnits::detail
