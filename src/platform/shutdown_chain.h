// The shutdown-handler chain: what runs when the program ends, whichever
// way it ends (an orderly end, a run-time failure, Ctrl-Break or a
// termination signal).
//
// An explicit ordered stack. Each subsystem installs its handler when it
// starts (the console first, then the engine's exit hook, the expanded-memory
// support's, and last the driver's fatal-exit handler), and the handlers run
// the other way round: the one installed last runs first. A subsystem that
// ends in an orderly way before the program does takes its handler out
// again, which puts the one installed before it back in force.
//
// Single-threaded; signal handlers never touch the chain (they only raise
// the break flag, break_flag.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bf::platform {

// Why the program ends, as its shutdown handlers see it. code: 0 an orderly
// end, 255 Ctrl-Break or a termination signal, any other number a run-time
// failure. site: a small fixed number telling where the failure happened
// (0 when there is none).
struct ExitCause {
  int code = 0;
  int site = 0;
};

inline constexpr int kCtrlBreakExitCode = 255;

class ShutdownChain {
 public:
  using Handler = std::function<void(const ExitCause&)>;
  using HandlerId = std::uint32_t;

  ShutdownChain() = default;
  ShutdownChain(const ShutdownChain&) = delete;
  ShutdownChain& operator=(const ShutdownChain&) = delete;

  // Puts handler in front of every handler installed so far: it runs first.
  // Returns the id that takes it out again (never 0).
  HandlerId Install(Handler handler);

  // Takes the handler out of the chain without running it. False when it is
  // not in the chain (never installed, removed or already run).
  bool Remove(HandlerId id);

  bool Installed(HandlerId id) const;
  std::size_t Size() const { return handlers_.size(); }

  // Runs the chain for cause: each handler in turn, the last installed
  // first, each taken out of the chain before it runs, so none runs twice.
  // A handler installed by a running handler runs next. A call from inside
  // a handler does nothing (the chain is already running). A handler that
  // throws is abandoned and the chain goes on with the next: every handler
  // gets its turn to close what it owns.
  void Run(const ExitCause& cause);

  bool Running() const { return running_; }

 private:
  struct Entry {
    HandlerId id;
    Handler handler;
  };

  std::vector<Entry> handlers_;  // the back runs first
  HandlerId nextId_ = 1;
  bool running_ = false;
};

// Ends the program from anywhere: runs the chain for cause (unless it is
// running already), then ends the process with status.
[[noreturn]] void EndProgram(ShutdownChain& chain, const ExitCause& cause, int status);

}  // namespace bf::platform
