/*
 * Hands out and takes back blocks of expanded memory by editing the free-block table. EmsAllocate
 * rounds the size up to units and picks the one-part or two-part search; EmsFree splits a two-part
 * block and merges what it can with its free neighbours. The table can be reached only between
 * EnterHeapMapping and LeaveHeapMapping, so once the first has succeeded, each way out of the two
 * functions passes through the second. Failures go to EmsReportError, which may return, so its
 * callers still finish their own failure path.
 */
#include "ems/ems_heap.h"

#include <iostream>
#include <string>

#include "ems/ems_mapping.h"
#include "ems/free_block_table.h"

namespace bf::ems {

namespace {

// A length byte holds units minus 1, so 255 stands for 256 units, the full 16384 bytes.
constexpr std::uint8_t kWholePage = 255;

// Handle 3, page 2, offset 5 gives 0x02050003.
EmsLocator OnePartLocator(std::uint32_t handle, std::uint32_t page, std::uint32_t offset) {
  return handle | std::uint32_t{PageStart(page, offset)} << 16;
}

// First fit for u units: the block takes the last u units of the first free
// block long enough.
EmsLocator AllocateOnePart(EmsHeap& heap, std::uint32_t u) {
  for (std::uint32_t j = 1; j <= heap.freeBlockCount; ++j) {
    FreeBlock block = ReadFreeBlock(heap, j);
    if (block.Units() < u) continue;
    // Cutting from the end leaves the entry's start as it is. From a free block at offset 10 with
    // 20 units, a request for 4 gets offset 26, and units 10 to 25 stay free.
    const EmsLocator locator = OnePartLocator(block.handle, block.Page(), block.Offset() + block.Units() - u);
    // A block used up completely must leave the table, because a length byte of units minus 1
    // cannot express zero units.
    if (block.Units() == u) {
      RemoveFreeBlock(heap, j);
    } else {
      block.length = static_cast<std::uint8_t>(block.length - u);
      WriteFreeBlock(heap, j, block);
    }
    return locator;
  }
  return 0;
}

// A whole free page for the first part, and for the second the first free
// block that starts a page and holds its units.
EmsLocator AllocateTwoPart(EmsHeap& heap, std::uint32_t size) {
  // The size arrives rounded and above kPartSize, so v is at least 1: 20032 bytes leave 3648 for
  // the second part, which is 57 units.
  const std::uint32_t v = (size - kPartSize) / kUnit;
  std::uint32_t whole = 0;
  for (std::uint32_t j = 1; j <= heap.freeBlockCount && whole == 0; ++j) {
    if (ReadFreeBlock(heap, j).length == kWholePage) whole = j;
  }
  if (whole == 0) return 0;
  std::uint32_t rest = 0;
  for (std::uint32_t j = 1; j <= heap.freeBlockCount && rest == 0; ++j) {
    const FreeBlock block = ReadFreeBlock(heap, j);
    if (j != whole && block.Offset() == 0 && block.Units() >= v) rest = j;
  }
  if (rest == 0) return 0;
  // Both entries are copied before the table changes, since the removal below can move entries to
  // other indexes.
  const FreeBlock firstPart = ReadFreeBlock(heap, whole);
  FreeBlock secondPart = ReadFreeBlock(heap, rest);
  if (rest == heap.freeBlockCount) rest = whole;  // the last entry moves into the removed one's place
  RemoveFreeBlock(heap, whole);
  if (secondPart.Units() == v) {
    RemoveFreeBlock(heap, rest);
  } else {
    // The second part has to start at offset 0, so it is cut from the front, unlike a one-part
    // block, and the remainder begins at offset v.
    const FreeBlock shortened{PageStart(secondPart.Page(), v), static_cast<std::uint8_t>(secondPart.length - v),
                              secondPart.handle};
    WriteFreeBlock(heap, rest, shortened);
  }
  // First part on handle 1, page 4 and second on handle 2, page 7 give 0x07040102.
  const std::uint32_t handles = std::uint32_t{firstPart.handle} << 8 | secondPart.handle;
  const std::uint32_t pages = std::uint32_t{secondPart.Page()} << 8 | firstPart.Page();
  return handles | pages << 16;
}

// Index of the first entry of the same handle and page matching `test`, 0 if none.
template <typename Test>
std::uint32_t FindInPage(const EmsHeap& heap, std::uint32_t handle, std::uint32_t page, Test test) {
  for (std::uint32_t j = 1; j <= heap.freeBlockCount; ++j) {
    const FreeBlock block = ReadFreeBlock(heap, j);
    if (block.handle == handle && block.Page() == page && test(block)) return j;
  }
  return 0;
}

// A one-part block back into the table, merged with the free block right
// after it and the one right before it in the same page.
void FreeOnePart(EmsHeap& heap, EmsLocator locator, std::uint32_t size) {
  const std::uint32_t handle = locator & 0xFF;
  const std::uint32_t start = locator >> 16;
  const std::uint32_t page = start >> 8;
  const std::uint32_t s = start & 0xFF;
  // The caller's size comes unrounded, so it is rounded up here just as EmsAllocate did; otherwise
  // the last, partly used unit would be lost.
  const std::uint32_t u = (size + kUnit - 1) / kUnit;
  const std::uint32_t e = s + u;

  std::uint32_t after = 0;
  // A block that ends at unit 256 fills its page to the end, and free blocks are not merged across
  // pages.
  if (e < kUnitsPerPage) {
    after = FindInPage(heap, handle, page, [e](const FreeBlock& b) { return b.Offset() == e; });
    if (after != 0) {
      FreeBlock grown = ReadFreeBlock(heap, after);
      grown.start = PageStart(page, s);
      grown.length = static_cast<std::uint8_t>(grown.length + u);
      WriteFreeBlock(heap, after, grown);
    }
  }
  std::uint32_t before = 0;
  if (s > 0) {
    before = FindInPage(heap, handle, page, [s](const FreeBlock& b) { return b.Offset() + b.Units() == s; });
    if (before != 0) {
      FreeBlock grown = ReadFreeBlock(heap, before);
      // The entry after has already absorbed the freed units, so its whole length is added.
      // Freeing units 10 to 13 between free blocks 4 to 9 and 14 to 19 first makes 10 to 19, then
      // 4 to 19.
      if (after != 0) {
        grown.length = static_cast<std::uint8_t>(grown.length + ReadFreeBlock(heap, after).Units());
        // Written before the removal, which can move the last entry, possibly this one, to another
        // index.
        WriteFreeBlock(heap, before, grown);
        RemoveFreeBlock(heap, after);
      } else {
        grown.length = static_cast<std::uint8_t>(grown.length + u);
        WriteFreeBlock(heap, before, grown);
      }
    }
  }
  if (after == 0 && before == 0) {
    AppendFreeBlock(heap,
                    FreeBlock{PageStart(page, s), static_cast<std::uint8_t>(u - 1), static_cast<std::uint8_t>(handle)});
  }
}

}  // namespace

EmsLocator EmsAllocate(EmsHeap& heap, std::uint32_t size) {
  if (!heap.available) {
    EmsReportError(heap, ems_error::kNotAvailable);
    return 0;
  }
  if (size > kMaxBlockSize) {
    EmsReportError(heap, ems_error::kBlockTooLarge);
    return 0;
  }
  if (size == 0) return 0;
  size = (size + kUnit - 1) / kUnit * kUnit;
  if (!EnterHeapMapping(heap)) return 0;
  EmsLocator locator = 0;
  for (;;) {
    // Each try searches the table anew, so blocks that the hook has freed are found after an
    // answer of 2. Without a hook, the first failed search ends the loop with 0 and no error.
    locator = size <= kPartSize ? AllocateOnePart(heap, size / kUnit) : AllocateTwoPart(heap, size);
    if (locator != 0 || !heap.outOfMemory) break;
    heap.outOfMemoryRunning = true;
    const int answer = heap.outOfMemory(size);
    heap.outOfMemoryRunning = false;
    if (answer == 2) continue;
    if (answer == 0) EmsReportError(heap, ems_error::kOutOfExpandedMemory);
    break;
  }
  LeaveHeapMapping(heap);
  return locator;
}

void EmsFree(EmsHeap& heap, EmsLocator locator, std::uint32_t size) {
  if (!heap.available) return EmsReportError(heap, ems_error::kNotAvailable);
  if (locator == 0) return EmsReportError(heap, ems_error::kFreeNoLocator);
  if (size > kMaxBlockSize) return EmsReportError(heap, ems_error::kBlockTooLarge);
  if (size == 0) return;
  if (!EnterHeapMapping(heap)) return;
  if (size > kPartSize) {
    // A two-part locator carries the first handle in bits 8 to 15, and handles count from 1, so
    // its low word is at least 256; a one-part locator's stays below.
    const std::uint32_t handles = locator & 0xFFFF;
    if (handles < 256) {
      EmsReportError(heap, ems_error::kFreeTwoPartSizeOnePartLocator);
      return LeaveHeapMapping(heap);
    }
    const std::uint32_t pages = locator >> 16;
    // The first part fills its page, so it has no neighbour to merge with and is appended as it
    // is.
    const FreeBlock firstPart{PageStart(pages & 0xFF, 0), kWholePage, static_cast<std::uint8_t>(handles >> 8)};
    if (!AppendFreeBlock(heap, firstPart)) return LeaveHeapMapping(heap);
    // What is left is treated as a one-part block: of 20000 bytes 3616 remain, which FreeOnePart
    // rounds to 57 units.
    locator = OnePartLocator(handles & 0xFF, pages >> 8, 0);
    size -= kPartSize;
  }
  if ((locator & 0xFFFF) >= 256) {
    EmsReportError(heap, ems_error::kFreeOnePartSizeTwoPartLocator);
    return LeaveHeapMapping(heap);
  }
  FreeOnePart(heap, locator, size);
  LeaveHeapMapping(heap);
}

void EmsReportError(EmsHeap& heap, int code) {
  if (heap.errorProcedure) {
    // An error procedure replaces the console and standard error texts; when it answers true, the
    // program ends without them.
    if (!heap.errorProcedure(code)) return;
  } else {
    heap.console.WriteLine();
    heap.console.WriteLine("EMSHeap: error " + std::to_string(code));
    std::cerr << "bramblefish: expanded-memory heap error " << code << ", the run ends\n";
  }
  platform::EndProgram(heap.shutdownChain, {kEmsHeapExitStatus, 0}, kEmsHeapExitStatus);
}

}  // namespace bf::ems
