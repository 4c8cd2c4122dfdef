#include "isam/data_set_store.h"

#include <algorithm>
#include <new>

#include "isam/data_set.h"

namespace bf::isam {

DataSetStore::DataSetStore() = default;
DataSetStore::~DataSetStore() = default;

void DataSetStore::Deleter::operator()(DataSet* ds) const { std::default_delete<DataSet>()(ds); }

DataSet* DataSetStore::New(platform::HeapBudget& heap) {
  HeapCharge block = HeapCharge::Take(heap, kDataSetBlockSize);
  if (!block.held()) return nullptr;
  try {
    Entry entry{std::unique_ptr<DataSet, Deleter>(std::make_unique<DataSet>().release()), {}};
    // Room for every claim an open makes: the block, the descriptor table,
    // a descriptor per file and the node state.
    entry.charges.reserve(kMaxKeys + 4);
    entry.charges.push_back(std::move(block));
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return entries_.back().dataSet.get();
}

DataSetStore::Entry* DataSetStore::Find(const DataSet* ds) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [ds](const Entry& e) { return e.dataSet.get() == ds; });
  return found == entries_.end() ? nullptr : &*found;
}

void DataSetStore::Charge(const DataSet* ds, HeapCharge charge) {
  if (Entry* entry = Find(ds)) entry->charges.push_back(std::move(charge));
}

void DataSetStore::Free(const DataSet* ds) {
  std::erase_if(entries_, [ds](const Entry& e) { return e.dataSet.get() == ds; });
}

bool DataSetStore::Owns(const DataSet* ds) const {
  return std::any_of(entries_.begin(), entries_.end(), [ds](const Entry& e) { return e.dataSet.get() == ds; });
}

}  // namespace bf::isam
