// Two nodes on one board: two engines in one test process, each on a
// platform of its own (its own open files, so that the byte-range locks of
// one conflict with the other's as between two machines; its own fake clock
// and fault injector), both with drive C: on one temporary directory.
//
//   TwoNodesFixture: a.engine and b.engine, started in the lock mode asked
//   for; Create makes a data set; Open(a, "USERS") opens it with the
//   network flag.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "isam/create_data_set.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/fake_clock.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/heap_budget.h"
#include "platform/posix_file_system.h"
#include "platform/shutdown_chain.h"
#include "support/temp_drive.h"

namespace bf::isam::testing {

using Bytes = std::vector<std::uint8_t>;

struct Node {
  explicit Node(platform::Environment& environment);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The lock calls of this node since the last Reset of its fault injector.
  std::vector<platform::FaultInjectingFileSystem::LockCall> Locks() const { return files.LockCalls(); }
  // How many lock attempts (not unlocks) asked for the region.
  std::size_t Attempts(std::uint32_t offset, std::uint32_t length) const;

  platform::PosixFileSystem posix;
  platform::FaultInjectingFileSystem files{posix};
  platform::FakeClock clock;
  platform::BreakFlag breakFlag;
  platform::HeapBudget heap;
  platform::ExpandedMemory expandedMemory;
  platform::Console console;
  Engine engine;
  platform::ShutdownChain chain;
};

class TwoNodesFixture : public ::testing::Test {
 protected:
  TwoNodesFixture();

  // EngineInit(mode) on both nodes, expecting success.
  void Start(std::uint8_t mode);

  static std::string Dos(const std::string& name) { return "C:\\" + name; }
  // CreateDataSet of C:\NAME through node a.
  void Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys);
  // OpenDataSet of C:\NAME with the network flag, expecting success.
  DataSet* Open(Node& node, const std::string& name, bool journal = false);
  // The same expected to fail: its code.
  std::int16_t OpenFails(Node& node, const std::string& name, bool journal = false);

  std::optional<Bytes> File(const std::string& name) const;
  void WriteFile(const std::string& name, const Bytes& bytes) const;

  // A record of R bytes whose first bytes spell text.
  static Bytes Record(const DataSet& ds, const std::string& text);
  // Under the write lock: AddRecord and its key entries (key k gets text).
  RecordRef AddUnderWriteLock(Node& node, DataSet* ds, const std::string& text, const std::vector<int>& keys);
  // How many pages of key k of ds the node's cache holds.
  static std::size_t CachedPages(const Node& node, const DataSet* ds, int key);
  // Every entry of key k, in order.
  std::vector<std::pair<std::string, RecordRef>> Entries(Node& node, DataSet* ds, int key);

  // Holds the node slot bytes of C:\NAME.DIA, all but those in `free`,
  // through an open file of no node's (a third machine).
  void HoldNodeSlots(const std::string& name, const std::vector<std::uint16_t>& free = {});
  void LetNodeSlotGo(std::uint16_t slot);
  // Closes the file that holds them.
  void ReleaseSlotHolder();
  // The node's program ends without closing anything: its files close, and
  // with them the operating system frees every lock it held.
  static void Die(Node& node, DataSet* ds);

  test::TempDrive drive;
  Node a{drive.environment};
  Node b{drive.environment};

 private:
  platform::DosHandle holder_ = platform::kNoHandle;
};

}  // namespace bf::isam::testing
