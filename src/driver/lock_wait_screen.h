// The lock waits of the host layer on the screen: "Lock retry #" and the
// count (0..49, right-aligned in two columns) at column 65 of row 1 while a
// call waits for another node's lock, 14 blanks there once the wait is
// over, and the line "Unable to lock file " at the cursor when the retries
// are used up. The indicator is drawn on the full screen whatever window is
// active, and the caller's cursor and window are as they were afterwards.
// Each retry's indicator text is also a line of the run's account, for a
// run nobody watches.
#pragma once

#include <cstdint>

#include "host/lock_wait_reporter.h"
#include "platform/console.h"

namespace bf::driver {

inline constexpr int kRetryIndicatorColumn = 65;
inline constexpr int kRetryIndicatorRow = 1;

class LockWaitScreen final : public host::LockWaitReporter {
 public:
  explicit LockWaitScreen(platform::Console& console) : console_(console) {}

  void Retrying(std::uint8_t count) override;
  void WaitOver() override;
  void GaveUp() override;

 private:
  platform::Console& console_;
};

}  // namespace bf::driver
