// Handing out and taking back record slots of the DataFile (k = 0) and
// pages of a key (k >= 1), through each file's free chain.
//
// A free chain runs from the header's head through the first 4 bytes of
// each released slot to -1. Since another program or a damaged disk may have
// written it, every step taken from it is checked before it is used: a slot
// handed out twice would make two records or pages share one place.
#pragma once

#include <cstdint>

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam {

// Hands out a record number (k = 0) or a page number of key k in n, and
// marks the header changed. From an empty chain: high-water + 1, and a page
// beyond the IndexFile's last group first gets a whole new group of zeros
// (DosZeroFill of S bytes; on failure the high-water mark is put back).
// From the chain: its head, after checking that the head lies in
// 1..high-water, that the free count is at least 1, and that the link read
// from the head slot is -1 or in 1..high-water, is not the head itself, and
// is -1 when this takes the last counted slot; any failed check
// gives 10170 and changes nothing. A slot whose position would not fit a
// 32-bit file offset fails with 10075 (the file cannot grow).
// lastFromFreeChain tells which way n was found.
bool AllocateSlot(Engine& engine, DataSet& ds, int k, std::int32_t& n);

// Puts record n (k = 0) or page n of key k on the free chain: writes the
// current head into the slot's first 4 bytes, then head := n and the free
// count grows by one; the header is marked changed. A slot outside
// 1..high-water, or already at the head of the chain (released twice), is
// refused with 10170 and nothing is written.
bool ReleaseSlot(Engine& engine, DataSet& ds, std::int32_t n, int k);

}  // namespace bf::isam
