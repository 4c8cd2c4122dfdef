// The real services of a run: the POSIX file system with the drive mapping
// of the process environment, the real clock (which sleeps), the console on
// the standard streams (terminal or transcript), the heap budget and the
// break flag with its signal handlers. One per process.
#pragma once

#include <memory>

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/heap_budget.h"
#include "platform/platform.h"
#include "platform/posix_environment.h"
#include "platform/posix_file_system.h"
#include "platform/real_clock.h"

namespace bf::platform {

class PosixPlatform {
 public:
  PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform Services() { return {files_, clock_, *console_, environment_, heap_, breakFlag_, expandedMemory_}; }

 private:
  BreakFlag breakFlag_;
  PosixEnvironment environment_;
  PosixFileSystem files_{environment_};
  RealClock clock_{breakFlag_};
  HeapBudget heap_;
  ExpandedMemory expandedMemory_;
  std::unique_ptr<Console> console_;
};

}  // namespace bf::platform
