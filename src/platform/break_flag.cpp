#include "platform/break_flag.h"

#include <signal.h>

namespace bf::platform {
namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one piece of process-wide state: a signal handler has nowhere else to
// find its flag.
std::atomic<BreakFlag*> installedFlag{nullptr};

static_assert(std::atomic<BreakFlag*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void RaiseInstalledFlag(int) {
  // Async-signal-safe: two lock-free atomic operations, nothing else.
  if (BreakFlag* flag = installedFlag.load(std::memory_order_relaxed)) flag->Raise();
}

bool SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleeping wait wakes to look at the flag
  return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

bool BreakFlag::InstallSignalHandlers() {
  installedFlag.store(this, std::memory_order_relaxed);
  bool installed = true;
  for (int signal : kBreakSignals) installed = SetDisposition(signal, RaiseInstalledFlag) && installed;
  return SetDisposition(SIGPIPE, SIG_IGN) && installed;
}

BreakFlag::~BreakFlag() {
  BreakFlag* self = this;
  if (!installedFlag.compare_exchange_strong(self, nullptr)) return;
  for (int signal : kBreakSignals) SetDisposition(signal, SIG_DFL);
}

}  // namespace bf::platform
