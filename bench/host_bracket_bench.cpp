// One host bracket (EngineInit, OpenDataSet, LockWrite, one FindKey, Unlock,
// EngineDone) on a small data set, against opening and closing the same
// files with plain POSIX calls: what the engine's life cycle costs over the
// bare file opens every host operation needs anyway.
//
// The data set has 1000 records and one key of length 30 (two levels). In
// journal mode the bracket opens the same three files as the peer; without
// it the left-over .DIA file is gone after the first open, so it opens two.
// The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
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

// A board directory mapped as drive C:, with the real services around it.
class Board {
 public:
  Board() {
    isam::EngineStartUp(engine_, chain_);
    Fill("PLAIN");
    Fill("JOURNAL");
  }

  isam::Engine& engine() { return engine_; }
  std::string HostFile(const std::string& name) const { return (root_.path() / name).string(); }

 private:
  void Fill(const std::string& name) {
    const std::vector<isam::KeySpec> keys{{30, false}};
    isam::EngineInit(engine_, 0, isam::kMinimalCache, 0);
    isam::CreateDataSet(engine_, "C:\\" + name, kRecordLength, keys);
    isam::DataSet* ds = nullptr;
    isam::OpenDataSet(engine_, ds, "C:\\" + name, false, false, name == "JOURNAL", false);
    std::vector<std::uint8_t> record(kRecordLength, 'r');
    for (int n = 1; n <= kRecords; ++n) {
      isam::RecordRef ref = 0;
      isam::AddRecord(engine_, ds, ref, record);
      isam::AddKey(engine_, ds, 1, ref, isam::KeyString::From(KeyOf(n)).View());
    }
    isam::EngineDone(engine_);
    if (!engine_.error.ok) std::fprintf(stderr, "cannot build %s: code %d\n", name.c_str(), engine_.error.code);
  }

  bench::TempDirectory root_{"bf-bench"};
  bench::DrivePlatform platform_{root_.path()};
  isam::Engine engine_{platform_.Services()};
  platform::ShutdownChain chain_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void HostBracket(benchmark::State& state, const char* name, bool journal) {
  isam::Engine& engine = TheBoard().engine();
  std::mt19937 random(1);
  std::uniform_int_distribution<int> which(1, kRecords);
  for (auto _ : state) {
    isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
    isam::DataSet* ds = nullptr;
    isam::OpenDataSet(engine, ds, std::string("C:\\") + name, false, false, journal, false);
    isam::LockWrite(engine, ds);
    isam::RecordRef ref = 0;
    isam::FindKey(engine, ds, 1, ref, isam::KeyString::From(KeyOf(which(random))).View());
    benchmark::DoNotOptimize(ref);
    isam::Unlock(engine, ds);
    isam::EngineDone(engine);
    if (!engine.error.ok || ref == 0) {
      state.SkipWithError("the bracket failed");
      break;
    }
  }
}

void BM_HostBracket(benchmark::State& state) { HostBracket(state, "PLAIN", false); }
void BM_HostBracketJournal(benchmark::State& state) { HostBracket(state, "JOURNAL", true); }

// The peer: the three files of the journal data set opened read/write and
// closed again.
void BM_PosixOpenClose(benchmark::State& state) {
  const std::vector<std::string> files = {TheBoard().HostFile("JOURNAL.DAT"), TheBoard().HostFile("JOURNAL.IX"),
                                          TheBoard().HostFile("JOURNAL.DIA")};
  for (auto _ : state) {
    int fds[3];
    for (std::size_t i = 0; i < 3; ++i) fds[i] = ::open(files[i].c_str(), O_RDWR | O_CLOEXEC);
    for (int fd : fds) {
      if (fd < 0) {
        state.SkipWithError("open failed");
        break;
      }
      ::close(fd);
    }
  }
}

BENCHMARK(BM_HostBracket);
BENCHMARK(BM_HostBracketJournal);
BENCHMARK(BM_PosixOpenClose);

// Each bracket's time against the peer's.
void PrintRatios(const bench::TimesReporter& times) {
  const std::optional<double> peer = times.Seconds("BM_PosixOpenClose");
  for (const char* name : {"BM_HostBracket", "BM_HostBracketJournal"}) {
    if (const std::optional<double> ratio = bench::Ratio(times.Seconds(name), peer)) {
      std::printf("%s / BM_PosixOpenClose: %.2f\n", name, *ratio);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintRatios(reporter); });
}
