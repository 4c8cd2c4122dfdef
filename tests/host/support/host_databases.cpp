/*
 * Builds data sets from in-memory records, reads them back into a snapshot, and compares snapshots
 * taken before and after an operation. Writing and reading each start and stop the engine
 * themselves, so neither leaves it running for the code under test. The last two helpers check the
 * state a host operation leaves behind.
 */
#include "support/host_databases.h"

#include <array>

#include "isam/data_set.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "platform/bytes.h"

namespace bf::host::testing {
namespace {

::testing::AssertionResult EngineFailure(isam::Engine& engine, std::string_view what) {
  return ::testing::AssertionFailure() << what << " failed with " << engine.error.code;
}

}  // namespace

StoredRecord UserEntry(const UserRecord& user) {
  StoredRecord entry{{user.bytes.begin(), user.bytes.end()}, {}};
  // Key numbers start at 1. An empty key is left out, so the record gets no entry under that
  // number.
  for (int k = 1; k <= kUserKeyCount; ++k) {
    const KeyString key = UserKey(user, k);
    if (!key.empty()) entry.keys.emplace_back(k, key);
  }
  return entry;
}

StoredRecord FileEntry(const FileRecord& file) { return {file.bytes, {{kFileNameKey, FileNameKey(file.Name())}}}; }

::testing::AssertionResult WriteDataSet(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                                        std::span<const isam::KeySpec> keys, std::span<const StoredRecord> records) {
  if (!isam::CreateDataSet(engine, name, recordLength, keys)) return EngineFailure(engine, "CreateDataSet");
  if (!isam::EngineInit(engine, 0, isam::kMinimalCache, 0)) return EngineFailure(engine, "EngineInit");
  isam::DataSet* ds = nullptr;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (!isam::OpenDataSet(engine, ds, name)) {
    result = EngineFailure(engine, "OpenDataSet");
  } else {
    for (const StoredRecord& record : records) {
      std::vector<std::uint8_t> bytes = record.bytes;
      // Brings each record to exactly recordLength: shorter ones gain trailing zeros, longer ones
      // are cut.
      bytes.resize(static_cast<std::size_t>(recordLength), 0);
      isam::RecordRef ref = 0;
      // The record goes in before its keys because each key is stored with the ref obtained here.
      if (!isam::AddRecord(engine, ds, ref, bytes)) {
        result = EngineFailure(engine, "AddRecord");
        break;
      }
      for (const auto& [k, key] : record.keys) {
        if (!isam::AddKey(engine, ds, k, ref, AsBytes(key))) result = EngineFailure(engine, "AddKey");
      }
      if (!result) break;
    }
  }
  // The engine is shut down even after a failed open or add, and a shutdown error is reported only
  // if nothing failed earlier.
  if (!isam::EngineDone(engine) && result) result = EngineFailure(engine, "EngineDone");
  return result;
}

// k counts from 1 but the vector from 0, so key 2 reads keys[1]; a k outside the stored keys makes
// at() throw.
std::vector<isam::RecordRef> DataSetContents::RefsUnder(int k, const KeyString& value) const {
  std::vector<isam::RecordRef> refs;
  for (const auto& [key, ref] : keys.at(static_cast<std::size_t>(k - 1))) {
    if (key == value) refs.push_back(ref);
  }
  return refs;
}

DataSetContents ReadDataSet(isam::Engine& engine, std::string_view name) {
  DataSetContents contents;
  EXPECT_TRUE(isam::EngineInit(engine, 0, isam::kMinimalCache, 0)) << engine.error.code;
  isam::DataSet* ds = nullptr;
  if (!isam::OpenDataSet(engine, ds, name)) {
    ADD_FAILURE() << "OpenDataSet " << name << " failed with " << engine.error.code;
    isam::EngineDone(engine);
    return contents;
  }
  std::vector<std::uint8_t> record(static_cast<std::size_t>(isam::RecordLength(*ds)));
  for (int k = 1; k <= ds->keyCount; ++k) {
    auto& entries = contents.keys.emplace_back();
    isam::ResetCursor(engine, ds, k);
    isam::RecordRef ref = 0;
    isam::KeyString key;
    // Records are found only through their keys, so one without any key never enters the snapshot.
    while (isam::NextKey(engine, ds, k, ref, key)) {
      entries.emplace_back(KeyString(key.Text()), ref);
      // A record listed under several keys is fetched once, at its first appearance.
      if (!contents.records.contains(ref)) {
        EXPECT_TRUE(isam::GetRecord(engine, ds, ref, record, false)) << engine.error.code;
        contents.records[ref] = record;
      }
    }
  }
  const isam::IntegrityReport report = isam::CheckIntegrity(engine, *ds);
  contents.findings = report.Clean() ? "" : report.Text();
  EXPECT_TRUE(isam::EngineDone(engine)) << engine.error.code;
  return contents;
}

void ExpectOnlyRecordWritten(const DataSetContents& before, const DataSetContents& after,
                             const std::optional<std::vector<std::uint8_t>>& written) {
  EXPECT_EQ(after.findings, "");
  // Entries include refs, so an added, removed or renumbered keyed record fails here. The loop
  // below then only has to look for changed bytes.
  EXPECT_EQ(after.keys, before.keys);
  std::vector<std::vector<std::uint8_t>> changed;
  for (const auto& [ref, bytes] : after.records) {
    const auto old = before.records.find(ref);
    if (old == before.records.end() || old->second != bytes) changed.push_back(bytes);
  }
  // Without a value in written, no record may differ; with one, exactly one record must differ and
  // hold those bytes.
  std::vector<std::vector<std::uint8_t>> expected;
  if (written) expected.push_back(*written);
  EXPECT_EQ(changed, expected);
}

void ExpectBracketClosed(const HostContext& host) {
  EXPECT_FALSE(isam::EngineStarted(host.engine));
  EXPECT_FALSE(host.bracket.bracketOpen);
  // The value-initialized array is all false, so a lock still held for any data set kind fails.
  EXPECT_EQ(host.bracket.lockHeld, (std::array<bool, kHostDataSetKinds>{}));
}

void ExpectLookupOutcome(const HostContext& host, bool found, bool shouldFind) {
  EXPECT_EQ(found, shouldFind);
  EXPECT_EQ(host.hostStatus, found ? HostStatus::kSuccess : HostStatus::kNotFound);
  ExpectBracketClosed(host);
}

}  // namespace bf::host::testing
