// The calls among function definitions and the work of libSBML's check of
// them, counted from the closure of the calls: each definition by every
// definition it reaches.
#include "sbml/SBMLFunctionCalls.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "sbml/SBMLSaturating.hpp"

namespace kstr::sbml {

using saturating::kMost;
using saturating::plus;
using saturating::times;

namespace {

// The check's list holds the direct pairs, the pairs of definitions one
// reaches through others ("indirect"), and a direct pair once more for
// each call written again; it copies the list once for each (f, g), (g, h)
// it goes through, so that it copies at least (indirect pairs)^2 entries,
// and at least (pairs gone through)^1.5 (the list is at least as long as
// the pairs of any one definition).  Past these many indirect pairs, or
// these many gone through while the closure is worked out, the check
// copies more entries than any allowance spares, and counting stops.
constexpr size_t kMostIndirectPairs = size_t{1} << 16;
constexpr size_t kMostPairsGoneThrough = size_t{1} << 22;

// A definition's calls: each definition it calls directly, and how often.
using Calls = std::vector<std::pair<size_t, size_t>>;

// The definitions called, each once with its count, in index order.
Calls countedCalls(const std::vector<size_t>& written, const std::vector<bool>& defined) {
  std::map<size_t, size_t> counts;
  for (const size_t callee : written) {
    if (defined[callee]) ++counts[callee];
  }
  return Calls(counts.begin(), counts.end());
}

// Strongly connected components of the call graph (Tarjan's, without
// recursion), each listed after every component it reaches.
std::vector<std::vector<size_t>> components(const std::vector<Calls>& calls) {
  const size_t n = calls.size();
  constexpr size_t kUnseen = kMost;
  std::vector<size_t> order(n, kUnseen), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<size_t> stack;
  std::vector<std::vector<size_t>> found;
  size_t next = 0;
  // Each frame: a node and the next of its calls to follow.
  std::vector<std::pair<size_t, size_t>> walk;
  for (size_t root = 0; root < n; ++root) {
    if (order[root] != kUnseen) continue;
    walk.emplace_back(root, 0);
    while (!walk.empty()) {
      auto& [node, at] = walk.back();
      if (at == 0) {
        order[node] = low[node] = next++;
        stack.push_back(node);
        onStack[node] = true;
      }
      if (at < calls[node].size()) {
        const size_t callee = calls[node][at++].first;
        if (order[callee] == kUnseen) {
          walk.emplace_back(callee, 0);
        } else if (onStack[callee]) {
          low[node] = std::min(low[node], order[callee]);
        }
        continue;
      }
      const size_t done = node;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != order[done]) continue;
      std::vector<size_t> component;
      size_t member = 0;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = false;
        component.push_back(member);
      } while (member != done);
      found.push_back(std::move(component));
    }
  }
  return found;
}

// The work of the check, once the definitions each reaches are known.
FunctionCallWork countWork(const std::vector<Calls>& calls, const std::vector<const std::vector<size_t>*>& reach) {
  FunctionCallWork work;
  // The entries of each definition's pairs: one for each it reaches, and
  // one more for each call of a definition written again.
  std::vector<size_t> entries(calls.size(), 0);
  for (size_t f = 0; f < calls.size(); ++f) {
    entries[f] = reach[f]->size();
    for (const auto& [g, count] : calls[f]) entries[f] += count - 1;
    work.listEntries = plus(work.listEntries, entries[f]);
  }
  for (size_t f = 0; f < calls.size(); ++f) {
    auto direct = calls[f].begin();
    for (const size_t g : *reach[f]) {
      while (direct != calls[f].end() && direct->first < g) ++direct;
      const size_t copies = direct != calls[f].end() && direct->first == g ? direct->second : 1;
      work.pairVisits = plus(work.pairVisits, times(copies, entries[g]));
    }
  }
  return work;
}

}  // namespace

size_t FunctionCallWork::copiedEntries() const { return times(pairVisits, listEntries); }

size_t FunctionCallGraph::indexOf(std::string_view name) {
  const auto [at, added] = indices_.emplace(std::string(name), names_.size());
  if (added) {
    names_.emplace_back(name);
    lines_.push_back(0);
    defined_.push_back(false);
    calls_.emplace_back();
  }
  return at->second;
}

void FunctionCallGraph::define(std::string_view id, size_t line) {
  current_ = indexOf(id);
  if (!defined_[current_]) lines_[current_] = line;
  defined_[current_] = true;
  reading_ = true;
}

void FunctionCallGraph::call(std::string_view name) {
  if (!reading_) return;
  const size_t callee = indexOf(name);
  calls_[current_].push_back(callee);
}

FunctionCallWork FunctionCallGraph::work() const {
  // Past counting: the definition where the count stopped is named.
  const auto most = [this](size_t definition, size_t reach) {
    FunctionCallWork work;
    work.pairVisits = work.listEntries = kMost;
    work.widestId = names_[definition];
    work.widestLine = lines_[definition];
    work.widestReach = reach;
    return work;
  };
  if (unknownCall_) return most(unknownCaller_, 0);
  std::vector<Calls> calls;
  calls.reserve(calls_.size());
  for (const std::vector<size_t>& written : calls_) calls.push_back(countedCalls(written, defined_));
  // Each component's reach, worked out after the reach of every component
  // it calls: the definitions its members call and all these reach, and
  // its own members when they call one another (or one calls itself).
  std::vector<std::vector<size_t>> reachOf;
  std::vector<size_t> componentOf(calls.size(), 0);
  size_t indirect = 0;
  size_t goneThrough = 0;
  for (const std::vector<size_t>& component : components(calls)) {
    const size_t index = reachOf.size();
    for (const size_t member : component) componentOf[member] = index;
    std::vector<size_t> reached;
    size_t direct = 0;
    for (const size_t member : component) {
      for (const auto& [callee, count] : calls[member]) {
        reached.push_back(callee);
        ++direct;
        if (componentOf[callee] == index) continue;
        const std::vector<size_t>& further = reachOf[componentOf[callee]];
        reached.insert(reached.end(), further.begin(), further.end());
        goneThrough = plus(goneThrough, further.size());
      }
    }
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    // Every member reaches all of them, each of its own calls directly.
    indirect = plus(indirect, times(component.size(), reached.size()) - direct);
    if (indirect > kMostIndirectPairs || goneThrough > kMostPairsGoneThrough) {
      return most(component.front(), reached.size());
    }
    reachOf.push_back(std::move(reached));
  }
  std::vector<const std::vector<size_t>*> reach(calls.size(), nullptr);
  for (size_t f = 0; f < calls.size(); ++f) reach[f] = &reachOf[componentOf[f]];
  FunctionCallWork work = countWork(calls, reach);
  for (size_t f = 0; f < calls.size(); ++f) {
    if (defined_[f] && reach[f]->size() > work.widestReach) {
      work.widestReach = reach[f]->size();
      work.widestId = names_[f];
      work.widestLine = lines_[f];
    }
  }
  return work;
}

}  // namespace kstr::sbml
