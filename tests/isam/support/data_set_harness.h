// An engine on a real file system in a fresh temporary directory (drive
// C:), behind a fault injector, with a page cache of a chosen size; and the
// means to make data sets there, open them for the B-tree operations and
// look at their bytes on disk.
//
// Attach stands in for the open operation: it opens the files and reads the
// headers with ReadDataSetHeaders, as OpenDataSet does. Detach writes back
// everything (pages, headers, the DataFile header) and closes the files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "isam/create_data_set.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/key_compare.h"
#include "platform/bytes.h"
#include "support/test_ems_heap.h"
#include "support/test_platform.h"

namespace bf::isam::testing {

// Pages of an IndexFile in their disk form, each with its number.
using DiskPages = std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>;

// How DataSetHarness::Attach opens a data set's files.
struct AttachOptions {
  bool journal = false;        // the .DIA file too, in journal mode
  bool expectFailure = false;  // a failure to attach is no test failure
};

class DataSetHarness {
 public:
  // A cache of cacheSlots buffers, the first emsSlots of them in expanded
  // memory.
  explicit DataSetHarness(std::size_t cacheSlots = 8, std::size_t emsSlots = 0);
  DataSetHarness(const DataSetHarness&) = delete;
  DataSetHarness& operator=(const DataSetHarness&) = delete;

  Engine& engine() { return *engine_; }
  EngineError& error() { return engine_->error; }
  platform::FaultInjectingFileSystem& faults() { return test_.files; }

  // "C:\" + name, and the host path of the same file.
  static std::string DosPath(const std::string& name) { return "C:\\" + name; }
  std::filesystem::path HostPath(const std::string& name) const { return test_.HostPath(name); }

  std::vector<std::uint8_t> ReadHostFile(const std::string& name) const;
  void WriteHostFile(const std::string& name, std::span<const std::uint8_t> bytes) const;
  // Writes bytes into an existing file at offset (extending it if needed).
  void PatchHostFile(const std::string& name, std::size_t offset, std::span<const std::uint8_t> bytes) const;

  // CreateDataSet of base name `name` (files NAME.DAT, NAME.IX, NAME.DIA).
  void Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys);
  // Opens the files of `name` and reads their headers; nullptr (with a test
  // failure unless expectFailure) when that fails.
  std::unique_ptr<DataSet> Attach(const std::string& name, const AttachOptions& options = {});
  std::unique_ptr<DataSet> CreateAndAttach(const std::string& name, std::int32_t recordLength,
                                           std::vector<KeySpec> keys, bool journal = false);
  // Writes back every page and header of ds and closes its files.
  void Detach(DataSet& ds);

  // Lays a tree into key 1 of the data set `name` (not attached): each page
  // in its disk form at n * S (the IndexFile is first given whole zero
  // groups up to highWater), and the key header's root, high-water mark
  // and item count. The group size is the key's page size (one key).
  void WriteSingleKeyTree(const std::string& name, int keyLength, std::int32_t root, std::int32_t highWater,
                          std::int32_t entryCount, const DiskPages& pages) const;

 private:
  test::TestPlatform test_;
  std::unique_ptr<TestEmsHeap> ems_;
  std::unique_ptr<Engine> engine_;
};

// Keys and pages built independently of the engine, for writing trees of a
// chosen shape straight into an IndexFile and reading them back.
struct TestItem {
  RecordRef ref = 0;
  std::int32_t child = 0;
  std::string key;
};

// "%05d" of n: keys whose byte order is their numeric order.
std::string NumberedKey(int n);

// The disk form of a page: count, leftmost child, items of L + 9 bytes.
std::vector<std::uint8_t> DiskPage(int keyLength, std::int32_t leftmost, const std::vector<TestItem>& items);
// A leaf of the keys first, first + step, ..., count of them, RecordRef = the number.
std::vector<TestItem> NumberedItems(int first, int count, int step = 1);

// The page as stored on disk at n * S + O_k of the IndexFile bytes.
struct DiskPageView {
  int count = 0;
  std::int32_t leftmost = 0;
  std::vector<TestItem> items;
};
DiskPageView ReadDiskPage(std::span<const std::uint8_t> indexFile, std::int32_t groupSize, std::int32_t offset,
                          int keyLength, std::int32_t n);

// A key string parameter from text bytes.
inline KeyView View(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The numbered item n (key NumberedKey(n), RecordRef n) into or out of key 1,
// from a reset error state as every public operation starts.
bool InsertNumbered(DataSetHarness& h, DataSet& ds, int n);
bool RemoveNumbered(DataSetHarness& h, DataSet& ds, int n);

// Lists of RecordRefs, for comparing pages and walks with what is expected.
std::vector<int> Refs(const std::vector<TestItem>& items);
std::vector<int> Range(int first, int last, int step = 1);  // first, first + step, ... up to last
std::vector<int> Without(std::vector<int> v, int n);
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts);

// The IndexFile of a data set of one key, as read back from disk.
struct SingleKeyIndex {
  std::vector<std::uint8_t> bytes;
  int keyLength = 10;

  std::int32_t PageBytes() const { return 6 + 62 * (keyLength + 9); }
  std::int32_t freeHead() const { return LoadI32(bytes, 0); }
  std::int32_t freeCount() const { return LoadI32(bytes, 4); }
  std::int32_t highWater() const { return LoadI32(bytes, 8); }
  std::int32_t root() const { return LoadI32(bytes, 16); }
  std::int32_t entries() const { return LoadI32(bytes, 22); }
  DiskPageView Page(std::int32_t n) const { return ReadDiskPage(bytes, PageBytes(), 0, keyLength, n); }
  // The free-chain link in the first 4 bytes of page n.
  std::int32_t Link(std::int32_t n) const { return LoadI32(bytes, static_cast<std::size_t>(n) * PageBytes()); }
};

// The IndexFile NAME.IX of a one-key data set, read once ds is written
// back and closed (Detach).
SingleKeyIndex DetachAndReadIndex(DataSetHarness& h, DataSet& ds, const std::string& name);

// The integrity check of ds as an assertion, failing with its report:
// Clean when it finds nothing, Sound when it finds warnings at most.
::testing::AssertionResult IntegrityClean(Engine& engine, DataSet& ds);
::testing::AssertionResult IntegritySound(Engine& engine, DataSet& ds);

// The items of key k in order, by walking the cursor (ResetCursor, then
// StepForward to the end). Fails the test on an error other than the end.
std::vector<TestItem> WalkForward(Engine& engine, DataSet& ds, int k);

}  // namespace bf::isam::testing
