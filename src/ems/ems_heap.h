// The expanded-memory heap: blocks of up to 32 KB in 64-byte units, taken
// from the pages reserved at start-up (ems_setup.h), handed out by first
// fit, mapped into the page frame on demand (ems_mapping.h).
//
// The free-block table lives in expanded memory itself and is visible
// through the whole 64 KB frame only while the heap's own mapping is in
// force (EnterHeapMapping .. LeaveHeapMapping). Entry j (from 1) sits at
// frame offset 4 * (j - 1):
//
//   Offset  Width  Field
//   0       Word   start: (logical page shl 8) or offset in 64-byte units
//   2       Byte   length in units minus 1 (255: a whole 16 KB page)
//   3       Byte   data-handle number 1 to 8
//
// Entries are unordered; a free block never crosses a page boundary.
//
// EmsLocator (32 bits, 0 = none) names a block:
//   one part (up to 16384 bytes): low word = data-handle number,
//     high word = (logical page shl 8) or offset in units;
//   two parts (16385 to 32768 bytes): low word = (first handle shl 8) or
//     second handle, high word = (second page shl 8) or first page; the
//     first part is a whole page, the second starts at offset 0.
//
// Every failure of the heap is reported by EmsReportError, which without an
// error procedure ends the program with exit status 240. Running out of
// expanded memory is not a failure: EmsAllocate gives 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/shutdown_chain.h"

namespace bf::ems {

using EmsLocator = std::uint32_t;

inline constexpr std::size_t kPhysicalPages = platform::ExpandedMemory::kPhysicalPages;
inline constexpr std::size_t kDataHandles = 8;
inline constexpr std::uint16_t kMaxHeapPages = 2048;
inline constexpr std::uint16_t kMaxFreeBlocks = 16383;
inline constexpr std::uint32_t kUnit = 64;
inline constexpr std::uint32_t kUnitsPerPage = 256;
inline constexpr std::uint32_t kPartSize = 16384;
inline constexpr std::uint32_t kMaxBlockSize = 2 * kPartSize;
inline constexpr std::uint8_t kInitialLruOrder = 0x1B;  // physical page 0 replaced first, then 1, 2, 3
inline constexpr std::uint8_t kNoSaveSlot = 255;        // EmsSaveMapping's failure

// The exit status of the program after a heap error.
inline constexpr int kEmsHeapExitStatus = 240;

// The heap's error codes.
namespace ems_error {
inline constexpr int kNotAvailable = 50;
inline constexpr int kMapInOutOfMemory = 60;
inline constexpr int kEnterSaveCaller = 100;
inline constexpr int kEnterRestoreHeap = 101;
inline constexpr int kLeaveSaveHeap = 102;
inline constexpr int kLeaveRestoreCaller = 103;
inline constexpr int kSaveMapping = 110;
inline constexpr int kNoFreeSaveSlot = 111;
inline constexpr int kRestoreMapping = 112;
inline constexpr int kBlockTooLarge = 120;
inline constexpr int kOutOfExpandedMemory = 121;
inline constexpr int kFreeNoLocator = 130;
inline constexpr int kFreeTwoPartSizeOnePartLocator = 131;
inline constexpr int kFreeOnePartSizeTwoPartLocator = 132;
// Placing the pages of a two-part block (140 to 144, 146 to 148) and
// mapping a one-part block (145).
inline constexpr int kTwoPartClearFirstPlace = 140;
inline constexpr int kTwoPartClearSecondPlace = 141;
inline constexpr int kTwoPartMoveFirst = 142;
inline constexpr int kTwoPartExchangeSecond = 143;
inline constexpr int kTwoPartMoveSecond = 144;
inline constexpr int kMapOnePart = 145;
inline constexpr int kTwoPartExchangeFirst = 146;
inline constexpr int kTwoPartMapFirst = 147;
inline constexpr int kTwoPartMapSecond = 148;
}  // namespace ems_error

// A handle of the heap, with the mapping state kept with a map saved under it.
struct HandleEntry {
  std::uint16_t handle = 0;                              // the manager's handle; 0 = not allocated
  std::uint16_t pages = 0;                               // logical pages (up to 256)
  bool saved = false;                                    // a page map is saved under this handle
  std::array<std::uint16_t, kPhysicalPages> contents{};  // copy of the physical-page contents
  std::uint8_t lruOrder = 0;                             // copy of the LRU order
};

// The module state of the expanded-memory support: one per program.
struct EmsHeap {
  EmsHeap(platform::ExpandedMemory& expandedMemory, platform::Console& screen, platform::ShutdownChain& chain)
      : manager(expandedMemory), console(screen), shutdownChain(chain) {}
  EmsHeap(const EmsHeap&) = delete;
  EmsHeap& operator=(const EmsHeap&) = delete;

  platform::ExpandedMemory& manager;
  platform::Console& console;              // where a heap error is reported
  platform::ShutdownChain& shutdownChain;  // run before the program ends after a heap error

  bool available = false;
  std::uint8_t* pageFrame = nullptr;
  // At set-up the heap's page count; afterwards the entries in the table.
  std::uint16_t freeBlockCount = 0;
  HandleEntry mainHandle;   // 1 page: the first 16 KB of the table; saves the caller's mapping
  HandleEntry frameHandle;  // 3 pages: the rest of the table; saves the heap's mapping
  std::array<HandleEntry, kDataHandles> dataHandles{};  // dataHandles[k - 1] is data handle k
  // Which heap page the caller-side mapping shows in each physical page:
  // (logical page shl 8) or data-handle number; 0 = none.
  std::array<std::uint16_t, kPhysicalPages> physicalContents{};
  // The physical pages as four 2-bit numbers: bits 0-1 the most recently
  // used, bits 6-7 the least.
  std::uint8_t lruOrder = kInitialLruOrder;

  // Hooks, unset in the program. outOfMemory(size): 0 give up with error
  // 121, 1 give up quietly, 2 try again. errorProcedure(code): true ends
  // the program, false lets the operation fail.
  std::function<int(std::uint32_t)> outOfMemory;
  bool outOfMemoryRunning = false;
  std::function<bool(int)> errorProcedure;

  HandleEntry& DataHandle(int k) { return dataHandles[static_cast<std::size_t>(k - 1)]; }
};

// A block of size bytes (at most 32768); 0 when none is free (or size is 0).
EmsLocator EmsAllocate(EmsHeap& heap, std::uint32_t size);
// Gives the block back; size is the size it was allocated with.
void EmsFree(EmsHeap& heap, EmsLocator locator, std::uint32_t size);

// Reports a heap error: without an error procedure, an empty line and
// "EMSHeap: error " with the code on the console (and a line naming it on
// standard error), then the shutdown chain runs and the program ends with
// status 240. With one that answers false, it returns.
void EmsReportError(EmsHeap& heap, int code);

}  // namespace bf::ems
