// bramblefish: one run of the request processor on the board named by
// HOMEPATH (or --home), or the answer to --help / --version.
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/request_processor.h"
#include "driver/run_state.h"
#include "ems/ems_heap.h"
#include "ems/ems_setup.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/console.h"
#include "platform/expanded_memory_setting.h"
#include "platform/posix_platform.h"
#include "platform/shutdown_chain.h"

namespace {

int RunOnce(const bf::driver::CommandLine& commandLine) {
  using namespace bf;
  // Start-up in order: the console and the other services, then the
  // subsystems, each putting its shutdown handler into the chain; the
  // driver's fatal-exit handler goes in front of them all.
  platform::PosixPlatform posix;
  platform::Platform services = posix.Services();
  // The emulated expanded-memory manager gets its pages before anything runs.
  const platform::EmsPagesSetting emsPages = platform::ReadEmsPagesSetting(services.environment);
  if (emsPages.error) {
    std::cout << *emsPages.error << "\n";
    std::cerr << "bramblefish: " << *emsPages.error << "; the run does not start\n";
    return driver::kExitConfiguration;
  }
  services.expandedMemory.Install({.pages = emsPages.pages});
  platform::ShutdownChain shutdown;
  // The last handler to run hands the terminal back.
  shutdown.Install([&services](const platform::ExitCause&) { services.console.Finish(); });

  ems::EmsHeap emsHeap(services.expandedMemory, services.console, shutdown);
  ems::EmsStartUp(emsHeap, shutdown);  // gives the pages back, after the engine's exit hook
  isam::Engine engine(services);
  engine.emsHeap = &emsHeap;
  isam::EngineStartUp(engine, shutdown);  // its exit hook closes what is still open
  host::HostContext host(services, engine);
  host::ClearHostPaths(host);
  host.homePathGiven = commandLine.home;

  driver::RunState run(services, host, shutdown);
  run.diagnostics = driver::Diagnostics(platform::ConsoleOutput::ToStandardError());
  run.noPause = commandLine.noPause;
  return driver::RunRequestProcessor(run);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bf::driver;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = ParseCommandLine(arguments);
  switch (commandLine.action) {
    case CommandLineAction::kRun: return RunOnce(commandLine);
    case CommandLineAction::kHelp: std::cout << UsageText(); return kExitCompleted;
    case CommandLineAction::kVersion: std::cout << VersionText(); return kExitCompleted;
    case CommandLineAction::kRefuse: std::cerr << RefusalText(commandLine); return kExitConfiguration;
  }
  return kExitConfiguration;
}
