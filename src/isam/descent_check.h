// What every descent of a B-tree checks of the pages it reaches, beyond what
// a page shows by itself (ValidatePage): the page's first and last keys lie
// strictly between the separators the levels above give for it; it is a
// leaf exactly at the tree's height, which the first descent measures
// (TreeShape); and a leaf reached with the root's item count in hand bounds
// the header's item count. A page that fails is damage (10010): a page
// swapped with another, each valid by itself, or a header count that no
// tree of this shape can hold, is never built upon. (The order of the items
// within one page is the integrity check's to judge: checking it at every
// read would cost a lookup more than the rest together.)
//
// On the way down the separators are views of the pages above, which stay
// in the cache meanwhile: a descent holds at most 8 levels and the cache at
// least 8 slots, the path's pages the most recently used. What is used after
// other pages may have been fetched or allocated (an insertion's or a
// deletion's way back up) is held as copies (HeldBounds).
#pragma once

#include <cstdint>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;

// One side of the range a page's items must keep to; absent at the tree's
// edges.
struct ItemBound {
  bool present = false;
  RecordRef ref = 0;
  KeyView key;

  void Take(const BTreePage& page, int i) {
    present = true;
    ref = page.Ref(i);
    key = page.Key(i);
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
  // The page's first and last items keep to the bounds.
  bool Hold(const BTreePage& page, bool duplicates) const {
    const int count = page.Count();
    if (lower.present && CompareKeys(lower.key, page.Key(1), lower.ref, page.Ref(1), duplicates) >= 0) return false;
    return !upper.present || CompareKeys(page.Key(count), upper.key, page.Ref(count), upper.ref, duplicates) < 0;
  }
};

// Bounds that stay valid whatever the cache does: the keys copied.
class HeldBounds {
 public:
  HeldBounds() = default;
  explicit HeldBounds(const DescentBounds& bounds) : bounds_(bounds) {
    lowerKey_ = KeyString::From(bounds.lower.key);
    upperKey_ = KeyString::From(bounds.upper.key);
    Point();
  }
  HeldBounds(const HeldBounds& other) : bounds_(other.bounds_), lowerKey_(other.lowerKey_), upperKey_(other.upperKey_) {
    Point();
  }
  HeldBounds& operator=(const HeldBounds&) = delete;

  const DescentBounds& Bounds() const { return bounds_; }

 private:
  void Point() {
    bounds_.lower.key = lowerKey_.View();
    bounds_.upper.key = upperKey_.View();
  }

  DescentBounds bounds_;
  KeyString lowerKey_;
  KeyString upperKey_;
};

// What one descent has seen above the page it checks.
struct Descent {
  DescentBounds bounds;
  int rootCount = -1;  // items of the root page; -1 when the descent did not start at the root
};

// Whether a tree of `height` levels whose root holds rootCount items can
// hold entryCount items (every page other than the root holding 1 to 62).
bool CountFitsShape(std::int64_t entryCount, int rootCount, int height);

// 10010 (the index must be rebuilt); false.
bool DescentDamaged(Engine& engine);

// Checks page, reached at level (1 = the root) of key d's tree within
// descent's bounds: the bounds, the leaf depth and, at a leaf of a descent
// from the root, the header's item count. Records the root's count at level
// 1 and the tree's height at the first leaf. False with 10010 when the page
// cannot be where it is.
inline bool CheckDescentPage(Engine& engine, KeyDescriptor& d, const BTreePage& page, int level, Descent& descent) {
  if (level == 1) descent.rootCount = page.Count();
  const int height = d.shape.HeightUnder(d.root);
  const bool leaf = page.IsLeaf();
  if (leaf ? (height != 0 && level != height) : (height != 0 && level >= height)) return DescentDamaged(engine);
  if (!descent.bounds.Hold(page, d.duplicates)) return DescentDamaged(engine);
  if (leaf) {
    if (height == 0) d.shape.Set(d.root, level);
    if (descent.rootCount >= 0 && !CountFitsShape(d.entryCount, descent.rootCount, level)) return DescentDamaged(engine);
  }
  return true;
}

// An empty tree has no items: false with 10010 when the header says it has.
inline bool CheckEmptyTreeCount(Engine& engine, const KeyDescriptor& d) {
  return d.entryCount == 0 || DescentDamaged(engine);
}

}  // namespace bf::isam
