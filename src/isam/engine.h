// The engine's module state: one per program (a test may make two, to be two
// nodes on one board). Every engine function takes the Engine it works in;
// nothing of the engine lives in globals.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "ems/ems_heap.h"
#include "isam/data_set_store.h"
#include "isam/engine_error.h"
#include "isam/heap_check.h"
#include "isam/lock_mode.h"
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
  // The expanded-memory heap the cache may keep buffers in (nullptr: none;
  // the program's one, set up before the engine starts).
  ems::EmsHeap* emsHeap = nullptr;

  // ---------------------------------------------------------------------
  // Life cycle (engine_lifecycle.h) and lock mode (lock_mode.h).
  // ---------------------------------------------------------------------

  // EngineInit succeeded and EngineDone has not.
  bool initialised = false;
  // A public operation is running while expanded memory is in use: a second
  // one started then (from an interrupt or exit handler) is refused.
  bool busy = false;
  // A public operation is running, whatever memory the cache uses. Set by
  // BeginOperation and cleared only by EndOperation, so that an end of the
  // program in the middle of a change never writes the half-made change out
  // as sound.
  bool insideOperation = false;
  // The data set that operation works on (nullptr: none, or an open).
  DataSet* operationDataSet = nullptr;
  // The lock mode (0 none, 1 NetWare shell, 2 DOS byte-range locks), and the
  // node slots N it gives (0 in mode 0).
  std::uint8_t lockMode = 0;
  bool singleUser = true;
  std::uint16_t nodeSlots = 0;
  LockPrimitives lockPrimitives = LockPrimitives::kNone;
  // Picks the first node slot a node tries; seeded again from the clock
  // before each pick, so that nodes starting apart start apart.
  std::minstd_rand random;
  // Some page buffers live in expanded memory; the save slot of the mapping
  // the engine saved around its own use of it (0 = none).
  bool emsInUse = false;
  std::uint16_t savedEmsMapping = 0;
  // The heap the page buffers hold, one claim per buffer.
  std::vector<HeapCharge> cacheCharges;

  // The blocks of the data sets this engine opened.
  DataSetStore dataSets;
};

}  // namespace bf::isam
