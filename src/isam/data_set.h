// The in-memory handle of one open database: its three files, one
// descriptor per file (entry 0 the DataFile, entries 1..K the keys) and, for
// a data set opened with the network flag, its node state.
//
// The descriptor fields that mirror the file headers (see file_header.h) are
// read at open and written back by the header writes; the rest is state of
// this node.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "isam/change_group.h"
#include "isam/dos_file.h"
#include "isam/key_compare.h"
#include "isam/page_index.h"

namespace bf::isam {

inline constexpr std::uint32_t kDataSetTag = 0x11195851;
inline constexpr int kMaxKeys = 10;

// The position of an index: the path of (page, item) pairs from the root to
// the current item. Entry d (1..depth) is at(d); the current item is item
// at(depth).index of page at(depth).page. Depth 0 is no position: before the
// first item and after the last at once. The index at the deepest entry is
// never 0 while depth > 0.
struct KeyCursor {
  static constexpr int kLevels = 8;  // the deepest tree the engine walks

  struct Entry {
    std::int32_t page = 0;
    std::uint8_t index = 0;  // 0 = before item 1
  };

  bool valid = false;  // the path is this index's current position
  bool reseek = true;  // a step may re-find its position from a key
  std::array<Entry, kLevels> path{};
  std::uint8_t depth = 0;
  // The cache slot that held the page at the cursor's depth when a step
  // left it there: tried first by the next step. Only a hint, checked
  // against the slot's page before use.
  std::uint32_t slotHint = kNoSlot;

  Entry& At(int level) { return path[static_cast<std::size_t>(level - 1)]; }
  const Entry& At(int level) const { return path[static_cast<std::size_t>(level - 1)]; }
};

// The height of a key's tree as the descents have found it (all leaves lie
// at one depth), for the root it was found under: a tree with another root
// has to be measured again. Forgotten whenever the key's header or pages are
// read afresh.
struct TreeShape {
  std::int32_t root = 0;
  std::uint8_t height = 0;  // 0: not known

  int HeightUnder(std::int32_t currentRoot) const { return root == currentRoot ? height : 0; }
  void Set(std::int32_t currentRoot, int levels) {
    root = currentRoot;
    height = static_cast<std::uint8_t>(levels);
  }
  void Forget() { *this = {}; }
};

// The DataFile header's bytes (file_header.h).
using DataHeaderBytes = std::array<std::uint8_t, 21>;

struct KeyDescriptor {
  // Mirrored from the header (entryCount, root and duplicates: keys only).
  std::int32_t entryCount = 0;
  std::int32_t freeHead = -1;  // -1: the free chain is empty
  std::int32_t freeCount = 0;
  std::int32_t highWater = 0;  // record slots or pages handed out so far
  std::int32_t unitSize = 0;   // record length R, or page size P_k
  std::int32_t root = 0;       // 0: the tree is empty
  bool duplicates = false;

  bool headerChanged = false;        // the header in memory differs from the file
  bool changedSincePublish = false;  // the header was written since the last change notice
  bool lastFromFreeChain = false;    // the last allocation took a slot from the free chain

  std::uint8_t keyLength = 0;   // L_k, 1..30 (keys only)
  std::int32_t pageOffset = 0;  // O_k within a page group (keys only)
  KeyCursor cursor;
  TreeShape shape;  // keys only
};

// Per-node state of a data set opened with the network flag.
struct NodeState {
  bool writeLocked = false;
  bool readLocked = false;
  bool autoLocked = false;
  bool unlockedRead = false;
  bool reloadAll = false;
  bool publishAll = false;
  std::int32_t slotAreaLength = 0;
  std::uint16_t slotRecordLength = 0;
  std::uint16_t slot = 0;  // 0: no node slot taken
  std::vector<RecordRef> recordLocks;
};

struct DataSet {
  DataSet() = default;
  // Cached pages point at their data set: it never moves.
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  std::uint32_t tag = 0;  // kDataSetTag while open
  EngineFile dataFile;
  EngineFile indexFile;  // not open when the data set has no keys
  EngineFile diaFile;
  std::int8_t keyCount = 0;                // K, 0..10
  std::int32_t groupSize = 0;              // S, the sum of the keys' page sizes
  std::int32_t highestPage = 0;            // G, the largest high-water mark over the keys
  std::vector<KeyDescriptor> descriptors;  // K + 1 entries
  // The 21 bytes of the DataFile header as this open last read or wrote
  // them; nullopt once a write of them may have failed half-way.
  std::optional<DataHeaderBytes> dataHeaderOnDisk;
  bool modified = false;
  bool readOnly = false;
  bool journal = false;
  // Opened for sharing while the engine runs with a locking mode: its files
  // hold other nodes' locks, so a flush never closes and reopens them.
  bool shared = false;
  // A page write-back failed since the open: the page is lost, the index on
  // disk may be damaged, so the update-in-progress byte must not be cleared.
  // (A header whose write failed stays marked changed instead: it is written
  // whole again before any DataFile header that could declare ds sound.)
  bool writeFailed = false;
  // A keyed change failed after it had changed a page, outside journal mode:
  // its tree is half-changed and no journal can undo it.
  bool changeUnfinished = false;
  // In journal mode: the journal holds a change that could be neither
  // emptied nor replayed; it is replayed before the next change.
  bool rollbackPending = false;
  // In journal mode: the write lock took the .DIA file as an empty journal
  // but has not cut its slot area away yet (done, and forced to disk,
  // before the first record).
  bool journalCutPending = false;
  // What the last replay of the journal wrote back (for the board tool).
  struct {
    int pages = 0;
    int headers = 0;
    int records = 0;  // from the record image file
  } lastReplay;
  // In journal mode: the change group open on the data set, if any, and the
  // number of the latest group (read once from the record image file).
  ChangeGroup group;
  std::uint32_t lastGroupNumber = 0;
  bool groupNumberKnown = false;
  std::optional<NodeState> node;

  // Whether the DataFile header may say that no change is in progress.
  bool MayBeDeclaredSound() const { return !writeFailed && !changeUnfinished; }

  KeyDescriptor& Key(int k) { return descriptors[static_cast<std::size_t>(k)]; }
  const KeyDescriptor& Key(int k) const { return descriptors[static_cast<std::size_t>(k)]; }
};

}  // namespace bf::isam
