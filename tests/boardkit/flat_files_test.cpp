/*
 * Writes the flat data files of a small sample board onto the test drive and reads them back with
 * the host's own readers, so that each side checks the other. The fixture makes the directories
 * and sets HOMEPATH first; the tests then write through faults and read through host, and both
 * reach the same drive. Later tests look at record bytes directly, at a file of 1001 records, and
 * at the error code that comes back when a write or an open fails.
 */
#include "boardkit/flat_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/support/host_fixture.h"

namespace bf::boardkit {
namespace {

using platform::FileCall;

FlatFilesDescription SampleBoard() {
  FlatFilesDescription d;
  d.config.versionText = "4.10";
  d.config.sysopFirstName = "Ann";
  d.config.sysopLastName = "Smith";
  d.config.boardName = "The Moon BBS";
  d.config.filesDirectory = "C:\\WC\\FILES\\";
  d.config.usersDirectory = "C:\\WC\\USERS\\";
  d.config.nodeDirectory = "C:\\WC\\NODE\\";
  d.config.attachDirectory = "C:\\WC\\ATTACH\\";
  d.config.networkType = 2;
  // The value 2 is what JournalMode() must later report as true.
  d.config.crashProtection = 2;
  d.config.dateFormat = "dd/mm/yyyy";
  d.config.timeFormat = "hh:mm";
  // The first two leave their number out and take their position, so the second reads back as 1.
  // The third keeps its own number, 77, although it stands at position 2.
  d.conferences = {{"C:\\WC\\MSGS\\", 0, std::nullopt},
                   {"C:\\WC\\MAIL\\", 250, std::nullopt},
                   {"C:\\WC\\MSGS\\", 10, std::uint16_t{77}}};
  d.totals = {1234, 56, 789, 1000, 4321};
  // The numbers go by position: for SYSOP, ratio handling 1, download ratio 10, 500 daily
  // downloads and 65535 daily kilobytes. The last is the largest 16-bit value and would come back
  // as -1 if read as signed.
  d.profiles = {{"NEW", {0}, {1}, 2, 5, 3, 100},
                {"FILEREQ", {0, 2, 8, 1000}, {}, 0, 0, 0, 0},
                {"SYSOP", {0, 1, 2}, {0, 1, 2, 3295}, 1, 10, 500, 65535}};
  return d;
}

class FlatFilesTest : public host::testing::HostFixture {
 protected:
  void SetUp() override {
    drive.dir.MakeDirectories("WC/NODE");
    drive.environment.Set("HOMEPATH", "C:\\WC\\");
  }
};

TEST_F(FlatFilesTest, WrittenBoardReadsBackThroughTheHostLayer) {
  const FlatFilesDescription d = SampleBoard();
  ASSERT_TRUE(WriteFlatFiles(faults, "C:\\WC\\", d).ok());
  EXPECT_EQ(drive.dir.ReadFile("WC/MAKEWILD.DAT")->size(), 5379u);
  EXPECT_EQ(drive.dir.ReadFile("WC/CONFDESC.DAT")->size(), 3u * 600);
  EXPECT_EQ(drive.dir.ReadFile("WC/SECLEVEL.DAT")->size(), 3u * 592);
  EXPECT_EQ(drive.dir.ReadFile("WC/NODE/NODEINFO.DAT")->size(), 238u);

  ASSERT_TRUE(host::ReadHostConfig(host));
  const host::MakeWildConfig& c = host.makeWildConfig;
  EXPECT_EQ(c.VersionText(), "4.10");
  EXPECT_EQ(c.SysopFirstName(), "Ann");
  EXPECT_EQ(c.SysopLastName(), "Smith");
  EXPECT_EQ(c.BoardName(), "The Moon BBS");
  EXPECT_EQ(host.filesDirectory, "C:\\WC\\FILES\\");
  EXPECT_EQ(host.usersDirectory, "C:\\WC\\USERS\\");
  EXPECT_EQ(host.nodeDirectory, "C:\\WC\\NODE\\");
  EXPECT_EQ(host.attachDirectory, "C:\\WC\\ATTACH\\");
  EXPECT_EQ(c.NetworkType(), 2);
  EXPECT_TRUE(c.JournalMode());
  EXPECT_EQ(c.DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(c.TimeFormat(), "hh:mm");

  host::ConferenceDescRecord conference;
  ASSERT_TRUE(host::ReadConferenceDesc(host, 1, conference));
  EXPECT_EQ(conference.MessageDirectory(), "C:\\WC\\MAIL\\");
  EXPECT_EQ(conference.ConferenceNumber(), 1);
  EXPECT_EQ(conference.MaxMessages(), 250);
  ASSERT_TRUE(host::ReadConferenceDesc(host, 2, conference));
  EXPECT_EQ(conference.ConferenceNumber(), 77);
  // Positions count from 0, so 3 lies just past the last of the three records; this failed read
  // prints the console line compared at the end.
  EXPECT_FALSE(host::ReadConferenceDesc(host, 3, conference));

  host::NodeInfoRecord totals;
  ASSERT_TRUE(host::ReadNodeInfo(host, totals));
  EXPECT_EQ(totals.TotalCalls(), 1234);
  EXPECT_EQ(totals.TotalUsers(), 56);
  EXPECT_EQ(totals.TotalFiles(), 789);
  EXPECT_EQ(totals.TotalMessages(), 1000);
  EXPECT_EQ(totals.MessageCounter(), 4321);

  host::SecurityLevelRecord profile;
  // Profiles count from 1 here, unlike the conferences above: 2 is FILEREQ, the second.
  ASSERT_TRUE(host::WCReadSec(host, profile, 2));
  EXPECT_EQ(profile.Name(), "FILEREQ");
  // Goes through every number from 0 to 1000, so a bit set in the wrong place shows up as well as
  // a missing one.
  for (int n = 0; n <= 1000; ++n) EXPECT_EQ(profile.ConferenceAccess(n), n == 0 || n == 2 || n == 8 || n == 1000);
  ASSERT_TRUE(host::FindSecurityLevel(host, "sysop", profile));
  EXPECT_TRUE(profile.FileAreaAccess(3295));
  EXPECT_FALSE(profile.FileAreaAccess(4));
  EXPECT_EQ(profile.RatioHandlingValue(), 1);
  EXPECT_EQ(profile.DownloadRatio(), 10);
  EXPECT_EQ(profile.DailyDownloads(), 500);
  EXPECT_EQ(profile.DailyKilobytes(), 65535);
  ASSERT_TRUE(host::FindSecurityLevel(host, "NEW", profile));
  EXPECT_EQ(profile.RatioHandlingValue(), 2);
  EXPECT_EQ(profile.DailyKilobytes(), 100);
  EXPECT_EQ(ConsoleText(), "Cannot open C:\\WC\\CONFDESC.DAT (0)\n");  // conference 3 only
}

TEST_F(FlatFilesTest, OnlyTheNamedFieldsAreWritten) {
  FlatFilesDescription d;  // defaults and empty strings
  d.config.sysopFirstName = "";
  d.config.boardName = "";
  d.config.versionText = "";
  d.config.dateFormat = "";
  d.config.timeFormat = "";
  const host::MakeWildConfig c = MakeHostConfig(d.config);
  EXPECT_TRUE(std::all_of(c.bytes.begin(), c.bytes.end(), [](auto b) { return b == 0; }));
  const host::SecurityLevelRecord s = MakeSecurityLevel({"X", {1000}, {}, 0, 0, 0, 0});
  int set = 0;
  for (auto b : s.bytes) set += b != 0;
  EXPECT_EQ(set, 3);  // length byte, "X", conference 1000's bit
  // 1000 is 125 * 8 + 0, so the bit is bit 0 of byte 125 of the conference map; at byte 156 of the
  // record this puts the map's start at byte 31.
  EXPECT_EQ(s.bytes[156], 0x01);
}

TEST_F(FlatFilesTest, LargeFilesAreWrittenWhole) {
  // 1001 records of 600 bytes make 600,600 bytes, so a byte count kept in 16 bits would cut the
  // file short.
  std::vector<ConferenceDescription> conferences(1001, ConferenceDescription{"C:\\WC\\MSGS\\", 5, std::nullopt});
  ASSERT_TRUE(WriteConfDescFile(faults, "C:\\WC\\CONFDESC.DAT", conferences).ok());
  EXPECT_EQ(drive.dir.ReadFile("WC/CONFDESC.DAT")->size(), 1001u * 600);
  // A zero-filled file of the full record size is enough for ReadHostConfig to succeed.
  drive.dir.WriteFile("WC/MAKEWILD.DAT", std::string(5379, '\0'));
  ASSERT_TRUE(host::ReadHostConfig(host));
  host::ConferenceDescRecord r;
  ASSERT_TRUE(host::ReadConferenceDesc(host, 1000, r));
  EXPECT_EQ(r.ConferenceNumber(), 1000);
}

TEST_F(FlatFilesTest, WriteFailuresAreReported) {
  const FlatFilesDescription d = SampleBoard();
  EXPECT_EQ(WriteFlatFiles(faults, "C:\\NODIR\\", d).error, platform::kDosPathNotFound);
  faults.FillDisk(1, 100);
  EXPECT_EQ(WriteMakeWildFile(faults, "C:\\WC\\MAKEWILD.DAT", d.config).error, platform::kDosWriteFault);
  faults.Reset();
  faults.Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_EQ(WriteNodeInfoFile(faults, "C:\\WC\\NODE\\NODEINFO.DAT", d.totals).error, platform::kDosAccessDenied);
  EXPECT_EQ(faults.Calls(FileCall::kOpen), faults.Calls(FileCall::kClose));  // closed after a failure
  // Reset also clears the call counts, so the three opens counted below belong to the last write
  // alone.
  faults.Reset();
  faults.Fail(FileCall::kOpen, 3, platform::kDosAccessDenied);  // the third file: SECLEVEL.DAT
  EXPECT_EQ(WriteFlatFiles(faults, "C:\\WC\\", d).error, platform::kDosAccessDenied);
  EXPECT_EQ(faults.Calls(FileCall::kOpen), 3u);  // NODEINFO.DAT was not tried
}

}  // namespace
}  // namespace bf::boardkit
