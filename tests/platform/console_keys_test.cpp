// The real key source on pipes, files and a terminal that is not ours.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/key_source.h"

namespace bf::platform {
namespace {

// These tests ask a key source whether a key can be read from a pipe, a file, a closed descriptor,
// the null device or a terminal, and check that asking neither takes the key nor changes the
// terminal's mode. The pipe class supplies the keyboard: a test sends bytes, may close the writing
// end, and hands the reading end to the key source. Reading the bytes back afterwards shows what
// was left in the pipe.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    CloseReader();
    CloseWriter();
  }
  int reader() const { return fds_[0]; }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Makes a single read, so it returns at most n bytes, and an empty string at the end or on an
  // error. With the pipe empty and the writer still open it would block.
  std::string Receive(std::size_t n) const {
    std::string bytes(n, '\0');
    const ssize_t got = ::read(fds_[0], bytes.data(), n);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  void CloseReader() { Close(fds_[0]); }
  void CloseWriter() { Close(fds_[1]); }

 private:
  // Takes the descriptor by reference and sets it to -1, so the destructor does not close an end a
  // test has already closed; by then the number could belong to another file.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST(ConsoleKeysTest, PipeStates) {
  struct Case {
    const char* name;
    std::string data;
    bool writerClosed;
    bool keyWaiting;
  };
  const Case cases[] = {
      {"empty pipe, writer open", "", false, false},
      {"pipe holding a key", "x", false, true},
      {"closed pipe, nothing left", "", true, false},
      {"closed pipe, key still unread", "q", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    if (!c.data.empty()) pipe.Send(c.data);
    // Bytes sent before the close stay readable, so a closed writer alone does not mean that no
    // key is left.
    if (c.writerClosed) pipe.CloseWriter();
    FdKeySource keys(pipe.reader());
    EXPECT_EQ(keys.KeyWaiting(), c.keyWaiting);
    EXPECT_EQ(keys.KeyWaiting(), c.keyWaiting);  // asking twice changes nothing
  }
}

TEST(ConsoleKeysTest, TheKeyIsLeftForTheNextReader) {
  Pipe pipe;
  pipe.Send("k");
  Console console(nullptr, std::make_unique<FdKeySource>(pipe.reader()));
  EXPECT_TRUE(console.KeyPressed());
  EXPECT_TRUE(console.KeyPressed());
  // Asks for 8 bytes and gets the single one sent: two questions have neither used it up nor added
  // to it.
  EXPECT_EQ(pipe.Receive(8), "k");
  EXPECT_FALSE(console.KeyPressed());
  console.Finish();
  pipe.Send("k");
  EXPECT_FALSE(console.KeyPressed());  // the keyboard is handed back at the end
}

TEST(ConsoleKeysTest, FilesAndBadDescriptors) {
  char path[] = "/tmp/bf_keys_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  FdKeySource file(fd);
  EXPECT_FALSE(file.KeyWaiting());  // empty file
  ASSERT_EQ(::write(fd, "ab", 2), 2);
  // The write left the position at the end, where nothing is left to read, so it is moved back
  // first.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  EXPECT_TRUE(file.KeyWaiting());
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  EXPECT_FALSE(file.KeyWaiting());  // at the end of the file
  ::close(fd);

  EXPECT_FALSE(FdKeySource(fd).KeyWaiting());  // closed descriptor
  EXPECT_FALSE(FdKeySource(-1).KeyWaiting());

  // A read from the null device ends at once without data, so being readable must not count as a
  // waiting key.
  const int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(FdKeySource(null).KeyWaiting());
  ::close(null);
}

// A terminal this process does not have in the foreground (here a fresh
// pseudo-terminal, which is nobody's controlling terminal) keeps its mode.
TEST(ConsoleKeysTest, TerminalNotInTheForegroundKeepsItsMode) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  // The terminal has to start in line mode; otherwise an unchanged mode would prove little.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    FdKeySource keys(terminal);
    termios during{};
    ASSERT_EQ(::tcgetattr(terminal, &during), 0);
    EXPECT_EQ(during.c_lflag, before.c_lflag);
    EXPECT_FALSE(keys.KeyWaiting());
    ASSERT_EQ(::write(master, "y\n", 2), 2);  // a whole line: readable in line mode
    // The line may take a moment to arrive, so it is asked for up to 100 times, a millisecond
    // apart.
    for (int i = 0; i < 100 && !keys.KeyWaiting(); ++i) ::usleep(1000);
    EXPECT_TRUE(keys.KeyWaiting());
  }
  // Read after the key source is destroyed, so a change made while it cleans up would show as
  // well.
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace bf::platform
