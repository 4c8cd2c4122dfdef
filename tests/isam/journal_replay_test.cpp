// The replay of journals written by another node, built here byte by byte
// from the record layout (not by this engine), and of .DIA files that hold
// no journal that could be replayed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/engine_api.h"
#include "platform/bytes.h"
#include "support/data_set_harness.h"
#include "support/data_set_state.h"
#include "support/engine_fixture.h"

namespace bf::isam {
namespace {

using testing::Bytes;

constexpr std::int32_t kR = 64;
constexpr int kL = 10;
constexpr std::int32_t kP = 6 + 62 * (kL + 9);  // page size and group size (one key)

void PutU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutI32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A page before-image: count, key number, the high half of the leftmost
// child, the items as on disk, page number, leftmost child.
Bytes PageRecord(int k, std::int32_t n, int count, std::int32_t leftmost, const Bytes& items) {
  Bytes r;
  PutU16(r, static_cast<std::uint16_t>(count));
  PutU16(r, static_cast<std::uint16_t>(k));
  PutU16(r, static_cast<std::uint16_t>(static_cast<std::uint32_t>(leftmost) >> 16));
  Append(r, items);
  PutI32(r, n);
  PutI32(r, leftmost);
  return r;
}

// One item in disk form for key length 10.
Bytes Item(std::int32_t ref, std::int32_t child, const std::string& key, int lengthByte = -1) {
  Bytes b;
  PutI32(b, ref);
  PutI32(b, child);
  b.push_back(static_cast<std::uint8_t>(lengthByte < 0 ? key.size() : static_cast<std::size_t>(lengthByte)));
  for (int i = 0; i < kL; ++i)
    b.push_back(i < static_cast<int>(key.size()) ? static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)]) : 0);
  return b;
}

Bytes HeaderRecord(int k, const Bytes& image, std::int32_t link) {
  Bytes r;
  PutU16(r, 1000);
  PutU16(r, static_cast<std::uint16_t>(k));
  Append(r, image);
  PutI32(r, link);
  return r;
}

struct DataHeaderFields {
  std::int32_t freeHead = -1, freeCount = 0, highWater = 0, recordLength = kR, keyCount = 1;
};
Bytes DataImage(const DataHeaderFields& f) {
  Bytes b;
  for (std::int32_t v : {f.freeHead, f.freeCount, f.highWater, f.recordLength, f.keyCount}) PutI32(b, v);
  b.resize(26, 0);
  return b;
}
struct KeyHeaderFields {
  std::int32_t freeHead = -1, freeCount = 0, highWater = 0, pageSize = kP, root = 0;
  std::uint8_t duplicates = 0;
  std::int32_t entryCount = 0;
};
Bytes KeyImage(const KeyHeaderFields& f) {
  Bytes b;
  for (std::int32_t v : {f.freeHead, f.freeCount, f.highWater, f.pageSize, f.root}) PutI32(b, v);
  b.push_back(f.duplicates);
  b.push_back(0);
  PutI32(b, f.entryCount);
  return b;
}

class JournalReplayTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    Start();
    Create("F", kR, {{kL, false}});
    DataSet* ds = Open("F", {.journal = true});
    for (int n = 0; n < 100; ++n) AddEntry(ds, 1, Add(ds, "R" + std::to_string(n)), "KEY" + std::to_string(1000 + n));
    ASSERT_TRUE(DeleteRecord(engine(), ds, 7));
    ASSERT_TRUE(DeleteKey(engine(), ds, 1, 7, KeyString::From("KEY1006").View()));
    ASSERT_TRUE(EngineDone(engine()));
    Start();
    data_ = *File("F.DAT");
    index_ = *File("F.IX");
    pages_ = LoadI32(index_, 8);
    ASSERT_EQ(pages_, 3);  // a root above two leaves
  }

  test::DataSetState State() const {
    const Bytes data = *File("F.DAT");
    const Bytes index = *File("F.IX");
    return test::ReadDataSetState({data.begin(), data.end()}, {index.begin(), index.end()});
  }

  // The before-image of page n as it stands in the saved IndexFile.
  Bytes SavedPageRecord(std::int32_t n) const {
    const auto at = static_cast<std::size_t>(n) * kP;
    const int count = LoadU16(index_, at);
    const Bytes items(
        index_.begin() + static_cast<std::ptrdiff_t>(at + 6),
        index_.begin() + static_cast<std::ptrdiff_t>(at + 6 + static_cast<std::size_t>(count) * (kL + 9)));
    return PageRecord(1, n, count, LoadI32(index_, at + 2), items);
  }
  Bytes SavedHeaderRecord(int k) const {
    const Bytes& file = k == 0 ? data_ : index_;
    Bytes image(file.begin(), file.begin() + (k == 0 ? 21 : 26));
    image.resize(26, 0);
    return HeaderRecord(k, image, -2);
  }

  Bytes data_;
  Bytes index_;
  std::int32_t pages_ = 0;
};

// Another node's change to every page and both headers, cut short after its
// journal was on disk: the open restores all of it, whichever way the
// journal ends.
TEST_F(JournalReplayTest, AnotherNodesJournalIsRolledBackExactly) {
  const test::DataSetState before = State();
  Bytes journal{0x00};
  Append(journal, SavedHeaderRecord(0));
  Append(journal, SavedHeaderRecord(1));
  for (std::int32_t n = 1; n <= pages_; ++n) Append(journal, SavedPageRecord(n));

  // A record cut short at the end: not written back (its page would
  // become a leaf of one item).
  Bytes cut = PageRecord(1, 1, 1, 0, Item(1, 0, "KEY1000"));
  cut.resize(cut.size() - 3);
  struct Case {
    const char* what;
    Bytes tail;
  };
  Bytes endTag;
  PutU16(endTag, 2000);
  Bytes endTagThenMore = endTag;
  Append(endTagThenMore, Bytes{0xFF, 0xFF, 0x12});  // nothing after the end tag is read
  const std::vector<Case> cases = {{"ending at the file's end", {}},
                                   {"with the end tag", endTag},
                                   {"end tag, then bytes", endTagThenMore},
                                   {"last record cut short", cut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("F.DAT", data_);
    WriteFile("F.IX", index_);
    // The change the node made: other pages and other headers.
    for (std::int32_t n = 1; n <= pages_; ++n) {
      Bytes other = Item(50, 0, "OTHER");
      other.insert(other.begin(), {1, 0, 0, 0, 0, 0});
      Patch("F.IX", static_cast<std::size_t>(n) * kP, other);
    }
    Patch("F.IX", 0, KeyImage({.freeHead = 2, .freeCount = 1, .highWater = 5, .root = 4, .entryCount = 1}));
    Patch("F.DAT", 0, DataImage({.highWater = 101}));
    Bytes dia = journal;
    Append(dia, c.tail);
    WriteFile("F.DIA", dia);

    DataSet* ds = Open("F", {.journal = true});
    ASSERT_NE(ds, nullptr);
    EXPECT_TRUE(testing::IntegrityClean(engine(), *ds));
    EXPECT_EQ(Entries(ds, 1).size(), 99u);
    ASSERT_TRUE(EngineDone(engine()));
    Start();
    EXPECT_EQ(File("F.DIA")->size(), 1u);
    EXPECT_EQ(State(), before);
    const Bytes index = *File("F.IX");
    EXPECT_TRUE(std::equal(index_.begin(), index_.end(), index.begin())) << "the pages differ from their images";
  }
}

// A header record whose link is not -2 undoes an allocation from the free
// chain: the link goes back into the slot the image names as head.
TEST_F(JournalReplayTest, AHeaderRecordWithALinkPutsTheFreeChainBack) {
  const test::DataSetState before = State();
  ASSERT_EQ(before.freeChain, (std::vector<std::int32_t>{7}));
  // The node took record 7 off the chain (link -1) and wrote a record there.
  Patch("F.DAT", 7 * kR, Record(kR, "TAKEN"));
  Patch("F.DAT", 0, DataImage({.highWater = 100}));
  Bytes dia{0x00};
  Append(dia, HeaderRecord(0, DataImage({.freeHead = 7, .freeCount = 1, .highWater = 100}), -1));
  WriteFile("F.DIA", dia);
  DataSet* ds = Open("F");
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(testing::IntegrityClean(engine(), *ds));
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  EXPECT_FALSE(Exists("F.DIA"));  // neither journal nor network: not kept
  EXPECT_EQ(State(), before);
  EXPECT_EQ(LoadI32(*File("F.DAT"), 7 * kR), -1);
}

// Journals that cannot be replayed: refused with 10180, and nothing of the
// data set is written, not even from the whole records before the bad one.
TEST_F(JournalReplayTest, BadRecordsAreRefusedAndNothingIsWritten) {
  // A whole record that would change page 1 if it were written back.
  const Bytes good = PageRecord(1, 1, 1, 0, Item(1, 0, "KEY1000"));
  const Bytes leafItem = Item(1, 0, "KEY1000");
  struct Case {
    const char* what;
    Bytes record;
  };
  Bytes tag0, tag63, tag1001;
  PutU16(tag0, 0);
  Append(tag0, Bytes(8, 0x11));  // not a region the disk left unwritten
  PutU16(tag63, 63);
  PutU16(tag1001, 1001);
  Append(tag63, Bytes(64, 0));
  Append(tag1001, Bytes(64, 0));
  Bytes twoItems = leafItem;
  Append(twoItems, Item(2, 2, "KEY1001"));
  const std::vector<Case> cases = {
      {"tag 0", tag0},
      {"tag 63 (more items than a page holds)", tag63},
      {"tag 1001", tag1001},
      {"page of key 0", PageRecord(0, 1, 1, 0, leafItem)},
      {"page of key 2 (one key)", PageRecord(2, 1, 1, 0, leafItem)},
      {"page number 0", PageRecord(1, 0, 1, 0, leafItem)},
      {"page number above the high-water mark", PageRecord(1, 4, 1, 0, leafItem)},
      {"page number negative", PageRecord(1, -1, 1, 0, leafItem)},
      {"key length above L", PageRecord(1, 1, 1, 0, Item(1, 0, "KEY1000", 11))},
      {"child above the high-water mark", PageRecord(1, 1, 1, 9, Item(1, 2, "KEY1000"))},
      {"leaf and inner at once", PageRecord(1, 1, 2, 0, twoItems)},
      {"RecordRef 0", PageRecord(1, 1, 1, 0, Item(0, 0, "KEY1000"))},
      {"header of file 2 (one key)", HeaderRecord(2, KeyImage({.highWater = 3, .root = 3}), -2)},
      {"DataFile image: other record length", HeaderRecord(0, DataImage({.highWater = 100, .recordLength = 65}), -2)},
      {"DataFile image: other key count", HeaderRecord(0, DataImage({.highWater = 100, .keyCount = 2}), -2)},
      {"DataFile image: free head above high-water",
       HeaderRecord(0, DataImage({.freeHead = 101, .freeCount = 1, .highWater = 100}), -2)},
      {"DataFile image: free count above high-water",
       HeaderRecord(0, DataImage({.freeCount = 101, .highWater = 100}), -2)},
      {"DataFile image: high-water negative", HeaderRecord(0, DataImage({.highWater = -1}), -2)},
      {"key image: other page size", HeaderRecord(1, KeyImage({.highWater = 3, .pageSize = kP + 1, .root = 3}), -2)},
      {"key image: root above high-water", HeaderRecord(1, KeyImage({.highWater = 3, .root = 4}), -2)},
      {"key image: free count negative", HeaderRecord(1, KeyImage({.freeCount = -1, .highWater = 3, .root = 3}), -2)},
      {"key image: item count negative", HeaderRecord(1, KeyImage({.highWater = 3, .root = 3, .entryCount = -1}), -2)},
      {"key image: duplicates flag changed",
       HeaderRecord(1, KeyImage({.highWater = 3, .root = 3, .duplicates = 1, .entryCount = 99}), -2)},
      {"a link, but no free head to put it in", HeaderRecord(0, DataImage({.highWater = 100}), 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dia{0x00};
    Append(dia, good);
    Append(dia, c.record);
    WriteFile("F.DIA", dia);
    for (const bool journal : {true, false}) {
      EXPECT_EQ(OpenFails("F", {.journal = journal}), code::kJournalCorrupt);
      EXPECT_EQ(*File("F.DAT"), data_);
      EXPECT_EQ(*File("F.IX"), index_);
      EXPECT_EQ(*File("F.DIA"), dia);
    }
  }
}

// Records the disk never wrote read as zeros: a record that fails its
// checks where a whole sector (or the rest of the record's first sector)
// holds nothing but zeros ends the journal, as a record cut short does.
// Nothing after it can have been flushed, so nothing was overwritten.
TEST_F(JournalReplayTest, ARecordInAnUnwrittenSectorEndsTheJournal) {
  const test::DataSetState before = State();
  Patch("F.DAT", 0, DataImage({.highWater = 101}));
  Bytes journal{0x00};
  Append(journal, SavedHeaderRecord(0));
  struct Case {
    const char* what;
    Bytes tail;
  };
  Bytes zeroTag(2, 0);
  Bytes holeInPage = PageRecord(1, 1, 62, 0, Bytes(62 * (kL + 9), 0));  // a page record over a zero sector
  Bytes holeThenRecord(600, 0);
  Append(holeThenRecord, SavedHeaderRecord(1));  // a record the disk wrote out of order
  const std::vector<Case> cases = {{"zeros to the end", Bytes(20, 0)},
                                   {"a zero tag at the end", zeroTag},
                                   {"a page record over a zero sector", holeInPage},
                                   {"a zero sector, then a record", holeThenRecord}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Patch("F.DAT", 0, DataImage({.highWater = 101}));
    Bytes dia = journal;
    Append(dia, c.tail);
    WriteFile("F.DIA", dia);
    ASSERT_NE(Open("F", {.journal = true}), nullptr);
    ASSERT_TRUE(EngineDone(engine()));
    Start();
    EXPECT_EQ(State(), before);
    EXPECT_EQ(File("F.DIA")->size(), 1u);
  }
}

// A journal on a read-only open: 10430, nothing written, and the next
// open that may write replays it.
TEST_F(JournalReplayTest, AReadOnlyOpenCannotRollBack) {
  const test::DataSetState before = State();
  Patch("F.DAT", 0, DataImage({.highWater = 101}));
  Bytes dia{0x00};
  Append(dia, SavedHeaderRecord(0));
  WriteFile("F.DIA", dia);
  const Bytes changed = *File("F.DAT");
  EXPECT_EQ(OpenFails("F", {.readOnly = true}), code::kRollbackReadOnly);
  EXPECT_EQ(*File("F.DAT"), changed);
  EXPECT_EQ(*File("F.DIA"), dia);
  Open("F", {.journal = true});
  ASSERT_TRUE(EngineDone(engine()));
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace bf::isam
