// Why the last lookup of the host data layer failed. Callers read it after a
// lookup that returned false, and after a successful ratio and daily-limit
// check (kRatioWarning).
#pragma once

#include <cstdint>

namespace bf::host {

enum class HostStatus : std::uint8_t {
  kSuccess = 0,
  // A host file could not be opened (SECLEVEL.DAT in the file-area access
  // test, FILEAREA.DAT or the area's record), or the caller's security
  // profile is missing in the ratio and daily-limit check.
  kCannotOpen = 1,
  kNoHomePath = 2,    // HOMEPATH missing, empty or too long, or MAKEWILD.DAT unreadable
  kNotFound = 3,      // user or file record not found
  kNotPresent = 4,    // the file is in none of its area's directories
  kAboveRatio = 5,    // download refused
  kRatioWarning = 6,  // download allowed with a warning
  kAboveDaily = 7,    // above the daily download limit
};

}  // namespace bf::host
