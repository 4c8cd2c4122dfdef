// B-tree pages: the disk form, the expanded form held in memory, and the
// item operations the search, insertion and deletion share.
//
// Disk form of a page of key k (P_k = 6 + 62 * (L_k + 9) bytes at n * S + O_k;
// only the first 6 + c * (L_k + 9) bytes are meaningful):
//
//   OFFSET              SIZE      DESCRIPTION
//   0                   Word      item count c (1 to 62)
//   2                   LongInt   leftmost child: the subtree below item 1; 0 in a leaf
//   6 + (i-1)*(L+9)     L+9       item i, i = 1..c
//
// Item (L + 9 bytes on disk, 39 in memory):
//
//   0                   LongInt   RecordRef of the record carrying the key
//   4                   LongInt   child: the subtree above this item and below item i+1; 0 in a leaf
//   8                   Byte      key length, 0 to L
//   9                   L bytes   key bytes (bytes beyond the key length are not interpreted)
//
// In memory every page is expanded to a stride of 39 bytes per item, so that
// all key lengths share one buffer size; PackPage and UnpackPage convert in
// place (nothing to do for L = 30). The image is 2436 bytes: head, 62
// expanded items, and room behind the items for the 8 bytes the journal
// appends to a packed page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "isam/key_compare.h"
#include "platform/bytes.h"

namespace bf::isam {

inline constexpr int kMaxItems = 62;
inline constexpr int kMinItems = 31;  // the least a non-root page keeps after our changes
inline constexpr std::size_t kPageHeadSize = 6;
inline constexpr std::size_t kItemHeadSize = 9;                          // RecordRef, child, key length
inline constexpr std::size_t kItemSize = kItemHeadSize + kMaxKeyLength;  // 39
inline constexpr std::size_t kPageImageSize = 2436;

// On-disk sizes for key length L.
constexpr std::size_t DiskItemSize(int keyLength) { return static_cast<std::size_t>(keyLength) + kItemHeadSize; }
constexpr std::int32_t PageSize(int keyLength) {
  return static_cast<std::int32_t>(kPageHeadSize + kMaxItems * DiskItemSize(keyLength));
}
// The meaningful bytes of a packed page of count items.
constexpr std::size_t PackedPageBytes(int count, int keyLength) {
  return kPageHeadSize + static_cast<std::size_t>(count) * DiskItemSize(keyLength);
}

using PageImage = std::array<std::uint8_t, kPageImageSize>;
using PageItem = std::array<std::uint8_t, kItemSize>;

// Item fields inside 39 bytes (an expanded item or a PageItem).
inline RecordRef ItemRef(ConstBytes item) { return LoadI32(item, 0); }
inline std::int32_t ItemChild(ConstBytes item) { return LoadI32(item, 4); }
inline void SetItemChild(Bytes item, std::int32_t child) { StoreI32(item, 4, child); }
// The key bytes; a length byte above 30 (never in a validated page) is cut.
inline KeyView ItemKey(ConstBytes item) {
  const std::size_t length = std::min<std::size_t>(LoadU8(item, 8), kMaxKeyLength);
  return item.subspan(kItemHeadSize, length);
}
// A copy of an item (39 bytes).
inline PageItem CopyItem(ConstBytes item) {
  PageItem copy{};
  std::copy_n(item.begin(), kItemSize, copy.begin());
  return copy;
}
// A new item; the key field's bytes beyond the key are zeros.
PageItem MakeItem(RecordRef ref, std::int32_t child, KeyView key);

// A view of a page image in the cache. It knows its cache slot, as the
// image's back pointer does in the host. Item indexes are 1-based; child
// position r is the subtree left of item r + 1 (0 = the leftmost child).
class BTreePage {
 public:
  BTreePage(std::span<std::uint8_t, kPageImageSize> image, std::uint32_t slot) : image_(image), slot_(slot) {}

  std::uint32_t Slot() const { return slot_; }
  Bytes Image() const { return image_; }

  int Count() const { return LoadU16(image_, 0); }
  void SetCount(int count) { StoreU16(image_, 0, static_cast<std::uint16_t>(count)); }
  std::int32_t LeftmostChild() const { return LoadI32(image_, 2); }
  void SetLeftmostChild(std::int32_t child) { StoreI32(image_, 2, child); }
  bool IsLeaf() const { return LeftmostChild() == 0; }

  Bytes Item(int i) const { return image_.subspan(ItemOffset(i), kItemSize); }
  // Items from .. from + count - 1, end to end.
  Bytes Items(int from, int count) const {
    return image_.subspan(ItemOffset(from), static_cast<std::size_t>(count) * kItemSize);
  }
  RecordRef Ref(int i) const { return ItemRef(Item(i)); }
  KeyView Key(int i) const { return ItemKey(Item(i)); }

  std::int32_t ChildAt(int r) const { return r == 0 ? LeftmostChild() : ItemChild(Item(r)); }
  void SetChildAt(int r, std::int32_t child) {
    if (r == 0) {
      SetLeftmostChild(child);
    } else {
      SetItemChild(Item(r), child);
    }
  }

  // Item i := item (39 bytes).
  void PutItem(int i, ConstBytes item) const;
  // Opens a gap at position i (items i..count move up one place; the count
  // grows by one) and puts item there. REQUIRES: Count() < 62.
  void InsertItem(int i, ConstBytes item);
  // Removes item i (later items move down one place; the count drops by one).
  void RemoveItem(int i);

 private:
  static std::size_t ItemOffset(int i) { return kPageHeadSize + static_cast<std::size_t>(i - 1) * kItemSize; }

  std::span<std::uint8_t, kPageImageSize> image_;
  std::uint32_t slot_;
};

// Expanded form to disk form and back, in place, for key length L (1..30).
// The count is taken from the page head (cut to 62).
void PackPage(Bytes image, int keyLength);
void UnpackPage(Bytes image, int keyLength);

// The binary search of one page for (key, ref): found, or the number of
// items smaller than the key. Equal items are told apart by the RecordRef
// when the index allows duplicates.
struct PageSearch {
  bool found = false;
  int position = 0;  // the matching item when found, else the count of smaller items
};
PageSearch SearchPage(const BTreePage& page, KeyView key, RecordRef ref, bool duplicates);

// What is wrong with a page read from disk, if anything.
enum class PageDamage : std::uint8_t {
  kNone,
  kBadCount,       // item count outside 1..62
  kBadKeyLength,   // a key length above the index's key length
  kBadChild,       // a child outside 1..high-water (or negative)
  kMixedChildren,  // some children 0 and some not: neither a leaf nor an inner page
  kBadRecordRef,   // a RecordRef below 1
};
const char* PageDamageText(PageDamage damage);

// Checks a freshly read (expanded) page against the index's key length and
// page high-water mark.
PageDamage ValidatePage(const BTreePage& page, int keyLength, std::int32_t highWater);

// The items of two sibling pages and the separator between them laid end to
// end, as borrowing, merging, overflowing to a sibling and splitting see
// them. Holds up to two full pages, a separator and one carried item.
class ItemSequence {
 public:
  static constexpr int kCapacity = 2 * kMaxItems + 2;

  int Size() const { return size_; }
  void Clear() { size_ = 0; }
  ConstBytes Item(int i) const { return std::span(items_[static_cast<std::size_t>(i)]); }

  void Append(ConstBytes item);
  // Items from..to of page (inclusive; nothing when to < from).
  void AppendItems(const BTreePage& page, int from, int to);
  // left's items, the separator (its child set to right's leftmost child),
  // right's items.
  void Join(const BTreePage& left, ConstBytes separator, const BTreePage& right);

  // Deals the sequence out again: left receives the first leftCount items
  // (its leftmost child is kept), the next item becomes the separator,
  // right's leftmost child becomes the separator's old child, the separator's
  // child becomes rightPage, and right receives the rest. Returns the new
  // separator. REQUIRES: leftCount < Size(); both parts fit a page.
  PageItem Split(int leftCount, BTreePage& left, BTreePage& right, std::int32_t rightPage) const;
  // All items go to page (a merge). REQUIRES: Size() <= 62.
  void MoveAllTo(BTreePage& page) const;

 private:
  void CopyTo(BTreePage& page, int from, int count) const;

  // Not zeroed: only the first size_ items are ever read, each written
  // first, and zeroing 5 KB at every insertion and deletion is a tenth of
  // their cost with a large cache.
  std::array<PageItem, kCapacity> items_;
  int size_ = 0;
};

}  // namespace bf::isam
