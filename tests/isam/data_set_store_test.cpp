/*
 * Checks that a DataSetStore hands out DataSets that look newly constructed, reuses the memory of
 * a freed one, and keeps a HeapBudget in step with what is alive. Soil dirties a DataSet as use
 * would and ExpectAsNew looks for leftovers, so a test can run New, Soil, Free and New again to
 * see what survived. New takes the block from the budget, Charge and TryCharge add further claims
 * to a DataSet, and Free gives them back with the block.
 */
#include "isam/data_set_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "isam/data_set.h"
#include "platform/heap_budget.h"

namespace bf::isam {
namespace {

// Everything an open and its operations may leave in a DataSet.
void Soil(DataSet& ds) {
  ds.tag = kDataSetTag;
  ds.dataFile = {7, "C:\\A LONG DIRECTORY NAME\\MESSAGES\\MSG0001.DAT"};
  ds.indexFile = {8, "C:\\A LONG DIRECTORY NAME\\MESSAGES\\MSG0001.IX"};
  ds.diaFile = {9, "C:\\A LONG DIRECTORY NAME\\MESSAGES\\MSG0001.DIA"};
  ds.keyCount = 3;
  ds.groupSize = 3 * 2424;
  ds.highestPage = 40;
  ds.descriptors.resize(4);
  ds.Key(2).entryCount = 12;
  ds.Key(2).cursor.valid = true;
  ds.Key(2).cursor.depth = 2;
  ds.Key(2).shape.Set(5, 2);
  ds.dataHeaderOnDisk = DataHeaderBytes{1, 2, 3};
  ds.modified = ds.readOnly = ds.journal = ds.shared = true;
  ds.writeFailed = ds.changeUnfinished = ds.rollbackPending = ds.journalCutPending = true;
  ds.lastReplay.pages = 3;
  ds.group.open = ds.group.started = true;
  ds.group.pages.insert(17);
  ds.group.records.insert(4);
  ds.group.images = {10, "C:\\IMAGES"};
  ds.lastGroupNumber = 6;
  ds.groupNumberKnown = true;
  NodeState& node = ds.node.emplace();
  node.writeLocked = true;
  node.slot = 12;
  node.recordLocks = {1, 2, 3};
}

// The expected values are spelled out field by field, so a field added to DataSet has to be added
// here and in Soil, or a leftover in it goes unnoticed.
void ExpectAsNew(const DataSet& ds) {
  const DataSet fresh;
  EXPECT_EQ(ds.tag, fresh.tag);
  for (const EngineFile* f : {&ds.dataFile, &ds.indexFile, &ds.diaFile, &ds.group.images}) {
    EXPECT_FALSE(f->isOpen());
    EXPECT_TRUE(f->path.empty());
  }
  EXPECT_EQ(ds.keyCount, 0);
  EXPECT_EQ(ds.groupSize, 0);
  EXPECT_EQ(ds.highestPage, 0);
  EXPECT_TRUE(ds.descriptors.empty());
  EXPECT_FALSE(ds.dataHeaderOnDisk.has_value());
  EXPECT_FALSE(ds.modified || ds.readOnly || ds.journal || ds.shared);
  EXPECT_FALSE(ds.writeFailed || ds.changeUnfinished || ds.rollbackPending || ds.journalCutPending);
  EXPECT_EQ(ds.lastReplay.pages, 0);
  EXPECT_FALSE(ds.group.open || ds.group.started);
  EXPECT_TRUE(ds.group.pages.empty());
  EXPECT_TRUE(ds.group.records.empty());
  EXPECT_EQ(ds.lastGroupNumber, 0u);
  EXPECT_FALSE(ds.groupNumberKnown);
  EXPECT_FALSE(ds.node.has_value());
}

TEST(DataSetStoreTest, AFreedDataSetGivesItsHeapBackAndComesBackAsNew) {
  platform::HeapBudget heap;
  DataSetStore store;
  DataSet* ds = store.New(heap);
  ASSERT_NE(ds, nullptr);
  ExpectAsNew(*ds);
  Soil(*ds);
  // The claim is taken from the budget first and then handed to the store, which ties it to ds;
  // Free below returns it along with the block.
  store.Charge(ds, HeapCharge::Take(heap, kNodeStateSize));
  EXPECT_EQ(heap.Used(), kDataSetBlockSize + kNodeStateSize);

  store.Free(ds);
  EXPECT_EQ(heap.Used(), 0u);
  EXPECT_EQ(store.Count(), 0u);
  // The old pointer serves only as an address to look up: a freed DataSet is no longer owned, even
  // though its memory is kept.
  EXPECT_FALSE(store.Owns(ds));

  DataSet* again = store.New(heap);
  EXPECT_EQ(again, ds);  // its memory was kept
  EXPECT_TRUE(store.Owns(again));
  EXPECT_EQ(heap.Used(), kDataSetBlockSize);
  ExpectAsNew(*again);
}

TEST(DataSetStoreTest, ClaimsTakenTogetherAreGivenBackTogether) {
  platform::HeapBudget heap(kDataSetBlockSize + 100);
  DataSetStore store;
  DataSet* ds = store.New(heap);
  ASSERT_NE(ds, nullptr);
  // The count acts as a mark: claims made after it are released together, while the block's own
  // claim stays, as the budget shows below.
  const std::size_t before = store.ChargeCount(ds);
  EXPECT_TRUE(store.TryCharge(ds, heap, 60));
  EXPECT_FALSE(store.TryCharge(ds, heap, 60));  // 40 bytes left
  EXPECT_EQ(heap.Used(), kDataSetBlockSize + 60);
  store.ReleaseChargesAfter(ds, before);
  EXPECT_EQ(store.ChargeCount(ds), before);
  EXPECT_EQ(heap.Used(), kDataSetBlockSize);
  store.Free(ds);
  EXPECT_EQ(heap.Used(), 0u);

  // Not even the block: nothing is made, nothing taken, kept or not.
  heap.SetLimit(kDataSetBlockSize - 1);
  EXPECT_EQ(store.New(heap), nullptr);
  EXPECT_EQ(heap.Used(), 0u);
  EXPECT_EQ(store.Count(), 0u);
}

TEST(DataSetStoreTest, MoreDataSetsThanItKeepsAreAllMadeAndFreed) {
  platform::HeapBudget heap;
  DataSetStore store;
  // The second round meets both memory kept from the first and newly made sets, and both must look
  // new.
  for (int round = 0; round < 2; ++round) {
    std::vector<DataSet*> sets;
    for (int i = 0; i < 10; ++i) {
      DataSet* ds = store.New(heap);
      ASSERT_NE(ds, nullptr);
      ExpectAsNew(*ds);
      Soil(*ds);
      sets.push_back(ds);
    }
    EXPECT_EQ(store.Count(), 10u);
    EXPECT_EQ(heap.Used(), 10 * kDataSetBlockSize);
    for (DataSet* ds : sets) store.Free(ds);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(heap.Used(), 0u);
  }
}

}  // namespace
}  // namespace bf::isam
