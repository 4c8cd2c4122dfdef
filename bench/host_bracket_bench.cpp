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
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam/create_data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/fixed_environment.h"
#include "platform/heap_budget.h"
#include "platform/posix_file_system.h"
#include "platform/real_clock.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;

constexpr std::int32_t kRecordLength = 64;
constexpr int kRecords = 1000;

std::string KeyOf(int n) { return "USER " + std::to_string(100000 + n); }

// A board directory mapped as drive C:, with the real services around it.
class Board {
 public:
  Board() : root_(MakeRoot()) {
    environment_.Set("BRAMBLEFISH_DRIVE_C", root_.string());
    isam::EngineStartUp(engine_, chain_);
    Fill("PLAIN");
    Fill("JOURNAL");
  }
  ~Board() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  isam::Engine& engine() { return engine_; }
  std::string HostFile(const std::string& name) const { return (root_ / name).string(); }

 private:
  static std::filesystem::path MakeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bf-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::perror("mkdtemp");
    return pattern;
  }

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

  std::filesystem::path root_;
  platform::FixedEnvironment environment_;
  platform::PosixFileSystem files_{environment_};
  platform::BreakFlag breakFlag_;
  platform::RealClock clock_{breakFlag_};
  platform::Console console_;
  platform::HeapBudget heap_;
  platform::Platform services_{files_, clock_, console_, environment_, heap_, breakFlag_};
  isam::Engine engine_{services_};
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

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto peer = times_.find("BM_PosixOpenClose");
    if (peer == times_.end() || peer->second <= 0) return;
    for (const char* name : {"BM_HostBracket", "BM_HostBracketJournal"}) {
      const auto it = times_.find(name);
      if (it != times_.end()) std::printf("%s / BM_PosixOpenClose: %.2f\n", name, it->second / peer->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
