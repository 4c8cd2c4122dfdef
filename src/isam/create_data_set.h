// Creating a new, empty data set in the host's formats (file_header.h): the
// host creates its own files, but the board kit and the tests need to make
// them too.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bf::isam {

struct Engine;

// One key of a new data set.
struct KeySpec {
  int length = 0;           // key length L, 1..30
  bool duplicates = false;  // several items may carry the same key
};

// Creates, replacing any files of the same names, the files of a data set
// named as OpenDataSet names them ("C:\WC\USERS", or "DATA;INDEX" with a
// separate index name):
//   - the DataFile: slot 0 of recordLength bytes, the header (empty free
//     chain, no records, R, K, update-in-progress 0) followed by zeros;
//   - with keys, the IndexFile: group 0 of S bytes holding the K key headers
//     (empty free chain, no pages, P_k, empty tree, the duplicates flag, no
//     items), zeros elsewhere;
//   - the .DIA file: one byte (0).
// The files are closed again. Fails with 10060 (more than 10 keys), 10121 (a
// key length outside 1..30), 10010 (a record length below 21, which would
// overlap the header), 9900 (a name above 192 characters), or the codes of
// the file primitives; files already made are then left as they are.
bool CreateDataSet(Engine& engine, std::string_view name, std::int32_t recordLength, std::span<const KeySpec> keys);

}  // namespace bf::isam
