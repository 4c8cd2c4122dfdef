/*
 * Keeps each handle's pages in the handle's own storage and copies them in and out of the frame
 * buffer as mappings change. The services start with Enter, which counts the call and may fail it,
 * and touch pages or mappings only once their checks have passed. frameMap_ tells which logical
 * page a physical page shows. WriteBack and Load act on the entry held at that moment, so a remap
 * has to write back, change the entry and then load.
 */
#include "platform/expanded_memory.h"

#include <algorithm>
#include <cstring>

namespace bf::platform {

// Call counts and planned failures are dropped too, so FailCall has to come after this.
void ExpandedMemory::Install(const Setup& setup) {
  setup_ = setup;
  installed_ = setup.pages > 0;
  frame_.assign(installed_ ? kFrameSize : 0, 0);
  frameMap_ = {};
  handles_.clear();
  calls_ = {};
  failAfter_ = {};
}

// A name shorter than 8 bytes is padded with zeros; a longer one is cut.
std::array<char, 8> ExpandedMemory::DeviceName() const {
  std::array<char, 8> name{};
  if (!VectorSet()) return name;
  std::copy_n(setup_.deviceName.begin(), std::min(name.size(), setup_.deviceName.size()), name.begin());
  return name;
}

bool ExpandedMemory::Enter(Service s) {
  const std::size_t i = Index(s);
  ++calls_[i];
  // With a skip of 2, two calls count down 2, 1, 0 and the third fails and clears the plan.
  if (failAfter_[i]) {
    if (*failAfter_[i] == 0) {
      failAfter_[i].reset();
      return false;
    }
    --*failAfter_[i];
  }
  return installed_;
}

void ExpandedMemory::FailCall(Service s, unsigned skip) { failAfter_[Index(s)] = skip; }

ExpandedMemory::Handle* ExpandedMemory::Find(std::uint16_t handle) {
  // Handle n lives in slot n - 1. A freed slot stays in the vector, so being in range does not
  // make a handle valid.
  if (handle == 0 || handle > handles_.size() || !handles_[handle - 1].allocated) return nullptr;
  return &handles_[handle - 1];
}

// Checks nothing: m must name an allocated handle and a page it owns.
std::uint8_t* ExpandedMemory::Store(const Mapping& m) {
  return handles_[m.handle - 1].pages.data() + std::size_t{m.logical} * kPageSize;
}

void ExpandedMemory::WriteBack(std::size_t physical) {
  if (frameMap_[physical]) std::memcpy(Store(*frameMap_[physical]), Frame(physical), kPageSize);
}

void ExpandedMemory::Load(std::size_t physical) {
  if (frameMap_[physical]) std::memcpy(Frame(physical), Store(*frameMap_[physical]), kPageSize);
}

std::uint32_t ExpandedMemory::AllocatedPages() const {
  std::uint32_t used = 0;
  for (const Handle& h : handles_) {
    if (h.allocated) used += static_cast<std::uint32_t>(h.pages.size() / kPageSize);
  }
  return used;
}

std::size_t ExpandedMemory::HandleCount() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.allocated; }));
}

std::uint8_t* ExpandedMemory::PageFrame() { return Enter(Service::kPageFrame) ? frame_.data() : nullptr; }

std::int32_t ExpandedMemory::UnallocatedPages() {
  if (!Enter(Service::kUnallocatedPages)) return -1;
  return static_cast<std::int32_t>(setup_.pages - AllocatedPages());
}

std::int32_t ExpandedMemory::AllocatePages(std::uint16_t pages) {
  // Allocation never exceeds setup_.pages, so the unsigned subtraction cannot wrap. With 10 pages
  // and 7 allocated, a request for 4 fails.
  if (!Enter(Service::kAllocatePages) || pages == 0 || pages > setup_.pages - AllocatedPages()) return -1;
  // The lowest freed slot is used again first: with handles 1 to 3 and 2 freed, the next is 2.
  auto slot = std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.allocated; });
  if (slot == handles_.end()) {
    if (handles_.size() >= kMaxHandles) return -1;
    slot = handles_.insert(handles_.end(), Handle{});
  }
  slot->allocated = true;
  slot->pages.assign(std::size_t{pages} * kPageSize, 0);
  slot->saved.reset();
  return static_cast<std::int32_t>(slot - handles_.begin()) + 1;
}

bool ExpandedMemory::MapPage(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle) {
  if (!Enter(Service::kMapPage)) return false;
  const Handle* h = Find(handle);
  if (h == nullptr || physical >= kPhysicalPages || std::size_t{logical} >= h->pages.size() / kPageSize) return false;
  WriteBack(physical);
  frameMap_[physical] = Mapping{handle, logical};
  Load(physical);
  return true;
}

bool ExpandedMemory::DeallocatePages(std::uint16_t handle) {
  if (!Enter(Service::kDeallocatePages)) return false;
  Handle* h = Find(handle);
  if (h == nullptr || h->saved) return false;
  // The entries go without a write-back, since the contents are given up; one left behind would
  // make a later WriteBack copy into storage that is gone.
  for (std::optional<Mapping>& m : frameMap_) {
    if (m && m->handle == handle) m.reset();
  }
  *h = Handle{};
  return true;
}

std::uint8_t ExpandedMemory::Version() { return Enter(Service::kVersion) ? setup_.version : 0; }

bool ExpandedMemory::SavePageMap(std::uint16_t handle) {
  if (!Enter(Service::kSavePageMap)) return false;
  Handle* h = Find(handle);
  if (h == nullptr || h->saved) return false;
  h->saved = frameMap_;
  return true;
}

bool ExpandedMemory::RestorePageMap(std::uint16_t handle) {
  if (!Enter(Service::kRestorePageMap)) return false;
  Handle* h = Find(handle);
  if (h == nullptr || !h->saved) return false;
  FrameMap wanted = *h->saved;
  h->saved.reset();
  // A page saved in the map may since have been given back with its handle.
  for (std::optional<Mapping>& m : wanted) {
    if (m && Find(m->handle) == nullptr) m.reset();
  }
  // All write-backs come before any load. If a page moves from physical page 1 to 0, a single pass
  // would load it into 0 before what was written through 1 had reached its storage.
  for (std::size_t p = 0; p < kPhysicalPages; ++p) {
    if (frameMap_[p] != wanted[p]) WriteBack(p);
  }
  for (std::size_t p = 0; p < kPhysicalPages; ++p) {
    if (frameMap_[p] != wanted[p]) {
      frameMap_[p] = wanted[p];
      Load(p);
    }
  }
  return true;
}

}  // namespace bf::platform
