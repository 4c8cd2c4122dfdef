// The small data set the journal target replays its journals into: C:\JR\SET,
// record length 64, a unique 8-byte key and a 12-byte key with duplicates,
// 100 records (so each index has an inner page over three leaves).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bf::fuzz {

class FuzzWorld;

inline constexpr std::string_view kJournalSetName = "C:\\JR\\SET";

struct DataSetFiles {
  std::vector<std::uint8_t> data;   // SET.DAT
  std::vector<std::uint8_t> index;  // SET.IX
};

// Creates the data set through the world's engine (which must be stopped,
// and is stopped again) and returns its files; empty files when it fails.
DataSetFiles MakeJournalDataSet(FuzzWorld& world);

// Writes the two files back, and the journal given as SET.DIA.
void WriteJournalDataSet(const FuzzWorld& world, const DataSetFiles& files, std::span<const std::uint8_t> journal);

// A key change on the open data set in journal mode: one record added with
// its two keys, which splits a leaf of each index.
bool ChangeJournalDataSet(FuzzWorld& world);

}  // namespace bf::fuzz
