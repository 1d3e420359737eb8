// The shape of written MathML, found from the tree.
#include "sbml/SBMLMathShape.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sbml/math/ASTNode.h>

namespace kstr::sbml {

namespace {

// What a node writes: the levels and nesting of its element and, for a
// plus or times, the operands its <apply> holds (flattened as libSBML
// writes them): their count and deepest levels and nesting.
struct NodeShape {
  size_t levels = 1;
  size_t nesting = 1;
  size_t operands = 0;
  size_t operandLevels = 0;
  size_t operandNesting = 0;
};

bool isFlattened(ASTNodeType_t type) { return type == AST_PLUS || type == AST_TIMES; }

// The shape of a node written without <apply>: a number, name or constant.
// An empty element (<pi/>, <infinity/>) nests as deep as any other.
NodeShape leafShape(const ASTNode& node) {
  switch (node.getType()) {
    case AST_CONSTANT_E:
    case AST_CONSTANT_PI:
    case AST_CONSTANT_TRUE:
    case AST_CONSTANT_FALSE:
      return {1, 1};
    case AST_REAL:
      // <infinity/> and <notanumber/> are empty; a <cn> may hold a <sep/>.
      return std::isfinite(node.getReal()) ? NodeShape{2, 1} : NodeShape{1, 1};
    case AST_REAL_E:
    case AST_RATIONAL:
      // Their <cn> holds a <sep/>.
      return std::isfinite(node.getReal()) ? NodeShape{2, 2} : NodeShape{1, 1};
    default:
      return {1, 1};
  }
}

bool isLeaf(const ASTNode& node) {
  switch (node.getType()) {
    case AST_INTEGER:
    case AST_REAL:
    case AST_REAL_E:
    case AST_RATIONAL:
    case AST_NAME:
    case AST_NAME_TIME:
    case AST_NAME_AVOGADRO:
    case AST_CONSTANT_E:
    case AST_CONSTANT_PI:
    case AST_CONSTANT_TRUE:
    case AST_CONSTANT_FALSE:
      return true;
    default:
      return false;
  }
}

class ShapeWalk {
 public:
  NodeShape of(const ASTNode& math) {
    // Children before parents: each node is visited twice, the second time
    // once its children are done.
    std::vector<std::pair<const ASTNode*, bool>> waiting{{&math, false}};
    while (!waiting.empty()) {
      auto [node, childrenDone] = waiting.back();
      waiting.pop_back();
      if (isLeaf(*node)) {
        shapes_[node] = leafShape(*node);
        continue;
      }
      if (!childrenDone) {
        waiting.emplace_back(node, true);
        for (unsigned i = 0; i < node->getNumChildren(); ++i) waiting.emplace_back(node->getChild(i), false);
        continue;
      }
      shapes_[node] = shapeOf(*node);
    }
    return shapes_[&math];
  }

 private:
  const NodeShape& done(const ASTNode* node) { return shapes_[node]; }

  NodeShape shapeOf(const ASTNode& node) {
    const unsigned count = node.getNumChildren();
    const ASTNodeType_t type = node.getType();
    if (type == AST_FUNCTION_PIECEWISE) return piecewise(node);
    NodeShape shape;
    if (isFlattened(type) && count == 2) {
      for (unsigned i = 0; i < 2; ++i) {
        const ASTNode* child = node.getChild(i);
        const NodeShape& c = done(child);
        if (child->getType() == type) {
          shape.operands += c.operands;
          shape.operandLevels = std::max(shape.operandLevels, c.operandLevels);
          shape.operandNesting = std::max(shape.operandNesting, c.operandNesting);
        } else {
          ++shape.operands;
          shape.operandLevels = std::max(shape.operandLevels, c.levels);
          shape.operandNesting = std::max(shape.operandNesting, c.nesting);
        }
      }
    } else {
      // A root's degree and a log's base stand in an element of their own.
      const bool qualified = (type == AST_FUNCTION_ROOT || type == AST_FUNCTION_LOG) && count == 2;
      for (unsigned i = 0; i < count; ++i) {
        const NodeShape& c = done(node.getChild(i));
        const size_t wrap = qualified && i == 0 ? 1 : 0;
        shape.operandLevels = std::max(shape.operandLevels, c.levels + wrap);
        shape.operandNesting = std::max(shape.operandNesting, c.nesting + wrap);
      }
      shape.operands = count;
    }
    // The operator's element (empty, or a call's <ci>, the delay's
    // <csymbol>) nests one inside the <apply>.
    shape.levels = 1 + shape.operands + std::max<size_t>(shape.operandLevels, 1);
    shape.nesting = 1 + std::max<size_t>(shape.operandNesting, 1);
    return shape;
  }

  // <piecewise> of <piece> value condition </piece> ... <otherwise> value
  // </otherwise>.
  NodeShape piecewise(const ASTNode& node) {
    const unsigned count = node.getNumChildren();
    size_t levels = 0;
    size_t nesting = 0;
    for (unsigned i = 0; i < count; i += 2) {
      const bool piece = i + 1 < count;
      const NodeShape& value = done(node.getChild(i));
      size_t deepest = value.levels;
      size_t nested = value.nesting;
      if (piece) {
        deepest = std::max(deepest, done(node.getChild(i + 1)).levels);
        nested = std::max(nested, done(node.getChild(i + 1)).nesting);
      }
      levels = std::max(levels, (piece ? 2 : 1) + deepest);
      nesting = std::max(nesting, 1 + nested);
    }
    const size_t elements = count / 2 + count % 2;
    return {std::max<size_t>(elements + levels, 1), 1 + nesting};
  }

  std::unordered_map<const ASTNode*, NodeShape> shapes_;
};

}  // namespace

WrittenMathShape writtenMathShapeOf(const ASTNode& math) {
  const NodeShape root = ShapeWalk().of(math);
  // The <math> element holds the root's element.
  return {1 + root.nesting, 1 + std::max<size_t>(root.levels, 1)};
}

}  // namespace kstr::sbml
