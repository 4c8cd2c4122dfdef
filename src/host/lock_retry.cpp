#include "host/lock_retry.h"

#include <algorithm>
#include <random>

#include "isam/data_set.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/wait_through_break.h"

namespace bf::host {
namespace {

// A data set open in the engine holds a change that is not yet complete on
// disk (see the Ctrl-Break rule in lock_retry.h).
bool BracketHasChanged(const isam::Engine& engine) {
  const std::vector<isam::DataSet*> open = engine.openList.Entries();
  return std::ranges::any_of(open, [](const isam::DataSet* ds) { return ds->modified; });
}

// Waits the pause before a retry; false when a Ctrl-Break ends the retries.
// After a change a break raised before the pause does not shorten it, and
// no break is ever dropped: the flag is kept for the end of the bracket.
bool PauseBeforeRetry(HostContext& host) {
  std::uniform_int_distribution<std::uint32_t> spread(0, kRetryPauseSpread - 1);
  const std::uint32_t pause = kRetryPauseMinimum + spread(host.bracket.random);
  if (!BracketHasChanged(host.engine)) return host.platform.clock.Wait(pause);
  platform::WaitThroughBreak(host.platform.clock, host.platform.breakFlag, pause);
  return true;
}

}  // namespace

bool LockRetry(HostContext& host, bool lockFailure) {
  HostBracketState& state = host.bracket;
  LockWaitReporter* const shown = host.lockWait;
  if (!lockFailure) {
    state.retryCount = 0;
    if (state.indicatorShown) {
      state.indicatorShown = false;
      if (shown != nullptr) shown->WaitOver();
    }
    return true;
  }
  if (state.retryCount < kRetryLimit) {
    state.indicatorShown = true;
    if (shown != nullptr) shown->Retrying(state.retryCount);
    ++state.retryCount;
    return !PauseBeforeRetry(host);
  }
  if (shown != nullptr) shown->GaveUp();
  return true;
}

bool EngineCallDone(HostContext& host) {
  const bool lockFailure = !host.engine.error.ok && isam::ErrorClass(host.engine.error.code) == isam::kClassRetry;
  return LockRetry(host, lockFailure);
}

}  // namespace bf::host
