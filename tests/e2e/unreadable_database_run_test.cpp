// The built bramblefish on the sample board whose user or file database
// cannot be read: the request being decided goes back, nothing more is
// taken from its conference, the sysop reads why on standard error and the
// run ends with status 1. Once the database is back, the next run answers
// every request the board's own first run would, none of them twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/sample_board.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "support/current_directory_guard.h"
#include "support/log_texts.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace bf {
namespace {

constexpr std::string_view kMessages = "C:\\WC\\MSGS\\";

struct Outcome {
  std::vector<std::string> log;           // the log's lines without date and time, sorted
  std::map<int, std::size_t> messages;    // messages per conference
  std::map<int, std::size_t> unreceived;  // requests not yet received
};

class UnreadableDatabaseRun : public ::testing::Test {
 protected:
  void SetUp() override {
    t.drive.dir.MakeDirectories("WORK");
    std::filesystem::current_path(t.HostPath("WORK"));  // the templates' directory: none there
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, boardkit::SampleBoard(), "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
    std::filesystem::copy(t.HostPath("WC"), pristine.PathOf("WC"), std::filesystem::copy_options::recursive);
  }

  // The board as it was created, without the log.
  void PutBackThePristineBoard() {
    std::filesystem::remove_all(t.HostPath("WC"));
    std::filesystem::copy(pristine.PathOf("WC"), t.HostPath("WC"), std::filesystem::copy_options::recursive);
  }

  // The log's lines without date and time, sorted.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts = test::LogTexts(t.drive.dir);
    std::ranges::sort(texts);
    return texts;
  }

  Outcome Now() {
    Outcome o;
    o.log = LogTexts();
    for (int conference = 0; conference <= 2; ++conference) {
      boardkit::MessageBaseContents contents;
      if (!boardkit::ReadMessageBase(engine, host::MessageBaseName(kMessages, conference), contents)) continue;
      o.messages[conference] = contents.messages.size();
      for (const boardkit::StoredMessage& m : contents.messages) {
        if (m.header.Addressee() == "FILE REQUEST" && !m.header.HasFlag(host::kMessageReceived))
          ++o.unreceived[conference];
      }
    }
    return o;
  }

  test::ProgramResult Run() { return test::RunBramblefishOn(t.drive.dir.path()); }

  // Damages the database with `damage`, runs, checks the stop, puts the
  // file back and runs again: the two runs together do what one run on
  // the sound board does, the stopped requests aside.
  void ExpectStopAndRecovery(const std::string& file, const std::string& damaged, const std::string& database,
                             const std::string& stoppedReason) {
    const test::ProgramResult sound = Run();
    ASSERT_EQ(sound.exitStatus, 0) << sound.errors;
    const Outcome expected = Now();
    PutBackThePristineBoard();
    const Outcome before = Now();
    ASSERT_NE(before.unreceived, expected.unreceived);

    const std::string kept = t.drive.dir.ReadFile(file).value_or("");
    t.drive.dir.WriteFile(file, damaged);
    const test::ProgramResult stopped = Run();
    EXPECT_EQ(stopped.exitStatus, 1) << stopped.output << stopped.errors;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stopped.errors.size();) {
      const std::size_t end = stopped.errors.find('\n', at);
      lines.push_back(stopped.errors.substr(at, end - at));
      at = end == std::string::npos ? stopped.errors.size() : end + 1;
    }
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("bramblefish: conference ", 0), 0U) << line;
      EXPECT_NE(line.find(": cannot read " + database + " (" + t.HostPath(""), 0), std::string::npos) << line;
      EXPECT_NE(line.find(" is left for the next run, with the conference's other requests"), std::string::npos)
          << line;
    }
    EXPECT_NE(stopped.output.find("Conferences stopped at an unreadable database: " + std::to_string(lines.size())),
              std::string::npos)
        << stopped.output;
    const std::vector<std::string> stoppedLog = LogTexts();
    // Each stopped conference shows its request as the failed lookup does.
    std::size_t shownAsStopped = 0;
    for (const std::string& line : stoppedLog) {
      if (line.ends_with(stoppedReason)) ++shownAsStopped;
    }
    EXPECT_GE(shownAsStopped, lines.size());

    t.drive.dir.WriteFile(file, kept);
    const test::ProgramResult recovered = Run();
    EXPECT_EQ(recovered.exitStatus, 0) << recovered.errors;
    EXPECT_EQ(recovered.errors, "");
    const test::ProgramResult again = Run();
    EXPECT_EQ(again.exitStatus, 0) << again.errors;
    const Outcome after = Now();
    EXPECT_EQ(after.messages, expected.messages) << "every request answered once";
    EXPECT_EQ(after.unreceived, expected.unreceived) << "none left behind";
    // The runs' lines are the sound run's and one for each stop.
    std::vector<std::string> extra;
    std::ranges::set_difference(after.log, expected.log, std::back_inserter(extra));
    EXPECT_EQ(after.log.size(), expected.log.size() + lines.size());
    EXPECT_EQ(extra.size(), lines.size());
    for (const std::string& line : extra) EXPECT_TRUE(line.ends_with(stoppedReason)) << line;
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  test::CurrentDirectoryGuard directoryGuard;
  test::TempDir pristine;
};

TEST_F(UnreadableDatabaseRun, AnEmptiedUserIndexStopsEachConferenceUntilItIsBack) {
  ExpectStopAndRecovery("WC/USERS/ALLUSERS.IX", "", "the user database C:\\WC\\USERS\\ALLUSERS", " <UNKNOWN!>");
}

TEST_F(UnreadableDatabaseRun, AFileDatabaseThatCannotBeReadStopsEachConferenceUntilItIsBack) {
  ExpectStopAndRecovery("WC/FILES/ALLFILES.DAT", std::string(700, '\xA5'), "the file database C:\\WC\\FILES\\ALLFILES",
                        " File not found.");
}

}  // namespace
}  // namespace bf
