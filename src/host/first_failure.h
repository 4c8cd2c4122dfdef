// Keeps the first failure across cleanup. Made before the cleanup steps (a
// take-back, an unlock, closing files, stopping the engine), it holds the
// engine's error state as it was then; on destruction it puts that state
// back when it was a failure, so that what the cleanup reports, success or a
// later failure, never hides the failure that started it. When nothing had
// failed, the cleanup's own outcome stands.
//
//   {
//     const KeepFirstFailure keep(host.engine);
//     ... cleanup ...
//   }  // host.engine.error: the first failure, else the cleanup's outcome
#pragma once

#include "isam/engine.h"
#include "isam/engine_error.h"

namespace bf::host {

class KeepFirstFailure {
 public:
  explicit KeepFirstFailure(isam::Engine& engine) : engine_(engine), first_(engine.error) {}
  ~KeepFirstFailure() {
    if (!first_.ok) engine_.error = first_;
  }
  KeepFirstFailure(const KeepFirstFailure&) = delete;
  KeepFirstFailure& operator=(const KeepFirstFailure&) = delete;

 private:
  isam::Engine& engine_;
  isam::EngineError first_;
};

}  // namespace bf::host
