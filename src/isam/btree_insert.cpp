#include "isam/btree_insert.h"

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

constexpr int kAtRoot = -1;  // position in the parent of the root page

struct InsertContext : TreeChange {
  using TreeChange::TreeChange;

  PageItem carried{};  // the item still to be inserted one level up
  bool carry = false;
  bool inserted = true;  // false: an equal item is present
};

enum class Shift { kDone, kNoRoom, kFailed };

// The full page's 62 items with the carried item after item r.
void AppendWithCarried(InsertContext& c, const BTreePage& page, int r) {
  c.sequence.AppendItems(page, 1, r);
  c.sequence.Append(c.carried);
  c.sequence.AppendItems(page, r + 1, page.Count());
}

// Overflow of the full page (number n, carried item due after item r) to
// one sibling: the right one unless the page is its parent's last child.
// The full page keeps the larger half of the items, the sibling the
// smaller, and the separator between them changes. parentBounds: the
// parent's own, which with its separators give the sibling's.
Shift ShiftToNeighbour(InsertContext& c, BTreePage& page, std::int32_t n, int r, int position, std::int32_t parent,
                       const DescentBounds& parentBounds) {
  if (position == kAtRoot) return Shift::kNoRoom;
  auto parentPage = FetchPage(c.engine, c.ds, parent, c.k);
  if (!parentPage) return Shift::kFailed;
  const bool siblingRight = position < parentPage->Count();
  const int separator = siblingRight ? position + 1 : position;
  const int siblingPosition = TreeChange::NeighbourPosition(*parentPage, position);
  const std::int32_t sibling = parentPage->ChildAt(siblingPosition);
  auto siblingPage = c.FetchNeighbour(*parentPage, parentBounds, siblingPosition, n, page.IsLeaf());
  if (!siblingPage) return Shift::kFailed;
  if (siblingPage->Count() >= kMaxItems) return Shift::kNoRoom;
  if (!c.Journal(*parentPage) || !c.Journal(*siblingPage)) return Shift::kFailed;

  const int siblingCount = siblingPage->Count();
  const int total = siblingCount + kMaxItems + 1;  // both pages' items and the carried item
  c.sequence.Clear();
  PageItem sep = CopyItem(parentPage->Item(separator));
  PageItem newSeparator{};
  if (siblingRight) {
    AppendWithCarried(c, page, r);
    SetItemChild(sep, siblingPage->LeftmostChild());
    c.sequence.Append(sep);
    c.sequence.AppendItems(*siblingPage, 1, siblingCount);
    newSeparator = c.sequence.Split((total + 1) / 2, page, *siblingPage, sibling);
  } else {
    c.sequence.AppendItems(*siblingPage, 1, siblingCount);
    SetItemChild(sep, page.LeftmostChild());
    c.sequence.Append(sep);
    AppendWithCarried(c, page, r);
    newSeparator = c.sequence.Split(total / 2, *siblingPage, page, n);
  }
  parentPage->PutItem(separator, newSeparator);
  MarkDirty(c.engine, *siblingPage);
  MarkDirty(c.engine, *parentPage);
  return Shift::kDone;
}

// Splits the full page n: items 1..31 of the 63 stay, item 32 (the median)
// becomes the carried item, items 33..63 go to a new page whose leftmost
// child is the median's child; the median's child becomes the new page.
bool SplitPage(InsertContext& c, BTreePage& page, int r) {
  std::int32_t newNumber = 0;
  auto newPage = NewPage(c.engine, c.ds, newNumber, c.k);
  if (!newPage) return false;
  if (c.ds.journal && !JournalPageAllocation(c.engine, c.journal, c.ds, c.k, *newPage)) return false;
  c.sequence.Clear();
  AppendWithCarried(c, page, r);
  c.carried = c.sequence.Split(kMinItems, page, *newPage, newNumber);
  MarkDirty(c.engine, *newPage);
  return true;
}

// Puts the carried item after item r of a page with room, in hand.
bool PutIntoRoom(InsertContext& c, BTreePage& page, int r) {
  if (!c.Journal(page)) return false;
  page.InsertItem(r + 1, c.carried);
  c.carry = false;
  MarkDirty(c.engine, page);
  return true;
}

// Puts the carried item after item r of page n, whose place in its parent
// is position (kAtRoot for the root); slot held the page on the way down.
bool PutIntoPage(InsertContext& c, std::int32_t n, std::uint32_t slot, int r, int position, std::int32_t parent,
                 const DescentBounds& parentBounds) {
  // Fetched again: the levels below may have evicted it. Mostly they have
  // not, and the slot it was in is tried first.
  auto page = FetchPage(c.engine, c.ds, n, c.k, slot);
  if (!page) return false;
  if (page->Count() < kMaxItems) return PutIntoRoom(c, *page, r);
  if (!c.Journal(*page)) return false;
  const Shift shift = ShiftToNeighbour(c, *page, n, r, position, parent, parentBounds);
  if (shift == Shift::kFailed) return false;
  if (shift == Shift::kDone) {
    c.carry = false;
  } else if (!SplitPage(c, *page, r)) {
    return false;
  }
  MarkDirty(c.engine, *page);
  return true;
}

// Before the carried item goes into the leaf at `level`: while the pages
// on the way up are full, the sibling that each one's overflow turns to,
// fetched and checked now, so that damage there stops the insertion before
// anything has changed. A sibling with room ends the overflow.
bool OverflowSiblingsHold(InsertContext& c, int level) {
  bool leaf = true;
  for (int l = level; l > 1; --l, leaf = false) {
    const TreeChange::PathLevel& at = c.path[static_cast<std::size_t>(l)];
    auto page = FetchPage(c.engine, c.ds, at.page, c.k, at.slot);
    if (!page) return false;
    if (page->Count() < kMaxItems) return true;
    const TreeChange::PathLevel& up = c.path[static_cast<std::size_t>(l - 1)];
    auto parent = FetchPage(c.engine, c.ds, up.page, c.k, up.slot);
    if (!parent) return false;
    auto sibling =
        c.FetchNeighbour(*parent, up.bounds->Bounds(), TreeChange::NeighbourPosition(*parent, up.child), at.page, leaf);
    if (!sibling) return false;
    if (sibling->Count() < kMaxItems) return true;
  }
  return true;
}

// The descent to the leaf where the item belongs, level by level (n at
// `level`, within descent's bounds; parentBounds those of its parent, held
// for the way back up), and the insertion on the way back up.
bool InsertInto(InsertContext& c, std::int32_t n, int position, std::int32_t parent, int level, const Descent& descent,
                const HeldBounds& parentBounds) {
  if (n == 0) {
    if (level == 1 && !CheckEmptyTreeCount(c.engine, c.Key())) return false;
    // Below a leaf: the new item goes up into it.
    c.carried = MakeItem(c.ref, 0, c.key);
    c.carry = true;
    return true;
  }
  if (level > KeyCursor::kLevels) return c.Damaged();
  Descent here = descent;
  auto page = FetchDescentPage(c.engine, c.ds, n, c.k, level, here);
  if (!page) return false;
  const PageSearch s = SearchPage(*page, c.key, c.ref, c.Key().duplicates);
  if (s.found) {
    c.inserted = false;
    c.carry = false;
    return true;
  }
  const int r = s.position;
  const std::int32_t child = page->ChildAt(r);
  const std::uint32_t slot = page->Slot();
  const HeldBounds held(here.bounds);  // the levels below may evict the pages above
  c.path[static_cast<std::size_t>(level)] = {n, r, &held, slot};
  Descent below = here;
  if (child != 0) below.bounds.Narrow(*page, r);
  if (!InsertInto(c, child, r, n, level + 1, below, held)) return false;
  if (!c.carry) return true;
  // A page with room takes the carried item as it is: nothing can overflow.
  // A leaf's view still holds: nothing was fetched since its descent.
  if (child == 0 && page->Count() < kMaxItems) return PutIntoRoom(c, *page, r);
  if (child == 0 && !OverflowSiblingsHold(c, level)) return false;
  return PutIntoPage(c, n, slot, r, position, parent, parentBounds.Bounds());
}

// The root was split (or the tree was empty): a new root holds the carried
// item above the old root.
bool GrowRoot(InsertContext& c) {
  KeyDescriptor& d = c.Key();
  const std::int32_t oldRoot = d.root;
  auto root = NewPage(c.engine, c.ds, d.root, c.k);
  if (!root) return false;
  d.shape.Forget();
  if (c.ds.journal && !JournalPageAllocation(c.engine, c.journal, c.ds, c.k, *root)) return false;
  root->SetCount(0);
  root->SetLeftmostChild(oldRoot);
  root->InsertItem(1, c.carried);
  MarkDirty(c.engine, *root);
  c.carry = false;
  return true;
}

bool Insert(InsertContext& c) {
  Engine& engine = c.engine;
  DataSet& ds = c.ds;
  if (c.key.size() > c.Key().keyLength) {
    engine.error.Fail(code::kKeyTooLong);
    return false;
  }
  if (!MarkModified(engine, ds)) return false;
  if (ds.journal) c.journal.headerImage = HeaderImage(ds, c.k);
  c.Key().cursor.valid = false;

  if (!InsertInto(c, c.Key().root, kAtRoot, 0, 1, Descent{}, HeldBounds{})) return false;
  if (c.carry && !GrowRoot(c)) return false;
  if (ds.journal && !JournalKeyHeaderOnce(engine, c.journal, ds, c.k, JournalContext::kNoLink)) return false;
  if (!FinishKeyChange(engine, ds, c.k, c.inserted, 1)) return false;
  if (!c.inserted) engine.error.ok = false;  // code 0: already present
  return c.inserted;
}

}  // namespace

bool InsertKey(Engine& engine, DataSet& ds, int k, RecordRef ref, KeyView key) {
  InsertContext c(engine, ds, k, ref, key);
  return c.End(Insert(c));
}

}  // namespace bf::isam
