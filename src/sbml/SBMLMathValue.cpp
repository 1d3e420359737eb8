// The value of a written math tree at the start of a simulation.
#include "sbml/SBMLMathValue.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <sbml/math/ASTNode.h>

namespace kstr::sbml {
namespace {

// Deeper trees are not evaluated (the walk recurses).
constexpr unsigned kDeepestEvaluated = 2000;

class StartEvaluator {
 public:
  explicit StartEvaluator(const StartValueOf& valueOf) : valueOf_(valueOf) {}

  // The value, or NaN with failed_ set when the tree has none.
  double eval(const ASTNode& node, unsigned depth) {
    if (failed_ || depth > kDeepestEvaluated) return fail();
    switch (node.getType()) {
      case AST_INTEGER: return static_cast<double>(node.getInteger());
      case AST_REAL:
      case AST_REAL_E:
      case AST_RATIONAL: return node.getReal();
      case AST_CONSTANT_E: return std::numbers::e;
      case AST_CONSTANT_PI: return std::numbers::pi;
      case AST_CONSTANT_TRUE: return 1.0;
      case AST_CONSTANT_FALSE: return 0.0;
      case AST_NAME_TIME: return 0.0;
      case AST_NAME: {
        const std::optional<double> value = valueOf_(node.getName() ? node.getName() : "");
        return value ? *value : fail();
      }
      case AST_PLUS:
      case AST_MINUS:
      case AST_TIMES:
      case AST_DIVIDE:
      case AST_POWER:
      case AST_FUNCTION_POWER: return arithmetic(node, depth);
      case AST_FUNCTION_PIECEWISE: return piecewise(node, depth);
      default: break;
    }
    if (node.isLogical() || node.isRelational()) return logical(node, depth);
    return function(node, depth);
  }
  bool failed() const { return failed_; }

 private:
  double fail() {
    failed_ = true;
    return std::nan("");
  }
  std::vector<double> args(const ASTNode& node, unsigned depth) {
    std::vector<double> values;
    for (unsigned i = 0; i < node.getNumChildren(); ++i) values.push_back(eval(*node.getChild(i), depth + 1));
    return values;
  }
  double arithmetic(const ASTNode& node, unsigned depth);
  double piecewise(const ASTNode& node, unsigned depth);
  double logical(const ASTNode& node, unsigned depth);
  double function(const ASTNode& node, unsigned depth);

  const StartValueOf& valueOf_;
  bool failed_ = false;
};

double StartEvaluator::arithmetic(const ASTNode& node, unsigned depth) {
  const std::vector<double> x = args(node, depth);
  switch (node.getType()) {
    case AST_PLUS: {
      double sum = 0.0;
      for (double v : x) sum += v;
      return sum;
    }
    case AST_TIMES: {
      double product = 1.0;
      for (double v : x) product *= v;
      return product;
    }
    case AST_MINUS:
      if (x.size() == 1) return -x[0];
      return x.size() == 2 ? x[0] - x[1] : fail();
    case AST_DIVIDE: return x.size() == 2 ? x[0] / x[1] : fail();
    default: return x.size() == 2 ? std::pow(x[0], x[1]) : fail();
  }
}

double StartEvaluator::piecewise(const ASTNode& node, unsigned depth) {
  const unsigned n = node.getNumChildren();
  for (unsigned i = 0; i + 1 < n; i += 2) {
    if (eval(*node.getChild(i + 1), depth + 1) != 0.0) return eval(*node.getChild(i), depth + 1);
  }
  return n % 2 == 1 ? eval(*node.getChild(n - 1), depth + 1) : fail();
}

double StartEvaluator::logical(const ASTNode& node, unsigned depth) {
  const std::vector<double> x = args(node, depth);
  const auto chain = [&x, this](auto holds) {
    if (x.size() < 2) return fail();
    for (size_t i = 0; i + 1 < x.size(); ++i) {
      if (!holds(x[i], x[i + 1])) return 0.0;
    }
    return 1.0;
  };
  switch (node.getType()) {
    case AST_LOGICAL_AND:
      for (double v : x) {
        if (v == 0.0) return 0.0;
      }
      return 1.0;
    case AST_LOGICAL_OR:
      for (double v : x) {
        if (v != 0.0) return 1.0;
      }
      return 0.0;
    case AST_LOGICAL_XOR: {
      bool odd = false;
      for (double v : x) odd = odd != (v != 0.0);
      return odd ? 1.0 : 0.0;
    }
    case AST_LOGICAL_NOT: return x.size() == 1 ? (x[0] == 0.0 ? 1.0 : 0.0) : fail();
    case AST_RELATIONAL_EQ: return chain([](double a, double b) { return a == b; });
    case AST_RELATIONAL_GEQ: return chain([](double a, double b) { return a >= b; });
    case AST_RELATIONAL_GT: return chain([](double a, double b) { return a > b; });
    case AST_RELATIONAL_LEQ: return chain([](double a, double b) { return a <= b; });
    case AST_RELATIONAL_LT: return chain([](double a, double b) { return a < b; });
    case AST_RELATIONAL_NEQ: return x.size() == 2 ? (x[0] != x[1] ? 1.0 : 0.0) : fail();
    default: return fail();
  }
}

double StartEvaluator::function(const ASTNode& node, unsigned depth) {
  const std::vector<double> x = args(node, depth);
  if (x.empty()) return fail();
  const double v = x.back();
  const bool two = x.size() == 2;
  if (x.size() > 2 || (two && node.getType() != AST_FUNCTION_LOG && node.getType() != AST_FUNCTION_ROOT)) {
    return fail();
  }
  switch (node.getType()) {
    case AST_FUNCTION_ABS: return std::fabs(v);
    case AST_FUNCTION_ARCCOS: return std::acos(v);
    case AST_FUNCTION_ARCCOSH: return std::acosh(v);
    case AST_FUNCTION_ARCCOT: return std::atan(1.0 / v);
    case AST_FUNCTION_ARCCOTH: return std::atanh(1.0 / v);
    case AST_FUNCTION_ARCCSC: return std::asin(1.0 / v);
    case AST_FUNCTION_ARCCSCH: return std::asinh(1.0 / v);
    case AST_FUNCTION_ARCSEC: return std::acos(1.0 / v);
    case AST_FUNCTION_ARCSECH: return std::acosh(1.0 / v);
    case AST_FUNCTION_ARCSIN: return std::asin(v);
    case AST_FUNCTION_ARCSINH: return std::asinh(v);
    case AST_FUNCTION_ARCTAN: return std::atan(v);
    case AST_FUNCTION_ARCTANH: return std::atanh(v);
    case AST_FUNCTION_CEILING: return std::ceil(v);
    case AST_FUNCTION_COS: return std::cos(v);
    case AST_FUNCTION_COSH: return std::cosh(v);
    case AST_FUNCTION_COT: return 1.0 / std::tan(v);
    case AST_FUNCTION_COTH: return 1.0 / std::tanh(v);
    case AST_FUNCTION_CSC: return 1.0 / std::sin(v);
    case AST_FUNCTION_CSCH: return 1.0 / std::sinh(v);
    case AST_FUNCTION_EXP: return std::exp(v);
    case AST_FUNCTION_FACTORIAL: return std::tgamma(v + 1.0);
    case AST_FUNCTION_FLOOR: return std::floor(v);
    case AST_FUNCTION_LN: return std::log(v);
    case AST_FUNCTION_LOG: return two ? std::log(v) / std::log(x[0]) : std::log10(v);
    case AST_FUNCTION_ROOT: return two ? std::pow(v, 1.0 / x[0]) : std::sqrt(v);
    case AST_FUNCTION_SEC: return 1.0 / std::cos(v);
    case AST_FUNCTION_SECH: return 1.0 / std::cosh(v);
    case AST_FUNCTION_SIN: return std::sin(v);
    case AST_FUNCTION_SINH: return std::sinh(v);
    case AST_FUNCTION_TAN: return std::tan(v);
    case AST_FUNCTION_TANH: return std::tanh(v);
    default: return fail();  // a call the file does not define, a delay
  }
}

}  // namespace

std::optional<double> startValueOf(const ASTNode& math, const StartValueOf& valueOf) {
  StartEvaluator evaluator(valueOf);
  const double value = evaluator.eval(math, 0);
  if (evaluator.failed()) return std::nullopt;
  return value;
}

std::optional<double> linearRootAtStart(const ASTNode& math, const std::string& id, const StartValueOf& valueOf) {
  const auto at = [&](double x) {
    return startValueOf(math, [&](const std::string& name) { return name == id ? std::optional<double>(x) : valueOf(name); });
  };
  const std::optional<double> one = at(1.0);
  const std::optional<double> two = at(2.0);
  const std::optional<double> four = at(4.0);
  if (!one || !two || !four || !std::isfinite(*one) || !std::isfinite(*two) || !std::isfinite(*four)) {
    return std::nullopt;
  }
  const double slope = *two - *one;
  const double scale = std::max({std::fabs(*one), std::fabs(*two), std::fabs(*four)});
  // Within rounding of the line through the first two points.
  constexpr double kRounding = 1e-9;
  if (slope == 0.0 || std::fabs(*four - (*two + 2.0 * slope)) > kRounding * scale) return std::nullopt;
  const double root = 1.0 - *one / slope;
  if (!std::isfinite(root)) return std::nullopt;
  const std::optional<double> there = at(root);
  if (!there || std::fabs(*there) > kRounding * std::max(scale, std::fabs(slope))) return std::nullopt;
  return root;
}

}  // namespace kstr::sbml
