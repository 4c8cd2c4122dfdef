/*
 * Builds the journal target's data set through the engine and returns its files as bytes, so that
 * each input can start from the same copies. The records get even numbers; ChangeJournalDataSet
 * adds odd ones, which cannot clash in the unique key. It needs a started engine and leaves the
 * data set open, while MakeJournalDataSet starts and stops the engine itself.
 */
#include "support/journal_data_set.h"

#include <array>
#include <cstdio>
#include <string>

#include "isam/create_data_set.h"
#include "isam/engine_api.h"
#include "support/fuzz_world.h"

namespace bf::fuzz {
namespace {

constexpr std::int32_t kRecordLength = 64;
constexpr int kRecords = 100;
constexpr std::array<isam::KeySpec, 2> kKeys{{{8, false}, {12, true}}};

// 5 gives K0000005: the zeros fill key 1's 8 bytes and keep text order equal to number order.
std::string NumberKey(int n) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "K%07d", n);
  return text.data();
}

// Seven values over 100 records, so each is shared by 14 or 15 of them.
std::string GroupKey(int n) { return "GROUP" + std::to_string(n % 7); }

bool AddNumbered(isam::Engine& engine, isam::DataSet* ds, int n) {
  std::vector<std::uint8_t> record(kRecordLength, 0);
  const std::string key = NumberKey(n);
  std::copy(key.begin(), key.end(), record.begin() + 8);
  isam::RecordRef recNo = 0;
  return isam::AddRecord(engine, ds, recNo, record) &&
         isam::AddKey(engine, ds, 1, recNo, isam::KeyString::From(key).View()) &&
         isam::AddKey(engine, ds, 2, recNo, isam::KeyString::From(GroupKey(n)).View());
}

}  // namespace

DataSetFiles MakeJournalDataSet(FuzzWorld& world) {
  world.platform.drive.dir.MakeDirectories("JR");
  bool made = world.StartEngine() && isam::CreateDataSet(world.engine, kJournalSetName, kRecordLength, kKeys);
  isam::DataSet* ds = nullptr;
  made = made && isam::OpenDataSet(world.engine, ds, kJournalSetName);
  for (int n = 0; made && n < kRecords; n += 1) made = AddNumbered(world.engine, ds, n * 2);
  world.StopEngine();
  if (!made) return {};
  return {world.ReadFile("JR/SET.DAT"), world.ReadFile("JR/SET.IX")};
}

void WriteJournalDataSet(const FuzzWorld& world, const DataSetFiles& files, std::span<const std::uint8_t> journal) {
  world.WriteFile("JR/SET.DAT", files.data);
  world.WriteFile("JR/SET.IX", files.index);
  world.WriteFile("JR/SET.DIA", journal);
}

bool ChangeJournalDataSet(FuzzWorld& world) {
  isam::DataSet* ds = nullptr;
  // 201 sorts after the last number, 198, and 1 between 0 and 2, so key 1 changes near both ends.
  return isam::OpenDataSet(world.engine, ds, kJournalSetName, {.journal = true}) &&
         AddNumbered(world.engine, ds, 2 * kRecords + 1) && AddNumbered(world.engine, ds, 1);
}

}  // namespace bf::fuzz
