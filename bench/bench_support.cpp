/*
 * Supports a benchmark program from set-up to summary. RunBenchmarks drives the runs, and the
 * library hands each batch of results to ReportRuns, which files them by benchmark name. Seconds
 * and Counter then answer from those maps, so they have figures only once the runs are over.
 */
#include "bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace bf::bench {

TempDirectory::TempDirectory(std::string_view prefix) {
  // mkdtemp overwrites the X's in place, so it needs a writable string; path_ is set only on
  // success and otherwise stays empty.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  } else {
    std::perror("mkdtemp");
  }
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

DrivePlatform::DrivePlatform(const std::filesystem::path& driveC, ClockKind clock) : clock_(clock) {
  environment_.Set("BRAMBLEFISH_DRIVE_C", driveC.string());
}

platform::Platform DrivePlatform::Services() {
  platform::Clock& clock = clock_ == ClockKind::kReal ? static_cast<platform::Clock&>(realClock_) : fakeClock_;
  return {files_, clock, console_, environment_, heap_, breakFlag_, expandedMemory_};
}

void TimesReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred || run.iterations <= 0) continue;
    // Only function name and arguments form the key, so repetitions share one entry and a suffix
    // such as "/iterations:2" is left out.
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    if (run.run_type == Run::RT_Iteration) {
      samples_[name].push_back(seconds);
      counters_[name] = run.counters;
    } else if (run.aggregate_name == "median") {
      medians_[name] = seconds;
    }
  }
  // The base class does the console printing, including runs skipped above.
  ConsoleReporter::ReportRuns(runs);
}

std::optional<double> TimesReporter::Seconds(const std::string& name) const {
  if (const auto median = medians_.find(name); median != medians_.end()) return median->second;
  const auto it = samples_.find(name);
  if (it == samples_.end()) return std::nullopt;
  return Median(it->second);
}

std::optional<double> TimesReporter::Counter(const std::string& name, const std::string& counter) const {
  const auto run = counters_.find(name);
  if (run == counters_.end()) return std::nullopt;
  const auto value = run->second.find(counter);
  if (value == run->second.end()) return std::nullopt;
  return value->second.value;
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0) return std::nullopt;
  return *a / *b;
}

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // After sorting, 10, 1, 3, 2 becomes 1, 2, 3, 10: middle is 2 and the result (2 + 3) / 2 = 2.5.
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int RunBenchmarks(int argc, char** argv, TimesReporter& reporter, const std::function<void()>& summary) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows, so whatever remains is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bf::bench
