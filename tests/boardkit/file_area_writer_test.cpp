/*
 * Writes file area records to a temporary drive and reads them back through the host layer, so
 * writer and reader are held to one layout. Injected open and disk-space faults then show that the
 * writer hands back the DOS error.
 */
#include "boardkit/file_area_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_area.h"
#include "host/support/host_fixture.h"

namespace bf::boardkit {
namespace {

using platform::FileCall;

class FileAreaWriterTest : public host::testing::HostFixture {
 protected:
  void SetUp() override {
    drive.dir.MakeDirectories("WC");
    host.homePath = "C:\\WC\\";
  }
};

TEST_F(FileAreaWriterTest, AreasReadBackThroughTheHostLayer) {
  const std::vector<FileAreaDescription> areas = {
      {{"C:\\FILES\\GAMES\\", "", "", ""}},
      {{"", "C:\\A\\;C:\\B\\", "", "D:\\CDROM\\"}},
      {{std::string(70, 'X'), "", "", ""}},
  };
  ASSERT_TRUE(WriteFileAreaFile(faults, "C:\\WC\\FILEAREA.DAT", areas).ok());
  // A record is 303 bytes whatever its fields hold, so three areas make 909.
  EXPECT_EQ(drive.dir.ReadFile("WC/FILEAREA.DAT")->size(), 3u * 303);

  host::FileAreaRecord r;
  ASSERT_TRUE(host::ReadFileArea(host, 1, r));
  EXPECT_EQ(r.Directories(0), std::vector<std::string>{"C:\\FILES\\GAMES\\"});
  EXPECT_EQ(r.bytes[0], 0) << "bytes the host layer does not name are 0";
  ASSERT_TRUE(host::ReadFileArea(host, 2, r));
  EXPECT_EQ(r.Directories(0), std::vector<std::string>{});
  EXPECT_EQ(r.Directories(1), (std::vector<std::string>{"C:\\A\\", "C:\\B\\"}));
  EXPECT_EQ(r.DirectoryField(3), "D:\\CDROM\\");
  ASSERT_TRUE(host::ReadFileArea(host, 3, r));
  // The writer cuts 70 letters to the field's 67 and still succeeds; CreateBoard refuses such a
  // path beforehand.
  EXPECT_EQ(r.DirectoryField(0), std::string(67, 'X'));
  // Three areas were written, so number 4 lies past the end.
  EXPECT_FALSE(host::ReadFileArea(host, 4, r));
}

TEST_F(FileAreaWriterTest, WriteFailuresAreReported) {
  const std::vector<FileAreaDescription> areas(2);
  faults.Fail(FileCall::kOpen, 1, platform::kDosAccessDenied);
  EXPECT_EQ(WriteFileAreaFile(faults, "C:\\WC\\FILEAREA.DAT", areas).error, platform::kDosAccessDenied);
  // Two areas need 606 bytes against the 100 given here.
  faults.FillDisk(1, 100);
  EXPECT_EQ(WriteFileAreaFile(faults, "C:\\WC\\FILEAREA.DAT", areas).error, platform::kDosWriteFault);
}

}  // namespace
}  // namespace bf::boardkit
