// The keyboard as the console's key test sees it: is a key waiting? The test
// never reads the key, so a key pressed to cut a pause short is left for
// whatever reads the input next, as a key left in the PC's keyboard buffer.
#pragma once

#include <memory>
#include <optional>

namespace bf::platform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // True when a key (a byte of input) is waiting. Never blocks, never
  // consumes input. End of input is no key.
  virtual bool KeyWaiting() = 0;
  // True when no key can ever come: the input is at its end (a file read
  // to its end, /dev/null, a pipe whose writer has gone). Never blocks.
  virtual bool InputEnded() { return false; }
};

// A key source for tests: a key is waiting while the test says so.
class SettableKeySource final : public KeySource {
 public:
  void SetKeyWaiting(bool waiting) { waiting_ = waiting; }
  void SetInputEnded(bool ended) { ended_ = ended; }
  bool KeyWaiting() override { return waiting_; }
  bool InputEnded() override { return ended_ && !waiting_; }

 private:
  bool waiting_ = false;
  bool ended_ = false;
};

// Keys from a file descriptor, normally standard input. A byte can be read
// without blocking: a terminal, a pipe or a file with unread data. An empty
// pipe, a pipe whose writer has gone, a file at its end, /dev/null and a
// closed descriptor have no key.
//
// A terminal is switched out of line mode and echo for the life of the
// source (otherwise a key would only count after Enter, and would be echoed
// over the screen); interrupt keys keep working. This happens only when the
// process is in the terminal's foreground. The terminal's settings are put
// back by the destructor (the console's Finish).
class FdKeySource final : public KeySource {
 public:
  explicit FdKeySource(int fd);
  ~FdKeySource() override;
  FdKeySource(const FdKeySource&) = delete;
  FdKeySource& operator=(const FdKeySource&) = delete;

  bool KeyWaiting() override;
  bool InputEnded() override;

 private:
  // poll() says the descriptor is readable or hung up; unread is the count
  // of bytes waiting, nullopt when the descriptor cannot tell.
  struct Readiness {
    bool readable = false;
    bool hungUp = false;
    std::optional<int> unread;
  };
  Readiness Poll() const;

  struct SavedTerminal;
  int fd_;
  std::unique_ptr<SavedTerminal> saved_;  // set while the terminal's mode is changed
};

}  // namespace bf::platform
