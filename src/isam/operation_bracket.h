// The entry and exit steps every public operation runs around its body.
//
// BeginOperation resets the error state and checks, in this order: the
// engine is started (10455); no operation is running while expanded memory
// is in use (10446); the handle is not nil and is a data set this engine
// has open with its tag intact (10445), unless it is the special handle of
// an operation on no data set; a write operation on a data set opened
// read-only (10065); the write lock of a networked data set when demanded
// (10398); the key number when checked (10164); and takes the automatic
// read lock when asked for and the node holds no lock (a conflict: 10399).
// Only when every check passed does the body run (BeginOperation true).
//
// EndOperation runs after the body in every case: it ends the operation
// (unless BeginOperation refused the handle or found another operation
// running, which it then leaves alone), turns a DOS failure (10140) on a
// read-only or networked data set into the retryable 10397, and gives the
// automatic read lock back (10341 when that fails).
#pragma once

#include <bit>
#include <cstdint>

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam {

// The flag word of BeginOperation: the low byte is the key number.
namespace op_flag {
inline constexpr std::uint16_t kKeyMask = 0x00FF;
inline constexpr std::uint16_t kNeedsWriteLock = 0x0100;  // on a networked data set
inline constexpr std::uint16_t kAutoReadLock = 0x0200;
inline constexpr std::uint16_t kCheckKey = 0x0400;
inline constexpr std::uint16_t kWrite = 0x0800;
}  // namespace op_flag

// The flags of a keyed read operation on key k, and of a keyed change. A
// key number that does not fit the low byte is carried as 0, which the key
// check refuses.
constexpr std::uint16_t KeyedRead(int k) {
  const int key = k >= 0 && k <= op_flag::kKeyMask ? k : 0;
  return static_cast<std::uint16_t>(key | op_flag::kAutoReadLock | op_flag::kCheckKey);
}
constexpr std::uint16_t KeyedChange(int k) {
  return static_cast<std::uint16_t>(KeyedRead(k) | op_flag::kWrite | op_flag::kNeedsWriteLock);
}

// The handle of an operation that works on no data set (OpenDataSet): all
// bits set, distinct from nil and from every data set. Never dereferenced.
inline DataSet* NoDataSet() { return std::bit_cast<DataSet*>(~std::uintptr_t{0}); }

// True when the body may run; false with the code set otherwise.
bool BeginOperation(Engine& engine, DataSet* ds, std::uint16_t flags);

// BeginOperation for an operation whose body works on *ds: the special
// no-data-set handle is refused (10445) as every handle that is not an open
// data set is, so that the body never dereferences it.
bool BeginDataSetOperation(Engine& engine, DataSet* ds, std::uint16_t flags);

// Returns engine.error.ok after the exit steps.
bool EndOperation(Engine& engine, DataSet* ds);

// The bracket of an operation on key k with the flags of KeyedRead(k) or
// KeyedChange(k): what BeginDataSetOperation(ds, flags) and EndOperation
// do, with the common case taken first and inline (a walk's step, a lookup
// or a change of one key costs little more than the bracket). That case is
// a data set of this engine, open with its tag intact, not read-only when
// the operation writes, without the network flag (so no lock to check,
// take or give back), a key number it has, no expanded-memory mapping to
// restore and no DOS failure to report as a lock conflict; the checks that
// tell it are those of BeginOperation, in its order, and anything else goes
// the general way, which reports it.
inline bool BeginKeyedOperation(Engine& engine, DataSet* ds, int k, std::uint16_t flags) {
  const bool plain = engine.initialised && !engine.busy && !engine.emsInUse && ds != nullptr && ds != NoDataSet() &&
                     engine.openList.Holds(ds) && ds->tag == kDataSetTag &&
                     ((flags & op_flag::kWrite) == 0 || !ds->readOnly) && k >= 1 && k <= ds->keyCount && !ds->node;
  if (!plain) return BeginDataSetOperation(engine, ds, flags);
  ResetEngineError(engine.error);
  engine.insideOperation = true;
  engine.operationDataSet = ds;
  return true;
}

inline bool EndKeyedOperation(Engine& engine, DataSet* ds) {
  const EngineError& e = engine.error;
  // A refused handle is never read: the general way leaves it alone.
  const bool plain = engine.initialised && e.code != code::kBadHandle && e.code != code::kBusy &&
                     e.code != code::kDosFailure && engine.pageCache.emsSaveSlot == 0 && !ds->node;
  if (!plain) return EndOperation(engine, ds);
  engine.busy = false;
  engine.insideOperation = false;
  engine.operationDataSet = nullptr;
  return e.ok;
}

}  // namespace bf::isam
