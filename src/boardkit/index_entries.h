// The entries of one index of an open data set, read in index order
// through the engine's public operations, for the board kit's readers and
// checks.
#pragma once

#include <compare>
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

// What a walk asks of the order of the keys it reads.
enum class KeyOrder {
  kAsStored,  // taken as the index gives them
  // Each key above the one before, as in an index without duplicates: one
  // that is not means a damaged tree, which could lead the walk round for
  // ever, and ends the walk with 10010.
  kStrictlyIncreasing,
};

// Every entry of index k in index order, appended to entries. False when
// the walk fails before the end of the index (entries then holds those
// read, engine.error the code; 10010 for a key out of the order asked).
bool ReadIndexEntries(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<IndexEntry>& entries,
                      KeyOrder order = KeyOrder::kAsStored);

// A key string as hexadecimal digits, "(empty)" for none: keys are packed
// bytes, not text.
std::string KeyHex(std::string_view key);

}  // namespace bf::boardkit
