// What an insertion and a deletion share while they change the tree of one
// key: the item, the pages journaled so far, and the scratch sequence that
// shifting, splitting, borrowing and merging deal items out of. One per
// call, shared by the levels of the recursion; it lives on the stack, so a
// change allocates nothing.
#pragma once

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/journal_hooks.h"
#include "isam/key_compare.h"

namespace bf::isam {

struct TreeChange {
  TreeChange(Engine& e, DataSet& d, int keyNumber, RecordRef r, KeyView bytes)
      : engine(e), ds(d), k(keyNumber), ref(r), key(bytes), changesAtStart(e.pageCache.changes) {}

  Engine& engine;
  DataSet& ds;
  int k;
  RecordRef ref;
  KeyView key;
  JournalContext journal;
  ItemSequence sequence;
  std::uint64_t changesAtStart;  // the page cache's change count before the change

  // The end of the change, done or not. Outside journal mode a change that
  // failed after it had changed a page leaves its tree half-changed with
  // nothing to undo it: the data set is then never declared sound again
  // (DataSet::changeUnfinished), so the next open asks for a rebuild.
  // Returns done.
  bool End(bool done) {
    if (!done && !ds.journal && engine.pageCache.changes != changesAtStart) ds.changeUnfinished = true;
    return done;
  }

  KeyDescriptor& Key() { return ds.Key(k); }

  // The tree is not what a sound tree can be: 10010, the index must be rebuilt.
  bool Damaged() {
    engine.error.Fail(code::kRebuildIndex);
    return false;
  }
  // In journal mode, the page's before-image unless already journaled.
  bool Journal(const BTreePage& page) { return !ds.journal || JournalPageOnce(engine, journal, page); }
};

}  // namespace bf::isam
