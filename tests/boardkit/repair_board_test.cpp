// RepairBoard on data sets whose records can be listed only in part, or not
// safely at all: what it keeps out of the indexes, what it refuses, and
// that a refused data set is left as it was.
#include "boardkit/repair_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "boardkit/engine_session.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/sample_board.h"
#include "host/message_header.h"
#include "isam/engine_api.h"
#include "platform/bytes.h"
#include "support/board_fixture.h"
#include "varrec/long_record.h"

namespace bf::boardkit {
namespace {

constexpr std::string_view kBase = "C:\\WC\\MSGS\\MSG001";

// Stores the value low byte first, as the files hold their 32-bit words: 256 becomes 00 01 00 00.
// The cast to unsigned keeps the shifts well defined for negative values too. The four bytes from
// `at` on must already exist, since the string is not extended.
void PutI32(std::string& bytes, std::size_t at, std::int32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  }
}

// Each test starts from a newly created sample board and damages it by editing its files on the
// host, beside the engine, before it calls RepairBoard.
class RepairBoardTest : public testing::BoardFixture {
 protected:
  void SetUp() override { Create(SampleBoard()); }

  // A file that is missing reads as "", the same as an empty one, so tests that care about the
  // difference ask Exists.
  std::string Read(std::string_view below) const { return t.drive.dir.ReadFile(below).value_or(""); }
  void Write(std::string_view below, const std::string& bytes) const { t.drive.dir.WriteFile(below, bytes); }

  // Sets byte 20 of the DataFile's header, the byte after its five 32-bit words, which a soundly
  // laid data set holds as 0. The file has to exist, as the byte is changed in place.
  void MarkUpdateInProgress(std::string_view below) const {
    std::string data = Read(below);
    data[20] = 1;
    Write(below, data);
  }

  BoardRepair Repair(std::vector<std::string> only) { return RepairBoard(engine, Files(), only); }
};

// A second message of one number (its record added without entries, as a
// crash between the record and its keys leaves it) stays out of the
// indexes and is reported; every other message is listed again.
TEST_F(RepairBoardTest, AMessageWhoseNumberIsTakenIsKeptOutAndReported) {
  isam::RecordRef second = 0;
  MessageBaseContents contents;
  ASSERT_TRUE(ReadMessageBase(engine, kBase, contents));
  const std::uint16_t taken = contents.messages.front().header.Number();
  {
    // The block ends the session before the DataFile is changed below on the host.
    EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(session.Open(kBase, false, ds));
    MessageDescription copy;
    copy.number = taken;
    copy.from = "ANNA BERG";
    copy.to = "ALL";
    copy.subject = "Again";
    const host::MessageHeader header = MakeMessageHeader(copy);
    varrec::LongRecordStore store(engine);
    // Only the record is written here; no key is added for it. The indexes learn nothing of it
    // until the repair goes through the records.
    ASSERT_TRUE(varrec::AddLongRecord(store, ds, second, header.bytes)) << engine.error.code;
  }
  MarkUpdateInProgress("WC/MSGS/MSG001.DAT");

  const BoardRepair repair = Repair({"MSG001"});
  ASSERT_EQ(repair.dataSets.size(), 1U);
  const DataSetRepair& r = repair.dataSets[0];
  EXPECT_EQ(r.outcome, RepairOutcome::kRebuilt) << r.text;
  EXPECT_NE(r.text.find("20 messages listed in 6 indexes"), std::string::npos) << r.text;
  ASSERT_EQ(r.notes.size(), 1U);
  // The note must name the record added above, not the first holder of the number: the original
  // keeps its entries and the later record gives way.
  EXPECT_EQ(r.notes[0], "message " + std::to_string(taken) + " (record " + std::to_string(second) +
                            "): its key 1 is another record's already; kept out of the indexes");
  // The record stays; verify sees it as a record no index lists, and nothing else.
  const BoardVerification v = Verify();
  EXPECT_EQ(v.Errors(), 0U) << Lines(v);
}

// Runs one damage after another through the same checks. The files are read again after the damage
// is done, so the comparisons show that a refusal leaves even the damaged bytes alone.
TEST_F(RepairBoardTest, WhatCannotBeRepairedSafelyIsLeftAsItWas) {
  const struct {
    const char* what;
    std::string_view dataSet;
    std::string_view file;
    // Edits the file's whole contents in place; it may also replace them, as the journal case does
    // with five bytes whose length is given because they begin with a NUL.
    std::function<void(std::string&)> damage;
    std::string why;
  } cases[] = {
      {"a free-record chain that loops", "MSG001", "WC/MSGS/MSG001.DAT",
       [](std::string& data) {
         data[20] = 1;
         // The chain's head is record 3, whose link names record 3 again.
         PutI32(data, 0, 3);
         // The free count says one record, so the chain should end after record 3. With records of
         // 512 bytes that record, and with it its link, starts at byte 1536.
         PutI32(data, 4, 1);
         PutI32(data, 3 * 512, 3);
       },
       "its DataFile's free-record chain is damaged"},
      {"a DataFile of another record length", "MSG001", "WC/MSGS/MSG001.DAT",
       [](std::string& data) { PutI32(data, 12, 256); }, "is not that of a data set of messages"},
      {"a .DIA file holding a journal", "ALLUSERS", "WC/USERS/ALLUSERS.DIA",
       [](std::string& dia) { dia = std::string("\0\x01\x00\x01\x00", 5); }, "holds the journal of a change cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new board for each case keeps the damage of one from reaching the next.
    Create(SampleBoard());
    std::string bytes = Read(c.file);
    c.damage(bytes);
    Write(c.file, bytes);
    // Cuts the three letters of the extension but keeps the dot: "WC/MSGS/MSG001.DAT" gives
    // "WC/MSGS/MSG001.", to which each extension is added.
    const std::string dataFile(c.file.substr(0, c.file.size() - 3));
    const std::string data = Read(dataFile + "DAT");
    const std::string index = Read(dataFile + "IX");

    const BoardRepair repair = Repair({std::string(c.dataSet)});
    ASSERT_EQ(repair.dataSets.size(), 1U);
    EXPECT_EQ(repair.dataSets[0].outcome, RepairOutcome::kRefused);
    EXPECT_NE(repair.dataSets[0].text.find(c.why), std::string::npos) << repair.dataSets[0].text;
    EXPECT_EQ(Read(dataFile + "DAT"), data);
    EXPECT_EQ(Read(dataFile + "IX"), index);
    // A refusal must also leave nothing new behind, neither a backup nor a work file.
    EXPECT_FALSE(t.drive.dir.Exists(dataFile + "DBK"));
    EXPECT_FALSE(t.drive.dir.Exists("WC/MSGS/REPAIR~0.DAT"));
    // Runs in every round; removing a file that does not exist is no error.
    std::filesystem::remove(t.HostPath("WC/USERS/ALLUSERS.DIA"));
  }
}

TEST_F(RepairBoardTest, TheBackupsOfAnEarlierRepairAreNeverOverwritten) {
  MarkUpdateInProgress("WC/MSGS/MSG001.DAT");
  ASSERT_EQ(Repair({"MSG001"}).Count(RepairOutcome::kRebuilt), 1U);
  const std::string backup = Read("WC/MSGS/MSG001.DBK");
  MarkUpdateInProgress("WC/MSGS/MSG001.DAT");
  // The name is given in lower case and must still find the data set.
  const BoardRepair again = Repair({"msg001"});
  ASSERT_EQ(again.dataSets.size(), 1U);
  EXPECT_EQ(again.dataSets[0].outcome, RepairOutcome::kRefused);
  EXPECT_NE(again.dataSets[0].text.find("the backup C:\\WC\\MSGS\\MSG001.DBK of an earlier repair is in the way"),
            std::string::npos)
      << again.dataSets[0].text;
  EXPECT_EQ(Read("WC/MSGS/MSG001.DBK"), backup);
  // The mark set before the second repair is still there, so the DataFile was not rebuilt or
  // replaced.
  EXPECT_EQ(Read("WC/MSGS/MSG001.DAT")[20], 1);
  // A name that fits no data set comes back as unknown instead of being passed over.
  EXPECT_EQ(Repair({"NOSUCH"}).unknown, std::vector<std::string>{"NOSUCH"});
}

}  // namespace
}  // namespace bf::boardkit
