#include "isam/page_index.h"

#include <bit>

namespace bf::isam {

void PageIndex::Reset(std::size_t slotCount) {
  const std::size_t capacity = std::bit_ceil(slotCount * 2 < 16 ? std::size_t{16} : slotCount * 2);
  // An erase leaves no mark behind: a table of that size holding nothing
  // is empty in every entry already.
  if (size_ == 0 && entries_.size() == capacity) return;
  entries_.assign(capacity, Entry{});
  mask_ = capacity - 1;
  size_ = 0;
}

std::size_t PageIndex::Home(const PageIdentity& id) const {
  // A multiplicative mix of the three parts; the high bits are the best mixed.
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(id.owner);
  h ^= (static_cast<std::uint64_t>(id.key) << 32) ^ static_cast<std::uint32_t>(id.page);
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h) & mask_;
}

std::uint32_t PageIndex::Find(const PageIdentity& id) const {
  if (entries_.empty()) return kNoSlot;
  for (std::size_t i = Home(id);; i = (i + 1) & mask_) {
    const Entry& e = entries_[i];
    if (e.slot == kNoSlot) return kNoSlot;
    if (e.id == id) return e.slot;
  }
}

void PageIndex::Insert(const PageIdentity& id, std::uint32_t slot) {
  std::size_t i = Home(id);
  while (entries_[i].slot != kNoSlot) i = (i + 1) & mask_;
  entries_[i] = {id, slot};
  ++size_;
}

void PageIndex::Erase(const PageIdentity& id) {
  if (entries_.empty()) return;
  std::size_t hole = Home(id);
  while (true) {
    if (entries_[hole].slot == kNoSlot) return;
    if (entries_[hole].id == id) break;
    hole = (hole + 1) & mask_;
  }
  // Shift back every later entry of the run that may sit in the hole
  // (its home is not cyclically inside (hole, i]).
  for (std::size_t i = (hole + 1) & mask_; entries_[i].slot != kNoSlot; i = (i + 1) & mask_) {
    const std::size_t home = Home(entries_[i].id);
    const bool homeInside = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (!homeInside) {
      entries_[hole] = entries_[i];
      hole = i;
    }
  }
  entries_[hole] = Entry{};
  --size_;
}

}  // namespace bf::isam
