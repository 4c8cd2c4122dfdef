// What every benchmark program here needs around its workload: a directory
// of its own for the files, the platform services with drive C: mapped to
// it, and a reporter that keeps the times for the figures printed after the
// runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/fake_clock.h"
#include "platform/fixed_environment.h"
#include "platform/heap_budget.h"
#include "platform/platform.h"
#include "platform/posix_file_system.h"
#include "platform/real_clock.h"

namespace bf::bench {

// A new, empty directory "<prefix>-XXXXXX" under the system's temporary
// directory, removed with everything in it at the end. When it cannot be
// made, the reason is printed and made() is false.
class TempDirectory {
 public:
  explicit TempDirectory(std::string_view prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The platform services of a benchmark: the real file system with drive C:
// mapped to a host directory (the environment holds nothing else until the
// benchmark sets it), a console that draws nowhere, no heap limit, and
// either the real clock, which sleeps, or a fake one, whose waits cost
// nothing.
class DrivePlatform {
 public:
  enum class ClockKind { kReal, kFake };

  explicit DrivePlatform(const std::filesystem::path& driveC, ClockKind clock = ClockKind::kReal);
  DrivePlatform(const DrivePlatform&) = delete;
  DrivePlatform& operator=(const DrivePlatform&) = delete;

  platform::Platform Services();
  platform::FixedEnvironment& environment() { return environment_; }
  platform::FileSystem& files() { return files_; }
  platform::ExpandedMemory& expandedMemory() { return expandedMemory_; }
  // The file system's system calls so far (path lookups included).
  std::uint64_t SystemCalls() const { return files_.SystemCalls(); }

 private:
  platform::FixedEnvironment environment_;
  platform::PosixFileSystem files_{environment_};
  platform::BreakFlag breakFlag_;
  platform::ExpandedMemory expandedMemory_;
  platform::RealClock realClock_{breakFlag_};
  platform::FakeClock fakeClock_;
  platform::Console console_;
  platform::HeapBudget heap_;
  ClockKind clock_;
};

// The console reporter, keeping the real time per iteration of every
// benchmark that ran without an error, for the figures after the runs.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  explicit TimesReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // The seconds per iteration of the benchmark `name` (its function name,
  // and its arguments after a "/" when it has any: "BM_Run/1000/20"): the
  // median of its repetitions, or the median aggregate when only that was
  // reported. Nullopt when it did not run or failed.
  std::optional<double> Seconds(const std::string& name) const;
  // The counter `counter` of the benchmark `name` (as for Seconds), as its
  // last run reported it; nullopt when it reported none.
  std::optional<double> Counter(const std::string& name, const std::string& counter) const;

 private:
  std::map<std::string, benchmark::UserCounters> counters_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;
};

// a / b, or nullopt when either is missing or b is not above 0.
std::optional<double> Ratio(std::optional<double> a, std::optional<double> b);

// The median of the values (of the two middle ones, for an even count), or
// nullopt when there are none.
std::optional<double> Median(std::vector<double> values);

// The whole main of a benchmark program: runs the benchmarks the command
// line selects through reporter, then summary (the figures after the runs).
// Returns main's status: 1 for arguments it does not know, 0 otherwise.
int RunBenchmarks(int argc, char** argv, TimesReporter& reporter, const std::function<void()>& summary);

}  // namespace bf::bench
