/*
 * Adds and removes entries in the engine's list of open data sets. An entry owns the heap charge
 * for its node but only points to the data set.
 */
#include "isam/open_list.h"

#include <algorithm>
#include <new>

#include "isam/engine.h"

namespace bf::isam {

// Returns a copy, so entries may be unregistered while a caller walks it.
std::vector<DataSet*> OpenList::Entries() const {
  std::vector<DataSet*> entries;
  entries.reserve(nodes_.size());
  for (const Node& node : nodes_) entries.push_back(node.dataSet);
  return entries;
}

void RegisterDataSet(Engine& engine, DataSet* ds) {
  ResetEngineError(engine.error);
  HeapCharge charge = HeapCharge::Take(engine.platform.heap, kOpenListNodeSize);
  if (!charge.held()) {
    engine.error.Fail(code::kNoMemory);
    return;
  }
  try {
    engine.openList.nodes_.push_back({ds, std::move(charge)});
  } catch (const std::bad_alloc&) {
    // The charge has already moved into the temporary node, which is destroyed when the append
    // throws; the list stays as it was.
    engine.error.Fail(code::kNoMemory);
  }
}

void UnregisterDataSet(Engine& engine, const DataSet* ds) {
  ResetEngineError(engine.error);
  auto& nodes = engine.openList.nodes_;
  auto found = std::find_if(nodes.begin(), nodes.end(), [ds](const OpenList::Node& n) { return n.dataSet == ds; });
  if (found != nodes.end()) nodes.erase(found);
}

bool IsDataSetOpen(const Engine& engine, const DataSet* ds) { return engine.openList.Holds(ds); }

}  // namespace bf::isam
