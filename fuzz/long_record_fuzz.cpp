// Long-record chains from anywhere: the input is a message base's DataFile
// (InputParts: the DataFile, then a payload), opened over a sound, empty
// IndexFile of the message base's keys. Every head from 1 to 40 is read;
// one chain is replaced by the payload, one deleted, and the payload added
// as a new chain. Whatever the records hold, every walk ends, touches only
// the records of its chain and gives a code; and on a DataFile whose free
// chain is sound, the added chain reads back as written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boardkit/message_base_writer.h"
#include "isam/create_data_set.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "support/fuzz_world.h"
#include "varrec/long_record.h"

namespace {

using namespace bf;

constexpr std::string_view kName = "C:\\LR\\MSG";
constexpr isam::RecordRef kHeads = 40;
constexpr std::uint8_t kEmptyJournal[] = {0};

// The IndexFile of an empty message base.
std::vector<std::uint8_t> EmptyMessageIndex(fuzz::FuzzWorld& world) {
  world.platform.drive.dir.MakeDirectories("LR");
  const auto keys = boardkit::MessageBaseKeys();
  const bool made = world.StartEngine() && isam::CreateDataSet(world.engine, kName, 512, keys);
  world.StopEngine();
  fuzz::Require(made, "the long-record target's message base can be made");
  return world.ReadFile("LR/MSG.IX");
}

bool SoundDataFile(isam::Engine& engine, isam::DataSet& ds) { return isam::CheckIntegrity(engine, ds).Sound(); }

void ReadHeads(varrec::LongRecordStore& store, isam::DataSet* ds, std::vector<std::uint8_t>& buffer) {
  for (isam::RecordRef recNo = 1; recNo <= kHeads; ++recNo) varrec::ReadLongRecord(store, ds, recNo, buffer);
}

void ChangeChains(fuzz::FuzzWorld& world, isam::DataSet* ds, ConstBytes payload) {
  varrec::LongRecordStore store(world.engine);
  std::vector<std::uint8_t> buffer(varrec::kMaxLongRecordLength);
  ReadHeads(store, ds, buffer);
  const isam::RecordRef replaced = payload.empty() ? 2 : 1 + payload[0] % kHeads;
  const isam::RecordRef deleted = payload.size() < 2 ? 3 : 1 + payload[1] % kHeads;
  varrec::UpdateLongRecord(store, ds, replaced, payload);
  varrec::DeleteLongRecord(store, ds, deleted);

  const bool sound = SoundDataFile(world.engine, *ds);
  isam::RecordRef added = 0;
  if (varrec::AddLongRecord(store, ds, added, payload) && sound) {
    const std::uint16_t read = varrec::ReadLongRecord(store, ds, added, buffer);
    fuzz::Require(
        world.engine.error.ok && read == payload.size() && std::equal(payload.begin(), payload.end(), buffer.begin()),
        "a chain added to a sound DataFile reads back as written");
  }
  ReadHeads(store, ds, buffer);
  (void)isam::CheckIntegrity(world.engine, *ds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzWorld& world = fuzz::World();
  static const std::vector<std::uint8_t> index = EmptyMessageIndex(world);
  fuzz::InputParts parts({data, size});
  world.WriteFile("LR/MSG.DAT", parts.Next());
  world.WriteFile("LR/MSG.IX", index);
  world.WriteFile("LR/MSG.DIA", kEmptyJournal);
  if (!world.StartEngine()) return 0;
  isam::DataSet* ds = nullptr;
  if (isam::OpenDataSet(world.engine, ds, kName)) {
    ChangeChains(world, ds, parts.Rest().first(std::min(parts.Rest().size(), varrec::kMaxLongRecordLength)));
  }
  world.StopEngine();
  return 0;
}
