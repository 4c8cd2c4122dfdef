#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace bf::platform {

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close reports an error, so it is
  // never closed a second time.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace bf::platform
