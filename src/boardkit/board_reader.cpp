/*
 * Loads a board's configuration and flat files into a BoardFiles and derives paths from them.
 * ReadBoardFiles has to run first, because the directories named in the configuration decide where
 * the node record and the data sets lie. A configuration that cannot be read ends the load, while
 * a failure on the other files just adds a path to unreadable. The BoardFiles methods then work on
 * the loaded records alone, and Scanned rests on Profile. FindFileInArea and UnmappedDriveText ask
 * the platform's file system directly and need no loaded board.
 */
#include "boardkit/board_reader.h"

#include <utility>

#include "host/failure_text.h"
#include "host/file_record.h"
#include "host/flat_file.h"
#include "host/host_data_set.h"
#include "host/plain_dos_name.h"
#include "host/user_record.h"
#include "isam/engine.h"
#include "isam/engine_error.h"
#include "platform/drive_map.h"

namespace bf::boardkit {
namespace {

// Empty text counts as unterminated, so back() is not called on it and an empty home becomes "\".
bool EndsInSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

// Every record of a flat file of fixed records; false when it cannot be
// opened or read.
template <class Record>
bool ReadAllRecords(isam::Engine& engine, const std::string& path, std::vector<Record>& records) {
  host::FlatFile file(engine, path, {.shared = true, .readOnly = true});
  if (!file.IsOpen()) return false;
  // No value is a failed read, 0 the end of the file, and a positive count one more record.
  // Records delivered before a failure stay in the vector.
  for (;;) {
    Record record;
    const std::optional<std::size_t> delivered = file.Read(record.bytes);
    if (!delivered) return false;
    if (*delivered == 0) return true;
    records.push_back(record);
  }
}

// "C:\UP" gives "C:\UP\A.ZIP", while "C:" gives "C:A.ZIP", since a separator there would change
// the current directory of the drive into its root. An empty directory leaves the name bare.
std::string DirectoryWithFile(std::string directory, std::string_view name) {
  const char last = directory.empty() ? '\\' : directory.back();
  if (last != '\\' && last != '/' && last != ':') directory += '\\';
  return directory + std::string(name);
}

}  // namespace

// The directory is joined as the configuration returns it, so it has to end in a separator
// already.
std::string BoardFiles::UserDatabaseName() const {
  return config.UsersDirectory() + std::string(host::kUsersDataSetName);
}

std::string BoardFiles::FileDatabaseName() const {
  return config.FilesDirectory() + std::string(host::kFilesDataSetName);
}

std::string BoardFiles::MessageBaseName(int conference) const {
  // With 3 entries the valid numbers are 0 to 2. The signed number is compared with the size by
  // value, without conversion to unsigned.
  if (conference < 0 || std::cmp_greater_equal(conference, conferences.size())) return {};
  const std::string directory = conferences[static_cast<std::size_t>(conference)].MessageDirectory();
  return directory.empty() ? std::string() : host::MessageBaseName(directory, conference);
}

// The match is exact, including case. The pointer leads into profiles, so changing that vector can
// leave it dangling.
const host::SecurityLevelRecord* BoardFiles::Profile(std::string_view name) const {
  for (const host::SecurityLevelRecord& profile : profiles) {
    if (profile.Name() == name) return &profile;
  }
  return nullptr;
}

// Without a FILEREQ profile no conference counts as scanned.
bool BoardFiles::Scanned(int conference) const {
  const host::SecurityLevelRecord* fileRequest = Profile(kFileRequestProfile);
  return fileRequest != nullptr && fileRequest->ConferenceAccess(conference);
}

bool ReadBoardFiles(isam::Engine& engine, std::string_view home, BoardFiles& board, std::string& error) {
  // A reused object keeps nothing of an earlier board. After a false return it can be partly
  // filled.
  board = BoardFiles{};
  board.homePath = home;
  // A native home gets a native separator, a DOS one a DOS separator.
  if (!EndsInSeparator(board.homePath)) board.homePath += home.starts_with('/') ? '/' : '\\';

  const std::string makeWild = board.homePath + std::string(host::MakeWildConfig::kFileName);
  {
    host::FlatFile file(engine, makeWild, {.shared = true, .readOnly = true});
    const std::optional<std::size_t> delivered = file.Read(board.config.bytes);
    if (!delivered || *delivered == 0) {
      // An empty file is not a failed read, so it is worded here instead of from engine.error.
      const std::string why = delivered ? host::PathOnThisMachine(engine.platform.files, makeWild) + ": it is empty"
                                        : host::DescribeFailure(engine.platform.files, makeWild, engine.error);
      error = "cannot read the board's configuration " + why +
              " (name the board's home directory, the one holding MAKEWILD.DAT)";
      return false;
    }
  }
  // Checked before the remaining files are read, so that a missing drive mapping is reported as
  // such and not as a list of unreadable files. The first unmapped directory ends the read.
  for (const std::string& directory : {board.config.UsersDirectory(), board.config.FilesDirectory(),
                                       board.config.NodeDirectory(), board.config.AttachDirectory()}) {
    if (std::optional<std::string> unmapped = UnmappedDriveText(engine, directory)) {
      error = *unmapped;
      return false;
    }
  }
  const auto read = [&](std::string path, auto& records) {
    // The path is moved away after the read has finished using it. Whatever records arrived before
    // the failure remain in the board.
    if (!ReadAllRecords(engine, path, records)) board.unreadable.push_back(std::move(path));
  };
  read(board.homePath + std::string(host::ConferenceDescRecord::kFileName), board.conferences);
  read(board.homePath + std::string(host::SecurityLevelRecord::kFileName), board.profiles);
  read(board.homePath + std::string(host::FileAreaRecord::kFileName), board.fileAreas);
  const std::string nodeInfoPath = board.config.NodeDirectory() + std::string(host::NodeInfoRecord::kFileName);
  {
    host::FlatFile file(engine, nodeInfoPath, {.shared = true, .readOnly = true});
    host::NodeInfoRecord record;
    if (file.ReadNext(record.bytes) > 0) {
      board.nodeInfo = record;
    } else {
      board.unreadable.push_back(nodeInfoPath);
    }
  }
  // Failures of the optional files are recorded in unreadable, so their error must not linger in
  // the engine after a successful return.
  isam::ResetEngineError(engine.error);
  return true;
}

std::optional<std::string> UnmappedDriveText(isam::Engine& engine, std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const platform::DosResult<std::string> host = engine.platform.files.HostPath(path);
  // Failures other than an invalid drive also give nullopt, so that result does not mean the path
  // exists.
  if (host.ok() || host.status.error != platform::kDosInvalidDrive) return std::nullopt;
  const std::string drive(1, path[0]);
  return "the board's path " + std::string(path) + " is on drive " + drive + ":, which no " +
         platform::DriveMap::VariableFor(path[0]) + " maps: set it to the directory that is " + drive +
         ":\\, as for bramblefish";
}

std::optional<std::string> FindFileInArea(isam::Engine& engine, const host::FileAreaRecord& area,
                                          std::string_view name) {
  // Refused before a path is built, so the name cannot lead out of the area's directories.
  if (!host::IsPlainDosName(name)) return std::nullopt;
  for (int field = 0; field < host::FileAreaRecord::kDirectoryFields; ++field) {
    for (const std::string& directory : area.Directories(field)) {
      const std::string path = DirectoryWithFile(directory, name);
      const platform::DosResult<platform::FileAttributes> found = engine.platform.files.GetAttributes(path);
      // A directory of that name does not count, and a failed attribute query just moves the
      // search on to the next directory.
      if (found.ok() && found.value.exists && !found.value.directory) return path;
    }
  }
  return std::nullopt;
}

}  // namespace bf::boardkit
