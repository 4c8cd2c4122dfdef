/*
 * Turns a requested file name into a database record and then into a path on disk. Loading and
 * updating share one keyed search, which needs the data set of an open bracket; saving is an
 * update whose change replaces the whole record. LocateFile chains the steps: load the record,
 * read its area, try the candidate paths in order. Outcomes travel on the host context in two
 * places, hostStatus and engine.error, so the order in which they are reset and set matters.
 */
#include "host/file_database.h"

#include <vector>

#include "host/dos_path.h"
#include "host/file_area.h"
#include "host/first_failure.h"
#include "host/flat_file.h"
#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/keyed_record_search.h"
#include "host/lock_retry.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/console.h"

namespace bf::host {
namespace {

constexpr HostDataSetKind kFiles = HostDataSetKind::kFileDatabase;
constexpr std::size_t kProfileNameLength = 10;

// The stored record named upperName, read into stored (resized to the
// database's record length).
KeyedSearchResult FindStoredFile(HostContext& host, isam::DataSet* ds, const std::string& upperName,
                                 FileRecord& stored) {
  // Sized before the search, which fills these bytes; the length comes from the open data set.
  stored = FileRecord(static_cast<std::size_t>(isam::RecordLength(*ds)));
  // The match test reads the name from stored, not from its argument. ABCDEFGH.ZIP and
  // ABCDEFGH.ZIX share a key, so the first entry under it may be the other file.
  return FindRecordUnderKey(host, ds, kFileNameKey, KeyStart::kAtOrAfter, FileNameKey(upperName), stored.bytes,
                            [&](ConstBytes) { return stored.Name() == upperName; });
}

// The places to look for a file, in order: the current directory, then
// every directory of the area's fields.
std::vector<std::string> Candidates(const FileAreaRecord& area, const std::string& name) {
  std::vector<std::string> candidates{name};
  for (int field = 0; field < FileAreaRecord::kDirectoryFields; ++field) {
    for (const std::string& directory : area.Directories(field)) candidates.push_back(JoinDirectory(directory, name));
  }
  return candidates;
}

bool IsPlainFile(HostContext& host, const std::string& path) {
  const auto attributes = host.platform.files.GetAttributes(path);
  // A failed query counts as no file, so the search goes on to the next candidate.
  return attributes.ok() && attributes.value.exists && !attributes.value.directory;
}

}  // namespace

bool LoadFileRecord(HostContext& host, std::string_view name, FileRecord& file) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string upper = UpperCase(name);
  HostBracket bracket(host, kFiles);
  if (!bracket.IsOpen()) {
    host.hostStatus = HostStatus::kNotFound;
    return false;
  }
  FileRecord stored;
  const KeyedSearchResult found = FindStoredFile(host, bracket.DataSet(), upper, stored);
  // Must be set before keep is made, because keep copies the error state at that moment. A search
  // failure then survives a successful Close, while after a good search a failure of Close itself
  // stays visible.
  host.engine.error = SearchFailure(host, found);
  const KeepFirstFailure keep(host.engine);
  bracket.Close();
  if (found.outcome == KeyedSearchOutcome::kNotFound) host.hostStatus = HostStatus::kNotFound;
  if (found.outcome != KeyedSearchOutcome::kFound) return false;
  file = std::move(stored);
  return true;
}

bool SaveFileRecord(HostContext& host, std::string_view name, const FileRecord& file) {
  // Every byte is replaced, not just the named fields, so file should start from a loaded record
  // or the carried bytes are lost.
  return UpdateFileRecord(host, name, [&file](FileRecord& stored) { stored = file; });
}

bool UpdateFileRecord(HostContext& host, std::string_view name, const std::function<void(FileRecord&)>& change) {
  const std::string upper = UpperCase(name);
  HostBracket bracket(host, kFiles);
  if (!bracket.IsOpen()) {
    host.hostStatus = HostStatus::kNotFound;
    return false;
  }
  isam::DataSet* ds = bracket.DataSet();
  FileRecord stored;
  const KeyedSearchResult found = FindStoredFile(host, ds, upper, stored);
  if (found.outcome == KeyedSearchOutcome::kNotFound) host.hostStatus = HostStatus::kNotFound;
  if (found.outcome != KeyedSearchOutcome::kFound) return false;
  // Runs once, between the search and the write, and not at all without a match. It must leave the
  // name alone: the key would still be that of the old name.
  change(stored);
  // The commit is tried only after a successful write; found.ref is the record the search matched.
  return RunUnderLockRetry(host, [&] { isam::PutRecord(host.engine, ds, found.ref, stored.bytes, false); }) &&
         CommitHostChanges(host, kFiles, ds);
}

bool LocateFile(HostContext& host, std::string_view name, std::string& path) {
  FileRecord file;
  return LocateFile(host, name, path, file);
}

bool LocateFile(HostContext& host, std::string_view name, std::string& path, FileRecord& located) {
  path.clear();
  host.hostStatus = HostStatus::kSuccess;
  // The path check below can return before any database call, and an older failure would then look
  // like this request's.
  isam::ResetEngineError(host.engine.error);
  // A request may only name a file of an area, never a path.
  if (HasPathComponents(name)) {
    host.hostStatus = HostStatus::kNotFound;
    return false;
  }
  FileRecord file;
  // ABCDEFGH.ZIP.X is looked up as ABCDEFGH.ZIP. The path check above saw the uncut name, so a
  // separator beyond the twelfth character is refused too.
  if (!LoadFileRecord(host, name.substr(0, kRequestedNameLength), file)) return false;

  FileAreaRecord area;
  // The outcome is saved in areaRead because the reset below wipes the error state.
  const bool areaRead = ReadFileArea(host, file.Area(), area);
  // The status tells what the flat file came to: the error state is kept
  // for the file database.
  isam::ResetEngineError(host.engine.error);
  if (!areaRead) {
    host.platform.console.WriteLine("Cannot open " + host.homePath + std::string(FileAreaRecord::kFileName));
    host.hostStatus = HostStatus::kCannotOpen;
    return false;
  }
  // The path is built from the name the host stored, never from the
  // caller's text.
  const std::string stored = file.Name();
  if (IsPlainDosName(stored)) {
    for (const std::string& candidate : Candidates(area, stored)) {
      if (IsPlainFile(host, candidate)) {
        path = candidate;
        located = std::move(file);
        return true;
      }
    }
  }
  host.hostStatus = HostStatus::kNotPresent;
  return false;
}

bool FileOpensForReading(HostContext& host, std::string_view path) {
  const FlatFile probe(host.engine, path, {.shared = host.makeWildConfig.Shared(), .readOnly = true});
  return probe.IsOpen();
}

bool FileAreaAccess(HostContext& host, std::string_view profile, std::uint16_t area) {
  host.hostStatus = HostStatus::kSuccess;
  SecurityLevelRecord record;
  // The lookup upper-cases the name itself, so only the cut is made here.
  switch (LookUpSecurityLevel(host, profile.substr(0, kProfileNameLength), record)) {
    case SecurityLevelLookup::kFound: return record.FileAreaAccess(area);
    case SecurityLevelLookup::kNotFound: return false;
    case SecurityLevelLookup::kCannotOpen: host.hostStatus = HostStatus::kCannotOpen; return false;
  }
  // Each case above returns, so only a value outside them gets here.
  return false;
}

}  // namespace bf::host
