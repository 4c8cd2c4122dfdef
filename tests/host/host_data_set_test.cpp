/*
 * Opens, locks and closes the host's databases on an emulated drive C: and checks the engine's
 * error code, the screen text, the waits and the lock state that result. The fixture lays out the
 * directories and two data sets; tests that need message bases write CONFDESC.DAT first. A test
 * opens through OpenHostDataSet or a HostBracket object, which starts the engine, and closes with
 * HostEngineDone or the object's destructor, after which ExpectBracketClosed can check the host's
 * state. Faults are injected through t.files, and pauses are counted in the emulated clock's list
 * of waits, which keeps growing through a test, so loops compare its size before and after.
 */
#include "host/host_data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/conference_desc.h"
#include "host/host_context.h"
#include "host/lock_retry.h"
#include "isam/create_data_set.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/lock_mode.h"
#include "isam/open_list.h"
#include "platform/console.h"
#include "support/host_databases.h"
#include "support/lock_wait_record.h"
#include "support/test_platform.h"

namespace bf::host {
namespace {

namespace code = isam::code;
using platform::FileCall;

// A board on drive C: with its user and file databases, and message bases
// for the conferences of CONFDESC.DAT, each directory in DOS form.
class HostDataSetTest : public ::testing::Test {
 public:
  void SetUp() override {
    host.lockWait = &lockWaits;
    host.homePath = "C:\\WC\\";
    host.usersDirectory = "C:\\WC\\USERS\\";
    host.filesDirectory = "C:\\WC\\FILES\\";
    // These paths are the drive's own form of the DOS names above: "WC/USERS" is C:\WC\USERS. They
    // must exist before MakeDataSet creates files in them. WC/MSGS stays without a data set here;
    // a test makes the bases it needs.
    t.drive.dir.MakeDirectories("WC/USERS");
    t.drive.dir.MakeDirectories("WC/FILES");
    t.drive.dir.MakeDirectories("WC/MSGS");
    MakeDataSet("C:\\WC\\USERS\\ALLUSERS", 1024);
    MakeDataSet("C:\\WC\\FILES\\ALLFILES", 256);
  }

  // The name goes in without an extension; the data file it yields ends in .DAT. A failed ASSERT
  // returns from this helper only, so the calling test carries on after it.
  void MakeDataSet(const std::string& name, std::int32_t recordLength) {
    const std::vector<isam::KeySpec> keys = {{10, false}, {6, true}};
    ASSERT_TRUE(isam::CreateDataSet(engine, name, recordLength, keys)) << name << ": " << engine.error.code;
  }

  // CONFDESC.DAT with records 0..last, every base in directory.
  void WriteConferences(int last, const std::string& directory = "C:\\WC\\MSGS\\") {
    std::string file;
    // The bound is inclusive: WriteConferences(2) writes three records, for conferences 0, 1 and
    // 2, and WriteConferences(1) makes conference 2 the first one past the end.
    for (int n = 0; n <= last; ++n) {
      ConferenceDescRecord record;
      record.SetMessageDirectory(directory);
      record.SetConferenceNumber(static_cast<std::uint16_t>(n));
      // Records are written back to back with no header, so the record of conference n starts at n
      // times the record size.
      file.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    }
    t.drive.dir.WriteFile("WC/CONFDESC.DAT", file);
  }

  void ExpectBracketClosed() const { testing::ExpectBracketClosed(host); }

  // One record added: the data set is changed, so closing it must write.
  void AddOneRecord(isam::DataSet* ds) {
    // The length comes from the open data set, as the user and file databases are made with
    // different ones (1024 and 256), so ds must be open when this is called.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(isam::RecordLength(*ds)), 0x41);
    isam::RecordRef recNo = 0;
    ASSERT_TRUE(isam::AddRecord(engine, ds, recNo, record)) << engine.error.code;
  }

  std::string Screen() const { return t.console.ScreenText(); }
  bool ScreenHas(std::string_view text) const { return Screen().find(text) != std::string::npos; }

  // The order of these members matters: services refers to parts of t, engine is built on
  // services, and host on both, and C++ initialises members in the order they are declared.
  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  HostContext host{services, engine};
  testing::LockWaitRecord lockWaits;
};

// The same engine serves all the cases one after the other, so each must end its bracket before
// the next opens; an open inside an open bracket is refused.
TEST_F(HostDataSetTest, EachKindOpensItsDataSetByTheHostsName) {
  WriteConferences(1000);
  for (const int conference : {0, 7, 42, 1000}) {
    std::string name = std::to_string(conference);
    // Pads to at least three digits: "7" gains two zeros and becomes "007", "42" becomes "042",
    // and "1000" stays as it is. The size test guards the subtraction, which is unsigned and would
    // wrap round to a huge count for four digits.
    name.insert(0, name.size() < 3 ? 3 - name.size() : 0, '0');
    MakeDataSet("C:\\WC\\MSGS\\MSG" + name, 512);
  }
  struct Case {
    HostDataSetKind kind;
    int conference;
    std::string dataFile;
  };
  // The user and file cases pass conference 5, for which no message base was made: the number has
  // no effect on which file these two kinds open.
  const std::vector<Case> cases = {
      {HostDataSetKind::kUserDatabase, 5, "C:\\WC\\USERS\\ALLUSERS.DAT"},
      {HostDataSetKind::kFileDatabase, 5, "C:\\WC\\FILES\\ALLFILES.DAT"},
      {HostDataSetKind::kMessageBase, 0, "C:\\WC\\MSGS\\MSG000.DAT"},
      {HostDataSetKind::kMessageBase, 7, "C:\\WC\\MSGS\\MSG007.DAT"},
      {HostDataSetKind::kMessageBase, 42, "C:\\WC\\MSGS\\MSG042.DAT"},
      {HostDataSetKind::kMessageBase, 1000, "C:\\WC\\MSGS\\MSG1000.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataFile);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(OpenHostDataSet(host, c.kind, c.conference, ds)) << engine.error.code;
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->dataFile.path, c.dataFile);
    EXPECT_TRUE(isam::IsDataSetOpen(engine, ds));
    EXPECT_FALSE(ds->journal);
    EXPECT_TRUE(host.bracket.bracketOpen);
    EXPECT_TRUE(HostEngineDone(host));
    ExpectBracketClosed();
  }
  EXPECT_EQ(t.clock.Waits().size(), 0u);
}

// Crash protection opens with the journal: a change leaves no
// update-in-progress mark, and its journal is emptied once it is on disk.
TEST_F(HostDataSetTest, CrashProtectionTwoOpensWithAJournal) {
  // The setting is read when the data set is opened, so it has to be in place before
  // OpenHostDataSet.
  host.makeWildConfig.SetCrashProtection(MakeWildConfig::kJournalProtection);
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds)) << engine.error.code;
  EXPECT_TRUE(ds->journal);
  isam::RecordRef ref = 0;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(ds->Key(0).unitSize), 0);
  isam::AddRecord(engine, ds, ref, record);
  ASSERT_TRUE(engine.error.ok) << engine.error.code;
  // Both files are read while the data set is still open, so they show what the change itself left
  // on disk and not what closing did. An emptied journal keeps one byte; it is neither deleted nor
  // cut to zero length.
  EXPECT_EQ(t.drive.dir.ReadFile("WC/USERS/ALLUSERS.DAT").value().at(20), '\x00') << "no mark in journal mode";
  EXPECT_EQ(t.drive.dir.ReadFile("WC/USERS/ALLUSERS.DIA").value().size(), 1u) << "the journal is emptied";
  EXPECT_TRUE(HostEngineDone(host));
}

TEST_F(HostDataSetTest, ALongMessageDirectoryIsNeverCut) {
  // 70 characters, the field's capacity: the name runs past 67.
  const std::string directory = "C:\\WC\\" + std::string(63, 'D') + "\\";
  // Six characters for C:\WC\, 63 letters and the closing backslash make 70. With MSG003 and .DAT
  // added, the path opened is 80 characters long, and the check on it below fails if any part is
  // lost.
  ASSERT_EQ(directory.size(), 70u);
  t.drive.dir.MakeDirectories("WC/" + std::string(63, 'D'));
  WriteConferences(3, directory);
  MakeDataSet(directory + "MSG003", 512);
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, 3, ds)) << engine.error.code;
  EXPECT_EQ(ds->dataFile.path, directory + "MSG003.DAT");
  HostEngineDone(host);
}

TEST_F(HostDataSetTest, AFailedOpenLeavesTheEngineStoppedWithTheReason) {
  // An empty line means that the screen is not checked for that case. A code of 0 with a failed
  // open is possible, as when CONFDESC.DAT opens but has no record for the conference: callers
  // must go by the return value, not by the code alone.
  struct Case {
    const char* what;
    std::function<void(HostDataSetTest&)> arrange;
    HostDataSetKind kind;
    int conference;
    std::int16_t code;
    std::size_t pauses;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no CONFDESC.DAT", [](HostDataSetTest&) {}, HostDataSetKind::kMessageBase, 2, code::kFileNotFound, 0,
       "Cannot open C:\\WC\\CONFDESC.DAT (9903)"},
      {"a conference beyond CONFDESC.DAT", [](HostDataSetTest& f) { f.WriteConferences(1); },
       HostDataSetKind::kMessageBase, 2, 0, 0, "Cannot open C:\\WC\\CONFDESC.DAT (0)"},
      {"no such data set", [](HostDataSetTest& f) { f.WriteConferences(2); }, HostDataSetKind::kMessageBase, 2,
       code::kFileNotFound, 0, ""},
      // A directory that does not exist is no lock: no pauses, no "Unable
      // to lock file".
      {"no such directory", [](HostDataSetTest& f) { f.WriteConferences(2, "C:\\WC\\GONE\\"); },
       HostDataSetKind::kMessageBase, 2, code::kPathNotFound, 0, ""},
      {"the directory is a file", [](HostDataSetTest& f) { f.WriteConferences(2, "C:\\WC\\CONFDESC.DAT\\"); },
       HostDataSetKind::kMessageBase, 2, code::kPathNotFound, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first keeps one case's conferences from reaching the next, and leaves the
    // first case with none at all. On the first pass there is nothing to remove, which
    // std::filesystem::remove reports by returning false, not by throwing.
    std::filesystem::remove(t.HostPath("WC/CONFDESC.DAT"));
    c.arrange(*this);
    // The screen and the lock record are emptied so that a line or a give-up from an earlier case
    // cannot satisfy or fail the checks of this one.
    t.console.ClrScr();
    lockWaits.events.clear();
    const std::size_t waitsBefore = t.clock.Waits().size();
    isam::DataSet* ds = nullptr;
    EXPECT_FALSE(OpenHostDataSet(host, c.kind, c.conference, ds));
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(engine.error.code, c.code) << "the reason is kept for the caller";
    EXPECT_EQ(t.clock.Waits().size() - waitsBefore, c.pauses);
    if (!c.line.empty()) {
      EXPECT_TRUE(ScreenHas(c.line)) << Screen();
    }
    EXPECT_FALSE(lockWaits.GaveUpAtAll());
    ExpectBracketClosed();
    LockRetry(host, false);  // a fresh run of retries for the next case
  }
}

// A ";" in a directory field would split the name into other data and
// index files (here the user database's own, which would open).
TEST_F(HostDataSetTest, ADirectoryHoldingASemicolonIsRefusedBeforeAnyOpen) {
  struct Case {
    const char* what;
    std::function<void(HostDataSetTest&)> arrange;
    HostDataSetKind kind;
    std::uint32_t opens;  // CONFDESC.DAT for a message base
  };
  // For example, the first directory joined with ALLUSERS gives
  // C:\WC\USERS\ALLUSERS;C:\WC\USERS\ALLUSERS, two usable names around the semicolon. An open that
  // let it through would therefore succeed, and the test would notice.
  const std::vector<Case> cases = {
      {"users directory", [](HostDataSetTest& f) { f.host.usersDirectory = "C:\\WC\\USERS\\ALLUSERS;C:\\WC\\USERS\\"; },
       HostDataSetKind::kUserDatabase, 0},
      {"files directory", [](HostDataSetTest& f) { f.host.filesDirectory = "C:\\WC\\USERS\\ALLUSERS;C:\\WC\\FILES\\"; },
       HostDataSetKind::kFileDatabase, 0},
      {"message directory", [](HostDataSetTest& f) { f.WriteConferences(2, "C:\\WC\\USERS\\ALLUSERS;\\"); },
       HostDataSetKind::kMessageBase, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The directories set by earlier cases stay in place. That does no harm, since each case opens
    // a different kind and so reads a different field.
    c.arrange(*this);
    // Starts the count of opens at zero; creating the data sets in SetUp has already made calls on
    // the file system.
    t.files.Reset();
    const std::size_t waitsBefore = t.clock.Waits().size();
    isam::DataSet* ds = nullptr;
    EXPECT_FALSE(OpenHostDataSet(host, c.kind, 2, ds));
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(engine.error.code, code::kPathNotFound);
    EXPECT_EQ(t.files.Calls(FileCall::kOpen), c.opens);
    EXPECT_EQ(t.clock.Waits().size(), waitsBefore) << "refused at once, not retried";
    ExpectBracketClosed();
  }
}

TEST_F(HostDataSetTest, AConflictThatPassesIsRetriedUnderThePolicy) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultInjectingFileSystem&)> fault;
  };
  // Each fault strikes once, so the second attempt succeeds after a single pause. Path not found
  // counts as a passing conflict here because the directory does exist; with a directory that is
  // really missing, the same error ends the open without a pause.
  const std::vector<Case> cases = {
      {"path not found once", [](auto& f) { f.Fail(FileCall::kOpen, 1, platform::kDosPathNotFound); }},
      {"drive not ready once", [](auto& f) { f.FailDriveNotReady(FileCall::kRead, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t waitsBefore = t.clock.Waits().size();
    // Must come before the fault is set: it clears faults left over and restarts the call count,
    // so that call 1 means the first one made by this open.
    t.files.Reset();
    c.fault(t.files);
    isam::DataSet* ds = nullptr;
    EXPECT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds)) << engine.error.code;
    EXPECT_EQ(t.files.Injected(), 1u);
    // An ASSERT, because back() below is undefined on an empty list.
    ASSERT_EQ(t.clock.Waits().size() - waitsBefore, 1u);
    EXPECT_GE(t.clock.Waits().back(), 500u);
    EXPECT_LE(t.clock.Waits().back(), 999u);
    EXPECT_EQ(t.console.RowText(1), "") << "the indicator is blanked after the retry";
    HostEngineDone(host);
  }
}

TEST_F(HostDataSetTest, AnEngineThatCannotStartIsReportedOncePerRun) {
  struct Case {
    const char* what;
    std::function<void(HostDataSetTest&)> arrange;
    std::int16_t code;
  };
  // The second case leaves 4000 bytes free above what is in use when it is arranged, too little
  // for the page cache. That is why the previous limit is lifted before arrange runs.
  const std::vector<Case> cases = {
      {"an unknown network type", [](auto& f) { f.host.makeWildConfig.SetNetworkType(3); }, code::kLockModeSetUp},
      {"no heap for the page cache", [](auto& f) { f.t.heap.SetLimit(f.t.heap.Used() + 4000); }, code::kTooFewBuffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is a run of its own.
    host.bracket = HostBracketState{};
    host.makeWildConfig = MakeWildConfig{};
    t.heap.SetLimit(std::nullopt);
    t.console.ClrScr();
    c.arrange(*this);
    isam::DataSet* ds = nullptr;
    EXPECT_FALSE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
    EXPECT_EQ(engine.error.code, c.code);
    EXPECT_TRUE(host.bracket.engineStartFailed);
    const std::string line = "Cannot start database engine (" + std::to_string(c.code) + ")";
    EXPECT_EQ(t.console.RowText(1), line);
    // The second open fails like the first, but engineStartFailed is already set, so nothing more
    // is written. A second message would have landed on row 2.
    EXPECT_FALSE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
    EXPECT_EQ(t.console.RowText(2), "") << "written once";
    ExpectBracketClosed();
  }
}

// The engine is running but no bracket is open, so the open must restart it and not take it for a
// start failure. With a bracket open, as in the next test, the same running engine makes the open
// fail with kAlreadyStarted.
TEST_F(HostDataSetTest, AnEngineLeftStartedOutsideABracketIsStartedAfresh) {
  isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
  ASSERT_TRUE(engine.error.ok);
  isam::DataSet* ds = nullptr;
  EXPECT_TRUE(OpenHostDataSet(host, HostDataSetKind::kFileDatabase, 0, ds)) << engine.error.code;
  EXPECT_FALSE(host.bracket.engineStartFailed);
  EXPECT_EQ(Screen(), "");
  HostEngineDone(host);
}

TEST_F(HostDataSetTest, ASecondBracketInsideAnOpenOneLeavesTheFirstAlone) {
  isam::DataSet* users = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, users));
  isam::DataSet* files = nullptr;
  EXPECT_FALSE(OpenHostDataSet(host, HostDataSetKind::kFileDatabase, 0, files));
  EXPECT_EQ(engine.error.code, code::kAlreadyStarted);
  EXPECT_EQ(files, nullptr);
  // The refused open must not clean up after itself by stopping the engine, since that would close
  // the first bracket's data set under its user.
  EXPECT_TRUE(isam::EngineStarted(engine));
  EXPECT_TRUE(isam::IsDataSetOpen(engine, users));
  EXPECT_TRUE(HostEngineDone(host));
}

TEST_F(HostDataSetTest, NestedLockingNeitherLocksNorUnlocksTwice) {
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
  // The result tells whether this very call took the lock. A caller unlocks only when it is true,
  // so nested code can lock without knowing whether its caller already has.
  const bool outer = LockHostDataSet(host, HostDataSetKind::kUserDatabase, ds);
  EXPECT_TRUE(outer);
  EXPECT_TRUE(host.bracket.LockHeld(HostDataSetKind::kUserDatabase));
  EXPECT_FALSE(host.bracket.LockHeld(HostDataSetKind::kFileDatabase));
  const bool inner = LockHostDataSet(host, HostDataSetKind::kUserDatabase, ds);
  EXPECT_FALSE(inner);
  if (inner) UnlockHostDataSet(host, HostDataSetKind::kUserDatabase, ds);
  EXPECT_TRUE(host.bracket.LockHeld(HostDataSetKind::kUserDatabase)) << "the inner one does not unlock";
  UnlockHostDataSet(host, HostDataSetKind::kUserDatabase, ds);
  EXPECT_FALSE(host.bracket.LockHeld(HostDataSetKind::kUserDatabase));
  EXPECT_TRUE(engine.error.ok) << engine.error.code;

  // A bracket that ends without its unlock holds no lock afterwards.
  EXPECT_TRUE(LockHostDataSet(host, HostDataSetKind::kUserDatabase, ds));
  HostEngineDone(host);
  ExpectBracketClosed();
}

TEST_F(HostDataSetTest, AnEngineDoneThatKeepsFailingStopsTheEngineByForce) {
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
  AddOneRecord(ds);
  // Set after the record is added, so the change itself succeeds and only the writes of the close
  // fail. They go on failing, which leaves stopping the engine by force as the way out.
  t.files.Fail(FileCall::kWrite, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  EXPECT_FALSE(HostEngineDone(host));
  EXPECT_NE(engine.error.code, 0);
  EXPECT_TRUE(ScreenHas("Cannot close database files (")) << Screen();
  EXPECT_EQ(t.clock.Waits().size(), 0u) << "not a conflict: no retry";
  // Although HostEngineDone returned false, the bracket has ended: the caller has nothing left to
  // close, and the error code still holds the reason.
  ExpectBracketClosed();

  // The next bracket can start the engine again.
  t.files.Reset();
  EXPECT_TRUE(OpenHostDataSet(host, HostDataSetKind::kFileDatabase, 0, ds)) << engine.error.code;
  EXPECT_TRUE(HostEngineDone(host));
}

TEST_F(HostDataSetTest, AnEngineDoneThatMeetsAPassingConflictIsRepeated) {
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
  AddOneRecord(ds);
  t.files.FailDriveNotReady(FileCall::kWrite, 1);
  // The first close fails on its first write, one pause follows, and the second close completes. A
  // close that fails this way must therefore leave the engine in a state from which it can be
  // closed again.
  EXPECT_TRUE(HostEngineDone(host)) << engine.error.code;
  EXPECT_EQ(t.files.Injected(), 1u);
  EXPECT_EQ(t.clock.Waits().size(), 1u);
  EXPECT_FALSE(ScreenHas("Cannot close")) << Screen();
  ExpectBracketClosed();
}

TEST_F(HostDataSetTest, TheBracketObjectClosesOnEveryPathOut) {
  {
    // The constructor both opens and locks, and the destructor undoes both. The inner braces make
    // it run before ExpectBracketClosed looks at the host.
    HostBracket bracket(host, HostDataSetKind::kFileDatabase);
    ASSERT_TRUE(bracket.IsOpen());
    EXPECT_TRUE(isam::IsDataSetOpen(engine, bracket.DataSet()));
    EXPECT_TRUE(host.bracket.LockHeld(HostDataSetKind::kFileDatabase));
  }
  ExpectBracketClosed();
  {
    // This directory was never made, so the constructor's open fails. The destructor still runs
    // and must cope with a bracket that holds no data set.
    host.filesDirectory = "C:\\WC\\NOWHERE\\";
    HostBracket bracket(host, HostDataSetKind::kFileDatabase);
    EXPECT_FALSE(bracket.IsOpen());
  }
  ExpectBracketClosed();
}

TEST_F(HostDataSetTest, ACtrlBreakWhileTheOpenIsRetriedEndsTheBracket) {
  t.files.Fail(FileCall::kOpen, 1, platform::kDosPathNotFound, platform::Repeat::kFromThenOn);
  t.clock.BreakOnWait(t.breakFlag, 3);
  isam::DataSet* ds = nullptr;
  EXPECT_FALSE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
  // Attempt, pause, attempt, pause, attempt, pause with the break: a fourth attempt would have
  // added a fourth wait. Ending on a break is not recorded as giving up, which is kept for retries
  // that run out.
  EXPECT_EQ(t.clock.Waits().size(), 3u);
  EXPECT_TRUE(t.breakFlag.Raised()) << "left for the driver's Ctrl-Break path";
  EXPECT_EQ(engine.error.code, code::kPathNotFound);
  EXPECT_FALSE(lockWaits.GaveUpAtAll());
  ExpectBracketClosed();
}

// The Ctrl-Break rule of the retry pauses, on the engine's own record of
// what the bracket has changed.
TEST_F(HostDataSetTest, ABreakInARetryPauseEndsOnlyABracketThatHasChangedNothing) {
  struct Case {
    const char* what;
    bool change;
  };
  // With nothing changed, the break ends the retries and the read's error stands. After an added
  // record the break is passed over and the read is repeated until it succeeds, so that a change
  // is not abandoned halfway. Hence the result equals c.change.
  for (const Case c : {Case{"nothing changed yet", false}, Case{"a record added", true}}) {
    SCOPED_TRACE(c.what);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kUserDatabase, 0, ds));
    if (c.change) AddOneRecord(ds);
    t.breakFlag.Raise();
    t.files.Reset();
    t.files.FailDriveNotReady(FileCall::kRead, 1);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(isam::RecordLength(*ds)));
    const bool ok = RunUnderLockRetry(host, [&] { isam::GetRecord(engine, ds, 0, record, false); });
    EXPECT_EQ(ok, c.change) << engine.error.code;
    EXPECT_EQ(engine.error.code, c.change ? 0 : code::kDriveNotReady);
    EXPECT_TRUE(t.breakFlag.Raised());
    // The retry leaves the flag raised in both cases; it is cleared here so that it does not carry
    // over into the close and the next case.
    t.breakFlag.Clear();
    EXPECT_TRUE(HostEngineDone(host)) << engine.error.code;
  }
}

// On a networked board another node's write lock is waited for under the
// policy: each open meets the lock for the engine's long timeout, then the
// policy pauses and tries again, 50 times, and gives up with its line; a
// Ctrl-Break in a pause ends the waiting at once; once the lock is gone the
// bracket opens and locks without a wait.
TEST_F(HostDataSetTest, OnANetworkedBoardAnotherNodesWriteLockIsWaitedForUnderThePolicy) {
  host.makeWildConfig.SetNetworkType(isam::kDosLocking);
  // A second engine on the same services plays the other node: it shares the drive and the clock
  // with the host's engine but holds its own locks.
  isam::Engine node(services);
  isam::EngineInit(node, isam::kDosLocking, isam::kMinimalCache, 0);
  isam::DataSet* held = nullptr;
  ASSERT_TRUE(isam::OpenDataSet(node, held, "C:\\WC\\USERS\\ALLUSERS", {.network = true}));
  ASSERT_TRUE(isam::LockWrite(node, held));
  // The policy's pauses among the waits from the from-th on (the engine's
  // own lock attempts wait 64 ms each).
  const auto pausesSince = [&](std::size_t from) {
    const std::vector<std::uint32_t>& waits = t.clock.Waits();
    return std::count_if(waits.begin() + static_cast<std::ptrdiff_t>(from), waits.end(),
                         [](std::uint32_t ms) { return ms >= kRetryPauseMinimum; });
  };

  {
    HostBracket bracket(host, HostDataSetKind::kUserDatabase);
    EXPECT_FALSE(bracket.IsOpen());
    EXPECT_EQ(isam::ErrorClass(engine), isam::kClassRetry) << engine.error.code;
  }
  EXPECT_EQ(pausesSince(0), kRetryLimit);
  EXPECT_TRUE(lockWaits.GaveUpAtAll());
  ExpectBracketClosed();

  std::size_t from = t.clock.Waits().size();
  // The run above used up the retries; from zero, the second run has its full number again, and
  // only the break can end it early.
  host.bracket.retryCount = 0;
  // The 60 is counted from this call, not from the start of the clock's list.
  t.clock.BreakOnWait(t.breakFlag, 60);
  {
    HostBracket bracket(host, HostDataSetKind::kUserDatabase);
    EXPECT_FALSE(bracket.IsOpen());
  }
  EXPECT_TRUE(t.breakFlag.Raised());
  // The break came in the 60th wait, one of the engine's in the second
  // open; that open gave up at once, and so did the policy's pause after
  // it: nothing was tried again.
  EXPECT_EQ(pausesSince(from), 2);
  // Of the 61 waits, 59 are the engine's and 2 the policy's: the first open's waits, a pause, the
  // second open's waits up to the 60th, and the last pause as the 61st.
  EXPECT_EQ(t.clock.Waits().size() - from, 61u);
  ExpectBracketClosed();
  t.breakFlag.Clear();

  ASSERT_TRUE(isam::Unlock(node, held));
  from = t.clock.Waits().size();
  {
    HostBracket bracket(host, HostDataSetKind::kUserDatabase);
    EXPECT_TRUE(bracket.IsOpen());
    EXPECT_TRUE(engine.error.ok) << engine.error.code;
    EXPECT_TRUE(isam::HoldsWriteLock(engine, bracket.DataSet()));
  }
  // Checked after the destructor has run, so it covers the open, the lock and the close together.
  EXPECT_EQ(t.clock.Waits().size(), from);
  isam::EngineDone(node);
}

}  // namespace
}  // namespace bf::host
