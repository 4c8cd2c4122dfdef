// A lock-wait reporter that keeps what the lock-retry policy told it, in
// order: "retry N", "over", "gave up".
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/lock_wait_reporter.h"

namespace bf::host::testing {

class LockWaitRecord final : public LockWaitReporter {
 public:
  void Retrying(std::uint8_t count) override { events.push_back("retry " + std::to_string(count)); }
  void WaitOver() override { events.push_back("over"); }
  void GaveUp() override { events.push_back("gave up"); }

  bool GaveUpAtAll() const { return std::ranges::find(events, "gave up") != events.end(); }

  std::vector<std::string> events;
};

}  // namespace bf::host::testing
