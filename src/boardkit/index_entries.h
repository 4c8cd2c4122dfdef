// The entries of one index of an open data set, read in index order
// through the engine's public operations, for the board kit's readers and
// checks.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_encoding.h"
#include "isam/key_compare.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

// One index entry: its key string and the record it points at.
struct IndexEntry {
  host::KeyString key;
  isam::RecordRef recNo = 0;
  friend auto operator<=>(const IndexEntry&, const IndexEntry&) = default;
};

// What a walk asks of the order of the entries it reads. A valid index
// gives every entry above the one before; one that does not is a damaged
// tree, which could lead the walk round for ever, and ends the walk with
// 10010.
enum class KeyOrder {
  kEntriesIncreasing,  // (key, record number) rising: any index, duplicates or not
  kKeysIncreasing,     // each key above the one before: an index without duplicates
};

// Every entry of index k in index order, appended to entries. False when
// the walk fails before the end of the index (entries then holds those
// read, engine.error the code; 10010 for an entry out of the order asked).
bool ReadIndexEntries(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<IndexEntry>& entries,
                      KeyOrder order = KeyOrder::kEntriesIncreasing);

// How the entries an index holds differ from those it should hold, each
// list in entry order. An entry given twice counts twice.
struct IndexDifference {
  std::vector<IndexEntry> missing;  // should be there, but is not
  std::vector<IndexEntry> extra;    // is there, but should not be
};

// The difference between held and wanted; the entries held for a record in
// `unjudged` (one the check could not read) are passed over.
IndexDifference CompareIndexEntries(std::vector<IndexEntry> held, std::vector<IndexEntry> wanted,
                                    const std::set<isam::RecordRef>& unjudged);

// A key string as hexadecimal digits, "(empty)" for none: keys are packed
// bytes, not text.
std::string KeyHex(std::string_view key);

}  // namespace bf::boardkit
