// SBML math trees and host formulas in both directions.
#include "sbml/SBMLMathText.hpp"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include <sbml/math/ASTNode.h>
#include <sbml/math/FormulaFormatter.h>
#include <sbml/math/FormulaParser.h>
#include <sbml/math/MathML.h>

#include <ks_utils/Errors.hpp>
#include <ks_utils/Identifiers.hpp>
#include <ks_utils/MParseTree.hpp>

#include "expressions/FormulaFunctions.hpp"
#include "host/Host.hpp"
#include "model/MessageCatalog.hpp"
#include "sbml/SBMLComponent.hpp"
#include "sbml/SBMLConversionContext.hpp"
#include "sbml/SBMLInputShape.hpp"
#include "sbml/SBMLLargeStack.hpp"
#include "sbml/SBMLMathShape.hpp"
#include "sbml/SBMLNumberText.hpp"

using Code = kstr::MessageCode;

namespace kstr::sbml {

namespace {

// MathML function name -> host name, from the shared table.
const std::map<std::string, std::string, std::less<>>& hostNames() {
  static const auto map = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const FormulaFunction& f : formulaFunctions()) m.emplace(f.mathml, f.host);
    return m;
  }();
  return map;
}

// The MathML name libSBML gives a node type of its own ("arccos").
std::string mathmlNameOf(ASTNodeType_t type) {
  const ASTNode canonical(type);
  return canonical.getName() ? canonical.getName() : "";
}

// The levels of a tree (a leaf is one), without recursion.
size_t levelsOf(const ASTNode& math) { return mathLevelsOf(math); }

// A call of a function the file defines (its definitions are not read)
// whose id the model would take for a function or constant of its own
// ("exp", "sum", "delay"), or whose id the host grammar cannot take as a
// callee, is read with this callee instead: a name that is no function of
// the model's, so that the call stays a call of an unknown function, and
// that the write turns back into the file's id.  A call of a
// function the file does not define is the model's own function of that
// name, as the write writes the ones SBML math has no form for ("min").
constexpr std::string_view kFileFunctionMark = " (SBML function)]";

std::string calleeOf(const std::string& id, const FileDefines& fileDefines) {
  // A name the host grammar cannot take as a callee (a keyword such as
  // "function", or one of more than 63 characters) takes the same form.
  const bool marked = (isKnownFunctionName(id) && fileDefines && fileDefines(id)) || !isValidPELLAMIdentifier(id);
  return marked ? "[" + id + std::string(kFileFunctionMark) : id;
}

// The file's function id a callee stands for, or "" when it is none.
std::string fileFunctionOfCallee(std::string_view callee) {
  if (callee.size() <= kFileFunctionMark.size() + 1 || callee.front() != '[' ||
      callee.substr(callee.size() - kFileFunctionMark.size()) != kFileFunctionMark) {
    return std::string();
  }
  return std::string(callee.substr(1, callee.size() - kFileFunctionMark.size() - 1));
}

// --- read -----------------------------------------------------------------

// MathML's constants, and numbers that are no finite number, are written in
// forms that no component of the model can bind (a bare "Inf", "NaN", "pi",
// "true" or "exp" would name a component of that name): numbers the host
// reads as the constant's value, and comparisons for the truth values.
// 1e999 reads as infinity both to the host and to the engine's write, which
// gives it back as <infinity/>.
constexpr std::string_view kInfinityText = "1e999";
constexpr std::string_view kNotANumberText = "(0 / 0)";
constexpr std::string_view kTrueText = "(1 == 1)";
constexpr std::string_view kFalseText = "(1 == 0)";

std::string realText(double value) {
  if (std::isnan(value)) return std::string(kNotANumberText);
  if (std::isinf(value)) return (value > 0 ? "" : "-") + std::string(kInfinityText);
  return numberText(value);
}

// How tightly what a node writes binds in the host grammar: a sum, a
// product, a prefix minus, an operand (a name, number or call).
enum Level { kSum = 1, kProduct = 2, kPrefix = 3, kOperand = 4 };

bool isNumber(const ASTNode& node) { return node.isNumber() && node.getNumChildren() == 0; }

bool hasValue(const ASTNode& node, double value) {
  return isNumber(node) && (node.isInteger() ? static_cast<double>(node.getInteger()) == value
                                             : node.getReal() == value);
}

// The operator nodes that pass their only operand through.
bool passesThrough(const ASTNode& node) {
  switch (node.getType()) {
    case AST_PLUS:
    case AST_TIMES:
    case AST_LOGICAL_AND:
    case AST_LOGICAL_OR:
    case AST_LOGICAL_XOR:
      return node.getNumChildren() == 1;
    default:
      return false;
  }
}

// What a node lacks to have a meaning (an operator without the operands it
// takes, an apply without an operator), null when it lacks nothing.  A call
// of a function definition is checked against the definition elsewhere.
const char* lackOf(const ASTNode& node) {
  const unsigned count = node.getNumChildren();
  const ASTNodeType_t type = node.getType();
  switch (type) {
    case AST_UNKNOWN:
      return "an apply without an operator";
    case AST_MINUS:
      return count == 0 ? "a minus without operands" : nullptr;
    case AST_DIVIDE:
      return count < 2 ? "a divide without its two operands" : nullptr;
    case AST_POWER:
    case AST_FUNCTION_POWER:
    case AST_FUNCTION_DELAY:
      return count < 2 ? "a power or delay without its two operands" : nullptr;
    case AST_FUNCTION_PIECEWISE:
    case AST_FUNCTION_LOG:
    case AST_FUNCTION_ROOT:
    case AST_LOGICAL_NOT:
      return count == 0 ? "a function without its operand" : nullptr;
    default:
      break;
  }
  if (type >= AST_RELATIONAL_EQ && type <= AST_RELATIONAL_NEQ) {
    return count < 2 ? "a comparison without its two operands" : nullptr;
  }
  if (type >= AST_FUNCTION_ABS && type <= AST_FUNCTION_TANH) {
    return count == 0 ? "a function without its operand" : nullptr;
  }
  return nullptr;
}

Level levelOf(const ASTNode& node) {
  const ASTNode* n = &node;
  while (passesThrough(*n)) n = n->getChild(0);
  const unsigned count = n->getNumChildren();
  switch (n->getType()) {
    case AST_PLUS:
      return count == 0 ? kOperand : kSum;
    case AST_MINUS:
      return count == 1 ? kPrefix : kSum;
    case AST_TIMES:
      return count == 0 ? kOperand : kProduct;
    case AST_DIVIDE:
      return kProduct;
    case AST_INTEGER:
      return n->getInteger() < 0 ? kPrefix : kOperand;
    case AST_REAL:
    case AST_REAL_E:
    case AST_RATIONAL:
      return std::signbit(n->getReal()) && !std::isnan(n->getReal()) ? kPrefix : kOperand;
    default:
      return kOperand;
  }
}

// Writes the host text of a tree without recursion, so that a tree as deep
// as the read accepts takes no more of the caller's stack than a shallow
// one.  A step writes a text, or the text of one node: what the node writes
// before its first operand goes out at once, and the rest (its operands and
// the texts between and after them) becomes steps that run, in order,
// before any step that was already waiting.
class HostTextWriter {
 public:
  HostTextWriter(const ModelNameOf& nameOf, const FileDefines& fileDefines)
      : nameOf_(nameOf), fileDefines_(fileDefines) {
    // Room for the steps and text of a rate law of a few terms at once.
    steps_.reserve(16);
    later_.reserve(16);
    out_.reserve(64);
  }

  // The text of the tree; empty, with fault set, when a node has no
  // meaning.
  std::string text(const ASTNode& math, const char*& fault) {
    steps_.push_back(Step{&math, kSum, true, {}});
    while (!steps_.empty() && !fault_) {
      Step step = std::move(steps_.back());
      steps_.pop_back();
      if (!step.node) {
        out_ += step.text;
      } else if (step.put) {
        put(*step.node, step.least);
      } else {
        emit(*step.node);
      }
      steps_.insert(steps_.end(), std::make_move_iterator(later_.rbegin()), std::make_move_iterator(later_.rend()));
      later_.clear();
    }
    fault = fault_;
    return fault_ ? std::string() : std::move(out_);
  }

 private:
  // A text (node null), a node in its place (put) or a node as it stands.
  struct Step {
    const ASTNode* node;
    Level least;
    bool put;
    std::string text;
  };

  // Text goes straight out until the node's step has left an operand for
  // later; after that it waits its turn behind the operand.
  void write(std::string_view text) {
    if (later_.empty()) {
      out_ += text;
    } else {
      later_.push_back(Step{nullptr, kSum, false, std::string(text)});
    }
  }
  void write(char c) { write(std::string_view(&c, 1)); }

  void putLater(const ASTNode& node, Level least) { later_.push_back(Step{&node, least, true, {}}); }
  void emitLater(const ASTNode& node) { later_.push_back(Step{&node, kSum, false, {}}); }

  // The node, in parentheses when it binds less tightly than its place asks.
  void put(const ASTNode& node, Level least) {
    const bool parenthesised = levelOf(node) < least;
    if (parenthesised) write('(');
    emit(node);
    if (parenthesised) write(')');
  }

  void infix(const ASTNode& node, const char* op, Level left, Level right) {
    putLater(*node.getChild(0), left);
    for (unsigned i = 1; i < node.getNumChildren(); ++i) {
      write(op);
      putLater(*node.getChild(i), right);
    }
  }

  void call(const std::string& name, const ASTNode& node, unsigned first = 0) {
    write(name);
    write('(');
    for (unsigned i = first; i < node.getNumChildren(); ++i) {
      if (i > first) write(", ");
      putLater(*node.getChild(i), kSum);
    }
    write(')');
  }

  void name(const std::string& id) {
    const std::string model = nameOf_(id);
    write(model.empty() ? id : model);
  }

  // and(and(a, b), c) for a logical operator of three operands or more.
  void logicalChain(const ASTNode& node, const char* host) {
    const unsigned count = node.getNumChildren();
    for (unsigned i = 1; i < count; ++i) {
      write(host);
      write('(');
    }
    putLater(*node.getChild(0), kSum);
    for (unsigned i = 1; i < count; ++i) {
      write(", ");
      putLater(*node.getChild(i), kSum);
      write(')');
    }
  }

  // gt(a, b, c) means gt(a, b) and gt(b, c): and(gt(a, b), gt(b, c)).
  void relationChain(const ASTNode& node, const std::string& host) {
    const unsigned pairs = node.getNumChildren() - 1;
    for (unsigned i = 1; i < pairs; ++i) write("and(");
    for (unsigned i = 0; i < pairs; ++i) {
      if (i > 0) write(", ");
      write(host);
      write('(');
      putLater(*node.getChild(i), kSum);
      write(", ");
      putLater(*node.getChild(i + 1), kSum);
      write(')');
      if (i > 0) write(')');
    }
  }

  void number(const ASTNode& node) {
    write(node.isInteger() ? std::to_string(node.getInteger()) : realText(node.getReal()));
  }

  // An operator without operands is its constant, in the form no component
  // can capture (kTrueText, kFalseText).
  void emitLogical(const ASTNode& node, const char* host, std::string_view empty) {
    const unsigned count = node.getNumChildren();
    if (count == 0) {
      write(empty);
    } else if (count == 1) {
      emitLater(*node.getChild(0));
    } else {
      logicalChain(node, host);
    }
  }

  void emitLog(const ASTNode& node) {
    if (node.getNumChildren() == 2 && hasValue(*node.getChild(0), 10.0)) {
      call("kstrlogf", node, 1);
    } else {
      call("kstrlogf", node);
    }
  }

  void emitRoot(const ASTNode& node) {
    if (node.getNumChildren() == 1 || (node.getNumChildren() == 2 && hasValue(*node.getChild(0), 2.0))) {
      call("sqrt", node, node.getNumChildren() - 1);
    } else {
      call("kstrnthroot", node);
    }
  }

  void emitArithmetic(const ASTNode& node) {
    const unsigned count = node.getNumChildren();
    switch (node.getType()) {
      case AST_PLUS:
        if (count == 0) write('0');
        else if (count == 1) emitLater(*node.getChild(0));
        else infix(node, " + ", kSum, kProduct);
        return;
      case AST_MINUS:
        if (count == 1) {
          write('-');
          putLater(*node.getChild(0), kOperand);
        } else {
          infix(node, " - ", kSum, kProduct);
        }
        return;
      case AST_TIMES:
        if (count == 0) write('1');
        else if (count == 1) emitLater(*node.getChild(0));
        else infix(node, " * ", kProduct, kPrefix);
        return;
      default:
        infix(node, " / ", kProduct, kPrefix);
        return;
    }
  }

  void emit(const ASTNode& node) {
    // A quotient is of two operands (one alone would read as itself), a
    // power of two, a function of its operand.
    if ((fault_ = lackOf(node))) return;
    const ASTNodeType_t type = node.getType();
    switch (type) {
      case AST_PLUS:
      case AST_MINUS:
      case AST_TIMES:
      case AST_DIVIDE:
        if (node.getNumChildren() <= 2 || type == AST_PLUS || type == AST_TIMES) return emitArithmetic(node);
        break;
      case AST_INTEGER:
      case AST_REAL:
      case AST_REAL_E:
      case AST_RATIONAL:
        return number(node);
      case AST_NAME:
        return name(node.getName() ? node.getName() : "");
      case AST_NAME_TIME:
        write("time");
        return;
      case AST_NAME_AVOGADRO:
        write(numberText(node.getReal()));
        return;
      case AST_CONSTANT_E:
        write(numberText(std::numbers::e));
        return;
      case AST_CONSTANT_PI:
        write(numberText(std::numbers::pi));
        return;
      case AST_CONSTANT_TRUE:
        write(kTrueText);
        return;
      case AST_CONSTANT_FALSE:
        write(kFalseText);
        return;
      case AST_POWER:
      case AST_FUNCTION_POWER:
        return call("power", node);
      case AST_FUNCTION:
        // A call without arguments is a call all the same ("f()").
        return call(calleeOf(node.getName() ? node.getName() : "", fileDefines_), node);
      case AST_FUNCTION_LOG:
        return emitLog(node);
      case AST_FUNCTION_ROOT:
        return emitRoot(node);
      case AST_LOGICAL_AND:
        return emitLogical(node, "and", kTrueText);
      case AST_LOGICAL_OR:
        return emitLogical(node, "or", kFalseText);
      case AST_LOGICAL_XOR:
        return emitLogical(node, "xor", kFalseText);
      default:
        break;
    }
    if (type >= AST_FUNCTION_ABS && type <= AST_RELATIONAL_NEQ) {
      const std::string mathml = mathmlNameOf(type);
      const auto found = hostNames().find(mathml);
      const std::string host = found != hostNames().end() ? found->second : mathml;
      if (type >= AST_RELATIONAL_EQ && node.getNumChildren() > 2) return relationChain(node, host);
      return call(host, node);
    }
    // What has no host form of its own is written as libSBML writes it (on
    // the large stack when deep: libSBML's formatter recurses).
    char* text = nullptr;
    runOnLargeStack([&] { text = SBML_formulaToString(&node); }, levelsOf(node) > kShallowNesting);
    write(text ? text : "");
    std::free(text);
  }

  const ModelNameOf& nameOf_;
  const FileDefines& fileDefines_;
  const char* fault_ = nullptr;  // what makes the tree meaningless
  std::string out_;
  std::vector<Step> steps_;  // waiting, the next last
  std::vector<Step> later_;  // left by the running step, in order
};

}  // namespace

std::string hostFormulaOf(const ASTNode& math, const ModelNameOf& nameOf, const char*& fault,
                          const FileDefines& fileDefines) {
  fault = nullptr;
  return HostTextWriter(nameOf, fileDefines).text(math, fault);
}

// --- write ----------------------------------------------------------------

namespace {

// MathML function name -> libSBML node type, for every function type.
const std::map<std::string, ASTNodeType_t, std::less<>>& nodeTypes() {
  static const auto map = [] {
    std::map<std::string, ASTNodeType_t, std::less<>> m;
    for (int t = AST_FUNCTION_ABS; t <= AST_RELATIONAL_NEQ; ++t) {
      const auto type = static_cast<ASTNodeType_t>(t);
      m.emplace(mathmlNameOf(type), type);
    }
    return m;
  }();
  return map;
}

constexpr int kTaken = LIBSBML_OPERATION_SUCCESS;

// Puts an integer before the node's operands (a root's degree, a log's
// base); false, nothing changed, when libSBML refuses it.
bool prependNumber(ASTNode& node, long value) {
  MathPtr number(new ASTNode(AST_INTEGER));
  if (number->setValue(value) != kTaken || node.prependChild(number.get()) != kTaken) return false;
  number.release();
  return true;
}

enum class MathMLForm { None, Given, Refused };

// A call of a host function in its MathML form: None when it has none,
// Refused when libSBML refuses a part of the change.
MathMLForm giveMathMLForm(ASTNode& node, const std::string& host) {
  const auto given = [](bool taken) { return taken ? MathMLForm::Given : MathMLForm::Refused; };
  const unsigned count = node.getNumChildren();
  if (host == "sqrt" || host == "log10" || host == "log2" || (host == "kstrlogf" && count == 1)) {
    const bool root = host == "sqrt";
    return given(node.setType(root ? AST_FUNCTION_ROOT : AST_FUNCTION_LOG) == kTaken &&
                 prependNumber(node, root || host == "log2" ? 2 : 10));
  }
  if (host == "nthroot" && count == 2) {
    // nthroot(x, n) is MathML's root of degree n (of an odd degree given
    // as a number, see signKeepingRoot).
    ASTNode* degree = node.getChild(1);
    if (node.removeChild(1) != kTaken) return MathMLForm::Refused;
    if (node.prependChild(degree) != kTaken) {
      MathDeleter{}(degree);
      return MathMLForm::Refused;
    }
    return given(node.setType(AST_FUNCTION_ROOT) == kTaken);
  }
  if (host == "exp" && count == 1 && hasValue(*node.getChild(0), 1.0)) {
    ASTNode* one = node.getChild(0);
    if (node.removeChild(0) != kTaken) return MathMLForm::Refused;
    delete one;
    return given(node.setType(AST_CONSTANT_E) == kTaken);
  }
  for (const FormulaFunction& f : formulaFunctions()) {
    if (f.host != host) continue;
    if (f.mathml == "power") return given(node.setType(AST_POWER) == kTaken);
    if (f.mathml == "plus") return given(node.setType(AST_PLUS) == kTaken);
    if (f.mathml == "divide") return given(node.setType(AST_DIVIDE) == kTaken);
    // A function node keeps a name; the delay symbol writes it.
    return given(node.setType(nodeTypes().find(f.mathml)->second) == kTaken &&
                 node.setName(std::string(f.mathml).c_str()) == kTaken);
  }
  return MathMLForm::None;
}

// Whether the node is a number that is an odd integer.
bool isOddInteger(const ASTNode& node) {
  if (!isNumber(node)) return false;
  const double value = node.isInteger() ? static_cast<double>(node.getInteger()) : node.getReal();
  return std::isfinite(value) && value == std::trunc(value) && std::fmod(value, 2.0) != 0.0;
}

bool hasPiecewiseForm(const std::string& host) {
  return host == "min" || host == "max" || host == "mod" || host == "rem" || host == "sign" || host == "round" ||
         host == "fix";
}

MathPtr numberOf(long value) {
  MathPtr number(new ASTNode(AST_INTEGER));
  return number->setValue(value) == kTaken ? std::move(number) : nullptr;
}

// A node of the type over the operands, or null (all freed) when libSBML
// refuses one.
MathPtr nodeOver(ASTNodeType_t type, std::initializer_list<ASTNode*> operands) {
  MathPtr node(new ASTNode(type));
  bool taken = true;
  for (ASTNode* operand : operands) {
    if (!operand || !taken || node->addChild(operand) != kTaken) {
      MathDeleter{}(operand);
      taken = false;
    }
  }
  return taken ? std::move(node) : nullptr;
}

// nthroot(x, n) of an odd degree n is the real root, negative for a
// negative x, where MathML's root of a negative x is a power (NaN to a
// simulator): the sign is kept apart, piecewise(-1, lt(x, 0), 1) *
// root(n, abs(x)), with x written twice.  xLevels are the levels of x (its
// copy recurses as deep).  Null when libSBML refuses a part of it.
MathPtr signKeepingRoot(MathPtr x, MathPtr degree, size_t xLevels) {
  MathPtr copy;
  runOnLargeStack([&] { copy.reset(x->deepCopy()); }, xLevels > kShallowNesting);
  if (!copy) return nullptr;
  MathPtr less = nodeOver(AST_RELATIONAL_LT, {copy.release(), numberOf(0).release()});
  MathPtr sign = nodeOver(AST_FUNCTION_PIECEWISE, {numberOf(-1).release(), less.release(), numberOf(1).release()});
  MathPtr magnitude = nodeOver(AST_FUNCTION_ABS, {x.release()});
  MathPtr root = nodeOver(AST_FUNCTION_ROOT, {degree.release(), magnitude.release()});
  return nodeOver(AST_TIMES, {sign.release(), root.release()});
}

// A copy of the tree, deep trees copied on the large stack (libSBML's copy
// recurses as deep as the tree goes).
MathPtr copyOf(const MathPtr& tree, size_t levels) {
  MathPtr copy;
  runOnLargeStack([&] { copy.reset(tree->deepCopy()); }, levels > kShallowNesting);
  return copy;
}

// fix(x), towards zero: piecewise(floor(x), geq(x, 0), ceiling(x)).
MathPtr towardsZero(MathPtr x, size_t levels) {
  MathPtr copies[2] = {copyOf(x, levels), copyOf(x, levels)};
  if (!copies[0] || !copies[1]) return nullptr;
  return nodeOver(AST_FUNCTION_PIECEWISE,
                  {nodeOver(AST_FUNCTION_FLOOR, {copies[0].release()}).release(),
                   nodeOver(AST_RELATIONAL_GEQ, {copies[1].release(), numberOf(0).release()}).release(),
                   nodeOver(AST_FUNCTION_CEILING, {x.release()}).release()});
}

// The host functions that SBML math has no element for but that have an
// exact piecewise form, each as that form (an operand written several
// times): min and max of two values, passing a NaN over as the host does,
// piecewise(b, or(lt(b, a), neq(a, a)), a) and its mirror; mod(x, y), of
// the divisor's sign, piecewise(x, eq(y, 0), x - floor(x / y) * y); rem(x,
// y), of the dividend's sign, x - fix(x / y) * y; sign(x),
// piecewise(1, gt(x, 0), -1, lt(x, 0), x); round(x), halves away from zero
// (floor(x) or ceiling(x) by x - floor(x) against 0.5, and the mirror for
// a negative x); fix(x), towards zero.  Null when the call is none of them
// with its count of operands, or libSBML refuses a part.
MathPtr piecewiseFormOf(const std::string& host, std::vector<MathPtr>& operands, size_t levels) {
  const auto copy = [&operands, levels](size_t i) { return copyOf(operands[i], levels).release(); };
  const size_t count = operands.size();
  if ((host == "min" || host == "max") && count == 2) {
    const ASTNodeType_t beyond = host == "min" ? AST_RELATIONAL_LT : AST_RELATIONAL_GT;
    MathPtr taken = nodeOver(AST_LOGICAL_OR, {nodeOver(beyond, {copy(1), copy(0)}).release(),
                                              nodeOver(AST_RELATIONAL_NEQ, {copy(0), copy(0)}).release()});
    return nodeOver(AST_FUNCTION_PIECEWISE, {operands[1].release(), taken.release(), operands[0].release()});
  }
  if (host == "mod" && count == 2) {
    MathPtr quotient = nodeOver(AST_DIVIDE, {copy(0), copy(1)});
    MathPtr whole = nodeOver(AST_TIMES, {nodeOver(AST_FUNCTION_FLOOR, {quotient.release()}).release(), copy(1)});
    MathPtr rest = nodeOver(AST_MINUS, {copy(0), whole.release()});
    MathPtr byZero = nodeOver(AST_RELATIONAL_EQ, {operands[1].release(), numberOf(0).release()});
    return nodeOver(AST_FUNCTION_PIECEWISE, {operands[0].release(), byZero.release(), rest.release()});
  }
  if (host == "rem" && count == 2) {
    MathPtr quotient = towardsZero(nodeOver(AST_DIVIDE, {copy(0), copy(1)}), levels + 1);
    if (!quotient) return nullptr;
    MathPtr whole = nodeOver(AST_TIMES, {quotient.release(), operands[1].release()});
    return nodeOver(AST_MINUS, {operands[0].release(), whole.release()});
  }
  if (count != 1) return nullptr;
  if (host == "fix") return towardsZero(std::move(operands[0]), levels);
  if (host == "sign") {
    return nodeOver(AST_FUNCTION_PIECEWISE,
                    {numberOf(1).release(), nodeOver(AST_RELATIONAL_GT, {copy(0), numberOf(0).release()}).release(),
                     numberOf(-1).release(), nodeOver(AST_RELATIONAL_LT, {copy(0), numberOf(0).release()}).release(),
                     operands[0].release()});
  }
  if (host == "round") {
    // x - floor(x) and ceiling(x) - x are exact, where x + 0.5 is not.
    const auto half = [&](ASTNodeType_t near, ASTNodeType_t far, bool up) {
      MathPtr gap = up ? nodeOver(AST_MINUS, {copy(0), nodeOver(AST_FUNCTION_FLOOR, {copy(0)}).release()})
                       : nodeOver(AST_MINUS, {nodeOver(AST_FUNCTION_CEILING, {copy(0)}).release(), copy(0)});
      MathPtr close = nodeOver(AST_RELATIONAL_LT, {gap.release(), nodeOver(AST_REAL, {}).release()});
      if (close && close->getChild(1)->setValue(0.5) != kTaken) return MathPtr();
      return nodeOver(AST_FUNCTION_PIECEWISE, {nodeOver(near, {copy(0)}).release(), close.release(),
                                               nodeOver(far, {copy(0)}).release()});
    };
    MathPtr positive = half(AST_FUNCTION_FLOOR, AST_FUNCTION_CEILING, true);
    MathPtr negative = half(AST_FUNCTION_CEILING, AST_FUNCTION_FLOOR, false);
    return nodeOver(AST_FUNCTION_PIECEWISE,
                    {positive.release(),
                     nodeOver(AST_RELATIONAL_GEQ, {operands[0].release(), numberOf(0).release()}).release(),
                     negative.release()});
  }
  return nullptr;
}

// A name that no component answers to: the host's constants get their
// MathML forms, anything else stays the name it is.  False when libSBML
// refuses the change.
bool giveConstantForm(ASTNode& node, const std::string& name, const NameLeft& nameLeft) {
  if (name == "pi") return node.setType(AST_CONSTANT_PI) == kTaken;
  if (name == "Inf" || name == "inf") return node.setValue(std::numeric_limits<double>::infinity()) == kTaken;
  if (name == "NaN" || name == "nan") return node.setValue(std::numeric_limits<double>::quiet_NaN()) == kTaken;
  if (name == "true") return node.setType(AST_CONSTANT_TRUE) == kTaken;
  if (name == "false") return node.setType(AST_CONSTANT_FALSE) == kTaken;
  if (name == "eps") return node.setValue(DBL_EPSILON) == kTaken;
  if (name == "time") return node.setType(AST_NAME_TIME) == kTaken && node.setName("time") == kTaken;
  if (nameLeft) nameLeft(name);
  return node.setName(name.c_str()) == kTaken;
}

ASTNodeType_t infixType(char op) {
  switch (op) {
    case '+':
      return AST_PLUS;
    case '-':
      return AST_MINUS;
    case '*':
      return AST_TIMES;
    case '/':
      return AST_DIVIDE;
    default:
      return AST_POWER;
  }
}

// The double the engine reads from a number's text: the nearest to it
// (infinity past the largest).
double engineValueOf(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  return error == std::errc() && end == text.data() + text.size() ? value : std::nan("");
}

// A number node of the engine's own double for the text (pi and e as their
// constants), else numberMath's (a real is written with the shortest text
// that reads back as the same double).  Null when the text is no number or
// libSBML refuses the value.
MathPtr numberNode(std::string_view text) {
  const double value = engineValueOf(text);
  if (std::isnan(value)) return nullptr;
  // The read writes MathML's pi and exponentiale as their doubles.
  if (value == std::numbers::pi) return MathPtr(new ASTNode(AST_CONSTANT_PI));
  if (value == std::numbers::e) return MathPtr(new ASTNode(AST_CONSTANT_E));
  return numberMath(value);
}

// A minus before a number: the number negated.  False when libSBML refuses
// the value.
bool negateNumber(ASTNode& number) {
  const int status = number.isInteger() ? number.setValue(-number.getInteger()) : number.setValue(-number.getReal());
  return status == LIBSBML_OPERATION_SUCCESS;
}

// Gives the child to the parent; false, the child freed, when libSBML
// refuses it.
bool adopt(ASTNode& parent, MathPtr child) {
  if (parent.addChild(child.get()) != LIBSBML_OPERATION_SUCCESS) return false;
  child.release();
  return true;
}

size_t operandsOf(const MParseStep& step) {
  switch (step.kind) {
    case MParseStep::Kind::Number:
    case MParseStep::Kind::Name:
      return 0;
    case MParseStep::Kind::Call:
      return step.count;
    case MParseStep::Kind::Infix:
      return 2;
    case MParseStep::Kind::Negate:
      return 1;
  }
  return 0;
}

// The operands one plus or times node of a run takes at the most.
// libSBML reaches an operand of a node through a list walked from the
// first (its copy, write and destruction of a wide node take time that
// grows with the square of its width); past this a run nests again.
constexpr unsigned kMaxRunOperands = 64;

// A plus or times node of the operands, written by libSBML as the binary
// node of the two.  libSBML writes the operands of a plus or times operand
// of a binary plus or times in its place (all of them as they stand when
// there are more than two), so that a run a * b * c, parsed ((a * b) * c),
// is written as one times of three.  When left is a node of the run whose
// operands are written as they stand (more than two, or two of other
// types) and right is of another type, right joins left's operands: a run
// takes one node, not one per operator, to make, copy, write and free, and
// is written the same.  Null when libSBML refuses a part of it.
MathPtr runNode(MathPtr left, MathPtr right, ASTNodeType_t type) {
  const unsigned count = left->getType() == type ? left->getNumChildren() : 0;
  const bool leftIsRun =
      count > 2 || (count == 2 && left->getChild(0)->getType() != type && left->getChild(1)->getType() != type);
  if (leftIsRun && count < kMaxRunOperands && right->getType() != type) {
    return adopt(*left, std::move(right)) ? std::move(left) : nullptr;
  }
  MathPtr node(new ASTNode(type));
  return adopt(*node, std::move(left)) && adopt(*node, std::move(right)) ? std::move(node) : nullptr;
}

// The constant that the read writes a MathML constant as (0 / 0, 1 == 1,
// 1 == 0; pi, exponentiale and infinity are numbers the number nodes
// carry): its MathML form, or null when the node is none of them.
MathPtr constantOf(const ASTNode& node) {
  const ASTNodeType_t type = node.getType();
  if ((type != AST_DIVIDE && type != AST_RELATIONAL_EQ) || node.getNumChildren() != 2) return nullptr;
  const ASTNode& left = *node.getChild(0);
  const ASTNode& right = *node.getChild(1);
  if (!left.isInteger() || !right.isInteger() || left.getNumChildren() + right.getNumChildren() > 0) return nullptr;
  const auto pair = std::make_pair(left.getInteger(), right.getInteger());
  if (type == AST_DIVIDE) {
    if (pair != std::make_pair(0L, 0L)) return nullptr;
    MathPtr nan(new ASTNode(AST_REAL));
    return nan->setValue(std::numeric_limits<double>::quiet_NaN()) == kTaken ? std::move(nan) : nullptr;
  }
  if (pair == std::make_pair(1L, 1L)) return MathPtr(new ASTNode(AST_CONSTANT_TRUE));
  if (pair == std::make_pair(1L, 0L)) return MathPtr(new ASTNode(AST_CONSTANT_FALSE));
  return nullptr;
}

// Builds, from a formula's steps, the tree libSBML's formula parser reads
// from the formula's translateToMathML text, with every name and call in
// its SBML form from the start: a name that idOf knows becomes the
// component's id, whatever it spells; any other name the MathML form of a
// host constant, or itself; a call of a host function with a MathML form
// takes that form.  A call without one stays a call of its name and is
// noted, for noForm to hear of in the order the calls are written.  Runs
// of plus and times take one node each (runNode); the levels are counted
// as libSBML's parser nests them all the same.
class TreeBuilder {
 public:
  TreeBuilder(const ComponentIdOf& idOf, const NameLeft& nameLeft) : idOf_(idOf), nameLeft_(nameLeft) {}

  // False when the step has too few operands, libSBML reads a number of it
  // as no number, or refuses a part of it (the tree is then dropped).
  bool apply(const MParseStep& step) {
    if (stack_.size() < operandsOf(step)) return false;
    Built built = made(step);
    if (!built.node) return false;
    if (MathPtr constant = constantOf(*built.node)) built.node = std::move(constant);
    stack_.push_back(std::move(built));
    return true;
  }

  // The tree, once every step is applied; null when they left other than
  // one operand.  levels are those of the tree libSBML's parser reads from
  // the formula's text, where a run of n operands nests n - 1 deep.
  MathPtr finish(size_t& levels) {
    if (stack_.size() != 1) return nullptr;
    levels = stack_.back().levels;
    MathPtr tree = std::move(stack_.back().node);
    stack_.clear();
    return tree;
  }

  // Tells noForm of each call without a MathML form in the tree, parents
  // before their operands and operands in order.
  void reportCallsWithoutForm(const ASTNode& tree, const NoMathMLForm& noForm) {
    if (withoutForm_.empty()) return;
    // Sorted, so that a formula of many such calls is not walked once per call.
    std::sort(withoutForm_.begin(), withoutForm_.end(), std::less<const ASTNode*>());
    boost::container::small_vector<const ASTNode*, 32> waiting{&tree};
    while (!waiting.empty()) {
      const ASTNode& node = *waiting.back();
      waiting.pop_back();
      if (std::binary_search(withoutForm_.begin(), withoutForm_.end(), &node, std::less<const ASTNode*>())) {
        noForm(node.getName() ? node.getName() : "");
      }
      for (unsigned i = node.getNumChildren(); i-- > 0;) waiting.push_back(node.getChild(i));
    }
  }

 private:
  struct Built {
    MathPtr node;
    size_t levels = 1;
  };

  Built pop() {
    Built top = std::move(stack_.back());
    stack_.pop_back();
    return top;
  }

  Built made(const MParseStep& step) {
    switch (step.kind) {
      case MParseStep::Kind::Number:
        return {numberNode(step.text)};
      case MParseStep::Kind::Name: {
        MathPtr name(new ASTNode(AST_NAME));
        const std::string text(step.text);
        const char* id = idOf_(text);
        const bool taken = id ? name->setName(id) == kTaken : giveConstantForm(*name, text, nameLeft_);
        return {taken ? std::move(name) : nullptr};
      }
      case MParseStep::Kind::Call:
        return call(step);
      case MParseStep::Kind::Infix: {
        Built right = pop();
        Built left = pop();
        const size_t levels = 1 + std::max(left.levels, right.levels);
        const ASTNodeType_t type = infixType(step.op);
        if (type == AST_PLUS || type == AST_TIMES) {
          return {runNode(std::move(left.node), std::move(right.node), type), levels};
        }
        MathPtr node(new ASTNode(type));
        const bool taken = adopt(*node, std::move(left.node)) && adopt(*node, std::move(right.node));
        return {taken ? std::move(node) : nullptr, levels};
      }
      case MParseStep::Kind::Negate: {
        Built operand = pop();
        if (operand.node->isNumber()) return negateNumber(*operand.node) ? std::move(operand) : Built{};
        MathPtr minus(new ASTNode(AST_MINUS));
        return {adopt(*minus, std::move(operand.node)) ? std::move(minus) : nullptr, operand.levels + 1};
      }
    }
    return {};
  }

  // A call of its operands, in the MathML form of its function when it has
  // one.
  Built call(const MParseStep& step) {
    const std::string fileFunction = fileFunctionOfCallee(step.text);
    const std::string host = fileFunction.empty() ? std::string(step.text) : fileFunction;
    if (fileFunction.empty() && host == "nthroot" && step.count == 2) {
      Built degree = pop();
      Built x = pop();
      if (!isNumber(*degree.node)) ++rootsOfUnknownDegree_;
      if (isOddInteger(*degree.node)) {
        // The root's levels under the product, the piecewise and abs.
        return {signKeepingRoot(std::move(x.node), std::move(degree.node), x.levels), x.levels + 3};
      }
      stack_.push_back(std::move(x));
      stack_.push_back(std::move(degree));
    }
    if (fileFunction.empty() && hasPiecewiseForm(host) && step.count >= 1 && step.count <= 2) {
      const size_t first = stack_.size() - step.count;
      std::vector<MathPtr> operands;
      size_t deepest = 0;
      for (size_t i = first; i < stack_.size(); ++i) {
        deepest = std::max(deepest, stack_[i].levels);
        operands.push_back(std::move(stack_[i].node));
      }
      stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
      // Operands that form no call of these functions stay a call.
      if (MathPtr form = piecewiseFormOf(host, operands, deepest)) return {std::move(form), deepest + 5};
      for (MathPtr& operand : operands) {
        if (!operand) return {};
        stack_.push_back({std::move(operand), deepest});
      }
    }
    MathPtr node(new ASTNode(AST_FUNCTION));
    if (!host.empty() && node->setName(host.c_str()) != kTaken) return {};
    // The operands, first to last, are the top count entries.
    const size_t first = stack_.size() - step.count;
    size_t deepestOperand = 0;
    for (size_t i = first; i < stack_.size(); ++i) {
      deepestOperand = std::max(deepestOperand, stack_[i].levels);
      if (!adopt(*node, std::move(stack_[i].node))) return {};
    }
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
    // A call of the file's own function is never the model's.
    const MathMLForm form = fileFunction.empty() ? giveMathMLForm(*node, host) : MathMLForm::None;
    if (form == MathMLForm::Refused) return {};
    if (form == MathMLForm::None) withoutForm_.push_back(node.get());
    // A form may add a number before the operands (a root's degree) or
    // leave none (exp(1) is e).
    const size_t levels = node->getNumChildren() == 0 ? 1 : 1 + std::max<size_t>(deepestOperand, 1);
    return {std::move(node), levels};
  }

 public:
  // nthroots whose degree is no number: written as MathML's root.
  size_t rootsOfUnknownDegree() const { return rootsOfUnknownDegree_; }

 private:
  const ComponentIdOf& idOf_;
  const NameLeft& nameLeft_;
  size_t rootsOfUnknownDegree_ = 0;
  // Operands waiting for the step that takes them: a rate law of a few
  // terms takes no memory of its own for them.
  boost::container::small_vector<Built, 16> stack_;
  boost::container::small_vector<const ASTNode*, 4> withoutForm_;
};

// The steps of a rate law of a few terms.
constexpr size_t kUsualSteps = 16;

bool parses(MParseTree& tree) {
  try {
    tree.init(true);
    return true;
  } catch (const ErrorIdException&) {
    return false;
  }
}

void warnFormula(const char* id, Code code, const std::string& formula) {
  hb_warning_id(hbGetWarningContext(), id, kstr::code(code), formula.c_str());
}

// The elements above a formula in a written document at the most: sbml,
// model, listOfEvents, event, listOfEventAssignments, eventAssignment.
constexpr size_t kMathAncestors = 6;

// Whether the read takes back the MathML libSBML writes for the tree,
// measured from the tree (SBMLMathShape.hpp).
bool readsBack(const ASTNode& math) {
  const WrittenMathShape shape = writtenMathShapeOf(math);
  return shape.levels <= kMaxMathLevels && shape.nesting + kMathAncestors <= kMaxElementNesting;
}

// Whether libSBML takes the tree as an element's math: every operator and
// function has a number of operands SBML math allows (libSBML's check
// recurses as deep as the tree).
bool isWellFormed(const ASTNode& math, size_t levels) {
  bool wellFormed = false;
  runOnLargeStack([&] { wellFormed = math.isWellFormedASTNode(); }, levels > kShallowNesting);
  return wellFormed;
}

ASTNode* warnTooDeepToWrite(const std::string& where) {
  hb_warning_id(hbGetWarningContext(), "Kestrion:SBML_MATH_TOO_DEEP_TO_WRITE",
                kstr::code(Code::KS_SBML_MATH_TOO_DEEP_TO_WRITE), where.c_str(), static_cast<int>(kMaxElementNesting),
                static_cast<int>(kMaxMathLevels));
  return nullptr;
}

}  // namespace

// Each node loses its operands to the list before it is deleted.  Should
// the list find no memory, what is left is freed as libSBML frees it.
void MathDeleter::operator()(ASTNode* math) const noexcept {
  boost::container::small_vector<ASTNode*, 32> waiting;
  ASTNode* node = math;
  try {
    while (node) {
      while (node->getNumChildren() > 0) {
        if (waiting.size() == waiting.capacity()) waiting.reserve(2 * waiting.size() + 16);
        // The first operand: libSBML reaches an operand through a list
        // walked from the first.
        ASTNode* operand = node->getChild(0);
        if (node->removeChild(0) != LIBSBML_OPERATION_SUCCESS) break;  // the node frees the rest itself
        waiting.push_back(operand);
      }
      delete node;
      node = nullptr;
      if (!waiting.empty()) {
        node = waiting.back();
        waiting.pop_back();
      }
    }
  } catch (...) {
    delete node;
    for (ASTNode* rest : waiting) delete rest;
  }
}

int copyMathInto(const ASTNode& math, const std::function<int(const ASTNode*)>& set) {
  const MathNumbers numbers = mathNumbersOf(math);
  if (isConversionRunning()) currentContext().noteWrittenMath(numbers.levels, numbers.needsMoreDigits);
  int status = 0;
  runOnLargeStack([&] { status = set(&math); }, numbers.levels > kShallowNesting);
  return status;
}

MathPtr numberMath(double value) {
  const bool integral = value == std::trunc(value) && value <= std::numeric_limits<int>::max() &&
                        value >= std::numeric_limits<int>::min();
  MathPtr number(new ASTNode(integral ? AST_INTEGER : AST_REAL));
  const int status = integral ? number->setValue(static_cast<long>(value)) : number->setValue(value);
  return status == LIBSBML_OPERATION_SUCCESS ? std::move(number) : nullptr;
}

ASTNode* mathOfHostFormula(const std::string& formula, const ComponentIdOf& idOf, const NoMathMLForm& noForm,
                           const std::string& where, const MParseTree* parsed, const NameLeft& nameLeft) {
  std::vector<MParseStep> steps;
  std::unique_ptr<MParseTree> own;
  if (!parsed || !parsed->isParsed() || parsed->getText() != formula) {
    own = std::make_unique<MParseTree>(formula.c_str());
    if (!parses(*own)) {
      warnFormula("Kestrion:ParseErrorCannotReplaceExpressionNamesWithIDS",
                  Code::KS_PARSE_ERROR_CANNOT_REPLACE_EXPRESSION_NAMES_WITH_IDS, formula);
      return nullptr;
    }
    parsed = own.get();
  }
  // Room for the steps of a rate law of a few terms at once.
  steps.reserve(kUsualSteps);
  parsed->mathMLSteps(steps);
  TreeBuilder builder(idOf, nameLeft);
  MathPtr math;
  size_t levels = 0;
  if (std::all_of(steps.begin(), steps.end(), [&builder](const MParseStep& step) { return builder.apply(step); })) {
    math = builder.finish(levels);
  }
  if (!math) {
    warnFormula("Kestrion:ParseErrorReplacingFunctions2", Code::KS_PARSE_ERROR_REPLACING_FUNCTIONS2, formula);
    return nullptr;
  }
  // The levels count the operands of a run as libSBML's parser nests them
  // (a + b + c is (a + b) + c), whatever the tree made of it: what the read
  // takes back is bounded so.
  if (levels > kMaxMathLevels) return warnTooDeepToWrite(where);
  if (!isWellFormed(*math, levels)) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLFormulaNotWritten", kstr::code(Code::KS_SBML_FORMULA_NOT_WRITTEN),
                  formula.c_str(), where.c_str(),
                  "SBML math takes a function or operator in it with another number of arguments");
    return nullptr;
  }
  if (levels > kShallowNesting && !readsBack(*math)) return warnTooDeepToWrite(where);
  builder.reportCallsWithoutForm(*math, noForm);
  if (builder.rootsOfUnknownDegree() > 0) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:SBMLRootSignNotKept", kstr::code(Code::KS_SBML_ROOT_SIGN_NOT_KEPT),
                  formula.c_str(), where.c_str());
  }
  return math.release();
}

}  // namespace kstr::sbml
