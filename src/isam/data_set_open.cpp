#include "isam/data_set_open.h"

#include <array>
#include <new>
#include <vector>

#include "isam/data_set.h"
#include "isam/data_set_close.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/file_header.h"
#include "isam/file_names.h"
#include "isam/journal.h"
#include "isam/lock_free_prefix.h"
#include "isam/lock_mode.h"
#include "isam/node_locking.h"
#include "isam/node_slot.h"
#include "isam/operation_bracket.h"
#include "isam/page_cache.h"
#include "isam/slot_area.h"

namespace bf::isam {

namespace {

// One open in progress. Unless it is kept, its destructor undoes what it
// did, by how far it got, and leaves the error state as the failure left it.
class OpenAttempt {
 public:
  OpenAttempt(Engine& engine, const OpenOptions& flags);
  ~OpenAttempt();
  OpenAttempt(const OpenAttempt&) = delete;
  OpenAttempt& operator=(const OpenAttempt&) = delete;

  bool Run(std::string_view name, DataSet*& handle);

 private:
  bool Fail(std::int16_t c) {
    engine_.error.Fail(c);
    return false;
  }
  bool OpenDiaFile(const std::string& path);
  void DeclareLockFreePrefix(const EngineFile& f, std::uint32_t end);
  bool OpenDataAndIndex(const DataSetFileNames& names);
  bool ChargeDescriptors();
  std::optional<DiaState> FindDiaState();
  bool LockOpenByte();
  bool UnlockOpenByte();
  bool SetUpNode();
  void AdoptDiaFile();
  void DeclareDiaLockFreeStretch();
  std::optional<bool> LockWriteWithOpen();
  bool OpenUnlocked();
  bool Recover(DiaState state);
  bool RepairDiaFile(DiaState state);
  bool SettleDiaFile();
  void Undo();

  Engine& engine_;
  bool readOnly_;
  bool unlockedRead_;
  bool journal_;
  bool network_;
  bool shared_;        // opened for sharing: network, and a lock mode that locks
  bool lockOpenByte_;  // shared, and taking part in the locking
  bool diaRequired_;   // the .DIA file must exist and stays open
  bool lockWrite_;     // lock mode 2: the write lock grown from the open byte, when it can be
  bool openByteLocked_ = false;

  EngineFile dia_;  // the .DIA file until the data set takes it
  EngineFile* diaFile_ = &dia_;
  bool existedBefore_ = false;
  bool diaCreated_ = false;  // by this open: deleted again if it fails
  DataSet* ds_ = nullptr;
  bool kept_ = false;
};

OpenAttempt::OpenAttempt(Engine& engine, const OpenOptions& flags)
    : engine_(engine),
      readOnly_(flags.readOnly || flags.unlockedRead),
      unlockedRead_(flags.unlockedRead),
      journal_(flags.journal && !readOnly_),
      network_(flags.network),
      shared_(engine.lockMode != 0 && flags.network),
      lockOpenByte_(shared_ && !flags.unlockedRead),
      diaRequired_(flags.network ? !flags.unlockedRead : journal_),
      lockWrite_(flags.lockWrite && lockOpenByte_ && !readOnly_ && engine.lockMode == kDosLocking) {}

OpenAttempt::~OpenAttempt() {
  if (!kept_) Undo();
}

void OpenAttempt::Undo() {
  const EngineError failure = engine_.error;
  if (ds_ != nullptr) ReleaseNodeSlot(engine_, *ds_);
  if (openByteLocked_) UnlockOpenByte();
  if (diaFile_->isOpen()) DosClose(engine_, *diaFile_);
  if (diaCreated_) DosErase(engine_, *diaFile_);
  if (ds_ != nullptr) FreeDataSet(engine_, *ds_);
  engine_.error = failure;
  // A DOS failure of an open for sharing is most likely another node's
  // lock: reported so that the caller retries.
  if (shared_ && engine_.error.code == code::kDosFailure) engine_.error.Fail(code::kOpenBusy);
}

bool OpenAttempt::Run(std::string_view name, DataSet*& handle) {
  const std::optional<DataSetFileNames> names = DataSetNames(name);
  if (!names) return Fail(code::kPathNotFound);

  if (!OpenDiaFile(names->dia)) return false;
  if (lockOpenByte_ && !LockOpenByte()) return false;
  if (!OpenDataAndIndex(*names)) return false;
  AdoptDiaFile();
  DeclareDiaLockFreeStretch();
  const std::optional<bool> writeLocked = lockWrite_ ? LockWriteWithOpen() : false;
  if (!writeLocked) return false;
  if (!*writeLocked && !OpenUnlocked()) return false;
  if (!SettleDiaFile()) return false;

  handle = ds_;
  ds_->tag = kDataSetTag;
  kept_ = true;
  return true;
}

// The data set takes the .DIA file.
void OpenAttempt::AdoptDiaFile() {
  ds_->diaFile = std::move(dia_);
  diaFile_ = &ds_->diaFile;
  ds_->readOnly = readOnly_;
  ds_->journal = journal_;
  ds_->shared = shared_;
  ds_->node.reset();
}

// Where no node locks the .DIA file beyond its area: known once the key
// count is.
void OpenAttempt::DeclareDiaLockFreeStretch() {
  if (!shared_ || !diaFile_->isOpen()) return;
  const Region stretch = DiaLockFreeStretch(ds_->keyCount, engine_.nodeSlots);
  DosSetLockFreeStretch(engine_, *diaFile_, stretch.offset, stretch.offset + stretch.length);
}

// The open's last steps without the write lock: the .DIA file's state, the
// node, the mending of a .DIA file that is not Normal, the open byte given
// back.
bool OpenAttempt::OpenUnlocked() {
  const std::optional<DiaState> state = FindDiaState();
  if (!state) return false;
  if (network_ && !ds_->node && !SetUpNode()) return false;
  if (!Recover(*state)) return false;
  if (openByteLocked_ && !UnlockOpenByte()) return Fail(code::kOpenByteUnlockFailed);
  return true;
}

// With the open byte held: the write lock, when the whole area can be had
// at once and the .DIA file is Normal; the open byte is then part of the
// lock. False: the open goes on without it (nothing but the node is set
// up). nullopt: the open fails.
std::optional<bool> OpenAttempt::LockWriteWithOpen() {
  if (!existedBefore_) return false;
  if (!SetUpNode()) return std::nullopt;
  switch (LockDataSetWriteFromOpenByte(engine_, *ds_)) {
    case OpenByteLock::kWriteLocked: openByteLocked_ = false; return true;
    case OpenByteLock::kOpenByteOnly: return false;
    case OpenByteLock::kFailed: return std::nullopt;
  }
  return std::nullopt;
}

// The .DIA file, made as an empty journal when it must exist. A shared
// one's size is asked anyway once the open byte is held, and that answers
// whether it is a plain file: its open asks nothing.
bool OpenAttempt::OpenDiaFile(const std::string& path) {
  DosAssign(dia_, path);
  const OpenMode mode{.shared = shared_, .readOnly = readOnly_, .headerCheckedFirst = shared_};
  if (DosOpen(engine_, dia_, mode)) {
    existedBefore_ = true;
    DeclareLockFreePrefix(dia_, kDiaLockFreePrefix);
    return true;
  }
  if (engine_.error.code != code::kFileNotFound) return false;
  ResetEngineError(engine_.error);
  if (!diaRequired_) return true;
  if (readOnly_) return Fail(code::kReadOnlyDia);
  const bool made = CreateDiaFile(engine_, dia_);
  diaCreated_ = dia_.isOpen();
  if (!made || !DosClose(engine_, dia_)) return false;
  // Reopened once only: a file not found right after it was made never
  // will be.
  if (!DosOpen(engine_, dia_, mode)) return false;
  DeclareLockFreePrefix(dia_, kDiaLockFreePrefix);
  return true;
}

// Where the file's reads and writes can meet no other node's lock.
void OpenAttempt::DeclareLockFreePrefix(const EngineFile& f, std::uint32_t end) {
  if (shared_) DosSetLockFreePrefix(engine_, f, end);
}

// The DataSet, its DataFile and IndexFile and their headers.
bool OpenAttempt::OpenDataAndIndex(const DataSetFileNames& names) {
  ds_ = engine_.dataSets.New(engine_.platform.heap);
  if (ds_ == nullptr) return Fail(code::kNoMemory);
  DosAssign(ds_->dataFile, names.data);
  DosAssign(ds_->indexFile, names.index);
  // Both headers are read and checked before either file is written.
  const OpenMode mode{.shared = shared_, .readOnly = readOnly_, .headerCheckedFirst = true};
  if (!DosOpen(engine_, ds_->dataFile, mode)) return false;
  DeclareLockFreePrefix(ds_->dataFile, kDataFileLockFreePrefix);

  std::uint8_t updateInProgress = 0;
  if (!ReadDataFileHeader(engine_, *ds_, updateInProgress)) return false;
  if (!ChargeDescriptors()) return Fail(code::kNoDescriptorMemory);
  if (ds_->keyCount > 0 && !DosOpen(engine_, ds_->indexFile, mode)) {
    const std::int16_t c = engine_.error.code;
    if (c != code::kTooManyOpenFiles && c != code::kDriveNotReady) return Fail(code::kRebuildIndex);
    return false;
  }
  if (ds_->keyCount > 0) DeclareLockFreePrefix(ds_->indexFile, kIndexFileLockFreePrefix);
  if (!ReadKeyHeaders(engine_, *ds_)) {
    // A FIFO or the like in place of the IndexFile is refused at its first
    // read: what refusing its open gives.
    if (engine_.error.code == code::kDosFailure && engine_.error.dosError == platform::kDosAccessDenied) {
      return Fail(code::kRebuildIndex);
    }
    return false;
  }
  // No program of the host's can hold a record longer than one transfer:
  // such a length is damage, not a record layout.
  if (RecordLength(*ds_) > kMaxTransfer) return Fail(code::kRebuildIndex);
  // Not closed after a change: the indexes may not match the records.
  if (updateInProgress != 0) return Fail(code::kRebuildIndex);

  ds_->modified = false;
  RegisterDataSet(engine_, ds_);
  return engine_.error.ok;
}

// The descriptor table and one descriptor per file, each block checked
// before it is taken; none is kept unless all are.
bool OpenAttempt::ChargeDescriptors() {
  DataSetStore& store = engine_.dataSets;
  platform::HeapBudget& heap = engine_.platform.heap;
  const auto files = static_cast<std::size_t>(ds_->keyCount) + 1;
  const std::size_t before = store.ChargeCount(ds_);
  bool held = store.TryCharge(ds_, heap, kDescriptorTableEntrySize * files);
  for (std::size_t i = 0; i < files && held; ++i) held = store.TryCharge(ds_, heap, kKeyDescriptorSize);
  if (!held) store.ReleaseChargesAfter(ds_, before);
  return held;
}

// The state of the .DIA file. The size is read first: a 1-byte file is
// Empty without reading the marker, and a file too short to hold one is
// Damaged. Unless the .DIA file is shared, nothing but this open has touched
// it since it was opened, so the size its open found is the size; another
// node may have written a shared one until the open byte was locked.
std::optional<DiaState> OpenAttempt::FindDiaState() {
  if (!existedBefore_) return diaRequired_ ? DiaState::kEmpty : DiaState::kNormal;
  const std::optional<std::int32_t> size =
      shared_ ? DosFileSize(engine_, *diaFile_) : DosOpenedSize(engine_, *diaFile_);
  if (!size) return std::nullopt;
  std::uint16_t marker = 0;
  if (*size >= kSlotAreaOffset) {
    std::array<std::uint8_t, 2> word{};
    if (!DosReadAt(engine_, *diaFile_, 1, word)) return std::nullopt;
    marker = LoadU16(word, 0);
  }
  const DiaState state = DiaStateOf(*size, marker, NormalDiaSize(ds_->keyCount, engine_.nodeSlots));
  const bool acceptable = state == DiaState::kNormal || (state == DiaState::kEmpty && !diaRequired_);
  if (readOnly_ && !acceptable) {
    // A journal with records in it needs a rollback, which a read-only open
    // cannot make.
    const bool holdsJournal = state == DiaState::kDamaged && *size >= kSlotAreaOffset && marker != kJournalEndTag;
    Fail(holdsJournal ? code::kRollbackReadOnly : code::kReadOnlyDia);
    return std::nullopt;
  }
  return state;
}

// The open byte keeps other openers, and every writer, out while
// this one looks at the .DIA file and sets it up.
bool OpenAttempt::LockOpenByte() {
  const Region byte = OpenByteRegion();
  if (!LockRegion(engine_, byte.offset, byte.length, diaFile_->handle, kLongLockTimeout, kLockStep)) {
    return Fail(code::kOpenBusy);
  }
  openByteLocked_ = true;
  return true;
}

bool OpenAttempt::UnlockOpenByte() {
  const Region byte = OpenByteRegion();
  if (!UnlockRegion(engine_, byte.offset, byte.length, diaFile_->handle)) return false;
  openByteLocked_ = false;
  return true;
}

// The node state, and a node slot for a node that takes part in
// the locking.
bool OpenAttempt::SetUpNode() {
  HeapCharge charge = HeapCharge::Take(engine_.platform.heap, kNodeStateSize);
  if (!charge.held()) return Fail(code::kNoNetworkMemory);
  engine_.dataSets.Charge(ds_, std::move(charge));
  NodeState& node = ds_->node.emplace();
  node.unlockedRead = unlockedRead_;
  node.slotRecordLength = SlotRecordLength(ds_->keyCount);
  node.slotAreaLength = node.slotRecordLength * (engine_.nodeSlots + 1);
  if (!shared_ || unlockedRead_) return true;
  return TakeNodeSlot(engine_, ds_->diaFile.handle, node.slot);
}

// A .DIA file that is not Normal is mended while the slot records
// are held, so that no reader meets it half-done. In journal mode without
// the network flag the journal must begin at offset 1: a slot area left by
// an open with the network flag is cut away (a journal appended behind its
// end tag would never be replayed), and records go at the end of the file.
bool OpenAttempt::Recover(DiaState state) {
  if (state != DiaState::kNormal) {
    const Region records = SlotRecordsRegion(SlotRecordLength(ds_->keyCount), engine_.nodeSlots);
    const bool lockRecords = lockOpenByte_;
    if (lockRecords && !LockRegion(engine_, records.offset, records.length, diaFile_->handle, 0, 0)) {
      return Fail(code::kOpenBusy);
    }
    const bool repaired = RepairDiaFile(state);
    if (lockRecords) {
      const EngineError outcome = engine_.error;
      UnlockRegion(engine_, records.offset, records.length, diaFile_->handle);
      engine_.error = outcome;
    }
    if (!repaired) return false;
  }
  if (!journal_ || network_) return true;
  if (state == DiaState::kNormal && existedBefore_ && !TruncateJournal(engine_, *ds_)) return false;
  // The journal is empty now: the file is its first byte alone (made so, found
  // so, or just cut to it), and this open alone writes it. Records go after
  // that byte, where a seek puts them without asking for the size.
  return DosSeek(engine_, ds_->diaFile, kJournalStart);
}

// A journal left by an interrupted change is replayed; an open with the
// network flag then writes a fresh slot area telling every other slot to
// reload everything.
bool OpenAttempt::RepairDiaFile(DiaState state) {
  if (state == DiaState::kDamaged) {
    // The rollback works on cached pages: the caller's expanded-memory
    // mapping is kept across it.
    SaveCallerEmsMapping(engine_);
    const bool rolledBack = RollbackDataSet(engine_, *ds_);
    RestoreCallerEmsMapping(engine_);
    if (!rolledBack) return false;
  }
  if (!network_ || readOnly_) return true;
  if (!WriteMaskIntoSlotArea(engine_, *ds_, AllFilesChanged())) return false;
  return !journal_ || shared_ || FlushDiaFile(engine_, *ds_);
}

// At the end of the open: a .DIA file that is not required is not kept,
// and a left-over one goes (unless the open is read-only).
bool OpenAttempt::SettleDiaFile() {
  if (diaRequired_) return true;
  if (diaFile_->isOpen() && !DosClose(engine_, *diaFile_)) return false;
  return readOnly_ || !existedBefore_ || DosErase(engine_, *diaFile_);
}

}  // namespace

std::optional<DataSetFileNames> DataSetNames(std::string_view name) {
  if (name.size() > kMaxDataSetName) return std::nullopt;
  // Only a name with blanks is copied, to take them out.
  std::string blankless;
  std::string_view text = name;
  if (name.find(' ') != std::string_view::npos) {
    blankless.assign(name);
    RemoveBlanks(blankless);
    text = blankless;
  }
  const SplitNameView split = SplitBlanklessAtSemicolon(text);
  std::optional<DataSetFileNames> names(std::in_place);
  ForceExtension(split.first, "DAT", names->data);
  ForceExtension(split.rest, "IX", names->index);
  ForceExtension(split.first, "DIA", names->dia);
  return names;
}

DiaState DiaStateOf(std::int32_t size, std::uint16_t marker, std::int32_t expectedSize) {
  if (size == 1) return DiaState::kEmpty;
  if (size >= kSlotAreaOffset && size == expectedSize && marker == kSlotAreaMarker) return DiaState::kNormal;
  return DiaState::kDamaged;
}

bool OpenDataSet(Engine& engine, DataSet*& handle, std::string_view name, const OpenOptions& options) {
  if (BeginOperation(engine, NoDataSet(), 0)) {
    try {
      OpenAttempt attempt(engine, options);
      attempt.Run(name, handle);
    } catch (const std::bad_alloc&) {
      engine.error.Fail(code::kNoMemory);
    }
  }
  return EndOperation(engine, NoDataSet());
}

std::int32_t RecordLength(const DataSet& ds) { return ds.Key(0).unitSize; }

}  // namespace bf::isam
