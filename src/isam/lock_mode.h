// The engine's lock mode: how nodes keep each other out of the shared
// files. Chosen once by EngineInit and shut down by EngineDone.
//
//   mode  meaning                       node slots N
//   0     no locking (single user)      0
//   1     NetWare shell physical locks  250
//   2     DOS byte-range locks          250
//
// Modes 1 and 2 join with the multi-node layer; until then only mode 0 can
// be set up, and opens with the network flag are refused.
#pragma once

#include <cstdint>

namespace bf::isam {

struct Engine;

inline constexpr std::uint8_t kNoLocking = 0;
inline constexpr std::uint8_t kNetWareLocking = 1;
inline constexpr std::uint8_t kDosLocking = 2;
inline constexpr std::uint16_t kNetworkNodeSlots = 250;

// Sets up mode: the node slots N and the lock primitives. False (no error
// code set, nothing changed) when the mode is unknown or cannot be used
// here: any mode but 0 until the multi-node layer is built.
bool SetUpLockMode(Engine& engine, std::uint8_t mode);

// Undoes SetUpLockMode. Always true.
bool ShutDownLockMode(Engine& engine);

}  // namespace bf::isam
