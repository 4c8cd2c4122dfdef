#include "platform/key_source.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace bf::platform {

struct FdKeySource::SavedTerminal {
  termios settings{};
};

namespace {

// Changing a terminal's mode from the background would stop the process
// (SIGTTOU); a background run simply has no key.
bool InForegroundOf(int fd) { return tcgetpgrp(fd) == getpgrp(); }

}  // namespace

FdKeySource::FdKeySource(int fd) : fd_(fd) {
  if (!isatty(fd_) || !InForegroundOf(fd_)) return;
  auto saved = std::make_unique<SavedTerminal>();
  if (tcgetattr(fd_, &saved->settings) != 0) return;
  termios keys = saved->settings;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // TCSANOW: keys already typed stay in the input.
  if (tcsetattr(fd_, TCSANOW, &keys) == 0) saved_ = std::move(saved);
}

FdKeySource::~FdKeySource() {
  if (saved_) tcsetattr(fd_, TCSANOW, &saved_->settings);
}

FdKeySource::Readiness FdKeySource::Poll() const {
  pollfd watch{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  Readiness r;
  if (ready <= 0 || (watch.revents & POLLNVAL) != 0) return r;
  r.readable = (watch.revents & POLLIN) != 0;
  r.hungUp = (watch.revents & POLLHUP) != 0;
  int unread = 0;
  if (ioctl(fd_, FIONREAD, &unread) == 0) r.unread = unread;
  return r;
}

bool FdKeySource::KeyWaiting() {
  // Readable also means "at end of input" (a pipe whose writer closed, a
  // file at its end): only unread bytes make a key.
  const Readiness r = Poll();
  return r.readable && r.unread.value_or(0) > 0;
}

bool FdKeySource::InputEnded() {
  // A terminal never ends while the run has it; a closed descriptor never
  // had input. Readable (or hung up) with nothing to read is the end: a
  // device that cannot count its bytes (/dev/null) only polls readable when
  // a read would return at once, and it has no byte.
  if (isatty(fd_)) return false;
  const Readiness r = Poll();
  if (!r.readable && !r.hungUp) return false;
  return r.unread.value_or(0) == 0;
}

}  // namespace bf::platform
