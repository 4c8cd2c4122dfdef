#include "boardkit/engine_session.h"

#include "isam/engine.h"

namespace bf::boardkit {

EngineSession::EngineSession(isam::Engine& engine, std::int32_t cacheRequest, std::uint8_t lockMode)
    : engine_(engine), shared_(lockMode != 0) {
  isam::EngineInit(engine_, lockMode, cacheRequest, 0);
  started_ = engine_.error.ok;
}

EngineSession::~EngineSession() {
  if (!started_) return;
  const isam::EngineError work = engine_.error;
  if (isam::EngineDone(engine_)) {
    engine_.error = work;
    return;
  }
  const isam::EngineError failure = engine_.error;
  isam::EngineForceDone(engine_);
  engine_.error = work.ok ? failure : work;
}

bool EngineSession::Open(std::string_view name, bool readOnly, isam::DataSet*& ds) {
  if (!started_) return false;
  return isam::OpenDataSet(engine_, ds, name, readOnly, /*unlockedRead=*/shared_ && readOnly, /*journal=*/false,
                           shared_);
}

}  // namespace bf::boardkit
