// A board read back from its home directory: MAKEWILD.DAT and the flat
// files beside it, and the names of its data sets. Paths inside the board
// are the host's DOS paths, resolved by the platform's drive mapping as the
// program resolves them. Read with the engine's file primitives (no data
// set is opened, nothing is written).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/conference_desc.h"
#include "host/file_area.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/security_level.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

inline constexpr std::string_view kFileRequestProfile = "FILEREQ";

struct BoardFiles {
  // The home directory, ending in a separator.
  std::string homePath;
  host::MakeWildConfig config;
  // CONFDESC.DAT: conference n is entry n.
  std::vector<host::ConferenceDescRecord> conferences;
  // SECLEVEL.DAT in file order.
  std::vector<host::SecurityLevelRecord> profiles;
  // FILEAREA.DAT: area n is entry n - 1.
  std::vector<host::FileAreaRecord> fileAreas;
  std::optional<host::NodeInfoRecord> nodeInfo;
  // The paths of the flat files that could not be read (a missing
  // CONFDESC.DAT reads as no conference, and so on).
  std::vector<std::string> unreadable;

  std::string UserDatabaseName() const;
  std::string FileDatabaseName() const;
  // The message base of a conference; "" when the conference has no entry
  // in CONFDESC.DAT or no message directory.
  std::string MessageBaseName(int conference) const;
  // The first profile of that name (as stored), or nullptr.
  const host::SecurityLevelRecord* Profile(std::string_view name) const;
  // The conference is in the FILEREQ profile's conferences.
  bool Scanned(int conference) const;
};

// Reads the board whose home directory is home (a DOS or a native path;
// a separator is added when it ends in none). False, with error naming the
// file, when MAKEWILD.DAT cannot be read (then it is no board), or when its
// directories lie on a drive no BRAMBLEFISH_DRIVE_X maps. The other files
// are read as far as they can be.
bool ReadBoardFiles(isam::Engine& engine, std::string_view home, BoardFiles& board, std::string& error);

// When path names a drive that no BRAMBLEFISH_DRIVE_X maps (DOS error 15):
// a line saying so and which variable to set; nullopt otherwise.
std::optional<std::string> UnmappedDriveText(isam::Engine& engine, std::string_view path);

// Where a file of an area lies on disk: the first of the area's
// directories (its four fields in order, each split at ";") that holds a
// file of that name; nullopt when none does or the name is not a plain 8.3
// name. The program's current directory is not searched.
std::optional<std::string> FindFileInArea(isam::Engine& engine, const host::FileAreaRecord& area,
                                          std::string_view name);

}  // namespace bf::boardkit
