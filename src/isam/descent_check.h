// What every descent of a B-tree checks of the pages it reaches, beyond what
// a page shows by itself (ValidatePage): the page's keys lie strictly
// between the separators the levels above give for it; it is a leaf exactly
// at the tree's height, which the first descent measures (TreeShape); and a
// leaf reached with the root's item count in hand bounds the header's item
// count. A page that fails is damage (10010): a page swapped with another,
// each valid by itself, or a header count that no tree of this shape can
// hold, is never built upon.
//
// The separators are carried down as copies (a page above may leave the
// cache while the levels below are fetched): two key strings per level.
#pragma once

#include <cstdint>

#include "isam/btree_page.h"
#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct KeyDescriptor;

// One side of the range a page's keys must keep to; absent at the tree's
// edges.
struct ItemBound {
  bool present = false;
  RecordRef ref = 0;
  KeyString key;

  void Take(const BTreePage& page, int i) {
    present = true;
    ref = page.Ref(i);
    key = KeyString::From(page.Key(i));
  }
};

struct DescentBounds {
  ItemBound lower;  // every item of the page sorts after it
  ItemBound upper;  // and before it

  // From the bounds of page to those of its child r (0 = the leftmost).
  void Narrow(const BTreePage& page, int r) {
    if (r >= 1) lower.Take(page, r);
    if (r < page.Count()) upper.Take(page, r + 1);
  }
  // The page's first and last items keep to the bounds (its items are in
  // order among themselves: checked when it was read).
  bool Hold(const BTreePage& page, bool duplicates) const;
};

// What one descent has seen above the page it checks.
struct Descent {
  DescentBounds bounds;
  int rootCount = -1;  // items of the root page; -1 when the descent did not start at the root
};

// Checks page, reached at level (1 = the root) of key d's tree within
// descent's bounds: the bounds, the leaf depth and, at a leaf of a descent
// from the root, the header's item count. Records the root's count at level 1 and the tree's height at
// the first leaf. False with 10010 when the page cannot be where it is.
bool CheckDescentPage(Engine& engine, KeyDescriptor& d, const BTreePage& page, int level, Descent& descent);

// Whether a tree of `height` levels whose root holds rootCount items can
// hold entryCount items (every page other than the root holding 1 to 62).
bool CountFitsShape(std::int64_t entryCount, int rootCount, int height);

// An empty tree has no items: false with 10010 when the header says it has.
bool CheckEmptyTreeCount(Engine& engine, const KeyDescriptor& d);

}  // namespace bf::isam
