/*
 * Checks the headers of the data and index files byte for byte, from their creation through
 * reading, marking as modified and flushing. Descriptor 0 stands for the data file and descriptors
 * 1 and up for the keys, whose pages lie side by side in each group of the index file. Most tests
 * create files through the harness, attach them as an open data set and compare its fields with
 * the bytes on disk. Damage is patched into the file before the attach when the open must refuse
 * it, and after it when an open data set must stand firm.
 */
#include "isam/file_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "isam/create_data_set.h"
#include "isam/dos_file.h"
#include "isam/page_cache.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;

// Taking ints lets the tests write byte values such as 0xFF plainly; the cast keeps the low 8 bits
// of each.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// The size check must come first, since the iterators below would otherwise run past the end. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectBytesAt(const std::vector<std::uint8_t>& file, std::size_t offset, const std::vector<std::uint8_t>& want) {
  ASSERT_GE(file.size(), offset + want.size());
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                      file.begin() + static_cast<std::ptrdiff_t>(offset + want.size())),
            want)
      << "at offset " << offset;
}

// Covers from up to but not including to. The caller must make sure that to is within the file, as
// the tests do by asserting the size first.
bool AllZero(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t to) {
  return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0; });
}

TEST(CreateDataSet, WritesTheHostFormatsByteForByte) {
  DataSetHarness h;
  h.Create("USERS", 64, {{30, false}, {10, true}});

  const auto data = h.ReadHostFile("USERS.DAT");
  ASSERT_EQ(data.size(), 64u);  // slot 0 whole
  // Numbers are stored low byte first: free head -1 at offset 0, free count at 4, high water at 8,
  // record length 64 at 12, key count 2 at 16 and the update byte at 20.
  ExpectBytesAt(data, 0, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 2, 0, 0, 0, 0}));
  EXPECT_TRUE(AllZero(data, 21, 64));

  const auto index = h.ReadHostFile("USERS.IX");
  ASSERT_EQ(index.size(), 3608u);  // S = 2424 + 1184: group 0 only
  // Offset 12 holds the page size: 0x78, 0x09 is 0x0978 = 2424 for key length 30. The second key's
  // header starts where the first key's page ends; its 0xA0, 0x04 is 1184, and the 1 at offset 20
  // of that header marks a key that allows duplicates.
  ExpectBytesAt(index, 0, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x78,
                                 0x09, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ExpectBytesAt(index, 2424, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0,
                                    0x04, 0,    0,    0,    0, 0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(AllZero(index, 26, 2424));
  EXPECT_TRUE(AllZero(index, 2424 + 26, 3608));

  EXPECT_EQ(h.ReadHostFile("USERS.DIA"), Bytes({0}));
}

TEST(CreateDataSet, NamesTheIndexApartAndMakesNoIndexWithoutKeys) {
  DataSetHarness h;
  const std::vector<KeySpec> keys = {{4, false}};
  // The part after the semicolon names the index file alone; the journal keeps the name of the
  // data file.
  ASSERT_TRUE(CreateDataSet(h.engine(), "C:\\MSG001;C:\\MSG001X", 512, keys));
  EXPECT_TRUE(std::filesystem::exists(h.HostPath("MSG001.DAT")));
  EXPECT_TRUE(std::filesystem::exists(h.HostPath("MSG001X.IX")));
  EXPECT_TRUE(std::filesystem::exists(h.HostPath("MSG001.DIA")));
  EXPECT_FALSE(std::filesystem::exists(h.HostPath("MSG001.IX")));

  // 21 is the shortest length that still holds the data header, whose last byte is the update byte
  // at offset 20. Length 20 is refused in the next test.
  h.Create("PLAIN", 21, {});
  EXPECT_EQ(h.ReadHostFile("PLAIN.DAT").size(), 21u);
  EXPECT_FALSE(std::filesystem::exists(h.HostPath("PLAIN.IX")));
}

TEST(CreateDataSet, RefusesWhatNoOpenCouldUse) {
  struct Case {
    const char* what;
    std::int32_t recordLength;
    std::vector<KeySpec> keys;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"11 keys", 64, std::vector<KeySpec>(11, {10, false}), code::kTooManyKeys},
      {"key length 0", 64, {{0, false}}, code::kBadKeyLength},
      {"key length 31", 64, {{31, false}}, code::kBadKeyLength},
      {"record overlapping the header", 20, {{10, false}}, code::kRebuildIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetHarness h;
    EXPECT_FALSE(CreateDataSet(h.engine(), DataSetHarness::DosPath("BAD"), c.recordLength, c.keys));
    EXPECT_EQ(h.error().code, c.code);
    // The arguments are checked before a file is made, so a refused call leaves no data file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(h.HostPath("BAD.DAT")));
  }
}

TEST(ReadDataSetHeaders, SetsUpKeyLengthsOffsetsAndGroups) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("USERS", 64, {{30, false}, {10, true}, {1, false}});
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->keyCount, 3);
  // The page size is 564 + 62 * key length: 2424 for 30, 1184 for 10 and 626 for 1. Each key's
  // page offset is the sum of the pages before it, so key 3 starts at 2424 + 1184 = 3608.
  EXPECT_EQ(ds->groupSize, 2424 + 1184 + 626);
  EXPECT_EQ(ds->highestPage, 0);
  EXPECT_EQ(ds->Key(0).unitSize, 64);
  EXPECT_EQ(ds->Key(1).keyLength, 30);
  EXPECT_EQ(ds->Key(2).keyLength, 10);
  EXPECT_EQ(ds->Key(3).keyLength, 1);
  EXPECT_EQ(ds->Key(2).pageOffset, 2424);
  EXPECT_EQ(ds->Key(3).pageOffset, 3608);
  EXPECT_TRUE(ds->Key(2).duplicates);
  EXPECT_FALSE(ds->Key(1).duplicates);
  // Root 0 means that the tree has no page yet, and free head -1 that the free chain is empty.
  EXPECT_EQ(ds->Key(1).root, 0);
  EXPECT_EQ(ds->Key(1).freeHead, -1);
  EXPECT_FALSE(ds->Key(1).cursor.valid);
  EXPECT_TRUE(ds->Key(1).cursor.reseek);
  h.Detach(*ds);
}

TEST(ReadDataSetHeaders, RefusesHeadersThatCannotBeTrusted) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::int16_t code;
  };
  // Each row spoils one field of a sound, empty file. The index header holds no key length, so it
  // has to follow from the page size: 1000 - 564 is no multiple of 62 and gives a bad page size,
  // while 0x09B6 = 2486 fits length 31, which is over the limit of 30. With high water 0, a root
  // or free head above 0 points at something that does not exist.
  const std::vector<Case> cases = {
      {"11 keys", "T.DAT", 16, Bytes({11}), code::kTooManyKeys},
      {"a negative key count", "T.DAT", 16, Bytes({0x80}), code::kTooManyKeys},
      {"record length 20", "T.DAT", 12, Bytes({20, 0, 0, 0}), code::kRebuildIndex},
      {"record free head beyond high-water", "T.DAT", 0, Bytes({3, 0, 0, 0}), code::kRebuildIndex},
      {"page size 1000", "T.IX", 12, Bytes({0xE8, 0x03, 0, 0}), code::kBadPageSize},
      {"page size of key length 31", "T.IX", 12, Bytes({0xB6, 0x09, 0, 0}), code::kBadKeyLength},
      {"a page size that would overflow", "T.IX", 12, Bytes({0xFF, 0xFF, 0xFF, 0x7F}), code::kBadPageSize},
      {"root beyond high-water", "T.IX", 16, Bytes({5, 0, 0, 0}), code::kRebuildIndex},
      {"free-page head beyond high-water", "T.IX", 0, Bytes({2, 0, 0, 0}), code::kRebuildIndex},
      {"negative item count", "T.IX", 22, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), code::kRebuildIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetHarness h;
    h.Create("T", 64, {{10, false}});
    h.PatchHostFile(c.file, c.offset, c.bytes);
    EXPECT_EQ(h.Attach("T", {.expectFailure = true}), nullptr);
    EXPECT_EQ(h.error().code, c.code);
  }
  DataSetHarness h;
  h.Create("T", 64, {{10, false}});
  // 20 bytes end inside the 26-byte index header, so the read itself comes up short before a field
  // can be judged.
  std::filesystem::resize_file(h.HostPath("T.IX"), 20);
  EXPECT_EQ(h.Attach("T", {.expectFailure = true}), nullptr);
  EXPECT_EQ(h.error().code, code::kShortRead);
}

TEST(ReadHeader, KeepsTheKeyCountOfTheOpen) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 64, {{10, false}});
  // The file now claims two keys while the data set was opened with one. Taking over the new count
  // would leave descriptors, which has one entry for the data file and one for the key, too short
  // for it.
  h.PatchHostFile("T.DAT", 16, Bytes({2}));
  std::uint8_t flag = 0;
  EXPECT_FALSE(ReadHeader(h.engine(), *ds, 0, flag));
  EXPECT_EQ(h.error().code, code::kTooManyKeys);
  EXPECT_EQ(ds->keyCount, 1);
  EXPECT_EQ(ds->descriptors.size(), 2u);
}

TEST(MarkModified, SetsTheUpdateByteOnceOutsideJournalMode) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 64, {{10, false}});
  EXPECT_TRUE(MarkModified(h.engine(), *ds));
  EXPECT_TRUE(ds->modified);
  EXPECT_EQ(h.ReadHostFile("T.DAT")[20], 1);
  // From here on every write fails, so a second MarkModified can succeed only by not writing at
  // all.
  h.faults().Fail(platform::FileCall::kWrite, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  EXPECT_TRUE(MarkModified(h.engine(), *ds));  // once only: no second write
  h.faults().Reset();
  EXPECT_TRUE(FlushDataHeader(h.engine(), *ds));
  EXPECT_EQ(h.ReadHostFile("T.DAT")[20], 0);

  // The last argument opens the data set in journal mode, where marking it leaves the update byte
  // on disk at 0.
  auto journaled = h.CreateAndAttach("J", 64, {{10, false}}, true);
  EXPECT_TRUE(MarkModified(h.engine(), *journaled));
  EXPECT_EQ(h.ReadHostFile("J.DAT")[20], 0);
}

TEST(MarkModified, AFailedWriteLeavesTheDataSetUnmarked) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 64, {{10, false}});
  // Only the first write fails. As modified stays false, the next call tries the write again
  // instead of taking the byte for set.
  h.faults().Fail(platform::FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(MarkModified(h.engine(), *ds));
  EXPECT_FALSE(ds->modified);
  ResetEngineError(h.error());
  EXPECT_TRUE(MarkModified(h.engine(), *ds));
  EXPECT_EQ(h.ReadHostFile("T.DAT")[20], 1);
}

TEST(WriteHeader, KeepsTheUpdateByteAfterAFailedPageWrite) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 64, {{10, false}});
  ASSERT_TRUE(MarkModified(h.engine(), *ds));
  // Set by hand to stand for a lost page write. The flush still succeeds but leaves the update
  // byte at 1, where it would otherwise put back 0.
  ds->writeFailed = true;
  EXPECT_TRUE(FlushDataHeader(h.engine(), *ds));
  EXPECT_EQ(h.ReadHostFile("T.DAT")[20], 1);
}

TEST(HeaderImage, IsTheHeaderAsTheJournalKeepsIt) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 64, {{10, true}});
  ds->Key(0).highWater = 7;
  ds->Key(1).root = 3;
  // 258 is 0x0102, so its bytes 2, 1 at offset 22 show both the place of the item count and the
  // low-byte-first order.
  ds->Key(1).entryCount = 258;
  const HeaderBytes data = HeaderImage(*ds, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()),
            Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 7, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const HeaderBytes key = HeaderImage(*ds, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()),
            Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x04, 0, 0, 3, 0, 0, 0, 1, 0, 2, 1, 0, 0}));
}

}  // namespace
}  // namespace bf::isam
