// The change mask: which files of a data set another node changed. Bit b is
// bit (b mod 8) of byte (b div 8); bit 0 stands for the DataFile header, bit
// k (1..K) for key k (its header and pages), bit K + 1 for "something to
// apply". The first e bytes are what a slot record stores; a record whose
// bit K + 1 is clear means nothing changed since its owner last looked,
// whatever its other bits say. Bits above K + 1 are never looked at.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace bf::isam {

struct Engine;
struct DataSet;

inline constexpr std::size_t kChangeMaskBytes = 32;
using ChangeMask = std::array<std::uint8_t, kChangeMaskBytes>;

inline bool HasBit(const ChangeMask& mask, int bit) {
  return (mask[static_cast<std::size_t>(bit / 8)] >> (bit % 8) & 1) != 0;
}
inline void SetBit(ChangeMask& mask, int bit) {
  mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
}
inline ChangeMask AllFilesChanged() {
  ChangeMask mask;
  mask.fill(0xFF);
  return mask;
}
// A mask holding a slot record's bytes, the rest clear.
ChangeMask MaskOfSlotRecord(std::span<const std::uint8_t> record);
// Whether bits 0..K+1 are all set.
bool NamesEveryFile(const ChangeMask& mask, int keyCount);

// The mask a writer announces when its write lock ends: all ones once
// publishAll was set (which it clears); nothing when ds was not modified;
// otherwise bit K + 1 and the bit of every file whose header changed or was
// written since the lock was taken.
ChangeMask PublicationMask(DataSet& ds);

// Applies the mask addressed to this node: nothing when bit K + 1 is clear.
// Otherwise this node's own slot record is cleared in the file (unless ds is
// read-only), and every file the mask names has its header read again (a
// header that no longer fits the data set fails with 10060 for another key
// count, 10010 otherwise, and is not taken); a key's cursor is then no
// longer valid, its pages are dropped from the cache without writing and the
// highest page is raised to its high-water mark. A failure sets reloadAll,
// so that the next synchronisation reloads every file.
// REQUIRES: ds has a node state.
bool ApplyChangeMask(Engine& engine, DataSet& ds, const ChangeMask& mask);

}  // namespace bf::isam
