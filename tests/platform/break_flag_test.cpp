// Ctrl-Break: SIGINT, SIGTERM and SIGHUP raise the flag and end nothing;
// SIGPIPE is ignored; a flag that goes gives the signals back.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/break_flag.h"

namespace bf::platform {
namespace {

void (*HandlerOf(int signal))(int) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(BreakFlagTest, BreakSignalsRaiseTheFlagInsteadOfEndingTheProcess) {
  BreakFlag flag;
  ASSERT_TRUE(flag.InstallSignalHandlers());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    flag.Clear();
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(flag.Raised()) << signal;
  }
  flag.Clear();
  ASSERT_EQ(::raise(SIGPIPE), 0);  // would end the process if not ignored
  EXPECT_FALSE(flag.Raised());
  EXPECT_EQ(HandlerOf(SIGPIPE), SIG_IGN);
}

TEST(BreakFlagTest, ALaterFlagTakesTheSignalsOverAndAGoneFlagGivesThemBack) {
  BreakFlag first;
  ASSERT_TRUE(first.InstallSignalHandlers());
  {
    BreakFlag second;
    ASSERT_TRUE(second.InstallSignalHandlers());
    ::raise(SIGINT);
    EXPECT_TRUE(second.Raised());
    EXPECT_FALSE(first.Raised());
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(HandlerOf(signal), SIG_DFL) << signal;
}

}  // namespace
}  // namespace bf::platform
