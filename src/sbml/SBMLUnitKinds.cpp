// Unit texts written in SBML's own unit kinds.
#include "sbml/SBMLUnitKinds.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include <sbml/SBMLTypes.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Units.hpp>

#include "sbml/SBMLComponent.hpp"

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

// A unit in SBML's kinds: the product of the units and a factor.
struct KindProduct {
  std::vector<KindUnit> units;
  double factor = 1.0;
};

// Compositions of user units nest no deeper than this (a loop cannot be
// registered, but the walk does not rely on that).
constexpr int kDeepestComposition = 16;

std::optional<KindProduct> kindsOfText(const std::string& text, int depth);

// What the unit means over SBML's kinds, when it is a product of powers of
// them with no offset: a built-in SBML kind by its own name (with a
// registered prefix as its scale), a unit that means exactly what item
// means as item ("molecule"), a user unit through its composition times its
// multiplier, any other unit through its expansion over the engine's base
// units (each of which is an SBML kind).
std::optional<KindProduct> kindsOfName(const std::string& name, int depth) {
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
    return KindProduct{{KindUnit{kind, 1, scale, 1.0}}, 1.0};
  }
  const double prefixFactor = std::pow(10.0, scale);
  if (!units->isBuiltIn(rest)) {
    const OVUnits::UnitRepresentationApi* user = units->getUnit(rest);
    if (!user || user->getOffset() != 0.0 || depth > kDeepestComposition) return std::nullopt;
    std::optional<KindProduct> composed = kindsOfText(user->getComposition(), depth + 1);
    if (!composed) return std::nullopt;
    composed->factor *= user->getMultiplier() * prefixFactor;
    return composed;
  }
  OVUnits::BaseUnitExpansion expansion;
  try {
    expansion = units->expandToBaseUnits(rest);
  } catch (const ErrorIdException&) {
    return std::nullopt;
  }
  if (expansion.offset != 0.0 || !(expansion.multiplier > 0.0)) return std::nullopt;
  // A count of items: item itself, however the engine spells it.
  if (expansion.terms.size() == 1 && expansion.terms[0].name == "mole" && expansion.terms[0].exponent == 1 &&
      expansion.multiplier == 1.0 / OVUnits::kAvogadroConstant) {
    return KindProduct{{KindUnit{"item", 1, scale, 1.0}}, 1.0};
  }
  KindProduct product;
  product.factor = expansion.multiplier * prefixFactor;
  for (const OVUnits::BaseUnitTerm& term : expansion.terms) {
    if (term.name == "Celsius" || !UnitKind_isValidUnitKindString(term.name.c_str(), 2, 1)) return std::nullopt;
    product.units.push_back(KindUnit{term.name, term.exponent, 0, 1.0});
  }
  // A unit of one base unit keeps its factor on it: "minute" is second of
  // multiplier 60, so that minute^-1 is exactly (60 second)^-1.
  if (product.units.size() == 1 && product.units[0].exponent == 1) {
    product.units[0].multiplier = product.factor;
    product.factor = 1.0;
  }
  return product;
}

// The value of (multiplier * 10^scale)^exponent.
double valueOf(const KindUnit& unit) {
  return std::pow(unit.multiplier * std::pow(10.0, unit.scale), unit.exponent);
}

// The units of the text, with each kind once: the powers of a kind met
// twice are joined (their factors moved into the product's factor), and a
// kind whose powers cancel goes.
std::optional<KindProduct> kindsOfText(const std::string& text, int depth) {
  if (text.find_first_not_of(" \t") == std::string::npos) return KindProduct{};
  const std::optional<Factors> factors = FactorParser(text).parse();
  if (!factors) return std::nullopt;
  KindProduct product;
  for (const auto& [name, exponent] : *factors) {
    if (exponent == 0) continue;
    std::optional<KindProduct> one = kindsOfName(name, depth);
    if (!one) return std::nullopt;
    product.factor *= std::pow(one->factor, exponent);
    for (KindUnit unit : one->units) {
      unit.exponent *= exponent;
      auto same = std::find_if(product.units.begin(), product.units.end(),
                               [&unit](const KindUnit& u) { return u.kind == unit.kind; });
      if (same == product.units.end()) {
        product.units.push_back(unit);
        continue;
      }
      product.factor *= valueOf(*same) * valueOf(unit);
      *same = KindUnit{unit.kind, same->exponent + unit.exponent, 0, 1.0};
    }
  }
  product.units.erase(std::remove_if(product.units.begin(), product.units.end(),
                                     [](const KindUnit& u) { return u.exponent == 0; }),
                      product.units.end());
  return product;
}

}  // namespace

std::optional<std::vector<KindUnit>> unitsInSbmlKinds(const std::string& text) {
  std::optional<KindProduct> product = kindsOfText(text, 0);
  if (!product || !std::isfinite(product->factor) || !(product->factor > 0.0)) return std::nullopt;
  std::vector<KindUnit>& units = product->units;
  const double factor = product->factor;
  if (factor != 1.0) {
    // The factor goes on a unit of exponent 1 or -1, whose multiplier
    // carries it exactly; otherwise on a dimensionless unit of its own.
    auto one = std::find_if(units.begin(), units.end(), [](const KindUnit& u) { return u.exponent == 1; });
    auto inverse = std::find_if(units.begin(), units.end(), [](const KindUnit& u) { return u.exponent == -1; });
    if (one != units.end()) {
      one->multiplier *= factor;
    } else if (inverse != units.end()) {
      inverse->multiplier /= factor;
    } else {
      units.push_back(KindUnit{"dimensionless", 1, 0, factor});
    }
  }
  // A unit of no dimension is written as SBML's dimensionless.
  if (units.empty()) units.push_back(KindUnit{"dimensionless", 1, 0, factor});
  for (const KindUnit& u : units) {
    if (!std::isfinite(u.multiplier) || !(u.multiplier > 0.0)) return std::nullopt;
  }
  return units;
}

bool statesRole(const std::string& text, UnitRole role, bool asKind) {
  const std::optional<std::vector<KindUnit>> kinds = unitsInSbmlKinds(text);
  if (!kinds || kinds->size() != 1) return false;
  const KindUnit& unit = kinds->front();
  if (asKind && (unit.scale != 0 || unit.multiplier != 1.0 || unit.exponent != 1)) return false;
  switch (role) {
    case UnitRole::substance:
      return (unit.kind == "mole" || unit.kind == "item") && unit.exponent == 1;
    case UnitRole::volume:
      return (unit.kind == "litre" && unit.exponent == 1) || (unit.kind == "metre" && unit.exponent == 3);
    case UnitRole::area:
      return unit.kind == "metre" && unit.exponent == 2;
    case UnitRole::length:
      return unit.kind == "metre" && unit.exponent == 1;
  }
  return false;
}

}  // namespace kstr::sbml
