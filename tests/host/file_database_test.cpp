// The file database operations, the file lookup on disk and the area
// access test, on a board whose ALLFILES the engine wrote.
#include "host/file_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/file_area.h"
#include "host/security_level.h"
#include "host/upper_case.h"
#include "isam/engine_api.h"
#include "support/current_directory_guard.h"
#include "support/fault_loop.h"
#include "support/host_databases.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

using platform::FileCall;
using testing::DataSetContents;
using testing::FileEntry;

constexpr std::string_view kFiles = "C:\\WC\\FILES\\ALLFILES";
constexpr std::int32_t kRecordLength = 400;  // the host's, longer than the fields used

FileRecord File(const std::string& name, std::uint16_t area, std::size_t length = kRecordLength) {
  FileRecord f(length);
  for (std::size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);  // host bytes
  f.SetName(name);
  f.SetArea(area);
  f.SetSize(5000);
  f.SetDescription("About " + name);
  f.SetDownloads(10);
  return f;
}

class FileDatabaseTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    host.homePath = "C:\\WC\\";
    host.filesDirectory = "C:\\WC\\FILES\\";
    drive.dir.MakeDirectories("WC/FILES");
  }

  void WriteFiles(const std::vector<FileRecord>& files, std::int32_t recordLength = kRecordLength) {
    std::vector<testing::StoredRecord> records;
    for (const FileRecord& f : files) records.push_back(FileEntry(f));
    ASSERT_TRUE(testing::WriteDataSet(engine, kFiles, recordLength, testing::kFileKeySpecs, records));
  }

  // The board's files, in this order (record numbers from 1). FILENAME.ZIP
  // and FILENAME.ZKX share their key.
  void WriteBoardFiles() {
    WriteFiles({File("GAMES.ZIP", 1), File("FILENAME.ZIP", 2), File("FILENAME.ZKX", 2), File("DOCS.TXT", 3),
                File("ZERO.ZIP", 0), File("FAR.ZIP", 9), File("CURDIR.ZIP", 1), File("TOOLONGNAME1", 1),
                File("*.ZIP", 1), File("NOWHERE.ZIP", 1), File("DIRNAME.ZIP", 1)});
  }

  DataSetContents Files() { return testing::ReadDataSet(engine, kFiles); }
};

TEST_F(FileDatabaseTest, LoadFileRecordFindsOnlyTheExactName) {
  WriteBoardFiles();
  struct Case {
    std::string asked;
    std::string found;  // empty: not found
  };
  const std::vector<Case> cases = {
      {"GAMES.ZIP", "GAMES.ZIP"},
      {"games.zip", "GAMES.ZIP"},
      {"FILENAME.ZIP", "FILENAME.ZIP"},
      {"FILENAME.ZKX", "FILENAME.ZKX"},  // second under the shared key
      {"FILENAME.ZJX", ""},              // the same key, no such name
      {"GAMES.ZI", ""},
      {"NOPE.ZIP", ""},
      {"ZZZZ.ZIP", ""},  // beyond the last key
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    host.hostStatus = HostStatus::kAboveDaily;
    FileRecord file;
    file.SetName("UNTOUCHED");
    const bool found = LoadFileRecord(host, c.asked, file);
    testing::ExpectLookupOutcome(host, found, !c.found.empty());
    if (found) {
      EXPECT_EQ(file.bytes, File(c.found, c.found == "GAMES.ZIP" ? 1 : 2).bytes) << "the whole record, as stored";
    } else {
      EXPECT_EQ(file.Name(), "UNTOUCHED");
    }
  }
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_TRUE(clock.Waits().empty());
}

TEST_F(FileDatabaseTest, TheRecordLengthIsTheDatabases) {
  for (const std::int32_t length : {static_cast<std::int32_t>(FileRecord::kFieldsSize), std::int32_t{1024}}) {
    SCOPED_TRACE(length);
    WriteFiles({File("GAMES.ZIP", 1, static_cast<std::size_t>(length))}, static_cast<std::int32_t>(length));
    FileRecord file;
    ASSERT_TRUE(LoadFileRecord(host, "GAMES.ZIP", file));
    EXPECT_EQ(file.bytes.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(file.bytes, File("GAMES.ZIP", 1, static_cast<std::size_t>(length)).bytes);
  }
}

TEST_F(FileDatabaseTest, WithoutADatabaseNothingIsFound) {
  FileRecord file;
  EXPECT_FALSE(LoadFileRecord(host, "GAMES.ZIP", file));
  EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
  host.hostStatus = HostStatus::kSuccess;
  EXPECT_FALSE(SaveFileRecord(host, "GAMES.ZIP", File("GAMES.ZIP", 1)));
  EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
  ExpectBracketClosed();
}

// The save writes over the record that stores the name, and over nothing
// else: not the first record under a shared key, not a record that was
// never there.
TEST_F(FileDatabaseTest, SaveFileRecordWritesOnlyTheRecordOfThatName) {
  struct Case {
    std::string name;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"GAMES.ZIP", true}, {"filename.zkx", true}, {"FILENAME.ZIP", true}, {"FILENAME.ZJX", false}, {"NOPE.ZIP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoardFiles();
    const DataSetContents before = Files();
    FileRecord file = File(UpperCase(c.name), 2);
    file.SetDownloads(11);
    host.hostStatus = HostStatus::kSuccess;
    EXPECT_EQ(SaveFileRecord(host, c.name, file), c.saved);
    EXPECT_EQ(host.hostStatus, c.saved ? HostStatus::kSuccess : HostStatus::kNotFound);
    ExpectBracketClosed();

    testing::ExpectOnlyRecordWritten(before, Files(), c.saved ? std::optional(file.bytes) : std::nullopt);
  }
}

// The count of a download is read, changed and written in one bracket,
// over the record of that name only.
TEST_F(FileDatabaseTest, UpdateFileRecordChangesTheRecordOfThatNameInOneBracket) {
  struct Case {
    std::string name;
    bool updated;
  };
  const std::vector<Case> cases = {{"filename.zkx", true}, {"GAMES.ZIP", true}, {"FILENAME.ZJX", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoardFiles();
    const DataSetContents before = Files();
    FileRecord expected;
    const std::uint32_t opensBeforeLoad = faults.Calls(FileCall::kOpen);
    ASSERT_EQ(LoadFileRecord(host, c.name, expected), c.updated);
    const std::uint32_t bracketOpens = faults.Calls(FileCall::kOpen) - opensBeforeLoad;
    expected.SetDownloads(static_cast<std::uint16_t>(expected.Downloads() + 1));
    const std::uint32_t opensBefore = faults.Calls(FileCall::kOpen);
    host.hostStatus = HostStatus::kSuccess;
    EXPECT_EQ(UpdateFileRecord(host, c.name,
                               [](FileRecord& f) { f.SetDownloads(static_cast<std::uint16_t>(f.Downloads() + 1)); }),
              c.updated);
    EXPECT_EQ(host.hostStatus, c.updated ? HostStatus::kSuccess : HostStatus::kNotFound);
    ExpectBracketClosed();
    // The data set opened once, as for one load: no other node can write in between.
    EXPECT_EQ(faults.Calls(FileCall::kOpen) - opensBefore, bracketOpens);
    testing::ExpectOnlyRecordWritten(before, Files(), c.updated ? std::optional(expected.bytes) : std::nullopt);
  }
}

// Two nodes of a networked board counting downloads of one file at once:
// each count is made under the write lock in one bracket, none is lost.
TEST_F(FileDatabaseTest, TwoNodesCountingOneFileAtOnceLoseNoCount) {
  constexpr int kCountsEach = 400;
  WriteBoardFiles();
  host.makeWildConfig.SetNetworkType(2);
  const std::array<int, 2> nodes = RunOnTwoNodes([](HostContext& node) {
    for (int i = 0; i < kCountsEach; ++i) {
      const bool counted = UpdateFileRecord(
          node, "GAMES.ZIP", [](FileRecord& f) { f.SetDownloads(static_cast<std::uint16_t>(f.Downloads() + 1)); });
      if (!counted) return false;
    }
    return true;
  });
  EXPECT_EQ(nodes, (std::array<int, 2>{0, 0}));

  FileRecord counted;
  ASSERT_TRUE(LoadFileRecord(host, "GAMES.ZIP", counted));
  EXPECT_EQ(counted.Downloads(), 10 + 2 * kCountsEach);
  EXPECT_EQ(Files().findings, "");
}

TEST_F(FileDatabaseTest, AFailedWriteIsReported) {
  WriteBoardFiles();
  const DataSetContents before = Files();
  EXPECT_FALSE(SaveFileRecord(host, "GAMES.ZIP", FileRecord())) << "shorter than the database's records";
  EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
  EXPECT_EQ(Files().records, before.records);

  FileRecord file = File("GAMES.ZIP", 1);
  file.SetDownloads(11);
  bool saved = false;
  bool sawFailure = false;
  test::RunFaultLoop(
      faults, [&] { WriteBoardFiles(); },
      [&](std::uint32_t n) { faults.Fail(FileCall::kWrite, n, platform::kDosGeneralFailure); },
      [&](std::uint32_t) { saved = SaveFileRecord(host, "GAMES.ZIP", file); },
      [&](std::uint32_t n, bool) {
        SCOPED_TRACE("write " + std::to_string(n));
        sawFailure |= !saved;
        const DataSetContents after = Files();
        EXPECT_EQ(after.findings, "");
        if (saved) {
          EXPECT_EQ(after.records.at(1), file.bytes);
        }
      });
  EXPECT_TRUE(sawFailure);
}

// A drive that is not ready for a moment is waited out: the search, the
// steps under a shared key, the read and the write run under the policy.
TEST_F(FileDatabaseTest, AMomentaryFailureIsRetried) {
  for (const FileCall kind : {FileCall::kOpen, FileCall::kRead, FileCall::kWrite}) {
    FileRecord file;
    bool loaded = false;
    bool saved = false;
    test::RunFaultLoop(
        faults,
        [&] {
          WriteFiles({File("FILENAME.ZIP", 2), File("FILENAME.ZKX", 2)});
        },
        [&](std::uint32_t n) { faults.FailDriveNotReady(kind, n); },
        [&](std::uint32_t) {
          file = FileRecord();
          loaded = LoadFileRecord(host, "FILENAME.ZKX", file);
          file.SetDownloads(static_cast<std::uint16_t>(file.Downloads() + 1));
          saved = loaded && SaveFileRecord(host, "FILENAME.ZKX", file);
        },
        [&](std::uint32_t n, bool) {
          SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " call " + std::to_string(n));
          EXPECT_TRUE(loaded);
          EXPECT_TRUE(saved);
          ExpectBracketClosed();
          const DataSetContents now = Files();
          EXPECT_EQ(now.findings, "");
          EXPECT_EQ(now.records.at(2), file.bytes);
        });
  }
  EXPECT_FALSE(clock.Waits().empty());
}

// A board's areas and files on disk, and a current directory of its own.
class LocateFileTest : public FileDatabaseTest {
 protected:
  void SetUp() override {
    FileDatabaseTest::SetUp();
    WriteBoardFiles();
    for (const char* d : {"CWD", "FILES/A1", "FILES/EMPTY", "FILES/A2", "FILES/X", "FILES/A3", "FILES/LATER"}) {
      drive.dir.MakeDirectories(d);
    }
    drive.dir.MakeDirectories("FILES/A1/DIRNAME.ZIP");  // a directory, not the file
    FileAreaRecord area1, area2, area3;
    area1.SetDirectoryField(0, "C:\\FILES\\A1\\");
    area2.SetDirectoryField(0, "C:\\FILES\\EMPTY\\;C:\\FILES\\A2\\");
    area3.SetDirectoryField(0, "C:\\FILES\\X\\");
    area3.SetDirectoryField(2, "C:\\FILES\\A3");  // without its "\"
    area3.SetDirectoryField(3, "C:\\FILES\\LATER\\");
    drive.dir.WriteFile("WC/FILEAREA.DAT", testing::FlatFileOf(std::vector{area1, area2, area3}));

    for (const char* f : {"FILES/A1/GAMES.ZIP", "FILES/A2/FILENAME.ZKX", "FILES/A3/DOCS.TXT", "FILES/LATER/DOCS.TXT",
                          "FILES/A1/CURDIR.ZIP", "CWD/CURDIR.ZIP", "FILES/A1/TOOLONGNAME1", "FILES/A1/*.ZIP",
                          "WC/ZERO.ZIP", "FILES/A1/ZERO.ZIP"}) {
      drive.dir.WriteFile(f, "data");
    }
    std::filesystem::current_path(drive.dir.PathOf("CWD"));
  }

  test::CurrentDirectoryGuard cwd;
};

TEST_F(LocateFileTest, FoundInTheCurrentDirectoryAndThenTheAreasInOrder) {
  struct Case {
    std::string asked;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"GAMES.ZIP", "C:\\FILES\\A1\\GAMES.ZIP"},
      {"games.zip", "C:\\FILES\\A1\\GAMES.ZIP"},  // the path has the stored name
      {"CURDIR.ZIP", "CURDIR.ZIP"},               // the current directory first
      {"FILENAME.ZKX", "C:\\FILES\\A2\\FILENAME.ZKX"},
      {"FILENAME.ZKXEXTRA", "C:\\FILES\\A2\\FILENAME.ZKX"},  // cut to 12 characters
      {"DOCS.TXT", "C:\\FILES\\A3\\DOCS.TXT"},               // third field, before the fourth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    host.hostStatus = HostStatus::kAboveDaily;
    std::string path = "stale";
    EXPECT_TRUE(LocateFile(host, c.asked, path));
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);

    // The record it loaded on the way is the file's record.
    FileRecord located, loaded;
    path = "stale";
    ASSERT_TRUE(LocateFile(host, c.asked, path, located));
    EXPECT_EQ(path, c.path);
    ASSERT_TRUE(LoadFileRecord(host, c.asked.substr(0, kRequestedNameLength), loaded));
    EXPECT_EQ(located.bytes, loaded.bytes);
  }
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(LocateFileTest, FailuresAndTheirStatus) {
  struct Case {
    std::string asked;
    HostStatus status;
  };
  const std::vector<Case> cases = {
      {"NOPE.ZIP", HostStatus::kNotFound},
      {"FILENAME.ZIP", HostStatus::kNotPresent},  // its record is there, the file is not
      {"NOWHERE.ZIP", HostStatus::kNotPresent},
      {"DIRNAME.ZIP", HostStatus::kNotPresent},   // a directory of that name does not count
      {"TOOLONGNAME1", HostStatus::kNotPresent},  // not a plain 8.3 name: never joined to a directory
      {"*.ZIP", HostStatus::kNotPresent},
      {"ZERO.ZIP", HostStatus::kCannotOpen},  // area 0
      {"FAR.ZIP", HostStatus::kCannotOpen},   // beyond FILEAREA.DAT
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    console.ClrScr();
    std::string path = "stale";
    EXPECT_FALSE(LocateFile(host, c.asked, path));
    EXPECT_EQ(path, "");
    EXPECT_EQ(host.hostStatus, c.status);
    EXPECT_EQ(ConsoleText(), c.status == HostStatus::kCannotOpen ? "Cannot open C:\\WC\\FILEAREA.DAT\n" : "");

    FileRecord untouched(7);
    untouched.bytes.assign(7, 0xAB);
    EXPECT_FALSE(LocateFile(host, c.asked, path, untouched));
    EXPECT_EQ(untouched.bytes, std::vector<std::uint8_t>(7, 0xAB)) << "no record for a file not located";
  }

  drive.dir.WriteFile("WC/FILEAREA.DAT", "");
  std::string path;
  console.ClrScr();
  EXPECT_FALSE(LocateFile(host, "GAMES.ZIP", path));
  EXPECT_EQ(host.hostStatus, HostStatus::kCannotOpen);
  EXPECT_EQ(ConsoleText(), "Cannot open C:\\WC\\FILEAREA.DAT\n");
}

// A request that holds a path is refused before anything is opened: the
// caller's text never reaches a directory.
TEST_F(LocateFileTest, ANameWithAPathIsNeverLocated) {
  drive.dir.WriteFile("WC/SECRET.DAT", "x");
  drive.dir.WriteFile("FILES/A1/SUB/GAMES.ZIP", "x");
  for (const std::string asked : {"..\\WC\\SECRET.DAT", "..", "C:\\WC\\SECRET.DAT", "C:SECRET.DAT", "/etc/passwd",
                                  "SUB/GAMES.ZIP", "SUB\\GAMES.ZIP", "..GAMES.ZIP"}) {
    SCOPED_TRACE(asked);
    faults.Reset();
    std::string path = "stale";
    EXPECT_FALSE(LocateFile(host, asked, path));
    EXPECT_EQ(path, "");
    EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
    EXPECT_EQ(faults.Calls(FileCall::kOpen), 0u);
    EXPECT_EQ(faults.Calls(FileCall::kDirectory), 0u);
  }
}

class FileAreaAccessTest : public testing::HostFixture {
 protected:
  void SetUp() override { host.homePath = "C:\\WC\\"; }

  static SecurityLevelRecord Profile(const std::string& name, const std::vector<int>& areas) {
    SecurityLevelRecord r;
    r.SetName(name);
    for (const int a : areas) r.SetFileAreaAccess(a, true);
    return r;
  }

  void WriteProfiles(const std::vector<SecurityLevelRecord>& profiles, std::size_t cutLast = 0) {
    const std::string file = testing::FlatFileOf(profiles);
    drive.dir.WriteFile("WC/SECLEVEL.DAT", file.substr(0, file.size() - cutLast));
  }
};

TEST_F(FileAreaAccessTest, TheAreasBitOfTheProfile) {
  SecurityLevelRecord byte158 = Profile("BITS", {});
  byte158.bytes[158] = 0x20;  // bit 5 of byte 158: area 13
  SecurityLevelRecord beyond = Profile("BEYOND", {0, 3295});
  std::fill(beyond.bytes.begin() + 569, beyond.bytes.end(), std::uint8_t{0xFF});  // limits, not area bits
  WriteProfiles({Profile("NEW USER", {1, 2}), Profile("PREMIUM ME", {5}), Profile("PREMIUM MEMBER", {6}), byte158,
                 beyond, Profile("FILEREQ", {1, 5, 6, 13})});
  struct Case {
    std::string profile;
    std::uint16_t area;
    bool access;
  };
  const std::vector<Case> cases = {
      {"NEW USER", 1, true},    {"new user", 2, true},       {"NEW USER", 3, false},
      {"NEW USER", 0, false},   {"BITS", 13, true},          {"BITS", 12, false},
      {"BITS", 14, false},      {"BITS", 5, false},          {"BEYOND", 0, true},
      {"BEYOND", 3295, true},   {"BEYOND", 3296, false},     {"BEYOND", 3500, false},
      {"BEYOND", 65535, false}, {"PREMIUM MEMBER", 5, true}, {"PREMIUM MEMBER", 6, false},
      {"PREMIUM MEX", 5, true}, {"PREMIUM", 5, false},       {"NOBODY", 1, false},
      {"", 1, false},           {"FILEREQ", 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile + " area " + std::to_string(c.area));
    host.hostStatus = HostStatus::kNotFound;
    EXPECT_EQ(FileAreaAccess(host, c.profile, c.area), c.access);
    EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
  }
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FileAreaAccessTest, MissingOrShortSecLevel) {
  EXPECT_FALSE(FileAreaAccess(host, "NEW USER", 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kCannotOpen);
  EXPECT_EQ(ConsoleText(), "");

  // A last record cut short: its missing bits are no access, never bits of
  // the record read before it.
  WriteProfiles({Profile("ALL", {1, 2, 3, 100, 200}), Profile("SHORT", {1, 200})}, 592 - 160);
  EXPECT_TRUE(FileAreaAccess(host, "SHORT", 1));
  EXPECT_FALSE(FileAreaAccess(host, "SHORT", 100));
  EXPECT_FALSE(FileAreaAccess(host, "SHORT", 200));
  EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
}

}  // namespace
}  // namespace bf::host
