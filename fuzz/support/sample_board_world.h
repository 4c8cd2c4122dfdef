// The sample board laid out on the fuzz world's drive C: (home C:\WC\), with
// HOMEPATH set, its configuration read into a host context and a run state
// over it, as the program has them once it has started up.
#pragma once

#include <string>
#include <string_view>

#include "driver/run_state.h"
#include "host/host_context.h"
#include "platform/platform.h"
#include "support/fuzz_world.h"

namespace bf::fuzz {

class SampleBoardWorld {
 public:
  explicit SampleBoardWorld(FuzzWorld& world);
  SampleBoardWorld(const SampleBoardWorld&) = delete;
  SampleBoardWorld& operator=(const SampleBoardWorld&) = delete;

  // The host path (relative to drive C:'s root, "/"-separated) of a DOS
  // path on drive C: ("C:\WC\X.DAT" gives "WC/X.DAT").
  static std::string HostPath(std::string_view dosPath);

  // Reads the sample board's own MAKEWILD.DAT again (after a target changed
  // the host context's configuration).
  void RereadHostConfig();

  FuzzWorld& world;
  platform::Platform services;
  host::HostContext host;
  driver::RunState run;
};

}  // namespace bf::fuzz
