// A component that names other components of its model by text (a
// variant's entries, a dose's target and duration parameter), each read
// as the model's lookup of its kind reads it.  The model keeps these texts
// following its changes through this interface alone: a rename, the
// arrival of a second species under a bare name, and the default names of
// unnamed reactions that move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/KelborApi.hpp"

class KelborComponent;

namespace kstr::variants {

class KELBOR_API ReferenceHolder {
 public:
  // A reference of the holder: a variant entry's index; a dose's target
  // (0) or duration parameter (1).
  using Slot = std::size_t;

  virtual ~ReferenceHolder() = default;

  // How a message names the holder ("variant 'v'", "dose 'd'").
  virtual std::string describeHolder() const = 0;
  // The component (still under its old name) is about to take newName:
  // each reference filed under one of keys (the component's
  // referenceKeysNaming) that denotes it, or a child of it by naming it as
  // qualifier, takes the name that keeps denoting it (qualified where the
  // bare one may not be written: SymbolTable::isBareNameFree), a
  // qualifier kept as written; the host hears of each change.  `slots`
  // (of an undo record) asks for the bare form back where the qualified
  // one was written.  Answers the slots written qualified because the bare
  // name was not free.
  virtual std::set<std::uint64_t> followRename(const KelborComponent* component, const std::string& newName,
                                               const std::vector<std::string>& keys,
                                               const std::set<std::uint64_t>& slots) = 0;
  // A second species now holds the bare name of bareKey: the species
  // references written with that name alone (with or without brackets)
  // name the earlier holder by its qualified name; the host hears of it.
  virtual void qualifyBareSpecies(const std::string& bareKey, const std::string& qualified) = 0;
  // The parameter references filed under the key (a qualifier key of an
  // unnamed reaction's default name) that denote a kinetic-law parameter
  // through its reaction's default name, each with that parameter.
  virtual std::vector<std::pair<Slot, const KelborComponent*>> defaultNamedParameters(
      const std::string& key) const = 0;
  // The text of a reference.
  virtual std::string referenceText(Slot slot) const = 0;
  // New texts for references; the host hears once of each property
  // changed.
  virtual void rewriteReferences(const std::vector<std::pair<Slot, std::string>>& texts) = 0;
};

}  // namespace kstr::variants
