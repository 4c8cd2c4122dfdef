// The engine's life cycle inside the program: a module start-up when the
// program starts, EngineInit and EngineDone around each use of the
// databases (engine_api.h), and an exit hook that runs whenever the program
// ends.
//
//   stopped --EngineInit ok--> started --EngineDone ok--> stopped
//
// A failed EngineInit leaves the engine stopped with no cache and the lock
// mode shut down; a failed EngineDone (a data set could not be closed)
// leaves it started, so that EngineDone can be repeated (or EngineForceDone
// called).
//
// The exit hook closes what is still open. A data set in the middle of a
// change (the operation that was running when the program ended works on
// it) or whose page write failed is closed without writing anything: its
// update-in-progress byte stays set (or its journal stays, in journal mode)
// rather than a half-made change being written out and marked sound. The
// others are closed in the orderly way, which clears the byte.
#pragma once

#include "platform/shutdown_chain.h"

namespace bf::isam {

struct Engine;

// The page buffers' cost on the heap: a buffer and its slot, each rounded up
// to a multiple of 8 (2440 + 32).
inline constexpr std::size_t kPageBufferCost = 2472;

// Module start-up, once per engine before anything else: calibrates the
// delay, leaves the engine stopped and installs the exit hook in chain.
// Returns the hook's id in the chain.
platform::ShutdownChain::HandlerId EngineStartUp(Engine& engine, platform::ShutdownChain& chain);

// What the exit hook does: when the engine is started, closes every data set
// as described above; errors are ignored and the error state is reset.
void EngineExitHook(Engine& engine);

}  // namespace bf::isam
