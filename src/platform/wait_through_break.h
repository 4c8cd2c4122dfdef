// A wait that a Ctrl-Break does not cut short, for the waits of a change
// that is under way and must be finished before the run may stop.
#pragma once

#include <cstdint>

#include "platform/break_flag.h"
#include "platform/clock.h"

namespace bf::platform {

// Waits ms whatever the break flag says: a raised flag is lowered for the
// wait and raised again after it. Only a flag seen raised is lowered, so a
// break that comes meanwhile is never lost (it may cut this wait short).
// Returns whether the full wait ran.
bool WaitThroughBreak(Clock& clock, BreakFlag& breakFlag, std::uint32_t ms);

}  // namespace bf::platform
