#include "host/message_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/addressee_search.h"
#include "host/date_time.h"
#include "host/first_failure.h"
#include "host/host_data_set.h"
#include "host/lock_retry.h"
#include "host/upper_case.h"
#include "isam/data_set.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/console.h"
#include "varrec/long_record.h"

namespace bf::host {
namespace {

namespace code = isam::code;

constexpr isam::RecordRef kStatusRecord = 1;
constexpr int kNumberIndex = 1;
constexpr int kAddresseeIndex = 3;
constexpr int kInactiveIndex = 6;
constexpr std::uint32_t kHighestNumber = 65535;

isam::KeyView View(const KeyString& key) { return AsBytes(key); }

// Record 1 into status with GetRecord under the policy; no line written.
bool GetStatusRecord(HostContext& host, isam::DataSet* ds, MessageStatus& status) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
  const bool ok = RunUnderLockRetry(host, [&] { isam::GetRecord(host.engine, ds, kStatusRecord, record, false); });
  std::copy_n(record.begin(), std::min(record.size(), MessageStatus::kSize), status.bytes.begin());
  return ok;
}

// The whole long record at recNo under the policy, at its stored length
// (up to 65535 bytes).
bool ReadWholeMessage(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, MessageBuffer& message) {
  std::vector<std::uint8_t> data(varrec::kMaxLongRecordLength);
  std::uint16_t length = 0;
  const bool ok =
      RunUnderLockRetry(host, [&] { length = varrec::ReadLongRecord(host.longRecords, ds, recNo, Bytes(data)); });
  data.resize(length);
  message.bytes = std::move(data);
  // A record that cannot hold a header is no message to take or rewrite.
  if (ok && message.bytes.size() < MessageHeader::kSize) {
    host.engine.error.Fail(code::kShortRead);
    return false;
  }
  return ok;
}

// The header as stored at recNo: one attempt, capacity 247.
std::optional<MessageHeader> ReadStoredHeader(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo) {
  MessageHeader header;
  const std::uint16_t length = varrec::ReadLongRecord(host.longRecords, ds, recNo, header.bytes);
  if (!host.engine.error.ok || length < MessageHeader::kSize) return std::nullopt;
  return header;
}

// The index entries of one message while it is re-keyed: what each index
// holds for it now, as far as this call has changed it.
class MessageEntries {
 public:
  explicit MessageEntries(const MessageHeader& stored) {
    for (int k = 1; k <= kMessageKeyCount; ++k) held_[Slot(k)] = MessageKey(stored, k);
  }

  const KeyString& Held(int k) const { return held_[Slot(k)]; }

  // Changes index k from what it holds to `key` (empty: no entry), one
  // attempt for each engine call; false when a call fails.
  bool Change(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, int k, const KeyString& key) {
    KeyString& held = held_[Slot(k)];
    if (held == key) return true;
    if (!held.empty()) {
      // An entry that is not there was taken out by a marking cut short
      // between its steps (a kill): taking it out is done already.
      if (!isam::DeleteKey(host.engine, ds, k, recNo, View(held))) {
        if (host.engine.error.code != code::kDeleteKeyNotFound) return false;
        isam::ResetEngineError(host.engine.error);
      }
      held.clear();
    }
    if (!key.empty()) {
      if (!isam::AddKey(host.engine, ds, k, recNo, View(key))) return false;
      held = key;
    }
    return true;
  }

 private:
  static std::size_t Slot(int k) { return static_cast<std::size_t>(k - 1); }
  std::array<KeyString, kMessageKeyCount> held_;
};

// After a failed marking: brings the entries back in line with the header
// that is stored now, which is the old one unless the rewrite had already
// put the new head in place. Every call is one attempt; the failure that
// started it stays in the engine's error state. True when the header with
// the mark wanted is stored and the entries match it.
bool RepairEntries(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, MessageEntries& entries,
                   const MessageHeader& old, bool received) {
  const KeepFirstFailure keep(host.engine);
  const std::optional<MessageHeader> read = ReadStoredHeader(host, ds, recNo);
  const MessageHeader stored = read.value_or(old);
  bool matched = read.has_value();
  for (int k = 1; k <= kMessageKeyCount; ++k) {
    if (!entries.Change(host, ds, recNo, k, MessageKey(stored, k))) matched = false;
  }
  return matched && stored.HasFlag(kMessageReceived) == received;
}

// Marks the message at recNo received (the received date now) or not
// received again (the date cleared), and re-keys it. message holds the
// whole message as just read under the lock; it is rewritten with exactly
// those bytes, so a text of any length survives whole.
bool RewriteWithMark(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, MessageBuffer& message,
                     bool received) {
  // The header as stored: the message was just read whole under the lock.
  const MessageHeader old = message.Header();
  MessageHeader marked = old;
  marked.SetFlags(received ? marked.Flags() | kMessageReceived
                           : static_cast<std::uint16_t>(marked.Flags() & ~kMessageReceived));
  marked.SetReceived(received ? CurrentHostDateTime(host.platform.clock.Now()) : DateTime{});
  message.SetHeader(marked);

  MessageEntries entries(old);

  // Entries that go come out before the rewrite, new ones go in after it.
  bool done = true;
  for (int k = 1; k <= kMessageKeyCount && done; ++k) {
    if (entries.Held(k) != MessageKey(marked, k)) done = entries.Change(host, ds, recNo, k, {});
  }
  done = done && varrec::UpdateLongRecord(host.longRecords, ds, recNo, message.bytes);
  for (int k = 1; k <= kMessageKeyCount && done; ++k) {
    done = entries.Change(host, ds, recNo, k, MessageKey(marked, k));
  }
  if (done) return true;
  return RepairEntries(host, ds, recNo, entries, old, received);
}

// The same, the message read whole first.
bool SetReceivedMark(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, MessageBuffer& message,
                     bool received) {
  return ReadWholeMessage(host, ds, recNo, message) && RewriteWithMark(host, ds, recNo, message, received);
}

bool MarkReceived(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, MessageBuffer& message) {
  return SetReceivedMark(host, ds, recNo, message, true);
}

// A marking is kept whole or not at all: its change group committed.
bool CommitMarking(HostContext& host, isam::DataSet* ds) {
  return CommitHostChanges(host, HostDataSetKind::kMessageBase, ds);
}

// Closes a bracket: commit when this call locked, stop the engine (whose
// close publishes and unlocks). The engine's error state keeps the work's
// failure, else closing's. False when closing failed.
bool CloseBracket(HostContext& host, isam::DataSet* ds, bool lockedHere) {
  const KeepFirstFailure keep(host.engine);
  const bool committed = !lockedHere || CommitHostChanges(host, HostDataSetKind::kMessageBase, ds);
  return HostEngineDone(host) && committed;
}

// Another record length would put the header and the chain fields
// elsewhere: such a data set is no message base to read or rewrite.
bool HasMessageBaseRecords(HostContext& host, const isam::DataSet* ds) {
  if (isam::RecordLength(*ds) == kMessageBaseRecordLength) return true;
  host.engine.error.Fail(code::kRebuildIndex);
  return false;
}

// The first section of the message at recNo (which holds the whole header)
// under the policy; nullopt when it cannot be read.
std::optional<MessageHeader> ReadHead(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo) {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
  if (!RunUnderLockRetry(host, [&] { isam::GetRecord(host.engine, ds, recNo, head, false); })) return std::nullopt;
  return MessageHeader::From(head);
}

// The search inside the open, locked message base.
bool FindInMessageBase(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint16_t& msgNo,
                       MessageBuffer& message, bool markReceived) {
  if (!HasMessageBaseRecords(host, ds)) {
    msgNo = 0;
    return false;
  }
  MessageStatus status;
  if (!GetStatusRecord(host, ds, status) || !ActiveMessageCount(host, ds)) {
    msgNo = 0;
    return false;
  }
  const std::uint16_t highest = status.Highest();
  std::uint32_t n = msgNo == 0 ? status.Lowest() : msgNo;
  if (n > highest) {
    msgNo = 0;
    return false;
  }

  for (;;) {
    const ProbeResult probe = SearchMessageTo(host, ds, toName, n, highest);
    if (!probe.found) {
      msgNo = 0;
      return false;
    }
    n = probe.number + 1;
    msgNo = static_cast<std::uint16_t>(n);
    const std::optional<MessageHeader> head = ReadHead(host, ds, probe.recNo);
    if (!head) return false;
    if (head->HasFlag(kMessageReceived)) continue;
    if (!markReceived) {
      // The header is what a look without marking hands over.
      message.bytes.assign(head->bytes.begin(), head->bytes.end());
      return true;
    }
    return MarkReceived(host, ds, probe.recNo, message);
  }
}

enum class NumberedLookup : std::uint8_t { kFound, kGone, kFailed };

// The message numbered msgNo addressed to toName in the open base: its
// record number and head. kGone (error state ok) when there is none,
// kFailed when it cannot be looked up or read.
// The entry of the message numbered msgNo addressed to toName in the open
// base: its record number, as FindNumberedMessage without the read.
NumberedLookup FindNumberedEntry(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint16_t msgNo,
                                 isam::RecordRef& recNo) {
  if (!HasMessageBaseRecords(host, ds)) return NumberedLookup::kFailed;
  MessageHeader probe;
  probe.SetAddressee(toName);
  probe.SetNumber(msgNo);
  const KeyString key = MessageKey(probe, kAddresseeIndex);
  if (!RunUnderLockRetry(host, [&] { isam::FindKey(host.engine, ds, kAddresseeIndex, recNo, View(key)); })) {
    if (host.engine.error.code != code::kKeyNotFound) return NumberedLookup::kFailed;
    isam::ResetEngineError(host.engine.error);
    return NumberedLookup::kGone;
  }
  return NumberedLookup::kFound;
}

NumberedLookup FindNumberedMessage(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint16_t msgNo,
                                   isam::RecordRef& recNo, MessageHeader& head) {
  const NumberedLookup entry = FindNumberedEntry(host, ds, toName, msgNo, recNo);
  if (entry != NumberedLookup::kFound) return entry;
  const std::optional<MessageHeader> read = ReadHead(host, ds, recNo);
  if (!read) return NumberedLookup::kFailed;
  head = *read;
  return NumberedLookup::kFound;
}

// The claim inside the open, locked message base.
ClaimResult ClaimInMessageBase(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint16_t msgNo,
                               MessageBuffer& message) {
  isam::RecordRef recNo = 0;
  switch (FindNumberedEntry(host, ds, toName, msgNo, recNo)) {
    case NumberedLookup::kFound: break;
    case NumberedLookup::kGone: return ClaimResult::kGone;
    case NumberedLookup::kFailed: return ClaimResult::kFailed;
  }
  // A message the scan saw unreceived is read whole at once: the mark is
  // made on what was read.
  if (!ReadWholeMessage(host, ds, recNo, message)) return ClaimResult::kFailed;
  if (message.Header().HasFlag(kMessageReceived)) return ClaimResult::kReceived;
  return RewriteWithMark(host, ds, recNo, message, true) ? ClaimResult::kClaimed : ClaimResult::kFailed;
}

// The release inside the open, locked message base.
bool ReleaseInMessageBase(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint16_t msgNo) {
  isam::RecordRef recNo = 0;
  MessageHeader head;
  if (FindNumberedMessage(host, ds, toName, msgNo, recNo, head) != NumberedLookup::kFound) return false;
  if (!head.HasFlag(kMessageReceived)) return true;
  MessageBuffer message;
  return SetReceivedMark(host, ds, recNo, message, false);
}

}  // namespace

MessageStatus ReadMessageStatus(HostContext& host, isam::DataSet* ds) {
  MessageStatus status;
  if (!GetStatusRecord(host, ds, status)) {
    host.platform.console.WriteLine(std::string(kStatusReadFailedText) + std::to_string(host.engine.error.code));
  }
  return status;
}

std::optional<std::uint16_t> ActiveMessageCount(HostContext& host, isam::DataSet* ds) {
  std::int32_t all = 0;
  std::int32_t inactive = 0;
  if (!RunUnderLockRetry(host, [&] { all = isam::EntryCount(host.engine, ds, kNumberIndex); }) ||
      !RunUnderLockRetry(host, [&] { inactive = isam::EntryCount(host.engine, ds, kInactiveIndex); })) {
    return std::nullopt;
  }
  // Every message takes one record at least, beside the status record.
  const std::int64_t mostMessages = std::max(ds->Key(0).highWater - 1, 0);
  const std::int64_t active = static_cast<std::int64_t>(all) - inactive;
  if (active < 0 || active > mostMessages) {
    host.engine.error.Fail(code::kRebuildIndex);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(active);
}

ProbeResult ProbeMessageTo(HostContext& host, isam::DataSet* ds, std::string_view toName, std::uint32_t from,
                           std::uint16_t highest) {
  MessageHeader probe;
  probe.SetAddressee(toName);
  ProbeResult result;
  for (std::uint32_t n = from; n <= highest && n <= kHighestNumber; ++n) {
    probe.SetNumber(static_cast<std::uint16_t>(n));
    const KeyString key = MessageKey(probe, kAddresseeIndex);
    result.number = n;
    if (RunUnderLockRetry(host, [&] { isam::FindKey(host.engine, ds, kAddresseeIndex, result.recNo, View(key)); })) {
      result.found = true;
      return result;
    }
    if (host.engine.error.code != code::kKeyNotFound) {
      result.failed = true;
      return result;
    }
  }
  // The plain end: nothing of the search is left in the error state.
  isam::ResetEngineError(host.engine.error);
  return result;
}

bool FindNextMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t& msgNo,
                       MessageBuffer& message, bool markReceived) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string name = UpperCase(toName).substr(0, MessageHeader::kNameCapacity);
  isam::DataSet* ds = nullptr;
  if (!OpenHostDataSet(host, HostDataSetKind::kMessageBase, conference, ds)) {
    msgNo = 0;
    return false;
  }
  const bool lockedHere = LockHostDataSet(host, HostDataSetKind::kMessageBase, ds);
  const bool found = FindInMessageBase(host, ds, name, msgNo, message, markReceived) && CommitMarking(host, ds);
  CloseBracket(host, ds, lockedHere);
  return found;
}

ClaimResult ClaimMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t msgNo,
                           MessageBuffer& message) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string name = UpperCase(toName).substr(0, MessageHeader::kNameCapacity);
  isam::DataSet* ds = nullptr;
  if (!OpenHostDataSet(host, HostDataSetKind::kMessageBase, conference, ds)) return ClaimResult::kFailed;
  // Only under the lock can no other node take the message between the
  // look and the mark.
  const bool lockedHere = LockHostDataSet(host, HostDataSetKind::kMessageBase, ds);
  ClaimResult result = host.engine.error.ok ? ClaimInMessageBase(host, ds, name, msgNo, message) : ClaimResult::kFailed;
  if (result == ClaimResult::kClaimed && !CommitMarking(host, ds)) result = ClaimResult::kFailed;
  if (!CloseBracket(host, ds, lockedHere)) return ClaimResult::kFailed;
  return result;
}

bool ReleaseMessageTo(HostContext& host, std::string_view toName, int conference, std::uint16_t msgNo) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string name = UpperCase(toName).substr(0, MessageHeader::kNameCapacity);
  isam::DataSet* ds = nullptr;
  if (!OpenHostDataSet(host, HostDataSetKind::kMessageBase, conference, ds)) return false;
  const bool lockedHere = LockHostDataSet(host, HostDataSetKind::kMessageBase, ds);
  const bool released = host.engine.error.ok && ReleaseInMessageBase(host, ds, name, msgNo) && CommitMarking(host, ds);
  return CloseBracket(host, ds, lockedHere) && released;
}

namespace {

// The walk of MessageNamesCopy inside the open, locked base: index 1 holds
// one entry per message.
std::optional<bool> NamesCopyInMessageBase(HostContext& host, isam::DataSet* ds, const std::string& copy) {
  if (!HasMessageBaseRecords(host, ds) || !isam::ResetCursor(host.engine, ds, 1)) return std::nullopt;
  isam::RecordRef recNo = 0;
  isam::KeyString key;
  while (RunUnderLockRetry(host, [&] { isam::NextKey(host.engine, ds, 1, recNo, key); })) {
    const std::optional<MessageHeader> header = ReadHead(host, ds, recNo);
    if (!header) return std::nullopt;
    if (UpperCase(header->StoredAttachmentName()) == copy) return true;
  }
  if (host.engine.error.code != isam::code::kEndOfIndex) return std::nullopt;
  isam::ResetEngineError(host.engine.error);
  return false;
}

}  // namespace

std::optional<bool> MessageNamesCopy(HostContext& host, int conference, std::string_view copy) {
  isam::DataSet* ds = nullptr;
  if (!OpenHostDataSet(host, HostDataSetKind::kMessageBase, conference, ds)) return std::nullopt;
  const bool lockedHere = LockHostDataSet(host, HostDataSetKind::kMessageBase, ds);
  std::optional<bool> named;
  if (host.engine.error.ok) named = NamesCopyInMessageBase(host, ds, UpperCase(copy));
  if (!CloseBracket(host, ds, lockedHere)) return std::nullopt;
  return named;
}

}  // namespace bf::host
