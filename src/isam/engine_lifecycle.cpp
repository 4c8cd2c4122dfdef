#include "isam/engine_lifecycle.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "ems/ems_heap.h"
#include "ems/ems_mapping.h"
#include "isam/data_set_close.h"
#include "isam/delay.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/lock_mode.h"
#include "isam/open_list.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

constexpr std::uint16_t kCommitVersion = 0x031E;  // DOS 3.30: the commit service
constexpr std::size_t kMaxPageBuffers = 65535;
// A buffer in expanded memory costs the heap its slot only: 25 bytes,
// rounded up to a multiple of 8.
constexpr std::size_t kEmsSlotCost = 32;

// What the cache request asks for.
struct CacheRequest {
  bool minimal = false;     // exactly kMinCacheSlots buffers
  std::size_t reserve = 0;  // heap bytes the cache leaves free
};

CacheRequest DecodeCacheRequest(std::int32_t request) {
  if (request >= kMinimalCache) return {true, static_cast<std::size_t>(request - kMinimalCache)};
  return {false, static_cast<std::size_t>(std::max(request, 0))};
}

bool Fail(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

// How many buffers the cache got, and from where.
struct CacheCounts {
  std::size_t ems = 0;
  std::size_t heap = 0;
};

// Whether the expanded-memory heap is still there: once its shutdown
// handler has given the pages back, nothing of them is to be given back.
bool EmsHeapThere(const Engine& engine) { return engine.emsHeap != nullptr && engine.emsHeap->available; }

void FreeEmsBlocks(Engine& engine, const std::vector<ems::EmsLocator>& blocks) {
  if (!EmsHeapThere(engine)) return;
  for (const ems::EmsLocator block : blocks) ems::EmsFree(*engine.emsHeap, block, kPageImageSize);
}

// Up to `wanted` buffers from the expanded-memory heap, each with its slot
// on the heap while one fits above the (held) reserve. The heap's
// out-of-memory procedure is off meanwhile: running out ends the search.
std::vector<ems::EmsLocator> AllocateEmsBuffers(Engine& engine, std::size_t wanted, std::vector<HeapCharge>& charges) {
  ems::EmsHeap& heap = *engine.emsHeap;
  std::vector<ems::EmsLocator> blocks;
  const auto outOfMemory = std::exchange(heap.outOfMemory, nullptr);
  while (blocks.size() < wanted) {
    HeapCharge slot = HeapCharge::Take(engine.platform.heap, kEmsSlotCost);
    if (!slot.held()) break;
    const ems::EmsLocator block = ems::EmsAllocate(heap, kPageImageSize);
    if (block == 0) break;
    blocks.push_back(block);
    charges.push_back(std::move(slot));
  }
  heap.outOfMemory = outOfMemory;
  return blocks;
}

// The page buffers: first up to emsBuffers from expanded memory, then from
// the heap one by one while it holds a buffer above the reserve. Fewer than
// the least a cache needs: 10000, and none is kept.
CacheCounts AllocateCache(Engine& engine, const CacheRequest& request, std::size_t emsBuffers) {
  platform::HeapBudget& heap = engine.platform.heap;
  // The list the last cache's claims were in, empty now: its room is kept.
  std::vector<HeapCharge> charges = std::move(engine.cacheCharges);
  charges.clear();
  std::vector<ems::EmsLocator> blocks;
  try {
    // The reserve is held aside while the buffers are taken, so that they
    // stop where they would eat into it.
    const HeapCharge reserve = HeapCharge::Take(heap, request.reserve);
    if (reserve.held() && emsBuffers > 0) blocks = AllocateEmsBuffers(engine, emsBuffers, charges);
    const std::size_t emsCount = blocks.size();
    const std::size_t wanted =
        request.minimal ? (emsCount < kMinCacheSlots ? kMinCacheSlots - emsCount : 0) : kMaxPageBuffers - emsCount;
    std::size_t heapCount = 0;
    while (reserve.held() && heapCount < wanted) {
      HeapCharge charge = HeapCharge::Take(heap, kPageBufferCost);
      if (!charge.held()) break;
      charges.push_back(std::move(charge));
      ++heapCount;
    }
    if (emsCount + heapCount < kMinCacheSlots) {
      FreeEmsBlocks(engine, blocks);
      Fail(engine, code::kTooFewBuffers);
      return {};
    }
    if (emsCount > 0) {
      SetUpPageCache(engine, emsCount + heapCount, blocks);  // a copy: kept to give back should it throw
    } else {
      SetUpPageCache(engine.pageCache, heapCount);
    }
    engine.cacheCharges = std::move(charges);
    return {emsCount, heapCount};
  } catch (const std::bad_alloc&) {
    FreeEmsBlocks(engine, blocks);
    engine.pageCache = PageCache{};
    Fail(engine, code::kTooFewBuffers);
    return {};
  }
}

// The buffers' heap claims go back now, whether or not the cache keeps
// their memory for the next start.
void FreeCache(Engine& engine) {
  FreeEmsBlocks(engine, engine.pageCache.emsBuffers);
  ReleasePageCache(engine.pageCache);
  engine.cacheCharges.clear();
}

// The mapping EngineInit or EngineDone saved around their own use of
// expanded memory.
void RestoreSavedEmsMapping(Engine& engine) {
  if (engine.savedEmsMapping != 0 && engine.savedEmsMapping != ems::kNoSaveSlot) {
    ems::EmsRestoreMapping(*engine.emsHeap, static_cast<std::uint8_t>(engine.savedEmsMapping));
  }
  engine.savedEmsMapping = 0;
}

// The rest of EngineDone, once every data set is closed: the engine marked
// stopped, the cache and the lock mode released.
void StopEngine(Engine& engine) {
  // Freeing the expanded-memory buffers leaves the caller's mapping as it was.
  const bool ems = engine.emsInUse && EmsHeapThere(engine);
  if (ems) engine.savedEmsMapping = ems::EmsSaveMapping(*engine.emsHeap);
  engine.initialised = false;
  engine.busy = false;
  engine.insideOperation = false;
  engine.operationDataSet = nullptr;
  FreeCache(engine);
  if (!ShutDownLockMode(engine)) Fail(engine, code::kLockModeShutDown);
  if (ems) RestoreSavedEmsMapping(engine);
  engine.emsInUse = false;
}

}  // namespace

platform::ShutdownChain::HandlerId EngineStartUp(Engine& engine, platform::ShutdownChain& chain) {
  DelayMs(engine, 0);
  // Drive-not-ready and lock conflicts reach the engine as the platform's
  // pending flags: there is no interrupt handler to install.
  engine.initialised = false;
  return chain.Install([&engine](const platform::ExitCause&) { EngineExitHook(engine); });
}

void EngineExitHook(Engine& engine) {
  if (engine.initialised) CloseAllDataSets(engine, CloseMode::kAtExit);
  RestoreCallerEmsMapping(engine);
  ResetEngineError(engine.error);
}

std::uint32_t EngineInit(Engine& engine, std::uint8_t mode, std::int32_t cacheRequest, std::uint16_t emsBuffers) {
  if (engine.initialised) {
    ResetEngineError(engine.error);
    Fail(engine, code::kAlreadyStarted);
    return 0;
  }
  ResetEngineError(engine.error);
  engine.busy = false;
  engine.insideOperation = false;
  engine.operationDataSet = nullptr;
  const platform::DosVersion version = engine.platform.environment.Version();
  engine.useCommit = (version.major << 8 | version.minor) >= kCommitVersion;

  if (!SetUpLockMode(engine, mode)) {
    if (engine.error.code == 0) Fail(engine, code::kLockModeSetUp);
    return 0;
  }
  engine.singleUser = mode == kNoLocking;
  engine.lockMode = mode;

  if (engine.emsHeap == nullptr || !engine.emsHeap->available) emsBuffers = 0;
  if (emsBuffers > 0) engine.savedEmsMapping = ems::EmsSaveMapping(*engine.emsHeap);
  const CacheCounts counts = AllocateCache(engine, DecodeCacheRequest(cacheRequest), emsBuffers);
  if (emsBuffers > 0) RestoreSavedEmsMapping(engine);
  if (!engine.error.ok) {
    ShutDownLockMode(engine);
    return 0;
  }
  engine.emsInUse = counts.ems != 0;
  engine.initialised = true;
  return static_cast<std::uint32_t>(counts.ems << 16 | counts.heap);
}

bool EngineDone(Engine& engine) {
  ResetEngineError(engine.error);
  if (!engine.initialised) return Fail(engine, code::kNotStarted);
  const bool closed = CloseAllDataSets(engine, CloseMode::kOrderly);
  RestoreCallerEmsMapping(engine);
  if (!closed) return false;
  StopEngine(engine);
  return engine.error.ok;
}

bool EngineForceDone(Engine& engine) {
  ResetEngineError(engine.error);
  if (!engine.initialised) return Fail(engine, code::kNotStarted);
  CloseAllDataSets(engine, CloseMode::kOrderly);
  const EngineError first = engine.error;
  // What could not be written is closed without it; what cannot even be
  // closed is freed, its files closed as far as they close.
  CloseAllDataSets(engine, CloseMode::kDiscard);
  for (DataSet* ds : engine.openList.Entries()) FreeDataSet(engine, *ds);
  RestoreCallerEmsMapping(engine);
  ResetEngineError(engine.error);
  StopEngine(engine);
  if (!first.ok) engine.error = first;
  return engine.error.ok;
}

bool EngineStarted(const Engine& engine) { return engine.initialised; }

int ErrorClass(const Engine& engine) { return ErrorClass(engine.error.code); }

}  // namespace bf::isam
