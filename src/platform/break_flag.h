// Ctrl-Break. SIGINT is Ctrl-Break; SIGTERM and SIGHUP end the run the same
// way. The signal handler only sets the flag; the program looks at it at its
// safe points (between host operations, in waits) and ends through its
// fatal-exit path.
#pragma once

#include <atomic>

namespace bf::platform {

class BreakFlag {
 public:
  bool Raised() const { return raised_.load(std::memory_order_relaxed); }
  void Raise() { raised_.store(true, std::memory_order_relaxed); }
  void Clear() { raised_.store(false, std::memory_order_relaxed); }

  // Routes SIGINT, SIGTERM and SIGHUP to this flag for the life of the
  // process (one flag per process can be installed). SIGPIPE is ignored.
  void InstallSignalHandlers();

 private:
  std::atomic<bool> raised_{false};
};

}  // namespace bf::platform
