/*
 * Converts page images between the packed disk stride and the expanded 39-byte stride, edits and
 * searches the items of one expanded page, and checks such a page for damage. Item offsets assume
 * the expanded stride, so a page must be unpacked before its items are searched, checked or moved.
 * ItemSequence holds copies of items: Join lays two siblings and their separator end to end, then
 * Split or MoveAllTo writes them back over pages that may be the sources.
 */
#include "isam/btree_page.h"

#include <algorithm>
#include <cstring>

namespace bf::isam {

namespace {

// The cut keeps the pack and unpack loops inside the image even for a head count of 65535. The
// head itself is left alone, so ValidatePage still sees the bad count.
int StoredCount(ConstBytes image) { return std::min<int>(LoadU16(image, 0), kMaxItems); }

}  // namespace

PageItem MakeItem(RecordRef ref, std::int32_t child, KeyView key) {
  PageItem item{};
  const std::size_t length = std::min(key.size(), kMaxKeyLength);
  StoreI32(item, 0, ref);
  StoreI32(item, 4, child);
  StoreU8(item, 8, static_cast<std::uint8_t>(length));
  std::copy_n(key.begin(), length, item.begin() + kItemHeadSize);
  return item;
}

void BTreePage::PutItem(int i, ConstBytes item) const { std::copy_n(item.begin(), kItemSize, Item(i).begin()); }

void BTreePage::InsertItem(int i, ConstBytes item) {
  const int count = Count();
  std::uint8_t* at = image_.data() + ItemOffset(i);
  // Items i..count overlap their new place, hence memmove. With 5 items and i = 3, three items
  // move; with i = count + 1 nothing moves and the item is appended. Each item carries its child
  // along, and the leftmost child stays.
  std::memmove(at + kItemSize, at, static_cast<std::size_t>(count - i + 1) * kItemSize);
  PutItem(i, item);
  SetCount(count + 1);
}

void BTreePage::RemoveItem(int i) {
  const int count = Count();
  std::uint8_t* at = image_.data() + ItemOffset(i);
  // The removed item's child pointer is overwritten with it, so a caller that still needs that
  // subtree must read it first. For the last item zero bytes move and only the count drops.
  std::memmove(at, at + kItemSize, static_cast<std::size_t>(count - i) * kItemSize);
  SetCount(count - 1);
}

// Item 1 is at the same place in both forms; items 2..c move down to the
// disk stride, in ascending order so that nothing is overwritten unread.
void PackPage(Bytes image, int keyLength) {
  if (keyLength >= static_cast<int>(kMaxKeyLength)) return;
  const std::size_t stride = DiskItemSize(keyLength);
  const int count = StoredCount(image);
  // For L = 10 the stride is 19: item 2 goes from offset 45 to 25, item 3 from 84 to 44.
  for (int i = 2; i <= count; ++i) {
    const std::size_t from = kPageHeadSize + static_cast<std::size_t>(i - 1) * kItemSize;
    const std::size_t to = kPageHeadSize + static_cast<std::size_t>(i - 1) * stride;
    std::memmove(image.data() + to, image.data() + from, stride);
  }
}

// The reverse, from the last item down, for the same reason.
void UnpackPage(Bytes image, int keyLength) {
  if (keyLength >= static_cast<int>(kMaxKeyLength)) return;
  const std::size_t stride = DiskItemSize(keyLength);
  const int count = StoredCount(image);
  for (int i = count; i >= 2; --i) {
    const std::size_t from = kPageHeadSize + static_cast<std::size_t>(i - 1) * stride;
    const std::size_t to = kPageHeadSize + static_cast<std::size_t>(i - 1) * kItemSize;
    std::memmove(image.data() + to, image.data() + from, stride);
  }
}

PageSearch SearchPage(const BTreePage& page, KeyView key, RecordRef ref, bool duplicates) {
  // The search key's first eight bytes as one number: against an item of
  // eight bytes or more, a difference there decides the comparison alone
  // (as CompareKeys would decide it), which for most probes it does.
  const bool chunked = key.size() >= 8;
  const std::uint64_t head = chunked ? KeyChunk(key.data()) : 0;
  int low = 1;
  int high = page.Count();
  int mid = 0;
  // Items below low are smaller than the key, items above high larger. At the end high = low - 1
  // is the count of smaller items, 0 on an empty page, and so also the child position to descend
  // into.
  while (low <= high) {
    mid = (low + high) / 2;
    const ConstBytes item = page.Item(mid);
    int c = 0;
    // A shorter item takes head as its own chunk, which forces the tie that sends it to
    // CompareKeys.
    const std::uint64_t other = chunked && LoadU8(item, 8) >= 8 ? KeyChunk(item.data() + kItemHeadSize) : head;
    if (head != other) {
      c = head < other ? -1 : 1;
    } else {
      c = CompareKeys(key, ItemKey(item), ref, ItemRef(item), duplicates);
    }
    if (c == 0) return {true, mid};
    if (c < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return {false, high};
}

const char* PageDamageText(PageDamage damage) {
  switch (damage) {
    case PageDamage::kNone: return "sound";
    case PageDamage::kBadCount: return "item count outside 1 to 62";
    case PageDamage::kBadKeyLength: return "key length above the index's key length";
    case PageDamage::kBadChild: return "child page outside the index's pages";
    case PageDamage::kMixedChildren: return "neither a leaf nor an inner page (some children 0)";
    case PageDamage::kBadRecordRef: return "RecordRef below 1";
  }
  return "unknown damage";
}

PageDamage ValidatePage(const BTreePage& page, int keyLength, std::int32_t highWater) {
  const int count = page.Count();
  // Checked first, because the count bounds both loops below.
  if (count < 1 || count > kMaxItems) return PageDamage::kBadCount;
  const bool leaf = page.IsLeaf();
  for (int r = 0; r <= count; ++r) {
    const std::int32_t child = page.ChildAt(r);
    // The leftmost child decides which kind of page this is; every other child must agree. Testing
    // this before the range means a 0 in an inner page is reported as mixed.
    if ((child == 0) != leaf) return PageDamage::kMixedChildren;
    if (child < 0 || child > highWater) return PageDamage::kBadChild;
  }
  for (int i = 1; i <= count; ++i) {
    if (LoadU8(page.Item(i), 8) > keyLength) return PageDamage::kBadKeyLength;
    if (page.Ref(i) < 1) return PageDamage::kBadRecordRef;
  }
  return PageDamage::kNone;
}

void ItemSequence::Append(ConstBytes item) {
  std::copy_n(item.begin(), kItemSize, items_[static_cast<std::size_t>(size_)].begin());
  ++size_;
}

// A page's items and the sequence's both lie end to end at a stride of 39
// bytes: a run of items moves with one copy.
static_assert(sizeof(std::array<PageItem, 2>) == 2 * kItemSize);

void ItemSequence::AppendItems(const BTreePage& page, int from, int to) {
  if (to < from) return;
  const std::size_t count = static_cast<std::size_t>(to - from) + 1;
  const Bytes run = page.Items(from, static_cast<int>(count));
  std::memcpy(items_[static_cast<std::size_t>(size_)].data(), run.data(), run.size());
  size_ += static_cast<int>(count);
}

void ItemSequence::Join(const BTreePage& left, ConstBytes separator, const BTreePage& right) {
  AppendItems(left, 1, left.Count());
  Append(separator);
  // In the parent the separator's child is the right page itself; in the sequence it must be the
  // subtree directly above the separator. Only the copy changes, not the parent.
  SetItemChild(items_[static_cast<std::size_t>(size_ - 1)], right.LeftmostChild());
  AppendItems(right, 1, right.Count());
}

void ItemSequence::CopyTo(BTreePage& page, int from, int count) const {
  if (count > 0) {
    const Bytes run = page.Items(1, count);
    std::memcpy(run.data(), items_[static_cast<std::size_t>(from)].data(), run.size());
  }
  page.SetCount(count);
}

// With 63 items and leftCount 31, indexes 0 to 30 go left, 31 is the separator and 32 to 62 go
// right. The caller has to store the returned separator in the parent.
PageItem ItemSequence::Split(int leftCount, BTreePage& left, BTreePage& right, std::int32_t rightPage) const {
  PageItem separator = items_[static_cast<std::size_t>(leftCount)];
  CopyTo(left, 0, leftCount);
  right.SetLeftmostChild(ItemChild(separator));
  SetItemChild(separator, rightPage);
  CopyTo(right, leftCount + 1, size_ - leftCount - 1);
  return separator;
}

void ItemSequence::MoveAllTo(BTreePage& page) const { CopyTo(page, 0, size_); }

}  // namespace bf::isam
