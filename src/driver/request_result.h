// The refusal reason of the request being evaluated, one byte. A granted
// request keeps kUnknown; it is told by the evaluation's true result, not
// by a value here.
#pragma once

#include <cstdint>

namespace bf::driver {

enum class RequestResult : std::uint8_t {
  kUnknown = 0,     // no reason recorded (also left in place when granted)
  kPassword = 1,    // password-protected and the given password does not match
  kOffline = 2,     // the file is stored offline
  kInUse = 3,       // the file is being uploaded
  kOnCD = 4,        // the file is stored on CD
  kFailedScan = 5,  // the file failed the upload scan
  kNoAccess = 6,    // the caller's profile or FILEREQ may not download from the area
  kAboveRatio = 7,  // above the upload/download ratio, and the profile refuses
  kAboveDaily = 8,  // the download would exceed a daily limit
  kNotFound = 9,    // no file record, not on disk, or it cannot be opened
};

}  // namespace bf::driver
