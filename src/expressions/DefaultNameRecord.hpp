// The record of the texts that name something through a default name (an
// unnamed reaction's "UnnamedReaction_2", its law parameter's
// "UnnamedReaction_2.kf"): kept by the binding as texts are bound and
// unbound, and read when default names move (a reaction ahead of others
// removed, the reactions reordered) by the delete guard, its refusal
// message and the follow-up that rewrites the texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "core/KelborApi.hpp"

class KelborComponent;
class ExpressionBasedComponent;

namespace kstr::variants {
class ReferenceHolder;
}

namespace kstr {

class KELBOR_API DefaultNameRecord {
 public:
  // Where a text stands.
  //  - expression: a listener's formula token `text`, bound to `named`;
  //  - lawVariable: the variables of the kinetic law of the reaction
  //    `owner` (text and named empty: the law's variables are read);
  //  - reference: the references of a variant or dose `owner` filed under
  //    the reference key `text` (named empty: the holder reads them).
  enum class Kind : std::uint8_t { expression, lawVariable, reference };
  struct Entry {
    const void* owner = nullptr;
    Kind kind = Kind::expression;
    const KelborComponent* named = nullptr;
    std::string text;

    // By owner first: what an owner holds is one range.
    bool operator<(const Entry& other) const {
      if (owner != other.owner) return std::less<const void*>()(owner, other.owner);
      if (kind != other.kind) return kind < other.kind;
      if (named != other.named) return std::less<const KelborComponent*>()(named, other.named);
      return text < other.text;
    }
    ExpressionBasedComponent* listener() const {
      return static_cast<ExpressionBasedComponent*>(const_cast<void*>(owner));
    }
    const KelborComponent* reaction() const { return static_cast<const KelborComponent*>(owner); }
    variants::ReferenceHolder* holder() const {
      return static_cast<variants::ReferenceHolder*>(const_cast<void*>(owner));
    }
  };

  static Entry expression(ExpressionBasedComponent* listener, const KelborComponent* named, std::string token);
  static Entry lawVariables(const KelborComponent* reaction);
  static Entry reference(variants::ReferenceHolder* holder, std::string key);

  // Entering what is already recorded, or forgetting what is not, changes
  // nothing.  Running out of memory leaves the record as it was.
  void note(Entry entry);
  void forget(const Entry& entry) noexcept;
  // Forgets every entry of the owner (a reaction's law variables when it
  // leaves the model).
  void forgetOwner(const void* owner) noexcept;
  const std::set<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

  // The number of the default name the entry's text spells (12 for
  // "UnnamedReaction_12", "[UnnamedReaction_12].kf" or a reference key of
  // "UnnamedReaction_12"); 0 when it spells none (a kinetic law's
  // variables, read whole).  A text names an unnamed reaction through its
  // default name only with the number of the reaction's place.
  static size_t numberOf(const Entry& entry);
  // The entries that may name the reaction at the 1-based place or one
  // behind it through a default name: those whose number is the place or
  // more, and those of number 0; in the order of entries().  Costs those
  // entries, not every one.
  std::vector<const Entry*> entriesFrom(size_t place) const;

 private:
  // By number, then by the entry's address (an entry of entries_, which
  // stays where it is until it is forgotten).
  struct NumberOrder {
    bool operator()(const std::pair<size_t, const Entry*>& a, const std::pair<size_t, const Entry*>& b) const {
      if (a.first != b.first) return a.first < b.first;
      return std::less<const Entry*>()(a.second, b.second);
    }
  };
  void forget(std::set<Entry>::const_iterator entry) noexcept;

  std::set<Entry> entries_;
  // Every entry of entries_ under its number.
  std::set<std::pair<size_t, const Entry*>, NumberOrder> byNumber_;
};

}  // namespace kstr
