// What one request's host work reads once and shares. The checks of one
// request consult SECLEVEL.DAT several times (the caller's and FILEREQ's
// access to the file's area, the caller's ratio and daily limits); while a
// RequestScope is open they share one read of the whole file. Nothing is
// kept past the scope: every request reads the file afresh, so a sysop's
// change shows from the next request on.
#pragma once

#include <optional>
#include <vector>

#include "host/security_level.h"

namespace bf::host {

struct HostContext;

struct RequestReads {
  bool open = false;  // a RequestScope is open
  // SECLEVEL.DAT's records as the scope's first lookup read them; nullopt
  // before that, or when the file could not be read whole (every lookup
  // then reads it as without a scope).
  std::optional<std::vector<SecurityLevelRecord>> securityLevels;
  bool securityLevelsTried = false;
};

// Open for the evaluation of one request; what it shared goes when it ends.
class RequestScope {
 public:
  explicit RequestScope(HostContext& host);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  HostContext& host_;
};

}  // namespace bf::host
