// A change group: several changing operations on one data set in journal
// mode made one unit, so that a whole host operation (a post, a marking, a
// save that moves keys) is undone whole when any of its steps fails or the
// program is cut off, and kept whole once committed.
//
// Outside a group every operation is its own unit: its journal is emptied
// when it succeeds. Inside one:
//   - a successful operation leaves its records in the journal; its pages and
//     headers are written as always, after the .DIA flush, but the data and
//     index files are forced to disk only at the commit;
//   - every page, and every header, is journaled at most once in the group,
//     with its image from when the group began; only the allocations from a
//     free chain add header records of their own, each followed by the
//     header's image from the group's start, so that a node replaying the
//     journal first to last ends where our last-first replay ends;
//   - the group's first record is the DataFile header's image, whose 5
//     uninterpreted bytes carry the group's number: the stamp that ties the
//     record image file (record_images.h) to this journal;
//   - a record rewritten in place (PutRecord) or released (DeleteRecord) that
//     was in use when the group began has its old bytes in the record image
//     file, on disk before the record is overwritten; a record that was free
//     then needs none (the header and chain records undo it);
//   - an operation that fails rolls the whole group back: the data set is as
//     it was when the group began, and every later change in the group is
//     refused (10009) until the commit, which then fails with 10009 too;
//   - the commit forces the data and index files to disk and empties the
//     journal (the commit point), then the record image file.
//
// On a networked data set the group lives inside the write lock (LockWrite,
// group, commit, Unlock), and its flushes are the locking layer's.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "isam/dos_file.h"
#include "isam/key_compare.h"
#include "isam/record_images.h"

namespace bf::isam {

struct Engine;
struct DataSet;

struct ChangeGroup {
  bool open = false;
  bool started = false;           // the stamp record is in the journal
  bool rolledBack = false;        // a step failed: the group was undone
  bool journalUnflushed = false;  // .DIA records written since its last flush
  std::uint32_t number = 0;
  JournalStamp stamp{};
  std::vector<std::array<std::uint8_t, 26>> startHeaders;  // per file, as the group began
  std::vector<bool> headerJournaled;
  std::unordered_set<std::int64_t> pages;  // (key, page) journaled or taken in the group
  std::unordered_set<RecordRef> records;   // imaged, or free when the group began
  EngineFile images;                       // the record image file, once started
  std::int32_t imagesEnd = 0;
};

// ---------------------------------------------------------------------------
// The public face (the host data layer's)
// ---------------------------------------------------------------------------

// Opens a group on ds. Outside journal mode it does nothing and succeeds;
// an open group stays as it is. A journal left by a change that could not
// be completed is rolled back first. Codes: those of every write operation
// (10065, 10398) and of the rollback.
bool OpenChangeGroup(Engine& engine, DataSet* ds);

// Commits the group of ds: the data and index files to disk, then the
// journal emptied. Without an open group it does nothing and succeeds. A
// group whose step failed, or whose commit fails, is rolled back: 10009
// (class 3; or the rollback's own code when that fails too).
bool CommitChangeGroup(Engine& engine, DataSet* ds);

// ---------------------------------------------------------------------------
// The hooks of the changing operations
// ---------------------------------------------------------------------------

// A group is open on ds and has not been rolled back.
bool InChangeGroup(const DataSet& ds);

// A group step after the rollback: 10009, and true (the change is refused).
bool GroupRefusesChange(Engine& engine, const DataSet& ds);

// Before the group's first record goes into the journal: the stamp record.
bool StartGroupJournal(Engine& engine, DataSet& ds);

// The header of file k as the group began, once per group (link -2).
bool JournalGroupHeader(Engine& engine, DataSet& ds, int k);

// A record with a link (an allocation from the chain of file k, or the
// first bytes of a released record), followed by the header of k as the
// group began.
bool JournalGroupLink(Engine& engine, DataSet& ds, int k, const std::array<std::uint8_t, 26>& image, std::int32_t link);

// Whether the group journaled page n of key k already, or took it; the
// latter marks it so.
bool GroupHasPage(const DataSet& ds, int k, std::int32_t n);
void NoteGroupPage(DataSet& ds, int k, std::int32_t n);

// Before record recNo is overwritten in a group: its bytes go into the
// record image file (unless covered already), which is forced to disk, as
// is the journal's stamp record before the file's first image.
bool ImageRecordBeforeWrite(Engine& engine, DataSet& ds, RecordRef recNo);
// A record the group took from the free chain or beyond the high-water mark:
// free when the group began, it needs no image.
void NoteGroupRecord(DataSet& ds, RecordRef recNo);

// Forces the journal to disk before something it holds an image of is
// overwritten: inside a group only when records were written since the last
// flush; on a shared data set too.
bool FlushJournalRecords(Engine& engine, DataSet& ds);

// After the journal was rolled back (RollbackDataSet): an open group is
// undone and refuses its later changes.
void NoteGroupRolledBack(Engine& engine, DataSet& ds);

}  // namespace bf::isam
