// The rollback journal: before-images of headers and index pages in the
// .DIA file, written before a change overwrites them, and written back when
// the change fails or was cut short.
//
// The journal is the .DIA file from offset 1 to its end; a file of exactly
// 1 byte is an empty journal (byte 0 is not interpreted). Records follow
// each other without gaps, each starting with a Word tag; they are appended
// at the file's position, which is offset 1 once the journal was emptied.
//
// Page before-image (PageImageRecord), tag 1..62, for key k with key length
// L = L_k and c = the tag:
//   OFFSET          SIZE        DESCRIPTION
//   0               Word        tag: the page's item count c (1 to 62)
//   2               Word        key number k (1 to K)
//   4               Word        the high half of the page's leftmost-child field
//                               (not used: the whole child follows the items)
//   6               c*(L+9)     the page's items in disk form
//   6+c*(L+9)       LongInt     page number n (1 to the key's high-water mark)
//   10+c*(L+9)      LongInt     leftmost child page (0 in a leaf)
//
// Header before-image (HeaderImageRecord), 34 bytes:
//   0               Word        tag 1000
//   2               Word        file number k (0 = the DataFile, 1..K a key)
//   4               26 bytes    the header image: for k = 0 the 21-byte DataFile
//                               header and 5 bytes not interpreted (zeros), for
//                               k >= 1 the 26-byte index header
//   30              LongInt     link: -2 when the record undoes no slot
//                               allocation; otherwise the value to write back
//                               into the first 4 bytes of the slot the image
//                               names as its free-chain head
//
// End tag: Word 2000. This engine never writes it into a journal; another
// node's journal may end with it. A journal that simply ends, or whose last
// record is cut short (a crash during an append), is complete up to its last
// whole record.
//
// The replay writes the records back last first, so that the oldest image
// of anything journaled twice is the one that stays: the whole records at
// the front of a journal, however many, then undo exactly what their change
// had done so far. Each change below also ends with the header as it was
// when its records are written back first to last, as another node may.
//
// Which records a change writes (journal mode only):
//   AddRecord     the DataFile header image taken before the allocation,
//                 with the new free-chain head as link when the record came
//                 from the chain (else -2);
//   DeleteRecord  the header image before the change (link -2); a record
//                 whose image is the header after the release and whose
//                 link is the record's first 4 bytes, which the release
//                 overwrites with the chain; the header image before again;
//   AddKey        the before-image of every existing page it changes; for
//                 every page taken from the key's free chain, a header record
//                 (the header just before that allocation, the new head as
//                 link); then once the key header image taken at the start,
//                 link -2, which replays last and leaves the header as before;
//   DeleteKey     the key header image (link -2) first, then the
//                 before-image of every page it changes, a page it frees
//                 included.
//
// Invariants:
//   1. No page, header or record overwrites its old content on disk before
//      that content's before-image is on disk in the journal: the .DIA file
//      is flushed before the first such write (the page cache's journaled
//      flag for pages, pages taken from a free chain and pages freed
//      included; the operations themselves for headers and records).
//   2. Every page is journaled at most once per change (the change's
//      JournalContext); a header may be journaled more than once, and the
//      first of its records holds it as it was before the change.
//   3. A journal is emptied only once every write of its change, or of its
//      replay, is on disk.
//   4. A journal that could not be emptied or replayed is replayed before
//      another record is appended to it (DataSet::rollbackPending): records
//      of two changes never mix.
//   5. The replay checks the whole journal before it writes anything: a
//      record with an unknown tag, a key number, page number or item count
//      out of range, a page that fails the page checks or a header image
//      that cannot belong to the data set refuses the journal with 10180,
//      and nothing of the data set is written. One exception: a bad record
//      lying where the disk never wrote (the rest of its first sector, or a
//      whole 512-byte sector it reaches into, holds only zeros, which no
//      record does) was cut short by a crash before any flush, so nothing
//      after it was relied on: the journal ends before it.
//
// States: Empty (1 byte) -> filling during a change -> flushed (before
// the first overwrite) -> Empty again by TruncateJournal (the change done)
// or by RollbackDataSet (the change undone). A journal found at open belongs
// to a change that was cut short and is rolled back before the data set is
// used.
//
// In a data set opened for sharing while the engine runs with a locking
// mode, the flushes are made as everywhere: a node's power cut must not
// leave a page overwritten before its before-image is on disk, nor a
// journal written over the slot area that a truncation not yet on disk
// should have cut away (the tail of the area would make it unreadable).
// The cut that starts a write lock (CutJournal) is made, and forced to
// disk, only when the first record follows it: a write lock that changes
// nothing leaves the slot area where it is (no other node can read it
// while the lock is held) and costs neither a cut nor a flush.
#pragma once

#include <cstdint>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"

namespace bf::isam {

inline constexpr std::uint16_t kJournalEndTag = 2000;
inline constexpr std::uint16_t kHeaderImageTag = 1000;
inline constexpr std::size_t kHeaderImageRecordSize = 34;
inline constexpr std::int32_t kJournalStart = 1;
// The link of a header record that undoes no allocation.
inline constexpr std::int32_t kNoLink = -2;

// Appends the PageImageRecord of a cached page and sets its slot's
// journaled flag, whatever the outcome of the write. A page whose count is
// outside 1..62 cannot be journaled: 10010. Fails with the write codes.
bool JournalPage(Engine& engine, const BTreePage& page);

// Appends a HeaderImageRecord of file k (0 = the DataFile) with the image and
// link given. Fails with the write codes.
bool JournalHeader(Engine& engine, DataSet& ds, int k, const HeaderBytes& image, std::int32_t link);

// Empties the journal (the commit of a change): the .DIA file is cut to its
// first byte and forced to disk. The file position is
// then where the next record goes.
bool TruncateJournal(Engine& engine, DataSet& ds);

// Empties the journal when a write lock takes the .DIA file over: its slot
// area holds the end tag at offset 1, so it reads as an empty journal, and
// the file is cut to its first byte and forced to disk only before the
// first record is appended. A write lock that journals nothing leaves the
// area as it was, and its publication writes the area anew.
void CutJournal(DataSet& ds);

// Creates the .DIA file as a single byte (an empty journal, no slot area)
// and leaves it open.
bool CreateDiaFile(Engine& engine, EngineFile& dia);

// Writes the journal of ds back into its files (invariant 5: after checking
// all of it), dropping ds's cached pages first. Ends with code 0 at an end
// tag, 10070 at the end of the file (or of the last whole record), 10180 for
// a journal that cannot be replayed (the .DIA file cannot be written at its
// start, or bad input), or the write codes.
bool ReplayJournal(Engine& engine, DataSet& ds);

// Replays the journal and empties it; 10430 (nothing written) on a data set
// opened read-only. The replayed files are forced to disk before the journal
// is emptied. A replay that fails leaves 10180 (or the codes of the flushes
// and the truncation) and sets ds.rollbackPending.
bool RollbackDataSet(Engine& engine, DataSet& ds);

// Before a change in journal mode: a journal left by a change that could be
// neither completed nor undone is rolled back first (invariant 4).
bool PrepareJournal(Engine& engine, DataSet& ds);

}  // namespace bf::isam
