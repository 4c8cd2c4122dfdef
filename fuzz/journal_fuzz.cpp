// A journal from anywhere: the input is the .DIA file of a sound data set
// (journal_data_set.h). The data set is opened read-only (which must refuse
// a journal it cannot replay without writing), then in journal mode, which
// replays or refuses the journal; a data set that opened is checked and
// searched. Whatever the journal holds, no open reads or writes outside the
// data set's files, and one that succeeds leaves a data set the engine can
// use.
#include <cstddef>
#include <cstdint>

#include "isam/engine_api.h"
#include "support/data_set_probe.h"
#include "support/fuzz_world.h"
#include "support/journal_data_set.h"

namespace {

constexpr std::uint8_t kProbe[] = {'K', '0', '0', '0', '0', '1', '0', '0'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bf;
  fuzz::FuzzWorld& world = fuzz::World();
  static const fuzz::DataSetFiles sound = fuzz::MakeJournalDataSet(world);
  fuzz::Require(!sound.data.empty(), "the journal target's data set can be made");
  fuzz::WriteJournalDataSet(world, sound, {data, size});
  if (!world.StartEngine()) return 0;
  isam::DataSet* ds = nullptr;
  if (isam::OpenDataSet(world.engine, ds, fuzz::kJournalSetName, {.readOnly = true})) {
    fuzz::ProbeDataSet(world.engine, *ds, kProbe);
  }
  world.StopEngine();
  if (!world.StartEngine()) return 0;
  ds = nullptr;
  if (isam::OpenDataSet(world.engine, ds, fuzz::kJournalSetName, {.journal = true})) {
    fuzz::ProbeDataSet(world.engine, *ds, kProbe);
  }
  world.StopEngine();
  return 0;
}
