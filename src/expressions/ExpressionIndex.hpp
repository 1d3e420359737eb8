// Which expressions of a long list hold a token written so, and which hold
// one bound to a component: the index an event keeps of its functions, so
// that an update about some components and names reads only the functions
// it can concern, not every one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/KelborApi.hpp"

class KelborComponent;

namespace kstr {

// Entries are (place, token, binding): the place is the expression's in the
// owner's list, the binding what the token is bound to (null: unbound).  An
// expression enters each token once per part that holds it (each side of an
// assignment).  The expressions keep their entries themselves as their
// texts are parsed and their tokens bound (MathExpression::indexIn); the
// owner only asks.
class KELBOR_API ExpressionIndex {
 public:
  // Running out of memory raises std::bad_alloc with nothing entered;
  // leaving never raises.
  void enter(size_t place, const std::string& token, const KelborComponent* bound);
  void leave(size_t place, const std::string& token, const KelborComponent* bound) noexcept;
  // A token entered at the place is bound again: bind enters the new
  // binding (raising std::bad_alloc with nothing entered), unbind takes the
  // old one out (never raising), so that a caller can undo the first when
  // its own change fails.
  void bind(size_t place, const KelborComponent* bound);
  void unbind(size_t place, const KelborComponent* bound) noexcept;

  // The places of the expressions holding a token written as one of the
  // names or bound to one of the components (null among them: an unbound
  // token), each once, in order.  Costs a lookup per name and component
  // asked about (or one reading of the bindings when they are fewer than
  // the components asked about), never a reading of every expression.
  std::set<size_t> placesAbout(const std::set<const KelborComponent*>& components,
                               const std::set<std::string>& names) const;
  // The first place holding a token written as the name (a lookup); none
  // when no expression holds one.
  std::optional<size_t> firstPlaceOf(const std::string& name) const;

  // The same entries, counted alike: an index built afresh from the
  // expressions equals the one they kept.
  bool operator==(const ExpressionIndex& other) const = default;

 private:
  // Ordered by identity, not by what the addresses compare as.
  struct BindingOrder {
    bool operator()(const std::pair<const KelborComponent*, size_t>& a,
                    const std::pair<const KelborComponent*, size_t>& b) const {
      if (a.first != b.first) return std::less<const KelborComponent*>()(a.first, b.first);
      return a.second < b.second;
    }
  };
  // (token, place) and (binding, place), each with the number of parts
  // holding it.
  std::map<std::pair<std::string, size_t>, uint32_t> tokens_;
  std::map<std::pair<const KelborComponent*, size_t>, uint32_t, BindingOrder> bindings_;
};

}  // namespace kstr
