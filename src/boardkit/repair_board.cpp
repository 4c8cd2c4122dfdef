/*
 * Checks the data sets of a board and rebuilds the indexes of those that fail. RepairBoard picks
 * the data sets and gives each to a DataSetRepairer, which tests the header, the journal and other
 * nodes, then judges scratch copies of the files. When it finds a reason, IndexBuilder enters the
 * live records of the DataFile in a new scratch data set; only then are backups made and the new
 * files copied over the old. Helpers leave their failure in engine.error, so its code must be put
 * into text before the next reset.
 */
#include "boardkit/repair_board.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"
#include "host/first_failure.h"
#include "host/message_header.h"
#include "host/user_record.h"
#include "isam/data_set.h"
#include "isam/data_set_close.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/integrity_check.h"
#include "isam/lock_mode.h"
#include "varrec/long_record.h"

namespace bf::boardkit {
namespace {

namespace code = isam::code;

constexpr std::size_t kDataHeaderSize = 21;
constexpr std::size_t kUpdateFlagAt = 20;
constexpr std::uint16_t kEndTag = 2000;
constexpr isam::RecordRef kStatusRecord = 1;
// Lies in the directory of the data set under repair and serves one data set at a time; Run
// deletes files left under this name before it uses it.
constexpr std::string_view kScratchName = "REPAIR~0";

// What a kind of data set is: its record length (0: any of at least
// leastRecordLength), its keys and the keys of each record.
struct DataSetKind {
  std::string_view what;  // "users", "files", "messages"
  // One of the two lengths is 0: messages ask for exactly 512, while files leave this at 0 and
  // take leastRecordLength or more.
  std::int32_t recordLength = 0;
  std::int32_t leastRecordLength = 0;
  std::vector<isam::KeySpec> keys;
  // The keys of a record of a keyed data set (nullptr: a message base).
  std::function<std::vector<host::KeyString>(ConstBytes)> keysOf;
  // The host-level check of the kind, its findings about index entries.
  std::function<std::size_t(isam::Engine&, isam::DataSet*)> entryFindings;
};

// Counts what a rebuild can mend: findings about an index, and those about record 1, which
// RewriteStatus writes anew. A finding about a message's own long record would still be there
// afterwards, so it is no reason to rebuild. The users and files kinds leave out findings with key
// 0 likewise, and warnings too.
template <typename Finding>
std::size_t IndexFindings(const std::vector<Finding>& findings) {
  return static_cast<std::size_t>(
      std::ranges::count_if(findings, [](const Finding& f) { return f.key != 0 || f.recNo == kStatusRecord; }));
}

DataSetKind UsersKind() {
  return {"users",
          static_cast<std::int32_t>(host::UserRecord::kSize),
          0,
          UserDatabaseKeys(),
          UserRecordKeys,
          [](isam::Engine& e, isam::DataSet* ds) {
            return static_cast<std::size_t>(std::ranges::count_if(
                CheckUserDatabase(e, ds), [](const RecordFinding& f) { return f.key != 0 && !f.warning; }));
          }};
}

DataSetKind FilesKind() {
  return {"files",
          0,
          static_cast<std::int32_t>(host::FileRecord::kFieldsSize),
          FileDatabaseKeys(),
          FileRecordKeys,
          [](isam::Engine& e, isam::DataSet* ds) {
            return static_cast<std::size_t>(std::ranges::count_if(
                CheckFileDatabase(e, ds), [](const RecordFinding& f) { return f.key != 0 && !f.warning; }));
          }};
}

DataSetKind MessagesKind() {
  return {"messages", static_cast<std::int32_t>(host::kMessageBaseRecordLength),
          0,          MessageBaseKeys(),
          nullptr,    [](isam::Engine& e, isam::DataSet* ds) { return IndexFindings(CheckMessageBase(e, ds)); }};
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string_view LastPart(std::string_view name) {
  const std::size_t separator = name.find_last_of("\\/:");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// Keeps the trailing separator, so that a file name can be appended directly: "C:\WC\MSGS\MSG001"
// gives "C:\WC\MSGS\", and a bare name gives an empty string.
std::string Directory(std::string_view name) {
  return std::string(name.substr(0, name.size() - LastPart(name).size()));
}

std::string CodeText(const isam::Engine& engine) { return " (engine code " + std::to_string(engine.error.code) + ")"; }

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool Exists(isam::Engine& engine, const std::string& path) {
  const platform::DosResult<platform::FileAttributes> found = engine.platform.files.GetAttributes(path);
  return found.ok() && found.value.exists;
}

// A file open for one piece of work, closed on every way out.
class OpenFile {
 public:
  explicit OpenFile(isam::Engine& engine) : engine_(engine) {}
  ~OpenFile() {
    if (file.isOpen()) {
      // Callers put engine.error into text after this object is gone, as BuildScratch does when
      // CopyWholeFile fails, so the close here must not replace the code of the step that failed.
      const host::KeepFirstFailure keep(engine_);
      isam::DosClose(engine_, file);
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool Open(std::string path, bool readOnly, bool shared = false) {
    file.path = std::move(path);
    return isam::DosOpen(engine_, file, {.shared = shared, .readOnly = readOnly});
  }
  bool Create(std::string path) {
    file.path = std::move(path);
    return isam::DosCreate(engine_, file);
  }

  isam::EngineFile file;

 private:
  isam::Engine& engine_;
};

bool CopyWholeFile(isam::Engine& engine, const std::string& from, const std::string& to) {
  OpenFile source(engine);
  OpenFile copy(engine);
  if (!source.Open(from, /*readOnly=*/true) || !copy.Create(to)) return false;
  // The block size must fit the 16-bit count DosRead returns. A file of 70000 bytes takes reads of
  // 32768, 32768 and 4464 bytes, then one of 0 that ends the loop.
  std::vector<std::uint8_t> buffer(32768);
  for (;;) {
    const std::optional<std::uint16_t> got = isam::DosRead(engine, source.file, buffer);
    if (!got) return false;
    if (*got == 0) break;
    if (!isam::DosWrite(engine, copy.file, std::span(buffer).first(*got))) return false;
  }
  // Closed here and not left to the destructor, so that a failed close makes the whole copy fail.
  return isam::DosClose(engine, copy.file);
}

bool Remove(isam::Engine& engine, const std::string& path) {
  isam::EngineFile f;
  f.path = path;
  return isam::DosErase(engine, f);
}

struct DataHeader {
  std::int32_t recordLength = 0;
  std::int8_t keyCount = 0;
  std::uint8_t updateFlag = 0;
};

// Reads the header as plain file bytes without opening the data set, so the state of the indexes
// does not matter. The key count is a signed byte.
std::optional<DataHeader> ReadDataHeader(isam::Engine& engine, const std::string& path) {
  OpenFile f(engine);
  std::array<std::uint8_t, kDataHeaderSize> bytes{};
  if (!f.Open(path, /*readOnly=*/true) || !isam::DosReadAt(engine, f.file, 0, bytes)) return std::nullopt;
  return DataHeader{LoadI32(bytes, 12), static_cast<std::int8_t>(LoadU8(bytes, 16)), LoadU8(bytes, kUpdateFlagAt)};
}

bool WriteUpdateFlag(isam::Engine& engine, const std::string& path, std::uint8_t flag) {
  OpenFile f(engine);
  const std::array<std::uint8_t, 1> byte{flag};
  return f.Open(path, /*readOnly=*/false) && isam::DosWriteAt(engine, f.file, kUpdateFlagAt, byte) &&
         isam::DosClose(engine, f.file);
}

// ---------------------------------------------------------------------------
// Other nodes
// ---------------------------------------------------------------------------

// The byte ranges of a data set's .DIA file that a node holds while it has
// the data set open (its node slot byte, 7FFFFFFFh - s for slot s) or
// locked (the slot area from offset 3, the open byte its first byte), taken
// for as long as this object lives. Without a .DIA file no node has the data
// set open for sharing.
class NodeExclusion {
 public:
  // Tries once and does not wait. A .DIA file that cannot be opened leaves its code in
  // openFailure_; a range that cannot be locked leaves that code 0 and held_ false, which is how
  // Run tells the two refusals apart. The open is shared because other nodes may have the file
  // open too.
  NodeExclusion(isam::Engine& engine, const std::string& diaPath, int keyCount) : engine_(engine), dia_(engine) {
    if (!Exists(engine, diaPath)) {
      held_ = true;
      return;
    }
    if (!dia_.Open(diaPath, /*readOnly=*/false, /*shared=*/true)) {
      openFailure_ = engine.error.code;
      return;
    }
    // Six keys give (6 + 1) / 8 + 1 = 1 byte, seven keys 8 / 8 + 1 = 2. The first range is slots +
    // 1 such records from offset 3. The second covers the node bytes of slots 1 to slots, from
    // 7FFFFFFFh - slots up to 7FFFFFFEh.
    const auto recordLength = static_cast<std::uint32_t>((keyCount + 1) / 8 + 1);
    const std::uint32_t slots = isam::kNetworkNodeSlots;
    ranges_ = {{{3, recordLength * (slots + 1)}, {0x7FFFFFFFU - slots, slots}}};
    for (const auto& [offset, length] : ranges_) {
      if (!engine.platform.files.LockRange(dia_.file.handle, offset, length).ok()) return;
      ++taken_;
    }
    held_ = true;
  }
  ~NodeExclusion() {
    // Only the ranges counted in taken_ were locked. This body runs before dia_ is destroyed, so
    // the handle is still open when they are given back.
    for (std::size_t i = 0; i < taken_; ++i) {
      engine_.platform.files.UnlockRange(dia_.file.handle, ranges_[i].first, ranges_[i].second);
    }
  }
  NodeExclusion(const NodeExclusion&) = delete;
  NodeExclusion& operator=(const NodeExclusion&) = delete;

  bool Held() const { return held_; }
  // The engine's code when the .DIA file could not even be opened; 0 when
  // a range was held by another node.
  std::int16_t OpenFailure() const { return openFailure_; }

 private:
  isam::Engine& engine_;
  OpenFile dia_;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 2> ranges_{};
  std::size_t taken_ = 0;
  bool held_ = false;
  std::int16_t openFailure_ = 0;
};

// A .DIA file that holds a journal (not empty, no slot area after the end
// tag) records a change cut short: it is rolled back by an open, not rebuilt.
bool HoldsJournal(isam::Engine& engine, const std::string& diaPath) {
  OpenFile f(engine);
  if (!Exists(engine, diaPath) || !f.Open(diaPath, /*readOnly=*/true)) return false;
  const std::optional<std::int32_t> size = isam::DosFileSize(engine, f.file);
  if (!size || *size <= 1) return false;
  std::array<std::uint8_t, 2> tag{};
  // Two bytes cannot hold the tag at offset 1, and a tag that cannot be read settles nothing. Both
  // count as a journal, so that in doubt the data set is refused and not rebuilt.
  if (*size < 3 || !isam::DosReadAt(engine, f.file, 1, tag)) return true;
  return LoadU16(tag, 0) != kEndTag;
}

// ---------------------------------------------------------------------------
// The rebuild
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> RecordBuffer(const isam::DataSet* ds) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(isam::RecordLength(*ds)), 0);
}

// The records on the DataFile's free chain; nullopt when the chain leaves
// 1..highWater, loops, or does not hold exactly the free count.
std::optional<std::set<isam::RecordRef>> FreeRecords(isam::Engine& engine, isam::DataSet* ds) {
  const isam::KeyDescriptor& data = ds->Key(0);
  std::set<isam::RecordRef> free;
  std::vector<std::uint8_t> record = RecordBuffer(ds);
  for (isam::RecordRef recNo = data.freeHead; recNo != -1;) {
    // These tests come before the read, so a damaged chain ends the walk after at most freeCount
    // records. With freeCount 2, the chain 5, 3, -1 gives {3, 5}, while 5, 3, 5 is given up at the
    // second 5.
    if (recNo < 1 || recNo > data.highWater || free.contains(recNo) ||
        std::cmp_greater_equal(free.size(), data.freeCount)) {
      return std::nullopt;
    }
    if (!isam::GetRecord(engine, ds, recNo, record, false)) return std::nullopt;
    free.insert(recNo);
    recNo = LoadI32(record, 0);
  }
  // A chain that ends early is damage too: the free records missing from it would be taken for
  // live ones and entered in the indexes.
  if (std::cmp_not_equal(free.size(), data.freeCount)) return std::nullopt;
  return free;
}

class IndexBuilder {
 public:
  IndexBuilder(isam::Engine& engine, isam::DataSet* ds, const DataSetKind& kind, DataSetRepair& repair)
      : engine_(engine), ds_(ds), kind_(kind), repair_(repair) {}

  // The entries of every live record; the count of records listed.
  std::optional<std::string> Build(std::size_t& listed) {
    const std::optional<std::set<isam::RecordRef>> free = FreeRecords(engine_, ds_);
    if (!free) return "its DataFile's free-record chain is damaged, so its live records cannot be told";
    // live_ is filled in rising record order, which decides who wins when two records claim one
    // key: the lower record number keeps it.
    for (isam::RecordRef recNo = 1; recNo <= ds_->Key(0).highWater; ++recNo) {
      if (!free->contains(recNo)) live_.push_back(recNo);
    }
    // Without keysOf this is a message base, whose records cannot be keyed one by one because a
    // message may run over several.
    return kind_.keysOf ? ListRecords(listed) : ListMessages(listed);
  }

 private:
  std::optional<std::string> Failed(std::string_view what) { return std::string(what) + CodeText(engine_); }

  // Adds the entries (key k = keys[k - 1], empty: none) of recNo. False
  // when an index without duplicates already holds one of them: the
  // entries added for it are taken out again and the record is noted.
  std::optional<bool> AddEntries(isam::RecordRef recNo, const std::vector<host::KeyString>& keys,
                                 const std::string& label) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int k = static_cast<int>(i) + 1;
      if (keys[i].empty()) continue;
      if (isam::AddKey(engine_, ds_, k, recNo, AsBytes(keys[i]))) continue;
      // Any other code is an engine failure; it goes back as no value and ends the build, while a
      // clash costs only this record.
      if (engine_.error.code != code::kKeyExists) return std::nullopt;
      // Undoes the entries already made for this record: when key 3 clashes, i is 2 and keys 1 and
      // 2 are deleted again. A record is thus in all its indexes or in none.
      for (std::size_t j = 0; j < i; ++j) {
        if (!keys[j].empty() && !isam::DeleteKey(engine_, ds_, static_cast<int>(j) + 1, recNo, AsBytes(keys[j]))) {
          return std::nullopt;
        }
      }
      repair_.notes.push_back(label + ": its key " + std::to_string(k) +
                              " is another record's already; kept out of the indexes");
      // The clash is settled. Left standing, it could pass for a failure of the next message,
      // since ListMessages tests error.ok after each read.
      isam::ResetEngineError(engine_.error);
      return false;
    }
    return true;
  }

  std::optional<std::string> ListRecords(std::size_t& listed) {
    std::vector<std::uint8_t> record = RecordBuffer(ds_);
    for (const isam::RecordRef recNo : live_) {
      if (!isam::GetRecord(engine_, ds_, recNo, record, false)) return Failed("record " + std::to_string(recNo));
      const std::optional<bool> added = AddEntries(recNo, kind_.keysOf(record), "record " + std::to_string(recNo));
      if (!added) return Failed("adding the entries of record " + std::to_string(recNo));
      if (*added) ++listed;
    }
    return std::nullopt;
  }

  // The live records that head a message: not the status record, not named
  // by another record's chain, not marked as a continuation.
  std::optional<std::vector<isam::RecordRef>> MessageHeads() {
    std::vector<std::uint8_t> record = RecordBuffer(ds_);
    // The link to the next record of a message is in the last four bytes, from 508 on in a
    // 512-byte record; 0 means there is none.
    const std::size_t nextAt = record.size() - 4;
    std::set<isam::RecordRef> continued;
    std::vector<isam::RecordRef> candidates;
    for (const isam::RecordRef recNo : live_) {
      if (recNo == kStatusRecord) continue;
      if (!isam::GetRecord(engine_, ds_, recNo, record, false)) return std::nullopt;
      if (const isam::RecordRef next = LoadI32(record, nextAt); next != 0) continued.insert(next);
      if (record[0] != 1) candidates.push_back(recNo);
    }
    // Done after the loop because a chain may go on in a lower record: if 9 names 4, record 4 is
    // already a candidate when 9 is read.
    std::erase_if(candidates, [&](isam::RecordRef r) { return continued.contains(r); });
    return candidates;
  }

  std::optional<std::string> ListMessages(std::size_t& listed) {
    const std::optional<std::vector<isam::RecordRef>> heads = MessageHeads();
    if (!heads) return Failed("reading the records");
    varrec::LongRecordStore store(engine_);
    std::vector<std::uint8_t> message(varrec::kMaxLongRecordLength);
    for (const isam::RecordRef recNo : *heads) {
      const std::string label = "record " + std::to_string(recNo);
      const std::uint16_t length = varrec::ReadLongRecord(store, ds_, recNo, message);
      // A message that cannot be read costs only itself: it is noted, the error is reset and the
      // next head is tried. The length test must come before From, which needs a whole header.
      if (!engine_.error.ok || length < host::MessageHeader::kSize) {
        repair_.notes.push_back(label + ": not a message that can be read" +
                                (engine_.error.ok ? std::string(" (too short)") : CodeText(engine_)) +
                                "; kept out of the indexes");
        isam::ResetEngineError(engine_.error);
        continue;
      }
      const host::MessageHeader header = host::MessageHeader::From(std::span(message).first(length));
      if (header.Number() == 0) {
        repair_.notes.push_back(label + ": message number 0; kept out of the indexes");
        continue;
      }
      std::vector<host::KeyString> keys;
      // Key k has to land at keys[k - 1], where AddEntries looks for it, so an empty key keeps its
      // place in the list and is passed over there.
      for (int k = 1; k <= host::kMessageKeyCount; ++k) keys.push_back(host::MessageKey(header, k));
      const std::optional<bool> added =
          AddEntries(recNo, keys, "message " + std::to_string(header.Number()) + " (" + label + ")");
      if (!added) return Failed("adding the entries of " + label);
      if (*added) ++listed;
    }
    // Comes last because the status record's lowest, highest and active values are computed from
    // the indexes just filled.
    return RewriteStatus();
  }

  std::optional<std::string> RewriteStatus() {
    std::vector<std::uint8_t> record = RecordBuffer(ds_);
    host::MessageStatus old;
    // Carries over what the indexes cannot tell: the highest number ever given and the host's
    // word. If 120 is stored and 115 is the highest message present, 120 stays, so the numbers of
    // deleted messages are not given out again. An old record that cannot be read does not stop
    // the rebuild; its error is reset below.
    if (ds_->Key(0).highWater >= kStatusRecord && isam::GetRecord(engine_, ds_, kStatusRecord, record, false)) {
      std::copy_n(record.begin(), std::min(record.size(), host::MessageStatus::kSize), old.bytes.begin());
    }
    isam::ResetEngineError(engine_.error);
    if (!WriteMessageBaseStatus(engine_, ds_, old.Highest(), old.HostWord())) return Failed("the status record");
    return std::nullopt;
  }

  isam::Engine& engine_;
  isam::DataSet* ds_;
  const DataSetKind& kind_;
  DataSetRepair& repair_;
  std::vector<isam::RecordRef> live_;
};

// ---------------------------------------------------------------------------
// One data set
// ---------------------------------------------------------------------------

class DataSetRepairer {
 public:
  DataSetRepairer(isam::Engine& engine, std::string name, DataSetKind kind)
      : engine_(engine),
        name_(std::move(name)),
        kind_(std::move(kind)),
        scratch_(Directory(name_) + std::string(kScratchName)) {
    result_.name = name_;
  }

  // The tests up to the exclusion write nothing, so a refusal there leaves the files as they were.
  // The exclusion lives until Run returns and so covers the check, the rebuild and the copying
  // into place.
  DataSetRepair Run() {
    const std::optional<DataHeader> header = ReadDataHeader(engine_, File(name_, "DAT"));
    if (!header) return Refuse("its DataFile cannot be read" + CodeText(engine_));
    if (!Describes(*header)) {
      return Refuse("its DataFile header (record length " + std::to_string(header->recordLength) + ", " +
                    std::to_string(header->keyCount) + " keys) is not that of a data set of " +
                    std::string(kind_.what));
    }
    // The rollback has to come first: it changes the data set again, and indexes built now would
    // not match the result.
    if (HoldsJournal(engine_, File(name_, "DIA"))) {
      return Refuse("its .DIA file holds the journal of a change cut short, which must be rolled back first");
    }
    NodeExclusion exclusion(engine_, File(name_, "DIA"), header->keyCount);
    if (exclusion.OpenFailure() != 0) {
      return Refuse("its .DIA file cannot be opened to shut other nodes out (engine code " +
                    std::to_string(exclusion.OpenFailure()) + ")");
    }
    if (!exclusion.Held()) return Refuse("another node has it open or locked; try again when the board is idle");
    // A run cut short may have left scratch files. Remove also fails for a file that is not there,
    // which does not matter here, so the error is reset.
    for (const std::string_view ext : {"DAT", "IX", "DIA"}) Remove(engine_, File(scratch_, ext));
    isam::ResetEngineError(engine_.error);

    const std::optional<std::string> why = WhyRebuild(*header);
    if (!why) {
      RemoveScratch();
      result_.text = "sound";
      return result_;
    }
    const std::optional<std::string> failure = Rebuild();
    RemoveScratch();
    if (failure) return Refuse(*why + ", but the rebuild failed: " + *failure);
    result_.outcome = RepairOutcome::kRebuilt;
    result_.text = "rebuilt (" + *why + "): " + std::to_string(listed_) + " " + std::string(kind_.what) +
                   " listed in " + std::to_string(kind_.keys.size()) + " indexes; the old files are kept as " +
                   std::string(LastPart(File(name_, "DBK"))) + " and " + std::string(LastPart(File(name_, "IBK")));
    return result_;
  }

 private:
  static std::string File(const std::string& name, std::string_view ext) { return name + "." + std::string(ext); }

  DataSetRepair Refuse(std::string why) {
    result_.outcome = RepairOutcome::kRefused;
    result_.text = "not repaired: " + std::move(why);
    return result_;
  }

  bool Describes(const DataHeader& h) const {
    const bool length =
        kind_.recordLength != 0 ? h.recordLength == kind_.recordLength : h.recordLength >= kind_.leastRecordLength;
    return length && std::cmp_equal(h.keyCount, kind_.keys.size());
  }

  void RemoveScratch() {
    const host::KeepFirstFailure keep(engine_);
    for (const std::string_view ext : {"DAT", "IX", "DIA"}) {
      if (Exists(engine_, File(scratch_, ext))) Remove(engine_, File(scratch_, ext));
    }
  }

  // Why the data set needs its indexes rebuilt; nullopt when it does not.
  // The check runs on copies, so that the open leaves the data set's own
  // files (its .DIA file above all) as they are.
  std::optional<std::string> WhyRebuild(const DataHeader& header) {
    // The reasons that need no copies come first. Any text returned, even that of a failed copy,
    // sends Run on to Rebuild, which copies the DataFile afresh for itself.
    if (header.updateFlag != 0) return "an update was left in progress";
    if (!Exists(engine_, File(name_, "IX"))) return "its IndexFile is missing";
    if (!CopyWholeFile(engine_, File(name_, "DAT"), File(scratch_, "DAT")) ||
        !CopyWholeFile(engine_, File(name_, "IX"), File(scratch_, "IX"))) {
      return "its files cannot be copied for the check" + CodeText(engine_);
    }
    EngineSession session(engine_);
    isam::DataSet* ds = nullptr;
    if (!session.Open(scratch_, /*readOnly=*/true, ds)) return "it cannot be opened" + CodeText(engine_);
    const isam::IntegrityReport report = isam::CheckIntegrity(engine_, *ds);
    const std::size_t errors = static_cast<std::size_t>(std::ranges::count_if(
        report.findings, [](const isam::Finding& f) { return f.severity == isam::Severity::kError; }));
    const std::size_t entries = kind_.entryFindings(engine_, ds);
    isam::ResetEngineError(engine_.error);
    // Both checks count towards the total, and one bad entry may be in each, so the number in the
    // text can be higher than the number of faults.
    if (errors + entries == 0) return std::nullopt;
    return "its indexes fail the check: " + std::to_string(errors + entries) + " findings";
  }

  // The indexes built in the scratch data set, the backups, then the new
  // files put in place.
  std::optional<std::string> Rebuild() {
    // Tested before any work, because a backup from an earlier repair may be the only copy of the
    // old files and must not be written over.
    for (const std::string_view ext : {"DBK", "IBK"}) {
      if (Exists(engine_, File(name_, ext))) {
        return "the backup " + File(name_, ext) + " of an earlier repair is in the way; move it elsewhere first";
      }
    }
    if (std::optional<std::string> failure = BuildScratch()) return failure;
    // Until the backups are complete the data set's own files are only read, so a failure up to
    // here leaves them unchanged.
    if (!CopyWholeFile(engine_, File(name_, "DAT"), File(name_, "DBK"))) {
      return "backing up its DataFile" + CodeText(engine_);
    }
    // A missing IndexFile is itself a reason to rebuild, so there may be none to back up.
    if (Exists(engine_, File(name_, "IX")) && !CopyWholeFile(engine_, File(name_, "IX"), File(name_, "IBK"))) {
      return "backing up its IndexFile" + CodeText(engine_);
    }
    // The order matters. The old DataFile is marked as being in an update first, and the mark goes
    // only with the last copy, since the scratch DataFile carries 0. If the work stops while the
    // IndexFile is being copied, the DataFile still says 1 and a later WhyRebuild sees an update
    // left in progress. With the DataFile copied first, a flag of 0 could stand beside an old or
    // partial IndexFile.
    if (!WriteUpdateFlag(engine_, File(name_, "DAT"), 1) ||
        !CopyWholeFile(engine_, File(scratch_, "IX"), File(name_, "IX")) ||
        !CopyWholeFile(engine_, File(scratch_, "DAT"), File(name_, "DAT"))) {
      return "putting the new files in place" + CodeText(engine_) + "; the backups hold the old ones";
    }
    return std::nullopt;
  }

  // A new IndexFile beside a copy of the DataFile, marked as not in an
  // update, and the entries of every record added to it.
  std::optional<std::string> BuildScratch() {
    {
      // This session ends with the block, before the DataFile it created is replaced below. One of
      // the two lengths is 0, so max picks the one that is set. That length does not last: the
      // copied DataFile brings its own header.
      EngineSession session(engine_);
      const std::int32_t recordLength = std::max(kind_.recordLength, kind_.leastRecordLength);
      if (!session.Started() || !isam::CreateDataSet(engine_, scratch_, recordLength, kind_.keys)) {
        return "creating the new indexes" + CodeText(engine_);
      }
    }
    // The copy brings the records and the free chain that IndexBuilder walks. Its flag is cleared
    // because the old DataFile may still carry that of an update cut short.
    if (!CopyWholeFile(engine_, File(name_, "DAT"), File(scratch_, "DAT")) ||
        !WriteUpdateFlag(engine_, File(scratch_, "DAT"), 0)) {
      return "copying the DataFile" + CodeText(engine_);
    }
    EngineSession session(engine_);
    isam::DataSet* ds = nullptr;
    if (!session.Open(scratch_, /*readOnly=*/false, ds)) return "opening the new indexes" + CodeText(engine_);
    // The builder writes its notes straight into result_, so they reach the caller even when the
    // rebuild fails and Run refuses.
    IndexBuilder builder(engine_, ds, kind_, result_);
    if (std::optional<std::string> failure = builder.Build(listed_)) return failure;
    // Closed explicitly so that a failure at the close fails the rebuild before anything is put in
    // place.
    if (!isam::CloseDataSet(engine_, ds)) return "writing the new indexes" + CodeText(engine_);
    return std::nullopt;
  }

  isam::Engine& engine_;
  std::string name_;
  DataSetKind kind_;
  std::string scratch_;
  DataSetRepair result_;
  std::size_t listed_ = 0;
};

// Case does not count and the last part is enough: "msg001" matches "C:\WC\MSGS\MSG001", and a
// MSG001 in another directory as well.
bool Matches(const std::string& name, const std::string& asked) {
  const std::string a = Upper(asked);
  return Upper(name) == a || Upper(LastPart(name)) == a;
}

}  // namespace

std::size_t BoardRepair::Count(RepairOutcome outcome) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(dataSets, [&](const DataSetRepair& r) { return r.outcome == outcome; }));
}

BoardRepair RepairBoard(isam::Engine& engine, const BoardFiles& board, std::span<const std::string> only) {
  std::vector<std::pair<std::string, DataSetKind>> targets = {{board.UserDatabaseName(), UsersKind()},
                                                              {board.FileDatabaseName(), FilesKind()}};
  for (std::size_t c = 0; c < board.conferences.size(); ++c) {
    const std::string name = board.MessageBaseName(static_cast<int>(c));
    if (!name.empty() && Exists(engine, name + ".DAT")) targets.emplace_back(name, MessagesKind());
  }
  BoardRepair repair;
  for (const std::string& asked : only) {
    if (std::ranges::none_of(targets, [&](const auto& t) { return Matches(t.first, asked); })) {
      repair.unknown.push_back(asked);
    }
  }
  // One name that matches no target ends the run before any data set is touched.
  if (!repair.unknown.empty()) return repair;
  for (auto& target : targets) {
    const std::string& name = target.first;
    if (!only.empty() && std::ranges::none_of(only, [&](const std::string& a) { return Matches(name, a); })) continue;
    // Matters for the user and file databases, which are targets even without a DataFile, so that
    // asking for one is not an unknown name. A missing one is passed over without a result.
    if (!Exists(engine, name + ".DAT")) continue;
    repair.dataSets.push_back(DataSetRepairer(engine, name, std::move(target.second)).Run());
  }
  // Comes after the data sets because the search reads the message bases through index 1: a
  // message missing there would leave its copy unnamed, and the copy would be deleted. A run
  // limited to some names leaves the copies alone.
  if (only.empty()) repair.orphanCopies = RemoveOrphanCopies(engine, board);
  return repair;
}

}  // namespace bf::boardkit
