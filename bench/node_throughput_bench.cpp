// How a run's throughput holds as several nodes share one board: 1, 2, 4
// and 8 processes of the built bramblefish started at once on one networked
// board (network type 2, DOS byte-range locks), each claiming requests from
// the same conference one at a time until none is left. The figure is the
// board's requests answered per second, from the start of the first
// process to the end of the last, and its ratio to one node. One node on a
// single-user board (network type 0) is measured beside them, for what the
// locks cost one node alone.
//
// The processes run as a sysop's scheduler runs them: the real clock (a
// node that meets a lock waits the real lock steps and retry pauses), no
// terminal and no input (no closing pause). Each iteration works on a fresh
// copy of the board; afterwards every process must have ended with status
// 0 and the log must hold one line per request (each answered once).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "request_board.h"

#ifndef BF_PROGRAM
#error "BF_PROGRAM names the built bramblefish"
#endif

namespace {

using namespace bf;
namespace fs = std::filesystem;

constexpr bench::RequestBoardShape kShape{1000, 200};

// Starts one node: the program with only the drive mapping and the home
// path in its environment, in the board's start directory, its standard
// streams on /dev/null. The process id, or -1.
pid_t StartNode(const bench::BoardCopies& board) {
  std::string program = BF_PROGRAM;
  std::string drive = "BRAMBLEFISH_DRIVE_C=" + board.Work().string();
  std::string home = "HOMEPATH=C:\\WC\\";
  const std::string start = board.Start().string();
  char* argv[] = {program.data(), nullptr};
  char* envp[] = {drive.data(), home.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int nothing = ::open("/dev/null", O_RDWR);
  if (nothing < 0 || ::chdir(start.c_str()) != 0) ::_exit(127);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nothing, fd);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Waits for the process: its exit status, or -1 when it did not exit.
int WaitForNode(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// What is wrong after the nodes ended, or nullopt when nothing is.
std::optional<std::string> Fault(const std::vector<int>& statuses, const bench::BoardCopies& board) {
  for (int status : statuses) {
    if (status != 0) return "a node ended with status " + std::to_string(status);
  }
  const std::size_t lines = LinesOf(board.Work() / "WC" / "BRAMBIX.LOG");
  if (lines != kShape.requests) {
    return "the log holds " + std::to_string(lines) + " lines for " + std::to_string(kShape.requests) + " requests";
  }
  return std::nullopt;
}

// Arguments: the board's network type and the number of node processes.
void BM_Nodes(benchmark::State& state) {
  const auto networkType = static_cast<std::uint8_t>(state.range(0));
  const auto nodes = static_cast<std::size_t>(state.range(1));
  boardkit::BoardDescription description = bench::RequestBoard(kShape);
  description.flat.config.networkType = networkType;
  const bench::BoardCopies board(description);
  if (!board.ok()) {
    state.SkipWithError("the board could not be created");
    return;
  }
  for (auto _ : state) {
    board.Refresh();
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < nodes; ++i) pids.push_back(StartNode(board));
    std::vector<int> statuses;
    for (pid_t pid : pids) statuses.push_back(pid > 0 ? WaitForNode(pid) : -1);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (const std::optional<std::string> fault = Fault(statuses, board)) {
      state.SkipWithError(fault->c_str());
      break;
    }
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["requests"] = static_cast<double>(kShape.requests);
}

BENCHMARK(BM_Nodes)
    ->Args({0, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({2, 4})
    ->Args({2, 8})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// Requests per second for each number of nodes, and against one node.
void PrintThroughput(const bench::TimesReporter& times) {
  const auto perSecond = [&](const char* args) -> std::optional<double> {
    const std::optional<double> seconds = times.Seconds(std::string("BM_Nodes/") + args);
    if (!seconds || *seconds <= 0) return std::nullopt;
    return static_cast<double>(kShape.requests) / *seconds;
  };
  std::printf("\nRequests answered per second (%zu requests, median of the repetitions):\n", kShape.requests);
  const std::optional<double> alone = perSecond("0/1");
  if (alone) std::printf("  1 node, single-user board        %8.1f\n", *alone);
  const std::optional<double> one = perSecond("2/1");
  for (const char* args : {"2/1", "2/2", "2/4", "2/8"}) {
    const std::optional<double> rate = perSecond(args);
    if (!rate) {
      std::printf("  %s node(s), lock mode 2: not measured\n", args + 2);
      continue;
    }
    std::printf("  %s node(s), lock mode 2          %8.1f", args + 2, *rate);
    if (one) std::printf("   x %.2f of one node", *rate / *one);
    std::printf("\n");
  }
  if (alone && one) std::printf("  one node, lock mode 2 against single-user: x %.2f\n", *one / *alone);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintThroughput(reporter); });
}
