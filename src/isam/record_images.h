// The record image file: the before-images of records that a change group
// rewrites in place (PutRecord), or releases, kept beside the .DIA journal.
//
// The .DIA file is read by every node of the board, and a node meeting a tag
// it does not know refuses the data set; so the old bytes of a record go
// into a file of their own, named after the .DIA file with ".IMG" appended
// (ALLUSERS.DIA.IMG: two dots, so that no DOS name of the board can be it).
// Nodes that do not know the file roll back the .DIA journal alone, which
// undoes every header, page and chain change as before.
//
// Layout (little-endian):
//   OFFSET  SIZE     DESCRIPTION
//   0       4        "RIMG"
//   4       Word     version 1
//   6       Word     header size 48
//   8       LongInt  record length R of the data set
//   12      34       the stamp: the first record of the .DIA journal this
//                    file belongs to (a HeaderImageRecord of the DataFile
//                    whose 5 uninterpreted bytes carry the group's number)
//   46      Word     0
//   48      ...      image records, each R + 8 bytes:
//     0     LongInt  record number n (1 to the DataFile's high-water mark)
//     4     R bytes  the record as it was when the group began
//     4+R   LongInt  check: FNV-1a of the stamp, n and the R bytes
//
// Invariants:
//   1. The file belongs to the journal: it is replayed only together with a
//      .DIA journal that holds records, and only when its stamp equals the
//      journal's first record. A file left from a group that committed
//      (its .DIA emptied, then the file cut short by a crash) carries
//      another group's stamp and is never replayed.
//   2. The .DIA journal's first record is on disk before the file's first
//      image, and each image is on disk before its record is overwritten.
//      So only the last image can be unfinished: a last record cut short,
//      or failing its check, ends the file (a torn tail); any other record
//      out of range or failing its check refuses the journal with 10180,
//      and nothing is written.
//   3. Each record appears at most once in a group, with its bytes as they
//      were when the group began; the images are written after the .DIA
//      journal's records are written back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "isam/dos_file.h"
#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct DataSet;

inline constexpr std::size_t kJournalStampSize = 34;
using JournalStamp = std::array<std::uint8_t, kJournalStampSize>;

struct RecordImage {
  RecordRef recNo = 0;
  std::vector<std::uint8_t> bytes;
};

// The path of the record image file of a data set with this .DIA path.
std::string RecordImagePath(const std::string& diaPath);

// The group number carried in a stamp's uninterpreted bytes (0: none).
std::uint32_t StampGroupNumber(const JournalStamp& stamp);
void SetStampGroupNumber(JournalStamp& stamp, std::uint32_t number);

// The group number of the stamp in the file on disk; 0 when there is no
// file or it holds no valid header. Touches no error state.
std::uint32_t StoredGroupNumber(Engine& engine, const DataSet& ds);

// Starts the file of the group stamped `stamp` (created or cut to its
// header) and leaves it open in f. Fails with the DOS codes.
bool StartRecordImages(Engine& engine, const DataSet& ds, EngineFile& f, const JournalStamp& stamp, std::int32_t& end);

// Appends the image of record recNo at end (moved past it). Fails with the
// DOS codes.
bool AppendRecordImage(Engine& engine, EngineFile& f, const JournalStamp& stamp, RecordRef recNo,
                       std::span<const std::uint8_t> bytes, std::int32_t& end);

// The images that belong to the journal whose first record is stamp (none
// when the file is missing, belongs to another group or holds no whole
// image), each record number checked against highWater. Bad input: 10180
// (nullopt). A read that fails: its code (nullopt).
std::optional<std::vector<RecordImage>> ReadRecordImages(Engine& engine, const DataSet& ds, const JournalStamp& stamp,
                                                         std::int32_t highWater);

// Empties the file when it exists (a group's images are done with). Its
// failure is harmless (invariant 1) and leaves the error state as it was.
void ClearRecordImages(Engine& engine, const DataSet& ds);

}  // namespace bf::isam
