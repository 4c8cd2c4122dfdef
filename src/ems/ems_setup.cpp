/*
 * Sets up the expanded-memory heap at start and gives its handles back at exit. EmsStartUp
 * installs EmsShutdown in the chain and then runs EmsInit, which checks the manager, reserves the
 * handles and writes the free-block table through the page frame. For that the caller's mapping is
 * parked under the main handle; afterwards the table's mapping is parked under the frame handle,
 * the state EnterHeapMapping starts from. The saved flag in each HandleEntry follows these steps,
 * so ReleaseHandles can undo a set-up that stopped halfway.
 */
#include "ems/ems_setup.h"

#include <algorithm>
#include <string_view>

#include "ems/free_block_table.h"

namespace bf::ems {

namespace {

constexpr std::uint8_t kLeastVersion = 0x32;  // 3.2, BCD
constexpr std::string_view kDeviceName = "EMMXXXX0";
constexpr std::uint16_t kTablePages = 4;  // the main handle's 1 and the frame handle's 3
constexpr std::uint16_t kLeastHeapPages = 8;
// FreeBlock::start keeps the logical page in its high byte, so a handle can use pages 0 to 255.
constexpr std::uint16_t kMaxPagesPerHandle = 256;

bool Allocate(EmsHeap& heap, HandleEntry& entry, std::uint16_t pages) {
  const std::int32_t handle = heap.manager.AllocatePages(pages);
  if (handle < 0) return false;
  entry = HandleEntry{};
  entry.handle = static_cast<std::uint16_t>(handle);
  entry.pages = pages;
  return true;
}

void Release(EmsHeap& heap, HandleEntry& entry) {
  if (entry.handle == 0) return;
  // The manager refuses to free a handle that still has a page map saved under it.
  if (entry.saved) heap.manager.RestorePageMap(entry.handle);
  heap.manager.DeallocatePages(entry.handle);
  entry = HandleEntry{};
}

// The main and frame handles, then the data handles; the
// last r of these get one page more than the others.
bool ReserveHandles(EmsHeap& heap, std::uint16_t heapPages) {
  const std::uint16_t d = heapPages / kDataHandles;
  const std::uint16_t r = heapPages % kDataHandles;
  if (!Allocate(heap, heap.mainHandle, 1)) return false;
  if (!Allocate(heap, heap.frameHandle, kTablePages - 1)) {
    ReleaseHandles(heap, 0);
    return false;
  }
  for (int k = 1; k <= static_cast<int>(kDataHandles); ++k) {
    // 60 heap pages give d = 7 and r = 4: handles 1 to 4 get 7 pages, handles 5 to 8 get 8.
    const auto pages = static_cast<std::uint16_t>(d + (k > static_cast<int>(kDataHandles - r) ? 1 : 0));
    if (pages > kMaxPagesPerHandle || !Allocate(heap, heap.DataHandle(k), pages)) {
      ReleaseHandles(heap, k - 1);
      return false;
    }
  }
  return true;
}

// The whole frame shows the table (main page 0, frame pages 0 to 2).
bool ShowTable(EmsHeap& heap) {
  platform::ExpandedMemory& m = heap.manager;
  if (!m.SavePageMap(heap.mainHandle.handle)) return false;
  // Set before the mapping calls, so that after a failed one Release still puts the caller's
  // mapping back.
  heap.mainHandle.saved = true;
  if (!m.MapPage(0, 0, heap.mainHandle.handle)) return false;
  for (std::uint8_t p = 1; p < kPhysicalPages; ++p) {
    if (!m.MapPage(p, static_cast<std::uint16_t>(p - 1), heap.frameHandle.handle)) return false;
  }
  return true;
}

// One entry per heap page, numbered through the handles in order.
void BuildTable(EmsHeap& heap) {
  heap.freeBlockCount = 0;
  for (int k = 1; k <= static_cast<int>(kDataHandles); ++k) {
    for (std::uint16_t p = 0; p < heap.DataHandle(k).pages; ++p) {
      AppendFreeBlock(heap, FreeBlock{PageStart(p, 0), 255, static_cast<std::uint8_t>(k)});
    }
  }
  std::fill(heap.pageFrame + 4 * std::size_t{heap.freeBlockCount},
            heap.pageFrame + platform::ExpandedMemory::kFrameSize, std::uint8_t{0});
}

// The heap's mapping saved under the frame handle, the caller's back.
bool HideTable(EmsHeap& heap) {
  platform::ExpandedMemory& m = heap.manager;
  if (!m.SavePageMap(heap.frameHandle.handle)) return false;
  heap.frameHandle.saved = true;
  if (!m.RestorePageMap(heap.mainHandle.handle)) return false;
  heap.mainHandle.saved = false;
  return true;
}

}  // namespace

bool EmsPresent(const EmsHeap& heap) {
  if (!heap.manager.VectorSet()) return false;
  const std::array<char, 8> name = heap.manager.DeviceName();
  return std::string_view(name.data(), name.size()) == kDeviceName;
}

bool EmsInit(EmsHeap& heap, std::uint16_t reserve) {
  platform::ExpandedMemory& m = heap.manager;
  if (!EmsPresent(heap) || m.Version() < kLeastVersion) return false;
  heap.pageFrame = m.PageFrame();
  if (heap.pageFrame == nullptr) return false;
  std::int32_t free = m.UnallocatedPages();
  if (free < 0) return false;
  // Kept signed: with fewer free pages than reserve + 4 the result is negative and fails the next
  // test instead of wrapping.
  free -= std::int32_t{reserve} + kTablePages;
  if (free < kLeastHeapPages) return false;
  const auto heapPages = static_cast<std::uint16_t>(std::min<std::int32_t>(free, kMaxHeapPages));
  if (!ReserveHandles(heap, heapPages)) return false;
  if (!ShowTable(heap)) {
    ReleaseHandles(heap, static_cast<int>(kDataHandles));
    return false;
  }
  BuildTable(heap);
  if (!HideTable(heap)) {
    ReleaseHandles(heap, static_cast<int>(kDataHandles));
    return false;
  }
  heap.lruOrder = kInitialLruOrder;
  // Id 0 names handle 0, which no data handle has, so the first EmsMap finds no page in place and
  // maps it.
  heap.physicalContents = {};
  return true;
}

void ReleaseHandles(EmsHeap& heap, int last) {
  for (int k = std::min(last, static_cast<int>(kDataHandles)); k >= 1; --k) Release(heap, heap.DataHandle(k));
  // The main handle goes last: if both maps are still saved, restoring the table's first and the
  // caller's second leaves the caller's in the frame.
  Release(heap, heap.frameHandle);
  Release(heap, heap.mainHandle);
}

void EmsShutdown(EmsHeap& heap) {
  if (!heap.available) return;
  ReleaseHandles(heap, static_cast<int>(kDataHandles));
  heap.available = false;
}

platform::ShutdownChain::HandlerId EmsStartUp(EmsHeap& heap, platform::ShutdownChain& chain) {
  heap.available = false;
  const platform::ShutdownChain::HandlerId id =
      chain.Install([&heap](const platform::ExitCause&) { EmsShutdown(heap); });
  heap.available = EmsInit(heap, 0);
  return id;
}

}  // namespace bf::ems
