// The run time's text files: the line rules of the reader, and the writer's
// create, append (never truncating, over a trailing 1Ah) and failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/platform.h"
#include "platform/real_clock.h"
#include "platform/text_file.h"
#include "support/child_process.h"
#include "support/fault_loop.h"
#include "support/temp_drive.h"

namespace bf::platform {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  // Every line of the file until the end, or the first failure's status.
  DosResult<std::vector<std::string>> ReadLines(FileSystem& files, std::string_view path) {
    // Takes the file system as a parameter so that the same loop also runs over the
    // fault-injecting one.
    TextFileReader reader(files);
    if (const DosStatus opened = reader.Open(path); !opened.ok()) return {opened};
    std::vector<std::string> lines;
    for (;;) {
      // There are three outcomes: a failed status, success without a value at the end of the text,
      // and success with a line. An empty string is a line and must not be taken for the end.
      DosResult<std::optional<std::string>> line = reader.ReadLine();
      if (!line.ok()) return {line.status};
      if (!line.value) break;
      lines.push_back(std::move(*line.value));
    }
    EXPECT_FALSE(reader.ReadLine().value.has_value());  // and stays at the end
    return {DosStatus::Ok(), std::move(lines)};
  }

  // Stores the bytes exactly as given and reads them back as lines. Each call replaces T.TXT, so
  // one case leaves nothing for the next.
  std::vector<std::string> LinesOf(std::string_view content) {
    drive_.dir.WriteFile("T.TXT", content);
    const DosResult<std::vector<std::string>> lines = ReadLines(drive_.files, "C:\\T.TXT");
    EXPECT_TRUE(lines.ok());
    return lines.value;
  }

  test::TempDrive drive_;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, ReaderSplitsLinesAsTheRunTimeDoes) {
  const std::string x255(255, 'x');
  // A lone CR, a lone LF and a CR LF pair each end one line, and a line end at the very end opens
  // no further line. So "A\r\r\nB" is "A", an empty line and "B". Some literals are split after 1A
  // because a hex escape takes in every hex digit behind it, and the last case gives its length,
  // 5, because a zero byte would otherwise end the string.
  const struct {
    std::string content;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"\r\n", {""}},
      {"\n\n\n", {"", "", ""}},
      {"A\x1A", {"A"}},
      {"A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"\x1A"
       "A",
       {}},
      {"AB\x1A"
       "CD",
       {"AB"}},
      {x255, {x255}},
      {x255 + "y\r\nB", {x255, "B"}},  // cut at 255, the rest skipped
      {std::string(1000, 'z') + "\nB", {std::string(255, 'z'), "B"}},
      {x255 + "yy\x1A"
              "C",
       {x255}},  // 1Ah ends the text even in the skipped part
      {std::string("\x80\xFF\x00\x1B"
                   "Z",
                   5),
       {std::string("\x80\xFF\x00\x1B"
                    "Z",
                    5)}},  // bytes kept
  };
  // The message shows at most 20 characters of the content, since some cases are hundreds of bytes
  // long.
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.content), c.expected) << c.content.substr(0, 20);
}

TEST_F(TextFileTest, ReaderJoinsCrLfAcrossItsReadBlocks) {
  // The CR is the last byte of the first 4096-byte block, its LF the first of the next.
  EXPECT_EQ(LinesOf(std::string(4095, 'a') + "\r\nB"), (Lines{std::string(255, 'a'), "B"}));
  // Here the CR ends both the block and the file. The search for its LF meets the end, which must
  // add no empty line.
  EXPECT_EQ(LinesOf(std::string(4095, 'a') + "\r"), (Lines{std::string(255, 'a')}));
}

TEST_F(TextFileTest, ReaderReportsOpenAndReadFailures) {
  EXPECT_EQ(ReadLines(drive_.files, "C:\\MISSING.TXT").status.error, kDosFileNotFound);
  EXPECT_EQ(ReadLines(drive_.files, "C:\\NODIR\\T.TXT").status.error, kDosPathNotFound);
  TextFileReader closed(drive_.files);
  // A reader that was never opened reports a bad handle, not an empty text.
  EXPECT_EQ(closed.ReadLine().status.error, kDosInvalidHandle);

  // With 5005 bytes the file does not fit in one 4096-byte block, so the first line can only be
  // finished by a second read, and that is the one made to fail.
  drive_.dir.WriteFile("T.TXT", std::string(5000, 'a') + "\r\nB\r\n");
  FaultInjectingFileSystem faulty(drive_.files);
  faulty.FailDriveNotReady(FileCall::kRead, 2);
  const DosResult<std::vector<std::string>> lines = ReadLines(faulty, "C:\\T.TXT");
  EXPECT_EQ(lines.status.error, kDosNotReady);
  EXPECT_EQ(lines.status.critical, CriticalError::kDriveNotReady);
}

TEST_F(TextFileTest, WriterCreatesNewFilesWithCrLfLines) {
  // These 24 bytes are longer than the 17 written below, so a file that was not emptied would show
  // an old tail.
  drive_.dir.WriteFile("OUT.TXT", "old content that must go");
  TextFileWriter writer(drive_.files);
  ASSERT_TRUE(writer.Create("C:\\OUT.TXT").ok());
  EXPECT_TRUE(writer.WriteLine("first").ok());
  // Write adds no line end, so "sec" and "ond" become one line.
  EXPECT_TRUE(writer.Write("sec").ok());
  EXPECT_TRUE(writer.WriteLine("ond").ok());
  EXPECT_TRUE(writer.WriteLine("").ok());
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_EQ(drive_.dir.ReadFile("OUT.TXT"), "first\r\nsecond\r\n\r\n");
  // A closed writer has no file any more, and says so instead of dropping the line silently.
  EXPECT_EQ(writer.WriteLine("late").error, kDosInvalidHandle);
}

TEST_F(TextFileTest, AppendCreatesWhenMissingAndNeverTruncates) {
  // Writing starts at the end-of-text mark if the last 128 bytes hold one, at the first of them
  // when there are several, and otherwise at the end. With a mark at offset 0 of a 201-byte file,
  // the last 128 bytes begin at offset 73, so the mark is not seen and the text stays. In the
  // 128-byte file the mark is the last byte and is overwritten.
  const struct {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, "NEW\r\n"},
      {"", "NEW\r\n"},
      {"OLD\r\n", "OLD\r\nNEW\r\n"},
      {"OLD\r\n\x1A", "OLD\r\nNEW\r\n"},  // over the end-of-text mark
      {"OLD\x1A\x1A\x1A", "OLDNEW\r\n"},
      {"\x1A" + std::string(200, 'k'), "\x1A" + std::string(200, 'k') + "NEW\r\n"},  // only the last 128 bytes
      {std::string(127, 'k') + "\x1A", std::string(127, 'k') + "NEW\r\n"},
  };
  for (const auto& c : cases) {
    if (c.before) {
      drive_.dir.WriteFile("BRAMBIX.LOG", *c.before);
    } else {
      // The case without a file needs it gone. The result is ignored because there may be nothing
      // to remove.
      std::remove(drive_.dir.PathOf("BRAMBIX.LOG").c_str());
    }
    TextFileWriter log(drive_.files);
    ASSERT_TRUE(log.Append("C:\\BRAMBIX.LOG").ok());
    EXPECT_TRUE(log.WriteLine("NEW").ok());
    EXPECT_TRUE(log.Close().ok());
    EXPECT_EQ(drive_.dir.ReadFile("BRAMBIX.LOG"), c.after) << (c.before ? c.before->substr(0, 10) : "missing");
  }
  TextFileWriter nowhere(drive_.files);
  // Append makes a missing file but not a missing directory.
  EXPECT_EQ(nowhere.Append("C:\\NODIR\\BRAMBIX.LOG").error, kDosPathNotFound);
}

TEST_F(TextFileTest, AppendKeepsAFileThatAnotherNodeCreatedMeanwhile) {
  drive_.dir.WriteFile("BRAMBIX.LOG", "THEIRS\r\n");
  FaultInjectingFileSystem faulty(drive_.files);
  // Append now believes that it has to create the file, although it exists with a line of the
  // other node in it. Creating over it would lose that line.
  faulty.Fail(FileCall::kOpen, 1, kDosFileNotFound);  // it was missing when we looked
  TextFileWriter log(faulty);
  ASSERT_TRUE(log.Append("C:\\BRAMBIX.LOG").ok());
  EXPECT_TRUE(log.WriteLine("OURS").ok());
  log.Close();
  EXPECT_EQ(drive_.dir.ReadFile("BRAMBIX.LOG"), "THEIRS\r\nOURS\r\n");
}

TEST_F(TextFileTest, AFullDiskIsAWriteFault) {
  FaultInjectingFileSystem faulty(drive_.files);
  TextFileWriter writer(faulty);
  ASSERT_TRUE(writer.Create("C:\\OUT.TXT").ok());
  // The first write goes in whole, the second stores 3 bytes ("doe") and the disk stays full from
  // then on. A write that comes up short is reported as a fault, but the bytes that did fit remain
  // in the file.
  faulty.FillDisk(2, 3);
  EXPECT_TRUE(writer.WriteLine("fits").ok());
  EXPECT_EQ(writer.WriteLine("does not fit").error, kDosWriteFault);
  EXPECT_EQ(writer.WriteLine("nor this").error, kDosWriteFault);
  writer.Close();
  EXPECT_EQ(drive_.dir.ReadFile("OUT.TXT"), "fits\r\ndoe");
}

TEST_F(TextFileTest, WriterTakesOverAHandleOpenedElsewhere) {
  const DosResult<UniqueFile> unique = drive_.files.CreateUnique("C:\\");
  ASSERT_TRUE(unique.ok());
  TextFileWriter writer(drive_.files);
  // From here the handle belongs to the writer, whose Close ends it; the test's own Close further
  // down must find it invalid.
  writer.Adopt(unique.value.handle);
  EXPECT_TRUE(writer.WriteLine("reply").ok());
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_EQ(drive_.files.Close(unique.value.handle).error, kDosInvalidHandle);  // the writer closed it
  // The path starts with the three characters "C:\", which the directory helper does not take.
  EXPECT_EQ(drive_.dir.ReadFile(unique.value.path.substr(3)), "reply\r\n");
}

TEST_F(TextFileTest, AppendUnderEveryFaultFailsCleanlyAndLosesNothingStored) {
  const std::string stored = "LINE 1\r\nLINE 2\r\n\x1A";
  FaultInjectingFileSystem faulty(drive_.files);
  for (const FileCall kind : {FileCall::kOpen, FileCall::kSeek, FileCall::kRead, FileCall::kWrite, FileCall::kClose}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The steps handed over are: put the stored file back, make call n of this kind fail, and do
    // the append. Restoring the file matters because an earlier round may have changed it.
    const std::uint32_t faults = test::RunFaultLoop(
        faulty, [&] { drive_.dir.WriteFile("BRAMBIX.LOG", stored); },
        [&](std::uint32_t n) { faulty.Fail(kind, n, kDosAccessDenied); },
        [&](std::uint32_t) {
          TextFileWriter log(faulty);
          bool ok = log.Append("C:\\BRAMBIX.LOG").ok();
          ok = ok && log.WriteLine("LINE 3").ok();
          // Close stands on the left so that it is called even after a failure. With the operands
          // swapped, a failed append would skip it.
          ok = log.Close().ok() && ok;
          const std::string after = drive_.dir.ReadFile("BRAMBIX.LOG").value_or("");
          // Either the line went in, or the lines before it are all still there.
          if (ok) {
            EXPECT_EQ(after, "LINE 1\r\nLINE 2\r\nLINE 3\r\n");
          } else {
            // Two lines of 8 bytes make 16. What follows them is not compared, because a failed
            // append may already have written over the mark or stored part of its line.
            EXPECT_EQ(after.substr(0, 16), "LINE 1\r\nLINE 2\r\n");
          }
        });
    // Zero would mean that no fault of this kind was met, and the checks above would have proved
    // nothing.
    EXPECT_GT(faults, 0u);
  }
}

// Two processes appending at once, as runs on two nodes write one log: with
// the writer lock every line arrives whole, none over another.
TEST_F(TextFileTest, ExclusiveAppendsOfTwoProcessesNeitherMixNorLoseLines) {
  constexpr int kLinesEach = 2000;
  const std::string filler(90, '=');
  // Builds the body of one child. The node letter is copied because it is a parameter that is gone
  // when the body runs; the rest is reached by reference and lives until the test ends.
  auto appender = [&](char node) {
    return [&, node](test::ChildChannel& channel) {
      BreakFlag breakFlag;
      RealClock clock(breakFlag);
      Console console;
      HeapBudget heap;
      ExpandedMemory expandedMemory;
      const Platform platform{drive_.files, clock, console, drive_.environment, heap, breakFlag, expandedMemory};
      // Report ready, then wait for the start signal. Exit code 2 means that the parent went away,
      // 1 that an append failed.
      channel.SignalParent();
      if (!channel.WaitForParent()) return 2;
      for (int i = 0; i < kLinesEach; ++i) {
        // A new writer for each line takes and gives back the lock 2000 times per process, which
        // leaves many chances for the two to collide.
        TextFileWriter log(drive_.files);
        const std::string line = std::string(1, node) + std::to_string(i) + filler;
        if (!log.AppendExclusive("C:\\SHARED.LOG", platform).ok() || !log.WriteLine(line).ok() || !log.Close().ok()) {
          return 1;
        }
      }
      return 0;
    };
  };
  test::ChildProcess first(appender('A'));
  test::ChildProcess second(appender('B'));
  // Both children must be ready before either is released, or the first could finish its lines
  // before the second begins.
  ASSERT_TRUE(first.WaitForChild() && second.WaitForChild());
  first.SignalChild();
  second.SignalChild();
  ASSERT_EQ(first.Join(), 0);
  ASSERT_EQ(second.Join(), 0);

  const DosResult<std::vector<std::string>> lines = ReadLines(drive_.files, "C:\\SHARED.LOG");
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines.value.size(), 2u * kLinesEach);
  // For the lines A0, B0, A1 the counters go from 0, 0 to 2, 1. Comparing each whole line finds
  // mixed text, while the total above finds lost lines.
  std::vector<int> next(2, 0);  // each process's lines arrive in its order
  for (const std::string& line : lines.value) {
    ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << line;
    int& expected = next[line[0] == 'A' ? 0 : 1];
    ASSERT_EQ(line, std::string(1, line[0]) + std::to_string(expected) + filler);
    ++expected;
  }
}

}  // namespace
}  // namespace bf::platform
