/*
 * Stores records with their keys, reads them back through an index, and checks that the indexes
 * agree with the records. The check gathers what the indexes hold, recomputes the keys from each
 * record they point at through the caller's RecordRules, and compares the two sets index by index.
 * Key numbers start at 1 because descriptor 0 belongs to the DataFile, whose free chain and
 * high-water mark tell deleted slots from lost ones.
 */
#include "boardkit/keyed_data_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "boardkit/engine_session.h"
#include "boardkit/index_entries.h"
#include "boardkit/tool_text.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::boardkit {
namespace {

std::vector<std::uint8_t> RecordBuffer(const isam::DataSet* ds) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
}

// The records on the DataFile's free chain, as far as the chain can be
// followed: it stops at a link out of range, a loop or the free count (the
// integrity check reports a damaged chain).
std::set<isam::RecordRef> FreeRecords(isam::Engine& engine, isam::DataSet* ds) {
  std::set<isam::RecordRef> free;
  const isam::KeyDescriptor& data = ds->Key(0);
  std::vector<std::uint8_t> record = RecordBuffer(ds);
  isam::RecordRef recNo = data.freeHead;
  // The size test bounds the walk by the free count, and the contains test ends it when a link
  // leads back to a record already taken.
  while (recNo >= 1 && recNo <= data.highWater && std::cmp_less(free.size(), data.freeCount) && !free.contains(recNo)) {
    if (!isam::GetRecord(engine, ds, recNo, record, false)) break;
    free.insert(recNo);
    // A free record's first four bytes hold the number of the next free one. If freeHead is 7 and
    // record 7 starts with 4, the set gets 7 and then 4.
    recNo = LoadI32(record, 0);
  }
  // A link that cannot be read just ends the walk, so its error must not stay behind for the
  // caller's later steps.
  isam::ResetEngineError(engine.error);
  return free;
}

}  // namespace

bool WriteKeyedDataSet(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                       std::span<const isam::KeySpec> keys, std::span<const KeyedRecord> records) {
  EngineSession session(engine);
  if (!session.Started()) return false;
  if (!isam::CreateDataSet(engine, name, recordLength, keys)) return false;
  isam::DataSet* ds = nullptr;
  if (!session.Open(name, /*readOnly=*/false, ds)) return false;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(recordLength), 0);
  for (const KeyedRecord& record : records) {
    // The buffer is shared by all records; without this a short record would keep the tail of the
    // one before it. Bytes beyond recordLength are cut.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(record.bytes.begin(), std::min(record.bytes.size(), buffer.size()), buffer.begin());
    isam::RecordRef recNo = 0;
    // The record goes in first because AddRecord supplies the number its index entries must point
    // at.
    if (!isam::AddRecord(engine, ds, recNo, buffer)) return false;
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
      const host::KeyString& key = record.keys[i];
      if (key.empty()) continue;
      if (!isam::AddKey(engine, ds, static_cast<int>(i) + 1, recNo, AsBytes(key))) return false;
    }
  }
  return true;
}

bool ReadRecordsInKeyOrder(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<StoredRecord>& records) {
  std::vector<IndexEntry> entries;
  if (!ReadIndexEntries(engine, ds, k, entries)) return false;
  std::set<isam::RecordRef> seen;
  for (const IndexEntry& entry : entries) {
    // An index may list one record under several keys; the record keeps the place of its first
    // entry.
    if (!seen.insert(entry.recNo).second) continue;
    StoredRecord record{entry.recNo, RecordBuffer(ds)};
    if (!isam::GetRecord(engine, ds, entry.recNo, record.bytes, false)) return false;
    records.push_back(std::move(record));
  }
  return true;
}

std::vector<RecordFinding> CheckRecordKeys(isam::Engine& engine, isam::DataSet* ds, const RecordRules& rules) {
  std::vector<RecordFinding> findings;
  const auto report = [&](int key, isam::RecordRef recNo, std::string text, bool warning = false) {
    findings.push_back({key, recNo, warning, std::move(text)});
  };

  const int keyCount = ds->keyCount;  // NOLINT(bugprone-signed-char-misuse): K is a signed byte
  std::vector<std::vector<IndexEntry>> held(static_cast<std::size_t>(keyCount));
  // An index that cannot be walked to its end is reported once; what it
  // lacks then says nothing about the records.
  std::vector<bool> walked(static_cast<std::size_t>(keyCount), true);
  std::set<isam::RecordRef> indexed;
  for (int k = 1; k <= keyCount; ++k) {
    std::vector<IndexEntry>& entries = held[static_cast<std::size_t>(k - 1)];
    if (!ReadIndexEntries(engine, ds, k, entries)) {
      report(k, 0, "index " + std::to_string(k) + " cannot be walked" + CodeText(engine));
      walked[static_cast<std::size_t>(k - 1)] = false;
    }
    // Entries read before a failed walk still count here, so the records they point at are checked
    // even though that index is not compared.
    for (const IndexEntry& entry : entries) indexed.insert(entry.recNo);
  }

  const std::set<isam::RecordRef> free = FreeRecords(engine, ds);
  // What keysOf gives for every record an index points at. A record that is
  // deleted or cannot be read is reported once and its entries not judged.
  std::vector<std::vector<IndexEntry>> expected(static_cast<std::size_t>(keyCount));
  std::set<isam::RecordRef> unjudged;
  std::map<isam::RecordRef, std::string> names;
  std::vector<std::uint8_t> record = RecordBuffer(ds);
  // Being a set, indexed has each record read and judged once, however many entries point at it.
  for (const isam::RecordRef recNo : indexed) {
    const std::string slot = "record " + std::to_string(recNo);
    if (free.contains(recNo)) {
      report(0, recNo, "an index points at " + slot + ", which is deleted (on the free chain)");
      unjudged.insert(recNo);
      continue;
    }
    if (!isam::GetRecord(engine, ds, recNo, record, false)) {
      report(0, recNo, "an index points at " + slot + ", which cannot be read" + CodeText(engine));
      unjudged.insert(recNo);
      continue;
    }
    const std::string name = rules.nameOf(record) + " (" + slot + ")";
    // Kept for the comparison below. Entries of unjudged records are dropped there, so every entry
    // it reports has a name here.
    names[recNo] = name;
    if (rules.problemsOf) {
      for (std::string& problem : rules.problemsOf(record)) report(0, recNo, name + ": " + std::move(problem));
    }
    if (rules.warningsOf) {
      for (std::string& warning : rules.warningsOf(record)) report(0, recNo, name + ": " + std::move(warning), true);
    }
    const std::vector<host::KeyString> keys = rules.keysOf(record);
    // If keysOf returns fewer keys than there are indexes, nothing is expected in the remaining
    // ones and their entries come out as extra.
    for (int k = 1; k <= keyCount && std::cmp_less(k - 1, keys.size()); ++k) {
      const host::KeyString& key = keys[static_cast<std::size_t>(k - 1)];
      if (!key.empty()) expected[static_cast<std::size_t>(k - 1)].push_back({key, recNo});
    }
  }

  for (int k = 1; k <= keyCount; ++k) {
    if (!walked[static_cast<std::size_t>(k - 1)]) continue;
    // A record whose key field changed without its index gives two findings: the new key as
    // missing and the old one as extra.
    const auto [missing, extra] = CompareIndexEntries(held[static_cast<std::size_t>(k - 1)],
                                                      std::move(expected[static_cast<std::size_t>(k - 1)]), unjudged);
    const std::string index = "index " + std::to_string(k);
    for (const IndexEntry& e : missing) {
      report(k, e.recNo, index + ": no entry " + KeyHex(e.key) + " for " + names[e.recNo]);
    }
    for (const IndexEntry& e : extra) {
      report(k, e.recNo, index + ": entry " + KeyHex(e.key) + " for " + names[e.recNo] + " is not its key");
    }
  }

  // Only the slots the DataFile really holds: a damaged high-water mark is
  // the integrity check's finding, not a reason to count to 2^31.
  const std::optional<std::int32_t> fileSize = isam::DosFileSize(engine, ds->dataFile);
  const std::int32_t recordLength = isam::RecordLength(*ds);
  // One slot is taken off because record numbers start at 1: a 1000-byte file of 100-byte records
  // holds records 1 to 9. An unknown file size gives 0, which skips the search for lost slots.
  const std::int32_t heldSlots = fileSize && recordLength > 0 ? *fileSize / recordLength - 1 : 0;
  const bool allWalked = std::ranges::all_of(walked, [](bool w) { return w; });
  // After a failed walk indexed is incomplete, and sound records would be reported as lost; the
  // search is therefore left out.
  const std::int32_t slots = allWalked ? std::min(ds->Key(0).highWater, heldSlots) : 0;
  for (isam::RecordRef recNo = 1; recNo <= slots; ++recNo) {
    if (!indexed.contains(recNo) && !free.contains(recNo)) {
      report(0, recNo, "record " + std::to_string(recNo) + " is neither indexed nor deleted (space lost)", true);
    }
  }
  // Engine failures have been turned into findings by now, so the caller gets the engine back
  // without a pending error.
  isam::ResetEngineError(engine.error);
  return findings;
}

}  // namespace bf::boardkit
