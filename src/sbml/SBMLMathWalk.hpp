// A walk of every node of a libSBML math tree without recursion, so that a
// formula as deep as the read accepts takes no more of the caller's stack
// than a shallow one.
#pragma once

#include <cstddef>

namespace kstr::sbml {

// Calls visit(node, levels) for every node of the formula (a leaf is one
// level), children in document order; waiting is the list of nodes still to
// visit (pairs of node and levels), given so that several formulas share
// one.
template <class Node, class Waiting, class Visit>
void walkMath(Node* formula, Waiting& waiting, Visit&& visit) {
  waiting.clear();
  waiting.emplace_back(formula, std::size_t{1});
  while (!waiting.empty()) {
    const auto [node, levels] = waiting.back();
    waiting.pop_back();
    visit(node, levels);
    for (unsigned i = node->getNumChildren(); i-- > 0;) waiting.emplace_back(node->getChild(i), levels + 1);
  }
}

}  // namespace kstr::sbml
