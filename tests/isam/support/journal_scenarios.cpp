#include "support/journal_scenarios.h"

#include "isam/engine_api.h"

namespace bf::isam::testing {

namespace {

bool AddKeys(Engine& engine, DataSet* ds, int from, int to) {
  for (int n = from; n <= to; ++n) {
    std::vector<std::uint8_t> record(kScenarioRecordLength, 0);
    const std::string text = ScenarioKey(n);
    std::copy(text.begin(), text.end(), record.begin());
    RecordRef ref = 0;
    if (!AddRecord(engine, ds, ref, record)) return false;
    if (!AddKey(engine, ds, 1, ref, KeyString::From(text).View())) return false;
  }
  return true;
}

bool DeleteKeys(Engine& engine, DataSet* ds, int from, int to) {
  for (int n = from; n <= to; ++n) {
    if (!DeleteKey(engine, ds, 1, n + 1, KeyString::From(ScenarioKey(n)).View())) return false;
  }
  return true;
}

bool InsertKey(Engine& engine, DataSet* ds, int n) {
  return AddKey(engine, ds, 1, n + 1, KeyString::From(ScenarioKey(n)).View());
}

bool RemoveKey(Engine& engine, DataSet* ds, int n) {
  return DeleteKey(engine, ds, 1, n + 1, KeyString::From(ScenarioKey(n)).View());
}

std::function<bool(Engine&, DataSet*)> Keys(int from, int to) {
  return [=](Engine& e, DataSet* ds) { return AddKeys(e, ds, from, to); };
}

std::function<bool(Engine&, DataSet*)> AddRecordAs(RecordRef expected, const std::string& text) {
  return [=](Engine& e, DataSet* ds) {
    std::vector<std::uint8_t> record(kScenarioRecordLength, 0x5A);
    std::copy(text.begin(), text.end(), record.begin());
    RecordRef n = 0;
    return AddRecord(e, ds, n, record) && n == expected;
  };
}

}  // namespace

std::string ScenarioKey(int n) {
  const std::string digits = std::to_string(n);
  return "K" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

std::string ScenarioName(const ::testing::TestParamInfo<std::size_t>& scenario) {
  return JournalScenarios()[scenario.param].name;
}

const std::vector<JournalScenario>& JournalScenarios() {
  static const std::vector<JournalScenario> scenarios = {
      {"AddRecordBeyondTheLastSlot", Keys(0, 2), AddRecordAs(4, "new"), code::kAddRecordRolledBack, {}},
      {"AddRecordFromTheFreeChain",
       [](Engine& e, DataSet* ds) { return AddKeys(e, ds, 0, 5) && DeleteRecord(e, ds, 2) && DeleteRecord(e, ds, 5); },
       AddRecordAs(5, "reused"),
       code::kAddRecordRolledBack,
       {}},
      {"DeleteRecord",
       [](Engine& e, DataSet* ds) { return AddKeys(e, ds, 0, 5) && DeleteRecord(e, ds, 2); },
       [](Engine& e, DataSet* ds) { return DeleteRecord(e, ds, 4); },
       code::kDeleteRecordRolledBack,
       {}},
      // One full leaf: the insertion splits it and grows a root.
      {"AddKeyGrowingTheRoot",
       Keys(0, 61),
       [](Engine& e, DataSet* ds) { return InsertKey(e, ds, 62); },
       code::kAddKeyRolledBack,
       {.pagesAllocated = 2, .rootChanges = true}},
      // Leaves of 31 and 62 items: the full one shifts into its neighbour.
      {"AddKeyShiftingToTheNeighbour",
       Keys(0, 93),
       [](Engine& e, DataSet* ds) { return InsertKey(e, ds, 94); },
       code::kAddKeyRolledBack,
       {}},
      // Ascending keys shift into the left leaf until both are full at 125
      // items; the next one splits a leaf.
      {"AddKeySplittingALeaf",
       Keys(0, 124),
       [](Engine& e, DataSet* ds) { return InsertKey(e, ds, 125); },
       code::kAddKeyRolledBack,
       {.pagesAllocated = 1}},
      // Two leaves merged and the root collapsed: two pages on the free
      // chain, both taken again by one insertion (a split and a new root).
      {"AddKeyTakingTwoPagesFromTheFreeChain",
       [](Engine& e, DataSet* ds) { return AddKeys(e, ds, 0, 62) && DeleteKeys(e, ds, 0, 0); },
       [](Engine& e, DataSet* ds) { return InsertKey(e, ds, 0); },
       code::kAddKeyRolledBack,
       {.pagesFromChain = 2, .rootChanges = true}},
      // Leaves of 31 and 40: the deletion borrows.
      {"DeleteKeyBorrowing",
       Keys(0, 71),
       [](Engine& e, DataSet* ds) { return RemoveKey(e, ds, 0); },
       code::kDeleteKeyRolledBack,
       {}},
      // Several leaves: this deletion from the left merges, the root stays.
      {"DeleteKeyMerging",
       [](Engine& e, DataSet* ds) { return AddKeys(e, ds, 0, 200) && DeleteKeys(e, ds, 0, 61); },
       [](Engine& e, DataSet* ds) { return RemoveKey(e, ds, 62); },
       code::kDeleteKeyRolledBack,
       {.pagesFreed = 1}},
      // Two leaves of 31 under a root: merged, and the root collapses.
      {"DeleteKeyCollapsingTheRoot",
       Keys(0, 62),
       [](Engine& e, DataSet* ds) { return RemoveKey(e, ds, 0); },
       code::kDeleteKeyRolledBack,
       {.pagesFreed = 2, .rootChanges = true}},
  };
  return scenarios;
}

}  // namespace bf::isam::testing
