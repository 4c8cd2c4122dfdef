/*
 * Puts into words why start-up stopped and hands the line to the run's diagnostics. Both reports
 * work from what earlier steps left in the host context: the home path problem with its file
 * error, or the engine's start code with the configured network type. They only report; ending the
 * run is left to the caller.
 */
#include "driver/start_up_diagnostics.h"

#include <string>
#include <string_view>

#include "driver/run_state.h"
#include "host/failure_text.h"
#include "host/host_config.h"
#include "isam/engine_error_text.h"

namespace bf::driver {
namespace {

// Where the home directory came from, for the sysop's line.
std::string HomePathSource(const RunState& run) { return run.host.homePathGiven ? "the --home directory" : "HOMEPATH"; }

}  // namespace

void ReportHomePathProblem(RunState& run) {
  const host::HostContext& host = run.host;
  constexpr std::string_view kWhatToSet =
      ": set it to the board's home directory, the one holding MAKEWILD.DAT, or give --home DIR";
  // kNone writes nothing. The unset and empty cases end with the advice in kWhatToSet; the length
  // case states the limit instead, and the unreadable case gives the reason found for the full
  // path.
  switch (host.homePathProblem) {
    case host::HomePathProblem::kNone: return;
    case host::HomePathProblem::kUnset: run.diagnostics.Report("HOMEPATH is not set" + std::string(kWhatToSet)); return;
    case host::HomePathProblem::kEmpty:
      run.diagnostics.Report(HomePathSource(run) + " is empty" + std::string(kWhatToSet));
      return;
    case host::HomePathProblem::kTooLong:
      run.diagnostics.Report(HomePathSource(run) + " is longer than the " + std::to_string(host::kHomePathCapacity) +
                             " characters the board's configuration holds");
      return;
    case host::HomePathProblem::kMakeWildUnreadable: {
      // The name is appended without a separator, so homePath has to bring its own.
      const std::string path = host.homePath + "MAKEWILD.DAT";
      run.diagnostics.Report("cannot read the board's configuration in " + HomePathSource(run) + ": " +
                             host::DescribeFailure(run.platform.files, path, host.homePathError));
      return;
    }
  }
}

void ReportEngineStartFailure(RunState& run) {
  // EngineFailureText takes an EngineError, so the bare code kept from the start attempt is first
  // put into a fresh one.
  isam::EngineError failure;
  failure.Fail(run.host.bracket.engineStartCode);
  run.diagnostics.Report("cannot start the database engine with the board's network type " +
                         std::to_string(run.host.makeWildConfig.NetworkType()) +
                         " (MAKEWILD.DAT): " + isam::EngineFailureText(failure) + "; no conference was read");
}

}  // namespace bf::driver
