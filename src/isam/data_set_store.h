// The blocks of the data sets an engine has made: each DataSet and the heap
// it holds (its own block, its descriptor table and descriptors, its node
// state), owned by the engine from OpenDataSet to CloseDataSet.
//
// The store only owns; which data sets are open, and in which order, is the
// OpenList's to say (a data set is in the store a little before it is
// registered, while the open sets it up).
//
// A freed DataSet gives its heap claims back at once, but its memory (the
// object, its descriptor table, its paths, its list of claims) is kept for
// the next open: the host opens and closes a data set at every operation.
// A kept DataSet is made as new before it is handed out again.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "isam/heap_check.h"

namespace bf::isam {

struct DataSet;

// What one data set costs on the heap, block by block.
inline constexpr std::size_t kDataSetBlockSize = 225;
inline constexpr std::size_t kDescriptorTableEntrySize = 4;
inline constexpr std::size_t kKeyDescriptorSize = 76;
inline constexpr std::size_t kNodeStateSize = 35;

class DataSetStore {
 public:
  DataSetStore();
  ~DataSetStore();
  DataSetStore(const DataSetStore&) = delete;
  DataSetStore& operator=(const DataSetStore&) = delete;

  // A new, empty DataSet charged with its block; nullptr (nothing taken)
  // when the heap cannot hold the block.
  DataSet* New(platform::HeapBudget& heap);

  // Adds a claim that lives as long as ds does. REQUIRES: Owns(ds).
  void Charge(const DataSet* ds, HeapCharge charge);
  // Takes size bytes from heap as a claim of ds; false, nothing taken, when
  // the heap cannot hold them. REQUIRES: Owns(ds).
  bool TryCharge(const DataSet* ds, platform::HeapBudget& heap, std::size_t size);
  // How many claims ds holds, and giving back those made after the first
  // `kept` of them: a set of claims taken together, undone together.
  std::size_t ChargeCount(const DataSet* ds) const;
  void ReleaseChargesAfter(const DataSet* ds, std::size_t kept);

  // Frees ds with every claim it holds. Nothing happens when the store does
  // not own ds.
  void Free(const DataSet* ds);

  bool Owns(const DataSet* ds) const;
  // The data sets in use (kept ones not counted).
  std::size_t Count() const { return entries_.size(); }

 private:
  struct Deleter {
    void operator()(DataSet* ds) const;
  };
  struct Entry {
    std::unique_ptr<DataSet, Deleter> dataSet;
    std::vector<HeapCharge> charges;
  };
  Entry* Find(const DataSet* ds);
  const Entry* Find(const DataSet* ds) const;

  std::vector<Entry> entries_;
  std::vector<Entry> kept_;  // freed, made as new again at their next use
};

}  // namespace bf::isam
