// The state of one run of the request processor, owned by the driver and
// passed to every piece of it; nothing of a run lives in globals. It is set
// up by RunRequestProcessor (request_processor.h) and lives until the run
// ends; nothing is carried to the next run but what it wrote into the
// host's files and the log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "driver/conference_mask.h"
#include "driver/conference_scan.h"
#include "driver/cross_reference.h"
#include "driver/diagnostics.h"
#include "driver/lock_wait_screen.h"
#include "driver/request.h"
#include "driver/request_record.h"
#include "driver/run_tally.h"
#include "host/host_context.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/shutdown_chain.h"

namespace bf::driver {

struct RunState;

// The steps of the conference loop that do the work, as seams: by default
// the conference scan, the claim and the request evaluation of the
// program; a test may put its own in.
struct RequestSteps {
  // Fills requestTable and requestCount for the conference; true when it
  // found at least one request.
  std::function<bool(RunState&, int conference)> scanConference;
  // Claims one request of the table right before it is decided.
  std::function<ClaimOutcome(RunState&, const RequestRecord&, int conference)> claimRequest;
  // Decides and answers one request, filling it in; true when it was
  // granted.
  std::function<bool(RunState&, Request&)> evaluateRequest;
};

// The steps of the program: ScanConference, ClaimRequest and
// EvaluateRequest.
RequestSteps ProgramRequestSteps();

struct RunState {
  RunState(platform::Platform& services, host::HostContext& hostContext, platform::ShutdownChain& chain)
      : platform(services), host(hostContext), shutdownChain(chain), steps(ProgramRequestSteps()) {
    host.lockWait = &lockWaitScreen;
  }
  ~RunState() {
    if (host.lockWait == &lockWaitScreen) host.lockWait = nullptr;
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // What the run works with; all outlive it.
  platform::Platform& platform;
  host::HostContext& host;
  platform::ShutdownChain& shutdownChain;
  RequestSteps steps;
  // The host's lock waits on the run's screen: the host context's reporter
  // for as long as the run lives.
  LockWaitScreen lockWaitScreen{platform.console};

  // The sysop's lines on standard error (kept only, unless the program
  // gives them an output), and what the run did so far.
  Diagnostics diagnostics;
  RunTally tally;

  // FatalExitHandler while it is installed in the shutdown chain (from the
  // run's first step until one of its orderly ends).
  std::optional<platform::ShutdownChain::HandlerId> fatalExitHandler;

  bool noPause = false;  // --no-pause: no closing countdown

  std::string savedDirectory;  // current directory at start, made current again at an orderly end
  platform::TextMode savedTextMode = platform::TextMode::kHost;
  std::string errorTypeText;  // "UNKNOWN ERROR!", shown by the fatal report
  int resultRow = 1;          // results-window row of the next result row, 1..10
  int currentConference = 0;  // 0..1000

  ConferenceMask conferenceMask{};
  CrossReferenceTable crossReferenceTable{};
  std::uint16_t crossReferenceCount = 0;
  std::string tomCatId;

  RequestTable requestTable{};
  std::uint16_t requestCount = 0;
  // Where the conference's scan goes on after a full table (the message
  // reader's position); 0 at the conference's start and once it is done.
  std::uint16_t scanPosition = 0;

  std::string tagLine;  // the signature line under every reply
};

}  // namespace bf::driver
