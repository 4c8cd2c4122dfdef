/*
 * Writes, reads and checks message bases, in which record 1 holds the status and each message is a
 * long record listed in several indexes. Writing reserves the status record first, adds the
 * messages, and then writes the status again from what the indexes hold. Reading follows index 1,
 * so messages come back in number order. The check recomputes each message's keys with MessageKey,
 * the function AddMessage stores them with, and compares them with the indexes before it judges
 * the status record.
 */
#include "boardkit/message_base_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "boardkit/engine_session.h"
#include "boardkit/index_entries.h"
#include "boardkit/tool_text.h"
#include "host/key_encoding.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "varrec/long_record.h"

namespace bf::boardkit {
namespace {

namespace code = isam::code;
using host::KeyString;
using host::MessageHeader;
using host::MessageKey;
using host::MessageStatus;

// The first record added to an empty data set is expected to get this number;
// WriteMessageBaseStatus verifies that it did.
constexpr isam::RecordRef kStatusRecord = 1;
constexpr std::uint16_t kHighestNumber = 65535;

isam::KeyView View(const KeyString& key) { return AsBytes(key); }

// Returns false so that a caller can set the code and leave in one statement.
bool Fail(isam::Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

std::vector<std::uint8_t> RecordBuffer(isam::DataSet* ds) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
}

bool ReadStatusRecord(isam::Engine& engine, isam::DataSet* ds, MessageStatus& status) {
  std::vector<std::uint8_t> record = RecordBuffer(ds);
  const bool ok = isam::GetRecord(engine, ds, kStatusRecord, record, false);
  // Copies whatever was read even when the read failed, so the result must be tested before status
  // is used. The minimum guards against a data set whose records are shorter than a status record.
  std::copy_n(record.begin(), std::min(record.size(), MessageStatus::kSize), status.bytes.begin());
  return ok;
}

// The whole long record at recNo; false (bytes as far as read) on failure.
bool ReadWholeRecord(varrec::LongRecordStore& store, isam::DataSet* ds, isam::RecordRef recNo,
                     host::MessageBuffer& message) {
  // The buffer is opened to the longest possible record for the read and then cut to the length
  // that was read.
  message.bytes.assign(varrec::kMaxLongRecordLength, 0);
  const std::uint16_t length = varrec::ReadLongRecord(store, ds, recNo, Bytes(message.bytes));
  message.bytes.resize(length);
  // Success is taken from the engine's error state, since the returned length alone does not tell
  // a failure from a short record.
  return store.engine().error.ok;
}

// Every entry of index k in index order; message-base indexes hold no
// duplicates, so a key out of order stops the walk (10010).
bool WalkIndex(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<IndexEntry>& entries) {
  return ReadIndexEntries(engine, ds, k, entries, KeyOrder::kKeysIncreasing);
}

// The findings about the status record against indexes 1 and 6.
void CheckStatus(const MessageStatus& status, const std::vector<IndexEntry>& numbers, std::size_t inactive,
                 std::vector<MessageBaseFinding>& findings) {
  const auto report = [&](std::string text) { findings.push_back({0, kStatusRecord, std::move(text)}); };
  // The entries are in key order, so the first and last give the lowest and highest number; an
  // empty index gives 0 for both.
  const std::uint16_t lowest = numbers.empty() ? 0 : host::KeyNumber(numbers.front().key);
  const std::uint16_t last = numbers.empty() ? 0 : host::KeyNumber(numbers.back().key);
  // Index 1 lists the messages and index 6 the inactive ones: 120 entries against 5 give 115
  // active.
  const auto active = static_cast<std::uint16_t>(numbers.size() - inactive);
  if (status.Lowest() != lowest) {
    report("status record: lowest number " + std::to_string(status.Lowest()) + ", index 1 starts at " +
           std::to_string(lowest));
  }
  // A higher value is accepted, because the status may record a number given out beyond the last
  // message present, as WriteMessageBaseStatus allows through highestGiven.
  if (status.Highest() < last) {
    report("status record: highest number " + std::to_string(status.Highest()) + " is below the last of index 1, " +
           std::to_string(last));
  }
  if (status.Active() != active) {
    report("status record: " + std::to_string(status.Active()) + " active messages, the indexes give " +
           std::to_string(active));
  }
  if (!status.ChainFieldsValid()) report("status record: the long-record fields at 506 and 508 are not 12 and 0");
}

}  // namespace

std::vector<isam::KeySpec> MessageBaseKeys() {
  std::vector<isam::KeySpec> keys;
  // The position in this list is the index number: the first length belongs to index 1, from which
  // AddMessage and the checks count.
  for (const int length : host::kMessageKeyLengths) keys.push_back({length, false});
  return keys;
}

host::MessageHeader MakeMessageHeader(const MessageDescription& d) {
  MessageHeader header;
  header.SetLead(0);
  header.SetNumber(d.number);
  header.SetSender(d.from);
  header.SetAddressee(d.to);
  header.SetSubject(d.subject);
  header.SetPosted(d.posted);
  header.SetReceived(d.received);
  header.SetFlags(d.flags);
  header.SetAttachedName(d.attachedName);
  header.SetStoredAttachmentName(d.storedAttachmentName);
  // The limit is applied before the value is narrowed to 16 bits; a text of 70000 bytes would
  // otherwise be recorded as 4464.
  header.SetTextLength(static_cast<std::uint16_t>(std::min(d.text.size(), host::kMaxMessageTextLength)));
  return header;
}

bool AddMessage(isam::Engine& engine, isam::DataSet* ds, const MessageDescription& d, isam::RecordRef& recNo) {
  const MessageHeader header = MakeMessageHeader(d);
  varrec::LongRecordStore store(engine);
  // Stored before the keys, which need its record number.
  if (!varrec::AddLongRecord(store, ds, recNo, host::ComposeMessage(header, d.text))) return false;
  for (int k = 1; k <= host::kMessageKeyCount; ++k) {
    const KeyString key = MessageKey(header, k);
    // An empty key means that the message has no entry in this index. A failure here leaves the
    // record and its earlier entries in place.
    if (!key.empty() && !isam::AddKey(engine, ds, k, recNo, View(key))) return false;
  }
  return true;
}

// Takes its figures from the indexes, not from the caller, so it must run again after messages are
// added. WriteMessageBase calls it first to claim record 1 and last to store the final figures.
bool WriteMessageBaseStatus(isam::Engine& engine, isam::DataSet* ds, std::uint16_t highestGiven,
                            std::uint16_t hostWord) {
  std::vector<IndexEntry> numbers;
  if (!WalkIndex(engine, ds, 1, numbers)) return false;
  const std::int32_t inactive = isam::EntryCount(engine, ds, 6);
  // EntryCount reports failure through the error state only, so this comes before its result is
  // used.
  if (!engine.error.ok) return false;
  const std::uint16_t lowest = numbers.empty() ? 0 : host::KeyNumber(numbers.front().key);
  const std::uint16_t last = numbers.empty() ? 0 : host::KeyNumber(numbers.back().key);
  const auto active = static_cast<std::uint16_t>(numbers.size() - static_cast<std::size_t>(inactive));
  // With 40 as the last number in index 1 and 55 as highestGiven, the status gets 55; a
  // highestGiven below 40 has no effect.
  const MessageStatus status = MessageStatus::Make(lowest, std::max(last, highestGiven), active, hostWord);

  std::vector<std::uint8_t> record = RecordBuffer(ds);
  // Copies the full status, so the data set's records must be at least that long; the rest of the
  // record stays zero.
  std::copy(status.bytes.begin(), status.bytes.end(), record.begin());
  std::vector<std::uint8_t> existing = RecordBuffer(ds);
  // A trial read decides between replacing the status record and adding it.
  if (isam::GetRecord(engine, ds, kStatusRecord, existing, false)) {
    return isam::PutRecord(engine, ds, kStatusRecord, record, false);
  }
  // A short read means that the file ends before record 1, the state of a new data set. Other
  // codes are real failures and are passed on.
  if (engine.error.code != code::kShortRead) return false;
  isam::RecordRef recNo = 0;
  if (!isam::AddRecord(engine, ds, recNo, record)) return false;
  // A status record stored under another number would not be found by the readers, so this counts
  // as a failure.
  return recNo == kStatusRecord || Fail(engine, code::kRecordOutOfRange);
}

bool WriteMessageBase(isam::Engine& engine, std::string_view name, const MessageBaseDescription& d) {
  EngineSession session(engine);
  if (!session.Started()) return false;
  if (!isam::CreateDataSet(engine, name, host::kMessageBaseRecordLength, MessageBaseKeys())) return false;
  isam::DataSet* ds = nullptr;
  if (!session.Open(name, /*readOnly=*/false, ds)) return false;
  // Record 1 is the status record: it is taken before any message.
  if (!WriteMessageBaseStatus(engine, ds, 0, d.hostWord)) return false;

  std::uint16_t highest = 0;
  // Taken by value because a missing number is filled in below, and the description is const.
  for (MessageDescription message : d.messages) {
    if (message.number == 0) {
      // After 65535 the next number would wrap to 0, so the write stops with an error instead.
      if (highest == kHighestNumber) return Fail(engine, code::kKeyExists);
      // Number 0 asks for the next free number above the highest so far: messages given as 0, 10,
      // 0 are stored as 1, 10, 11.
      message.number = static_cast<std::uint16_t>(highest + 1);
    }
    isam::RecordRef recNo = 0;
    if (!AddMessage(engine, ds, message, recNo)) return false;
    // Explicit numbers may come in any order, so a lower one must not pull the count back.
    highest = std::max(highest, message.number);
  }
  return WriteMessageBaseStatus(engine, ds, d.highestGiven, d.hostWord);
}

bool ReadMessages(isam::Engine& engine, isam::DataSet* ds, MessageBaseContents& contents) {
  if (!ReadStatusRecord(engine, ds, contents.status)) return false;
  std::vector<IndexEntry> numbers;
  if (!WalkIndex(engine, ds, 1, numbers)) return false;
  varrec::LongRecordStore store(engine);
  host::MessageBuffer message;
  for (const IndexEntry& entry : numbers) {
    // A failure ends the reading, with the messages before it already in contents.
    if (!ReadWholeRecord(store, ds, entry.recNo, message)) return false;
    StoredMessage stored;
    stored.recNo = entry.recNo;
    stored.header = message.Header();
    stored.text = message.Text();
    // The length of the long record as read, header included, which can differ from the text
    // length the header states.
    stored.storedLength = static_cast<std::uint32_t>(message.bytes.size());
    contents.messages.push_back(std::move(stored));
  }
  return true;
}

bool ReadMessageBase(isam::Engine& engine, std::string_view name, MessageBaseContents& contents,
                     std::uint8_t lockMode) {
  EngineSession session(engine, isam::kMinimalCache, lockMode);
  if (!session.Started()) return false;
  isam::DataSet* ds = nullptr;
  if (!session.Open(name, /*readOnly=*/true, ds)) return false;
  // ReadMessages works on a data set that is already open, so a caller with a session of its own
  // can use it directly.
  return ReadMessages(engine, ds, contents);
}

std::vector<MessageBaseFinding> CheckMessageBase(isam::Engine& engine, isam::DataSet* ds) {
  std::vector<MessageBaseFinding> findings;
  const auto report = [&](int key, isam::RecordRef recNo, std::string text) {
    findings.push_back({key, recNo, std::move(text)});
  };

  // Reported without stopping: the remaining checks still run.
  if (isam::RecordLength(*ds) != host::kMessageBaseRecordLength) {
    report(0, 0,
           "record length " + std::to_string(isam::RecordLength(*ds)) + ", not " +
               std::to_string(host::kMessageBaseRecordLength));
  }

  std::array<std::vector<IndexEntry>, host::kMessageKeyCount> held;
  std::set<isam::RecordRef> messages;
  for (int k = 1; k <= host::kMessageKeyCount; ++k) {
    std::vector<IndexEntry>& entries = held[static_cast<std::size_t>(k - 1)];
    if (!WalkIndex(engine, ds, k, entries)) {
      report(k, 0, "index " + std::to_string(k) + " cannot be walked" + CodeText(engine));
    }
    // A set, so that a message listed in several indexes is read once.
    for (const IndexEntry& entry : entries) messages.insert(entry.recNo);
  }

  // What MessageKey gives for every record an index points at. A record
  // that cannot be read as a message is reported once and its entries are
  // not judged.
  std::array<std::vector<IndexEntry>, host::kMessageKeyCount> expected;
  std::set<isam::RecordRef> unreadable;
  std::map<isam::RecordRef, std::uint16_t> numbers;
  varrec::LongRecordStore store(engine);
  host::MessageBuffer message;
  for (const isam::RecordRef recNo : messages) {
    if (recNo == kStatusRecord) {
      report(0, recNo, "an index points at record 1, the status record");
      // Marked so that the comparison passes over entries pointing at record 1, which has no
      // message keys.
      unreadable.insert(recNo);
      continue;
    }
    if (!ReadWholeRecord(store, ds, recNo, message)) {
      report(0, recNo, "record " + std::to_string(recNo) + " cannot be read as a message" + CodeText(engine));
      unreadable.insert(recNo);
      continue;
    }
    const MessageHeader header = message.Header();
    numbers[recNo] = header.Number();
    const std::string where = "message " + std::to_string(header.Number()) + " (record " + std::to_string(recNo) + ")";
    // Must come before the text check, whose unsigned subtraction would wrap for a record shorter
    // than the header.
    if (message.bytes.size() < MessageHeader::kSize) {
      report(0, recNo, where + ": " + std::to_string(message.bytes.size()) + " bytes, shorter than its header");
    } else if (message.bytes.size() - MessageHeader::kSize < header.TextLength()) {
      report(0, recNo,
             where + ": text length " + std::to_string(header.TextLength()) + ", but " +
                 std::to_string(message.bytes.size() - MessageHeader::kSize) + " text bytes stored");
    }
    if (header.Number() == 0) report(1, recNo, where + ": number 0 is no message number");
    for (int k = 1; k <= host::kMessageKeyCount; ++k) {
      const KeyString key = MessageKey(header, k);
      // Collected in record order; CompareIndexEntries sorts both lists before comparing them.
      if (!key.empty()) expected[static_cast<std::size_t>(k - 1)].push_back({key, recNo});
    }
  }

  for (int k = 1; k <= host::kMessageKeyCount; ++k) {
    const auto [missing, extra] = CompareIndexEntries(held[static_cast<std::size_t>(k - 1)],
                                                      std::move(expected[static_cast<std::size_t>(k - 1)]), unreadable);
    const std::string index = "index " + std::to_string(k);
    const auto whose = [&](isam::RecordRef recNo) {
      // The number is known for each entry reported, since the records left out of numbers are
      // those in unreadable.
      return " for message " + std::to_string(numbers[recNo]) + " (record " + std::to_string(recNo) + ")";
    };
    for (const IndexEntry& e : missing) report(k, e.recNo, index + ": no entry " + KeyHex(e.key) + whose(e.recNo));
    for (const IndexEntry& e : extra) {
      report(k, e.recNo, index + ": entry " + KeyHex(e.key) + whose(e.recNo) + " is not the message's key");
    }
  }

  MessageStatus status;
  if (!ReadStatusRecord(engine, ds, status)) {
    report(0, kStatusRecord, "the status record cannot be read" + CodeText(engine));
  } else {
    // The array counts from 0, so these are indexes 1 and 6.
    CheckStatus(status, held[0], held[5].size(), findings);
  }
  // The codes are already in the findings' texts, and the caller can go on using the session.
  isam::ResetEngineError(engine.error);
  return findings;
}

}  // namespace bf::boardkit
