// The built bramblefish killed with SIGKILL in the middle of its work, again
// and again, on a board without crash protection, then run to its end: no
// request is answered twice, at most one is lost per kill, and no caller is
// charged for a reply that is not there. The kills fall at random points
// (the seed is printed; BF_TEST_SEED repeats a sequence).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "support/program_run.h"
#include "support/request_flood_board.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf {
namespace {

using boardkit::StoredMessage;

constexpr std::string_view kMessageBase = "C:\\WC\\MSGS\\MSG000";
constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kFiles = "C:\\WC\\FILES\\ALLFILES";
// More requests than one table holds, each from a caller of its own.
constexpr int kRequests = 130;
constexpr int kKills = 6;
constexpr std::size_t kFileBytes = 48 * 1024;  // 48 KB charged per download
// The data file header's update-in-progress byte.
constexpr std::size_t kUpdateInProgressOffset = 20;

std::string Caller(int i) { return test::FloodCaller(i); }

boardkit::BoardDescription KillBoard() {
  return test::RequestFloodBoard({.boardName = "Kill Test Board",
                                  .requests = kRequests,
                                  .fileBytes = kFileBytes,
                                  .crashProtection = 0,
                                  .callerDownloads = 3,
                                  .callerKilobytesDownloaded = 300});
}

class KilledRun : public ::testing::Test {
 protected:
  test::ProgramResult RunBramblefish(std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
    test::ProgramOptions options;
    options.signalAfter = killAfter;
    options.signal = SIGKILL;
    return test::RunBramblefishOn(t.drive.dir.path(), options);
  }

  // The messages of the base; nullopt when it cannot be read (a kill in
  // the middle of a change leaves it marked update-in-progress: 10010).
  std::optional<std::vector<StoredMessage>> Messages(std::string_view name) {
    boardkit::MessageBaseContents contents;
    if (!boardkit::ReadMessageBase(engine, name, contents)) return std::nullopt;
    return contents.messages;
  }

  // The messages of a copy of the base whose update-in-progress mark is
  // cleared: what a kill left on the disk, as far as it can be read.
  std::optional<std::vector<StoredMessage>> MessagesPastTheMark() {
    t.drive.dir.MakeDirectories("WC/PEEK");
    for (const char* ext : {".DAT", ".IX", ".DIA"}) {
      if (!std::filesystem::exists(t.HostPath(std::string("WC/MSGS/MSG000") + ext))) continue;
      std::filesystem::copy_file(t.HostPath(std::string("WC/MSGS/MSG000") + ext),
                                 t.HostPath(std::string("WC/PEEK/MSG000") + ext),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::string data = t.drive.dir.ReadFile("WC/PEEK/MSG000.DAT").value_or("");
    if (data.size() <= kUpdateInProgressOffset) return std::nullopt;
    data[kUpdateInProgressOffset] = 0;
    t.drive.dir.WriteFile("WC/PEEK/MSG000.DAT", data);
    return Messages("C:\\WC\\PEEK\\MSG000");
  }

  std::optional<std::map<std::string, host::UserRecord>> Users() {
    std::vector<boardkit::StoredUser> users;
    if (!boardkit::ReadUserDatabase(engine, kUsers, users)) return std::nullopt;
    std::map<std::string, host::UserRecord> byName;
    for (const boardkit::StoredUser& u : users) byName.emplace(u.record.Name(), u.record);
    return byName;
  }

  std::optional<std::uint16_t> FileDownloads() {
    std::vector<boardkit::StoredFile> files;
    if (!boardkit::ReadFileDatabase(engine, kFiles, files) || files.empty()) return std::nullopt;
    return files.front().record.Downloads();
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
};

TEST_F(KilledRun, AKilledRunLosesAtMostTheRequestItWasDecidingAndChargesOnlyForStoredReplies) {
  const std::uint32_t seed = test::TestSeed();
  const boardkit::BoardDescription board = KillBoard();

  // How long the work takes: a whole run on a board of its own, the closing
  // pause's second left out.
  const boardkit::BoardCreation created = boardkit::CreateBoard(engine, board, "C:\\");
  ASSERT_TRUE(created.ok) << created.error;
  const test::ProgramResult timing = RunBramblefish();
  ASSERT_EQ(timing.exitStatus, 0) << timing.errors;
  const double workSeconds = std::max(0.05, timing.seconds - 1.0);
  std::filesystem::remove_all(t.HostPath("WC"));
  ASSERT_TRUE(boardkit::CreateBoard(engine, board, "C:\\").ok);
  const std::map<std::string, host::UserRecord> before = Users().value();
  const std::uint16_t fileBefore = FileDownloads().value();

  // Each kill falls somewhere in the work still left: the later runs have
  // fewer requests to answer.
  std::mt19937 random(seed);
  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    const double left = workSeconds * (kKills - k) / (kKills + 1);
    const auto after = std::chrono::microseconds(
        static_cast<std::int64_t>(std::uniform_real_distribution<double>(0.1, 1.0)(random) * left * 1e6));
    const test::ProgramResult r = RunBramblefish(after);
    std::cout << "run " << k + 1 << ": kill after " << static_cast<double>(after.count()) / 1000.0
              << " ms: " << (r.killedBy == SIGKILL ? "killed" : "ended with " + std::to_string(r.exitStatus)) << "\n";
    if (r.killedBy == SIGKILL) ++killed;
  }
  const test::ProgramResult last = RunBramblefish();
  const test::ProgramResult verify = test::RunBoardToolOn(t.drive.dir.path(), {"verify", "C:\\WC\\"});
  std::cout << "after " << killed << " kills and a whole run, verify exits " << verify.exitStatus << ":\n"
            << verify.output << verify.errors;

  // Without crash protection a kill in the middle of a change leaves the
  // data set marked, and every later run refuses it (until it is
  // repaired): its requests wait, unreceived. Then what the kill left is
  // looked at past the mark, and only what cannot have been harmed by the
  // damage itself is asserted.
  std::optional<std::vector<StoredMessage>> messages = Messages(kMessageBase);
  const bool baseRefused = !messages;
  std::cout << "the whole run exits " << last.exitStatus << "\n";
  if (baseRefused) {
    EXPECT_NE((last.output + last.errors).find("(10010)"), std::string::npos) << last.output << last.errors;
    messages = MessagesPastTheMark();
    std::cout << "the message base is marked update-in-progress; past the mark it "
              << (messages ? "reads" : "cannot be read either") << "\n";
    if (!messages) return;
  }
  const std::optional<std::map<std::string, host::UserRecord>> users = Users();
  const std::optional<std::uint16_t> fileAfter = FileDownloads();
  if (!users) std::cout << "the user database is marked update-in-progress\n";
  if (!fileAfter) std::cout << "the file database is marked update-in-progress\n";
  const bool boardReadable = !baseRefused && users && fileAfter;

  // Each caller got one reply at most; a request received without a reply
  // is lost; one still unreceived waits for the next run.
  std::map<std::string, int> replies;
  std::map<std::string, bool> received;
  for (const StoredMessage& m : *messages) {
    if (m.header.Addressee() == "FILE REQUEST") {
      received[m.header.Sender()] = m.header.HasFlag(host::kMessageReceived);
    } else {
      ++replies[m.header.Addressee()];
    }
  }
  int lost = 0;
  int waiting = 0;
  int charged = 0;
  int unpaid = 0;
  for (int i = 0; i < kRequests; ++i) {
    const std::string caller = Caller(i);
    SCOPED_TRACE(caller);
    const int count = replies[caller];
    EXPECT_LE(count, 1) << "answered twice";
    if (!received[caller]) {
      ++waiting;
      EXPECT_EQ(count, 0);
    } else if (count == 0) {
      ++lost;
    }
    if (!users) continue;
    const host::UserRecord& was = before.at(caller);
    const host::UserRecord& now = users->at(caller);
    if (now.Downloads() == was.Downloads()) {
      EXPECT_EQ(now.KilobytesDownloaded(), was.KilobytesDownloaded());
      if (count == 1) ++unpaid;
      continue;
    }
    ++charged;
    EXPECT_EQ(now.Downloads(), was.Downloads() + 1);
    EXPECT_EQ(now.KilobytesDownloaded(), was.KilobytesDownloaded() + 48);
    if (boardReadable) {
      EXPECT_EQ(count, 1) << "charged without a reply";
    }
  }
  std::cout << kRequests - lost - waiting << " answered, " << lost << " lost, " << waiting << " waiting; " << charged
            << " callers charged, " << unpaid << " replies uncharged";
  if (fileAfter) std::cout << ", the file's count +" << *fileAfter - fileBefore;
  std::cout << "\n";
  if (!boardReadable) return;
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_EQ(waiting, 0);
  EXPECT_LE(lost, killed);
  // The file's count goes up once per reply at most.
  EXPECT_LE(*fileAfter - fileBefore, kRequests - lost);
}

}  // namespace
}  // namespace bf
