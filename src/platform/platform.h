// Everything the program asks of DOS, the console, the NetWare shell and the
// run time, in one place. Nothing above this layer calls POSIX directly.
//
// A Platform is a bundle of the services; the program runs on the real ones
// (posix_platform.h), tests on doubles (a fault-injecting file system, a fake
// clock, an in-memory console, a fixed environment).
#pragma once

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/expanded_memory.h"
#include "platform/file_system.h"
#include "platform/heap_budget.h"

namespace bf::platform {

class Console;

struct Platform {
  FileSystem& files;
  Clock& clock;
  Console& console;
  Environment& environment;
  HeapBudget& heap;
  BreakFlag& breakFlag;
  ExpandedMemory& expandedMemory;  // absent unless given pages
};

}  // namespace bf::platform
