// The whole run of bramblefish on generated boards, as main runs it (the
// real file system, the engine's start-up, the request processor from the
// first step to the last), with two differences: the clock is a fake one, so
// the closing pause costs nothing, and the console draws nowhere. What it
// shows is how the run's time grows:
//   - with the messages of the conference, ten times more, the pending
//     requests fixed: it should stay nearly flat (the scan finds the next
//     request by one index search, not one lookup per message number);
//   - with the requests, ten times more, the messages fixed: it should grow
//     about linearly (each request costs its lookups, its reply and its
//     charges).
// Each iteration runs on a fresh copy of the board, made outside the timing.
// The growth factors are printed after the runs, and what one request adds
// to a run: its time and the file system's system calls (the platform's own
// count, path lookups included).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "driver/request_processor.h"
#include "driver/run_state.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/shutdown_chain.h"
#include "request_board.h"

namespace {

using namespace bf;
namespace fs = std::filesystem;

using Shape = bench::RequestBoardShape;

struct RunResult {
  int status = 0;
  std::uint64_t systemCalls = 0;
};

// One whole run on the board's copy, started in board.Start(): its exit
// status and the system calls it made.
RunResult Run(const bench::BoardCopies& board) {
  bench::DrivePlatform platform(board.Work(), bench::DrivePlatform::ClockKind::kFake);
  platform.environment().Set("HOMEPATH", "C:\\WC\\");
  platform::Platform services = platform.Services();
  platform::ShutdownChain shutdown;
  isam::Engine engine(services);
  isam::EngineStartUp(engine, shutdown);
  host::HostContext host(services, engine);
  host::ClearHostPaths(host);
  driver::RunState run(services, host, shutdown);
  const std::uint64_t before = platform.SystemCalls();
  const int status = driver::RunRequestProcessor(run);
  return {status, platform.SystemCalls() - before};
}

void BM_Run(benchmark::State& state) {
  const Shape shape{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))};
  const bench::BoardCopies board(bench::RequestBoard(shape));
  if (!board.ok()) {
    state.SkipWithError("the board could not be created");
    return;
  }
  const fs::path started = fs::current_path();
  double systemCalls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    board.Refresh();
    fs::current_path(board.Start());
    state.ResumeTiming();
    const RunResult result = Run(board);
    state.PauseTiming();
    fs::current_path(started);
    state.ResumeTiming();
    systemCalls += static_cast<double>(result.systemCalls);
    if (result.status != 0) {
      state.SkipWithError("the run did not complete");
      break;
    }
  }
  state.counters["messages"] = static_cast<double>(shape.messages);
  state.counters["requests"] = static_cast<double>(shape.requests);
  state.counters["syscalls"] = benchmark::Counter(systemCalls, benchmark::Counter::kAvgIterations);
}

// Messages grow tenfold with 20 requests; requests grow tenfold in 2,000
// messages.
BENCHMARK(BM_Run)
    ->Args({1000, 20})
    ->Args({10000, 20})
    ->Args({2000, 20})
    ->Args({2000, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// How the run's time grows from one shape to the next.
void PrintSummary(const bench::TimesReporter& times) {
  const auto growth = [&](const char* what, const char* from, const char* to) {
    const std::optional<double> a = times.Seconds(std::string("BM_Run/") + from);
    const std::optional<double> b = times.Seconds(std::string("BM_Run/") + to);
    if (!a || !b || *a <= 0 || *b <= 0) {
      std::printf("  %s: not measured\n", what);
      return;
    }
    std::printf("  %-44s %8.1f ms -> %8.1f ms: x %.2f\n", what, *a * 1e3, *b * 1e3, *b / *a);
  };
  std::printf("\nHow the whole run's time grows:\n");
  growth("messages x10 (1,000 -> 10,000), 20 requests", "1000/20", "10000/20");
  growth("requests x10 (20 -> 200), 2,000 messages", "2000/20", "2000/200");

  // What the 180 requests more add, per request: the run's start and end
  // cost the same in both.
  const std::optional<double> few = times.Seconds("BM_Run/2000/20");
  const std::optional<double> many = times.Seconds("BM_Run/2000/200");
  const std::optional<double> fewCalls = times.Counter("BM_Run/2000/20", "syscalls");
  const std::optional<double> manyCalls = times.Counter("BM_Run/2000/200", "syscalls");
  std::printf("\nWhat one request adds to a run (2,000 messages, 20 -> 200 requests):\n");
  if (few && many) std::printf("  time per request:          %8.3f ms\n", (*many - *few) / 180 * 1e3);
  if (fewCalls && manyCalls) std::printf("  system calls per request:  %8.1f\n", (*manyCalls - *fewCalls) / 180);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintSummary(reporter); });
}
