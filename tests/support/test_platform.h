// A whole platform for in-process tests: drive C: mapped to a temporary
// directory, the real file system behind a fault injector, a fake clock, an
// in-memory console with a settable key, a heap budget and a break flag.
//
//   test::TestPlatform t;
//   isam::Engine engine(t.Services());
//   t.files.Fail(...);  t.clock.Now();  t.console.CellAt(33, 2);  t.keys.SetKeyWaiting(true);
#pragma once

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/fake_clock.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/heap_budget.h"
#include "platform/key_source.h"
#include "platform/platform.h"
#include "support/temp_drive.h"

namespace bf::test {

class TestPlatform {
 public:
  TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  platform::Platform Services() { return {files, clock, console, drive.environment, heap, breakFlag, expandedMemory}; }

  // The host path of a file on drive C:, relative to its root ("WC/X.DAT").
  std::string HostPath(std::string_view relative) const { return drive.dir.PathOf(relative); }

  TempDrive drive;
  platform::FaultInjectingFileSystem files{drive.files};
  platform::FakeClock clock;
  platform::BreakFlag breakFlag;
  platform::ExpandedMemory expandedMemory;  // absent; Install gives it pages
  platform::HeapBudget heap;

 private:
  static std::unique_ptr<platform::SettableKeySource> NewKeys(platform::SettableKeySource*& out);
  // Declared before the console, which sets it while it is made.
  platform::SettableKeySource* keys_ = nullptr;

 public:
  platform::Console console;
  platform::SettableKeySource& keys;  // the console's key source
};

}  // namespace bf::test
