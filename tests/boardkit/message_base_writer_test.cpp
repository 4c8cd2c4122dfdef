// Message bases written by the board kit, read back and checked: the
// messages and their six keys, the status record, and the host-level check
// finding each kind of damage.
#include "boardkit/message_base_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/key_encoding.h"
#include "host/message_header.h"
#include "host/support/message_bases.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/integrity_check.h"
#include "support/test_platform.h"
#include "varrec/long_record.h"

namespace bf::boardkit {
namespace {

using host::kMessageInactive;
using host::kMessagePosted;
using host::kMessagePrivate;
using host::kMessageProtected;
using host::kMessageReceived;
using host::MessageHeader;
using host::MessageKey;
using host::testing::MessageBaseFindings;
using host::testing::ReadBack;
using host::testing::WithOpenBase;

constexpr std::string_view kBase = "C:\\WC\\MSGS\\MSG001";

// A text of n bytes in lines of the host's layout, ending in 1Ah.
std::string TextOf(std::size_t n, char seed) {
  std::string text;
  // n counts the closing 1Ah, so 40 gives 39 letters and 1Ah, and 0 gives an empty text. Every
  // 60th character is a carriage return; the letters repeat after 23, which does not divide 60, so
  // neighbouring lines differ and a misplaced piece of text is noticed. Writing i + 1 < n keeps n
  // = 0 from wrapping round.
  for (std::size_t i = 0; i + 1 < n; ++i) text.push_back(i % 60 == 59 ? '\r' : static_cast<char>(seed + i % 23));
  if (n > 0) text.push_back('\x1A');
  return text;
}

// Builds a message whose subject and time follow from its number, so that mixed-up messages do not
// compare equal. A number of 0 leaves the numbering to the writer.
MessageDescription Message(std::uint16_t number, std::string to, std::uint16_t flags, std::size_t textLength = 40) {
  MessageDescription m;
  m.number = number;
  m.from = "ANN SMITH";
  m.to = std::move(to);
  m.subject = "DOOM" + std::to_string(number) + ".ZIP";
  m.posted = {45000, static_cast<std::int32_t>(number) * 7};
  m.flags = flags;
  m.text = TextOf(textLength, 'A');
  return m;
}

class MessageBaseWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { t.drive.dir.MakeDirectories("WC/MSGS"); }

  // Compares whole headers and texts, not chosen fields. The ASSERT on the size has to come first,
  // since the loop indexes both lists by the same i.
  void ExpectStoredAsDescribed(const MessageBaseContents& contents, const std::vector<MessageDescription>& messages) {
    ASSERT_EQ(contents.messages.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const MessageDescription& d = messages[i];
      const StoredMessage& m = contents.messages[i];
      SCOPED_TRACE("message " + std::to_string(d.number));
      EXPECT_EQ(m.header.bytes, MakeMessageHeader(d).bytes);
      EXPECT_EQ(m.text, d.text);
      // The length counts the header and text only, even where a long message is stored as a chain
      // of sections.
      EXPECT_EQ(m.storedLength, MessageHeader::kSize + d.text.size());
    }
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
};

TEST_F(MessageBaseWriterTest, MessagesReadBackWholeWithTheirKeysAndStatus) {
  MessageDescription full = Message(3, "FILE REQUEST", kMessagePosted | kMessagePrivate);
  full.received = {45001, 600};
  full.attachedName = "DOOM.ZIP";
  full.storedAttachmentName = "0000ABCD";
  const std::vector<MessageDescription> messages = {
      full,
      Message(7, "SYSOP", kMessagePosted | kMessageReceived),
      Message(40000, "FILE REQUEST", kMessagePosted | kMessageProtected, 3000),  // a chain of sections
      Message(65535, "Zed Lower", kMessageInactive, 0),
  };
  // The 0 gives no highest number, so the writer takes it from the messages; 0x1234 is the host
  // word, stored as it is.
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {messages, 0, 0x1234})) << engine.error.code;
  EXPECT_FALSE(isam::EngineStarted(engine));

  const MessageBaseContents contents = ReadBack(engine, kBase);
  ExpectStoredAsDescribed(contents, messages);
  EXPECT_EQ(contents.status.Lowest(), 3);
  // The inactive message 65535 still counts for the highest number, though not for the active
  // ones.
  EXPECT_EQ(contents.status.Highest(), 65535);
  EXPECT_EQ(contents.status.Active(), 3);  // four in index 1, one in index 6
  EXPECT_EQ(contents.status.HostWord(), 0x1234);
  EXPECT_TRUE(contents.status.ChainFieldsValid());
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");

  // The entries per index, as MessageKey gives them: index 5 holds only the
  // unreceived posted messages, index 6 only the inactive one.
  EXPECT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
    // Message 7 is received and 65535 is not posted, which leaves 3 and 40000 for index 5.
    const std::vector<std::int32_t> counts = {4, 4, 4, 4, 2, 1};
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(isam::EntryCount(engine, ds, k), counts[k - 1]) << "index " << k;
    isam::RecordRef recNo = 0;
    // Looks up message 40000 by a key worked out from its description; the entry must lead to the
    // record that ReadBack found it in.
    EXPECT_TRUE(isam::FindKey(engine, ds, 5, recNo, AsBytes(MessageKey(MakeMessageHeader(messages[2]), 5))));
    EXPECT_EQ(recNo, contents.messages[2].recNo);
  }));
}

TEST_F(MessageBaseWriterTest, NumbersAndTheHighestGiven) {
  // A number of 0 asks for one above the message before: the first message gets 1, and the one
  // after 10 gets 11.
  std::vector<MessageDescription> messages = {Message(0, "A", kMessagePosted), Message(10, "B", kMessagePosted),
                                              Message(0, "C", kMessagePosted)};
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {messages, 0, 0}));
  MessageBaseContents contents = ReadBack(engine, kBase);
  ASSERT_EQ(contents.messages.size(), 3u);
  EXPECT_EQ(contents.messages[0].header.Number(), 1);
  EXPECT_EQ(contents.messages[1].header.Number(), 10);
  EXPECT_EQ(contents.messages[2].header.Number(), 11);
  EXPECT_EQ(contents.status.Highest(), 11);

  // Deleted messages leave the highest number above the last present.
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {{Message(5, "A", kMessagePosted)}, 900, 0}));
  contents = ReadBack(engine, kBase);
  EXPECT_EQ(contents.status.Lowest(), 5);
  EXPECT_EQ(contents.status.Highest(), 900);
  // The check accepts 900 because it lies above the last message present, 5; a highest number
  // below the last would be reported.
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");

  // An empty base: everything 0, record 1 present all the same.
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {}));
  contents = ReadBack(engine, kBase);
  EXPECT_TRUE(contents.messages.empty());
  EXPECT_EQ(contents.status.Lowest(), 0);
  EXPECT_EQ(contents.status.Highest(), 0);
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
}

TEST_F(MessageBaseWriterTest, ADuplicateNumberFailsAndStopsTheEngine) {
  const std::vector<MessageDescription> messages = {Message(4, "A", kMessagePosted), Message(4, "B", kMessagePosted)};
  EXPECT_FALSE(WriteMessageBase(engine, kBase, {messages, 0, 0}));
  // The second message 4 runs into the key of the first. The error code has to outlive the
  // stopping of the engine, or the caller could not tell the cause.
  EXPECT_EQ(engine.error.code, isam::code::kKeyExists);
  EXPECT_FALSE(isam::EngineStarted(engine));
}

TEST_F(MessageBaseWriterTest, AWriteFailureIsReportedAndTheEngineStopped) {
  const std::vector<MessageDescription> messages = {Message(1, "A", kMessagePosted, 2000)};
  // The sixth write and all after it fail, so any writing done while closing fails as well; the
  // engine must be stopped all the same.
  t.files.Fail(platform::FileCall::kWrite, 6, platform::kDosWriteFault, platform::Repeat::kFromThenOn);
  EXPECT_FALSE(WriteMessageBase(engine, kBase, {messages, 0, 0}));
  EXPECT_FALSE(engine.error.ok);
  EXPECT_FALSE(isam::EngineStarted(engine));
}

// A thousand messages in one conference: addressees, flags and text
// lengths of every kind (texts up to several sections long).
TEST_F(MessageBaseWriterTest, AThousandMessagesAreWrittenAndVerified) {
  const std::vector<std::string> names = {"FILE REQUEST", "SYSOP", "ANN SMITH", "BOB JONES", "file request"};
  // Six flag sets against five names: the pairs repeat only after 30 messages, so each name meets
  // each set.
  const std::vector<std::uint16_t> flags = {kMessagePosted,
                                            kMessagePosted | kMessageReceived,
                                            kMessagePosted | kMessagePrivate | kMessageProtected,
                                            0,
                                            kMessagePosted | kMessageInactive,
                                            kMessageReceived | kMessageProtected};
  std::vector<MessageDescription> messages;
  std::size_t inactive = 0;
  for (std::uint16_t i = 1; i <= 1000; ++i) {
    const std::uint16_t f = flags[i % flags.size()];
    // The numbers run to 50000, past the signed 16-bit range but within the unsigned one. 37 and
    // 2600 have no common factor, so the thousand text lengths all differ.
    MessageDescription m = Message(static_cast<std::uint16_t>(i * 50), names[i % names.size()], f, (i * 37) % 2600);
    // The shift by 2 keeps sender and addressee different in every message.
    m.from = names[(i + 2) % names.size()];
    if ((f & kMessageInactive) != 0) ++inactive;
    messages.push_back(std::move(m));
  }
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {messages, 0, 0})) << engine.error.code;

  const MessageBaseContents contents = ReadBack(engine, kBase);
  ExpectStoredAsDescribed(contents, messages);
  EXPECT_EQ(contents.status.Lowest(), 50);
  EXPECT_EQ(contents.status.Highest(), 50000);
  // Every sixth message, from 4 up to 1000, is inactive: 167 of them, leaving 833 active.
  EXPECT_EQ(contents.status.Active(), 1000 - inactive);
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
}

// Each kind of damage to a sound base, and the finding it must give.
TEST_F(MessageBaseWriterTest, TheCheckReportsEachKindOfDamage) {
  // All three are active, so a sound status record says lowest 1, highest 3, active 3. Message 2
  // is the received one and the only one with a long text.
  const std::vector<MessageDescription> messages = {Message(1, "FILE REQUEST", kMessagePosted),
                                                    Message(2, "SYSOP", kMessagePosted | kMessageReceived, 1500),
                                                    Message(3, "FILE REQUEST", kMessagePosted)};
  struct Damage {
    std::string name;
    std::function<void(isam::Engine&, isam::DataSet*, const MessageBaseContents&)> apply;
    // Each of these must turn up; other findings may come with them, as one fault can upset
    // several indexes.
    std::vector<std::string> expected;  // text found in the findings
  };
  const auto header = [&](std::size_t i) { return MakeMessageHeader(messages[i]); };
  const std::vector<Damage> damages = {
      {"an entry missing",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents& c) {
         ASSERT_TRUE(isam::DeleteKey(e, ds, 3, c.messages[0].recNo, AsBytes(MessageKey(header(0), 3))));
       },
       {"index 3: no entry"}},
      {"an entry under a wrong key",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents& c) {
         // A key of index 2 is the packed name followed by the number. Message 3 is not addressed
         // to MALLORY, so it now has a false entry beside its true one.
         ASSERT_TRUE(
             isam::AddKey(e, ds, 2, c.messages[2].recNo, AsBytes(host::PackName("MALLORY") + host::NumberKey(3))));
       },
       {"index 2: entry", "is not the message's key"}},
      {"a received message in index 5",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents& c) {
         // A received message has no entry in index 5, so the bytes of its key 3 are used for the
         // false one.
         ASSERT_TRUE(isam::AddKey(e, ds, 5, c.messages[1].recNo, AsBytes(MessageKey(header(1), 3))));
       },
       {"index 5: entry"}},
      {"an index pointing at the status record",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents&) {
         ASSERT_TRUE(isam::AddKey(e, ds, 6, 1, AsBytes(host::NumberKey(9))));
       },
       {"points at record 1"}},
      {"an index pointing past the records",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents&) {
         // The number 9 is not taken by a message, so index 1 accepts the key; only the record
         // number is wrong.
         ASSERT_TRUE(isam::AddKey(e, ds, 1, 5000, AsBytes(host::NumberKey(9))));
       },
       {"record 5000 cannot be read as a message"}},
      {"a message renumbered in its record",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents& c) {
         MessageHeader h = header(2);
         // Only the record changes and the keys stay behind: 33 is 0021 in hex and has no entry in
         // index 1, while the old entry 0003 no longer fits. Indexes 4 and 5 stop matching as
         // well.
         h.SetNumber(33);
         varrec::LongRecordStore store(e);
         ASSERT_TRUE(
             varrec::UpdateLongRecord(store, ds, c.messages[2].recNo, host::ComposeMessage(h, messages[2].text)));
       },
       {"index 1: no entry 0021", "index 1: entry 0003", "index 4: no entry", "index 5: entry"}},
      {"a text length above the stored text",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents& c) {
         std::vector<std::uint8_t> bytes = host::ComposeMessage(header(1), messages[1].text);
         // Cuts the stored text from 1500 to 1400 bytes but leaves 1500 in the header.
         bytes.resize(bytes.size() - 100);
         varrec::LongRecordStore store(e);
         ASSERT_TRUE(varrec::UpdateLongRecord(store, ds, c.messages[1].recNo, bytes));
       },
       {"text length 1500, but 1400 text bytes stored"}},
      {"a status record with a wrong active count",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents&) {
         host::testing::PutStatusRecord(e, ds, host::MessageStatus::Make(1, 3, 2, 0));
       },
       {"2 active messages, the indexes give 3"}},
      {"a status record with a wrong lowest and highest",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents&) {
         host::testing::PutStatusRecord(e, ds, host::MessageStatus::Make(2, 2, 3, 0));
       },
       {"lowest number 2, index 1 starts at 1", "highest number 2 is below the last of index 1, 3"}},
      {"a status record whose long-record fields are damaged",
       [&](isam::Engine& e, isam::DataSet* ds, const MessageBaseContents&) {
         host::MessageStatus s = host::MessageStatus::Make(1, 3, 3, 0);
         // The numbers are right for this base, so the finding can come only from this byte.
         s.bytes[508] = 7;
         host::testing::PutStatusRecord(e, ds, s);
       },
       {"long-record fields"}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    ASSERT_TRUE(WriteMessageBase(engine, kBase, {messages, 0, 0}));
    // Read before the damage, because the damages need the record numbers of the messages.
    const MessageBaseContents contents = ReadBack(engine, kBase);
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) { damage.apply(engine, ds, contents); }));
    std::string findings;
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
      // The engine's own check still finds the data set sound: the damage lies in what records and
      // keys mean to the host, which is for CheckMessageBase to find.
      EXPECT_TRUE(isam::CheckIntegrity(engine, *ds).Sound());
      for (const MessageBaseFinding& f : CheckMessageBase(engine, ds)) findings += f.text + "\n";
    }));
    for (const std::string& text : damage.expected) EXPECT_NE(findings.find(text), std::string::npos) << findings;
  }
}

// An index whose keys are out of order (written by a faulty program) is
// walked no further than the fault: the check ends and reports it.
TEST_F(MessageBaseWriterTest, AnIndexOutOfOrderIsReportedNotWalkedRound) {
  // Numbers whose key bytes are letters, easy to find in the IndexFile.
  const std::vector<MessageDescription> messages = {
      Message(0x4141, "A", kMessagePosted), Message(0x4242, "B", kMessagePosted), Message(0x4343, "C", kMessagePosted)};
  ASSERT_TRUE(WriteMessageBase(engine, kBase, {messages, 0, 0}));
  std::string index = *t.drive.dir.ReadFile("WC/MSGS/MSG001.IX");
  // The key bytes 42h 42h of the middle number become 5Ah 5Ah, above the 43h 43h of the third, so
  // the order breaks while the item count stays right. Every place holding the number is changed,
  // and the loop ends because a replaced pair no longer matches.
  for (std::size_t at = index.find("BB"); at != std::string::npos; at = index.find("BB", at))
    index.replace(at, 2, "ZZ");
  t.drive.dir.WriteFile("WC/MSGS/MSG001.IX", index);

  std::string findings;
  ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
    for (const MessageBaseFinding& f : CheckMessageBase(engine, ds)) findings += f.text + "\n";
  }));
  EXPECT_NE(findings.find("index 1 cannot be walked (an index is damaged: rebuild the indexes (engine code 10010))"),
            std::string::npos)
      << findings;
  MessageBaseContents contents;
  // Reading the messages must fail with the same fault and not return a list that looks complete.
  EXPECT_FALSE(ReadMessageBase(engine, kBase, contents));
  EXPECT_EQ(engine.error.code, isam::code::kRebuildIndex);
}

}  // namespace
}  // namespace bf::boardkit
