// The built bramblefish on boards whose message bases are damaged in ways
// each page and header hides by itself (index pages swapped, an item count
// that is wrong): the run names the base it cannot read and writes nothing
// to it; the board tool finds the damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/generated_board.h"
#include "boardkit/sample_board.h"
#include "host/key_encoding.h"
#include "isam/engine.h"
#include "platform/bytes.h"
#include "support/current_directory_guard.h"
#include "support/program_run.h"
#include "support/test_platform.h"

namespace bf {
namespace {

std::string Binary(std::string_view relative) {
  const char* dir = std::getenv("BF_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + std::string(relative);
}

// The layout of an IndexFile as its key headers give it, for finding pages
// to damage.
struct IndexLayout {
  struct Key {
    std::int32_t offset = 0;  // O_k
    std::int32_t pageSize = 0;
    int keyLength = 0;
    std::int32_t root = 0;
  };
  std::vector<Key> keys;  // keys[k - 1]
  std::int32_t groupSize = 0;

  IndexLayout(const std::string& index, int keyCount) {
    for (int k = 1; k <= keyCount; ++k) {
      Key key;
      key.offset = groupSize;
      key.pageSize = LoadI32(AsBytes(index), static_cast<std::size_t>(groupSize) + 12);
      key.keyLength = (key.pageSize - 6) / 62 - 9;
      key.root = LoadI32(AsBytes(index), static_cast<std::size_t>(groupSize) + 16);
      keys.push_back(key);
      groupSize += key.pageSize;
    }
  }
  std::size_t PageAt(int k, std::int32_t n) const {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(groupSize) +
           static_cast<std::size_t>(keys[static_cast<std::size_t>(k - 1)].offset);
  }
};

class DamagedBoardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    t.drive.dir.MakeDirectories("WORK");
    std::filesystem::current_path(t.HostPath("WORK"));
  }

  void CreateBoard(const boardkit::BoardDescription& d) {
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, d, "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
  }

  test::ProgramResult RunBramblefish() {
    test::ProgramOptions options;
    options.environment = {"BRAMBLEFISH_DRIVE_C=" + t.drive.dir.path(), "HOMEPATH=C:\\WC\\"};
    options.input = "k";  // the closing pause ends after a second
    return test::RunProgram(Binary("src/driver/bramblefish"), options);
  }

  test::ProgramResult RunBoardTool(std::vector<std::string> arguments) {
    test::ProgramOptions options;
    options.arguments = std::move(arguments);
    options.environment = {"BRAMBLEFISH_DRIVE_C=" + t.drive.dir.path()};
    options.timeout = std::chrono::seconds(120);
    return test::RunProgram(Binary("tools/bramblefish-board"), options);
  }

  std::string Read(std::string_view file) const { return t.drive.dir.ReadFile(file).value_or(""); }

  // The files of a message base, to compare after a run.
  std::vector<std::string> BaseFiles(int conference) const {
    const std::string base = "WC/MSGS/MSG" + std::string(conference < 10 ? "00" : "0") + std::to_string(conference);
    return {Read(base + ".DAT"), Read(base + ".IX")};
  }

  // Swaps the two leaves of the addressee index (key 3) of conference 0's
  // base where the scan looks for the first request and its neighbour: each
  // stays a sound page, but neither lies where its parent says.
  void SwapTheRequestLeaf() {
    std::string index = Read("WC/MSGS/MSG000.IX");
    const IndexLayout layout(index, 6);
    const IndexLayout::Key& key = layout.keys[2];
    const std::size_t root = layout.PageAt(3, key.root);
    const int count = LoadU16(AsBytes(index), root);
    ASSERT_NE(LoadI32(AsBytes(index), root + 2), 0) << "the addressee index is a single leaf";
    // The child the first request's key descends to: after every item below it.
    const std::string target = host::PackName("FILE REQUEST") + host::NumberKey(0);
    const auto itemSize = static_cast<std::size_t>(key.keyLength) + 9;
    int r = 0;
    while (r < count) {
      const std::size_t item = root + 6 + static_cast<std::size_t>(r) * itemSize;
      const std::string itemKey = index.substr(item + 9, static_cast<std::uint8_t>(index[item + 8]));
      if (itemKey >= target) break;
      ++r;
    }
    const auto childAt = [&](int position) {
      return position == 0 ? LoadI32(AsBytes(index), root + 2)
                           : LoadI32(AsBytes(index), root + 6 + static_cast<std::size_t>(position - 1) * itemSize + 4);
    };
    const std::int32_t a = childAt(r);
    const std::int32_t b = childAt(r < count ? r + 1 : r - 1);
    std::string pageA = index.substr(layout.PageAt(3, a), static_cast<std::size_t>(key.pageSize));
    std::string pageB = index.substr(layout.PageAt(3, b), static_cast<std::size_t>(key.pageSize));
    ASSERT_EQ(LoadI32(AsBytes(pageA), 2), 0);
    ASSERT_EQ(LoadI32(AsBytes(pageB), 2), 0);
    index.replace(layout.PageAt(3, a), pageB.size(), pageB);
    index.replace(layout.PageAt(3, b), pageA.size(), pageA);
    t.drive.dir.WriteFile("WC/MSGS/MSG000.IX", index);
  }

  // Sets the item count in the header of key k of the conference's base.
  void SetItemCount(int conference, int k, std::int32_t count) {
    const std::string file = "WC/MSGS/MSG00" + std::to_string(conference) + ".IX";
    std::string index = Read(file);
    const IndexLayout layout(index, 6);
    const std::size_t at = static_cast<std::size_t>(layout.keys[static_cast<std::size_t>(k - 1)].offset) + 22;
    for (int i = 0; i < 4; ++i) index[at + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
    t.drive.dir.WriteFile(file, index);
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  test::CurrentDirectoryGuard directoryGuard;
};

TEST_F(DamagedBoardRun, SwappedIndexPagesAreNeitherReadNorExtended) {
  CreateBoard(boardkit::GeneratedBoard({300, 30, 30}));
  SwapTheRequestLeaf();
  const std::vector<std::string> before = BaseFiles(0);

  const test::ProgramResult run = RunBramblefish();
  EXPECT_EQ(run.exitStatus, 1) << "a conference could not be read";
  EXPECT_NE(run.output.find("Cannot read message base of conference 0 (10010)"), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("bramblefish: conference 0: cannot read the message base"), std::string::npos)
      << run.errors;
  EXPECT_EQ(Read("WC/BRAMBIX.LOG"), "");  // no request was taken
  EXPECT_EQ(BaseFiles(0), before);

  const test::ProgramResult verified = RunBoardTool({"verify", "C:\\WC\\"});
  EXPECT_EQ(verified.exitStatus, 1) << verified.output;
  EXPECT_NE(verified.output.find("C:\\WC\\MSGS\\MSG000: key 3 page"), std::string::npos) << verified.output;
}

TEST_F(DamagedBoardRun, AnItemCountNoIndexCanHoldNeverReachesTheStatusRecord) {
  // Index 1 claims 65,077 messages (the status record would say 65,064
  // active), or index 6 claims 485 inactive ones it does not hold.
  for (const auto& [k, count] : std::vector<std::pair<int, std::int32_t>>{{1, 65077}, {6, 485}}) {
    SCOPED_TRACE("key " + std::to_string(k));
    std::filesystem::current_path(t.HostPath(""));
    std::filesystem::remove_all(t.HostPath("WC"));
    std::filesystem::current_path(t.HostPath("WORK"));
    CreateBoard(boardkit::SampleBoard());
    SetItemCount(1, k, count);
    const std::vector<std::string> before = BaseFiles(1);

    const test::ProgramResult run = RunBramblefish();
    EXPECT_EQ(run.exitStatus, 1) << "a conference could not be read";
    EXPECT_NE(run.output.find("Cannot read message base of conference 1 (10010)"), std::string::npos) << run.output;
    EXPECT_EQ(BaseFiles(1), before);
    // The other conferences are served as ever.
    EXPECT_NE(Read("WC/BRAMBIX.LOG"), "");
  }
}

// The way back: repair rebuilds the damaged base's indexes from its
// records, verify is clean, and the program serves the board again.
TEST_F(DamagedBoardRun, RepairRebuildsADamagedBaseAndTheProgramServesItAgain) {
  CreateBoard(boardkit::GeneratedBoard({300, 30, 30}));
  SwapTheRequestLeaf();
  const std::string damagedIndex = Read("WC/MSGS/MSG000.IX");
  ASSERT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 1);

  const test::ProgramResult repaired = RunBoardTool({"repair", "C:\\WC\\"});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.output << repaired.errors;
  EXPECT_NE(repaired.output.find("C:\\WC\\MSGS\\MSG000: rebuilt (its indexes fail the check: "), std::string::npos)
      << repaired.output;
  EXPECT_NE(repaired.output.find("C:\\WC\\USERS\\ALLUSERS: sound\n"), std::string::npos) << repaired.output;
  EXPECT_NE(repaired.output.find("1 rebuilt, 2 sound, 0 not repaired.\n"), std::string::npos) << repaired.output;
  EXPECT_EQ(Read("WC/MSGS/MSG000.IBK"), damagedIndex);
  EXPECT_FALSE(t.drive.dir.Exists("WC/MSGS/REPAIR~0.DAT"));

  const test::ProgramResult verified = RunBoardTool({"verify", "C:\\WC\\"});
  EXPECT_EQ(verified.exitStatus, 0) << verified.output;
  EXPECT_NE(verified.output.find("The board is sound: no finding.\n"), std::string::npos) << verified.output;

  const test::ProgramResult run = RunBramblefish();
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output.find("Cannot read message base"), std::string::npos) << run.output;
  EXPECT_NE(Read("WC/BRAMBIX.LOG"), "");
  EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
  // Nothing is left to repair, and the backups are not touched again.
  const test::ProgramResult again = RunBoardTool({"repair", "C:\\WC\\", "msg000"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.output, "C:\\WC\\MSGS\\MSG000: sound\n0 rebuilt, 1 sound, 0 not repaired.\n");
}

TEST_F(DamagedBoardRun, RepairRebuildsADataSetLeftWithAnUpdateInProgress) {
  CreateBoard(boardkit::SampleBoard());
  std::string data = Read("WC/USERS/ALLUSERS.DAT");
  data[20] = 1;
  t.drive.dir.WriteFile("WC/USERS/ALLUSERS.DAT", data);
  ASSERT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 1);

  const test::ProgramResult repaired = RunBoardTool({"repair", "C:\\WC\\", "ALLUSERS"});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.output << repaired.errors;
  EXPECT_EQ(repaired.output,
            "C:\\WC\\USERS\\ALLUSERS: rebuilt (an update was left in progress): 12 users listed in 4 indexes; the old "
            "files are kept as ALLUSERS.DBK and ALLUSERS.IBK\n1 rebuilt, 0 sound, 0 not repaired.\n");
  EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
  const test::ProgramResult run = RunBramblefish();
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // Callers are found again: requests are granted ("User: NAME File: FILE").
  EXPECT_NE(Read("WC/BRAMBIX.LOG").find(" File: "), std::string::npos);

  const test::ProgramResult unknown = RunBoardTool({"repair", "C:\\WC\\", "MSG999"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.errors.find("no data set of the board is named MSG999"), std::string::npos) << unknown.errors;
}

// A node that has a data set open holds its node slot byte of the .DIA file
// (7FFFFFFFh - slot), and one that has it locked holds the slot area from
// offset 3 (e bytes for each of 251 slot records; e = 1 for six keys).
// Repair leaves such a data set alone and goes on with the others.
TEST_F(DamagedBoardRun, RepairLeavesADataSetAnotherNodeHoldsAlone) {
  const struct {
    const char* what;
    std::uint32_t offset;
    std::uint32_t length;
  } holds[] = {{"open on node slot 17", 0x7FFFFFFFU - 17, 1}, {"write-locked", 3, 251}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.what);
    std::filesystem::current_path(t.HostPath(""));
    std::filesystem::remove_all(t.HostPath("WC"));
    std::filesystem::current_path(t.HostPath("WORK"));
    CreateBoard(boardkit::SampleBoard());
    for (const std::string base : {"WC/MSGS/MSG000.DAT", "WC/MSGS/MSG001.DAT"}) {
      std::string data = Read(base);
      data[20] = 1;
      t.drive.dir.WriteFile(base, data);
    }
    // The node's .DIA file: the end tag, then the slot area.
    std::string dia(3 + 251, '\0');
    dia[1] = static_cast<char>(0xD0);
    dia[2] = 0x07;
    t.drive.dir.WriteFile("WC/MSGS/MSG000.DIA", dia);
    const std::vector<std::string> before = BaseFiles(0);
    {
      const platform::DosResult<platform::DosHandle> node = t.files.Open("C:\\WC\\MSGS\\MSG000.DIA", 0x42);
      ASSERT_TRUE(node.ok());
      ASSERT_TRUE(t.files.LockRange(node.value, hold.offset, hold.length).ok());

      const test::ProgramResult refused = RunBoardTool({"repair", "C:\\WC\\", "MSG000", "MSG001"});
      EXPECT_EQ(refused.exitStatus, 1) << refused.output << refused.errors;
      EXPECT_NE(refused.output.find("C:\\WC\\MSGS\\MSG000: not repaired: another node has it open or locked"),
                std::string::npos)
          << refused.output;
      EXPECT_NE(refused.output.find("C:\\WC\\MSGS\\MSG001: rebuilt (an update was left in progress)"),
                std::string::npos)
          << refused.output;
      EXPECT_EQ(BaseFiles(0), before);
      EXPECT_FALSE(t.drive.dir.Exists("WC/MSGS/MSG000.DBK"));
      t.files.Close(node.value);
    }
    // The node is gone (and its .DIA file with it).
    std::filesystem::remove(t.HostPath("WC/MSGS/MSG000.DIA"));
    const test::ProgramResult repaired = RunBoardTool({"repair", "C:\\WC\\"});
    EXPECT_EQ(repaired.exitStatus, 0) << repaired.output;
    EXPECT_NE(repaired.output.find("C:\\WC\\MSGS\\MSG000: rebuilt (an update was left in progress)"), std::string::npos)
        << repaired.output;
    EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
  }
}

}  // namespace
}  // namespace bf
