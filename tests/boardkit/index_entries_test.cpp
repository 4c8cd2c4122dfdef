// ReadIndexEntries on a shared data set opened read-only: each of its calls
// applies the change notice waiting in the node's slot record (a read-only
// node never clears it), which leaves the cursor to be re-found from the
// entry the walk read last.
#include "boardkit/index_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardkit/user_database_writer.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "support/test_platform.h"

namespace bf::boardkit {
namespace {

constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::uint8_t kLockMode = 2;

TEST(IndexEntries, AWalkWhoseCursorIsReFoundAtEveryEntryReadsEachEntryOnce) {
  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  t.drive.dir.MakeDirectories("WC/USERS");
  std::vector<UserDescription> users(5);
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].name = "CALLER " + std::to_string(i);
    users[i].securityProfile = "REGULAR";
  }
  ASSERT_TRUE(WriteUserDatabase(engine, kUsers, users)) << engine.error.code;
  // A node's open lays out the slot area; then every slot record holds a
  // notice of every file changed.
  isam::DataSet* ds = nullptr;
  isam::EngineInit(engine, kLockMode, isam::kMinimalCache, 0);
  ASSERT_TRUE(isam::OpenDataSet(engine, ds, kUsers, {.network = true})) << engine.error.code;
  ASSERT_TRUE(isam::EngineDone(engine));
  std::string dia = t.drive.dir.ReadFile("WC/USERS/ALLUSERS.DIA").value_or("");
  ASSERT_GT(dia.size(), 4u);
  for (std::size_t at = 4; at < dia.size(); ++at) dia[at] = '\xFF';
  t.drive.dir.WriteFile("WC/USERS/ALLUSERS.DIA", dia);

  isam::EngineInit(engine, kLockMode, isam::kMinimalCache, 0);
  ASSERT_TRUE(isam::OpenDataSet(engine, ds, kUsers, {.readOnly = true, .network = true})) << engine.error.code;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    std::vector<IndexEntry> entries;
    EXPECT_TRUE(ReadIndexEntries(engine, ds, k, entries, KeyOrder::kEntriesIncreasing)) << engine.error.code;
    EXPECT_EQ(entries.size(), users.size());
  }
  EXPECT_TRUE(isam::EngineDone(engine));
}

}  // namespace
}  // namespace bf::boardkit
