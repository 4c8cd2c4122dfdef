#include "host/request_scope.h"

#include "host/host_context.h"

namespace bf::host {

RequestScope::RequestScope(HostContext& host) : host_(host) {
  host_.request = RequestReads{};
  host_.request.open = true;
}

RequestScope::~RequestScope() { host_.request = RequestReads{}; }

}  // namespace bf::host
