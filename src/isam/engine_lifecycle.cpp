#include "isam/engine_lifecycle.h"

#include <algorithm>
#include <cstdint>
#include <new>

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

// The page buffers, taken from the heap one by one while it holds a buffer
// above the reserve. Fewer than the least a cache needs: 10000, and none is
// kept. Returns the number of buffers.
std::size_t AllocateCache(Engine& engine, const CacheRequest& request) {
  platform::HeapBudget& heap = engine.platform.heap;
  const std::size_t wanted = request.minimal ? kMinCacheSlots : kMaxPageBuffers;
  std::vector<HeapCharge> charges;
  try {
    // The reserve is held aside while the buffers are taken, so that they
    // stop where they would eat into it.
    const HeapCharge reserve = HeapCharge::Take(heap, request.reserve);
    while (reserve.held() && charges.size() < wanted) {
      HeapCharge charge = HeapCharge::Take(heap, kPageBufferCost);
      if (!charge.held()) break;
      charges.push_back(std::move(charge));
    }
    if (charges.size() < kMinCacheSlots) {
      Fail(engine, code::kTooFewBuffers);
      return 0;
    }
    SetUpPageCache(engine.pageCache, charges.size());
  } catch (const std::bad_alloc&) {
    engine.pageCache = PageCache{};
    Fail(engine, code::kTooFewBuffers);
    return 0;
  }
  engine.cacheCharges = std::move(charges);
  return engine.cacheCharges.size();
}

void FreeCache(Engine& engine) {
  engine.pageCache = PageCache{};
  engine.cacheCharges.clear();
}

// Steps 3 to 7 of EngineDone, once every data set is closed.
void StopEngine(Engine& engine) {
  engine.initialised = false;
  engine.busy = false;
  engine.insideOperation = false;
  engine.operationDataSet = nullptr;
  FreeCache(engine);
  if (!ShutDownLockMode(engine)) Fail(engine, code::kLockModeShutDown);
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

  // No expanded memory is present until the expanded-memory support joins
  // the cache: every buffer is a heap buffer.
  static_cast<void>(emsBuffers);
  const std::size_t heapBuffers = AllocateCache(engine, DecodeCacheRequest(cacheRequest));
  if (!engine.error.ok) {
    ShutDownLockMode(engine);
    return 0;
  }
  engine.emsInUse = false;
  engine.initialised = true;
  return static_cast<std::uint32_t>(heapBuffers);
}

bool EngineDone(Engine& engine) {
  ResetEngineError(engine.error);
  if (!engine.initialised) return Fail(engine, code::kNotStarted);
  if (!CloseAllDataSets(engine, CloseMode::kOrderly)) return false;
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
  ResetEngineError(engine.error);
  StopEngine(engine);
  if (!first.ok) engine.error = first;
  return engine.error.ok;
}

bool EngineStarted(const Engine& engine) { return engine.initialised; }

int ErrorClass(const Engine& engine) { return ErrorClass(engine.error.code); }

}  // namespace bf::isam
