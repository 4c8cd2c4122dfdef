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
// lock longer than that makes the run's first open fail and retry.
constexpr auto kHoldPastOneOpen = 5000ms;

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

  void ExpectBoardVerifies() {
    const test::ProgramResult verify = test::RunBoardToolOn(t.drive.dir.path(), {"verify", "C:\\WC\\"});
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

}  // namespace
}  // namespace bf
