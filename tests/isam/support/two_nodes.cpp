/*
 * Runs two engines against the same files and wraps their calls in test expectations. A test calls
 * Start first, then Create, which works through node a, and opens the data set on either node.
 * File contents are read and written through the shared drive, past both engines, and the slot
 * holder also opens its file there, so its locks belong to neither node.
 */
#include "support/two_nodes.h"

#include <algorithm>

#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"
#include "platform/key_source.h"

namespace bf::isam::testing {

namespace {

// Runs while Node is still under construction: the members named here must stay declared before
// engine, or the engine would be given services that do not exist yet.
platform::Platform ServicesOf(Node& node, platform::Environment& environment) {
  return {node.files, node.clock, node.console, environment, node.heap, node.breakFlag, node.expandedMemory};
}

}  // namespace

Node::Node(platform::Environment& environment)
    : posix(environment),
      console(nullptr, std::make_unique<platform::SettableKeySource>()),
      engine(ServicesOf(*this, environment)) {
  clock.WatchBreakFlag(breakFlag);
  EngineStartUp(engine, chain);
}

// A test that stops half-way can leave its engine started, so it is forced down here while the
// node's file systems still exist.
Node::~Node() {
  if (EngineStarted(engine)) EngineForceDone(engine);
}

std::size_t Node::Attempts(std::uint32_t offset, std::uint32_t length) const {
  const auto& calls = files.LockCalls();
  return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
    // Offset and length must both match exactly; a lock on a wider range that covers the region is
    // not counted.
    return !call.unlock && call.offset == offset && call.length == length;
  }));
}

TwoNodesFixture::TwoNodesFixture() = default;

void TwoNodesFixture::Start(std::uint8_t mode) {
  for (Node* node : {&a, &b}) {
    ASSERT_EQ(EngineInit(node->engine, mode, kMinimalCache, 0), 8u) << "code " << node->engine.error.code;
  }
}

void TwoNodesFixture::Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys) {
  ASSERT_TRUE(CreateDataSet(a.engine, Dos(name), recordLength, keys)) << "code " << a.engine.error.code;
}

DataSet* TwoNodesFixture::Open(Node& node, const std::string& name, bool journal) {
  DataSet* ds = nullptr;
  EXPECT_TRUE(OpenDataSet(node.engine, ds, Dos(name), {.journal = journal, .network = true}))
      << "code " << node.engine.error.code;
  return ds;
}

std::int16_t TwoNodesFixture::OpenFails(Node& node, const std::string& name, bool journal) {
  DataSet* ds = nullptr;
  EXPECT_FALSE(OpenDataSet(node.engine, ds, Dos(name), {.journal = journal, .network = true}));
  EXPECT_EQ(ds, nullptr);
  return node.engine.error.code;
}

std::optional<Bytes> TwoNodesFixture::File(const std::string& name) const {
  const std::optional<std::string> text = drive.dir.ReadFile(name);
  // Keeps a file that could not be read apart from an empty one, which gives an empty Bytes.
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

void TwoNodesFixture::WriteFile(const std::string& name, const Bytes& bytes) const {
  drive.dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

Bytes TwoNodesFixture::Record(const DataSet& ds, const std::string& text) {
  Bytes record(static_cast<std::size_t>(RecordLength(ds)), 0);
  // Short text is padded with zeros and long text cut: at R = 64, 6 characters leave 58 zero
  // bytes, and of 70 the first 64 are kept.
  std::copy_n(text.begin(), std::min(text.size(), record.size()), record.begin());
  return record;
}

RecordRef TwoNodesFixture::AddUnderWriteLock(Node& node, DataSet* ds, const std::string& text,
                                             const std::vector<int>& keys) {
  Engine& e = node.engine;
  // These checks do not stop the function, so Unlock is still reached after a failed add and the
  // other node is not shut out by a lock left behind.
  EXPECT_TRUE(LockWrite(e, ds)) << "code " << e.error.code;
  RecordRef n = 0;
  EXPECT_TRUE(AddRecord(e, ds, n, Record(*ds, text))) << "code " << e.error.code;
  for (const int k : keys) {
    EXPECT_TRUE(AddKey(e, ds, k, n, KeyString::From(text).View())) << "code " << e.error.code;
  }
  EXPECT_TRUE(Unlock(e, ds)) << "code " << e.error.code;
  return n;
}

std::size_t TwoNodesFixture::CachedPages(const Node& node, const DataSet* ds, int key) {
  const auto& slots = node.engine.pageCache.slots;
  return static_cast<std::size_t>(
      std::count_if(slots.begin(), slots.end(), [&](const CacheSlot& s) { return s.owner == ds && s.key == key; }));
}

std::vector<std::pair<std::string, RecordRef>> TwoNodesFixture::Entries(Node& node, DataSet* ds, int key) {
  std::vector<std::pair<std::string, RecordRef>> entries;
  Engine& e = node.engine;
  // A failed reset gives an empty list without failing the test, so an empty result alone does not
  // prove that the key has no entries.
  if (!ResetCursor(e, ds, key)) return entries;
  RecordRef n = 0;
  KeyString s;
  while (NextKey(e, ds, key, n, s)) entries.emplace_back(std::string(s.View().begin(), s.View().end()), n);
  // NextKey returns false at the end and on an error alike; the code tells a complete list from
  // one cut short.
  EXPECT_EQ(e.error.code, code::kEndOfIndex);
  return entries;
}

void TwoNodesFixture::HoldNodeSlots(const std::string& name, const std::vector<std::uint16_t>& free) {
  // Lets go of an earlier holder first, so that its locks cannot collide with the new ones and its
  // handle is not lost.
  ReleaseSlotHolder();
  // Opened with deny-none sharing, so that the nodes can still open the same file and meet only
  // the byte locks.
  const auto opened = drive.files.Open(Dos(name + ".DIA"), platform::kAccessReadWrite | platform::kShareDenyNone);
  ASSERT_TRUE(opened.ok());
  holder_ = opened.value;
  for (std::uint16_t s = 1; s <= kNetworkNodeSlots; ++s) {
    if (std::find(free.begin(), free.end(), s) != free.end()) continue;
    // Slot numbers run downwards in the file: slot 1 is the byte just below kNodeSlotBase, slot 2
    // the one before it.
    ASSERT_TRUE(drive.files.LockRange(holder_, kNodeSlotBase - s, 1).ok()) << "slot " << s;
  }
}

void TwoNodesFixture::ReleaseSlotHolder() {
  if (holder_ != platform::kNoHandle) drive.files.Close(holder_);
  // Clearing the handle makes a second call harmless, and HoldNodeSlots relies on that when
  // nothing is held yet.
  holder_ = platform::kNoHandle;
}

void TwoNodesFixture::LetNodeSlotGo(std::uint16_t slot) {
  // Frees one byte and keeps the file open, so the other slots stay held.
  ASSERT_TRUE(drive.files.UnlockRange(holder_, kNodeSlotBase - slot, 1).ok());
}

void TwoNodesFixture::Die(Node& node, DataSet* ds) {
  for (EngineFile* f : {&ds->diaFile, &ds->dataFile, &ds->indexFile}) {
    // Closes beneath the fault injector and without telling the engine, whose EngineFile entries
    // are left untouched.
    if (f->isOpen()) node.posix.Close(f->handle);
  }
}

}  // namespace bf::isam::testing
