/*
 * Implements a model's compartment: a capacity quantity whose units must be a length, area or
 * volume and set the spatial dimensions, plus its own species and sub-compartments, which together
 * form a tree. Tree queries count, index and collect species and compartments through the
 * pre-order and post-order walks of CompartmentTreeWalk. Lookup by species name goes through
 * speciesByName_, whose removed entries are only nulled and counted, then rebuilt from the species
 * list once compaction pays; renames must be reported through speciesNameChanged to keep it in
 * step. isOKToDestroy guards deletion, and display prints one compartment or an aligned table of
 * many.
 */
#include "quantities/BCompartment.hpp"

#include <set>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <hb/hb.hpp>
#include <ks_utils/Errors.hpp>
#include <ks_utils/StringHelpers.hpp>
#include <ks_utils/Units.hpp>
#include <string_view>

#include "core/Compaction.hpp"
#include "host/HostHelpers.hpp"
#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "quantities/BSpecies.hpp"
#include "quantities/CompartmentTreeWalk.hpp"
#include "quantities/DisplayColumns.hpp"

namespace {

// The spatial dimensions of a capacity unit type: 1 for a length, 2 for an
// area, 3 for a volume, 0 for any other type.
size_t spatialDimensionsOf(uint32_t type) {
  switch (type) {
    case OVUnits::kUnitTypeLength:
      return 1;
    case OVUnits::kUnitTypeArea:
      return 2;
    case OVUnits::kUnitTypeVolume:
      return 3;
    default:
      return 0;
  }
}

// Expects units already trimmed; any unit the unit manager does not type as a length, area or
// volume is an invalid capacity unit, while a volume unit gives 3.
size_t checkedSpatialDimensions(const std::string& trimmedUnits) {
  const size_t dimensions = spatialDimensionsOf(getUnitManagerApiFcn()->getUnitType(trimmedUnits));
  if (dimensions == 0) {
    kstr_error("Kestrion:COMPARTMENT_INVALID_CAPACITY_UNITS",
               kstr::code(kstr::MessageCode::KS_COMPARTMENT_INVALID_CAPACITY_UNITS));
  }
  return dimensions;
}

// --- the array display ---------------------------------------------------------

using kstr::displaycolumns::blanks;
using kstr::displaycolumns::digitsOf;
using kstr::displaycolumns::formatNumber;

// A row copied out of a compartment so the column widths can be measured before anything prints.
struct CompartmentRow {
  std::string name;
  double capacity;
  std::string units;
};

void printCompartmentArrayTable(const std::vector<CompartmentRow>& rows, size_t nameWidth,
                                size_t capacityWidth) {
  // Each heading plus its padding spans its column: "Name:" is 5 characters followed by width - 1
  // blanks, giving width + 4 to match the row padding; "Capacity:" plus capWidth - 5 blanks gives
  // capWidth + 4, and "Index:" plus 4 blanks gives 10.
  const long width = static_cast<long>(std::min<size_t>(nameWidth, 100));
  const long capWidth = static_cast<long>(capacityWidth);
  hbPrintf("\n");
  hbPrintf("%sKestrion Compartment Array\n\n", blanks(3).c_str());
  hbPrintf("%s%s%s%s%s%s%s%s\n", blanks(3).c_str(), "Index:", blanks(4).c_str(),
           "Name:", blanks(width - 1).c_str(), "Capacity:", blanks(capWidth - 5).c_str(),
           "CapacityUnits:");
  if (rows.empty()) {
    hbPrintf("\n");
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string name = rows[i].name;
    // A name longer than the column is cut to width - 3 characters plus "...", filling it exactly;
    // with the cap of 100, a 120-character name prints as 97 characters and the dots.
    if (static_cast<long>(name.size()) > width) {
      name = name.substr(0, static_cast<size_t>(width - 3)) + "...";
    }
    const std::string capacity = formatNumber(rows[i].capacity);
    // Row numbers start at 1 and are padded to 10 columns, so row 12, with 2 digits, gets 8
    // blanks.
    hbPrintf("%s%d%s%s%s%g%s%s\n", blanks(3).c_str(), static_cast<int>(i + 1),
             blanks(10 - digitsOf(i + 1)).c_str(), name.c_str(),
             blanks(width + 4 - static_cast<long>(name.size())).c_str(), rows[i].capacity,
             blanks(capWidth + 4 - static_cast<long>(capacity.size())).c_str(),
             rows[i].units.c_str());
  }
  hbPrintf("\n");
}

}  // namespace

// --- construction ----------------------------------------------------------------

BCompartment::BCompartment()
    : obiSpecies_(newHandleVector()), obiCompartments_(newHandleVector()) {}

BCompartment::BCompartment(const BCompartment& other)
    : QuantityComponent(other),
      species_(other.species_),
      owner_(other.owner_),
      compartments_(other.compartments_),
      spatialDimensions_(other.spatialDimensions_),
      capacityFromRule_(other.capacityFromRule_),
      obiSpecies_(other.obiSpecies_),
      obiCompartments_(other.obiCompartments_),
      speciesByName_(other.speciesByName_),
      leftSpeciesEntries_(other.leftSpeciesEntries_) {}

BCompartment& BCompartment::operator=(const BCompartment& other) {
  if (this == &other) return *this;
  QuantityComponent::operator=(other);
  species_ = other.species_;
  owner_ = other.owner_;
  compartments_ = other.compartments_;
  spatialDimensions_ = other.spatialDimensions_;
  capacityFromRule_ = other.capacityFromRule_;
  obiSpecies_ = other.obiSpecies_;
  obiCompartments_ = other.obiCompartments_;
  speciesByName_ = other.speciesByName_;
  leftSpeciesEntries_ = other.leftSpeciesEntries_;
  return *this;
}

// Destruction does not call deleteHandleVector; the handle vectors are released only through
// releaseHandleVectors.
BCompartment::~BCompartment() = default;

void BCompartment::releaseHandleVectors() {
  deleteHandleVector(obiSpecies_);
  deleteHandleVector(obiCompartments_);
  obiSpecies_ = nullptr;
  obiCompartments_ = nullptr;
}

Kelbor* BCompartment::getParentModel() const {
  KelborComponent* parent = getParent();
  // Only a parent of the model type is returned; any other parent, or none, gives null.
  return parent && parent->getEnumType() == kstr::kstrmodel ? static_cast<Kelbor*>(parent)
                                                            : nullptr;
}

void BCompartment::setOwnerField(BCompartment* owner) {
  owner_ = owner;
  // Any owner change marks the model as needing a compile.
  setModelCompileNeeded();
}

// --- names -------------------------------------------------------------------------

void BCompartment::errorForInvalidName(const std::string& name,
                                       const KelborComponent* model) const {
  errorForInvalidNameStatic(name, model);
}

void BCompartment::errorForInvalidNameStatic(const std::string& name,
                                             const KelborComponent* model) {
  // The base-class checks run first; then empty, "null" and any name containing "->" are reserved,
  // so "a->b" is refused; last, a name another compartment of the model uses is a duplicate.
  KelborComponent::errorForInvalidNameStatic(name, model);
  if (name.empty() || name == "null" || name.find("->") != std::string::npos) {
    kstr_error("Kestrion:INVALIDNAME_RESERVED",
               kstr::code(kstr::MessageCode::KS_INVALIDNAME_RESERVED));
  }
  if (model && model->getEnumType() == kstr::kstrmodel &&
      static_cast<const Kelbor*>(model)->isComponentNameInUse(name, kstr::compartment)) {
    kstr_error("Kestrion:KS_COMPARTMENT_DUPLICATE_NAME",
               kstr::code(kstr::MessageCode::KS_COMPARTMENT_DUPLICATE_NAME));
  }
}

void BCompartment::checkNamesCanJoin(const kstrVector<const char*>& names, const Kelbor& model,
                                     const char* duplicateId) {
  for (const char* name : names) {
    // Every name must be non-empty before any clash is tested.
    if (!*name) {
      kstr_error("Kestrion:INVALIDNAME_RESERVED",
                 kstr::code(kstr::MessageCode::KS_INVALIDNAME_RESERVED));
    }
  }
  bool clash = model.isAnyComponentNameInUse(names, kstr::compartment);
  std::set<std::string> seen;
  // A clash is a name the model already uses for a compartment or one repeated within the list, so
  // {"c1", "c1"} clashes even when the model has neither; once a clash is found the remaining
  // inserts are skipped.
  for (const char* name : names) clash = clash || !seen.insert(name).second;
  if (clash) kstr_error(duplicateId, kstr::code(kstr::MessageCode::KS_COMPARTMENT_DUPLICATE_NAME));
}

// --- quantity ----------------------------------------------------------------------

void BCompartment::verifyValue(double capacity) const {
  // The negated test also refuses NaN, which fails every comparison, along with negatives and
  // infinities; 0 is accepted.
  if (!(capacity >= 0.0 && std::isfinite(capacity))) {
    kstr_error("Kestrion:COMPARTMENT_INVALID_CAPACITY",
               kstr::code(kstr::MessageCode::KS_COMPARTMENT_INVALIDCAPACITY));
  }
}

void BCompartment::setUnits(const std::string& units) {
  std::string trimmed = units;
  STDStringHelpers::trimWhitespace(trimmed);
  if (trimmed.empty()) {
    // No units do not need a recompile: the quantity base marks the model
    // when it stores, so the model's flag is put back afterwards.
    Kelbor* model = getModel();
    const bool compileNeeded = model && model->getCompileNeeded();
    QuantityComponent::setUnits(trimmed);
    if (model) model->setCompileNeeded(compileNeeded);
    spatialDimensions_ = 3;
    return;
  }
  // The units are checked before anything is stored, so invalid units meet the error with the old
  // units and dimensions still in place.
  const size_t dimensions = checkedSpatialDimensions(trimmed);
  QuantityComponent::setUnits(trimmed);
  spatialDimensions_ = dimensions;
}

void BCompartment::setSpatialDimensionsWithoutUnits(size_t dimensions) {
  // Only a compartment without units takes an explicit count, and counts above 3 are ignored.
  if (getUnits().empty() && dimensions <= 3) spatialDimensions_ = dimensions;
}

void BCompartment::verifyUnits(const std::string& units) const { verifyUnitsStatic(units); }

void BCompartment::verifyUnitsStatic(const std::string& units) {
  std::string trimmed = units;
  STDStringHelpers::trimWhitespace(trimmed);
  // Blank units pass; any other units must be a length, area or volume.
  if (!trimmed.empty()) checkedSpatialDimensions(trimmed);
}

// --- tree queries --------------------------------------------------------------------

// Every walk of the tree goes through walkCompartmentTree: a chain of
// compartments nests as deep as the read admits.

uint64_t BCompartment::getNumSpeciesInTree() const {
  uint64_t count = 0;
  // The walk visits this compartment too, so its own species are counted.
  kstr::walkCompartmentsPreorder(*this, [&count](const BCompartment& c) { count += c.species_.size(); });
  return count;
}

uint64_t BCompartment::getNumCompartmentsInTree() const {
  uint64_t count = 0;
  // Summing each visited compartment's direct children counts every descendant once and leaves
  // this compartment out.
  kstr::walkCompartmentsPreorder(*this, [&count](const BCompartment& c) { count += c.compartments_.size(); });
  return count;
}

BSpecies* BCompartment::getSpeciesInTreeAt(uint64_t index) const {
  // The index is copied so the local search can count it down without changing the caller's value.
  return getSpeciesInTreeAtLocal(index);
}

// Species-index order is the own species of each compartment in post-order.
BSpecies* BCompartment::getSpeciesInTreeAtLocal(uint64_t& index) const {
  BSpecies* found = nullptr;
  kstr::walkCompartmentsPostorder(*this, [&](const BCompartment& c) {
    // Each compartment's species take the next block of indices: with a child of 2 species visited
    // before this compartment's 3, index 3 passes the child (3 - 2 = 1) and lands on species 1
    // here; past the end the result stays null.
    if (index < c.species_.size()) {
      found = c.species_.items()[index];
      return false;
    }
    index -= c.species_.size();
    return true;
  });
  return found;
}

BCompartment* BCompartment::getCompartmentInTreeAt(uint64_t index) {
  return getCompartmentInTreeAtLocal(index);
}

BCompartment* BCompartment::getCompartmentInTreeAtLocal(uint64_t& index) {
  BCompartment* found = nullptr;
  kstr::walkCompartmentsPostorder(*this, [&](BCompartment& c) {
    // Counting runs in post-order, so descendants come before this compartment: with one child,
    // index 0 is the child and 1 is this compartment.
    if (index == 0) {
      found = &c;
      return false;
    }
    --index;
    return true;
  });
  return found;
}

// Species-list order is the own species of each compartment in pre-order.
void BCompartment::getAllDescendantSpecies(SpeciesList* out) {
  kstr::walkCompartmentsPreorder(*this, [out](const BCompartment& c) {
    // Appends to out without clearing it, starting with this compartment's own species.
    out->insert(out->end(), c.species_.items().begin(), c.species_.items().end());
  });
}

void BCompartment::getAllDescendantSpeciesOBIs(Vector* out) {
  kstr::walkCompartmentsPreorder(*this, [out](const BCompartment& c) {
    for (const BSpecies* species : c.species_.items()) {
      if (species->getOBI()) appendToHandleVector(species->getOBI(), out);
    }
  });
}

void BCompartment::getAllDescendantCompartments(CompartmentList* out) const {
  kstr::walkCompartmentsPreorder(*this, [this, out](const BCompartment& c) {
    // The walk visits this compartment too; it is left out so only descendants are listed.
    if (&c != this) out->push_back(const_cast<BCompartment*>(&c));
  });
}

void BCompartment::getNamesInTree(kstrVector<const char*>& names) const {
  kstr::walkCompartmentsPreorder(*this, [this, &names](const BCompartment& c) {
    if (&c != this) names.push_back(c.getName().c_str());
  });
}

bool BCompartment::isCompartmentNameInUse(const std::string& name) const {
  // Only direct sub-compartments are checked, not the whole tree.
  return std::any_of(compartments_.begin(), compartments_.end(),
                     [&](const BCompartment* sub) { return sub->getName() == name; });
}

bool BCompartment::isOwnerObjADescendant(const BCompartment* candidate) const {
  // Climbs the owner chain from candidate itself, so a candidate equal to this compartment, or
  // owned by it at any depth, gives true.
  for (const BCompartment* c = candidate; c; c = c->owner_) {
    if (c == this) return true;
  }
  return false;
}

// --- the species name index ------------------------------------------------------------

BSpecies* BCompartment::getNamedSpecies(const std::string& name) const {
  std::string trimmed = name;
  STDStringHelpers::trimWhitespace(trimmed);
  BSpecies* first = nullptr;
  bool several = false;
  auto range = speciesByName_.equal_range(trimmed);
  for (auto it = range.first; it != range.second; ++it) {
    // Nulled entries and entries whose species has since been renamed are passed over.
    if (!it->second || it->second->getName() != trimmed) continue;
    several = several || first;
    if (!first) first = it->second;
  }
  // With one match the index answers directly; with several, list order decides rather than the
  // index's iteration order, so two species named "A" at list positions 2 and 5 give the one at 2.
  if (!several) return first;
  // Several species share the name: the first in list order wins.
  for (BSpecies* species : species_.items()) {
    if (species->getName() == trimmed) return species;
  }
  return first;
}

// Unlike getNamedSpecies this does not trim the name; skip lets a species test a new name without
// matching itself.
bool BCompartment::isSpeciesNameInUse(const std::string& name, const BSpecies* skip) const {
  auto range = speciesByName_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second && it->second != skip && it->second->getName() == name) return true;
  }
  return false;
}

void BCompartment::speciesNameChanged(BSpecies* species, const std::string& oldName) {
  // Nothing changes when the name is the same or the species has no entry under oldName; otherwise
  // its entry moves to the new name.
  if (species->getName() == oldName) return;
  auto range = speciesByName_.equal_range(oldName);
  auto it = std::find_if(range.first, range.second,
                         [&](const auto& entry) { return entry.second == species; });
  if (it == range.second) return;
  speciesByName_.erase(it);
  speciesByName_.emplace(species->getName(), species);
}

void BCompartment::eraseFromIndex(BSpecies* species, const std::string& name) {
  // Equal names are adjacent; the species' own entry is mostly the first.
  auto it = speciesByName_.find(name);
  while (it != speciesByName_.end() && it->first == name && it->second != species) ++it;
  if (it == speciesByName_.end() || it->second != species) {
    // The entry is under a name the species no longer has (its name was
    // copied over by an assignment): look for it by identity.
    it = std::find_if(speciesByName_.begin(), speciesByName_.end(),
                      [&](const auto& entry) { return entry.second == species; });
    if (it == speciesByName_.end()) return;
  }
  // The entry is nulled rather than erased and counted in leftSpeciesEntries_; isWorthCompacting
  // weighs that count against the index size to decide on a rebuild.
  it->second = nullptr;
  ++leftSpeciesEntries_;
  if (kstr::isWorthCompacting(leftSpeciesEntries_, speciesByName_.size())) {
    try {
      rebuildSpeciesIndex();
    } catch (const std::bad_alloc&) {
      // The emptied entries stay until the next rebuild; they answer nothing.
    }
  }
}

// The new index is complete before it replaces the old one: running out of
// memory leaves the old one whole.
void BCompartment::rebuildSpeciesIndex() {
  SpeciesNameIndex rebuilt;
  // Built from species_ alone, so nulled and stale entries drop out and the count of left entries
  // restarts at 0.
  rebuilt.reserve(species_.size());
  for (BSpecies* species : species_.items()) rebuilt.emplace(species->getName(), species);
  speciesByName_.swap(rebuilt);
  leftSpeciesEntries_ = 0;
}

// --- delete guard and display ------------------------------------------------------------

bool BCompartment::isOKToDestroy() const {
  // A compartment with no parent can always go; otherwise sub-compartments block deletion before
  // species do, and only this compartment's own species are checked against the parent model's
  // reactions.
  if (!getParent()) return true;
  if (!compartments_.empty()) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_DELETE_COMPARTMENT",
                  kstr::code(kstr::MessageCode::KS_DELETE_COMPARTMENT_WITH_COMPARTMENTS));
    return false;
  }
  Kelbor* model = getParentModel();
  if (model && model->isAnySpeciesUsedByReactions(species_.items())) {
    hb_warning_id(hbGetWarningContext(), "Kestrion:KS_DELETE_COMPARTMENT_SPECIES_BEING_USED",
                  kstr::code(kstr::MessageCode::KS_DELETE_COMPARTMENT_SPECIES_BEING_USED));
    return false;
  }
  return true;
}

void BCompartment::display() const {
  hbPrintf("\n");
  hbPrintf("   Kestrion Compartment - %s \n\n", getName().c_str());
  hbPrintf("   Compartment Components:\n");
  hbPrintf("     Capacity:          %g\n", getInitialValue());
  hbPrintf("     CapacityUnits:     %s\n", getUnits().c_str());
  hbPrintf("     Compartments:      %d\n", static_cast<int>(compartments_.size()));
  hbPrintf("     ConstantCapacity:  %s\n", getConstantValue() ? "true" : "false");
  hbPrintf("     Owner:             %s\n", owner_ ? owner_->getName().c_str() : "");
  hbPrintf("     Species:           %d\n", static_cast<int>(species_.size()));
  hbPrintf("\n");
}

void BCompartment::display(const CompartmentList* compartments) {
  // The starting widths 5 and 9 are the lengths of "Name:" and "Capacity:", so the headings always
  // fit; a null list prints just the headings and a blank line.
  std::vector<CompartmentRow> rows;
  size_t nameWidth = 5;
  size_t capacityWidth = 9;
  if (compartments) {
    for (const BCompartment* c : *compartments) {
      rows.push_back({c->getName(), c->getInitialValue(), c->getUnits()});
      nameWidth = std::max(nameWidth, c->getName().size());
      capacityWidth = std::max(capacityWidth, formatNumber(c->getInitialValue()).size());
    }
  }
  printCompartmentArrayTable(rows, nameWidth, capacityWidth);
}
