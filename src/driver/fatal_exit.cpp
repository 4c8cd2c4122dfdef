/*
 * Prints the closing screen when the run ends through the shutdown chain: a short farewell after
 * Ctrl-Break, otherwise an error report. InstallFatalExitHandler registers FatalExitHandler and
 * keeps its handle in the run state; that handle tells whether the handler is still in the chain.
 * RemoveFatalExitHandler takes it out again.
 */
#include "driver/fatal_exit.h"

#include <array>
#include <string_view>

#include "driver/run_state.h"
#include "host/engine_failure.h"
#include "host/product.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

void WriteCtrlBreakLines(platform::Console& console) {
  console.WriteLine();
  console.WriteLine("Ctrl-Break hit.");
  console.WriteLine();
  console.WriteLine("Live long and prosper!");
}

void WriteReport(RunState& run, const platform::ExitCause& cause) {
  platform::Console& console = run.platform.console;
  const isam::EngineError engineError = host::LastEngineFailure(run.host);
  console.WriteLine();
  console.WriteLine("Oops! - A Fatal error has occured!");
  console.WriteLine();
  console.WriteLine("Please contact Morvane Consultancy Ltd with the following info:");
  console.WriteLine();
  console.WriteLine("    Error Type:     : " + run.errorTypeText);
  console.WriteLine();
  console.WriteLine("    Version         : " + std::string(host::kProductName));
  console.WriteLine();
  console.WriteLine("    Exit Code       : " + std::to_string(cause.code));
  console.WriteLine("    Address         : " + HexText(0) + ":" + HexText(cause.site));
  console.WriteLine("    Memory Avail    : " + std::to_string(run.platform.heap.Free()));
  console.WriteLine("    Max Mem Avail   : " + std::to_string(run.platform.heap.LargestBlock()));
  console.WriteLine("    DOS Error Code  : " + std::to_string(engineError.dosError));
  console.WriteLine("    Last DOS Func   : " + HexText(engineError.dosFunction));
  console.WriteLine();
  console.WriteLine("Sorry for the problems! :-(");
  console.WriteLine();
}

}  // namespace

// Digits come out lowest first, so each goes in at the front, and an odd count gets a leading
// zero: 300 gives "12C", then "012C". Zero passes through the loop once and gives "00", while a
// negative value gives a single "0".
std::string HexText(std::int32_t v) {
  if (v < 0) return "0";
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  auto rest = static_cast<std::uint32_t>(v);
  std::string text;
  do {
    text.insert(text.begin(), kDigits[rest % 16]);
    rest /= 16;
  } while (rest != 0);
  if (text.size() % 2 != 0) text.insert(text.begin(), '0');
  return text;
}

void FatalExitHandler(RunState& run, const platform::ExitCause& cause) {
  platform::Console& console = run.platform.console;
  console.RestoreMode();
  if (cause.code == platform::kCtrlBreakExitCode) WriteCtrlBreakLines(console);
  else WriteReport(run, cause);
}

void InstallFatalExitHandler(RunState& run) {
  // A second call changes nothing, so the report cannot be installed twice.
  if (run.fatalExitHandler) return;
  // The handler holds run by reference, so run must outlive it or the handler must be removed
  // first.
  run.fatalExitHandler = run.shutdownChain.Install([&run](const platform::ExitCause& cause) {
    // The chain takes the handler out before it runs.
    run.fatalExitHandler.reset();
    FatalExitHandler(run, cause);
  });
}

void RemoveFatalExitHandler(RunState& run) {
  // The handle is also empty once the handler has run, so removing it afterwards does nothing.
  if (!run.fatalExitHandler) return;
  run.shutdownChain.Remove(*run.fatalExitHandler);
  run.fatalExitHandler.reset();
}

}  // namespace bf::driver
