#include "host/host_config.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/flat_file.h"
#include "host/upper_case.h"
#include "isam/dos_file.h"
#include "platform/console.h"

namespace bf::host {
namespace {

constexpr std::string_view kHomePathVariable = "HOMEPATH";

bool EndsInSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

// On a networked board the small files are opened deny-none, as the host's
// other nodes have them open too; on a single-user board in compatibility
// mode.
bool SharedBoard(const HostContext& host) { return host.makeWildConfig.Shared(); }

std::string HomeFile(const HostContext& host, std::string_view name) { return host.homePath + std::string(name); }

std::string NodeInfoPath(const HostContext& host) {
  return host.nodeDirectory + std::string(NodeInfoRecord::kFileName);
}

void WriteOperatorLine(HostContext& host, std::string_view text) { host.platform.console.WriteLine(text); }

}  // namespace

void ClearHostPaths(HostContext& host) {
  host.homePath.clear();
  host.filesDirectory.clear();
  host.usersDirectory.clear();
  host.nodeDirectory.clear();
  host.attachDirectory.clear();
  host.hostStatus = HostStatus::kSuccess;
}

bool ReadHostConfig(HostContext& host) {
  host.hostStatus = HostStatus::kSuccess;
  host.homePathProblem = HomePathProblem::kNone;
  const std::optional<std::string> value =
      host.homePathGiven ? host.homePathGiven : host.platform.environment.Get(kHomePathVariable);
  // A path is never cut: one longer than the host's field is refused whole.
  const HomePathProblem problem = !value                              ? HomePathProblem::kUnset
                                  : value->empty()                    ? HomePathProblem::kEmpty
                                  : value->size() > kHomePathCapacity ? HomePathProblem::kTooLong
                                                                      : HomePathProblem::kNone;
  if (problem != HomePathProblem::kNone) {
    host.homePathProblem = problem;
    host.hostStatus = HostStatus::kNoHomePath;
    return false;
  }
  host.homePath = *value;
  if (!EndsInSeparator(host.homePath)) host.homePath += '\\';

  isam::ResetEngineError(host.engine.error);
  MakeWildConfig config;
  std::optional<std::size_t> delivered;
  {
    // The network type is not known yet, so this open is always shared.
    FlatFile file(host.engine, HomeFile(host, MakeWildConfig::kFileName), {.shared = true, .readOnly = true});
    // A short file is used as far as it goes; the bytes it lacks stay 0.
    delivered = file.Read(config.bytes);
  }
  if (!delivered) {
    host.homePathProblem = HomePathProblem::kMakeWildUnreadable;
    host.homePathError = host.engine.error;
    host.hostStatus = HostStatus::kNoHomePath;
    return false;
  }

  host.makeWildConfig = config;
  host.filesDirectory = config.FilesDirectory();
  host.usersDirectory = config.UsersDirectory();
  host.attachDirectory = config.AttachDirectory();
  host.nodeDirectory = config.NodeDirectory();
  host.hostStatus = HostStatus::kSuccess;
  return true;
}

bool ReadConferenceDesc(HostContext& host, int conference, ConferenceDescRecord& record) {
  // A record beyond the end fails no primitive: the line then shows 0, not
  // whatever an earlier operation left.
  isam::ResetEngineError(host.engine.error);
  RequestReads& request = host.request;
  if (request.open && request.conference == conference) {
    record = request.conferenceDesc;
    return true;
  }
  const std::string path = HomeFile(host, ConferenceDescRecord::kFileName);
  ConferenceDescRecord read;
  std::size_t delivered = 0;
  std::int16_t code = 0;
  {
    FlatFile file(host.engine, path, {.shared = SharedBoard(host), .readOnly = true});
    delivered = file.ReadRecord(read.bytes, conference);
    code = host.engine.error.code;
  }
  if (delivered == 0) {
    WriteOperatorLine(host, "Cannot open " + path + " (" + std::to_string(code) + ")");
    return false;
  }
  if (request.open) {
    request.conference = conference;
    request.conferenceDesc = read;
  }
  record = read;
  return true;
}

bool ReadNodeInfo(HostContext& host, NodeInfoRecord& record) {
  isam::ResetEngineError(host.engine.error);
  const std::string path = NodeInfoPath(host);
  NodeInfoRecord read;
  std::size_t delivered = 0;
  {
    FlatFile file(host.engine, path, {.shared = SharedBoard(host), .readOnly = true});
    delivered = file.ReadNext(read.bytes);
  }
  if (delivered == 0) {
    WriteOperatorLine(host, "Cannot open " + path);
    return false;
  }
  record = read;
  return true;
}

bool WriteNodeInfo(HostContext& host, const NodeInfoRecord& record) {
  isam::ResetEngineError(host.engine.error);
  // Only the first 238 bytes are the program's: what follows stays as the
  // host left it (the file is never truncated).
  FlatFile file(host.engine, NodeInfoPath(host), {.shared = SharedBoard(host), .readOnly = false});
  file.WriteAt(0, record.bytes);
  return true;
}

bool UpdateNodeInfo(HostContext& host, const std::function<void(NodeInfoRecord&)>& change) {
  isam::ResetEngineError(host.engine.error);
  FlatFile file(host.engine, NodeInfoPath(host), {.shared = SharedBoard(host), .readOnly = false});
  // A file that cannot be written is still reported only when it cannot be
  // read either, as a read followed by a write would.
  if (!file.IsOpen()) {
    NodeInfoRecord unread;
    return ReadNodeInfo(host, unread);
  }
  file.TakeWriterLock();
  NodeInfoRecord record;
  if (file.ReadNext(record.bytes) == 0) {
    WriteOperatorLine(host, "Cannot open " + NodeInfoPath(host));
    return false;
  }
  change(record);
  file.WriteAt(0, record.bytes);
  return true;
}

bool WCReadSec(HostContext& host, SecurityLevelRecord& record, int index) {
  isam::ResetEngineError(host.engine.error);
  const std::string path = HomeFile(host, SecurityLevelRecord::kFileName);
  SecurityLevelRecord read;
  std::size_t delivered = 0;
  if (index >= 1) {
    FlatFile file(host.engine, path, {.shared = SharedBoard(host), .readOnly = true});
    delivered = file.ReadRecord(read.bytes, static_cast<std::int64_t>(index) - 1);
  }
  if (delivered == 0) {
    WriteOperatorLine(host, "Cannot open in WCReadSec " + path);
    return false;
  }
  record = read;
  return true;
}

bool FindSecurityLevel(HostContext& host, std::string_view name, SecurityLevelRecord& record) {
  return LookUpSecurityLevel(host, name, record) == SecurityLevelLookup::kFound;
}

namespace {

// A SECLEVEL.DAT bigger than this is read record by record at each lookup.
constexpr std::size_t kSharedSecurityLevels = 1000;
// Records read at once when the file is read whole.
constexpr std::size_t kSecurityLevelsPerRead = 32;

// The whole of SECLEVEL.DAT as its records (a short last one filled with
// zeros, as a lookup reads it); nullopt when it cannot be opened or read
// whole.
std::optional<std::vector<SecurityLevelRecord>> ReadSecurityLevels(HostContext& host) {
  FlatFile file(host.engine, HomeFile(host, SecurityLevelRecord::kFileName),
                {.shared = SharedBoard(host), .readOnly = true});
  if (!file.IsOpen()) return std::nullopt;
  std::vector<SecurityLevelRecord> levels;
  std::vector<std::uint8_t> chunk(kSecurityLevelsPerRead * SecurityLevelRecord::kSize);
  for (;;) {
    const std::optional<std::size_t> delivered = file.Read(chunk);
    if (!delivered) return std::nullopt;
    for (std::size_t at = 0; at < *delivered; at += SecurityLevelRecord::kSize) {
      SecurityLevelRecord& level = levels.emplace_back();
      const std::size_t length = std::min(SecurityLevelRecord::kSize, *delivered - at);
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), length, level.bytes.begin());
    }
    if (levels.size() > kSharedSecurityLevels) return std::nullopt;
    // A short count is the end of the file.
    if (*delivered < chunk.size()) return levels;
  }
}

// Whether level is the record of the upper-cased name wanted.
bool IsLevelOf(const SecurityLevelRecord& level, std::string_view wanted) { return level.Name() == wanted; }

// The records the open request scope shares, read at its first lookup;
// nullptr without a scope or when the file could not be read whole.
const std::vector<SecurityLevelRecord>* SharedSecurityLevels(HostContext& host) {
  RequestReads& request = host.request;
  if (!request.open) return nullptr;
  if (!request.securityLevelsTried) {
    request.securityLevelsTried = true;
    request.securityLevels = ReadSecurityLevels(host);
  }
  return request.securityLevels ? &*request.securityLevels : nullptr;
}

}  // namespace

SecurityLevelLookup LookUpSecurityLevel(HostContext& host, std::string_view name, SecurityLevelRecord& record) {
  isam::ResetEngineError(host.engine.error);
  const std::string wanted = UpperCase(name);
  if (const std::vector<SecurityLevelRecord>* levels = SharedSecurityLevels(host)) {
    const auto found =
        std::ranges::find_if(*levels, [&](const SecurityLevelRecord& level) { return IsLevelOf(level, wanted); });
    if (found == levels->end()) return SecurityLevelLookup::kNotFound;
    record = *found;
    return SecurityLevelLookup::kFound;
  }
  // A whole read that failed is not this lookup's failure.
  isam::ResetEngineError(host.engine.error);
  FlatFile file(host.engine, HomeFile(host, SecurityLevelRecord::kFileName),
                {.shared = SharedBoard(host), .readOnly = true});
  if (!file.IsOpen()) return SecurityLevelLookup::kCannotOpen;
  SecurityLevelRecord read;
  while (file.ReadNext(read.bytes) > 0) {
    if (IsLevelOf(read, wanted)) {
      record = read;
      return SecurityLevelLookup::kFound;
    }
  }
  return SecurityLevelLookup::kNotFound;
}

}  // namespace bf::host
