#include "isam/btree_delete.h"

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/descent_check.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/journal_hooks.h"
#include "isam/page_cache.h"
#include "isam/tree_change.h"

namespace bf::isam {

namespace {

constexpr int kUnderfullCount = kMinItems - 1;  // a page this small needs fixing

struct DeleteContext : TreeChange {
  using TreeChange::TreeChange;

  bool deleted = true;     // false: the item is not in the tree
  bool underflow = false;  // the page just changed below holds 30 items or fewer
};

// child, at position i of parent, holds 30 items or fewer: merge it with
// its neighbour (the right one unless it is the last child) when both fit
// one page with their separator, else move (n - c) div 2 items over from
// the neighbour. parentBounds: the parent's own, which with its separators
// give the neighbour's.
bool FixUnderflow(DeleteContext& c, std::int32_t parent, std::int32_t child, int i, const DescentBounds& parentBounds) {
  auto parentPage = FetchPage(c.engine, c.ds, parent, c.k);
  if (!parentPage) return false;
  auto childPage = FetchPage(c.engine, c.ds, child, c.k);
  if (!childPage) return false;
  if (parentPage->Count() < 1) return c.Damaged();
  const bool neighbourRight = i < parentPage->Count();
  const int separator = neighbourRight ? i + 1 : i;
  const int neighbourPosition = TreeChange::NeighbourPosition(*parentPage, i);
  const std::int32_t neighbour = parentPage->ChildAt(neighbourPosition);
  auto neighbourPage = c.FetchNeighbour(*parentPage, parentBounds, neighbourPosition, child, childPage->IsLeaf());
  if (!neighbourPage) return false;
  if (!c.Journal(*parentPage) || !c.Journal(*childPage) || !c.Journal(*neighbourPage)) return false;

  const int childCount = childPage->Count();
  const int neighbourCount = neighbourPage->Count();
  BTreePage& left = neighbourRight ? *childPage : *neighbourPage;
  BTreePage& right = neighbourRight ? *neighbourPage : *childPage;
  const std::int32_t rightNumber = neighbourRight ? neighbour : child;
  c.sequence.Clear();
  c.sequence.Join(left, parentPage->Item(separator), right);

  if (childCount + neighbourCount + 1 <= kMaxItems) {
    c.sequence.MoveAllTo(left);
    parentPage->RemoveItem(separator);
    MarkDirty(c.engine, left);
    MarkDirty(c.engine, *parentPage);
    c.underflow = parentPage->Count() <= kUnderfullCount;
    return FreePage(c.engine, right);
  }
  const int moved = (neighbourCount - childCount) / 2;
  const int leftCount = neighbourRight ? childCount + moved : neighbourCount - moved;
  parentPage->PutItem(separator, c.sequence.Split(leftCount, left, right, rightNumber));
  c.underflow = false;
  MarkDirty(c.engine, left);
  MarkDirty(c.engine, right);
  MarkDirty(c.engine, *parentPage);
  return true;
}

// Before a removal changes the leaf at `level`, which it leaves with
// `count` items: the neighbours that the repairs of the underflows it sets
// off will turn to, level by level up, fetched and checked now, so that
// damage there stops the deletion before anything has changed.
bool UnderflowNeighboursHold(DeleteContext& c, int level, int count) {
  bool leaf = true;
  for (int l = level; l > 1 && count <= kUnderfullCount; --l, leaf = false) {
    const TreeChange::PathLevel& up = c.path[static_cast<std::size_t>(l - 1)];
    auto parent = FetchPage(c.engine, c.ds, up.page, c.k);
    if (!parent) return false;
    if (parent->Count() < 1) return c.Damaged();
    auto neighbour = c.FetchNeighbour(*parent, up.bounds->Bounds(), TreeChange::NeighbourPosition(*parent, up.child),
                                      c.path[static_cast<std::size_t>(l)].page, leaf);
    if (!neighbour) return false;
    // A merge takes a separator out of the parent; a borrow ends the repairs.
    count = count + neighbour->Count() + 1 <= kMaxItems ? parent->Count() - 1 : kMinItems;
  }
  return true;
}

// Replaces item m of page found by the largest item of the subtree p (the
// found item's left subtree, p at `level` within descent's bounds), taken
// from its rightmost leaf.
bool TakePredecessor(DeleteContext& c, std::int32_t p, std::int32_t found, int m, int level, const Descent& descent) {
  if (level > KeyCursor::kLevels) return c.Damaged();
  Descent here = descent;
  auto page = FetchDescentPage(c.engine, c.ds, p, c.k, level, here);
  if (!page) return false;
  const int count = page->Count();
  if (count < 1) return c.Damaged();
  const std::int32_t last = page->ChildAt(count);
  const HeldBounds held(here.bounds);  // the levels below may evict the pages above
  c.path[static_cast<std::size_t>(level)] = {p, count, &held};
  if (last != 0) {
    Descent below = here;
    below.bounds.Narrow(*page, count);
    if (!TakePredecessor(c, last, found, m, level + 1, below)) return false;
    return !c.underflow || FixUnderflow(c, p, last, count, held.Bounds());
  }
  if (!UnderflowNeighboursHold(c, level, count - 1)) return false;
  auto foundPage = FetchPage(c.engine, c.ds, found, c.k);
  if (!foundPage) return false;
  page = FetchPage(c.engine, c.ds, p, c.k);
  if (!page) return false;
  if (!c.Journal(*foundPage) || !c.Journal(*page)) return false;
  PageItem predecessor = CopyItem(page->Item(count));
  SetItemChild(predecessor, foundPage->ChildAt(m));
  foundPage->PutItem(m, predecessor);
  page->SetCount(count - 1);
  c.underflow = count - 1 <= kUnderfullCount;
  MarkDirty(c.engine, *page);
  MarkDirty(c.engine, *foundPage);
  return true;
}

// The descent to the item (n at `level`, within descent's bounds) and the
// repairs of underflows on the way back up.
bool DeleteFrom(DeleteContext& c, std::int32_t n, int level, const Descent& descent) {
  if (n == 0) {
    if (level == 1 && !CheckEmptyTreeCount(c.engine, c.Key())) return false;
    c.deleted = false;
    c.underflow = false;
    return true;
  }
  if (level > KeyCursor::kLevels) return c.Damaged();
  Descent here = descent;
  auto page = FetchDescentPage(c.engine, c.ds, n, c.k, level, here);
  if (!page) return false;
  const PageSearch s = SearchPage(*page, c.key, c.ref, c.Key().duplicates);
  // r: the number of items smaller than the one sought; for a match its
  // child is the subtree left of the found item.
  const int r = s.found ? s.position - 1 : s.position;
  const std::int32_t child = page->ChildAt(r);
  const HeldBounds held(here.bounds);  // the levels below may evict the pages above
  c.path[static_cast<std::size_t>(level)] = {n, r, &held};
  if (s.found && child == 0) {
    if (!UnderflowNeighboursHold(c, level, page->Count() - 1)) return false;
    page = FetchPage(c.engine, c.ds, n, c.k);
    if (!page) return false;
    if (!c.Journal(*page)) return false;
    page->RemoveItem(s.position);
    c.underflow = page->Count() <= kUnderfullCount;
    MarkDirty(c.engine, *page);
    return true;
  }
  Descent below = here;
  if (child != 0) below.bounds.Narrow(*page, r);
  const bool done =
      s.found ? TakePredecessor(c, child, n, s.position, level + 1, below) : DeleteFrom(c, child, level + 1, below);
  if (!done) return false;
  return !c.underflow || FixUnderflow(c, n, child, r, held.Bounds());
}

// The root was left without items: its only child becomes the root (or the
// tree becomes empty) and the old root page is freed.
bool CollapseRoot(DeleteContext& c) {
  KeyDescriptor& d = c.Key();
  auto root = FetchPage(c.engine, c.ds, d.root, c.k);
  if (!root) return false;
  if (root->Count() != 0) return true;
  if (!c.Journal(*root)) return false;
  d.root = root->LeftmostChild();
  d.shape.Forget();
  return FreePage(c.engine, *root);
}

bool Remove(DeleteContext& c) {
  Engine& engine = c.engine;
  DataSet& ds = c.ds;
  if (!MarkModified(engine, ds)) return false;
  if (ds.journal) {
    c.journal.headerImage = HeaderImage(ds, c.k);
    if (!JournalKeyHeaderOnce(engine, c.journal, ds, c.k, JournalContext::kNoLink)) return false;
  }
  c.Key().cursor.valid = false;

  if (!DeleteFrom(c, c.Key().root, 1, Descent{})) return false;
  if (c.underflow && !CollapseRoot(c)) return false;
  if (!FinishKeyChange(engine, ds, c.k, c.deleted, -1)) return false;
  if (!c.deleted) engine.error.ok = false;  // code 0: no such item
  return c.deleted;
}

}  // namespace

bool RemoveKey(Engine& engine, DataSet& ds, int k, RecordRef ref, KeyView key) {
  DeleteContext c(engine, ds, k, ref, key);
  return c.End(Remove(c));
}

}  // namespace bf::isam
