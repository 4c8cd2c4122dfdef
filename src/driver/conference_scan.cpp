#include "driver/conference_scan.h"

#include "driver/run_state.h"

namespace bf::driver {

bool ScanConference(RunState& run, int /*conference*/) {
  run.requestCount = 0;
  return false;
}

}  // namespace bf::driver
