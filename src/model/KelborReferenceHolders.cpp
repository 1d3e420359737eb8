// The model's variants and doses: their lists, the index of the keys under
// which their references are filed, and those references following the
// model's changes through kstr::variants::ReferenceHolder.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <ks_utils/Errors.hpp>

#include "expressions/NameHelpers.hpp"
#include "expressions/SymbolTable.hpp"
#include "kinetics/BKineticLaw.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "reactions/BReaction.hpp"
#include "variants_doses/Dose.hpp"
#include "variants_doses/ReferenceRename.hpp"
#include "variants_doses/Variant.hpp"

using kstr::qualifiedNameOf;

namespace {

template <class T>
const T* firstNamed(const kstrVector<const T*>& list, const std::string& name) {
  for (const T* element : list) {
    if (element->getName() == name) return element;
  }
  return nullptr;
}

}  // namespace

// The variants and doses that may name the component, or hold names it
// qualifies: those filed under its keys.
std::vector<const Variant*> Kelbor::variantsNaming(const KelborComponent* component) const {
  return variantReferences_.holders(kstr::variants::referenceKeysNaming(component));
}

std::vector<const Dose*> Kelbor::dosesNaming(const KelborComponent* component) const {
  return doseReferences_.holders(kstr::variants::referenceKeysNaming(component));
}

std::vector<kstr::variants::ReferenceHolder*> Kelbor::referenceHoldersUnder(const std::vector<std::string>& keys) const {
  std::vector<kstr::variants::ReferenceHolder*> found;
  for (const Variant* variant : variantReferences_.holders(keys)) found.push_back(const_cast<Variant*>(variant));
  for (const Dose* dose : doseReferences_.holders(keys)) found.push_back(const_cast<Dose*>(dose));
  return found;
}

void Kelbor::qualifyBareSpeciesReferences(const KelborComponent* arrived) {
  if (arrived->getEnumType() != kstr::species) return;
  const std::string bare = kstr::bracketedNameOf(arrived);
  const SymbolTable::Namespace* species = symbolTable_->getNamespace(SymbolTable::speciesNamespace);
  // Only the arrival of the second holder turns the bare name ambiguous
  // (counted no further than three: a name every compartment holds costs
  // nothing here).
  if (species->countNamed(bare, 3) != 2) return;
  const KelborComponent* previous = nullptr;
  for (const auto& [name, holder] : species->named(bare)) {
    if (holder != arrived) previous = holder;
  }
  if (previous) qualifyBareReferencesTo(previous);
}

void Kelbor::qualifyBareReferencesTo(const KelborComponent* previous) {
  const std::string bare = kstr::bracketedNameOf(previous);
  const std::string qualified = qualifiedNameOf(previous);
  // Those written with the bare name are filed under its key, with or
  // without brackets; only the form the expressions write is qualified.
  const std::string key = kstr::variants::bareNameKey(previous->getName());
  for (kstr::variants::ReferenceHolder* holder : referenceHoldersUnder({key})) holder->qualifyBareSpecies(key, qualified);
  // So are the kinetic-law variables (those of laws that compose a rate
  // were qualified with it).
  for (BReaction* reaction : reactionsOfLawsNaming(previous, previous->getName())) {
    BKineticLaw* law = reaction->getKineticLaw();
    const bool parameters = law->updateParameterVariableName(bare, qualified);
    const bool species = law->getAbstractName() != "MassAction" && law->updateSpeciesVariableName(bare, qualified);
    if (parameters || species) reaction->lawVariablesFollowed();
  }
}

// --- variants and doses --------------------------------------------------------------

void Kelbor::addVariant(const Variant* variant) {
  if (firstNamed(variants_, variant->getName())) {
    kstr_error("Kestrion:VariantWithNameExists",
               kstr::code(kstr::MessageCode::KS_PATCH_WITH_NAME_EXISTS));
  }
  auto* filed = const_cast<Variant*>(variant);
  variants_.push_back(variant);
  if (filed->indexedIn_ == this) return;
  // A variant still filed by another model leaves that model's index.
  if (filed->indexedIn_) filed->indexedIn_->unfileVariant(variant);
  // Filed under every key its entries hold; running out of memory part way
  // takes out what was filed and leaves the variant unlisted.
  auto key = filed->keys_.begin();
  try {
    for (; key != filed->keys_.end(); ++key) {
      variantReferences_.add(key->first, variant);
      recordDefaultNameReference(filed, key->first, true);
    }
  } catch (...) {
    // Every key: those not filed yet are held by no entry of the variant.
    for (const auto& [name, indices] : filed->keys_) variantReferences_.remove(name, variant);
    symbolTable_->defaultNameRecord().forgetOwner(static_cast<const kstr::variants::ReferenceHolder*>(variant));
    variants_.pop_back();
    throw;
  }
  filed->indexedIn_ = this;
}

void Kelbor::removeVariant(const Variant* variant) {
  auto it = std::find(variants_.begin(), variants_.end(), variant);
  if (it == variants_.end()) return;
  variants_.erase(it);
  if (variant->indexedIn_ == this) unfileVariant(variant);
}

void Kelbor::unfileVariant(const Variant* variant) noexcept {
  for (const auto& [key, indices] : variant->keys_) variantReferences_.remove(key, variant);
  symbolTable_->defaultNameRecord().forgetOwner(static_cast<const kstr::variants::ReferenceHolder*>(variant));
  const_cast<Variant*>(variant)->indexedIn_ = nullptr;
}

void Kelbor::variantReferenceKeyHeld(const Variant* variant, const std::string& key, bool held) {
  if (held) {
    variantReferences_.add(key, variant);
  } else {
    variantReferences_.remove(key, variant);
  }
  recordDefaultNameReference(const_cast<Variant*>(variant), key, variantReferences_.holds(key, variant));
}

void Kelbor::doseReferenceKeyHeld(const Dose* dose, const std::string& key, bool held) {
  if (held) {
    doseReferences_.add(key, dose);
  } else {
    doseReferences_.remove(key, dose);
  }
  recordDefaultNameReference(const_cast<Dose*>(dose), key, doseReferences_.holds(key, dose));
}

void Kelbor::forgetDoseReferenceKeys(const Dose* dose) noexcept {
  doseReferences_.forget(dose);
  symbolTable_->defaultNameRecord().forgetOwner(static_cast<const kstr::variants::ReferenceHolder*>(dose));
}

void Kelbor::recordDefaultNameReference(kstr::variants::ReferenceHolder* holder, const std::string& key, bool held) {
  // A reference through a default name is qualified by it: filed under one
  // qualifier key beginning so.
  static const std::string prefix = kstr::variants::qualifierKey(SymbolTable::unnamedReactionPrefix);
  if (!key.starts_with(prefix)) return;
  kstr::DefaultNameRecord& record = symbolTable_->defaultNameRecord();
  if (held) {
    record.note(kstr::DefaultNameRecord::reference(holder, key));
    return;
  }
  // Taking out never raises: without memory for the entry, the holder's
  // entries all go (the record may miss a reference, never keep a gone one).
  try {
    record.forget(kstr::DefaultNameRecord::reference(holder, key));
  } catch (...) {
    record.forgetOwner(holder);
  }
}

const Variant* Kelbor::getVariant(const std::string& name) const { return firstNamed(variants_, name); }

bool Kelbor::containsVariant(const Variant* variant) const {
  return std::find(variants_.begin(), variants_.end(), variant) != variants_.end();
}

void Kelbor::fillActiveVariants(kstrVector<const Variant*>& out) const {
  for (const Variant* variant : variants_) {
    if (variant->getActive()) out.push_back(variant);
  }
}

void Kelbor::addDose(const Dose* dose) {
  if (firstNamed(doses_, dose->getName())) {
    kstr_error("Kestrion:DOSE_WITH_NAME_EXISTS", kstr::code(kstr::MessageCode::KS_DOSE_WITH_NAME_EXISTS));
  }
  doses_.push_back(dose);
  try {
    const_cast<Dose*>(dose)->setNameIndex(this);
  } catch (...) {
    doses_.pop_back();
    throw;
  }
}

void Kelbor::removeDose(const Dose* dose) {
  auto it = std::find(doses_.begin(), doses_.end(), dose);
  if (it == doses_.end()) return;
  doses_.erase(it);
  const_cast<Dose*>(dose)->setNameIndex(nullptr);
}

const Dose* Kelbor::getDose(const std::string& name) const { return firstNamed(doses_, name); }

bool Kelbor::containsDose(const Dose* dose) const {
  return std::find(doses_.begin(), doses_.end(), dose) != doses_.end();
}

void Kelbor::fillActiveDoses(kstrVector<const Dose*>& out) const {
  for (const Dose* dose : doses_) {
    if (dose->getActive()) out.push_back(dose);
  }
}

std::vector<const KelborComponent*> Kelbor::getComponentReferences(
    const KelborComponent* component) const {
  // In list order, from the variants and doses filed under the name; the
  // lists are walked only when some are.
  std::vector<const KelborComponent*> references;
  const std::vector<const Variant*> variants = variantsNaming(component);
  if (!variants.empty()) {
    const std::set<const Variant*> naming(variants.begin(), variants.end());
    for (const Variant* variant : variants_) {
      if (naming.count(variant) != 0 && !variant->getUsageLocations(component).empty()) {
        references.push_back(variant);
      }
    }
  }
  const std::vector<const Dose*> doses = dosesNaming(component);
  if (!doses.empty()) {
    const std::set<const Dose*> naming(doses.begin(), doses.end());
    for (const Dose* dose : doses_) {
      if (naming.count(dose) != 0 && dose->isComponentReferenced(component)) references.push_back(dose);
    }
  }
  return references;
}

