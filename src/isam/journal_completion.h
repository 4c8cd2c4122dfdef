// The end of a changing operation (AddRecord, DeleteRecord, AddKey,
// DeleteKey) in journal mode: a change that succeeded is committed by
// emptying the journal; one that failed is rolled back from it.
#pragma once

#include <cstdint>

namespace bf::isam {

struct Engine;
struct DataSet;

// Outside journal mode: returns succeeded, nothing else. In journal mode:
// succeeded: TruncateJournal; failed with a code, or succeeded but the
// journal could not be emptied: RollbackDataSet, and on success of the
// replay the result is rolledBackCode (10001..10004, class 3), otherwise the
// replay's code; failed with code 0 (nothing was changed): the journal is
// emptied (or replayed, which restores what it already holds) and the
// outcome stays code 0. Inside a change group (change_group.h) a change
// that succeeded leaves the journal to the commit, one that failed with a
// code rolls the whole group back, and one refused by a group rolled back
// already stays refused. Returns engine.error.ok.
bool CompleteJournal(Engine& engine, DataSet& ds, bool succeeded, std::int16_t rolledBackCode);

}  // namespace bf::isam
