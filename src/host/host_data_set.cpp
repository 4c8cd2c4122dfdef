#include "host/host_data_set.h"

#include <optional>
#include <string>

#include "host/file_record.h"
#include "host/first_failure.h"
#include "host/host_config.h"
#include "host/lock_retry.h"
#include "host/user_record.h"
#include "isam/change_group.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/console.h"

namespace bf::host {
namespace {

namespace code = isam::code;

constexpr std::string_view kMessageBasePrefix = "MSG";

void WriteCodeLine(HostContext& host, std::string_view text, std::int16_t code) {
  host.platform.console.WriteLine(std::string(text) + std::to_string(code) + ")");
}

// The number of a message base's name: three columns, leading zeros.
std::string MessageBaseNumber(int conference) {
  std::string number = std::to_string(conference);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return number;
}

// A ";" in a data set name starts the name of another index file: a host
// directory field holding one would open files other than the host's.
bool UsableDirectory(HostContext& host, std::string_view directory) {
  if (directory.find(';') == std::string_view::npos) return true;
  host.engine.error.Fail(code::kPathNotFound);
  return false;
}

// After an open failed with path not found: whether the data set's
// directory does not exist. Then the open cannot succeed however long the
// policy waits (the engine's 9900 is no lock): it fails at once, as DOS
// would report it (path not found), without retry pauses.
bool DirectoryMissing(HostContext& host, std::string_view name) {
  const std::size_t end = name.find_last_of("\\/");
  if (end == std::string_view::npos) return false;
  std::string_view directory = name.substr(0, end);
  if (directory.empty() || directory.back() == ':') return false;  // a root
  const platform::DosResult<platform::FileAttributes> found = host.platform.files.GetAttributes(directory);
  if (!found.ok() || (found.value.exists && found.value.directory)) return false;
  host.engine.error.Fail(code::kPathNotFound);
  isam::RecordDosError(host.engine.error, platform::kDosPathNotFound);
  return true;
}

// The data set name of kind; nullopt when the conference's description
// cannot be read (ReadConferenceDesc has written its line) or the directory
// is unusable (9900).
std::optional<std::string> HostDataSetName(HostContext& host, HostDataSetKind kind, int conference) {
  switch (kind) {
    case HostDataSetKind::kMessageBase: {
      ConferenceDescRecord record;
      if (!ReadConferenceDesc(host, conference, record)) {
        host.bracket.dataSetName = host.homePath + std::string(ConferenceDescRecord::kFileName);
        return std::nullopt;
      }
      const std::string directory = record.MessageDirectory();
      if (!UsableDirectory(host, directory)) return std::nullopt;
      host.bracket.openedConference = HostBracketState::OpenedConference{conference, record};
      return MessageBaseName(directory, conference);
    }
    case HostDataSetKind::kUserDatabase:
      if (!UsableDirectory(host, host.usersDirectory)) return std::nullopt;
      return host.usersDirectory + std::string(kUsersDataSetName);
    case HostDataSetKind::kFileDatabase:
      if (!UsableDirectory(host, host.filesDirectory)) return std::nullopt;
      return host.filesDirectory + std::string(kFilesDataSetName);
  }
  return std::nullopt;
}

bool InitEngine(HostContext& host) {
  isam::EngineInit(host.engine, host.makeWildConfig.NetworkType(), isam::kMinimalCache, 0);
  return host.engine.error.ok;
}

// The bracket's first step, the engine started. An engine that some earlier
// path left started (no bracket is open) is stopped and started once more;
// the first failure of the run is reported on the console.
bool StartHostEngine(HostContext& host) {
  if (InitEngine(host)) return true;
  if (host.engine.error.code == code::kAlreadyStarted && !host.bracket.bracketOpen) {
    HostEngineDone(host);
    if (InitEngine(host)) return true;
  }
  if (!host.bracket.engineStartFailed) {
    host.bracket.engineStartFailed = true;
    host.bracket.engineStartCode = host.engine.error.code;
    WriteCodeLine(host, kEngineStartFailedText, host.engine.error.code);
  }
  return false;
}

// Stops the engine after a failed step of the open, keeping that step's
// failure for the caller (a stop that fails writes its own line).
void AbandonOpen(HostContext& host) {
  const KeepFirstFailure keep(host.engine);
  HostEngineDone(host);
}

}  // namespace

std::string MessageBaseName(std::string_view messageDirectory, int conference) {
  return std::string(messageDirectory) + std::string(kMessageBasePrefix) + MessageBaseNumber(conference);
}

bool OpenHostDataSet(HostContext& host, HostDataSetKind kind, int conference, isam::DataSet*& ds) {
  host.bracket.dataSetName.clear();
  if (!StartHostEngine(host)) return false;
  const std::optional<std::string> name = HostDataSetName(host, kind, conference);
  if (name) host.bracket.dataSetName = *name;
  if (!name) {
    AbandonOpen(host);
    return false;
  }
  const MakeWildConfig& config = host.makeWildConfig;
  // Every bracket locks its data set as soon as it is open: the open takes
  // the lock when it can, with no other node in between.
  const isam::OpenOptions options{
      .journal = config.JournalMode(), .network = config.Shared(), .lockWrite = !host.bracket.LockHeld(kind)};
  isam::DataSet* opened = ds;
  const bool ok = RunUnderLockRetryUnless(
      host, [&] { isam::OpenDataSet(host.engine, opened, *name, options); },
      [&] { return host.engine.error.code == code::kPathNotFound && DirectoryMissing(host, *name); });
  if (!ok) {
    AbandonOpen(host);
    return false;
  }
  ds = opened;
  host.bracket.bracketOpen = true;
  return true;
}

bool LockHostDataSet(HostContext& host, HostDataSetKind kind, isam::DataSet* ds) {
  bool& held = host.bracket.LockHeld(kind);
  if (held) return false;
  RunUnderLockRetry(host, [&] { isam::LockWrite(host.engine, ds); });
  held = true;
  // The group lives inside the write lock.
  if (host.engine.error.ok && host.makeWildConfig.JournalMode() && isam::OpenChangeGroup(host.engine, ds)) {
    host.bracket.GroupHeld(kind) = true;
  }
  return true;
}

void UnlockHostDataSet(HostContext& host, HostDataSetKind kind, isam::DataSet* ds) {
  bool& held = host.bracket.LockHeld(kind);
  if (!held) return;
  CommitHostChanges(host, kind, ds);
  RunUnderLockRetry(host, [&] { isam::Unlock(host.engine, ds); });
  held = false;
}

bool CommitHostChanges(HostContext& host, HostDataSetKind kind, isam::DataSet* ds) {
  bool& group = host.bracket.GroupHeld(kind);
  if (!group) return true;
  group = false;
  std::vector<std::string> deletes;
  deletes.swap(host.bracket.deleteAfterCommit);
  if (!isam::CommitChangeGroup(host.engine, ds)) return false;
  for (const std::string& path : deletes) {
    host.platform.files.Delete(path);
    host.copiesInProgress.Settled(path.substr(path.find_last_of("\\/:") + 1));
  }
  return true;
}

void DeleteAfterCommit(HostContext& host, HostDataSetKind kind, const std::string& path) {
  if (host.bracket.GroupHeld(kind)) {
    host.bracket.deleteAfterCommit.push_back(path);
  } else {
    host.platform.files.Delete(path);
  }
}

bool HostEngineDone(HostContext& host) {
  bool done = true;
  if (isam::EngineStarted(host.engine) && !RunUnderLockRetry(host, [&] { isam::EngineDone(host.engine); })) {
    done = false;
    const std::int16_t failure = host.engine.error.code;
    isam::EngineForceDone(host.engine);
    WriteCodeLine(host, kEngineStopForcedText, failure);
  }
  // The engine is stopped: every data set is closed and no lock is held. A
  // group never committed is undone by the next open.
  host.bracket.lockHeld = {};
  host.bracket.groupHeld = {};
  host.bracket.deleteAfterCommit.clear();
  host.bracket.openedConference.reset();
  host.bracket.bracketOpen = false;
  return done;
}

HostBracket::HostBracket(HostContext& host, HostDataSetKind kind, int conference) : host_(host), kind_(kind) {
  if (OpenHostDataSet(host_, kind_, conference, ds_)) lockedHere_ = LockHostDataSet(host_, kind_, ds_);
}

HostBracket::~HostBracket() { Close(); }

bool HostBracket::Close() {
  if (!IsOpen()) return true;
  if (lockedHere_) CommitHostChanges(host_, kind_, ds_);
  ds_ = nullptr;
  return HostEngineDone(host_);
}

}  // namespace bf::host
