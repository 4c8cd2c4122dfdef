// The blocks of the data sets an engine has made: each DataSet and the heap
// it holds (its own block, its descriptor table and descriptors, its node
// state), owned by the engine from OpenDataSet to CloseDataSet.
//
// The store only owns; which data sets are open, and in which order, is the
// OpenList's to say (a data set is in the store a little before it is
// registered, while the open sets it up).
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

  // Frees ds with every claim it holds. Nothing happens when the store does
  // not own ds.
  void Free(const DataSet* ds);

  bool Owns(const DataSet* ds) const;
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

  std::vector<Entry> entries_;
};

}  // namespace bf::isam
