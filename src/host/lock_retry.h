// The lock-retry policy: the one rule that decides whether an engine call of
// the host data layer that met another node's lock is made again.
//
// A call that failed with an error of class 2 (a lock or sharing conflict,
// isam::ErrorClass) is repeated after a random pause of 500 to 999 ms, up to
// 50 times, each retry told to the context's lock-wait reporter with its
// count (0..49). After the 50th retry the policy gives up, which the
// reporter is told too, and the call stays failed with its conflict code.
// Until some call ends without a lock conflict (which resets the count and,
// when a retry may be showing, tells the reporter the wait is over), every
// further conflict gives up at once, without pausing. The policy never
// changes the engine's error state.
//
// Ctrl-Break. A retry pause is a safe point to stop only while the bracket
// has changed nothing yet: no data set open in the engine is marked modified
// (AddRecord, DeleteRecord, AddKey and DeleteKey mark it; a PutRecord of one
// record in place leaves nothing half-done). Then a raised break flag cuts
// the pause short and ends the retries: the call stays failed with its
// conflict code, the flag stays raised, and the host operation fails and
// returns through its bracket (EngineDone), so that the driver, which looks
// at the flag after each host operation, ends through its Ctrl-Break path.
// Once the bracket has changed a data set, the retries go on with their
// pauses (a pause that a new break interrupts ends early, the later ones
// run in full), and the break is noticed when the bracket has ended.
#pragma once

#include "host/host_context.h"

namespace bf::host {

inline constexpr std::uint8_t kRetryLimit = 50;
inline constexpr std::uint32_t kRetryPauseMinimum = 500;  // ms; the pause is 500..999
inline constexpr std::uint32_t kRetryPauseSpread = 500;

// One step of the policy after a call; true ("done") when the caller must
// stop repeating it, false when it must make the call again (after the
// pause, which this step has waited).
//   lockFailure false: the count goes back to 0; WaitOver when a retry may
//     be showing; true.
//   a conflict with fewer than 50 retries made: Retrying(count), the count
//     grows by one, the pause is waited; false, or true when a Ctrl-Break
//     ends the retries (above).
//   a conflict after 50 retries: GaveUp; true (the count stays at 50).
bool LockRetry(HostContext& host, bool lockFailure);

// LockRetry with lockFailure = the engine's last call failed with an error
// of class 2.
bool EngineCallDone(HostContext& host);

// The call pattern of every call site under the policy: runs call (an engine
// operation with its arguments, the same each time) until EngineCallDone
// says done. Returns engine.error.ok: true when the operation succeeded,
// false when it failed for another reason than a lock conflict, or the
// policy gave up.
// RunUnderLockRetry, except that a failure for which isFinal() says true
// (a conflict that is no lock, such as a directory that does not exist)
// ends at once, without a retry or a pause. isFinal is asked only after a
// failed call, so the calls that succeed pay nothing for it.
template <class Call, class IsFinal>
bool RunUnderLockRetryUnless(HostContext& host, Call&& call, IsFinal&& isFinal) {
  do {
    call();
    if (!host.engine.error.ok && isFinal()) return false;
  } while (!EngineCallDone(host));
  return host.engine.error.ok;
}

template <class Call>
bool RunUnderLockRetry(HostContext& host, Call&& call) {
  return RunUnderLockRetryUnless(host, call, [] { return false; });
}

}  // namespace bf::host
