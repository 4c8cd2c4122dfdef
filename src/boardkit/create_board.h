// Writing a whole board (board_description.h) below a root, through the
// engine and its platform's file system: the home directory and every
// directory the board names are made, then the flat files, TOMCAT.CFG,
// BRAMBIX.XRF, FILEAREA.DAT, the user and file databases, the files in
// their areas and one message base per conference. Files already there are
// replaced.
#pragma once

#include <string>
#include <string_view>

#include "boardkit/board_description.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

struct BoardCreation {
  bool ok = false;
  // What went wrong, one line naming the part of the description or the
  // file concerned ("" when ok).
  std::string error;
  // The home directory as HOMEPATH must name it (ends in a separator).
  std::string homePath;
  // What was stored otherwise than the description gives it, as the host
  // itself would store it (a name in upper case), one line each, naming the
  // field.
  std::vector<std::string> conversions;
};

// Makes the directory (a DOS or native path) and every missing directory
// above it. Error 5 (access denied) when a file of one of those names is
// in the way; the DOS error of the first MakeDirectory that fails.
platform::DosStatus MakeDirectories(platform::FileSystem& files, std::string_view directory);

// Creates the board below root ("C:\", or a native directory such as
// "/srv/bbs/"), through engine.platform.files. The engine must be stopped.
// Refused before anything is written: a directory whose placed path does
// not fit its field (67 characters; 70 for a conference's message
// directory) or a home path above 67 characters (a cut path names another
// directory), a file whose name is not a plain 8.3 name or whose area has
// no directory, two files at one place, a message base for a conference
// without a message directory. Stops at the first failure of a write.
// The board written is one its own check (verify_board.h) accepts: names
// the host keeps in upper case (callers, files, security profiles) are
// stored in upper case, each such change noted in conversions; refused, with
// the field named: an empty caller name, a file name that is not a plain 8.3
// name, no FILEREQ profile, a conference FILEREQ scans without a message
// directory.
BoardCreation CreateBoard(isam::Engine& engine, const BoardDescription& description, std::string_view root);

}  // namespace bf::boardkit
