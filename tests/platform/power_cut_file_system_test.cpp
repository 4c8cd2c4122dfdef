// The power-cut double: what a file holds after the cut, by the fate of
// what was written after its last flush.
#include "platform/power_cut_file_system.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/temp_drive.h"

namespace bf::platform {
namespace {

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override { drive.dir.WriteFile("F.BIN", std::string(1024, 'o')); }

  DosHandle OpenFile() {
    const DosResult<DosHandle> h = power.Open("C:\\F.BIN", kAccessReadWrite);
    EXPECT_TRUE(h.ok());
    return h.value;
  }
  void WriteAt(DosHandle h, std::int32_t at, const std::string& text) {
    ASSERT_TRUE(power.Seek(h, at, SeekFrom::kStart).ok());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    power.Write(h, std::span(bytes, text.size()));
  }
  // "flushed" over sector 0 and flushed, "late" over sectors 0 and 1 after
  // it, then the cut at the next write.
  void Scenario() {
    const DosHandle h = OpenFile();
    WriteAt(h, 0, "flushed");
    ASSERT_TRUE(power.Commit(h).ok());
    WriteAt(h, 10, "late");
    WriteAt(h, 600, "later");
    power.CutAt(1);
    WriteAt(h, 2000, "cut");  // the file grows; the call fails
    EXPECT_TRUE(power.CutHappened());
    EXPECT_FALSE(power.Read(h, std::span<std::uint8_t>()).ok()) << "the machine is off";
    power.Close(h);
  }

  test::TempDrive drive;
  PowerCutFileSystem power{drive.files};
};

TEST_F(PowerCutTest, EachFateLeavesWhatItSays) {
  std::string flushed(1024, 'o');
  flushed.replace(0, 7, "flushed");
  std::string all = flushed;
  all.replace(10, 4, "late");
  all.replace(600, 5, "later");
  all.resize(2000, '\0');
  all += "cut";
  std::mt19937 generator(7);

  Scenario();
  ASSERT_TRUE(power.Restore(UnflushedFate::kDropped, generator).ok());
  EXPECT_EQ(drive.dir.ReadFile("F.BIN"), flushed);

  drive.dir.WriteFile("F.BIN", std::string(1024, 'o'));
  Scenario();
  ASSERT_TRUE(power.Restore(UnflushedFate::kKept, generator).ok());
  EXPECT_EQ(drive.dir.ReadFile("F.BIN"), all);

  // Torn: every outcome is made of whole sectors, each old or new, and
  // over many cuts each sector is seen both ways.
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) {
    drive.dir.WriteFile("F.BIN", std::string(1024, 'o'));
    Scenario();
    ASSERT_TRUE(power.Restore(UnflushedFate::kTorn, generator).ok());
    const std::string torn = *drive.dir.ReadFile("F.BIN");
    for (std::size_t s = 0; s < torn.size(); s += 512) {
      const std::string sector = torn.substr(s, 512);
      const std::string old = s < flushed.size() ? flushed.substr(s, 512) : std::string(sector.size(), '\0');
      EXPECT_TRUE(sector == old || sector == all.substr(s, sector.size()))
          << "sector " << s / 512 << " is neither old nor new";
    }
    seen.insert(torn);
  }
  EXPECT_GT(seen.size(), 3u);
  EXPECT_TRUE(seen.count(flushed) > 0 && seen.count(all) > 0);
}

TEST_F(PowerCutTest, AFlushAtTheCutDoesNotHappen) {
  const DosHandle h = OpenFile();
  WriteAt(h, 0, "new");
  power.CutAt(1);
  EXPECT_FALSE(power.Commit(h).ok());
  power.Close(h);
  std::mt19937 generator(1);
  ASSERT_TRUE(power.Restore(UnflushedFate::kDropped, generator).ok());
  EXPECT_EQ(drive.dir.ReadFile("F.BIN"), std::string(1024, 'o'));
  EXPECT_FALSE(power.CutHappened()) << "restored: the power is on again";
}

}  // namespace
}  // namespace bf::platform
