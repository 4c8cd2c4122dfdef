// Whole runs in-process: the start-up order, the configuration stops, the
// conference loop (with scan, claim and evaluation steps of the test's own), the
// closing pause and every way out with its exit status.
#include "driver/request_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "driver/operator_lines.h"
#include "driver/run_time_failure.h"
#include "support/driver_fixture.h"
#include "support/results_screen_text.h"

namespace bf::driver {
namespace {

using testing::Account;
using testing::BoardSetup;
using testing::DriverFixture;
using testing::kBanner;
using testing::kBottomLine;
using testing::kEmptyLine;
using testing::kPauseAt10;
using testing::kTopLine;
using testing::Lines;

const std::string kCtrlBreakLines = "\nCtrl-Break hit.\n\nLive long and prosper!\n";

class RequestProcessorTest : public DriverFixture {
 protected:
  void SetUp() override {
    InstallLaterHandler();
    keys.SetKeyWaiting(true);  // the closing pause ends after a second
  }

  // What the later subsystems put in the chain: it must run at every end,
  // after the driver's handler. (A run empties the chain.)
  void InstallLaterHandler() {
    laterHandlerCauses.clear();
    if (chain.Size() == 0)
      chain.Install([this](const platform::ExitCause& cause) { laterHandlerCauses.push_back(cause.code); });
  }

  // Steps that hand out the given requests per conference and grant those
  // whose password is "OK" (the others are refused as not found).
  void UseRequests(std::map<int, std::vector<RequestRecord>> byConference) {
    requests = std::move(byConference);
    run.steps.scanConference = [this](RunState& r, int conference) {
      scanned.push_back(conference);
      if (onScan) onScan(conference);
      r.requestCount = 0;
      const auto found = requests.find(conference);
      if (found == requests.end()) return false;
      for (const RequestRecord& request : found->second) r.requestTable[r.requestCount++] = request;
      return r.requestCount > 0;
    };
    run.steps.claimRequest = [](RunState&, const RequestRecord&, int) { return ClaimOutcome::kClaimed; };
    run.steps.evaluateRequest = [this](RunState&, Request& request) {
      evaluated.push_back(request.asked.fileName + "@" + std::to_string(request.conference));
      request.result = RequestResult::kNotFound;
      if (onEvaluate) onEvaluate(request.asked);
      return request.asked.password == "OK";
    };
  }

  static BoardSetup Scanning(std::vector<int> conferences) {
    BoardSetup setup;
    setup.profiles = {BoardSetup::Profile("NORMAL", {0, 1}), BoardSetup::Profile("FILEREQ", std::move(conferences))};
    return setup;
  }

  std::vector<int> laterHandlerCauses;
  std::map<int, std::vector<RequestRecord>> requests;
  std::vector<int> scanned;
  std::vector<std::string> evaluated;
  std::function<void(int)> onScan;
  std::function<void(const RequestRecord&)> onEvaluate;
};

const std::vector<std::string> kHomePathHelp = {
    "Hi there!",
    "",
    "If you wish to use Bramblefish v1.0 from a directory other than your",
    "main WILDCAT directory, please type the following DOS command:",
    "",
    "  SET HOMEPATH=C:\\WC\\",
    "",
    "Where \"C:\\WC\\\" is your WildCat home directory.",
    "",
    "Thanks.",
    "",
};

TEST_F(RequestProcessorTest, WithoutAHomeDirectoryTheHelpIsShown) {
  struct Case {
    const char* name;
    std::optional<std::string> homePath;
    bool makeWild;
  };
  const std::vector<Case> cases = {
      {"HOMEPATH unset", std::nullopt, true},
      {"HOMEPATH empty", "", true},
      {"no MAKEWILD.DAT there", "C:\\WC\\", false},
      {"a directory that does not exist", "C:\\NOWHERE\\", true},
      {"a drive without a mapping", "Q:\\WC\\", true},
      {"longer than the host's 67 characters", "C:\\WC\\" + std::string(70, 'X') + "\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSetup setup;
    setup.makeWild = c.makeWild;
    MakeBoard(setup);
    if (c.homePath) {
      t.drive.environment.Set("HOMEPATH", *c.homePath);
    } else {
      t.drive.environment.Unset("HOMEPATH");
    }
    InstallLaterHandler();
    UseRequests({});

    EXPECT_EQ(RunRequestProcessor(run), kExitConfiguration);
    EXPECT_EQ(console.Mode(), platform::TextMode::kHost);
    for (int row = 1; row <= 11; ++row) EXPECT_EQ(Row(row), kHomePathHelp[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_EQ(Row(12), "");
    EXPECT_EQ(laterHandlerCauses, std::vector<int>{0});
    EXPECT_TRUE(scanned.empty());
    EXPECT_FALSE(run.fatalExitHandler);
  }
}

TEST_F(RequestProcessorTest, WithoutTomCatConfigTwoLinesStandAtTheCursorAfterTheBox) {
  BoardSetup setup;
  setup.tomCat.reset();
  MakeBoard(setup);
  UseRequests({});
  EXPECT_EQ(RunRequestProcessor(run), kExitConfiguration);

  // The results screen stays. The cursor was left after the box's last line
  // (column 76, row 23), so the first line begins there and wraps; the
  // second line's end scrolls the whole screen up one row, as on DOS.
  EXPECT_EQ(console.Mode(), platform::TextMode::kColor80x25);
  EXPECT_EQ(Row(1), std::string(32, ' ') + "Bramblefish v1.0");
  EXPECT_EQ(Row(9), kTopLine);
  EXPECT_EQ(Row(22), kBottomLine + "ERROR");
  EXPECT_EQ(Row(23), ": Cannot open file C:\\WC\\TOMCAT.CFG");
  EXPECT_EQ(Row(24), "ERROR: Cannot open file Read TOMCAT.CFG");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{0});
  EXPECT_TRUE(scanned.empty());
  EXPECT_FALSE(t.drive.dir.Exists("WC/BRAMBIX.LOG"));
}

TEST_F(RequestProcessorTest, ATomCatConfigWithoutAnIdGivesTheSecondLineAlone) {
  BoardSetup setup;
  setup.tomCat = boardkit::TomCatConfigDescription{{"no id here"}, {{"NAME", "BOARD"}, {"ID", ""}}};
  MakeBoard(setup);
  UseRequests({});
  EXPECT_EQ(RunRequestProcessor(run), kExitConfiguration);
  EXPECT_EQ(Row(23), kBottomLine + "ERROR");
  EXPECT_EQ(Row(24), ": Cannot open file Read TOMCAT.CFG");
  EXPECT_EQ(Row(25), "");
  EXPECT_TRUE(scanned.empty());
}

TEST_F(RequestProcessorTest, WithoutTheFileRequestProfileTheScreenIsClearedForOneLine) {
  BoardSetup setup;
  setup.profiles = {BoardSetup::Profile("NORMAL", {0})};
  MakeBoard(setup);
  UseRequests({});
  EXPECT_EQ(RunRequestProcessor(run), kExitConfiguration);
  EXPECT_EQ(console.Mode(), platform::TextMode::kHost);
  EXPECT_EQ(Screen(), "Cannot read FILEREQ security level\n");
  EXPECT_TRUE(scanned.empty());
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{0});
  // The host's own line stood on the status line (scrolling the screen)
  // until the restore cleared it.
  EXPECT_EQ(Transcript(),
            Lines({kBanner, "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT", "Cannot read FILEREQ security level"}));
}

TEST_F(RequestProcessorTest, AnEmptyMaskShowsTheEmptyBoxAndThePauseAndEndsInOrder) {
  MakeBoard();
  UseRequests({});
  const std::string startDirectory = t.files.CurrentDirectory();
  keys.SetKeyWaiting(false);
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);

  EXPECT_EQ(t.clock.Waits(), std::vector<std::uint32_t>(10, 1000));
  EXPECT_EQ(console.Mode(), platform::TextMode::kHost);
  EXPECT_EQ(Screen(), "");
  // The transcript tells what the run did, not how the screen changed (no
  // box, no countdown).
  EXPECT_EQ(Transcript(), Account({}));
  EXPECT_TRUE(scanned.empty());  // no conference was in the mask
  EXPECT_EQ(t.files.CurrentDirectory(), startDirectory);
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{0});
  EXPECT_FALSE(t.drive.dir.Exists("WC/BRAMBIX.LOG"));
  EXPECT_FALSE(run.fatalExitHandler);
}

TEST_F(RequestProcessorTest, AKeyAlreadyWaitingEndsThePauseAfterOneSecond) {
  MakeBoard();
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(t.clock.Waits(), std::vector<std::uint32_t>{1000});
  EXPECT_TRUE(console.KeyPressed());  // not read
}

TEST_F(RequestProcessorTest, BrambixFoundStandsAtTheStartOfTheStatusLine) {
  BoardSetup setup;
  setup.crossReferenceText = "NEWFILES.ZIP,NEWFILES\r\n";
  MakeBoard(setup);
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(run.crossReferenceCount, 1);
  EXPECT_EQ(run.crossReferenceTable[0].alias, "//NEWFILES");
  EXPECT_EQ(Transcript(), Account({"BRAMBIX.XRF found."}));
}

TEST_F(RequestProcessorTest, AnEmptyBrambixIsNotAnnounced) {
  BoardSetup setup;
  setup.crossReferenceText = "";
  MakeBoard(setup);
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(Transcript(), Account({}));
}

TEST_F(RequestProcessorTest, TheConferenceLoopWalksTheMaskInOrderAndShowsEveryRequest) {
  MakeBoard(Scanning({0, 5, 1000}));
  UseRequests({
      {0, {{"Ann", "a.zip", "OK"}, {"Bob", "b.zip", ""}}},
      {1000, {{"Cy", "c.zip", ""}}},
  });
  t.clock.Set({2024, 2, 29, 23, 5, 0, 0});
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);

  EXPECT_EQ(scanned, (std::vector<int>{0, 5, 1000}));
  EXPECT_EQ(evaluated, (std::vector<std::string>{"a.zip@0", "b.zip@0", "c.zip@1000"}));
  // Each conference scanned and each row, in order, then the summary.
  EXPECT_EQ(Transcript(),
            Account({"Scanning Conf. 0", "   0 │ Ann                       │ A.ZIP        │  √  │ Okay",
                     "   0 │ Bob                       │ B.ZIP        │     │ Not found", "Scanning Conf. 5",
                     "Scanning Conf. 1000", " 1000 │ Cy                        │ C.ZIP        │     │ Not found"},
                    {"Requests: 3 (1 sent, 0 help, 2 refused: 2 Not found)", "Conferences scanned: 3 (0 unreadable)"}));
  EXPECT_EQ(LogText(),
            "29-02-24 23:05  User: Ann File: A.ZIP\r\n"
            "29-02-24 23:05  User: Bob denied B.ZIP because File not found.\r\n"
            "29-02-24 23:05  User: Cy denied C.ZIP because File not found.\r\n");
}

TEST_F(RequestProcessorTest, AnOperatorLineOnTheStatusLineScrollsTheWholeScreen) {
  MakeBoard(Scanning({1}));
  UseRequests({{1, {{"Zed", "z.zip", ""}, {"Amy", "y.zip", ""}}}});
  onEvaluate = [this](const RequestRecord& request) {
    PrintOperatorLine(console, "Cannot find user " + request.fromName);
  };
  keys.SetKeyWaiting(false);
  t.clock.BreakOnWait(t.breakFlag, 1);  // stop in the pause and look
  std::string screen;
  onScan = [&](int) { chain.Install([&](const platform::ExitCause&) { screen = console.ScreenText(); }); };
  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);

  // The first line was written at the cursor (column 2 of row 25) and
  // scrolled the screen: banner and box stand a row higher while the
  // results window stays where it was. The first row's end gave output back
  // to the whole screen with the cursor at its top left, where the second
  // line went, over the banner's row.
  const std::vector<std::string> rows = [&] {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < screen.size()) {
      const std::size_t end = screen.find('\n', at);
      lines.push_back(screen.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }();
  ASSERT_GE(rows.size(), 25u) << screen;
  EXPECT_EQ(rows[0], "Cannot find user Amy            Bramblefish v1.0");
  EXPECT_EQ(rows[8], kTopLine);
  EXPECT_EQ(rows[11], kEmptyLine);
  EXPECT_EQ(rows[12], "    ║   1 │ Zed                       │ Z.ZIP        │     │ Not found    ║");
  EXPECT_EQ(rows[13], "    ║   1 │ Amy                       │ Y.ZIP        │     │ Not found    ║");
  EXPECT_EQ(rows[21], kBottomLine);
  EXPECT_EQ(rows[23], " Cannot find user Zed");
  EXPECT_EQ(rows[24], kPauseAt10);
}

TEST_F(RequestProcessorTest, CtrlBreakBetweenRequestsEndsTheRunWithItsLines) {
  MakeBoard(Scanning({1, 2}));
  UseRequests({
      {1, {{"Ann", "a.zip", "OK"}, {"Bob", "b.zip", "OK"}}},
      {2, {{"Cy", "c.zip", "OK"}}},
  });
  onEvaluate = [this](const RequestRecord&) { t.breakFlag.Raise(); };
  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);
  EXPECT_EQ(evaluated, std::vector<std::string>{"a.zip@1"});
  EXPECT_EQ(scanned, std::vector<int>{1});
  EXPECT_EQ(Screen(), kCtrlBreakLines);
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{255});
  EXPECT_EQ(LogText(), "15-01-24 12:00  User: Ann File: A.ZIP\r\n");  // the shown row's line
  EXPECT_TRUE(t.clock.Waits().empty());                               // no closing pause
}

TEST_F(RequestProcessorTest, CtrlBreakBetweenConferences) {
  MakeBoard(Scanning({1, 2}));
  UseRequests({{1, {{"Ann", "a.zip", "OK"}}}, {2, {{"Cy", "c.zip", "OK"}}}});
  onScan = [this](int conference) {
    if (conference == 1) t.breakFlag.Raise();  // while the scan runs
  };
  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);
  EXPECT_EQ(scanned, std::vector<int>{1});
  EXPECT_TRUE(evaluated.empty());
  EXPECT_EQ(Screen(), kCtrlBreakLines);
}

TEST_F(RequestProcessorTest, CtrlBreakDuringThePause) {
  MakeBoard();
  keys.SetKeyWaiting(false);
  t.clock.BreakAtTotal(t.breakFlag, 2500);
  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);
  EXPECT_EQ(t.clock.TotalWaited(), 2500u);
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{255});
  // The account, and the Ctrl-Break lines; no countdown state.
  EXPECT_EQ(Transcript(), Account({}) + kCtrlBreakLines);
}

TEST_F(RequestProcessorTest, ALogThatCannotBeWrittenStopsTheRunBeforeAnyConferenceIsScanned) {
  MakeBoard(Scanning({0}));
  UseRequests({{0, {{"Ann", "a.zip", "OK"}}}});
  t.drive.dir.MakeDirectories("WC/BRAMBIX.LOG");  // its name is taken
  EXPECT_EQ(RunRequestProcessor(run), kExitFatal);
  EXPECT_TRUE(scanned.empty());
  EXPECT_EQ(Row(2), "Oops! - A Fatal error has occured!");
  EXPECT_EQ(Row(6), "    Error Type:     : UNKNOWN ERROR!");
  EXPECT_EQ(Row(10), "    Exit Code       : 101");
  EXPECT_EQ(Row(11), "    Address         : 00:01");
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{101});
}

TEST_F(RequestProcessorTest, ALogLineThatFailsLaterEndsTheRunWithTheReport) {
  MakeBoard(Scanning({4}));
  UseRequests({{4, {{"Ann", "a.zip", "OK"}, {"Bob", "b.zip", "OK"}}}});
  t.drive.dir.WriteFile("WC/BRAMBIX.LOG", "earlier\r\n");
  onEvaluate = [this](const RequestRecord&) {
    t.files.Fail(platform::FileCall::kWrite, 1, platform::kDosWriteFault, platform::Repeat::kFromThenOn);
  };
  EXPECT_EQ(RunRequestProcessor(run), kExitFatal);
  EXPECT_EQ(evaluated, std::vector<std::string>{"a.zip@4"});
  EXPECT_EQ(Row(10), "    Exit Code       : 101");
  EXPECT_EQ(Row(11), "    Address         : 00:02");
  EXPECT_EQ(LogText(), "earlier\r\n");
  EXPECT_EQ(laterHandlerCauses, std::vector<int>{101});
}

TEST_F(RequestProcessorTest, ExhaustedMemoryAndOtherEscapesEndThroughTheReport) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* exitCode;
    const char* address;
  };
  const std::vector<Case> cases = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "203", "00:04"},
      {"work file", [] { throw RunTimeFailure(failure_number::kWorkFileDelete, FailureSite::kWorkFileDelete); }, "102",
       "00:03"},
      {"anything else", [] { throw std::runtime_error("unforeseen"); }, "217", "00:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBoard(Scanning({9}));
    InstallLaterHandler();
    UseRequests({{9, {{"Ann", "a.zip", "OK"}}}});
    onEvaluate = [&c](const RequestRecord&) { c.fail(); };
    EXPECT_EQ(RunRequestProcessor(run), kExitFatal);
    EXPECT_EQ(Row(10), std::string("    Exit Code       : ") + c.exitCode);
    EXPECT_EQ(Row(11), std::string("    Address         : ") + c.address);
    EXPECT_EQ(laterHandlerCauses.size(), 1u);
  }
}

TEST_F(RequestProcessorTest, ANativeHomePathRunsTheSameBoard) {
  MakeBoard(Scanning({2}));
  t.drive.environment.Set("HOMEPATH", t.HostPath("WC"));  // without a trailing separator
  UseRequests({{2, {{"Ann", "a.zip", "OK"}}}});
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(scanned, std::vector<int>{2});
  EXPECT_EQ(host.homePath, t.HostPath("WC") + "\\");
  EXPECT_EQ(LogText(), "15-01-24 12:00  User: Ann File: A.ZIP\r\n");
}

// The program's own steps on a board whose conferences have neither a
// description nor a message base: each is reported and the run goes on.
TEST_F(RequestProcessorTest, TheProgramsOwnStepsGoOnPastConferencesWithoutABase) {
  MakeBoard(Scanning({0, 1000}));
  run.steps = ProgramRequestSteps();
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(run.requestCount, 0);
  EXPECT_EQ(run.currentConference, 1000);
  EXPECT_EQ(Transcript(),
            Account({"Scanning Conf. 0", "Cannot open C:\\WC\\CONFDESC.DAT (0)", "Scanning Conf. 1000",
                     "Cannot open C:\\WC\\CONFDESC.DAT (0)"},
                    {"Requests: 0 (0 sent, 0 help, 0 refused)", "Conferences scanned: 2 (0 unreadable)"}));
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace bf::driver
