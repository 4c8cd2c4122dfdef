/*
 * Checks the parsing of the program's arguments and the texts it prints about itself. Tables of
 * argument lists go through Parse, and each row gives either the accepted settings with an empty
 * refusal, or the exact line that RefusalText makes of a refused result. The usage text is tested
 * by fragments and line width, the version text as a whole. No board or fixture is needed, since
 * the calls work on strings alone.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bf::driver {
namespace {

// The vector is gone once this returns, but its views point at string literals in the tables, so
// the text they name outlives the parsed result.
CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(ParseCommandLine, TheOptionsAndWhatTheyGive) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    std::optional<std::string> home;
    bool noPause;
  };
  // Help wins over version even when it comes second. After a bare --home the next argument is
  // taken as the directory whatever it looks like, so "-x" is a name here and not an unknown
  // option.
  const std::vector<Case> cases = {
      {{}, CommandLineAction::kRun, std::nullopt, false},
      {{"--help"}, CommandLineAction::kHelp, std::nullopt, false},
      {{"-h"}, CommandLineAction::kHelp, std::nullopt, false},
      {{"--version"}, CommandLineAction::kVersion, std::nullopt, false},
      {{"-V"}, CommandLineAction::kVersion, std::nullopt, false},
      {{"--version", "--help"}, CommandLineAction::kHelp, std::nullopt, false},
      {{"--home", "C:\\WC\\"}, CommandLineAction::kRun, "C:\\WC\\", false},
      {{"--home=/srv/bbs/WC/", "--no-pause"}, CommandLineAction::kRun, "/srv/bbs/WC/", true},
      {{"--no-pause", "--home", "-x"}, CommandLineAction::kRun, "-x", true},  // the directory may begin with "-"
  };
  for (const Case& c : cases) {
    // The first row has no arguments, so element 0 may be read only after the check for empty.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : std::string(c.arguments[0]));
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.home, c.home);
    EXPECT_EQ(line.noPause, c.noPause);
    EXPECT_EQ(line.refusal, "");
  }
}

TEST(ParseCommandLine, AnythingElseIsRefusedWithOneLineSayingWhat) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string line;
  };
  // An unknown option is refused even after --help, and case counts, so --HELP is unknown. The ESC
  // byte is shown as a question mark to keep it off the terminal. A missing directory and an empty
  // one get different messages.
  const std::vector<Case> cases = {
      {{"--bogus"}, "bramblefish: unknown option '--bogus' (bramblefish --help lists the options)\n"},
      {{"--help", "-x"}, "bramblefish: unknown option '-x' (bramblefish --help lists the options)\n"},
      {{"--HELP"}, "bramblefish: unknown option '--HELP' (bramblefish --help lists the options)\n"},
      {{"-\x1b[2J"}, "bramblefish: unknown option '-?[2J' (bramblefish --help lists the options)\n"},
      {{"C:\\WC\\"},
       "bramblefish: unexpected argument 'C:\\WC\\' (the board is named by HOMEPATH or by --home DIR) "
       "(bramblefish --help lists the options)\n"},
      {{"--home"}, "bramblefish: --home needs a directory: --home DIR (bramblefish --help lists the options)\n"},
      {{"--home="},
       "bramblefish: --home needs a directory, not an empty name (bramblefish --help lists the options)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments[0]));
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, CommandLineAction::kRefuse);
    EXPECT_EQ(RefusalText(line), c.line);
  }
}

TEST(UsageText, TellsWhatASysopNeeds) {
  const std::string usage = UsageText();
  // Fragments leave the wording between them free to change; the leading blanks pin the layout of
  // the exit status table.
  for (const char* needed : {"Usage: bramblefish [--home DIR] [--no-pause]\n",
                             "--help | --version",
                             "-h, --help",
                             "-V, --version",
                             "--no-pause",
                             "--home DIR",
                             "  1    it went through, but",
                             "FILE REQUEST",
                             "HOMEPATH",
                             "C:\\WC\\",
                             "BRAMBLEFISH_DRIVE_X",
                             "BRAMBLEFISH_DRIVE_C=/srv/bbs",
                             "BRAMBLEFISH_EMS_PAGES",
                             "BRAMBIX.LOG",
                             "Exit status:",
                             "  0    the run went through",
                             "  2    configuration",
                             "  3    the run ended with the fatal",
                             "  4    Ctrl-Break",
                             "240"})
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  // Measures each line without its newline, at most 80 characters. The last line needs a newline
  // too: without one, find gives npos and the width check fails.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
}

TEST(VersionText, NamesTheVersion) { EXPECT_EQ(VersionText(), "bramblefish 1.0 (Bramblefish v1.0)\n"); }

}  // namespace
}  // namespace bf::driver
