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
// The growth factors are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "request_board.h"
#include "driver/request_processor.h"
#include "driver/run_state.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;
namespace fs = std::filesystem;

using Shape = bench::RequestBoardShape;

// One whole run on the board's copy, started in board.Start(); its exit
// status.
int Run(const bench::BoardCopies& board) {
  bench::DrivePlatform platform(board.Work(), bench::DrivePlatform::ClockKind::kFake);
  platform.environment().Set("HOMEPATH", "C:\\WC\\");
  platform::Platform services = platform.Services();
  platform::ShutdownChain shutdown;
  isam::Engine engine(services);
  isam::EngineStartUp(engine, shutdown);
  host::HostContext host(services, engine);
  host::ClearHostPaths(host);
  driver::RunState run(services, host, shutdown);
  return driver::RunRequestProcessor(run);
}

void BM_Run(benchmark::State& state) {
  const Shape shape{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))};
  const bench::BoardCopies board(bench::RequestBoard(shape));
  if (!board.ok()) {
    state.SkipWithError("the board could not be created");
    return;
  }
  const fs::path started = fs::current_path();
  for (auto _ : state) {
    state.PauseTiming();
    board.Refresh();
    fs::current_path(board.Start());
    state.ResumeTiming();
    const int status = Run(board);
    state.PauseTiming();
    fs::current_path(started);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError("the run did not complete");
      break;
    }
  }
  state.counters["messages"] = static_cast<double>(shape.messages);
  state.counters["requests"] = static_cast<double>(shape.requests);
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
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintSummary(reporter); });
}
