// The names a rename hands to the variants and doses that refer to the
// renamed component.
#include "variants_doses/ReferenceRename.hpp"

#include <algorithm>

#include <ks_utils/Identifiers.hpp>

#include "core/KelborComponent.hpp"
#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "model/Kelbor.hpp"

namespace kstr::variants {

namespace {

// The text split at the dots outside brackets, each segment without its
// enclosing brackets; empty segments are kept.
std::vector<std::string> segmentsOf(const std::string& text) {
  // Brackets do not nest: a '[' starts a bracketed run and the next ']' ends it. So "[c 1].[A.b]"
  // splits only at its first dot, into "c 1" and "A.b", and "c1..x" splits into "c1", "", "x".
  std::vector<std::string> segments;
  std::string segment;
  bool bracketed = false;
  auto flush = [&] {
    // Only a segment that both starts with '[' and ends with ']' loses them. The size check keeps
    // a lone "[" as it is, while "[]" becomes empty.
    if (segment.size() >= 2 && segment.front() == '[' && segment.back() == ']') {
      segment = segment.substr(1, segment.size() - 2);
    }
    segments.push_back(std::move(segment));
    // The moved-from string is cleared so that the next segment starts empty.
    segment.clear();
  };
  for (char c : text) {
    if (c == '[') bracketed = true;
    if (c == ']') bracketed = false;
    if (c == '.' && !bracketed) {
      flush();
    } else {
      segment += c;
    }
  }
  // The last segment is always added. A text without a dot outside brackets therefore gives one
  // segment, and an empty text gives one empty segment, which has no parts.
  flush();
  return segments;
}

// Keys of names and keys of qualifiers begin with different marks; the
// parts of a name key are joined by a control character.  A text whose
// parts hold one may share another text's key: a rename then visits it
// and, as it checks what each text denotes, leaves it as it is.
constexpr char kNameMark = '=';
constexpr char kQualifierMark = '.';
constexpr char kPartSeparator = '\x1f';

// The parts arrive without their brackets, so "c1.A", "[c1].A" and "c1.[A]" all build the same
// key: the name mark, "c1", the separator, "A".
std::string nameKey(const std::vector<std::string>& parts) {
  std::string key(1, kNameMark);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key += kPartSeparator;
    key += parts[i];
  }
  return key;
}

// The non-empty segments.
std::vector<std::string> partsOf(const std::vector<std::string>& segments) {
  std::vector<std::string> parts;
  for (const std::string& segment : segments) {
    if (!segment.empty()) parts.push_back(segment);
  }
  return parts;
}

}  // namespace

std::vector<std::string> referenceKeysOf(const std::string& text) {
  std::vector<std::string> keys;
  const std::vector<std::string> segments = segmentsOf(text);
  const std::vector<std::string> parts = partsOf(segments);
  // An empty text, or one made only of dots or "[]", gets no key at all.
  if (parts.empty()) return keys;
  keys.push_back(nameKey(parts));
  // For "c1..x" the segments are "c1", "", "x", so it gets the name key of "c1" and "x" plus the
  // qualifier key of "c1". For ".A" the first segment is empty, so it gets no qualifier key.
  if (segments.size() > 1 && !segments.front().empty()) keys.push_back(qualifierKey(segments.front()));
  return keys;
}

std::string bareNameKey(const std::string& name) { return kNameMark + name; }

// Both key builders only prepend a mark. The key of a name is therefore a prefix of the key of any
// longer name that starts with it.
std::string qualifierKey(const std::string& name) { return kQualifierMark + name; }

std::vector<std::string> referenceKeysNaming(const KelborComponent* component) {
  std::vector<std::string> keys;
  const kstr::bcomptype kind = component->getEnumType();
  // A component of any other kind gets an empty list.
  if (kind != kstr::species && kind != kstr::parameter && kind != kstr::compartment && kind != kstr::reaction) {
    return keys;
  }
  const std::string written = writtenName(component);
  keys.push_back(bareNameKey(written));
  // A species and a kinetic-law parameter are qualified by their
  // compartment and reaction; the other kinds by nothing.
  const KelborComponent* parent = component->getParent();
  // For species A of compartment c1 the qualified name "c1.A" adds the key of "c1" and "A". When
  // the qualified name has a single part, that key would equal the bare key, so it is skipped.
  if (kind == kstr::species || (kind == kstr::parameter && parent && parent->getEnumType() == kstr::kineticlaw)) {
    std::string qualified;
    component->fillPartiallyQualifiedName(qualified);
    const std::vector<std::string> parts = partsOf(segmentsOf(qualified));
    if (parts.size() > 1) keys.push_back(nameKey(parts));
  }
  // Compartments and reactions also qualify other references, so their qualifier key is added so
  // that "c1.A"-style texts are found.
  if (kind == kstr::compartment || kind == kstr::reaction) keys.push_back(qualifierKey(written));
  return keys;
}

// "c1..x" has two parts and counts as qualified; "[a.b]" has one part and does not.
bool isQualifiedReference(const std::string& text) { return partsOf(segmentsOf(text)).size() > 1; }

std::string withLastPartReplaced(const std::string& name, const std::string& newLast) {
  size_t lastDot = std::string::npos;
  bool bracketed = false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '[') bracketed = true;
    if (name[i] == ']') bracketed = false;
    // The last dot outside brackets wins: in "lung.[A.b]" only the dot at index 4 counts.
    if (name[i] == '.' && !bracketed) lastDot = i;
  }
  // The prefix keeps the dot, so "lung.[A]" with "B" gives "lung." + "B".
  return lastDot == std::string::npos ? newLast : name.substr(0, lastDot + 1) + newLast;
}

std::string writtenName(const KelborComponent* component) {
  const std::string& name = component->getName();
  return name.empty() ? component->getDefaultName() : name;
}

bool isLawParameter(const KelborComponent* component) {
  const KelborComponent* law = component && component->getEnumType() == kstr::parameter ? component->getParent() : nullptr;
  // The law must itself have a parent. Whether that parent is a reaction is checked by the caller
  // unnamedReactionOf.
  return law && law->getEnumType() == kstr::kineticlaw && law->getParent();
}

const KelborComponent* unnamedReactionOf(const KelborComponent* component) {
  const KelborComponent* reaction = nullptr;
  if (component && component->getEnumType() == kstr::reaction) {
    reaction = component;
  } else if (isLawParameter(component)) {
    reaction = component->getParent()->getParent();
  }
  // A named reaction, or a law whose parent is not a reaction, yields null.
  if (!reaction || reaction->getEnumType() != kstr::reaction || !reaction->getName().empty()) return nullptr;
  return reaction;
}

bool namesThroughDefaultNameOf(const std::string& text, const KelborComponent* component) {
  const KelborComponent* reaction = unnamedReactionOf(component);
  if (!reaction) return false;
  std::string plain = text;
  // Brackets are removed first, so "[R_2].[kf]" is compared as "R_2.kf".
  kstr::removeBracketsFromValidIdentifiers(plain);
  const std::string name = reaction->getDefaultName();
  if (component == reaction) return plain == name;
  // With default name "R_2" and text "R_2.kf": 6 > 3, the prefix matches and index 3 is '.', so
  // the result is true. The text "R_2" alone fails the size test for a parameter.
  return plain.size() > name.size() && plain.starts_with(name) && plain[name.size()] == '.';
}

bool isDefaultNamedLawParameter(const KelborComponent* parameter, const std::string& text) {
  return isLawParameter(parameter) && namesThroughDefaultNameOf(text, parameter);
}

Kelbor* modelOfComponent(const KelborComponent* component) {
  // A null component gives no data and so a null model.
  boost::shared_ptr<ModelGlobalData> data = component ? component->getModelGlobalData() : nullptr;
  return data ? data->model : nullptr;
}

ReferenceRename prepareReferenceRename(const KelborComponent* component, std::string newName) {
  ReferenceRename rename;
  rename.model = modelOfComponent(component);
  rename.kind = component->getEnumType();
  rename.oldName = writtenName(component);
  // The qualified name is taken while the component still carries its old name.
  component->fillPartiallyQualifiedName(rename.oldQualified);
  // A reaction left without a name is written with its default name.
  if (newName.empty() && rename.kind == kstr::reaction) newName = component->getDefaultName();
  bracketNameIfNotValidIdentifier(newName);
  bracketNameIfNotValidIdentifier(rename.oldName);
  rename.newName = std::move(newName);
  // With oldQualified "c1.A", oldName "A" and newName "B": kept = 4 - 1 = 3, so newQualified is
  // "c1.B". The min keeps kept at zero when the bracketed old name is the longer one.
  const size_t kept = rename.oldQualified.size() - std::min(rename.oldName.size(), rename.oldQualified.size());
  rename.newQualified = rename.oldQualified.substr(0, kept) + rename.newName;
  return rename;
}

std::optional<std::string> requalifiedName(const std::string& name, const ReferenceRename& rename) {
  // The qualifier is what stands before the first dot outside brackets, in
  // whatever bracket form it is written ("c1", "[c1]", "c 1", "[c 1]").
  size_t dot = std::string::npos;
  bool bracketed = false;
  // The loop stops at the first dot outside brackets, so only the leading qualifier is compared.
  for (size_t i = 0; i < name.size() && dot == std::string::npos; ++i) {
    if (name[i] == '[') bracketed = true;
    if (name[i] == ']') bracketed = false;
    if (name[i] == '.' && !bracketed) dot = i;
  }
  // "c" and "c." have nothing after a qualifier, so they give nothing.
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
  const std::vector<std::string> qualifier = segmentsOf(name.substr(0, dot));
  const std::vector<std::string> old = segmentsOf(rename.oldName);
  // Segments drop enclosing brackets, so "[c]" matches the old name "c". For "[c].A", renaming c
  // to N gives "N.A".
  if (qualifier.size() != 1 || old.size() != 1 || qualifier.front() != old.front()) return std::nullopt;
  return rename.newName + name.substr(dot);
}

std::optional<std::string> requalifiedChildName(const std::string& name, const std::string& keyword,
                                                const ReferenceRename& rename, const KelborComponent* component) {
  if (!rename.model) return std::nullopt;
  if (rename.kind == kstr::compartment && keyword == "species") {
    const KelborComponent* species = rename.model->getPartiallyQualifiedComponent(name, kstr::species);
    // The species the name resolves to must be a direct child of the renamed compartment.
    if (!species || species->getParent() != component) return std::nullopt;
    return requalifiedName(name, rename);
  }
  if (rename.kind != kstr::reaction || keyword != "parameter") return std::nullopt;
  const KelborComponent* parameter = rename.model->getPartiallyQualifiedComponent(name, kstr::parameter);
  const KelborComponent* law = parameter ? parameter->getParent() : nullptr;
  // The parameter must belong to a kinetic law whose parent is the renamed reaction.
  if (!law || law->getEnumType() != kstr::kineticlaw || law->getParent() != component) return std::nullopt;
  return requalifiedName(name, rename);
}

std::optional<std::string> renamedReference(const std::string& text, const std::string& keyword,
                                            const ReferenceRename& rename, const KelborComponent* component,
                                            bool bareWanted, bool& qualified) {
  qualified = false;
  if (!rename.model) return std::nullopt;
  // A keyword that differs from the component's type can still name a child of the component
  // through it.
  if (keyword != component->getType()) return requalifiedChildName(text, keyword, rename, component);
  // The text is resolved while the model still holds the old name, so only texts that reach this
  // very component go on.
  if (rename.model->getPartiallyQualifiedComponent(text, rename.kind) != component) return std::nullopt;
  if (isQualifiedReference(text)) {
    // Written qualified, in whatever bracket form: the qualifier stays as
    // the user wrote it.
    return bareWanted ? rename.newName : withLastPartReplaced(text, rename.newName);
  }
  // A kinetic-law parameter, or a new bare name that the symbol table reports as not free, is
  // written in its qualified form, and the caller is told through qualified.
  if (isLawParameter(component) || !rename.model->getSymbolTable()->isBareNameFree(component, rename.newName, nullptr)) {
    qualified = true;
    return rename.newQualified;
  }
  return rename.newName;
}

}  // namespace kstr::variants
