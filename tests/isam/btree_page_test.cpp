/*
 * Exercises the operations on a single B-tree page in memory: packing it into its disk form and
 * back, searching it, validating it, and moving items between two neighbouring pages through a
 * sequence. A BTreePage is a view on the image it is given, so what is written through it shows in
 * that image. Items on a page count from 1, those in an ItemSequence from 0. Expected results come
 * from separately built disk bytes, direct key comparisons or fixed values.
 */
#include "isam/btree_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DiskPage;
using testing::NumberedItems;
using testing::TestItem;

using testing::View;

// An expanded page image holding items (39-byte stride).
PageImage Expanded(std::int32_t leftmost, const std::vector<TestItem>& items) {
  PageImage image{};
  BTreePage page(image, 0);
  page.SetCount(0);
  page.SetLeftmostChild(leftmost);
  for (const TestItem& item : items) {
    // Inserting at Count() + 1 appends, so the items stand in the order given; a test that
    // searches the page must pass them sorted.
    page.InsertItem(page.Count() + 1, MakeItem(item.ref, item.child, View(item.key)));
  }
  return image;
}

TEST(PackPage, GivesTheDiskFormForEveryKeyLengthAndUnpacksBack) {
  for (int length = 1; length <= 30; ++length) {
    SCOPED_TRACE("key length " + std::to_string(length));
    std::vector<TestItem> items;
    for (int i = 1; i <= 62; ++i) {
      // The lengths cycle through 0 to the full key length, so empty and full keys both occur: for
      // length 3 they run 1, 2, 3, 0, 1 and so on.
      items.push_back({1000 + i, 5000 + i,
                       std::string(static_cast<std::size_t>(i % (length + 1)), static_cast<char>('a' + i % 26))});
    }
    PageImage image = Expanded(77, items);
    // PackPage works in place, so the copy has to be taken before it.
    const PageImage original = image;
    PackPage(image, length);
    const std::vector<std::uint8_t> disk = DiskPage(length, 77, items);
    // The sizes must agree first, because the comparison below covers only the first disk.size()
    // bytes of the image.
    ASSERT_EQ(disk.size(), PackedPageBytes(62, length));
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), image.begin()));
    UnpackPage(image, length);
    BTreePage page(image, 0);
    // Only read through this view: original is a const object, and writing to it through the cast
    // would be undefined.
    const BTreePage before(const_cast<PageImage&>(original), 0);
    for (int i = 1; i <= 62; ++i) {
      EXPECT_EQ(page.Ref(i), before.Ref(i));
      EXPECT_EQ(page.ChildAt(i), before.ChildAt(i));
      EXPECT_TRUE(std::ranges::equal(page.Key(i), before.Key(i)));
    }
  }
}

// A page takes 6 bytes plus the key length + 9 for each item: 6 + 3 * 19 = 63. PageSize is the
// same sum for 62 items: 6 + 62 * 19 = 1184 and 6 + 62 * 39 = 2424.
TEST(PackPage, ThreeItemsOfLengthTenTakeSixtyThreeBytes) {
  PageImage image = Expanded(0, NumberedItems(1, 3));
  PackPage(image, 10);
  EXPECT_EQ(PackedPageBytes(3, 10), 63u);
  const std::vector<std::uint8_t> disk = DiskPage(10, 0, NumberedItems(1, 3));
  EXPECT_TRUE(std::equal(disk.begin(), disk.end(), image.begin()));
  EXPECT_EQ(PageSize(10), 1184);
  EXPECT_EQ(PageSize(30), 2424);
}

// The position is the matching item's number, or else the count of smaller items. The ref takes
// part only with duplicates: "ABC" with ref 0 matches the item with ref 9, but "B" with ref 5
// matches neither B.
TEST(SearchPage, FindsMatchesAndCountsSmallerItems) {
  PageImage image = Expanded(0, {{4, 0, "AB"}, {9, 0, "ABC"}, {2, 0, "B"}, {7, 0, "B"}});
  const BTreePage page(image, 0);
  struct Case {
    std::string key;
    RecordRef ref;
    bool duplicates;
    bool found;
    int position;
  };
  const Case cases[] = {
      {"ABA", 0, false, false, 1},  // between AB and ABC
      {"A", 0, false, false, 0},   {"C", 0, false, false, 4}, {"ABC", 0, false, true, 2},
      {"B", 7, true, true, 4},     {"B", 5, true, false, 3},  // between (B,2) and (B,7)
      {"B", 0, true, false, 2},                               // before every B
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.ref));
    const PageSearch s = SearchPage(page, View(c.key), c.ref, c.duplicates);
    EXPECT_EQ(s.found, c.found);
    EXPECT_EQ(s.position, c.position);
  }
  PageImage empty = Expanded(0, {});
  EXPECT_EQ(SearchPage(BTreePage(empty, 0), View("A"), 0, false).position, 0);
}

// Keys of 7 to 18 bytes that share their first eight bytes or differ just
// there: every probe finds what a comparison with each item gives (the
// number of smaller items, and whether one is equal), with and without
// duplicates.
TEST(SearchPage, AgreesWithTheKeyOrderAroundTheFirstEightBytes) {
  using namespace std::string_literals;
  // Ascending by unsigned bytes. The s suffix keeps the zero byte, and "\x80" stands apart because
  // the letters B to F after it would be read as more hex digits.
  const std::vector<std::string> keys = {"ABCDEFG",     "ABCDEFGH",     "ABCDEFGH\0"s,      "ABCDEFGHA",
                                         "ABCDEFGHA",   "ABCDEFGH\xFF", "ABCDEFGI",         "ABCDEFGI0000000000",
                                         "ABCDEFG\xFF", "ABCDEFH",      "\x80"s + "BCDEFGH"};
  std::vector<std::string> probes = keys;
  for (const std::string& p : {""s, "ABCDEFGG"s, "ABCDEFGH\0\0"s, "ABCDEFGHB"s, "ABCDEFGI0"s, "ABCDEFGJ"s,
                               "ABCDEFG\xFE"s, "ZZZZZZZZZ"s, std::string(9, '\xFF')}) {
    probes.push_back(p);
  }
  for (const bool duplicates : {false, true}) {
    // Without duplicates the repeated key is stored once.
    std::vector<TestItem> items;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Refs come from i, so skipping the second copy leaves the others unchanged: the first copy
      // has 40 and the next key 60 in both passes.
      if (!duplicates && i > 0 && keys[i] == keys[i - 1]) continue;
      items.push_back({static_cast<RecordRef>(10 * (i + 1)), 0, keys[i]});
    }
    PageImage image = Expanded(0, items);
    const BTreePage page(image, 0);
    for (const std::string& probe : probes) {
      // The repeated key has refs 40 and 50, so with duplicates these fall before, on, between, on
      // and after its two items.
      for (const RecordRef ref : {0, 40, 45, 50, 1000}) {
        SCOPED_TRACE("probe of " + std::to_string(probe.size()) + " bytes, " + std::to_string(ref) +
                     (duplicates ? ", duplicates" : ""));
        int smaller = 0;
        bool equal = false;
        for (const TestItem& item : items) {
          const int c = CompareKeys(View(item.key), View(probe), item.ref, ref, duplicates);
          smaller += c < 0 ? 1 : 0;
          equal = equal || c == 0;
        }
        const PageSearch s = SearchPage(page, View(probe), ref, duplicates);
        EXPECT_EQ(s.found, equal);
        if (equal) {
          EXPECT_EQ(CompareKeys(page.Key(s.position), View(probe), page.Ref(s.position), ref, duplicates), 0);
        } else {
          EXPECT_EQ(s.position, smaller);
        }
      }
    }
  }
}

TEST(ValidatePage, NamesEachKindOfDamage) {
  const auto leaf = NumberedItems(1, 3);
  struct Case {
    const char* name;
    void (*damage)(BTreePage&);
    PageDamage expected;
  };
  const Case cases[] = {
      {"sound", [](BTreePage&) {}, PageDamage::kNone},
      {"count 0", [](BTreePage& p) { p.SetCount(0); }, PageDamage::kBadCount},
      {"count 63", [](BTreePage& p) { p.SetCount(63); }, PageDamage::kBadCount},
      {"key length above L", [](BTreePage& p) { StoreU8(p.Item(2), 8, 11); }, PageDamage::kBadKeyLength},
      {"child beyond high-water",
       [](BTreePage& p) {
         // The other children get valid page numbers, leaving 101, one above the limit of 100, as
         // the only damage; zeros among them would also make the children mixed.
         p.SetLeftmostChild(3);
         for (int i = 1; i <= 3; ++i) p.SetChildAt(i, i == 2 ? 101 : 4);
       },
       PageDamage::kBadChild},
      {"negative child",
       [](BTreePage& p) {
         p.SetLeftmostChild(-5);
         for (int i = 1; i <= 3; ++i) p.SetChildAt(i, 4);
       },
       PageDamage::kBadChild},
      {"one child 0 in an inner page",
       [](BTreePage& p) {
         p.SetLeftmostChild(3);
         p.SetChildAt(1, 4);
         p.SetChildAt(2, 0);
         p.SetChildAt(3, 5);
       },
       PageDamage::kMixedChildren},
      {"child in a leaf", [](BTreePage& p) { p.SetChildAt(3, 9); }, PageDamage::kMixedChildren},
      {"RecordRef 0", [](BTreePage& p) { StoreI32(p.Item(1), 0, 0); }, PageDamage::kBadRecordRef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageImage image = Expanded(0, leaf);
    BTreePage page(image, 0);
    c.damage(page);
    EXPECT_EQ(ValidatePage(page, 10, 100), c.expected);
  }
}

TEST(ItemSequence, SplitsIntoLeftSeparatorRightAndJoinsBack) {
  PageImage leftImage = Expanded(11, NumberedItems(1, 3));
  PageImage rightImage = Expanded(22, NumberedItems(10, 2));
  BTreePage left(leftImage, 0);
  BTreePage right(rightImage, 1);
  const PageItem separator = MakeItem(5, 99, View(testing::NumberedKey(5)));
  ItemSequence sequence;
  // The refs now run 1, 2, 3, 5, 10, 11. The separator's own child, 99, is dropped.
  sequence.Join(left, separator, right);
  ASSERT_EQ(sequence.Size(), 6);
  EXPECT_EQ(ItemChild(sequence.Item(3)), 22);  // the separator takes the right page's leftmost child

  // The item at index 2 becomes the separator: the two before it go left, the three after it go
  // right. Its old child moves to the right page's leftmost link, and 42 takes its place.
  const PageItem newSeparator = sequence.Split(2, left, right, 42);
  EXPECT_EQ(left.Count(), 2);
  EXPECT_EQ(left.LeftmostChild(), 11);
  EXPECT_EQ(ItemRef(newSeparator), 3);
  EXPECT_EQ(ItemChild(newSeparator), 42);
  EXPECT_EQ(right.LeftmostChild(), 0);  // the old child of item 3
  ASSERT_EQ(right.Count(), 3);
  EXPECT_EQ(right.Ref(1), 5);
  EXPECT_EQ(right.ChildAt(1), 22);
  EXPECT_EQ(right.Ref(3), 11);

  // Split leaves the sequence whole, so the same six items can be written again, this time to one
  // page.
  sequence.MoveAllTo(left);
  EXPECT_EQ(left.Count(), 6);
  EXPECT_EQ(left.Ref(6), 11);
}

}  // namespace
}  // namespace bf::isam
