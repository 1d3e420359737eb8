// How the names by which variant entries and doses refer to a component
// follow that component when it takes a new name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ComponentKind.hpp"

class Kelbor;
class KelborComponent;

namespace kstr::variants {

// The names involved in one rename, with old and new name bracketed when
// they are not valid identifiers.  The new partially qualified name keeps the
// old one's qualifying prefix.
struct ReferenceRename {
  Kelbor* model = nullptr;
  kstr::bcomptype kind = kstr::not_a_component;
  std::string oldName;
  std::string newName;
  std::string oldQualified;
  std::string newQualified;
};

// The keys under which a reference (a variant entry's name, a dose's target
// or duration parameter name) is filed, so that a rename finds the
// references it may rewrite without walking the others.  A text's parts
// are its segments between the dots outside brackets, each without its
// enclosing brackets ("[c 1].[A 1]" has "c 1" and "A 1"); its keys are the
// key of its non-empty parts together, whatever their brackets ("c1.A",
// "[c1].A" and "c1.[A]" share one), and, for a text with a dot outside
// brackets, the key of the part in front that qualifies it ("c1" of
// "c1.A", of "[c1].B" and of "c1..x").  A text without parts has none.
std::vector<std::string> referenceKeysOf(const std::string& text);
// The key of the references written as the name alone, with or without
// brackets ("A", "[A]").
std::string bareNameKey(const std::string& name);
// The key of the references qualified by the name; the keys of those
// qualified by names that begin with a text begin with the key of the text.
std::string qualifierKey(const std::string& name);
// The keys of every reference that a rename of the component may rewrite:
// those written with its name alone or with its qualified name ("A" or
// "c1.A" for species A of compartment c1, "r1.k" for kinetic-law parameter
// k of reaction r1, written with its default name when unnamed), and for a
// compartment or a reaction those it qualifies.  None for a component of
// another kind: no reference follows its name.
std::vector<std::string> referenceKeysNaming(const KelborComponent* component);
// Whether the reference is written qualified: two parts or more ("c1.A",
// "[c1].A", "lung.[A]").
bool isQualifiedReference(const std::string& text);
// The name with its last part (after the last dot outside brackets)
// replaced by newLast, its qualifier kept as written: "lung.[A]" with
// "[A b]" gives "lung.[A b]"; a name of one part gives newLast.
std::string withLastPartReplaced(const std::string& name, const std::string& newLast);
// The name a component is written with: its name, or its default name when
// it has none (an unnamed reaction).
std::string writtenName(const KelborComponent* component);
// Whether the component is a parameter of a kinetic law that belongs to a
// reaction.
bool isLawParameter(const KelborComponent* component);
// The unnamed reaction whose default name names the component: the
// reaction itself, or the reaction of a kinetic-law parameter; null for any
// other (and for a reaction with a name).
const KelborComponent* unnamedReactionOf(const KelborComponent* component);
// Whether the text names the component through the default name of its
// unnamed reaction: read without brackets, the text is that name (the
// reaction itself) or begins with it and a dot (a parameter of its law,
// "UnnamedReaction_2.kf", "[UnnamedReaction_2].[kf]").  A text that spells
// a default name alone names a law parameter of that name by its own name.
// The caller has checked that the text denotes the component.
bool namesThroughDefaultNameOf(const std::string& text, const KelborComponent* component);
// Whether the component is a kinetic-law parameter (of a reaction) that the
// text names through its reaction's default name (namesThroughDefaultNameOf).
bool isDefaultNamedLawParameter(const KelborComponent* parameter, const std::string& text);
// The model of the component through its model data; null when none.
Kelbor* modelOfComponent(const KelborComponent* component);
// The names of the rename of the component (which still has its old name)
// to newName.  model is null for a component in no model.
ReferenceRename prepareReferenceRename(const KelborComponent* component, std::string newName);
// A name qualified by the component being renamed ("c.A" or "[c].A", or
// "[c 1].A" for a name that is no identifier) with the new name in front
// ("N.A"); nothing for any other name, or one not longer than the old name
// and a dot.
std::optional<std::string> requalifiedName(const std::string& name, const ReferenceRename& rename);
// The name of a child of the renamed component, requalified: a species
// name (keyword "species") that denotes a species of the renamed
// compartment through it, or a parameter name (keyword "parameter") that
// denotes a kinetic-law parameter of the renamed reaction.  Nothing for any
// other name or kind.
std::optional<std::string> requalifiedChildName(const std::string& name, const std::string& keyword,
                                                const ReferenceRename& rename, const KelborComponent* component);

// What one reference of a holder (a variant entry's name, a dose's target
// or duration parameter name), read as a component of the kind `keyword`
// names ("species", "parameter", ...), becomes when the component (still
// under its old name) takes the rename's new name; nothing when it denotes
// neither the component nor a child of it through it.  The one rule for
// every holder: a reference written qualified, in whatever bracket form,
// keeps its qualifier as written and takes the new last part (the bare new
// name when bareWanted, which an undo asks where the rename wrote the
// qualified form); one written bare takes the new name, bracketed when it
// is no identifier, or the new qualified name where the bare one may not be
// written (a kinetic-law parameter, or SymbolTable::isBareNameFree false),
// which sets `qualified`.
std::optional<std::string> renamedReference(const std::string& text, const std::string& keyword,
                                            const ReferenceRename& rename, const KelborComponent* component,
                                            bool bareWanted, bool& qualified);

}  // namespace kstr::variants
