// The engine against two embedded stores, SQLite and LMDB, on one workload:
// the same 100,000 random 21-byte keys, each carrying a 4-byte value (the
// engine's RecordRef), inserted, looked up (every stored key, then as many
// absent ones), scanned in key order and deleted, in the same orders
// everywhere.
//
// The engine runs twice: with the host's 8-buffer cache, and with a cache
// that holds the whole index (the cache request without the minimal flag).
// Every engine call goes through the public operations, bracket included.
// Both run again with every page buffer in expanded memory (the emulated
// manager's page frame, 8 buffers and 12,000), and a table gives what that
// costs against the ordinary cache: the time ratio, the map services per
// operation, and what one map service costs alone (it copies the 16 KB
// page out of the physical page and the new one in).
//
// Each timed pass is one whole phase over the keys, with the same
// durability everywhere, none:
//   - SQLite: a WITHOUT ROWID table keyed by the bytes, journal_mode OFF,
//     synchronous OFF, one transaction per phase, prepared statements, and
//     a page cache that holds the whole table (as the second engine's does);
//   - LMDB: one transaction per phase (a write transaction for the changing
//     phases), MDB_NOSYNC;
//   - the engine: its data set stays open across phases; a changing phase
//     ends with the changed pages and headers written to the IndexFile
//     (FlushDataSet, no sync), as the peers' commits write theirs.
// Insert starts from new, empty files; delete starts from the full store,
// refilled outside the timing before every pass. Every store's files live
// in one temporary directory on the local disk.
//
// The stores take turns: each phase runs in rounds, and in every round each
// store makes its passes of the phase once (one pass, five for the short
// scan), the order reversed every other round. A store and its peer are
// thus timed seconds apart, never the whole program apart, and a ratio is
// taken within each round: the tables give the median of the rounds' times
// per operation and of the rounds' engine-to-peer ratios (below 1: the
// engine is faster), and the goals against LMDB with the spread of the
// rounds' ratios. What checks a pass's outcome (the keys a scan yields, the
// store left empty by the deletes) runs outside the timing.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ems/ems_heap.h"
#include "ems/ems_setup.h"
#include "isam/create_data_set.h"
#include "isam/data_set_close.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "isam/page_cache.h"
#include "platform/expanded_memory.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;

constexpr std::size_t kKeyCount = 100000;
constexpr std::size_t kKeyLength = 21;
constexpr std::uint64_t kSeed = 20240521;
// Rounds of each phase; the tables take the medians, which other work on a
// shared machine disturbs least.
constexpr int kRounds = 9;

using Key = std::array<std::uint8_t, kKeyLength>;

// ---------------------------------------------------------------------------
// The workload
// ---------------------------------------------------------------------------

struct Workload {
  std::vector<Key> inserts;  // the stored keys, in insertion order
  std::vector<Key> hits;     // the stored keys, in lookup order
  std::vector<Key> misses;   // keys that are never stored
  std::vector<Key> deletes;  // the stored keys, in deletion order
  std::vector<Key> sorted;   // the stored keys in key order: what a scan yields

  static Workload Make() {
    std::mt19937_64 random(kSeed);
    std::uniform_int_distribution<int> byte(0, 255);
    // Random bytes collide with vanishing odds; a repeat is drawn again all
    // the same, so that a hit is a hit and a miss a miss.
    std::vector<Key> keys;
    std::set<Key> seen;
    while (keys.size() < 2 * kKeyCount) {
      Key k;
      for (std::uint8_t& b : k) b = static_cast<std::uint8_t>(byte(random));
      if (seen.insert(k).second) keys.push_back(k);
    }
    Workload w;
    w.inserts.assign(keys.begin(), keys.begin() + kKeyCount);
    w.misses.assign(keys.begin() + kKeyCount, keys.end());
    w.hits = w.inserts;
    std::shuffle(w.hits.begin(), w.hits.end(), random);
    w.deletes = w.inserts;
    std::shuffle(w.deletes.begin(), w.deletes.end(), random);
    w.sorted = w.inserts;
    std::sort(w.sorted.begin(), w.sorted.end());
    return w;
  }
};

// The value stored with the i-th inserted key.
std::int32_t ValueOf(std::size_t i) { return static_cast<std::int32_t>(i + 1); }

// ---------------------------------------------------------------------------
// A store under test
// ---------------------------------------------------------------------------

// One phase of the workload per call; each returns false (with Error() set)
// when the store reports a failure.
class Store {
 public:
  virtual ~Store() = default;

  // Empties the store onto new files.
  virtual bool Reset() = 0;
  // Stores keys[i] with ValueOf(i).
  virtual bool Insert(std::span<const Key> keys) = 0;
  // Looks every key up; found counts the keys present.
  virtual bool Find(std::span<const Key> keys, std::size_t& found) = 0;
  // Appends every stored key, in key order, to out.
  virtual bool Scan(std::vector<Key>& out) = 0;
  // Removes every key (each one is present).
  virtual bool Delete(std::span<const Key> keys) = 0;

  const std::string& Error() const { return error_; }

 protected:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

 private:
  std::string error_;
};

// ---------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------

// One data set with one key of 21 bytes without duplicates, in an engine of
// its own with the given cache request (and emsBuffers of its buffers in
// the expanded-memory heap, when given one).
class EngineStore final : public Store {
 public:
  EngineStore(const platform::Platform& services, platform::ShutdownChain& chain, std::string name,
              std::int32_t cacheRequest, ems::EmsHeap* emsHeap = nullptr, std::uint16_t emsBuffers = 0)
      : engine_(services), name_("C:\\" + std::move(name)) {
    engine_.emsHeap = emsHeap;
    isam::EngineStartUp(engine_, chain);
    buffers_ = isam::EngineInit(engine_, 0, cacheRequest, emsBuffers);
    started_ = engine_.error.ok;
  }
  ~EngineStore() override {
    if (started_) isam::EngineDone(engine_);
  }

  // Heap buffers, and those in expanded memory.
  std::uint32_t buffers() const { return buffers_ & 0xFFFF; }
  std::uint32_t emsBuffers() const { return buffers_ >> 16; }

  bool Reset() override {
    if (!started_) return Failed("EngineInit");
    if (ds_ != nullptr) {
      isam::ResetEngineError(engine_.error);
      if (!isam::CloseDataSet(engine_, ds_)) return Failed("CloseDataSet");
    }
    const std::array<isam::KeySpec, 1> keys{{{static_cast<int>(kKeyLength), false}}};
    if (!isam::CreateDataSet(engine_, name_, kRecordLength, keys)) return Failed("CreateDataSet");
    if (!isam::OpenDataSet(engine_, ds_, name_)) return Failed("OpenDataSet");
    return true;
  }

  bool Insert(std::span<const Key> keys) override {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!isam::AddKey(engine_, ds_, 1, ValueOf(i), keys[i])) return Failed("AddKey");
    }
    return Commit();
  }

  bool Find(std::span<const Key> keys, std::size_t& found) override {
    found = 0;
    for (const Key& k : keys) {
      isam::RecordRef ref = 0;
      if (isam::FindKey(engine_, ds_, 1, ref, k)) {
        ++found;
        benchmark::DoNotOptimize(ref);
      } else if (engine_.error.code != isam::code::kKeyNotFound) {
        return Failed("FindKey");
      }
    }
    return true;
  }

  bool Scan(std::vector<Key>& out) override {
    if (!isam::ResetCursor(engine_, ds_, 1)) return Failed("ResetCursor");
    isam::RecordRef ref = 0;
    isam::KeyString key;
    while (isam::NextKey(engine_, ds_, 1, ref, key)) {
      if (key.length != kKeyLength) return Fail("NextKey: a key of " + std::to_string(key.length) + " bytes");
      Key& k = out.emplace_back();
      std::copy_n(key.bytes.begin(), kKeyLength, k.begin());
    }
    if (engine_.error.code != isam::code::kEndOfIndex) return Failed("NextKey");
    return true;
  }

  bool Delete(std::span<const Key> keys) override {
    // Without duplicates the key alone names the entry.
    for (const Key& k : keys) {
      if (!isam::DeleteKey(engine_, ds_, 1, 0, k)) return Failed("DeleteKey");
    }
    return Commit();
  }

 private:
  static constexpr std::int32_t kRecordLength = 32;

  // The changed pages and index headers to the IndexFile; the pages stay
  // cached.
  bool Commit() {
    if (ds_ == nullptr) return Fail("no data set open");
    isam::ResetEngineError(engine_.error);
    if (!isam::FlushDataSet(engine_, *ds_, false)) return Failed("FlushDataSet");
    return true;
  }

  bool Failed(const char* call) { return Fail(std::string(call) + ": code " + std::to_string(engine_.error.code)); }

  isam::Engine engine_;
  std::string name_;
  bool started_ = false;
  std::uint32_t buffers_ = 0;
  isam::DataSet* ds_ = nullptr;
};

// ---------------------------------------------------------------------------
// SQLite
// ---------------------------------------------------------------------------

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct SqliteFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(std::filesystem::path file) : file_(std::move(file)) {}

  bool Reset() override {
    insert_.reset();
    select_.reset();
    scan_.reset();
    delete_.reset();
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(db);
    if (opened != SQLITE_OK) return Failed("sqlite3_open_v2");
    // The cache holds the whole table (about 5 MB): 64 MB.
    return Execute("PRAGMA journal_mode=OFF") && Execute("PRAGMA synchronous=OFF") &&
           Execute("PRAGMA cache_size=-65536") &&
           Execute("CREATE TABLE entries(k BLOB PRIMARY KEY, v INTEGER NOT NULL) WITHOUT ROWID") &&
           Prepare("INSERT INTO entries(k, v) VALUES(?1, ?2)", insert_) &&
           Prepare("SELECT v FROM entries WHERE k = ?1", select_) &&
           Prepare("SELECT k, v FROM entries ORDER BY k", scan_) &&
           Prepare("DELETE FROM entries WHERE k = ?1", delete_);
  }

  bool Insert(std::span<const Key> keys) override {
    if (!Execute("BEGIN")) return false;
    sqlite3_stmt* s = insert_.get();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      sqlite3_bind_blob(s, 1, keys[i].data(), static_cast<int>(kKeyLength), SQLITE_STATIC);
      sqlite3_bind_int(s, 2, ValueOf(i));
      const int stepped = sqlite3_step(s);
      sqlite3_reset(s);
      if (stepped != SQLITE_DONE) return Failed("INSERT");
    }
    return Execute("COMMIT");
  }

  bool Find(std::span<const Key> keys, std::size_t& found) override {
    found = 0;
    if (!Execute("BEGIN")) return false;
    sqlite3_stmt* s = select_.get();
    for (const Key& k : keys) {
      sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(kKeyLength), SQLITE_STATIC);
      const int stepped = sqlite3_step(s);
      if (stepped == SQLITE_ROW) {
        ++found;
        benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
      }
      sqlite3_reset(s);
      if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) return Failed("SELECT");
    }
    return Execute("COMMIT");
  }

  bool Scan(std::vector<Key>& out) override {
    if (!Execute("BEGIN")) return false;
    sqlite3_stmt* s = scan_.get();
    int stepped = 0;
    while ((stepped = sqlite3_step(s)) == SQLITE_ROW) {
      if (sqlite3_column_bytes(s, 0) != static_cast<int>(kKeyLength)) return Fail("SELECT: a key of another length");
      Key& k = out.emplace_back();
      std::memcpy(k.data(), sqlite3_column_blob(s, 0), kKeyLength);
      benchmark::DoNotOptimize(sqlite3_column_int(s, 1));
    }
    sqlite3_reset(s);
    if (stepped != SQLITE_DONE) return Failed("SELECT ORDER BY");
    return Execute("COMMIT");
  }

  bool Delete(std::span<const Key> keys) override {
    if (!Execute("BEGIN")) return false;
    sqlite3_stmt* s = delete_.get();
    for (const Key& k : keys) {
      sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(kKeyLength), SQLITE_STATIC);
      const int stepped = sqlite3_step(s);
      sqlite3_reset(s);
      if (stepped != SQLITE_DONE || sqlite3_changes(db_.get()) != 1) return Failed("DELETE");
    }
    return Execute("COMMIT");
  }

 private:
  bool Execute(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Failed(sql);
    return true;
  }
  bool Prepare(const char* sql, SqliteStatement& statement) {
    sqlite3_stmt* s = nullptr;
    const int prepared = sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr);
    statement.reset(s);
    return prepared == SQLITE_OK || Failed(sql);
  }
  bool Failed(const std::string& what) { return Fail(what + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "no database")); }

  std::filesystem::path file_;
  SqliteDb db_;
  SqliteStatement insert_, select_, scan_, delete_;
};

// ---------------------------------------------------------------------------
// LMDB
// ---------------------------------------------------------------------------

struct LmdbClose {
  void operator()(MDB_env* env) const { mdb_env_close(env); }
};
using LmdbEnv = std::unique_ptr<MDB_env, LmdbClose>;

// A transaction aborted unless committed.
class LmdbTransaction {
 public:
  LmdbTransaction(MDB_env* env, unsigned flags) { status_ = mdb_txn_begin(env, nullptr, flags, &txn_); }
  ~LmdbTransaction() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }
  LmdbTransaction(const LmdbTransaction&) = delete;
  LmdbTransaction& operator=(const LmdbTransaction&) = delete;

  int status() const { return status_; }
  MDB_txn* get() const { return txn_; }
  int Commit() { return mdb_txn_commit(std::exchange(txn_, nullptr)); }

 private:
  MDB_txn* txn_ = nullptr;
  int status_ = 0;
};

MDB_val ValOf(const Key& k) { return {kKeyLength, const_cast<std::uint8_t*>(k.data())}; }

class LmdbStore final : public Store {
 public:
  explicit LmdbStore(std::filesystem::path file) : file_(std::move(file)) {}

  bool Reset() override {
    env_.reset();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    std::filesystem::remove(file_.string() + "-lock", ignored);
    MDB_env* env = nullptr;
    if (const int rc = mdb_env_create(&env); rc != 0) return Failed("mdb_env_create", rc);
    env_.reset(env);
    if (const int rc = mdb_env_set_mapsize(env, std::size_t{1} << 30); rc != 0)
      return Failed("mdb_env_set_mapsize", rc);
    if (const int rc = mdb_env_open(env, file_.c_str(), MDB_NOSUBDIR | MDB_NOSYNC, 0644); rc != 0) {
      return Failed("mdb_env_open", rc);
    }
    LmdbTransaction txn(env, 0);
    if (txn.status() != 0) return Failed("mdb_txn_begin", txn.status());
    if (const int rc = mdb_dbi_open(txn.get(), nullptr, 0, &dbi_); rc != 0) return Failed("mdb_dbi_open", rc);
    if (const int rc = txn.Commit(); rc != 0) return Failed("mdb_txn_commit", rc);
    return true;
  }

  bool Insert(std::span<const Key> keys) override {
    LmdbTransaction txn(env_.get(), 0);
    if (txn.status() != 0) return Failed("mdb_txn_begin", txn.status());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      MDB_val key = ValOf(keys[i]);
      std::int32_t value = ValueOf(i);
      MDB_val data{sizeof value, &value};
      // Refused when present, as the engine's AddKey and the table's key are.
      if (const int rc = mdb_put(txn.get(), dbi_, &key, &data, MDB_NOOVERWRITE); rc != 0) return Failed("mdb_put", rc);
    }
    if (const int rc = txn.Commit(); rc != 0) return Failed("mdb_txn_commit", rc);
    return true;
  }

  bool Find(std::span<const Key> keys, std::size_t& found) override {
    found = 0;
    LmdbTransaction txn(env_.get(), MDB_RDONLY);
    if (txn.status() != 0) return Failed("mdb_txn_begin", txn.status());
    for (const Key& k : keys) {
      MDB_val key = ValOf(k);
      MDB_val data;
      const int rc = mdb_get(txn.get(), dbi_, &key, &data);
      if (rc == 0) {
        ++found;
        std::int32_t value = 0;
        std::memcpy(&value, data.mv_data, sizeof value);
        benchmark::DoNotOptimize(value);
      } else if (rc != MDB_NOTFOUND) {
        return Failed("mdb_get", rc);
      }
    }
    return true;
  }

  bool Scan(std::vector<Key>& out) override {
    LmdbTransaction txn(env_.get(), MDB_RDONLY);
    if (txn.status() != 0) return Failed("mdb_txn_begin", txn.status());
    MDB_cursor* cursor = nullptr;
    if (const int rc = mdb_cursor_open(txn.get(), dbi_, &cursor); rc != 0) return Failed("mdb_cursor_open", rc);
    MDB_val key;
    MDB_val data;
    int rc = 0;
    for (MDB_cursor_op op = MDB_FIRST; (rc = mdb_cursor_get(cursor, &key, &data, op)) == 0; op = MDB_NEXT) {
      if (key.mv_size != kKeyLength) break;
      Key& k = out.emplace_back();
      std::memcpy(k.data(), key.mv_data, kKeyLength);
      std::int32_t value = 0;
      std::memcpy(&value, data.mv_data, sizeof value);
      benchmark::DoNotOptimize(value);
    }
    mdb_cursor_close(cursor);
    if (rc == 0) return Fail("mdb_cursor_get: a key of another length");
    if (rc != MDB_NOTFOUND) return Failed("mdb_cursor_get", rc);
    return true;
  }

  bool Delete(std::span<const Key> keys) override {
    LmdbTransaction txn(env_.get(), 0);
    if (txn.status() != 0) return Failed("mdb_txn_begin", txn.status());
    for (const Key& k : keys) {
      MDB_val key = ValOf(k);
      if (const int rc = mdb_del(txn.get(), dbi_, &key, nullptr); rc != 0) return Failed("mdb_del", rc);
    }
    if (const int rc = txn.Commit(); rc != 0) return Failed("mdb_txn_commit", rc);
    return true;
  }

 private:
  bool Failed(const char* call, int rc) { return Fail(std::string(call) + ": " + mdb_strerror(rc)); }

  std::filesystem::path file_;
  LmdbEnv env_;
  MDB_dbi dbi_ = 0;
};

// ---------------------------------------------------------------------------
// The phases in rounds
// ---------------------------------------------------------------------------

enum class Phase { kInsert, kFindHit, kFindMiss, kScan, kDelete };
constexpr std::array kPhases = {Phase::kInsert, Phase::kFindHit, Phase::kFindMiss, Phase::kScan, Phase::kDelete};

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::kInsert: return "insert";
    case Phase::kFindHit: return "lookup-hit";
    case Phase::kFindMiss: return "lookup-miss";
    case Phase::kScan: return "scan";
    case Phase::kDelete: return "delete";
  }
  return "?";
}

// Passes over the keys that one store makes in one round: a scan takes a
// few milliseconds, so a round scans several times.
constexpr benchmark::IterationCount PassesPerRound(Phase p) { return p == Phase::kScan ? 5 : 1; }

// Map services counted over the timed passes of one phase, all rounds.
struct MapCount {
  std::uint64_t maps = 0;
  std::uint64_t operations = 0;
};

// A store with what it holds: empty, or every key of the workload. For a
// cache in expanded memory, the manager, whose map services each phase
// counts (those of the untimed fills and checks apart).
struct Subject {
  std::string name;
  Store& store;
  bool full = false;
  platform::ExpandedMemory* manager = nullptr;
  std::map<Phase, MapCount> mapCounts = {};
  std::uint64_t untimedMaps = 0;
};

// Map services of the manager so far (0 without one).
std::uint64_t MapCalls(const Subject& s) {
  return s.manager == nullptr ? 0 : s.manager->Calls(platform::ExpandedMemory::Service::kMapPage);
}

// work() outside the timing, its map services set apart.
template <typename Work>
bool Untimed(benchmark::State& state, Subject& s, Work work) {
  state.PauseTiming();
  const std::uint64_t mapsBefore = MapCalls(s);
  const bool done = work();
  s.untimedMaps += MapCalls(s) - mapsBefore;
  state.ResumeTiming();
  return done;
}

// Brings the subject to the full store, outside the timing.
bool Fill(benchmark::State& state, Subject& s, const Workload& w) {
  if (s.full) return true;
  s.full = Untimed(state, s, [&] { return s.store.Reset() && s.store.Insert(w.inserts); });
  return s.full;
}

// Empties the subject onto new files, outside the timing.
bool Empty(benchmark::State& state, Subject& s) {
  s.full = false;
  return Untimed(state, s, [&] { return s.store.Reset(); });
}

// One timed pass of the phase over the workload, with its outcome checked
// outside the timing: an empty string, or what went wrong. scanned is
// scratch space.
std::string RunOnce(benchmark::State& state, Phase phase, Subject& s, const Workload& w, std::vector<Key>& scanned) {
  std::size_t found = 0;
  scanned.clear();
  switch (phase) {
    case Phase::kInsert:
      if (!Empty(state, s) || !s.store.Insert(w.inserts)) return s.store.Error();
      s.full = true;
      return {};
    case Phase::kFindHit:
      if (!Fill(state, s, w) || !s.store.Find(w.hits, found)) return s.store.Error();
      if (found != kKeyCount) return "found " + std::to_string(found) + " of the stored keys";
      return {};
    case Phase::kFindMiss:
      if (!Fill(state, s, w) || !s.store.Find(w.misses, found)) return s.store.Error();
      if (found != 0) return "found " + std::to_string(found) + " absent keys";
      return {};
    case Phase::kScan:
      if (!Fill(state, s, w) || !s.store.Scan(scanned)) return s.store.Error();
      if (!Untimed(state, s, [&] { return scanned == w.sorted; }))
        return "the scan yielded " + std::to_string(scanned.size()) + " keys, not the stored ones in order";
      return {};
    case Phase::kDelete:
      if (!Fill(state, s, w)) return s.store.Error();
      s.full = false;
      if (!s.store.Delete(w.deletes)) return s.store.Error();
      if (!Untimed(state, s, [&] { return s.store.Scan(scanned); })) return s.store.Error();
      if (!scanned.empty()) return std::to_string(scanned.size()) + " keys left after deleting them all";
      return {};
  }
  return "unknown phase";
}

// One round of one store: its passes of the phase.
void RunRound(benchmark::State& state, Phase phase, Subject& s, const Workload& w) {
  std::vector<Key> scanned;
  scanned.reserve(kKeyCount);
  const std::uint64_t mapsBefore = MapCalls(s);
  const std::uint64_t untimedBefore = s.untimedMaps;
  for (auto _ : state) {
    if (const std::string error = RunOnce(state, phase, s, w, scanned); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const auto operations = static_cast<std::uint64_t>(state.iterations()) * kKeyCount;
  state.SetItemsProcessed(static_cast<std::int64_t>(operations));
  MapCount& count = s.mapCounts[phase];
  count.maps += MapCalls(s) - mapsBefore - (s.untimedMaps - untimedBefore);
  count.operations += operations;
}

// One map service alone, on a manager of its own: two logical pages shown
// in turn in one physical page, so that every call replaces the page.
void MapService(benchmark::State& state) {
  platform::ExpandedMemory manager(platform::ExpandedMemory::Setup{.pages = 2});
  const auto handle = static_cast<std::uint16_t>(manager.AllocatePages(2));
  std::uint16_t page = 0;
  for (auto _ : state) {
    page ^= 1;
    if (!manager.MapPage(0, page, handle)) {
      state.SkipWithError("MapPage failed");
      return;
    }
    benchmark::DoNotOptimize(manager.PageFrame());
  }
  state.SetItemsProcessed(state.iterations());
}

std::string RoundName(Phase p, const std::string& store, int round) {
  return std::string(PhaseName(p)) + "/" + store + "/round:" + std::to_string(round);
}

// Each phase as kRounds rounds, and in each round every store once, in
// turn: the stores of one round meet the machine as it is in those seconds.
// Every other round takes the stores in the reverse order, so that no store
// always runs right after the same one. A store's state before each pass
// is made the same way for all: emptied onto new files before an insert,
// filled by the inserts before a delete. The lookups and the scan find
// what the last insert left.
void RegisterRounds(std::vector<Subject>& subjects, const Workload& w) {
  for (Phase p : kPhases) {
    for (int round = 1; round <= kRounds; ++round) {
      const bool reversed = round % 2 == 0;
      for (std::size_t i = 0; i < subjects.size(); ++i) {
        Subject& s = subjects[reversed ? subjects.size() - 1 - i : i];
        benchmark::RegisterBenchmark(RoundName(p, s.name, round).c_str(),
                                     [p, &s, &w](benchmark::State& state) { RunRound(state, p, s, w); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(PassesPerRound(p));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The figures of the rounds
// ---------------------------------------------------------------------------

// The rounds of one phase as the reporter kept them.
class Rounds {
 public:
  explicit Rounds(const bench::TimesReporter& times) : times_(times) {}

  // Nanoseconds per operation: the median of the store's rounds.
  std::optional<double> Time(Phase p, const std::string& store) const {
    std::vector<double> rounds;
    for (int round = 1; round <= kRounds; ++round) {
      if (const std::optional<double> t = PassSeconds(p, store, round)) rounds.push_back(*t);
    }
    const std::optional<double> seconds = bench::Median(rounds);
    if (!seconds) return std::nullopt;
    return *seconds * 1e9 / static_cast<double>(kKeyCount);
  }

  // a's time over b's, round by round: the median of the ratios, and the
  // smallest and largest of them.
  struct Ratio {
    double median = 0;
    double low = 0;
    double high = 0;
    int rounds = 0;
  };
  std::optional<Ratio> Paired(Phase p, const std::string& a, const std::string& b) const {
    std::vector<double> ratios;
    for (int round = 1; round <= kRounds; ++round) {
      if (const std::optional<double> r = bench::Ratio(PassSeconds(p, a, round), PassSeconds(p, b, round))) {
        ratios.push_back(*r);
      }
    }
    const std::optional<double> median = bench::Median(ratios);
    if (!median) return std::nullopt;
    const auto [low, high] = std::ranges::minmax(ratios);
    return Ratio{*median, low, high, static_cast<int>(ratios.size())};
  }

 private:
  // Seconds of one pass of one round (each pass is one phase over the keys).
  std::optional<double> PassSeconds(Phase p, const std::string& store, int round) const {
    return times_.Seconds(RoundName(p, store, round));
  }

  const bench::TimesReporter& times_;
};

void PrintCell(std::optional<double> value, int width, int decimals) {
  if (value) {
    std::printf(" %*.*f", width, decimals, *value);
  } else {
    std::printf(" %*s", width, "-");
  }
}

// The table of each store's time per operation (the median of its rounds)
// and the engine-to-peer ratios (the median of the rounds' ratios).
void PrintTables(const Rounds& rounds, const std::vector<Subject>& subjects, const std::vector<std::string>& engines,
                 const std::vector<std::string>& peers) {
  std::printf("\nTime per operation (ns), %zu keys of %zu bytes, the median of %d rounds:\n%-12s", kKeyCount,
              kKeyLength, kRounds, "");
  for (const Subject& s : subjects) std::printf(" %14s", s.name.c_str());
  std::printf("\n");
  for (Phase p : kPhases) {
    std::printf("%-12s", PhaseName(p));
    for (const Subject& s : subjects) PrintCell(rounds.Time(p, s.name), 14, 0);
    std::printf("\n");
  }
  std::printf(
      "\nEngine-to-peer ratio (engine time / peer time in the same round, the median of the rounds; below 1: the "
      "engine is faster):\n%-12s",
      "");
  for (const std::string& e : engines) {
    for (const std::string& peer : peers) std::printf(" %22s", (e + " / " + peer).c_str());
  }
  std::printf("\n");
  for (Phase p : kPhases) {
    std::printf("%-12s", PhaseName(p));
    for (const std::string& e : engines) {
      for (const std::string& peer : peers) {
        const std::optional<Rounds::Ratio> ratio = rounds.Paired(p, e, peer);
        PrintCell(ratio ? std::optional(ratio->median) : std::nullopt, 22, 2);
      }
    }
    std::printf("\n");
  }
}

// What the engine with the cache holding the whole index must keep to
// against LMDB: insert at most as fast, the scan at most half again as
// slow, lookups and deletes ahead.
struct Goal {
  Phase phase;
  double ratio;
  bool below;  // the ratio must be below the figure, not merely at most it
};
constexpr std::array kGoals = {Goal{Phase::kInsert, 1.0, false}, Goal{Phase::kFindHit, 1.0, true},
                               Goal{Phase::kFindMiss, 1.0, true}, Goal{Phase::kScan, 1.5, false},
                               Goal{Phase::kDelete, 1.0, true}};

void PrintGoals(const Rounds& rounds) {
  std::printf("\nThe engine (cache holding the whole index) against LMDB, the median of the rounds' ratios:\n");
  for (const Goal& goal : kGoals) {
    const std::optional<Rounds::Ratio> ratio = rounds.Paired(goal.phase, "engine-whole", "lmdb");
    if (!ratio) continue;
    const bool met = goal.below ? ratio->median < goal.ratio : ratio->median <= goal.ratio;
    std::printf("%s engine-whole / lmdb: %.2f (goal %s %.1f: %s; %d rounds, %.2f to %.2f)\n", PhaseName(goal.phase),
                ratio->median, goal.below ? "below" : "at most", goal.ratio, met ? "met" : "missed", ratio->rounds,
                ratio->low, ratio->high);
  }
}

// What the cache in expanded memory costs against the ordinary one: the
// time ratio per phase and the map services per operation, and the cost of
// one map service.
void PrintExpandedMemoryCost(const Rounds& rounds, const bench::TimesReporter& times,
                             const std::vector<std::pair<const Subject*, std::string>>& pairs) {
  std::printf("\nCache in expanded memory against the ordinary cache (time ratio; map services per operation):\n%-12s",
              "");
  for (const auto& [ems, ordinary] : pairs) std::printf(" %32s", (ems->name + " / " + ordinary).c_str());
  std::printf("\n");
  for (Phase p : kPhases) {
    std::printf("%-12s", PhaseName(p));
    for (const auto& [ems, ordinary] : pairs) {
      const std::optional<Rounds::Ratio> ratio = rounds.Paired(p, ems->name, ordinary);
      const auto count = ems->mapCounts.find(p);
      const bool counted = count != ems->mapCounts.end() && count->second.operations > 0;
      char cell[64];
      std::snprintf(cell, sizeof cell, "%s; %s", ratio ? std::to_string(ratio->median).substr(0, 5).c_str() : "-",
                    counted ? std::to_string(static_cast<double>(count->second.maps) /
                                             static_cast<double>(count->second.operations))
                                  .substr(0, 6)
                                  .c_str()
                            : "-");
      std::printf(" %32s", cell);
    }
    std::printf("\n");
  }
  if (const std::optional<double> map = times.Seconds("ems-map-service")) {
    std::printf("\nOne map service (16 KB out of the physical page, 16 KB in): %.0f ns\n", *map * 1e9);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const bench::TempDirectory directory("bf-engine-bench");
  if (!directory.made()) return 1;
  const Workload workload = Workload::Make();
  bench::DrivePlatform services(directory.path());
  platform::ShutdownChain chain;
  EngineStore engine8(services.Services(), chain, "ENGINE8", isam::kMinimalCache);
  EngineStore engineWhole(services.Services(), chain, "ENGINEW", 0);
  // The largest expanded memory the heap takes: 2048 pages, 12,288 buffers.
  platform::ExpandedMemory& manager = services.expandedMemory();
  manager.Install(platform::ExpandedMemory::Setup{.pages = 2052});
  ems::EmsHeap emsHeap(manager, services.Services().console, chain);
  ems::EmsStartUp(emsHeap, chain);
  EngineStore engine8Ems(services.Services(), chain, "ENGINE8E", isam::kMinimalCache, &emsHeap, 8);
  EngineStore engineEms(services.Services(), chain, "ENGINEE", isam::kMinimalCache, &emsHeap, 12000);
  SqliteStore sqlite(directory.path() / "peer.sqlite");
  LmdbStore lmdb(directory.path() / "peer.lmdb");

  std::vector<Subject> subjects = {{"engine-8", engine8},
                                   {"engine-whole", engineWhole},
                                   {"engine-8-ems", engine8Ems, false, &manager},
                                   {"engine-ems", engineEms, false, &manager},
                                   {"sqlite", sqlite},
                                   {"lmdb", lmdb}};
  RegisterRounds(subjects, workload);
  benchmark::RegisterBenchmark("ems-map-service", MapService)->Repetitions(3)->DisplayAggregatesOnly(true);
  std::printf(
      "engine-8: %u page buffers; engine-whole: %u page buffers; engine-8-ems: %u in expanded memory, %u "
      "ordinary; engine-ems: %u in expanded memory, %u ordinary\n",
      engine8.buffers(), engineWhole.buffers(), engine8Ems.emsBuffers(), engine8Ems.buffers(), engineEms.emsBuffers(),
      engineEms.buffers());

  bench::TimesReporter reporter(::isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                             : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Rounds rounds(reporter);
  PrintTables(rounds, subjects, {"engine-8", "engine-whole", "engine-8-ems", "engine-ems"}, {"sqlite", "lmdb"});
  PrintGoals(rounds);
  PrintExpandedMemoryCost(rounds, reporter, {{&subjects[2], "engine-8"}, {&subjects[3], "engine-whole"}});
  benchmark::Shutdown();
  return 0;
}
