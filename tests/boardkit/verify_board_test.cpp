// VerifyBoard on boards as the engine writes them, on boards laid out by
// another program's choices, and on boards damaged one way at a time.
#include "boardkit/verify_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "boardkit/file_database_writer.h"
#include "boardkit/generated_board.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/sample_board.h"
#include "boardkit/user_database_writer.h"
#include "host/message_header.h"
#include "host/user_database.h"
#include "isam/engine_api.h"
#include "isam/lock_mode.h"
#include "platform/bytes.h"
#include "support/board_fixture.h"
#include "support/hand_laid_board.h"

namespace bf::boardkit {
namespace {

using testing::BoardFixture;

const GeneratedBoardSize kThousand{1000, 200, 500};

class VerifyBoardTest : public BoardFixture {
 protected:
  // Every record of the board's data sets reads back as the description
  // made it.
  void ExpectReadsBackWhole(const BoardDescription& board) {
    const BoardFiles files = Files();
    std::vector<StoredUser> users;
    ASSERT_TRUE(ReadUserDatabase(engine, files.UserDatabaseName(), users)) << engine.error.code;
    std::map<std::string, host::UserRecord> usersByName;
    for (const StoredUser& u : users) usersByName.emplace(u.record.Name(), u.record);
    ASSERT_EQ(usersByName.size(), board.users.size());
    for (const UserDescription& d : board.users) {
      ASSERT_TRUE(usersByName.contains(d.name)) << d.name;
      EXPECT_EQ(usersByName.at(d.name).bytes, MakeUserRecord(d).bytes) << d.name;
    }

    std::vector<StoredFile> stored;
    ASSERT_TRUE(ReadFileDatabase(engine, files.FileDatabaseName(), stored)) << engine.error.code;
    std::map<std::string, std::vector<std::uint8_t>> filesByName;
    for (const StoredFile& f : stored) filesByName.emplace(f.record.Name(), f.record.bytes);
    ASSERT_EQ(filesByName.size(), board.files.size());
    for (const FileDescription& d : board.files) {
      EXPECT_EQ(filesByName[d.name], MakeFileRecord(d, board.fileRecordLength).bytes) << d.name;
    }

    for (const auto& [conference, base] : board.messageBases) {
      MessageBaseContents contents;
      ASSERT_TRUE(ReadMessageBase(engine, files.MessageBaseName(conference), contents)) << engine.error.code;
      ASSERT_EQ(contents.messages.size(), base.messages.size());
      for (std::size_t i = 0; i < base.messages.size(); ++i) {
        const MessageDescription& d = base.messages[i];
        const StoredMessage& m = contents.messages[i];
        EXPECT_EQ(m.header.bytes, MakeMessageHeader(d).bytes) << "message " << d.number;
        EXPECT_EQ(m.text, d.text) << "message " << d.number;
      }
    }
  }
};

TEST_F(VerifyBoardTest, AGeneratedBoardAsTheEngineWritesItIsSoundAndWhole) {
  const BoardDescription board = GeneratedBoard(kThousand);
  Create(board);
  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);
  const std::vector<std::string> checked = {"C:\\WC\\USERS\\ALLUSERS: 200 users", "C:\\WC\\FILES\\ALLFILES: 500 files",
                                            "C:\\WC\\MSGS\\MSG000: 1000 messages"};
  EXPECT_EQ(v.checked, checked);
  ExpectReadsBackWhole(board);
}

// Pages of any fill from 31 to 62, numbered in any order, free pages and
// free records, and whatever bytes the formats leave uninterpreted: another
// program's valid board passes, reads back whole, and the host finds its
// users.
TEST_F(VerifyBoardTest, ABoardLaidOutByAnotherProgramIsSoundAndWhole) {
  const BoardDescription board = GeneratedBoard(kThousand);
  Create(board);
  for (const std::uint32_t seed : {20240303U, 7U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Trees of several levels, so that inner pages are laid out too.
    EXPECT_GE(testing::HandLayDataSets(board, t.drive.dir, random), 2);
    const BoardVerification v = Verify();
    EXPECT_TRUE(v.Clean()) << Lines(v);
    ExpectReadsBackWhole(board);
    host::HostContext& h = Host();
    for (const UserDescription& d : board.users) {
      host::UserRecord user;
      EXPECT_TRUE(host::LoadUser(h, d.name, user)) << d.name;
    }
  }
}

TEST_F(VerifyBoardTest, TheSampleBoardIsSound) {
  Create(SampleBoard());
  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);
  EXPECT_EQ(v.checked.size(), 5U);
}

// A networked board that its nodes have used (each data set's .DIA file
// holds the nodes' slot area), one of its data sets still open on a node,
// is checked as a node of its own: sound, every data set read.
TEST_F(VerifyBoardTest, ANetworkedBoardInUseByItsNodesIsSound) {
  BoardDescription board = SampleBoard();
  board.flat.config.networkType = isam::kDosLocking;
  Create(board);
  ASSERT_TRUE(host::UpdateUser(Host(), board.users.front().name, [](host::UserRecord&) {}));
  ASSERT_GT(t.drive.dir.ReadFile("WC/USERS/ALLUSERS.DIA").value_or("").size(), 1U) << "a slot area";
  isam::Engine node(services);
  isam::EngineInit(node, isam::kDosLocking, isam::kMinimalCache, 0);
  isam::DataSet* open = nullptr;
  ASSERT_TRUE(isam::OpenDataSet(node, open, Files().MessageBaseName(1), {.network = true}));

  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);
  EXPECT_EQ(v.checked.size(), 5U);
  isam::EngineDone(node);
}

// A board its nodes share: each data set a node has opened holds the slot
// area in its .DIA file, one no node has opened yet none; both are read.
TEST_F(VerifyBoardTest, ASharedBoardIsReadAsItsNodesOpenIt) {
  BoardDescription board = GeneratedBoard({100, 20, 50});
  board.flat.config.networkType = 2;
  Create(board);
  const BoardFiles files = Files();
  for (const std::string& name : {files.UserDatabaseName(), files.MessageBaseName(0)}) {
    isam::DataSet* ds = nullptr;
    isam::EngineInit(engine, 2, isam::kMinimalCache, 0);
    EXPECT_TRUE(isam::OpenDataSet(engine, ds, name, {.network = true})) << name << " " << engine.error.code;
    EXPECT_TRUE(isam::EngineDone(engine));
  }
  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);
  EXPECT_EQ(v.checked.size(), 3U) << Lines(v);
}

using DamagedBoardTest = BoardFixture;

// Byte surgery on a board's files, given by their paths below C:\.
struct Surgery {
  const test::TempDir& dir;
  std::vector<std::uint8_t> Read(std::string_view below) const {
    const std::string bytes = dir.ReadFile(below).value_or("");
    return {bytes.begin(), bytes.end()};
  }
  void Write(std::string_view below, const std::vector<std::uint8_t>& bytes) const {
    dir.WriteFile(below, std::string(bytes.begin(), bytes.end()));
  }
  void Remove(std::string_view below) const { std::remove(dir.PathOf(below).c_str()); }
};

// The offset of the root page of key k in an IndexFile.
std::size_t RootPage(ConstBytes index, const std::vector<int>& keyLengths, int k) {
  std::size_t groupSize = 0;
  std::size_t keyOffset = 0;
  for (std::size_t i = 0; i < keyLengths.size(); ++i) {
    const std::size_t pageSize = 6 + 62 * (static_cast<std::size_t>(keyLengths[i]) + 9);
    if (static_cast<int>(i) < k - 1) keyOffset += pageSize;
    groupSize += pageSize;
  }
  const auto root = static_cast<std::size_t>(LoadI32(index, keyOffset + 16));
  return root * groupSize + keyOffset;
}

struct Damage {
  std::string what;
  std::function<void(const Surgery&)> apply;
  std::string where;    // the data set or file the finding names
  std::string finding;  // a part of its text
  bool warning = false;
};

const std::vector<int> kUserKeys(host::kUserKeyLengths.begin(), host::kUserKeyLengths.end());
const std::vector<int> kFileKeys = {host::kFileNameKeyLength};

TEST_F(DamagedBoardTest, EachDamageIsReported) {
  const std::vector<Damage> damages = {
      {"a key byte of a user's name key",
       [](const Surgery& d) {
         std::vector<std::uint8_t> index = d.Read("WC/USERS/ALLUSERS.IX");
         index[RootPage(index, kUserKeys, 1) + 6 + 9 + 2] ^= 0x01;
         d.Write("WC/USERS/ALLUSERS.IX", index);
       },
       "C:\\WC\\USERS\\ALLUSERS", "index 1: no entry"},
      {"a page's item count",
       [](const Surgery& d) {
         std::vector<std::uint8_t> index = d.Read("WC/FILES/ALLFILES.IX");
         StoreU16(index, RootPage(index, kFileKeys, 1), 63);
         d.Write("WC/FILES/ALLFILES.IX", index);
       },
       "C:\\WC\\FILES\\ALLFILES", "key 1 page 1:"},
      {"a free chain that loops",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/MSGS/MSG001.DAT");
         const std::int32_t slots = LoadI32(data, 8);
         data.resize(data.size() + 2 * 512);
         StoreI32(data, 0, slots + 1);
         StoreI32(data, 4, 2);
         StoreI32(data, 8, slots + 2);
         StoreI32(data, static_cast<std::size_t>(slots + 1) * 512, slots + 2);
         StoreI32(data, static_cast<std::size_t>(slots + 2) * 512, slots + 1);
         d.Write("WC/MSGS/MSG001.DAT", data);
       },
       "C:\\WC\\MSGS\\MSG001", "loops back"},
      {"the status record's count of active messages",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/MSGS/MSG000.DAT");
         StoreU16(data, 512 + host::MessageStatus::kActiveAt, 99);
         d.Write("WC/MSGS/MSG000.DAT", data);
       },
       "C:\\WC\\MSGS\\MSG000", "status record: 99 active messages, the indexes give 9"},
      {"a live file record put on the free chain",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/FILES/ALLFILES.DAT");
         StoreI32(data, 0, 1);
         StoreI32(data, 4, 1);
         StoreI32(data, static_cast<std::size_t>(kDefaultFileRecordLength), -1);
         d.Write("WC/FILES/ALLFILES.DAT", data);
       },
       "C:\\WC\\FILES\\ALLFILES", "record 1, which is deleted"},
      {"an update left in progress",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/USERS/ALLUSERS.DAT");
         data[20] = 1;
         d.Write("WC/USERS/ALLUSERS.DAT", data);
       },
       "C:\\WC\\USERS\\ALLUSERS", "the indexes must be rebuilt"},
      {"a user record no index lists",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/USERS/ALLUSERS.DAT");
         StoreI32(data, 8, LoadI32(data, 8) + 1);
         data.resize(data.size() + host::UserRecord::kSize, 'x');
         d.Write("WC/USERS/ALLUSERS.DAT", data);
       },
       "C:\\WC\\USERS\\ALLUSERS", "record 13 is neither indexed nor deleted", true},
      {"a high-water mark of 2^31-1",
       [](const Surgery& d) {
         std::vector<std::uint8_t> data = d.Read("WC/USERS/ALLUSERS.DAT");
         StoreI32(data, 8, 0x7FFFFFFF);
         d.Write("WC/USERS/ALLUSERS.DAT", data);
       },
       "C:\\WC\\USERS\\ALLUSERS", "2147483647"},
      {"a scanned conference's message base removed", [](const Surgery& d) { d.Remove("WC/MSGS/MSG001.DAT"); },
       "C:\\WC\\MSGS\\MSG001", "conference 1 is scanned by FILEREQ but has no message base"},
      {"SECLEVEL.DAT removed", [](const Surgery& d) { d.Remove("WC/SECLEVEL.DAT"); }, "C:\\WC\\SECLEVEL.DAT",
       "no FILEREQ profile"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Create(SampleBoard());
    damage.apply(Surgery{t.drive.dir});
    const BoardVerification v = Verify();
    const auto found = std::ranges::find_if(v.findings, [&](const BoardFinding& f) {
      return f.where == damage.where && f.text.find(damage.finding) != std::string::npos;
    });
    ASSERT_NE(found, v.findings.end()) << Lines(v);
    EXPECT_EQ(found->warning, damage.warning) << found->Line();
    // Nothing else of the board is blamed.
    for (const BoardFinding& f : v.findings) {
      EXPECT_TRUE(f.where == damage.where || damage.what == "SECLEVEL.DAT removed") << f.Line();
    }
  }
}

// A stored password on a file without the password flag is never asked
// for: the file goes to anyone. A warning, naming the file, never the
// password.
TEST_F(DamagedBoardTest, AStoredPasswordWithoutItsFlagIsWarnedOf) {
  BoardDescription board = SampleBoard();
  const auto unprotected = std::ranges::find_if(
      board.files, [](const FileDescription& f) { return (f.flags & host::kFilePasswordProtected) == 0 && f.onDisk; });
  ASSERT_NE(unprotected, board.files.end());
  unprotected->password = "OPENSESAME";
  Create(board);
  const BoardVerification v = Verify();
  ASSERT_EQ(v.findings.size(), 1U) << Lines(v);
  EXPECT_TRUE(v.findings[0].warning);
  EXPECT_EQ(v.findings[0].where, "C:\\WC\\FILES\\ALLFILES");
  EXPECT_NE(v.findings[0].text.find("file " + unprotected->name + " "), std::string::npos) << v.findings[0].text;
  EXPECT_NE(v.findings[0].text.find("has a stored password but not the password flag"), std::string::npos);
  EXPECT_EQ(v.findings[0].text.find("OPENSESAME"), std::string::npos);
}

}  // namespace
}  // namespace bf::boardkit
