// Change groups: several changing operations undone whole when one fails or
// the program is cut off before the commit, records rewritten in place
// included; the record image file of a committed group never replayed into
// a later one; a damaged one refused; and a group's journal replayed first
// to last, as another node replays it, ending where ours ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "isam/change_group.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "platform/bytes.h"
#include "support/data_set_state.h"
#include "support/engine_fixture.h"

namespace bf::isam {
namespace {

using bf::ConstBytes;
using platform::FileCall;
using test::DataSetState;
using testing::Bytes;

constexpr std::int32_t kR = 64;
constexpr int kL = 10;
constexpr std::int32_t kP = 6 + 62 * (kL + 9);  // the page size, and the group size of one key

std::string KeyOf(int n) { return "K" + std::to_string(100000 + n); }

class ChangeGroupTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    Start();
    Create("T", kR, {{kL, false}});
    ds_ = Open("T", {.journal = true});
    // 150 records with their keys (a tree of three levels' worth of pages),
    // then every third one deleted: free records and free pages to take.
    for (int n = 1; n <= 150; ++n) AddEntry(ds_, 1, Add(ds_, "record " + std::to_string(n)), KeyOf(n));
    for (int n = 3; n <= 150; n += 3) {
      ASSERT_TRUE(DeleteKey(engine(), ds_, 1, n, isam::KeyString::From(KeyOf(n)).View()));
      ASSERT_TRUE(DeleteRecord(engine(), ds_, n));
    }
    Reopen();
    before_ = State();
  }

  // Closed (a group left open stays in the journal, as after a kill) and
  // opened again, which rolls back whatever journal it finds.
  void Reopen() {
    ASSERT_TRUE(EngineDone(engine()));
    Start();
    ds_ = Open("T", {.journal = true});
    ASSERT_NE(ds_, nullptr);
  }

  DataSetState State() {
    const Bytes data = *File("T.DAT");
    const Bytes index = *File("T.IX");
    return test::ReadDataSetState({data.begin(), data.end()}, {index.begin(), index.end()});
  }

  ::testing::AssertionResult Clean() {
    const std::string findings = CheckIntegrity(engine(), *ds_).Text();
    if (findings.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << findings;
  }

  bool Put(RecordRef n, const std::string& text) { return PutRecord(engine(), ds_, n, Record(kR, text), false); }
  std::string RecordText(RecordRef n) {
    Bytes b(kR);
    EXPECT_TRUE(GetRecord(engine(), ds_, n, b, true));
    return std::string(b.begin(), std::find(b.begin(), b.end(), 0));
  }

  // A group's worth of every kind of change: records added (from the free
  // chain and fresh), rewritten in place and deleted, keys added (splits,
  // pages from the free chain) and deleted (merges).
  void ChangeEverything() {
    for (int n = 151; n <= 230; ++n) {
      const RecordRef r = Add(ds_, "new " + std::to_string(n));
      AddEntry(ds_, 1, r, KeyOf(n));
    }
    ASSERT_TRUE(Put(1, "rewritten once"));
    ASSERT_TRUE(Put(1, "rewritten twice"));
    ASSERT_TRUE(Put(2, "rewritten"));
    for (int n = 4; n <= 100; n += 3) {
      ASSERT_TRUE(DeleteKey(engine(), ds_, 1, n, isam::KeyString::From(KeyOf(n)).View()));
      ASSERT_TRUE(DeleteRecord(engine(), ds_, n));
    }
    ASSERT_TRUE(Add(ds_, "reuses a record freed in the group") > 0);
  }

  DataSet* ds_ = nullptr;
  DataSetState before_;
};

TEST_F(ChangeGroupTest, AStepThatFailsUndoesTheWholeGroupAndTheGroupRefusesTheRest) {
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ChangeEverything();
  // The keys' pages wait in the cache for the commit: the record rewritten
  // next is the first write.
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(Put(3, "fails"));
  EXPECT_EQ(error().code, code::kPutRecordRolledBack);
  faults().Reset();
  // Undone at once, in memory and on disk.
  EXPECT_TRUE(Clean());
  EXPECT_EQ(RecordText(1), "record 1");
  EXPECT_EQ(State(), before_);
  EXPECT_EQ(File("T.DIA")->size(), 1u);
  // Nothing more goes in, and the commit says the group is undone.
  EXPECT_FALSE(Put(5, "too late"));
  EXPECT_EQ(error().code, code::kChangeGroupRolledBack);
  EXPECT_FALSE(DeleteRecord(engine(), ds_, 5));
  EXPECT_EQ(error().code, code::kChangeGroupRolledBack);
  EXPECT_FALSE(CommitChangeGroup(engine(), ds_));
  EXPECT_EQ(error().code, code::kChangeGroupRolledBack);
  EXPECT_EQ(ErrorClass(engine()), kClassRolledBack);
  EXPECT_EQ(State(), before_);
  // The data set is usable again outside the group.
  EXPECT_TRUE(Put(5, "after the group"));
  Reopen();
  EXPECT_EQ(RecordText(5), "after the group");
}

TEST_F(ChangeGroupTest, AGroupCutOffBeforeItsCommitIsUndoneAtTheNextOpenAndACommittedOneStays) {
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ChangeEverything();
  EXPECT_GT(File("T.DIA")->size(), 1u);
  EXPECT_TRUE(Exists("T.DIA.IMG"));
  Reopen();  // no commit: as a kill leaves it
  EXPECT_TRUE(Clean());
  EXPECT_EQ(State(), before_);
  EXPECT_EQ(RecordText(1), "record 1");
  EXPECT_EQ(RecordText(2), "record 2");
  EXPECT_EQ(ds_->lastReplay.records, 2 + 33);  // records 1 and 2, and the 33 deleted

  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ChangeEverything();
  ASSERT_TRUE(CommitChangeGroup(engine(), ds_));
  EXPECT_EQ(File("T.DIA")->size(), 1u);
  const DataSetState after = State();
  Reopen();
  EXPECT_TRUE(Clean());
  EXPECT_EQ(State(), after);
  EXPECT_NE(after, before_);
  EXPECT_EQ(RecordText(1), "rewritten twice");
  EXPECT_EQ(Entries(ds_, 1).size(), 100u + 80u - 33u);
}

TEST_F(ChangeGroupTest, OutsideJournalModeAGroupChangesNothing) {
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  ds_ = Open("T");
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ASSERT_TRUE(Put(1, "plain"));
  ASSERT_TRUE(CommitChangeGroup(engine(), ds_));
  EXPECT_FALSE(Exists("T.DIA.IMG"));
  EXPECT_EQ(RecordText(1), "plain");
}

// The commit empties the .DIA file first and the image file after it: a cut
// between the two leaves the images of a group that is done. They must never
// come back, whatever the next group does before it is cut off in turn.
TEST_F(ChangeGroupTest, TheImagesOfACommittedGroupAreNeverReplayedIntoALaterOne) {
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ASSERT_TRUE(Put(1, "first group"));
  ASSERT_TRUE(Put(2, "first group"));
  const Bytes stale = *File("T.DIA.IMG");
  ASSERT_TRUE(CommitChangeGroup(engine(), ds_));
  ASSERT_TRUE(EngineDone(engine()));
  WriteFile("T.DIA.IMG", stale);  // the cut came before the file was emptied

  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "the later group rewrites a record" : "the later group changes only keys");
    Start();
    ds_ = Open("T", {.journal = true});
    ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
    AddEntry(ds_, 1, 1, rewrite ? "ALSO ONE" : "ANOTHER");
    if (rewrite) {
      ASSERT_TRUE(Put(5, "second group"));
    }
    Reopen();  // cut off
    EXPECT_TRUE(Clean());
    EXPECT_EQ(RecordText(1), "first group");
    EXPECT_EQ(RecordText(2), "first group");
    EXPECT_EQ(RecordText(5), "record 5");
    EXPECT_EQ(Entries(ds_, 1).size(), 100u);
    ASSERT_TRUE(EngineDone(engine()));
  }
}

// Damage inside the image file (not a tail cut short) is refused before
// anything is written; so is an image whose record lies beyond the file.
TEST_F(ChangeGroupTest, ADamagedImageFileIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ASSERT_TRUE(Put(1, "one"));
  ASSERT_TRUE(Put(2, "two"));
  ASSERT_TRUE(Put(4, "four"));
  ASSERT_TRUE(EngineDone(engine()));
  const Bytes dia = *File("T.DIA");
  const Bytes images = *File("T.DIA.IMG");
  const Bytes data = *File("T.DAT");
  const Bytes index = *File("T.IX");
  constexpr std::size_t kHeader = 48;
  constexpr std::size_t kImage = kR + 8;

  struct Damage {
    const char* what;
    std::size_t at;
    Bytes bytes;
  };
  const std::vector<Damage> damages = {
      {"a byte of the first image", kHeader + 10, {0x55}},
      {"the check of the second image", kHeader + kImage + 4 + kR, {0, 0, 0, 0}},
      {"the record length in the header", 8, {65, 0, 0, 0}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    WriteFile("T.DIA", dia);
    WriteFile("T.DIA.IMG", images);
    Patch("T.DIA.IMG", d.at, d.bytes);
    Start();
    EXPECT_EQ(OpenFails("T", {.journal = true}), code::kJournalCorrupt);
    EXPECT_EQ(*File("T.DAT"), data);
    EXPECT_EQ(*File("T.IX"), index);
    ASSERT_TRUE(EngineDone(engine()));
  }

  // A last image cut short (a crash while it was appended, before its
  // record was overwritten) simply ends the file.
  WriteFile("T.DIA", dia);
  WriteFile("T.DIA.IMG", Bytes(images.begin(), images.end() - 3));
  Start();
  ds_ = Open("T", {.journal = true});
  EXPECT_TRUE(Clean());
  EXPECT_EQ(RecordText(1), "record 1");
  EXPECT_EQ(RecordText(2), "record 2");
  EXPECT_EQ(ds_->lastReplay.records, 2);
}

// Another node's replay, as the record layout describes it: the records
// first to last, a page written to its place, a header record writing its
// link into the slot its image names as the chain's head and then the
// header. It knows nothing of the image file.
void ReplayForward(const Bytes& dia, Bytes& data, Bytes& index) {
  const auto put = [](Bytes& file, std::size_t at, ConstBytes bytes) {
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t at = 1;
  while (at + 2 <= dia.size()) {
    const std::uint16_t tag = LoadU16(dia, at);
    if (tag == 2000) return;
    if (tag == 1000) {
      const int k = LoadU16(dia, at + 2);
      const ConstBytes image = std::span(dia).subspan(at + 4, 26);
      const std::int32_t link = LoadI32(dia, at + 30);
      std::array<std::uint8_t, 4> linkBytes{};
      StoreI32(linkBytes, 0, link);
      const std::int32_t head = LoadI32(image, 0);
      if (link != -2) put(k == 0 ? data : index, static_cast<std::size_t>(head) * (k == 0 ? kR : kP), linkBytes);
      if (k == 0) {
        put(data, 0, image.first(21));
      } else {
        put(index, 0, image);
      }
      at += 34;
      continue;
    }
    // A page: count, key, the high half of the leftmost child, the items,
    // the page number, the leftmost child.
    const std::size_t items = static_cast<std::size_t>(tag) * (kL + 9);
    const std::int32_t n = LoadI32(dia, at + 6 + items);
    Bytes page(6 + items);
    StoreU16(page, 0, tag);
    StoreI32(page, 2, LoadI32(dia, at + 10 + items));
    std::copy_n(dia.begin() + static_cast<std::ptrdiff_t>(at + 6), items, page.begin() + 6);
    put(index, static_cast<std::size_t>(n) * kP, page);
    at += 14 + items;
  }
}

TEST_F(ChangeGroupTest, AGroupsJournalReplayedFirstToLastEndsWhereOurReplayEnds) {
  ASSERT_TRUE(OpenChangeGroup(engine(), ds_));
  ChangeEverything();
  ASSERT_TRUE(EngineDone(engine()));
  Bytes dia = *File("T.DIA");
  Bytes data = *File("T.DAT");
  Bytes index = *File("T.IX");
  // Every page at most once; header records beyond one per file only for
  // the links, each followed by the header as the group began.
  ReplayForward(dia, data, index);
  DataSetState forward = test::ReadDataSetState({data.begin(), data.end()}, {index.begin(), index.end()});
  EXPECT_EQ(forward.damage, "");

  // Ours, without the image file as that node would have it. Only the
  // bytes of records written over in the group (1 and 2 rewritten, 100
  // released and taken again) cannot come back without it; headers, free
  // chains, pages and every other record are as before, either way.
  std::filesystem::remove(testPlatform().HostPath("T.DIA.IMG"));
  Start();
  ds_ = Open("T", {.journal = true});
  EXPECT_TRUE(Clean());
  DataSetState ours = State();
  EXPECT_EQ(RecordText(1), "rewritten twice");
  DataSetState expected = before_;
  for (DataSetState* state : {&ours, &forward, &expected}) {
    for (const RecordRef written : {1, 2, 100}) {
      ASSERT_EQ(state->records.erase(written), 1u);
    }
  }
  EXPECT_EQ(ours, forward);
  EXPECT_EQ(ours, expected);
}
}  // namespace
}  // namespace bf::isam
