// Opening a data set: the names of its three files, and the open itself
// (OpenDataSet, engine_api.h).
//
// The .DIA file, as an opener finds it:
//   Empty    exactly 1 byte: no journal, no slot area;
//   Normal   the end tag 2000 at offset 1 and a complete slot area (3 + e * (N + 1)
//            bytes, e = (K + 1) div 8 + 1);
//   Damaged  anything else: a journal left by an interrupted change, or a slot
//            area of another size (0 or 2 bytes included).
// Damaged -> (replay) -> Empty -> (a network open writes a slot area) -> Normal.
// The file is kept open for the data set's life in journal mode or with the
// network flag; otherwise it is closed at the end of the open and, unless
// the open is read-only, a left-over one is deleted (after replaying any
// journal in it).
//
// An open with the network flag under a lock mode holds the open byte from
// before the DataFile is opened until the .DIA file is settled, and the slot
// records 1..N (one attempt) while it replays a journal or writes a fresh
// slot area; the node slot it takes is held until the close.
//
// A failed open undoes what it did, by how far it got: the data set is
// freed, the .DIA file closed, and a .DIA file this open created deleted.
// Nothing is written to the DataFile or IndexFile of an open that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bf::isam {

struct DataSetFileNames {
  std::string data;   // the data name with DAT
  std::string index;  // the index name (the text after ";", else the data name) with IX
  std::string dia;    // the data name with DIA
};

// The file names of the data set `name`: blanks removed, split at ";"
// (anything from a second ";" on is ignored), the extensions forced. Nothing
// is cut. nullopt when name holds more than 192 characters.
std::optional<DataSetFileNames> DataSetNames(std::string_view name);

enum class DiaState : std::uint8_t { kEmpty, kNormal, kDamaged };

// The state of a .DIA file of size bytes whose word at offset 1 is marker
// (ignored below 3 bytes), for a data set whose Normal file is
// expectedSize bytes.
DiaState DiaStateOf(std::int32_t size, std::uint16_t marker, std::int32_t expectedSize);

}  // namespace bf::isam
