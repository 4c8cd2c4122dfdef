// Deletion of one item from the B-tree of a key.
//
// An item of an inner page is replaced by its predecessor, the largest item
// of its left subtree, taken from a leaf. A page left with 30 items or fewer
// is fixed through its parent with one neighbour: merged with it when both
// fit one page with the separator, else given half the difference between
// their counts. The tree loses a level when the root is left empty.
//
// The fix works from the pages' actual counts, so a tree written by another
// program whose pages hold fewer than 31 items is kept sound; for a page of
// exactly 30 it does what the host does (merge with a neighbour of 31,
// otherwise borrow (n - 30) div 2 items).
#pragma once

#include <cstdint>

#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct DataSet;

// Removes (key, ref) from key k of ds (with duplicates both must match;
// without, the key alone decides). True: removed, the key's item count
// dropped by one and its cursor is no longer valid. False with code 0: no
// such item, nothing changed. False with a code: a page, file or journal
// operation failed (10010 for a damaged tree), the deletion stopped there;
// outside journal mode, if it had changed a page by then, ds is marked
// changeUnfinished.
// In journal mode every changed page and the header are on disk on return;
// otherwise they stay dirty in the cache.
bool RemoveKey(Engine& engine, DataSet& ds, int k, RecordRef ref, KeyView key);

}  // namespace bf::isam
