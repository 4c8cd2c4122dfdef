// The user and file databases as the board kit writes them, read back by
// the host layer, and the host-level check of their keys finding each kind
// of damage.
#include "boardkit/keyed_data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/user_database_writer.h"
#include "host/file_database.h"
#include "host/user_database.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "platform/bytes.h"
#include "support/test_platform.h"

namespace bf::boardkit {
namespace {

constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kFiles = "C:\\WC\\FILES\\ALLFILES";

UserDescription User(std::string name, std::string second = "") {
  UserDescription u;
  u.name = std::move(name);
  u.securityProfile = "REGULAR";
  u.secondName = std::move(second);
  u.expiryDate = 46000;
  return u;
}

class KeyedDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.drive.dir.MakeDirectories("WC/USERS");
    t.drive.dir.MakeDirectories("WC/FILES");
  }

  // Runs work on the open data set in a session of its own.
  void Change(std::string_view name, const std::function<void(isam::DataSet*)>& work) {
    // The session ends with this function, so work must not keep ds for later use. A failed ASSERT
    // leaves only this function, not the test that called it.
    EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(session.Open(name, false, ds)) << engine.error.code;
    work(ds);
  }

  std::vector<RecordFinding> Check(std::string_view name,
                                   std::vector<RecordFinding> (*check)(isam::Engine&, isam::DataSet*)) {
    std::vector<RecordFinding> findings;
    Change(name, [&](isam::DataSet* ds) { findings = check(engine, ds); });
    return findings;
  }

  // Gives one line per finding, with warnings marked, so comparing with an exact text also rules
  // out further findings and warnings.
  static std::string Lines(const std::vector<RecordFinding>& findings) {
    std::string text;
    for (const RecordFinding& f : findings) text += (f.warning ? "warning: " : "") + f.text + "\n";
    return text;
  }

  // These three must keep their order: members are initialised as declared, and services is made
  // from t, engine from services.
  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  // The order here gives the record numbers 1, 2 and 3 that the expected findings name.
  const std::vector<UserDescription> users = {User("DAVE HOLLIS", "DH"), User("JOHN VAN DYKE"), User("ANNA BERG")};
};

TEST_F(KeyedDataSetTest, UsersAreFoundAndStoredByTheHostUnderTheirKeys) {
  ASSERT_TRUE(WriteUserDatabase(engine, kUsers, users)) << engine.error.code;
  EXPECT_EQ(Lines(Check(kUsers, CheckUserDatabase)), "");
  t.drive.environment.Set("HOMEPATH", "C:\\WC\\");
  host::HostContext host(services, engine);
  host.usersDirectory = "C:\\WC\\USERS\\";
  for (const UserDescription& d : users) {
    host::UserRecord user;
    ASSERT_TRUE(host::LoadUser(host, d.name, user)) << d.name;
    EXPECT_EQ(user.bytes, MakeUserRecord(d).bytes);
    // Changes a field outside the keys, so the indexes must still fit after the save; the check at
    // the end of the test confirms it.
    user.SetDownloads(7);
    EXPECT_TRUE(host::SaveUser(host, d.name, user)) << d.name;
  }
  std::vector<StoredUser> stored;
  ASSERT_TRUE(ReadUserDatabase(engine, kUsers, stored));
  ASSERT_EQ(stored.size(), 3U);
  EXPECT_EQ(stored[0].record.Name(), "ANNA BERG");  // BERG ANNA, then DYKE JOHN VAN, then HOLLIS DAVE
  EXPECT_EQ(stored[1].record.Name(), "JOHN VAN DYKE");
  EXPECT_EQ(stored[2].record.Downloads(), 7);
  EXPECT_EQ(Lines(Check(kUsers, CheckUserDatabase)), "");
}

// Damages a sound database through the engine, one way at a time, going round the writer that
// keeps records and keys in step, and expects just one finding each time.
TEST_F(KeyedDataSetTest, EachBrokenKeyRuleIsReported) {
  // Finds the record number by key 1, so a damage has to call it while that index entry is still
  // in place.
  const auto recordOf = [&](isam::DataSet* ds, std::string_view name) {
    isam::RecordRef recNo = 0;
    const host::KeyString key = host::UserKey(MakeUserRecord(User(std::string(name))), 1);
    EXPECT_TRUE(isam::FindKey(engine, ds, 1, recNo, AsBytes(key)));
    return recNo;
  };
  const struct {
    std::string what;
    std::function<void(isam::DataSet*)> damage;
    std::string finding;
  } cases[] = {
      {"an entry missing",
       [&](isam::DataSet* ds) {
         const host::UserRecord anna = MakeUserRecord(users[2]);
         ASSERT_TRUE(isam::DeleteKey(engine, ds, 2, recordOf(ds, "ANNA BERG"), AsBytes(host::UserKey(anna, 2))));
       },
       "index 2: no entry CA59F5B21C8000008A5CA7021BAE84000000000000000000000000 for user ANNA BERG (record 3)"},
      {"an entry too many",
       [&](isam::DataSet* ds) {
         // An extra key, made from text that ANNA BERG's record does not give, is added beside her
         // true entries.
         ASSERT_TRUE(isam::AddKey(engine, ds, 4, recordOf(ds, "ANNA BERG"), AsBytes(host::PackText("AB", 19))));
       },
       "index 4: entry 86200000000000000000000000000000000000 for user ANNA BERG (record 3) is not its key"},
      {"an entry pointing at a deleted record",
       [&](isam::DataSet* ds) { ASSERT_TRUE(isam::DeleteRecord(engine, ds, recordOf(ds, "JOHN VAN DYKE"))); },
       "an index points at record 2, which is deleted (on the free chain)"},
      {"a name the host never finds",
       [&](isam::DataSet* ds) {
         // Lower case packs as upper case: the keys stay right.
         host::UserRecord dave = MakeUserRecord(users[0]);
         dave.SetName("dave hollis");
         std::vector<std::uint8_t> bytes(dave.bytes.begin(), dave.bytes.end());
         ASSERT_TRUE(isam::PutRecord(engine, ds, recordOf(ds, "DAVE HOLLIS"), bytes, false));
       },
       "user dave hollis (record 1): the name is not in upper case, so the host never finds it"},
      {"a record nobody can find",
       [&](isam::DataSet* ds) {
         std::vector<std::uint8_t> bytes(host::UserRecord::kSize, 0);
         isam::RecordRef recNo = 0;
         // Added without any key, the record becomes number 4, after the three users.
         ASSERT_TRUE(isam::AddRecord(engine, ds, recNo, bytes));
       },
       "record 4 is neither indexed nor deleted (space lost)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that damage does not add up and the record numbers in the
    // texts hold.
    ASSERT_TRUE(WriteUserDatabase(engine, kUsers, users)) << engine.error.code;
    Change(kUsers, c.damage);
    const std::vector<RecordFinding> findings = Check(kUsers, CheckUserDatabase);
    EXPECT_NE(Lines(findings).find(c.finding), std::string::npos) << Lines(findings);
    // One fault must give one finding: the deleted record is still listed in the indexes, yet is
    // reported once.
    EXPECT_EQ(findings.size(), 1U) << Lines(findings);
  }
}

// A damaged index is reported once: the records it no longer lists are not
// blamed one by one.
TEST_F(KeyedDataSetTest, AnIndexThatCannotBeWalkedIsOneFinding) {
  ASSERT_TRUE(WriteUserDatabase(engine, kUsers, users)) << engine.error.code;
  std::string index = t.drive.dir.ReadFile("WC/USERS/ALLUSERS.IX").value_or("");
  std::size_t groupSize = 0;
  // The index file is laid out in groups of one page per key. A page has 6 bytes in front of 62
  // items, and an item takes the key length plus 9 bytes: for a key of 19 bytes, 6 + 62 * 28 =
  // 1742.
  for (const int length : host::kUserKeyLengths) groupSize += 6 + 62 * (static_cast<std::size_t>(length) + 9);
  // The 32-bit number at byte 16 is the group of key 1's root page; key 1's page comes first in a
  // group, so root * groupSize is where it starts.
  const auto root = static_cast<std::size_t>(LoadI32(AsBytes(index), 16));
  ASSERT_GT(index.size(), root * groupSize);
  // A page holds at most 62 items, so a count of 70 cannot be true and the walk must refuse it.
  index[root * groupSize] = 70;  // the item count of key 1's root page
  t.drive.dir.WriteFile("WC/USERS/ALLUSERS.IX", index);
  EXPECT_EQ(Lines(Check(kUsers, CheckUserDatabase)),
            "index 1 cannot be walked (an index is damaged: rebuild the indexes (engine code 10010))\n");
}

// Entries that come out of a walk in the wrong order are a damaged tree
// (one naming a page twice could lead a walk round and round): the walk
// stops there with 10010 instead of taking them as they come.
TEST_F(KeyedDataSetTest, AnIndexGivingEntriesOutOfOrderCannotBeWalked) {
  ASSERT_TRUE(WriteUserDatabase(engine, kUsers, users)) << engine.error.code;
  std::string index = t.drive.dir.ReadFile("WC/USERS/ALLUSERS.IX").value_or("");
  std::size_t groupSize = 0;
  for (const int length : host::kUserKeyLengths) groupSize += 6 + 62 * (static_cast<std::size_t>(length) + 9);
  const auto root = static_cast<std::size_t>(LoadI32(AsBytes(index), 16));
  const std::size_t item = static_cast<std::size_t>(host::kUserKeyLengths[0]) + 9;
  const std::size_t first = root * groupSize + 6;
  ASSERT_GE(index.size(), first + 2 * item);
  // Whole items change places, references and all, so each entry still names its own record and
  // only the order is wrong. Three users fit on the root page, which gives two items to swap.
  std::swap_ranges(index.begin() + static_cast<std::ptrdiff_t>(first),
                   index.begin() + static_cast<std::ptrdiff_t>(first + item),
                   index.begin() + static_cast<std::ptrdiff_t>(first + item));  // items 1 and 2 of key 1's root
  t.drive.dir.WriteFile("WC/USERS/ALLUSERS.IX", index);
  EXPECT_EQ(Lines(Check(kUsers, CheckUserDatabase)),
            "index 1 cannot be walked (an index is damaged: rebuild the indexes (engine code 10010))\n");
  std::vector<StoredUser> stored;
  // The plain reader must fail too, not hand back part of the users as if they were all.
  EXPECT_FALSE(ReadUserDatabase(engine, kUsers, stored));
  EXPECT_EQ(engine.error.code, isam::code::kRebuildIndex);
}

TEST_F(KeyedDataSetTest, FileRecordsOfAnyLengthUnderTheirNameKey) {
  FileDescription arc{"CATALOG1.ARC", "ARC", "", 0, 3, 1, {}, "abc", "", true};
  FileDescription arj = arc;
  arj.name = "CATALOG1.ARJ";
  arj.downloads = 4;
  FileDescription odd = arc;
  // The writer stores this name as given; it is left to the check to report it.
  odd.name = "..\\X.ZIP";
  // 145 is the shortest record that holds the fields up to the area number; 300 leaves room beyond
  // them.
  for (const std::int32_t length : {145, 300}) {
    SCOPED_TRACE("record length " + std::to_string(length));
    ASSERT_TRUE(WriteFileDatabase(engine, kFiles, length, std::vector<FileDescription>{arc, arj, odd}));
    host::HostContext host(services, engine);
    host.filesDirectory = "C:\\WC\\FILES\\";
    host::FileRecord file;
    // Both catalog files have the same key, so the loader has to tell them apart by the full name;
    // 4 downloads show that it got the ARJ and not the ARC. The lower-case name is accepted.
    ASSERT_TRUE(host::LoadFileRecord(host, "catalog1.arj", file));  // second under the shared key
    EXPECT_EQ(file.bytes.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(file.Downloads(), 4);
    EXPECT_EQ(file.Size(), 3);
    EXPECT_EQ(Lines(Check(kFiles, CheckFileDatabase)),
              "file ..\\X.ZIP (record 3): the name is not a plain 8.3 name, so the file is never located\n");
  }
  ASSERT_TRUE(WriteFileDatabase(engine, kFiles, 100, std::vector<FileDescription>{arc}));
  // A record that is too short gives this one finding and no others about the file itself.
  EXPECT_EQ(Lines(Check(kFiles, CheckFileDatabase)),
            "the record length 100 does not hold the fields up to the area number (145 bytes)\n");
}

}  // namespace
}  // namespace bf::boardkit
