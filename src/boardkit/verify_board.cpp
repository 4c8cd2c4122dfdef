/*
 * Walks a board and gathers its problems into one result instead of stopping at the first. Run
 * reports the board-level faults, then sends users, files and each conference's messages through
 * CheckDataSet, which opens a session, runs the engine's integrity check and then the host-level
 * rules passed in by the caller. These steps add to the shared result_ through Report, and the
 * orphan-copy findings are appended last, so the order of the steps is the order of the findings.
 */
#include "boardkit/verify_board.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/orphan_copies.h"
#include "boardkit/user_database_writer.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/engine_error_text.h"
#include "isam/integrity_check.h"

namespace bf::boardkit {
namespace {

namespace code = isam::code;

// Why a data set does not open, in the terms a sysop can act on.
std::string OpenFailureText(const isam::EngineError& error) {
  const std::int16_t failure = error.code;
  std::string text = "cannot be opened (engine code " + std::to_string(failure) + ")";
  switch (failure) {
    case code::kFileNotFound:
    case code::kPathNotFound: return text + ": its files are missing";
    case code::kRebuildIndex:
      return text + ": a header is out of range or an update was left in progress; the indexes must be rebuilt";
    case code::kReadOnlyDia:
      return text +
             ": its .DIA file is missing or holds a journal to roll back, which a read-only check "
             "may not do";
    case code::kRollbackReadOnly:
      return text +
             ": its journal holds a change that was cut short and must be rolled back first; "
             "run bramblefish-board recover HOME";
    case code::kJournalCorrupt: return text + ": the journal left in its .DIA file cannot be replayed";
    // Starts afresh instead of extending text, because EngineFailureText already includes the
    // engine code.
    default: return "cannot be opened (" + isam::EngineFailureText(error) + ")";
  }
}

// Whether the DataFile of a data set exists at all.
bool DataFileExists(isam::Engine& engine, const std::string& name) {
  // The attribute query asks the file system directly and needs no engine session. A query that
  // fails counts as no file.
  const platform::DosResult<platform::FileAttributes> found = engine.platform.files.GetAttributes(name + ".DAT");
  return found.ok() && found.value.exists;
}

// Holds the result while one check runs. Both references must outlive the object.
class Verifier {
 public:
  Verifier(isam::Engine& engine, const BoardFiles& board) : engine_(engine), board_(board) {}

  BoardVerification Run() {
    for (const std::string& path : board_.unreadable) Report(path, "cannot be read");
    // Reported as a finding only; the data sets below are still checked without the profile.
    if (board_.Profile(kFileRequestProfile) == nullptr) {
      Report(board_.homePath + std::string(host::SecurityLevelRecord::kFileName),
             "no FILEREQ profile: bramblefish stops before it scans any conference");
    }
    CheckDataSet(board_.UserDatabaseName(), "users", [&](isam::DataSet* ds, const std::string& name) {
      std::vector<StoredUser> users;
      ReadUsers(engine_, ds, users);
      for (const RecordFinding& f : CheckUserDatabase(engine_, ds)) Report(name, f.text, f.warning);
      return users.size();
    });
    CheckDataSet(board_.FileDatabaseName(), "files", [&](isam::DataSet* ds, const std::string& name) {
      std::vector<StoredFile> files;
      ReadFiles(engine_, ds, files);
      for (const RecordFinding& f : CheckFileDatabase(engine_, ds)) Report(name, f.text, f.warning);
      return files.size();
    });
    // The index in conferences is the conference number.
    for (std::size_t c = 0; c < board_.conferences.size(); ++c) CheckConference(static_cast<int>(c));
    for (BoardFinding& f : OrphanCopyFindings(engine_, board_)) result_.findings.push_back(std::move(f));
    // Moving leaves result_ emptied, so Run is meant for one call per Verifier; VerifyBoard builds
    // a new one each time.
    return std::move(result_);
  }

 private:
  void Report(const std::string& where, std::string text, bool warning = false) {
    result_.findings.push_back({where, warning, std::move(text)});
  }

  // Opens the data set read-only, runs the engine's integrity check and
  // hostChecks (which returns how many records it found), and notes it.
  void CheckDataSet(const std::string& name, std::string_view what,
                    const std::function<std::size_t(isam::DataSet*, const std::string&)>& hostChecks) {
    // A board its nodes share is opened as they open it.
    EngineSession session(engine_, isam::kMinimalCache, board_.config.NetworkType());
    isam::DataSet* ds = nullptr;
    if (!session.Open(name, /*readOnly=*/true, ds)) {
      // A drive that is not mapped explains the failure better than the engine's code, so its text
      // wins when there is one. Either way the data set gets a finding and no line in checked.
      const std::optional<std::string> unmapped = UnmappedDriveText(engine_, name);
      Report(name, unmapped ? *unmapped : OpenFailureText(engine_.error));
      return;
    }
    // The integrity check does not gate what follows: the host-level rules run even when it has
    // findings.
    const isam::IntegrityReport report = isam::CheckIntegrity(engine_, *ds);
    for (const isam::Finding& f : report.findings) {
      // Key 0 stands for the DataFile, where page carries a record number. Key 0 with page 7 reads
      // "DataFile record 7", key 3 with page 12 reads "key 3 page 12", and page 0 adds no number.
      std::string place = f.key == 0 ? "DataFile" : "key " + std::to_string(f.key);
      if (f.page != 0) place += (f.key == 0 ? " record " : " page ") + std::to_string(f.page);
      Report(name, place + ": " + f.text, f.severity == isam::Severity::kWarning);
    }
    // Runs while the session is still in scope, since the callback reads through ds.
    const std::size_t count = hostChecks(ds, name);
    result_.checked.push_back(name + ": " + std::to_string(count) + " " + std::string(what));
  }

  void CheckConference(int conference) {
    const std::string name = board_.MessageBaseName(conference);
    // A conference without a message base name leaves neither a finding nor a checked line.
    if (name.empty()) return;
    const std::string label = "conference " + std::to_string(conference);
    // Tested before opening, so that a missing base can be judged by whether FILEREQ scans the
    // conference: a finding if it does, a plain note if not.
    if (!DataFileExists(engine_, name)) {
      if (board_.Scanned(conference)) {
        Report(name, label + " is scanned by FILEREQ but has no message base");
      } else {
        result_.checked.push_back(name + ": " + label + " has no message base (not scanned)");
      }
      return;
    }
    CheckDataSet(name, "messages", [&](isam::DataSet* ds, const std::string& where) {
      for (const MessageBaseFinding& f : CheckMessageBase(engine_, ds)) Report(where, f.text);
      // Counts the entries of index 1 instead of loading the messages.
      const std::int32_t messages = isam::EntryCount(engine_, ds, 1);
      // Clears any error the count left behind, so it does not linger in the engine's state; a
      // negative count is shown as 0.
      isam::ResetEngineError(engine_.error);
      return static_cast<std::size_t>(std::max(messages, 0));
    });
  }

  isam::Engine& engine_;
  const BoardFiles& board_;
  BoardVerification result_;
};

}  // namespace

std::string BoardFinding::Line() const { return where + ": " + (warning ? "warning: " : "") + text; }

std::size_t BoardVerification::Errors() const {
  // Warnings are left out, so a board can have zero errors and still not be Clean().
  return static_cast<std::size_t>(std::ranges::count_if(findings, [](const BoardFinding& f) { return !f.warning; }));
}

BoardVerification VerifyBoard(isam::Engine& engine, const BoardFiles& board) { return Verifier(engine, board).Run(); }

}  // namespace bf::boardkit
