// Search and navigation in the B-tree of one key: the exact search, the
// search for the first item at or after a key, and the steps of the key's
// cursor (KeyCursor, data_set.h).
//
// Every operation reports through the engine's error state. A search that
// does not find its key leaves ok false with code 0 (the public operations
// turn that into their own codes). A tree deeper than the cursor's 8 levels,
// which includes any cycle of child pointers, stops the operation with
// 10010 (the index must be rebuilt), as does a page that fails its checks
// when read (see FetchPage).
#pragma once

#include <cstdint>
#include <optional>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/key_compare.h"
#include "isam/page_cache.h"

namespace bf::isam {

// Exact search for (key, ref) in key k (with duplicates the RecordRef must
// match too; without, the key alone decides). Found: ref := the item's
// RecordRef and the cursor stands on it. Not found: ok false, code 0, and the
// cursor stands on the largest item smaller than the key (depth 0 when there
// is none). The cursor is valid afterwards, except after a failure with a
// code.
bool LocateKey(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyView key);

// No position: the next step forward yields the first item, the next step
// backward the last.
void ResetCursor(DataSet& ds, int k);

// Item i of the page as a step returns it.
inline void ReturnItem(const BTreePage& page, int i, RecordRef& ref, KeyString& key) {
  const ConstBytes item = page.Item(i);
  ref = ItemRef(item);
  KeyString::LoadField(key, LoadU8(item, 8), item.subspan<kItemHeadSize, kMaxKeyLength>());
}

// The step to the next item of the leaf the cursor stands in, while that
// leaf is still in the slot the last step left it in: the common step of a
// walk, which the full step would take with the same outcome (the slot
// touched, the item after the current one returned). False, with nothing
// changed, when the step needs more: an invalid cursor, no position, an
// inner page, the leaf's last item, or a page that is no longer where it
// was (the full step then finds the page again, and touching it twice is
// touching it once). Inline, with the bracket of NextKey: most steps of a
// walk are this and nothing else.
[[gnu::always_inline]] inline bool StepWithinLeaf(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key) {
  KeyCursor& cursor = ds.Key(k).cursor;
  if (!cursor.valid || cursor.depth == 0) return false;
  KeyCursor::Entry& at = cursor.At(cursor.depth);
  const std::optional<BTreePage> leaf = FetchHintedPage(engine.pageCache, ds, at.page, k, cursor.slotHint);
  if (!leaf || !leaf->IsLeaf() || at.index >= leaf->Count()) return false;
  ++at.index;
  ReturnItem(*leaf, at.index, ref, key);
  return true;
}

// The step forward in full: from the caller's last item when the cursor is
// not valid, down the subtree right of the current item, or up past the
// pages whose items are used up.
bool StepForwardOnPath(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key);

// Moves to the next item and returns its key and RecordRef; 10250 at the end
// of the index (cursor at depth 0). An invalid cursor is first re-established
// from (key, ref), the last item the caller received (10255 when reseeking is
// off for the key).
[[gnu::always_inline]] inline bool StepForward(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key) {
  return StepWithinLeaf(engine, ds, k, ref, key) || StepForwardOnPath(engine, ds, k, ref, key);
}

// Moves to the previous item; 10260 at the beginning of the index. An
// invalid cursor is re-established from (key, ref) as for StepForward
// (10265 when reseeking is off); when (key, ref) is no longer in the index,
// the item before the place where it would be is the result.
bool StepBackward(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key);

// Whether the header's item count of key k can be right for its tree: the
// leftmost path down to a leaf, checked as every descent is (the cursor is
// left as it was). False with 10010 when it cannot.
bool CheckEntryCount(Engine& engine, DataSet& ds, int k);

// Positions on the first item not smaller than (key, RecordRef 0) and
// returns its key and RecordRef; 10210 when there is none.
bool SearchAtOrAfter(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key);

}  // namespace bf::isam
