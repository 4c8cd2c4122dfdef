/*
 * Keeps handlers in a vector used as a stack, with ids that stay valid for Remove while positions
 * shift. EndProgram runs them before it flushes the output, so what they print still gets out.
 */
#include "platform/shutdown_chain.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace bf::platform {

ShutdownChain::HandlerId ShutdownChain::Install(Handler handler) {
  const HandlerId id = nextId_++;
  handlers_.push_back(Entry{id, std::move(handler)});
  return id;
}

bool ShutdownChain::Remove(HandlerId id) {
  const auto found = std::find_if(handlers_.begin(), handlers_.end(), [id](const Entry& e) { return e.id == id; });
  if (found == handlers_.end()) return false;
  handlers_.erase(found);
  return true;
}

bool ShutdownChain::Installed(HandlerId id) const {
  return std::any_of(handlers_.begin(), handlers_.end(), [id](const Entry& e) { return e.id == id; });
}

void ShutdownChain::Run(const ExitCause& cause) {
  if (running_) return;
  running_ = true;
  while (!handlers_.empty()) {
    // Moved out and popped before the call, because the handler may install or remove others and
    // so change the vector.
    Handler handler = std::move(handlers_.back().handler);
    handlers_.pop_back();
    try {
      // An empty handler is skipped; calling it would throw.
      if (handler) handler(cause);
    } catch (...) {
      // Nothing can be reported any more; the handlers after it still run.
    }
  }
  running_ = false;
}

void EndProgram(ShutdownChain& chain, const ExitCause& cause, int status) {
  chain.Run(cause);
  std::cout.flush();
  // Reached at once when a handler calls EndProgram, as the nested Run returns immediately; the
  // remaining handlers then do not run.
  std::exit(status);
}

}  // namespace bf::platform
