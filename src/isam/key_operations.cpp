// The key operations of the public face (engine_api.h): counting,
// stepping, the four searches, adding and deleting entries.
#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/btree_search.h"
#include "isam/change_group.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/journal.h"
#include "isam/journal_completion.h"
#include "isam/operation_bracket.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

// The outcomes of a search that mean "no such entry": a search that simply
// did not find (code 0) and the codes of the not-found family.
bool NotFound(const EngineError& e) { return !e.ok && (e.code == 0 || (e.code >= 10200 && e.code <= 10299)); }

// Reports a not-found outcome under the operation's own code.
void ReportNotFoundAs(Engine& engine, std::int16_t c) {
  if (NotFound(engine.error)) engine.error.Fail(c);
}

bool Fail(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

void StepToNext(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyString& keyStr) {
  // Without a position the step yields the first entry, whether or not the
  // cursor was valid.
  if (ds.Key(k).cursor.depth == 0) ResetCursor(ds, k);
  StepForward(engine, ds, k, recNo, keyStr);
}

// The previous step of SearchKeyBefore.
bool StepToPrevious(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyString& keyStr) {
  const KeyCursor& cursor = ds.Key(k).cursor;
  if (!cursor.valid && !cursor.reseek) return Fail(engine, code::kPreviousNoPosition);
  return StepBackward(engine, ds, k, recNo, keyStr);
}

void FindEqual(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyView keyStr) {
  const KeyString key = KeyString::From(keyStr);
  recNo = 0;
  bool found = LocateKey(engine, ds, k, recNo, key.View());
  if (!found && engine.error.code == 0 && ds.Key(k).duplicates) {
    // Equal keys are ordered by record number and none has number 0: the
    // first of them, if any, is the entry after the cursor.
    ResetEngineError(engine.error);
    RecordRef ref = 0;
    KeyString next = key;
    found = StepForward(engine, ds, k, ref, next) && next == key;
    if (found) {
      recNo = ref;
    } else if (engine.error.ok) {
      engine.error.ok = false;  // code 0: a greater key follows
    }
  }
  ReportNotFoundAs(engine, code::kKeyNotFound);
}

void SearchFrom(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyString& keyStr) {
  SearchAtOrAfter(engine, ds, k, recNo, keyStr);
  ReportNotFoundAs(engine, code::kNoKeyAtOrAfter);
}

// keyStr made into the least key string greater than every key string that
// equals it over the key length L: a shorter one gets a 0 byte appended; one
// of L bytes or more has its first L bytes incremented as a base-256 number.
// False when those L bytes are all FFh (nothing is greater).
bool Successor(KeyString& keyStr, std::uint8_t keyLength) {
  if (keyStr.length < keyLength) {
    keyStr.bytes[keyStr.length] = 0;
    ++keyStr.length;
    return true;
  }
  for (int i = keyLength - 1; i >= 0; --i) {
    std::uint8_t& digit = keyStr.bytes[static_cast<std::size_t>(i)];
    ++digit;
    if (digit != 0) return true;
  }
  return false;
}

void SearchGreater(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyString& keyStr) {
  if (!Successor(keyStr, ds.Key(k).keyLength)) {
    ResetCursor(ds, k);
    Fail(engine, code::kNoGreaterKey);
    return;
  }
  SearchAtOrAfter(engine, ds, k, recNo, keyStr);
  ReportNotFoundAs(engine, code::kNoGreaterKey);
}

void SearchSmaller(Engine& engine, DataSet& ds, int k, RecordRef& recNo, KeyString& keyStr) {
  // The cursor ends on the first entry at or after keyStr, or without a
  // position when there is none: the entry before it is the answer.
  if (!SearchAtOrAfter(engine, ds, k, recNo, keyStr) && !NotFound(engine.error)) return;
  ResetEngineError(engine.error);
  if (!StepToPrevious(engine, ds, k, recNo, keyStr) && engine.error.code == code::kBeginningOfIndex) {
    engine.error.Fail(code::kNoSmallerKey);
  }
}

// The journal marks of every cached page, cleared after a keyed change.
// Only a change in journal mode marks pages: otherwise none is set, and the
// walk over every slot (thousands with a large cache) is skipped.
// Inside a change group the marks stay until the journal is flushed: the
// pages stay in the cache until the commit.
void ClearJournalMarks(Engine& engine, const DataSet& ds) {
  if (ds.journal && !InChangeGroup(ds)) ClearJournaled(engine.pageCache);
}

void InsertEntry(Engine& engine, DataSet& ds, int k, RecordRef recNo, KeyView keyStr) {
  const KeyString key = KeyString::From(keyStr);
  if (key.length > ds.Key(k).keyLength) {
    Fail(engine, code::kKeyTooLong);
    return;
  }
  const bool inserted =
      !GroupRefusesChange(engine, ds) && PrepareJournal(engine, ds) && InsertKey(engine, ds, k, recNo, key.View());
  CompleteJournal(engine, ds, inserted, code::kAddKeyRolledBack);
  ClearJournalMarks(engine, ds);
  if (!engine.error.ok && engine.error.code == 0) engine.error.Fail(code::kKeyExists);
}

void RemoveEntry(Engine& engine, DataSet& ds, int k, RecordRef recNo, KeyView keyStr) {
  const KeyString key = KeyString::From(keyStr);
  const bool removed =
      !GroupRefusesChange(engine, ds) && PrepareJournal(engine, ds) && RemoveKey(engine, ds, k, recNo, key.View());
  CompleteJournal(engine, ds, removed, code::kDeleteKeyRolledBack);
  ClearJournalMarks(engine, ds);
  if (!engine.error.ok && engine.error.code == 0) engine.error.Fail(code::kDeleteKeyNotFound);
}

}  // namespace

std::int32_t EntryCount(Engine& engine, DataSet* ds, int key) {
  std::int32_t count = 0;
  // The count goes into what callers store (a message base's status
  // record): one that the tree cannot hold is damage, not a number.
  if (BeginDataSetOperation(engine, ds, KeyedRead(key)) && CheckEntryCount(engine, *ds, key)) {
    count = ds->Key(key).entryCount;
  }
  return EndOperation(engine, ds) ? count : 0;
}

bool ResetCursor(Engine& engine, DataSet* ds, int key) {
  if (BeginDataSetOperation(engine, ds, KeyedRead(key))) ResetCursor(*ds, key);
  return EndOperation(engine, ds);
}

bool NextKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedRead(key))) StepToNext(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool FindKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyView keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedRead(key))) FindEqual(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool SearchKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedRead(key))) SearchFrom(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool SearchKeyAfter(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedRead(key))) SearchGreater(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool SearchKeyBefore(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedRead(key))) SearchSmaller(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool AddKey(Engine& engine, DataSet* ds, int key, RecordRef recNo, KeyView keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedChange(key))) InsertEntry(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

bool DeleteKey(Engine& engine, DataSet* ds, int key, RecordRef recNo, KeyView keyStr) {
  if (BeginKeyedOperation(engine, ds, key, KeyedChange(key))) RemoveEntry(engine, *ds, key, recNo, keyStr);
  return EndKeyedOperation(engine, ds);
}

}  // namespace bf::isam
