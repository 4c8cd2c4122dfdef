// The whole test platform (drive C: in a temporary directory, the real file
// system behind a fault injector, a fake clock, a heap budget) and an Engine
// on it, for the tests of the engine's bottom layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "isam/engine.h"
#include "support/test_platform.h"

namespace bf::isam::testing {

class PrimitivesFixture : public ::testing::Test {
 protected:
  Engine& engine() { return *engine_; }
  EngineError& error() { return engine_->error; }
  platform::FaultInjectingFileSystem& faults() { return test_.files; }
  platform::FakeClock& clock() { return test_.clock; }
  platform::HeapBudget& heap() { return test_.heap; }
  platform::BreakFlag& breakFlag() { return test_.breakFlag; }

  // The host path of a file in the root of drive C:.
  std::filesystem::path HostPath(const std::string& name) const { return test_.HostPath(name); }

  void WriteHostFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    test_.drive.dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::uint8_t> ReadHostFile(const std::string& name) const {
    const std::optional<std::string> bytes = test_.drive.dir.ReadFile(name);
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
  }

 private:
  test::TestPlatform test_;
  std::unique_ptr<Engine> engine_ = std::make_unique<Engine>(test_.Services());
};

}  // namespace bf::isam::testing
