/*
 * Finds the security profile that names the conferences to serve and copies its access bits into
 * the run's mask. LoadConferenceMask reads records in order until the name matches or a read
 * fails. On failure ReportMissingProfile tells an unreadable file from one that merely lacks the
 * profile.
 */
#include "driver/conference_mask.h"

#include <string_view>

#include "driver/run_state.h"
#include "host/failure_text.h"
#include "host/host_config.h"
#include "host/security_level.h"

namespace bf::driver {
namespace {

constexpr std::string_view kFileRequestProfile = "FILEREQ";

// After profilesRead records of SECLEVEL.DAT, none of them FILEREQ.
void ReportMissingProfile(RunState& run, int profilesRead) {
  const std::string path = run.host.homePath + std::string(host::SecurityLevelRecord::kFileName);
  platform::FileSystem& files = run.platform.files;
  const platform::DosResult<platform::FileAttributes> found = files.GetAttributes(path);
  // Only when no record was read can the file itself be to blame; a missing file or a directory in
  // its place counts as file not found.
  if (profilesRead == 0 && !(found.ok() && found.value.exists && !found.value.directory)) {
    const platform::DosError error = found.ok() ? platform::kDosFileNotFound : found.status.error;
    run.diagnostics.Report("cannot read the security profiles " + host::DescribeFailure(files, path, error));
    return;
  }
  run.diagnostics.Report("no security profile named " + std::string(kFileRequestProfile) + " among the " +
                         std::to_string(profilesRead) + " of " + host::PathOnThisMachine(files, path) +
                         ": it names the conferences to serve");
}

}  // namespace

bool LoadConferenceMask(RunState& run) {
  host::SecurityLevelRecord profile;
  bool read = false;
  int index = 1;
  do {
    read = host::WCReadSec(run.host, profile, index++);
  } while (read && profile.Name() != kFileRequestProfile);
  if (!read) {
    // The index has already moved past the failed read: after 3 good records the fourth fails,
    // index is 5, and 3 is reported.
    ReportMissingProfile(run, index - 2);
    return false;
  }
  for (int c = 0; c <= kLastConference; ++c)
    run.conferenceMask[static_cast<std::size_t>(c)] = profile.ConferenceAccess(c);
  return true;
}

}  // namespace bf::driver
