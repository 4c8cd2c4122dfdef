// A board on drive C: (a fresh temporary directory) and the host data layer
// on it: the real POSIX file system behind a fault injector, a fake clock
// and an in-memory console whose text the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "host/host_context.h"
#include "host/support/host_databases.h"
#include "isam/engine.h"
#include "platform/console.h"
#include "platform/fake_clock.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/platform.h"
#include "support/temp_drive.h"

namespace bf::host::testing {

class HostFixture : public ::testing::Test {
 protected:
  // The operator lines written so far, one "\n"-terminated line each.
  std::string ConsoleText() const { return console.ScreenText(); }

  // Every host operation leaves its bracket closed (host_databases.h).
  void ExpectBracketClosed() const { testing::ExpectBracketClosed(host); }

  // Two processes, each a node of its own on this board (the real clock,
  // an engine and a host layer with this host's paths and configuration),
  // run work at the same moment. Their exit codes: 0 when work returned
  // true, 1 when it returned false, another code when the process failed.
  std::array<int, 2> RunOnTwoNodes(const std::function<bool(HostContext&)>& work);

  test::TempDrive drive;
  platform::FaultInjectingFileSystem faults{drive.files};
  platform::FakeClock clock;
  platform::Console console;
  platform::HeapBudget heap;
  platform::BreakFlag breakFlag;
  platform::ExpandedMemory expandedMemory;
  platform::Platform platform{faults, clock, console, drive.environment, heap, breakFlag, expandedMemory};
  isam::Engine engine{platform};
  HostContext host{platform, engine};
};

}  // namespace bf::host::testing
