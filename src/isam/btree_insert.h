// Insertion of one item into the B-tree of a key.
//
// The item goes into its leaf; a full page (62 items) first passes items to
// one neighbour through the parent, and is split only when that neighbour is
// full too: the 63 items are dealt 31, the median, 31, and the median goes
// up. Only a split of the root adds a level.
#pragma once

#include <cstdint>

#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct DataSet;

// Adds (key, ref) to key k of ds. True: inserted, the key's item count grew
// by one and its cursor is no longer valid. False with code 0: an equal item
// is present (with duplicates: the same key and RecordRef; without: the same
// key), nothing changed. False with a code: a page, file or journal
// operation failed (10010 for a damaged tree, 10125 for a key longer than the
// index's key length), the insertion stopped there; outside journal mode, if
// it had changed a page by then, ds is marked changeUnfinished.
// In journal mode every changed page and the header are on disk on return;
// otherwise they stay dirty in the cache.
bool InsertKey(Engine& engine, DataSet& ds, int k, RecordRef ref, KeyView key);

}  // namespace bf::isam
