// The records of a conference's message base, and the keys of its six
// indexes.
//
// A message base is one data set (MSGnnn, record length 512). Record 1 is
// the status record; every other live record belongs to a message, stored
// as one long record (varrec/long_record.h): the 247-byte MessageHeader
// followed by the text. All six indexes point at the message's head record.
//
// MessageHeader (offsets from the start of the long record):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     LongInt, 0 in every message this program stores
//   4       2     message number, unique in the conference, 1..65535
//   6       1+36  sender name (upper case when this program posts)
//   43      1     0 when this program posts
//   54      1+36  addressee name (upper case when this program posts)
//   91      1     0 when this program posts
//   102     1+72  subject
//   175     6     DateTime posted
//   181     6     DateTime received (meaningful only with kMessageReceived)
//   187     2     flags (below)
//   189     2     0 when this program posts
//   191     2     0 when this program posts
//   193     2     text length n in bytes
//   195     1+12  attached file's name as the sender named it ("" = none)
//   208     1+12  name of the attachment's stored copy in AttachDirectory
//   247     n     the message text
//
// MessageStatus (record 1, one plain 512-byte record):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     LongInt 0
//   4       2     lowest message number present (0 when none)
//   6       2     highest number ever given; the next message gets this + 1
//   8       2     active messages: entries of index 1 minus those of index 6
//   10      2     the host's; written back as read
//   12      494   zero
//   506     2     12 (the long-record store's length word)
//   508     4     LongInt 0 (no continuation record)
//
// Every byte not named here belongs to the host and is carried unchanged.
// String fields are decoded with the length byte cut to the capacity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/date_time.h"
#include "host/key_encoding.h"
#include "platform/bytes.h"

namespace bf::host {

// Flag bits of the header's word at 187.
inline constexpr std::uint16_t kMessagePrivate = 0x0001;
// Set on every message this program posts; such a message is listed in
// index 5 until it is received.
inline constexpr std::uint16_t kMessagePosted = 0x0002;
// The addressee has received the message; the received DateTime is valid.
inline constexpr std::uint16_t kMessageReceived = 0x0004;
// The purge of a full conference never removes the message.
inline constexpr std::uint16_t kMessageProtected = 0x0080;
// Listed in index 6, and not counted as active in the status record.
inline constexpr std::uint16_t kMessageInactive = 0x0200;

// The record length of a message base's DataFile.
inline constexpr std::int32_t kMessageBaseRecordLength = 512;

// The six indexes, numbered 1..6, and the length of each one's keys.
inline constexpr int kMessageKeyCount = 6;
inline constexpr std::array<int, kMessageKeyCount> kMessageKeyLengths = {2, 21, 21, 21, 21, 2};

// The longest text a message may hold: its long record's length is 16-bit.
inline constexpr std::size_t kMaxMessageTextLength = 65535 - 247;

struct MessageHeader {
  static constexpr std::size_t kSize = 247;

  static constexpr std::size_t kLeadAt = 0;
  static constexpr std::size_t kNumberAt = 4;
  static constexpr std::size_t kSenderAt = 6, kNameCapacity = 36;
  static constexpr std::size_t kSenderTrailAt = 43;
  static constexpr std::size_t kAddresseeAt = 54;
  static constexpr std::size_t kAddresseeTrailAt = 91;
  static constexpr std::size_t kSubjectAt = 102, kSubjectCapacity = 72;
  static constexpr std::size_t kPostedAt = 175;
  static constexpr std::size_t kReceivedAt = 181;
  static constexpr std::size_t kFlagsAt = 187;
  static constexpr std::size_t kWord189At = 189;
  static constexpr std::size_t kWord191At = 191;
  static constexpr std::size_t kTextLengthAt = 193;
  static constexpr std::size_t kAttachedNameAt = 195, kAttachmentNameCapacity = 12;
  static constexpr std::size_t kStoredAttachmentAt = 208;

  std::array<std::uint8_t, kSize> bytes{};

  // The first 247 bytes of a stored message (missing bytes read as 0).
  static MessageHeader From(ConstBytes message);

  std::int32_t Lead() const;
  std::uint16_t Number() const;
  std::string Sender() const;
  std::string Addressee() const;
  std::string Subject() const;
  DateTime Posted() const;
  DateTime Received() const;
  std::uint16_t Flags() const;
  bool HasFlag(std::uint16_t flag) const { return (Flags() & flag) != 0; }
  std::uint16_t TextLength() const;
  std::string AttachedName() const;
  std::string StoredAttachmentName() const;

  // Strings are cut to their field's capacity; bytes after the stored
  // characters keep what they held.
  void SetLead(std::int32_t v);
  void SetNumber(std::uint16_t number);
  void SetSender(std::string_view name);
  void SetAddressee(std::string_view name);
  void SetSubject(std::string_view subject);
  void SetPosted(DateTime when);
  void SetReceived(DateTime when);
  void SetFlags(std::uint16_t flags);
  void SetTextLength(std::uint16_t n);
  void SetAttachedName(std::string_view name);
  void SetStoredAttachmentName(std::string_view name);
};

// The key string of index k (1..6) for the header; empty when the message
// has no entry in that index (and for k outside 1..6):
//   1  NumberKey(number)                               always
//   2  PackName(sender) + NumberKey(number)            always
//   3  PackName(addressee) + NumberKey(number)         always
//   4  PackText(subject, 19) + NumberKey(number)       always
//   5  PackName(addressee) + NumberKey(number)         kMessagePosted set, kMessageReceived clear
//   6  NumberKey(number)                               kMessageInactive set
// Every key ends with the number, so no two messages share a key.
KeyString MessageKey(const MessageHeader& header, int k);

// A message as its long record holds it: the header, then the text. Held
// whole, at the length actually stored, so that rewriting it changes only
// the bytes meant to change.
struct MessageBuffer {
  std::vector<std::uint8_t> bytes;

  // The header (bytes a record too short to hold it lacks read as 0).
  MessageHeader Header() const { return MessageHeader::From(bytes); }
  // Puts the header in place, first growing a shorter buffer to 247 bytes.
  void SetHeader(const MessageHeader& header);
  // The text: the header's text length, as far as the stored record goes.
  std::string Text() const;
};

// The bytes of a message to store: the header with its text length set to
// the text's (cut to kMaxMessageTextLength), then the text.
std::vector<std::uint8_t> ComposeMessage(MessageHeader header, std::string_view text);

struct MessageStatus {
  static constexpr std::size_t kSize = 512;

  static constexpr std::size_t kLeadAt = 0;
  static constexpr std::size_t kLowestAt = 4;
  static constexpr std::size_t kHighestAt = 6;
  static constexpr std::size_t kActiveAt = 8;
  static constexpr std::size_t kHostWordAt = 10;
  static constexpr std::size_t kUsedLengthAt = 506;
  static constexpr std::size_t kNextAt = 508;
  static constexpr std::uint16_t kUsedLength = 12;

  std::array<std::uint8_t, kSize> bytes{};

  // The record as it must be written: LongInt 0, the four words, zeros,
  // the length word 12 and no continuation.
  static MessageStatus Make(std::uint16_t lowest, std::uint16_t highest, std::uint16_t active, std::uint16_t hostWord);

  std::uint16_t Lowest() const;
  std::uint16_t Highest() const;
  std::uint16_t Active() const;
  std::uint16_t HostWord() const;

  // True when the long-record fields hold what Make writes: the length word
  // 12 at 506 and no continuation at 508. (The other uninterpreted bytes may
  // hold anything another program left there.)
  bool ChainFieldsValid() const;
};

}  // namespace bf::host
