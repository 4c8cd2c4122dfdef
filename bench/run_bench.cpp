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
#include "boardkit/create_board.h"
#include "boardkit/generated_board.h"
#include "driver/request_processor.h"
#include "driver/run_state.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/shutdown_chain.h"

namespace {

using namespace bf;
namespace fs = std::filesystem;

constexpr std::size_t kUsers = 100;
constexpr std::size_t kFiles = 100;

struct Shape {
  std::size_t messages;
  std::size_t requests;
};

// A generated board whose conference holds `messages` messages, exactly
// `requests` of them pending requests, spread evenly over the conference
// (the generator's own requests become mail to others).
boardkit::BoardDescription BoardOf(const Shape& shape) {
  boardkit::BoardDescription board = boardkit::GeneratedBoard({shape.messages, kUsers, kFiles});
  std::vector<boardkit::MessageDescription>& messages = board.messageBases[0].messages;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    boardkit::MessageDescription& m = messages[i];
    if (m.to == "FILE REQUEST") m.to = "ALL";
    const std::size_t step = messages.size() / shape.requests;
    if (i % step != step / 2 || i / step >= shape.requests) continue;
    const std::size_t k = i / step;
    m.to = "FILE REQUEST";
    m.from = board.users[k % kUsers].name;
    m.subject = board.files[(k * 7) % kFiles].name;
    if (!board.files[(k * 7) % kFiles].password.empty()) m.subject += " " + board.files[(k * 7) % kFiles].password;
    m.flags = host::kMessagePosted | host::kMessagePrivate;
  }
  return board;
}

// The board written once below `pristine`; each run works on a copy in
// `work`.
class BenchBoard {
 public:
  explicit BenchBoard(const Shape& shape) {
    fs::create_directories(Pristine());
    bench::DrivePlatform platform(Pristine(), bench::DrivePlatform::ClockKind::kFake);
    isam::Engine engine(platform.Services());
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, BoardOf(shape), "C:\\");
    if (!created.ok) std::fprintf(stderr, "cannot create the board: %s\n", created.error.c_str());
    ok_ = created.ok;
  }

  bool ok() const { return ok_; }

  // A fresh copy of the board in `work`, and an empty directory to start
  // the program in.
  void Refresh() const {
    fs::remove_all(Work());
    fs::copy(Pristine(), Work(), fs::copy_options::recursive);
    fs::create_directories(Start());
  }

  // One whole run on the copy; its exit status.
  int Run() const {
    bench::DrivePlatform platform(Work(), bench::DrivePlatform::ClockKind::kFake);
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

  fs::path Start() const { return Work() / "RUN"; }

 private:
  fs::path Pristine() const { return root_.path() / "pristine"; }
  fs::path Work() const { return root_.path() / "work"; }

  bench::TempDirectory root_{"bf-run-bench"};
  bool ok_ = false;
};

void BM_Run(benchmark::State& state) {
  const Shape shape{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))};
  const BenchBoard board(shape);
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
    const int status = board.Run();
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
