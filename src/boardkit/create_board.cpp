/*
 * Builds a complete board on disk from a description, in a fixed order of steps. BoardWriter first
 * corrects and checks its own copy of the description, then places every directory below the root,
 * and both steps finish before anything is written. Directories are made next, then the
 * configuration files, the two databases, the area files and the message bases. The later steps
 * take their paths from placed_ and their contents from d_, and the first failure stops the chain
 * with its text in error_. What was written before a failure stays on disk.
 */
#include "boardkit/create_board.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "boardkit/board_reader.h"
#include "boardkit/tool_text.h"
#include "host/conference_desc.h"
#include "host/file_area.h"
#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/make_wild_config.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "isam/engine.h"

namespace bf::boardkit {
namespace {

using platform::DosStatus;

// The qualified call reaches the function of the enclosing namespace, which this overload hides.
std::string DosErrorText(const DosStatus& status) { return boardkit::DosErrorText(status.error); }

std::string EngineErrorText(const isam::Engine& engine) { return CodeText(engine); }

// The description with every directory placed below the root.
struct PlacedBoard {
  // File names are appended straight to this path, so it needs its closing separator.
  std::string home;
  FlatFilesDescription flat;
  std::vector<FileAreaDescription> fileAreas;
  // Each file's directory (empty for a file not on disk).
  std::vector<std::string> fileDirectories;
};

// The directory of a file on disk: its own, or the first of its area.
std::optional<std::string> FileDirectory(std::string_view root, const FileDescription& file,
                                         const std::vector<FileAreaDescription>& placedAreas) {
  if (!file.directory.empty()) return PlaceDirectory(root, file.directory);
  // Areas count from 1, so area 1 is entry 0, and area 0 or a number past the end has no
  // directory.
  if (file.area < 1 || file.area > placedAreas.size()) return std::nullopt;
  for (const std::string& field : placedAreas[file.area - 1].directoryFields) {
    // The fields are placed already, so the result needs no root. A field that splits into nothing
    // is passed over: an empty first field and "C:\A;C:\B" in the second give "C:\A".
    const std::vector<std::string> directories = SplitDirectoryList(field);
    if (!directories.empty()) return directories.front();
  }
  return std::nullopt;
}

// Serves one Run: the steps change the copied description and fill the placed paths, and Run moves
// the conversions out at the end.
class BoardWriter {
 public:
  BoardWriter(isam::Engine& engine, const BoardDescription& d, std::string_view root)
      : engine_(engine), files_(engine.platform.files), d_(d), root_(root) {}

  BoardCreation Run() {
    BoardCreation result;
    // The order matters, as && stops at the first false: placing uses the corrected names, making
    // directories uses the placed paths, and each writer needs its directory to exist.
    if (StoredAsTheHostKeepsIt() && Place() && MakeDirectories() && WriteConfiguration() && WriteDatabases() &&
        WriteAreaFiles() && WriteMessageBases()) {
      result.ok = true;
    }
    result.error = error_;
    // Home path and conversions are returned after a failure too, as far as they were worked out.
    result.homePath = placed_.home;
    result.conversions = std::move(conversions_);
    return result;
  }

 private:
  // Returns false so that a check can store its message and leave in one statement.
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  bool FitsField(std::string_view what, const std::string& path, std::size_t capacity) {
    // A path of exactly the capacity still fits. The length is measured after placing, since the
    // root can make a short directory too long.
    if (path.size() <= capacity) return true;
    return Fail(std::string(what) + ": " + path + " is longer than the " + std::to_string(capacity) +
                " characters its field holds");
  }

  // A name the host compares in upper case stored in upper case, and said
  // so (the host would never find it otherwise).
  void StoreUpperCase(const std::string& field, std::string& name) {
    const std::string upper = host::UpperCase(name);
    // A name already in upper case is left alone and adds no conversion message.
    if (upper == name) return;
    conversions_.push_back(field + ": \"" + name + "\" stored as \"" + upper +
                           "\" (the host compares these names in upper case)");
    name = upper;
  }

  // What the board's own check would refuse is refused here, with the field
  // named; what the host itself converts is converted.
  bool StoredAsTheHostKeepsIt() {
    for (std::size_t i = 0; i < d_.users.size(); ++i) {
      const std::string field = "users[" + std::to_string(i) + "].name";
      // Tested before the conversion, which could not repair an empty name.
      if (d_.users[i].name.empty()) return Fail(field + ": empty (the host cannot find a caller without a name)");
      StoreUpperCase(field, d_.users[i].name);
    }
    for (std::size_t i = 0; i < d_.files.size(); ++i) {
      const std::string field = "files[" + std::to_string(i) + "].name";
      // Converted first, so that the 8.3 check and its message see the name as it will be stored.
      StoreUpperCase(field, d_.files[i].name);
      if (!host::IsPlainDosName(d_.files[i].name)) {
        return Fail(field + ": \"" + d_.files[i].name + "\" is not a plain 8.3 file name, so the file is never found");
      }
    }
    // The names are raised before the search below, so a profile written as "filereq" is found as
    // FILEREQ.
    std::vector<SecurityProfileDescription>& profiles = d_.flat.profiles;
    for (std::size_t i = 0; i < profiles.size(); ++i)
      StoreUpperCase("profiles[" + std::to_string(i) + "].name", profiles[i].name);
    const auto fileRequest =
        std::ranges::find(profiles, std::string(kFileRequestProfile), &SecurityProfileDescription::name);
    if (fileRequest == profiles.end())
      return Fail("profiles: no FILEREQ profile, so bramblefish would stop before any conference");
    for (const int c : fileRequest->conferences) {
      // With 2 conferences, -1 and 2 are refused here. The range tests must come first, because
      // the last test indexes the vector.
      if (c < 0 || std::cmp_greater_equal(c, d_.flat.conferences.size()) ||
          d_.flat.conferences[static_cast<std::size_t>(c)].messageDirectory.empty()) {
        return Fail("profiles: FILEREQ scans conference " + std::to_string(c) +
                    ", which has no message directory in conferences");
      }
    }
    return true;
  }

  // Every directory placed and checked against its field; the files' places
  // checked. Nothing is written yet.
  bool Place() {
    // A board without a home directory of its own lives in its root.
    placed_.home = PlaceDirectory(root_, d_.homeDirectory.empty() ? root_ : d_.homeDirectory);
    if (!FitsField("the home directory", placed_.home, host::kHomePathCapacity)) return false;

    // Copied after the names were corrected, so the profiles written later carry their upper-case
    // names.
    placed_.flat = d_.flat;
    HostConfigDescription& config = placed_.flat.config;
    // The pairs hold pointers into placed_.flat.config, so assigning through directory changes the
    // configuration that is written out.
    for (auto [what, directory] : {std::pair{"the files directory", &config.filesDirectory},
                                   std::pair{"the users directory", &config.usersDirectory},
                                   std::pair{"the node directory", &config.nodeDirectory},
                                   std::pair{"the attach directory", &config.attachDirectory}}) {
      *directory = directory->empty() ? placed_.home : PlaceDirectory(root_, *directory);
      if (!FitsField(what, *directory, host::MakeWildConfig::kDirectoryCapacity)) return false;
    }
    for (std::size_t c = 0; c < placed_.flat.conferences.size(); ++c) {
      std::string& directory = placed_.flat.conferences[c].messageDirectory;
      // An empty directory has to stay empty here, because the checks below and WriteMessageBases
      // take it to mean that the conference has no message base.
      directory = PlaceDirectory(root_, directory);
      if (!FitsField("conference " + std::to_string(c) + "'s message directory", directory,
                     host::ConferenceDescRecord::kMessageDirectoryCapacity)) {
        return false;
      }
    }
    // WriteMessageBases walks the conferences and not this map, so without this check messages for
    // conference 5 of a board with 2 would be dropped silently.
    for (const auto& [conference, base] : d_.messageBases) {
      if (conference < 0 || std::cmp_greater_equal(conference, placed_.flat.conferences.size()) ||
          placed_.flat.conferences[static_cast<std::size_t>(conference)].messageDirectory.empty()) {
        return Fail("conference " + std::to_string(conference) + " has messages but no message directory");
      }
    }

    placed_.fileAreas = d_.fileAreas;
    for (std::size_t a = 0; a < placed_.fileAreas.size(); ++a) {
      for (std::string& field : placed_.fileAreas[a].directoryFields) {
        // The whole list shares one field, so its total length after placing is what has to fit.
        field = PlaceDirectoryList(root_, field);
        if (!FitsField("file area " + std::to_string(a + 1) + "'s directories", field,
                       host::FileAreaRecord::kDirectoryCapacity)) {
          return false;
        }
      }
    }

    // Keys are full paths in upper case, as DOS names ignore case: "C:\UP\a.zip" and "C:\UP\A.ZIP"
    // are one place, and the second file would overwrite the first.
    std::set<std::string> places;
    for (const FileDescription& file : d_.files) {
      std::string directory;
      if (file.onDisk) {
        const std::optional<std::string> where = FileDirectory(root_, file, placed_.fileAreas);
        if (!where) {
          return Fail("file " + file.name + ": area " + std::to_string(file.area) + " has no directory to hold it");
        }
        directory = *where;
        if (!places.insert(host::UpperCase(directory + file.name)).second) {
          return Fail("file " + file.name + ": two files of the board lie at " + directory + file.name);
        }
      }
      // Files not on disk add an empty entry too, which keeps the index equal to that in d_.files,
      // as WriteAreaFiles relies on.
      placed_.fileDirectories.push_back(std::move(directory));
    }
    return true;
  }

  bool MakeDirectory(const std::string& directory) {
    // An empty directory is a conference without messages and needs no work. Several entries often
    // share a directory, so those already handled are skipped.
    if (directory.empty() || made_.contains(directory)) return true;
    // Qualified because the member function of the same name hides the free one.
    const DosStatus made = boardkit::MakeDirectories(files_, directory);
    if (!made.ok()) return Fail("cannot make the directory " + directory + DosErrorText(made));
    made_.insert(directory);
    return true;
  }

  // Gathers every placed directory, duplicates included, and leaves it to MakeDirectory to drop
  // the repeats. A file's own directory may lie outside its area's fields, so fileDirectories is
  // added as well.
  bool MakeDirectories() {
    const HostConfigDescription& config = placed_.flat.config;
    std::vector<std::string> directories = {placed_.home, config.filesDirectory, config.usersDirectory,
                                            config.nodeDirectory, config.attachDirectory};
    for (const ConferenceDescription& c : placed_.flat.conferences) directories.push_back(c.messageDirectory);
    for (const FileAreaDescription& area : placed_.fileAreas) {
      for (const std::string& field : area.directoryFields) {
        for (std::string& directory : SplitDirectoryList(field)) directories.push_back(std::move(directory));
      }
    }
    for (const std::string& directory : placed_.fileDirectories) directories.push_back(directory);
    for (const std::string& directory : directories) {
      if (!MakeDirectory(directory)) return false;
    }
    return true;
  }

  bool Written(const DosStatus& status, std::string_view path) {
    // Fail runs just when the status is bad, so a success leaves error_ untouched.
    return status.ok() || Fail("cannot write " + std::string(path) + DosErrorText(status));
  }

  bool WriteConfiguration() {
    const DosStatus flat = WriteFlatFiles(files_, placed_.home, placed_.flat);
    if (!flat.ok()) return Fail("cannot write the flat files of " + placed_.home + DosErrorText(flat));
    const std::string areas = placed_.home + std::string(host::FileAreaRecord::kFileName);
    if (!Written(WriteFileAreaFile(files_, areas, placed_.fileAreas), areas)) return false;
    const std::string tomCat = placed_.home + std::string(kTomCatConfigFileName);
    if (!Written(WriteTomCatConfigFile(files_, tomCat, d_.tomCat), tomCat)) return false;
    // Without aliases no cross-reference file is written, and an existing one is left as it is.
    if (d_.crossReference.aliases.empty()) return true;
    const std::string aliases = placed_.home + std::string(kCrossReferenceFileName);
    return Written(WriteCrossReferenceFile(files_, aliases, d_.crossReference), aliases);
  }

  // The databases go where the configuration just written points, by the same joining of directory
  // and data set name that BoardFiles uses to find them.
  bool WriteDatabases() {
    const std::string users = placed_.flat.config.usersDirectory + std::string(host::kUsersDataSetName);
    if (!WriteUserDatabase(engine_, users, d_.users)) return Fail("cannot write " + users + EngineErrorText(engine_));
    const std::string files = placed_.flat.config.filesDirectory + std::string(host::kFilesDataSetName);
    if (!WriteFileDatabase(engine_, files, d_.fileRecordLength, d_.files)) {
      return Fail("cannot write " + files + EngineErrorText(engine_));
    }
    return true;
  }

  bool WriteAreaFiles() {
    for (std::size_t i = 0; i < d_.files.size(); ++i) {
      const FileDescription& file = d_.files[i];
      if (!file.onDisk) continue;
      // Place has already made sure that no two of these paths are equal.
      const std::string path = placed_.fileDirectories[i] + file.name;
      if (!Written(WriteFileBytes(files_, path, AsBytes(file.contents)), path)) return false;
    }
    return true;
  }

  // Goes by conferences, so one with a message directory but no entry in messageBases still gets
  // an empty base.
  bool WriteMessageBases() {
    static const MessageBaseDescription kEmpty;
    for (std::size_t c = 0; c < placed_.flat.conferences.size(); ++c) {
      const std::string& directory = placed_.flat.conferences[c].messageDirectory;
      if (directory.empty()) continue;
      const int conference = static_cast<int>(c);
      // find is used because operator[] would add an entry for each conference without messages.
      const auto found = d_.messageBases.find(conference);
      const MessageBaseDescription& base = found == d_.messageBases.end() ? kEmpty : found->second;
      const std::string name = host::MessageBaseName(directory, conference);
      if (!WriteMessageBase(engine_, name, base)) {
        // A key that already exists is explained in terms of the description, ahead of the
        // engine's own code.
        const std::string why = engine_.error.code == isam::code::kKeyExists ? ": two messages share a number" : "";
        return Fail("cannot write " + name + why + EngineErrorText(engine_));
      }
    }
    return true;
  }

  isam::Engine& engine_;
  platform::FileSystem& files_;
  BoardDescription d_;  // as written: names as the host keeps them
  std::string root_;
  PlacedBoard placed_;
  // Compared as spelled. Another spelling of the same directory is simply looked up again and
  // found to exist.
  std::set<std::string> made_;
  std::string error_;
  std::vector<std::string> conversions_;
};

}  // namespace

// Makes each missing level from the top down, as DOS makes one level at a time. "C:\BBS\MSG\"
// tries "C:\BBS" and then "C:\BBS\MSG". Empty text succeeds without a call, and levels made before
// a failure remain.
DosStatus MakeDirectories(platform::FileSystem& files, std::string_view directory) {
  for (std::size_t i = 1; i <= directory.size(); ++i) {
    // A prefix ends before a separator or at the end of the text, so other positions are passed
    // over.
    if (i < directory.size() && directory[i] != '\\' && directory[i] != '/') continue;
    // Skips the drive or root itself, doubled separators and the end after a closing separator,
    // none of which names a new level.
    if (directory[i - 1] == ':' || directory[i - 1] == '\\' || directory[i - 1] == '/') continue;
    const std::string_view prefix = directory.substr(0, i);
    const platform::DosResult<platform::FileAttributes> found = files.GetAttributes(prefix);
    if (found.ok() && found.value.exists) {
      // A plain file in the way cannot hold further levels, so it is reported as access denied.
      if (!found.value.directory) return DosStatus::Fail(platform::kDosAccessDenied);
      continue;
    }
    // Also reached when the attribute query failed; the status of this call then decides.
    const DosStatus made = files.MakeDirectory(prefix);
    if (!made.ok()) return made;
  }
  return DosStatus::Ok();
}

BoardCreation CreateBoard(isam::Engine& engine, const BoardDescription& description, std::string_view root) {
  return BoardWriter(engine, description, root).Run();
}

}  // namespace bf::boardkit
