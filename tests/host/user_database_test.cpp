// The user database operations on a board whose ALLUSERS the engine wrote.
#include "host/user_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/key_encoding.h"
#include "isam/engine_api.h"
#include "support/fault_loop.h"
#include "support/host_databases.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

using platform::FileCall;
using testing::DataSetContents;
using testing::StoredRecord;
using testing::UserEntry;

constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";

// Two names that pack alike: the accented letters both have code 0.
const std::string kJoseAcute = "JOS\x82 GARCIA";
const std::string kJoseGrave = "JOS\x8A GARCIA";

UserRecord User(const std::string& name, const std::string& profile = "NEW USER") {
  UserRecord u;
  for (std::size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<std::uint8_t>(i % 251);  // host bytes
  u.SetName(name);
  u.SetSecurityProfile(profile);
  u.SetSecondName("");
  u.SetExpiryDate(45000);
  u.SetUploads(0);
  u.SetDownloads(0);
  u.SetDownloadsToday(0);
  u.SetKilobytesToday(0);
  return u;
}

// A user whose key 1 the host wrote in lookup order (the words after the
// first, then the first).
StoredRecord KeyedInLookupOrder(const UserRecord& user) {
  StoredRecord entry = UserEntry(user);
  entry.keys[0].second = PackName(LookupOrder(user.Name()));
  return entry;
}

std::vector<std::uint8_t> BytesOf(const UserRecord& u) { return {u.bytes.begin(), u.bytes.end()}; }

class UserDatabaseTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    host.homePath = "C:\\WC\\";
    host.usersDirectory = "C:\\WC\\USERS\\";
    drive.dir.MakeDirectories("WC/USERS");
  }

  void WriteUsers(const std::vector<StoredRecord>& records) {
    ASSERT_TRUE(testing::WriteDataSet(engine, kUsers, UserRecord::kSize, testing::kUserKeySpecs, records));
  }

  // The board's usual callers, in this order (record numbers from 1).
  void WriteBoardUsers() {
    WriteUsers({UserEntry(User("JOHN SMITH")), UserEntry(User("MARY JONES")), UserEntry(User("JOHN VAN DYKE")),
                KeyedInLookupOrder(User("ANNA DE LA CRUZ")), UserEntry(User(kJoseAcute)), UserEntry(User(kJoseGrave)),
                UserEntry(User("SYSOP", "SYSOP"))});
  }

  DataSetContents Users() { return testing::ReadDataSet(engine, kUsers); }

  void WriteProfiles(const std::vector<SecurityLevelRecord>& profiles) {
    drive.dir.WriteFile("WC/SECLEVEL.DAT", testing::FlatFileOf(profiles));
  }
};

TEST_F(UserDatabaseTest, LoadUserFindsOnlyTheExactName) {
  WriteBoardUsers();
  struct Case {
    std::string asked;
    std::string found;  // empty: not found
  };
  const std::vector<Case> cases = {
      {"JOHN SMITH", "JOHN SMITH"},
      {"john smith", "JOHN SMITH"},
      {"JOHN SMIT", ""},  // lands on JOHN SMITH's key: a near miss
      {"JOHN SMITHS", ""},
      {"ZZ ZZ", ""},  // beyond the last key
      {"", ""},
      {"SYSOP", "SYSOP"},
      {"john van dyke", "JOHN VAN DYKE"},      // key 1 last word first
      {"ANNA DE LA CRUZ", "ANNA DE LA CRUZ"},  // key 1 in lookup order
      {kJoseAcute, kJoseAcute},
      {kJoseGrave, kJoseGrave},  // second under the shared key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    host.hostStatus = HostStatus::kAboveDaily;
    UserRecord user = User("UNTOUCHED");
    const bool found = LoadUser(host, c.asked, user);
    testing::ExpectLookupOutcome(host, found, !c.found.empty());
    if (found) {
      EXPECT_EQ(BytesOf(user), BytesOf(User(c.found, c.found == "SYSOP" ? "SYSOP" : "NEW USER")));
    } else {
      EXPECT_EQ(user.Name(), "UNTOUCHED");
    }
  }
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_TRUE(clock.Waits().empty());
}

TEST_F(UserDatabaseTest, LoadUserWithoutADatabaseIsNotFound) {
  UserRecord user;
  EXPECT_FALSE(LoadUser(host, "JOHN SMITH", user));
  EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
  ExpectBracketClosed();
  EXPECT_TRUE(clock.Waits().empty()) << "a missing file is not a lock conflict";
}

// A load whose reads fail from some point on, in an engine that cannot
// close the data set afterwards either: the caller is told the read's
// failure, not the close's (the forced stop writes its own line).
TEST_F(UserDatabaseTest, ALoadKeepsItsReadFailureWhenClosingFailsToo) {
  WriteBoardUsers();
  UserRecord user;
  faults.Reset();
  ASSERT_TRUE(LoadUser(host, "MARY JONES", user));
  const std::uint32_t reads = faults.Calls(FileCall::kRead);
  int bothFailed = 0;
  for (std::uint32_t n = 1; n <= reads; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    console.ClrScr();
    faults.Reset();
    faults.Fail(FileCall::kRead, n, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
    faults.Fail(FileCall::kClose, 1, platform::kDosInvalidHandle, platform::Repeat::kFromThenOn);
    EXPECT_FALSE(LoadUser(host, "MARY JONES", user));
    ExpectBracketClosed();
    EXPECT_FALSE(host.engine.error.ok);
    EXPECT_EQ(host.engine.error.dosError, platform::kDosAccessDenied);
    bothFailed += static_cast<int>(ConsoleText().find(kEngineStopForcedText) != std::string::npos);
  }
  faults.Reset();
  EXPECT_EQ(Users().findings, "");
  EXPECT_GT(bothFailed, 0);
}

// Counters changed and stored: exactly the named user's record changes, and
// every key stays where it was (a record keyed in lookup order keeps that
// key).
TEST_F(UserDatabaseTest, SaveUserWritesTheRecordOfThatName) {
  for (const std::string name :
       {"JOHN SMITH", "JOHN VAN DYKE", "ANNA DE LA CRUZ", kJoseGrave.c_str(), kJoseAcute.c_str()}) {
    SCOPED_TRACE(name);
    WriteBoardUsers();
    const DataSetContents before = Users();
    UserRecord user;
    ASSERT_TRUE(LoadUser(host, name, user));
    user.SetDownloads(7);
    user.SetKilobytesToday(1234);
    EXPECT_TRUE(SaveUser(host, name, user));
    ExpectBracketClosed();
    testing::ExpectOnlyRecordWritten(before, Users(), BytesOf(user));
  }
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(UserDatabaseTest, SaveUserOfAnUnknownNameWritesNothing) {
  WriteBoardUsers();
  const DataSetContents before = Users();
  struct Case {
    std::string name;
    UserRecord record;
  };
  const std::vector<Case> cases = {
      {"PETER PAN", User("PETER PAN")},
      // The record of JOHN SMITH under another name: the stored name decides.
      {"JOHN SMIT", User("JOHN SMITH")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SaveUser(host, c.name, c.record));
    ExpectBracketClosed();
  }
  const DataSetContents after = Users();
  EXPECT_EQ(after.records, before.records);
  EXPECT_EQ(after.keys, before.keys);
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(UserDatabaseTest, SaveUserMovesTheKeysThatChanged) {
  struct Case {
    std::string what;
    void (*change)(UserRecord&);
    int key;
  };
  const std::vector<Case> cases = {
      {"profile", [](UserRecord& u) { u.SetSecurityProfile("PREMIUM"); }, kUserProfileNameKey},
      {"expiry date", [](UserRecord& u) { u.SetExpiryDate(45999); }, kUserExpiryKey},
      {"second name added", [](UserRecord& u) { u.SetSecondName("MOLLY"); }, kUserSecondNameKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoardUsers();
    const DataSetContents before = Users();
    UserRecord user;
    ASSERT_TRUE(LoadUser(host, "MARY JONES", user));
    const UserRecord old = user;
    c.change(user);
    ASSERT_TRUE(SaveUser(host, "MARY JONES", user));

    const DataSetContents after = Users();
    EXPECT_EQ(after.findings, "");
    const isam::RecordRef mary = 2;
    EXPECT_EQ(after.records.at(mary), BytesOf(user));
    for (int k = 1; k <= kUserKeyCount; ++k) {
      SCOPED_TRACE("key " + std::to_string(k));
      // The index as it was, with Mary's old entry taken out and her new one
      // put in.
      auto expected = before.keys[static_cast<std::size_t>(k - 1)];
      std::erase(expected, std::pair{UserKey(old, k), mary});
      if (!UserKey(user, k).empty()) expected.emplace_back(UserKey(user, k), mary);
      std::ranges::sort(expected);
      EXPECT_EQ(after.keys[static_cast<std::size_t>(k - 1)], expected);
      EXPECT_EQ(UserKey(old, k) != UserKey(user, k), k == c.key);
    }
  }

  // And back: the second name cleared takes key 4 away.
  UserRecord user;
  ASSERT_TRUE(LoadUser(host, "MARY JONES", user));
  user.SetSecondName("");
  ASSERT_TRUE(SaveUser(host, "MARY JONES", user));
  const DataSetContents after = Users();
  EXPECT_TRUE(after.keys[3].empty());
  EXPECT_EQ(ConsoleText(), "");
}

// UpdateUser leaves the database as LoadUser, the change and SaveUser do,
// and reads the record once: a change that moves no key reads no more than
// the load alone.
TEST_F(UserDatabaseTest, UpdateUserWritesAsSaveUserDoesAndReadsTheRecordOnce) {
  struct Case {
    std::string what;
    void (*change)(UserRecord&);
  };
  const std::vector<Case> cases = {
      {"new mail", [](UserRecord& u) { u.SetNewMail(7, true); }},
      {"profile", [](UserRecord& u) { u.SetSecurityProfile("PREMIUM"); }},
      {"second name added", [](UserRecord& u) { u.SetSecondName("MOLLY"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoardUsers();
    UserRecord user;
    ASSERT_TRUE(LoadUser(host, "MARY JONES", user));
    c.change(user);
    ASSERT_TRUE(SaveUser(host, "MARY JONES", user));
    const DataSetContents saved = Users();

    WriteBoardUsers();
    faults.Reset();
    ASSERT_TRUE(LoadUser(host, "MARY JONES", user));
    const std::size_t loadReads = faults.Calls(FileCall::kRead);
    faults.Reset();
    ASSERT_TRUE(UpdateUser(host, "mary jones", c.change));
    if (c.what == "new mail") {
      EXPECT_EQ(faults.Calls(FileCall::kRead), loadReads);
    }
    const DataSetContents updated = Users();
    EXPECT_EQ(updated.findings, "");
    EXPECT_EQ(updated.records, saved.records);
    EXPECT_EQ(updated.keys, saved.keys);
  }
  EXPECT_EQ(ConsoleText(), "");
}

// The four lines of SaveUser. A key of the stored record that is missing
// from its index cannot be deleted; a key that is there already cannot be
// added; the record read and write fail through the file system.
// With crash protection, a save that moves a key (the profile), with every
// read, write and flush failing in turn, once and from then on: the save is
// kept whole or undone whole. The database is exactly as before the save or
// exactly as after it (every record and every entry of every key), never
// the record of one with the entries of the other, and a save reported done
// is the one after.
TEST_F(UserDatabaseTest, WithCrashProtectionAFailedSaveThatMovesAKeyLeavesTheDatabaseBeforeOrAfter) {
  host.makeWildConfig.SetCrashProtection(MakeWildConfig::kJournalProtection);
  const UserRecord mary = User("MARY JONES");
  UserRecord premium = mary;
  premium.SetSecurityProfile("PREMIUM");
  premium.SetSecondName("MOLLY");  // key 4 comes in as well
  const auto same = [](const DataSetContents& a, const DataSetContents& b) {
    return a.keys == b.keys && a.records == b.records;
  };
  WriteUsers({UserEntry(mary)});
  const DataSetContents before = Users();
  ASSERT_TRUE(SaveUser(host, "MARY JONES", premium));
  const DataSetContents after = Users();
  ASSERT_FALSE(same(before, after));
  int failed = 0, runs = 0;
  for (const FileCall kind : {FileCall::kRead, FileCall::kWrite, FileCall::kFlush}) {
    for (const platform::Repeat repeat : {platform::Repeat::kOnce, platform::Repeat::kFromThenOn}) {
      bool saved = false;
      runs += static_cast<int>(test::RunFaultLoop(
          faults, [&] { WriteUsers({UserEntry(mary)}); },
          [&](std::uint32_t n) { faults.Fail(kind, n, platform::kDosAccessDenied, repeat); },
          [&](std::uint32_t) { saved = SaveUser(host, "MARY JONES", premium); },
          [&](std::uint32_t n, bool) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n) +
                         (repeat == platform::Repeat::kOnce ? " once" : " from then on"));
            ExpectBracketClosed();
            const DataSetContents now = Users();
            EXPECT_EQ(now.findings, "");
            if (saved) {
              EXPECT_TRUE(same(now, after));
            } else {
              ++failed;
              EXPECT_TRUE(same(now, before) || same(now, after));
            }
          }));
    }
  }
  EXPECT_GT(failed, 0);
  std::printf("[ save ] %d runs with a fault, %d failed saves, each before or after\n", runs, failed);
}

// Without crash protection, a save that moves three keys (the profile, the
// expiry date and the second name), with every read and write failing in
// turn, once and from then on. A save that fails while it takes entries out
// or writes the record leaves the stored record, and puts every entry it
// took out back: the database is exactly as before. One that fails adding
// the new entries has written the record: the database is sound with it. A
// save reported done is the one after. Only a page that could not be
// written leaves the data set marked for its indexes to be rebuilt.
TEST_F(UserDatabaseTest, WithoutCrashProtectionAFailedSaveThatMovesKeysPutsThemBack) {
  UserRecord mary = User("MARY JONES");
  mary.SetSecondName("MOLLY");
  UserRecord moved = mary;
  moved.SetSecurityProfile("PREMIUM");
  moved.SetExpiryDate(45999);
  moved.SetSecondName("POLLY");
  for (int k = kUserProfileNameKey; k <= kUserSecondNameKey; ++k) ASSERT_NE(UserKey(mary, k), UserKey(moved, k));
  const auto writeBoard = [&] {
    WriteUsers({UserEntry(User("JOHN SMITH")), UserEntry(mary), UserEntry(User("SYSOP", "SYSOP"))});
    console.ClrScr();
  };
  const auto same = [](const DataSetContents& a, const DataSetContents& b) {
    return a.keys == b.keys && a.records == b.records;
  };
  const auto markedForRebuild = [&] {
    const std::string data = drive.dir.ReadFile("WC/USERS/ALLUSERS.DAT").value_or("");
    return data.size() > 20 && data[20] != 0;  // the update-in-progress byte
  };
  writeBoard();
  const DataSetContents before = Users();
  ASSERT_TRUE(SaveUser(host, "MARY JONES", moved));
  const DataSetContents after = Users();

  int putBack = 0;  // failed record writes, after all three entries were taken out
  for (const FileCall kind : {FileCall::kRead, FileCall::kWrite}) {
    for (const platform::Repeat repeat : {platform::Repeat::kOnce, platform::Repeat::kFromThenOn}) {
      bool saved = false;
      test::RunFaultLoop(
          faults, writeBoard, [&](std::uint32_t n) { faults.Fail(kind, n, platform::kDosAccessDenied, repeat); },
          [&](std::uint32_t) { saved = SaveUser(host, "MARY JONES", moved); },
          [&](std::uint32_t n, bool) {
            SCOPED_TRACE((kind == FileCall::kRead ? "read " : "write ") + std::to_string(n) +
                         (repeat == platform::Repeat::kOnce ? " once" : " from then on"));
            ExpectBracketClosed();
            const std::string text = ConsoleText();
            if (markedForRebuild()) {
              EXPECT_EQ(kind, FileCall::kWrite) << "marked without a failed write";
              return;
            }
            const DataSetContents now = Users();
            EXPECT_EQ(now.findings, "");
            if (saved) {
              EXPECT_TRUE(same(now, after));
            } else if (text.find("update 4:") != std::string::npos) {
              EXPECT_EQ(now.records.at(2), BytesOf(moved));
            } else {
              EXPECT_TRUE(same(now, before)) << text;
              putBack += static_cast<int>(text.find("update 3:") != std::string::npos);
            }
          });
    }
  }
  EXPECT_GT(putBack, 0);
}

TEST_F(UserDatabaseTest, SaveUserFailureLines) {
  UserRecord mary = User("MARY JONES");
  mary.SetSecondName("MOLLY");
  StoredRecord withoutKey4 = UserEntry(mary);
  withoutKey4.keys.pop_back();
  WriteUsers({withoutKey4});
  UserRecord changed = mary;
  changed.SetSecondName("");
  changed.SetDownloads(3);
  EXPECT_FALSE(SaveUser(host, "MARY JONES", changed));
  EXPECT_EQ(ConsoleText(), "Unable to load user record on update 2:10220\n");
  EXPECT_EQ(Users().records.at(1), BytesOf(mary)) << "nothing is written after the failed delete";
  ExpectBracketClosed();

  console.ClrScr();
  StoredRecord extraKey2 = UserEntry(mary);
  UserRecord premium = mary;
  premium.SetSecurityProfile("PREMIUM");
  extraKey2.keys.emplace_back(kUserProfileNameKey, UserKey(premium, kUserProfileNameKey));
  WriteUsers({extraKey2});
  EXPECT_FALSE(SaveUser(host, "MARY JONES", premium));
  EXPECT_EQ(ConsoleText(), "Unable to load user record on update 4:10230\n");
  EXPECT_EQ(Users().records.at(1), BytesOf(premium)) << "the record was written before the add failed";
  ExpectBracketClosed();

  // Every read and every write of a plain save failing in turn: the save
  // either succeeds or fails with its line for the record read or write,
  // and the database is sound with the old record or the new one.
  UserRecord counted = mary;
  counted.SetDownloads(9);
  bool saved = false;
  bool sawReadLine = false;
  bool sawWriteLine = false;
  for (const FileCall kind : {FileCall::kRead, FileCall::kWrite}) {
    test::RunFaultLoop(
        faults,
        [&] {
          WriteUsers({UserEntry(mary)});
          console.ClrScr();
        },
        [&](std::uint32_t n) { faults.Fail(kind, n, platform::kDosGeneralFailure); },
        [&](std::uint32_t) { saved = SaveUser(host, "MARY JONES", counted); },
        [&](std::uint32_t n, bool) {
          SCOPED_TRACE((kind == FileCall::kRead ? "read " : "write ") + std::to_string(n));
          ExpectBracketClosed();
          const std::string text = ConsoleText();
          sawReadLine |= text.find("Unable to load user record on update 1:") != std::string::npos;
          sawWriteLine |= text.find("Unable to write to record on update 3:") != std::string::npos;
          if (saved) {
            EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
          }
          const DataSetContents after = Users();
          EXPECT_EQ(after.findings, "");
          ASSERT_EQ(after.records.size(), 1u);
          const std::vector<std::uint8_t>& stored = after.records.at(1);
          EXPECT_TRUE(stored == BytesOf(counted) || (!saved && stored == BytesOf(mary)));
        });
  }
  EXPECT_TRUE(sawReadLine);
  EXPECT_TRUE(sawWriteLine);
}

TEST_F(UserDatabaseTest, FlagConferenceMail) {
  WriteBoardUsers();
  for (const int conference : {0, 7, 999}) {
    ASSERT_TRUE(FlagConferenceMail(host, "john smith", conference));
    UserRecord user;
    ASSERT_TRUE(LoadUser(host, "JOHN SMITH", user));
    EXPECT_TRUE(user.NewMail(conference)) << conference;
    EXPECT_EQ(user.ConferenceFlags(conference) & ~UserRecord::kNewMailFlag,
              User("JOHN SMITH").ConferenceFlags(conference) & ~UserRecord::kNewMailFlag)
        << "the other flags stay";
  }
  const DataSetContents before = Users();
  EXPECT_TRUE(FlagConferenceMail(host, "JOHN SMITH", 1000)) << "no flag word: stored unchanged";
  EXPECT_EQ(Users().records, before.records);
  EXPECT_TRUE(FlagConferenceMail(host, "JOHN VAN DYKE", 3));
  EXPECT_FALSE(FlagConferenceMail(host, "PETER PAN", 3));
  EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
  EXPECT_EQ(ConsoleText(), "");
}

// A drive that is not ready for a moment is a conflict the policy waits
// out: the search, the reads and the record write of a plain load and save
// all run under it.
TEST_F(UserDatabaseTest, AMomentaryFailureIsRetried) {
  for (const FileCall kind : {FileCall::kOpen, FileCall::kRead, FileCall::kWrite}) {
    UserRecord user;
    bool loaded = false;
    bool saved = false;
    test::RunFaultLoop(
        faults,
        [&] {
          WriteUsers({UserEntry(User("JOHN SMITH")), UserEntry(User(kJoseAcute)), UserEntry(User(kJoseGrave))});
        },
        [&](std::uint32_t n) { faults.FailDriveNotReady(kind, n); },
        [&](std::uint32_t) {
          user = UserRecord();
          loaded = LoadUser(host, kJoseGrave, user);
          user.SetUploads(5);
          saved = loaded && SaveUser(host, kJoseGrave, user);
        },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE((kind == FileCall::kRead    ? "read "
                        : kind == FileCall::kWrite ? "write "
                                                   : "open ") +
                       std::to_string(n));
          EXPECT_TRUE(loaded);
          EXPECT_TRUE(saved);
          ExpectBracketClosed();
          const DataSetContents now = Users();
          EXPECT_EQ(now.findings, "");
          if (injected) {
            EXPECT_EQ(now.records.at(3), BytesOf(user));
          }
        });
  }
  EXPECT_FALSE(clock.Waits().empty());
  EXPECT_EQ(ConsoleText().find("Unable"), std::string::npos);
}

// One case of the ratio and daily-limit check: the caller's counters, the
// profile's rules, the file's size, and the outcome.
struct LimitCase {
  std::string what;
  std::uint16_t uploads, downloads;
  std::uint8_t ratioLimit, handling;
  std::uint16_t dailyDownloads, dailyKilobytes;
  std::int32_t downloadsToday, kilobytesToday, sizeK;
  bool allowed;
  HostStatus status;
};

TEST_F(UserDatabaseTest, CheckDownloadLimits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::vector<LimitCase> cases = {
      {"within every limit", 4, 4, 3, 2, 10, 1000, 0, 0, 100, true, HostStatus::kSuccess},
      {"no transfers is ratio 1", 0, 0, 1, 2, 10, 1000, 0, 0, 1, false, HostStatus::kAboveRatio},
      {"U 0 D 5 is ratio 5, warn", 0, 5, 5, 1, 10, 1000, 0, 0, 1, true, HostStatus::kRatioWarning},
      {"U 0 D 5 under limit 6", 0, 5, 6, 2, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"U 3 D 10 is ratio 3", 3, 10, 3, 2, 10, 1000, 0, 0, 1, false, HostStatus::kAboveRatio},
      {"U 3 D 10 under limit 4", 3, 10, 4, 2, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"U 10 D 3 is ratio 0", 10, 3, 1, 2, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"limit 0: no ratio rule", 0, 60000, 0, 2, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"handling 0: no action", 0, 9, 2, 0, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"unknown handling: no action", 0, 9, 2, 7, 10, 1000, 0, 0, 1, true, HostStatus::kSuccess},
      {"daily count 0 refuses all", 5, 5, 0, 0, 0, 1000, 0, 0, 0, false, HostStatus::kAboveDaily},
      {"daily count reached", 5, 5, 0, 0, 5, 1000, 5, 0, 1, false, HostStatus::kAboveDaily},
      {"daily count one left", 5, 5, 0, 0, 5, 1000, 4, 0, 1, true, HostStatus::kSuccess},
      {"daily KB 0, 1 KB file", 5, 5, 0, 0, 10, 0, 0, 0, 1, false, HostStatus::kAboveDaily},
      {"daily KB 0, small file", 5, 5, 0, 0, 10, 0, 0, 0, 0, true, HostStatus::kSuccess},
      {"daily KB 0, after a download", 5, 5, 0, 0, 10, 0, 1, 1, 0, false, HostStatus::kAboveDaily},
      {"daily KB exactly reached", 5, 5, 0, 0, 10, 100, 1, 60, 40, true, HostStatus::kSuccess},
      {"daily KB one over", 5, 5, 0, 0, 10, 100, 1, 60, 41, false, HostStatus::kAboveDaily},
      {"warned and above daily", 0, 5, 2, 1, 1, 1000, 1, 0, 1, false, HostStatus::kAboveDaily},
      {"refused ratio wins", 0, 5, 2, 2, 0, 0, 9, 9, 9, false, HostStatus::kAboveRatio},
      // Sums that would wrap in 32 bits.
      {"KB sum beyond 2^31", 5, 5, 0, 0, 10, 65535, 0, kMax, kMax, false, HostStatus::kAboveDaily},
      {"count beyond 2^31", 5, 5, 0, 0, 65535, 65535, kMax, 0, 0, false, HostStatus::kAboveDaily},
      {"a file of 4 GB", 5, 5, 0, 0, 10, 65535, 0, 0, 4194304, false, HostStatus::kAboveDaily},
      {"negative size counts 0", 5, 5, 0, 0, 10, 5, 0, 10, kMin, false, HostStatus::kAboveDaily},
      {"negative size, room left", 5, 5, 0, 0, 10, 50, 0, 10, -20, true, HostStatus::kSuccess},
      {"D 65535 U 1", 1, 65535, 255, 2, 10, 1000, 0, 0, 1, false, HostStatus::kAboveRatio},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord user = User("JOHN SMITH", "REGULAR");
    user.SetUploads(c.uploads);
    user.SetDownloads(c.downloads);
    user.SetDownloadsToday(c.downloadsToday);
    user.SetKilobytesToday(c.kilobytesToday);
    WriteUsers({UserEntry(user)});
    SecurityLevelRecord profile;
    profile.SetName("REGULAR");
    profile.SetDownloadRatio(c.ratioLimit);
    profile.SetRatioHandling(c.handling);
    profile.SetDailyDownloads(c.dailyDownloads);
    profile.SetDailyKilobytes(c.dailyKilobytes);
    SecurityLevelRecord other;
    other.SetName("NEW USER");
    WriteProfiles({other, profile});

    EXPECT_EQ(CheckDownloadLimits(host, "john smith", c.sizeK), c.allowed);
    EXPECT_EQ(host.hostStatus, c.status);
    host.hostStatus = HostStatus::kNotPresent;
    EXPECT_EQ(CheckDownloadLimits(host, user, c.sizeK), c.allowed) << "the caller as loaded";
    EXPECT_EQ(host.hostStatus, c.status);
  }
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(UserDatabaseTest, CheckDownloadLimitsWithoutUserOrProfile) {
  UserRecord premium = User("JOHN SMITH", "PREMIUM MEMBER");
  WriteUsers({UserEntry(premium), UserEntry(User("MARY JONES", "GONE"))});

  // No SECLEVEL.DAT at all.
  EXPECT_FALSE(CheckDownloadLimits(host, "JOHN SMITH", 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kCannotOpen);

  // The whole profile name counts: a profile named by its first ten
  // characters is another profile.
  SecurityLevelRecord cut;
  cut.SetName("PREMIUM ME");
  SecurityLevelRecord whole;
  whole.SetName("PREMIUM MEMBER");
  whole.SetDailyDownloads(5);
  whole.SetDailyKilobytes(100);
  WriteProfiles({cut, whole});
  EXPECT_TRUE(CheckDownloadLimits(host, "JOHN SMITH", 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);

  EXPECT_FALSE(CheckDownloadLimits(host, "MARY JONES", 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kCannotOpen);
  EXPECT_FALSE(CheckDownloadLimits(host, "PETER PAN", 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kNotFound);
  // A caller already loaded is decided on as loaded: the database is not
  // read again.
  EXPECT_TRUE(CheckDownloadLimits(host, User("PETER PAN", "PREMIUM MEMBER"), 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
  EXPECT_FALSE(CheckDownloadLimits(host, User("PETER PAN", "GONE"), 1));
  EXPECT_EQ(host.hostStatus, HostStatus::kCannotOpen);
  EXPECT_EQ(ConsoleText(), "");
}

}  // namespace
}  // namespace bf::host
