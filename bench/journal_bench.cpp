// What crash protection costs per change: one AddKey, and one whole reply
// posted (PostTextReply: the message's records, its six index entries, the
// status record, the totals and the caller's new-mail flag), each with the
// journal and without it, against SQLite doing the same change in one
// transaction with a rollback journal (journal_mode=DELETE,
// synchronous=FULL), all on the same disk in the same run.
//
// With the journal every change reaches the disk before it returns (the
// journal, then the data, then the emptied journal, each flushed), as
// SQLite's FULL synchronous mode does; without it nothing is flushed at all.
// On a board with crash protection the host keeps each post's writes to one
// data set in one change group, so a post flushes once per group step that
// overwrites something new and once at the commit, not after every engine
// operation. The same change made of engine operations alone (a record,
// six keys, the status record rewritten) is measured both ways, each
// operation its own unit and all in one group. Every benchmark counts its
// flushes and writes per change. The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "boardkit/create_board.h"
#include "boardkit/sample_board.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/make_wild_config.h"
#include "host/message_writer.h"
#include "isam/change_group.h"
#include "isam/create_data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;

constexpr std::int32_t kRecordLength = 64;
constexpr int kKeyLength = 10;
constexpr int kIterations = 200;  // every change waits for the disk

// Distinct keys in no particular order, 9 bytes each.
std::string KeyOf(std::int64_t n) { return "K" + std::to_string(10000000 + n * 7919 % 9000000); }

// The drive's services with every file call counted (no fault is planned).
class CountedServices {
 public:
  explicit CountedServices(bench::DrivePlatform& drive) : drive_(drive), counting_(drive.files()) {}

  platform::Platform Services() {
    const platform::Platform base = drive_.Services();
    return {counting_, base.clock, base.console, base.environment, base.heap, base.breakFlag, base.expandedMemory};
  }
  platform::FaultInjectingFileSystem& files() { return counting_; }

 private:
  bench::DrivePlatform& drive_;
  platform::FaultInjectingFileSystem counting_;
};

// Flushes and writes per iteration since the counts were reset.
void ReportCalls(benchmark::State& state, const platform::FaultInjectingFileSystem& files) {
  const auto perChange = [&](platform::FileCall kind) {
    return static_cast<double>(files.Calls(kind)) / static_cast<double>(state.iterations());
  };
  state.counters["flushes"] = perChange(platform::FileCall::kFlush);
  state.counters["writes"] = perChange(platform::FileCall::kWrite);
}

// The engine on a directory of its own, started once.
class EngineDrive {
 public:
  EngineDrive() {
    isam::EngineStartUp(engine_, chain_);
    isam::EngineInit(engine_, 0, isam::kMinimalCache, 0);
  }
  ~EngineDrive() { isam::EngineDone(engine_); }

  isam::Engine& engine() { return engine_; }
  const std::filesystem::path& root() const { return root_.path(); }
  bench::DrivePlatform& drive() { return platform_; }
  platform::FaultInjectingFileSystem& files() { return counted_.files(); }

 private:
  bench::TempDirectory root_{"bf-journal-bench"};
  bench::DrivePlatform platform_{root_.path()};
  CountedServices counted_{platform_};
  isam::Engine engine_{counted_.Services()};
  platform::ShutdownChain chain_;
};

void EngineAddKey(benchmark::State& state, bool journal) {
  EngineDrive drive;
  isam::Engine& engine = drive.engine();
  const std::vector<isam::KeySpec> keys{{kKeyLength, false}};
  const std::string name = journal ? "C:\\JOURNAL" : "C:\\PLAIN";
  isam::DataSet* ds = nullptr;
  if (!isam::CreateDataSet(engine, name, kRecordLength, keys) ||
      !isam::OpenDataSet(engine, ds, name, {.journal = journal})) {
    state.SkipWithError("cannot make the data set");
    return;
  }
  std::int64_t n = 0;
  drive.files().Reset();
  for (auto _ : state) {
    ++n;
    if (!isam::AddKey(engine, ds, 1, static_cast<isam::RecordRef>(n), isam::KeyString::From(KeyOf(n)).View())) {
      state.SkipWithError(("AddKey: code " + std::to_string(engine.error.code)).c_str());
      return;
    }
  }
  ReportCalls(state, drive.files());
}

// A post made of engine operations alone, in journal mode: the message's
// record (512 bytes), its six index entries, the status record rewritten
// in place; each operation its own unit, or all of them in one group.
void EnginePost(benchmark::State& state, bool grouped) {
  EngineDrive drive;
  isam::Engine& engine = drive.engine();
  const std::vector<isam::KeySpec> keys(6, isam::KeySpec{kKeyLength, true});
  const std::string name = grouped ? "C:\\GROUPED" : "C:\\SINGLES";
  isam::DataSet* ds = nullptr;
  std::vector<std::uint8_t> record(512, 'x');
  isam::RecordRef status = 0;
  if (!isam::CreateDataSet(engine, name, 512, keys) || !isam::OpenDataSet(engine, ds, name, {.journal = true}) ||
      !isam::AddRecord(engine, ds, status, record)) {
    state.SkipWithError("cannot make the data set");
    return;
  }
  std::int64_t n = 0;
  drive.files().Reset();
  for (auto _ : state) {
    ++n;
    isam::RecordRef recNo = 0;
    bool done = (!grouped || isam::OpenChangeGroup(engine, ds)) && isam::AddRecord(engine, ds, recNo, record);
    for (int k = 1; k <= 6 && done; ++k) {
      done = isam::AddKey(engine, ds, k, recNo, isam::KeyString::From(KeyOf(n * 6 + k)).View());
    }
    done =
        done && isam::PutRecord(engine, ds, status, record, false) && (!grouped || isam::CommitChangeGroup(engine, ds));
    if (!done) {
      state.SkipWithError(("post: code " + std::to_string(engine.error.code)).c_str());
      return;
    }
  }
  ReportCalls(state, drive.files());
}

void BM_EnginePostSingles(benchmark::State& state) { EnginePost(state, false); }
void BM_EnginePostGrouped(benchmark::State& state) { EnginePost(state, true); }

void BM_AddKeyJournal(benchmark::State& state) { EngineAddKey(state, true); }
void BM_AddKeyPlain(benchmark::State& state) { EngineAddKey(state, false); }

// The sample board, and the host layer reading it.
class HostBoard {
 public:
  explicit HostBoard(bool journal) {
    boardkit::BoardDescription board = boardkit::SampleBoard();
    board.flat.config.crashProtection = journal ? 2 : 0;
    created_ = boardkit::CreateBoard(engine_, board, "C:\\").ok;
    drive_.environment().Set("HOMEPATH", "C:\\WC\\");
    isam::EngineStartUp(engine_, chain_);
    created_ = created_ && host::ReadHostConfig(host_);
  }

  bool ok() const { return created_; }
  host::HostContext& host() { return host_; }
  platform::FaultInjectingFileSystem& files() { return counted_.files(); }

 private:
  bench::TempDirectory root_{"bf-journal-bench"};
  bench::DrivePlatform drive_{root_.path()};
  CountedServices counted_{drive_};
  platform::Platform services_ = counted_.Services();
  isam::Engine engine_{services_};
  platform::ShutdownChain chain_;
  host::HostContext host_{services_, engine_};
  bool created_ = false;
};

void HostPost(benchmark::State& state, bool journal) {
  HostBoard board(journal);
  if (!board.ok()) {
    state.SkipWithError("cannot make the sample board");
    return;
  }
  const std::vector<std::string> lines = {"Your file is attached.", "", "Thanks,", "Sysop"};
  board.files().Reset();
  for (auto _ : state) {
    std::string attach;
    if (!host::PostTextReply(board.host(), 1, "DAVE HOLLIS", "SYSOP", "File Request", true, lines, attach, "-- tag")) {
      state.SkipWithError("PostTextReply failed");
      return;
    }
  }
  ReportCalls(state, board.files());
}

void BM_PostJournal(benchmark::State& state) { HostPost(state, true); }
void BM_PostPlain(benchmark::State& state) { HostPost(state, false); }

// SQLite with a rollback journal, every change its own transaction and on
// disk before it returns.
class Sqlite {
 public:
  explicit Sqlite(const std::string& schema) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir_.path() / "peer.db").c_str(), &db) != SQLITE_OK) return;
    db_.reset(db);
    ok_ = Exec("PRAGMA journal_mode=DELETE") && Exec("PRAGMA synchronous=FULL") && Exec(schema.c_str());
  }

  bool ok() const { return ok_; }
  bool Exec(const char* sql) { return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr);
    statements_.emplace_back(s);
    return s;
  }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  bench::TempDirectory dir_{"bf-journal-peer"};
  std::unique_ptr<sqlite3, Close> db_;
  std::vector<std::unique_ptr<sqlite3_stmt, Finalize>> statements_;
  bool ok_ = false;
};

bool Step(sqlite3_stmt* s) {
  const int stepped = sqlite3_step(s);
  sqlite3_reset(s);
  return stepped == SQLITE_DONE;
}

void BM_AddKeySqlite(benchmark::State& state) {
  Sqlite db("CREATE TABLE k (key BLOB PRIMARY KEY, ref INTEGER) WITHOUT ROWID");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO k VALUES (?, ?)");
  if (!db.ok() || insert == nullptr) {
    state.SkipWithError("cannot make the SQLite database");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    const std::string key = KeyOf(n);
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, n);
    if (!Step(insert)) {
      state.SkipWithError("INSERT failed");
      return;
    }
  }
}

// The same change as a posted reply: the message (header and text, about
// one 512-byte record) with its six index entries, the status row and the
// board's totals updated, the caller's flag set, in one transaction.
void BM_PostSqlite(benchmark::State& state) {
  Sqlite db(
      "CREATE TABLE msg (number INTEGER PRIMARY KEY, toName TEXT, fromName TEXT, subject TEXT, conf INTEGER,"
      " stamp INTEGER, body BLOB);"
      "CREATE INDEX msg_to ON msg (toName, number); CREATE INDEX msg_from ON msg (fromName, number);"
      "CREATE INDEX msg_subject ON msg (subject, number); CREATE INDEX msg_conf ON msg (conf, toName, number);"
      "CREATE INDEX msg_stamp ON msg (stamp, number);"
      "CREATE TABLE status (id INTEGER PRIMARY KEY, highest INTEGER, active INTEGER);"
      "INSERT INTO status VALUES (1, 0, 0);"
      "CREATE TABLE totals (id INTEGER PRIMARY KEY, messages INTEGER); INSERT INTO totals VALUES (1, 0);"
      "CREATE TABLE users (name TEXT PRIMARY KEY, flags INTEGER); INSERT INTO users VALUES ('DAVE HOLLIS', 0);");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO msg VALUES (?, 'DAVE HOLLIS', 'SYSOP', 'File Request', 1, ?, ?)");
  sqlite3_stmt* status = db.Prepare("UPDATE status SET highest = ?, active = active + 1 WHERE id = 1");
  sqlite3_stmt* totals = db.Prepare("UPDATE totals SET messages = messages + 1 WHERE id = 1");
  sqlite3_stmt* user = db.Prepare("UPDATE users SET flags = flags | 1 WHERE name = 'DAVE HOLLIS'");
  if (!db.ok() || insert == nullptr || status == nullptr || totals == nullptr || user == nullptr) {
    state.SkipWithError("cannot make the SQLite database");
    return;
  }
  const std::string body(400, 'x');
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    sqlite3_bind_int64(insert, 1, n);
    sqlite3_bind_int64(insert, 2, n * 60);
    sqlite3_bind_blob(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_bind_int64(status, 1, n);
    const bool done =
        db.Exec("BEGIN") && Step(insert) && Step(status) && Step(totals) && Step(user) && db.Exec("COMMIT");
    if (!done) {
      state.SkipWithError("the transaction failed");
      return;
    }
  }
}

BENCHMARK(BM_AddKeyJournal)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddKeyPlain)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddKeySqlite)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnginePostSingles)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnginePostGrouped)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostJournal)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostPlain)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostSqlite)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void PrintFigure(const bench::TimesReporter& times, const char* what, const std::string& a, const std::string& b) {
  const std::optional<double> ratio = bench::Ratio(times.Seconds(a), times.Seconds(b));
  if (ratio) {
    std::printf("  %-40s %6.2fx\n", what, *ratio);
  } else {
    std::printf("  %-40s %6s\n", what, "-");
  }
}

void PrintRatios(const bench::TimesReporter& times) {
  std::printf("\nPer change (time / time):\n");
  PrintFigure(times, "AddKey: journal / no journal", "BM_AddKeyJournal", "BM_AddKeyPlain");
  PrintFigure(times, "AddKey: journal / SQLite (DELETE, FULL)", "BM_AddKeyJournal", "BM_AddKeySqlite");
  PrintFigure(times, "Engine post: grouped / each op its own", "BM_EnginePostGrouped", "BM_EnginePostSingles");
  PrintFigure(times, "Engine post: grouped / SQLite post", "BM_EnginePostGrouped", "BM_PostSqlite");
  PrintFigure(times, "Post: journal / no journal", "BM_PostJournal", "BM_PostPlain");
  PrintFigure(times, "Post: journal / SQLite (DELETE, FULL)", "BM_PostJournal", "BM_PostSqlite");
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintRatios(reporter); });
}
