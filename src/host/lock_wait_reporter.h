// What the lock-retry policy (lock_retry.h) tells about a wait for another
// node's lock, to whoever shows it: the host layer decides when a call is
// retried or given up, the program that runs it decides how that looks.
#pragma once

#include <cstdint>

namespace bf::host {

class LockWaitReporter {
 public:
  virtual ~LockWaitReporter() = default;

  // A call met a lock: retry number count (0..49) follows after a pause.
  virtual void Retrying(std::uint8_t count) = 0;
  // A call ended without a lock conflict while the retry indicator may be
  // showing (also once at the start of a run).
  virtual void WaitOver() = 0;
  // The retries are used up: the call stays failed with its conflict.
  virtual void GaveUp() = 0;
};

}  // namespace bf::host
