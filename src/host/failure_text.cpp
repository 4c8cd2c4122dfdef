/*
 * Builds the failure text a sysop reads from a path and an error. DescribeFailure joins
 * PathOnThisMachine and FailureReason; both overloads of FailureReason ask UnmappedDrive first and
 * put the given error into words only when the drive is not the cause.
 */
#include "host/failure_text.h"

#include <cctype>
#include <optional>

#include "isam/engine_error_text.h"
#include "platform/dos_error_text.h"
#include "platform/drive_map.h"

namespace bf::host {
namespace {

bool HasDriveLetter(std::string_view path) {
  // The casts matter: isalpha is undefined for a negative char other than EOF, which a byte above
  // 127 may be.
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// "drive D: is not mapped: ..." when path's drive has no mapping.
std::optional<std::string> UnmappedDrive(platform::FileSystem& files, std::string_view path) {
  // The letter is tested first because the message is built from path[0]. Any other HostPath error
  // also gives nullopt, which leaves the caller's own error to be reported.
  if (!HasDriveLetter(path) || files.HostPath(path).status.error != platform::kDosInvalidDrive) return std::nullopt;
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return std::string("drive ") + drive + ": is not mapped: set " + platform::DriveMap::VariableFor(drive) +
         " to the directory it stands for";
}

}  // namespace

std::string PathOnThisMachine(platform::FileSystem& files, std::string_view path) {
  std::string shown(path);
  if (path.starts_with('/')) return shown;
  const platform::DosResult<std::string> host = files.HostPath(path);
  // When the mapping fails, the path is still shown, just without brackets.
  if (host.ok() && host.value != path) shown += " (" + host.value + ")";
  return shown;
}

std::string FailureReason(platform::FileSystem& files, std::string_view path, const isam::EngineError& error) {
  if (std::optional<std::string> unmapped = UnmappedDrive(files, path)) return *unmapped;
  return isam::EngineFailureText(error);
}

std::string FailureReason(platform::FileSystem& files, std::string_view path, platform::DosError error) {
  if (std::optional<std::string> unmapped = UnmappedDrive(files, path)) return *unmapped;
  return std::string(platform::DosErrorMeaning(error)) + " (DOS error " + std::to_string(error) + ")";
}

std::string DescribeFailure(platform::FileSystem& files, std::string_view path, const isam::EngineError& error) {
  return PathOnThisMachine(files, path) + ": " + FailureReason(files, path, error);
}

std::string DescribeFailure(platform::FileSystem& files, std::string_view path, platform::DosError error) {
  return PathOnThisMachine(files, path) + ": " + FailureReason(files, path, error);
}

}  // namespace bf::host
