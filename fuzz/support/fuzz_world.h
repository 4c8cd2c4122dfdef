// What every fuzz target runs its inputs in: the test platform (drive C: on
// a temporary directory), an engine started on it, and the means to cut an
// input into the files it stands for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "isam/engine.h"
#include "platform/bytes.h"
#include "platform/shutdown_chain.h"
#include "support/test_platform.h"

namespace bf::fuzz {

// An input as several byte strings: every part but the last is a 32-bit
// little-endian length and that many bytes (as many as are left when the
// length says more); the last part is whatever remains.
class InputParts {
 public:
  explicit InputParts(ConstBytes input) : rest_(input) {}
  ConstBytes Next();
  ConstBytes Rest() const { return rest_; }

 private:
  ConstBytes rest_;
};

// The input InputParts cuts into these parts (for the seed files).
std::vector<std::uint8_t> JoinParts(std::span<const ConstBytes> parts);

std::string_view AsText(ConstBytes bytes);
ConstBytes AsBytes(std::string_view text);

class FuzzWorld {
 public:
  FuzzWorld();
  FuzzWorld(const FuzzWorld&) = delete;
  FuzzWorld& operator=(const FuzzWorld&) = delete;

  // Writes (replaces) a host file of drive C:, relative "/"-separated path.
  void WriteFile(std::string_view relative, ConstBytes bytes) const;
  std::vector<std::uint8_t> ReadFile(std::string_view relative) const;

  // EngineInit with the minimal cache; false when it fails.
  bool StartEngine();
  // EngineDone, and EngineForceDone when that fails: the engine is stopped
  // afterwards whatever the input did to the data sets.
  void StopEngine();

  test::TestPlatform platform;
  isam::Engine engine{platform.Services()};
  platform::ShutdownChain chain;
};

// The world of this process, made at the first call. libFuzzer hands its
// callback nothing but the input, so the world has to outlive the calls.
FuzzWorld& World();

// A property every input must keep: reports what broke and aborts, so that
// libFuzzer keeps the input as a finding.
void Require(bool holds, const char* what);

}  // namespace bf::fuzz
