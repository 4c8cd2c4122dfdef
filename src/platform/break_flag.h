// Ctrl-Break. SIGINT is Ctrl-Break; SIGTERM and SIGHUP end the run the same
// way. The signal handler only sets the flag; the program looks at it at its
// safe points (between host operations, in waits) and ends through its
// fatal-exit path.
#pragma once

#include <atomic>

namespace bf::platform {

class BreakFlag {
 public:
  BreakFlag() = default;
  BreakFlag(const BreakFlag&) = delete;
  BreakFlag& operator=(const BreakFlag&) = delete;
  // A flag that was installed gives the signals back to their defaults.
  ~BreakFlag();

  bool Raised() const { return raised_.load(std::memory_order_relaxed); }
  void Raise() { raised_.store(true, std::memory_order_relaxed); }
  void Clear() { raised_.store(false, std::memory_order_relaxed); }

  // Routes SIGINT, SIGTERM and SIGHUP to this flag (one flag per process:
  // a later install takes the signals over). SIGPIPE is ignored, so a
  // closed pipe shows as a failed write. Returns false when the handlers
  // cannot be installed.
  bool InstallSignalHandlers();

 private:
  std::atomic<bool> raised_{false};
};

}  // namespace bf::platform
