// Creating and verifying a whole board of 50,000 messages in one conference
// (with 200 users and 500 files), through the board kit on the real file
// system, against writing and reading the same message bytes as one plain
// file: what the message base's long records, six indexes and status record
// cost over the bytes themselves. Messages per second and the ratios are
// printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "boardkit/board_reader.h"
#include "boardkit/create_board.h"
#include "boardkit/generated_board.h"
#include "boardkit/verify_board.h"
#include "host/message_header.h"
#include "isam/engine.h"

namespace {

using namespace bf;

constexpr std::size_t kMessages = 50000;
constexpr std::string_view kRoot = "C:\\";
constexpr std::string_view kHome = "C:\\WC\\";
constexpr std::string_view kPlainFile = "C:\\PLAIN.DAT";

const boardkit::BoardDescription& Board() {
  static const boardkit::BoardDescription board = boardkit::GeneratedBoard({kMessages, 200, 500});
  return board;
}

// The messages' bytes as their long records hold them.
const std::vector<std::vector<std::uint8_t>>& MessageBytes() {
  static const std::vector<std::vector<std::uint8_t>> bytes = [] {
    std::vector<std::vector<std::uint8_t>> all;
    for (const boardkit::MessageDescription& m : Board().messageBases.at(0).messages) {
      all.push_back(host::ComposeMessage(boardkit::MakeMessageHeader(m), m.text));
    }
    return all;
  }();
  return bytes;
}

// A temporary directory as drive C:, with the real services around it.
class Drive {
 public:
  isam::Engine& engine() { return engine_; }
  platform::FileSystem& files() { return platform_.files(); }

 private:
  bench::TempDirectory root_{"bf-board-bench"};
  bench::DrivePlatform platform_{root_.path()};
  isam::Engine engine_{platform_.Services()};
};

void CountMessages(benchmark::State& state) {
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(kMessages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CreateBoard(benchmark::State& state) {
  Drive drive;
  for (auto _ : state) {
    const boardkit::BoardCreation created = boardkit::CreateBoard(drive.engine(), Board(), kRoot);
    if (!created.ok) state.SkipWithError(created.error.c_str());
  }
  CountMessages(state);
}

void BM_VerifyBoard(benchmark::State& state) {
  Drive drive;
  const boardkit::BoardCreation created = boardkit::CreateBoard(drive.engine(), Board(), kRoot);
  if (!created.ok) state.SkipWithError(created.error.c_str());
  boardkit::BoardFiles files;
  std::string error;
  if (created.ok && !boardkit::ReadBoardFiles(drive.engine(), kHome, files, error)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    const boardkit::BoardVerification v = boardkit::VerifyBoard(drive.engine(), files);
    if (!v.Clean()) state.SkipWithError(v.findings.front().Line().c_str());
  }
  CountMessages(state);
}

// The peers: the same message bytes written one after another into one
// file, and read back.
bool WritePlain(platform::FileSystem& files) {
  const auto handle = files.Create(kPlainFile);
  if (!handle.ok()) return false;
  bool ok = true;
  for (const std::vector<std::uint8_t>& message : MessageBytes()) {
    ok = ok && files.Write(handle.value, message).ok();
  }
  return files.Close(handle.value).ok() && ok;
}

void BM_PlainWrite(benchmark::State& state) {
  Drive drive;
  for (auto _ : state) {
    if (!WritePlain(drive.files())) state.SkipWithError("cannot write the plain file");
  }
  CountMessages(state);
}

void BM_PlainRead(benchmark::State& state) {
  Drive drive;
  if (!WritePlain(drive.files())) state.SkipWithError("cannot write the plain file");
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    const auto handle = drive.files().Open(kPlainFile, platform::kAccessRead);
    if (!handle.ok()) state.SkipWithError("cannot open the plain file");
    for (const std::vector<std::uint8_t>& message : MessageBytes()) {
      buffer.resize(message.size());
      if (handle.ok() && drive.files().Read(handle.value, buffer).value != message.size()) {
        state.SkipWithError("short read");
      }
    }
    if (handle.ok()) drive.files().Close(handle.value);
  }
  CountMessages(state);
}

BENCHMARK(BM_CreateBoard)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VerifyBoard)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Messages per second of each board benchmark, and the times it takes
// against its plain peer.
void PrintSummary(const bench::TimesReporter& times) {
  const auto rate = [&](const std::string& name) {
    const std::optional<double> seconds = times.Seconds(name);
    return !seconds || *seconds <= 0 ? 0.0 : static_cast<double>(kMessages) / *seconds;
  };
  std::printf("\n%zu messages in one conference, 200 users, 500 files:\n", kMessages);
  for (const auto& [board, plain] :
       {std::pair{"BM_CreateBoard", "BM_PlainWrite"}, std::pair{"BM_VerifyBoard", "BM_PlainRead"}}) {
    const double boardRate = rate(board);
    const double plainRate = rate(plain);
    std::printf("  %-15s %10.0f messages per second", board, boardRate);
    if (boardRate > 0 && plainRate > 0)
      std::printf("  (%s / %s: %.1f times the time)", board, plain, plainRate / boardRate);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::TimesReporter reporter;
  return bench::RunBenchmarks(argc, argv, reporter, [&] { PrintSummary(reporter); });
}
