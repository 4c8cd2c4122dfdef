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

bool FdKeySource::KeyWaiting() {
  pollfd watch{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || (watch.revents & POLLIN) == 0) return false;
  // Readable also means "at end of input" (a pipe whose writer closed, a
  // file at its end): only unread bytes make a key.
  int unread = 0;
  if (ioctl(fd_, FIONREAD, &unread) != 0) return false;
  return unread > 0;
}

}  // namespace bf::platform
