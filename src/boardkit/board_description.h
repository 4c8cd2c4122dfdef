// A whole board as the board kit builds it: the host's configuration and
// flat files, the QWK door's TOMCAT.CFG and the alias file, the users, the
// file areas with their files (contents included), and every conference's
// messages. CreateBoard (create_board.h) writes it; the sample board
// (sample_board.h) and the JSON reader (board_json.h) make one.
//
// Every directory of a description is relative to the board's root (which
// CreateBoard is given: "C:\" for DOS paths on drive C:, or a native
// directory), written with "\" or "/"; a directory that starts with a drive
// ("D:\") or a separator is used as it stands. Directory fields may hold
// several directories joined by ";", each placed the same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/config_files.h"
#include "boardkit/file_area_writer.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/flat_files.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"

namespace bf::boardkit {

struct BoardDescription {
  // The home directory (HOMEPATH): MAKEWILD.DAT, CONFDESC.DAT,
  // SECLEVEL.DAT, FILEAREA.DAT, TOMCAT.CFG and BRAMBIX.XRF.
  std::string homeDirectory = "WC";
  // MAKEWILD.DAT (its four directories; an empty one is the home
  // directory), CONFDESC.DAT (conference n is entry n; an empty message
  // directory means the conference has no message base), NODEINFO.DAT and
  // SECLEVEL.DAT.
  FlatFilesDescription flat;
  TomCatConfigDescription tomCat;
  // BRAMBIX.XRF, written only when it has an alias.
  CrossReferenceDescription crossReference;
  // FILEAREA.DAT: area n is entry n - 1.
  std::vector<FileAreaDescription> fileAreas;
  std::vector<UserDescription> users;
  std::vector<FileDescription> files;
  std::int32_t fileRecordLength = kDefaultFileRecordLength;
  // The messages of each conference, by number. Every conference with a
  // message directory gets its message base, empty when it has no entry
  // here.
  std::map<int, MessageBaseDescription> messageBases;
};

// A message text as the host stores it: each line followed by CR, then
// 1Ah.
std::string MessageTextOfLines(const std::vector<std::string>& lines);

// Where a board's paths point, given its root: a path that starts with a
// drive or a separator is kept as it stands; any other is joined to the
// root. Separators become "\" under a DOS root and "/" under a native one
// (a root that starts with "/").
std::string PlacePath(std::string_view root, std::string_view path);

// PlacePath of a directory, ending in the root's separator (as the host's
// directory fields do). "" stays "".
std::string PlaceDirectory(std::string_view root, std::string_view directory);

// PlaceDirectory of every part of a ";"-separated list, joined by ";"
// again; empty parts are dropped.
std::string PlaceDirectoryList(std::string_view root, std::string_view list);

// The directories of a ";"-separated list, in order, empty parts dropped.
std::vector<std::string> SplitDirectoryList(std::string_view list);

}  // namespace bf::boardkit
