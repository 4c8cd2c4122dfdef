// How the latest host operation ended in the engine, for the code above the
// host layer that reports it: a copy of the engine's error state as that
// operation left it (ok when the engine reported no failure: a lookup that
// found nothing in a database it could read leaves it ok).
#pragma once

#include "host/host_context.h"
#include "isam/engine_error.h"

namespace bf::host {

inline isam::EngineError LastEngineFailure(const HostContext& host) { return host.engine.error; }

}  // namespace bf::host
