#include "varrec/long_record.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::varrec {
namespace {

namespace code = isam::code;
using isam::DataSet;
using isam::Engine;

constexpr std::uint8_t kContinuationMark = 1;

// Where the fields of a chain's records lie, for record length R.
struct ChainLayout {
  std::size_t recordLength;  // R

  std::size_t HeadCapacity() const { return recordLength - 6; }
  std::size_t ContinuationCapacity() const { return recordLength - 7; }
  std::size_t LengthAt() const { return recordLength - 6; }
  std::size_t NextAt() const { return recordLength - 4; }

  // The most continuation records a chain of a 65535-byte record needs:
  // a longer chain is damaged (or loops).
  std::size_t MaxContinuations() const {
    if (kMaxLongRecordLength <= HeadCapacity()) return 0;
    const std::size_t rest = kMaxLongRecordLength - HeadCapacity();
    return (rest + ContinuationCapacity() - 1) / ContinuationCapacity();
  }
};

// The smallest record that holds a continuation byte, one data byte and the
// two fields; the largest one DOS call can move.
constexpr std::int32_t kMinChainRecordLength = 8;
constexpr std::int32_t kMaxChainRecordLength = 65535;

// What every operation starts with: the engine's checks of the handle, the
// layout of its records and the transfer buffer.
struct Operation {
  Engine& engine;
  DataSet* ds;
  ChainLayout layout;
  Bytes buffer;
  bool networked;
};

// Runs the checks every engine operation makes on ds (10455, 10445) before
// anything of ds is read, then takes the record length and the transfer
// buffer (10010, 10040). nullopt, with the code set, on failure.
std::optional<Operation> BeginLongRecordOperation(LongRecordStore& store, DataSet* ds) {
  Engine& engine = store.engine();
  const bool networked = isam::IsNetworked(engine, ds);
  if (!engine.error.ok) return std::nullopt;
  const std::int32_t recordLength = isam::RecordLength(*ds);
  if (recordLength < kMinChainRecordLength || recordLength > kMaxChainRecordLength) {
    engine.error.Fail(code::kRebuildIndex);
    return std::nullopt;
  }
  const Bytes buffer = store.TransferBuffer(static_cast<std::uint16_t>(recordLength));
  if (buffer.empty()) {
    engine.error.Fail(code::kNoTransferBuffer);
    return std::nullopt;
  }
  return Operation{engine, ds, ChainLayout{static_cast<std::size_t>(recordLength)}, buffer, networked};
}

// Fills the transfer buffer with one record of a chain: the piece of data,
// its length and the next pointer; every other byte 0, so that nothing of
// an earlier record is carried into this one.
void BuildChainRecord(const Operation& op, bool head, ConstBytes piece, RecordRef next) {
  std::ranges::fill(op.buffer, std::uint8_t{0});
  std::size_t dataAt = 0;
  if (!head) {
    op.buffer[0] = kContinuationMark;
    dataAt = 1;
  }
  std::ranges::copy(piece, op.buffer.begin() + static_cast<std::ptrdiff_t>(dataAt));
  StoreU16(op.buffer, op.layout.LengthAt(), static_cast<std::uint16_t>(piece.size()));
  StoreI32(op.buffer, op.layout.NextAt(), next);
}

// Adds the continuation records of rest (not empty), from the last piece to
// the first, so that each is written once, already knowing its successor.
// first := the record of the first piece.
bool WriteContinuationChain(const Operation& op, ConstBytes rest, RecordRef& first) {
  const std::size_t pieceSize = op.layout.ContinuationCapacity();
  const std::size_t pieces = (rest.size() + pieceSize - 1) / pieceSize;
  RecordRef next = 0;
  for (std::size_t i = pieces; i-- > 0;) {
    const std::size_t at = i * pieceSize;
    BuildChainRecord(op, false, rest.subspan(at, std::min(pieceSize, rest.size() - at)), next);
    if (!isam::AddRecord(op.engine, op.ds, next, op.buffer)) return false;
  }
  first = next;
  return true;
}

// The data part of the head record (the first R-6 bytes) and what follows.
ConstBytes HeadPart(const Operation& op, ConstBytes data) {
  return data.first(std::min(data.size(), op.layout.HeadCapacity()));
}
ConstBytes ContinuationPart(const Operation& op, ConstBytes data) { return data.subspan(HeadPart(op, data).size()); }

// A chain as read from disk, one record at a time into the transfer buffer,
// every step checked before it is taken (see long_record.h).
class ChainWalk {
 public:
  ChainWalk(const Operation& op, RecordRef head) : op_(op), current_(head), highWater_(op.ds->Key(0).highWater) {}

  // Reads the next record of the chain; its data (the length field cut to
  // what the record holds) into data. False at the end of the chain (ok
  // unchanged) or on failure (the code set).
  bool Next(ConstBytes& data) {
    const bool head = visited_.empty();
    if (!head && current_ == 0) return false;
    if (!CheckStep(head)) return false;
    if (!isam::GetRecord(op_.engine, op_.ds, current_, op_.buffer, true)) return false;
    if (!head && !CheckContinuation()) return false;
    const std::size_t capacity = head ? op_.layout.HeadCapacity() : op_.layout.ContinuationCapacity();
    const std::size_t length = std::min<std::size_t>(LoadU16(op_.buffer, op_.layout.LengthAt()), capacity);
    data = ConstBytes(op_.buffer).subspan(head ? 0 : 1, length);
    visited_.insert(current_);
    current_ = LoadI32(op_.buffer, op_.layout.NextAt());
    return true;
  }

  // The record Next read last.
  RecordRef Last() const { return last_; }

 private:
  bool InRange(RecordRef n) const { return n >= 1 && n <= highWater_; }

  bool CheckStep(bool head) {
    if (head) {
      if (!InRange(current_)) return Fail(code::kRecordOutOfRange);
    } else if (!InRange(current_) || visited_.contains(current_) || visited_.size() > op_.layout.MaxContinuations()) {
      return Fail(code::kFreeChainCorrupt);
    }
    last_ = current_;
    return true;
  }

  bool CheckContinuation() {
    if (op_.buffer[0] != kContinuationMark || LoadU16(op_.buffer, op_.layout.LengthAt()) == 0) {
      return Fail(code::kFreeChainCorrupt);
    }
    return true;
  }

  bool Fail(std::int16_t c) {
    op_.engine.error.Fail(c);
    return false;
  }

  const Operation& op_;
  RecordRef current_;
  RecordRef last_ = 0;
  const std::int32_t highWater_;
  std::unordered_set<RecordRef> visited_;
};

// Walks the whole chain from head and lists its records, head first. False
// (with the code) when a step fails: nothing has been changed.
bool CollectChain(const Operation& op, RecordRef head, std::vector<RecordRef>& chain) {
  ChainWalk walk(op, head);
  ConstBytes data;
  while (walk.Next(data)) chain.push_back(walk.Last());
  return op.engine.error.ok;
}

bool DeleteRecords(const Operation& op, std::span<const RecordRef> records) {
  for (const RecordRef r : records) {
    if (!isam::DeleteRecord(op.engine, op.ds, r)) return false;
  }
  return true;
}

bool RefuseTooLong(Engine& engine, ConstBytes data) {
  if (data.size() <= kMaxLongRecordLength) return false;
  engine.error.Fail(code::kFreeChainCorrupt);
  return true;
}

// Copies the chain from recNo into data until the chain ends or data is
// full; the count copied.
std::uint16_t CopyChain(const Operation& op, RecordRef recNo, Bytes data) {
  const std::size_t capacity = std::min(data.size(), kMaxLongRecordLength);
  std::size_t copied = 0;
  ChainWalk walk(op, recNo);
  ConstBytes piece;
  while (walk.Next(piece)) {
    const std::size_t n = std::min(piece.size(), capacity - copied);
    std::ranges::copy(piece.first(n), data.begin() + static_cast<std::ptrdiff_t>(copied));
    copied += n;
    if (copied == capacity) break;
  }
  return static_cast<std::uint16_t>(copied);
}

// Whether the read must take the read lock itself: a networked data set on
// which this node holds no lock that covers recNo.
bool NeedsReadLock(const Operation& op, RecordRef recNo) {
  if (!op.networked) return false;
  return !isam::HoldsReadLock(op.engine, op.ds) && !isam::HoldsWriteLock(op.engine, op.ds) &&
         !isam::IsRecordLocked(op.engine, op.ds, recNo);
}

}  // namespace

Bytes LongRecordStore::TransferBuffer(std::uint16_t size) {
  if (buffer_.bytes().size() < size) {
    isam::FreeMem(buffer_);
    if (!isam::TryGetMem(engine_.platform.heap, size, buffer_)) return {};
  }
  return buffer_.bytes().first(size);
}

bool AddLongRecord(LongRecordStore& store, DataSet* ds, RecordRef& recNo, ConstBytes data) {
  const std::optional<Operation> op = BeginLongRecordOperation(store, ds);
  if (!op || RefuseTooLong(op->engine, data)) return false;
  RecordRef next = 0;
  const ConstBytes rest = ContinuationPart(*op, data);
  if (!rest.empty() && !WriteContinuationChain(*op, rest, next)) return false;
  BuildChainRecord(*op, true, HeadPart(*op, data), next);
  RecordRef head = 0;
  if (!isam::AddRecord(op->engine, ds, head, op->buffer)) return false;
  recNo = head;
  return true;
}

std::uint16_t ReadLongRecord(LongRecordStore& store, DataSet* ds, RecordRef recNo, Bytes data) {
  const std::optional<Operation> op = BeginLongRecordOperation(store, ds);
  if (!op) return 0;
  const bool lockedHere = NeedsReadLock(*op, recNo);
  if (lockedHere && !isam::LockRead(op->engine, ds)) return 0;
  const std::uint16_t copied = CopyChain(*op, recNo, data);
  if (lockedHere) {
    const isam::EngineError walk = op->engine.error;
    if (isam::Unlock(op->engine, ds)) op->engine.error = walk;
  }
  return copied;
}

std::uint16_t ReadLongRecordDefaultCapacity(LongRecordStore& store, DataSet* ds, RecordRef recNo,
                                            std::vector<std::uint8_t>& data) {
  data.assign(kDefaultReadCapacity, 0);
  const std::uint16_t copied = ReadLongRecord(store, ds, recNo, Bytes(data));
  data.resize(copied);
  return copied;
}

bool UpdateLongRecord(LongRecordStore& store, DataSet* ds, RecordRef recNo, ConstBytes data) {
  const std::optional<Operation> op = BeginLongRecordOperation(store, ds);
  if (!op || RefuseTooLong(op->engine, data)) return false;
  std::vector<RecordRef> oldChain;
  if (!CollectChain(*op, recNo, oldChain)) return false;
  RecordRef next = 0;
  const ConstBytes rest = ContinuationPart(*op, data);
  if (!rest.empty() && !WriteContinuationChain(*op, rest, next)) return false;
  BuildChainRecord(*op, true, HeadPart(*op, data), next);
  if (!isam::PutRecord(op->engine, ds, recNo, op->buffer, false)) return false;
  // The head now names the new chain: the old continuation records are free
  // to go.
  return DeleteRecords(*op, std::span(oldChain).subspan(1));
}

bool DeleteLongRecord(LongRecordStore& store, DataSet* ds, RecordRef recNo) {
  const std::optional<Operation> op = BeginLongRecordOperation(store, ds);
  if (!op) return false;
  std::vector<RecordRef> chain;
  if (!CollectChain(*op, recNo, chain)) return false;
  return DeleteRecords(*op, chain);
}

}  // namespace bf::varrec
