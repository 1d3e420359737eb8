// A variant's content: standardising what a caller hands in, setting,
// appending and removing entries, and the indexes of the entries by type
// and by the keys of their names.
#include "variants_doses/Variant.hpp"

#include <algorithm>
#include <limits>

#include <ks_utils/Errors.hpp>
#include <qx/qx.hpp>

#include "model/Kelbor.hpp"
#include "model/MessageCatalog.hpp"
#include "variants_doses/ReferenceRename.hpp"

using Code = kstr::MessageCode;

namespace {

// Each entry is one row of four cells: cell 0 is the type, cell 1 the name and cell 2 the property
// (all text), and cell 3 the value.
constexpr size_t kEntryWidth = 4;

[[noreturn]] void malformed(const char* id, Code code) { kstr_error(id, kstr::code(code)); }

[[noreturn]] void malformedContent() {
  malformed("Kestrion:MalformedVariantContent", Code::KS_MALFORMED_PATCH_CONTENT);
}

// A new cell array of two dimensions, detached from the call scope.
qxArray* newColumn(size_t rows) {
  const size_t dims[2] = {rows, 1};
  qxArray* column = qxCreateCellArray(2, dims);
  qxSetArrayScope(column, qxSCOPE_PERSISTENT);
  return column;
}

void reshape(qxArray* array, size_t rows, size_t columns) {
  const size_t dims[2] = {rows, columns};
  qxSetDimensions(array, dims, 2);
}

bool isCell(const qxArray* array) { return array && qxGetClassID(array) == qxCELL_CLASS; }

}  // namespace

// StandardContent frees through this deleter, so an array that is dropped or replaced by reset is
// destroyed.
void Variant::qxDestroy_deleter::operator()(qxArray* array) const { qxDestroyArray(array); }

Variant::~Variant() {
  // Positions are iterators into quads_, so they are dropped before quads_ is cleared. The name
  // index is cleared in between so that the model hears that every key is no longer held.
  positions_.clear();
  clearNameIndex();
  quads_.clear();
  qxDestroyArray(content_);
}

// --- standardising ------------------------------------------------------------------------

Variant::StandardContent Variant::standardizeContent(const qxArray* content) const {
  // A null or non-cell input is rejected before any copy is made. The caller's array is never
  // changed, because all reshaping works on the persistent duplicate.
  if (!isCell(content)) malformedContent();
  qxArray* copy = qxDuplicateArray(content);
  qxSetArrayScope(copy, qxSCOPE_PERSISTENT);
  StandardContent standard(copy);
  size_t count = qxGetNumberOfElements(copy);
  // Four elements of which any is missing or no cell: one entry given
  // directly, wrapped into a list of one.
  bool single = count == kEntryWidth;
  // Four cells that are all cells themselves stay four entries. If any cell is missing or is not a
  // cell, as in {'species','x','Value',5}, the four form one entry.
  if (single) {
    single = false;
    for (size_t i = 0; i < kEntryWidth; ++i) single = single || !isCell(qxGetCell(copy, i));
  }
  if (single) {
    qxArray* wrapper = newColumn(1);
    qxSetCell(wrapper, 0, qxCreateSharedDataCopy(copy));
    // Resetting destroys the duplicate. The wrapper keeps its own shared copy of the data.
    standard.reset(wrapper);
    count = 1;
  }
  // Any shape of count cells becomes a column. For example, 1-by-3 becomes 3-by-1, so row i is
  // element i.
  if (qxGetDimensions(standard.get())[0] != count) reshape(standard.get(), count, 1);
  for (size_t i = 0; i < count; ++i) {
    qxArray* row = qxGetCell(standard.get(), i);
    // A missing row, an empty row or a non-cell row rejects the whole input.
    if (!row || qxIsEmpty(row) || !isCell(row)) malformedContent();
    standardizeQuad(row);
  }
  return standard;
}

void Variant::standardizeQuad(qxArray* row) {
  // The four cells may come as 1-by-4, 4-by-1 or with singleton extra dimensions. A 2-by-2 row
  // fails the dimension check. Every accepted row ends up 1-by-4.
  if (qxGetNumberOfElements(row) != kEntryWidth) malformedContent();
  const size_t* dims = qxGetDimensions(row);
  for (size_t d = 0; d < qxGetNumberOfDimensions(row); ++d) {
    if (dims[d] != 1 && dims[d] != kEntryWidth) malformedContent();
  }
  if (qxGetNumberOfDimensions(row) != 2 || dims[1] != kEntryWidth) reshape(row, 1, kEntryWidth);
  static const struct {
    const char* id;
    Code code;
  } kTextCells[3] = {
      {"Kestrion:MalformedVariantType", Code::KS_MALFORMED_PATCH_TYPE},
      {"Kestrion:MalformedVariantName", Code::KS_MALFORMED_PATCH_NAME},
      {"Kestrion:MalformedVariantProperty", Code::KS_MALFORMED_PATCH_PROPERTY},
  };
  // A char cell is kept. A missing or empty cell becomes "". A non-empty cell of any other class
  // raises the error named for that cell.
  for (size_t i = 0; i < 3; ++i) {
    const qxArray* cell = qxGetCell(row, i);
    if (cell && qxIsChar(cell)) continue;
    if (cell && !qxIsEmpty(cell)) malformed(kTextCells[i].id, kTextCells[i].code);
    qxSetCell(row, i, qxCreateString(""));
  }
  const qxArray* value = qxGetCell(row, 3);
  // A missing value becomes an empty 0-by-0 double. A value of object class is refused.
  if (!value) {
    qxSetCell(row, 3, qxCreateDoubleMatrix(0, 0, qxREAL));
  } else if (qxGetClassID(value) == qxOBJECT_CLASS) {
    malformed("Kestrion:InvalidObjectInContent", Code::KS_INVALID_OBJECT_IN_CONTENT);
  }
}

void Variant::setQuadContainerContents(QuadContainer& target, const qxArray* standard) const {
  // Each entry is filed under its type string, paired with its row in the standardized array. That
  // row is later offset into the variant's own row numbering.
  const size_t count = qxGetNumberOfElements(standard);
  for (size_t i = 0; i < count; ++i) {
    QuadPtr quad(new BPatchQuad(qxGetCell(standard, i)));
    std::string key = quad->getStringType();
    target.emplace(std::move(key), std::make_pair(std::move(quad), i));
  }
}

// --- setting, appending, removing --------------------------------------------------------------

void Variant::replaceContent(qxArray* fresh) {
  // content_ is switched before the old array is destroyed, so it never names a freed array. A
  // null fresh leaves the variant with no content.
  qxArray* old = content_;
  content_ = fresh;
  qxDestroyArray(old);
}

void Variant::setContent(const qxArray* content) {
  // Null or empty content empties the variant.
  if (!content || qxIsEmpty(content)) {
    positions_.clear();
    clearNameIndex();
    quads_.clear();
    replaceContent(nullptr);
    return;
  }
  // Standardizing and building the entries can throw. Nothing held is touched until the swap, so a
  // failure leaves the variant as it was.
  StandardContent standard = standardizeContent(content);
  QuadContainer fresh;
  setQuadContainerContents(fresh, standard.get());
  quads_.swap(fresh);
  replaceContent(standard.release());
  rebuildPositions();
  rebuildNameIndex();
}

void Variant::addContent(const qxArray* content) {
  if (!content || qxIsEmpty(content)) return;
  StandardContent standard = standardizeContent(content);
  QuadContainer block;
  setQuadContainerContents(block, standard.get());
  // Offsets are taken before the append. For example, with 3 held entries and 2 added, the new
  // entries get indices 3 and 4.
  const size_t held = quads_.size();
  // This must run while quads_ still has the old size, because handleAppend reads quads_.size() as
  // the count of rows already held.
  handleAppend(std::move(standard));
  for (auto& [key, entry] : block) {
    quads_.emplace(key, std::make_pair(entry.first, held + entry.second));
    // Only the new entries' names are indexed; the existing keys stay filed.
    indexName(held + entry.second, entry.first->getName());
  }
  rebuildPositions();
}

void Variant::addContent(const Variant& other) { addContent(other.getContent()); }

// The combined column holds shared copies of the old rows followed by the block's rows. The block
// itself is destroyed when it leaves scope.
void Variant::handleAppend(StandardContent block) {
  const size_t held = quads_.size();
  const size_t added = qxGetNumberOfElements(block.get());
  qxArray* fresh = newColumn(held + added);
  for (size_t i = 0; i < held; ++i) qxSetCell(fresh, i, qxCreateSharedDataCopy(qxGetCell(content_, i)));
  for (size_t i = 0; i < added; ++i) {
    qxSetCell(fresh, held + i, qxCreateSharedDataCopy(qxGetCell(block.get(), i)));
  }
  replaceContent(fresh);
}

void Variant::removeContent(const std::set<size_t>& indices) {
  // The set is sorted, so checking its largest index covers every index. The check happens before
  // anything changes.
  if (!indices.empty() && *indices.rbegin() >= quads_.size()) {
    kstr_error("Kestrion:VariantRemoveOutOfRange", kstr::code(Code::KS_PATCH_REMOVE_OUT_OF_RANGE));
  }
  handleRemove(indices);
  removeIdxFromQuads(indices);
}

void Variant::handleRemove(const std::set<size_t>& indices) {
  const size_t held = quads_.size();
  // Every index is below the entry count and the set holds no duplicates, so the subtraction
  // cannot wrap.
  qxArray* fresh = newColumn(held - indices.size());
  size_t next = 0;
  for (size_t i = 0; i < held; ++i) {
    // Rows that are kept stay in their old order.
    if (indices.count(i) == 0) qxSetCell(fresh, next++, qxCreateSharedDataCopy(qxGetCell(content_, i)));
  }
  replaceContent(fresh);
}

void Variant::removeIdxFromQuads(const std::set<size_t>& indices) {
  const std::vector<size_t> removed(indices.begin(), indices.end());
  for (auto it = quads_.begin(); it != quads_.end();) {
    const size_t index = it->second.second;
    // Take removed = {1,3} as an example. Index 4 finds no removed index at or above it, has two
    // removed below it, and becomes 2. Index 2 finds 3, has one removed below it, and becomes 1.
    auto below = std::lower_bound(removed.begin(), removed.end(), index);
    if (below != removed.end() && *below == index) {
      it = quads_.erase(it);
      continue;
    }
    // Lowered by the number of removed indices below it.
    it->second.second = index - static_cast<size_t>(below - removed.begin());
    ++it;
  }
  // Positions and the name index both depend on indices, so both are rebuilt after renumbering.
  rebuildPositions();
  rebuildNameIndex();
}

void Variant::removeContent(qxArray* entries) {
  // The call takes ownership of entries. They are destroyed on the empty return or if
  // standardizing throws. Otherwise they are destroyed after standardizing, which works on its own
  // copy.
  StandardContent owned(entries);
  if (!entries || qxIsEmpty(entries)) return;
  StandardContent standard = standardizeContent(entries);
  owned.reset();
  QuadContainer given;
  setQuadContainerContents(given, standard.get());
  // Each given entry takes one stored entry of its key that no earlier given
  // entry took, the one with the lowest index.
  std::set<size_t> found;
  for (const auto& [key, entry] : given) {
    size_t best = std::numeric_limits<size_t>::max();
    auto [first, last] = quads_.equal_range(key);
    for (auto it = first; it != last; ++it) {
      const size_t index = it->second.second;
      // An entry matches only if its own content compares equal, not merely its key. Suppose
      // stored rows 2 and 5 equal a given entry that appears twice: the first copy takes 2 and the
      // second takes 5.
      if (index < best && found.count(index) == 0 && *it->second.first == *entry.first) best = index;
    }
    // A given entry with no unclaimed match raises an error before any row is removed.
    if (best == std::numeric_limits<size_t>::max()) {
      kstr_error("Kestrion:VariantContentNotFound", kstr::code(Code::KS_PATCH_CONTENT_NOT_FOUND));
    }
    found.insert(best);
  }
  handleRemove(found);
  removeIdxFromQuads(found);
}

kstrVector<const BPatchQuad*>* Variant::getQuads() const {
  // The returned vector is in row order. The caller must delete it, while the entries it points to
  // stay owned by quads_.
  auto* quads = new kstrVector<const BPatchQuad*>(quads_.size(), nullptr);
  for (const auto& [key, entry] : quads_) (*quads)[entry.second] = entry.first.get();
  return quads;
}

// --- positions and the name index ------------------------------------------------------

void Variant::rebuildPositions() {
  // After this runs, positions_[i] points at the entry whose index is i.
  positions_.assign(quads_.size(), quads_.end());
  for (auto it = quads_.begin(); it != quads_.end(); ++it) positions_[it->second.second] = it;
}

// The index must be below the entry count.
const BPatchQuad* Variant::quadAt(size_t index) const { return positions_[index]->second.first.get(); }

void Variant::indexName(size_t index, const qxArray* name) {
  // The keys are read from the name's text, so a name cell that is not text files whatever keys
  // that text gives.
  indexKeys(index, kstr::variants::referenceKeysOf(qxArrayToStdString(name)));
}

void Variant::indexKeys(size_t index, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto held = keys_.find(key);
    if (held != keys_.end()) {
      held->second.insert(index);
      continue;
    }
    // A key new to the variant is filed in the model first: the model's
    // index may name the variant for a key the variant does not hold, never
    // the other way round.
    if (indexedIn_) indexedIn_->variantReferenceKeyHeld(this, key, true);
    try {
      std::set<size_t> indices{index};
      keys_.emplace(key, std::move(indices));
    } catch (...) {
      if (indexedIn_) indexedIn_->variantReferenceKeyHeld(this, key, false);
      throw;
    }
  }
}

// A key leaves the index, and the model is told, only when its last index goes. An absent key or
// index is skipped.
void Variant::unindexKeys(size_t index, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto held = keys_.find(key);
    if (held == keys_.end() || held->second.erase(index) == 0 || !held->second.empty()) continue;
    keys_.erase(held);
    if (indexedIn_) indexedIn_->variantReferenceKeyHeld(this, key, false);
  }
}

void Variant::clearNameIndex() {
  if (indexedIn_) {
    for (const auto& [key, indices] : keys_) indexedIn_->variantReferenceKeyHeld(this, key, false);
  }
  keys_.clear();
}

void Variant::rebuildNameIndex() {
  clearNameIndex();
  for (const auto& [key, entry] : quads_) indexName(entry.second, entry.first->getName());
}

std::vector<size_t> Variant::entriesUnder(const std::vector<std::string>& keys) const {
  // Keys the variant does not hold add no entries.
  std::vector<size_t> indices;
  for (const std::string& key : keys) {
    auto held = keys_.find(key);
    if (held != keys_.end()) indices.insert(indices.end(), held->second.begin(), held->second.end());
  }
  // In index order, each entry once whatever keys it is filed under.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

void Variant::renameEntry(size_t index, const std::string& name) {
  auto position = positions_[index];
  qxArray* row = qxGetCell(content_, index);
  // The keys that change, the new name cell and the new entry are made
  // before anything changes: when memory runs out the entry keeps its name,
  // its cells and its place in the name index.  A key the old and the new
  // name share (the qualifier of a species or parameter renamed) stays
  // filed.
  std::vector<std::string> leaving = kstr::variants::referenceKeysOf(qxArrayToStdString(qxGetCell(row, 1)));
  std::vector<std::string> coming = kstr::variants::referenceKeysOf(name);
  // Each key that both names share is struck once from both lists. For example, leaving {a,b} and
  // coming {b,c} become {a} and {c}.
  for (auto it = leaving.begin(); it != leaving.end();) {
    auto shared = std::find(coming.begin(), coming.end(), *it);
    if (shared == coming.end()) {
      ++it;
      continue;
    }
    coming.erase(shared);
    it = leaving.erase(it);
  }
  qxArray* fresh = qxCreateString(name.c_str());
  QuadPtr entry;
  try {
    // The entry is built from the unchanged row only to allocate it. It is filled from the renamed
    // row once the name cell is set.
    entry.reset(new BPatchQuad(row));
  } catch (...) {
    qxDestroyArray(fresh);
    throw;
  }
  unindexKeys(index, leaving);
  qxSetCell(row, 1, fresh);
  *entry = BPatchQuad(row);
  // The entry is replaced in place under its type key. A rename changes only cell 1, so that key
  // still holds.
  position->second.first = entry;
  indexKeys(index, coming);
}
