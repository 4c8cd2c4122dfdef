// The attachment copies no message names: found among the plain files of
// AttachDirectory against every message base, reported by verify, removed
// by repair; never taken for orphans while a base cannot be read.
#include "boardkit/orphan_copies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boardkit/repair_board.h"
#include "boardkit/sample_board.h"
#include "platform/fault_injecting_file_system.h"
#include "support/board_fixture.h"

namespace bf::boardkit {
namespace {

using testing::BoardFixture;

class OrphanCopiesTest : public BoardFixture {
 protected:
  // The sample board with a message in conferences 0 and 1 naming a copy
  // each, and beside those copies in WC\ATTACH: two no message names, one
  // named in lower case, a directory and a name that is not 8.3.
  void SetUp() override {
    BoardDescription board = SampleBoard();
    board.messageBases[0].messages.push_back(Reply("0000AAAA"));
    board.messageBases[1].messages.push_back(Reply("0000BBBB"));
    Create(board);
    for (const char* file : {"0000AAAA", "0000BBBB", "0000CCCC", "0000DDDD", "LONGNAME.TEXT"})
      t.drive.dir.WriteFile("WC/ATTACH/" + std::string(file), "copy");
    std::filesystem::rename(HostPath("WC/ATTACH/0000BBBB"), HostPath("WC/ATTACH/0000bbbb"));
    t.drive.dir.MakeDirectories("WC/ATTACH/0000EEEE");
  }

  static MessageDescription Reply(std::string copy) {
    MessageDescription m;
    m.from = "MARA QUILL";
    m.to = "DAVE HOLLIS";
    m.subject = "TOOLS.ZIP";
    m.attachedName = "TOOLS.ZIP";
    m.storedAttachmentName = std::move(copy);
    m.text = "Here it is.\r\x1A";
    return m;
  }

  bool Exists(const std::string& file) const { return t.drive.dir.Exists("WC/ATTACH/" + file); }
};

TEST_F(OrphanCopiesTest, VerifyWarnsOfEachAndRepairRemovesThemOnly) {
  const OrphanCopySearch search = FindOrphanCopies(engine, Files());
  EXPECT_EQ(search.incomplete, "");
  EXPECT_EQ(search.copies, (std::vector<std::string>{"C:\\WC\\ATTACH\\0000CCCC", "C:\\WC\\ATTACH\\0000DDDD"}));

  const BoardVerification v = Verify();
  EXPECT_EQ(Lines(v),
            "C:\\WC\\ATTACH\\0000CCCC: warning: an attachment copy no message names\n"
            "C:\\WC\\ATTACH\\0000DDDD: warning: an attachment copy no message names\n");
  EXPECT_EQ(v.Errors(), 0U);

  // Naming data sets repairs those only: the copies stay.
  const std::vector<std::string> only = {"MSG001"};
  EXPECT_TRUE(RepairBoard(engine, Files(), only).orphanCopies.lines.empty());
  EXPECT_TRUE(Exists("0000CCCC"));

  const BoardRepair repair = RepairBoard(engine, Files(), {});
  EXPECT_EQ(repair.orphanCopies.lines,
            (std::vector<std::string>{"C:\\WC\\ATTACH\\0000CCCC: removed (an attachment copy no message names)",
                                      "C:\\WC\\ATTACH\\0000DDDD: removed (an attachment copy no message names)"}));
  EXPECT_EQ(repair.orphanCopies.failed, 0U);
  EXPECT_FALSE(Exists("0000CCCC"));
  EXPECT_FALSE(Exists("0000DDDD"));
  for (const char* kept : {"0000AAAA", "0000bbbb", "LONGNAME.TEXT", "0000EEEE"}) EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_TRUE(Verify().Clean()) << Lines(Verify());
}

TEST_F(OrphanCopiesTest, NothingIsAnOrphanWhileAMessageBaseCannotBeRead) {
  t.drive.dir.WriteFile("WC/MSGS/MSG001.IX", "");
  const OrphanCopySearch search = FindOrphanCopies(engine, Files());
  EXPECT_TRUE(search.copies.empty());
  EXPECT_EQ(search.incomplete.rfind("C:\\WC\\MSGS\\MSG001 cannot be read (engine code ", 0), 0U) << search.incomplete;

  const std::string lines = Lines(Verify());
  EXPECT_NE(lines.find("C:\\WC\\ATTACH\\: warning: attachment copies no message names cannot be looked for: "
                       "C:\\WC\\MSGS\\MSG001 cannot be read"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("0000CCCC"), std::string::npos) << lines;
  const OrphanCopyRemoval removal = RemoveOrphanCopies(engine, Files());
  EXPECT_EQ(removal.failed, 1U);
  ASSERT_EQ(removal.lines.size(), 1U);
  EXPECT_NE(removal.lines[0].find("are not removed"), std::string::npos) << removal.lines[0];
  EXPECT_TRUE(Exists("0000CCCC"));
  EXPECT_TRUE(Exists("0000DDDD"));
}

TEST_F(OrphanCopiesTest, ACopyThatCannotBeDeletedOrADirectoryThatCannotBeListedIsSaid) {
  const BoardFiles files = Files();
  t.files.Fail(platform::FileCall::kDelete, 1, platform::kDosAccessDenied);
  const OrphanCopyRemoval removal = RemoveOrphanCopies(engine, files);
  EXPECT_EQ(removal.lines,
            (std::vector<std::string>{"C:\\WC\\ATTACH\\0000CCCC: not removed: access denied (DOS error 5)",
                                      "C:\\WC\\ATTACH\\0000DDDD: removed (an attachment copy no message names)"}));
  EXPECT_EQ(removal.failed, 1U);
  EXPECT_TRUE(Exists("0000CCCC"));

  t.files.Reset();
  t.files.Fail(platform::FileCall::kDirectory, 1, platform::kDosAccessDenied);
  const OrphanCopySearch search = FindOrphanCopies(engine, files);
  EXPECT_TRUE(search.copies.empty());
  EXPECT_EQ(search.incomplete, "C:\\WC\\ATTACH\\ cannot be listed: access denied (DOS error 5)");

  // A board without the directory has no copies.
  t.files.Reset();
  std::filesystem::remove_all(HostPath("WC/ATTACH"));
  const OrphanCopySearch none = FindOrphanCopies(engine, files);
  EXPECT_TRUE(none.copies.empty());
  EXPECT_EQ(none.incomplete, "");
}

// An attachment directory that is also another directory of the board
// holds the board's own files: none is ever taken for a copy.
TEST_F(BoardFixture, AnAttachmentDirectoryTheBoardSharesIsNotSearched) {
  for (const char* shared : {"WC\\USERS", "WC", "WC\\MSGS\\", "wc\\files\\utils"}) {
    SCOPED_TRACE(shared);
    BoardDescription board = SampleBoard();
    board.flat.config.attachDirectory = shared;
    Create(board);
    const OrphanCopySearch search = FindOrphanCopies(engine, Files());
    EXPECT_TRUE(search.copies.empty());
    EXPECT_EQ(search.incomplete, "");
    EXPECT_TRUE(RemoveOrphanCopies(engine, Files()).lines.empty());
    EXPECT_TRUE(Verify().Clean()) << Lines(Verify());
  }
}

}  // namespace
}  // namespace bf::boardkit
