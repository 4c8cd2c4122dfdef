// The environments: the process's (getenv, DOS 6.22, the host name as file
// server unless the shell is absent) and the fixed one of tests.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/fixed_environment.h"
#include "platform/posix_environment.h"

namespace bf::platform {
namespace {

TEST(PosixEnvironmentTest, ReadsTheProcessEnvironment) {
  PosixEnvironment environment;
  ASSERT_EQ(::setenv("BF_ENVIRONMENT_TEST", "C:\\WC\\", 1), 0);
  EXPECT_EQ(environment.Get("BF_ENVIRONMENT_TEST"), "C:\\WC\\");
  ::unsetenv("BF_ENVIRONMENT_TEST");
  EXPECT_EQ(environment.Get("BF_ENVIRONMENT_TEST"), std::nullopt);
  EXPECT_EQ(environment.Version().major, 6);
  EXPECT_EQ(environment.Version().minor, 22);
}

// GetInto answers as Get, for short names and for names too long for its
// own buffer; an unset name leaves the value as it was.
TEST(PosixEnvironmentTest, GetIntoAnswersAsGet) {
  PosixEnvironment environment;
  for (const std::string& name : {std::string("BF_ENVIRONMENT_TEST"), "BF_" + std::string(80, 'L')}) {
    SCOPED_TRACE(name.size());
    ASSERT_EQ(::setenv(name.c_str(), "/tmp/board", 1), 0);
    std::string value = "a longer value that was there before";
    EXPECT_TRUE(environment.GetInto(name, value));
    EXPECT_EQ(value, "/tmp/board");
    ::unsetenv(name.c_str());
    EXPECT_FALSE(environment.GetInto(name, value));
    EXPECT_EQ(value, "/tmp/board");
  }
}

TEST(PosixEnvironmentTest, TheFileServerIsTheHostUnlessTheShellIsAbsent) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  PosixEnvironment present;
  EXPECT_EQ(present.FileServerName(), host);
  EXPECT_FALSE(present.FileServerName().empty());
  PosixEnvironment absent(NetWareShell::kAbsent);
  EXPECT_EQ(absent.FileServerName(), "");
}

TEST(FixedEnvironmentTest, HoldsWhatTheTestSets) {
  FixedEnvironment environment({{"HOMEPATH", "C:\\WC\\"}});
  EXPECT_EQ(environment.Get("HOMEPATH"), "C:\\WC\\");
  EXPECT_EQ(environment.Get("homepath"), std::nullopt);
  environment.Set("HOMEPATH", "/srv/bbs/WC/");
  EXPECT_EQ(environment.Get("HOMEPATH"), "/srv/bbs/WC/");
  environment.Unset("HOMEPATH");
  EXPECT_EQ(environment.Get("HOMEPATH"), std::nullopt);
  environment.SetVersion({3, 0});
  EXPECT_EQ(environment.Version().major, 3);
  EXPECT_FALSE(environment.FileServerName().empty());
  environment.SetFileServerName("");
  EXPECT_EQ(environment.FileServerName(), "");
}

}  // namespace
}  // namespace bf::platform
