// The value of a written math tree at the start of a simulation.
#include "sbml/SBMLMathValue.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <sbml/math/ASTNode.h>

namespace kstr::sbml {
namespace {

// The evaluation of one tree, from the levels its budget has in use: the
// walk recurses, and a name may start another evaluation within it.
class StartEvaluator {
 public:
  StartEvaluator(const StartValueOf& valueOf, StartDepth& depth) : valueOf_(valueOf), depth_(depth), base_(depth.used) {}

  // The value, or NaN with failed_ set when the tree has none.
  double eval(const ASTNode& node, unsigned depth) {
    if (failed_ || base_ + depth > kDeepestStartLevels) return fail();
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
      case AST_NAME: return name(node, depth);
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
  // The name's value: a further evaluation there starts below this node's
  // level.
  double name(const ASTNode& node, unsigned depth) {
    const unsigned before = depth_.used;
    depth_.used = base_ + depth + kLevelsOfAName;
    std::optional<double> value;
    try {
      value = valueOf_(node.getName() ? node.getName() : "");
    } catch (...) {
      depth_.used = before;
      throw;
    }
    depth_.used = before;
    return value ? *value : fail();
  }
  double arithmetic(const ASTNode& node, unsigned depth);
  double piecewise(const ASTNode& node, unsigned depth);
  double logical(const ASTNode& node, unsigned depth);
  double function(const ASTNode& node, unsigned depth);

  const StartValueOf& valueOf_;
  StartDepth& depth_;
  const unsigned base_;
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

std::optional<double> startValueOf(const ASTNode& math, const StartValueOf& valueOf, StartDepth* depth) {
  StartDepth whole;
  StartEvaluator evaluator(valueOf, depth ? *depth : whole);
  const double value = evaluator.eval(math, 0);
  if (evaluator.failed()) return std::nullopt;
  return value;
}

namespace {

// Within rounding of a line, relative to the values' scale.
constexpr double kRounding = 1e-9;

bool near(double value, double expected, double scale) { return std::fabs(value - expected) <= kRounding * scale; }

// The tree's finite values as a function of the id's value.
class ValuesAlong {
 public:
  ValuesAlong(const ASTNode& math, const std::string& id, const StartValueOf& valueOf, StartDepth* depth)
      : math_(math), id_(id), valueOf_(valueOf), depth_(depth) {}

  std::optional<double> at(double x) const {
    const std::optional<double> value = startValueOf(
        math_, [&](const std::string& name) { return name == id_ ? std::optional<double>(x) : valueOf_(name); },
        depth_);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
  }

 private:
  const ASTNode& math_;
  const std::string& id_;
  const StartValueOf& valueOf_;
  StartDepth* depth_;
};

struct Point {
  double x;
  double y;
};

// The point where the values reach 0, by steps along the line through the
// last two points from the nearer of them to 0, until a step reaches 0 or
// moves nothing: each step near the root takes the digits the one before
// left out.  None when the values are flat or have no value.
std::optional<double> stepToRoot(const ValuesAlong& f, Point a, Point b) {
  constexpr int kMostSteps = 64;
  for (int step = 0; step < kMostSteps; ++step) {
    if (b.y == 0.0) return b.x;
    if (a.y == b.y) return std::nullopt;
    const Point& from = std::fabs(a.y) < std::fabs(b.y) ? a : b;
    const double x = from.x - from.y * ((b.x - a.x) / (b.y - a.y));
    if (!std::isfinite(x)) return std::nullopt;
    const std::optional<double> y = f.at(x);
    if (!y) return std::nullopt;
    if (x == a.x || x == b.x) return std::fabs(*y) <= std::fabs(from.y) ? x : from.x;
    a = from;
    b = Point{x, *y};
  }
  return std::fabs(a.y) < std::fabs(b.y) ? a.x : b.x;
}

}  // namespace

std::optional<double> linearRootAtStart(const ASTNode& math, const std::string& id, const StartValueOf& valueOf,
                                        StartDepth* depth) {
  const ValuesAlong f(math, id, valueOf, depth);
  const std::optional<double> zero = f.at(0.0);
  const std::optional<double> one = f.at(1.0);
  const std::optional<double> two = f.at(2.0);
  const std::optional<double> four = f.at(4.0);
  if (!zero || !one || !two || !four) return std::nullopt;
  const double scale = std::max({std::fabs(*zero), std::fabs(*one), std::fabs(*two), std::fabs(*four)});
  const double slope = *one - *zero;
  if (!near(*two, *one + slope, scale) || !near(*four, *zero + 4.0 * slope, scale)) return std::nullopt;
  // A line that looks flat between 0 and 1 may rise only at the scale of
  // its root (x - 1e20): the second point moves out until the values part.
  Point second{1.0, *one};
  while (second.y == *zero && second.x < 1e300) {
    second.x *= 1e10;
    const std::optional<double> y = f.at(second.x);
    if (!y) return std::nullopt;
    second.y = *y;
  }
  const std::optional<double> root = stepToRoot(f, Point{0.0, *zero}, second);
  if (!root) return std::nullopt;
  if (*root == 0.0) return root;
  // About the root, the values lie on the same line: half the value at 0
  // halfway, 0 at the root and the value at 0 turned over at twice it.
  const std::optional<double> half = f.at(*root / 2.0);
  const std::optional<double> there = f.at(*root);
  const std::optional<double> twice = f.at(*root * 2.0);
  if (!half || !there || !twice) return std::nullopt;
  const double around = std::max(std::fabs(*zero), std::fabs(*twice));
  if (!near(*there, 0.0, around) || !near(*half, *zero / 2.0, around) || !near(*twice, -*zero, around)) {
    return std::nullopt;
  }
  return root;
}

}  // namespace kstr::sbml
