// The file record over a buffer of the database's record length, and the
// file-name key.
#include "host/file_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace bf::host {
namespace {

TEST(FileRecord, FieldsAtTheirOffsets) {
  FileRecord f(300);
  f.SetSize(0x01020304);
  f.SetName("GAMES.ZIP");
  f.SetPassword("SECRET");
  f.SetDescription("Some games");
  f.SetFlags(kFileFreeDownload | kFileOffline);
  f.SetDownloads(0xBEEF);
  f.SetArea(0x0102);

  EXPECT_EQ(f.bytes.size(), 300u);
  EXPECT_EQ(f.bytes[4], 0x04);
  EXPECT_EQ(f.bytes[7], 0x01);
  EXPECT_EQ(f.bytes[8], 9);
  EXPECT_EQ(f.bytes[9], 'G');
  EXPECT_EQ(f.bytes[21], 6);
  EXPECT_EQ(f.bytes[74], 10);
  EXPECT_EQ(f.bytes[137], 0x44);
  EXPECT_EQ(f.bytes[139], 0xEF);
  EXPECT_EQ(f.bytes[140], 0xBE);
  EXPECT_EQ(f.bytes[143], 0x02);
  EXPECT_EQ(f.bytes[144], 0x01);

  EXPECT_EQ(f.Name(), "GAMES.ZIP");
  EXPECT_EQ(f.Password(), "SECRET");
  EXPECT_EQ(f.Description(), "Some games");
  EXPECT_TRUE(f.HasFlag(kFileFreeDownload));
  EXPECT_TRUE(f.HasFlag(kFileOffline));
  EXPECT_FALSE(f.HasFlag(kFilePasswordProtected));
  f.SetFlag(kFileOffline, false);
  f.SetFlag(kFileFailedScan, true);
  EXPECT_EQ(f.Flags(), kFileFreeDownload | kFileFailedScan);
  EXPECT_EQ(f.Downloads(), 0xBEEF);
  EXPECT_EQ(f.Area(), 0x0102);
}

TEST(FileRecord, StringsKeepToTheirFields) {
  struct Field {
    std::size_t at, capacity;
    std::string (FileRecord::*get)() const;
    void (FileRecord::*set)(std::string_view);
  };
  const std::vector<Field> fields = {
      {8, 12, &FileRecord::Name, &FileRecord::SetName},
      {21, 52, &FileRecord::Password, &FileRecord::SetPassword},
      {74, 62, &FileRecord::Description, &FileRecord::SetDescription},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE("offset " + std::to_string(f.at));
    FileRecord r(200);
    std::fill(r.bytes.begin(), r.bytes.end(), std::uint8_t{0x5A});
    (r.*f.set)(std::string(100, 'x'));
    EXPECT_EQ((r.*f.get)().size(), f.capacity);
    EXPECT_EQ(r.bytes[f.at + f.capacity + 1], 0x5A) << "the next field is untouched";
    r.bytes[f.at] = 0xFF;  // damaged length byte
    EXPECT_EQ((r.*f.get)(), std::string(f.capacity, 'x'));
  }
}

// The record length is the host's: a longer record carries its extra bytes,
// a record too short for a field reads it as 0 and never writes past its end.
TEST(FileRecord, BufferOfAnyRecordLength) {
  FileRecord longer(1024);
  longer.bytes[1000] = 0x77;
  longer.SetArea(3);
  EXPECT_EQ(longer.bytes[1000], 0x77);
  EXPECT_EQ(longer.Area(), 3);

  FileRecord shorter(140);  // ends inside the download count
  shorter.SetArea(9);
  shorter.SetDownloads(0x1234);
  EXPECT_EQ(shorter.bytes.size(), 140u);
  EXPECT_EQ(shorter.Area(), 0);
  EXPECT_EQ(shorter.Downloads(), 0x0034) << "only the byte inside the record";

  EXPECT_EQ(FileRecord().bytes.size(), FileRecord::kFieldsSize);
}

TEST(FileRecord, SizeInWholeKilobytes) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
      {0, 0},
      {1023, 0},
      {1024, 1},
      {2047, 1},
      {-1, 0},
      {std::numeric_limits<std::int32_t>::min(), 0},
      {std::numeric_limits<std::int32_t>::max(), 2097151},
  };
  for (const auto& [size, kilobytes] : cases) {
    FileRecord f;
    f.SetSize(size);
    EXPECT_EQ(f.SizeInKilobytes(), kilobytes) << size;
  }
}

TEST(FileNameKey, TenCharactersAndFourBitsOfTheEleventh) {
  EXPECT_EQ(FileNameKey("GAMES.ZIP").size(), 8u);
  EXPECT_EQ(FileNameKey("games.zip"), FileNameKey("GAMES.ZIP"));
  // I (29h) and K (2Bh) share their top four bits: one key for both.
  EXPECT_EQ(FileNameKey("FILENAME.ZIP"), FileNameKey("FILENAME.ZKX"));
  EXPECT_NE(FileNameKey("FILENAME.ZIP"), FileNameKey("FILENAME.ZOP"));
  EXPECT_NE(FileNameKey("FILENAME.ZIP"), FileNameKey("FILENAMX.ZIP"));
}

}  // namespace
}  // namespace bf::host
