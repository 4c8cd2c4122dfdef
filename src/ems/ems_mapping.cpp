#include "ems/ems_mapping.h"

#include <array>
#include <optional>

namespace bf::ems {

namespace {

using ManagerHandle = std::uint16_t;

constexpr std::uint8_t kNoPlace = 0xFF;

// A heap page as the physical-page contents name it.
std::uint16_t HeapPageId(std::uint32_t handle, std::uint32_t page) {
  return static_cast<std::uint16_t>((page << 8) | handle);
}

std::uint8_t PlaceOf(const EmsHeap& heap, std::uint16_t id) {
  for (std::uint8_t p = 0; p < kPhysicalPages; ++p) {
    if (heap.physicalContents[p] == id) return p;
  }
  return kNoPlace;
}

// Shows heap page id in physical page p; false when the manager refuses.
bool ShowHeapPage(EmsHeap& heap, std::uint8_t p, std::uint16_t id) {
  const int handle = id & 0xFF;
  if (handle < 1 || handle > static_cast<int>(kDataHandles)) return false;
  if (!heap.manager.MapPage(p, static_cast<std::uint16_t>(id >> 8), heap.DataHandle(handle).handle)) return false;
  heap.physicalContents[p] = id;
  return true;
}

// Gives physical page p the main handle's page 0, which no block is in, so
// that a heap page is never shown in two physical pages at once.
bool ClearPlace(EmsHeap& heap, std::uint8_t p) {
  if (!heap.manager.MapPage(p, 0, heap.mainHandle.handle)) return false;
  heap.physicalContents[p] = 0;
  return true;
}

std::uint8_t* Fail(EmsHeap& heap, int code) {
  EmsReportError(heap, code);
  return nullptr;
}

// A one-part block: its page where it is, else in the least recently used
// physical page.
std::uint8_t* MapOnePart(EmsHeap& heap, EmsLocator locator) {
  const std::uint32_t handle = locator & 0xFF;
  const std::uint32_t start = locator >> 16;
  const std::uint16_t id = HeapPageId(handle, start >> 8);
  std::uint8_t p = PlaceOf(heap, id);
  if (p != kNoPlace) {
    heap.lruOrder = MarkMostRecentlyUsed(heap.lruOrder, p);
  } else {
    p = LeastRecentlyUsed(heap.lruOrder);
    heap.lruOrder = static_cast<std::uint8_t>(heap.lruOrder << 2 | heap.lruOrder >> 6);
    if (!ShowHeapPage(heap, p, id)) return Fail(heap, ems_error::kMapOnePart);
  }
  return heap.pageFrame + p * std::size_t{kPartSize} + (start & 0xFF) * std::size_t{kUnit};
}

// A two-part block: the first page in an even physical page P, the second
// in P + 1. A page shown elsewhere is first taken out of its old place (so
// that its contents are written back) and then shown where it belongs.
std::uint8_t* MapTwoPart(EmsHeap& heap, EmsLocator locator) {
  const std::uint32_t handles = locator & 0xFFFF;
  const std::uint32_t pages = locator >> 16;
  const std::uint16_t first = HeapPageId(handles >> 8, pages & 0xFF);
  const std::uint16_t second = HeapPageId(handles & 0xFF, pages >> 8);
  std::uint8_t q1 = PlaceOf(heap, first);
  std::uint8_t q2 = PlaceOf(heap, second);

  std::uint8_t p = 0;
  if (q1 != kNoPlace && q1 % 2 == 0) {
    p = q1;
  } else if (q2 != kNoPlace && q2 % 2 == 1) {
    p = static_cast<std::uint8_t>(q2 - 1);
  } else if (q1 != kNoPlace) {
    p = static_cast<std::uint8_t>(q1 - 1);  // moves to the even page before it
  } else {
    p = static_cast<std::uint8_t>(LeastRecentlyUsed(heap.lruOrder) & 2);
  }

  bool secondDisplaced = false;
  if (q1 != p) {
    if (q2 == p) {
      secondDisplaced = true;  // mapping the first page there writes it back
      q2 = kNoPlace;
    }
    if (q1 != kNoPlace && !ClearPlace(heap, q1)) return Fail(heap, ems_error::kTwoPartClearFirstPlace);
    if (!ShowHeapPage(heap, p, first)) {
      const int code = q1 == kNoPlace ? ems_error::kTwoPartMapFirst
                       : q1 == p + 1  ? ems_error::kTwoPartMoveFirst
                                      : ems_error::kTwoPartExchangeFirst;
      return Fail(heap, code);
    }
  }
  const auto next = static_cast<std::uint8_t>(p + 1);
  if (q2 != next) {
    if (q2 != kNoPlace && !ClearPlace(heap, q2)) return Fail(heap, ems_error::kTwoPartClearSecondPlace);
    if (!ShowHeapPage(heap, next, second)) {
      const int code = secondDisplaced  ? ems_error::kTwoPartMoveSecond
                       : q2 != kNoPlace ? ems_error::kTwoPartExchangeSecond
                                        : ems_error::kTwoPartMapSecond;
      return Fail(heap, code);
    }
  }
  heap.lruOrder = MarkMostRecentlyUsed(heap.lruOrder, p);
  heap.lruOrder = MarkMostRecentlyUsed(heap.lruOrder, next);
  return heap.pageFrame + p * std::size_t{kPartSize};
}

bool SaveUnder(EmsHeap& heap, HandleEntry& entry) {
  if (!heap.manager.SavePageMap(entry.handle)) return false;
  entry.saved = true;
  return true;
}

bool RestoreFrom(EmsHeap& heap, HandleEntry& entry) {
  if (!heap.manager.RestorePageMap(entry.handle)) return false;
  entry.saved = false;
  return true;
}

}  // namespace

std::uint8_t MarkMostRecentlyUsed(std::uint8_t order, std::uint8_t p) {
  std::array<std::uint8_t, kPhysicalPages> byRecency{};  // [0] the most recently used
  std::size_t at = 0;
  for (std::size_t i = 0; i < kPhysicalPages; ++i) {
    byRecency[i] = static_cast<std::uint8_t>((order >> (2 * i)) & 3);
    if (byRecency[i] == p) at = i;
  }
  for (std::size_t i = at; i > 0; --i) byRecency[i] = byRecency[i - 1];
  byRecency[0] = p;
  std::uint8_t result = 0;
  for (std::size_t i = 0; i < kPhysicalPages; ++i) result = static_cast<std::uint8_t>(result | byRecency[i] << (2 * i));
  return result;
}

bool EnterHeapMapping(EmsHeap& heap) {
  if (heap.outOfMemoryRunning) return true;
  if (!SaveUnder(heap, heap.mainHandle)) {
    EmsReportError(heap, ems_error::kEnterSaveCaller);
    return false;
  }
  if (!RestoreFrom(heap, heap.frameHandle)) {
    EmsReportError(heap, ems_error::kEnterRestoreHeap);
    return false;
  }
  return true;
}

void LeaveHeapMapping(EmsHeap& heap) {
  if (heap.outOfMemoryRunning) return;
  if (!SaveUnder(heap, heap.frameHandle)) EmsReportError(heap, ems_error::kLeaveSaveHeap);
  if (!RestoreFrom(heap, heap.mainHandle)) EmsReportError(heap, ems_error::kLeaveRestoreCaller);
}

std::uint8_t* EmsMap(EmsHeap& heap, EmsLocator locator) {
  if (!heap.available) return Fail(heap, ems_error::kNotAvailable);
  if (heap.outOfMemoryRunning) return Fail(heap, ems_error::kMapInOutOfMemory);
  return (locator & 0xFFFF) < 256 ? MapOnePart(heap, locator) : MapTwoPart(heap, locator);
}

std::uint8_t EmsSaveMapping(EmsHeap& heap) {
  if (!heap.available) {
    EmsReportError(heap, ems_error::kNotAvailable);
    return kNoSaveSlot;
  }
  for (int k = 1; k <= static_cast<int>(kDataHandles); ++k) {
    HandleEntry& entry = heap.DataHandle(k);
    if (entry.saved) continue;
    if (!SaveUnder(heap, entry)) {
      EmsReportError(heap, ems_error::kSaveMapping);
      return kNoSaveSlot;
    }
    entry.contents = heap.physicalContents;
    entry.lruOrder = heap.lruOrder;
    return static_cast<std::uint8_t>(k);
  }
  EmsReportError(heap, ems_error::kNoFreeSaveSlot);
  return kNoSaveSlot;
}

void EmsRestoreMapping(EmsHeap& heap, std::uint8_t slot) {
  if (!heap.available) {
    EmsReportError(heap, ems_error::kNotAvailable);
    return;
  }
  if (slot < 1 || slot > kDataHandles || !RestoreFrom(heap, heap.DataHandle(slot))) {
    EmsReportError(heap, ems_error::kRestoreMapping);
    return;
  }
  const HandleEntry& entry = heap.DataHandle(slot);
  heap.physicalContents = entry.contents;
  heap.lruOrder = entry.lruOrder;
}

}  // namespace bf::ems
