// The sample board: a small, realistic board whose pending file requests
// between them meet every way a request can end. It is what
// `bramblefish-board create --sample` writes and what the quick start runs
// bramblefish on.
//
// The Bramble Patch: sysop Mara Quill; conferences 0 (Main Board), 1 (File
// Requests) and 2 (Sysop Net, fed from another network and left out of the
// FILEREQ profile); four file areas (General; Utilities, whose second
// directory field lists two directories; CD-ROM; Sysop only, which FILEREQ
// may not serve); security profiles SYSOP, REGULAR (warns above a ratio of
// 10), NEWUSER (area 1 only), LEECH (refuses above a ratio of 5) and
// FILEREQ; and one alias, //NEWFILES for NEWFILES.ZIP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/board_description.h"

namespace bf::boardkit {

// How a pending request of the sample board is meant to end when
// bramblefish runs on the board as created.
enum class SampleOutcome : std::uint8_t {
  kGranted,       // the file is sent
  kFree,          // sent as a free download: the caller is not charged
  kRatioWarning,  // sent, with the ratio warning
  kHelp,          // the help text is sent
  kPassword,      // refused: wrong password
  kOffline,
  kInUse,
  kOnCd,
  kFailedScan,
  kNoAccess,
  kAboveRatio,
  kAboveDaily,
  kNotFound,
  kUnknownCaller,  // no such user: no reply at all
  kNotTaken,       // never taken: already received, or in a conference FILEREQ does not scan
};

// The outcome's name as the README and the tool print it ("ratio warning").
std::string_view SampleOutcomeName(SampleOutcome outcome);

// One message of the sample board addressed to FILE REQUEST.
struct SampleRequest {
  int conference = 0;
  std::uint16_t number = 0;
  std::string from;
  std::string subject;
  SampleOutcome outcome = SampleOutcome::kGranted;
  std::string why;  // what makes it end so, one line
};

// Every request of the sample board, in the order bramblefish takes them
// (conference, then number).
const std::vector<SampleRequest>& SampleRequests();

// The sample board, its directories relative to the root (home WC).
BoardDescription SampleBoard();

}  // namespace bf::boardkit
