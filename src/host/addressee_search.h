// The search for the next message to an addressee: one search on index 3
// (PackName(addressee) + NumberKey(number)) from (addressee, position),
// instead of one exact lookup per message number. A conference holds up to
// 65535 numbers, and every lookup is made under the message base's
// exclusive lock, so the scan's cost must follow the entries it passes, not
// the numbers it could.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_context.h"
#include "host/message_reader.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

// Within a bracket on the message base ds: the first message numbered from
// `from` to `highest` whose index 3 entry names toName (upper case, cut to
// 36; names that pack alike are alike, as for the host), whatever its flags.
// The same results as ProbeMessageTo, call for call:
//   found: number and recNo of that message (of the entries with one key,
//     the one with the smallest record number);
//   not found, from <= highest: number = highest, the engine's error state
//     reset;
//   not found, from > highest (also from > 65535): number 0, the error
//     state reset;
//   failed: the search failed other than by reaching the end (the engine's
//     error state tells why); number = from.
// The search and its steps run under the lock-retry policy. Entries of
// index 3 that are no 21-byte key (another program's) are passed over.
ProbeResult SearchMessageTo(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint32_t from,
                            std::uint16_t highest);

}  // namespace bf::host
