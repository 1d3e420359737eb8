// The one walk over a compartment tree: every compartment below and
// including a root, without recursion, so that a chain of compartments as
// deep as the read admits (hundreds of thousands) takes the same stack as a
// single one.  The walk keeps the path from the root on a stack of its own.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "quantities/BCompartment.hpp"

namespace kstr {

namespace detail {

// Calls the visitor; false when it answers false (a visitor without an
// answer always goes on).
template <class Visit, class Compartment>
bool visitGoesOn(Visit& visit, Compartment& compartment) {
  if constexpr (std::is_void_v<std::invoke_result_t<Visit&, Compartment&>>) {
    visit(compartment);
    return true;
  } else {
    return static_cast<bool>(visit(compartment));
  }
}

}  // namespace detail

// Walks the tree of root: enter is called with each compartment before its
// sub-compartments (pre-order: the compartment, then each sub-compartment's
// tree in list order), leave after them (post-order: each sub-compartment's
// tree in list order, then the compartment).  A visitor that answers false
// ends the walk at once; the walk then answers false, else true.  The
// visitors must not change the lists of sub-compartments of the compartments
// on the path being walked.  Compartment is BCompartment or const
// BCompartment.
template <class Compartment, class Enter, class Leave>
bool walkCompartmentTree(Compartment& root, Enter&& enter, Leave&& leave) {
  static_assert(std::is_same_v<std::remove_const_t<Compartment>, BCompartment>);
  if (!detail::visitGoesOn(enter, root)) return false;
  // The path from the root, each compartment with the place of the next
  // sub-compartment to enter.
  std::vector<std::pair<Compartment*, size_t>> path;
  path.emplace_back(&root, 0);
  while (!path.empty()) {
    Compartment* at = path.back().first;
    const size_t next = path.back().second;
    const BCompartment::CompartmentList& subs = at->getCompartments();
    if (next < subs.size()) {
      ++path.back().second;
      Compartment* sub = subs[next];
      if (!detail::visitGoesOn(enter, *sub)) return false;
      path.emplace_back(sub, 0);
      continue;
    }
    path.pop_back();
    if (!detail::visitGoesOn(leave, *at)) return false;
  }
  return true;
}

// Each compartment of the tree of root in pre-order (compartment-list
// order with the root first).
template <class Compartment, class Visit>
bool walkCompartmentsPreorder(Compartment& root, Visit&& visit) {
  return walkCompartmentTree(root, visit, [](Compartment&) {});
}

// Each compartment of the tree of root in post-order (compartment-index
// order: the root last).
template <class Compartment, class Visit>
bool walkCompartmentsPostorder(Compartment& root, Visit&& visit) {
  return walkCompartmentTree(root, [](Compartment&) {}, visit);
}

}  // namespace kstr
