// What one request's host work reads once and shares. The checks of one
// request consult SECLEVEL.DAT several times (the caller's and FILEREQ's
// access to the file's area, the caller's ratio and daily limits), and its
// claim and its reply each open the conference's message base by its
// CONFDESC.DAT record, as each look of one pass of a conference's scan
// does; while a RequestScope is open they share one read of each. Nothing
// is kept past the scope: every request and every pass reads the files
// afresh, so a sysop's change shows from the next one on.
#pragma once

#include <optional>
#include <vector>

#include "host/conference_desc.h"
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
  // The CONFDESC.DAT record of the request's conference, once read.
  std::optional<int> conference;
  ConferenceDescRecord conferenceDesc;
};

// Open for the claim and the evaluation of one request, or for one pass of
// a conference's scan; what it shared goes when it ends. A scope opened
// inside another is the outer one's.
class RequestScope {
 public:
  explicit RequestScope(HostContext& host);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  HostContext& host_;
  bool outermost_;
};

}  // namespace bf::host
