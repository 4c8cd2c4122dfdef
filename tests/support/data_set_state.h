// What a data set holds, read from the bytes of its DataFile and IndexFile
// without the engine: the DataFile header and free-record chain, the live
// records, and for each key its header, free-page chain and items in order.
// Two states are equal when a reader could not tell the data sets apart;
// the content of free slots and of pages off every tree does not count.
// For the fault and power-cut tests, which must find a data set exactly as
// it was before a change or as it is after it.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bf::test {

struct KeyState {
  std::int32_t freeHead = 0;
  std::int32_t freeCount = 0;
  std::int32_t highWater = 0;
  std::int32_t root = 0;
  std::int32_t entryCount = 0;
  std::vector<std::int32_t> freeChain;
  std::vector<std::pair<std::string, std::int32_t>> items;  // key bytes, RecordRef, in tree order

  bool operator==(const KeyState&) const = default;
};

struct DataSetState {
  std::int32_t freeHead = 0;
  std::int32_t freeCount = 0;
  std::int32_t highWater = 0;
  std::vector<std::int32_t> freeChain;
  std::map<std::int32_t, std::string> records;  // live records by number
  std::vector<KeyState> keys;                   // keys 1..K
  // Whatever the reading could not follow (a chain or tree beyond its
  // bounds); empty for a data set the engine would accept.
  std::string damage;

  bool operator==(const DataSetState&) const = default;
};

// The state held by the bytes of a DataFile and its IndexFile.
DataSetState ReadDataSetState(const std::string& dataFile, const std::string& indexFile);

// A short account for test messages: the counts and chains, not the records.
std::ostream& operator<<(std::ostream& out, const DataSetState& state);

}  // namespace bf::test
