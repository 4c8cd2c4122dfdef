/*
 * Creates the files of an empty data set from a record length and a list of keys. All arguments
 * are checked before the first file is created, so a refused call leaves existing files untouched.
 * Then the data file, the index file (only when there are keys) and the .DIA file are made in
 * turn, each closed before the next, and the first failure ends the call.
 */
#include "isam/create_data_set.h"

#include <array>
#include <vector>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/data_set_open.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"

namespace bf::isam {

namespace {

bool Fail(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

// The other fields keep their defaults, which describe an empty file: free chain head -1, counts,
// high-water mark and root 0.
KeyDescriptor EmptyFile(std::int32_t unitSize) {
  KeyDescriptor d;
  d.unitSize = unitSize;
  return d;
}

// Creates f, lets write fill it, and closes it whatever happened.
template <class Write>
bool CreateFile(Engine& engine, EngineFile& f, Write write) {
  if (!DosCreate(engine, f)) return false;
  // The close runs even after a failed write, and both must succeed.
  const bool written = write();
  const bool closed = DosClose(engine, f);
  return written && closed;
}

}  // namespace

bool CreateDataSet(Engine& engine, std::string_view name, std::int32_t recordLength, std::span<const KeySpec> keys) {
  ResetEngineError(engine.error);
  if (keys.size() > static_cast<std::size_t>(kMaxKeys)) return Fail(engine, code::kTooManyKeys);
  for (const KeySpec& key : keys) {
    if (key.length < 1 || key.length > static_cast<int>(kMaxKeyLength)) return Fail(engine, code::kBadKeyLength);
  }
  if (recordLength < kMinRecordLength) return Fail(engine, code::kRebuildIndex);
  const std::optional<DataSetFileNames> names = DataSetNames(name);
  if (!names) return Fail(engine, code::kPathNotFound);

  EngineFile dataFile;
  DosAssign(dataFile, names->data);
  const HeaderBytes dataHeader = EncodeDataHeader(EmptyFile(recordLength), static_cast<std::int32_t>(keys.size()), 0);
  const bool dataMade = CreateFile(engine, dataFile, [&] {
    // A record length of 100 gives 21 header bytes and 79 zeros from offset 21; a length of 21
    // leaves nothing to fill.
    return DosWriteAt(engine, dataFile, 0, std::span(dataHeader).first(kDataHeaderSize)) &&
           DosZeroFill(engine, dataFile, kMinRecordLength, recordLength - kMinRecordLength);
  });
  if (!dataMade) return false;

  if (!keys.empty()) {
    std::vector<HeaderBytes> keyHeaders;
    std::int32_t groupSize = 0;
    for (const KeySpec& key : keys) {
      KeyDescriptor d = EmptyFile(PageSize(key.length));
      d.duplicates = key.duplicates;
      keyHeaders.push_back(EncodeKeyHeader(d));
      groupSize += d.unitSize;
    }
    EngineFile indexFile;
    DosAssign(indexFile, names->index);
    const bool indexMade = CreateFile(engine, indexFile, [&] {
      // Zeros go first, over the whole group; filling afterwards would wipe the headers.
      if (!DosZeroFill(engine, indexFile, 0, groupSize)) return false;
      std::int32_t offset = 0;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!DosWriteAt(engine, indexFile, offset, keyHeaders[k])) return false;
        // Each header opens its own key's page, so the second lies at the first key's page size.
        // The steps must add up to groupSize, which is summed from the same PageSize values.
        offset += PageSize(keys[k].length);
      }
      return true;
    });
    if (!indexMade) return false;
  }

  EngineFile diaFile;
  DosAssign(diaFile, names->dia);
  const std::array<std::uint8_t, 1> diaByte{0};
  return CreateFile(engine, diaFile, [&] { return DosWrite(engine, diaFile, diaByte); });
}

}  // namespace bf::isam
