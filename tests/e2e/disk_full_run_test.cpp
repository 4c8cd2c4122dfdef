// The built bramblefish on a board whose disk fills up in the middle of the
// run: the board lives on a small tmpfs of its own, preloaded with a filler
// file that leaves only so many bytes free, and the free room is swept over
// the whole of what a run writes (the points are spread at random; the seed
// is printed, BF_TEST_SEED repeats it). Each point runs once on a board
// with crash protection and once on one without. A run that could not write
// everything exits non-zero; then the filler goes, and the next run answers
// what was left: over the runs no request is answered twice, at most one is
// lost, and the board verifies clean (after repair when it has no crash
// protection).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/message_base_writer.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "support/program_run.h"
#include "support/request_flood_board.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using boardkit::StoredMessage;

constexpr std::string_view kMessageBase = "C:\\WC\\MSGS\\MSG000";
constexpr int kRequests = 12;
constexpr std::size_t kFileBytes = 24 * 1024;  // each granted request copies it
constexpr std::size_t kDiskBytes = 4 * 1024 * 1024;
constexpr int kPointsPerKind = 48;

std::string Caller(int i) { return test::FloodCaller(i); }

boardkit::BoardDescription DiskFullBoard(std::uint8_t crashProtection) {
  return test::RequestFloodBoard({.boardName = "Disk Full Board",
                                  .requests = kRequests,
                                  .fileBytes = kFileBytes,
                                  .crashProtection = crashProtection});
}

// A tmpfs mounted over a directory for as long as this lives.
class MountedTmpfs {
 public:
  MountedTmpfs(std::string dir, std::size_t bytes) : dir_(std::move(dir)) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
    } else if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~MountedTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::uintmax_t FreeBytes() const {
    struct statvfs s {};
    if (::statvfs(dir_.c_str(), &s) != 0) return 0;
    return static_cast<std::uintmax_t>(s.f_bavail) * s.f_frsize;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// What the messages show of the requests: per caller, the replies and
// whether the request is marked received.
struct Answers {
  std::map<std::string, int> replies;
  std::map<std::string, bool> received;
  int Lost() const {
    int lost = 0;
    for (const auto& [caller, isReceived] : received)
      if (isReceived && !replies.contains(caller)) ++lost;
    return lost;
  }
  int Waiting() const {
    int waiting = 0;
    for (const auto& [caller, isReceived] : received) waiting += isReceived ? 0 : 1;
    return waiting;
  }
};

std::size_t LineCount(const std::optional<std::string>& text) {
  return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
}

class DiskFullRun : public ::testing::Test {
 protected:
  static test::ProgramResult Run(const std::string& driveC) {
    test::ProgramOptions options;
    options.arguments = {"--no-pause"};
    return test::RunBramblefishOn(driveC, options);
  }

  std::optional<Answers> ReadAnswers(isam::Engine& engine) {
    boardkit::MessageBaseContents contents;
    if (!boardkit::ReadMessageBase(engine, kMessageBase, contents)) return std::nullopt;
    Answers answers;
    for (const StoredMessage& m : contents.messages) {
      if (m.header.Addressee() == "FILE REQUEST") {
        answers.received[m.header.Sender()] = m.header.HasFlag(host::kMessageReceived);
      } else {
        ++answers.replies[m.header.Addressee()];
      }
    }
    return answers;
  }

  static void CopyBoard(const std::string& from, const std::string& to) {
    for (const fs::directory_entry& entry : fs::directory_iterator(to)) fs::remove_all(entry.path());
    fs::copy(from, to, fs::copy_options::recursive);
  }
};

struct KindFigures {
  int points = 0;
  int writeFailed = 0;
  std::map<int, int> statuses;  // exit status of the run on the full disk: how often
  int lost = 0;
  int unclean = 0;
  int neededRepair = 0;  // without crash protection: boards verify found faults in before repair
};

TEST_F(DiskFullRun, ADiskFillingUpAnywhereCostsAtMostOneRequestAndTheBoardComesBackClean) {
  const std::uint32_t seed = test::TestSeed();
  std::mt19937 random(seed);

  test::TestPlatform board;  // its drive C: is the small disk
  MountedTmpfs disk(board.drive.dir.path(), kDiskBytes);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  platform::Platform boardServices = board.Services();
  isam::Engine boardEngine{boardServices};

  for (const std::uint8_t crashProtection : {std::uint8_t{2}, std::uint8_t{0}}) {
    SCOPED_TRACE("crash protection " + std::to_string(crashProtection));
    // The board as made, on a disk of its own.
    test::TestPlatform made;
    platform::Platform madeServices = made.Services();
    isam::Engine madeEngine{madeServices};
    const boardkit::BoardCreation created = boardkit::CreateBoard(madeEngine, DiskFullBoard(crashProtection), "C:\\");
    ASSERT_TRUE(created.ok) << created.error;

    // The sound run: what a whole run writes, and what it answers.
    CopyBoard(made.drive.dir.path(), board.drive.dir.path());
    const std::uintmax_t freeBefore = disk.FreeBytes();
    const test::ProgramResult sound = Run(board.drive.dir.path());
    ASSERT_EQ(sound.exitStatus, 0) << sound.output << sound.errors;
    const std::uintmax_t written = freeBefore - disk.FreeBytes();
    const std::size_t soundLogLines = LineCount(board.drive.dir.ReadFile("WC/BRAMBIX.LOG"));
    const std::optional<Answers> soundAnswers = ReadAnswers(boardEngine);
    ASSERT_TRUE(soundAnswers);
    ASSERT_EQ(soundAnswers->replies.size(), static_cast<std::size_t>(kRequests));
    ASSERT_EQ(soundAnswers->Waiting(), 0);
    std::cout << "crash protection " << int{crashProtection} << ": a whole run writes " << written << " bytes, logs "
              << soundLogLines << " lines\n";

    // The points: the room left, from none to a little more than the run
    // writes (a journal needs room of its own while a change lasts).
    std::vector<std::uintmax_t> rooms = {0};
    std::uniform_int_distribution<std::uintmax_t> anywhere(0, written + written / 4);
    while (rooms.size() < kPointsPerKind) rooms.push_back(anywhere(random));
    std::sort(rooms.begin(), rooms.end());

    KindFigures figures;
    for (const std::uintmax_t room : rooms) {
      SCOPED_TRACE("room " + std::to_string(room));
      CopyBoard(made.drive.dir.path(), board.drive.dir.path());
      const std::uintmax_t free = disk.FreeBytes();
      ASSERT_GT(free, room);
      {
        std::ofstream filler(board.HostPath("FILLER"), std::ios::binary);
        const std::string block(4096, '\0');
        for (std::uintmax_t left = free - room; left > 0;) {
          const std::uintmax_t n = std::min<std::uintmax_t>(left, block.size());
          filler.write(block.data(), static_cast<std::streamsize>(n));
          left -= n;
        }
      }
      const test::ProgramResult full = Run(board.drive.dir.path());
      const std::size_t fullLogLines = LineCount(board.drive.dir.ReadFile("WC/BRAMBIX.LOG"));
      fs::remove(board.HostPath("FILLER"));
      ++figures.points;
      ++figures.statuses[full.exitStatus];
      EXPECT_EQ(full.killedBy, 0) << full.output << full.errors;
      EXPECT_FALSE(full.timedOut);

      // The program's rules: 0 only when everything was written; 1 when a
      // reply or a database could not be written or read; 3 after the
      // fatal report when the log itself could not be written.
      if (full.exitStatus == 0) {
        EXPECT_EQ(fullLogLines, soundLogLines) << "exit status 0, yet the log lacks lines";
        EXPECT_TRUE(full.errors.empty()) << full.errors;
      } else {
        ++figures.writeFailed;
        EXPECT_TRUE(full.exitStatus == 1 || full.exitStatus == 3) << full.exitStatus << "\n" << full.errors;
        EXPECT_FALSE(full.errors.empty()) << "exit status " << full.exitStatus << " without a diagnostic";
        if (full.exitStatus == 3) {
          EXPECT_NE(full.output.find("Oops! - A Fatal error has occured!"), std::string::npos) << full.output;
          EXPECT_NE(full.output.find("Exit Code       : 101\n"), std::string::npos) << "not the log's failure\n"
                                                                                    << full.output;
        }
      }

      // The room back; without crash protection, repair first.
      if (crashProtection == 0) {
        const test::ProgramResult before = test::RunBoardToolOn(board.drive.dir.path(), {"verify", "C:\\WC\\"});
        if (before.exitStatus != 0) ++figures.neededRepair;
        const test::ProgramResult repaired = test::RunBoardToolOn(board.drive.dir.path(), {"repair", "C:\\WC\\"});
        EXPECT_EQ(repaired.exitStatus, 0) << repaired.output << repaired.errors;
      }
      const test::ProgramResult next = Run(board.drive.dir.path());
      EXPECT_EQ(next.exitStatus, 0) << next.output << next.errors;
      const test::ProgramResult verify = test::RunBoardToolOn(board.drive.dir.path(), {"verify", "C:\\WC\\"});
      const bool clean =
          verify.exitStatus == 0 && verify.output.find("The board is sound: no finding.\n") != std::string::npos;
      EXPECT_TRUE(clean) << "full run exit " << full.exitStatus << "\n"
                         << full.errors << verify.output << verify.errors;
      if (!clean) ++figures.unclean;

      const std::optional<Answers> answers = ReadAnswers(boardEngine);
      EXPECT_TRUE(answers) << "the message base cannot be read after the next run";
      if (!answers) continue;
      EXPECT_EQ(answers->Waiting(), 0);
      for (int i = 0; i < kRequests; ++i) {
        const auto found = answers->replies.find(Caller(i));
        EXPECT_LE(found == answers->replies.end() ? 0 : found->second, 1) << Caller(i) << " answered twice";
      }
      const int lost = answers->Lost();
      EXPECT_LE(lost, 1);
      if (full.exitStatus == 0) {
        EXPECT_EQ(lost, 0);
      }
      figures.lost += lost;
      // Every request the sound run answered is answered, but the one lost.
      EXPECT_EQ(answers->replies.size() + static_cast<std::size_t>(lost), soundAnswers->replies.size());
      if (lost > 0 || full.exitStatus != 0 || !clean) {
        std::cout << "  room " << room << ": exit " << full.exitStatus << ", " << lost << " lost"
                  << (clean ? "" : ", does not verify") << "\n";
      }
    }
    std::cout << "crash protection " << int{crashProtection} << ": " << figures.points << " points, "
              << figures.writeFailed << " runs failed a write, exit statuses";
    for (const auto& [status, count] : figures.statuses) std::cout << " " << status << "x" << count;
    std::cout << ", " << figures.lost << " requests lost, " << figures.unclean << " boards not verifying";
    if (crashProtection == 0) std::cout << " (" << figures.neededRepair << " had findings before repair)";
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace bf
