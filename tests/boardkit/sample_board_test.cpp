// The sample board: created, sound, and each of its pending requests set up
// to end the way the sample says, as the host layer sees the caller, the
// file, the area rights and the limits.
#include "boardkit/sample_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "boardkit/message_base_writer.h"
#include "host/file_database.h"
#include "host/message_reader.h"
#include "host/upper_case.h"
#include "host/user_database.h"
#include "support/board_fixture.h"
#include "support/current_directory_guard.h"

namespace bf::boardkit {
namespace {

using enum SampleOutcome;
using host::HostStatus;

class SampleBoardTest : public testing::BoardFixture {
 protected:
  void SetUp() override {
    Create(board);
    // The program looks in its current directory first: start it in one
    // that holds none of the board's files.
    std::filesystem::current_path(HostPath("WC/ATTACH"));
  }

  // The subject split as the scan splits it: the file name before the
  // first blank, the password after it without blanks; then the aliases.
  std::pair<std::string, std::string> Split(std::string_view subject) const {
    std::string file;
    std::string password;
    bool inPassword = false;
    for (const char c : subject) {
      if (c == ' ') {
        inPassword = true;
      } else {
        (inPassword ? password : file) += c;
      }
    }
    for (const AliasDescription& a : board.crossReference.aliases) {
      if (file == "//" + host::UpperCase(a.aliasWord)) file = a.targetName;
    }
    return {file, password};
  }

  // The decision steps of a request's evaluation on the host layer, and
  // the charges of a granted file, so that later requests see them.
  SampleOutcome Decide(const SampleRequest& r) {
    host::HostContext& h = Host();
    const auto [name, password] = Split(r.subject);
    host::UserRecord caller;
    if (!host::LoadUser(h, r.from, caller)) return kUnknownCaller;
    if (host::UpperCase(name) == "/HELP") return kHelp;
    std::string path;
    if (!host::LocateFile(h, name, path)) return kNotFound;
    host::FileRecord file;
    if (!host::LoadFileRecord(h, name, file)) return kNotFound;
    if (!host::FileAreaAccess(h, caller.SecurityProfile(), file.Area()) ||
        !host::FileAreaAccess(h, "FILEREQ", file.Area())) {
      return kNoAccess;
    }
    std::optional<SampleOutcome> refused;
    if (file.HasFlag(host::kFilePasswordProtected) && host::UpperCase(password) != host::UpperCase(file.Password())) {
      refused = kPassword;
    }
    if (file.HasFlag(host::kFileBeingUploaded)) refused = kInUse;
    if (file.HasFlag(host::kFileOnCd)) refused = kOnCd;
    if (file.HasFlag(host::kFileFailedScan)) refused = kFailedScan;
    if (file.HasFlag(host::kFileOffline)) refused = kOffline;
    const bool free = file.HasFlag(host::kFileFreeDownload);
    bool warned = false;
    if (!free) {
      if (!host::CheckDownloadLimits(h, r.from, file.SizeInKilobytes())) {
        if (h.hostStatus == HostStatus::kAboveRatio) return kAboveRatio;
        if (h.hostStatus == HostStatus::kAboveDaily) return kAboveDaily;
        ADD_FAILURE() << "limits of " << r.from << ": status " << static_cast<int>(h.hostStatus);
      }
      warned = h.hostStatus == HostStatus::kRatioWarning;
    }
    if (refused) return *refused;
    Charge(h, r.from, name, free, file.SizeInKilobytes());
    return free ? kFree : warned ? kRatioWarning : kGranted;
  }

  static void Charge(host::HostContext& h, const std::string& caller, const std::string& name, bool free,
                     std::int32_t kilobytes) {
    host::FileRecord file;
    ASSERT_TRUE(host::LoadFileRecord(h, name, file));
    // Counters at the top of their word stay there.
    file.SetDownloads(static_cast<std::uint16_t>(std::min(file.Downloads() + 1, 65535)));
    ASSERT_TRUE(host::SaveFileRecord(h, name, file));
    if (free) return;
    host::UserRecord user;
    ASSERT_TRUE(host::LoadUser(h, caller, user));
    user.SetDownloads(static_cast<std::uint16_t>(std::min(user.Downloads() + 1, 65535)));
    user.SetDownloadsToday(user.DownloadsToday() + 1);
    user.SetKilobytesToday(user.KilobytesToday() + kilobytes);
    user.SetKilobytesDownloaded(user.KilobytesDownloaded() + kilobytes);
    ASSERT_TRUE(host::SaveUser(h, caller, user)) << caller;
  }

  test::CurrentDirectoryGuard cwd;
  const BoardDescription board = SampleBoard();
};

TEST_F(SampleBoardTest, EveryOutcomeHasARequest) {
  std::set<SampleOutcome> outcomes;
  for (const SampleRequest& r : SampleRequests()) outcomes.insert(r.outcome);
  EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(kNotTaken) + 1);
}

// The requests the scan takes: every pending one of the conferences
// FILEREQ scans, in conference and number order; none of the others.
TEST_F(SampleBoardTest, TheScanTakesEveryRequestButTheOnesNotToBeTaken) {
  host::HostContext& h = Host();
  const BoardFiles files = Files();
  std::vector<std::pair<int, std::uint16_t>> taken;
  for (std::size_t c = 0; c < files.conferences.size(); ++c) {
    const int conference = static_cast<int>(c);
    if (!files.Scanned(conference)) continue;
    std::uint16_t msgNo = 0;
    do {
      host::MessageBuffer message;
      if (host::FindNextMessageTo(h, "FILE REQUEST", conference, msgNo, message, /*markReceived=*/false)) {
        taken.emplace_back(conference, message.Header().Number());
      }
    } while (msgNo != 0);
  }
  std::vector<std::pair<int, std::uint16_t>> expected;
  for (const SampleRequest& r : SampleRequests()) {
    if (r.outcome != kNotTaken) expected.emplace_back(r.conference, r.number);
  }
  EXPECT_EQ(taken, expected);
}

// The request longer than the reader's buffer is taken whole: marked
// received without losing a byte of its text.
TEST_F(SampleBoardTest, TheLongRequestIsMarkedReceivedWhole) {
  const MessageDescription& request =
      *std::ranges::find(board.messageBases.at(1).messages, std::uint16_t{40016}, &MessageDescription::number);
  ASSERT_GT(request.text.size(), host::kMessageBufferSize);
  std::uint16_t msgNo = 40016;
  host::MessageBuffer message;
  ASSERT_TRUE(host::FindNextMessageTo(Host(), "FILE REQUEST", 1, msgNo, message, /*markReceived=*/true));
  EXPECT_EQ(message.Header().Number(), 40016);
  MessageBaseContents contents;
  ASSERT_TRUE(ReadMessageBase(engine, "C:\\WC\\MSGS\\MSG001", contents));
  const auto stored =
      std::ranges::find_if(contents.messages, [](const StoredMessage& m) { return m.header.Number() == 40016; });
  ASSERT_NE(stored, contents.messages.end());
  EXPECT_TRUE(stored->header.HasFlag(host::kMessageReceived));
  EXPECT_TRUE(stored->text == request.text);
  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);
}

TEST_F(SampleBoardTest, EachRequestEndsAsTheSampleSays) {
  for (const SampleRequest& r : SampleRequests()) {
    if (r.outcome == kNotTaken) continue;
    SCOPED_TRACE("conference " + std::to_string(r.conference) + " #" + std::to_string(r.number) + " " + r.from + " \"" +
                 r.subject + "\"");
    EXPECT_EQ(SampleOutcomeName(Decide(r)), SampleOutcomeName(r.outcome)) << r.why;
  }
}

}  // namespace
}  // namespace bf::boardkit
