// The words for a file or data set the host layer could not use, for the
// lines a sysop reads on standard error (the screen keeps the system's own
// texts): where the path is on this machine, and why it failed.
#pragma once

#include <string>
#include <string_view>

#include "isam/engine_error.h"
#include "platform/file_system.h"

namespace bf::host {

// The path as the board names it and, when that is a DOS path mapped to
// another host path, the host path in brackets:
//   "C:\WC\MAKEWILD.DAT (/srv/bbs/WC/MAKEWILD.DAT)"
std::string PathOnThisMachine(platform::FileSystem& files, std::string_view path);

// Why path could not be used. A drive without a mapping names the variable
// to set ("drive D: is not mapped: set BRAMBLEFISH_DRIVE_D to the directory
// it stands for"); otherwise the engine's failure in words
// (isam::EngineFailureText).
std::string FailureReason(platform::FileSystem& files, std::string_view path, const isam::EngineError& error);

// The same for a file service's own DOS error: the unmapped drive, else
// the error in words and its number ("access denied (DOS error 5)").
std::string FailureReason(platform::FileSystem& files, std::string_view path, platform::DosError error);

// PathOnThisMachine(path) + ": " + FailureReason(...).
std::string DescribeFailure(platform::FileSystem& files, std::string_view path, const isam::EngineError& error);
std::string DescribeFailure(platform::FileSystem& files, std::string_view path, platform::DosError error);

}  // namespace bf::host
