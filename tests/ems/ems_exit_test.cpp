// A heap error without an error procedure ends the program: the report on
// the console, the whole shutdown chain (the expanded memory given back
// among it), exit status 240. Run in a child process.
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/ems_fixture.h"
#include "support/temp_dir.h"

namespace bf::ems::test {
namespace {

TEST(EmsExitTest, AHeapErrorEndsTheProgramThroughTheShutdownChainWithStatus240) {
  bf::test::TempDir dir;
  const std::string record = dir.PathOf("record.txt");
  const int status = bf::test::RunInChild([&record] {
    platform::ExpandedMemory manager(platform::ExpandedMemory::Setup{.pages = 64});
    platform::Console console;
    platform::ShutdownChain chain;
    EmsHeap heap(manager, console, chain);
    // Installed first, so it runs last: after the heap gave its pages back.
    chain.Install([&](const platform::ExitCause& cause) {
      std::ofstream(record) << console.ScreenText() << "cause " << cause.code << ", handles " << manager.HandleCount()
                            << "\n";
    });
    EmsStartUp(heap, chain);
    if (!heap.available) return 1;
    EmsAllocate(heap, 32769);
    return 0;  // not reached
  });
  EXPECT_EQ(status, kEmsHeapExitStatus);
  const std::optional<std::string> seen = dir.ReadFile("record.txt");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "\nEMSHeap: error 120\ncause 240, handles 0\n");
}

}  // namespace
}  // namespace bf::ems::test
