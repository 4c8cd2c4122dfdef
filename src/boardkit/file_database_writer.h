// The host's file database written and read back through the engine:
// ALLFILES, one record per file (host/file_record.h) under key 1, the
// packed file name (8 bytes, duplicates allowed: names that agree in their
// first ten characters share it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/keyed_data_set.h"
#include "host/file_record.h"
#include "isam/create_data_set.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

// The record length the board kit gives a new file database. The host
// layer reads whatever length the DataFile states; this one keeps the
// fields the program uses (up to 145) with room for the host's own after
// them, which the board kit leaves 0.
inline constexpr std::int32_t kDefaultFileRecordLength = 256;

// The keys of the file database.
std::vector<isam::KeySpec> FileDatabaseKeys();

// One file of the file database. The record's fields are stored as given,
// cut to their fields (the host keeps names in upper case); contents and
// where the file lies on disk matter only to CreateBoard (board.h).
struct FileDescription {
  std::string name;  // an 8.3 name, upper case
  std::string description;
  std::string password;     // meaningful with host::kFilePasswordProtected
  std::uint16_t flags = 0;  // host::FileFlag bits
  std::uint16_t downloads = 0;
  std::uint16_t area = 1;  // record number in FILEAREA.DAT
  // The size the record states; by default the size of the contents.
  std::optional<std::int32_t> recordedSize;
  // The file's bytes on disk.
  std::string contents;
  // The directory that holds it (board-relative like every directory of a
  // board description); empty: the first directory of its area.
  std::string directory;
  // False: the record exists but the file is in none of the directories.
  bool onDisk = true;
};

host::FileRecord MakeFileRecord(const FileDescription& d, std::int32_t recordLength);

// Creates the file database `name` (such as "C:\WC\FILES\ALLFILES"; its
// files are replaced) with records of recordLength bytes (at least
// host::FileRecord::kFieldsSize), one per file in the order given, each
// under FileNameKey of its stored name. A session of its own; false on the
// first failure, engine.error holding the code (10010 for a record length
// below 21).
bool WriteFileDatabase(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                       std::span<const FileDescription> files);

// One file record read back (a buffer of the database's record length).
struct StoredFile {
  isam::RecordRef recNo = 0;
  host::FileRecord record;
};

// Within a session of the caller's: every file of index 1, in its order.
bool ReadFiles(isam::Engine& engine, isam::DataSet* ds, std::vector<StoredFile>& files);

// Opens the file database read-only in a session of its own and reads it
// as ReadFiles does. lockMode: the board's network type (engine_session.h).
bool ReadFileDatabase(isam::Engine& engine, std::string_view name, std::vector<StoredFile>& files,
                      std::uint8_t lockMode = 0);

// The key strings a stored file record is listed under (index k - 1: key
// k), as the host gives them.
std::vector<host::KeyString> FileRecordKeys(ConstBytes record);

// Within a session of the caller's: the host-level rules of the file
// database (keyed_data_set.h): every file under exactly FileNameKey of its
// stored name, a record long enough for the fields the program reads, and a
// name the host can find (upper case, a plain 8.3 name).
std::vector<RecordFinding> CheckFileDatabase(isam::Engine& engine, isam::DataSet* ds);

}  // namespace bf::boardkit
