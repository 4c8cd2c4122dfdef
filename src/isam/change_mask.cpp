#include "isam/change_mask.h"

#include <algorithm>
#include <vector>

#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/page_cache.h"
#include "isam/slot_area.h"

namespace bf::isam {

namespace {

// The bit that says a record holds something to apply.
int PendingBit(const DataSet& ds) { return ds.keyCount + 1; }

// The own slot record goes back to zeros: what it announced is being taken.
bool ClearOwnSlotRecord(Engine& engine, DataSet& ds) {
  const NodeState& node = *ds.node;
  const Region own = OwnSlotRecordRegion(node.slotRecordLength, node.slot);
  const std::vector<std::uint8_t> zeros(own.length, 0);
  return DosWriteAt(engine, ds.diaFile, static_cast<std::int32_t>(own.offset), zeros);
}

// File k of ds as the other node left it: its header, and for a key no
// cached page and no position that could be stale.
bool ReloadFile(Engine& engine, DataSet& ds, int k) {
  if (!ReloadHeader(engine, ds, k)) return false;
  if (k == 0) return true;
  KeyDescriptor& d = ds.Key(k);
  d.cursor.valid = false;
  ds.highestPage = std::max(ds.highestPage, d.highWater);
  DropKeyPages(engine, ds, k);
  return true;
}

}  // namespace

ChangeMask MaskOfSlotRecord(std::span<const std::uint8_t> record) {
  ChangeMask mask{};
  std::copy_n(record.begin(), std::min(record.size(), mask.size()), mask.begin());
  return mask;
}

bool NamesEveryFile(const ChangeMask& mask, int keyCount) {
  for (int bit = 0; bit <= keyCount + 1; ++bit) {
    if (!HasBit(mask, bit)) return false;
  }
  return true;
}

ChangeMask PublicationMask(DataSet& ds) {
  NodeState& node = *ds.node;
  if (node.publishAll) {
    node.publishAll = false;
    return AllFilesChanged();
  }
  ChangeMask mask{};
  if (!ds.modified) return mask;
  SetBit(mask, PendingBit(ds));
  for (int k = 0; k <= ds.keyCount; ++k) {
    if (ds.Key(k).headerChanged || ds.Key(k).changedSincePublish) SetBit(mask, k);
  }
  return mask;
}

bool ApplyChangeMask(Engine& engine, DataSet& ds, const ChangeMask& mask) {
  if (!HasBit(mask, PendingBit(ds))) return true;
  const bool applied = [&] {
    if (!ds.readOnly && !ClearOwnSlotRecord(engine, ds)) return false;
    for (int k = 0; k <= ds.keyCount; ++k) {
      if (HasBit(mask, k) && !ReloadFile(engine, ds, k)) return false;
    }
    return true;
  }();
  if (!applied) ds.node->reloadAll = true;
  return applied;
}

}  // namespace bf::isam
