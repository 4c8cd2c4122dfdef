/*
 * Checks how reply text is laid out: lines ended by a lone CR, cut to 79 characters, closed by a
 * trailer that ends in 1Ah. The first tests call the in-memory functions directly. The fixture
 * tests write a file to the test drive, open it through the fault-injecting file system and draw
 * parts until AtEnd, so they also cover splitting and read failures.
 */
#include "host/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

using platform::FileCall;

const std::string kTag = " \xFE This message was sent with Bramblefish v1.0";
const std::string kTrailer = "---\r" + kTag + "\r\x1A";

// Counts CRs, so a whole message yields its body lines plus two for the trailer; the closing 1Ah
// adds none.
std::size_t LinesOf(const std::string& text) { return static_cast<std::size_t>(std::ranges::count(text, '\r')); }

TEST(MessageTextTest, ALineListBecomesCrEndedLinesAndTheTrailer) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string text;
  };
  const std::string long90(90, 'x');
  const Case cases[] = {
      {"no lines", {}, kTrailer},
      {"two lines", {"Hi There!", ""}, "Hi There!\r\r" + kTrailer},
      {"*EOM* third ends the list", {"one", "two", "*EOM*", "four"}, "one\rtwo\r" + kTrailer},
      {"*EOM* only as a whole line", {"*EOM* not", "*eom*"}, "*EOM* not\r*eom*\r" + kTrailer},
      {"a line of 90 keeps 79", {long90}, std::string(79, 'x') + "\r" + kTrailer},
      {"trailing blanks stay", {"because: "}, "because: \r" + kTrailer},
      {"CR, LF and 1Ah in a line",
       {std::string("a\rb\nc\x1A"
                    "d")},
       "a?b?c?d\r" + kTrailer},
      {"ESC and NUL of the layout's own lines stay",
       {std::string("\x1B[1m\0", 5)},
       std::string("\x1B[1m\0\r", 6) + kTrailer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineListText(c.lines, kTag), c.text) << c.what;
  }
}

TEST(MessageTextTest, TheTagLineIsALineAsEveryOther) {
  std::string text;
  AppendMessageTrailer(text, std::string(100, 't'));
  EXPECT_EQ(text, "---\r" + std::string(79, 't') + "\r\x1A");
}

TEST(MessageTextTest, OutsideTextLosesTheBytesThatBreakAMessage) {
  // The explicit length of 13 keeps the text from stopping at the NUL. The literal is split
  // because E and F are hex digits and would be taken into the escape before them.
  const std::string in(
      "A\0B\nC\rD\x1A"
      "E\x1B"
      "F\xFE\x7F",
      13);
  // NUL, LF, CR, 1Ah and ESC each become one question mark, so the length stays 13; FEh and 7Fh
  // pass through.
  EXPECT_EQ(MessageSafeText(in), "A?B?C?D?E?F\xFE\x7F");
  EXPECT_EQ(MessageSafeText("PLAIN.ZIP"), "PLAIN.ZIP");
}

class MessageTextPartsTest : public testing::HostFixture {
 protected:
  // Every part of a file of `lines` lines "line n" (CR LF ends).
  std::vector<std::string> PartsOf(const std::string& contents) {
    drive.dir.WriteFile("WORK.TXT", contents);
    MessageTextParts parts(faults);
    EXPECT_TRUE(parts.Open("C:\\WORK.TXT").ok());
    std::vector<std::string> texts;
    while (!parts.AtEnd()) {
      platform::DosResult<std::string> part = parts.NextPart(kTag);
      EXPECT_TRUE(part.ok());
      // A failed part has no text to collect, and leaving here keeps the loop from depending on
      // AtEnd after an error.
      if (!part.ok()) break;
      texts.push_back(part.value);
    }
    return texts;
  }

  static std::string NumberedLines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }
};

TEST_F(MessageTextPartsTest, AFileIsCutIntoPartsOfAtMost147Lines) {
  struct Case {
    int lines;
    std::vector<std::size_t> partLines;  // the body lines of each part
  };
  // An empty file still gives one part holding just the trailer, while exact multiples such as 147
  // and 294 give no empty part at the end.
  const Case cases[] = {{0, {0}},        {1, {1}},         {146, {146}},      {147, {147}},
                        {148, {147, 1}}, {200, {147, 53}}, {294, {147, 147}}, {295, {147, 147, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::vector<std::string> parts = PartsOf(NumberedLines(c.lines));
    ASSERT_EQ(parts.size(), c.partLines.size());
    int next = 1;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      // Every part ends with its own trailer; the trailer's two lines are counted apart.
      ASSERT_TRUE(parts[p].ends_with(kTrailer));
      EXPECT_EQ(LinesOf(parts[p]) - 2, c.partLines[p]);
      if (c.partLines[p] > 0) {
        EXPECT_TRUE(parts[p].starts_with("line " + std::to_string(next) + "\r"));
      }
      // Carries the numbering across parts: with 200 lines the second part must start at 1 + 147 =
      // 148, so a line lost or repeated at the cut shows.
      next += static_cast<int>(c.partLines[p]);
    }
  }
}

TEST_F(MessageTextPartsTest, LinesAreCutTo79AndLineEndsOfEveryKindCount) {
  const std::string file = std::string(1000, 'a') + "\r\nlf\nlone cr\rlast without end";
  const std::vector<std::string> parts = PartsOf(file);
  ASSERT_EQ(parts.size(), 1u);
  // The 921 characters past the cut are dropped, not wrapped into further lines, and the unended
  // last line gains a CR.
  EXPECT_EQ(parts[0], std::string(79, 'a') + "\rlf\rlone cr\rlast without end\r" + kTrailer);
}

TEST_F(MessageTextPartsTest, A1AhEndsTheFileAndNulBytesAreKept) {
  const std::string file(
      "one\0two\r\n\x1A"
      "after the end\r\n",
      24);
  const std::vector<std::string> parts = PartsOf(file);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], std::string("one\0two\r", 8) + kTrailer);
}

TEST_F(MessageTextPartsTest, AMissingFileAndAReadErrorFail) {
  MessageTextParts missing(faults);
  EXPECT_EQ(missing.Open("C:\\NONE.TXT").error, platform::kDosFileNotFound);
  EXPECT_TRUE(missing.AtEnd());

  // The reader fills its buffer in blocks; make the file span several.
  drive.dir.WriteFile("WORK.TXT", NumberedLines(3000));
  MessageTextParts parts(faults);
  ASSERT_TRUE(parts.Open("C:\\WORK.TXT").ok());
  // Armed after Open so that opening succeeds. The 3000 lines come to 31893 bytes, which leaves
  // reads still to fail.
  faults.Fail(FileCall::kRead, 1, platform::kDosGeneralFailure, platform::Repeat::kFromThenOn);
  bool failed = false;
  // Goes on after a failure on purpose: the loop finishes only if a reader whose reads keep
  // failing still reaches AtEnd.
  while (!parts.AtEnd()) {
    if (!parts.NextPart(kTag).ok()) failed = true;
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace bf::host
