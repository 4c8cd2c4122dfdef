#include "isam/btree_search.h"

#include "isam/data_set.h"
#include "isam/descent_check.h"
#include "isam/engine.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

constexpr bool IsNotFoundCode(std::int16_t c) { return c == 0 || (c >= 10200 && c <= 10299); }

// Adds a level to the cursor path; a tree deeper than the path can hold (a
// cycle of child pointers among them) is damage.
bool PushLevel(Engine& engine, KeyCursor& cursor, std::int32_t page, int index) {
  if (cursor.depth >= KeyCursor::kLevels) {
    engine.error.Fail(code::kRebuildIndex);
    return false;
  }
  ++cursor.depth;
  cursor.At(cursor.depth) = {page, static_cast<std::uint8_t>(index)};
  return true;
}

// The page of the cursor's level, checked against the index stored for it:
// a path that no longer fits its page is not followed.
std::optional<BTreePage> FetchCursorPage(Engine& engine, DataSet& ds, int k, int level) {
  const KeyCursor& cursor = ds.Key(k).cursor;
  auto page = FetchPage(engine, ds, cursor.At(level).page, k, cursor.slotHint);
  if (page && cursor.At(level).index > page->Count()) {
    engine.error.Fail(code::kRebuildIndex);
    return std::nullopt;
  }
  return page;
}

// A step that climbs out of a leaf returns a separator of a page above,
// which must sort after (forward) or before (backward) the leaf's edge item
// it leaves: the check the bounds of a descent make on the way down. (The
// leaf stays cached while its parents are fetched: views of it hold.)
bool SortsAfter(const ItemBound& before, const BTreePage& page, int i, bool duplicates) {
  return CompareKeys(ItemKey(before.Item()), page.Key(i), ItemRef(before.Item()), page.Ref(i), duplicates) < 0;
}

bool SortsBefore(const BTreePage& page, int i, const ItemBound& after, bool duplicates) {
  return CompareKeys(page.Key(i), ItemKey(after.Item()), page.Ref(i), ItemRef(after.Item()), duplicates) < 0;
}

// Re-establishes an invalid cursor from the caller's last item. True when
// the step may go on; found tells whether (key, ref) itself is still there.
bool Reseek(Engine& engine, DataSet& ds, int k, RecordRef& ref, const KeyString& key, std::int16_t offCode,
            bool& found) {
  if (!ds.Key(k).cursor.reseek) {
    engine.error.Fail(offCode);
    return false;
  }
  found = LocateKey(engine, ds, k, ref, key.View());
  if (!found && engine.error.code != 0) return false;
  ResetEngineError(engine.error);
  return true;
}

}  // namespace

bool LocateKey(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyView key) {
  KeyDescriptor& d = ds.Key(k);
  KeyCursor& cursor = d.cursor;
  cursor.valid = false;
  cursor.depth = 0;
  bool found = false;
  std::int32_t page = d.root;
  if (page == 0 && !CheckEmptyTreeCount(engine, d)) return false;
  Descent descent;
  while (page != 0 && !found) {
    if (!PushLevel(engine, cursor, page, 0)) return false;
    auto p = FetchDescentPage(engine, ds, page, k, cursor.depth, descent);
    if (!p) return false;
    const PageSearch s = SearchPage(*p, key, ref, d.duplicates);
    cursor.At(cursor.depth).index = static_cast<std::uint8_t>(s.position);
    if (s.found) {
      ref = p->Ref(s.position);
      found = true;
    } else {
      page = p->ChildAt(s.position);
      if (page != 0) descent.bounds.Narrow(*p, s.position);
    }
  }
  if (!found) {
    // Climb to the largest item smaller than the key, if any.
    while (cursor.depth > 0 && cursor.At(cursor.depth).index == 0) --cursor.depth;
  }
  cursor.valid = true;
  if (!found) engine.error.ok = false;  // code stays 0: simply absent
  return found;
}

void ResetCursor(DataSet& ds, int k) {
  KeyCursor& cursor = ds.Key(k).cursor;
  cursor.depth = 0;
  cursor.valid = true;
}

bool StepForwardOnPath(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key) {
  KeyCursor& cursor = ds.Key(k).cursor;
  if (!cursor.valid) {
    bool found = false;
    if (!Reseek(engine, ds, k, ref, key, code::kNextNoPosition, found)) return false;
  }
  cursor.valid = false;

  // The subtree right of the current item, or the whole tree. p is then
  // the page at the cursor's depth, fetched last (so still the most recently
  // used: fetching it again would change nothing).
  KeyDescriptor& d = ds.Key(k);
  std::int32_t next = d.root;
  std::optional<BTreePage> p;
  Descent descent;
  if (cursor.depth > 0) {
    p = FetchCursorPage(engine, ds, k, cursor.depth);
    if (!p) return false;
    const int index = cursor.At(cursor.depth).index;
    next = p->ChildAt(index);
    if (next != 0) descent.bounds.Narrow(*p, index);
  } else if (next == 0 && !CheckEmptyTreeCount(engine, d)) {
    return false;
  }
  // Down to its leftmost leaf.
  while (next != 0) {
    if (!PushLevel(engine, cursor, next, 0)) return false;
    p = FetchDescentPage(engine, ds, next, k, cursor.depth, descent);
    if (!p) return false;
    next = p->LeftmostChild();
    if (next != 0) descent.bounds.Narrow(*p, 0);
  }
  if (cursor.depth > 0) {
    // Up past every page whose items are used up.
    ItemBound left;  // the leaf's last item, when the step leaves the leaf
    if (cursor.depth >= 2 && cursor.At(cursor.depth).index == p->Count()) left.item = p->Item(p->Count()).data();
    while (cursor.depth >= 2 && cursor.At(cursor.depth).index == p->Count()) {
      --cursor.depth;
      p = FetchCursorPage(engine, ds, k, cursor.depth);
      if (!p) return false;
    }
    KeyCursor::Entry& at = cursor.At(cursor.depth);
    if (at.index < p->Count()) {
      ++at.index;
      if (left.Present() && !SortsAfter(left, *p, at.index, d.duplicates)) return DescentDamaged(engine);
      ReturnItem(*p, at.index, ref, key);
      cursor.slotHint = p->Slot();
    } else {
      cursor.depth = 0;  // the last item of the tree was current
    }
  }
  cursor.valid = true;
  if (cursor.depth == 0) {
    engine.error.Fail(code::kEndOfIndex);
    return false;
  }
  return true;
}

bool StepBackward(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key) {
  KeyCursor& cursor = ds.Key(k).cursor;
  if (!cursor.valid) {
    bool found = false;
    if (!Reseek(engine, ds, k, ref, key, code::kPreviousNoPosition, found)) return false;
    if (!found) {
      // The cursor already stands on the item before where (key, ref) would be.
      if (cursor.depth == 0) {
        engine.error.Fail(code::kBeginningOfIndex);
        return false;
      }
      auto p = FetchCursorPage(engine, ds, k, cursor.depth);
      if (!p) {
        cursor.valid = false;
        return false;
      }
      ReturnItem(*p, cursor.At(cursor.depth).index, ref, key);
      cursor.slotHint = p->Slot();
      return true;
    }
  }
  cursor.valid = false;

  // The subtree left of the current item, or the whole tree.
  KeyDescriptor& d = ds.Key(k);
  std::int32_t next = d.root;
  Descent descent;
  ItemBound right;  // the leaf's first item, when the step leaves the leaf
  if (cursor.depth > 0) {
    auto p = FetchCursorPage(engine, ds, k, cursor.depth);
    if (!p) return false;
    KeyCursor::Entry& at = cursor.At(cursor.depth);
    if (p->IsLeaf() && at.index == 1 && cursor.depth >= 2) right.item = p->Item(1).data();
    --at.index;
    next = p->ChildAt(at.index);
    if (next != 0) descent.bounds.Narrow(*p, at.index);
  } else if (next == 0 && !CheckEmptyTreeCount(engine, d)) {
    return false;
  }
  // Down to its rightmost leaf.
  while (next != 0) {
    if (!PushLevel(engine, cursor, next, 0)) return false;
    auto p = FetchDescentPage(engine, ds, next, k, cursor.depth, descent);
    if (!p) return false;
    cursor.At(cursor.depth).index = static_cast<std::uint8_t>(p->Count());
    next = p->ChildAt(p->Count());
    if (next != 0) descent.bounds.Narrow(*p, p->Count());
  }
  if (cursor.depth > 0) {
    // Up past every page whose items before the path are used up.
    while (cursor.depth >= 2 && cursor.At(cursor.depth).index == 0) --cursor.depth;
    const KeyCursor::Entry& at = cursor.At(cursor.depth);
    if (at.index >= 1) {
      auto p = FetchCursorPage(engine, ds, k, cursor.depth);
      if (!p) return false;
      if (right.Present() && !SortsBefore(*p, at.index, right, d.duplicates)) return DescentDamaged(engine);
      ReturnItem(*p, at.index, ref, key);
      cursor.slotHint = p->Slot();
    } else {
      cursor.depth = 0;  // the first item of the tree was current
    }
  }
  cursor.valid = true;
  if (cursor.depth == 0) {
    engine.error.Fail(code::kBeginningOfIndex);
    return false;
  }
  return true;
}

bool CheckEntryCount(Engine& engine, DataSet& ds, int k) {
  KeyDescriptor& d = ds.Key(k);
  if (d.root == 0) return CheckEmptyTreeCount(engine, d);
  Descent descent;
  std::int32_t next = d.root;
  for (int level = 1; next != 0; ++level) {
    if (level > KeyCursor::kLevels) return DescentDamaged(engine);
    auto p = FetchDescentPage(engine, ds, next, k, level, descent);
    if (!p) return false;
    next = p->LeftmostChild();
    if (next != 0) descent.bounds.Narrow(*p, 0);
  }
  return true;
}

bool SearchAtOrAfter(Engine& engine, DataSet& ds, int k, RecordRef& ref, KeyString& key) {
  ref = 0;
  bool found = LocateKey(engine, ds, k, ref, key.View());
  if (!found && engine.error.code == 0) {
    ResetEngineError(engine.error);
    found = StepForward(engine, ds, k, ref, key);
  }
  if (!found && IsNotFoundCode(engine.error.code)) engine.error.Fail(code::kNoKeyAtOrAfter);
  return found;
}

}  // namespace bf::isam
