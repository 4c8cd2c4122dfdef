#include "isam/journal_completion.h"

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/journal_hooks.h"

namespace bf::isam {

bool CompleteJournal(Engine& engine, DataSet& ds, bool succeeded, std::int16_t rolledBackCode) {
  if (!ds.journal) return succeeded;
  if (succeeded) return TruncateJournal(engine, ds);
  if (engine.error.code == 0) return false;
  if (RollbackDataSet(engine, ds)) engine.error.Fail(rolledBackCode);
  return false;
}

}  // namespace bf::isam
