// FILEAREA.DAT: the directory fields, their ";" lists, and reading an
// area's record.
#include "host/file_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace bf::host {
namespace {

using Directories = std::vector<std::string>;

TEST(FileAreaRecord, DirectoryFieldsAndTheirLists) {
  struct Case {
    std::string field;
    Directories directories;
  };
  // A field is split at each ";" and empty pieces are dropped. The pieces are not completed:
  // "D:\B" stays without its final backslash.
  const std::vector<Case> cases = {
      {"", {}},
      {"C:\\FILES\\", {"C:\\FILES\\"}},
      {"C:\\A\\;D:\\B;E:", {"C:\\A\\", "D:\\B", "E:"}},
      {";C:\\A\\;;D:\\B\\;", {"C:\\A\\", "D:\\B\\"}},
      {";", {}},
      {"C:\\..\\UP\\", {"C:\\..\\UP\\"}},  // the sysop's data, used as written
  };
  for (const Case& c : cases) {
    FileAreaRecord r;
    r.SetDirectoryField(2, c.field);
    EXPECT_EQ(r.DirectoryField(2), c.field);
    EXPECT_EQ(r.Directories(2), c.directories) << c.field;
    // Only field 2 was set, so its list must not show up under another field.
    EXPECT_EQ(r.Directories(0), Directories{});
  }
}

TEST(FileAreaRecord, FieldsAtTheirOffsets) {
  FileAreaRecord r;
  r.bytes.fill(0xEE);
  for (int i = 0; i < 4; ++i) r.SetDirectoryField(i, std::string("D").append(std::to_string(i)));
  // Each field is a length byte and 67 characters, 68 bytes in all, so the lengths lie at 31, 99,
  // 167 and 235. Here the length is that of "D0".
  EXPECT_EQ(r.bytes[31], 2);
  EXPECT_EQ(r.bytes[32], 'D');
  EXPECT_EQ(r.bytes[99], 2);
  EXPECT_EQ(r.bytes[167], 2);
  EXPECT_EQ(r.bytes[235], 2);
  EXPECT_EQ(r.bytes[236], 'D');
  EXPECT_EQ(r.bytes[237], '3');
  EXPECT_EQ(r.bytes[0], 0xEE) << "the area's own bytes are carried";
  EXPECT_EQ(r.bytes[302], 0xEE);

  // 80 characters are cut to 67, which fill bytes 236 to 302.
  r.SetDirectoryField(3, std::string(80, 'X'));
  EXPECT_EQ(r.DirectoryField(3).size(), 67u);
  EXPECT_EQ(r.bytes[302], 'X');  // the last field runs to the end of the record
  // A stored length above 67 is read as 67, so the text cannot run past the record.
  r.bytes[235] = 0xFF;
  EXPECT_EQ(r.DirectoryField(3).size(), 67u);
  EXPECT_EQ(r.DirectoryField(4), "");
  EXPECT_EQ(r.DirectoryField(-1), "");
  // Only fields 0 to 3 exist; writing another changes nothing, and reading one gives empty text.
  r.SetDirectoryField(4, "ignored");
  EXPECT_EQ(r.bytes[302], 'X');
}

class ReadFileAreaTest : public testing::HostFixture {
 protected:
  void SetUp() override { host.homePath = "C:\\WC\\"; }

  // The filler makes leftovers visible: a length byte of 0x11 would give a later field 17
  // characters.
  static std::string Area(const std::string& firstDirectory) {
    FileAreaRecord r;
    r.bytes.fill(0x11);
    r.SetDirectoryField(0, firstDirectory);
    return std::string(r.bytes.begin(), r.bytes.end());
  }
};

TEST_F(ReadFileAreaTest, RecordsFromOne) {
  // Three records, the last one cut short after its first directory.
  const std::string third = Area("C:\\THREE\\").substr(0, 50);
  // The first directory ends at byte 40, so the 50 bytes kept of the third record hold it whole
  // but stop before the second field's length at 99.
  drive.dir.WriteFile("WC/FILEAREA.DAT", Area("C:\\ONE\\") + Area("C:\\TWO\\") + third);

  FileAreaRecord r;
  ASSERT_TRUE(ReadFileArea(host, 1, r));
  EXPECT_EQ(r.DirectoryField(0), "C:\\ONE\\");
  ASSERT_TRUE(ReadFileArea(host, 2, r));
  EXPECT_EQ(r.DirectoryField(0), "C:\\TWO\\");
  ASSERT_TRUE(ReadFileArea(host, 3, r));
  EXPECT_EQ(r.DirectoryField(0), "C:\\THREE\\");
  EXPECT_EQ(r.DirectoryField(1), "") << "the missing bytes are 0, not the previous record's";
  EXPECT_EQ(r.bytes[302], 0);

  const FileAreaRecord kept = r;
  // Records count from 1, so 0 is outside as well as 4. A failed read leaves the caller's record
  // as it was.
  for (const std::uint16_t outside : {0, 4, 65535}) {
    EXPECT_FALSE(ReadFileArea(host, outside, r)) << outside;
    EXPECT_EQ(r.bytes, kept.bytes);
  }
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ReadFileAreaTest, MissingFileReadsNothing) {
  FileAreaRecord r;
  EXPECT_FALSE(ReadFileArea(host, 1, r));
  // The reader itself prints nothing when it fails.
  EXPECT_EQ(ConsoleText(), "");
}

}  // namespace
}  // namespace bf::host
