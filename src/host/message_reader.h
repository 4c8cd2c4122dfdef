// Reading a conference's message base: its status record, the search for
// the next message to a name that its addressee has not yet received (which
// may mark the message received as it takes it), and the claim of one such
// message found earlier.
//
// Each FindNextMessageTo and ClaimMessageTo is one host operation
// (host_data_set.h): it starts the engine, opens and locks the message base,
// works and stops the engine again, so nothing is held between two calls;
// only msgNo carries the position. The engine calls run under the lock-retry policy where the host
// does (lock_retry.h); the header read and the re-keying of the marking are
// single attempts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host_context.h"
#include "host/message_header.h"
#include "isam/key_compare.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

// The line ReadMessageStatus writes when record 1 cannot be read; the
// engine's code follows without a blank.
inline constexpr std::string_view kStatusReadFailedText = "Error reading message status record 2:";

// The buffer the conference scan has always supplied: the header and up to
// 12,001 text bytes. Messages longer than that are read and rewritten whole
// all the same (MessageBuffer grows to the stored length).
inline constexpr std::size_t kMessageBufferSize = 12248;

// Reads record 1 of the open message base ds with GetRecord under the
// policy. On failure writes "Error reading message status record 2:" and the
// engine's code in decimal, and returns the record as far as it was read
// (zero where nothing was); engine.error then tells the failure.
MessageStatus ReadMessageStatus(HostContext& host, isam::DataSet* ds);

// The number of active messages the indexes give: the entries of index 1
// less those of index 6, each count read under the policy. nullopt when a
// count cannot be read, and, with 10010 (the indexes must be rebuilt), when
// the difference is below 0 or above the messages the base's records can
// hold: such a count is never stored, nor is the base read further.
std::optional<std::uint16_t> ActiveMessageCount(HostContext& host, isam::DataSet* ds);

// The first message numbered msgNo or above (from the lowest present when
// msgNo is 0) addressed to toName (compared in upper case, cut to 36
// characters) and not yet received (flag kMessageReceived clear). Received
// messages and other addressees are passed over.
//
// True: msgNo is the number after the message (0 after message 65535).
// Without markReceived, message holds its header as stored (247 bytes; the
// text is not read). With markReceived, the message has been marked first:
// flag kMessageReceived set, the received DateTime now, the long record
// rewritten with exactly the bytes read (whatever its length), and its
// index entries changed as MessageKey gives them (the entry of index 5
// goes); message then holds the whole marked message.
//
// False, msgNo 0: nothing more to find (also when msgNo is above the highest
// number), or a failure before a message was found: the message base cannot
// be opened, its record length is not 512 (10010), its status record cannot
// be read, or a lookup fails; the
// conference's scan then ends instead of repeating a failing call.
// False, msgNo the number after the message found: reading or marking that
// message failed. A failed marking puts back every index entry it had
// removed (one attempt each), so the message stays listed as unreceived.
// Only when the rewrite had already put the marked message in place (a
// failure while it freed the old records) are the entries set to match the
// marked message instead, and the message is taken: true.
// engine.error tells the failure (ok after the plain end). HostStatus is 0.
bool FindNextMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t& msgNo,
                       MessageBuffer& message, bool markReceived);

// What ClaimMessageTo found of the message a scan saw.
enum class ClaimResult : std::uint8_t {
  kClaimed,   // it was not received; now it is marked received
  kReceived,  // it was received already: another run or node took it
  kGone,      // no message of that number is addressed to the name any more
  kFailed,    // the base cannot be opened, locked, read or closed, or the
              // marking failed; engine.error tells why
};

// Takes the one message numbered msgNo addressed to toName (compared in
// upper case, cut to 36 characters) for its addressee, in a host operation
// of its own: under the base's exclusive lock it is looked up, and marked
// received as FindNextMessageTo marks it only if it is still not received.
// With kClaimed, message holds the marked message. A marking that fails
// puts back what it changed, so the message stays unreceived, and the
// result is kFailed; so is a marking whose base could not be closed
// cleanly, since it may not have reached the disk. HostStatus is 0.
ClaimResult ClaimMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t msgNo,
                           MessageBuffer& message);

// Puts back a message ClaimMessageTo took, in a host operation of its own,
// so that the next scan finds it again: under the base's exclusive lock the
// message numbered msgNo addressed to toName is marked not received (flag
// kMessageReceived clear, the received DateTime cleared), rewritten and
// re-keyed as a marking is. True when it is unreceived now (also when it
// was not marked). False when there is no such message any more (the
// engine's error state ok), or the base cannot be opened, locked, read or
// closed, or the rewrite fails (a failed rewrite puts back what it changed,
// and the message stays received). HostStatus is 0.
bool ReleaseMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t msgNo);

// Whether a message of the conference names copy (a file name without its
// directory, any case) as its stored attachment, every message's header read
// in message number order under the bracket; nullopt when the base cannot be
// opened, locked or read.
std::optional<bool> MessageNamesCopy(HostContext& host, int conference, std::string_view copy);

// The probe of the search: exact lookups on index 3 of PackName(toName) +
// NumberKey(n) for n = from, from + 1, ... up to highest, one FindKey under
// the policy per number, until one is found. n is counted in 32 bits, so
// the probe ends even at 65535. toName must be upper case, cut to 36.
struct ProbeResult {
  bool found = false;        // a message numbered `number` is addressed to toName
  bool failed = false;       // a lookup failed other than with "not found"
  std::uint32_t number = 0;  // the number found (or where the probe stopped)
  isam::RecordRef recNo = 0;
};
ProbeResult ProbeMessageTo(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint32_t from,
                           std::uint16_t highest);

}  // namespace bf::host
