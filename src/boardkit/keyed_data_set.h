// Data sets of fixed-length records whose keys are computed from the
// records (the user database, the file database): writing one through the
// engine, reading its records back in key order, and the host-level check
// that every record carries exactly the keys its contents give it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_encoding.h"
#include "isam/create_data_set.h"
#include "isam/key_compare.h"
#include "platform/bytes.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

// A record to store and its key strings (index k - 1: key k; an empty
// string: no entry in that index).
struct KeyedRecord {
  std::vector<std::uint8_t> bytes;
  std::vector<host::KeyString> keys;
};

// A record read back: its number and its R bytes.
struct StoredRecord {
  isam::RecordRef recNo = 0;
  std::vector<std::uint8_t> bytes;
};

// Creates the data set `name` (its files are replaced) with records of
// recordLength bytes and the keys given, and adds the records in order,
// each followed by its entries; a record shorter than recordLength is
// padded with zeros. One engine session of its own (the engine must be
// stopped). False on the first failure, with engine.error holding its code
// (10230 for an entry given twice in an index without duplicates).
bool WriteKeyedDataSet(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                       std::span<const isam::KeySpec> keys, std::span<const KeyedRecord> records);

// Within a session of the caller's: every record index k points at, in
// index order, each once. False on the first engine failure (records then
// holds those read).
bool ReadRecordsInKeyOrder(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<StoredRecord>& records);

// A broken host-level rule of a keyed data set.
struct RecordFinding {
  int key = 0;                // the index concerned; 0: none
  isam::RecordRef recNo = 0;  // the record concerned; 0: none
  bool warning = false;       // space lost, nothing unreadable or wrong
  std::string text;           // one line
};

// What a kind of record must satisfy.
struct RecordRules {
  // The key strings the record must be listed under (index k - 1: key k;
  // empty: no entry).
  std::function<std::vector<host::KeyString>(ConstBytes record)> keysOf;
  // How findings name the record: "user DAVE HOLLIS".
  std::function<std::string(ConstBytes record)> nameOf;
  // Rules of the record's own fields (for example a name the host can
  // never find); each text is one finding. May be empty.
  std::function<std::vector<std::string>(ConstBytes record)> problemsOf;
  // Fields that are not wrong but that the sysop should know of (each a
  // warning). May be empty.
  std::function<std::vector<std::string>(ConstBytes record)> warningsOf;
};

// Within a session of the caller's (ds open), every broken rule reported:
//   - every record an index points at is a live record (not on the
//     DataFile's free chain) that can be read, and carries exactly the
//     entries keysOf gives it, and no index holds an entry keysOf does not
//     give;
//   - problemsOf of every such record, and warningsOf as warnings;
//   - a warning for every record slot that is neither indexed nor on the
//     free chain (a record nobody can find).
// Engine failures on the way are findings too. The engine's own integrity
// check (isam/integrity_check.h) is the caller's to run beside it.
std::vector<RecordFinding> CheckRecordKeys(isam::Engine& engine, isam::DataSet* ds, const RecordRules& rules);

}  // namespace bf::boardkit
