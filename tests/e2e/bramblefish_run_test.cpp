// The built bramblefish on real boards in temporary directories: what a
// sysop or a cron job sees (the transcript on standard output, or the live
// screen on a terminal) and the exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "boardkit/config_files.h"
#include "boardkit/flat_files.h"
#include "driver/support/results_screen_text.h"
#include "support/program_run.h"
#include "support/temp_drive.h"

namespace bf {
namespace {

using driver::testing::Account;
using driver::testing::Lines;
using test::ProgramOptions;
using test::ProgramResult;

// The transcript's first line.
const std::string kBannerLine = driver::testing::kBanner + "\n";

const std::string kHomePathHelp =
    "Hi there!\n"
    "\n"
    "If you wish to use Bramblefish v1.0 from a directory other than your\n"
    "main WILDCAT directory, please type the following DOS command:\n"
    "\n"
    "  SET HOMEPATH=C:\\WC\\\n"
    "\n"
    "Where \"C:\\WC\\\" is your WildCat home directory.\n"
    "\n"
    "Thanks.\n";

// Runs the real program as a child process against a temporary drive C:. googletest builds a new
// fixture for each test, so no board or log carries over between tests, but several runs inside
// one test do share the same board. The drive starts without a board; a test that needs one calls
// MakeBoard first.
class BramblefishRun : public ::testing::Test {
 protected:
  // With BF_BINARY_DIR unset the path is relative to the current directory, so the tests then have
  // to start from the top of the build tree.
  static std::string Binary() {
    const char* dir = std::getenv("BF_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/src/driver/bramblefish";
  }

  // A complete board in C:\WC\ whose FILEREQ profile scans `conferences`.
  void MakeBoard(std::vector<int> conferences = {}, bool tomCat = true) {
    drive.dir.MakeDirectories("WC");
    boardkit::FlatFilesDescription flat;
    flat.config.nodeDirectory = "C:\\WC\\";
    boardkit::SecurityProfileDescription normal, fileRequest;
    normal.name = "NORMAL";
    // NORMAL keeps conferences 0 and 1 whatever the argument says. Only the FILEREQ list varies,
    // and it may be empty while the profile itself still exists.
    normal.conferences = {0, 1};
    fileRequest.name = "FILEREQ";
    fileRequest.conferences = std::move(conferences);
    flat.profiles = {normal, fileRequest};
    // A failing ASSERT returns from this helper only. The calling test records the failure and
    // goes on to its run.
    ASSERT_TRUE(boardkit::WriteFlatFiles(drive.files, "C:\\WC\\", flat).ok());
    if (tomCat) {
      // The default description has to yield an ID with a value: ATomCatConfigWithoutAnId shows
      // that a run without one ends with status 2.
      ASSERT_TRUE(boardkit::WriteTomCatConfigFile(drive.files, "C:\\WC\\TOMCAT.CFG", {}).ok());
    }
  }

  // A run with HOMEPATH (unset when empty) and a key already waiting.
  ProgramResult Run(const std::string& homePath, ProgramOptions options = {}) {
    // Options arrive by value, so these additions stay out of the caller's copy and the same
    // options can serve several runs. Only drive C: is mapped here, which the D: case of the
    // home-path test relies on.
    options.environment.push_back("BRAMBLEFISH_DRIVE_C=" + drive.dir.path());
    // An empty homePath adds no variable at all. A test that wants HOMEPATH set but empty has to
    // put "HOMEPATH=" into the options itself.
    if (!homePath.empty()) options.environment.push_back("HOMEPATH=" + homePath);
    return test::RunProgram(Binary(), options);
  }

  // Output on a terminal, and the signal once the pause shows on it.
  static ProgramOptions SignalDuringThePause(int signal) {
    ProgramOptions options;
    options.outputToTerminal = true;
    options.environment = {"TERM=xterm"};
    // The signal waits for this text, so it cannot hit the program while it is still starting or
    // scanning. If the pause never shows, signalSent tells the test so.
    options.signalWhenOutputHas = "Pausing for 10 seconds";
    options.signal = signal;
    return options;
  }

  // The waiting key cuts the ten-second pause to about one second, which keeps the tests quick.
  // The program leaves it unread, so inputLeft should still be "k" after the run.
  static ProgramOptions WithKey() {
    ProgramOptions options;
    options.input = "k";
    return options;
  }

  test::TempDrive drive;
};

TEST_F(BramblefishRun, HelpAndVersionAnswerWithoutTouchingAnyBoard) {
  MakeBoard();
  ProgramOptions help = WithKey();
  help.arguments = {"--help"};
  const ProgramResult shownHelp = Run("C:\\WC\\", help);
  EXPECT_EQ(shownHelp.exitStatus, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" check that
  // leaves the rest of the help text free to change.
  EXPECT_EQ(shownHelp.output.rfind("Usage: bramblefish [--home DIR] [--no-pause]\n", 0), 0u) << shownHelp.output;
  EXPECT_NE(shownHelp.output.find("BRAMBLEFISH_DRIVE_X"), std::string::npos);
  EXPECT_EQ(shownHelp.errors, "");
  EXPECT_EQ(shownHelp.inputLeft, "k");

  ProgramOptions version = WithKey();
  version.arguments = {"--version"};
  const ProgramResult shownVersion = Run("C:\\WC\\", version);
  EXPECT_EQ(shownVersion.exitStatus, 0);
  // Comparing the whole output also shows that no banner was printed, so no run was started.
  EXPECT_EQ(shownVersion.output, "bramblefish 1.0 (Bramblefish v1.0)\n");

  for (const char* shortForm : {"-h", "-V"}) {
    ProgramOptions o = WithKey();
    o.arguments = {shortForm};
    const ProgramResult r = Run("C:\\WC\\", o);
    EXPECT_EQ(r.exitStatus, 0) << shortForm;
    // The short forms are held to the output captured from the long forms above, so each pair has
    // to print exactly the same text.
    EXPECT_EQ(r.output, std::string(shortForm) == "-h" ? shownHelp.output : shownVersion.output);
  }

  // A wrong command line gets one line saying what is wrong, not the usage.
  struct Wrong {
    std::vector<std::string> arguments;
    std::string line;
  };
  // Each command line is refused even though HOMEPATH names a usable board. The second case passes
  // that board's own path, yet a bare argument is not taken as the home directory.
  for (const Wrong& wrong : std::vector<Wrong>{
           {{"--bogus"}, "bramblefish: unknown option '--bogus' (bramblefish --help lists the options)\n"},
           {{"C:\\WC\\"},
            "bramblefish: unexpected argument 'C:\\WC\\' (the board is named by HOMEPATH or by --home "
            "DIR) (bramblefish --help lists the options)\n"},
           {{"--home"},
            "bramblefish: --home needs a directory: --home DIR (bramblefish --help lists the options)\n"}}) {
    ProgramOptions refused = WithKey();
    refused.arguments = wrong.arguments;
    const ProgramResult r = Run("C:\\WC\\", refused);
    EXPECT_EQ(r.exitStatus, 2) << wrong.arguments[0];
    // Not even the banner appears, unlike a home-path problem, which also exits with 2 but draws
    // the screen and prints the help first.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, wrong.line);
  }
  EXPECT_FALSE(drive.dir.Exists("WC/BRAMBIX.LOG"));
}

TEST_F(BramblefishRun, AnExpandedMemorySizeThatIsNotAWholeNumberOfPagesStopsTheRunAtStart) {
  MakeBoard({0});
  // The values cover a word, a variable set but empty, a number below the range, a number with a
  // unit, and 65536, which is one past the highest page count accepted.
  for (const std::string value : {"abc", "", "-1", "16K", "65536"}) {
    SCOPED_TRACE("BRAMBLEFISH_EMS_PAGES=" + value);
    ProgramOptions options = WithKey();
    options.environment.push_back("BRAMBLEFISH_EMS_PAGES=" + value);
    const ProgramResult r = Run("C:\\WC\\", options);
    EXPECT_EQ(r.exitStatus, 2);
    // The message is the entire output: the value is rejected before the banner is drawn.
    EXPECT_EQ(r.output,
              "BRAMBLEFISH_EMS_PAGES=\"" + value + "\" is not a whole number of 16 KB pages from 0 to 65535\n");
    EXPECT_EQ(r.errors.rfind("bramblefish: BRAMBLEFISH_EMS_PAGES=", 0), 0u) << r.errors;
    EXPECT_EQ(r.inputLeft, "k") << "stopped before the run";
  }
  EXPECT_FALSE(drive.dir.Exists("WC/BRAMBIX.LOG"));
  // A whole number is taken, 0 too.
  for (const std::string value : {"0", "64"}) {
    ProgramOptions options = WithKey();
    options.environment.push_back("BRAMBLEFISH_EMS_PAGES=" + value);
    const ProgramResult r = Run("C:\\WC\\", options);
    EXPECT_EQ(r.exitStatus, 0) << value;
    EXPECT_EQ(r.errors, "") << value;
  }
}

// --home names the board as HOMEPATH would, and wins over it; its problems
// are named as --home's.
TEST_F(BramblefishRun, HomeOnTheCommandLine) {
  MakeBoard();
  // The two forms differ in both syntax and path style: a separate argument with a DOS path, then
  // an equals sign with a native path that has no trailing slash.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--home", "C:\\WC\\"}, {"--home=" + drive.dir.PathOf("WC")}}) {
    ProgramOptions o = WithKey();
    o.arguments = arguments;
    // HOMEPATH names a directory that was never created, so status 0 is possible only if --home
    // wins.
    const ProgramResult r = Run("C:\\ELSEWHERE\\", o);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
  }
  ProgramOptions missing = WithKey();
  // The directory is given without a trailing backslash, yet the error names C:\NOPE\MAKEWILD.DAT:
  // the separator is added when the path is built.
  missing.arguments = {"--home", "C:\\NOPE"};
  const ProgramResult r = Run("", missing);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.output, kBannerLine + kHomePathHelp);
  EXPECT_EQ(r.errors.rfind("bramblefish: cannot read the board's configuration in the --home directory: "
                           "C:\\NOPE\\MAKEWILD.DAT (",
                           0),
            0U)
      << r.errors;
}

// No closing countdown with --no-pause, nor when standard input is at its
// end (cron, </dev/null): no key can come.
TEST_F(BramblefishRun, NoClosingPauseWithNoPauseOrInputAtItsEnd) {
  MakeBoard();
  ProgramOptions noPause;
  noPause.arguments = {"--no-pause"};
  ProgramOptions atEnd;
  atEnd.inputAtEnd = true;
  // Neither set of options supplies a key, so a skipped pause cannot be mistaken for one that a
  // key cut short.
  for (const ProgramOptions& o : {noPause, atEnd}) {
    const ProgramResult r = Run("C:\\WC\\", o);
    EXPECT_EQ(r.exitStatus, 0);
    // Even a pause with a key waiting lasts at least one second, so finishing sooner means there
    // was no pause.
    EXPECT_LT(r.seconds, 1.0);
    EXPECT_EQ(r.output.find("Pausing"), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, "");
  }
}

TEST_F(BramblefishRun, WithoutHomePathTheHelpScreenIsShown) {
  const ProgramResult r = Run("", WithKey());
  EXPECT_EQ(r.exitStatus, 2);
  // The results screen was drawn first; its text is written out when the
  // text mode is restored, then the help.
  EXPECT_EQ(r.output, kBannerLine + kHomePathHelp);
  EXPECT_EQ(r.errors,
            "bramblefish: HOMEPATH is not set: set it to the board's home directory, the one holding "
            "MAKEWILD.DAT, or give --home DIR\n");
}

// Every home-path problem shows the same help screen; the line on standard
// error tells them apart, naming the path tried and the variable to set.
TEST_F(BramblefishRun, EachHomePathProblemIsNamedOnStandardError) {
  drive.dir.MakeDirectories("WC");
  const std::string wc = drive.dir.PathOf("WC");
  struct Case {
    std::string homePath;
    std::string error;
  };
  // Where the drive is mapped, the native path follows the DOS path in parentheses. Drive D: has
  // no mapping and so no native path to show. The last case is 68 characters, one over the limit
  // of 67, and its error names no file because the length alone rules it out.
  const std::vector<Case> cases = {
      {"C:\\WC\\", "bramblefish: cannot read the board's configuration in HOMEPATH: C:\\WC\\MAKEWILD.DAT (" + wc +
                       "/MAKEWILD.DAT): file not found (engine code 9903, DOS error 2)\n"},
      {"C:\\NOPE\\", "bramblefish: cannot read the board's configuration in HOMEPATH: C:\\NOPE\\MAKEWILD.DAT (" +
                         drive.dir.path() +
                         "/NOPE/MAKEWILD.DAT): path not found (a directory is missing) "
                         "(engine code 9900, DOS error 3)\n"},
      {"D:\\WC\\",
       "bramblefish: cannot read the board's configuration in HOMEPATH: D:\\WC\\MAKEWILD.DAT: "
       "drive D: is not mapped: set BRAMBLEFISH_DRIVE_D to the directory it stands for\n"},
      {std::string(68, 'A'),
       "bramblefish: HOMEPATH is longer than the 67 characters the board's configuration holds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.homePath);
    const ProgramResult r = Run(c.homePath, WithKey());
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.output, kBannerLine + kHomePathHelp);
    EXPECT_EQ(r.errors, c.error);
  }
  ProgramOptions empty = WithKey();
  // Run adds no HOMEPATH for an empty argument, so this is the only one the program sees. The
  // error must say "is empty" here, not "is not set".
  empty.environment = {"HOMEPATH="};
  const ProgramResult r = Run("", empty);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.errors.rfind("bramblefish: HOMEPATH is empty: set it", 0), 0U) << r.errors;
}

TEST_F(BramblefishRun, ABoardWithoutTomCatConfig) {
  MakeBoard({}, /*tomCat=*/false);
  const ProgramResult r = Run("C:\\WC\\", WithKey());
  EXPECT_EQ(r.exitStatus, 2);
  // Two lines are expected: one for the file that could not be opened and one for the
  // configuration step that failed with it. When the file opens but has no ID, only the second
  // appears, as the next test shows.
  EXPECT_EQ(r.output, Lines({driver::testing::kBanner, "ERROR: Cannot open file C:\\WC\\TOMCAT.CFG",
                             "ERROR: Cannot open file Read TOMCAT.CFG"}));
  EXPECT_FALSE(drive.dir.Exists("WC/BRAMBIX.LOG"));
  EXPECT_EQ(r.errors, "bramblefish: cannot read the mail door's configuration C:\\WC\\TOMCAT.CFG (" +
                          drive.dir.PathOf("WC/TOMCAT.CFG") + "): file not found (DOS error 2)\n");
}

TEST_F(BramblefishRun, ATomCatConfigWithoutAnId) {
  MakeBoard();
  // This replaces the working configuration from MakeBoard. The ID line is present, but only
  // blanks follow its equals sign, and that counts as no value.
  drive.dir.WriteFile("WC/TOMCAT.CFG", ";door\r\nNAME=BOARD\r\nID =  \r\n");
  const ProgramResult r = Run("C:\\WC\\", WithKey());
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.output, Lines({driver::testing::kBanner, "ERROR: Cannot open file Read TOMCAT.CFG"}));
  EXPECT_EQ(r.errors, "bramblefish: C:\\WC\\TOMCAT.CFG (" + drive.dir.PathOf("WC/TOMCAT.CFG") +
                          ") has no ID line with a value: the mail door is not configured\n");
}

TEST_F(BramblefishRun, ABoardWithoutTheFileRequestProfile) {
  MakeBoard();
  boardkit::SecurityProfileDescription normal;
  normal.name = "NORMAL";
  // Only SECLEVEL.DAT is rewritten, now with NORMAL alone, so the rest of the board still loads
  // and the error counts "the 1" profile it searched.
  ASSERT_TRUE(boardkit::WriteSecLevelFile(drive.files, "C:\\WC\\SECLEVEL.DAT", std::vector{normal}).ok());
  const ProgramResult r = Run("C:\\WC\\", WithKey());
  EXPECT_EQ(r.exitStatus, 2);
  // The host's line where it happened, then the driver's line on the
  // cleared screen.
  EXPECT_EQ(r.output, Lines({driver::testing::kBanner, "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT",
                             "Cannot read FILEREQ security level"}));
  EXPECT_EQ(r.errors, "bramblefish: no security profile named FILEREQ among the 1 of C:\\WC\\SECLEVEL.DAT (" +
                          drive.dir.PathOf("WC/SECLEVEL.DAT") + "): it names the conferences to serve\n");
}

TEST_F(BramblefishRun, ACompleteBoardWithAnEmptyMaskPausesAndEndsWithZero) {
  MakeBoard();
  const ProgramResult r = Run("C:\\WC\\", WithKey());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, Account({}));
  EXPECT_EQ(r.errors, "");
  // A key already waiting: the pause ends after one second, the key unread.
  EXPECT_GE(r.seconds, 1.0);
  // The bound lies well below the ten seconds of a full countdown, so it shows that the key ended
  // the pause while leaving room for a slow machine.
  EXPECT_LT(r.seconds, 6.0);
  EXPECT_EQ(r.inputLeft, "k");
  EXPECT_FALSE(drive.dir.Exists("WC/BRAMBIX.LOG"));
}

TEST_F(BramblefishRun, HomePathAsADosPathOrANativePath) {
  // No conference is scanned: this board has no conference descriptions or
  // message bases (the sample board's runs are in sample_board_run_test).
  MakeBoard();
  // The program has to find this file through the home path it was given, so "BRAMBIX.XRF found."
  // in the output shows that each spelling led to the right directory.
  drive.dir.WriteFile("WC/BRAMBIX.XRF", "NEWFILES.ZIP,NEWFILES\r\n");

  // The forms come with and without a closing separator, and C:\wc also shows that a DOS path
  // matches the directory WC whatever its case.
  for (const std::string& homePath :
       {std::string("C:\\WC\\"), std::string("C:\\wc"), drive.dir.PathOf("WC") + "/", drive.dir.PathOf("WC")}) {
    SCOPED_TRACE(homePath);
    const ProgramResult r = Run(homePath, WithKey());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, Account({"BRAMBIX.XRF found."}));
  }
}

TEST_F(BramblefishRun, ALogThatCannotBeWrittenStopsTheRunWithTheReport) {
  // A run with an empty mask leaves no log behind, so this board gives the run a conference to
  // scan.
  MakeBoard({1});
  // A directory in the log's place makes opening it for writing fail for every user. Permission
  // bits would not stop a test run as root.
  drive.dir.MakeDirectories("WC/BRAMBIX.LOG");
  const ProgramResult r = Run("C:\\WC\\", WithKey());
  EXPECT_EQ(r.exitStatus, 3);
  // This has to be an ASSERT: the substr below would throw on output shorter than the banner.
  ASSERT_EQ(r.output.rfind(kBannerLine, 0), 0U) << r.output;
  const std::string report = r.output.substr(kBannerLine.size());
  const std::string expectedStart =
      "\n"
      "Oops! - A Fatal error has occured!\n"
      "\n"
      "Please contact Morvane Consultancy Ltd with the following info:\n"
      "\n"
      "    Error Type:     : UNKNOWN ERROR!\n"
      "\n"
      "    Version         : Bramblefish v1.0\n"
      "\n"
      "    Exit Code       : 101\n"
      "    Address         : 00:01\n"
      "    Memory Avail    : ";
  // The comparison stops just before the free-memory figure, which can differ between machines.
  // The later labels are looked up without their values for the same reason.
  EXPECT_EQ(report.substr(0, expectedStart.size()), expectedStart) << report;
  for (const char* line : {"\n    Max Mem Avail   : ", "\n    DOS Error Code  : ", "\n    Last DOS Func   : "})
    EXPECT_NE(report.find(line), std::string::npos) << line;
  const std::string expectedEnd = "\n\nSorry for the problems! :-(\n";
  EXPECT_EQ(report.substr(report.size() - expectedEnd.size()), expectedEnd);
  EXPECT_EQ(r.errors, "bramblefish: fatal error 101: cannot write the log C:\\WC\\BRAMBIX.LOG (" +
                          drive.dir.PathOf("WC/BRAMBIX.LOG") +
                          "): is a directory (the run ended with the "
                          "fatal-error report)\n");
}

TEST_F(BramblefishRun, WithoutAKeyThePauseCountsDownTenSeconds) {
  MakeBoard();
  const ProgramResult r = Run("C:\\WC\\");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_GE(r.seconds, 10.0);
  // The keyed run expects exactly the same transcript, so the length of the pause leaves no trace
  // in redirected output.
  EXPECT_EQ(r.output, Account({})) << "no countdown states";
}

TEST_F(BramblefishRun, CtrlBreakDuringThePauseOnATerminal) {
  MakeBoard();
  const ProgramResult r = Run("C:\\WC\\", SignalDuringThePause(SIGINT));
  // Without the signal, the exit status and the timing below would describe an ordinary run, so
  // the test stops here.
  ASSERT_TRUE(r.signalSent) << r.output;
  EXPECT_EQ(r.exitStatus, 4);
  // Ending before the ten seconds are up shows that the signal ended the pause, not the countdown.
  EXPECT_LT(r.seconds, 9.0);
  // The alternate screen was left, and the four lines stay on the terminal.
  const std::size_t left = r.output.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  // Lines end in \r\n because the output passes through a terminal, which adds the carriage
  // return.
  EXPECT_NE(r.output.find("Ctrl-Break hit.\r\n\r\nLive long and prosper!", left), std::string::npos) << r.output;
}

TEST_F(BramblefishRun, TerminationSignalsEndTheRunLikeCtrlBreak) {
  MakeBoard();
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const ProgramResult r = Run("C:\\WC\\", SignalDuringThePause(signal));
    // An EXPECT rather than an ASSERT, so a failure with SIGTERM still lets SIGHUP be tried.
    EXPECT_TRUE(r.signalSent);
    EXPECT_EQ(r.exitStatus, 4);
    EXPECT_NE(r.output.find("Live long and prosper!"), std::string::npos);
  }
}

}  // namespace
}  // namespace bf
