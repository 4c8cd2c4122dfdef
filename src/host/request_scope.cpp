/*
 * The outermost scope clears the shared reads at both ends; a nested one finds open set and leaves
 * them alone.
 */
#include "host/request_scope.h"

#include "host/host_context.h"

namespace bf::host {

RequestScope::RequestScope(HostContext& host) : host_(host), outermost_(!host.request.open) {
  if (!outermost_) return;
  host_.request = RequestReads{};
  host_.request.open = true;
}

RequestScope::~RequestScope() {
  if (outermost_) host_.request = RequestReads{};
}

}  // namespace bf::host
