/*
 * Gives a test an engine on its own test platform, driven through the public calls by data set
 * name and handle. The constructor runs only the module start-up; Start then gives the engine its
 * buffers, and UseExpandedMemory has to come before Start if some are to lie in expanded memory.
 * The file methods go straight to the host drive, so they show what has been written there, not
 * what the engine still holds in memory.
 */
#include "support/engine_fixture.h"

#include <algorithm>

#include "isam/engine_lifecycle.h"

namespace bf::isam::testing {

EngineFixture::EngineFixture() : engine_(platform_.Services()) { EngineStartUp(engine_, chain_); }

EngineFixture::~EngineFixture() {
  // A test may have shut the engine down itself or never called Start, so only a started engine is
  // shut down here, while the members it uses are still alive.
  if (EngineStarted(engine_)) EngineForceDone(engine_);
}

void EngineFixture::Start(std::uint16_t emsBuffers) {
  // The expected result packs the expanded-memory buffers into the high 16 bits and the heap
  // buffers, which fill the total up to 8, into the low ones: 3 gives 3 << 16 | 5 = 0x30005, and
  // 12 gives 0xC0000.
  const std::uint32_t heapBuffers = emsBuffers < 8 ? 8u - emsBuffers : 0u;
  ASSERT_EQ(EngineInit(engine_, 0, kMinimalCache, emsBuffers), std::uint32_t{emsBuffers} << 16 | heapBuffers)
      << "code " << error().code;
  ASSERT_TRUE(error().ok);
}

void EngineFixture::UseExpandedMemory(std::size_t buffers, std::uint16_t callerPages) {
  ems_ = std::make_unique<TestEmsHeap>(platform_.expandedMemory, platform_.console, buffers, callerPages);
  engine_.emsHeap = &ems_->heap();
}

std::optional<Bytes> EngineFixture::File(const std::string& name) const {
  const std::optional<std::string> text = platform_.drive.dir.ReadFile(name);
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

void EngineFixture::WriteFile(const std::string& name, const Bytes& bytes) const {
  platform_.drive.dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

void EngineFixture::Patch(const std::string& name, std::size_t offset, const Bytes& bytes) const {
  std::optional<Bytes> file = File(name);
  ASSERT_TRUE(file.has_value()) << name;
  if (file->size() < offset + bytes.size()) file->resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file->begin() + static_cast<std::ptrdiff_t>(offset));
  WriteFile(name, *file);
}

void EngineFixture::Create(const std::string& name, std::int32_t recordLength, std::vector<KeySpec> keys) {
  ASSERT_TRUE(CreateDataSet(engine_, Dos(name), recordLength, keys)) << "code " << error().code;
}

DataSet* EngineFixture::Open(const std::string& name, const OpenOptions& options) {
  DataSet* ds = nullptr;
  EXPECT_TRUE(OpenDataSet(engine_, ds, Dos(name), options)) << "code " << error().code;
  EXPECT_NE(ds, nullptr);
  return ds;
}

std::int16_t EngineFixture::OpenFails(const std::string& name, const OpenOptions& options) {
  DataSet sentinel;
  // The handle starts at a real object because a null start would hide a failed open that sets it
  // to null.
  DataSet* ds = &sentinel;
  EXPECT_FALSE(OpenDataSet(engine_, ds, Dos(name), options));
  EXPECT_EQ(ds, &sentinel) << "a failed open changed the handle";
  return error().code;
}

Bytes EngineFixture::Record(std::int32_t length, const std::string& text) {
  Bytes record(static_cast<std::size_t>(length), 0);
  // Longer text is cut to the record: length 4 and "abcdef" give "abcd".
  std::copy_n(text.begin(), std::min(text.size(), record.size()), record.begin());
  return record;
}

RecordRef EngineFixture::Add(DataSet* ds, const std::string& text) {
  RecordRef n = 0;
  EXPECT_TRUE(AddRecord(engine_, ds, n, Record(RecordLength(*ds), text))) << "code " << error().code;
  return n;
}

void EngineFixture::AddEntry(DataSet* ds, int key, RecordRef ref, const std::string& text) {
  EXPECT_TRUE(AddKey(engine_, ds, key, ref, KeyString::From(text).View())) << text << ": code " << error().code;
}

std::vector<std::pair<std::string, RecordRef>> EngineFixture::Entries(DataSet* ds, int key) {
  std::vector<std::pair<std::string, RecordRef>> entries;
  EXPECT_TRUE(ResetCursor(engine_, ds, key));
  RecordRef ref = 0;
  KeyString text;
  while (NextKey(engine_, ds, key, ref, text)) entries.emplace_back(std::string(text.Text()), ref);
  EXPECT_EQ(error().code, code::kEndOfIndex);
  return entries;
}

std::uint8_t EngineFixture::UpdateByte(const std::string& name) const {
  const std::optional<Bytes> file = File(name + ".DAT");
  EXPECT_TRUE(file && file->size() > 20) << name;
  // 0xFF is returned for a file that is missing or shorter than 21 bytes, along with the failure
  // recorded above.
  return file && file->size() > 20 ? (*file)[20] : 0xFF;
}

}  // namespace bf::isam::testing
