// Opening and closing data sets: the names, the .DIA file's states, the
// checks of the headers read from disk and the heap, and the clean-up of a
// failed open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "isam/data_set_close.h"
#include "isam/data_set_open.h"
#include "isam/data_set_store.h"
#include "isam/engine_lifecycle.h"
#include "platform/bytes.h"
#include "support/engine_fixture.h"
#include "support/no_plain_file.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::Bytes;

Bytes LongInt(std::int32_t v) {
  Bytes b(4);
  StoreI32(b, 0, v);
  return b;
}

// "USERS": R = 32, key 1 of length 10 (page size 1184), key 2 of length 30
// with duplicates (page size 2424, its header at 1184). K = 2, so a Normal
// .DIA file under lock mode 0 is 3 + 1 bytes.
constexpr std::int32_t kR = 32;
constexpr std::size_t kKey2Header = 1184;
const Bytes kNormalDia{0x00, 0xD0, 0x07, 0x00};  // marker 2000 at offset 1, one slot record

class OpenTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    Start();
    Create("USERS", kR, {{10, false}, {30, true}});
  }

  struct Snapshot {
    std::optional<Bytes> data, index, dia;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Files(const std::string& name = "USERS") const {
    return {File(name + ".DAT"), File(name + ".IX"), File(name + ".DIA")};
  }
  void SetDia(const std::optional<Bytes>& content, const std::string& name = "USERS") {
    if (content) {
      WriteFile(name + ".DIA", *content);
    } else {
      std::filesystem::remove(testPlatform().HostPath(name + ".DIA"));
    }
  }
};

TEST(DataSetNames, BuildsTheThreeFileNames) {
  struct Case {
    std::string name, data, index, dia;
  };
  const std::string longDir(150, 'D');
  const std::vector<Case> cases = {
      {"USERS", "USERS.DAT", "USERS.IX", "USERS.DIA"},
      {"USER S", "USERS.DAT", "USERS.IX", "USERS.DIA"},
      {"MSG001;IDX\\MSG001", "MSG001.DAT", "IDX\\MSG001.IX", "MSG001.DIA"},
      {"A;B;C", "A.DAT", "B.IX", "A.DIA"},
      {"U S ERS; IX \\U S;C", "USERS.DAT", "IX\\US.IX", "USERS.DIA"},
      {"C:\\DATA.DIR\\USERS.", "C:\\DATA.DIR\\USERS.DAT", "C:\\DATA.DIR\\USERS.IX", "C:\\DATA.DIR\\USERS.DIA"},
      {"USERS.OLD", "USERS.DAT", "USERS.IX", "USERS.DIA"},
      {"C:\\WC.30\\USERS", "C:\\WC.30\\USERS.DAT", "C:\\WC.30\\USERS.IX", "C:\\WC.30\\USERS.DIA"},
      // Never cut: the names of a long path stay three files.
      {longDir + "\\X", longDir + "\\X.DAT", longDir + "\\X.IX", longDir + "\\X.DIA"},
  };
  for (const Case& c : cases) {
    const std::optional<DataSetFileNames> names = DataSetNames(c.name);
    ASSERT_TRUE(names.has_value()) << c.name;
    EXPECT_EQ(names->data, c.data) << c.name;
    EXPECT_EQ(names->index, c.index) << c.name;
    EXPECT_EQ(names->dia, c.dia) << c.name;
  }
  EXPECT_FALSE(DataSetNames(std::string(193, 'A')).has_value());
  EXPECT_TRUE(DataSetNames(std::string(192, 'A')).has_value());
  // The limit holds the name as given, blanks included.
  EXPECT_FALSE(DataSetNames(std::string(100, 'A') + std::string(93, ' ')).has_value());
  EXPECT_EQ(DataSetNames(std::string(100, 'A') + std::string(92, ' '))->data, std::string(100, 'A') + ".DAT");
}

TEST_F(OpenTest, OpenReadsTheHeadersAndDropsTheLeftOverDiaFile) {
  faults().Reset();
  DataSet* ds = Open("USERS");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(faults().Calls(FileCall::kRead), 3u) << "each header read once";
  EXPECT_EQ(ds->tag, kDataSetTag);
  EXPECT_EQ(ds->keyCount, 2);
  EXPECT_EQ(RecordLength(*ds), kR);
  EXPECT_EQ(ds->groupSize, 1184 + 2424);
  EXPECT_EQ(ds->Key(1).keyLength, 10);
  EXPECT_EQ(ds->Key(2).keyLength, 30);
  EXPECT_EQ(ds->Key(2).pageOffset, 1184);
  EXPECT_TRUE(ds->Key(2).duplicates);
  EXPECT_FALSE(ds->modified);
  EXPECT_FALSE(ds->node.has_value());
  EXPECT_FALSE(ds->diaFile.isOpen());
  EXPECT_FALSE(Exists("USERS.DIA"));  // neither journal nor network: not kept
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{ds});
}

TEST_F(OpenTest, NameWithBlanksAndASeparateIndexDirectory) {
  testPlatform().drive.dir.MakeDirectories("IDX");
  Create("MSG001;C:\\IDX\\MSG001", kR, {{10, false}});
  ASSERT_TRUE(Exists("IDX/MSG001.IX"));
  DataSet* ds = nullptr;
  ASSERT_TRUE(OpenDataSet(engine(), ds, "C:\\MSG 001 ; C:\\IDX\\MSG001")) << error().code;
  EXPECT_EQ(ds->keyCount, 1);
  EXPECT_EQ(ds->indexFile.path, "C:\\IDX\\MSG001.IX");
}

TEST_F(OpenTest, LongPathsAreNeverCut) {
  const std::string dir(100, 'L');
  testPlatform().drive.dir.MakeDirectories(dir);
  Create(dir + "\\USERS", kR, {{10, false}});
  DataSet* ds = Open(dir + "\\USERS", {.journal = true});
  ASSERT_NE(ds, nullptr);
  AddEntry(ds, 1, Add(ds, "one"), "ONE");
  ASSERT_TRUE(EngineDone(engine()));
  // Three distinct files, each as it should be.
  EXPECT_EQ(File(dir + "/USERS.DIA")->size(), 1u);
  EXPECT_EQ(File(dir + "/USERS.DAT")->size(), 2u * kR);
  EXPECT_GT(File(dir + "/USERS.IX")->size(), 1184u);
}

// How each open treats each .DIA file it finds, and what it leaves.
TEST_F(OpenTest, DiaFileStates) {
  enum Mode { kPlain, kJournal, kReadOnly };
  struct Case {
    const char* what;
    std::optional<Bytes> before;
    Mode mode;
    std::int16_t code;           // 0: the open succeeds
    std::optional<Bytes> after;  // the .DIA file once the data set is closed again
  };
  const Bytes journal{0x00, 0xE8, 0x03, 0x01, 0x00};  // a header record's start: an interrupted change
  const Bytes empty{0x00};
  const std::vector<Case> cases = {
      {"missing", std::nullopt, kPlain, 0, std::nullopt},
      {"missing", std::nullopt, kJournal, 0, empty},
      {"missing", std::nullopt, kReadOnly, 0, std::nullopt},
      {"empty", empty, kPlain, 0, std::nullopt},
      {"empty", empty, kJournal, 0, empty},
      {"empty", empty, kReadOnly, 0, empty},
      {"normal", kNormalDia, kPlain, 0, std::nullopt},
      {"normal", kNormalDia, kJournal, 0, empty},  // the journal must start at offset 1
      {"normal", kNormalDia, kReadOnly, 0, kNormalDia},
      // Damaged: replayed (a record cut short ends the journal), then empty;
      // a read-only open cannot replay.
      {"journal", journal, kPlain, 0, std::nullopt},
      {"journal", journal, kJournal, 0, empty},
      {"journal", journal, kReadOnly, code::kRollbackReadOnly, journal},
      {"0 bytes", Bytes{}, kPlain, 0, std::nullopt},
      {"0 bytes", Bytes{}, kJournal, 0, empty},
      {"0 bytes", Bytes{}, kReadOnly, code::kReadOnlyDia, Bytes{}},
      {"2 bytes", Bytes{0, 0xD0}, kPlain, 0, std::nullopt},
      {"2 bytes", Bytes{0, 0xD0}, kJournal, 0, empty},
      // An unknown tag: refused, nothing written.
      {"marker wrong", Bytes{0, 0xD1, 0x07, 0}, kPlain, code::kJournalCorrupt, Bytes{0, 0xD1, 0x07, 0}},
      {"slot area too long", Bytes{0, 0xD0, 0x07, 0, 0}, kReadOnly, code::kReadOnlyDia, Bytes{0, 0xD0, 0x07, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(c.mode));
    SetDia(c.before);
    const Snapshot before = Files();
    const bool journalMode = c.mode == kJournal;
    const bool readOnly = c.mode == kReadOnly;
    if (c.code == 0) {
      DataSet* ds = Open("USERS", {.readOnly = readOnly, .journal = journalMode});
      ASSERT_NE(ds, nullptr);
      EXPECT_EQ(ds->diaFile.isOpen(), journalMode);
      EXPECT_EQ(ds->readOnly, readOnly);
      EXPECT_EQ(ds->journal, journalMode);
      ASSERT_TRUE(EngineDone(engine())) << error().code;
      Start();
    } else {
      EXPECT_EQ(OpenFails("USERS", {.readOnly = readOnly, .journal = journalMode}), c.code);
      const Snapshot now = Files();
      EXPECT_EQ(now.data, before.data);
      EXPECT_EQ(now.index, before.index);
      EXPECT_TRUE(engine().openList.empty());
    }
    EXPECT_EQ(File("USERS.DIA"), c.after);
  }
}

// Header values a host or a damaged disk may have left: each gives its
// code, and nothing is written to any of the three files.
TEST_F(OpenTest, RejectedHeadersLeaveEveryFileAsItWas) {
  struct Case {
    const char* what;
    std::string file;  // "DAT" or "IX"
    std::size_t offset;
    Bytes bytes;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"key count 11", "DAT", 16, LongInt(11), code::kTooManyKeys},
      {"key count -1", "DAT", 16, Bytes{0xFF}, code::kTooManyKeys},
      {"key count -128", "DAT", 16, Bytes{0x80}, code::kTooManyKeys},
      {"record length 20", "DAT", 12, LongInt(20), code::kRebuildIndex},
      {"negative record length", "DAT", 12, LongInt(-5), code::kRebuildIndex},
      {"absurd record length", "DAT", 12, LongInt(0x7FFFFFFF), code::kRebuildIndex},
      {"record length 65521", "DAT", 12, LongInt(65521), code::kRebuildIndex},
      {"free head beyond the slots", "DAT", 0, LongInt(99), code::kRebuildIndex},
      {"negative high-water mark", "DAT", 8, LongInt(-1), code::kRebuildIndex},
      {"update in progress", "DAT", 20, Bytes{1}, code::kRebuildIndex},
      {"page size 1000", "IX", 12, LongInt(1000), code::kBadPageSize},
      {"key length 40", "IX", 12, LongInt(6 + 62 * 49), code::kBadKeyLength},
      {"page size 7FFFFFFFh", "IX", 12, LongInt(0x7FFFFFFF), code::kBadPageSize},
      {"root beyond the pages", "IX", kKey2Header + 16, LongInt(3), code::kRebuildIndex},
      {"negative item count", "IX", kKey2Header + 22, LongInt(-1), code::kRebuildIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create("USERS", kR, {{10, false}, {30, true}});
    Patch("USERS." + c.file, c.offset, c.bytes);
    const Snapshot before = Files();
    const std::size_t heapBefore = heap().Used();
    EXPECT_EQ(OpenFails("USERS"), c.code);
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(engine().openList.empty());
    EXPECT_EQ(engine().dataSets.Count(), 0u);
    EXPECT_EQ(heap().Used(), heapBefore);
  }
}

TEST_F(OpenTest, MissingOrShortFiles) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::size_t> keep;  // bytes kept, nullopt: deleted
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"no DataFile", "DAT", std::nullopt, code::kFileNotFound},
      {"DataFile shorter than its header", "DAT", 10, code::kShortRead},
      {"no IndexFile", "IX", std::nullopt, code::kRebuildIndex},
      {"IndexFile shorter than its headers", "IX", kKey2Header + 20, code::kShortRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create("USERS", kR, {{10, false}, {30, true}});
    const std::string name = "USERS." + c.file;
    if (c.keep) {
      Bytes file = *File(name);
      file.resize(*c.keep);
      WriteFile(name, file);
    } else {
      std::filesystem::remove(testPlatform().HostPath(name));
    }
    const Snapshot before = Files();
    EXPECT_EQ(OpenFails("USERS"), c.code);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(OpenTest, HeapShortagesGiveTheirCodesAndKeepNothing) {
  // K = 2: the data set block, a table of 3 entries, 3 descriptors, the list node.
  const std::size_t block = kDataSetBlockSize;
  const std::size_t descriptors = 3 * kDescriptorTableEntrySize + 3 * kKeyDescriptorSize;
  struct Case {
    std::size_t free;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {0, code::kNoMemory},
      {block - 1, code::kNoMemory},
      {block, code::kNoDescriptorMemory},
      {block + descriptors - 1, code::kNoDescriptorMemory},
      {block + descriptors, code::kNoMemory},
      {block + descriptors + kOpenListNodeSize - 1, code::kNoMemory},
      {block + descriptors + kOpenListNodeSize, 0},
  };
  const std::size_t used = heap().Used();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    heap().SetLimit(used + c.free);
    if (c.code == 0) {
      DataSet* ds = Open("USERS");
      ASSERT_NE(ds, nullptr);
      EXPECT_EQ(heap().Free(), 0u);
    } else {
      EXPECT_EQ(OpenFails("USERS"), c.code);
      EXPECT_EQ(heap().Used(), used);
      EXPECT_TRUE(Exists("USERS.DIA"));  // a failed open deletes no left-over file
    }
  }
  heap().SetLimit(std::nullopt);
  ASSERT_TRUE(EngineDone(engine()));
  EXPECT_EQ(heap().Used(), 0u);
}

TEST_F(OpenTest, MakesTheDiaFileOnceAndDeletesItWhenTheOpenFails) {
  SetDia(std::nullopt);
  const Snapshot before = Files();
  // Opens: the .DIA file (missing), its creation, its reopen (refused).
  faults().Reset();
  faults().Fail(FileCall::kOpen, 3, platform::kDosFileNotFound);
  EXPECT_EQ(OpenFails("USERS", {.journal = true}), code::kFileNotFound);
  EXPECT_EQ(faults().Calls(FileCall::kOpen), 3u);
  EXPECT_EQ(Files(), before);  // the .DIA file it made is gone again

  // A journal open that fails later removes the file it made, too.
  Patch("USERS.DAT", 20, Bytes{1});
  const Snapshot damaged = Files();
  EXPECT_EQ(OpenFails("USERS", {.journal = true}), code::kRebuildIndex);
  EXPECT_EQ(Files(), damaged);
}

TEST_F(OpenTest, FailuresOfTheFilesThemselves) {
  struct Case {
    const char* what;
    std::uint32_t open;  // which open fails: 1 the .DIA file, 2 the DataFile, 3 the IndexFile
    platform::DosError error;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {".DIA path not found", 1, platform::kDosPathNotFound, code::kPathNotFound},
      {".DIA access denied", 1, platform::kDosAccessDenied, code::kDosFailure},
      {"DataFile too many files", 2, platform::kDosTooManyOpenFiles, code::kTooManyOpenFiles},
      {"DataFile invalid access", 2, platform::kDosInvalidAccess, code::kInvalidAccess},
      {"IndexFile too many files", 3, platform::kDosTooManyOpenFiles, code::kTooManyOpenFiles},
      {"IndexFile access denied", 3, platform::kDosAccessDenied, code::kRebuildIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot before = Files();
    faults().Reset();
    faults().Fail(FileCall::kOpen, c.open, c.error);
    EXPECT_EQ(OpenFails("USERS"), c.code);
    EXPECT_EQ(faults().Calls(FileCall::kOpen), faults().Calls(FileCall::kClose) + 1) << "a file left open";
    EXPECT_EQ(Files(), before);
  }
  faults().Reset();
  faults().FailDriveNotReady(FileCall::kOpen, 3);
  EXPECT_EQ(OpenFails("USERS"), code::kDriveNotReady);
}

// A FIFO, a device or a directory in place of a data set's file: the open
// fails at once with a code of its own (no read blocks), and nothing is
// written to any of the files.
TEST_F(OpenTest, NoPlainFileInPlaceOfADataOrIndexFile) {
  struct Case {
    const char* what;
    std::string file;    // "DAT" or "IX"
    const char* device;  // nullptr: a FIFO; "": a directory
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"DataFile a FIFO", "DAT", nullptr, code::kDosFailure},
      {"DataFile a directory", "DAT", "", code::kDosFailure},
      {"DataFile the null device", "DAT", "/dev/null", code::kShortRead},
      {"DataFile the zero device", "DAT", "/dev/zero", code::kRebuildIndex},
      {"IndexFile a FIFO", "IX", nullptr, code::kRebuildIndex},
      {"IndexFile a directory", "IX", "", code::kRebuildIndex},
      {"IndexFile the null device", "IX", "/dev/null", code::kShortRead},
      {"IndexFile the zero device", "IX", "/dev/zero", code::kBadPageSize},
  };
  for (const Case& c : cases) {
    for (const bool journal : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (journal ? ", journal" : ""));
      Create("USERS", kR, {{10, false}, {30, true}});
      const std::string path = testPlatform().HostPath("USERS." + c.file);
      std::filesystem::remove(path);
      ASSERT_TRUE(test::PutNoPlainFile(path, c.device));
      // The other two files (reading a FIFO here would wait for a writer).
      const std::string other = c.file == "DAT" ? "USERS.IX" : "USERS.DAT";
      const std::optional<Bytes> otherBefore = File(other);
      const std::optional<Bytes> diaBefore = File("USERS.DIA");
      EXPECT_EQ(OpenFails("USERS", {.journal = journal}), c.code);
      EXPECT_EQ(File(other), otherBefore);
      EXPECT_EQ(File("USERS.DIA"), diaBefore);
      EXPECT_TRUE(engine().openList.empty());
      EXPECT_EQ(engine().dataSets.Count(), 0u);
      std::filesystem::remove(path);
    }
  }
}

TEST_F(OpenTest, NamesRefusedBeforeAnyFileIsTouched) {
  const Snapshot before = Files();
  faults().Reset();
  DataSet* ds = nullptr;
  EXPECT_FALSE(OpenDataSet(engine(), ds, "C:\\" + std::string(190, 'U')));
  EXPECT_EQ(error().code, code::kPathNotFound);
  EXPECT_EQ(ds, nullptr);
  EXPECT_EQ(faults().Calls(FileCall::kOpen), 0u);
  EXPECT_EQ(Files(), before);
}

TEST_F(OpenTest, UnlockedReadImpliesReadOnlyAndReadOnlyClearsJournal) {
  DataSet* ds = nullptr;
  ASSERT_TRUE(OpenDataSet(engine(), ds, Dos("USERS"), {.unlockedRead = true, .journal = true})) << error().code;
  EXPECT_TRUE(ds->readOnly);
  EXPECT_FALSE(ds->journal);
  EXPECT_TRUE(Exists("USERS.DIA"));  // read-only: the left-over file is not deleted
}

TEST_F(OpenTest, ReadOnlyDataSetIsNeverWritten) {
  const Snapshot before = Files();
  DataSet* ds = Open("USERS", {.readOnly = true});
  ASSERT_NE(ds, nullptr);
  RecordRef ref = 0;
  KeyString key = KeyString::From("A");
  EXPECT_FALSE(SearchKey(engine(), ds, 1, ref, key));
  ASSERT_TRUE(EngineDone(engine()));
  EXPECT_EQ(Files(), before);
}

// A single-user close writes back what the data set changed and ends with
// the DataFile header, whose update byte says the change is over; a header
// the file holds already is not written again, so a bracket that changed
// nothing leaves every file as it was without a single write.
TEST_F(OpenTest, ASingleUserCloseWritesTheDataFileHeaderOnlyWhenItDiffers) {
  struct Case {
    const char* what;
    bool journal;
    std::function<void(DataSet*)> work;
    std::int32_t recordsAfter;  // the high-water mark the header then holds
    bool writesNothing;
  };
  const auto lookUp = [&](DataSet* ds) {
    RecordRef ref = 0;
    ASSERT_TRUE(FindKey(engine(), ds, 1, ref, KeyString::From("ONE").View())) << error().code;
  };
  const auto read = [&](DataSet* ds) {
    Bytes record(kR);
    ASSERT_TRUE(GetRecord(engine(), ds, 1, record, false)) << error().code;
  };
  const auto rewrite = [&](DataSet* ds) {
    ASSERT_TRUE(PutRecord(engine(), ds, 1, Record(kR, "uno"), false)) << error().code;
  };
  const std::vector<Case> cases = {
      {"a lookup", false, lookUp, 1, true},
      {"a lookup in journal mode", true, lookUp, 1, true},
      {"a record read", false, read, 1, true},
      // The update byte went to 1 for the change and must come back to 0,
      // though the header's fields are as they were.
      {"a key added", false, [&](DataSet* ds) { AddEntry(ds, 2, 1, "SECOND NAME"); }, 1, false},
      {"a record rewritten in place", false, rewrite, 1, false},
      {"a record added", false, [&](DataSet* ds) { Add(ds, "two"); }, 2, false},
      {"a record added in journal mode", true, [&](DataSet* ds) { Add(ds, "two"); }, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create("USERS", kR, {{10, false}, {30, true}});
    DataSet* ds = Open("USERS", {.journal = c.journal});
    ASSERT_NE(ds, nullptr);
    AddEntry(ds, 1, Add(ds, "one"), "ONE");
    ASSERT_TRUE(EngineDone(engine()));
    const Snapshot before = Files();
    Bytes expectedHeader(before.data->begin(), before.data->begin() + 21);
    StoreI32(expectedHeader, 8, c.recordsAfter);

    Start();
    faults().Reset();
    ds = Open("USERS", {.journal = c.journal});
    ASSERT_NE(ds, nullptr);
    c.work(ds);
    ASSERT_TRUE(EngineDone(engine())) << error().code;
    EXPECT_EQ(faults().Calls(FileCall::kWrite) == 0, c.writesNothing);
    if (c.writesNothing) {
      EXPECT_EQ(Files(), before);
    }
    const std::optional<Bytes> data = File("USERS.DAT");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(Bytes(data->begin(), data->begin() + 21), expectedHeader);
    Start();
  }
}

TEST_F(OpenTest, TwoOpensOfOneNameAreTwoDataSets) {
  DataSet* first = Open("USERS");
  DataSet* second = Open("USERS");
  ASSERT_NE(first, second);
  EXPECT_EQ(engine().openList.Entries(), (std::vector<DataSet*>{first, second}));
  AddEntry(first, 1, Add(first, "one"), "ONE");
  ASSERT_TRUE(EngineDone(engine()));
  EXPECT_TRUE(engine().openList.empty());
}

TEST_F(OpenTest, CloseOfAHandleThatIsNotOpen) {
  DataSet foreign;
  foreign.tag = kDataSetTag;
  DataSet* handle = &foreign;
  ResetEngineError(error());
  EXPECT_FALSE(CloseDataSet(engine(), handle));
  EXPECT_EQ(error().code, code::kNotOpen);
  EXPECT_EQ(handle, &foreign);

  DataSet* ds = Open("USERS");
  DataSet* copy = ds;
  ResetEngineError(error());
  ASSERT_TRUE(CloseDataSet(engine(), ds));
  EXPECT_EQ(ds, nullptr);
  EXPECT_FALSE(CloseDataSet(engine(), copy));  // freed: refused without being read
  EXPECT_EQ(error().code, code::kNotOpen);
}

}  // namespace
}  // namespace bf::isam
