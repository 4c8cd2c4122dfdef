/*
 * Runs one piece of work in two child processes at once, each with its own clock, engine and host
 * context on the fixture's board. Both report ready before either is released, so neither gets a
 * head start.
 */
#include "host/support/host_fixture.h"

#include "platform/real_clock.h"
#include "support/child_process.h"

namespace bf::host::testing {

std::array<int, 2> HostFixture::RunOnTwoNodes(const std::function<bool(HostContext&)>& work) {
  auto node = [&](test::ChildChannel& channel) {
    platform::RealClock realClock(breakFlag);
    // Uses drive.files directly, so faults set on the fixture's injector do not reach a node.
    platform::Platform own{drive.files, realClock, console, drive.environment, heap, breakFlag, expandedMemory};
    isam::Engine ownEngine(own);
    HostContext ownHost(own, ownEngine);
    ownHost.homePath = host.homePath;
    ownHost.filesDirectory = host.filesDirectory;
    ownHost.usersDirectory = host.usersDirectory;
    ownHost.nodeDirectory = host.nodeDirectory;
    ownHost.attachDirectory = host.attachDirectory;
    ownHost.makeWildConfig = host.makeWildConfig;
    channel.SignalParent();
    if (!channel.WaitForParent()) return 2;
    return work(ownHost) ? 0 : 1;
  };
  test::ChildProcess first(node);
  test::ChildProcess second(node);
  if (!first.WaitForChild() || !second.WaitForChild()) return {-1, -1};
  first.SignalChild();
  second.SignalChild();
  return {first.Join(), second.Join()};
}

}  // namespace bf::host::testing
