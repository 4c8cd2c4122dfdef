/*
 * Runs a chain of shutdown handlers and checks their order, and what happens when the chain
 * changes before or during a run. The handlers append to one shared list, so a single comparison
 * shows the order, the number of runs and the exit code passed on. Some handlers call back into
 * the chain to cover a nested run and a late install.
 */
#include "platform/shutdown_chain.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bf::platform {
namespace {

class ShutdownChainTest : public ::testing::Test {
 protected:
  // Each entry is the name, a colon and the exit code, so a handler "driver" run with code 3
  // leaves "driver:3".
  ShutdownChain::Handler Recording(const std::string& name) {
    return [this, name](const ExitCause& cause) { ran.push_back(name + ":" + std::to_string(cause.code)); };
  }
  ShutdownChain chain;
  std::vector<std::string> ran;
};

TEST_F(ShutdownChainTest, TheLastInstalledRunsFirstAndEachOnce) {
  chain.Install(Recording("console"));
  chain.Install(Recording("engine"));
  chain.Install(Recording("driver"));
  chain.Run({3, 1});
  // The first run used the chain up. A handler still left in it would add an entry ending in ":0"
  // here.
  chain.Run({0, 0});
  EXPECT_EQ(ran, (std::vector<std::string>{"driver:3", "engine:3", "console:3"}));
  EXPECT_EQ(chain.Size(), 0u);
}

TEST_F(ShutdownChainTest, RemovingAHandlerPutsThePreviousOneBackInForce) {
  chain.Install(Recording("engine"));
  const ShutdownChain::HandlerId driver = chain.Install(Recording("driver"));
  EXPECT_TRUE(chain.Installed(driver));
  EXPECT_TRUE(chain.Remove(driver));
  EXPECT_FALSE(chain.Installed(driver));
  EXPECT_FALSE(chain.Remove(driver));
  EXPECT_FALSE(chain.Remove(0));
  chain.Run({});
  EXPECT_EQ(ran, std::vector<std::string>{"engine:0"});
}

TEST_F(ShutdownChainTest, AHandlerOutOfTheMiddleLeavesTheOrder) {
  chain.Install(Recording("a"));
  const auto b = chain.Install(Recording("b"));
  chain.Install(Recording("c"));
  chain.Remove(b);
  chain.Run({255});
  EXPECT_EQ(ran, (std::vector<std::string>{"c:255", "a:255"}));
}

TEST_F(ShutdownChainTest, AHandlerIsOutOfTheChainWhileItRunsAndCannotRestartIt) {
  chain.Install(Recording("last"));
  // Captured by reference, because the id is known only once Install has returned; the handler
  // reads it later, when the chain runs.
  ShutdownChain::HandlerId self = 0;
  self = chain.Install([&](const ExitCause& cause) {
    EXPECT_FALSE(chain.Installed(self));
    EXPECT_TRUE(chain.Running());
    chain.Run(cause);  // does nothing
    ran.push_back("first");
  });
  chain.Run({});
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last:0"}));
  EXPECT_FALSE(chain.Running());
}

TEST_F(ShutdownChainTest, AHandlerInstalledWhileTheChainRunsRunsNext) {
  chain.Install(Recording("last"));
  // "last" is still waiting at this point, so the newer "late" goes ahead of it.
  chain.Install([&](const ExitCause&) { chain.Install(Recording("late")); });
  chain.Run({2});
  EXPECT_EQ(ran, (std::vector<std::string>{"late:2", "last:2"}));
}

TEST_F(ShutdownChainTest, AHandlerThatThrowsDoesNotKeepTheOthersFromRunning) {
  chain.Install(Recording("engine"));
  chain.Install([](const ExitCause&) { throw std::runtime_error("broken"); });
  chain.Install(Recording("driver"));
  EXPECT_NO_THROW(chain.Run({101, 2}));
  EXPECT_EQ(ran, (std::vector<std::string>{"driver:101", "engine:101"}));
}

}  // namespace
}  // namespace bf::platform
