// The host data layer's module state: one per program (a test may make two,
// to be two nodes on one board). Every host operation takes the HostContext
// it works in; nothing of the host layer lives in globals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/copies_in_progress.h"
#include "host/host_bracket_state.h"
#include "host/host_status.h"
#include "host/lock_wait_reporter.h"
#include "host/make_wild_config.h"
#include "host/request_scope.h"
#include "isam/engine.h"
#include "platform/platform.h"
#include "varrec/long_record.h"

namespace bf::host {

// A message that a purge of this run deleted while its addressee had not
// yet received it.
struct PurgedMessage {
  int conference = 0;
  std::uint16_t number = 0;
  bool operator==(const PurgedMessage&) const = default;
};

// Which part of finding the home directory failed (ReadHostConfig).
enum class HomePathProblem : std::uint8_t {
  kNone,
  kUnset,               // HOMEPATH is not in the environment
  kEmpty,               // HOMEPATH is empty
  kTooLong,             // longer than the host's field holds
  kMakeWildUnreadable,  // MAKEWILD.DAT cannot be opened or read there
};

struct HostContext {
  HostContext(platform::Platform& services, isam::Engine& databaseEngine)
      : platform(services), engine(databaseEngine) {}
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  // The services the host layer runs on (console lines, environment) and the
  // engine whose file primitives and data sets it uses; both outlive it.
  platform::Platform& platform;
  isam::Engine& engine;

  // The host's home directory (HOMEPATH), always ending in a separator once
  // set; CONFDESC.DAT, SECLEVEL.DAT and FILEAREA.DAT are found here. A path
  // held here is never cut (only a value stored into a record field is).
  std::string homePath;

  // The home directory given on the command line, used instead of HOMEPATH.
  std::optional<std::string> homePathGiven;
  // Why ReadHostConfig failed (kNone after it succeeded), and the engine's
  // error state of the failed open or read of MAKEWILD.DAT.
  HomePathProblem homePathProblem = HomePathProblem::kNone;
  isam::EngineError homePathError;

  // The directories copied out of MAKEWILD.DAT (each ends in "\" as the
  // host stores it; file names are formed by concatenation).
  std::string filesDirectory;   // ALLFILES
  std::string usersDirectory;   // ALLUSERS
  std::string nodeDirectory;    // NODEINFO.DAT
  std::string attachDirectory;  // copies of attached files
  // The copies this run is making there, listed for a later run should
  // this one be cut off (copies_in_progress.h).
  CopiesInProgress copiesInProgress{platform.files};

  // MAKEWILD.DAT's first 5379 bytes, for the whole run.
  MakeWildConfig makeWildConfig;

  // Why the latest lookup failed.
  HostStatus hostStatus = HostStatus::kSuccess;

  // The lock-retry policy and the data-set bracket: retry count, indicator,
  // the pauses' generator, the locks held (lock_retry.h, host_data_set.h).
  HostBracketState bracket;
  // Shows the policy's waits (the program's screen supplies it); none: the
  // waits are not shown.
  LockWaitReporter* lockWait = nullptr;

  // What the request being decided, or the scan's pass, has read once for
  // all its steps (request_scope.h).
  RequestReads request;

  // Every message this run's purges deleted unreceived (message_writer.h),
  // for the requests a scan saw before they went.
  std::vector<PurgedMessage> purgedUnreceived;

  // The long-record store (messages) beside the engine.
  varrec::LongRecordStore longRecords{engine};
};

}  // namespace bf::host
