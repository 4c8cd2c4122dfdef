#include "driver/request_processor.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>

#include "driver/activity_log.h"
#include "driver/closing_pause.h"
#include "driver/conference_mask.h"
#include "driver/conference_scan.h"
#include "driver/cross_reference.h"
#include "driver/exit_status.h"
#include "driver/fatal_exit.h"
#include "driver/operator_lines.h"
#include "driver/request_evaluation.h"
#include "driver/result_screen.h"
#include "driver/run_state.h"
#include "driver/run_summary.h"
#include "driver/run_time_failure.h"
#include "driver/start_up_diagnostics.h"
#include "driver/tomcat_config.h"
#include "host/copies_in_progress.h"
#include "host/engine_failure.h"
#include "host/failure_text.h"
#include "host/host_config.h"
#include "host/message_reader.h"
#include "host/product.h"
#include "host/request_scope.h"
#include "host/upper_case.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

constexpr std::string_view kErrorTypeText = "UNKNOWN ERROR!";

// How the steps of a run ended.
enum class RunEnd {
  kCompleted,          // through the closing pause
  kIncomplete,         // the same, but something could not be done
  kConfigurationStop,  // the home-path help, TOMCAT.CFG or FILEREQ
  kBreak,              // Ctrl-Break or a termination signal
};

bool BreakRaised(const RunState& run) { return run.platform.breakFlag.Raised(); }

// Steps 2 to 5.
void StartRun(RunState& run) {
  run.savedTextMode = run.platform.console.SaveMode();
  run.errorTypeText = std::string(kErrorTypeText);
  run.resultRow = 1;
  run.savedDirectory = run.platform.files.CurrentDirectory();
  run.conferenceMask.fill(false);
  run.crossReferenceTable.fill(CrossReferenceEntry{});
  run.crossReferenceCount = 0;
  run.tagLine = BuildTagLine();
  DrawResultScreen(run);
}

// The end of a run in order: the saved directory and text mode back, the
// fatal-exit handler out.
void EndInOrder(RunState& run) {
  run.platform.files.SetCurrentDirectory(run.savedDirectory);
  run.platform.console.RestoreMode();
  RemoveFatalExitHandler(run);
}

void ShowCrossReferenceFound(RunState& run) {
  platform::Console& console = run.platform.console;
  console.GotoXY(2, platform::kScreenRows);
  if (run.crossReferenceCount == 0) return;
  console.Write("BRAMBIX.XRF found.");
  console.Account("BRAMBIX.XRF found.");
}

void CountGranted(RunTally& tally, const RequestRecord& request) {
  if (request.fileName.starts_with('/')) ++tally.helpSent;
  else ++tally.granted;
}

std::string DatabaseWords(host::HostDataSetKind kind) {
  return kind == host::HostDataSetKind::kFileDatabase ? "the file database " : "the user database ";
}

// The request met a database that could not be read: it is put back
// (marked not received again) for the next run, and the sysop is told.
void PutBackRequest(RunState& run, const Request& request) {
  const UnreadableDatabase& failed = *request.unreadableDatabase;
  const int conference = request.conference;
  const RequestRecord& asked = request.asked;
  ++run.tally.conferencesStopped;
  std::string line = "conference " + std::to_string(conference) + ": cannot read " + DatabaseWords(failed.kind) +
                     host::DescribeFailure(run.platform.files, failed.dataSet, failed.failure) + "; the request of " +
                     asked.fromName + " (" + host::UpperCase(asked.fileName) + ") ";
  if (host::ReleaseMessageTo(run.host, kRequestAddressee, conference, asked.messageNumber)) {
    line += "is left for the next run, with the conference's other requests";
  } else {
    const isam::EngineError failure = host::LastEngineFailure(run.host);
    line += "could not be put back (" +
            (failure.ok ? std::string("its message is gone")
                        : host::DescribeFailure(run.platform.files, run.host.bracket.dataSetName, failure)) +
            "); the conference's other requests are left for the next run";
  }
  run.diagnostics.Report(line);
}

// A reply that could not be stored (a full disk, most often) would fail
// the same way for every request after it: each would be claimed and lost.
// The conference stops instead; its other requests wait for the next run.
void LeaveTheRestForTheNextRun(RunState& run, int conference) {
  run.scanPosition = 0;
  run.diagnostics.Report("conference " + std::to_string(conference) +
                         ": a reply could not be stored; the conference's other requests are left for the next run");
}

// Each request of the table claimed, evaluated, answered and shown before
// the next; false when Ctrl-Break stopped it (what is not claimed yet stays
// for the next run). A claim that fails ends the conference: its base is
// not asked again, and the rest of the table stays for the next run. So
// does a request that meets a user or file database that cannot be read:
// it is shown as the failed lookup shows it (unless a Ctrl-Break cut the
// lookup short), and put back. A reply that
// could not be stored ends the conference too, its request refused.
bool ProcessRequestTable(RunState& run, int conference) {
  const std::size_t count = std::min<std::size_t>(run.requestCount, kRequestTableSize);
  for (std::size_t k = 0; k < count; ++k) {
    if (BreakRaised(run)) return false;
    const RequestRecord& entry = run.requestTable[k];
    // The claim and the evaluation share what they read of the flat files.
    const host::RequestScope scope(run.host);
    const ClaimOutcome claim = run.steps.claimRequest(run, entry, conference);
    if (claim == ClaimOutcome::kFailed) {
      run.scanPosition = 0;
      break;
    }
    if (claim == ClaimOutcome::kPassedOver) continue;
    Request request(entry, conference);
    const std::size_t repliesNotStored = run.tally.repliesNotStored;
    if (run.steps.evaluateRequest(run, request)) {
      CountGranted(run.tally, entry);
      ShowGrantedRow(run, request);
    } else if (request.unreadableDatabase) {
      // A lookup that a Ctrl-Break cut short in a lock wait decided
      // nothing: the request is shown and logged by the run that decides it.
      if (!BreakRaised(run)) ShowRefusedRow(run, request);
      PutBackRequest(run, request);
      run.scanPosition = 0;
      break;
    } else {
      ++run.tally.refused[static_cast<std::size_t>(request.result) % run.tally.refused.size()];
      ShowRefusedRow(run, request);
      if (run.tally.repliesNotStored != repliesNotStored) {
        LeaveTheRestForTheNextRun(run, conference);
        break;
      }
    }
  }
  return true;
}

// Step 10 for one conference: a full table is answered, then the scan goes
// on from where it stopped, until the conference is done. False when
// Ctrl-Break stopped it.
bool ProcessConference(RunState& run, int conference) {
  ++run.tally.conferencesScanned;
  run.platform.console.Account("Scanning Conf. " + std::to_string(conference));
  run.scanPosition = 0;
  do {
    if (run.steps.scanConference(run, conference) && !ProcessRequestTable(run, conference)) return false;
  } while (run.scanPosition != 0);
  return true;
}

// Steps 2 to 12; a run-time failure leaves by RunTimeFailure.
RunEnd RunSteps(RunState& run) {
  StartRun(run);

  if (!host::ReadHostConfig(run.host)) {
    ShowHomePathHelp(run);
    ReportHomePathProblem(run);
    return RunEnd::kConfigurationStop;
  }
  if (!ReadTomCatConfig(run)) {
    PrintOpenError(run.platform.console, "Read TOMCAT.CFG");
    RemoveFatalExitHandler(run);
    return RunEnd::kConfigurationStop;
  }
  run.crossReferenceCount = ReadCrossReference(run);
  ShowCrossReferenceFound(run);
  if (!LoadConferenceMask(run)) {
    EndInOrder(run);
    PrintOperatorLine(run.platform.console, "Cannot read FILEREQ security level");
    return RunEnd::kConfigurationStop;
  }
  if (std::string why; !LogCanBeWritten(run.platform.files, run.host.homePath, &why))
    throw RunTimeFailure(failure_number::kLogWrite, FailureSite::kLogCheck, "cannot write the log " + why);
  // The copies of replies that a run cut off never stored.
  host::ClearAbandonedCopies(run.host);

  for (int conference = 0; conference <= kLastConference; ++conference) {
    if (BreakRaised(run)) return RunEnd::kBreak;
    run.currentConference = conference;
    if (!run.conferenceMask[static_cast<std::size_t>(conference)]) continue;
    if (!ProcessConference(run, conference)) return RunEnd::kBreak;
    // An engine that cannot start (an unknown network type, say) serves no
    // conference: the host layer said so once; the run is a configuration
    // stop, not a run that went through its conferences.
    if (run.host.bracket.engineStartFailed) break;
  }
  for (const std::string& line : SummaryLines(run.tally)) run.platform.console.Account(line);
  if (!ClosingPause(run)) return RunEnd::kBreak;
  EndInOrder(run);
  if (run.host.bracket.engineStartFailed) {
    ReportEngineStartFailure(run);
    return RunEnd::kConfigurationStop;
  }
  return run.tally.SomethingFailed() ? RunEnd::kIncomplete : RunEnd::kCompleted;
}

int EndThrough(RunState& run, const platform::ExitCause& cause, int exitStatus) {
  run.shutdownChain.Run(cause);
  return exitStatus;
}

int EndWithFailure(RunState& run, int number, FailureSite site, std::string_view detail) {
  run.diagnostics.Report("fatal error " + std::to_string(number) + (detail.empty() ? "" : ": ") + std::string(detail) +
                         " (the run ended with the fatal-error report)");
  return EndThrough(run, {number, static_cast<int>(site)}, kExitFatal);
}

int EndWithBreak(RunState& run) {
  run.diagnostics.Report("the run was stopped by Ctrl-Break or a termination signal");
  return EndThrough(run, {platform::kCtrlBreakExitCode, 0}, kExitBreak);
}

}  // namespace

RequestSteps ProgramRequestSteps() { return {ScanConference, ClaimRequest, EvaluateRequest}; }

std::string BuildTagLine() { return " \xFE This message was sent with " + std::string(host::kProductName); }

void ShowHomePathHelp(RunState& run) {
  RemoveFatalExitHandler(run);
  platform::Console& console = run.platform.console;
  console.RestoreMode();
  console.ClrScr();
  console.WriteLine("Hi there!");
  console.WriteLine();
  console.WriteLine("If you wish to use " + std::string(host::kProductName) + " from a directory other than your");
  console.WriteLine("main WILDCAT directory, please type the following DOS command:");
  console.WriteLine();
  console.WriteLine("  SET HOMEPATH=C:\\WC\\");
  console.WriteLine();
  console.WriteLine("Where \"C:\\WC\\\" is your WildCat home directory.");
  console.WriteLine();
  console.WriteLine("Thanks.");
  console.WriteLine();
}

namespace {

int RunToItsEnd(RunState& run) {
  InstallFatalExitHandler(run);
  try {
    switch (RunSteps(run)) {
      case RunEnd::kCompleted: return EndThrough(run, {}, kExitCompleted);
      case RunEnd::kIncomplete: return EndThrough(run, {}, kExitIncomplete);
      case RunEnd::kConfigurationStop: return EndThrough(run, {}, kExitConfiguration);
      case RunEnd::kBreak: return EndWithBreak(run);
    }
  } catch (const RunTimeFailure& failure) {
    return EndWithFailure(run, failure.number(), failure.site(), failure.detail());
  } catch (const std::bad_alloc&) {
    return EndWithFailure(run, failure_number::kOutOfMemory, FailureSite::kMemory, "out of memory");
  } catch (const std::exception& unexpected) {
    return EndWithFailure(run, failure_number::kUnexpected, FailureSite::kUnexpected, unexpected.what());
  }
  return EndWithFailure(run, failure_number::kUnexpected, FailureSite::kUnexpected, {});
}

}  // namespace

int RunRequestProcessor(RunState& run) {
  const int exitStatus = RunToItsEnd(run);
  // The list of the copies the run made goes with it, on every way out.
  run.host.copiesInProgress.Finish();
  return exitStatus;
}

}  // namespace bf::driver
