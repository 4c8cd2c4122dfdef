/*
 * Finds the next message to an addressee by positioning on the first index entry at or after
 * (name, from) and stepping on until an entry decides the result. Entries sort by name and then by
 * number, so the first one with another name or a number above highest ends the search. Both
 * engine calls run under the lock retry, and when one fails its code is read from the error state
 * before that is reset.
 */
#include "host/addressee_search.h"

#include <string>

#include "host/key_encoding.h"
#include "host/lock_retry.h"
#include "host/message_header.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::host {
namespace {

namespace code = isam::code;

constexpr int kAddresseeIndex = 3;
constexpr std::size_t kAddresseeKeyLength = 21;
constexpr std::size_t kNameLength = 19;  // PackName's bytes, before the number

// The plain end: nothing of the search is left in the error state.
ProbeResult EndOfSearch(HostContext& host, std::uint32_t number) {
  isam::ResetEngineError(host.engine.error);
  ProbeResult result;
  result.number = number;
  return result;
}

ProbeResult FailedSearch(std::uint32_t from) {
  ProbeResult result;
  result.failed = true;
  result.number = from;
  return result;
}

}  // namespace

ProbeResult SearchMessageTo(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint32_t from,
                            std::uint16_t highest) {
  // Past this test from fits 16 bits, so the cast below cannot wrap; 65536 would become 0.
  if (from > highest) return EndOfSearch(host, 0);

  MessageHeader start;
  start.SetAddressee(toName);
  start.SetNumber(static_cast<std::uint16_t>(from));
  const KeyString startKey = MessageKey(start, kAddresseeIndex);
  const std::string_view name = std::string_view(startKey).substr(0, kNameLength);

  isam::RecordRef recNo = 0;
  isam::KeyString key;
  const bool searched = RunUnderLockRetry(host, [&] {
    // Rebuilt on each attempt, because SearchKey puts the key it found into the same variable.
    key = isam::KeyString::From(startKey);
    isam::SearchKey(host.engine, ds, kAddresseeIndex, recNo, key);
  });
  for (bool positioned = searched;;) {
    if (!positioned) {
      const std::int16_t failure = host.engine.error.code;
      if (failure == code::kNoKeyAtOrAfter || failure == code::kEndOfIndex) return EndOfSearch(host, highest);
      return FailedSearch(from);
    }
    const std::string_view found = key.Text();
    if (found.substr(0, kNameLength) != name) return EndOfSearch(host, highest);
    if (found.size() == kAddresseeKeyLength) {
      const std::uint16_t number = KeyNumber(found.substr(kNameLength));
      // From 5 with highest 9 and entries 3 and 12, the search lands on 12 and reports 9, not
      // found.
      if (number > highest) return EndOfSearch(host, highest);
      ProbeResult result;
      result.found = true;
      result.number = number;
      result.recNo = recNo;
      return result;
    }
    // A key of another length is no message number: the next entry.
    positioned = RunUnderLockRetry(host, [&] { isam::NextKey(host.engine, ds, kAddresseeIndex, recNo, key); });
  }
}

}  // namespace bf::host
