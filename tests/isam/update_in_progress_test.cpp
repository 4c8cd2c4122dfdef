// When the engine may declare a data set sound on disk, that is, write the
// update-in-progress byte (DataFile byte 20) back to 0: never once a page or
// header write of the data set has failed, and never after a keyed change
// that failed half-way. Each fault loop below ends with the next open
// finding either a data set whose every index matches what was stored
// (integrity check clean, entries and counts right) or the byte still set
// (10010: the host rebuilds the indexes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "isam/data_set.h"
#include "isam/integrity_check.h"
#include "support/engine_fixture.h"
#include "support/fault_loop.h"

namespace bf::isam {
namespace {

using platform::FaultInjectingFileSystem;
using platform::FileCall;
using platform::Repeat;

using Entry = std::pair<std::string, RecordRef>;

// What a data set holds: its record slots, and per key (index 1..K) the
// entries in key order (duplicates by RecordRef).
struct Expected {
  std::int32_t records = 0;
  std::vector<std::vector<Entry>> keys;
};

constexpr std::int32_t kR = 64;

std::string Numbered(const char* prefix, int n, int width = 5) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, n);
  return prefix + std::string(digits);
}

class UpdateInProgressTest : public testing::EngineFixture {
 protected:
  enum class NextOpen { kSound, kKeptUnsound };

  // What the next run of the program finds in data set `name`: with a fresh
  // start of the engine, the open either fails with 10010 and the byte set,
  // or every key is sound and holds exactly the expected entries.
  NextOpen Verify(const std::string& name, const Expected& expected) {
    EXPECT_FALSE(EngineStarted(engine())) << "the engine was left started";
    if (EngineStarted(engine())) EngineForceDone(engine());
    Start();
    DataSet* ds = nullptr;
    if (!OpenDataSet(engine(), ds, Dos(name))) {
      EXPECT_EQ(error().code, code::kRebuildIndex);
      EXPECT_EQ(UpdateByte(name), 1);
      EXPECT_TRUE(EngineDone(engine()));
      return NextOpen::kKeptUnsound;
    }
    const IntegrityReport report = CheckIntegrity(engine(), *ds);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_EQ(ds->Key(0).highWater, expected.records);
    for (int k = 1; k < static_cast<int>(expected.keys.size()); ++k) {
      SCOPED_TRACE("key " + std::to_string(k));
      const std::vector<Entry>& want = expected.keys[static_cast<std::size_t>(k)];
      EXPECT_EQ(EntryCount(engine(), ds, k), static_cast<std::int32_t>(want.size()));
      EXPECT_EQ(Entries(ds, k), want);
    }
    EXPECT_TRUE(EngineDone(engine())) << error().code;
    return NextOpen::kSound;
  }
};

// A message base in miniature: records with five keys of several lengths,
// some with duplicates, enough entries that every key has several pages and
// the close has changed pages, five key headers and the DataFile header to
// write.
struct Base {
  static constexpr int kRecords = 200;
  static std::vector<KeySpec> Keys() { return {{30, false}, {10, true}, {4, false}, {30, true}, {6, true}}; }
  // The key text of record i (1..kRecords) in key k (1..5).
  static std::string KeyText(int k, int i) {
    switch (k) {
      case 1: return Numbered("USER NAME ", i * 37 % 1009);
      case 2: return Numbered("C", i % 7, 3);
      case 3: return Numbered("", i, 4);
      case 4: return Numbered("SUBJECT LINE ", i % 13, 2);
      default: return Numbered("M", i % 3, 1);
    }
  }
  static Expected Contents() {
    Expected expected{kRecords, std::vector<std::vector<Entry>>(Keys().size() + 1)};
    for (int k = 1; k <= static_cast<int>(Keys().size()); ++k) {
      std::vector<Entry>& entries = expected.keys[static_cast<std::size_t>(k)];
      for (int i = 1; i <= kRecords; ++i) entries.emplace_back(KeyText(k, i), i);
      std::ranges::sort(entries);
    }
    return expected;
  }
};

TEST_F(UpdateInProgressTest, AFailedWriteInTheCloseNeverLeavesAStaleIndexMarkedSound) {
  struct Case {
    const char* what;
    std::function<void(FaultInjectingFileSystem&, std::uint32_t)> plan;
    bool repeatDone;  // EngineDone is called again first, as the host does after a passing conflict
  };
  const std::vector<Case> cases = {
      {"a write failing once, then the forced stop",
       [](auto& f, std::uint32_t n) { f.Fail(FileCall::kWrite, n, platform::kDosAccessDenied); }, false},
      {"drive not ready at one write, EngineDone repeated",
       [](auto& f, std::uint32_t n) { f.FailDriveNotReady(FileCall::kWrite, n); }, true},
      {"writes failing from then on",
       [](auto& f, std::uint32_t n) { f.Fail(FileCall::kWrite, n, platform::kDosAccessDenied, Repeat::kFromThenOn); },
       false},
      {"the disk full at one write", [](auto& f, std::uint32_t n) { f.FillDisk(n, 3, Repeat::kOnce); }, false},
  };
  const Expected expected = Base::Contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int keptUnsound = 0;
    const std::uint32_t runs = test::RunFaultLoop(
        faults(),
        [&] {
          Start();
          Create("BASE", kR, Base::Keys());
          DataSet* ds = Open("BASE");
          for (int i = 1; i <= Base::kRecords; ++i) {
            const RecordRef n = Add(ds, "record");
            for (int k = 1; k <= 5; ++k) AddEntry(ds, k, n, Base::KeyText(k, i));
          }
        },
        [&](std::uint32_t n) { c.plan(faults(), n); },
        [&](std::uint32_t) {
          bool done = EngineDone(engine());
          if (!done && c.repeatDone) done = EngineDone(engine());
          if (!done) EngineForceDone(engine());
        },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("fault at write " + std::to_string(n));
          const NextOpen next = Verify("BASE", expected);
          if (next == NextOpen::kKeptUnsound) ++keptUnsound;
          if (!injected) {
            EXPECT_EQ(next, NextOpen::kSound) << "a clean close left the data set unsound";
          }
        });
    EXPECT_GT(runs, 8u) << "the close wrote less than expected";
    EXPECT_GT(keptUnsound, 0);
  }
}

// A tree of one key, changed through the public operations with one read,
// seek or write failing: the deletions make leaves underflow, so that a
// failure can come after a page was changed (the neighbour read to fix the
// underflow, the freeing of a merged page, an evicted page's write).
class FailedChangeTest : public UpdateInProgressTest {
 protected:
  // Three levels, inserted out of order so that leaves are part full.
  static constexpr int kEntries = 4000;
  static Entry Initial(int i) {
    const int n = i * 7919 % kEntries;
    return {Numbered("", n), n + 1};
  }
  // Change i of the run: runs of deletions in two regions of the key
  // space, and now and then an insertion of a new key.
  static std::pair<bool, Entry> Change(int i) {
    if (i % 5 == 4) return {true, {Numbered("", kEntries + i), kEntries + i}};
    const int n = (i % 2 == 0 ? 1000 : 3000) + i / 2;
    return {false, {Numbered("", n), n + 1}};
  }

  void SetUp() override {
    Start();
    Create("T", 32, {{10, false}});
    DataSet* ds = Open("T");
    for (int i = 0; i < kEntries; ++i) AddEntry(ds, 1, Initial(i).second, Initial(i).first);
    ASSERT_TRUE(EngineDone(engine()));
    data_ = *File("T.DAT");
    index_ = *File("T.IX");
  }

  // The saved tree, open in a started engine.
  DataSet* Fresh() {
    if (EngineStarted(engine())) EngineForceDone(engine());
    WriteFile("T.DAT", data_);
    WriteFile("T.IX", index_);
    Start();
    return Open("T");
  }

  testing::Bytes data_;
  testing::Bytes index_;
};

TEST_F(FailedChangeTest, AKeyedChangeThatFailsHalfWayIsNeverMarkedSound) {
  for (const FileCall kind : {FileCall::kRead, FileCall::kSeek, FileCall::kWrite}) {
    SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)));
    DataSet* ds = nullptr;
    std::set<Entry> model;  // what the changes that succeeded left
    int keptUnsound = 0;
    const std::uint32_t runs = test::RunFaultLoop(
        faults(), [&] { ds = Fresh(); }, [&](std::uint32_t n) { faults().Fail(kind, n, platform::kDosAccessDenied); },
        [&](std::uint32_t n) {
          SCOPED_TRACE("fault at call " + std::to_string(n));
          model.clear();
          for (int i = 0; i < kEntries; ++i) model.insert(Initial(i));
          for (int i = 0; i < 150; ++i) {
            const auto [insert, e] = Change(i);
            const KeyString key = KeyString::From(e.first);
            const bool done = insert ? AddKey(engine(), ds, 1, e.second, key.View())
                                     : DeleteKey(engine(), ds, 1, e.second, key.View());
            if (!done) {
              EXPECT_NE(error().code, 0) << "a failure taken for 'exists' or 'not found'";
              break;
            }
            if (insert) {
              model.insert(e);
            } else {
              model.erase(e);
            }
          }
        },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("fault at call " + std::to_string(n));
          EXPECT_TRUE(EngineDone(engine())) << error().code;
          const Expected expected = {0, {{}, std::vector<Entry>(model.begin(), model.end())}};
          const NextOpen next = Verify("T", expected);
          if (next == NextOpen::kKeptUnsound) ++keptUnsound;
          if (!injected) {
            EXPECT_EQ(next, NextOpen::kSound);
          }
        });
    EXPECT_GT(runs, 3u);
    // A deletion reads the neighbours its repairs will need before it
    // changes anything, so in these runs a failed read comes first.
    if (kind != FileCall::kRead) {
      EXPECT_GT(keptUnsound, 0) << "no failure came after a change";
    }
  }
}

}  // namespace
}  // namespace bf::isam
