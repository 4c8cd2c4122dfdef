// The built bramblefish on a networked board (network type 2, DOS
// byte-range locks) beside another node: the lock peer, a process of its
// own that knows only the board's lock protocol. While the peer holds the
// message base's write lock, the run's bracket waits and retries; once the
// peer lets go, the run answers the request; a peer that holds on longer
// than every retry makes the run give up on the conference, and the
// request waits for the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/message_base_writer.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "platform/file_system.h"
#include "support/lock_peer.h"
#include "support/program_run.h"
#include "support/request_flood_board.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace bf {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMessageBase = "WC/MSGS/MSG000";
constexpr std::string_view kMessageBaseDia = "C:\\WC\\MSGS\\MSG000.DIA";
constexpr int kRequests = 2;
// The message base has six keys: slot records of one byte, a slot area of
// 251 of them from offset 3.
constexpr std::uint32_t kSlotArea = 3;
constexpr std::uint32_t kSlotAreaLength = 251;
constexpr std::uint32_t kSlotByteOfSlot0 = 0x7FFFFFFF;
// The open byte's lock gives up after 3072 ms: a peer that holds the write
// lock longer than that makes the run's first open fail and retry. The
// hold leaves the run almost five seconds to reach its first open, so a
// slow start still meets the lock.
constexpr auto kHoldPastOneOpen = 8000ms;

class LockPeerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    boardkit::BoardDescription board = test::RequestFloodBoard(
        {.boardName = "Lock Peer Board", .requests = kRequests, .fileBytes = 2048, .crashProtection = 0});
    board.flat.config.networkType = 2;
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, board, "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
  }

  std::string MessageBaseOnHost() const { return t.HostPath(kMessageBase); }

  test::ProgramResult RunBramblefish() {
    test::ProgramOptions options;
    options.timeout = 300s;  // fifty retries of up to four seconds each
    return test::RunBramblefishOn(t.drive.dir.path(), options);
  }

  // The messages of the message base, read from a copy of its data and
  // index files (the node's .DIA file is the nodes' business, not a
  // reader's).
  std::vector<boardkit::StoredMessage> Messages() {
    t.drive.dir.MakeDirectories("WC/PEEK");
    for (const char* ext : {".DAT", ".IX"}) {
      std::filesystem::copy_file(MessageBaseOnHost() + ext, t.HostPath(std::string("WC/PEEK/MSG000") + ext),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(t.HostPath("WC/PEEK/MSG000.DIA"));
    boardkit::MessageBaseContents contents;
    EXPECT_TRUE(boardkit::ReadMessageBase(engine, "C:\\WC\\PEEK\\MSG000", contents));
    return contents.messages;
  }

  // The replies each caller has, and whether its request is marked
  // received.
  struct CallerState {
    int replies = 0;
    bool received = false;
  };
  CallerState StateOf(const std::vector<boardkit::StoredMessage>& messages, const std::string& caller) {
    CallerState state;
    for (const boardkit::StoredMessage& m : messages) {
      if (m.header.Addressee() == "FILE REQUEST" && m.header.Sender() == caller) {
        state.received = m.header.HasFlag(host::kMessageReceived);
      } else if (m.header.Addressee() == caller) {
        ++state.replies;
      }
    }
    return state;
  }

  void ExpectEveryCallerAnsweredOnce() {
    const std::vector<boardkit::StoredMessage> messages = Messages();
    for (int i = 0; i < kRequests; ++i) {
      const CallerState state = StateOf(messages, test::FloodCaller(i));
      EXPECT_TRUE(state.received) << test::FloodCaller(i);
      EXPECT_EQ(state.replies, 1) << test::FloodCaller(i);
    }
  }

  // The board tool's verify opens each data set read-only as a single
  // user, which a node's .DIA file (its slot area) does not allow: it
  // checks a copy of the board without them. Crash protection is off, so
  // they hold no journal.
  void ExpectBoardVerifies() {
    const test::TempDir copy;
    std::filesystem::copy(t.drive.dir.path(), copy.path(), std::filesystem::copy_options::recursive);
    std::vector<std::filesystem::path> nodeFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy.path())) {
      if (entry.path().extension() == ".DIA") nodeFiles.push_back(entry.path());
    }
    for (const std::filesystem::path& file : nodeFiles) std::filesystem::remove(file);
    const test::ProgramResult verify = test::RunBoardToolOn(copy.path(), {"verify", "C:\\WC\\"});
    EXPECT_EQ(verify.exitStatus, 0) << verify.output << verify.errors;
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
};

// The peer's locks as another open of the .DIA file meets them, one
// attempt each: the whole slot area and its own slot byte, nothing beside
// them, and nothing once it has let go.
TEST_F(LockPeerRun, ThePeerHoldsTheSlotAreaAndItsSlotByte) {
  constexpr int kSlot = 17;
  test::LockPeer peer(MessageBaseOnHost(), 0ms, kSlot);
  ASSERT_TRUE(peer.WaitUntilLocked()) << peer.Output();
  EXPECT_NE(peer.Output().find("length " + std::to_string(kSlotAreaLength)), std::string::npos) << peer.Output();

  platform::FileSystem& files = t.drive.files;
  const platform::DosResult<platform::DosHandle> dia =
      files.Open(kMessageBaseDia, platform::kAccessReadWrite | platform::kShareDenyNone);
  ASSERT_TRUE(dia.ok());
  struct Region {
    const char* what;
    std::uint32_t offset;
    std::uint32_t length;
    bool held;
  };
  const Region regions[] = {
      {"the open byte", kSlotArea, 1, true},
      {"slot record 17", kSlotArea + kSlot, 1, true},
      {"the last slot record", kSlotArea + kSlotAreaLength - 1, 1, true},
      {"the byte before the area", kSlotArea - 1, 1, false},
      {"the byte after the area", kSlotArea + kSlotAreaLength, 1, false},
      {"the peer's slot byte", kSlotByteOfSlot0 - kSlot, 1, true},
      {"slot 16's byte", kSlotByteOfSlot0 - 16, 1, false},
      {"slot 18's byte", kSlotByteOfSlot0 - 18, 1, false},
  };
  for (const Region& r : regions) {
    const platform::DosStatus lock = files.LockRange(dia.value, r.offset, r.length);
    EXPECT_EQ(lock.ok(), !r.held) << r.what;
    if (r.held) {
      EXPECT_EQ(lock.error, platform::kDosLockViolation) << r.what;
    } else if (lock.ok()) {
      EXPECT_TRUE(files.UnlockRange(dia.value, r.offset, r.length).ok()) << r.what;
    }
  }

  peer.Release();
  EXPECT_EQ(peer.Join(), 0) << peer.Output();
  EXPECT_NE(peer.Output().find("released"), std::string::npos) << peer.Output();
  EXPECT_TRUE(files.LockRange(dia.value, kSlotArea, kSlotAreaLength).ok());
  EXPECT_TRUE(files.LockRange(dia.value, kSlotByteOfSlot0 - kSlot, 1).ok());
  EXPECT_TRUE(files.Close(dia.value).ok());
}

// The peer holds the write lock for a little longer than one open's wait:
// the run's first open of the message base gives up, the bracket retries
// after its pause, gets in once the peer has let go, and the run answers
// every request.
TEST_F(LockPeerRun, ARunWaitsForTheWriteLockAndGoesOnOnceItIsReleased) {
  test::LockPeer peer(MessageBaseOnHost(), kHoldPastOneOpen);
  ASSERT_TRUE(peer.WaitUntilLocked()) << peer.Output();

  const test::ProgramResult run = RunBramblefish();
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("Lock retry # 0"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Unable to lock file"), std::string::npos) << run.output;
  EXPECT_GE(run.seconds, 3.0) << "the run did not wait for the lock";
  // The retries come before the answers: the requests were read only once
  // the lock was free.
  EXPECT_LT(run.output.find("Lock retry #"), run.output.find(test::FloodCaller(0))) << run.output;
  EXPECT_EQ(peer.Join(), 0) << peer.Output();
  ExpectEveryCallerAnsweredOnce();
  ExpectBoardVerifies();
}

// The peer holds on longer than the bracket's fifty retries: the run gives
// up on the message base with "Unable to lock file ", takes no request
// from it, and ends. Once the peer has let go, the next run answers every
// request.
TEST_F(LockPeerRun, ARunGivesUpAfterItsRetriesAndTheNextRunAnswers) {
  test::LockPeer peer(MessageBaseOnHost(), 0ms);
  ASSERT_TRUE(peer.WaitUntilLocked()) << peer.Output();

  const test::ProgramResult givenUp = RunBramblefish();
  EXPECT_FALSE(givenUp.timedOut);
  EXPECT_NE(givenUp.output.find("Lock retry #49"), std::string::npos) << givenUp.output;
  // The transcript drops the line's trailing blank.
  EXPECT_NE(givenUp.output.find("Lock retry #49\nUnable to lock file\n"), std::string::npos) << givenUp.output;
  EXPECT_NE(givenUp.output.find("Cannot read message base of conference 0 (10355)"), std::string::npos)
      << givenUp.output;
  EXPECT_EQ(givenUp.exitStatus, 1) << "a conference that could not be read";
  peer.Release();
  EXPECT_EQ(peer.Join(), 0) << peer.Output();
  const std::vector<boardkit::StoredMessage> untouched = Messages();
  for (int i = 0; i < kRequests; ++i) {
    const CallerState state = StateOf(untouched, test::FloodCaller(i));
    EXPECT_FALSE(state.received) << test::FloodCaller(i);
    EXPECT_EQ(state.replies, 0) << test::FloodCaller(i);
  }

  const test::ProgramResult next = RunBramblefish();
  EXPECT_EQ(next.exitStatus, 0) << next.output << next.errors;
  EXPECT_EQ(next.output.find("Lock retry"), std::string::npos) << next.output;
  ExpectEveryCallerAnsweredOnce();
  ExpectBoardVerifies();
}

}  // namespace
}  // namespace bf
