// Insertions and deletions with the n-th read or write of the files
// failing, for every n until a run goes through clean: the failure is
// always reported (never taken for success), nothing is read or written
// outside its buffers, and a data set whose page could not be written is
// never declared sound on disk.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/dos_file.h"
#include "isam/integrity_check.h"
#include "isam/page_cache.h"
#include "support/data_set_harness.h"
#include "support/fault_loop.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::DataSetHarness;
using testing::NumberedKey;

using testing::View;

class BTreeFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tree of three levels, kept as files to start every run from.
    auto ds = h_.CreateAndAttach("T", 32, {{10, false}});
    for (int n = 0; n < 4200; ++n) {
      ResetEngineError(h_.error());
      ASSERT_TRUE(InsertKey(h_.engine(), *ds, 1, n + 1, View(NumberedKey((n * 7919) % 4200 * 2))));
    }
    h_.Detach(*ds);
    data_ = h_.ReadHostFile("T.DAT");
    index_ = h_.ReadHostFile("T.IX");
  }

  // A fresh copy of the tree, attached; the previous one is let go unwritten.
  void Restart() {
    h_.faults().Reset();  // the last run's faults may still be planned
    if (ds_ && ds_->writeFailed) {
      // The last run could not write a page: its header goes out with the
      // update-in-progress byte still set.
      ResetEngineError(h_.error());
      EXPECT_TRUE(FlushDataHeader(h_.engine(), *ds_));
      EXPECT_EQ(h_.ReadHostFile("T.DAT")[20], 1) << "a data set with a page not written declared sound";
      ++headersKeptUnsound_;
    }
    if (ds_) {
      DropDataSetPages(h_.engine(), *ds_);
      for (EngineFile* f : {&ds_->dataFile, &ds_->indexFile}) DosClose(h_.engine(), *f);
    }
    h_.WriteHostFile("T.DAT", data_);
    h_.WriteHostFile("T.IX", index_);
    ds_ = h_.Attach("T");
  }

  // Inserts of new keys and deletions of present ones, alternating, that
  // all succeed in a clean run. Stops at the first failure, which must carry
  // a code; returns whether everything succeeded.
  bool Changes() {
    for (int i = 0; i < 12; ++i) {
      ResetEngineError(h_.error());
      const bool done = i % 2 == 0
                            ? InsertKey(h_.engine(), *ds_, 1, 9000 + i, View(NumberedKey(i * 1423 % 4200 * 2 + 1)))
                            : RemoveKey(h_.engine(), *ds_, 1, 0, View(NumberedKey(i * 2917 % 4200 * 2)));
      if (!done) {
        EXPECT_NE(h_.error().code, 0) << "a failure reported as 'not found' in change " << i;
        return false;
      }
    }
    return true;
  }

  void RunWithFaults(FileCall kind, platform::Repeat repeat) {
    bool done = false;
    IntegrityReport underFaults;
    const std::uint32_t runs = test::RunFaultLoop(
        h_.faults(), [&] { Restart(); },
        [&](std::uint32_t n) { h_.faults().Fail(kind, n, platform::kDosAccessDenied, repeat); },
        [&](std::uint32_t) {
          done = Changes();
          // The check survives whatever the failure left behind, with the
          // faults still planned.
          underFaults = h_.faults().Injected() > 0 ? CheckIntegrity(h_.engine(), *ds_) : IntegrityReport{};
        },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("fault at call " + std::to_string(n));
          const IntegrityReport report = CheckIntegrity(h_.engine(), *ds_);
          if (!injected) {
            EXPECT_TRUE(done);
            EXPECT_TRUE(report.Clean()) << report.Text();
            return;
          }
          EXPECT_FALSE(done) << "a failed call went unnoticed";
          // With the faults gone the data set is sound, unless a page could
          // not be written, which the data set knows (its header then goes
          // out marked, see Restart).
          if (!report.Clean()) {
            EXPECT_TRUE(ds_->writeFailed) << report.Text();
          }
          // Under the faults, what the check could not read it reports as
          // such, never as damage alone.
          if (!underFaults.Clean() && report.Clean()) {
            EXPECT_GT(underFaults.Count(FindingKind::kUnreadable), 0u) << underFaults.Text();
          }
        });
    EXPECT_GT(runs, 3u);
  }

  DataSetHarness h_{8};
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> index_;
  std::unique_ptr<DataSet> ds_;
  int headersKeptUnsound_ = 0;
};

TEST_F(BTreeFaultTest, EachReadFailingOnce) { RunWithFaults(FileCall::kRead, platform::Repeat::kOnce); }

TEST_F(BTreeFaultTest, ReadsFailingFromThenOn) { RunWithFaults(FileCall::kRead, platform::Repeat::kFromThenOn); }

TEST_F(BTreeFaultTest, EachWriteFailingOnce) {
  RunWithFaults(FileCall::kWrite, platform::Repeat::kOnce);
  EXPECT_GT(headersKeptUnsound_, 0);
}

TEST_F(BTreeFaultTest, WritesFailingFromThenOn) {
  RunWithFaults(FileCall::kWrite, platform::Repeat::kFromThenOn);
  EXPECT_GT(headersKeptUnsound_, 0);
}

}  // namespace
}  // namespace bf::isam
