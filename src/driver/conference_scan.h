// The conference scan: for one conference, the request messages not yet
// received are collected into the run's request table, each with its
// message number, its subject split into file name and password and an
// alias replaced by the real file name. The scan marks nothing: each
// request is claimed on its own right before it is decided (ClaimRequest),
// so a run that ends in the middle of a table, by a kill, a failure or
// Ctrl-Break, leaves every request it has not claimed for the next run, and
// loses at most the one it was deciding.
//
// The table holds 100 requests. A conference with more pending requests is
// taken in batches: the scan stops with 100 in the table and keeps its
// position in run.scanPosition; the driver answers them and scans again
// from there, until the position is 0. So every request is answered in the
// run that claims it, and none is held outside the table.
#pragma once

#include <cstdint>
#include <string_view>

namespace bf::driver {

struct RunState;
struct RequestRecord;
struct CrossReferenceEntry;

// Requests are the messages addressed to this name.
inline constexpr std::string_view kRequestAddressee = "FILE REQUEST";
// The line for a message base that cannot be read (it cannot be opened,
// or a message in it cannot be read or marked); the conference, a blank
// and the engine's code in brackets follow.
inline constexpr std::string_view kUnreadableBaseText = "Cannot read message base of conference ";

// Fills run.requestTable from entry 1 and sets run.requestCount; true when
// at least one request was taken. Shows "Scanning Conf. " and the
// conference (3 columns) at column 58 of row 25, the cursor put back.
// Starts at run.scanPosition (0: the conference's first message) and leaves
// there where the next batch starts: 0 when the conference has no more
// messages to look at, when a failure before any message was found leaves
// the position where it was (a failing base is not asked again), or when
// Ctrl-Break has been raised (the run is about to end: nothing more is
// looked at).
// A message base that cannot be read gets one line, kUnreadableBaseText
// + conference + " (" + code + ")", besides what the reader writes itself.
bool ScanConference(RunState& run, int conference);

// What claiming a request of the table came to.
enum class ClaimOutcome : std::uint8_t {
  kClaimed,     // the request is this run's to decide
  kPassedOver,  // another run or node has taken it since the scan: nothing is shown or logged for it
  kFailed,      // its message base could not be read or written: nothing more is claimed from it
};

// Claims the table's request of the conference right before it is decided:
// its message is marked received in a host operation of its own, and only
// if it is still not received (host::ClaimMessageTo). A message that this
// run's own purge has deleted unreceived since the scan is claimed all the
// same (nobody else can have taken it); one gone otherwise is passed over.
// A failure gets the line of an unreadable base, as the scan writes it.
ClaimOutcome ClaimRequest(RunState& run, const RequestRecord& request, int conference);

// A request of the message from `from` with `subject`: the From name cut to
// 35 characters; the subject's characters before its first blank as the
// file name, those after it without blanks as the password (each cut to 35
// characters); then each of the first `aliasCount` entries of aliases, in
// order, replaces a file name equal to its alias (exactly, case included)
// by its target name, later entries seeing the replaced name.
RequestRecord MakeRequest(std::string_view from, std::string_view subject, const CrossReferenceEntry* aliases,
                          std::size_t aliasCount);

}  // namespace bf::driver
