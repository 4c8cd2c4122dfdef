#include "host/message_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/attachment_files.h"
#include "host/conference_desc.h"
#include "host/date_time.h"
#include "host/first_failure.h"
#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/key_entries.h"
#include "host/lock_retry.h"
#include "host/message_reader.h"
#include "host/message_text.h"
#include "host/node_info.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "host/user_database.h"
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
constexpr auto kMessageBase = HostDataSetKind::kMessageBase;

void WriteLine(HostContext& host, std::string_view text) { host.platform.console.WriteLine(text); }

// "text" + the stored conference number + " " + the engine's code.
void WriteConferenceLine(HostContext& host, std::string_view text, std::uint16_t storedNumber, std::int16_t failure) {
  WriteLine(host, std::string(text) + std::to_string(storedNumber) + " " + std::to_string(failure));
}

isam::KeyView View(const KeyString& key) { return AsBytes(key); }

// No record has ever been handed out in the base: not even its status
// record exists yet, and record 1 must be added, not written in place.
bool HoldsNoRecord(const isam::DataSet* ds) { return ds->Key(0).highWater == 0; }

// The text after the path's last separator: a file's name and extension.
std::string_view NameAndExtension(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// ---------------------------------------------------------------------------
// The status record's numbers, read from index 1
// ---------------------------------------------------------------------------

// The first number of index 1; 0 when it is empty; nullopt on failure.
std::optional<std::uint16_t> FirstNumber(HostContext& host, isam::DataSet* ds) {
  isam::RecordRef recNo = 0;
  isam::KeyString key = isam::KeyString::From(NumberKey(0));
  if (RunUnderLockRetry(host, [&] { isam::SearchKeyAfter(host.engine, ds, kNumberIndex, recNo, key); })) {
    return KeyNumber(key.Text());
  }
  if (host.engine.error.code == code::kNoGreaterKey) return std::uint16_t{0};
  return std::nullopt;
}

// The last number of index 1; 0 when it is empty; nullopt on failure. The
// search for the last key below NumberKey(65535) never finds 65535 itself,
// so that number is looked up on its own.
std::optional<std::uint16_t> LastNumber(HostContext& host, isam::DataSet* ds) {
  const KeyString top = NumberKey(kHighestMessageNumber);
  isam::RecordRef recNo = 0;
  if (RunUnderLockRetry(host, [&] { isam::FindKey(host.engine, ds, kNumberIndex, recNo, View(top)); })) {
    return kHighestMessageNumber;
  }
  if (host.engine.error.code != code::kKeyNotFound) return std::nullopt;
  isam::KeyString key = isam::KeyString::From(top);
  if (RunUnderLockRetry(host, [&] { isam::SearchKeyBefore(host.engine, ds, kNumberIndex, recNo, key); })) {
    return KeyNumber(key.Text());
  }
  if (host.engine.error.code == code::kNoSmallerKey) return std::uint16_t{0};
  return std::nullopt;
}

std::optional<std::int32_t> Entries(HostContext& host, isam::DataSet* ds, int key) {
  std::int32_t count = 0;
  if (!RunUnderLockRetry(host, [&] { count = isam::EntryCount(host.engine, ds, key); })) return std::nullopt;
  return count;
}

// The status record brought in line with the indexes: what it holds now;
// nullopt on failure. stored: the record as this bracket last read or wrote
// it under its lock (nullopt: it is read).
std::optional<MessageStatus> RefreshStatusRecord(HostContext& host, isam::DataSet* ds,
                                                 const std::optional<MessageStatus>& stored) {
  MessageStatus status;  // all zero while the base holds no record
  if (stored) {
    status = *stored;
  } else if (!HoldsNoRecord(ds)) {
    status = ReadMessageStatus(host, ds);
    if (!host.engine.error.ok) return std::nullopt;
  }
  const std::optional<std::uint16_t> active = ActiveMessageCount(host, ds);
  if (!active) return std::nullopt;
  const std::optional<std::uint16_t> lowest = FirstNumber(host, ds);
  if (!lowest) return std::nullopt;
  const std::optional<std::uint16_t> last = LastNumber(host, ds);
  if (!last) return std::nullopt;
  const std::uint16_t highest = std::max(status.Highest(), *last);
  const MessageStatus refreshed = MessageStatus::Make(*lowest, highest, *active, status.HostWord());
  // A status record that says so already is left as it is.
  if (!HoldsNoRecord(ds) && refreshed.bytes == status.bytes) return status;
  if (!WriteMessageStatus(host, ds, refreshed)) return std::nullopt;
  return refreshed;
}

// ---------------------------------------------------------------------------
// Storing one message in the open, locked base
// ---------------------------------------------------------------------------

// What PostMessage takes from CONFDESC.DAT.
struct ConferenceLimits {
  std::uint16_t maximum = 0;       // 0: no maximum
  std::uint16_t storedNumber = 0;  // shown in the error lines
};

ConferenceLimits ReadConferenceLimits(HostContext& host, int conference) {
  const std::optional<HostBracketState::OpenedConference>& opened = host.bracket.openedConference;
  if (opened && opened->conference == conference) return {opened->desc.MaxMessages(), opened->desc.ConferenceNumber()};
  ConferenceDescRecord record;
  if (!ReadConferenceDesc(host, conference, record)) {
    // Without its description the conference is never purged.
    return {0, static_cast<std::uint16_t>(conference)};
  }
  return {record.MaxMessages(), record.ConferenceNumber()};
}

// A purged message's copy is deleted once the purge is committed: listed
// first, so that a run cut off between the two leaves it for a later run.
void ListPurgedCopy(HostContext& host, int conference, const MessageHeader& purged) {
  const std::string copy = purged.StoredAttachmentName();
  if (purged.Number() == 0 || !host.bracket.GroupHeld(kMessageBase) || host.attachDirectory.empty() ||
      !IsPlainDosName(copy)) {
    return;
  }
  if (host.copiesInProgress.Ready(host.attachDirectory)) host.copiesInProgress.Started(conference, copy);
}

// At the conference's maximum, one message goes before the new one comes.
// One its addressee had not received yet is noted: a request among them may
// be waiting in the run's table. False only when the base was found damaged
// on the way (the line is written): then nothing more is done to it.
bool KeepWithinMaximum(HostContext& host, isam::DataSet* ds, int conference, const ConferenceLimits& limits) {
  if (limits.maximum == 0) return true;
  const std::optional<std::int32_t> count = Entries(host, ds, kNumberIndex);
  if (count && *count >= limits.maximum) {
    MessageHeader purged;  // number 0 until a message is chosen
    PurgeOneMessage(host, ds, &purged);
    ListPurgedCopy(host, conference, purged);
    if (purged.Number() != 0 && !purged.HasFlag(kMessageReceived)) {
      host.purgedUnreceived.push_back({conference, purged.Number()});
    }
  }
  if (host.engine.error.code != code::kRebuildIndex) return true;
  WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
  return false;
}

// The number after highest, or the first free one above it when another
// program has taken that number without raising the status record. nullopt
// when no number is free or a lookup fails (the line is written).
std::optional<std::uint16_t> FreeNumber(HostContext& host, isam::DataSet* ds, std::uint16_t highest,
                                        const ConferenceLimits& limits) {
  for (std::uint32_t n = highest + 1U; n <= kHighestMessageNumber; ++n) {
    isam::RecordRef recNo = 0;
    const KeyString key = NumberKey(static_cast<std::uint16_t>(n));
    if (isam::FindKey(host.engine, ds, kNumberIndex, recNo, View(key))) continue;
    if (host.engine.error.code == code::kKeyNotFound) return static_cast<std::uint16_t>(n);
    WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
    return std::nullopt;
  }
  WriteLine(host, kMessageBaseFullText);
  return std::nullopt;
}

// Takes a message that could not be stored whole out again: the entries
// added for it (the latest first), then its record. One attempt each; the
// failure that started it stays in the engine's error state.
void TakeBackMessage(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, const KeyEntries& added) {
  const KeepFirstFailure keep(host.engine);
  for (auto entry = added.rbegin(); entry != added.rend(); ++entry) {
    isam::DeleteKey(host.engine, ds, entry->first, recNo, View(entry->second));
  }
  varrec::DeleteLongRecord(host.longRecords, ds, recNo);
}

// Adds the message's record and its keys. On a failure the line is written
// and what was added is taken out again.
bool AddMessageRecord(HostContext& host, isam::DataSet* ds, MessageBuffer& message, const ConferenceLimits& limits) {
  MessageHeader header = message.Header();
  header.SetLead(0);
  message.SetHeader(header);
  isam::RecordRef recNo = 0;
  if (!varrec::AddLongRecord(host.longRecords, ds, recNo, message.bytes)) {
    WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
    return false;
  }
  KeyEntries added;
  for (int k = 1; k <= kMessageKeyCount; ++k) {
    const KeyString key = MessageKey(header, k);
    if (key.empty()) continue;
    if (!isam::AddKey(host.engine, ds, k, recNo, View(key))) {
      const std::int16_t failure = host.engine.error.code;
      TakeBackMessage(host, ds, recNo, added);
      WriteConferenceLine(host, kAddKeyFailedText, limits.storedNumber, failure);
      return false;
    }
    added.emplace_back(k, key);
  }
  return true;
}

// Looks up each of the message's keys where its entry will go: an index
// found damaged on the way stops the posting before its record is written
// (the line is written). The keys are new, so none is found.
bool IndexesTakeMessage(HostContext& host, isam::DataSet* ds, const MessageHeader& header,
                        const ConferenceLimits& limits) {
  for (int k = 1; k <= kMessageKeyCount; ++k) {
    const KeyString key = MessageKey(header, k);
    if (key.empty()) continue;
    isam::RecordRef recNo = 0;
    if (!isam::FindKey(host.engine, ds, k, recNo, View(key)) && host.engine.error.code == code::kRebuildIndex) {
      WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
      return false;
    }
  }
  isam::ResetEngineError(host.engine.error);
  return true;
}

// Numbers, stamps and adds the message, the base's status read before.
bool AddNewMessage(HostContext& host, isam::DataSet* ds, MessageBuffer& message, bool isPrivate,
                   const MessageStatus& status, const ConferenceLimits& limits) {
  const std::optional<std::uint16_t> number = FreeNumber(host, ds, status.Highest(), limits);
  if (!number) return false;
  MessageHeader header = message.Header();
  header.SetNumber(*number);
  if (!header.HasFlag(kMessageReceived)) header.SetReceived({});
  header.SetPosted(CurrentHostDateTime(host.platform.clock.Now()));
  header.SetFlags(header.Flags() | kMessagePosted | (isPrivate ? kMessagePrivate : 0));
  message.SetHeader(header);
  if (!IndexesTakeMessage(host, ds, header, limits)) return false;
  return AddMessageRecord(host, ds, message, limits);
}

// The work of PostMessage inside the bracket.
bool StoreMessage(HostContext& host, isam::DataSet* ds, int conference, MessageBuffer& message, bool isPrivate) {
  const ConferenceLimits limits = ReadConferenceLimits(host, conference);
  // Another record length puts the status record's fields and the chains
  // elsewhere: such a data set is no message base to write.
  if (isam::RecordLength(*ds) != kMessageBaseRecordLength) {
    host.engine.error.Fail(code::kRebuildIndex);
    WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
    return false;
  }

  // A base found damaged on the way takes nothing more.
  const std::optional<MessageStatus> refreshed = RefreshStatusRecord(host, ds, std::nullopt);
  if (!refreshed && host.engine.error.code == code::kRebuildIndex) {
    WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
    return false;
  }
  // The record as the refresh left it, under the lock held since (the
  // refresh's last search may leave its not-found code: nothing failed);
  // read when the refresh did not get that far.
  MessageStatus status;
  if (refreshed) {
    status = *refreshed;
    isam::ResetEngineError(host.engine.error);
  } else {
    status = ReadMessageStatus(host, ds);
    if (!host.engine.error.ok) return false;
  }
  if (status.Highest() == kHighestMessageNumber) {
    WriteLine(host, kMessageBaseFullText);
    return false;
  }
  if (!KeepWithinMaximum(host, ds, conference, limits)) return false;
  const bool added = AddNewMessage(host, ds, message, isPrivate, status, limits);
  // A post undone whole (with crash protection) left the base as it was.
  if (!added && isam::ErrorClass(host.engine) == isam::kClassRolledBack) return false;
  // A purge changed the base even when the new message could not be added.
  // Neither wrote the status record.
  RefreshStatusRecord(host, ds, status);
  if (!added) return false;
  // The post is kept whole or not at all.
  if (!CommitHostChanges(host, kMessageBase, ds)) {
    WriteConferenceLine(host, kAddMessageFailedText, limits.storedNumber, host.engine.error.code);
    return false;
  }
  return true;
}

// NODEINFO.DAT's totals count the message (nothing when the file cannot be
// read; UpdateNodeInfo has written its line).
void CountInBoardTotals(HostContext& host) {
  UpdateNodeInfo(host, [](NodeInfoRecord& node) { node.CountPostedMessage(); });
}

// What a posting came to.
enum class Posting : std::uint8_t {
  kStored,
  kNotStored,
  kUnsure,  // added, but the base could not be closed cleanly
};

Posting Post(HostContext& host, int conference, MessageBuffer& message, bool isPrivate) {
  {
    HostBracket bracket(host, kMessageBase, conference);
    // The lock is the last step of the bracket's opening.
    if (!bracket.IsOpen() || !host.engine.error.ok) return Posting::kNotStored;
    if (!StoreMessage(host, bracket.DataSet(), conference, message, isPrivate)) return Posting::kNotStored;
    // A message whose pages may not all have reached the disk is not known
    // to be stored: nobody may count on it (nor charge for it).
    if (!bracket.Close()) return Posting::kUnsure;
  }
  CountInBoardTotals(host);
  FlagConferenceMail(host, message.Header().Addressee(), conference);
  return Posting::kStored;
}

// ---------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------

// Copies the file at attachPath into a new file in AttachDirectory and names
// both in the header: requestedName as the file's, the copy's own. False,
// with no file left behind, when it cannot.
bool MakeAttachmentCopy(HostContext& host, int conference, std::string_view attachPath, std::string_view requestedName,
                        MessageHeader& header, UniqueFileHandle& copy) {
  if (host.attachDirectory.empty()) return false;
  // The list names each candidate before its create, so that a run killed
  // the instant after the create leaves a copy a later run finds. A
  // candidate someone else has is settled at once, so that no recovery
  // deletes that file; only a kill in the instant between such a collision
  // of random names and its "S" line leaves the line unsettled.
  CopiesInProgress& copies = host.copiesInProgress;
  const platform::UniqueCandidateNote note = [&](std::string_view path, platform::UniqueCandidate event) {
    const std::string_view candidate = NameAndExtension(path);
    if (event == platform::UniqueCandidate::kTaken) return copies.Taken(candidate);
    return copies.Ready(host.attachDirectory) && copies.Started(conference, candidate);
  };
  if (CreateUniqueFile(host, host.attachDirectory, copy, note) != 0) {
    copies.EndIfIdle();
    return false;
  }
  const std::string name(NameAndExtension(copy.Name()));
  if (!CopyFile(host, attachPath, copy)) {
    copy.Remove();
    host.copiesInProgress.Settled(name);
    return false;
  }
  header.SetAttachedName(requestedName);
  header.SetStoredAttachmentName(NameAndExtension(copy.Name()));
  return true;
}

// Posts one message of a reply with the given text, its copy of the file at
// attachPath (if any) made first; attachPath then names the copy.
ReplyFailure PostReplyPart(HostContext& host, int conference, const MessageHeader& prepared, bool isPrivate,
                           std::string_view text, std::string& attachPath, std::string_view requestedName) {
  MessageHeader header = prepared;
  UniqueFileHandle copy(host.platform.files);
  if (!attachPath.empty() && !MakeAttachmentCopy(host, conference, attachPath, requestedName, header, copy)) {
    return ReplyFailure::kAttachment;
  }
  const std::string copyName(NameAndExtension(copy.Name()));
  MessageBuffer message{ComposeMessage(header, text)};
  const Posting posting = Post(host, conference, message, isPrivate);
  if (posting != Posting::kStored) {
    // A message that may be on the disk keeps the copy it names (a later
    // run looks whether it does).
    if (posting == Posting::kNotStored && !copy.Name().empty()) {
      copy.Remove();
      host.copiesInProgress.Settled(copyName);
    }
    return ReplyFailure::kMessage;
  }
  if (!copy.Name().empty()) {
    host.copiesInProgress.Settled(copyName);
    attachPath = copy.Name();
  }
  return ReplyFailure::kNone;
}

bool Report(ReplyFailure outcome, ReplyFailure* failure) {
  if (failure) *failure = outcome;
  return outcome == ReplyFailure::kNone;
}

}  // namespace

MessageHeader PrepareReplyHeader(std::string_view to, std::string_view from, std::string_view subject) {
  MessageHeader header;
  header.SetAddressee(UpperCase(to));
  header.SetSender(UpperCase(from));
  header.SetSubject(subject);
  return header;
}

bool PostTextReply(HostContext& host, int conference, std::string_view to, std::string_view from,
                   std::string_view subject, bool isPrivate, std::span<const std::string> lines,
                   std::string& attachPath, std::string_view tagLine, ReplyFailure* failure) {
  const std::string requestedName(NameAndExtension(attachPath));
  return Report(PostReplyPart(host, conference, PrepareReplyHeader(to, from, subject), isPrivate,
                              LineListText(lines, tagLine), attachPath, requestedName),
                failure);
}

bool PostFileReply(HostContext& host, int conference, std::string_view to, std::string_view from,
                   std::string_view subject, bool isPrivate, std::string_view textFile, std::string& attachPath,
                   std::string_view tagLine, ReplyFailure* failure) {
  MessageTextParts parts(host.platform.files);
  if (!parts.Open(textFile).ok()) return Report(ReplyFailure::kMessage, failure);
  const MessageHeader header = PrepareReplyHeader(to, from, subject);
  // Every part is copied from the copy before it, and names the file as
  // the caller asked for it.
  const std::string requestedName(NameAndExtension(attachPath));
  while (!parts.AtEnd()) {
    const platform::DosResult<std::string> part = parts.NextPart(tagLine);
    if (!part.ok()) return Report(ReplyFailure::kMessage, failure);
    const ReplyFailure posted =
        PostReplyPart(host, conference, header, isPrivate, part.value, attachPath, requestedName);
    if (posted != ReplyFailure::kNone) return Report(posted, failure);
  }
  return Report(ReplyFailure::kNone, failure);
}

bool PostMessage(HostContext& host, int conference, MessageBuffer& message, bool isPrivate) {
  return Post(host, conference, message, isPrivate) == Posting::kStored;
}

bool RefreshMessageStatus(HostContext& host, isam::DataSet* ds) {
  const bool lockedHere = LockHostDataSet(host, kMessageBase, ds);
  const bool refreshed = RefreshStatusRecord(host, ds, std::nullopt).has_value();
  if (lockedHere) UnlockHostDataSet(host, kMessageBase, ds);
  return refreshed;
}

bool WriteMessageStatus(HostContext& host, isam::DataSet* ds, const MessageStatus& status) {
  const MessageStatus record =
      MessageStatus::Make(status.Lowest(), status.Highest(), status.Active(), status.HostWord());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
  std::copy_n(record.bytes.begin(), std::min(buffer.size(), record.bytes.size()), buffer.begin());
  bool written = false;
  if (HoldsNoRecord(ds)) {
    // The first record handed out is record 1.
    isam::RecordRef recNo = 0;
    written = isam::AddRecord(host.engine, ds, recNo, buffer);
  } else {
    written = isam::PutRecord(host.engine, ds, kStatusRecord, buffer, false);
  }
  if (!written) WriteLine(host, std::string(kStatusWriteFailedText) + std::to_string(host.engine.error.code));
  return written;
}

bool PurgeOneMessage(HostContext& host, isam::DataSet* ds, MessageHeader* purged) {
  if (!RunUnderLockRetry(host, [&] { isam::ResetCursor(host.engine, ds, kNumberIndex); })) return false;
  isam::RecordRef recNo = 0;
  isam::KeyString key;
  for (;;) {
    if (!RunUnderLockRetry(host, [&] { isam::NextKey(host.engine, ds, kNumberIndex, recNo, key); })) return false;
    MessageHeader header;
    const std::uint16_t length = varrec::ReadLongRecord(host.longRecords, ds, recNo, header.bytes);
    if (!host.engine.error.ok) return false;
    if (length < MessageHeader::kSize || MessageKey(header, kNumberIndex) != key.Text()) continue;
    if (header.HasFlag(kMessageProtected)) continue;
    if (purged) *purged = header;
    return Deleteprimmsg(host, header, recNo, ds);
  }
}

bool Deleteprimmsg(HostContext& host, const MessageHeader& header, isam::RecordRef recNo, isam::DataSet* ds) {
  KeyEntries deleted;
  for (int k = 1; k <= kMessageKeyCount; ++k) {
    const KeyString key = MessageKey(header, k);
    if (key.empty()) continue;
    if (isam::DeleteKey(host.engine, ds, k, recNo, View(key))) {
      deleted.emplace_back(k, key);
      continue;
    }
    WriteLine(host, kDeleteKeyFailedText);
    // An entry that is simply not there points at nothing.
    if (host.engine.error.code == code::kDeleteKeyNotFound) continue;
    // An entry that could not be deleted still points at the record: the
    // message stays, whole, with the entries taken so far put back.
    RestoreEntries(host, ds, recNo, deleted);
    return false;
  }
  const bool removed = varrec::DeleteLongRecord(host.longRecords, ds, recNo);
  if (!removed) {
    WriteLine(host, kDeleteMessageFailedText);
    // In a change group a record change that failed undid the whole group;
    // any other failure changed no record: the message stays listed whole.
    if (host.bracket.GroupHeld(kMessageBase)) {
      RestoreEntries(host, ds, recNo, deleted);
      return false;
    }
  }

  // The host lists the message no more; its copy goes too. The name comes
  // from a header any program may have written: only a plain name in
  // AttachDirectory is ever deleted.
  const std::string copy = header.StoredAttachmentName();
  if (!host.attachDirectory.empty() && IsPlainDosName(copy)) {
    DeleteAfterCommit(host, kMessageBase, host.attachDirectory + copy);
  }
  return removed;
}

}  // namespace bf::host
