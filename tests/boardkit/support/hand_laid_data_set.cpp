/*
 * Composes the bytes of a data set's files directly, without the engine. LayOut cuts the records
 * into slots, scatters these over the DataFile and chains the slots left free; then it sorts each
 * key's entries, has BuildTree stack them into pages, and scatters those over the IndexFile. Slots
 * must be numbered before the trees are built, since an entry holds its record's first slot
 * number. Bytes that carry no meaning are left random. All choices are drawn from the caller's
 * generator, so its state and the order of the draws decide the layout.
 */
#include "support/hand_laid_data_set.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/bytes.h"

namespace bf::boardkit::testing {
namespace {

// The limits of a page's items. Only a root may hold fewer than kMinItems.
constexpr int kMaxItems = 62;
constexpr int kMinItems = 31;

void Garbage(std::string& file, std::size_t at, std::size_t n, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < n; ++i) file[at + i] = static_cast<char>(byte(random));
}

// Good only until the string is resized, so it is made anew for each store.
Bytes View(std::string& file) { return {reinterpret_cast<std::uint8_t*>(file.data()), file.size()}; }

int Between(int low, int high, std::mt19937& random) { return std::uniform_int_distribution<int>(low, high)(random); }

// One entry as the tree holds it.
struct Entry {
  host::KeyString key;
  std::int32_t recNo = 0;
};

// Record numbers break ties, so entries with equal keys have one definite order in the tree.
bool Less(const Entry& a, const Entry& b) {
  if (a.key != b.key) return a.key < b.key;  // unsigned bytes, a prefix first
  return a.recNo < b.recNo;
}

// The leftmost child leads to the entries before the first item, each item's own child to those
// between it and the next item.
struct Page {
  std::size_t leftmost = 0;                          // a page id + 1; 0 = none (a leaf)
  std::vector<std::pair<Entry, std::size_t>> items;  // entry and child (page id + 1, 0 = none)
};

// Group sizes for n items split into pages of kMinItems..kMaxItems with one
// item between each two pages; n > kMaxItems.
std::vector<int> SplitSizes(int n, std::mt19937& random) {
  // Counting one separator per page, with an imaginary one after the last, n + 1 places are shared
  // out, 32 to 63 per page. For n = 100 that allows 2 pages (163 / 63) to 3 (101 / 32).
  const int lowest = (n + 1 + kMaxItems) / (kMaxItems + 1);  // ceil((n + 1) / 63)
  const int highest = (n + 1) / (kMinItems + 1);
  const int pages = Between(lowest, highest, random);
  std::vector<int> sizes(static_cast<std::size_t>(pages), kMinItems);
  // What is left once each page has its minimum. With n = 100 and 3 pages it is 101 - 96 = 5, so
  // the pages hold 98 items and 2 separators make up the 100.
  int extra = n + 1 - (kMinItems + 1) * pages;
  while (extra > 0) {
    int& size = sizes[static_cast<std::size_t>(Between(0, pages - 1, random))];
    // A full page is passed over and another drawn. The loop ends because the lowest page count
    // leaves room for everything extra.
    if (size < kMaxItems) {
      ++size;
      --extra;
    }
  }
  return sizes;
}

// The pages of one key's tree (ids are positions in pages); returns the
// root's id + 1 (0 for an empty tree) and the height.
std::pair<std::size_t, int> BuildTree(std::vector<Entry> entries, std::vector<Page>& pages, std::mt19937& random) {
  // The entries must come sorted, as they are only cut into pages here, never compared.
  if (entries.empty()) return {0, 0};
  // Always one child more than entries: children[i] lies before entry i and children[i + 1] after
  // it. On the leaf level all are 0.
  std::vector<std::size_t> children(entries.size() + 1, 0);
  int height = 1;
  // Each pass builds one level, from the leaves up, until what remains fits into a root. 62
  // entries make a single page of height 1; 63 make two leaves of 31 and a root with one item,
  // height 2.
  for (;;) {
    const int n = static_cast<int>(entries.size());
    if (n <= kMaxItems) {
      Page root{children[0], {}};
      for (std::size_t i = 0; i < entries.size(); ++i) root.items.emplace_back(entries[i], children[i + 1]);
      pages.push_back(std::move(root));
      return {pages.size(), height};
    }
    std::vector<Entry> separators;
    std::vector<std::size_t> parents;
    std::size_t at = 0;
    for (const int size : SplitSizes(n, random)) {
      // The entry just passed over lies between the previous page and this one and moves up a
      // level. With sizes 31 and 31 it is entry 31, and this page starts at entry 32.
      if (at > 0) separators.push_back(entries[at - 1]);
      // The child after the separator becomes the leftmost of this page, so no subtree is lost
      // when the separator moves up.
      Page page{children[at], {}};
      for (int i = 0; i < size; ++i, ++at) page.items.emplace_back(entries[at], children[at + 1]);
      pages.push_back(std::move(page));
      parents.push_back(pages.size());
      ++at;  // the separator after this page
    }
    // There is one page more than separators, which keeps the rule of one child more than entries
    // for the next level.
    entries = std::move(separators);
    children = std::move(parents);
    ++height;
  }
}

}  // namespace

// Fills in all of the result: the three files, and each key's page count and height. The record
// length must leave room for the 21 header bytes in slot 0, and a key string must not be longer
// than its key's length, or it would run into the next item.
HandLaidFiles LayOut(const HandLaidDataSet& set, std::mt19937& random) {
  const auto R = static_cast<std::size_t>(set.recordLength);
  HandLaidFiles out;

  // The slots each record takes.
  std::vector<std::vector<std::vector<std::uint8_t>>> pieces;  // per record: the data of each slot
  for (const std::vector<std::uint8_t>& record : set.records) {
    std::vector<std::vector<std::uint8_t>> slots;
    if (!set.longRecords) {
      slots.push_back(record);
    } else {
      // A long record's slot ends in a 2-byte length and a 4-byte link; slots after the first also
      // give up their first byte to a marker. With R = 512 they hold 506 and then 505 bytes, so a
      // record of 1200 bytes takes three slots: 506, 505 and 189.
      const std::size_t head = R - 6;
      slots.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(head, record.size())));
      for (std::size_t at = head; at < record.size(); at += R - 7) {
        const std::size_t n = std::min(R - 7, record.size() - at);
        slots.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(at),
                           record.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
    }
    pieces.push_back(std::move(slots));
  }
  std::size_t used = set.firstSlot.empty() ? 0 : 1;
  for (const auto& slots : pieces) used += slots.size();
  // At least one slot is free, so the chain below always has a head to store in the header.
  const std::size_t freeSlots = static_cast<std::size_t>(Between(1, 3 + static_cast<int>(used / 20), random));
  const std::size_t highWater = used + freeSlots;

  // Slot numbers in random order (slot 1 stays the first slot's).
  std::vector<std::int32_t> numbers(highWater);
  // Slots count from 1, as the place of slot 0 is taken by the header.
  std::iota(numbers.begin(), numbers.end(), 1);
  const std::size_t fixed = set.firstSlot.empty() ? 0 : 1;
  std::shuffle(numbers.begin() + static_cast<std::ptrdiff_t>(fixed), numbers.end(), random);
  std::size_t next = fixed;
  std::vector<std::vector<std::int32_t>> slotsOf(pieces.size());
  for (std::size_t r = 0; r < pieces.size(); ++r) {
    for (std::size_t s = 0; s < pieces[r].size(); ++s) slotsOf[r].push_back(numbers[next++]);
  }

  std::string& data = out.dataFile;
  data.assign((highWater + 1) * R, '\0');
  // Random bytes go in first and the meaningful ones over them; what is not overwritten, such as
  // the unused part of a long record's slot, stays random.
  Garbage(data, 0, data.size(), random);
  if (!set.firstSlot.empty()) {
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(R), R, '\0');
    std::memcpy(data.data() + R, set.firstSlot.data(), std::min(R, set.firstSlot.size()));
  }
  for (std::size_t r = 0; r < pieces.size(); ++r) {
    for (std::size_t s = 0; s < pieces[r].size(); ++s) {
      const std::size_t at = static_cast<std::size_t>(slotsOf[r][s]) * R;
      const std::vector<std::uint8_t>& piece = pieces[r][s];
      if (!set.longRecords) {
        // A plain record has no stored length, so the rest of its slot is cleared instead of left
        // random.
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), R, '\0');
        std::memcpy(data.data() + at, piece.data(), std::min(R, piece.size()));
        continue;
      }
      const std::size_t offset = s == 0 ? 0 : 1;
      if (s > 0) data[at] = 1;
      std::memcpy(data.data() + at + offset, piece.data(), piece.size());
      StoreU16(View(data), at + R - 6, static_cast<std::uint16_t>(piece.size()));
      // The last slot of a record has link 0, while the free chain below ends in -1.
      StoreI32(View(data), at + R - 4, s + 1 < pieces[r].size() ? slotsOf[r][s + 1] : 0);
    }
  }
  // The free chain, in the order of the remaining numbers.
  for (std::size_t i = next; i < numbers.size(); ++i) {
    // A free slot keeps the link in its first four bytes; the rest stays random.
    StoreI32(View(data), static_cast<std::size_t>(numbers[i]) * R, i + 1 < numbers.size() ? numbers[i + 1] : -1);
  }
  // The header: first free slot, number of free slots, highest slot, record length and number of
  // keys, then the byte at 20 that marks an update in progress, here clear.
  StoreI32(View(data), 0, numbers[next]);
  StoreI32(View(data), 4, static_cast<std::int32_t>(freeSlots));
  StoreI32(View(data), 8, static_cast<std::int32_t>(highWater));
  StoreI32(View(data), 12, set.recordLength);
  StoreI32(View(data), 16, static_cast<std::int32_t>(set.keys.size()));
  data[20] = 0;

  // The trees, their pages numbered at random, a few free pages beside them.
  struct KeyLayout {
    std::vector<Page> pages;
    std::vector<std::int32_t> numberOf;  // page id -> page number
    std::vector<std::int32_t> freePages;
    std::int32_t root = 0;
    std::int32_t highWater = 0;
    std::int32_t items = 0;
  };
  std::vector<KeyLayout> layouts(set.keys.size());
  std::size_t groupSize = 0;
  std::int32_t groups = 0;
  for (std::size_t k = 0; k < set.keys.size(); ++k) {
    std::vector<Entry> entries;
    // Entries name the record's first slot only; the others are reached through the links.
    for (const auto& [key, record] : set.entries[k]) entries.push_back({key, slotsOf[record].front()});
    std::ranges::sort(entries, Less);
    KeyLayout& layout = layouts[k];
    layout.items = static_cast<std::int32_t>(entries.size());
    const auto [root, height] = BuildTree(std::move(entries), layout.pages, random);
    out.treePages.push_back(layout.pages.size());
    out.heights.push_back(height);
    const std::size_t free = static_cast<std::size_t>(Between(0, 3, random));
    std::vector<std::int32_t> pageNumbers(layout.pages.size() + free);
    std::iota(pageNumbers.begin(), pageNumbers.end(), 1);
    std::shuffle(pageNumbers.begin(), pageNumbers.end(), random);
    layout.numberOf.assign(pageNumbers.begin(), pageNumbers.begin() + static_cast<std::ptrdiff_t>(layout.pages.size()));
    layout.freePages.assign(pageNumbers.begin() + static_cast<std::ptrdiff_t>(layout.pages.size()), pageNumbers.end());
    // Tree ids are one above their position, 0 meaning none, so an empty tree keeps root 0.
    layout.root = root == 0 ? 0 : layout.numberOf[root - 1];
    layout.highWater = static_cast<std::int32_t>(pageNumbers.size());
    // Page n of every key lies in group n, so a group is as long as one page of each key together.
    // A key of length 14 adds 6 + 62 * 23 = 1432 bytes.
    groupSize += 6 + kMaxItems * (static_cast<std::size_t>(set.keys[k].length) + 9);
    // The key with the most pages decides the number of groups; places in later groups that a
    // smaller tree does not reach stay random.
    groups = std::max(groups, layout.highWater);
  }

  std::string& index = out.indexFile;
  if (!set.keys.empty()) {
    // One group more than the pages need, because group 0 holds the keys' headers.
    index.assign((static_cast<std::size_t>(groups) + 1) * groupSize, '\0');
    Garbage(index, 0, index.size(), random);
  }
  std::size_t offset = 0;
  for (std::size_t k = 0; k < set.keys.size(); ++k) {
    const KeyLayout& layout = layouts[k];
    const auto L = static_cast<std::size_t>(set.keys[k].length);
    const std::size_t P = 6 + kMaxItems * (L + 9);
    const auto pageAt = [&](std::int32_t n) { return static_cast<std::size_t>(n) * groupSize + offset; };
    const auto numberOf = [&](std::size_t id) { return id == 0 ? 0 : layout.numberOf[id - 1]; };
    for (std::size_t id = 0; id < layout.pages.size(); ++id) {
      const Page& page = layout.pages[id];
      const std::size_t at = pageAt(layout.numberOf[id]);
      // A page starts with its item count and leftmost child, 6 bytes. Each item is a record
      // number, a child, a length byte and the key; what follows a key shorter than L stays
      // random.
      StoreU16(View(index), at, static_cast<std::uint16_t>(page.items.size()));
      StoreI32(View(index), at + 2, numberOf(page.leftmost));
      for (std::size_t i = 0; i < page.items.size(); ++i) {
        const auto& [entry, child] = page.items[i];
        const std::size_t item = at + 6 + i * (L + 9);
        StoreI32(View(index), item, entry.recNo);
        StoreI32(View(index), item + 4, numberOf(child));
        index[item + 8] = static_cast<char>(entry.key.size());
        std::memcpy(index.data() + item + 9, entry.key.data(), entry.key.size());
      }
    }
    for (std::size_t i = 0; i < layout.freePages.size(); ++i) {
      // A free page has its link where a page in use has its item count, so only the chain tells
      // the two apart.
      StoreI32(View(index), pageAt(layout.freePages[i]),
               i + 1 < layout.freePages.size() ? layout.freePages[i + 1] : -1);
    }
    // Without free pages the head is -1, whereas a missing root is 0.
    StoreI32(View(index), offset + 0, layout.freePages.empty() ? -1 : layout.freePages.front());
    StoreI32(View(index), offset + 4, static_cast<std::int32_t>(layout.freePages.size()));
    StoreI32(View(index), offset + 8, layout.highWater);
    StoreI32(View(index), offset + 12, static_cast<std::int32_t>(P));
    StoreI32(View(index), offset + 16, layout.root);
    index[offset + 20] = set.keys[k].duplicates ? 1 : 0;
    // The item count follows at 22, not at 21; the byte between is left random.
    StoreI32(View(index), offset + 22, layout.items);
    // Moves on to the next key's place within each group, so the keys must be laid in the order
    // that summed up groupSize.
    offset += P;
  }
  // The .DIA file is a single byte of random value, too short for the five-byte journal the repair
  // test writes.
  out.diaFile.assign(1, '\0');
  Garbage(out.diaFile, 0, 1, random);
  return out;
}

}  // namespace bf::boardkit::testing
