// Data sets laid out byte by byte from the file formats, without the
// engine: the layouts another program (the host, a repair tool) may leave.
// Every choice the formats leave open is made at random: how many items
// each page holds (31 to 62, any for the root), the order of the page
// numbers and record slots, free pages and free records on their chains,
// and whatever bytes the formats do not interpret (the rest of slot 0, the
// reserved header byte, the tail of every page and of every key in an
// item, the unused part of long-record slots, free slots, the .DIA byte).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/key_encoding.h"
#include "isam/create_data_set.h"

namespace bf::boardkit::testing {

struct HandLaidDataSet {
  std::int32_t recordLength = 0;
  // Records are long records spread over chained slots (message bases);
  // otherwise each record is one slot, padded to the record length.
  bool longRecords = false;
  // Slot 1 as given (a message base's status record), before all others.
  std::vector<std::uint8_t> firstSlot;
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<isam::KeySpec> keys;
  // Per key (index k - 1): the entries, in any order; the second member is
  // the index of the record in `records`.
  std::vector<std::vector<std::pair<host::KeyString, std::size_t>>> entries;
};

// The three files of a data set.
struct HandLaidFiles {
  std::string dataFile;
  std::string indexFile;
  std::string diaFile;
  // Pages per key (index k - 1) in the tree, and the tree's height.
  std::vector<std::size_t> treePages;
  std::vector<int> heights;
};

HandLaidFiles LayOut(const HandLaidDataSet& set, std::mt19937& random);

}  // namespace bf::boardkit::testing
