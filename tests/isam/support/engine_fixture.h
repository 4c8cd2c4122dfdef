// A started engine (module start-up, EngineInit with the minimal cache) on
// the test platform, with its shutdown chain; and the means to make data
// sets through it, open them by name and look at their files on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "isam/create_data_set.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "platform/file_system.h"
#include "platform/shutdown_chain.h"
#include "support/test_ems_heap.h"
#include "support/test_platform.h"

namespace bf::isam::testing {

using Bytes = std::vector<std::uint8_t>;

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture();
  ~EngineFixture() override;

  Engine& engine() { return engine_; }
  EngineError& error() { return engine_.error; }
  platform::FaultInjectingFileSystem& faults() { return platform_.files; }
  platform::HeapBudget& heap() { return platform_.heap; }
  platform::ShutdownChain& chain() { return chain_; }
  test::TestPlatform& testPlatform() { return platform_; }

  // EngineInit(0, minimal cache, emsBuffers), expecting 8 buffers (or more
  // in expanded memory), emsBuffers of them in expanded memory.
  void Start(std::uint16_t emsBuffers = 0);
  // An expanded-memory heap for the engine, with room for `buffers` page
  // buffers (and a handle of callerPages pages of the caller's own).
  void UseExpandedMemory(std::size_t buffers, std::uint16_t callerPages = 0);
  ems::EmsHeap& emsHeap() { return ems_->heap(); }
  std::uint16_t callerEmsHandle() const { return ems_->callerHandle(); }

  // "C:\" + name.
  static std::string Dos(const std::string& name) { return "C:\\" + name; }
  // The host file "NAME" on drive C: (relative, "/"-separated).
  std::optional<Bytes> File(const std::string& name) const;
  void WriteFile(const std::string& name, const Bytes& bytes) const;
  bool Exists(const std::string& name) const { return platform_.drive.dir.Exists(name); }
  // Writes bytes at offset of an existing file.
  void Patch(const std::string& name, std::size_t offset, const Bytes& bytes) const;

  // CreateDataSet of C:\NAME (NAME.DAT, NAME.IX, NAME.DIA).
  void Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys);
  // OpenDataSet of C:\NAME, expecting success.
  DataSet* Open(const std::string& name, const OpenOptions& options = {});
  // OpenDataSet of C:\NAME expected to fail: its code (the handle is checked
  // to stay as it was).
  std::int16_t OpenFails(const std::string& name, const OpenOptions& options = {});

  // A record of R bytes whose first bytes spell text.
  static Bytes Record(std::int32_t length, const std::string& text);
  // AddRecord of Record(R, text), expecting success: its number.
  RecordRef Add(DataSet* ds, const std::string& text);
  // AddKey, expecting success.
  void AddEntry(DataSet* ds, int key, RecordRef ref, const std::string& text);
  // Every entry of key k in order, through ResetCursor and NextKey.
  std::vector<std::pair<std::string, RecordRef>> Entries(DataSet* ds, int key);

  // The update-in-progress byte of NAME.DAT on disk.
  std::uint8_t UpdateByte(const std::string& name) const;

 private:
  test::TestPlatform platform_;
  std::unique_ptr<TestEmsHeap> ems_;  // outlives the engine, whose cache may live in it
  Engine engine_;
  platform::ShutdownChain chain_;
};

}  // namespace bf::isam::testing
