// Index and data bytes from anywhere: the input is a data set's DataFile and
// IndexFile (InputParts: the DataFile, the IndexFile, then a search key).
// They are written as C:\IX\SET.*, opened read-only, checked and searched.
// Whatever the bytes, the open fails with a code or the data set is checked
// and searched without reading outside what the files hold.
#include <cstddef>
#include <cstdint>

#include "isam/engine_api.h"
#include "support/data_set_probe.h"
#include "support/fuzz_world.h"

namespace {

constexpr std::uint8_t kEmptyJournal[] = {0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bf;
  fuzz::FuzzWorld& world = fuzz::World();
  fuzz::InputParts parts({data, size});
  world.WriteFile("IX/SET.DAT", parts.Next());
  world.WriteFile("IX/SET.IX", parts.Next());
  world.WriteFile("IX/SET.DIA", kEmptyJournal);
  if (!world.StartEngine()) return 0;
  isam::DataSet* ds = nullptr;
  if (isam::OpenDataSet(world.engine, ds, "C:\\IX\\SET", {.readOnly = true})) {
    fuzz::ProbeDataSet(world.engine, *ds, parts.Rest());
  }
  world.StopEngine();
  return 0;
}
