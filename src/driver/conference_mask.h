// The conferences the run scans: the conference-access bits of the host's
// security profile "FILEREQ" (SECLEVEL.DAT).
#pragma once

#include <array>
#include <cstddef>

namespace bf::driver {

struct RunState;

inline constexpr int kLastConference = 1000;
inline constexpr std::size_t kConferenceCount = kLastConference + 1;

// Flag c (0..1000): true when conference c is scanned.
using ConferenceMask = std::array<bool, kConferenceCount>;

// Reads SECLEVEL.DAT's records from the first until one is named "FILEREQ"
// exactly (as stored) and fills all 1001 flags of run.conferenceMask from
// its conference bits; true. False, with the mask untouched, when there is
// no such profile (the host then writes its own line on reaching the end of
// the file).
bool LoadConferenceMask(RunState& run);

}  // namespace bf::driver
