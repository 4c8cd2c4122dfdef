/*
 * Converts message base records between their stored bytes and usable values, and derives index
 * keys from a header. Header and status accessors work directly on fixed offsets in their byte
 * arrays, so setting one field leaves the other fields as they were. MessageBuffer and
 * ComposeMessage join the header to the text that follows it, while MessageKey computes its result
 * from the header's current fields. Code that alters a stored message therefore needs the keys of
 * the old header as well as those of the new one to move its index entries.
 */
#include "host/message_header.h"

#include <algorithm>

namespace bf::host {

MessageHeader MessageHeader::From(ConstBytes message) {
  MessageHeader header;
  // A shorter message fills only the front of the zeroed array: 100 bytes set 0 to 99 and leave
  // the rest 0. Text beyond the header is ignored.
  std::copy_n(message.begin(), std::min(message.size(), kSize), header.bytes.begin());
  return header;
}

std::int32_t MessageHeader::Lead() const { return LoadI32(bytes, kLeadAt); }
std::uint16_t MessageHeader::Number() const { return LoadU16(bytes, kNumberAt); }
std::string MessageHeader::Sender() const { return LoadString(bytes, kSenderAt, kNameCapacity); }
std::string MessageHeader::Addressee() const { return LoadString(bytes, kAddresseeAt, kNameCapacity); }
std::string MessageHeader::Subject() const { return LoadString(bytes, kSubjectAt, kSubjectCapacity); }
DateTime MessageHeader::Posted() const { return LoadDateTime(bytes, kPostedAt); }
DateTime MessageHeader::Received() const { return LoadDateTime(bytes, kReceivedAt); }
std::uint16_t MessageHeader::Flags() const { return LoadU16(bytes, kFlagsAt); }
// This is the length the header claims, which may exceed what is stored; Text limits it.
std::uint16_t MessageHeader::TextLength() const { return LoadU16(bytes, kTextLengthAt); }
std::string MessageHeader::AttachedName() const { return LoadString(bytes, kAttachedNameAt, kAttachmentNameCapacity); }
std::string MessageHeader::StoredAttachmentName() const {
  return LoadString(bytes, kStoredAttachmentAt, kAttachmentNameCapacity);
}

void MessageHeader::SetLead(std::int32_t v) { StoreI32(bytes, kLeadAt, v); }
// The number is part of every index key, so changing it on a stored message changes all its keys.
// No index is updated here.
void MessageHeader::SetNumber(std::uint16_t number) { StoreU16(bytes, kNumberAt, number); }
void MessageHeader::SetSender(std::string_view name) { StoreString(bytes, kSenderAt, kNameCapacity, name); }
void MessageHeader::SetAddressee(std::string_view name) { StoreString(bytes, kAddresseeAt, kNameCapacity, name); }
void MessageHeader::SetSubject(std::string_view subject) { StoreString(bytes, kSubjectAt, kSubjectCapacity, subject); }
void MessageHeader::SetPosted(DateTime when) { StoreDateTime(bytes, kPostedAt, when); }
// Sets the date alone; kMessageReceived has to be changed separately through SetFlags.
void MessageHeader::SetReceived(DateTime when) { StoreDateTime(bytes, kReceivedAt, when); }
void MessageHeader::SetFlags(std::uint16_t flags) { StoreU16(bytes, kFlagsAt, flags); }
void MessageHeader::SetTextLength(std::uint16_t n) { StoreU16(bytes, kTextLengthAt, n); }
void MessageHeader::SetAttachedName(std::string_view name) {
  StoreString(bytes, kAttachedNameAt, kAttachmentNameCapacity, name);
}
void MessageHeader::SetStoredAttachmentName(std::string_view name) {
  StoreString(bytes, kStoredAttachmentAt, kAttachmentNameCapacity, name);
}

KeyString MessageKey(const MessageHeader& header, int k) {
  KeyString number = NumberKey(header.Number());
  switch (k) {
    case 1: return number;
    case 2: return PackName(header.Sender()) + number;
    case 3: return PackName(header.Addressee()) + number;
    // The 19 is index 4's key length of 21 less the 2 bytes of the number.
    case 4: return PackText(header.Subject(), 19) + number;
    case 5:
      // The same key string as index 3, but present only while the message waits: flags 0x0002
      // give a key, 0x0006 give none. Setting the received flag is thus what makes a re-keying
      // drop this entry.
      if (header.HasFlag(kMessagePosted) && !header.HasFlag(kMessageReceived)) {
        return PackName(header.Addressee()) + number;
      }
      return {};
    case 6: return header.HasFlag(kMessageInactive) ? number : KeyString{};
    default: return {};
  }
}

void MessageBuffer::SetHeader(const MessageHeader& header) {
  // The copy below needs 247 bytes of room. A longer buffer keeps its size, so the text behind the
  // header survives.
  if (bytes.size() < MessageHeader::kSize) bytes.resize(MessageHeader::kSize, 0);
  std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
}

std::string MessageBuffer::Text() const {
  // Also keeps the unsigned subtraction below from wrapping around for a record shorter than a
  // header.
  if (bytes.size() <= MessageHeader::kSize) return {};
  const std::size_t stored = bytes.size() - MessageHeader::kSize;
  // The smaller length wins: a claimed 300 in a 347-byte buffer gives the 100 bytes present, and a
  // claimed 50 gives 50.
  const std::size_t length = std::min<std::size_t>(Header().TextLength(), stored);
  const auto* text = bytes.data() + MessageHeader::kSize;
  return std::string(reinterpret_cast<const char*>(text), length);
}

std::vector<std::uint8_t> ComposeMessage(MessageHeader header, std::string_view text) {
  // At most 65535 - 247 = 65288 bytes, so the whole message fits a 16-bit length and the cast
  // below loses nothing.
  const std::size_t length = std::min(text.size(), kMaxMessageTextLength);
  // Must come before the header is copied into the message. The header is a by-value copy, so the
  // caller's own keeps its old text length.
  header.SetTextLength(static_cast<std::uint16_t>(length));
  std::vector<std::uint8_t> message(MessageHeader::kSize + length);
  std::copy(header.bytes.begin(), header.bytes.end(), message.begin());
  const ConstBytes textBytes = AsBytes(text.substr(0, length));
  std::copy(textBytes.begin(), textBytes.end(), message.begin() + MessageHeader::kSize);
  return message;
}

MessageStatus MessageStatus::Make(std::uint16_t lowest, std::uint16_t highest, std::uint16_t active,
                                  std::uint16_t hostWord) {
  // The array starts zeroed, which already supplies the leading LongInt, the filler and the empty
  // continuation field.
  MessageStatus status;
  StoreU16(status.bytes, kLowestAt, lowest);
  StoreU16(status.bytes, kHighestAt, highest);
  StoreU16(status.bytes, kActiveAt, active);
  StoreU16(status.bytes, kHostWordAt, hostWord);
  // The 12 equals the bytes in use at the front: the 4-byte LongInt and four 2-byte words.
  StoreU16(status.bytes, kUsedLengthAt, kUsedLength);
  return status;
}

std::uint16_t MessageStatus::Lowest() const { return LoadU16(bytes, kLowestAt); }
std::uint16_t MessageStatus::Highest() const { return LoadU16(bytes, kHighestAt); }
std::uint16_t MessageStatus::Active() const { return LoadU16(bytes, kActiveAt); }
std::uint16_t MessageStatus::HostWord() const { return LoadU16(bytes, kHostWordAt); }

bool MessageStatus::ChainFieldsValid() const {
  // An all-zero record fails here, since its length word is 0 and not 12.
  return LoadU16(bytes, kUsedLengthAt) == kUsedLength && LoadU32(bytes, kNextAt) == 0;
}

}  // namespace bf::host
