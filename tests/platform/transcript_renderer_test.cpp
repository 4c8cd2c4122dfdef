#include "platform/transcript_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace bf::platform {
namespace {

class TranscriptTest : public testing::Test {
 protected:
  std::string out;
  Console console{std::make_unique<TranscriptRenderer>(ConsoleOutput::ToString(out))};
};

// A run as cron sees it: while the results screen is on, only the lines
// of the account, each as it comes (no snapshot of the screen, no status
// line); after the restore, the lines of the terminal's own mode, at the end.
TEST_F(TranscriptTest, TheAccountOfTheRunThenLinesAfterRestore) {
  console.SaveMode();
  console.SetColorMode80x25();
  console.TextBackground(1);
  console.ClrScr();
  console.TextColor(12);
  console.WriteLine();
  console.WriteLine(std::string(32, ' ') + "Bramblefish v1.0");
  EXPECT_EQ(out, "Bramblefish v1.0\n");  // an operator line, without its blanks
  console.TextColor(14);
  console.GotoXY(5, 10);
  console.Write("\xC9\xCD\xCD\xBB");
  console.GotoXY(23, 25);
  console.Write("     Pausing for 10 seconds     ");
  // Lines that scroll out of a window come once each, as they are written.
  std::string lines = "Bramblefish v1.0\n";
  console.Window(6, 13, 74, 22);
  for (int i = 1; i <= 12; ++i) {
    console.WriteLine("operator line " + std::to_string(i));
    lines += "operator line " + std::to_string(i) + "\n";
  }
  console.Window(1, 1, 80, 25);
  EXPECT_EQ(out, lines);
  out.clear();
  console.Account(" 1 \xB3 ANN SMITH");
  EXPECT_EQ(out, " 1 │ ANN SMITH\n");

  console.RestoreMode();
  EXPECT_EQ(out, " 1 │ ANN SMITH\n") << "the results screen is not written";
  console.WriteLine("Cannot read FILEREQ security level");
  console.Finish();
  EXPECT_EQ(out, " 1 │ ANN SMITH\nCannot read FILEREQ security level\n");
  console.Finish();
  console.WriteLine("after the end");
  console.Account("after the end");
  console.ClrScr();
  EXPECT_EQ(out, " 1 │ ANN SMITH\nCannot read FILEREQ security level\n");
}

// Lines that scroll off the screen come out as they leave, blank ones
// included, so long line-mode output arrives whole and in order.
TEST_F(TranscriptTest, LinesScrolledOffTheScreenComeOutInOrder) {
  std::string expected;
  for (int i = 1; i <= 40; ++i) {
    const std::string line = i % 5 == 3 ? "" : "line " + std::to_string(i);
    console.WriteLine(line);
    expected += line + "\n";
  }
  console.Finish();
  EXPECT_EQ(out, expected);
}

// In the terminal's own mode a window that scrolls hands over the part of
// its top row that leaves it, and a cleared window what it showed.
TEST_F(TranscriptTest, WindowScrollWritesTheRowLeavingTheWindow) {
  console.GotoXY(5, 12);
  console.Write("|frame|");
  console.Window(6, 13, 74, 22);
  for (int i = 1; i <= 11; ++i) {
    console.GotoXY(1, i <= 10 ? i : 10);
    console.Write(" " + std::to_string(i) + " | row");
    if (i == 10) console.ScrollWindowUp();
  }
  EXPECT_EQ(out, " 1 | row\n");
  console.Window(1, 1, 80, 25);
  console.Finish();
  std::string screen = std::string(11, '\n') + "    |frame|\n";
  for (int i = 2; i <= 11; ++i) screen += "      " + std::to_string(i) + " | row\n";
  EXPECT_EQ(out, " 1 | row\n" + screen);
}

TEST_F(TranscriptTest, ClearingWritesOnlyWhatWasShownInTheWindow) {
  console.ClrScr();  // a blank screen writes nothing
  EXPECT_EQ(out, "");
  console.Write("outside");
  console.Window(10, 5, 20, 6);
  console.Write("inside the window");
  console.ClrScr();
  EXPECT_EQ(out, "inside the\nwindow\n");
  console.ClrScr();
  EXPECT_EQ(out, "inside the\nwindow\n");
}

// Caller text is shown as glyphs: no byte of it reaches the output raw.
TEST_F(TranscriptTest, ControlBytesInDataComeOutAsGlyphs) {
  console.WriteLine("Evil\x1b[2J\x07\x08\r\n\x7f Name");
  console.Finish();
  EXPECT_EQ(out, "Evil←[2J•◘♪◙⌂ Name\n");
}

}  // namespace
}  // namespace bf::platform
