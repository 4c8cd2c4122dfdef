#include "isam/data_set_store.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "isam/data_set.h"

namespace bf::isam {

namespace {

// A few kept DataSets cover the data sets one operation has open at once.
constexpr std::size_t kKeptDataSets = 4;

// ds made as a new DataSet, keeping only the memory of its descriptor table
// and of its paths.
void MakeAsNew(DataSet& ds) {
  std::vector<KeyDescriptor> descriptors = std::move(ds.descriptors);
  std::string dataPath = std::move(ds.dataFile.path);
  std::string indexPath = std::move(ds.indexFile.path);
  std::string diaPath = std::move(ds.diaFile.path);
  descriptors.clear();
  dataPath.clear();
  indexPath.clear();
  diaPath.clear();
  std::destroy_at(&ds);
  // Every member has its initialiser: nothing is left as it was.
  ::new (static_cast<void*>(&ds)) DataSet;
  ds.descriptors = std::move(descriptors);
  ds.dataFile.path = std::move(dataPath);
  ds.indexFile.path = std::move(indexPath);
  ds.diaFile.path = std::move(diaPath);
}

}  // namespace

DataSetStore::DataSetStore() = default;
DataSetStore::~DataSetStore() = default;

void DataSetStore::Deleter::operator()(DataSet* ds) const { std::default_delete<DataSet>()(ds); }

DataSet* DataSetStore::New(platform::HeapBudget& heap) {
  HeapCharge block = HeapCharge::Take(heap, kDataSetBlockSize);
  if (!block.held()) return nullptr;
  try {
    Entry entry;
    if (kept_.empty()) {
      entry.dataSet.reset(std::make_unique<DataSet>().release());
      // Room for every claim an open makes: the block, the descriptor
      // table, a descriptor per file and the node state.
      entry.charges.reserve(kMaxKeys + 4);
    } else {
      entry = std::move(kept_.back());
      kept_.pop_back();
    }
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

const DataSetStore::Entry* DataSetStore::Find(const DataSet* ds) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [ds](const Entry& e) { return e.dataSet.get() == ds; });
  return found == entries_.end() ? nullptr : &*found;
}

void DataSetStore::Charge(const DataSet* ds, HeapCharge charge) {
  if (Entry* entry = Find(ds)) entry->charges.push_back(std::move(charge));
}

bool DataSetStore::TryCharge(const DataSet* ds, platform::HeapBudget& heap, std::size_t size) {
  Entry* entry = Find(ds);
  if (entry == nullptr) return false;
  HeapCharge charge = HeapCharge::Take(heap, size);
  if (!charge.held()) return false;
  entry->charges.push_back(std::move(charge));
  return true;
}

std::size_t DataSetStore::ChargeCount(const DataSet* ds) const {
  const Entry* entry = Find(ds);
  return entry == nullptr ? 0 : entry->charges.size();
}

void DataSetStore::ReleaseChargesAfter(const DataSet* ds, std::size_t kept) {
  Entry* entry = Find(ds);
  if (entry != nullptr && entry->charges.size() > kept) {
    entry->charges.erase(entry->charges.begin() + static_cast<std::ptrdiff_t>(kept), entry->charges.end());
  }
}

void DataSetStore::Free(const DataSet* ds) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [ds](const Entry& e) { return e.dataSet.get() == ds; });
  if (found == entries_.end()) return;
  Entry entry = std::move(*found);
  entries_.erase(found);
  entry.charges.clear();
  if (kept_.size() >= kKeptDataSets) return;
  MakeAsNew(*entry.dataSet);
  try {
    kept_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // Not kept: freed as it goes.
  }
}

bool DataSetStore::Owns(const DataSet* ds) const { return Find(ds) != nullptr; }

}  // namespace bf::isam
