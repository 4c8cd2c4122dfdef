// The host's file database, ALLFILES, and the file areas: a requested
// file's record, where the file lies on disk, and whether a security
// profile may download from its area.
//
// LoadFileRecord and SaveFileRecord are each one bracket (host_data_set.h),
// their open, lock, search, reads and write under the lock-retry policy.
// LocateFile and FileAreaAccess read the flat files FILEAREA.DAT and
// SECLEVEL.DAT in the home directory with the engine's file primitives.
//
// The file-name key holds only the first ten characters and a little of the
// eleventh, so several names can share it: a record counts only when the
// name it stores is the name asked for, and the entries that share the key
// are stepped through in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/file_record.h"
#include "host/host_context.h"

namespace bf::host {

// The longest requested name LocateFile looks up (the record's name field).
inline constexpr std::size_t kRequestedNameLength = 12;

// The record whose stored name equals UpperCase(name). True with file set
// to it (a buffer of the database's record length) and HostStatus 0. False
// with file unchanged: HostStatus 3 when there is no such record or the
// database cannot be opened or searched; HostStatus 0 when a record could
// not be read. The engine's error state tells a missing record from a
// database that cannot be read: ok when there is no such record, the
// failure when the database could not be opened, searched, read or closed.
bool LoadFileRecord(HostContext& host, std::string_view name, FileRecord& file);

// Writes file over the stored record whose name equals UpperCase(name); no
// key is changed (callers change only the download count). True when it
// was written. False: HostStatus 3 when there is no such record (or the
// database cannot be opened or searched); HostStatus unchanged when a
// record could not be read or the write failed (file shorter than the
// database's record length, or an engine failure).
bool SaveFileRecord(HostContext& host, std::string_view name, const FileRecord& file);

// LoadFileRecord, change and SaveFileRecord in one bracket: the record is
// read, changed and written back under one hold of the write lock, so that
// another node counting a download of the same file at the same time loses
// no count. False as SaveFileRecord.
bool UpdateFileRecord(HostContext& host, std::string_view name, const std::function<void(FileRecord&)>& change);

// Finds the requested file on disk. The name is cut to 12 characters and
// its record loaded; the path is then built from the name the record
// stores, tried first in the current directory (the bare name) and then in
// each directory of the area's four directory fields in order (each field
// split at ";"; a directory ending in neither ":", "\" nor "/" gets "\"
// before the name). The first candidate that exists and is not a directory
// is the result.
// True with path set. False with path empty, and HostStatus:
//   3  the name contains "\", "/", ":" or ".." (never looked up), or the
//      file database has no record of that name (LoadFileRecord);
//   1  FILEAREA.DAT or the area's record is missing (area 0, or beyond the
//      end of the file): the line "Cannot open " + HomePath +
//      "FILEAREA.DAT" is written;
//   4  the file is in none of the directories, or the stored name is not a
//      plain 8.3 name (plain_dos_name.h).
// The engine's error state is ok after every false but one: a file database
// that could not be read (LoadFileRecord's failure, HostStatus 3 or 0).
// Note: the current directory is searched before the areas, as the host
// does; the program should be started in a directory that holds only its
// reply templates.
bool LocateFile(HostContext& host, std::string_view name, std::string& path);
// The same, giving on true also the record it loaded (as LoadFileRecord of
// the name would): one bracket where the two would take two. located is
// unchanged on false.
bool LocateFile(HostContext& host, std::string_view name, std::string& path, FileRecord& located);

// True when the file at path opens for reading with the engine's file
// primitives (deny-none on a shared board); it is closed again at once.
// False, with the engine's error state holding why, when it does not open.
bool FileOpensForReading(HostContext& host, std::string_view path);

// True when the security profile named UpperCase(profile cut to 10
// characters) may download from the file area: its bit in the profile's
// file-area bit set (security_level.h; an area with no bit there has no
// access). False for a profile SECLEVEL.DAT does not have. HostStatus 1
// when SECLEVEL.DAT cannot be opened, else 0.
bool FileAreaAccess(HostContext& host, std::string_view profile, std::uint16_t area);

}  // namespace bf::host
