#include "driver/conference_mask.h"

#include <string_view>

#include "driver/run_state.h"
#include "host/host_config.h"
#include "host/security_level.h"

namespace bf::driver {
namespace {

constexpr std::string_view kFileRequestProfile = "FILEREQ";

}  // namespace

bool LoadConferenceMask(RunState& run) {
  host::SecurityLevelRecord profile;
  bool read = false;
  int index = 1;
  do {
    read = host::WCReadSec(run.host, profile, index++);
  } while (read && profile.Name() != kFileRequestProfile);
  if (!read) return false;
  for (int c = 0; c <= kLastConference; ++c)
    run.conferenceMask[static_cast<std::size_t>(c)] = profile.ConferenceAccess(c);
  return true;
}

}  // namespace bf::driver
