// bf-request-poster: another node of a live board, posting new file
// requests through the host layer while bramblefish runs beside it.
//
//   bf-request-poster CONFERENCE FILE FIRST COUNT PAUSE_MS
//
// posts COUNT requests for FILE into CONFERENCE, one from each of the
// callers "CALLER n" for n = 1000 + FIRST, ..., a pause of PAUSE_MS between
// two, on the board named by HOMEPATH (drives mapped as for bramblefish).
// Each request posted is a line "posted CALLER n" on standard output. Exit
// status 0 when every request was posted, 1 when one could not be (the
// posting stops there; standard error says which), 2 for a command line
// it does not understand or a board it cannot read.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/lock_wait_screen.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/message_writer.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/posix_platform.h"
#include "platform/shutdown_chain.h"

namespace {

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string Caller(int i) { return "CALLER " + std::to_string(1000 + i); }

}  // namespace

int main(int argc, char** argv) {
  using namespace bf;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() != 5) {
    std::cerr << "usage: bf-request-poster CONFERENCE FILE FIRST COUNT PAUSE_MS\n";
    return 2;
  }
  const std::optional<int> conference = Number(arguments[0]);
  const std::string file(arguments[1]);
  const std::optional<int> first = Number(arguments[2]);
  const std::optional<int> count = Number(arguments[3]);
  const std::optional<int> pause = Number(arguments[4]);
  if (!conference || !first || !count || !pause) {
    std::cerr << "bf-request-poster: CONFERENCE, FIRST, COUNT and PAUSE_MS are whole numbers\n";
    return 2;
  }

  platform::PosixPlatform posix;
  platform::Platform services = posix.Services();
  platform::ShutdownChain shutdown;
  isam::Engine engine(services);
  isam::EngineStartUp(engine, shutdown);
  host::HostContext host(services, engine);
  // Lock waits show as the program's own run shows them.
  driver::LockWaitScreen lockWaitScreen(services.console);
  host.lockWait = &lockWaitScreen;
  host::ClearHostPaths(host);
  if (!host::ReadHostConfig(host)) {
    std::cerr << "bf-request-poster: cannot read the board's configuration (HOMEPATH)\n";
    return 2;
  }
  const std::vector<std::string> text = {"Please send it."};
  for (int i = *first; i < *first + *count; ++i) {
    if (i > *first) services.clock.Wait(static_cast<std::uint32_t>(*pause));
    std::string noAttachment;
    if (!host::PostTextReply(host, *conference, "FILE REQUEST", Caller(i), file, /*isPrivate=*/true, text, noAttachment,
                             "")) {
      std::cerr << "bf-request-poster: the request of " << Caller(i) << " could not be posted (engine code "
                << engine.error.code << ")\n";
      return 1;
    }
    std::cout << "posted " << Caller(i) << std::endl;
  }
  return 0;
}
