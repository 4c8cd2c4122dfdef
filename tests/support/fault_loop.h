// The fault loop over a FaultInjectingFileSystem: runs an operation once for
// each call it makes, with the 1st, 2nd, 3rd ... of them failing, until a
// run in which nothing was injected (the operation then ran clean).
//
//   RunFaultLoop(files,
//       [&] { /* fresh fixture; calls here are not counted */ },
//       [&](std::uint32_t n) { files.Fail(FileCall::kWrite, n, kDosAccessDenied); },
//       [&](std::uint32_t n) { /* the operation, and checks that it failed cleanly or succeeded */ });
//
// Returns the number of runs in which a fault was injected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/fault_injecting_file_system.h"

namespace bf::test {

inline constexpr std::uint32_t kFaultLoopLimit = 100000;

// The loop itself, with a check after each run that needs the files whole
// again: the faults are forgotten (Reset) before check(n, injected) runs, so
// that it can reopen and inspect what the run left.
template <class Setup, class Plan, class Run, class Check>
std::uint32_t RunFaultLoop(platform::FaultInjectingFileSystem& files, Setup setup, Plan plan, Run run, Check check) {
  for (std::uint32_t n = 1; n <= kFaultLoopLimit; ++n) {
    setup();
    files.Reset();
    plan(n);
    run(n);
    const bool injected = files.Injected() > 0;
    files.Reset();
    check(n, injected);
    if (!injected) return n - 1;
  }
  ADD_FAILURE() << "the fault loop did not come to a clean run";
  return kFaultLoopLimit;
}

// The loop with the checks inside run (which reads Injected() itself).
template <class Setup, class Plan, class Run>
std::uint32_t RunFaultLoop(platform::FaultInjectingFileSystem& files, Setup setup, Plan plan, Run run) {
  return RunFaultLoop(files, setup, plan, run, [](std::uint32_t, bool) {});
}

}  // namespace bf::test
