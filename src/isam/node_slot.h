// Node slots: each node that opens a data set for sharing holds one of the
// N slot bytes at 7FFFFFFFh - s of its .DIA file from the open to the
// close; s is the slot record addressed to it in the slot area. The lock
// belongs to the open file, so a node that dies without closing frees its
// slot with its files.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace bf::isam {

struct Engine;
struct DataSet;

// Takes a free slot of the .DIA file `dia` into slot: starting at a slot
// picked at random (the generator seeded from the clock), each slot is
// tried once, one attempt each, going down and wrapping from 1 to N.
// 10306 when every slot is held (or N is 0: no lock mode); slot unchanged.
bool TakeNodeSlot(Engine& engine, platform::DosHandle dia, std::uint16_t& slot);

// Gives the node slot of ds back (slot 0: none was taken). False when the
// unlock failed (the caller names it).
bool ReleaseNodeSlot(Engine& engine, DataSet& ds);

}  // namespace bf::isam
