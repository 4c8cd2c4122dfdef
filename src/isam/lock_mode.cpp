#include "isam/lock_mode.h"

#include "isam/engine.h"

namespace bf::isam {

bool SetUpLockMode(Engine& engine, std::uint8_t mode) {
  if (mode != kNoLocking) return false;
  engine.nodeSlots = 0;
  return true;
}

bool ShutDownLockMode(Engine& engine) {
  engine.nodeSlots = 0;
  return true;
}

}  // namespace bf::isam
