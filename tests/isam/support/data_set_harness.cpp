/*
 * Builds an engine over a temporary test drive, makes data sets on it, and reads or writes their
 * files without going through the engine. A test can go from Create and Attach through B-tree
 * operations to Detach and then look at the bytes on disk; while a data set is attached, changed
 * pages and headers may still be only in memory. The free functions build and decode index pages
 * without the page cache or the B-tree code, so expected pages do not depend on them.
 */
#include "support/data_set_harness.h"

#include <algorithm>
#include <cstdio>

#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/btree_page.h"
#include "isam/btree_search.h"
#include "isam/dos_file.h"
#include "isam/file_header.h"
#include "isam/integrity_check.h"
#include "isam/page_cache.h"
#include "platform/bytes.h"

namespace bf::isam::testing {

DataSetHarness::DataSetHarness(std::size_t cacheSlots, std::size_t emsSlots)
    : engine_(std::make_unique<Engine>(test_.Services())) {
  if (emsSlots == 0) {
    SetUpPageCache(engine_->pageCache, cacheSlots);
    return;
  }
  // ems_ is declared before engine_ and so destroyed after it, which keeps the heap alive as long
  // as the engine's cache may hold blocks in it.
  ems_ = std::make_unique<TestEmsHeap>(test_.expandedMemory, test_.console, emsSlots);
  engine_->emsHeap = &ems_->heap();
  std::vector<ems::EmsLocator> blocks = ems_->Blocks(emsSlots);
  EXPECT_EQ(blocks.size(), emsSlots);
  SetUpPageCache(*engine_, cacheSlots, std::move(blocks));
}

// A missing file and an empty one both come back as an empty vector.
std::vector<std::uint8_t> DataSetHarness::ReadHostFile(const std::string& name) const {
  const std::optional<std::string> bytes = test_.drive.dir.ReadFile(name);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

void DataSetHarness::WriteHostFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
  test_.drive.dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

void DataSetHarness::PatchHostFile(const std::string& name, std::size_t offset,
                                   std::span<const std::uint8_t> bytes) const {
  std::vector<std::uint8_t> file = ReadHostFile(name);
  // Growing fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file give 24 bytes, with
  // 10 to 19 zero.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  WriteHostFile(name, file);
}

void DataSetHarness::Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys) {
  ASSERT_TRUE(CreateDataSet(engine(), DosPath(name), recordLength, keys)) << "code " << error().code;
}

std::unique_ptr<DataSet> DataSetHarness::Attach(const std::string& name, const AttachOptions& options) {
  auto ds = std::make_unique<DataSet>();
  DosAssign(ds->dataFile, DosPath(name + ".DAT"));
  DosAssign(ds->indexFile, DosPath(name + ".IX"));
  DosAssign(ds->diaFile, DosPath(name + ".DIA"));
  ResetEngineError(error());
  bool opened = DosOpen(engine(), ds->dataFile, {.shared = false, .readOnly = false});
  // A missing .IX file is not an error here: the step is skipped and indexFile stays closed. Each
  // later step runs only while opened is still true.
  if (opened && std::filesystem::exists(HostPath(name + ".IX"))) {
    opened = DosOpen(engine(), ds->indexFile, {.shared = false, .readOnly = false});
  }
  if (opened && options.journal) opened = DosOpen(engine(), ds->diaFile, {.shared = false, .readOnly = false});
  std::uint8_t updateInProgress = 0;
  if (opened) opened = ReadDataSetHeaders(engine(), *ds, updateInProgress);
  if (!opened) {
    if (!options.expectFailure) ADD_FAILURE() << "cannot attach " << name << ": code " << error().code;
    // The error is kept across the closes, which go through the same engine, so that the caller
    // finds the code of the step that failed.
    const EngineError failure = error();
    for (EngineFile* f : {&ds->dataFile, &ds->indexFile, &ds->diaFile}) {
      if (f->isOpen()) DosClose(engine(), *f);
    }
    error() = failure;
    return nullptr;
  }
  ds->journal = options.journal;
  ds->tag = kDataSetTag;
  return ds;
}

std::unique_ptr<DataSet> DataSetHarness::CreateAndAttach(const std::string& name, std::int32_t recordLength,
                                                         std::vector<KeySpec> keys, bool journal) {
  Create(name, recordLength, std::move(keys));
  return Attach(name, {.journal = journal});
}

// Pages are written back before DropDataSetPages discards them, and both come before the files
// close. The checks are EXPECTs, so after a failed flush the remaining steps still run and the tag
// is cleared.
void DataSetHarness::Detach(DataSet& ds) {
  if (ds.keyCount > 0) {
    EXPECT_TRUE(FlushDataSet(engine(), ds, true)) << "code " << error().code;
  }
  EXPECT_TRUE(FlushDataHeader(engine(), ds)) << "code " << error().code;
  DropDataSetPages(engine(), ds);
  for (EngineFile* f : {&ds.dataFile, &ds.indexFile, &ds.diaFile}) {
    if (f->isOpen()) {
      EXPECT_TRUE(DosClose(engine(), *f));
    }
  }
  ds.tag = 0;
}

void DataSetHarness::WriteSingleKeyTree(const std::string& name, int keyLength, std::int32_t root,
                                        std::int32_t highWater, std::int32_t entryCount, const DiskPages& pages) const {
  const std::string file = name + ".IX";
  const std::size_t groupSize = static_cast<std::size_t>(PageSize(keyLength));
  std::vector<std::uint8_t> index = ReadHostFile(file);
  // highWater 3 with 10-byte keys gives 4 * 1184 = 4736 bytes, group 0 holding the header. Page
  // numbers must stay within 1 to highWater, since the copy below does not check them and page 0
  // would overwrite the header.
  index.resize((static_cast<std::size_t>(highWater) + 1) * groupSize, 0);
  StoreI32(index, 8, highWater);
  StoreI32(index, 16, root);
  StoreI32(index, 22, entryCount);
  for (const auto& [n, bytes] : pages) {
    std::copy(bytes.begin(), bytes.end(),
              index.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * groupSize));
  }
  WriteHostFile(file, index);
}

std::string NumberedKey(int n) {
  char text[16];
  // Byte order matches numeric order from 0 to 99999; 100000 has six digits and would sort before
  // 99999.
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

std::vector<std::uint8_t> DiskPage(int keyLength, std::int32_t leftmost, const std::vector<TestItem>& items) {
  // An item is a 4-byte ref, a 4-byte child and L + 1 bytes for the key, so with L = 10 item 2
  // starts at 6 + 2 * 19 = 44. The page ends after its last item and is not padded to full size.
  const std::size_t stride = static_cast<std::size_t>(keyLength) + 9;
  std::vector<std::uint8_t> page(6 + items.size() * stride);
  StoreU16(page, 0, static_cast<std::uint16_t>(items.size()));
  StoreI32(page, 2, leftmost);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Bytes item = std::span(page).subspan(6 + i * stride, stride);
    StoreI32(item, 0, items[i].ref);
    StoreI32(item, 4, items[i].child);
    StoreString(item, 8, static_cast<std::size_t>(keyLength), items[i].key);
  }
  return page;
}

std::vector<TestItem> NumberedItems(int first, int count, int step) {
  std::vector<TestItem> items;
  for (int i = 0; i < count; ++i) {
    const int n = first + i * step;
    items.push_back({n, 0, NumberedKey(n)});
  }
  return items;
}

DiskPageView ReadDiskPage(std::span<const std::uint8_t> indexFile, std::int32_t groupSize, std::int32_t offset,
                          int keyLength, std::int32_t n) {
  const ConstBytes page = indexFile.subspan(static_cast<std::size_t>(n) * static_cast<std::size_t>(groupSize) +
                                            static_cast<std::size_t>(offset));
  DiskPageView view;
  view.count = LoadU16(page, 0);
  view.leftmost = LoadI32(page, 2);
  const std::size_t stride = static_cast<std::size_t>(keyLength) + 9;
  // A page has room for 62 items, so a damaged count of 70 still reads only 62, while view.count
  // keeps the 70.
  for (int i = 0; i < view.count && i < 62; ++i) {
    const ConstBytes item = page.subspan(6 + static_cast<std::size_t>(i) * stride, stride);
    view.items.push_back(
        {LoadI32(item, 0), LoadI32(item, 4), LoadString(item, 8, static_cast<std::size_t>(keyLength))});
  }
  return view;
}

bool InsertNumbered(DataSetHarness& h, DataSet& ds, int n) {
  ResetEngineError(h.error());
  // The view points into the temporary string, which lives until InsertKey has returned.
  return InsertKey(h.engine(), ds, 1, n, View(NumberedKey(n)));
}

bool RemoveNumbered(DataSetHarness& h, DataSet& ds, int n) {
  ResetEngineError(h.error());
  return RemoveKey(h.engine(), ds, 1, n, View(NumberedKey(n)));
}

std::vector<int> Refs(const std::vector<TestItem>& items) {
  std::vector<int> refs;
  for (const TestItem& item : items) refs.push_back(item.ref);
  return refs;
}

std::vector<int> Range(int first, int last, int step) {
  std::vector<int> v;
  // last is included only if a step lands on it: 1 to 9 by 3 gives 1, 4, 7. The step must be
  // positive for the loop to end.
  for (int n = first; n <= last; n += step) v.push_back(n);
  return v;
}

std::vector<int> Without(std::vector<int> v, int n) {
  v.erase(std::remove(v.begin(), v.end(), n), v.end());
  return v;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

SingleKeyIndex DetachAndReadIndex(DataSetHarness& h, DataSet& ds, const std::string& name) {
  h.Detach(ds);
  // keyLength keeps its default of 10, so for another length the caller must set it before using
  // Page or Link.
  return {h.ReadHostFile(name + ".IX")};
}

::testing::AssertionResult IntegrityClean(Engine& engine, DataSet& ds) {
  const IntegrityReport report = CheckIntegrity(engine, ds);
  if (report.Clean()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report.Text();
}

::testing::AssertionResult IntegritySound(Engine& engine, DataSet& ds) {
  const IntegrityReport report = CheckIntegrity(engine, ds);
  if (report.Sound()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report.Text();
}

std::vector<TestItem> WalkForward(Engine& engine, DataSet& ds, int k) {
  std::vector<TestItem> items;
  ResetEngineError(engine.error);
  ResetCursor(ds, k);
  RecordRef ref = 0;
  KeyString key;
  while (StepForward(engine, ds, k, ref, key)) items.push_back({ref, 0, std::string(key.Text())});
  // The loop stops at the first false from StepForward, whatever the reason; the code tells a
  // finished walk from a broken one.
  EXPECT_EQ(engine.error.code, code::kEndOfIndex);
  return items;
}

}  // namespace bf::isam::testing
