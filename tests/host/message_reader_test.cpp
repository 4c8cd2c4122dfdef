// Reading a conference's message base: the status record, the search for
// the next unreceived message to a name, and its marking as received.
#include "host/message_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "boardkit/engine_session.h"
#include "boardkit/message_base_writer.h"
#include "host/date_time.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "host/support/host_databases.h"
#include "host/support/message_bases.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/console.h"
#include "support/fault_loop.h"
#include "support/test_platform.h"
#include "varrec/long_record.h"

namespace bf::host {
namespace {

namespace code = isam::code;
using boardkit::MessageBaseContents;
using boardkit::MessageDescription;
using platform::FileCall;
using testing::MessageBaseFindings;
using testing::ReadBack;
using testing::WithOpenBase;

constexpr int kConference = 1;
constexpr std::string_view kBase = "C:\\WC\\MSGS\\MSG001";
constexpr std::string_view kRequests = "FILE REQUEST";

// A message as the tables give it: number, addressee, flags, text length.
struct Spec {
  std::uint16_t number;
  std::string to;
  std::uint16_t flags = kMessagePosted;
  std::size_t textLength = 60;
};

std::string TextOf(std::size_t n, std::uint16_t number) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('A' + (i + number) % 26));
  return text;
}

MessageDescription Describe(const Spec& s) {
  MessageDescription m;
  m.number = s.number;
  m.from = "CALLER " + std::to_string(s.number);
  m.to = s.to;
  m.subject = "FILE" + std::to_string(s.number) + ".ZIP";
  m.posted = {45000, 100};
  m.flags = s.flags;
  m.text = TextOf(s.textLength, s.number);
  return m;
}

class MessageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.homePath = "C:\\WC\\";
    t.drive.dir.MakeDirectories("WC/MSGS");
    testing::WriteConferences(t.files, 2);
  }

  void WriteBase(const std::vector<Spec>& specs, std::uint16_t highestGiven = 0) {
    boardkit::MessageBaseDescription d;
    for (const Spec& s : specs) d.messages.push_back(Describe(s));
    d.highestGiven = highestGiven;
    ASSERT_TRUE(boardkit::WriteMessageBase(engine, kBase, d)) << engine.error.code;
  }

  void PutStatus(const MessageStatus& status) {
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) { testing::PutStatusRecord(engine, ds, status); }));
  }

  // Replaces the stored bytes of message `number`, keeping its entries.
  void RewriteMessage(std::uint16_t number, const std::vector<std::uint8_t>& bytes) {
    const isam::RecordRef recNo = RecordOf(number);
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
      varrec::LongRecordStore store(engine);
      ASSERT_TRUE(varrec::UpdateLongRecord(store, ds, recNo, bytes)) << engine.error.code;
    }));
  }

  isam::RecordRef RecordOf(std::uint16_t number) {
    for (const boardkit::StoredMessage& m : ReadBack(engine, kBase).messages) {
      if (m.header.Number() == number) return m.recNo;
    }
    ADD_FAILURE() << "no message " << number;
    return 0;
  }

  std::optional<boardkit::StoredMessage> Stored(std::uint16_t number) {
    for (boardkit::StoredMessage& m : ReadBack(engine, kBase).messages) {
      if (m.header.Number() == number) return m;
    }
    return std::nullopt;
  }

  // The long record of message `number`, whole.
  std::vector<std::uint8_t> StoredBytes(std::uint16_t number) {
    const isam::RecordRef recNo = RecordOf(number);
    std::vector<std::uint8_t> bytes(varrec::kMaxLongRecordLength);
    EXPECT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
      varrec::LongRecordStore store(engine);
      bytes.resize(varrec::ReadLongRecord(store, ds, recNo, Bytes(bytes)));
      EXPECT_TRUE(engine.error.ok) << engine.error.code;
    }));
    return bytes;
  }

  std::int32_t EntriesOf(int key) {
    std::int32_t count = -1;
    EXPECT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) { count = isam::EntryCount(engine, ds, key); }));
    return count;
  }

  // The conference scan: from 0, again with each msgNo returned, while it
  // is not 0; the numbers of the messages taken.
  std::vector<std::uint16_t> Scan(std::string_view toName, bool markReceived = true) {
    std::vector<std::uint16_t> taken;
    std::uint16_t msgNo = 0;
    for (int call = 0; call < 1000; ++call) {
      MessageBuffer message;
      if (FindNextMessageTo(host, toName, kConference, msgNo, message, markReceived)) {
        taken.push_back(message.Header().Number());
      }
      EXPECT_FALSE(isam::EngineStarted(engine));
      if (msgNo == 0) return taken;
    }
    ADD_FAILURE() << "the scan did not end";
    return taken;
  }

  DateTime Now() { return CurrentHostDateTime(t.clock.Now()); }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  HostContext host{services, engine};

  // Every I/O call of a marking failing in turn (with the journal, every
  // flush too).
  void FailEachCallOfAMarking(bool journal);
};

// Whole scans: which messages are taken, in order, and that each one taken
// is stored marked and re-keyed while the others are as they were.
TEST_F(MessageReaderTest, ScansTakeEachUnreceivedRequestOnce) {
  constexpr std::uint16_t kPosted = kMessagePosted;
  constexpr std::uint16_t kDone = kMessagePosted | kMessageReceived;
  struct Case {
    std::string name;
    std::vector<Spec> messages;
    std::vector<std::uint16_t> taken;
    std::string toName = std::string(kRequests);
    std::uint16_t highestGiven = 0;
  };
  const std::vector<Case> cases = {
      {"an empty base", {}, {}},
      {"two requests", {{5, "FILE REQUEST"}, {9, "FILE REQUEST"}}, {5, 9}},
      {"received requests are passed over",
       {{3, "FILE REQUEST", kDone}, {4, "FILE REQUEST"}, {6, "FILE REQUEST", kDone}, {8, "FILE REQUEST"}},
       {4, 8}},
      {"other addressees are passed over",
       {{1, "SYSOP"}, {2, "FILE REQUEST"}, {3, "ANN SMITH"}, {4, "FILE REQUEST"}, {5, "FILE REQUESTS"}},
       {2, 4}},
      {"the name is compared in upper case", {{2, "FILE REQUEST"}, {4, "file request"}}, {2, 4}, "File Request"},
      {"a request without the posted flag", {{7, "FILE REQUEST", 0}}, {7}},
      {"numbers above 32767",
       {{32767, "FILE REQUEST"}, {32768, "FILE REQUEST"}, {40000, "SYSOP"}, {65534, "FILE REQUEST"}},
       {32767, 32768, 65534}},
      {"the highest number, 65535", {{65000, "FILE REQUEST"}, {65535, "FILE REQUEST"}}, {65000, 65535}},
      {"65535 already received ends the scan",
       {{65533, "FILE REQUEST"}, {65534, "FILE REQUEST", kDone}, {65535, "FILE REQUEST", kDone}},
       {65533}},
      {"deleted messages above the last", {{5, "FILE REQUEST"}}, {5}, std::string(kRequests), 70},
      {"nothing for this name", {{1, "SYSOP", kPosted}, {2, "SYSOP", kDone}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBase(c.messages, c.highestGiven);
    const MessageBaseContents before = ReadBack(engine, kBase);
    EXPECT_EQ(Scan(c.toName), c.taken);
    EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
    const MessageBaseContents after = ReadBack(engine, kBase);
    ASSERT_EQ(after.messages.size(), before.messages.size());
    for (std::size_t i = 0; i < after.messages.size(); ++i) {
      const boardkit::StoredMessage& was = before.messages[i];
      const boardkit::StoredMessage& is = after.messages[i];
      EXPECT_EQ(is.text, was.text);
      EXPECT_EQ(is.storedLength, was.storedLength);
      if (std::ranges::count(c.taken, was.header.Number()) == 0) {
        EXPECT_EQ(is.header.bytes, was.header.bytes) << "message " << was.header.Number();
        continue;
      }
      MessageHeader marked = was.header;
      marked.SetFlags(was.header.Flags() | kMessageReceived);
      marked.SetReceived(Now());
      EXPECT_EQ(is.header.bytes, marked.bytes) << "message " << was.header.Number();
    }
    // A message taken is never found again.
    EXPECT_EQ(Scan(c.toName), std::vector<std::uint16_t>{});
  }
}

// Single calls: where they start, what msgNo they return.
TEST_F(MessageReaderTest, EachCallReturnsTheNumberAfterTheMessageFound) {
  WriteBase({{5, "FILE REQUEST"}, {9, "FILE REQUEST"}});
  struct Call {
    std::uint16_t from;
    bool found;
    std::uint16_t number;  // of the message found
    std::uint16_t msgNo;   // after the call
  };
  const std::vector<Call> calls = {
      {0, true, 5, 6}, {7, true, 9, 10}, {10, false, 0, 0}, {9, false, 0, 0}, {60000, false, 0, 0},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE("from " + std::to_string(c.from));
    std::uint16_t msgNo = c.from;
    MessageBuffer message;
    EXPECT_EQ(FindNextMessageTo(host, kRequests, kConference, msgNo, message, true), c.found);
    EXPECT_EQ(msgNo, c.msgNo);
    if (c.found) {
      EXPECT_EQ(message.Header().Number(), c.number);
    }
    EXPECT_TRUE(engine.error.ok) << engine.error.code;
    EXPECT_EQ(host.hostStatus, HostStatus::kSuccess);
  }
  EXPECT_EQ(t.console.ScreenText().find_first_not_of(" \n"), std::string::npos);  // no line written
}

TEST_F(MessageReaderTest, WithoutMarkingTheHeaderIsReadAndTheMessageLeftAsItWas) {
  WriteBase({{5, "FILE REQUEST", kMessagePosted, 15000}});
  const MessageBaseContents before = ReadBack(engine, kBase);
  for (int round = 0; round < 2; ++round) {
    std::uint16_t msgNo = 0;
    MessageBuffer message;
    ASSERT_TRUE(FindNextMessageTo(host, kRequests, kConference, msgNo, message, false));
    EXPECT_EQ(msgNo, 6);
    EXPECT_EQ(message.Header().bytes, before.messages[0].header.bytes);
    EXPECT_EQ(message.bytes.size(), MessageHeader::kSize) << "the text is not read";
  }
  EXPECT_EQ(ReadBack(engine, kBase).messages[0].header.bytes, before.messages[0].header.bytes);
  EXPECT_EQ(EntriesOf(5), 1);
}

// Messages longer than the 12,248 bytes the scan's buffer has always held
// are marked with every byte of their text kept, up to the longest record.
TEST_F(MessageReaderTest, LongMessagesAreMarkedWithTheirTextIntact) {
  for (const std::size_t length : {std::size_t{12001}, std::size_t{12002}, std::size_t{20000}, kMaxMessageTextLength}) {
    SCOPED_TRACE("text of " + std::to_string(length));
    WriteBase({{1, "SYSOP"}, {2, "FILE REQUEST", kMessagePosted, length}, {3, "FILE REQUEST"}});
    const std::string text = Stored(2)->text;
    ASSERT_EQ(text.size(), length);
    EXPECT_EQ(EntriesOf(5), 3);

    std::uint16_t msgNo = 0;
    MessageBuffer message;
    ASSERT_TRUE(FindNextMessageTo(host, kRequests, kConference, msgNo, message, true)) << engine.error.code;
    EXPECT_EQ(msgNo, 3);
    EXPECT_EQ(message.bytes.size(), MessageHeader::kSize + length);
    EXPECT_EQ(message.Text(), text);
    EXPECT_TRUE(message.Header().HasFlag(kMessageReceived));

    const std::optional<boardkit::StoredMessage> stored = Stored(2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, text);
    EXPECT_EQ(stored->storedLength, MessageHeader::kSize + length);
    EXPECT_TRUE(stored->header.HasFlag(kMessageReceived));
    EXPECT_EQ(stored->header.Received(), Now());
    // Re-keyed: out of index 5, every other index as it was.
    EXPECT_EQ(EntriesOf(5), 2);
    EXPECT_EQ(EntriesOf(3), 3);
    EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
  }
}

// A text length word that does not match what is stored: the marking
// rewrites exactly the bytes stored, never 247 + the text length, and
// changes only the received flag and date.
TEST_F(MessageReaderTest, TheMarkingRewritesExactlyTheBytesStored) {
  struct Case {
    std::string name;
    std::uint16_t textLength;  // put in the header
    std::size_t stored;        // text bytes actually stored
  };
  const std::vector<Case> cases = {
      {"text length above the stored text", 5000, 1000},
      {"stored bytes beyond the text length", 10, 3000},
      {"text length 65535", 65535, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBase({{4, "FILE REQUEST"}});
    MessageHeader header = Stored(4)->header;
    header.SetTextLength(c.textLength);
    // The host's own bytes and flags, which the marking must carry.
    for (const std::size_t at : {43, 50, 91, 99, 189, 190, 191, 192, 221, 246}) header.bytes[at] = 0xA5;
    header.SetFlags(kMessagePosted | 0x4100);
    std::vector<std::uint8_t> bytes(header.bytes.begin(), header.bytes.end());
    for (std::size_t i = 0; i < c.stored; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 13));
    RewriteMessage(4, bytes);

    std::uint16_t msgNo = 0;
    MessageBuffer message;
    ASSERT_TRUE(FindNextMessageTo(host, kRequests, kConference, msgNo, message, true)) << engine.error.code;
    EXPECT_EQ(message.bytes.size(), bytes.size());

    std::vector<std::uint8_t> expected = bytes;
    header.SetFlags(header.Flags() | kMessageReceived);
    header.SetReceived(Now());
    std::copy(header.bytes.begin(), header.bytes.end(), expected.begin());
    EXPECT_EQ(StoredBytes(4), expected);
  }
}

// A record too short to hold a header is no message: it is passed over
// (false, msgNo after it) without being rewritten, and the scan goes on.
TEST_F(MessageReaderTest, AMessageShorterThanItsHeaderIsNotRewritten) {
  WriteBase({{1, "FILE REQUEST"}, {2, "FILE REQUEST"}});
  MessageHeader header = Stored(1)->header;
  RewriteMessage(1, std::vector<std::uint8_t>(header.bytes.begin(), header.bytes.begin() + 200));

  std::uint16_t msgNo = 0;
  MessageBuffer message;
  EXPECT_FALSE(FindNextMessageTo(host, kRequests, kConference, msgNo, message, true));
  EXPECT_EQ(msgNo, 2);
  EXPECT_EQ(engine.error.code, code::kShortRead);
  EXPECT_TRUE(FindNextMessageTo(host, kRequests, kConference, msgNo, message, true));
  EXPECT_EQ(message.Header().Number(), 2);

  EXPECT_EQ(StoredBytes(1).size(), 200u);
}

// A damaged or stale status record: the search keeps to what it says, and
// always ends; a status record that cannot be read ends the conference.
TEST_F(MessageReaderTest, TheStatusRecordBoundsTheSearch) {
  struct Case {
    std::string name;
    std::vector<Spec> messages;
    std::optional<MessageStatus> status;  // written over the sound one
    std::vector<std::uint16_t> taken;
  };
  const std::vector<Spec> some = {{2, "FILE REQUEST"}, {6, "FILE REQUEST"}, {60000, "FILE REQUEST"}};
  const std::vector<Case> cases = {
      {"a sound status record", some, std::nullopt, {2, 6, 60000}},
      {"the lowest above the highest", some, MessageStatus::Make(10, 5, 3, 0), {}},
      {"a highest below the last message", some, MessageStatus::Make(1, 3, 3, 0), {2}},
      {"a lowest above the first message", some, MessageStatus::Make(5, 60000, 3, 0), {6, 60000}},
      {"a highest of 65535", some, MessageStatus::Make(0, 65535, 3, 0), {2, 6, 60000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBase(c.messages);
    if (c.status) PutStatus(*c.status);
    EXPECT_EQ(Scan(kRequests), c.taken);
  }
}

TEST_F(MessageReaderTest, FailuresBeforeTheSearchEndTheConference) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    int conference = kConference;
    std::int16_t code;
    std::string line;  // written on the console, "" for none
  };
  const std::vector<Case> cases = {
      {"no status record", [&] { ASSERT_TRUE(isam::CreateDataSet(engine, kBase, 512, boardkit::MessageBaseKeys())); },
       kConference, code::kShortRead, ""},
      {"a status record cut short",
       [&] {
         WriteBase({});
         const std::string data = *t.drive.dir.ReadFile("WC/MSGS/MSG001.DAT");
         t.drive.dir.WriteFile("WC/MSGS/MSG001.DAT", data.substr(0, 512 + 100));
       },
       kConference, code::kShortRead, ""},
      {"a data set of another record length",
       [&] { ASSERT_TRUE(isam::CreateDataSet(engine, kBase, 256, boardkit::MessageBaseKeys())); }, kConference,
       code::kRebuildIndex, ""},
      {"no message base", [] {}, 2, code::kFileNotFound, ""},
      {"a conference beyond CONFDESC.DAT", [] {}, 9, 0, "Cannot open C:\\WC\\CONFDESC.DAT (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.console.ClrScr();
    c.prepare();
    for (const std::uint16_t from : {0, 5}) {
      std::uint16_t msgNo = from;
      MessageBuffer message;
      EXPECT_FALSE(FindNextMessageTo(host, kRequests, c.conference, msgNo, message, true));
      EXPECT_EQ(msgNo, 0) << "from " << from;
      EXPECT_FALSE(isam::EngineStarted(engine));
      EXPECT_FALSE(host.bracket.bracketOpen);
      if (c.code != 0) {
        EXPECT_EQ(engine.error.code, c.code);
      }
    }
    const std::string screen = t.console.ScreenText();
    if (c.line.empty()) {
      EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos) << screen;
    } else {
      EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
    }
  }
}

// The probe alone, as a faster search must reproduce it: the first number
// from `from` to `highest` whose index 3 entry names toName, whatever its
// flags; counted past 65535 without wrapping.
TEST_F(MessageReaderTest, TheProbeFindsTheFirstNumberAddressedToTheName) {
  WriteBase({{3, "FILE REQUEST", kMessagePosted | kMessageReceived},
             {8, "SYSOP"},
             {9, "FILE REQUEST"},
             {65535, "FILE REQUEST"}});
  struct Case {
    std::uint32_t from;
    std::uint16_t highest;
    bool found;
    std::uint32_t number;
  };
  const std::vector<Case> cases = {
      {0, 65535, true, 3}, {4, 65535, true, 9},         {10, 65535, true, 65535}, {10, 65534, false, 0},
      {9, 8, false, 0},    {65535, 65535, true, 65535}, {65536, 65535, false, 0}, {0, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.highest));
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
    const ProbeResult probe = ProbeMessageTo(host, ds, kRequests, c.from, c.highest);
    EXPECT_TRUE(engine.error.ok);
    HostEngineDone(host);
    EXPECT_EQ(probe.found, c.found);
    EXPECT_FALSE(probe.failed);
    if (c.found) {
      EXPECT_EQ(probe.number, c.number);
      EXPECT_EQ(probe.recNo, RecordOf(static_cast<std::uint16_t>(c.number)));
    }
  }

  // A lookup that fails other than with "not found" stops the probe.
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
  t.files.Fail(FileCall::kRead, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  const ProbeResult probe = ProbeMessageTo(host, ds, kRequests, 4, 65535);
  t.files.Reset();
  EXPECT_TRUE(probe.failed);
  EXPECT_FALSE(probe.found);
  EXPECT_FALSE(engine.error.ok);
  HostEngineDone(host);
}

TEST_F(MessageReaderTest, ReadMessageStatusReturnsTheWordsOrWritesItsLine) {
  WriteBase({{3, "SYSOP"}, {8, "SYSOP", kMessageInactive}}, 20);
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
  const MessageStatus status = ReadMessageStatus(host, ds);
  HostEngineDone(host);
  EXPECT_EQ(status.Lowest(), 3);
  EXPECT_EQ(status.Highest(), 20);
  EXPECT_EQ(status.Active(), 1);

  ASSERT_TRUE(isam::CreateDataSet(engine, kBase, 512, boardkit::MessageBaseKeys()));
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
  const MessageStatus missing = ReadMessageStatus(host, ds);
  EXPECT_EQ(engine.error.code, code::kShortRead);
  HostEngineDone(host);
  EXPECT_EQ(missing.Highest(), 0);
  EXPECT_NE(t.console.ScreenText().find("Error reading message status record 2:10070"), std::string::npos);
}

// Every I/O call of a marking failing in turn: the call either takes the
// message, stored marked and re-keyed, or leaves it stored as unreceived
// with its index 5 entry back; the text is never harmed and the base stays
// sound. A failed marking returns the number after the message.
TEST_F(MessageReaderTest, AFailedMarkingLeavesTheMessageWholeAndListed) { FailEachCallOfAMarking(false); }

// With crash protection, the same: every change the marking makes is
// rolled back when it fails, flushes failing too, and the engine never has
// to stop by force.
TEST_F(MessageReaderTest, WithCrashProtectionAFailedMarkingLeavesTheMessageWholeAndListed) {
  host.makeWildConfig.SetCrashProtection(MakeWildConfig::kJournalProtection);
  FailEachCallOfAMarking(true);
}

void MessageReaderTest::FailEachCallOfAMarking(bool journal) {
  const std::vector<Spec> messages = {{1, "FILE REQUEST", kMessagePosted, 3000}, {2, "FILE REQUEST"}};
  // With crash protection the marking is kept or undone whole: the base is
  // exactly as before it or as after it, every record and every entry.
  const auto same = [](const testing::DataSetContents& a, const testing::DataSetContents& b) {
    return a.keys == b.keys && a.records == b.records;
  };
  WriteBase(messages);
  const testing::DataSetContents before = testing::ReadDataSet(engine, kBase);
  {
    std::uint16_t first = 0;
    MessageBuffer message;
    ASSERT_TRUE(FindNextMessageTo(host, kRequests, kConference, first, message, true));
  }
  const testing::DataSetContents after = testing::ReadDataSet(engine, kBase);
  for (const FileCall kind : {FileCall::kWrite, FileCall::kRead, FileCall::kSeek, FileCall::kFlush}) {
    for (const platform::Repeat repeat : {platform::Repeat::kOnce, platform::Repeat::kFromThenOn}) {
      if (!journal && (kind == FileCall::kFlush || repeat == platform::Repeat::kFromThenOn)) continue;
      int markingFailures = 0;
      std::string text;
      std::uint16_t msgNo = 0;
      bool taken = false;
      test::RunFaultLoop(
          t.files,
          [&] {
            WriteBase(messages);
            text = Stored(1)->text;
            t.console.ClrScr();
          },
          [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied, repeat); },
          [&](std::uint32_t) {
            msgNo = 0;
            MessageBuffer message;
            taken = FindNextMessageTo(host, kRequests, kConference, msgNo, message, true);
          },
          [&](std::uint32_t n, bool injected) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", failure at " + std::to_string(n) +
                         (repeat == platform::Repeat::kOnce ? " once" : " from then on"));
            EXPECT_FALSE(isam::EngineStarted(engine));
            if (journal) {
              const testing::DataSetContents now = testing::ReadDataSet(engine, kBase);
              EXPECT_EQ(now.findings, "");
              EXPECT_TRUE(taken ? same(now, after) : same(now, before) || same(now, after));
            }
            // A failure while the engine writes back its pages at the end of the
            // call, after the marking itself has succeeded: the engine stops by
            // force. A base it could not write whole must then be refused for an
            // index rebuild (10010); what such a close leaves is the engine's
            // guarantee, not the marking's, so only the message itself is judged.
            if (t.console.ScreenText().find(kEngineStopForcedText) != std::string::npos) {
              EXPECT_FALSE(journal) << "in journal mode every change is on disk when it returns";
              EXPECT_TRUE(taken);
              const ::testing::AssertionResult opened = WithOpenBase(engine, kBase, [](isam::DataSet*) {});
              if (!opened) {
                EXPECT_NE(std::string(opened.message()).find(": 10010"), std::string::npos) << opened.message();
              } else {
                EXPECT_EQ(Stored(1)->text, text);
                EXPECT_TRUE(Stored(1)->header.HasFlag(kMessageReceived));
              }
              return;
            }

            const std::optional<boardkit::StoredMessage> stored = Stored(1);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->text, text);
            EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
            if (taken) {
              EXPECT_EQ(msgNo, 2);
              EXPECT_TRUE(stored->header.HasFlag(kMessageReceived));
              EXPECT_EQ(EntriesOf(5), 1);
            } else {
              EXPECT_TRUE(msgNo == 0 || msgNo == 2) << msgNo;
              EXPECT_FALSE(stored->header.HasFlag(kMessageReceived));
              EXPECT_EQ(EntriesOf(5), 2);
              if (msgNo == 2) ++markingFailures;
            }
            if (!injected) {
              EXPECT_TRUE(taken);
            }
          });
      // A failed commit is made good by the duplicate's close.
      if (kind != FileCall::kFlush) {
        EXPECT_GT(markingFailures, 0) << "no failure reached the marking";
      }
    }
  }
}

// A claim takes a message once: one not received is marked, one received,
// gone or addressed to another is not; every I/O call failing in turn makes
// it fail, never pass the message over as taken or gone, and a failed claim
// leaves the message unreceived unless the engine had to stop by force.
TEST_F(MessageReaderTest, AClaimMarksOnlyAnUnreceivedMessageAndAFaultNeverPassesItOver) {
  WriteBase({{1, "FILE REQUEST"}, {2, "FILE REQUEST", kMessagePosted | kMessageReceived}, {3, "SYSOP"}});
  MessageBuffer message;
  EXPECT_EQ(ClaimMessageTo(host, "file request", kConference, 1, message), ClaimResult::kClaimed);
  EXPECT_EQ(message.Header().Number(), 1);
  EXPECT_TRUE(Stored(1)->header.HasFlag(kMessageReceived));
  EXPECT_EQ(ClaimMessageTo(host, kRequests, kConference, 1, message), ClaimResult::kReceived);
  EXPECT_EQ(ClaimMessageTo(host, kRequests, kConference, 2, message), ClaimResult::kReceived);
  EXPECT_EQ(ClaimMessageTo(host, kRequests, kConference, 3, message), ClaimResult::kGone);
  EXPECT_EQ(ClaimMessageTo(host, kRequests, kConference, 4, message), ClaimResult::kGone);
  EXPECT_FALSE(Stored(3)->header.HasFlag(kMessageReceived));
  EXPECT_EQ(ClaimMessageTo(host, kRequests, 999, 1, message), ClaimResult::kFailed) << "no such conference";
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");

  for (const FileCall kind : {FileCall::kOpen, FileCall::kRead, FileCall::kWrite, FileCall::kLock}) {
    ClaimResult result = ClaimResult::kFailed;
    test::RunFaultLoop(
        t.files,
        [&] {
          WriteBase({{1, "FILE REQUEST"}, {2, "FILE REQUEST"}});
          t.console.ClrScr();
        },
        [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied); },
        [&](std::uint32_t) { result = ClaimMessageTo(host, kRequests, kConference, 2, message); },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", failure at " + std::to_string(n));
          EXPECT_FALSE(isam::EngineStarted(engine));
          EXPECT_TRUE(result == ClaimResult::kClaimed || result == ClaimResult::kFailed) << static_cast<int>(result);
          if (!injected) {
            EXPECT_EQ(result, ClaimResult::kClaimed);
          }
          if (t.console.ScreenText().find(kEngineStopForcedText) != std::string::npos) return;
          const std::optional<boardkit::StoredMessage> stored = Stored(2);
          ASSERT_TRUE(stored);
          EXPECT_EQ(stored->header.HasFlag(kMessageReceived), result == ClaimResult::kClaimed);
          EXPECT_FALSE(Stored(1)->header.HasFlag(kMessageReceived));
          EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
        });
  }
}

// A claimed message put back is as the scan first found it: unreceived,
// listed for its addressee again, its text whole; a fault at any I/O call
// leaves it either put back or still claimed, never half of each.
// A marking cut short by a kill between its steps has taken the entries
// that change out of the index, but not yet rewritten the message: the next
// claim finishes the marking instead of failing on the missing entries.
TEST_F(MessageReaderTest, AClaimFinishesAMarkingCutShortBetweenItsSteps) {
  WriteBase({{1, "FILE REQUEST"}, {2, "FILE REQUEST"}});
  const boardkit::StoredMessage before = *Stored(2);
  MessageHeader received = before.header;
  received.SetFlags(received.Flags() | kMessageReceived);
  int changing = 0;
  {
    boardkit::EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(session.Open(kBase, false, ds)) << engine.error.code;
    for (int k = 1; k <= kMessageKeyCount; ++k) {
      const KeyString key = MessageKey(before.header, k);
      if (key.empty() || key == MessageKey(received, k)) continue;
      ASSERT_TRUE(isam::DeleteKey(engine, ds, k, before.recNo, AsBytes(key))) << engine.error.code;
      ++changing;
    }
  }
  ASSERT_GT(changing, 0) << "the mark changes at least one entry";
  MessageBuffer message;
  EXPECT_EQ(ClaimMessageTo(host, kRequests, kConference, 2, message), ClaimResult::kClaimed);
  EXPECT_TRUE(Stored(2)->header.HasFlag(kMessageReceived));
  EXPECT_FALSE(Stored(1)->header.HasFlag(kMessageReceived));
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
}

TEST_F(MessageReaderTest, AReleasePutsAClaimedMessageBackForTheNextScan) {
  WriteBase({{1, "FILE REQUEST", kMessagePosted, 3000}, {2, "FILE REQUEST"}});
  const boardkit::StoredMessage before = *Stored(1);
  MessageBuffer message;
  ASSERT_EQ(ClaimMessageTo(host, kRequests, kConference, 1, message), ClaimResult::kClaimed);
  EXPECT_EQ(EntriesOf(5), 1);

  EXPECT_TRUE(ReleaseMessageTo(host, "file request", kConference, 1));
  const boardkit::StoredMessage after = *Stored(1);
  EXPECT_EQ(after.header.bytes, before.header.bytes);
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(EntriesOf(5), 2);
  EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
  EXPECT_TRUE(ReleaseMessageTo(host, kRequests, kConference, 2)) << "never claimed: nothing to do";
  EXPECT_EQ(Scan(kRequests), (std::vector<std::uint16_t>{1, 2}));

  EXPECT_FALSE(ReleaseMessageTo(host, kRequests, kConference, 3));
  EXPECT_TRUE(engine.error.ok) << "no such message is no failure";
  EXPECT_FALSE(ReleaseMessageTo(host, kRequests, 999, 1)) << "no such conference";

  for (const FileCall kind : {FileCall::kOpen, FileCall::kRead, FileCall::kWrite, FileCall::kLock}) {
    bool released = false;
    test::RunFaultLoop(
        t.files,
        [&] {
          WriteBase({{1, "FILE REQUEST", kMessagePosted, 3000}});
          MessageBuffer claimed;
          ASSERT_EQ(ClaimMessageTo(host, kRequests, kConference, 1, claimed), ClaimResult::kClaimed);
          t.console.ClrScr();
        },
        [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied); },
        [&](std::uint32_t) { released = ReleaseMessageTo(host, kRequests, kConference, 1); },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", failure at " + std::to_string(n));
          EXPECT_FALSE(isam::EngineStarted(engine));
          if (!injected) {
            EXPECT_TRUE(released);
          }
          if (t.console.ScreenText().find(kEngineStopForcedText) != std::string::npos) return;
          const std::optional<boardkit::StoredMessage> stored = Stored(1);
          ASSERT_TRUE(stored);
          EXPECT_EQ(stored->text, before.text);
          EXPECT_EQ(stored->header.HasFlag(kMessageReceived), !released);
          EXPECT_EQ(EntriesOf(5), released ? 1 : 0);
          EXPECT_EQ(MessageBaseFindings(engine, kBase), "");
        });
  }
}

}  // namespace
}  // namespace bf::host
