// Finding the expanded-memory manager at start, reserving the heap's pages
// and giving them back when the program ends.
//
// The heap takes every free page but reserve + 4 (at most 2048, at least 8,
// else there is no heap), spread over eight data handles of at most 256
// pages each, plus a main handle of 1 page and a frame handle of 3 that
// hold the free-block table. Set-up failures are silent: the heap is then
// not available and the cache keeps its buffers in ordinary memory.
#pragma once

#include <cstdint>

#include "ems/ems_heap.h"
#include "platform/shutdown_chain.h"

namespace bf::ems {

// A manager is installed: the interrupt vector is set and the driver's
// device name is "EMMXXXX0".
bool EmsPresent(const EmsHeap& heap);

// Sets the heap up (version 3.2 or later, a page frame, enough free pages);
// the caller's mapping of the frame is as it was afterwards. False, with
// every handle given back, when it cannot.
bool EmsInit(EmsHeap& heap, std::uint16_t reserve);

// Data handles last down to 1, then the frame and the main handle: the map
// saved under each is restored, then the handle is given back.
void ReleaseHandles(EmsHeap& heap, int last);

// The shutdown handler: every handle back, the heap no longer available.
void EmsShutdown(EmsHeap& heap);

// The unit's start: EmsShutdown into the chain (so the engine's exit hook,
// installed later, runs before it), then available := EmsInit(0). Returns
// the handler's id.
platform::ShutdownChain::HandlerId EmsStartUp(EmsHeap& heap, platform::ShutdownChain& chain);

}  // namespace bf::ems
