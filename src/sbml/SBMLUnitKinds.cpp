// Unit texts written in SBML's own unit kinds.
#include "sbml/SBMLUnitKinds.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

namespace kstr::sbml {

namespace {

// Names with their integer exponents, in the order they first appear.
using Factors = std::vector<std::pair<std::string, int>>;

void join(Factors& into, const Factors& more, int sign) {
  for (const auto& factor : more) {
    auto found =
        std::find_if(into.begin(), into.end(), [&factor](const auto& f) { return f.first == factor.first; });
    if (found == into.end()) {
      into.emplace_back(factor.first, sign * factor.second);
    } else {
      found->second += sign * factor.second;
    }
  }
}

// expr := term (("*" | "/") term)*; term := primary ("^" exponent)?;
// primary := name | "1" | "(" expr ")"; exponent := signed integer, or one
// in parentheses.
class FactorParser {
 public:
  explicit FactorParser(const std::string& text) : text_(text) {}

  std::optional<Factors> parse() {
    Factors factors;
    if (!expression(factors)) return std::nullopt;
    skipBlanks();
    if (at_ != text_.size()) return std::nullopt;
    return factors;
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(char c) {
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool expression(Factors& out) {
    if (!term(out)) return false;
    for (;;) {
      const bool times = take('*');
      if (!times && !take('/')) return true;
      Factors next;
      if (!term(next)) return false;
      join(out, next, times ? 1 : -1);
    }
  }

  bool term(Factors& out) {
    Factors base;
    if (!primary(base)) return false;
    int power = 1;
    if (take('^') && !exponent(power)) return false;
    join(out, base, power);
    return true;
  }

  bool primary(Factors& out) {
    if (take('(')) return expression(out) && take(')');
    skipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    const std::string word = text_.substr(start, at_ - start);
    if (word == "1") return true;
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
    out.emplace_back(word, 1);
    return true;
  }

  bool exponent(int& value) {
    const bool parenthesised = take('(');
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    skipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])) && at_ - start < 4) ++at_;
    if (at_ == start) return false;
    value = sign * std::stoi(text_.substr(start, at_ - start));
    return !parenthesised || take(')');
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The kind of one unit name (see unitsInSbmlKinds), of exponent 1 or -1.
std::optional<KindUnit> kindOf(const std::string& name) {
  OVUnits::UnitManagerApi* units = getUnitManagerApiFcn();
  std::string rest = name;
  std::string prefix;
  int scale = 0;
  if (units->hasRegisteredPrefix(name) && units->getPrefixService()->splitPrefixedName(name, rest, prefix)) {
    const OVUnits::UnitPrefixApi* found = units->getPrefixService()->getPrefix(prefix);
    if (!found) return std::nullopt;
    scale = found->getExponent();
  }
  const std::string kind = rest == "liter" ? "litre" : rest == "meter" ? "metre" : rest;
  if (kind != "dimensionless" && kind != "Celsius" && kind != "celsius" &&
      UnitKind_isValidUnitKindString(kind.c_str(), 2, 1) && units->isBuiltIn(rest)) {
    return KindUnit{kind, 1, scale, 1.0};
  }
  OVUnits::BaseUnitExpansion expansion;
  try {
    expansion = units->expandToBaseUnits(name);
  } catch (const ErrorIdException&) {
    return std::nullopt;
  }
  if (expansion.terms.size() != 1 || expansion.offset != 0.0 || expansion.terms[0].name == "Celsius" ||
      !(expansion.multiplier > 0.0)) {
    return std::nullopt;
  }
  const OVUnits::BaseUnitTerm& term = expansion.terms[0];
  if (term.exponent == 1) return KindUnit{term.name, 1, 0, expansion.multiplier};
  // (m * kind)^-1 is the unit when m is the inverse of its multiplier, and
  // that inverse carries it exactly.
  const double inverse = 1.0 / expansion.multiplier;
  if (term.exponent == -1 && 1.0 / inverse == expansion.multiplier) return KindUnit{term.name, -1, 0, inverse};
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<KindUnit>> unitsInSbmlKinds(const std::string& text) {
  const std::optional<Factors> factors = FactorParser(text).parse();
  if (!factors) return std::nullopt;
  std::vector<KindUnit> written;
  for (const auto& [name, exponent] : *factors) {
    if (exponent == 0) continue;
    std::optional<KindUnit> unit = kindOf(name);
    if (!unit) return std::nullopt;
    unit->exponent *= exponent;
    written.push_back(*unit);
  }
  if (written.empty()) return std::nullopt;
  return written;
}

}  // namespace kstr::sbml
