#include "boardkit/orphan_copies.h"

#include <algorithm>
#include <set>

#include "boardkit/message_base_writer.h"
#include "host/copies_in_progress.h"
#include "host/failure_text.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "isam/engine.h"

namespace bf::boardkit {
namespace {

constexpr std::string_view kOrphanText = "an attachment copy no message names";

bool DataFileExists(isam::Engine& engine, const std::string& name) {
  const platform::DosResult<platform::FileAttributes> found = engine.platform.files.GetAttributes(name + ".DAT");
  return found.ok() && found.value.exists;
}

// The stored copies every message base names, in upper case; false with
// why when a base that exists cannot be read.
bool NamedCopies(isam::Engine& engine, const BoardFiles& board, std::set<std::string>& named, std::string& why) {
  for (std::size_t c = 0; c < board.conferences.size(); ++c) {
    const std::string name = board.MessageBaseName(static_cast<int>(c));
    if (name.empty() || !DataFileExists(engine, name)) continue;
    MessageBaseContents contents;
    if (!ReadMessageBase(engine, name, contents, board.config.NetworkType())) {
      why = name + " cannot be read (engine code " + std::to_string(engine.error.code) + ")";
      return false;
    }
    for (const StoredMessage& m : contents.messages) {
      const std::string copy = m.header.StoredAttachmentName();
      if (!copy.empty()) named.insert(host::UpperCase(copy));
    }
  }
  return true;
}

// A directory as this machine names it, for telling whether two board
// directories are one: its host path when the drive mapping gives one,
// else its name in upper case, without a trailing separator either way.
std::string SameDirectoryKey(isam::Engine& engine, const std::string& directory) {
  const platform::DosResult<std::string> host = engine.platform.files.HostPath(directory);
  std::string key = host.ok() ? host.value : host::UpperCase(directory);
  while (key.size() > 1 && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  return key;
}

// Whether the attachment directory is also one of the board's other
// directories: its files are then the board's own, never copies to delete.
bool SharedWithTheBoard(isam::Engine& engine, const BoardFiles& board, const std::string& attach) {
  std::vector<std::string> others = {board.homePath, board.config.UsersDirectory(), board.config.FilesDirectory(),
                                     board.config.NodeDirectory()};
  for (const host::ConferenceDescRecord& c : board.conferences) others.push_back(c.MessageDirectory());
  for (const host::FileAreaRecord& area : board.fileAreas) {
    for (int field = 0; field < host::FileAreaRecord::kDirectoryFields; ++field) {
      for (const std::string& directory : area.Directories(field)) others.push_back(directory);
    }
  }
  const std::string key = SameDirectoryKey(engine, attach);
  return std::ranges::any_of(
      others, [&](const std::string& other) { return !other.empty() && SameDirectoryKey(engine, other) == key; });
}

}  // namespace

OrphanCopySearch FindOrphanCopies(isam::Engine& engine, const BoardFiles& board) {
  OrphanCopySearch search;
  const std::string directory = board.config.AttachDirectory();
  if (directory.empty() || SharedWithTheBoard(engine, board, directory)) return search;
  const platform::DosResult<std::vector<std::string>> files = engine.platform.files.ListFiles(directory);
  // No directory holds no copy.
  if (!files.ok() && files.status.error == platform::kDosPathNotFound) return search;
  if (!files.ok()) {
    search.incomplete =
        directory + " cannot be listed: " + host::FailureReason(engine.platform.files, directory, files.status.error);
    return search;
  }
  std::set<std::string> named;
  if (!NamedCopies(engine, board, named, search.incomplete)) return search;
  for (const std::string& file : files.value) {
    // A run's list of the copies it is making is no copy.
    if (host::IsCopiesListName(file)) continue;
    if (host::IsPlainDosName(file) && !named.contains(host::UpperCase(file))) search.copies.push_back(directory + file);
  }
  return search;
}

std::vector<BoardFinding> OrphanCopyFindings(isam::Engine& engine, const BoardFiles& board) {
  const OrphanCopySearch search = FindOrphanCopies(engine, board);
  std::vector<BoardFinding> findings;
  if (!search.incomplete.empty()) {
    findings.push_back({board.config.AttachDirectory(), true,
                        "attachment copies no message names cannot be looked for: " + search.incomplete});
  }
  for (const std::string& copy : search.copies) findings.push_back({copy, true, std::string(kOrphanText)});
  return findings;
}

OrphanCopyRemoval RemoveOrphanCopies(isam::Engine& engine, const BoardFiles& board) {
  const OrphanCopySearch search = FindOrphanCopies(engine, board);
  OrphanCopyRemoval removal;
  if (!search.incomplete.empty()) {
    removal.lines.push_back(board.config.AttachDirectory() +
                            ": attachment copies no message names are not removed: " + search.incomplete);
    removal.failed = 1;
  }
  for (const std::string& copy : search.copies) {
    const platform::DosStatus deleted = engine.platform.files.Delete(copy);
    if (deleted.ok()) {
      removal.lines.push_back(copy + ": removed (" + std::string(kOrphanText) + ")");
    } else {
      removal.lines.push_back(copy +
                              ": not removed: " + host::FailureReason(engine.platform.files, copy, deleted.error));
      ++removal.failed;
    }
  }
  return removal;
}

}  // namespace bf::boardkit
