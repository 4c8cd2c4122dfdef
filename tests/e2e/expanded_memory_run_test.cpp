// A run with the expanded-memory manager given pages (BRAMBLEFISH_EMS_PAGES)
// is the run without it: the program sets its expanded-memory heap up and
// gives it back, but its cache keeps to ordinary memory. In process, on a
// fixed clock and fixed unique names, set up as the program sets itself up:
// the transcript, the exit status and every file of the sample board are
// the same bytes. (The built program's run on the sample board with and
// without the pages: sample_board_run_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "boardkit/create_board.h"
#include "boardkit/sample_board.h"
#include "driver/request_processor.h"
#include "driver/run_state.h"
#include "ems/ems_heap.h"
#include "ems/ems_setup.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/expanded_memory_setting.h"
#include "platform/fake_clock.h"
#include "platform/fixed_environment.h"
#include "platform/heap_budget.h"
#include "platform/key_source.h"
#include "platform/posix_file_system.h"
#include "platform/shutdown_chain.h"
#include "platform/transcript_renderer.h"
#include "support/current_directory_guard.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace bf {
namespace {

constexpr std::uint32_t kUniqueNameSeed = 20261225;

struct RunOutcome {
  int status = -1;
  std::string transcript;
  std::map<std::string, std::string> files;  // every file of the drive, by relative path
  bool emsAvailable = false;
  std::size_t handlesLeft = 0;  // the manager's handles after the run
};

std::map<std::string, std::string> FilesBelow(const test::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), dir.path()).generic_string();
    files[relative] = dir.ReadFile(relative).value_or("<unreadable>");
  }
  return files;
}

// One run of the request processor on a fresh sample board, the services
// and subsystems started in the program's order.
RunOutcome RunOnSampleBoard(const std::optional<std::string>& emsPages) {
  test::TempDir dir;
  test::CurrentDirectoryGuard directoryGuard;
  platform::FixedEnvironment environment{{"BRAMBLEFISH_DRIVE_C", dir.path()}, {"HOMEPATH", "C:\\WC\\"}};
  if (emsPages) environment.Set(platform::kEmsPagesVariable, *emsPages);
  platform::PosixFileSystem files(environment, kUniqueNameSeed);
  platform::FakeClock clock;
  platform::BreakFlag breakFlag;
  platform::HeapBudget heap;
  platform::ExpandedMemory expandedMemory;
  RunOutcome outcome;
  auto ownKeys = std::make_unique<platform::SettableKeySource>();
  ownKeys->SetKeyWaiting(true);
  platform::Console console{
      std::make_unique<platform::TranscriptRenderer>(platform::ConsoleOutput::ToString(outcome.transcript)),
      std::move(ownKeys)};
  platform::Platform services{files, clock, console, environment, heap, breakFlag, expandedMemory};
  {
    isam::Engine builder(services);
    const boardkit::BoardCreation created = boardkit::CreateBoard(builder, boardkit::SampleBoard(), "C:\\");
    EXPECT_TRUE(created.ok) << created.error;
  }
  dir.MakeDirectories("WORK");
  std::filesystem::current_path(dir.PathOf("WORK"));

  const platform::EmsPagesSetting setting = platform::ReadEmsPagesSetting(environment);
  EXPECT_FALSE(setting.error.has_value());
  expandedMemory.Install({.pages = setting.pages});
  platform::ShutdownChain shutdown;
  shutdown.Install([&console](const platform::ExitCause&) { console.Finish(); });
  ems::EmsHeap emsHeap(expandedMemory, console, shutdown);
  ems::EmsStartUp(emsHeap, shutdown);
  outcome.emsAvailable = emsHeap.available;
  isam::Engine engine(services);
  engine.emsHeap = &emsHeap;
  isam::EngineStartUp(engine, shutdown);
  host::HostContext host(services, engine);
  host::ClearHostPaths(host);
  driver::RunState run(services, host, shutdown);
  outcome.status = driver::RunRequestProcessor(run);
  outcome.handlesLeft = expandedMemory.HandleCount();
  outcome.files = FilesBelow(dir);
  return outcome;
}

TEST(ExpandedMemoryRun, InProcessTheRunWithPagesIsTheSameBytesAsTheRunWithout) {
  const RunOutcome without = RunOnSampleBoard(std::nullopt);
  ASSERT_EQ(without.status, 0) << without.transcript;
  EXPECT_FALSE(without.emsAvailable);
  ASSERT_FALSE(without.files.at("WC/BRAMBIX.LOG").empty()) << "the run answered requests";
  for (const std::string pages : {"64", "2052"}) {
    SCOPED_TRACE("BRAMBLEFISH_EMS_PAGES=" + pages);
    const RunOutcome with = RunOnSampleBoard(pages);
    EXPECT_TRUE(with.emsAvailable);
    EXPECT_EQ(with.handlesLeft, 0u) << "every page given back at the end";
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.transcript, without.transcript);
    EXPECT_EQ(with.files.size(), without.files.size());
    for (const auto& [name, bytes] : without.files) {
      const auto found = with.files.find(name);
      ASSERT_NE(found, with.files.end()) << name;
      EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
  }
}

}  // namespace
}  // namespace bf
