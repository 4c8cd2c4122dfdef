// The message header and status record as bytes, and the six index keys.
#include "host/message_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/key_encoding.h"

namespace bf::host {
namespace {

// PackName("FILE REQUEST"): the addressee part of the request keys.
const std::string kFileRequestPacked = std::string("\x9A\x9B\x25\x03\x29\x71\xD6\x5C\xF4", 9) + std::string(10, '\0');

MessageHeader PatternHeader() {
  MessageHeader h;
  for (std::size_t i = 0; i < MessageHeader::kSize; ++i) h.bytes[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return h;
}

TEST(MessageHeader, FieldsAtTheirOffsetsAndOtherBytesCarried) {
  const MessageHeader before = PatternHeader();
  MessageHeader h = before;
  h.SetLead(0);
  h.SetNumber(0xBEEF);
  h.SetSender("ANN SMITH");
  h.SetAddressee("FILE REQUEST");
  h.SetSubject("DOOM.ZIP SECRET");
  h.SetPosted({45000, 3600});
  h.SetReceived({45001, 86399});
  h.SetFlags(0x0285);
  h.SetTextLength(1234);
  h.SetAttachedName("DOOM.ZIP");
  h.SetStoredAttachmentName("0A1B2C3D");

  EXPECT_EQ(h.Lead(), 0);
  EXPECT_EQ(h.Number(), 0xBEEF);
  EXPECT_EQ(h.bytes[4], 0xEF);
  EXPECT_EQ(h.bytes[5], 0xBE);
  EXPECT_EQ(h.Sender(), "ANN SMITH");
  EXPECT_EQ(h.bytes[6], 9);
  EXPECT_EQ(h.Addressee(), "FILE REQUEST");
  EXPECT_EQ(h.bytes[54], 12);
  EXPECT_EQ(h.bytes[55], 'F');
  EXPECT_EQ(h.Subject(), "DOOM.ZIP SECRET");
  EXPECT_EQ(h.bytes[102], 15);
  EXPECT_EQ(h.Posted(), (DateTime{45000, 3600}));
  EXPECT_EQ(LoadU16(h.bytes, 175), 45000);
  EXPECT_EQ(h.Received(), (DateTime{45001, 86399}));
  EXPECT_EQ(LoadU16(h.bytes, 181), 45001);
  EXPECT_EQ(h.Flags(), 0x0285);
  EXPECT_EQ(LoadU16(h.bytes, 187), 0x0285);
  EXPECT_TRUE(h.HasFlag(kMessageReceived));
  EXPECT_FALSE(h.HasFlag(kMessagePosted));
  EXPECT_EQ(LoadU16(h.bytes, 193), 1234);
  EXPECT_EQ(h.AttachedName(), "DOOM.ZIP");
  EXPECT_EQ(h.bytes[195], 8);
  EXPECT_EQ(h.StoredAttachmentName(), "0A1B2C3D");
  EXPECT_EQ(h.bytes[208], 8);

  // Bytes no setter owns: the host's (43..53, 91..101, 189..192, 221..246)
  // and those after each stored string.
  for (const std::size_t at : {43, 53, 91, 101, 189, 190, 191, 192, 221, 246}) {
    EXPECT_EQ(h.bytes[at], before.bytes[at]) << "byte " << at;
  }
  EXPECT_EQ(h.bytes[6 + 1 + 9], before.bytes[6 + 1 + 9]);
}

// A length byte above the field's capacity (a foreign or damaged header)
// is cut to the capacity: nothing of the next field is read as part of it.
TEST(MessageHeader, LengthBytesAboveTheCapacityAreCut) {
  struct Case {
    std::size_t at;
    std::size_t capacity;
    std::string (MessageHeader::*get)() const;
  };
  const std::vector<Case> cases = {
      {MessageHeader::kSenderAt, 36, &MessageHeader::Sender},
      {MessageHeader::kAddresseeAt, 36, &MessageHeader::Addressee},
      {MessageHeader::kSubjectAt, 72, &MessageHeader::Subject},
      {MessageHeader::kAttachedNameAt, 12, &MessageHeader::AttachedName},
      {MessageHeader::kStoredAttachmentAt, 12, &MessageHeader::StoredAttachmentName},
  };
  for (const Case& c : cases) {
    MessageHeader h = PatternHeader();
    h.bytes[c.at] = 255;
    const std::string value = (h.*c.get)();
    ASSERT_EQ(value.size(), c.capacity) << "field at " << c.at;
    const auto field = h.bytes.begin() + static_cast<long>(c.at) + 1;
    EXPECT_EQ(value, std::string(field, field + static_cast<long>(c.capacity)));
  }
  // The addressee's key is built from the cut name.
  MessageHeader h;
  h.SetAddressee(std::string(40, 'X'));
  EXPECT_EQ(h.Addressee(), std::string(36, 'X'));
  h.bytes[MessageHeader::kAddresseeAt] = 200;
  EXPECT_EQ(MessageKey(h, 3), PackName(std::string(36, 'X')) + NumberKey(0));
}

TEST(MessageHeader, SettersCutStringsToTheirFields) {
  MessageHeader h;
  h.SetSender(std::string(50, 'S'));
  h.SetSubject(std::string(100, 'T'));
  h.SetAttachedName("AVERYLONGNAME.ZIP");
  EXPECT_EQ(h.Sender(), std::string(36, 'S'));
  EXPECT_EQ(h.bytes[MessageHeader::kSenderTrailAt], 0);  // the byte after the field is untouched
  EXPECT_EQ(h.Subject(), std::string(72, 'T'));
  EXPECT_EQ(h.AttachedName(), "AVERYLONGNAM");
}

TEST(MessageKey, KeysOfARequest) {
  MessageHeader h;
  h.SetNumber(5);
  h.SetSender("Ann Smith");
  h.SetAddressee("FILE REQUEST");
  h.SetSubject("DOOM.ZIP");
  h.SetFlags(kMessagePosted);
  const KeyString five("\x00\x05", 2);
  EXPECT_EQ(MessageKey(h, 1), five);
  EXPECT_EQ(MessageKey(h, 2), PackName("ANN SMITH") + five);
  EXPECT_EQ(MessageKey(h, 3), kFileRequestPacked + five);
  EXPECT_EQ(MessageKey(h, 4), PackText("DOOM.ZIP", 19) + five);
  EXPECT_EQ(MessageKey(h, 5), kFileRequestPacked + five);
  EXPECT_EQ(MessageKey(h, 6), "");
  for (int k = 1; k <= kMessageKeyCount; ++k) {
    const KeyString key = MessageKey(h, k);
    if (!key.empty()) {
      EXPECT_EQ(key.size(), static_cast<std::size_t>(kMessageKeyLengths[k - 1])) << "key " << k;
    }
  }
}

// Which keys a message has, by its flags: 1 to 4 always, 5 while posted and
// not received, 6 with the inactive flag. Other bits change nothing.
TEST(MessageKey, PresenceFollowsTheFlags) {
  struct Case {
    std::uint16_t flags;
    bool index5;
    bool index6;
  };
  const std::vector<Case> cases = {
      {0x0000, false, false},
      {kMessagePosted, true, false},
      {kMessagePosted | kMessageReceived, false, false},
      {kMessageReceived, false, false},
      {kMessagePosted | kMessagePrivate | kMessageProtected, true, false},
      {kMessageInactive, false, true},
      {kMessagePosted | kMessageInactive, true, true},
      {kMessagePosted | kMessageReceived | kMessageInactive, false, true},
      {0xFFFF & ~kMessageReceived, true, true},
      {0xFFFF, false, true},
  };
  for (const Case& c : cases) {
    MessageHeader h;
    h.SetNumber(40000);
    h.SetAddressee("SYSOP");
    h.SetFlags(c.flags);
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(MessageKey(h, k).empty()) << "flags " << c.flags << " key " << k;
    EXPECT_EQ(!MessageKey(h, 5).empty(), c.index5) << "flags " << c.flags;
    EXPECT_EQ(!MessageKey(h, 6).empty(), c.index6) << "flags " << c.flags;
    if (c.index6) {
      EXPECT_EQ(MessageKey(h, 6), NumberKey(40000));
    }
  }
  MessageHeader h;
  EXPECT_EQ(MessageKey(h, 0), "");
  EXPECT_EQ(MessageKey(h, 7), "");
}

// Keys end with the number in big-endian order, so they sort by number
// also above 32767, and the sender and addressee fold case.
TEST(MessageKey, NumbersSortUnsignedAndNamesFoldCase) {
  MessageHeader low;
  MessageHeader high;
  low.SetNumber(32767);
  high.SetNumber(32768);
  low.SetAddressee("file request");
  high.SetAddressee("FILE REQUEST");
  EXPECT_LT(MessageKey(low, 1), MessageKey(high, 1));
  EXPECT_LT(MessageKey(low, 3), MessageKey(high, 3));
  EXPECT_EQ(MessageKey(low, 3).substr(0, 19), MessageKey(high, 3).substr(0, 19));
}

TEST(MessageBuffer, TextIsTheTextLengthAsFarAsStored) {
  MessageHeader h;
  h.SetNumber(1);
  std::vector<std::uint8_t> composed = ComposeMessage(h, "HELLO\r\x1A");
  ASSERT_EQ(composed.size(), MessageHeader::kSize + 7);
  MessageBuffer m{composed};
  EXPECT_EQ(m.Header().TextLength(), 7);
  EXPECT_EQ(m.Header().Number(), 1);
  EXPECT_EQ(m.Text(), "HELLO\r\x1A");

  // Stored bytes beyond the text length are not text.
  m.bytes.push_back('X');
  EXPECT_EQ(m.Text(), "HELLO\r\x1A");
  // A text length above what is stored: as far as the record goes.
  MessageHeader longer = m.Header();
  longer.SetTextLength(500);
  m.SetHeader(longer);
  EXPECT_EQ(m.Text(), "HELLO\r\x1AX");
  EXPECT_EQ(m.bytes.size(), MessageHeader::kSize + 8);  // SetHeader keeps the length

  // A record shorter than a header: zeros for the rest, no text.
  MessageBuffer shortRecord{std::vector<std::uint8_t>(10, 0xFF)};
  EXPECT_EQ(shortRecord.Header().bytes[9], 0xFF);
  EXPECT_EQ(shortRecord.Header().bytes[10], 0);
  EXPECT_EQ(shortRecord.Text(), "");
  shortRecord.SetHeader(h);
  EXPECT_EQ(shortRecord.bytes.size(), MessageHeader::kSize);
}

TEST(MessageBuffer, ComposeCutsTheTextToTheLongestRecord) {
  const std::string text(70000, 'a');
  const std::vector<std::uint8_t> m = ComposeMessage(MessageHeader{}, text);
  EXPECT_EQ(m.size(), 65535u);
  EXPECT_EQ(MessageHeader::From(m).TextLength(), 65535 - 247);
}

TEST(MessageStatus, MadeAsTheHostLaysItOut) {
  const MessageStatus s = MessageStatus::Make(3, 65535, 40000, 0xABCD);
  EXPECT_EQ(s.Lowest(), 3);
  EXPECT_EQ(s.Highest(), 65535);
  EXPECT_EQ(s.Active(), 40000);
  EXPECT_EQ(s.HostWord(), 0xABCD);
  EXPECT_EQ(LoadU16(s.bytes, 4), 3);
  EXPECT_EQ(LoadU16(s.bytes, 6), 65535);
  EXPECT_EQ(LoadU16(s.bytes, 8), 40000);
  EXPECT_EQ(LoadU16(s.bytes, 10), 0xABCD);
  EXPECT_EQ(LoadU16(s.bytes, 506), 12);
  EXPECT_EQ(LoadU32(s.bytes, 508), 0u);
  EXPECT_EQ(LoadU32(s.bytes, 0), 0u);
  EXPECT_TRUE(std::all_of(s.bytes.begin() + 12, s.bytes.begin() + 506, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(s.ChainFieldsValid());

  MessageStatus damaged = s;
  damaged.bytes[507] = 1;
  EXPECT_FALSE(damaged.ChainFieldsValid());
  damaged = s;
  damaged.bytes[511] = 1;
  EXPECT_FALSE(damaged.ChainFieldsValid());
  // Bytes 12..505 carry nothing: another program may leave anything there.
  damaged = s;
  damaged.bytes[100] = 0x55;
  EXPECT_TRUE(damaged.ChainFieldsValid());
}

}  // namespace
}  // namespace bf::host
