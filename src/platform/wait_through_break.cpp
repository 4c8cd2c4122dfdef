/*
 * Hides an already raised break from one clock wait, then raises it again whatever Wait returned.
 */
#include "platform/wait_through_break.h"

namespace bf::platform {

bool WaitThroughBreak(Clock& clock, BreakFlag& breakFlag, std::uint32_t ms) {
  const bool raised = breakFlag.Raised();
  if (raised) breakFlag.Clear();
  const bool waited = clock.Wait(ms);
  if (raised) breakFlag.Raise();
  return waited;
}

}  // namespace bf::platform
