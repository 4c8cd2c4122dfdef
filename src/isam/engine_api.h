// The engine's public face: everything the host data layer and the long
// record store call.
//
// Every operation reports through engine.error only: it begins by resetting
// it and ends with ok and code telling success or the reason of failure.
// Callers test ok after each call and, through ErrorClass, decide whether to
// retry (class 2). The procedures below also return ok, for convenience.
//
// Common codes of every operation except EngineInit and ErrorClass:
//   10455  the engine is not started (EngineInit has not succeeded)
//   10446  the engine is already inside an operation (expanded memory in use)
//   10445  the handle is nil, not an open data set of this engine, or its tag
//          is wrong
// and, on a data set opened with the network flag: 10399 (the automatic
// read lock cannot be had), 10341 (it cannot be released), 10397 (a DOS
// failure 10140, taken as a lock conflict; also on a read-only data set).
// Writing operations: 10065 on a data set opened read-only; 10398 on a
// networked data set without the write lock (PutRecord without noLockCheck,
// AddRecord, DeleteRecord, AddKey, DeleteKey). Keyed operations: 10164 for a
// key number outside 1..K.
//
// A handle is a pointer to a DataSet the engine owns, set by OpenDataSet and
// freed by EngineDone (which closes every data set). The engine never
// dereferences a pointer it has not handed out and not yet freed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "isam/key_compare.h"

namespace bf::isam {

struct Engine;
struct DataSet;

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

// The cache request of EngineInit: at least this value sets the minimal-cache
// flag (exactly 8 page buffers), the remainder being the reserve.
inline constexpr std::int32_t kMinimalCache = 0x40000000;

// Starts the engine: lock mode, page cache. cacheRequest: below 40000000h the
// whole value is the reserve (heap bytes the cache leaves free) and the
// cache takes as many buffers as memory allows; from 40000000h on, the
// cache takes 8 buffers and the remainder is the reserve; a negative value
// counts as 0. emsBuffers: page buffers asked for in expanded memory, taken
// from the engine's expanded-memory heap as far as it holds them (none
// without a heap); the rest of the cache comes from the heap as above, and
// the caller's mapping of the page frame is as it was afterwards.
// Returns (expanded-memory buffers) * 65536 + (heap buffers); meaningful
// only when ok. Codes: 10450 already started (nothing changes); 10310 the
// lock mode cannot be set up (a mode other than 0, 1 and 2, no NetWare shell
// for mode 1, no SHARE for mode 2); 10000 fewer than 8 buffers could be had
// (nothing stays allocated). A failed EngineInit leaves the engine stopped.
std::uint32_t EngineInit(Engine& engine, std::uint8_t mode, std::int32_t cacheRequest, std::uint16_t emsBuffers);

// Closes every open data set (first error reported, the others closed
// anyway) and releases the cache and the lock mode. Codes: 10455 not
// started; the codes of closing a data set (then the engine stays started
// with the data sets that failed still open, and the call can be repeated);
// 10315 the lock mode's shutdown failed.
bool EngineDone(Engine& engine);

// For a caller whose EngineDone keeps failing: stops the engine whatever
// happens. Every data set is closed as far as it can be: what can be written
// is written, a data set that cannot be written is closed without it (its
// update-in-progress byte then stays set, so the damage is not hidden), and
// the cache and the lock mode are released. Reports the first code met (0
// when everything closed); the engine is stopped afterwards in every case.
// 10455 when it was not started.
bool EngineForceDone(Engine& engine);

// Whether EngineInit succeeded and EngineDone has not. Touches no state.
bool EngineStarted(const Engine& engine);

// ---------------------------------------------------------------------------
// Error state
// ---------------------------------------------------------------------------

// The class of the current code (0 none, 1 not found, 2 retry, 3 rolled
// back, 4 fatal; engine_error.h). Does not reset the error state.
int ErrorClass(const Engine& engine);

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

// How OpenDataSet opens a data set; every flag is off unless named:
//   OpenDataSet(engine, ds, name, {.readOnly = true});
struct OpenOptions {
  bool readOnly = false;      // nothing is written; implied by unlockedRead
  bool unlockedRead = false;  // a node that reads without taking any lock
  bool journal = false;       // before-images in the .DIA file; cleared by readOnly
  bool network = false;       // a node of a shared board: node state, slot area, node slot
  // For a caller that write-locks the data set as soon as it is open: where
  // the lock mode allows, the open takes the write lock (as LockWrite would)
  // when it can be had at once, with no other node between the open and the
  // lock. Otherwise, or when it cannot be had at once, the open is as
  // without the flag and LockWrite takes the lock. Asks nothing of a
  // read-only open.
  bool lockWrite = false;
};

// Opens the data set `name` (DOS form, at most 192 characters; blanks are
// removed; "DATA;INDEX" names the IndexFile apart; the extensions DAT, IX
// and DIA are forced) and stores the new handle in handle; on failure
// handle is left as it was, and nothing is written to the data set's
// DataFile or IndexFile. unlockedRead implies readOnly; readOnly clears
// journal.
// With the network flag the data set gets a node state: under a lock mode
// its files are opened for sharing, the open byte of the .DIA file is held
// while the open looks at it (10355 when it cannot be had in time), the
// slot area is built or rebuilt when it is not Normal, and a node slot is
// taken (10306 when all are held); 10356 when the heap cannot hold the node
// state, 10342 when the open byte cannot be released.
// Codes: 10010 the IndexFile cannot be opened, a header value is out of
// range (record length below 21 or above 65520, free chain, root,
// high-water mark), or the DataFile's update-in-progress byte is set (the
// indexes must be rebuilt);
// 10060 a key count outside 0..10; 10120/10121 an index page size of no
// whole key length / a key length outside 1..30; 10030, 10100 not enough
// memory; 10440 a read-only open whose .DIA file is missing or needs
// initialising or rollback; 10180 a journal left in the .DIA file cannot be
// replayed; 9900 a name longer than 192 characters; and the file codes 9900,
// 9901, 9903, 9904, 9908, 10070, 10110, 10140.
bool OpenDataSet(Engine& engine, DataSet*& handle, std::string_view name, const OpenOptions& options = {});

// The record length R of an open data set (its DataFile's unit size): the
// size of every record buffer. Not an operation: touches no state.
std::int32_t RecordLength(const DataSet& ds);

// ---------------------------------------------------------------------------
// Locks (network data sets; without a node state they do nothing)
// ---------------------------------------------------------------------------

// True when ds has a node state (opened with the network flag).
bool IsNetworked(Engine& engine, DataSet* ds);
// The node holds the exclusive / shared lock of ds (false without a node
// state, and false on failure).
bool HoldsWriteLock(Engine& engine, DataSet* ds);
bool HoldsReadLock(Engine& engine, DataSet* ds);
// Take the shared lock, the exclusive lock, or release whichever is held
// (node_locking.h); nothing to do on a data set opened with unlockedRead or
// when the lock is held already. Taking either applies the changes other
// nodes announced; releasing the exclusive one (also for the shared one)
// publishes this node's. Codes: 10332 the shared lock not had within 768 ms
// (a writer is active); 10330 the exclusive lock not had within 3072 ms (a
// reader or an opener is inside), or the other nodes' records not had while
// rebuilding the slot area; 10340 a lock could not be released (it stays
// held, and the release can be repeated); the codes of applying, replaying
// and publishing (10060, 10010, 10180, the file codes; a failed publication
// keeps the exclusive lock).
bool LockRead(Engine& engine, DataSet* ds);
bool LockWrite(Engine& engine, DataSet* ds);
bool Unlock(Engine& engine, DataSet* ds);
// True when recNo is in this node's record-lock list (false without a node
// state, and false on failure).
bool IsRecordLocked(Engine& engine, DataSet* ds, RecordRef recNo);

// ---------------------------------------------------------------------------
// Records. buffer holds at least R bytes; R bytes are transferred.
// ---------------------------------------------------------------------------

// Reads record recNo (record 0 is the DataFile's header slot). noAutoLock:
// no automatic read lock. Codes: 10135 a negative recNo or one whose offset
// does not fit a file offset; 10070 the record lies beyond the end of the
// file, or buffer is shorter than R; the read codes.
bool GetRecord(Engine& engine, DataSet* ds, RecordRef recNo, std::span<std::uint8_t> buffer, bool noAutoLock);

// As GetRecord; when the record's first 4 bytes are locked by another node,
// bytes 4..R-1 are read into the same places of buffer and the result is
// 10205 (record locked, the rest was read).
bool GetRecordPartial(Engine& engine, DataSet* ds, RecordRef recNo, std::span<std::uint8_t> buffer);

// Writes record recNo in place (without allocating it). noLockCheck: no
// write-lock check on a networked data set. Codes: 10130 recNo below 1 or
// an offset that does not fit a file offset; 10075 buffer shorter than R
// (nothing written); the write codes.
bool PutRecord(Engine& engine, DataSet* ds, RecordRef recNo, std::span<const std::uint8_t> buffer, bool noLockCheck);

// Allocates a record (from the free chain, else a new slot), writes buffer
// there and returns its number in recNo. A failed write gives the record
// back. Codes: 10170 corrupt free chain; 10075 buffer shorter than R; the
// write codes; in journal mode 10001 when the change was rolled back.
bool AddRecord(Engine& engine, DataSet* ds, RecordRef& recNo, std::span<const std::uint8_t> buffer);

// Puts record recNo on the free chain. Codes: 10135 recNo below 1 or above
// the slots in use; 10170 recNo already heads the free chain; the write
// codes; in journal mode 10002 when the change was rolled back. Deleting a
// record that is not the chain's head but already free is not detected:
// callers delete each record once.
bool DeleteRecord(Engine& engine, DataSet* ds, RecordRef recNo);

// ---------------------------------------------------------------------------
// Keys (key numbers 1..K; key strings are cut to 30 bytes)
// ---------------------------------------------------------------------------

// The number of entries of the key (0 when the operation fails).
std::int32_t EntryCount(Engine& engine, DataSet* ds, int key);

// No position: the next NextKey yields the first entry.
bool ResetCursor(Engine& engine, DataSet* ds, int key);

// The entry after the cursor, into recNo and keyStr. When the cursor is no
// longer valid (an AddKey or DeleteKey on the key since), it is first
// re-found from (keyStr, recNo), the values the previous call returned.
// Codes: 10250 end of the index (the cursor then has no position, so the
// next NextKey yields the first entry again); 10255 the cursor is not valid
// and the key does not re-seek.
bool NextKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr);

// The entry whose key string equals keyStr (with duplicates: the one with
// the smallest record number); its record number into recNo. Code 10200
// when there is none.
bool FindKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyView keyStr);

// The first entry whose key string is at least keyStr, into recNo and
// keyStr. Code 10210 when there is none.
bool SearchKey(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr);

// The first entry whose key string is greater than keyStr (compared over the
// key length L: a keyStr shorter than L finds the keys that begin with it).
// Code 10240 when there is none (also when keyStr is L bytes of FFh; the
// cursor then has no position).
bool SearchKeyAfter(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr);

// The last entry whose key string is smaller than keyStr (the last entry of
// the index when keyStr is greater than all). Codes: 10245 when there is
// none; 10265 through the previous step.
bool SearchKeyBefore(Engine& engine, DataSet* ds, int key, RecordRef& recNo, KeyString& keyStr);

// Inserts the entry (keyStr, recNo). Codes: 10125 keyStr longer than the key
// length; 10230 the entry is present (without duplicates: the key string);
// 10010 a damaged tree; the page and file codes; in journal mode 10003 when
// the change was rolled back.
bool AddKey(Engine& engine, DataSet* ds, int key, RecordRef recNo, KeyView keyStr);

// Removes the entry (keyStr, recNo) (without duplicates the key string
// alone decides). Codes: 10220 no such entry; 10010 a damaged tree; the page
// and file codes; in journal mode 10004 when the change was rolled back.
bool DeleteKey(Engine& engine, DataSet* ds, int key, RecordRef recNo, KeyView keyStr);

}  // namespace bf::isam
