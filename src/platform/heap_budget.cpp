#include "platform/heap_budget.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bf::platform {
namespace {

// MemAvailable of /proc/meminfo in bytes; the free physical pages when the
// kernel does not say.
std::size_t MachineAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    std::size_t kilobytes = 0;
    if (fields >> key >> kilobytes && key == "MemAvailable:") return kilobytes * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : 0;
}

}  // namespace

std::size_t HeapBudget::Free() const {
  if (!limit_) return MachineAvailable();
  return used_ >= *limit_ ? 0 : *limit_ - used_;
}

}  // namespace bf::platform
