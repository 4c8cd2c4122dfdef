// Posting replies into a board's message bases, checked from the files the
// engine wrote: the header and text bytes, the six keys, the status record,
// the purge with its attachment copy, NODEINFO.DAT and the new-mail flag.
#include "host/message_writer.h"
#include "host/copies_in_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boardkit/flat_files.h"
#include "boardkit/message_base_writer.h"
#include "host/host_data_set.h"
#include "host/key_encoding.h"
#include "host/message_reader.h"
#include "isam/create_data_set.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/platform.h"
#include "support/fault_loop.h"
#include "support/forwarding_file_system.h"
#include "support/host_databases.h"
#include "support/host_fixture.h"
#include "support/message_bases.h"
#include "varrec/long_record.h"

namespace bf::host {
namespace {

namespace code = isam::code;
using boardkit::MessageDescription;
using platform::FileCall;
using testing::MessageBaseFindings;
using testing::ReadBack;
using testing::WithOpenBase;

constexpr int kConference = 1;
constexpr std::string_view kBase = "C:\\WC\\MSGS\\MSG001";
constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kCaller = "John Smith";
constexpr std::string_view kSysop = "Kim Lark";
const std::string kTag = " \xFE This message was sent with Bramblefish v1.0";
const std::string kTrailer = "---\r" + kTag + "\r\x1A";
// 15 March 1995, 14:30:05 in the host's encoding.
constexpr DateTime kNow{34771, 52205};

// The 247 header bytes a reply must have, laid out here from the offsets
// alone.
struct ExpectedHeader {
  std::uint16_t number = 1;
  std::string from = "KIM LARK";
  std::string to = "JOHN SMITH";
  std::string subject = "File Request";
  std::uint16_t flags = 0x0003;
  std::uint16_t textLength = 0;
  std::string attached;
  std::string stored;

  std::array<std::uint8_t, 247> Bytes() const {
    std::array<std::uint8_t, 247> b{};
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
      b[at] = static_cast<std::uint8_t>(v);
      b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto putString = [&](std::size_t at, const std::string& s) {
      b[at] = static_cast<std::uint8_t>(s.size());
      std::memcpy(&b[at + 1], s.data(), s.size());
    };
    put16(4, number);
    putString(6, from);
    putString(54, to);
    putString(102, subject);
    put16(175, kNow.date);
    put16(177, static_cast<std::uint32_t>(kNow.time) & 0xFFFF);
    put16(179, static_cast<std::uint32_t>(kNow.time) >> 16);
    put16(187, flags);
    put16(193, textLength);
    putString(195, attached);
    putString(208, stored);
    return b;
  }
};

// A user record with bytes of the host's everywhere, as a board has them.
UserRecord BoardUser(std::string_view name) {
  UserRecord u;
  for (std::size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<std::uint8_t>(i % 251);
  u.SetName(name);
  u.SetSecurityProfile("NEW USER");
  u.SetSecondName("");
  for (int c = 0; c < UserRecord::kFlaggedConferences; ++c) u.SetConferenceFlags(c, 0);
  return u;
}

MessageDescription Message(std::uint16_t number, std::uint16_t flags = kMessagePosted) {
  MessageDescription m;
  m.number = number;
  m.from = "CALLER " + std::to_string(number);
  m.to = "FILE REQUEST";
  m.subject = "FILE" + std::to_string(number) + ".ZIP";
  m.posted = {34000, 100};
  m.flags = flags;
  m.text = "request " + std::to_string(number) + "\r\x1A";
  return m;
}

std::vector<std::uint16_t> NumbersOf(const boardkit::MessageBaseContents& contents) {
  std::vector<std::uint16_t> numbers;
  for (const boardkit::StoredMessage& m : contents.messages) numbers.push_back(m.header.Number());
  return numbers;
}

// Forwards every call and, at each unique create, lets the test look at the
// board between the caller's note of a candidate and its create (beforeCreate)
// or take the candidate first (takeFirst: someone else's file by that name).
class CreateWatchingFileSystem final : public test::ForwardingFileSystem {
 public:
  using test::ForwardingFileSystem::ForwardingFileSystem;

  std::function<void(std::string_view path)> beforeCreate;
  bool takeFirst = false;
  int listsCreated = 0;  // lists of copies in progress made

  platform::DosResult<platform::DosHandle> CreateNew(std::string_view path) override {
    if (IsCopiesListName(path.substr(path.find_last_of('\\') + 1))) ++listsCreated;
    return inner().CreateNew(path);
  }

  using platform::FileSystem::CreateUnique;
  platform::DosResult<platform::UniqueFile> CreateUnique(std::string_view directory,
                                                         const platform::UniqueCandidateNote& note) override {
    return inner().CreateUnique(directory, [&](std::string_view path, platform::UniqueCandidate event) {
      if (note && !note(path, event)) return false;
      if (event != platform::UniqueCandidate::kAboutToCreate) return true;
      if (beforeCreate) beforeCreate(path);
      if (std::exchange(takeFirst, false)) {
        const platform::DosResult<platform::DosHandle> other = inner().CreateNew(path);
        if (other.ok()) inner().Close(other.value);
      }
      return true;
    });
  }
};

class MessageWriterTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    clock.Set({1995, 3, 15, 14, 30, 5, 0});
    host.homePath = "C:\\WC\\";
    host.usersDirectory = "C:\\WC\\USERS\\";
    host.nodeDirectory = "C:\\WC\\";
    host.attachDirectory = "C:\\WC\\ATTACH\\";
    for (const char* dir : {"WC/MSGS", "WC/USERS", "WC/ATTACH", "WC/FILES"}) drive.dir.MakeDirectories(dir);
    WriteConferences(0);
    WriteTotals(4321, 65535);
    WriteUsers();
    WriteBase({});
    drive.dir.WriteFile("WC/FILES/TOOLS.ZIP", FileContents());
  }

  static std::string FileContents() {
    std::string contents(5000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13 % 256);
    return contents;
  }

  // Conferences 0..2 (or up to `last`), every base in C:\WC\MSGS\, conference
  // 1 with the maximum given.
  void WriteConferences(std::uint16_t maximum, int last = 2) { testing::WriteConferences(faults, last, maximum); }

  void WriteTotals(std::int32_t messages, std::uint16_t counter) {
    boardkit::NodeTotalsDescription totals;
    totals.totalCalls = 11;
    totals.totalUsers = 22;
    totals.totalFiles = 33;
    totals.totalMessages = messages;
    totals.messageCounter = counter;
    ASSERT_TRUE(boardkit::WriteNodeInfoFile(faults, "C:\\WC\\NODEINFO.DAT", totals).ok());
  }

  void WriteUsers() {
    const std::vector<testing::StoredRecord> users = {testing::UserEntry(BoardUser("JOHN SMITH")),
                                                      testing::UserEntry(BoardUser("MARY JONES"))};
    ASSERT_TRUE(testing::WriteDataSet(engine, kUsers, UserRecord::kSize, testing::kUserKeySpecs, users));
  }

  void WriteBase(const std::vector<MessageDescription>& messages, std::uint16_t highestGiven = 0,
                 std::string_view name = kBase) {
    boardkit::MessageBaseDescription d;
    d.messages = messages;
    d.highestGiven = highestGiven;
    d.hostWord = 0x1234;
    ASSERT_TRUE(boardkit::WriteMessageBase(engine, name, d)) << engine.error.code;
  }

  void PutStatusBytes(const MessageStatus& status) {
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) { testing::PutStatusRecord(engine, ds, status); }));
  }

  bool Reply(const std::vector<std::string>& lines, std::string& attachPath, int conference = kConference) {
    return PostTextReply(host, conference, kCaller, kSysop, "File Request", true, lines, attachPath, kTag);
  }

  bool Reply(const std::vector<std::string>& lines = {"Hi There!"}) {
    std::string none;
    return Reply(lines, none);
  }

  UserRecord StoredUser(std::string_view name) {
    const testing::DataSetContents users = testing::ReadDataSet(engine, kUsers);
    for (const auto& [recNo, bytes] : users.records) {
      UserRecord u;
      std::copy_n(bytes.begin(), std::min(bytes.size(), u.bytes.size()), u.bytes.begin());
      if (u.Name() == name) return u;
    }
    ADD_FAILURE() << "no user " << name;
    return {};
  }

  // The files of AttachDirectory but the run's own list of copies in
  // progress (the first list made there), which stays for the whole run.
  std::vector<std::string> AttachedFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive.dir.PathOf("WC/ATTACH"))) {
      const std::string name = entry.path().filename().string();
      if (name != kRunList) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // What the run's list says; nullopt when there is none.
  std::optional<std::string> RunList() { return drive.dir.ReadFile(std::string("WC/ATTACH/") + kRunList); }
  static constexpr const char* kRunList = "BF000000.PND";

  std::string Findings(std::string_view name = kBase) { return MessageBaseFindings(engine, name); }

  // Every file call of a post that purges, failing in turn (and, with the
  // journal, also every flush, and each failure also from then on).
  void FailEachFileCallOfAPost(bool journal);
};

TEST_F(MessageWriterTest, APostedReplyIsExactlyWhatTheHostExpects) {
  const MessageStatus before = ReadBack(engine, kBase).status;
  EXPECT_EQ(before.Lowest(), 0);
  EXPECT_EQ(before.Highest(), 0);
  EXPECT_EQ(before.Active(), 0);

  ASSERT_TRUE(Reply({"Hi There!", "", "Your file is attached.", "*EOM*", "not stored"}));

  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  ASSERT_EQ(after.messages.size(), 1u);
  const boardkit::StoredMessage& m = after.messages[0];
  const std::string text = "Hi There!\r\rYour file is attached.\r" + kTrailer;
  EXPECT_EQ(m.text, text);
  EXPECT_EQ(m.storedLength, 247 + text.size());
  ExpectedHeader expected;
  expected.textLength = static_cast<std::uint16_t>(text.size());
  EXPECT_EQ(m.header.bytes, expected.Bytes());

  // The status record, byte for byte: numbers, the host's word kept, the
  // long-record fields.
  const MessageStatus status = after.status;
  EXPECT_EQ(status.bytes, MessageStatus::Make(1, 1, 1, 0x1234).bytes);

  // The six indexes: one entry each where MessageKey gives one, none in 6.
  const testing::DataSetContents base = testing::ReadDataSet(engine, kBase);
  const KeyString number = NumberKey(1);
  const std::vector<std::vector<KeyString>> keys = {{number},
                                                    {PackName("KIM LARK") + number},
                                                    {PackName("JOHN SMITH") + number},
                                                    {PackText("File Request", 19) + number},
                                                    {PackName("JOHN SMITH") + number},
                                                    {}};
  ASSERT_EQ(base.keys.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    std::vector<KeyString> found;
    for (const auto& [key, recNo] : base.keys[k]) {
      found.push_back(key);
      EXPECT_EQ(recNo, m.recNo) << "key " << k + 1;
    }
    EXPECT_EQ(found, keys[k]) << "key " << k + 1;
  }
  EXPECT_EQ(Findings(), "");
}

TEST_F(MessageWriterTest, NumbersFollowTheHighestEverGivenAndSkipTakenOnes) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> present;
    std::uint16_t highestGiven;
    std::optional<std::uint16_t> statusHighest;  // a stale status record
    std::uint16_t posted;
  };
  const Case cases[] = {
      {"empty base", {}, 0, std::nullopt, 1},
      {"after the last", {1, 2, 3}, 0, std::nullopt, 4},
      {"after deleted ones", {1, 2}, 40, std::nullopt, 41},
      {"a stale status is raised first", {1, 2, 3, 4, 5}, 0, 3, 6},
      {"above 32767", {40000}, 0, std::nullopt, 40001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MessageDescription> messages;
    for (std::uint16_t n : c.present) messages.push_back(Message(n));
    WriteBase(messages, c.highestGiven);
    if (c.statusHighest) PutStatusBytes(MessageStatus::Make(1, *c.statusHighest, 3, 0x1234));

    ASSERT_TRUE(Reply());
    const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
    std::vector<std::uint16_t> numbers(c.present);
    numbers.push_back(c.posted);
    EXPECT_EQ(NumbersOf(after), numbers);
    EXPECT_EQ(after.status.Highest(), c.posted);
    EXPECT_EQ(after.status.Active(), numbers.size());
    EXPECT_EQ(Findings(), "");
  }
}

TEST_F(MessageWriterTest, ANumberTakenBehindAStaleStatusIsSkippedNotLost) {
  // The status says 3 while 1..5 are there, and its refresh cannot be
  // written: the number after the stale highest is taken, the next free one
  // is used.
  WriteBase({Message(1), Message(2), Message(3), Message(4), Message(5)});
  PutStatusBytes(MessageStatus::Make(1, 3, 3, 0x1234));
  faults.Fail(FileCall::kWrite, 1, platform::kDosGeneralFailure);
  ASSERT_TRUE(Reply());
  EXPECT_NE(ConsoleText().find("Error writing message status record 1:"), std::string::npos);
  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  EXPECT_EQ(NumbersOf(after), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(after.status.Highest(), 6);
  EXPECT_EQ(Findings(), "");
}

TEST_F(MessageWriterTest, ADamagedStatusRecordIsRewrittenFromTheIndexes) {
  WriteBase({Message(1), Message(2), Message(3)});
  // Numbers behind the indexes, garbage where zeros belong, a broken chain.
  MessageStatus damaged = MessageStatus::Make(7, 2, 99, 0x1234);
  for (std::size_t i = 12; i < 506; ++i) damaged.bytes[i] = 0xEE;
  StoreU16(damaged.bytes, MessageStatus::kUsedLengthAt, 500);
  StoreI32(damaged.bytes, MessageStatus::kNextAt, 77);
  PutStatusBytes(damaged);

  ASSERT_TRUE(Reply());
  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  EXPECT_EQ(NumbersOf(after), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(after.status.bytes, MessageStatus::Make(1, 4, 4, 0x1234).bytes);
  EXPECT_EQ(Findings(), "");
}

// Counts the trees agree with but no base of these records can have: more
// inactive messages than messages, or more messages than records. Neither
// the reader nor the writer goes on with such a base.
TEST_F(MessageWriterTest, ActiveCountsTheBaseCannotHoldAreDamageAndNothingIsWritten) {
  const struct {
    const char* what;
    int key;
    int extraEntries;
  } cases[] = {{"index 6 holds more entries than index 1", 6, 3}, {"index 1 holds more entries than records", 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(drive.dir.PathOf("WC/MSGS"));
    drive.dir.MakeDirectories("WC/MSGS");
    WriteBase({Message(1), Message(2)});
    ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
      for (int i = 0; i < c.extraEntries; ++i) {
        const std::string key = NumberKey(static_cast<std::uint16_t>(100 + i));
        ASSERT_TRUE(isam::AddKey(engine, ds, c.key, 2, AsBytes(key))) << engine.error.code;
      }
    }));
    const std::optional<std::string> data = drive.dir.ReadFile("WC/MSGS/MSG001.DAT");
    const std::optional<std::string> index = drive.dir.ReadFile("WC/MSGS/MSG001.IX");

    std::uint16_t msgNo = 0;
    MessageBuffer message;
    EXPECT_FALSE(FindNextMessageTo(host, "JOHN SMITH", kConference, msgNo, message, true));
    EXPECT_EQ(engine.error.code, isam::code::kRebuildIndex);
    EXPECT_EQ(msgNo, 0);
    EXPECT_FALSE(Reply());
    EXPECT_NE(ConsoleText().find("Error adding message in conference 1 10010\n"), std::string::npos);
    EXPECT_EQ(drive.dir.ReadFile("WC/MSGS/MSG001.DAT"), data);
    EXPECT_EQ(drive.dir.ReadFile("WC/MSGS/MSG001.IX"), index);
  }
}

TEST_F(MessageWriterTest, ABaseWithoutAnyRecordGetsItsStatusRecordFirst) {
  ASSERT_TRUE(isam::CreateDataSet(engine, kBase, kMessageBaseRecordLength, boardkit::MessageBaseKeys()));
  ASSERT_TRUE(Reply());
  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  ASSERT_EQ(NumbersOf(after), (std::vector<std::uint16_t>{1}));
  EXPECT_NE(after.messages[0].recNo, 1);
  EXPECT_EQ(after.status.bytes, MessageStatus::Make(1, 1, 1, 0).bytes);
  EXPECT_EQ(Findings(), "");
}

TEST_F(MessageWriterTest, AFullBaseRefusesThePostAndChangesNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> present;
    std::uint16_t highestGiven;
    std::optional<std::uint16_t> statusHighest;
  };
  const Case cases[] = {
      {"highest 65535, most messages deleted", {5}, 65535, std::nullopt},
      {"message 65535 present, status stale", {5, 65535}, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.ClrScr();
    std::vector<MessageDescription> messages;
    for (std::uint16_t n : c.present) messages.push_back(Message(n));
    WriteBase(messages, c.highestGiven);
    if (c.statusHighest) PutStatusBytes(MessageStatus::Make(5, *c.statusHighest, 2, 0x1234));
    const std::optional<std::string> totals = drive.dir.ReadFile("WC/NODEINFO.DAT");

    EXPECT_FALSE(Reply());
    EXPECT_NE(ConsoleText().find("Unable to save, message database is full.\n"), std::string::npos);
    const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
    EXPECT_EQ(NumbersOf(after), c.present);
    EXPECT_EQ(after.status.Highest(), 65535);
    EXPECT_EQ(drive.dir.ReadFile("WC/NODEINFO.DAT"), totals);
    EXPECT_FALSE(StoredUser("JOHN SMITH").NewMail(kConference));
    EXPECT_EQ(Findings(), "");
  }
}

TEST_F(MessageWriterTest, AtItsMaximumAConferenceLosesItsOldestUnprotectedMessage) {
  struct Case {
    const char* what;
    std::uint16_t maximum;
    std::vector<MessageDescription> messages;
    std::vector<std::uint16_t> after;
    bool copyPurged = false;
  };
  MessageDescription withCopy = Message(2);
  withCopy.attachedName = "OLD.ZIP";
  withCopy.storedAttachmentName = "0000ABCD";
  MessageDescription protectedCopy = withCopy;
  protectedCopy.flags |= kMessageProtected;
  const Case cases[] = {
      {"the lowest without 0080h goes, with its copy",
       3,
       {Message(1, kMessagePosted | kMessageProtected), withCopy, Message(3)},
       {1, 3, 4},
       true},
      {"every message protected: none goes",
       3,
       {Message(1, kMessageProtected), protectedCopy, Message(3, kMessageProtected)},
       {1, 2, 3, 4}},
      {"maximum 0: never purged", 0, {Message(1), Message(2), Message(3)}, {1, 2, 3, 4}},
      {"below the maximum: nothing goes", 4, {Message(1), Message(2), Message(3)}, {1, 2, 3, 4}},
      {"received and inactive messages count",
       3,
       {Message(1, kMessagePosted | kMessageReceived), Message(2, kMessageInactive), Message(3)},
       {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConferences(c.maximum);
    WriteBase(c.messages);
    drive.dir.WriteFile("WC/ATTACH/0000ABCD", "old copy");

    ASSERT_TRUE(Reply());
    EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), c.after);
    EXPECT_EQ(drive.dir.Exists("WC/ATTACH/0000ABCD"), !c.copyPurged);
    EXPECT_EQ(Findings(), "");
  }
}

// The maximum a post keeps to is its own conference's, as CONFDESC.DAT
// says at that post: never one read for another conference or an earlier
// post.
TEST_F(MessageWriterTest, EachPostKeepsToItsConferencesMaximumAsItStandsThen) {
  constexpr std::string_view kOtherBase = "C:\\WC\\MSGS\\MSG002";
  WriteConferences(3);
  WriteBase({Message(1), Message(2), Message(3)});
  WriteBase({Message(1), Message(2), Message(3)}, 0, kOtherBase);
  std::string none;

  ASSERT_TRUE(Reply({"Hi There!"}, none, kConference));
  EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), (std::vector<std::uint16_t>{2, 3, 4})) << "at its maximum of 3";
  ASSERT_TRUE(Reply({"Hi There!"}, none, 2));
  EXPECT_EQ(NumbersOf(ReadBack(engine, kOtherBase)), (std::vector<std::uint16_t>{1, 2, 3, 4})) << "no maximum";

  WriteConferences(0);  // the sysop lifts conference 1's maximum
  ASSERT_TRUE(Reply({"Hi There!"}, none, kConference));
  EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), (std::vector<std::uint16_t>{2, 3, 4, 5}));
  WriteConferences(2);  // and sets it below what the base holds
  ASSERT_TRUE(Reply({"Hi There!"}, none, kConference));
  EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), (std::vector<std::uint16_t>{3, 4, 5, 6})) << "one purged per post";
}

TEST_F(MessageWriterTest, ThePurgeDeletesOnlyPlainNamesInAttachDirectory) {
  struct Case {
    std::string stored;  // the name in the header, as another program wrote it
    std::string file;    // where that name would lead
    bool deleted;
  };
  const Case cases[] = {
      {"0000ABCD", "WC/ATTACH/0000ABCD", true},
      {"COPY.ZIP", "WC/ATTACH/COPY.ZIP", true},
      {"..\\KEEP.ME", "WC/KEEP.ME", false},
      {"C:\\KEEP.ME", "KEEP.ME", false},
      {"SUB\\KEEP.ME", "WC/ATTACH/SUB/KEEP.ME", false},
      {"C:KEEP.ME", "WC/ATTACH/KEEP.ME", false},
  };
  WriteConferences(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    MessageDescription old = Message(1);
    old.attachedName = "FILE.ZIP";
    old.storedAttachmentName = c.stored;
    WriteBase({old, Message(2)});
    drive.dir.WriteFile(c.file, "keep");

    ASSERT_TRUE(Reply());
    EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(drive.dir.Exists(c.file), !c.deleted);
    std::filesystem::remove(drive.dir.PathOf(c.file));
  }
}

TEST_F(MessageWriterTest, ThePurgePassesOverARecordWhoseHeaderIsNotItsEntry) {
  // Message 1's record claims the number 9; deleting the entries its header
  // gives would take message 9's entry.
  WriteConferences(4);
  WriteBase({Message(1), Message(2), Message(3), Message(9)});
  isam::RecordRef first = 0;
  for (const boardkit::StoredMessage& m : ReadBack(engine, kBase).messages) {
    if (m.header.Number() == 1) first = m.recNo;
  }
  ASSERT_TRUE(WithOpenBase(engine, kBase, [&](isam::DataSet* ds) {
    varrec::LongRecordStore store(engine);
    MessageHeader header = boardkit::MakeMessageHeader(Message(1));
    header.SetNumber(9);
    ASSERT_TRUE(varrec::UpdateLongRecord(store, ds, first, ComposeMessage(header, Message(1).text)));
  }));

  ASSERT_TRUE(Reply());
  std::vector<std::uint16_t> keyNumbers;
  const testing::DataSetContents base = testing::ReadDataSet(engine, kBase);
  for (const auto& [key, recNo] : base.keys[0]) keyNumbers.push_back(KeyNumber(key));
  EXPECT_EQ(keyNumbers, (std::vector<std::uint16_t>{1, 3, 9, 10}));
}

TEST_F(MessageWriterTest, AReplyWithAFileCarriesACopyInAttachDirectory) {
  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ASSERT_TRUE(Reply({"Here it is."}, attachPath));

  const std::vector<std::string> copies = AttachedFiles();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(RunList(), "") << "the run's list names nothing once the reply is stored";
  EXPECT_EQ(attachPath, "C:\\WC\\ATTACH\\" + copies[0]);
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/" + copies[0]), FileContents());

  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  ASSERT_EQ(after.messages.size(), 1u);
  ExpectedHeader expected;
  expected.textLength = static_cast<std::uint16_t>(after.messages[0].text.size());
  expected.attached = "TOOLS.ZIP";
  expected.stored = copies[0];
  EXPECT_EQ(after.messages[0].header.bytes, expected.Bytes());
}

TEST_F(MessageWriterTest, AReplyWhoseCopyCannotBeMadeIsNotPosted) {
  struct Case {
    const char* what;
    std::string attachDirectory;
    std::string file;
    std::function<void()> fault;
  };
  const Case cases[] = {
      {"AttachDirectory missing", "C:\\WC\\NOWHERE\\", "C:\\WC\\FILES\\TOOLS.ZIP", [] {}},
      {"AttachDirectory not configured", "", "C:\\WC\\FILES\\TOOLS.ZIP", [] {}},
      {"AttachDirectory full", "C:\\WC\\ATTACH\\", "C:\\WC\\FILES\\TOOLS.ZIP", [this] { faults.FillDisk(1, 10); }},
      {"the file is gone", "C:\\WC\\ATTACH\\", "C:\\WC\\FILES\\GONE.ZIP", [] {}},
      {"the list of copies in progress cannot be written", "C:\\WC\\ATTACH\\", "C:\\WC\\FILES\\TOOLS.ZIP",
       [this] { faults.Fail(platform::FileCall::kWrite, 1, platform::kDosAccessDenied); }},
  };
  const std::optional<std::string> totals = drive.dir.ReadFile("WC/NODEINFO.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.attachDirectory = c.attachDirectory;
    faults.Reset();
    c.fault();
    std::string attachPath = c.file;
    ReplyFailure failure = ReplyFailure::kNone;
    EXPECT_FALSE(PostTextReply(host, kConference, kCaller, kSysop, "File Request", true,
                               std::vector<std::string>{"Your file is attached."}, attachPath, kTag, &failure));
    EXPECT_EQ(failure, ReplyFailure::kAttachment);
    faults.Reset();
    EXPECT_EQ(attachPath, c.file);
    EXPECT_TRUE(AttachedFiles().empty());
    EXPECT_EQ(RunList().value_or(""), "");
    EXPECT_TRUE(ReadBack(engine, kBase).messages.empty());
    EXPECT_EQ(Findings(), "");
    EXPECT_EQ(drive.dir.ReadFile("WC/NODEINFO.DAT"), totals);
    EXPECT_FALSE(StoredUser("JOHN SMITH").NewMail(kConference));
  }
}

TEST_F(MessageWriterTest, APostThatFailsTakesItsCopyBackOut) {
  // A base that cannot be opened: the copy made for it must not stay.
  std::filesystem::remove(drive.dir.PathOf("WC/MSGS/MSG001.IX"));
  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ReplyFailure failure = ReplyFailure::kNone;
  EXPECT_FALSE(PostTextReply(host, kConference, kCaller, kSysop, "File Request", true,
                             std::vector<std::string>{"Your file is attached."}, attachPath, kTag, &failure));
  EXPECT_EQ(failure, ReplyFailure::kMessage);
  EXPECT_EQ(attachPath, "C:\\WC\\FILES\\TOOLS.ZIP");
  EXPECT_TRUE(AttachedFiles().empty());
  EXPECT_EQ(RunList().value_or(""), "");
}

// A run cut off between a copy and its post leaves its list of copies in
// progress; the next run deletes each listed copy that is not settled and
// that no message names, then the list. A list whose run is still going
// (its lock held), or that is not a list as a run writes it, is left, and
// a listed name that is not a plain file name is never followed.
TEST_F(MessageWriterTest, TheCopiesOfARunCutOffAreDeletedWhenNoMessageNamesThem) {
  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ASSERT_TRUE(Reply({"Here it is."}, attachPath));
  const std::vector<std::string> named = AttachedFiles();
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(RunList(), "") << "the list names nothing once the reply's copy is settled";

  for (const char* copy : {"ORPHAN01.CPY", "SETTLED1.CPY", "LIVE0001.CPY", "KEPT0001.CPY"}) {
    drive.dir.WriteFile(std::string("WC/ATTACH/") + copy, "copy");
  }
  drive.dir.WriteFile("WC/ESCAPE.CPY", "not a copy");
  // The run cut off: its reply's copy was stored (named), one was not.
  drive.dir.WriteFile("WC/ATTACH/BF000007.PND", "C 1 ORPHAN01.CPY\r\nC 1 " + named[0] +
                                                    "\r\nC 1 SETTLED1.CPY\r\nS SETTLED1.CPY\r\nC 1 ..\\ESCAPE.CPY\r\n");
  // Not a list as a run writes it: nothing of it is followed.
  drive.dir.WriteFile("WC/ATTACH/BF000009.PND", "C 1 KEPT0001.CPY\r\nX what is this\r\n");
  // Another run still making its copy (the first run's list, empty, is
  // still there: that run goes on too).
  auto live = std::make_unique<CopiesInProgress>(faults);
  ASSERT_TRUE(live->Ready("C:\\WC\\ATTACH\\"));
  ASSERT_TRUE(live->Started(kConference, "LIVE0001.CPY"));
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/BF000001.PND"), "C 1 LIVE0001.CPY\r\n");

  ClearAbandonedCopies(host);
  std::vector<std::string> left = {named[0],       "BF000001.PND", "BF000009.PND",
                                   "KEPT0001.CPY", "LIVE0001.CPY", "SETTLED1.CPY"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(AttachedFiles(), left);
  EXPECT_TRUE(drive.dir.ReadFile("WC/ESCAPE.CPY").has_value());

  // The run still going settles its copy: its list names nothing, and goes
  // when that run ends.
  live->Settled("LIVE0001.CPY");
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/BF000001.PND"), "");
  live.reset();
  EXPECT_FALSE(drive.dir.ReadFile("WC/ATTACH/BF000001.PND").has_value());
}

// The list names a copy before the copy exists, so that a run killed the
// instant after the create leaves a copy the next run finds. A candidate
// that turns out to be someone else's file is settled before the next
// candidate, and a later run leaves that file alone.
TEST_F(MessageWriterTest, TheListNamesEachCopyBeforeItIsCreated) {
  CreateWatchingFileSystem watching(faults);
  platform::Platform watched{watching, clock, console, drive.environment, heap, breakFlag, expandedMemory};
  isam::Engine watchedEngine{watched};
  HostContext run{watched, watchedEngine};
  run.homePath = host.homePath;
  run.usersDirectory = host.usersDirectory;
  run.nodeDirectory = host.nodeDirectory;
  run.attachDirectory = host.attachDirectory;
  std::vector<std::string> candidates;
  std::string listAtLastCreate;
  watching.beforeCreate = [&](std::string_view path) {
    const std::string name(path.substr(path.find_last_of('\\') + 1));
    candidates.push_back(name);
    EXPECT_FALSE(drive.dir.ReadFile("WC/ATTACH/" + name).has_value()) << name << " exists before its create";
    listAtLastCreate = drive.dir.ReadFile("WC/ATTACH/BF000000.PND").value_or("");
    EXPECT_TRUE(listAtLastCreate.ends_with("C 1 " + name + "\r\n")) << name << ": " << listAtLastCreate;
  };
  watching.takeFirst = true;

  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ASSERT_TRUE(PostTextReply(run, kConference, kCaller, kSysop, "File Request", true,
                            std::vector<std::string>{"Here it is."}, attachPath, kTag));
  ASSERT_EQ(candidates.size(), 2u) << "the first candidate was someone else's";
  const std::string& taken = candidates[0];
  const std::string& copy = candidates[1];
  EXPECT_EQ(listAtLastCreate, "C 1 " + taken + "\r\nS " + taken + "\r\nC 1 " + copy + "\r\n");
  EXPECT_EQ(attachPath, "C:\\WC\\ATTACH\\" + copy);
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/" + copy), FileContents());
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/" + taken), "") << "the other file is left as it was";
  EXPECT_EQ(RunList(), "") << "the list names nothing with the copy settled";

  // The list as a kill right after the create leaves it: the next run keeps
  // the other's file and the copy its message names, and deletes the list.
  drive.dir.WriteFile("WC/ATTACH/BF000004.PND", listAtLastCreate);
  ClearAbandonedCopies(host);
  std::vector<std::string> left = {taken, copy};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(AttachedFiles(), left);
}

// A run makes its list once and keeps it, locked, from reply to reply; the
// list names only the copy under way and nothing between replies. A run
// killed between two replies leaves that empty list, which the next run
// deletes without touching a copy; a run that ends deletes its own.
TEST_F(MessageWriterTest, ARunKeepsOneListForAllItsCopiesAndNothingIsListedBetweenReplies) {
  CreateWatchingFileSystem watching(faults);
  platform::Platform watched{watching, clock, console, drive.environment, heap, breakFlag, expandedMemory};
  isam::Engine watchedEngine{watched};
  auto run = std::make_unique<HostContext>(watched, watchedEngine);
  run->homePath = host.homePath;
  run->usersDirectory = host.usersDirectory;
  run->nodeDirectory = host.nodeDirectory;
  run->attachDirectory = host.attachDirectory;
  std::vector<std::string> listsAtCreates;
  watching.beforeCreate = [&](std::string_view) {
    listsAtCreates.push_back(drive.dir.ReadFile("WC/ATTACH/BF000000.PND").value_or("(none)"));
  };

  std::vector<std::string> copies;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
    ASSERT_TRUE(PostTextReply(*run, kConference, kCaller, kSysop, "File Request", true,
                              std::vector<std::string>{"Here it is."}, attachPath, kTag));
    copies.push_back(attachPath.substr(attachPath.find_last_of('\\') + 1));
    EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/BF000000.PND"), "");
    // Still held: another run's clearing leaves it.
    ClearAbandonedCopies(host);
    EXPECT_TRUE(drive.dir.Exists("WC/ATTACH/BF000000.PND"));
  }
  EXPECT_EQ(watching.listsCreated, 1);
  ASSERT_EQ(listsAtCreates.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listsAtCreates[i], "C 1 " + copies[i] + "\r\n") << i;

  // What a kill between two replies leaves: the next run deletes the list,
  // and every copy stays with its message.
  drive.dir.WriteFile("WC/ATTACH/BF000005.PND", "");
  ClearAbandonedCopies(host);
  EXPECT_FALSE(drive.dir.Exists("WC/ATTACH/BF000005.PND"));
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(AttachedFiles(), copies);

  // A list removed by hand while idle is made again for the next copy, so
  // that its line lands where a later run looks.
  std::filesystem::remove(drive.dir.PathOf("WC/ATTACH/BF000000.PND"));
  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ASSERT_TRUE(PostTextReply(*run, kConference, kCaller, kSysop, "File Request", true,
                            std::vector<std::string>{"Here it is."}, attachPath, kTag));
  copies.push_back(attachPath.substr(attachPath.find_last_of('\\') + 1));
  EXPECT_EQ(watching.listsCreated, 2);
  EXPECT_EQ(listsAtCreates.back(), "C 1 " + copies.back() + "\r\n");
  std::sort(copies.begin(), copies.end());

  run.reset();
  EXPECT_FALSE(drive.dir.Exists("WC/ATTACH/BF000000.PND")) << "the run's list goes when it ends";
  EXPECT_EQ(AttachedFiles(), copies);
}

// A run that ends while a copy is unsettled (its post's outcome unknown)
// leaves its list, so that the next run looks whether a message names the
// copy; a run whose copies all settled leaves nothing behind.
TEST_F(MessageWriterTest, ARunEndingWithACopyUnsettledLeavesItsListForTheNextRun) {
  drive.dir.WriteFile("WC/ATTACH/UNSURE01.CPY", "copy");
  drive.dir.WriteFile("WC/ATTACH/STORED01.CPY", "copy");
  {
    CopiesInProgress ending(faults);
    ASSERT_TRUE(ending.Ready("C:\\WC\\ATTACH\\"));
    ASSERT_TRUE(ending.Started(kConference, "STORED01.CPY"));
    ASSERT_TRUE(ending.Started(kConference, "UNSURE01.CPY"));
    ending.Settled("STORED01.CPY");
  }
  EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/BF000000.PND"), "C 1 STORED01.CPY\r\nC 1 UNSURE01.CPY\r\nS STORED01.CPY\r\n");
  {
    CopiesInProgress settled(faults);
    ASSERT_TRUE(settled.Ready("C:\\WC\\ATTACH\\"));
    ASSERT_TRUE(settled.Started(kConference, "STORED01.CPY"));
    EXPECT_TRUE(drive.dir.ReadFile("WC/ATTACH/BF000001.PND").has_value()) << "the list in use is another";
    settled.Settled("STORED01.CPY");
  }
  EXPECT_FALSE(drive.dir.ReadFile("WC/ATTACH/BF000001.PND").has_value());

  // No message names the unsure copy: the next run deletes it and the list.
  ClearAbandonedCopies(host);
  EXPECT_EQ(AttachedFiles(), std::vector<std::string>{"STORED01.CPY"});
}

TEST_F(MessageWriterTest, ADataSetOfAnotherRecordLengthIsNoMessageBaseToWrite) {
  ASSERT_TRUE(isam::CreateDataSet(engine, kBase, 256, boardkit::MessageBaseKeys()));
  const std::optional<std::string> data = drive.dir.ReadFile("WC/MSGS/MSG001.DAT");
  EXPECT_FALSE(Reply());
  EXPECT_NE(ConsoleText().find("Error adding message in conference 1 10010\n"), std::string::npos);
  EXPECT_EQ(drive.dir.ReadFile("WC/MSGS/MSG001.DAT"), data);
}

TEST_F(MessageWriterTest, ATemplateOf200LinesBecomesMessagesOf147And53LinesEachWithItsCopy) {
  std::string work;
  for (int i = 1; i <= 200; ++i) work += "template line " + std::to_string(i) + "\r\n";
  drive.dir.WriteFile("WC/WORK.TXT", work);
  std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
  ASSERT_TRUE(
      PostFileReply(host, kConference, kCaller, kSysop, "File Request", true, "C:\\WC\\WORK.TXT", attachPath, kTag));

  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  ASSERT_EQ(NumbersOf(after), (std::vector<std::uint16_t>{1, 2}));
  const std::size_t lines[] = {147, 53};
  const int first[] = {1, 148};
  std::vector<std::string> stored;
  for (std::size_t p = 0; p < 2; ++p) {
    const std::string& text = after.messages[p].text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')), lines[p] + 2);
    EXPECT_TRUE(text.starts_with("template line " + std::to_string(first[p]) + "\r"));
    EXPECT_TRUE(
        text.ends_with("template line " + std::to_string(first[p] + static_cast<int>(lines[p]) - 1) + "\r" + kTrailer));
    EXPECT_EQ(after.messages[p].header.AttachedName(), "TOOLS.ZIP");
    stored.push_back(after.messages[p].header.StoredAttachmentName());
  }
  // Each part has a copy of its own, of the whole file.
  EXPECT_EQ(AttachedFiles(),
            (std::vector<std::string>{std::min(stored[0], stored[1]), std::max(stored[0], stored[1])}));
  for (const std::string& name : stored) EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/" + name), FileContents());
  EXPECT_EQ(attachPath, "C:\\WC\\ATTACH\\" + stored[1]);
  EXPECT_EQ(Findings(), "");
}

TEST_F(MessageWriterTest, AFileReplyWithoutItsTextPostsNothing) {
  drive.dir.MakeDirectories("WC/DIR.TXT");
  for (const char* textFile : {"C:\\WC\\NONE.TXT", "C:\\WC\\DIR.TXT"}) {
    SCOPED_TRACE(textFile);
    std::string attachPath;
    ReplyFailure failure = ReplyFailure::kNone;
    EXPECT_FALSE(
        PostFileReply(host, kConference, kCaller, kSysop, "File Request", true, textFile, attachPath, kTag, &failure));
    EXPECT_EQ(failure, ReplyFailure::kMessage);
    EXPECT_TRUE(ReadBack(engine, kBase).messages.empty());
  }
}

TEST_F(MessageWriterTest, APostCountsInNodeInfoAndFlagsTheAddresseesNewMail) {
  const UserRecord before = StoredUser("JOHN SMITH");
  const UserRecord other = StoredUser("MARY JONES");
  const std::string totals = *drive.dir.ReadFile("WC/NODEINFO.DAT");

  ASSERT_TRUE(Reply());
  const std::string counted = *drive.dir.ReadFile("WC/NODEINFO.DAT");
  ASSERT_EQ(counted.size(), totals.size());
  const ConstBytes bytes = AsBytes(counted);
  EXPECT_EQ(LoadI32(bytes, 51), 4322);
  EXPECT_EQ(LoadU16(bytes, 57), 0);  // the word wraps
  for (std::size_t i = 0; i < counted.size(); ++i) {
    if ((i >= 51 && i < 55) || i == 57 || i == 58) continue;
    EXPECT_EQ(counted[i], totals[i]) << "offset " << i;
  }

  // The flag word of conference 1 (offset 874) has 0200h; nothing else changed.
  UserRecord expected = before;
  StoreU16(expected.bytes, 874, static_cast<std::uint16_t>(LoadU16(before.bytes, 874) | 0x0200));
  EXPECT_EQ(StoredUser("JOHN SMITH").bytes, expected.bytes);
  EXPECT_EQ(StoredUser("MARY JONES").bytes, other.bytes);

  ASSERT_TRUE(Reply());
  EXPECT_EQ(LoadI32(AsBytes(*drive.dir.ReadFile("WC/NODEINFO.DAT")), 51), 4323);
  EXPECT_EQ(LoadU16(AsBytes(*drive.dir.ReadFile("WC/NODEINFO.DAT")), 57), 1);
}

TEST_F(MessageWriterTest, Conference1000StoresTheUserRecordUnchanged) {
  WriteConferences(0, 1000);
  WriteBase({}, 0, "C:\\WC\\MSGS\\MSG1000");
  const UserRecord before = StoredUser("JOHN SMITH");
  std::string none;
  ASSERT_TRUE(Reply({"Hi"}, none, 1000));
  EXPECT_EQ(NumbersOf(ReadBack(engine, "C:\\WC\\MSGS\\MSG1000")), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(StoredUser("JOHN SMITH").bytes, before.bytes);
}

TEST_F(MessageWriterTest, WithoutNodeInfoOrTheUserTheReplyIsStillPosted) {
  std::filesystem::remove(drive.dir.PathOf("WC/NODEINFO.DAT"));
  std::string none;
  ASSERT_TRUE(PostTextReply(host, kConference, "Nobody Here", kSysop, "File Request", true,
                            std::vector<std::string>{"Hi"}, none, kTag));
  EXPECT_NE(ConsoleText().find("Cannot open C:\\WC\\NODEINFO.DAT"), std::string::npos);
  EXPECT_FALSE(drive.dir.Exists("WC/NODEINFO.DAT"));
  EXPECT_EQ(NumbersOf(ReadBack(engine, kBase)), (std::vector<std::uint16_t>{1}));
}

TEST_F(MessageWriterTest, AConferenceWithoutItsDescriptionIsNeverPosted) {
  // The base's name comes from CONFDESC.DAT; conference 7 has no record.
  std::string none;
  EXPECT_FALSE(Reply({"Hi"}, none, 7));
  EXPECT_NE(ConsoleText().find("Cannot open C:\\WC\\CONFDESC.DAT"), std::string::npos);
}

TEST_F(MessageWriterTest, HundredsOfRepliesKeepTheBaseAndItsCopiesInStep) {
  WriteConferences(100);
  WriteBase({Message(1, kMessagePosted | kMessageProtected), Message(2)});
  for (int i = 0; i < 300; ++i) {
    std::string attachPath = i % 3 == 0 ? "C:\\WC\\FILES\\TOOLS.ZIP" : "";
    ASSERT_TRUE(Reply({"Reply " + std::to_string(i), "", "Thanks,", "Sysop"}, attachPath)) << i;
  }
  const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
  ASSERT_EQ(after.messages.size(), 100u);
  EXPECT_EQ(after.messages.front().header.Number(), 1);  // protected
  EXPECT_EQ(after.messages[1].header.Number(), 204);
  EXPECT_EQ(after.status.bytes, MessageStatus::Make(1, 302, 100, 0x1234).bytes);
  // Exactly the copies of the messages still there are left.
  std::vector<std::string> referenced;
  for (const boardkit::StoredMessage& m : after.messages) {
    if (!m.header.StoredAttachmentName().empty()) referenced.push_back(m.header.StoredAttachmentName());
  }
  std::sort(referenced.begin(), referenced.end());
  EXPECT_EQ(AttachedFiles(), referenced);
  EXPECT_EQ(RunList(), "") << "the list does not grow from reply to reply";
  EXPECT_EQ(LoadI32(AsBytes(*drive.dir.ReadFile("WC/NODEINFO.DAT")), 51), 4321 + 300);
  EXPECT_EQ(Findings(), "");
}

// The host-level findings of the base other than those of its status record,
// which a failed refresh may leave behind until the next post refreshes it.
std::string IndexFindings(const std::string& findings) {
  std::string kept;
  std::size_t at = 0;
  while (at < findings.size()) {
    const std::size_t end = findings.find('\n', at);
    const std::string line = findings.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (!line.starts_with("status record:")) kept += line;
    at = end == std::string::npos ? findings.size() : end + 1;
  }
  return kept;
}

// Every file call of a post that purges, failing in turn: the post happens
// whole or not at all, no index entry is left without its message or its
// message without an entry, no new copy stays without its message, and the
// next post leaves a base without any finding. A write cut short without a
// journal leaves the engine's own mark (10010: the indexes must be rebuilt),
// which must not be hidden.
TEST_F(MessageWriterTest, AFailingFileCallNeverLeavesAHalfPostedMessage) { FailEachFileCallOfAPost(false); }

// With crash protection every failed change is rolled back from its
// journal: the same post, and never an index to rebuild, whatever call
// fails (flushes included); failing from then on, every index stays sound.
TEST_F(MessageWriterTest, WithCrashProtectionAFailingFileCallNeverLeavesAnIndexToRebuild) {
  host.makeWildConfig.SetCrashProtection(MakeWildConfig::kJournalProtection);
  FailEachFileCallOfAPost(true);
}

// A base's records and entries, each message's copy name made the same
// (every post makes a copy of a new name).
testing::DataSetContents WithoutCopyNames(testing::DataSetContents contents) {
  for (auto& [ref, bytes] : contents.records) {
    MessageHeader header = MessageHeader::From(bytes);
    // Every copy's name has 8 characters.
    if (!header.StoredAttachmentName().empty()) header.SetStoredAttachmentName("COPYNAME");
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
  }
  return contents;
}

bool SameBase(const testing::DataSetContents& a, const testing::DataSetContents& b) {
  return a.keys == b.keys && a.records == b.records;
}

void MessageWriterTest::FailEachFileCallOfAPost(bool journal) {
  const FileCall kinds[] = {FileCall::kOpen, FileCall::kRead, FileCall::kWrite, FileCall::kFlush};
  // With crash protection the post is kept or undone whole, the purge it
  // makes included: the base is exactly as before or as after it. A purge
  // that could not read the message it would take, or the conference's
  // maximum, is passed over: the post then goes in whole without it.
  std::uint16_t maximum = 3;
  const auto setUp = [&] {
    WriteConferences(maximum);
    MessageDescription withCopy = Message(1);
    withCopy.storedAttachmentName = "0000ABCD";
    WriteBase({withCopy, Message(2), Message(3)});
    // The run before has ended.
    host.copiesInProgress.End();
    for (const auto& entry : std::filesystem::directory_iterator(drive.dir.PathOf("WC/ATTACH"))) {
      std::filesystem::remove(entry.path());
    }
    drive.dir.WriteFile("WC/ATTACH/0000ABCD", "old copy");
    console.ClrScr();
  };
  setUp();
  const testing::DataSetContents beforePost = WithoutCopyNames(testing::ReadDataSet(engine, kBase));
  {
    std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
    ASSERT_TRUE(Reply({"Your file"}, attachPath));
  }
  const testing::DataSetContents afterPost = WithoutCopyNames(testing::ReadDataSet(engine, kBase));
  ASSERT_FALSE(SameBase(beforePost, afterPost));
  maximum = 0;
  setUp();
  {
    std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
    ASSERT_TRUE(Reply({"Your file"}, attachPath));
  }
  const testing::DataSetContents withoutPurge = WithoutCopyNames(testing::ReadDataSet(engine, kBase));
  maximum = 3;
  int runs = 0;
  for (const FileCall kind : kinds) {
    for (const platform::Repeat repeat : {platform::Repeat::kOnce, platform::Repeat::kFromThenOn}) {
      if (!journal && (kind == FileCall::kFlush || repeat == platform::Repeat::kFromThenOn)) continue;
      bool posted = false;
      const std::uint32_t faulted = test::RunFaultLoop(
          faults, setUp, [&](std::uint32_t n) { faults.Fail(kind, n, platform::kDosGeneralFailure, repeat); },
          [&](std::uint32_t) {
            std::string attachPath = "C:\\WC\\FILES\\TOOLS.ZIP";
            posted = Reply({"Your file"}, attachPath);
          },
          [&](std::uint32_t n, bool) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n) +
                         (repeat == platform::Repeat::kOnce ? " once" : " from then on"));
            if (journal) {
              const testing::DataSetContents now = WithoutCopyNames(testing::ReadDataSet(engine, kBase));
              EXPECT_EQ(now.findings, "");
              const bool stored = SameBase(now, afterPost) || SameBase(now, withoutPurge);
              EXPECT_TRUE(posted ? stored : stored || SameBase(now, beforePost))
                  << "posted " << posted << ", " << now.records.size() << " messages: " << ConsoleText();
              // The purged message's copy goes only with the purge.
              const bool firstKept = std::any_of(now.records.begin(), now.records.end(), [](const auto& record) {
                return MessageHeader::From(record.second).Number() == 1;
              });
              EXPECT_EQ(drive.dir.Exists("WC/ATTACH/0000ABCD"), firstKept);
            }
            if (repeat == platform::Repeat::kFromThenOn) {
              // The post cannot undo its own earlier steps once every call
              // fails; the journal still undoes the step that failed, so
              // every index stays sound.
              std::string integrity;
              EXPECT_TRUE(WithOpenBase(
                  engine, kBase, [&](isam::DataSet* ds) { integrity = isam::CheckIntegrity(engine, *ds).Text(); }));
              EXPECT_EQ(integrity, "");
              return;
            }
            const std::string findings = Findings();
            if (!journal && kind == FileCall::kWrite && findings.find(": 10010") != std::string::npos) return;
            EXPECT_EQ(IndexFindings(findings), "");
            const boardkit::MessageBaseContents after = ReadBack(engine, kBase);
            std::vector<std::string> referenced;
            bool newMessage = false;
            for (const boardkit::StoredMessage& m : after.messages) {
              if (m.header.Number() == 4) newMessage = true;
              if (!m.header.StoredAttachmentName().empty()) referenced.push_back(m.header.StoredAttachmentName());
            }
            // A message added whose base then could not be closed cleanly is
            // not reported as posted: nobody may count on it. It keeps its copy.
            if (newMessage && !posted) {
              EXPECT_NE(ConsoleText().find(kEngineStopForcedText), std::string::npos) << ConsoleText();
            } else {
              EXPECT_EQ(newMessage, posted);
            }
            std::sort(referenced.begin(), referenced.end());
            for (const std::string& name : AttachedFiles()) {
              // A list of copies whose deletion failed is an ended run's: the
              // next run clears it.
              if (name == "0000ABCD" || IsCopiesListName(name)) continue;
              EXPECT_TRUE(std::binary_search(referenced.begin(), referenced.end(), name)) << name;
            }
            EXPECT_TRUE(Reply());
            EXPECT_EQ(Findings(), "");
          });
      EXPECT_LT(faulted, 999u);
      runs += static_cast<int>(faulted);
    }
  }
  std::printf("[ post ] %d runs with a fault%s\n", runs, journal ? ", each before or after" : "");
}

}  // namespace
}  // namespace bf::host
