// One engine session of the board kit: the engine started, the work, and the
// engine stopped again on every path out. The board kit works on boards no
// BBS node is using (it creates them, or reads them for a dump or a check),
// so it starts the engine without locking; only a read of a board that its
// nodes share (network type 1 or 2) starts it in the board's lock mode:
// each .DIA file of such a board holds the nodes' slot area, which an open
// without the network flag takes for a journal to roll back (10440 when
// read-only).
#pragma once

#include <cstdint>
#include <string_view>

#include "isam/engine_api.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

class EngineSession {
 public:
  // Starts the engine in lockMode (0 by default; a shared board's network
  // type for reading it) with the cache request given (engine_api.h: the
  // minimal cache by default). The engine must be stopped.
  explicit EngineSession(isam::Engine& engine, std::int32_t cacheRequest = isam::kMinimalCache,
                         std::uint8_t lockMode = 0);
  // Stops the engine, closing whatever the session opened. The work's error
  // state survives unless stopping fails (then the stop's code stands, or
  // the work's first failure when there was one).
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // False when EngineInit failed (engine.error holds its code).
  bool Started() const { return started_; }

  // Opens the data set `name` (no journal; for sharing when the session has
  // a lock mode, as a node opens it, so that a read-only open needs the
  // slot area a node leaves); false with the engine's code when it cannot be
  // opened or the session did not start.
  bool Open(std::string_view name, bool readOnly, isam::DataSet*& ds);

 private:
  isam::Engine& engine_;
  bool shared_ = false;
  bool started_ = false;
};

}  // namespace bf::boardkit
