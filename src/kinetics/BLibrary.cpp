#include "kinetics/BLibrary.hpp"

#include <algorithm>
#include <cstring>

#include <hb/hb.hpp>
#include <interp/interp.hpp>
#include <obk/OBApplication.hpp>
#include <obk/OBClass.hpp>
#include <obk/OBDatabaseClient.hpp>
#include <obk/OBInterface.hpp>
#include <qx/qx.hpp>

#include "core/Application.hpp"
#include "host/HostHelpers.hpp"
#include "kinetics/BAbstractKineticLaw.hpp"
#include "kinetics/BUnitPrefixWrapper.hpp"
#include "kinetics/BUnitWrapper.hpp"
#include "model/BQuorvixRoot.hpp"
#include "model/MessageCatalog.hpp"

namespace {

// Takes the entry out of the list of the name; a name left without entries
// leaves the index.
template <class Index, class Entry>
bool leaveName(Index& index, const std::string& name, const Entry* entry) {
  const auto found = index.find(name);
  if (found == index.end()) return false;
  auto& entries = found->second;
  const auto it = std::find(entries.begin(), entries.end(), entry);
  if (it == entries.end()) return false;
  entries.erase(it);
  if (entries.empty()) index.erase(found);
  return true;
}

// The entry now named as it is moves from oldName's list to its name's,
// when the index holds it under oldName.  Entered under the new name first:
// running out of memory there leaves it findable under its old one.
template <class Index, class Entry>
void renameInIndex(Index& index, Entry* entry, const std::string& oldName) {
  if (oldName == entry->getName()) return;
  const auto old = index.find(oldName);
  if (old == index.end() || std::find(old->second.begin(), old->second.end(), entry) == old->second.end()) return;
  index[entry->getName()].push_back(entry);
  leaveName(index, oldName, entry);
}

// The first entry of that name in the index, or null.
template <class Index>
auto findInIndex(const Index& index, const std::string& name) -> typename Index::mapped_type::value_type {
  const auto found = index.find(name);
  return found == index.end() ? nullptr : found->second.front();
}

// Appends the entry to the list and to its name's list in the index, or to
// neither.
template <class Index, class Entry>
void addIndexed(kstrVector<Entry*>& list, Index& index, Entry* entry) {
  list.push_back(entry);
  try {
    index[entry->getName()].push_back(entry);
  } catch (...) {
    list.pop_back();
    throw;
  }
}

// Takes the first entry of that name out of the list and the index.
template <class Index, class Entry>
void removeIndexed(kstrVector<Entry*>& list, Index& index, const std::string& name) {
  Entry* entry = findInIndex(index, name);
  if (!entry) return;
  leaveName(index, name, entry);
  list.erase(std::find(list.begin(), list.end(), entry));
}

// A library component without a host instance gets one of the class: the
// class makes a fresh component behind its new instance, which the caller
// discards before binding the instance to the given component.
template <class T, class Discard>
void giveHostInstance(T* component, const char* className, Discard discardFresh) {
  if (component->getOBI()) return;
  OBClass* cls = GetQuorvApplication()->findClass(className);
  if (!cls) return;
  OBInterface* instance = cls->createInstance(OBDatabaseClient::getInternalClient());
  if (!instance) return;
  discardFresh(static_cast<T*>(componentOf(instance)));
  instance->setComponentObject(static_cast<KelborComponent*>(component));
  component->setOBI(instance);
  instance->internalToExternal();
}

}  // namespace

void BLibrary::addUnit(BUnitWrapper* unit) {
  giveHostInstance(unit, "Unit", [](BUnitWrapper* fresh) {
    if (!fresh) return;
    fresh->setOBI(nullptr);
    fresh->deleteOwnedUnit();
    delete fresh;
  });
  addIndexed(units_, unitsByName_, unit);
}

void BLibrary::addUnitPrefix(BUnitPrefixWrapper* prefix) {
  giveHostInstance(prefix, "UnitPrefix", [](BUnitPrefixWrapper* fresh) {
    if (!fresh) return;
    fresh->setOBI(nullptr);
    fresh->deleteOwnedPrefix();
    delete fresh;
  });
  addIndexed(unitPrefixes_, unitPrefixesByName_, prefix);
}

void BLibrary::addAbstractKineticLaw(BAbstractKineticLaw* law) {
  // The vector readers see is made again (or fails to be) when next read.
  lawVectorStale_ = true;
  laws_.push_back(law);
  try {
    lawPlaces_[law] = std::prev(laws_.end());
    try {
      lawsByName_[law->getName()].push_back(law);
    } catch (...) {
      lawPlaces_.erase(law);
      throw;
    }
  } catch (...) {
    laws_.pop_back();
    throw;
  }
}

const std::vector<BAbstractKineticLaw*>& BLibrary::getAbstractKineticLaws() const {
  if (lawVectorStale_) {
    lawVector_.assign(laws_.begin(), laws_.end());
    lawVectorStale_ = false;
  }
  return lawVector_;
}

void BLibrary::removeUnit(const std::string& name) { removeIndexed(units_, unitsByName_, name); }

void BLibrary::removeUnitPrefix(const std::string& name) {
  removeIndexed(unitPrefixes_, unitPrefixesByName_, name);
}

void BLibrary::removeAbstractKineticLaw(const BAbstractKineticLaw* law) {
  if (!law) return;
  const auto place = lawPlaces_.find(law);
  if (place != lawPlaces_.end()) {
    laws_.erase(place->second);
    lawPlaces_.erase(place);
    lawVectorStale_ = true;
  }
  leaveName(lawsByName_, law->getName(), law);
}

void BLibrary::abstractKineticLawRenamed(BAbstractKineticLaw* law, const std::string& oldName) {
  renameInIndex(lawsByName_, law, oldName);
}

void BLibrary::unitRenamed(BUnitWrapper* unit, const std::string& oldName) {
  renameInIndex(unitsByName_, unit, oldName);
}

void BLibrary::unitPrefixRenamed(BUnitPrefixWrapper* prefix, const std::string& oldName) {
  renameInIndex(unitPrefixesByName_, prefix, oldName);
}

BUnitWrapper* BLibrary::findUnit(const std::string& name) const { return findInIndex(unitsByName_, name); }

BUnitPrefixWrapper* BLibrary::findUnitPrefix(const std::string& name) const {
  return findInIndex(unitPrefixesByName_, name);
}

BAbstractKineticLaw* BLibrary::findAbstractKineticLaw(const std::string& name) const {
  return findInIndex(lawsByName_, name);
}

bool BLibrary::hasComponent(int kind, const std::string& name) const {
  switch (kind) {
    case 0:
      return hasUnit(name);
    case 1:
      return hasUnitPrefix(name);
    case 2:
      return hasAbstractKineticLaw(name);
    default:
      return false;
  }
}

void BLibrary::display() const {
  hbPrintf("\n");
  hbPrintf("   Kestrion Library Contains:\n\n");
  hbPrintf("    Abstract Kinetic Laws:    %d\n", static_cast<int>(laws_.size()));
  hbPrintf("    Units:                    %d\n", static_cast<int>(units_.size()));
  hbPrintf("    Unit Prefixes:            %d\n", static_cast<int>(unitPrefixes_.size()));
  hbPrintf("\n");
}

// --- shared operations of library components ---------------------------------------------

int getLibraryKindOfObject(const OBInterface* object) {
  const char* name = object && object->getClass() ? object->getClass()->getName() : "";
  if (std::strcmp(name, "AbstractKineticLaw") == 0) return 2;
  if (std::strcmp(name, "Unit") == 0) return 0;
  if (std::strcmp(name, "UnitPrefix") == 0) return 1;
  return 3;
}

std::string getLibraryKindName(int kind) {
  switch (kind) {
    case 0:
      return "unit";
    case 1:
      return "unitprefix";
    case 2:
      return "kineticlaw";
    default:
      return "";
  }
}

bool isBuiltinLibraryComponent(const std::string& kindWord, const OBInterface* object) {
  const KelborComponent* component = componentOf(object);
  if (!component) return false;
  const BLibrary* builtin = BQuorvixRoot::getInstance()->getLibrary(0);
  const std::string& name = component->getName();
  const KelborComponent* entry = nullptr;
  if (kindWord == "kineticlaw") {
    entry = builtin->findAbstractKineticLaw(name);
  } else if (kindWord == "unit") {
    entry = builtin->findUnit(name);
  } else if (kindWord == "unitprefix") {
    entry = builtin->findUnitPrefix(name);
  } else {
    return true;
  }
  return entry && entry->getOBI() == object;
}

void updateLibraryIfAttached(const OBInterface* object) {
  const KelborComponent* component = componentOf(object);
  if (!component || !component->getOBIParent()) return;
  privateUpdateLibrary(getLibraryKindName(getLibraryKindOfObject(object)).c_str());
}

int privateUpdateLibrary(const char* kindWord) {
  HostCallArgs ins{"privateupdatelibrary", kindWord};
  qxArray* outs[1] = {nullptr};
  const int status = inCallFcnWithTrap(0, outs, ins.size(), ins.data(), "kstrgate", true);
  if (status == 1) {
    const char* word = std::strcmp(kindWord, "kineticlaw") == 0 ? "kineticlaw" : "unit";
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_ROOT_LIBRARY_MAY_BE_OUT_OF_SYNC",
                  kstr::code(kstr::MessageCode::KS_ROOT_LIBRARY_MAY_BE_OUT_OF_SYNC), word);
  }
  qxDestroyArray(outs[0]);
  return status;
}
