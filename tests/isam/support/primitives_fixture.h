// A real POSIX file system in a fresh temporary directory (drive C:), behind
// a fault injector, with a fake clock and a heap budget: the platform an
// Engine under test runs on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "isam/engine.h"
#include "platform/console.h"
#include "platform/fake_clock.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/fixed_environment.h"
#include "platform/posix_file_system.h"

namespace bf::isam::testing {

class PrimitivesFixture : public ::testing::Test {
 protected:
  PrimitivesFixture() {
    root_ = MakeTempDirectory();
    environment_.Set("BRAMBLEFISH_DRIVE_C", root_.string());
  }
  ~PrimitivesFixture() override {
    engine_.reset();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  Engine& engine() { return *engine_; }
  EngineError& error() { return engine_->error; }
  platform::FaultInjectingFileSystem& faults() { return faults_; }
  platform::FakeClock& clock() { return clock_; }
  platform::HeapBudget& heap() { return heap_; }
  platform::BreakFlag& breakFlag() { return breakFlag_; }

  // The host path of a file named in the temporary directory.
  std::filesystem::path HostPath(const std::string& name) const { return root_ / name; }

  void WriteHostFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> ReadHostFile(const std::string& name) const;

 private:
  static std::filesystem::path MakeTempDirectory();

  std::filesystem::path root_;
  platform::FixedEnvironment environment_;
  platform::PosixFileSystem posix_{environment_};
  platform::FaultInjectingFileSystem faults_{posix_};
  platform::FakeClock clock_;
  platform::Console console_;
  platform::HeapBudget heap_;
  platform::BreakFlag breakFlag_;
  platform::Platform platform_{faults_, clock_, console_, environment_, heap_, breakFlag_};
  std::unique_ptr<Engine> engine_ = std::make_unique<Engine>(platform_);
};

}  // namespace bf::isam::testing
