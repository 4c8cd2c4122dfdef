// A FileSystem that forwards every call to another and throws from a chosen
// write: a run-time failure in the middle of a change, as the program's
// fatal-exit path sees it.
#pragma once

#include <cstdint>
#include <exception>

#include "support/forwarding_file_system.h"

namespace bf::isam::testing {

struct RunTimeFailure : std::exception {
  const char* what() const noexcept override { return "run-time failure in a write"; }
};

class ThrowingFileSystem final : public test::ForwardingFileSystem {
 public:
  using test::ForwardingFileSystem::ForwardingFileSystem;

  // The n-th write from now throws RunTimeFailure before reaching the file
  // (n = 0: none).
  void ThrowAtWrite(std::uint32_t n) { remaining_ = n; }

  platform::DosResult<std::uint16_t> Write(platform::DosHandle handle, std::span<const std::uint8_t> from) override {
    if (remaining_ != 0 && --remaining_ == 0) throw RunTimeFailure();
    return ForwardingFileSystem::Write(handle, from);
  }

 private:
  std::uint32_t remaining_ = 0;
};

}  // namespace bf::isam::testing
