#include "boardkit/engine_session.h"

#include "host/first_failure.h"
#include "isam/engine.h"
#include "isam/engine_error.h"

namespace bf::boardkit {

EngineSession::EngineSession(isam::Engine& engine, std::int32_t cacheRequest, std::uint8_t lockMode)
    : engine_(engine), shared_(lockMode != 0) {
  isam::EngineInit(engine_, lockMode, cacheRequest, 0);
  started_ = engine_.error.ok;
}

EngineSession::~EngineSession() {
  if (!started_) return;
  const host::KeepFirstFailure keep(engine_);
  if (isam::EngineDone(engine_)) return;
  // The failed stop's code stands over what forcing it reports.
  const host::KeepFirstFailure stop(engine_);
  isam::EngineForceDone(engine_);
}

bool EngineSession::Open(std::string_view name, bool readOnly, isam::DataSet*& ds) {
  if (!started_) return false;
  if (!isam::OpenDataSet(engine_, ds, name, {.readOnly = readOnly, .network = shared_})) {
    // A data set that no node has opened for sharing yet has no slot area
    // for a read-only open as a node to join: it is read as it lies.
    if (!shared_ || !readOnly || engine_.error.code != isam::code::kReadOnlyDia) return false;
    return isam::OpenDataSet(engine_, ds, name, {.readOnly = readOnly});
  }
  // A node reads under its read lock, held to the end of the session: what
  // it reads is one state of the data set, the changes announced to it are
  // taken in once, and its cursors stay where its walks left them.
  return !shared_ || isam::LockRead(engine_, ds);
}

}  // namespace bf::boardkit
