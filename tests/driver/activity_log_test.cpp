/*
 * Checks how log lines are made, appended and pre-checked. The plain tests give FormatLogLine
 * fixed times and compare whole strings. The fixture tests send lines through WriteLogLine and
 * compare the bytes left in a temporary directory, under a clock the test can set. Failures are
 * planned on t.files before the call they are meant to hit, and Reset clears them.
 */
#include "driver/activity_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_time_failure.h"
#include "support/driver_fixture.h"

namespace bf::driver {
namespace {

using platform::FileCall;
using platform::LocalDateTime;
using testing::DriverFixture;

TEST(FormatLogLine, DateFieldsTwoDigitsEachThenTwoBlanks) {
  struct Case {
    LocalDateTime at;
    const char* text;
    const char* line;
  };
  // Seconds and hundredths are dropped, not rounded: 09:07:59.99 stays 09:07. The year keeps its
  // last two digits, so 2000 gives 00, and an empty text still leaves the two blanks.
  const std::vector<Case> cases = {
      {{2001, 3, 5, 9, 7, 59, 99}, "X", "05-03-01 09:07  X"},
      {{2000, 12, 31, 23, 59, 0, 0}, "Y", "31-12-00 23:59  Y"},
      {{1999, 1, 1, 0, 0, 0, 0}, "", "01-01-99 00:00  "},
      {{2024, 10, 15, 12, 30, 0, 0}, "User: Ann File: A.ZIP", "15-10-24 12:30  User: Ann File: A.ZIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogLine(c.at, c.text), c.line);
}

TEST(FormatLogLine, TheWholeLineIsCutAt255Characters) {
  const LocalDateTime at{2001, 3, 5, 9, 7, 0, 0};
  const std::string text250(250, 'a');
  // The stamp and its two blanks take 16 characters, so 16 + 250 = 266 is cut to 255 and 239 of
  // the text remain.
  const std::string line = FormatLogLine(at, text250);
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(line, "05-03-01 09:07  " + std::string(239, 'a'));
  EXPECT_EQ(FormatLogLine(at, std::string(239, 'b')).size(), 255u);
  EXPECT_EQ(FormatLogLine(at, std::string(238, 'b')).size(), 254u);
}

TEST(FormatLogLine, ControlBytesOfOutsideTextCannotForgeLines) {
  const LocalDateTime at{2001, 3, 5, 9, 7, 0, 0};
  // Each control byte becomes one question mark, so CR LF gives two and the forged entry stays on
  // the same line.
  EXPECT_EQ(FormatLogLine(at, "User: Ann\r\n05-03-01 09:07  User: Bob\x1B[2J\x7F\x01"),
            "05-03-01 09:07  User: Ann??05-03-01 09:07  User: Bob?[2J??");
  // Code page 437 letters are text, not control bytes.
  EXPECT_EQ(FormatLogLine(at, "Jos\x82 \xFE"), "05-03-01 09:07  Jos\x82 \xFE");
}

class ActivityLogTest : public DriverFixture {
 protected:
  void SetUp() override {
    MakeBoard();
    ReadHostConfiguration();
  }
};

TEST_F(ActivityLogTest, TheFirstLineCreatesTheLogAndLaterLinesAreAppended) {
  ASSERT_FALSE(t.drive.dir.Exists("WC/BRAMBIX.LOG"));
  t.clock.Set({2001, 3, 5, 9, 7, 0, 0});
  WriteLogLine(run, "Help sent to user Ann");
  EXPECT_EQ(LogText(), "05-03-01 09:07  Help sent to user Ann\r\n");

  t.clock.Set({2001, 3, 5, 10, 0, 0, 0});
  WriteLogLine(run, "User: Ann File: A.ZIP");
  EXPECT_EQ(LogText(),
            "05-03-01 09:07  Help sent to user Ann\r\n"
            "05-03-01 10:00  User: Ann File: A.ZIP\r\n");
}

TEST_F(ActivityLogTest, AnExistingLogIsKeptAndAnEndOfTextMarkDoesNotHideTheNewLine) {
  t.drive.dir.WriteFile("WC/brambix.log", "older line\r\n\x1A");
  // The clock is left at the fixture's start time, hence 15-01-24 12:00. The new line takes the
  // place of the 1A byte.
  WriteLogLine(run, "new");
  EXPECT_EQ(t.drive.dir.ReadFile("WC/brambix.log"), "older line\r\n15-01-24 12:00  new\r\n");
}

TEST_F(ActivityLogTest, AHomePathGivenAsANativePathFindsTheSameLog) {
  host.homePath = t.HostPath("WC") + "/";
  WriteLogLine(run, "native");
  EXPECT_EQ(LogText(), "15-01-24 12:00  native\r\n");
}

TEST_F(ActivityLogTest, EveryFailingStepIsARunTimeFailureAndTheLogIsNeverTruncated) {
  struct Case {
    const char* name;
    FileCall call;
    platform::DosError error;
  };
  const std::vector<Case> cases = {
      {"open", FileCall::kOpen, platform::kDosAccessDenied},
      {"write", FileCall::kWrite, platform::kDosWriteFault},
      {"close", FileCall::kClose, platform::kDosInvalidHandle},
  };
  t.drive.dir.WriteFile("WC/BRAMBIX.LOG", "kept\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.files.Reset();
    // Failing from the first call on means that a repeated attempt cannot succeed either.
    t.files.Fail(c.call, 1, c.error, platform::Repeat::kFromThenOn);
    try {
      WriteLogLine(run, "lost");
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.number(), failure_number::kLogWrite);
      EXPECT_EQ(failure.site(), FailureSite::kLogWrite);
    }
    t.files.Reset();
    // Only the first six bytes are compared, because a failed close may come after the new line
    // has reached the file.
    EXPECT_EQ(LogText().substr(0, 6), "kept\r\n");
  }
}

TEST_F(ActivityLogTest, AFullDiskIsAFailureToo) {
  t.files.FillDisk(1, 3);
  EXPECT_THROW(WriteLogLine(run, "a line longer than three bytes"), RunTimeFailure);
}

TEST_F(ActivityLogTest, TheCheckBeforeTheScanWritesNothing) {
  // A missing log could be created: true, and nothing is created.
  EXPECT_TRUE(LogCanBeWritten(t.files, host.homePath));
  EXPECT_FALSE(t.drive.dir.Exists("WC/BRAMBIX.LOG"));

  // An existing one opens for writing and is left exactly as it was.
  t.drive.dir.WriteFile("WC/BRAMBIX.LOG", "line\r\n\x1A");
  t.files.Reset();
  EXPECT_TRUE(LogCanBeWritten(t.files, host.homePath));
  // Comparing the content alone would miss a write that puts back the same bytes, so write calls
  // are counted too.
  EXPECT_EQ(t.files.Calls(FileCall::kWrite), 0u);
  EXPECT_EQ(LogText(), "line\r\n\x1A");
}

TEST_F(ActivityLogTest, TheCheckFailsWhenTheLogCouldNotBeWritten) {
  // The log's name is taken by a directory.
  t.drive.dir.MakeDirectories("WC/BRAMBIX.LOG");
  EXPECT_FALSE(LogCanBeWritten(t.files, host.homePath));
}

TEST_F(ActivityLogTest, TheCheckFailsWhenTheExistingLogCannotBeOpened) {
  t.drive.dir.WriteFile("WC/BRAMBIX.LOG", "line\r\n");
  t.files.Fail(FileCall::kOpen, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(LogCanBeWritten(t.files, host.homePath));
  EXPECT_EQ(LogText(), "line\r\n");
}

TEST_F(ActivityLogTest, TheCheckFailsWhenTheHomeDirectoryCannotBeLookedAt) {
  // No log exists here, yet a failed directory call must not be taken for a missing log that could
  // be created.
  t.files.Fail(FileCall::kDirectory, 2, platform::kDosGeneralFailure);
  EXPECT_FALSE(LogCanBeWritten(t.files, host.homePath));
  // Cleared so that the next false comes from the missing directory and not from the planned
  // failure.
  t.files.Reset();
  EXPECT_FALSE(LogCanBeWritten(t.files, "C:\\MISSING\\"));
}

}  // namespace
}  // namespace bf::driver
