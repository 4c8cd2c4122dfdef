/*
 * Drives the fatal-exit handler both directly and through the exit chain, and reads the outcome
 * off the console. The fixture leaves a saved text mode and some text on the screen, so a test can
 * tell whether the handler restored the mode and replaced the picture or left both alone. The
 * report's figures come from the exit cause, the heap and the engine's last error, so these are
 * set before the handler is called. The hex text and the tag line are checked without the fixture.
 */
#include "driver/fatal_exit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/request_processor.h"
#include "support/driver_fixture.h"

namespace bf::driver {
namespace {

using testing::DriverFixture;

TEST(HexText, EvenNumberOfUpperCaseDigits) {
  // Digits come in whole pairs, with a zero in front where the count is odd: 10 gives "0A" and
  // 0x10000 gives "010000". A negative value gives a single "0", unlike zero itself, which gives
  // "00".
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {0, "00"},        {10, "0A"},          {255, "FF"},
      {256, "0100"},    {17419, "440B"},     {0x3D00, "3D00"},
      {0xFFFF, "FFFF"}, {0x10000, "010000"}, {0x7FFFFFFF, "7FFFFFFF"},
      {-1, "0"},        {INT32_MIN, "0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(HexText(v), text) << v;
}

class FatalExitTest : public DriverFixture {
 protected:
  void SetUp() override {
    run.errorTypeText = "UNKNOWN ERROR!";
    // Saved before the switch to 80x25, so that kHost is the mode the handler has to restore.
    run.savedTextMode = console.SaveMode();
    console.SetColorMode80x25();
    console.Write("the results screen");
  }

  std::vector<std::string> Lines(int first, int last) const {
    std::vector<std::string> lines;
    for (int row = first; row <= last; ++row) lines.push_back(Row(row));
    return lines;
  }
};

TEST_F(FatalExitTest, TheReportWithItsFigures) {
  t.heap.SetLimit(655360);
  engine.error.dosError = 5;
  engine.error.dosFunction = 0x3D00;
  FatalExitHandler(run, {101, 2});

  EXPECT_EQ(console.Mode(), platform::TextMode::kHost);
  const std::vector<std::string> expected = {
      "",
      "Oops! - A Fatal error has occured!",
      "",
      "Please contact Morvane Consultancy Ltd with the following info:",
      "",
      "    Error Type:     : UNKNOWN ERROR!",
      "",
      "    Version         : Bramblefish v1.0",
      "",
      "    Exit Code       : 101",
      "    Address         : 00:02",
      "    Memory Avail    : 655360",
      "    Max Mem Avail   : 655360",
      "    DOS Error Code  : 5",
      "    Last DOS Func   : 3D00",
      "",
      "Sorry for the problems! :-(",
      "",
      "",
  };
  EXPECT_EQ(Lines(1, 19), expected);
  EXPECT_EQ(console.WhereY(), 19);  // after the eighteenth line's line end
  EXPECT_EQ(Screen().find("the results screen"), std::string::npos);
}

TEST_F(FatalExitTest, TheFiguresFollowTheHeapAndTheEngine) {
  t.heap.SetLimit(1000);
  // 400 of the 1000 bytes are taken, which leaves 600 for both memory figures.
  ASSERT_TRUE(t.heap.TryTake(400));
  engine.error.dosError = 0;
  engine.error.dosFunction = 0x3E00;
  FatalExitHandler(run, {203, 4});
  EXPECT_EQ(Row(10), "    Exit Code       : 203");
  EXPECT_EQ(Row(11), "    Address         : 00:04");
  EXPECT_EQ(Row(12), "    Memory Avail    : 600");
  EXPECT_EQ(Row(13), "    Max Mem Avail   : 600");
  EXPECT_EQ(Row(14), "    DOS Error Code  : 0");
  EXPECT_EQ(Row(15), "    Last DOS Func   : 3E00");
}

TEST_F(FatalExitTest, CtrlBreakShowsItsFourLinesOnly) {
  FatalExitHandler(run, {platform::kCtrlBreakExitCode, 0});
  EXPECT_EQ(Screen(), "\nCtrl-Break hit.\n\nLive long and prosper!\n");
  EXPECT_EQ(console.Mode(), platform::TextMode::kHost);
}

TEST_F(FatalExitTest, InstalledInFrontOfTheChainAndRunOnce) {
  std::vector<std::string> order;
  // Installed first, so the fatal-exit handler goes in front of it; the entry in the list shows
  // that the chain still reaches it.
  chain.Install(
      [&order](const platform::ExitCause& cause) { order.push_back("engine " + std::to_string(cause.code)); });
  InstallFatalExitHandler(run);
  InstallFatalExitHandler(run);  // once only
  EXPECT_EQ(chain.Size(), 2u);
  chain.Run({platform::kCtrlBreakExitCode, 0});
  EXPECT_EQ(order, std::vector<std::string>{"engine 255"});
  EXPECT_EQ(Row(2), "Ctrl-Break hit.");
  EXPECT_FALSE(run.fatalExitHandler);
  EXPECT_EQ(chain.Size(), 0u);
}

TEST_F(FatalExitTest, RemovedItPutsThePreviousHandlerBackInForce) {
  int engineRuns = 0;
  chain.Install([&engineRuns](const platform::ExitCause&) { ++engineRuns; });
  InstallFatalExitHandler(run);
  RemoveFatalExitHandler(run);
  // A second removal does nothing: the engine's handler stays installed.
  RemoveFatalExitHandler(run);
  EXPECT_EQ(chain.Size(), 1u);
  chain.Run({});
  EXPECT_EQ(engineRuns, 1);
  EXPECT_EQ(console.Mode(), platform::TextMode::kColor80x25);  // no report
  EXPECT_EQ(Row(1), "the results screen");
}

TEST(TagLine, FortySixBytesWithTheSquare) {
  const std::string tag = BuildTagLine();
  EXPECT_EQ(tag.size(), 46u);
  // The hex escape ends at the blank after FE, so the square counts as one byte of the 46.
  EXPECT_EQ(tag, " \xFE This message was sent with Bramblefish v1.0");
}

}  // namespace
}  // namespace bf::driver
