// The engine's module state: one per program (a test may make two, to be two
// nodes on one board). Every engine function takes the Engine it works in;
// nothing of the engine lives in globals.
#pragma once

#include <cstdint>

#include "isam/engine_error.h"
#include "isam/open_list.h"
#include "isam/page_cache.h"
#include "platform/platform.h"

namespace bf::isam {

struct Engine {
  explicit Engine(const platform::Platform& services) : platform(services) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The services the engine runs on (the bundle holds references; the
  // services themselves must outlive the engine).
  platform::Platform platform;

  // The single error state, reset at the start of every engine operation.
  EngineError error;

  // Flush through the commit service (68h); cleared at engine start-up when
  // the DOS version is below 3.30.
  bool useCommit = true;

  // Set by the calibration call DelayMs(0) at module start-up; -1 until then.
  std::int32_t loopsPer110ms = -1;

  // The data sets open in this engine.
  OpenList openList;

  // The page buffers shared by every open data set.
  PageCache pageCache;

  // ---------------------------------------------------------------------
  // State of the page cache, the life cycle (initialised, busy) and the
  // locking layer (lock mode, node-slot count): added here by those pieces.
  // ---------------------------------------------------------------------
};

}  // namespace bf::isam
