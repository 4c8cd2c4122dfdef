// The evaluation of one request: decides whether the caller may have the
// file and answers it (the file reply, the help reply, or a refusal).
#pragma once

namespace bf::driver {

struct RunState;
struct RequestRecord;

// Decides and answers the request of the conference; true when it was
// granted (a file or the help text was sent), false when it was refused or
// could not be handled. Sets run.requestResult.
//
// Not built yet: the user, file and message layers it needs do not exist.
// Until they do, no request reaches it (the scan finds none); should one,
// it is refused with no reason recorded.
bool EvaluateRequest(RunState& run, const RequestRecord& request, int conference);

}  // namespace bf::driver
