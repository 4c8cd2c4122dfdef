#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bf::driver {
namespace {

CommandLineAction Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(ParseCommandLine, ARunTakesNoArgumentsAndOnlyHelpAndVersionAreKnown) {
  EXPECT_EQ(Parse({}), CommandLineAction::kRun);
  EXPECT_EQ(Parse({"--help"}), CommandLineAction::kHelp);
  EXPECT_EQ(Parse({"--version"}), CommandLineAction::kVersion);
  for (const std::vector<std::string_view>& refused : std::vector<std::vector<std::string_view>>{
           {"-h"}, {"help"}, {"--HELP"}, {""}, {"--help", "--version"}, {"--version", "x"}, {"C:\\WC\\"}})
    EXPECT_EQ(Parse(refused), CommandLineAction::kRefuse) << refused.size() << " " << refused[0];
}

TEST(UsageText, TellsWhatASysopNeeds) {
  const std::string usage = UsageText();
  for (const char* needed : {"Usage: bramblefish\n", "--help | --version", "FILE REQUEST", "HOMEPATH", "C:\\WC\\",
                             "BRAMBLEFISH_DRIVE_X", "BRAMBLEFISH_DRIVE_C=/srv/bbs", "BRAMBLEFISH_EMS_PAGES", "BRAMBIX.LOG", "Exit status:",
                             "  0    the run went through", "  2    configuration", "  3    the run ended with the fatal",
                             "  4    Ctrl-Break", "240"})
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
}

TEST(VersionText, NamesTheVersion) { EXPECT_EQ(VersionText(), "bramblefish 1.0 (Bramblefish v1.0)\n"); }

}  // namespace
}  // namespace bf::driver
