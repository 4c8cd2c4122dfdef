/*
 * Rolls back the journals left with a board's data sets. RecoverBoard walks the names DataSetNames
 * gives, passes over those for which HoldsJournal finds no journal, and opens the others for
 * writing. That open does the replay, and its counts or its error code go into the result. One
 * engine session spans the walk, and a data set that fails does not stop the ones after it.
 */
#include "boardkit/recover_board.h"

#include <array>

#include "boardkit/engine_session.h"
#include "isam/data_set.h"
#include "isam/data_set_close.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/journal.h"

namespace bf::boardkit {

namespace {

// The data sets of the board: the user and file databases and every
// conference's message base.
std::vector<std::string> DataSetNames(const BoardFiles& board) {
  std::vector<std::string> names = {board.UserDatabaseName(), board.FileDatabaseName()};
  for (std::size_t c = 0; c < board.conferences.size(); ++c) {
    const std::string name = board.MessageBaseName(static_cast<int>(c));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

bool BoardRecovery::ok() const {
  for (const DataSetRecovery& r : dataSets) {
    if (!r.rolledBack) return false;
  }
  return true;
}

// bytes is set as soon as the size is known, also when the answer is false. A 1-byte file gives
// false because no tag is read from it; from 3 bytes on, the two bytes at kJournalStart decide.
bool HoldsJournal(isam::Engine& engine, const std::string& name, std::int32_t& bytes) {
  isam::EngineFile dia;
  isam::DosAssign(dia, name + ".DIA");
  if (!isam::DosOpen(engine, dia, {.shared = false, .readOnly = true})) return false;
  const std::optional<std::int32_t> size = isam::DosFileSize(engine, dia);
  std::array<std::uint8_t, 2> tag{};
  const bool read = size && *size >= 3 && isam::DosReadAt(engine, dia, isam::kJournalStart, tag);
  isam::DosClose(engine, dia);
  isam::ResetEngineError(engine.error);
  if (!size) return false;
  bytes = *size;
  // A 0- or 2-byte file is no journal either, but it is not Empty: the
  // open makes it so.
  if (*size == 0 || *size == 2) return true;
  return read && LoadU16(tag, 0) != isam::kJournalEndTag;
}

BoardRecovery RecoverBoard(isam::Engine& engine, const BoardFiles& board) {
  BoardRecovery result;
  EngineSession session(engine);
  for (const std::string& name : DataSetNames(board)) {
    DataSetRecovery r;
    r.name = name;
    if (!HoldsJournal(engine, name, r.journalBytes)) continue;
    isam::DataSet* ds = nullptr;
    r.rolledBack = isam::OpenDataSet(engine, ds, name, {.journal = board.config.JournalMode()});
    if (r.rolledBack) {
      // The counts are taken from ds before CloseDataSet ends it.
      r.pages = ds->lastReplay.pages;
      r.headers = ds->lastReplay.headers;
      r.records = ds->lastReplay.records;
      isam::CloseDataSet(engine, ds);
    } else {
      r.code = engine.error.code;
    }
    result.dataSets.push_back(r);
  }
  return result;
}

}  // namespace bf::boardkit
