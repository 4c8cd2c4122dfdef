// The user and file databases of a test board, made and read back through
// the engine's public operations (never by hand), so that what the host
// layer finds is what a real engine wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_record.h"
#include "host/host_context.h"
#include "host/key_encoding.h"
#include "host/user_record.h"
#include "isam/create_data_set.h"
#include "isam/engine.h"
#include "isam/key_compare.h"

namespace bf::host::testing {

// One record to store and the key entries that point at it.
struct StoredRecord {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<int, KeyString>> keys;
};

// The keys as the host lays them out: every key allows duplicates.
inline const std::vector<isam::KeySpec> kUserKeySpecs = {{19, true}, {27, true}, {2, true}, {19, true}};
inline const std::vector<isam::KeySpec> kFileKeySpecs = {{kFileNameKeyLength, true}};

// A user's record with the keys UserKey gives it.
StoredRecord UserEntry(const UserRecord& user);
// A file's record under FileNameKey of its stored name.
StoredRecord FileEntry(const FileRecord& file);

// Creates the data set (replacing it) and stores the records in order, each
// with its key entries; the engine is started and stopped around it.
::testing::AssertionResult WriteDataSet(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                                        std::span<const isam::KeySpec> keys, std::span<const StoredRecord> records);

// Everything a data set holds, read back through the public operations.
struct DataSetContents {
  // Per key (index key - 1): its entries in index order.
  std::vector<std::vector<std::pair<KeyString, isam::RecordRef>>> keys;
  // Every record an entry points at.
  std::map<isam::RecordRef, std::vector<std::uint8_t>> records;
  // The integrity check's findings ("" when clean).
  std::string findings;

  // The record numbers under key k whose key string is value.
  std::vector<isam::RecordRef> RefsUnder(int k, const KeyString& value) const;
};

// Reads the whole data set; fails the test when it cannot be opened.
DataSetContents ReadDataSet(isam::Engine& engine, std::string_view name);

// What a save by name left behind: the data set sound, every index as it
// was, and no record changed but the one now holding `written` (no record
// at all when written is nullopt). A record new since `before` counts as
// changed.
void ExpectOnlyRecordWritten(const DataSetContents& before, const DataSetContents& after,
                             const std::optional<std::vector<std::uint8_t>>& written);

// Every host operation leaves its bracket closed: the engine stopped, no
// bracket open, no lock held.
void ExpectBracketClosed(const HostContext& host);

// The outcome of one lookup of a record by name: found when it should be,
// the status that says so (kSuccess or kNotFound), the bracket closed.
void ExpectLookupOutcome(const HostContext& host, bool found, bool shouldFind);

// The bytes of a flat file of fixed records (SECLEVEL.DAT, FILEAREA.DAT).
template <class Record>
std::string FlatFileOf(const std::vector<Record>& records) {
  std::string file;
  for (const Record& r : records) file.append(r.bytes.begin(), r.bytes.end());
  return file;
}

}  // namespace bf::host::testing
