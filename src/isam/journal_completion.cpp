#include "isam/journal_completion.h"

#include "isam/change_group.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/journal.h"

namespace bf::isam {

namespace {

// A journal that cannot be emptied after a change must not outlive it (a
// later change would append to it, and a replay would undo both): the
// change is undone instead.
bool RollBack(Engine& engine, DataSet& ds, std::int16_t rolledBackCode) {
  if (RollbackDataSet(engine, ds)) engine.error.Fail(rolledBackCode);
  return false;
}

}  // namespace

bool CompleteJournal(Engine& engine, DataSet& ds, bool succeeded, std::int16_t rolledBackCode) {
  if (!ds.journal) return succeeded;
  // A group rolled back already refused the change: nothing to complete.
  if (ds.group.open && ds.group.rolledBack) return false;
  if (InChangeGroup(ds)) {
    // The group's journal stays until the commit; a failure undoes all of
    // it, a change that changed nothing (code 0) leaves it as it is.
    if (succeeded) return true;
    return engine.error.code == 0 ? false : RollBack(engine, ds, rolledBackCode);
  }
  if (succeeded) return TruncateJournal(engine, ds) || RollBack(engine, ds, rolledBackCode);
  if (engine.error.code != 0) return RollBack(engine, ds, rolledBackCode);
  // Nothing was changed; what the journal holds is emptied all the same.
  const EngineError outcome = engine.error;
  if (TruncateJournal(engine, ds) || RollbackDataSet(engine, ds)) engine.error = outcome;
  return false;
}

}  // namespace bf::isam
