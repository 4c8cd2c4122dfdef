// The changing operations of the engine, each on a data set built so that
// the operation takes one particular path (an insertion that splits,
// shifts or grows the root; a deletion that borrows, merges or collapses
// it; records added fresh or from the free chain, and deleted), for the
// tests that cut them short by faults and by power cuts.
//
// Every data set is T: records of 64 bytes, one key of 10 bytes without
// duplicates; key n is ScenarioKey(n), record n + 1 holds its text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam::testing {

inline constexpr std::int32_t kScenarioRecordLength = 64;

// How an operation shows in key 1's header once it ran: pages it added
// beyond the high-water mark, took off or put on the free chain, and
// whether the root moved.
struct ScenarioShape {
  int pagesAllocated = 0;
  int pagesFromChain = 0;
  int pagesFreed = 0;
  bool rootChanges = false;
};

struct JournalScenario {
  std::string name;
  // Fills the open data set (journal mode); false when a step failed.
  std::function<bool(Engine&, DataSet*)> build;
  // The operation; true when it succeeded as it should.
  std::function<bool(Engine&, DataSet*)> change;
  std::int16_t rolledBackCode = 0;
  ScenarioShape shape;
};

std::string ScenarioKey(int n);

const std::vector<JournalScenario>& JournalScenarios();

// The name of scenario n, for the parameterised tests over them.
std::string ScenarioName(const ::testing::TestParamInfo<std::size_t>& scenario);

}  // namespace bf::isam::testing
