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

#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct DataSet;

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

// Moves to the next item and returns its key and RecordRef; 10250 at the end
// of the index (cursor at depth 0). An invalid cursor is first re-established
// from (key, ref), the last item the caller received (10255 when reseeking is
// off for the key).
bool StepForward(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key);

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
