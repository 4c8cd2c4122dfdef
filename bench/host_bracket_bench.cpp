// One host bracket (EngineInit, OpenDataSet, LockWrite, one FindKey,
// EngineDone) on a small data set, against opening and closing the same
// files with plain POSIX calls: what the engine's life cycle costs over the
// bare file opens every host operation needs anyway. As the host's
// brackets do, the open is asked to take the write lock, and the stop's
// close publishes and ends it (no Unlock of its own).
//
// The bracket runs single-user (lock mode 0) and on a networked board (lock
// mode 2, byte-range locks: the open byte grown into the whole slot area as
// the write lock, a node slot, this node's slot record read, the area
// published), each with and without the journal. The goals: single-user at most 2.0 times the plain
// open and close of its files, with the journal or without; lock mode 2 at
// most 2.5 times.
//
// Each data set has 1000 records and one key of length 30 (two levels). In
// journal mode, and on the network, the bracket opens the same three files
// as the peer; single-user without the journal the left-over .DIA file is
// gone after the first open, so it opens two, and looks for the .DIA file in
// every spelling (the case-insensitive lookup). The ratios are printed after
// the runs; each bracket's row counts its system calls ("calls", the file
// system's own count, lock tests and flushes included).
//
// The brackets measure a board at rest: its directory is left alone for a
// while before the first timing, so that a lookup may answer from the kept
// listing of the directory. BM_HostBracketFreshDirectory is the single-user
// bracket in a directory that keeps changing (a board copied just before
// the run): its stamps are renewed every few brackets, so that each lookup
// of the absent .DIA file scans the directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "isam/create_data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;

constexpr std::int32_t kRecordLength = 64;
constexpr int kRecords = 1000;

std::string KeyOf(int n) { return "USER " + std::to_string(100000 + n); }

// One data set per way of opening it: the engine's lock mode (its network
// flag is set on the network) and journal mode.
struct DataSetKind {
  const char* name;
  std::uint8_t lockMode;
  bool journal;
};
constexpr DataSetKind kPlain{"PLAIN", 0, false};
constexpr DataSetKind kJournal{"JOURNAL", 0, true};
constexpr DataSetKind kShared{"SHARED", 2, false};
constexpr DataSetKind kSharedJournal{"SHAREJNL", 2, true};
constexpr DataSetKind kDataSets[] = {kPlain, kJournal, kShared, kSharedJournal};

// Longer than a directory's stamps must lie back before its listing is kept.
constexpr auto kSettleTime = std::chrono::milliseconds(2200);
// How many brackets in a changing directory run between two renewals of its
// stamps: far less than the settling time's worth.
constexpr std::int64_t kBracketsPerChange = 64;

// The board directory mapped as drive C:, and a second one as drive D:
// holding only the single-user data set, with the real services around
// them.
class Board {
 public:
  Board() {
    platform_.environment().Set("BRAMBLEFISH_DRIVE_D", fresh_.path().string());
    isam::EngineStartUp(engine_, chain_);
    for (const DataSetKind& kind : kDataSets) Fill(kind, 'C');
    Fill(kPlain, 'D');
    std::this_thread::sleep_for(kSettleTime);
  }

  isam::Engine& engine() { return engine_; }
  std::uint64_t SystemCalls() const { return platform_.SystemCalls(); }
  std::string HostFile(const std::string& name) const { return (root_.path() / name).string(); }
  // Gives drive D:'s directory new stamps, as a change to it would.
  void ChangeFreshDirectory() {
    std::error_code ignored;
    std::filesystem::last_write_time(fresh_.path(), std::filesystem::file_time_type::clock::now(), ignored);
  }

 private:
  void Fill(const DataSetKind& kind, char drive) {
    const std::string name = std::string{drive, ':', '\\'} + kind.name;
    const std::vector<isam::KeySpec> keys{{30, false}};
    isam::EngineInit(engine_, 0, isam::kMinimalCache, 0);
    isam::CreateDataSet(engine_, name, kRecordLength, keys);
    isam::DataSet* ds = nullptr;
    isam::OpenDataSet(engine_, ds, name, {.journal = kind.journal});
    std::vector<std::uint8_t> record(kRecordLength, 'r');
    for (int n = 1; n <= kRecords; ++n) {
      isam::RecordRef ref = 0;
      isam::AddRecord(engine_, ds, ref, record);
      isam::AddKey(engine_, ds, 1, ref, isam::KeyString::From(KeyOf(n)).View());
    }
    isam::EngineDone(engine_);
    if (!engine_.error.ok) std::fprintf(stderr, "cannot build %s: code %d\n", kind.name, engine_.error.code);
    if (kind.lockMode == 0) return;
    // The first networked open lays out the .DIA file's slot area.
    isam::EngineInit(engine_, kind.lockMode, isam::kMinimalCache, 0);
    if (engine_.error.ok) isam::OpenDataSet(engine_, ds, name, {.journal = kind.journal, .network = true});
    if (!engine_.error.ok) std::fprintf(stderr, "cannot share %s: code %d\n", kind.name, engine_.error.code);
    isam::EngineDone(engine_);
  }

  bench::TempDirectory root_{"bf-bench"};
  bench::TempDirectory fresh_{"bf-bench-fresh"};
  bench::DrivePlatform platform_{root_.path()};
  isam::Engine engine_{platform_.Services()};
  platform::ShutdownChain chain_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

// One bracket on kind's data set; false when it failed. In a changing
// directory (fresh), the directory's stamps are renewed every
// kBracketsPerChange brackets.
class Brackets {
 public:
  Brackets(const DataSetKind& kind, bool fresh)
      : kind_(kind), fresh_(fresh), name_(std::string(fresh ? "D:\\" : "C:\\") + kind.name) {}

  bool RunOne() {
    Board& board = TheBoard();
    isam::Engine& engine = board.engine();
    if (fresh_ && count_++ % kBracketsPerChange == 0) board.ChangeFreshDirectory();
    isam::EngineInit(engine, kind_.lockMode, isam::kMinimalCache, 0);
    isam::DataSet* ds = nullptr;
    isam::OpenDataSet(engine, ds, name_, {.journal = kind_.journal, .network = kind_.lockMode != 0, .lockWrite = true});
    isam::LockWrite(engine, ds);
    isam::RecordRef ref = 0;
    isam::FindKey(engine, ds, 1, ref, isam::KeyString::From(KeyOf(which_(random_))).View());
    benchmark::DoNotOptimize(ref);
    isam::EngineDone(engine);
    return engine.error.ok && ref != 0;
  }

 private:
  DataSetKind kind_;
  bool fresh_;
  std::string name_;
  std::mt19937 random_{1};
  std::uniform_int_distribution<int> which_{1, kRecords};
  std::int64_t count_ = 0;
};

void HostBracket(benchmark::State& state, const DataSetKind& kind, bool fresh = false) {
  Brackets brackets(kind, fresh);
  const std::uint64_t callsBefore = TheBoard().SystemCalls();
  for (auto _ : state) {
    if (!brackets.RunOne()) {
      state.SkipWithError("the bracket failed");
      break;
    }
  }
  // The file system's own count of the system calls it made, per bracket.
  state.counters["calls"] = benchmark::Counter(static_cast<double>(TheBoard().SystemCalls() - callsBefore),
                                               benchmark::Counter::kAvgIterations);
}

void BM_HostBracket(benchmark::State& state) { HostBracket(state, kPlain); }
void BM_HostBracketJournal(benchmark::State& state) { HostBracket(state, kJournal); }
void BM_HostBracketLockMode2(benchmark::State& state) { HostBracket(state, kShared); }
void BM_HostBracketLockMode2Journal(benchmark::State& state) { HostBracket(state, kSharedJournal); }
void BM_HostBracketFreshDirectory(benchmark::State& state) { HostBracket(state, kPlain, true); }

// The peer: the three files of a data set opened read/write and closed
// again.
class PlainOpens {
 public:
  explicit PlainOpens(const DataSetKind& kind)
      : files_{TheBoard().HostFile(std::string(kind.name) + ".DAT"),
               TheBoard().HostFile(std::string(kind.name) + ".IX"),
               TheBoard().HostFile(std::string(kind.name) + ".DIA")} {}

  bool RunOne() const {
    int fds[3];
    for (std::size_t i = 0; i < 3; ++i) fds[i] = ::open(files_[i].c_str(), O_RDWR | O_CLOEXEC);
    bool opened = true;
    for (const int fd : fds) {
      if (fd < 0) {
        opened = false;
        continue;
      }
      ::close(fd);
    }
    return opened;
  }

 private:
  std::vector<std::string> files_;
};

void PosixOpenClose(benchmark::State& state, const DataSetKind& kind) {
  const PlainOpens opens(kind);
  for (auto _ : state) {
    if (!opens.RunOne()) {
      state.SkipWithError("open failed");
      break;
    }
  }
}

void BM_PosixOpenClose(benchmark::State& state) { PosixOpenClose(state, kJournal); }
void BM_PosixOpenCloseShared(benchmark::State& state) { PosixOpenClose(state, kShared); }

BENCHMARK(BM_HostBracket);
BENCHMARK(BM_HostBracketJournal);
BENCHMARK(BM_HostBracketLockMode2);
BENCHMARK(BM_HostBracketLockMode2Journal);
BENCHMARK(BM_HostBracketFreshDirectory);
BENCHMARK(BM_PosixOpenClose);
BENCHMARK(BM_PosixOpenCloseShared);

constexpr double kSingleUserGoal = 2.0;  // times the plain open and close
constexpr double kLockMode2Goal = 2.5;
// The brackets and the peer in turns: rounds of a batch of each, the order
// reversed every other round, so that each ratio pairs timings a few
// milliseconds apart; the ratio is the median of the rounds'.
constexpr int kRounds = 9;
constexpr int kBatch = 2000;

template <class Runner>
std::optional<double> BatchSeconds(Runner& runner) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (!runner.RunOne()) return std::nullopt;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintRatioInTurns(const char* bracketName, const DataSetKind& kind, bool fresh, const DataSetKind& peerKind,
                       const char* peerName, double goal) {
  Brackets brackets(kind, fresh);
  const PlainOpens opens(peerKind);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    std::optional<double> bracket;
    std::optional<double> peer;
    if (round % 2 == 0) {
      bracket = BatchSeconds(brackets);
      peer = BatchSeconds(opens);
    } else {
      peer = BatchSeconds(opens);
      bracket = BatchSeconds(brackets);
    }
    const std::optional<double> ratio = bench::Ratio(bracket, peer);
    if (!ratio) {
      std::printf("%s / %s: a bracket or an open failed\n", bracketName, peerName);
      return;
    }
    ratios.push_back(*ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  std::printf("%s / %s: %.2f (goal at most %.1f: %s; %d rounds of %d, %.2f to %.2f)\n", bracketName, peerName, median,
              goal, median <= goal ? "met" : "missed", kRounds, kBatch, ratios.front(), ratios.back());
}

// Each bracket's time against the peer's, first from the table's whole
// runs, then in turns (the goals); the networked brackets also against the
// single-user ones.
void PrintRatios(const bench::TimesReporter& times) {
  const auto print = [&](const char* a, const char* b) {
    const std::optional<double> ratio = bench::Ratio(times.Seconds(a), times.Seconds(b));
    if (ratio) std::printf("%s / %s: %.2f\n", a, b, *ratio);
  };
  std::printf("The board's directory was left alone for %.1f s before the first timing (a board at rest).\n",
              std::chrono::duration<double>(kSettleTime).count());
  std::printf("From the table (each benchmark run whole, one after the other):\n");
  print("BM_HostBracket", "BM_PosixOpenClose");
  print("BM_HostBracketJournal", "BM_PosixOpenClose");
  print("BM_HostBracketFreshDirectory", "BM_PosixOpenClose");
  print("BM_HostBracketLockMode2", "BM_PosixOpenCloseShared");
  print("BM_HostBracketLockMode2Journal", "BM_PosixOpenCloseShared");
  print("BM_HostBracketLockMode2", "BM_HostBracket");
  print("BM_HostBracketLockMode2Journal", "BM_HostBracketJournal");
  print("BM_HostBracketFreshDirectory", "BM_HostBracket");
  if (!times.Seconds("BM_PosixOpenClose") || !times.Seconds("BM_HostBracket")) return;
  std::printf("In turns with the peer:\n");
  PrintRatioInTurns("BM_HostBracket", kPlain, false, kJournal, "BM_PosixOpenClose", kSingleUserGoal);
  PrintRatioInTurns("BM_HostBracketJournal", kJournal, false, kJournal, "BM_PosixOpenClose", kSingleUserGoal);
  PrintRatioInTurns("BM_HostBracketFreshDirectory", kPlain, true, kJournal, "BM_PosixOpenClose", kSingleUserGoal);
  PrintRatioInTurns("BM_HostBracketLockMode2", kShared, false, kShared, "BM_PosixOpenCloseShared", kLockMode2Goal);
  PrintRatioInTurns("BM_HostBracketLockMode2Journal", kSharedJournal, false, kShared, "BM_PosixOpenCloseShared",
                    kLockMode2Goal);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintRatios(reporter); });
}
