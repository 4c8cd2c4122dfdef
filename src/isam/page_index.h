// The page cache's lookup table: (data set, key, page) to the cache slot
// that holds that page, so that a lookup costs the same with 8 buffers or
// with thousands. It only finds slots; which slot is reused is decided by the
// cache's ring alone.
//
// Open addressing with linear probing over a power-of-two table of at least
// twice the slot count, so it never fills; removal shifts later entries back
// (no tombstones), so lookups stay short however long the cache runs. The
// table is sized once and never allocates afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace bf::isam {

struct DataSet;

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

struct PageIdentity {
  const DataSet* owner = nullptr;
  std::uint16_t key = 0;
  std::int32_t page = 0;

  friend bool operator==(const PageIdentity&, const PageIdentity&) = default;
};

class PageIndex {
 public:
  // An empty table for up to slotCount entries.
  void Reset(std::size_t slotCount);

  // The slot holding the page, or kNoSlot.
  std::uint32_t Find(const PageIdentity& id) const;
  // Records that slot holds the page. REQUIRES: the page is not in the table.
  void Insert(const PageIdentity& id, std::uint32_t slot);
  // Forgets the page; nothing happens when it is not in the table.
  void Erase(const PageIdentity& id);

  std::size_t Size() const { return size_; }

 private:
  struct Entry {
    PageIdentity id;
    std::uint32_t slot = kNoSlot;  // kNoSlot: the entry is empty
  };

  std::size_t Home(const PageIdentity& id) const;

  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace bf::isam
