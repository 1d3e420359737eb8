// A variant as a model component: its name rule, verification against a
// model, the settings a commit applies, and how its entries follow a
// component that takes a new name.
#include "variants_doses/Variant.hpp"

#include <algorithm>
#include <cctype>

#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <qx/qx.hpp>

#include "host/HostHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "variants_doses/ReferenceRename.hpp"

using Code = kstr::MessageCode;
using kstr::variants::modelOfComponent;

namespace {

// The property a variant may set on each kind of component.
struct CommittableProperty {
  // The kind of component whose property is listed in this entry.
  kstr::bcomptype kind;
  const char* lowerName;
  const char* name;
};
// Lookups stop at the first entry of a kind, so that entry alone decides which property the kind
// accepts.
constexpr CommittableProperty kCommittable[] = {
    {kstr::parameter, "value", "Value"},
    {kstr::species, "initialamount", "InitialAmount"},
    {kstr::compartment, "capacity", "Capacity"},
};

std::string lowerCase(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for negative char values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void Variant::setName(const std::string& name) {
  std::string trimmed = name;
  STDStringHelpers::trimWhitespace(trimmed);
  if (trimmed.empty()) {
    kstr_error("Kestrion:VariantMustHaveName", kstr::code(Code::KS_PATCH_MUST_HAVE_NAME));
  }
  // The check runs only when the parent is a model. It uses the trimmed text, and the comparison
  // is case-sensitive.
  if (const auto* model = dynamic_cast<const Kelbor*>(getParent())) {
    for (uint64_t i = 0; i < model->getNumVariants(); ++i) {
      if (model->getVariantAt(i)->getName() == trimmed) {
        kstr_error("Kestrion:VariantWithNameExists", kstr::code(Code::KS_PATCH_WITH_NAME_EXISTS));
      }
    }
  }
  KelborComponent::setName(trimmed);
}

// --- verification and commit ---------------------------------------------------------------

void Variant::update(Kelbor* model) {
  if (!model) {
    kstr_error("Kestrion:VariantVerifyNeedsModel", kstr::code(Code::KS_PATCH_VERIFY_NEEDS_MODEL));
  }
  update(model, model->getActiveConfigSet());
}

void Variant::update(Kelbor* model, KStrConfigurationSetApi* set) {
  if (!model) {
    kstr_error("Kestrion:VariantVerifyNeedsModel", kstr::code(Code::KS_PATCH_VERIFY_NEEDS_MODEL));
  }
  // A one-element list holding this variant and an empty dose list compile the model with only
  // this variant applied.
  kstrVector<const Variant*> variants(1, this);
  kstrVector<const Dose*> noDoses;
  model->update(set, &variants, &noDoses);
}

void Variant::errorForInvalidComponentAndProperty(const std::string& type,
                                                  const qxArray* property) const {
  // A keyword with no kind in kCommittable matches no entry and falls through to the
  // unsupported-type error.
  const kstr::bcomptype kind = kstr::componentTypeFromKeyword(type);
  for (const CommittableProperty& accepted : kCommittable) {
    if (accepted.kind != kind) continue;
    const std::string text = qxArrayToStdString(property);
    // Case is ignored: "VALUE" is accepted for a parameter, while "Capacity" on a parameter raises
    // the invalid-property error naming "Value".
    if (lowerCase(text) == accepted.lowerName) return;
    kstr_error("Kestrion:PatchInvalidProperty", kstr::code(Code::KS_PATCH_INVALID_PROPERTY), text.c_str(),
               kstr::componentTypeKeyword(kind), accepted.name);
  }
  kstr_error("Kestrion:VariantComponentTypeNotSupported",
             kstr::code(Code::KS_PATCH_COMPONENT_TYPE_NOT_SUPPORTED), type.c_str());
}

Variant::CommitSetCalls Variant::createCommitSetCalls(const Kelbor* model) const {
  // The multimap is walked in type order, but each call is stored at entry.second, so the vector
  // ends up in entry-index order.
  CommitSetCalls calls(new kstrVector<CommitSetCall>(quads_.size()));
  for (const auto& [key, entry] : quads_) {
    const BPatchQuad& quad = *entry.first;
    // Every entry is validated inside this loop, so an invalid one raises before the caller
    // applies any setting.
    errorForInvalidComponentAndProperty(key, quad.getProp());
    const kstr::bcomptype kind = kstr::componentTypeFromKeyword(key);
    const std::string name = qxArrayToStdString(quad.getName());
    if (name.empty()) kstr_error("Kestrion:MalformedVariantName", kstr::code(Code::KS_MALFORMED_PATCH_NAME));
    const KelborComponent* component = model->getPartiallyQualifiedComponent(name, kind);
    // The kind check rejects a lookup result of another kind.
    if (!component || component->getEnumType() != kind) {
      kstr_error("Kestrion:VariantCommitComponentDoesNotExist",
                 kstr::code(Code::KS_PATCH_COMMIT_COMPONENT_DOES_NOT_EXIST), name.c_str());
    }
    (*calls)[entry.second] = {component, {quad.getProp(), quad.getValue()}};
  }
  return calls;
}

// --- renames and usages ------------------------------------------------------------------------

std::set<uint64_t> Variant::followRename(const KelborComponent* component, const std::string& newName,
                                         const std::vector<std::string>& keys, const std::set<uint64_t>& entries) {
  std::set<uint64_t> collided;
  // An empty content, or a component outside any model, yields no collisions and changes nothing.
  if (!content_ || !modelOfComponent(component)) return collided;
  // Only entries filed under the component's keys can name it, directly,
  // as the compartment of a species or as the reaction of a kinetic-law
  // parameter.
  const std::vector<size_t> candidates = entriesUnder(keys);
  if (candidates.empty()) return collided;
  // The rename's names are worked out once per call, and only when some entry is a candidate.
  const kstr::variants::ReferenceRename rename = kstr::variants::prepareReferenceRename(component, newName);
  bool changed = false;
  for (size_t index : candidates) {
    const std::string name = qxArrayToStdString(quadAt(index)->getName());
    bool qualified = false;
    std::optional<std::string> renamed = kstr::variants::renamedReference(
        name, positions_[index]->first, rename, component, entries.count(index) != 0, qualified);
    if (!renamed) continue;
    // Entries written with the qualified name are reported back to the caller.
    if (qualified) collided.insert(index);
    changed = true;
    renameEntry(index, *renamed);
  }
  // The host hears once per call, however many entries changed.
  if (changed) notifyPropertyPostSet(getOBI(), "Content", nullptr);
  return collided;
}

void Variant::qualifyBareSpecies(const std::string& bareKey, const std::string& qualified) {
  bool changed = false;
  for (size_t index : entriesUnder({bareKey})) {
    // Only species entries take the qualified name; another kind filed under the same key is left
    // alone.
    if (positions_[index]->first != "species") continue;
    // Filed under the bare name's key: the name alone, with or without
    // brackets ("A", "[A]"), unless a qualified one shares the key.
    if (kstr::variants::isQualifiedReference(qxArrayToStdString(quadAt(index)->getName()))) continue;
    renameEntry(index, qualified);
    changed = true;
  }
  if (changed) notifyPropertyPostSet(getOBI(), "Content", nullptr);
}

std::vector<std::pair<Variant::Slot, const KelborComponent*>> Variant::defaultNamedParameters(
    const std::string& key) const {
  std::vector<std::pair<Slot, const KelborComponent*>> found;
  // A variant not filed in a model has no key index to search.
  if (!indexedIn_) return found;
  auto filed = keys_.find(key);
  if (filed == keys_.end()) return found;
  for (size_t index : filed->second) {
    if (positions_[index]->first != "parameter") continue;
    const std::string name = qxArrayToStdString(quadAt(index)->getName());
    const KelborComponent* parameter = indexedIn_->getPartiallyQualifiedComponent(name, kstr::parameter);
    // Only parameters that the text names through an unnamed reaction's default name are reported,
    // with their slot.
    if (kstr::variants::isDefaultNamedLawParameter(parameter, name)) found.emplace_back(index, parameter);
  }
  return found;
}

std::string Variant::referenceText(Slot slot) const {
  // A slot past the last entry reads as an empty text.
  return slot < positions_.size() ? qxArrayToStdString(quadAt(slot)->getName()) : std::string();
}

void Variant::rewriteReferences(const std::vector<std::pair<Slot, std::string>>& texts) {
  bool changed = false;
  for (const auto& [slot, text] : texts) {
    // Unchanged texts and slots out of range are skipped, so the host is notified only when an
    // entry actually changed.
    if (slot >= positions_.size() || referenceText(slot) == text) continue;
    renameEntry(slot, text);
    changed = true;
  }
  if (changed) notifyPropertyPostSet(getOBI(), "Content", nullptr);
}

std::vector<std::pair<size_t, std::string>> Variant::entryNamesUnder(const std::vector<std::string>& keys) const {
  std::vector<std::pair<size_t, std::string>> names;
  if (!content_) return names;
  for (size_t index : entriesUnder(keys)) names.emplace_back(index, qxArrayToStdString(quadAt(index)->getName()));
  return names;
}

void Variant::restoreEntryNames(const std::vector<std::pair<size_t, std::string>>& names) {
  bool changed = false;
  for (const auto& [index, name] : names) {
    // Indices past the current entries are ignored, as is everything when the content is empty.
    if (!content_ || index >= positions_.size()) continue;
    if (qxArrayToStdString(quadAt(index)->getName()) == name) continue;
    renameEntry(index, name);
    changed = true;
  }
  if (changed) notifyPropertyPostSet(getOBI(), "Content", nullptr);
}

std::vector<size_t> Variant::getUsageLocations(const KelborComponent* component) const {
  std::vector<size_t> indices;
  const Kelbor* model = modelOfComponent(component);
  // An unnamed reaction is named by no entry.
  if (!model || component->getName().empty()) return indices;
  const std::string keyword = component->getType();
  for (size_t index : entriesUnder(kstr::variants::referenceKeysNaming(component))) {
    // Entries of another type can share a key; for example, a parameter and a species both named
    // "A" share the bare key.
    if (positions_[index]->first != keyword) continue;
    const std::string name = qxArrayToStdString(quadAt(index)->getName());
    // An entry counts only when its name resolves, under the entry's kind, to this very component.
    if (!name.empty() && model->getPartiallyQualifiedComponent(name, component->getEnumType()) == component) {
      indices.push_back(index);
    }
  }
  return indices;
}
