/*
 * Checks how the host's own files are found, read, shared and rewritten through a HostContext,
 * against real files on a mapped test drive. ReadHostConfig comes first in this chain: it takes
 * HOMEPATH, loads MAKEWILD.DAT and fills the directories from which the later calls build their
 * paths, so most tests start with MakeBoard. The small builders turn records into raw file bytes,
 * whole or cut short, and the tests compare what comes back byte for byte. Two rules recur: a
 * record that the file's end cuts short is completed with zeros, and a read that fails outright
 * leaves the caller's record as it was. The tests of request scopes and of the writer lock count
 * opens and waits to show when a file is read again and how long a held lock delays a count.
 */
#include "host/host_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/request_scope.h"
#include "host/upper_case.h"
#include "platform/writer_lock.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

using platform::FileCall;

// Gives the raw bytes of a record, or just its first size bytes, which is how the tests make files
// that end inside a record. A size above the record's own is cut back to it. The length is passed
// explicitly because records hold zero bytes that would otherwise end the string.
template <class Record>
std::string BytesOf(const Record& r, std::size_t size = Record::kSize) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), std::min(size, Record::kSize));
}

// Joins records with no header or separator, so record n starts at n times the record size. The
// tests rely on this when they ask for a record by its index.
template <class Record>
std::string FileOf(const std::vector<Record>& records) {
  std::string s;
  for (const Record& r : records) s += BytesOf(r);
  return s;
}

// Gives the four directories different names, so that a reader which mixes up two fields fails the
// comparison.
MakeWildConfig BoardConfig(std::uint8_t networkType = 0) {
  MakeWildConfig c;
  c.SetSysopFirstName("Ann");
  c.SetFilesDirectory("C:\\WC\\FILES\\");
  c.SetUsersDirectory("C:\\WC\\USERS\\");
  c.SetNodeDirectory("C:\\WC\\NODE\\");
  c.SetAttachDirectory("C:\\WC\\ATTACH\\");
  c.SetNetworkType(networkType);
  return c;
}

ConferenceDescRecord Conference(int n) {
  ConferenceDescRecord r;
  r.bytes.fill(0xA5);  // bytes the program does not know
  r.SetMessageDirectory("C:\\WC\\MSGS" + std::to_string(n) + "\\");
  r.SetConferenceNumber(static_cast<std::uint16_t>(n));
  r.SetMaxMessages(static_cast<std::uint16_t>(100 + n));
  return r;
}

// With allAccess, all bits are set before the name and the download limit are written over them,
// so the access bits stay on. The limit is the length of the name, 7 for FILEREQ, which gives a
// nonzero value that a cut record visibly loses.
SecurityLevelRecord Profile(const std::string& name, bool allAccess = false) {
  SecurityLevelRecord r;
  if (allAccess) r.bytes.fill(0xFF);
  r.SetName(name);
  r.SetDailyDownloads(static_cast<std::uint16_t>(name.size()));
  return r;
}

// Starts a test from a board whose configuration has already been read through the normal path, so
// the directories in host come from the file and not from the test. MakeBoard can be called again
// in one test to switch the network type.
class HostConfigTest : public testing::HostFixture {
 protected:
  // A board in C:\WC\ with MAKEWILD.DAT read.
  void MakeBoard(std::uint8_t networkType = 0) {
    drive.dir.WriteFile("WC/MAKEWILD.DAT", BytesOf(BoardConfig(networkType)));
    drive.dir.MakeDirectories("WC/NODE");
    drive.environment.Set("HOMEPATH", "C:\\WC");
    // A fatal assertion in a helper returns from the helper only; the calling test goes on after
    // recording the failure.
    ASSERT_TRUE(ReadHostConfig(host));
  }
};

// Each path and the status first get a value other than the expected one, so a field that
// ClearHostPaths skipped would show.
TEST_F(HostConfigTest, ClearHostPathsEmptiesPathsAndStatus) {
  host.homePath = "C:\\WC\\";
  host.filesDirectory = host.usersDirectory = host.nodeDirectory = host.attachDirectory = "X:\\";
  host.hostStatus = HostStatus::kAboveDaily;
  ClearHostPaths(host);
  EXPECT_EQ(host.homePath, "");
  EXPECT_EQ(host.filesDirectory + host.usersDirectory + host.nodeDirectory + host.attachDirectory, "");
  EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
}

// The limit of 67 applies to HOMEPATH as it is set, before a missing "\" is added. "C:\", 63
// letters and an X make 67 and pass, though the stored path then has 68; the same text with its
// own "\" is 68 already and counts as unset. A path that is merely wrong, such as C:\NOBOARD,
// stays in homePath even though the read fails.
TEST_F(HostConfigTest, HomePathFormsAndLimits) {
  const std::string longName(63, 'L');  // "C:\" + 63 + "\" = 67 characters
  drive.dir.WriteFile("WC/MAKEWILD.DAT", BytesOf(BoardConfig()));
  drive.dir.WriteFile(longName + "/MAKEWILD.DAT", BytesOf(BoardConfig()));
  drive.dir.WriteFile(longName + "X/MAKEWILD.DAT", BytesOf(BoardConfig()));
  // A path in the native form of the machine running the test is accepted as well; a closing "/"
  // counts as a separator, so no "\" is added after it.
  const std::string native = drive.dir.PathOf("WC");
  struct Case {
    std::optional<std::string> homepath;
    bool ok;
    std::string homePath;
  };
  const Case cases[] = {
      {"C:\\WC", true, "C:\\WC\\"},
      {"C:\\WC\\", true, "C:\\WC\\"},
      {"c:\\wc", true, "c:\\wc\\"},
      {native, true, native + "\\"},
      {native + "/", true, native + "/"},
      {"C:\\" + longName + "\\", true, "C:\\" + longName + "\\"},  // 67 characters
      {"C:\\" + longName + "X", true, "C:\\" + longName + "X\\"},  // 67, and the "\" beyond
      {"C:\\" + longName + "X\\", false, ""},                      // 68: taken as missing
      {std::nullopt, false, ""},
      {"", false, ""},
      {"C:\\NOBOARD", false, "C:\\NOBOARD\\"},  // no MAKEWILD.DAT
      {"Q:\\WC", false, "Q:\\WC\\"},            // a drive with no mapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.homepath.value_or("(unset)"));
    ClearHostPaths(host);
    if (c.homepath) {
      drive.environment.Set("HOMEPATH", *c.homepath);
    } else {
      drive.environment.Unset("HOMEPATH");
    }
    // ClearHostPaths has just set the status to success, so another value goes in here to prove
    // that ReadHostConfig itself writes the status in both outcomes.
    host.hostStatus = HostStatus::kNotFound;
    EXPECT_EQ(ReadHostConfig(host), c.ok);
    EXPECT_EQ(host.hostStatus, c.ok ? HostStatus::kSuccess : HostStatus::kNoHomePath);
    EXPECT_EQ(host.homePath, c.homePath);
    // The directories are copied from MAKEWILD.DAT and not built from the home path, so they read
    // the same for c:\wc and for the long names.
    EXPECT_EQ(host.filesDirectory, c.ok ? "C:\\WC\\FILES\\" : "");
  }
  EXPECT_EQ(ConsoleText(), "");  // the driver, not this layer, tells the operator
}

TEST_F(HostConfigTest, ReadsTheConfigurationAndItsDirectories) {
  MakeWildConfig c = BoardConfig(2);
  c.SetCrashProtection(2);
  c.SetDateFormat("dd/mm/yy");
  // A marker far from the fields set by name shows that the whole record is loaded, since the byte
  // arrays are compared below.
  c.bytes[5000] = 0x5A;
  std::string file = BytesOf(c) + std::string(100, '\x77');  // bytes after 5379 are not read
  drive.dir.WriteFile("WC/MAKEWILD.DAT", file);
  drive.environment.Set("HOMEPATH", "C:\\WC\\");
  ASSERT_TRUE(ReadHostConfig(host));
  EXPECT_EQ(host.makeWildConfig.bytes, c.bytes);
  EXPECT_EQ(host.filesDirectory, "C:\\WC\\FILES\\");
  EXPECT_EQ(host.usersDirectory, "C:\\WC\\USERS\\");
  EXPECT_EQ(host.nodeDirectory, "C:\\WC\\NODE\\");
  EXPECT_EQ(host.attachDirectory, "C:\\WC\\ATTACH\\");
  EXPECT_EQ(host.makeWildConfig.DateFormat(), "dd/mm/yy");
  // MAKEWILD.DAT is opened shared and read-only whatever the network type.
  EXPECT_EQ(engine.error.dosError, 0);
}

// A configuration of any length is accepted, even an empty one. Cut at 170 bytes, the file holds
// the users directory's length byte at 163 and six characters at 164 to 169; the length still says
// 12, so "C:\WC\" is followed by six zero characters. A length byte of 200 is held to the capacity
// of 67, giving the 12 real characters and 55 zeros.
TEST_F(HostConfigTest, ShortAndDamagedConfigurations) {
  const MakeWildConfig full = BoardConfig();
  MakeWildConfig damaged = full;
  damaged.bytes[163] = 200;  // users directory: a length byte above its 67
  const std::string users = "C:\\WC\\USERS\\";
  struct Case {
    const char* what;
    const MakeWildConfig& config;
    std::size_t size;
    std::string files, users, attach;
  };
  const Case cases[] = {
      {"empty file", full, 0, "", "", ""},
      {"ends inside the users directory", full, 170, "C:\\WC\\FILES\\", users.substr(0, 6) + std::string(6, '\0'), ""},
      {"ends before the attach directory", full, 299, "C:\\WC\\FILES\\", users, ""},
      {"whole", full, MakeWildConfig::kSize, "C:\\WC\\FILES\\", users, "C:\\WC\\ATTACH\\"},
      {"length byte above the capacity", damaged, MakeWildConfig::kSize, "C:\\WC\\FILES\\",
       users + std::string(67 - users.size(), '\0'), "C:\\WC\\ATTACH\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.dir.WriteFile("WC/MAKEWILD.DAT", BytesOf(c.config, c.size));
    drive.environment.Set("HOMEPATH", "C:\\WC");
    host.makeWildConfig.bytes.fill(0xEE);  // a second read must not keep old bytes
    ASSERT_TRUE(ReadHostConfig(host));
    EXPECT_EQ(host.filesDirectory, c.files);
    EXPECT_EQ(host.usersDirectory, c.users);
    EXPECT_EQ(host.attachDirectory, c.attach);
    // What the file held must match the source, and what lay past its end must be zero, so the
    // 0xEE fill may survive nowhere.
    EXPECT_TRUE(std::equal(host.makeWildConfig.bytes.begin(), host.makeWildConfig.bytes.begin() + long(c.size),
                           c.config.bytes.begin()));
    EXPECT_TRUE(std::all_of(host.makeWildConfig.bytes.begin() + long(c.size), host.makeWildConfig.bytes.end(),
                            [](auto b) { return b == 0; }));
  }
}

// The file exists and opens but its read fails. The outcome is the same as for a missing board:
// status kNoHomePath and no directories taken from a partly read record.
TEST_F(HostConfigTest, AConfigurationThatCannotBeReadIsNoConfiguration) {
  drive.dir.WriteFile("WC/MAKEWILD.DAT", BytesOf(BoardConfig()));
  drive.environment.Set("HOMEPATH", "C:\\WC");
  faults.Fail(FileCall::kRead, 1, platform::kDosGeneralFailure);
  EXPECT_FALSE(ReadHostConfig(host));
  EXPECT_EQ(host.hostStatus, HostStatus::kNoHomePath);
  EXPECT_EQ(host.filesDirectory, "");
}

// Conferences are numbered from 0, so ten records answer for 0 to 9, while 10 and -1 fail.
TEST_F(HostConfigTest, ConferenceDescriptions) {
  MakeBoard();
  std::vector<ConferenceDescRecord> records;
  for (int n = 0; n < 10; ++n) records.push_back(Conference(n));
  drive.dir.WriteFile("WC/CONFDESC.DAT", FileOf(records));
  for (int n : {0, 1, 9}) {
    ConferenceDescRecord r;
    ASSERT_TRUE(ReadConferenceDesc(host, n, r)) << n;
    EXPECT_EQ(r.bytes, records[static_cast<std::size_t>(n)].bytes) << n;  // unknown bytes too
    EXPECT_EQ(r.MessageDirectory(), "C:\\WC\\MSGS" + std::to_string(n) + "\\");
    EXPECT_EQ(r.MaxMessages(), 100 + n);
  }
  EXPECT_EQ(ConsoleText(), "");

  ConferenceDescRecord kept = Conference(77);
  // The messages below show 0 and not this code, because CONFDESC.DAT itself opens without error
  // and only the record is out of reach. An old error must not leak into the text the operator
  // sees.
  engine.error.Fail(isam::code::kEndOfIndex);  // left over from an earlier operation
  EXPECT_FALSE(ReadConferenceDesc(host, 10, kept));
  EXPECT_FALSE(ReadConferenceDesc(host, -1, kept));
  EXPECT_EQ(kept.bytes, Conference(77).bytes);  // a failed read changes nothing
  EXPECT_EQ(ConsoleText(),
            "Cannot open C:\\WC\\CONFDESC.DAT (0)\n"
            "Cannot open C:\\WC\\CONFDESC.DAT (0)\n");
}

// The number in brackets tells the causes apart: 9903 for a missing file, 9901 for too many open
// files. The second message is looked for on row 2 because the first one already took row 1.
TEST_F(HostConfigTest, MissingConferenceFileShowsTheOpenCode) {
  MakeBoard();
  ConferenceDescRecord r;
  EXPECT_FALSE(ReadConferenceDesc(host, 0, r));
  EXPECT_EQ(ConsoleText(), "Cannot open C:\\WC\\CONFDESC.DAT (9903)\n");
  faults.Fail(FileCall::kOpen, 1, platform::kDosTooManyOpenFiles);
  EXPECT_FALSE(ReadConferenceDesc(host, 0, r));
  EXPECT_EQ(console.RowText(2), "Cannot open C:\\WC\\CONFDESC.DAT (9901)");
}

// Record 1 would have number 1 and a maximum of 101, but both fields lie past the 560 bytes
// written, so they read as 0. Had the buffer kept data from record 0, the maximum would show as
// 100. The directory lies within the bytes present and is kept.
TEST_F(HostConfigTest, AShortLastConferenceKeepsNothingOfThePreviousRecord) {
  MakeBoard();
  ConferenceDescRecord last = Conference(1);
  drive.dir.WriteFile("WC/CONFDESC.DAT", BytesOf(Conference(0)) + BytesOf(last, 560));  // ends before 590
  ConferenceDescRecord r;
  ASSERT_TRUE(ReadConferenceDesc(host, 1, r));
  EXPECT_EQ(r.MessageDirectory(), "C:\\WC\\MSGS1\\");
  EXPECT_EQ(r.ConferenceNumber(), 0);
  EXPECT_EQ(r.MaxMessages(), 0);  // no maximum, not record 0's
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 560, r.bytes.end(), [](auto b) { return b == 0; }));
}

// Records 0 to 1000 make 1001 in the file, so index 1000 is the last readable one and 1001 is the
// first beyond the end.
TEST_F(HostConfigTest, ConferenceOneThousand) {
  MakeBoard();
  std::vector<ConferenceDescRecord> records;
  for (int n = 0; n <= 1000; ++n) records.push_back(Conference(n));
  drive.dir.WriteFile("WC/CONFDESC.DAT", FileOf(records));
  ConferenceDescRecord r;
  ASSERT_TRUE(ReadConferenceDesc(host, 1000, r));
  EXPECT_EQ(r.ConferenceNumber(), 1000);
  EXPECT_FALSE(ReadConferenceDesc(host, 1001, r));
}

TEST_F(HostConfigTest, SharingModeFollowsTheNetworkType) {
  // Seen in the open's access byte when the file is missing: 40h = deny-none.
  struct Case {
    std::uint8_t networkType;
    std::uint16_t readFunction;
    std::uint16_t writeFunction;
  };
  // None of the three data files exists here, so the opens fail and leave their function value in
  // engine.error. Types 1 and 2 add 40h to type 0's value: 3D80h becomes 3DC0h for reading and
  // 3D82h becomes 3DC2h for writing.
  for (const Case c : {Case{0, 0x3D80, 0x3D82}, Case{1, 0x3DC0, 0x3DC2}, Case{2, 0x3DC0, 0x3DC2}}) {
    SCOPED_TRACE(int(c.networkType));
    // The configuration is written and read again in each round, since the sharing mode comes from
    // the network type held in host.
    MakeBoard(c.networkType);
    ConferenceDescRecord conference;
    SecurityLevelRecord profile;
    NodeInfoRecord totals;
    EXPECT_FALSE(ReadConferenceDesc(host, 0, conference));
    EXPECT_EQ(engine.error.dosFunction, c.readFunction);
    EXPECT_FALSE(ReadNodeInfo(host, totals));
    EXPECT_EQ(engine.error.dosFunction, c.readFunction);
    EXPECT_FALSE(WCReadSec(host, profile, 1));
    EXPECT_EQ(engine.error.dosFunction, c.readFunction);
    EXPECT_FALSE(FindSecurityLevel(host, "FILEREQ", profile));
    EXPECT_EQ(engine.error.dosFunction, c.readFunction);
    // The write reports success although there is no file, so the function value in engine.error
    // is the only trace of how it was opened.
    EXPECT_TRUE(WriteNodeInfo(host, totals));
    EXPECT_EQ(engine.error.dosFunction, c.writeFunction);
  }
}

// Only the first record of NODEINFO.DAT belongs to these calls. Counting one message raises both
// the total, 41 to 42, and the counter, 9 to 10; the write must replace just that record and leave
// the 300 bytes behind it in place.
TEST_F(HostConfigTest, NodeInfoReadAndWrittenInPlace) {
  MakeBoard();
  NodeInfoRecord totals;
  totals.bytes.fill(0x3C);
  totals.SetTotalMessages(41);
  totals.SetMessageCounter(9);
  const std::string trailer(300, '\x11');  // further records of the host's
  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", BytesOf(totals) + trailer);

  NodeInfoRecord r;
  ASSERT_TRUE(ReadNodeInfo(host, r));
  EXPECT_EQ(r.bytes, totals.bytes);
  r.CountPostedMessage();
  EXPECT_TRUE(WriteNodeInfo(host, r));
  EXPECT_EQ(drive.dir.ReadFile("WC/NODE/NODEINFO.DAT"), BytesOf(r) + trailer);
  NodeInfoRecord again;
  ASSERT_TRUE(ReadNodeInfo(host, again));
  EXPECT_EQ(again.TotalMessages(), 42);
  EXPECT_EQ(again.MessageCounter(), 10);
  EXPECT_EQ(ConsoleText(), "");
}

// A file of 50 bytes is a successful read with zeros for the rest, so the total of calls survives
// and the total of messages becomes 0. An empty file is a failure instead, and the caller's record
// keeps its 0xEE bytes.
TEST_F(HostConfigTest, NodeInfoShortMissingAndUnwritable) {
  MakeBoard();
  NodeInfoRecord totals;
  totals.SetTotalCalls(5);
  totals.SetTotalMessages(7);
  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", BytesOf(totals, 50));  // ends before the messages
  NodeInfoRecord r;
  r.bytes.fill(0xEE);
  ASSERT_TRUE(ReadNodeInfo(host, r));
  EXPECT_EQ(r.TotalCalls(), 5);
  EXPECT_EQ(r.TotalMessages(), 0);
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 50, r.bytes.end(), [](auto b) { return b == 0; }));

  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", "");
  r.bytes.fill(0xEE);
  EXPECT_FALSE(ReadNodeInfo(host, r));
  EXPECT_EQ(r.bytes[0], 0xEE);
  EXPECT_EQ(ConsoleText(), "Cannot open C:\\WC\\NODE\\NODEINFO.DAT\n");

  // Writing ignores every error, and never creates the file.
  host.nodeDirectory = "C:\\WC\\NONODE\\";
  EXPECT_TRUE(WriteNodeInfo(host, r));
  EXPECT_FALSE(drive.dir.Exists("WC/NONODE/NODEINFO.DAT"));
  host.nodeDirectory = "C:\\WC\\NODE\\";
  // Here the file opens and the write itself fails. The call still returns true, the file stays
  // empty, and row 2 stays blank because the only message came from the earlier failed read.
  faults.Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_TRUE(WriteNodeInfo(host, r));
  EXPECT_EQ(drive.dir.ReadFile("WC/NODE/NODEINFO.DAT"), "");
  EXPECT_EQ(console.RowText(2), "");
}

// Nodes posting at once each count their messages in the board totals:
// with the writer lock no count is lost.
TEST_F(HostConfigTest, NodeInfoCountsOfTwoProcessesAtOnceAreAllKept) {
  // Network type 2 opens the file deny-none, so both nodes can have it open at the same time and
  // the writer lock alone keeps their updates apart.
  MakeBoard(2);
  NodeInfoRecord totals;
  totals.SetTotalMessages(1000);
  const std::string trailer(40, '\x11');
  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", BytesOf(totals) + trailer);
  constexpr int kCountsEach = 2000;
  // Each update reads the record, changes it and writes it back. If two of them overlapped, one
  // would write over the other's count and the sum would fall short of 1000 + 2 * 2000 = 5000. A
  // node stops at its first failed update and reports that through its result, which must be 0 for
  // both.
  const std::array<int, 2> nodes = RunOnTwoNodes([](HostContext& node) {
    for (int i = 0; i < kCountsEach; ++i) {
      if (!UpdateNodeInfo(node, [](NodeInfoRecord& r) { r.CountPostedMessage(); })) return false;
    }
    return true;
  });
  ASSERT_EQ(nodes, (std::array<int, 2>{0, 0}));

  NodeInfoRecord counted;
  ASSERT_TRUE(ReadNodeInfo(host, counted));
  EXPECT_EQ(counted.TotalMessages(), 1000 + 2 * kCountsEach);
  EXPECT_EQ(counted.MessageCounter(), 2 * kCountsEach);
  // Thousands of rewrites must still leave the bytes after the first record unchanged.
  EXPECT_EQ(drive.dir.ReadFile("WC/NODE/NODEINFO.DAT").value_or("").substr(NodeInfoRecord::kSize), trailer);
}

// A writer lock that another open keeps is waited for, boundedly, and the
// count is made all the same: it is never dropped.
TEST_F(HostConfigTest, NodeInfoCountIsMadeAfterTheBoundedWaitForAHeldLock) {
  MakeBoard(2);
  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", BytesOf(NodeInfoRecord{}));
  // A second handle on the same file plays the other node. It keeps the lock until it is closed
  // below, so the first update has to use up all its attempts.
  const platform::DosResult<platform::DosHandle> other =
      drive.files.Open("C:\\WC\\NODE\\NODEINFO.DAT", platform::kAccessReadWrite | platform::kShareDenyNone);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(platform::TakeWriterLock(platform, other.value).ok());

  EXPECT_TRUE(UpdateNodeInfo(host, [](NodeInfoRecord& r) { r.CountPostedMessage(); }));
  // There is a wait between attempts but none after the last, hence one wait fewer than there are
  // attempts, each of the same step.
  EXPECT_EQ(clock.Waits(), std::vector<std::uint32_t>(platform::kWriterLockAttempts - 1, platform::kWriterLockStep));
  drive.files.Close(other.value);
  NodeInfoRecord counted;
  ASSERT_TRUE(ReadNodeInfo(host, counted));
  EXPECT_EQ(counted.TotalMessages(), 1);

  // Free, it is had at once; a missing file is reported as the read is.
  EXPECT_TRUE(UpdateNodeInfo(host, [](NodeInfoRecord& r) { r.CountPostedMessage(); }));
  // The number of waits has not grown since the first update, so the second one got the lock at
  // its first attempt.
  EXPECT_EQ(clock.Waits().size(), static_cast<std::size_t>(platform::kWriterLockAttempts - 1));
  std::filesystem::remove(drive.dir.PathOf("WC/NODE/NODEINFO.DAT"));
  EXPECT_FALSE(UpdateNodeInfo(host, [](NodeInfoRecord& r) { r.CountPostedMessage(); }));
  EXPECT_EQ(ConsoleText(), "Cannot open C:\\WC\\NODE\\NODEINFO.DAT\n");
  EXPECT_FALSE(drive.dir.Exists("WC/NODE/NODEINFO.DAT"));
}

// Profiles are numbered from 1, unlike conferences: index i reads record i - 1. That makes 0 as
// invalid as -3 or 4, and each failure prints a line without an error code.
TEST_F(HostConfigTest, SecurityLevelsByIndex) {
  MakeBoard();
  const std::vector<SecurityLevelRecord> profiles = {Profile("NEW"), Profile("SYSOP", true), Profile("FILEREQ")};
  drive.dir.WriteFile("WC/SECLEVEL.DAT", FileOf(profiles));
  SecurityLevelRecord r;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(WCReadSec(host, r, i)) << i;
    EXPECT_EQ(r.bytes, profiles[static_cast<std::size_t>(i - 1)].bytes);
  }
  EXPECT_EQ(ConsoleText(), "");
  for (int i : {4, 0, -3}) EXPECT_FALSE(WCReadSec(host, r, i)) << i;
  EXPECT_EQ(r.Name(), "FILEREQ");  // unchanged by the failures
  EXPECT_EQ(ConsoleText(),
            "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT\n"
            "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT\n"
            "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT\n");
}

TEST_F(HostConfigTest, AShortLastProfileInheritsNoAccess) {
  MakeBoard();
  // FILEREQ ends after its name and 4 bytes of conference bits, behind a
  // profile with every bit set.
  SecurityLevelRecord filereq = Profile("FILEREQ");
  filereq.SetConferenceAccess(3, true);
  // Of the 35 bytes kept, the last 4 hold the bits of conferences 0 to 31. Conference 3 is
  // therefore still granted, while 40 and 1000 lie past the end and must read as denied; the
  // download limit drops from 7 to 0. The full-access profile stands in front so that any bytes
  // left over from it would show up as access.
  drive.dir.WriteFile("WC/SECLEVEL.DAT", BytesOf(Profile("SYSOP", true)) + BytesOf(filereq, 35));
  SecurityLevelRecord byIndex, byName;
  ASSERT_TRUE(WCReadSec(host, byIndex, 2));
  ASSERT_TRUE(FindSecurityLevel(host, "FILEREQ", byName));
  for (const SecurityLevelRecord* r : {&byIndex, &byName}) {
    EXPECT_EQ(r->Name(), "FILEREQ");
    EXPECT_TRUE(r->ConferenceAccess(3));
    EXPECT_FALSE(r->ConferenceAccess(40));
    EXPECT_FALSE(r->ConferenceAccess(1000));
    EXPECT_FALSE(r->FileAreaAccess(0));
    EXPECT_EQ(r->DailyDownloads(), 0);
  }
}

// Only the name asked for is put in upper case; the stored name is compared as it stands and over
// its whole length. So "filereq" finds FILEREQ, but "FILE" and "FILEREQ " with a trailing space do
// not. The second FILEREQ has every access bit set, which would give it away if the search
// returned it.
TEST_F(HostConfigTest, FindSecurityLevelByUpperCasedName) {
  MakeBoard();
  drive.dir.WriteFile("WC/SECLEVEL.DAT", FileOf(std::vector{Profile("NEW"), Profile("sysop"), Profile("FILEREQ"),
                                                            Profile("FILEREQ", true)}));
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"FILEREQ", true}, {"filereq", true}, {"FileReq", true}, {"NEW", true},
                        {"sysop", false},  // stored in lower case: never found
                        {"SYSOP", false},  {"FILE", false},   {"", false},       {"FILEREQ ", false}};
  for (const Case& c : cases) {
    SecurityLevelRecord r;
    EXPECT_EQ(FindSecurityLevel(host, c.name, r), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(r.Name(), UpperCase(c.name));
    }
  }
  SecurityLevelRecord first;
  ASSERT_TRUE(FindSecurityLevel(host, "filereq", first));
  EXPECT_FALSE(first.ConferenceAccess(0));  // the first of two equal names
  EXPECT_EQ(ConsoleText(), "");
}

// A lookup by name fails silently, whether the file is missing or empty. The single line on the
// console comes from WCReadSec, which does report its failure.
TEST_F(HostConfigTest, FindSecurityLevelInAMissingOrEmptyFile) {
  MakeBoard();
  SecurityLevelRecord r;
  EXPECT_FALSE(FindSecurityLevel(host, "FILEREQ", r));
  drive.dir.WriteFile("WC/SECLEVEL.DAT", "");
  EXPECT_FALSE(FindSecurityLevel(host, "FILEREQ", r));
  EXPECT_FALSE(WCReadSec(host, r, 1));
  EXPECT_EQ(ConsoleText(), "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT\n");
}

// Inside a request's scope every profile lookup answers from one read of
// SECLEVEL.DAT, exactly as each lookup's own read would; the next scope
// reads the file again. A file too big to share, or one that cannot be
// opened, is read at each lookup as without a scope.
TEST_F(HostConfigTest, TheLookupsOfARequestShareOneReadOfTheProfiles) {
  MakeBoard();
  // 41 profiles: more than one read's worth; the last one short.
  std::vector<SecurityLevelRecord> profiles = {Profile("NEW"), Profile("sysop"), Profile("FILEREQ", true)};
  for (int i = 0; i < 37; ++i) profiles.push_back(Profile("LEVEL" + std::to_string(i)));
  // With NEW, sysop, the first FILEREQ and LEVEL0 to LEVEL36 this makes 41 whole records, and 40
  // bytes of LAST follow. This second FILEREQ has no access bits set, so an answer taken from it
  // would differ from the first.
  profiles.push_back(Profile("FILEREQ"));
  const std::string file = FileOf(profiles) + BytesOf(Profile("LAST"), 40);
  drive.dir.WriteFile("WC/SECLEVEL.DAT", file);
  const char* const names[] = {"FILEREQ", "filereq", "NEW", "sysop", "SYSOP", "LEVEL35", "LAST", "", "NONE"};
  // Collects the outcome and the record's bytes for each name, starting from a fresh record each
  // time, so that the comparison also covers what a lookup leaves behind when it finds nothing.
  const auto lookUpAll = [&] {
    std::vector<std::pair<SecurityLevelLookup, std::string>> answers;
    for (const char* name : names) {
      SecurityLevelRecord r;
      const SecurityLevelLookup found = LookUpSecurityLevel(host, name, r);
      answers.emplace_back(found, BytesOf(r));
    }
    return answers;
  };
  // The answers without a scope are the reference that the shared read must reproduce exactly.
  const auto alone = lookUpAll();
  EXPECT_EQ(alone[0].second, BytesOf(Profile("FILEREQ", true)));  // the first of two equal names
  EXPECT_EQ(alone[6].second, BytesOf(Profile("LAST"), 40) + std::string(SecurityLevelRecord::kSize - 40, '\0'));
  {
    const RequestScope scope(host);
    // Sets the call counts back, so the one open counted below stands for all nine lookups.
    faults.Reset();
    EXPECT_EQ(lookUpAll(), alone);
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 1u);
  }

  // The next request sees the file as it is now.
  drive.dir.WriteFile("WC/SECLEVEL.DAT", FileOf(std::vector{Profile("NONE")}));
  {
    // The file was replaced between the scopes. NONE, which was absent before, is now found and
    // FILEREQ is gone, so nothing was carried over from the first scope.
    const RequestScope scope(host);
    SecurityLevelRecord r;
    EXPECT_EQ(LookUpSecurityLevel(host, "NONE", r), SecurityLevelLookup::kFound);
    EXPECT_EQ(LookUpSecurityLevel(host, "FILEREQ", r), SecurityLevelLookup::kNotFound);
  }

  // Too big to share: each lookup reads it, and still finds the last one.
  std::vector<SecurityLevelRecord> many(1000, Profile("MANY"));
  many.push_back(Profile("BEYOND"));
  drive.dir.WriteFile("WC/SECLEVEL.DAT", FileOf(many));
  {
    const RequestScope scope(host);
    faults.Reset();
    SecurityLevelRecord r;
    EXPECT_EQ(LookUpSecurityLevel(host, "BEYOND", r), SecurityLevelLookup::kFound);
    EXPECT_EQ(LookUpSecurityLevel(host, "MANY", r), SecurityLevelLookup::kFound);
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 3u);  // the whole read tried once, then each lookup's
  }

  // Missing: every lookup of the scope says so, and finds it once it is back.
  std::filesystem::remove(drive.dir.PathOf("WC/SECLEVEL.DAT"));
  {
    // A failed open is not remembered: as soon as the file is back, a lookup in the same scope
    // finds its profile.
    const RequestScope scope(host);
    SecurityLevelRecord r;
    EXPECT_EQ(LookUpSecurityLevel(host, "NEW", r), SecurityLevelLookup::kCannotOpen);
    EXPECT_EQ(LookUpSecurityLevel(host, "NEW", r), SecurityLevelLookup::kCannotOpen);
    drive.dir.WriteFile("WC/SECLEVEL.DAT", file);
    EXPECT_EQ(LookUpSecurityLevel(host, "NEW", r), SecurityLevelLookup::kFound);
  }
  EXPECT_EQ(ConsoleText(), "");
}

// Inside a request's scope the conference's CONFDESC.DAT record is read
// once for the claim and the reply; another conference, a record that
// cannot be read and the next scope read the file again.
TEST_F(HostConfigTest, ARequestReadsItsConferenceRecordOnce) {
  MakeBoard();
  drive.dir.WriteFile("WC/CONFDESC.DAT", FileOf(std::vector{Conference(0), Conference(1)}));
  ConferenceDescRecord r;
  {
    const RequestScope scope(host);
    faults.Reset();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ReadConferenceDesc(host, 1, r));
      EXPECT_EQ(r.bytes, Conference(1).bytes);
    }
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 1u);
    {
      // A nested scope uses the record the outer one holds, and its end must not discard it; the
      // open count is still 1 after the read that follows.
      const RequestScope inner(host);  // the outer scope's
      ASSERT_TRUE(ReadConferenceDesc(host, 1, r));
    }
    ASSERT_TRUE(ReadConferenceDesc(host, 1, r));
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 1u);
    ASSERT_TRUE(ReadConferenceDesc(host, 0, r));
    EXPECT_EQ(r.bytes, Conference(0).bytes);
    EXPECT_FALSE(ReadConferenceDesc(host, 5, r));
    EXPECT_FALSE(ReadConferenceDesc(host, 5, r));
    // The first read of conference 1, the read of conference 0 and the two failed reads of
    // conference 5 make four opens. A failure is tried again each time.
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 4u);
  }
  drive.dir.WriteFile("WC/CONFDESC.DAT", FileOf(std::vector{Conference(7), Conference(8)}));
  const RequestScope next(host);
  ASSERT_TRUE(ReadConferenceDesc(host, 1, r));
  // Index 1 selects by position, so it now gives the record built as Conference(8); the old
  // Conference(1) would mean the previous scope's copy was still in use.
  EXPECT_EQ(r.bytes, Conference(8).bytes);
}

TEST_F(HostConfigTest, FilesAreClosedOnEveryPath) {
  MakeBoard(2);
  std::vector<ConferenceDescRecord> conferences = {Conference(0)};
  drive.dir.WriteFile("WC/CONFDESC.DAT", FileOf(conferences));
  drive.dir.WriteFile("WC/SECLEVEL.DAT", FileOf(std::vector{Profile("NEW")}));
  drive.dir.WriteFile("WC/NODE/NODEINFO.DAT", BytesOf(NodeInfoRecord{}));
  // Drops the calls counted while the board was set up, so that only the eight calls below are
  // compared.
  faults.Reset();
  ConferenceDescRecord c;
  SecurityLevelRecord s;
  NodeInfoRecord n;
  ReadConferenceDesc(host, 0, c);
  // Conference 5, profile 2 and the name NONE do not exist in files that do, so these calls fail
  // after the open. With no request scope each of the eight calls opens its file once, and the
  // equal number of closes shows that the failing ones release their handles too.
  ReadConferenceDesc(host, 5, c);
  WCReadSec(host, s, 1);
  WCReadSec(host, s, 2);
  FindSecurityLevel(host, "NEW", s);
  FindSecurityLevel(host, "NONE", s);
  ReadNodeInfo(host, n);
  WriteNodeInfo(host, n);
  EXPECT_EQ(faults.Calls(FileCall::kOpen), 8u);
  EXPECT_EQ(faults.Calls(FileCall::kClose), 8u);
}

}  // namespace
}  // namespace bf::host
