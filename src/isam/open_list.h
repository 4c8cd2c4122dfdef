// The list of open data sets, in the order they were opened.
//
// OpenDataSet appends every new DataSet, CloseDataSet removes it after
// checking that it is there, and CloseAllDataSets walks it from the first.
// Each entry costs an 8-byte node on the heap, as on the host: when the heap
// cannot hold it, registration fails with 10100.
#pragma once

#include <vector>

#include "isam/heap_check.h"

namespace bf::isam {

struct DataSet;  // an open data set; defined with opening and closing
struct Engine;

inline constexpr std::size_t kOpenListNodeSize = 8;

class OpenList {
 public:
  // The registered data sets, first opened first.
  std::vector<DataSet*> Entries() const;
  bool empty() const { return nodes_.empty(); }
  // Whether ds is registered. A plain loop: every operation asks, mostly
  // with one or two data sets open; inline for the steps of a walk.
  bool Holds(const DataSet* ds) const {
    for (const Node& n : nodes_) {
      if (n.dataSet == ds) return true;
    }
    return false;
  }

 private:
  friend void RegisterDataSet(Engine& engine, DataSet* ds);
  friend void UnregisterDataSet(Engine& engine, const DataSet* ds);

  struct Node {
    DataSet* dataSet;
    HeapCharge charge;
  };
  std::vector<Node> nodes_;
};

// ResetEngineError, then appends ds at the end of the engine's list.
// Fails with 10100 (nothing appended) when the heap cannot hold the node.
// A data set may be registered more than once (two opens of one name give
// two DataSets, but one DataSet registered twice also gives two nodes).
void RegisterDataSet(Engine& engine, DataSet* ds);

// ResetEngineError, then removes the first node that holds ds and gives its
// heap back; does nothing (and reports success) when ds is not in the list.
void UnregisterDataSet(Engine& engine, const DataSet* ds);

// True when a node holds ds. Touches no error state.
bool IsDataSetOpen(const Engine& engine, const DataSet* ds);

}  // namespace bf::isam
