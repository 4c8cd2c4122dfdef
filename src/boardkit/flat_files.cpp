/*
 * Builds the host's fixed-layout files from descriptions and writes them through the platform's
 * file system. Each Make function fills one record, RecordsOf strings records together for the
 * files that hold several, and WriteFileBytes creates, fills and closes the file. WriteFlatFiles
 * runs the four writers in turn and stops at the first failure, leaving the files already written
 * in place. The target directories must exist beforehand, as nothing here makes them.
 */
#include "boardkit/flat_files.h"

#include <algorithm>
#include <string>

namespace bf::boardkit {
namespace {

// One DOS write moves at most 65535 bytes.
constexpr std::size_t kWriteChunk = 32768;

// Record cannot be deduced from the arguments, so callers name it. make also receives the item's
// position, counted from 0, for records that carry their own number.
template <class Record, class Description, class MakeRecord>
std::vector<std::uint8_t> RecordsOf(std::span<const Description> items, MakeRecord make) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(items.size() * Record::kSize);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Record r = make(items[i], i);
    bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  }
  return bytes;
}

// Writes the bytes in chunks from the handle's current position: 70000 bytes go out as 32768,
// 32768 and 4464. Empty input makes no Write call and succeeds.
platform::DosStatus WriteAll(platform::FileSystem& files, platform::DosHandle handle, ConstBytes bytes) {
  while (!bytes.empty()) {
    const ConstBytes chunk = bytes.first(std::min(bytes.size(), kWriteChunk));
    const auto written = files.Write(handle, chunk);
    if (!written.ok()) return written.status;
    // DOS reports a full disk as a successful write of fewer bytes, so without comparing the count
    // a truncated file would pass as complete.
    if (written.value != chunk.size()) return platform::DosStatus::Fail(platform::kDosWriteFault);
    bytes = bytes.subspan(chunk.size());
  }
  return platform::DosStatus::Ok();
}

}  // namespace

host::MakeWildConfig MakeHostConfig(const HostConfigDescription& d) {
  host::MakeWildConfig c;
  c.SetVersionText(d.versionText);
  c.SetSysopFirstName(d.sysopFirstName);
  c.SetSysopLastName(d.sysopLastName);
  c.SetBoardName(d.boardName);
  c.SetFilesDirectory(d.filesDirectory);
  c.SetUsersDirectory(d.usersDirectory);
  c.SetNodeDirectory(d.nodeDirectory);
  c.SetAttachDirectory(d.attachDirectory);
  c.SetNetworkType(d.networkType);
  c.SetCrashProtection(d.crashProtection);
  c.SetDateFormat(d.dateFormat);
  c.SetTimeFormat(d.timeFormat);
  return c;
}

host::ConferenceDescRecord MakeConferenceDesc(const ConferenceDescription& d, std::uint16_t conference) {
  host::ConferenceDescRecord r;
  r.SetMessageDirectory(d.messageDirectory);
  // The position is only the default: a storedNumber that is present wins, even when it is 0.
  r.SetConferenceNumber(d.storedNumber.value_or(conference));
  r.SetMaxMessages(d.maxMessages);
  return r;
}

host::NodeInfoRecord MakeNodeInfo(const NodeTotalsDescription& d) {
  host::NodeInfoRecord r;
  r.SetTotalCalls(d.totalCalls);
  r.SetTotalUsers(d.totalUsers);
  r.SetTotalFiles(d.totalFiles);
  r.SetTotalMessages(d.totalMessages);
  r.SetMessageCounter(d.messageCounter);
  return r;
}

host::SecurityLevelRecord MakeSecurityLevel(const SecurityProfileDescription& d) {
  host::SecurityLevelRecord r;
  r.SetName(d.name);
  // Only the listed conferences and areas are switched on; the others keep the state of a newly
  // made record.
  for (const int c : d.conferences) r.SetConferenceAccess(c, true);
  for (const int a : d.fileAreas) r.SetFileAreaAccess(a, true);
  r.SetRatioHandling(d.ratioHandling);
  r.SetDownloadRatio(d.downloadRatio);
  r.SetDailyDownloads(d.dailyDownloads);
  r.SetDailyKilobytes(d.dailyKilobytes);
  return r;
}

platform::DosStatus WriteFileBytes(platform::FileSystem& files, std::string_view path, ConstBytes bytes) {
  const auto created = files.Create(path);
  if (!created.ok()) return created.status;
  const platform::DosStatus written = WriteAll(files, created.value, bytes);
  // The handle is closed even after a failed write, or it would stay open. The write's status
  // takes precedence because it is the earlier cause; a failing close still counts when the write
  // went well, and a partly written file is left on disk.
  const platform::DosStatus closed = files.Close(created.value);
  return written.ok() ? closed : written;
}

platform::DosStatus WriteMakeWildFile(platform::FileSystem& files, std::string_view path,
                                      const HostConfigDescription& d) {
  return WriteFileBytes(files, path, MakeHostConfig(d).bytes);
}

platform::DosStatus WriteConfDescFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const ConferenceDescription> conferences) {
  // The first conference gets number 0, so the order of the descriptions decides the numbers
  // unless one states its own.
  const auto bytes = RecordsOf<host::ConferenceDescRecord>(
      conferences, [](const auto& d, std::size_t i) { return MakeConferenceDesc(d, static_cast<std::uint16_t>(i)); });
  return WriteFileBytes(files, path, bytes);
}

platform::DosStatus WriteNodeInfoFile(platform::FileSystem& files, std::string_view path,
                                      const NodeTotalsDescription& d) {
  return WriteFileBytes(files, path, MakeNodeInfo(d).bytes);
}

platform::DosStatus WriteSecLevelFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const SecurityProfileDescription> profiles) {
  const auto bytes =
      RecordsOf<host::SecurityLevelRecord>(profiles, [](const auto& d, std::size_t) { return MakeSecurityLevel(d); });
  return WriteFileBytes(files, path, bytes);
}

platform::DosStatus WriteFlatFiles(platform::FileSystem& files, std::string_view homeDirectory,
                                   const FlatFilesDescription& d) {
  // File names are appended directly, so the home directory must already end in a separator, and
  // so must the node directory used below.
  const std::string home(homeDirectory);
  platform::DosStatus s = WriteMakeWildFile(files, home + std::string(host::MakeWildConfig::kFileName), d.config);
  if (s.ok()) s = WriteConfDescFile(files, home + std::string(host::ConferenceDescRecord::kFileName), d.conferences);
  if (s.ok()) s = WriteSecLevelFile(files, home + std::string(host::SecurityLevelRecord::kFileName), d.profiles);
  if (s.ok()) {
    // Where the host will look: the directory as stored (cut to its field).
    const std::string nodeDirectory = MakeHostConfig(d.config).NodeDirectory();
    s = WriteNodeInfoFile(files, nodeDirectory + std::string(host::NodeInfoRecord::kFileName), d.totals);
  }
  return s;
}

}  // namespace bf::boardkit
