// What an insertion and a deletion share while they change the tree of one
// key: the item, the pages journaled so far, and the scratch sequence that
// shifting, splitting, borrowing and merging deal items out of. One per
// call, shared by the levels of the recursion; it lives on the stack, so a
// change allocates nothing.
#pragma once

#include <array>
#include <optional>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/descent_check.h"
#include "isam/engine.h"
#include "isam/journal_hooks.h"
#include "isam/key_compare.h"
#include "isam/page_cache.h"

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

  // The descent's path: at each level (1 = the root) the page, the
  // position of the child the descent went on to, the page's own bounds,
  // held by that level's frame of the recursion, and the cache slot the
  // page was in on the way down (tried first when it is fetched again).
  struct PathLevel {
    std::int32_t page = 0;
    int child = 0;
    const HeldBounds* bounds = nullptr;
    std::uint32_t slot = kNoSlot;
  };
  std::array<PathLevel, KeyCursor::kLevels + 1> path{};

  // The neighbour an overflow or an underflow of child position i of
  // parent turns to: the right one unless i is the last child.
  static int NeighbourPosition(const BTreePage& parent, int i) { return i < parent.Count() ? i + 1 : i - 1; }

  // The page at child position `at` of parent, the neighbour of the page
  // `child`, checked as a descent checks its pages: not child itself, a
  // leaf exactly when child is, its items within the bounds the parent
  // gives it (parentBounds: the parent's own). nullopt on failure (10010
  // for damage).
  std::optional<BTreePage> FetchNeighbour(const BTreePage& parent, const DescentBounds& parentBounds, int at,
                                          std::int32_t child, bool childIsLeaf) {
    DescentBounds bounds = parentBounds;
    bounds.Narrow(parent, at);
    const std::int32_t n = parent.ChildAt(at);
    auto page = FetchPage(engine, ds, n, k);
    if (!page) return std::nullopt;
    if (n == child || page->IsLeaf() != childIsLeaf || !bounds.Hold(*page, Key().duplicates)) {
      Damaged();
      return std::nullopt;
    }
    return page;
  }
};

}  // namespace bf::isam
