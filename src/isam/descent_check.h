// What every descent of a B-tree checks of the pages it reaches, beyond what
// a page shows by itself (ValidatePage): a page read from disk has its
// first and last items strictly between the separators the levels above
// give for it (a page already in the cache was checked when it came, and
// only this engine's own changes have moved items since); every page is a
// leaf exactly at the tree's height, which the first descent measures
// (TreeShape); and a leaf reached with the root's item count in hand bounds
// the header's item count. A page that fails is damage (10010): a page
// swapped with another, each valid by itself, or a header count that no
// tree of this shape can hold, is never built upon. (The order of the items
// within one page is the integrity check's to judge: checking it at every
// read would cost more than the rest together.)
//
// On the way down the separators are pointers to the items in the pages
// above, which stay in the cache meanwhile: a descent holds at most 8
// levels and the cache at least 8 slots, the path's pages the most recently
// used. What is used after other pages may have been fetched or allocated
// (an insertion's or a deletion's way back up) is held as copies
// (HeldBounds).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/key_compare.h"
#include "isam/page_cache.h"

namespace bf::isam {

// One side of the range a page's items must keep to: an item of a page
// above; absent (nullptr) at the tree's edges.
struct ItemBound {
  const std::uint8_t* item = nullptr;

  bool Present() const { return item != nullptr; }
  ConstBytes Item() const { return {item, kItemSize}; }
};

struct DescentBounds {
  ItemBound lower;  // every item of the page sorts after it
  ItemBound upper;  // and before it

  // From the bounds of page to those of its child r (0 = the leftmost).
  void Narrow(const BTreePage& page, int r) {
    if (r >= 1) lower.item = page.Item(r).data();
    if (r < page.Count()) upper.item = page.Item(r + 1).data();
  }
  // The page's first and last items keep to the bounds.
  bool Hold(const BTreePage& page, bool duplicates) const;
};

// Bounds that stay valid whatever the cache does: the items copied.
class HeldBounds {
 public:
  HeldBounds() = default;
  explicit HeldBounds(const DescentBounds& bounds) : bounds_(bounds) {
    if (bounds.lower.Present()) bounds_.lower.item = Keep(bounds.lower, lower_);
    if (bounds.upper.Present()) bounds_.upper.item = Keep(bounds.upper, upper_);
  }
  HeldBounds(const HeldBounds& other) : HeldBounds(other.bounds_) {}
  HeldBounds& operator=(const HeldBounds&) = delete;

  const DescentBounds& Bounds() const { return bounds_; }

 private:
  static const std::uint8_t* Keep(ItemBound bound, PageItem& copy) {
    std::memcpy(copy.data(), bound.item, kItemSize);
    return copy.data();
  }

  DescentBounds bounds_;
  // Not zeroed: only the copy of a present bound is ever read, and every
  // level of every change holds a pair.
  PageItem lower_;
  PageItem upper_;
};

// What one descent has seen above the page it checks.
struct Descent {
  DescentBounds bounds;
  int rootCount = -1;   // items of the root page; -1 when the descent did not start at the root
  bool loaded = false;  // a page on the way was read from disk
};

// Whether a tree of `height` levels whose root holds rootCount items can
// hold entryCount items (every page other than the root holding 1 to 62).
bool CountFitsShape(std::int64_t entryCount, int rootCount, int height);

// 10010 (the index must be rebuilt); false.
bool DescentDamaged(Engine& engine);

// Checks page, reached at level (1 = the root) of key d's tree within
// descent's bounds: the leaf depth always; the bounds when the page was just
// read from disk (loaded); and at a leaf of a descent from the root, when
// any page on the way was read from disk, the header's item count (a count
// checked against pages that stayed cached since can only have been moved
// by this engine's own changes). Records the root's count at level 1 and
// the tree's height at the first leaf. False with 10010 when the page cannot
// be where it is.
[[gnu::always_inline]] inline bool CheckDescentPage(Engine& engine, KeyDescriptor& d, const BTreePage& page, int level,
                                                    Descent& descent, bool loaded) {
  if (level == 1) descent.rootCount = page.Count();
  const int height = d.shape.HeightUnder(d.root);
  const bool leaf = page.IsLeaf();
  if (leaf ? (height != 0 && level != height) : (height != 0 && level >= height)) return DescentDamaged(engine);
  if (leaf && height == 0) d.shape.Set(d.root, level);
  if (loaded) {
    descent.loaded = true;
    if (!descent.bounds.Hold(page, d.duplicates)) return DescentDamaged(engine);
  }
  if (leaf && descent.loaded && descent.rootCount >= 0 && !CountFitsShape(d.entryCount, descent.rootCount, level)) {
    return DescentDamaged(engine);
  }
  return true;
}

// FetchPage of page n of key k, reached by a descent at level, and the
// checks above. nullopt on failure (10010 for damage). Always inline: a
// lookup makes one call per level, and the call would cost more than the
// checks.
[[gnu::always_inline]] inline std::optional<BTreePage> FetchDescentPage(Engine& engine, DataSet& ds, std::int32_t n,
                                                                        int k, int level, Descent& descent) {
  const std::uint64_t loadsBefore = engine.pageCache.loads;
  std::optional<BTreePage> page = FetchPage(engine, ds, n, k);
  if (page && !CheckDescentPage(engine, ds.Key(k), *page, level, descent, engine.pageCache.loads != loadsBefore)) {
    page.reset();
  }
  return page;
}

// An empty tree has no items: false with 10010 when the header says it has.
inline bool CheckEmptyTreeCount(Engine& engine, const KeyDescriptor& d) {
  return d.entryCount == 0 || DescentDamaged(engine);
}

}  // namespace bf::isam
